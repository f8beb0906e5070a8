// Shared by the button tests: scripts run in-process on the headless backend
// with an input script, in a fresh game folder holding the test's pictures,
// with the screen, the sprites and the text window of a 640 x 480 game.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/window_proc.h"
#include "core/engine_state.h"
#include "core/input.h"
#include "graphics/archive.h"
#include "graphics/bmp.h"
#include "graphics/graphics_state.h"
#include "graphics/image_load.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/transition.h"
#include "interaction/buttons.h"
#include "interaction/choice.h"
#include "interaction/interaction_state.h"
#include "interaction/wait.h"
#include "platform/backend.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "support/golden.h"
#include "support/script_runner.h"
#include "support/test_engine.h"
#include "text/glyph.h"
#include "text/text_display.h"
#include "text/text_state.h"
#include "text/text_window.h"

// Gives each test a temporary working folder and a way to run a script against a new headless
// backend. A test first writes its pictures with picture or solid, then calls run or play, and
// afterwards inspects the engine's global state through num, str and shownAt. SetUp has to come
// first, because play takes the window size from the values set there. The pixel helpers translate
// between Rgb and the blue, green, red byte order of 24-bit surfaces.
struct Rgb {
    uint8_t r, g, b;
};

class ButtonTest : public ScriptRunTest {
protected:
    std::filesystem::path folder, previousFolder;

    void SetUp() override {
        ScriptRunTest::SetUp();
        previousFolder = std::filesystem::current_path();
        char pattern[] = "/tmp/orvane-buttons-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so the array holds the real folder name only after
        // this call.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // Scripts name their pictures without a path, so the working directory has to be the
        // folder the pictures are written to. It belongs to the whole process, which rules out
        // running these tests on several threads.
        std::filesystem::current_path(folder);
        coreProcess().screenWidth = 640;
        coreProcess().screenHeight = 480;
    }
    void TearDown() override {
        plat::setBackend(nullptr);
        // The process leaves the folder before it is deleted, so the next test does not start in a
        // directory that is gone.
        std::filesystem::current_path(previousFolder);
        std::filesystem::remove_all(folder);
    }

    // A w x h BMP whose pixels come from f(x, y).
    void picture(const std::string& name, int w, int h, const std::function<Rgb(int, int)>& f) {
        Surface s;
        ASSERT_TRUE(s.create(w, h, 24));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Rgb c = f(x, y);
                uint8_t* p = s.row(y) + 3 * x;
                p[0] = c.b, p[1] = c.g, p[2] = c.r;
            }
        std::vector<uint8_t> bytes = writeBmp(s);
        std::FILE* file = std::fopen((folder / name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        // The file was written with stdio, not through the platform layer, whose cached view of
        // the folder may predate it.
        plat::invalidateFileCache();
    }
    void solid(const std::string& name, int w, int h, Rgb c) {
        picture(name, w, h, [c](int, int) { return c; });
    }

    // Runs a script body after *start (the define block holding `define`) with
    // the input script `input`; returns how the run ended.
    EngineExit play(const std::string& body, const std::string& input, const std::string& define = "") {
        const std::filesystem::path inputFile = folder / "input.txt";
        std::FILE* f = std::fopen(inputFile.c_str(), "wb");
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
        plat::Options o;
        o.headless = true;
        o.inputFile = inputFile.string();
        // Has to stay above 150000, the time at which some tests place a late input event.
        o.maxTime = 200000;
        std::string error;
        std::unique_ptr<plat::Backend> b = plat::makeHeadlessBackend(o, error);
        EXPECT_TRUE(b) << error;
        // The ASSERT macros need a void function, so the failure is recorded above and an empty
        // result returned here.
        if (!b) return {};
        plat::setBackend(std::move(b));
        plat::createWindow(coreProcess().screenWidth, coreProcess().screenHeight);
        freshTestEngine();
        createScreenSurfaces();
        resetScreenForRun();
        return runScript("*define\n" + define + "game\n*start\n" + body + "\nend\n");
    }
    // Expects the run to reach end.
    void run(const std::string& body, const std::string& input, const std::string& define = "") {
        // A failed ASSERT leaves only this helper; the calling test carries on with its own
        // checks.
        EngineExit e = play(body, input, define);
        ASSERT_EQ(e.reason, plat::EndReason::Ended) << e.title << " " << e.message;
    }
    int num(int n) const { return scriptSession().variables.numVariables[n]; }
    const std::string& str(int n) const { return scriptSession().variables.strVariables[n]; }
};

inline Rgb shownAt(int x, int y) {
    const uint8_t* p = graphicsSession().screen.display.row(y) + 3 * x;
    return {p[2], p[1], p[0]};
}
inline bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
inline std::ostream& operator<<(std::ostream& o, Rgb c) {
    return o << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}
