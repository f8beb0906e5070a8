// The close and restart questions, the menu chosen from the input script and
// the settings dialogs in whole headless runs.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/run_game.h"

namespace {

// Trace fields are UTF-8; the literals here are GBK.
std::string u(const char* gbk) { return plat::gbkToUtf8(gbk); }

// Returns the nth trace entry of a kind, counting from 0, or nullptr when there are fewer. The
// pointer leads into run.trace, so it must be looked up again after run is assigned a new result.
const TraceEntry* find(const GameRun& run, const std::string& kind, size_t nth = 0) {
    // The && lets nth count down on matching entries only: with nth 1 the first match compares 1
    // with 0 and leaves nth at 0, and the second match is returned.
    for (const TraceEntry& e : run.trace)
        if (e.kind == kind && nth-- == 0) return &e;
    return nullptr;
}

// The first close comes at 100 during the wait of 2000, the second at 3000 during the wait of
// 5000. A final %1 of 2 therefore shows that the game went on after "no" and stopped after "yes"
// before reaching 3.
TEST(MenuRun, CloseAsksAndNoKeepsTheGameRunning) {
    struct Case {
        const char* header;
        std::string title, text;
    } cases[] = {{"", u("离开确认"), u("要离开吗？")}, {"englishdialog\n", "quit", "quit?"}};
    // Both rounds use the same input; only englishdialog in the define block changes the title and
    // text of the box.
    for (const Case& c : cases) {
        GameRunOptions options;
        options.input = "at 100 close\nanswer no\nat 3000 close\nanswer yes\n";
        GameRun run = runGame({{"0.txt", std::string("*define\n") + c.header +
                                              "game\n*start\nmov %1,1\nwait 2000\nmov %1,2\nwait 5000\nmov %1,3\nend\n"}},
                              options);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.num(1), 2) << "the first close was refused, the second accepted";
        const TraceEntry* first = find(run, "msgbox");
        ASSERT_TRUE(first);
        // A msgbox entry holds the title, the text and the answer given, in that order.
        EXPECT_EQ(first->fields, (std::vector<std::string>{c.title, c.text, "no"}));
        const TraceEntry* second = find(run, "msgbox", 1);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->fields.back(), "yes");
        // The last entry tells how the run ended: "closed" by the player's answer, not "ended" by
        // the script.
        EXPECT_EQ(run.trace.back().fields, (std::vector<std::string>{"closed"}));
    }
}

// Answers without a time wait in order for the next question. The first menu_end gets "no" and
// lets %1 become 1; the second gets "yes", so the assignment of 2 is never reached.
TEST(MenuRun, MenuEndAsksTheCloseQuestion) {
    GameRunOptions options;
    options.input = "answer no\nanswer yes\n";
    GameRun run = runGame({{"0.txt", "*define\ngame\n*start\nmenu_end\nmov %1,1\nmenu_end\nmov %1,2\nend\n"}}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.num(1), 1);
    EXPECT_EQ(run.trace.back().fields, (std::vector<std::string>{"closed"}));
}

