// libFuzzer target: the image-name parser on arbitrary text. Every
// input either parses or ends in the error box (EngineExit).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/engine_exit.h"
#include "fuzz_engine.h"
#include "graphics/image_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enterFuzzEngine();
    std::string imageName(reinterpret_cast<const char*>(data), size);
    imageName = imageName.c_str();   // the engine's strings end at the first NUL
    try {
        ImageSpec parsed = parseImageSpec(imageName, LEFTUP);
        if (parsed.cellCount < 1 || parsed.barColours.size() > kMaxColourBarColours ||
            parsed.text.colours.size() > kMaxTextColours)
            std::abort();
    } catch (const EngineExit&) {
    }
    return 0;
}
