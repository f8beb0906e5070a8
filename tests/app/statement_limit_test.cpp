// --max-statements: a headless run ends after that many statements whether or
// not the virtual clock moves, as at the time limit.
#include <gtest/gtest.h>

#include <string>

#include "support/run_game.h"

namespace {

TEST(StatementLimit, EndsALoopThatNeverWaits) {
    GameRunOptions options;
    options.maxTime = -1;
    options.extraArgs = {"--max-statements", "5000"};
    // Each pass is two statements: the counter runs to 2500 at most.
    GameRun run = runGame({{"0.txt", "*define\ngame\n*start\n*l\ninc %1:goto *l\n"}}, options);
    EXPECT_EQ(run.status, 2) << run.stdErr;
    ASSERT_FALSE(run.trace.empty());
    EXPECT_EQ(run.trace.back().kind, "exit");
    EXPECT_EQ(run.trace.back().fields, std::vector<std::string>{"timelimit"});
    EXPECT_EQ(run.num(1), 2500);
}

TEST(StatementLimit, AGameWithinTheLimitEndsAsUsual) {
    GameRunOptions options;
    options.extraArgs = {"--max-statements", "6"};
    // The define block's game, then mov, text line, mov and end: 5 statements.
    GameRun run = runGame({{"0.txt", "*define\ngame\n*start\nmov %1,1\n\xa4\xa2\\\nmov %2,2\nend\n"}}, options);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(2), 2);
}

TEST(StatementLimit, UsageErrors) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--max-statements", "x"}, {"--max-statements", "-1"}}) {
        GameRunOptions options;
        options.extraArgs = args;
        EXPECT_EQ(runGame({{"0.txt", "*define\ngame\n*start\nend\n"}}, options).status, 2) << args[1];
    }
}

}  // namespace
