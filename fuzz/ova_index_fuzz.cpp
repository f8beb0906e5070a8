// libFuzzer target: the OVA archive reader. The first byte picks the prefix
// (ova, ov2, ov3: 0, 1 or 2 bytes) and whether lookups go through the index
// or scan the archive; the rest is arc.ova in the game folder. Every entry
// the index names is then read, LZSS-decoded, SPB-decoded or extracted as
// the engine does; a lying table gives failed reads or the error box, never
// more bytes than the entry claims.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine_exit.h"
#include "fuzz_game.h"
#include "graphics/archive.h"
#include "graphics/graphics_state.h"
#include "graphics/spb.h"

namespace {

constexpr size_t kMaxEntriesRead = 32;   // keeps each run short

void readEntry(const std::string& name) {
    OvaFound found;
    if (!findInOva(name, found)) std::abort();   // every listed name is found
    std::vector<uint8_t> bytes;
    if (readOvaEntry(found, bytes)) {
        const size_t expected = found.kind == OvaLzss ? found.unpackedSize : found.storedSize;
        if (bytes.size() > expected) std::abort();
        if (found.kind == OvaSpb) {
            SpbPicture picture;
            decodeSpb(bytes.data(), bytes.size(), picture);
        }
    }
    try {
        TempFile copy = extractToTempFile(name);
    } catch (const EngineExit&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!enterFuzzGame() || size < 1) return 0;
    if (!writeGameFile("arc.ova", data + 1, size - 1)) return 0;
    graphicsProcess().archives = Archives{};
    graphicsProcess().archives.ovaInUse = true;
    graphicsProcess().archives.ovaPrefix = data[0] % 3;

    std::vector<ArchiveTableEntry> table;
    if (std::FILE* f = std::fopen("arc.ova", "rb")) {
        readOvaTable(f, graphicsProcess().archives.ovaPrefix, table);
        std::fclose(f);
    }
    if (data[0] & 4) buildOvaIndex();   // else each lookup scans the archive
    size_t read = 0;
    for (const ArchiveTableEntry& e : table) {
        if (read++ == kMaxEntriesRead) break;
        readEntry(e.name);
    }
    graphicsProcess().archives = Archives{};
    return 0;
}
