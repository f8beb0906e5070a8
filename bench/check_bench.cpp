// The script checker on a 30 MB script: labels, text lines, picture, sprite,
// variable, condition and choice commands, walked in full (file lookups off).
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "app/engine.h"
#include "app/tools/script_check.h"
#include "core/engine_exit.h"
#include "platform/platform.h"
#include "script/source.h"

namespace {

// Generates a script in memory, loads it once, then has the checker walk it three times and prints
// the fastest pass. Only the walk lies between the two clock readings, so building and loading the
// text stay out of the figure. The exit status is 1 when the last report holds errors, which also
// catches a generated command the checker rejects.
double now() {
    std::timespec t;
    std::timespec_get(&t, TIME_UTC);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

std::string bigScript(size_t bytes) {
    std::string s = "*define\nnumalias hero,10\nstralias bgname,\"bg.bmp\"\ngame\n*start\n";
    // Text in the engine's code page: "今天天气很好。" in GBK.
    const std::string text = "\xbd\xf1\xcc\xec\xcc\xec\xc6\xf8\xba\xdc\xba\xc3\xa1\xa3";
    // The size is tested only between turns, so the script ends after a whole scene block and
    // overshoots `bytes` by less than one block before the end line.
    for (int i = 0; s.size() < bytes; ++i) {
        std::string n = std::to_string(i);
        s += "*scene" + n + "\n";
        s += "bg bgname,10,500\n";
        s += "lsp 10,\":a;chara" + n + ".png\",100,50:print 1\n";
        s += "mov %" + std::to_string(i % 4000) + ",%hero+" + n + "*2:add $1,\"x\"\n";
        s += text + text + "@\n";
        // The jump and both choices go to the b label added below in the same turn, so their
        // target exists wherever the loop stops.
        s += "if %1>=" + n + " && %2<5 goto *scene" + n + "b\n";
        s += "select \"A\",*scene" + n + "b,\"B\",*scene" + n + "b\n";
        s += "*scene" + n + "b\n";
        s += text + "\\\n";
    }
    return s + "end\n";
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
    plat::quit();
    return report.errors ? 1 : 0;
}
