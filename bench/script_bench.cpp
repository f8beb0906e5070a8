// Executor throughput on the headless backend: statements per second for an
// arithmetic loop, a for/next loop and gosub/return among many labels; the
// same loop with large label, alias and limit tables next to the plain one;
// and loading and labelling a 30 MB script of 100 numbered files.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "app/engine.h"
#include "core/engine_exit.h"
#include "core/engine_state.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/executor.h"
#include "script/flow.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"

namespace fs = std::filesystem;

namespace {

// Wall-clock seconds (<chrono> cannot be compiled for the engine's code page).
double now() {
    std::timespec t;
    std::timespec_get(&t, TIME_UTC);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

double secondsSince(double start) { return now() - start; }

// A fresh engine for each timed run.
void resetEngine() {
    static std::unique_ptr<Engine> engine;
    engine.reset();
    engine = std::make_unique<Engine>();
}

// Runs the define block untimed, then the run phase up to `end`; returns its
// wall time in seconds.
double timeRun(const std::string& script) {
    resetEngine();
    double start = 0;
    try {
        loadScriptFromText(script);
        buildLabelTable();
        coreProcess().inDefinePhase = 1;
        runExecutor(1);
        startRun();
        start = now();
        runExecutor(0);
    } catch (const EngineExit& e) {
        if (e.reason != plat::EndReason::Ended) {
            std::fprintf(stderr, "the benchmark script failed: %s\n", plat::gbkToUtf8(e.text).c_str());
            std::exit(1);
        }
        return secondsSince(start);
    }
    std::fprintf(stderr, "the benchmark script did not end\n");
    std::exit(1);
}

void report(const char* name, double statements, double seconds) {
    std::printf("%-44s %10.0f statements/s  (%.3f s)\n", name, statements / seconds, seconds);
}

constexpr int kIterations = 1000000;
constexpr int kTableSize = 10000;

// Labels that the loop never visits, placed before *define: with the loop's
// own three labels the table is full.
std::string manyLabels() {
    std::string s;
    for (int i = 0; i < kTableSize - 3; ++i) s += "*pad" + std::to_string(i) + "\n";
    return s;
}

std::string arithmeticLoop(const std::string& define, const std::string& bound) {
    return "*define\n" + define + "game\n" + "*start\n" + "mov %0,0\n" + "*loop\n" + "add %0,1\n" +
           "if %0<" + bound + " goto *loop\n" + "end\n";
}

void loops() {
    const double arithmeticStatements = 3.0 * kIterations;   // add, if, goto
    std::string n = std::to_string(kIterations);
    double plain = timeRun(arithmeticLoop("", n));
    report("add / if / goto", arithmeticStatements, plain);

    double forLoop = timeRun("*define\ngame\n*start\nfor %0=1 to " + n + "\nadd %1,1\nnext\nend\n");
    report("for / add / next", 2.0 * kIterations, forLoop);

    std::string subs;
    const int subCount = kTableSize - 3;   // with *define, *start and *loop: a full table
    for (int i = 0; i < subCount; ++i) subs += "*sub" + std::to_string(i) + "\nreturn\n";
    double calls = timeRun("*define\ngame\n*start\n*loop\ngosub *sub" + std::to_string(subCount - 1) +
                           "\ninc %0\nif %0<" + n + " goto *loop\nend\n" + subs);
    report("gosub / return / inc / if / goto, 10000 labels", 5.0 * kIterations, calls);

    std::printf("\nadd / if / goto with large tables (ratio to the plain loop):\n");
    double labels = timeRun(manyLabels() + arithmeticLoop("", n));
    report("  10000 labels", arithmeticStatements, labels);
    std::string aliases;
    for (int i = 0; i < kTableSize; ++i) aliases += "numalias a" + std::to_string(i) + "," + n + "\n";
    double aliased = timeRun(arithmeticLoop(aliases, "a" + std::to_string(kTableSize - 1)));
    report("  10000 aliases, the last one as the bound", arithmeticStatements, aliased);
    double limited = timeRun(arithmeticLoop("intlimit 0,0," + n + "\n", n));
    report("  the loop variable under intlimit", arithmeticStatements, limited);
    std::printf("  ratios: labels %.2f, aliases %.2f, intlimit %.2f\n", labels / plain, aliased / plain,
                limited / plain);
}

// 100 numbered files of about 300 KB each: text lines, commands and a label
// every 200 lines.
void writeBigScript(const fs::path& dir) {
    int label = 0;
    for (int file = 0; file < 100; ++file) {
        std::string text;
        if (file == 0) text = "*define\ngame\n*start\nend\n";
        while (text.size() < 300 * 1024) {
            text += "*label" + std::to_string(label++) + "\n";
            for (int line = 0; line < 199; ++line)
                text += line % 3 ? "mov %1,%2+3*4 : add $1,\"some text for the line\" ; comment\n"
                                 : "\xA1\xB8\xD5\xE2\xCA\xC7\xD2\xBB\xD0\xD0\xCE\xC4\xD7\xD6\xA1\xB9\\\n";
        }
        std::ofstream(dir / (std::to_string(file) + ".txt"), std::ios::binary) << text;
    }
}

void bigScript() {
    fs::path home = fs::current_path();
    fs::path dir = fs::temp_directory_path() / "orvane_script_bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    writeBigScript(dir);
    plat::Options o;
    o.headless = true;
    o.gameDir = dir.string();
    std::string err;
    if (!plat::init(o, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        std::exit(1);
    }

    double start = now();
    size_t bytes = 0;
    for (int file = 0; file < 100; ++file) {
        std::vector<uint8_t> data;
        plat::readWholeFile(std::to_string(file) + ".txt", data);
        bytes += data.size();
    }
    double readOnly = secondsSince(start);

    resetEngine();
    double loaded = 0, labelled = 0;
    try {
        start = now();
        loadScript();
        loaded = secondsSince(start);
        buildLabelTable();
        labelled = secondsSince(start);
    } catch (const EngineExit& e) {
        std::fprintf(stderr, "loading failed: %s\n", plat::gbkToUtf8(e.text).c_str());
        std::exit(1);
    }

    std::printf("\n%.1f MB in 100 files, %d labels:\n", bytes / 1048576.0, scriptSession().labelTable.count());
    std::printf("  read the files              %8.1f ms\n", readOnly * 1000);
    std::printf("  loadScript                  %8.1f ms\n", loaded * 1000);
    std::printf("  loadScript + buildLabelTable %7.1f ms\n", labelled * 1000);

    o.gameDir = home.string();
    plat::init(o, err);
    fs::remove_all(dir);
}

}  // namespace

int main() {
    loops();
    bigScript();
    return 0;
}
