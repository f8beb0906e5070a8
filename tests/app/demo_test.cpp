// The demo game as a player meets it: pictures of the text-wait cursors, the
// lookback hint, the ruby and the choice, checked on headless runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

#include "platform/common/png_file.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/run_game.h"

namespace fs = std::filesystem;

namespace {

const std::string kDemo = std::string(ORVANE_BINARY_DIR) + "/demo";

// A headless run of the demo with the input; the trace and the snapshots in dir.
std::vector<TraceEntry> runDemo(const fs::path& dir, const std::string& input) {
    fs::remove_all(dir);
    fs::create_directories(dir / "runtime");
    std::ofstream(dir / "input") << input;
    const std::string cmd = "XDG_RUNTIME_DIR='" + (dir / "runtime").string() + "' '" + ORVANE_BIN +
                            "' --headless --max-time 600000 --input '" + (dir / "input").string() + "' --trace '" +
                            (dir / "trace").string() + "' --snapshot-dir '" + (dir / "shots").string() + "' '" + kDemo +
                            "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return parseTrace(readFile(dir / "trace"));
}

// The number of the wait that follows the first text holding `part` (UTF-8).
int waitAfterText(const std::vector<TraceEntry>& trace, const std::string& part) {
    int waits = 0;
    bool seen = false;
    for (const TraceEntry& e : trace) {
        if (e.kind == "text" && !e.fields.empty() && e.fields[0].find(part) != std::string::npos) seen = true;
        if (e.kind == "wait") {
            ++waits;
            if (seen) return waits;
        }
    }
    return -1;
}

std::string shotName(int wait) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d.png", wait);
    return name;
}

class DemoGame : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("orvane_demo_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" + std::to_string(::getpid()));
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    fs::path dir_;
};

// The cursors are keyed on #FF00FF: a pixel blended between the key and the
// arrow would show as a pink fringe, so each picture holds the key and one ink.
TEST_F(DemoGame, CursorPicturesHaveHardEdges) {
    for (const char* name : {"cursor0.bmp", "cursor1.bmp"}) {
        const std::string bmp = readFile(kDemo + "/" + name);
        ASSERT_GT(bmp.size(), 54u) << name;
        auto u32 = [&](size_t at) { uint32_t v = 0; for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bmp[at + i]); return v; };
        const uint32_t offset = u32(10), w = u32(18), h = u32(22);
        const size_t stride = (w * 3 + 3) / 4 * 4;
        ASSERT_EQ(u32(28) & 0xFFFF, 24u) << name;
        ASSERT_GE(bmp.size(), offset + stride * h) << name;
        std::set<uint32_t> colours;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const size_t i = offset + y * stride + x * 3;
                colours.insert(uint32_t(uint8_t(bmp[i + 2])) << 16 | uint32_t(uint8_t(bmp[i + 1])) << 8 | uint8_t(bmp[i]));
            }
        EXPECT_EQ(colours.size(), 2u) << name;
        EXPECT_TRUE(colours.count(0xFF00FF)) << name;
    }
}

// The hint to scroll back is shown where there are pages to read back: the
// wheel at its wait opens the viewer.
TEST_F(DemoGame, TheLookbackHintHasPagesBehindIt) {
    const int hint = waitAfterText(runDemo(dir_, ""), plat::gbkToUtf8("滚轮"));
    ASSERT_GT(hint, 1);
    std::string input;
    for (int i = 1; i < hint; ++i) input += "wait 0 click\n";
    input += "wait 0 wheel 1\nafter 100 click right\n";
    const std::vector<TraceEntry> trace = runDemo(dir_, input);
    int waits = 0, shownAtHint = 0;
    for (const TraceEntry& e : trace) {
        if (e.kind == "wait") ++waits;
        if (e.kind == "lookback" && waits == hint) ++shownAtHint;
    }
    EXPECT_EQ(shownAtHint, 1) << "no page behind the hint";
}

// Bright text pixels in [x0, x1) x [y0, y1) of a snapshot; top: the first such row.
int brightPixels(const plat::PngPicture& p, int x0, int y0, int x1, int y1, int* top = nullptr) {
    int n = 0;
    if (top) *top = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* px = &p.pixels[(size_t(y) * p.width + x) * 3];
            if (px[0] > 150 && px[1] > 150 && px[2] > 150) {
                ++n;
                if (top && *top < 0) *top = y;
            }
        }
    return n;
}

// The ruby is readable and clear of the window's top edge (y 320); the choice
// stands a line below its question, in a colour that is not a disabled grey.
TEST_F(DemoGame, RubyAndChoiceHaveRoom) {
    const std::vector<TraceEntry> trace = runDemo(dir_, "");
    const int ruby = waitAfterText(trace, plat::gbkToUtf8("星空"));
    ASSERT_GT(ruby, 0);
    plat::PngPicture page;
    ASSERT_TRUE(plat::loadPng((dir_ / "shots" / shotName(ruby)).string(), page, false));
    // The ruby over 星空: the band above the first line's glyphs.
    int top = -1;
    const int rubyPixels = brightPixels(page, 30, 320, 100, 344, &top);
    EXPECT_GT(rubyPixels, 60) << "ruby drawn";
    EXPECT_GE(top, 326) << "ruby clear of the window's top";

    int choice = 0, waits = 0;
    for (const TraceEntry& e : trace)
        if (e.kind == "wait" && (++waits, e.fields.at(0) == "choice")) choice = waits;
    ASSERT_GT(choice, 0);
    plat::PngPicture shown;
    ASSERT_TRUE(plat::loadPng((dir_ / "shots" / shotName(choice)).string(), shown, false));
    // Row 0 holds the question, row 1 (y 374..397) stays free, the items follow.
    EXPECT_GT(brightPixels(shown, 30, 346, 300, 370), 0) << "the question";
    EXPECT_EQ(brightPixels(shown, 30, 374, 300, 398), 0) << "a free line under the question";
    // The items from row 2; the headless answer highlights the first, so the
    // second shows the normal colour: light blue, not grey.
    long r = 0, b = 0;
    int n = 0;
    for (int y = 426; y < 450; ++y)
        for (int x = 30; x < 110; ++x) {
            const uint8_t* px = &shown.pixels[(size_t(y) * shown.width + x) * 3];
            if (px[2] > 180) r += px[0], b += px[2], ++n;
        }
    ASSERT_GT(n, 20) << "the second item at row 3";
    EXPECT_GT(b / n - r / n, 40) << "a colour, not grey";
}

}  // namespace
