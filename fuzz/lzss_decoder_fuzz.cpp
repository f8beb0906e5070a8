// libFuzzer target: the LZSS decoder on arbitrary bytes. The first four bytes
// are the unpacked size a header claims (big-endian), the rest the stream.
// The output never exceeds what the stream can produce, and the file decoder
// writes the same bytes. (Round trips through the encoder are unit tests: the
// optimal parse would dominate the run time here.)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "fuzz_engine.h"
#include "graphics/lzss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enterFuzzEngine();
    if (size < 4) return 0;
    const size_t claimed = (size_t(data[0]) << 24) | (data[1] << 16) | (data[2] << 8) | data[3];
    const uint8_t* stream = data + 4;
    const size_t streamSize = size - 4;

    size_t decoded = 0;
    const std::vector<uint8_t> out = decodeLzss(stream, streamSize, claimed, &decoded);
    if (decoded > claimed || decoded > lzssMaxOutput(streamSize) || out.size() < decoded ||
        out.size() > claimed)
        std::abort();
    if (claimed <= lzssMaxOutput(streamSize) && out.size() != claimed) std::abort();

    static std::FILE* const f = std::tmpfile();   // reused: emptied before each run
    if (!f || std::fflush(f) != 0 || ftruncate(fileno(f), 0) != 0) return 0;
    std::rewind(f);
    if (!decodeLzss(stream, streamSize, claimed, f)) std::abort();
    const long written = std::ftell(f);
    if (written < 0 || static_cast<size_t>(written) != decoded) std::abort();
    std::vector<uint8_t> fromFile(decoded);
    std::rewind(f);
    if (decoded && std::fread(fromFile.data(), 1, decoded, f) != decoded) std::abort();
    if (decoded && std::memcmp(fromFile.data(), out.data(), decoded) != 0) std::abort();
    return 0;
}
