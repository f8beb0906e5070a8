// orvane explore: finds a fault three choices deep with the answers that lead
// to it, merges routes that meet the same state, honours its bounds, and
// explores the demo clean.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/platform.h"
#include "tools_support.h"

namespace {

// tests/data/hidden_bug: three choices; only the answers 1, 0, 2 (west, up,
// blue) reach the jump to a label built at run time that does not exist.
std::string hiddenBugGame() { return readTextFile(ORVANE_TESTDATA_DIR "/hidden_bug/0.txt"); }

TEST(ExploreTest, FindsTheFaultThreeChoicesDeepWithItsAnswers) {
    GameFolder game(Files{{"0.txt", hiddenBugGame()}});
    std::string out = game / "explore";
    ToolRun run = runOrvane("explore -j 4 --out " + quotedArg(out) + " " + quotedArg(game.path().string()));
    EXPECT_EQ(run.status, 1) << run.output;
    // 2 x 2 x 3 routes through the three choices.
    EXPECT_NE(run.output.find("orvane explore: 12 routes played"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("11 ended cleanly, 1 in an error box, 0 at the time limit"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("answers: 1, 0, 2\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(plat::gbkToUtf8("error box: 标签错误: 标签*nowhere不存在 (0.txt line:26)")), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("coverage: 12 of 12 statement lines ran on some route"), std::string::npos) << run.output;

    // The reported input script replays the fault.
    size_t at = run.output.find("--input ");
    ASSERT_NE(at, std::string::npos);
    std::string input = run.output.substr(at + 8, run.output.find(' ', at + 8) - at - 8);
    EXPECT_EQ(readTextFile(input), "# route 7: its answers, in order\nchoose 1\nchoose 0\nchoose 2\n");
    ToolRun replay = runOrvane("--headless --input " + quotedArg(input) + " " + quotedArg(game.path().string()));
    EXPECT_EQ(replay.status, 1) << replay.output;
    EXPECT_NE(replay.output.find(plat::gbkToUtf8("标签*nowhere不存在")), std::string::npos) << replay.output;
}

TEST(ExploreTest, ButtonWaitsAndYesNoBoxesBranch) {
    // Each defined button and the click beside them, then yes and no: only
    // button 2 with no fails.
    std::string script = "*define\ngame\n*start\nbtndef clear\nbtn 1,10,10,50,20,0,0\nbtn 2,100,10,50,20,0,0\n"
                         "btnwait %1\nyesnobox %2,\"q\",\"t\"\nif %1==2 && %2==0 goto *bad\nend\n"
                         "*bad\nmov $1,\"*none\":goto $1\n";
    GameFolder game(Files{{"0.txt", script}});
    ToolRun run = runOrvane("explore --out " + quotedArg(game / "explore") + " " + quotedArg(game.path().string()));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("orvane explore: 6 routes played"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(plat::gbkToUtf8("error box: 标签错误: 标签*none不存在 (0.txt line:12)")), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("answers: 2, no\n"), std::string::npos) << run.output;
}

TEST(ExploreTest, RoutesThatMeetTheSameStateArePlayedOnceAndBoundsHold) {
    // Both items of each choice come back to the same place with the same
    // variables: every later choice point is met again.
    std::string script = "*define\ngame\n*start\nmov %1,0\n*again\n"
                         "select \"a\",*next,\"b\",*next\n*next\ninc %1\nif %1<4 goto *again\nend\n";
    GameFolder game(Files{{"0.txt", script}});
    std::string out = game / "explore";
    ToolRun run = runOrvane("explore -j 2 --out " + quotedArg(out) + " " + quotedArg(game.path().string()));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("orvane explore: 5 routes played"), std::string::npos) << run.output;

    ToolRun bounded = runOrvane("explore --max-routes 2 --max-depth 1 --out " + quotedArg(out) + " " +
                                quotedArg(game.path().string()));
    EXPECT_NE(bounded.output.find("orvane explore: 2 routes played"), std::string::npos) << bounded.output;

    // A route that never ends is reported at the time limit.
    GameFolder loop(Files{{"0.txt", "*define\ngame\n*start\n*l\nwait 1000\ngoto *l\n"}});
    ToolRun endless = runOrvane("explore --max-time 5000 --out " + quotedArg(out) + " " + quotedArg(loop.path().string()));
    EXPECT_EQ(endless.status, 1) << endless.output;
    EXPECT_NE(endless.output.find("route 0: time limit reached"), std::string::npos) << endless.output;
    // A loop that never waits stands the virtual clock still: real time stops it.
    GameFolder tight(Files{{"0.txt", "*define\ngame\n*start\n*l\ngoto *l\n"}});
    ToolRun stopped = runOrvane("explore --route-seconds 1 --out " + quotedArg(out) + " " + quotedArg(tight.path().string()));
    EXPECT_EQ(stopped.status, 1) << stopped.output;
    EXPECT_NE(stopped.output.find("route 0: stopped after 1 s of real time"), std::string::npos) << stopped.output;
    EXPECT_EQ(runOrvane("explore").status, 2);
}

TEST(ExploreTest, TheDemoExploresClean) {
    GameFolder scratch(Files{});
    ToolRun run = runOrvane("explore -j 4 --out " + quotedArg(scratch / "explore") + " " +
                            quotedArg(ORVANE_BINARY_DIR "/demo"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("0 in an error box, 0 at the time limit"), std::string::npos) << run.output;
}

}  // namespace

namespace {

// choose lines on their own: in order, clamped to the options, and only
// once the events are used up.
TEST(ChooseLinesTest, AnswerTheChoicesInOrder) {
    GameFolder game(Files{{"0.txt", "*define\ngame\n*start\n"
                                    "select \"a\",*a1,\"b\",*b1\n*a1\nmov %1,1:goto *n\n*b1\nmov %1,2\n*n\n"
                                    "select \"a\",*a2,\"b\",*b2,\"c\",*c2\n*a2\nmov %2,1:end\n*b2\nmov %2,2:end\n"
                                    "*c2\nmov %2,3:end\n"}});
    auto run = [&](const std::string& input) {
        std::ofstream(game / "in.txt") << input;
        ToolRun r = runOrvane("--headless --max-time 60000 --input " + quotedArg(game / "in.txt") + " --dump-vars " +
                              quotedArg(game / "vars.txt") + " " + quotedArg(game.path().string()));
        return std::to_string(r.status) + " " + readTextFile(game / "vars.txt");
    };
    EXPECT_EQ(run(""), "0 %1=1\n%2=1\n");
    EXPECT_EQ(run("choose 1\nchoose 2\n"), "0 %1=2\n%2=3\n");
    EXPECT_EQ(run("choose 7\n"), "0 %1=2\n%2=1\n");                  // past the last item: the last
    EXPECT_EQ(run("wait 100 key down\nafter 100 key return\nchoose 2\n"), "0 %1=1\n%2=3\n");   // events first
    EXPECT_EQ(run("choose x\n").substr(0, 2), "1 ");
}

}  // namespace
