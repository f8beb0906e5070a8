// libFuzzer target: the movie decoder on an arbitrary file. The file is opened
// as a movie; a movie that opens is decoded (a few frames scaled small, its
// sound), rewound and decoded again. Damaged files must end as a failed open
// or an early end, never as a crash or a picture above the size limit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/video.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/orvane-movie-fuzz-" + std::to_string(::getpid());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    plat::MovieDecoder decoder;
    std::string error;
    if (decoder.open(path, error)) {
        if (decoder.width() <= 0 || decoder.height() <= 0 || decoder.width() > plat::kMaxMovieSide ||
            decoder.height() > plat::kMaxMovieSide)
            std::abort();
        const int w = 33, h = 25, stride = (w * 3 + 3) & ~3;
        std::vector<uint8_t> frame(static_cast<size_t>(stride) * h);
        std::vector<int16_t> pcm;
        int64_t t = 0;
        for (int i = 0; i < 12 && decoder.nextFrame(frame.data(), w, h, stride, t); ++i) decoder.takeAudio(pcm);
        if (pcm.size() % 2) std::abort();
        if (decoder.rewind())
            for (int i = 0; i < 2 && decoder.nextFrame(frame.data(), w, h, stride, t); ++i) {
            }
    }
    std::remove(path.c_str());
    return 0;
}
