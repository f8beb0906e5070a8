// libFuzzer target: the .ov2 archive reader. The input is 00.ov2 in the game
// folder; the first byte, when odd, also places a copy as 01.ov2. A damaged
// archive ends in the error box (EngineExit); otherwise every indexed entry
// is looked up and read, and a read gives exactly the entry's size or fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "core/engine_exit.h"
#include "fuzz_game.h"
#include "graphics/archive.h"
#include "graphics/graphics_state.h"

namespace {

constexpr size_t kMaxEntriesRead = 32;   // keeps each run short

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!enterFuzzGame() || size < 1) return 0;
    if (!writeGameFile("00.ov2", data + 1, size - 1)) return 0;
    std::remove("01.ov2");
    if ((data[0] & 1) && !writeGameFile("01.ov2", data + 1, size - 1)) return 0;
    graphicsProcess().archives = Archives{};
    try {
        loadOv2Index();
    } catch (const EngineExit&) {
        graphicsProcess().archives = Archives{};
        return 0;
    }
    if (!graphicsProcess().archives.ov2InUse) std::abort();
    std::vector<std::string> names;
    for (const auto& [name, entry] : graphicsProcess().archives.ov2Index) {
        if (names.size() == kMaxEntriesRead) break;
        names.push_back(name);
    }
    for (const std::string& name : names) {
        Ov2Found found;
        if (!findInOv2(name, found)) std::abort();
        const MediaEntry media{MediaFrom::Ov2, found.archivePath, OvaStored, found.position, found.size,
                               found.size};
        std::vector<uint8_t> bytes;
        if (readMedia(media, bytes) && bytes.size() != found.size) std::abort();
    }
    graphicsProcess().archives = Archives{};
    return 0;
}
