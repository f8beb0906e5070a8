// libFuzzer target: the BMP reader on arbitrary bytes. A result is either a
// picture within the surface limits or an empty surface.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_engine.h"
#include "graphics/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enterFuzzEngine();
    Surface surface;
    if (readBmp(surface, data, size)) {
        if (!surface.live() || surface.dib.imageSize > kMaxImageBytes) std::abort();
        std::vector<uint8_t> written = writeBmp(surface);
        if (written.size() < 54) std::abort();
    } else if (surface.live()) {
        std::abort();
    }
    return 0;
}
