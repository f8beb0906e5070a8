/*
 * Tests the helper that runs the engine for other tests: first its two text parsers on fixed
 * input, then whole headless runs of a tiny script, one ending normally and one stopping at an
 * error box.
 */
#include "platform_testing.h"
#include "support/run_game.h"

namespace {

TEST(RunGameHelper, ParsesTraceAndVariableDump) {
    auto trace = parseTrace("12\tmsgbox\tT\ta\\tb\\nc\\\\d\tok\n30\texit\tended\n\n40\tbare\n");
    // The blank line gives no entry, and a kind without a tab after it gets an empty field list.
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[0].time, 12);
    EXPECT_EQ(trace[0].kind, "msgbox");
    EXPECT_EQ(trace[0].fields, (std::vector<std::string>{"T", "a\tb\nc\\d", "ok"}));
    EXPECT_EQ(trace[2].kind, "bare");
    EXPECT_TRUE(trace[2].fields.empty());

    // The name ends at the first equals sign and only the outer quotes are dropped, so $1 keeps
    // its inner "=" and $2 its inner quotes.
    auto vars = parseVarDump("%3=7\n%10=-2\n$1=\"a=b\"\n$2=\"\"x\"\"\n");
    EXPECT_EQ(vars["%3"], "7");
    EXPECT_EQ(vars["%10"], "-2");
    EXPECT_EQ(vars["$1"], "a=b");
    EXPECT_EQ(vars["$2"], "\"x\"");
}

TEST(RunGameHelper, RunsTheEngineHeadless) {
    GameRun run = runGame({{"0.txt", "*define\ngame\n*start\nmov %3,7\nmov $1,\"文字\"\n你好\nend\n"}});
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(3), 7);
    EXPECT_EQ(run.str(1), "文字");
    EXPECT_EQ(run.fieldsOf("text"), (std::vector<std::string>{utf8(u8"你好")}));
    EXPECT_EQ(run.fieldsOf("exit"), (std::vector<std::string>{"ended"}));
    EXPECT_FALSE(run.hadMsgbox);
    EXPECT_TRUE(run.folder.empty());   // removed afterwards
}

TEST(RunGameHelper, ReportsTheErrorBoxAndItsStatus) {
    GameRun run = runGame({{"0.txt", "*define\ngame\n*start\nnosuchcommand\n"}});
    EXPECT_EQ(run.status, 1);
    ASSERT_TRUE(run.hadMsgbox);
    EXPECT_EQ(run.msgboxTitleGbk(), "语法错误");
    EXPECT_EQ(run.fieldsOf("exit"), (std::vector<std::string>{"errorbox"}));
}

}  // namespace
