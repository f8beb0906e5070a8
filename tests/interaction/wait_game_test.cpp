// Waits, skip and traps in whole headless runs driven by input scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_game.h"

namespace {

// Plays whole small games headless, each a script with a list of timed inputs, and judges them by
// exit status, script variables and trace times. The helper wraps the statements in the sections a
// script needs and closes them with end, so that a body stops there. A wait that is skipped or
// ended by automatic click leaves no wait entry in the trace, which is why the tests count those
// entries.
std::string game(const std::string& body) { return "*define\ngame\n*start\n" + body + "\nend\n"; }

std::vector<int64_t> waitTimes(const GameRun& run) {
    std::vector<int64_t> times;
    for (const TraceEntry& e : run.trace)
        if (e.kind == "wait") times.push_back(e.time);
    return times;
}

TEST(WaitGame, TypedNStartsSkipModeThatPassesTheNextWaits) {
    GameRunOptions o;
    o.input = "wait 10 key n\n";
    GameRun run = runGame({{"0.txt", game("click:click:click:isskip %1:skipoff:click:isskip %2")}}, o);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(1), 1);
    EXPECT_EQ(run.num(2), 0);
    // Only the first click and the one after skipoff count.
    EXPECT_EQ(waitTimes(run).size(), 2u);   // the skipped waits did not wait
}

TEST(WaitGame, HeldCtrlSkipsWaitsAndCutsDelays) {
    GameRunOptions o;
    o.input = "wait 10 keydown ctrl\nafter 100 keyup ctrl\n";
    GameRun run = runGame({{"0.txt", game("click:click:delay 5000:wait 300:click")}}, o);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    std::vector<int64_t> times = waitTimes(run);
    ASSERT_EQ(times.size(), 2u);
    // About 10 ms pass before Ctrl goes down, then wait 300 runs in full; the delay of 5000 adds
    // almost nothing.
    EXPECT_GE(times[1] - times[0], 310);
    EXPECT_LT(times[1] - times[0], 400);
}

TEST(WaitGame, AutomaticClickEndsTheWaitWhileCtrlIsHeld) {
    GameRunOptions o;
    o.input = "keydown ctrl\nat 100000 keyup ctrl\n";
    GameRun run = runGame({{"0.txt", game("autoclick 2000:click:autoclick 0:click:click")}}, o);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    ASSERT_FALSE(run.trace.empty());
    int64_t started = -1;
    for (const TraceEntry& e : run.trace)
        if (e.kind == "autowait") started = e.time;
    ASSERT_GE(started, 0);
    // Ctrl outlasts the script, so the 2000 ms of automatic click are nearly all the time that
    // passes.
    EXPECT_GE(run.trace.back().time - started, 2000);   // the exit line
    EXPECT_LT(run.trace.back().time - started, 2100);
    EXPECT_TRUE(waitTimes(run).empty());   // with Ctrl held the later clicks do not wait
}

TEST(WaitGame, DelayIsCutShortByAClickAndWaitIsNot) {
    GameRunOptions o;
    o.input = "at 1000 click\nat 1200 click\n";
    GameRun run = runGame({{"0.txt", game("delay 3000:click:wait 3000:click")}}, o);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    std::vector<int64_t> times = waitTimes(run);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[0], 1000);
    EXPECT_LE(times[0], 1010);
    // The second wait entry comes after the click at 1200 plus the uncut 3000.
    EXPECT_GE(times[1], 4200);
}

TEST(WaitGame, StoppedTrapFiresAtResume) {
    GameRunOptions o;
    o.input = "at 800 click\n";
    GameRun run = runGame(
        {{"0.txt", game("trap *hit:trap stop:wait 1000:mov %1,1:trap resume:mov %2,1:end\n*hit\nmov %3,1")}}, o);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(1), 1);
    // The click at 800 is remembered while the trap is stopped, and resume jumps before %2 is set.
    EXPECT_EQ(run.num(2), 0);
    EXPECT_EQ(run.num(3), 1);
}

TEST(WaitGame, MousePositionIsInLogicalPixels) {
    GameRunOptions o;
    o.input = "move 100 50\nat 2000 move -1 700\n";
    GameRun run = runGame({{"0.txt", game("wait 1000:getmousepos %1,%2:wait 2000:getmousepos %3,%4")}}, o);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(1), 100);
    EXPECT_EQ(run.num(2), 50);
    // Positions outside the picture are not clamped.
    EXPECT_EQ(run.num(3), -1);
    EXPECT_EQ(run.num(4), 700);
}

}  // namespace
