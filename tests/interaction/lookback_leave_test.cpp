// Leaving the lookback from a text wait and from a choice in whole headless
// runs: the page and its window are back, and the player is asked again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/files.h"
#include "support/run_game.h"

namespace fs = std::filesystem;

namespace {

// A window with a visible look (white tint over a grey background), two
// pages, then a click wait and a choice.
const char* const kGame =
    "*define\ngame\n*start\nbg #808080,1\n"
    "setwindow 30,330,22,4,24,24,0,4,0,1,1,#ffffff,10,320,629,469\n"
    "第一页。\\\n第二页。@\nselect \"甲\",*a,\"乙\",*b\n*a\nmov %1,1:end\n*b\nmov %1,2\nend\n";

TEST(LookbackLeave, ALeftClickOrRightClickGivesThePageBack) {
    for (const char* leave : {"click 300 100", "click right 300 100", "key escape"}) {
        fs::path shots = fs::temp_directory_path() / ("orvane_lookback_leave_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + std::to_string(std::hash<std::string>{}(leave)));
        fs::remove_all(shots);
        GameRunOptions o;
        // Page wait, click wait: wheel up, leave; the click wait is asked again
        // and a click ends it; the choice then takes its first item.
        o.input = std::string("wait 0 click\nwait 0 wheel 1\nafter 100 ") + leave + "\n";
        o.extraArgs = {"--snapshot-dir", shots.string()};
        GameRun run = runGame({{"0.txt", kGame}}, o);
        EXPECT_EQ(run.status, 0) << leave << run.stdErr;
        EXPECT_EQ(run.fieldsOf("wait"), (std::vector<std::string>{"page", "click", "lookback", "click", "choice"}))
            << leave;
        // The click wait after the viewer shows what it showed before.
        const std::string before = readFile(shots / "00002.png"), after = readFile(shots / "00004.png");
        EXPECT_FALSE(before.empty());
        EXPECT_TRUE(before == after) << leave << ": the screen differs after the lookback, in " << shots;
        EXPECT_EQ(run.num(1), 1);
        if (!HasFailure()) fs::remove_all(shots);
    }
}

// At a choice the viewer opens with the wheel and a click leaves it; the
// choice is then asked again (an unattended run answers it).
TEST(LookbackLeave, AChoiceIsAskedAgainAfterTheViewer) {
    GameRunOptions o;
    o.input = "wait 0 click\nwait 0 click\nwait 0 wheel 1\nafter 100 click 300 100\n";
    o.maxTime = 20000;
    GameRun run = runGame({{"0.txt", kGame}}, o);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.fieldsOf("wait"), (std::vector<std::string>{"page", "click", "choice", "lookback", "choice"}));
    EXPECT_EQ(run.num(1), 1);
}

}  // namespace
