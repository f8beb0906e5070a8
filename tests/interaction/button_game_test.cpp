// Button waits in whole headless runs of the engine driven by input scripts.
#include <gtest/gtest.h>

#include <string>

#include "support/run_game.h"

namespace {

// Wraps a script body in a define block and a start label, runs it through runGame and reads the
// exit status, the numbered variables and the message box back from the result. In the first test
// each input line answers one wait, so the input lines and the wait commands must stay in the same
// order. The define text is pasted directly before the game line and has to end in a newline.
std::string game(const std::string& body, const std::string& define = "") {
    return "*define\n" + define + "game\n*start\n" + body + "\nend\n";
}

TEST(ButtonGame, ClicksKeysAndTheTableAcrossWaits) {
    GameRunOptions o;
    o.input =
        "wait 10 click 75 75\n"
        "wait 10 click 20 20\n"
        "wait 10 key f5\n"
        "wait 10 wheel -1\n"
        "wait 10 key escape\n"
        "wait 10 click 75 75\n"
        "wait 10 click 75 75\n";
    GameRun run = runGame(
        {{"0.txt", game("btndef \"\":btn 1,0,0,100,100,0,0:btn 2,50,50,100,100,0,0:getfunction\n"
                        "btnwait2 %1:btnwait2 %2:btnwait2 %3:btnwait2 %4:btnwait2 %5:btnwait %6:btnwait %7",
                        "usewheel:useescspc\n")}},
        o);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    // (75, 75) lies in both rectangles, 0 to 100 and 50 to 150, and the later button takes it;
    // (20, 20) lies in the first alone.
    EXPECT_EQ(run.num(1), 2);
    EXPECT_EQ(run.num(2), 1);
    EXPECT_EQ(run.num(3), 25);
    EXPECT_EQ(run.num(4), -3);
    EXPECT_EQ(run.num(5), -10);
    EXPECT_EQ(run.num(6), 2);
    EXPECT_EQ(run.num(7), 0);   // the table went with the first btnwait
    size_t buttonWaits = 0;
    for (const std::string& kind : run.fieldsOf("wait")) buttonWaits += kind == "button";
    EXPECT_EQ(buttonWaits, 7u);
}

TEST(ButtonGame, WaitsWithoutInputAreAnsweredAndTheGameEnds) {
    GameRun run = runGame({{"0.txt", game("btndef \"\":btn 1,0,0,10,10,0,0:btnwait %1:bsp 0:bexec $1")}});
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(1), 1);   // the automatic click lands at the pointer, (0, 0)
    EXPECT_EQ(run.str(1), "LCLICK");
}

TEST(ButtonGame, OverflowOfTheTableIsTheErrorBox) {
    // The loop asks for 600 buttons but the table holds 511, so the run stops inside the loop.
    GameRun run = runGame({{"0.txt", game("btndef \"\":for %1=1 to 600:btn %1,0,0,1,1,0,0:next")}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.msgboxTitleGbk(), std::string("错误"));
    EXPECT_EQ(run.msgboxTextGbk().find("按钮定义出现溢出情形。有适当的使用btndef命令吗？"), 0u)
        << run.msgboxText;
}

}  // namespace
