// Shared by the text window and display tests: whole scripts run in-process on
// the headless backend (every wait answered by a click after 50 ms unless an
// input script is given), with the trace read back.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "graphics/archive.h"
#include "graphics/graphics_state.h"
#include "graphics/image_load.h"
#include "graphics/screen.h"
#include "graphics/transition.h"
#include "interaction/interaction_state.h"
#include "interaction/wait.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "support/run_game.h"
#include "support/script_runner.h"
#include "support/test_engine.h"
#include "text/glyph.h"
#include "text/text_display.h"
#include "text/text_state.h"
#include "text/text_window.h"

class TextRunTest : public ::testing::Test {
protected:
    std::filesystem::path folder, previousFolder;

    void SetUp() override { start(""); }
    void TearDown() override { stop(); }

    // (Re)starts the headless backend with an input script (UTF-8; empty: none).
    void start(const std::string& input) {
        previousFolder = std::filesystem::current_path();
        char pattern[] = "/tmp/orvane-text-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        plat::Options options;
        options.headless = true;
        options.gameDir = folder.string();
        options.traceFile = (folder / "trace.tsv").string();
        if (!input.empty()) {
            std::ofstream(folder / "input.txt") << input;
            options.inputFile = (folder / "input.txt").string();
        }
        std::string error;
        ASSERT_TRUE(plat::init(options, error)) << error;
        freshTestEngine();
        coreProcess().screenWidth = 640;
        coreProcess().screenHeight = 480;
        createScreenSurfaces();
        resetScreenForRun();
    }
    void stop() {
        plat::quit();
        std::filesystem::current_path(previousFolder);
        std::filesystem::remove_all(folder);
    }
    void restartWithInput(const std::string& input) {
        stop();
        start(input);
    }

    // Runs a script (GBK) whose define block is `define` and whose run starts
    // with `run`; the run ends with `end` unless it stops before.
    EngineExit run(const std::string& run, const std::string& define = "") {
        return runScript("*define\n" + define + "\ngame\n*start\n" + run + "\nend\n");
    }

    std::vector<TraceEntry> trace() const {
        std::ifstream in(folder / "trace.tsv", std::ios::binary);
        return parseTrace(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // "text:…" for each text line and "wait:kind" for each wait, in order (UTF-8).
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const TraceEntry& e : trace())
            if ((e.kind == "text" || e.kind == "wait") && !e.fields.empty()) out.push_back(e.kind + ":" + e.fields[0]);
        return out;
    }
    static std::string utf8(const std::string& gbk) { return plat::gbkToUtf8(gbk); }
    static int num(int n) { return scriptSession().variables.numVariables[n]; }
    static const std::string& str(int n) { return scriptSession().variables.strVariables[n]; }
};

#define EXPECT_ENDS(exit_)                                                      \
    do {                                                                        \
        EngineExit e_ = (exit_);                                                \
        EXPECT_EQ(e_.reason, plat::EndReason::Ended) << e_.message << "\n" << e_.text; \
    } while (0)

#define EXPECT_ERROR(exit_, title_, message_)                                   \
    do {                                                                        \
        EngineExit e_ = (exit_);                                                \
        EXPECT_EQ(e_.reason, plat::EndReason::ErrorBox) << e_.text;             \
        EXPECT_EQ(e_.title, std::string(title_)) << e_.text;                    \
        EXPECT_EQ(e_.message, std::string(message_)) << e_.text;                \
    } while (0)
