// The authors' tools: the script checker on a 30 MB script (labels, text
// lines, picture, sprite, variable, condition and choice commands, walked in
// full, file lookups off), and the executor's speed with coverage off and on.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "app/engine.h"
#include "app/tools/script_check.h"
#include "core/engine_exit.h"
#include "core/engine_state.h"
#include "platform/platform.h"
#include "script/executor.h"
#include "script/script_state.h"
#include "script/source.h"

namespace {

// Times the script checker on a large generated script, then the executor on a small counting loop
// with coverage off and on. main() starts the platform headless first, keeps one Engine alive for
// three checks of the same loaded script, and drops it before the loops, because loopSeconds()
// makes an Engine of its own per call. Times are differences of two now() calls, and the lowest of
// three rounds is printed. The exit status is 1 when the platform does not start or the checker
// reports errors.
double now() {
    std::timespec t;
    std::timespec_get(&t, TIME_UTC);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

std::string bigScript(size_t bytes) {
    std::string s = "*define\nnumalias hero,10\nstralias bgname,\"bg.bmp\"\ngame\n*start\n";
    // Text in the engine's code page: "今天天气很好。" in GBK.
    const std::string text = "\xbd\xf1\xcc\xec\xcc\xec\xc6\xf8\xba\xdc\xba\xc3\xa1\xa3";
    // The size is tested only between whole scenes, so the goto and select targets of a scene are
    // defined within it, and the result runs over `bytes` by at most one scene plus the closing
    // line.
    for (int i = 0; s.size() < bytes; ++i) {
        std::string n = std::to_string(i);
        s += "*scene" + n + "\n";
        s += "bg bgname,10,500\n";
        s += "lsp 10,\":a;chara" + n + ".png\",100,50:print 1\n";
        // The variable number wraps at 4000, so scene 4001 writes %1 again, while the scene number
        // itself goes on growing inside the expression.
        s += "mov %" + std::to_string(i % 4000) + ",%hero+" + n + "*2:add $1,\"x\"\n";
        s += text + text + "@\n";
        s += "if %1>=" + n + " && %2<5 goto *scene" + n + "b\n";
        s += "select \"A\",*scene" + n + "b,\"B\",*scene" + n + "b\n";
        s += "*scene" + n + "b\n";
        s += text + "\\\n";
    }
    return s + "end\n";
}

// Seconds for the run phase of an add / if / goto loop of a million rounds.
double loopSeconds(bool coverage) {
    auto engine = std::make_unique<Engine>();
    scriptProcess().coverageOn = coverage;
    // A round is one add, one if and one goto, so a million rounds come to about the 3 million
    // statements that main() prints.
    loadScriptFromText("*define\ngame\n*start\nmov %0,0\n*loop\nadd %0,1\nif %0<1000000 goto *loop\nend\n");
    buildLabelTable();
    double start = 0;
    try {
        coreProcess().inDefinePhase = 1;
        runExecutor(1);
        startRun();
        // The clock starts after the define phase and startRun(), which keeps loading and label
        // building out of the figure.
        start = now();
        runExecutor(0);
    } catch (const EngineExit& e) {
        if (e.reason != plat::EndReason::Ended) std::fprintf(stderr, "the loop failed\n");
    }
    return now() - start;
}

}  // namespace

int main() {
    plat::Options options;
    options.headless = true;
    std::string error;
    if (!plat::init(options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const size_t size = 30u << 20;
    std::string script = bigScript(size);
    auto engine = std::make_unique<Engine>();
    loadScriptFromText(script);
    double best = 1e9;
    CheckReport report;
    for (int round = 0; round < 3; ++round) {
        double start = now();
        report = checkLoadedScript(CheckOptions{false});
        double t = now() - start;
        if (t < best) best = t;
    }
    std::printf("check: %.1f MB script, %zu statement lines, %d errors, %d warnings: %.3f s (best of 3)\n",
                static_cast<double>(script.size()) / (1 << 20), report.statementLines.size(), report.errors,
                report.warnings, best);
    engine.reset();
    double off = 1e9, on = 1e9;
    for (int round = 0; round < 3; ++round) {
        off = std::min(off, loopSeconds(false));
        on = std::min(on, loopSeconds(true));
    }
    std::printf("executor, 3 million statements: coverage off %.3f s, on %.3f s (best of 3)\n", off, on);
    plat::quit();
    return report.errors ? 1 : 0;
}
