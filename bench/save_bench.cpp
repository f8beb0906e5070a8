// Speed of taking a savepoint with 1000 named sprites and every variable set,
// next to memcpy of the 204,800-byte image; and of writing a save file with
// and without the sync to the disk.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/engine.h"
#include "bench_timing.h"
#include "graphics/graphics_state.h"
#include "persist/persist_state.h"
#include "persist/savepoint.h"
#include "script/script_state.h"
#include "script/source.h"

namespace {

using bench::timeIt;

// Refills the same sprites and variables in place on each call, so main can run it again with
// another border. A call only prepares the state: takeSavepointNow() must follow before the
// savepoint reflects it.
void fillEngine(int32_t border) {
    loadScriptFromText("*define\ngame\n*start\nmov %1,1\nsavepoint\nend\n");
    scriptProcess().firstGlobalVariable = border;
    for (int n = 0; n < kSpriteCount; ++n) {
        PlainSprite& s = graphicsSession().sprites.plain[n];
        // The number gives each sprite a distinct name, so no two entries hold equal text. The
        // doubled backslash is a single one in the string.
        s.name = ":a/3,100,0;cg\\sprite" + std::to_string(n) + ".png";
        s.visible = 1;
        s.x = n;
        s.y = -n;
    }
    VariableStore& v = scriptSession().variables;
    for (int i = 0; i < kVariableCount; ++i) {
        v.numVariables[i] = i * 7;
        v.strVariables[i] = "value " + std::to_string(i);
    }
    // The script literal is 43 bytes long and its savepoint line begins at offset 29, so 30 lies
    // inside that line.
    scriptSession().source.scriptCursor = 30;
}

}  // namespace

int main() {
    auto engine = std::make_unique<Engine>();
    std::vector<uint8_t> image(kSaveImageSize, 1), copy(kSaveImageSize);
    const double memcpyMs = timeIt([&] {
        std::memcpy(copy.data(), image.data(), image.size());
        // The empty asm takes the pointer and claims to touch memory, so the compiler must treat
        // the copied bytes as used and cannot drop the memcpy.
        asm volatile("" ::"r"(copy.data()) : "memory");
    });
    std::printf("memcpy of the 204800-byte image: %.2f us\n", memcpyMs * 1000);
    for (int32_t border : {200, 4000}) {
        fillEngine(border);
        const double ms = timeIt([] { takeSavepointNow(); });
        std::printf("takeSavepoint, 1000 named sprites, 4096 variables set, border %d: %.2f us (%zu bytes)\n", border,
                    ms * 1000, persistSession().savepoint.bytes.size());
    }

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "orvane-save-bench";
    std::filesystem::create_directories(folder);
    // Files written relative to the current directory land in this scratch folder, where
    // remove_all below clears them.
    std::filesystem::current_path(folder);
    // The loop above ended with border 4000; refilling and taking a new savepoint puts the state
    // back to border 200 before the saves are timed.
    fillEngine(200);
    takeSavepointNow();
    for (bool sync : {false, true}) {
        // The shift binds tighter than ?:, so the last argument is 50 with the sync and 1 << 30
        // without it.
        const double ms = timeIt([&] { saveGame(1, nullptr, sync); }, 300, {}, sync ? 50 : 1 << 30);
        std::printf("saveGame %s the sync: %.3f ms\n", sync ? "with" : "without", ms);
    }
    // Step out of the folder before deleting it, or the process would be left in a directory that
    // no longer exists.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
