// libFuzzer target: Picture::load on an arbitrary file. The first byte picks
// the extension (png, jpg, bmp, spb), the transparency tag and the cell count;
// the rest is the file. Every input gives a picture, an empty picture or the
// error box (EngineExit).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/engine_exit.h"
#include "fuzz_game.h"
#include "graphics/image_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!enterFuzzGame() || size < 1) return 0;
    static const char* const kExtensions[] = {"png", "jpg", "bmp", "spb"};
    const std::string name = std::string("f.") + kExtensions[data[0] & 3];
    if (!writeGameFile(name, data + 1, size - 1)) return 0;
    std::string imageName = (data[0] & 4 ? ":a/" : ":c/") + std::to_string((data[0] >> 3 & 3) + 1) + ";" + name;
    if (data[0] & 0x20) imageName = "<b200,rgb10,20,300>" + imageName;
    try {
        Picture picture;
        Picture::load(picture, imageName);
        if (picture.live() && picture.surface.dib.imageSize > kMaxImageBytes) std::abort();
    } catch (const EngineExit&) {
    }
    return 0;
}
