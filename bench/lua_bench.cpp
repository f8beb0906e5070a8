// The Lua bridge's costs: a luasub command reading three parameters, beside
// the same loop with a built-in command in its place; OVSpMove called from
// Lua on a hidden sprite (the call alone) and on a shown one (with the
// redraw of both areas).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>

#include "app/engine.h"
#include "core/engine_exit.h"
#include "core/engine_state.h"
#include "ext/ext_state.h"
#include "ext/lua_bridge.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "platform/platform.h"
#include "script/executor.h"
#include "script/script_state.h"
#include "script/source.h"

namespace {

// Times script loops and Lua loops by the clock and prints the cost per statement or call. Each
// round replaces the global engine, runs its Lua source in the new one and returns seconds per
// turn, of which the lowest of five is kept. Engine set-up stays outside the readings. A failing
// script or Lua source ends the process instead of yielding a figure.
double now() {
    std::timespec t;
    std::timespec_get(&t, TIME_UTC);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

std::unique_ptr<Engine> engine;

void freshEngine() {
    // The old engine is destroyed before the new one is built; assigning directly would have both
    // alive for a moment.
    engine.reset();
    engine = std::make_unique<Engine>();
    createScreenSurfaces();
    openLuaBridge();
}

void lua(const std::string& source) {
    std::string error;
    if (!runLuaSource(source, "bench", error)) {
        std::fprintf(stderr, "Lua failed: %s\n", error.c_str());
        std::exit(1);
    }
}

// Seconds per loop turn of the run phase of `script` (`turns` turns).
double perTurn(const std::string& script, int turns) {
    loadScriptFromText(script);
    buildLabelTable();
    coreProcess().inDefinePhase = 1;
    double start = 0;
    try {
        runExecutor(1);
        startRun();
        start = now();
        // The end command leaves this call by throwing EngineExit with reason Ended, so the catch
        // is the normal way out; another reason is a failure. The define section ran before the
        // clock was read.
        runExecutor(0);
    } catch (const EngineExit& e) {
        if (e.reason != plat::EndReason::Ended) {
            std::fprintf(stderr, "the script failed: %s\n", plat::gbkToUtf8(e.text).c_str());
            std::exit(1);
        }
    }
    return (now() - start) / turns;
}

// The count is tested after the statement: with turns 3, %0 becomes 1, 2, 3 and the jump is taken
// twice, so the statement runs three times. luasub take3 is declared whichever statement is timed,
// which keeps the set-up alike.
std::string loop(const std::string& statement, int turns) {
    return "*define\nluasub take3\ngame\n*start\nmov %0,0\n*l\n" + statement + "\ninc %0\nif %0<" +
           std::to_string(turns) + " goto *l\nend\n";
}

double best(const std::function<double()>& f) {
    double b = 1e9;
    for (int i = 0; i < 5; ++i) b = std::min(b, f());
    return b;
}

}  // namespace

int main() {
    plat::Options o;
    o.headless = true;
    std::string err;
    if (!plat::init(o, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    plat::createWindow(640, 480);
    constexpr int kTurns = 200000;
    const std::string take3 =
        "function OVCOM_take3() local a = OVPopInt() OVPopComma() local b = OVPopInt() OVPopComma() "
        "local c = OVPopInt() end\n";

    const double withLua = best([&] {
        freshEngine();
        lua(take3);
        return perTurn(loop("take3 1,2,3", kTurns), kTurns);
    });
    const double withBuiltin = best([&] {
        freshEngine();
        lua(take3);
        return perTurn(loop("mov %1,1", kTurns), kTurns);
    });
    std::printf("luasub command with three parameters, per statement:\n");
    std::printf("  loop turn with take3 1,2,3     %8.3f us\n", withLua * 1e6);
    std::printf("  loop turn with mov %%1,1        %8.3f us\n", withBuiltin * 1e6);
    // Both loops share the inc, if and goto, so subtracting cancels them and leaves what the Lua
    // command costs above mov.
    std::printf("  the Lua command beyond a built-in %5.3f us (target: under 2 us)\n", (withLua - withBuiltin) * 1e6);

    constexpr int kMoves = 200000;
    auto moves = [&](bool shown, int count) {
        freshEngine();
        PlainSprite& s = graphicsSession().sprites.plain[1];
        s.name = "bench";
        s.visible = shown ? 1 : 0;
        s.picture.create(32, 32, 24);
        s.picture.transparency = COPY;
        std::string move = "for i = 1, " + std::to_string(count) + " do OVSpMove(1, i % 500, 100, 255) end\n";
        double start = now();
        // The reading includes compiling the one-line source, spread over all `count` calls.
        lua(move);
        return (now() - start) / count;
    };
    const double hidden = best([&] { return moves(false, kMoves); });
    // Fewer calls are made here because each one redraws; the division by count keeps both figures
    // per call.
    const double shown = best([&] { return moves(true, 2000); });
    std::printf("OVSpMove from Lua, per call:\n");
    std::printf("  hidden sprite (the call alone)  %8.3f us (target: under 1 us)\n", hidden * 1e6);
    std::printf("  shown 32 x 32 sprite (redrawn)  %8.3f us\n", shown * 1e6);
    // The global would otherwise be destroyed only after main returns, when the platform has
    // already quit.
    engine.reset();
    plat::quit();
    return 0;
}
