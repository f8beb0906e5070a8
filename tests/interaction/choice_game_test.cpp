// Choices answered in whole headless runs driven by input scripts.
#include <gtest/gtest.h>

#include <string>

#include "support/run_game.h"

namespace {

// Runs select, selnum and selgosub scripts through runGame and tells from the variables set at the
// branch targets which answer was taken. The input clicks at fixed window positions, so the rows
// of the default text window decide which choice is hit.
std::string game(const std::string& body) { return "*define\ngame\n*start\n" + body + "\nend\n"; }

// Row 0 of the default text window spans y 16..43, row 1 44..71.
const char* const kTwoWay = "select \"甲\",*a,\"乙\",*b\n*a\nmov %1,1:end\n*b\nmov %1,2";

TEST(ChoiceGame, AnsweredByAClick) {
    GameRunOptions o;
    o.input = "wait 10 move 40 50\nafter 10 click 40 50\n";
    GameRun run = runGame({{"0.txt", game(kTwoWay)}}, o);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    // y 50 falls in row 1, the second choice, so the script jumps to *b.
    EXPECT_EQ(run.num(1), 2);
    EXPECT_EQ(run.fieldsOf("wait"), std::vector<std::string>{"choice"});
}

TEST(ChoiceGame, AnsweredByKeys) {
    const struct {
        const char* input;
        int expected;
    } cases[] = {
        {"wait 10 key down\nafter 200 key return\n", 1},
        {"wait 10 key up\nafter 200 key space\n", 2},
        {"wait 10 key down\nafter 200 key down\nafter 200 key down\nafter 200 key return\n", 1},
    };
    for (const auto& c : cases) {
        GameRunOptions o;
        o.input = c.input;
        GameRun run = runGame({{"0.txt", game(kTwoWay)}}, o);
        EXPECT_EQ(run.status, 0) << run.stdErr;
        EXPECT_EQ(run.num(1), c.expected) << c.input;
    }
}

TEST(ChoiceGame, WheelDuringTheChoiceLeavesItUp) {
    GameRunOptions o;
    o.input = "wait 10 wheel 1 40 20\nafter 100 wheel -1\nafter 100 move 40 20\nafter 10 click 40 20\n";
    GameRun run = runGame({{"0.txt", game(kTwoWay)}}, o);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(1), 1);
}

TEST(ChoiceGame, SelnumAndSelgosubInOneRun) {
    GameRunOptions o;
    o.input = "wait 10 click 40 20\nwait 10 click 40 50\n";
    GameRun run = runGame({{"0.txt", game("selnum %3,\"一\",\"二\"\nselgosub \"甲\",*a,\"乙\",*b\nmov %4,%1*10\nend\n"
                                          "*a\nmov %1,1:return\n*b\nmov %1,2:return")}},
                          o);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    // selnum counts from 0, so the first answer stores 0.
    EXPECT_EQ(run.num(3), 0);
    // The second click reaches *b, which sets %1 to 2 and returns behind selgosub, where 2 * 10
    // gives 20.
    EXPECT_EQ(run.num(4), 20);
}

}  // namespace
