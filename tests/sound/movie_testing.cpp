/*
 * Writes an AVI to a temporary file named after the process through the engine's AviWriter, reads
 * its bytes back into a string and deletes the file.
 */
#include "sound/movie_testing.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "sound/movie_avi_writer.h"

uint32_t counterColour(int k) {
    // k must stay within 0 to 25: at 25 red has reached 0 and blue 250.
    return static_cast<uint32_t>((250 - 10 * k) << 16 | 200 << 8 | (10 * k));
}

std::string counterMovie(int w, int h, int frames, int fps) {
    std::string path = "/tmp/orvane-counter-" + std::to_string(::getpid()) + ".avi";
    AviWriter writer;
    if (!writer.open(std::fopen(path.c_str(), "wb"), w, h, fps, frames)) return {};
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15 and gets 16.
    int stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * h);
    for (int k = 0; k < frames; ++k) {
        uint32_t c = counterColour(k);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The buffer is bottom up, so y = 0 lands in its last row.
                uint8_t* p = bits.data() + static_cast<size_t>(h - 1 - y) * stride + x * 3;
                bool mark = y < 4 && x < 4 * k && x % 4 < 2;
                p[0] = mark ? 255 : c & 0xFF;
                p[1] = mark ? 255 : (c >> 8) & 0xFF;
                p[2] = mark ? 255 : c >> 16;
            }
        writer.writeFrame(k, bits.data());
    }
    writer.close();
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::remove(path.c_str());
    return s.str();
}
