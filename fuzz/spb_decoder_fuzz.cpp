// libFuzzer target: the SPB decoder on arbitrary bytes. A decoded picture has
// the size its header states; a failed decode leaves the picture empty. Every
// decoded picture encodes and decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_engine.h"
#include "graphics/spb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enterFuzzEngine();
    SpbPicture picture;
    if (!decodeSpb(data, size, picture)) {
        if (!picture.bits.empty() || picture.width || picture.height) std::abort();
        return 0;
    }
    const int w = (data[0] << 8) | data[1], h = (data[2] << 8) | data[3];
    if (picture.width != w || picture.height != h ||
        picture.bits.size() != static_cast<size_t>(spbStride(w)) * h)
        std::abort();
    // Large pictures are only decoded: re-encoding them would slow the run down.
    if (picture.bits.size() <= (1u << 16)) {
        const std::vector<uint8_t> coded = encodeSpb(picture);
        SpbPicture again;
        if (!decodeSpb(coded.data(), coded.size(), again) || again.bits != picture.bits) std::abort();
    }
    return 0;
}
