// The jumping virtual clock and the rectangle presents against a stepping
// clock and whole presents: a game with text delays, animated cursors and
// sprites, timed waits, transitions (whose frames nobody looks at are left
// out), timers and scripted input must run the same way, to the millisecond
// and the pixel, with the jumps on and off, and every rectangle present must
// leave the rest of the picture as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include <unistd.h>

#include "support/files.h"
#include "support/run_game.h"

namespace fs = std::filesystem;

namespace {

// A 24-bit BMP of `cells` cells side by side, each cell w x h of its own colour.
std::string cellsBmp(int cells, int w, int h) {
    const int width = cells * w, stride = (width * 3 + 3) & ~3;
    const uint32_t size = 54 + static_cast<uint32_t>(stride) * h;
    std::string b(size, '\0');
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < width; ++x) {
            const int cell = x / w;
            const size_t at = 54 + static_cast<size_t>(y) * stride + x * 3;
            b[at] = static_cast<char>(40 + 70 * cell);
            b[at + 1] = static_cast<char>(200 - 60 * cell);
            b[at + 2] = static_cast<char>((x + y) & 0xFF);
        }
    return b;
}

const std::string kScript =
    "*define\n"
    "game\n"
    "*start\n"
    "lsp 1,\":c/3,70,0;cells.bmp\",10,10\n"
    "lsp 2,\":c/2,130,2;cells.bmp\",200,50\n"
    "print 1\n"
    "第一行文字，逐字显示。@\n"
    "resettimer\n"
    "wait 1000\n"
    "gettimer %1\n"
    "第二行，光标等待。\\\n"
    "delay 700\n"
    "bg \"#204060\",10,500\n"
    "bg \"#602040\",18,600,\"cells.bmp\"\n"
    "bg \"#206040\",15,400,\"cells.bmp\"\n"
    "bg \"#404040\",6,300\n"
    "bg \"#804000\",11,300\n"
    "lsp 3,\":c/3,45,1;cells.bmp\",300,300\n"
    "print 10,300\n"
    "第三行。\\\n"
    "csp 1\n"
    "print 1\n"
    "wait 5000\n"
    "gettimer %2\n"
    "第四行，点击跳过。@\n"
    "click\n"
    "第五行。\\\n"
    "end\n";

// A snapshot folder of this test alone: the tests of this file run side by side.
fs::path uniqueFolder(const std::string& what) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return fs::temp_directory_path() /
           ("orvane_clock_" + std::string(test->name()) + "_" + what + "_" + std::to_string(::getpid()));
}

struct Outcome {
    GameRun run;
    std::map<std::string, std::string> shots;
};

Outcome play(const std::string& environment, const std::string& input) {
    GameRunOptions o;
    o.input = input;
    o.environment = environment;
    o.keepFolder = true;
    const fs::path shots = uniqueFolder(environment.find("STEP") != std::string::npos ? "step" : "jump");
    fs::remove_all(shots);
    o.extraArgs = {"--snapshot-dir", shots.string()};
    Outcome out;
    out.run = runGame({{"0.txt", kScript}, {"cells.bmp", cellsBmp(3, 24, 16)}}, o);
    for (const auto& e : fs::directory_iterator(shots)) out.shots[e.path().filename().string()] = readFile(e.path());
    fs::remove_all(shots);
    if (!out.run.folder.empty()) fs::remove_all(out.run.folder);
    return out;
}

void expectSameRuns(const std::string& input) {
    const Outcome stepped = play("ORVANE_STEP_CLOCK=1", input);
    const Outcome jumped = play("ORVANE_CHECK_PRESENT=1", input);
    EXPECT_EQ(stepped.run.status, 0) << stepped.run.stdErr;
    EXPECT_EQ(jumped.run.status, 0) << jumped.run.stdErr;
    ASSERT_EQ(stepped.run.trace.size(), jumped.run.trace.size());
    for (size_t i = 0; i < stepped.run.trace.size(); ++i) {
        const TraceEntry &a = stepped.run.trace[i], &b = jumped.run.trace[i];
        EXPECT_EQ(a.time, b.time) << "trace line " << i << " " << a.kind;
        EXPECT_EQ(a.kind, b.kind) << "trace line " << i;
        EXPECT_EQ(a.fields, b.fields) << "trace line " << i;
    }
    EXPECT_EQ(stepped.run.varsText, jumped.run.varsText);
    ASSERT_EQ(stepped.shots.size(), jumped.shots.size());
    EXPECT_GT(stepped.shots.size(), 5u);
    for (const auto& [name, png] : stepped.shots) {
        auto it = jumped.shots.find(name);
        ASSERT_NE(it, jumped.shots.end()) << name;
        EXPECT_TRUE(it->second == png) << "snapshot " << name << " differs";
    }
}

}  // namespace

TEST(HeadlessClock, JumpsGiveTheSteppedRunWithAutomaticAnswers) { expectSameRuns(""); }

TEST(HeadlessClock, JumpsGiveTheSteppedRunWithTimedInput) {
    // Clicks and keys in the middle of text delays, of timed waits and of the
    // cursor's animation.
    expectSameRuns("at 37 click\n"
                   "at 50 move 100 100\n"
                   "at 333 click\n"
                   "at 1300 key return\n"
                   "at 1707 click\n"
                   "at 2500 click\n"
                   "at 2571 key return\n"
                   "at 4100 click\n"
                   "at 6020 key return\n");
}

TEST(HeadlessClock, ARunEndingInATransitionLeavesTheFrameOfItsEnd) {
    // The time limit strikes in the middle of each kind of transition, while
    // the clock sleeps towards its next frame: the picture at the end is the
    // frame the stepping run showed last.
    const char* const kTransitions[] = {"10,8000", "18,9000,\"cells.bmp\"", "15,7000,\"cells.bmp\"", "2,8000", "6,8000", "11,8000"};
    for (const char* transition : kTransitions) {
        std::map<std::string, std::string> ends;
        for (const std::string environment : {"ORVANE_STEP_CLOCK=1", ""}) {
            GameRunOptions o;
            o.environment = environment;
            o.maxTime = 1517;
            o.checkScript = false;
            const fs::path shots = uniqueFolder("end");
            fs::remove_all(shots);
            o.extraArgs = {"--snapshot-dir", shots.string()};
            const GameRun run = runGame({{"0.txt", std::string("*define\ngame\n*start\nbg \"#204060\",1\nwait 600\nbg \"#c08040\",") +
                                                        transition + "\nend\n"},
                                         {"cells.bmp", cellsBmp(3, 24, 16)}},
                                        o);
            EXPECT_EQ(run.status, 2) << transition << run.stdErr;
            ends[environment] = readFile(shots / "exit.png");
            fs::remove_all(shots);
        }
        EXPECT_FALSE(ends[""].empty()) << transition;
        EXPECT_TRUE(ends[""] == ends["ORVANE_STEP_CLOCK=1"]) << transition;
    }
}