// Each dialog line answers the menu command above it, and the four results are found in the trace
// in the same order. All four open within the script's wait of 100.
TEST(MenuRun, DialogsTakeTheirAnswersAndClampToTheirRanges) {
    GameRunOptions options;
    // Text speed: range 10..60, 99 is clamped. Volume: music slider off after
    // delbgmvol is not built here, so all three take values. Auto speed: range
    // of automode_time2. Cancel leaves the CD drive alone.
    options.input = "at 10 menu 40030\n"
                    "dialog ok 99\n"
                    "at 20 menu 40024\n"
                    "dialog ok 10 20 30\n"
                    "at 30 menu 40031\n"
                    "dialog ok 1500\n"
                    "at 40 menu 40020\n"
                    "dialog cancel\n";
    // settextspeed sets the bounds that turn the entered 99 into 60; the 1500 for auto speed is
    // expected back unchanged.
    GameRun run = runGame({{"0.txt", "*define\nsettextspeed 10,60\nautomode_time2 500,800,2000\ngame\n"
                                     "*start\nwait 100\nend\n"}},
                          options);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    const TraceEntry* speed = find(run, "dialog");
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->fields, (std::vector<std::string>{u("文字速度"), "ok", "60"}));
    const TraceEntry* volume = find(run, "dialog", 1);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->fields, (std::vector<std::string>{u("音量"), "ok", "10", "20", "30"}));
    const TraceEntry* autoSpeed = find(run, "dialog", 2);
    ASSERT_TRUE(autoSpeed);
    EXPECT_EQ(autoSpeed->fields, (std::vector<std::string>{u("自动模式速度"), "ok", "1500"}));
    const TraceEntry* cd = find(run, "dialog", 3);
    ASSERT_TRUE(cd);
    // A cancelled dialog still leaves a trace entry, with "cancel" in place of "ok".
    EXPECT_EQ(cd->fields, (std::vector<std::string>{u("选择播放驱动"), "cancel", "0"}));
}

TEST(MenuRun, VersionBoxAndTheDebugVariableEditor) {
    GameRunOptions options;
    options.input = "at 10 menu 40005\n";
    GameRun run = runGame({{"0.txt", "*define\nversionstr \"Game 1.0\",\"(c) us\"\ngame\n*start\nwait 100\nend\n"}},
                          options);
    const TraceEntry* box = find(run, "msgbox");
    ASSERT_TRUE(box);
    // The two strings of versionstr are joined by a newline into one text.
    EXPECT_EQ(box->fields, (std::vector<std::string>{u("版本情报"), "Game 1.0\n(c) us", "ok"}));

    // Without versionstr the box names the engine and its version.
    run = runGame({{"0.txt", "*define\ngame\n*start\nwait 100\nend\n"}}, options);
    // The assignment to run replaced the trace, so the old box pointer may no longer be used.
    box = find(run, "msgbox");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->fields, (std::vector<std::string>{u("版本情报"), "Orvane 0.1.0", "ok"}));

    // The first dialog answer is the variable number and the second its new value, so %7 becomes
    // -42. On the second visit 4096 is refused as a number, and no value is asked for.
    options.input = "at 10 menu 40005\ndialog ok 7\ndialog ok -42\nat 20 menu 40005\ndialog ok 4096\n";
    std::string script = "*define\ngame\n*start\nwait 100\nend\n";
    // With a file named trace.527 in the game folder, the same menu command opens the variable
    // editor instead of the version box.
    run = runGame({{"0.txt", script}, {"trace.527", ""}}, options);
    // The edit made before the error is kept, although the run ends in an error box.
    EXPECT_EQ(run.num(7), -42);
    ASSERT_TRUE(run.hadMsgbox);
    EXPECT_EQ(run.msgboxTitle, u("错误"));
    EXPECT_NE(run.msgboxText.find(u("变量编号指定在范围外。")), std::string::npos) << run.msgboxText;
}

// The "no" falls in the first wait and the "yes" in the second. %4000 keeps its value over a
// restart, so it counts the starts: 1 would mean no restart, 3 that the refused question restarted
// too.
TEST(MenuRun, RestartQuestionRestartsOnYes) {
    GameRunOptions options;
    options.input = "at 50 menu 40028\nanswer no\nat 150 menu 40028\nanswer yes\n";
    GameRun run = runGame({{"0.txt", "*define\ngame\n*start\nadd %4000,1\nwait 100\nwait 100\nend\n"}}, options);
    EXPECT_EQ(run.status, 0);
    const TraceEntry* q = find(run, "msgbox");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->fields, (std::vector<std::string>{u("重新开始确认"), u("要重新开始吗？"), "no"}));
    EXPECT_EQ(run.num(4000), 2) << "one restart";
}

}  // namespace
