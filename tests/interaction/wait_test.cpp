// The text wait, the timed waits, skip and auto mode, automatic click and the
// trap family, on a scripted virtual clock.
#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "interaction/interaction_state.h"
#include "interaction/wait_testing.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "support/fake_services.h"
#include "support/test_engine.h"

namespace {

// A wait ends within one pass of its loop after the moment it should end.
#define EXPECT_ENDS_AT(actual, expected)      \
    do {                                      \
        int64_t a_ = (actual);                \
        EXPECT_GE(a_, (expected));            \
        EXPECT_LE(a_, (expected) + 6);        \
    } while (0)

// stamp n: %n := the virtual time.
void cmdStamp() {
    int32_t n = readNumber();
    scriptSession().variables.numVariables[n] = static_cast<int32_t>(plat::ticks());
}

class WaitLoopTest : public WaitTest {
protected:
    void SetUp() override {
        WaitTest::SetUp();
        registerCommand("stamp", CommandGroup::RunOnly, cmdStamp);
    }
    // Runs a text wait at virtual time `start` and returns when it ended.
    uint32_t textWaitFrom(uint32_t start, int kind = kWaitClick, int32_t characters = 0) {
        backend->now = start;
        textWait(kind, 0, 0, 0, characters);
        return backend->now;
    }
};

TEST_F(WaitLoopTest, TextWaitEndsOnTheClickAndThrowsAwayEarlierOnes) {
    backend->click(0);   // pending when the wait begins: thrown away
    backend->click(300);
    EXPECT_ENDS_AT(textWaitFrom(0), 300);
    ASSERT_EQ(backend->waits.size(), 1u);
    EXPECT_EQ(backend->waits[0].second, "click");
    EXPECT_FALSE(coreProcess().inputSignals.advanceRequest);

    backend->text(400, " ");
    EXPECT_ENDS_AT(textWaitFrom(200, kWaitPage), 400);
    EXPECT_EQ(backend->waits[1].second, "page");
}

TEST_F(WaitLoopTest, SkipKeyAndSkipModeEndTheWaitAtOnceWithoutNotingIt) {
    backend->keys[plat::KeyControl] = true;
    EXPECT_ENDS_AT(textWaitFrom(100), 100);
    coreProcess().appWindow.inFront = false;   // keys count only while the window is in front
    backend->click(250);
    EXPECT_ENDS_AT(textWaitFrom(100), 250);
    coreProcess().appWindow.inFront = true;
    backend->keys[plat::KeyControl] = false;

    coreRun().playModes.skipMode = true;
    EXPECT_ENDS_AT(textWaitFrom(500), 500);
    EXPECT_EQ(backend->waits.size(), 1u);

    // After ctrlalt Ctrl alone is no skip key.
    coreRun().playModes.skipMode = false;
    coreProcess().switches.ctrlAlt = true;
    backend->keys[plat::KeyControl] = true;
    backend->click(900);
    EXPECT_ENDS_AT(textWaitFrom(600), 900);
    backend->keys[plat::KeyAlt] = true;
    EXPECT_ENDS_AT(textWaitFrom(1000), 1000);
}

TEST_F(WaitLoopTest, SkipKeyPressedDuringTheWaitEndsIt) {
    backend->key(700, plat::EventType::KeyDown, plat::KeyControl);
    EXPECT_ENDS_AT(textWaitFrom(0), 700);
}

TEST_F(WaitLoopTest, AutoModeEndsTheWaitAfterItsTime) {
    coreRun().playModes.autoMode = true;
    EXPECT_ENDS_AT(textWaitFrom(1000), 2000);
    // A negative time is per character of the segment: 20 x 100 ms.
    interactionSession().waitLoop.autoModeTime = -100;
    EXPECT_ENDS_AT(textWaitFrom(5000, kWaitPage, 20), 7000);
    // Waits that end by themselves are traced, not noted as waits for the player.
    EXPECT_TRUE(backend->waits.empty());
    ASSERT_EQ(backend->traces.size(), 2u);
    EXPECT_EQ(backend->traces[1].second, "autowait");
    // A click only ends auto mode; the wait goes on until the next click.
    interactionSession().waitLoop.autoModeTime = 1000;
    backend->click(10200);
    backend->click(10500);
    EXPECT_ENDS_AT(textWaitFrom(10000), 10500);
    EXPECT_FALSE(coreRun().playModes.autoMode);
}

TEST_F(WaitLoopTest, AutomaticClickEndsTheWaitEvenWhileCtrlIsHeld) {
    interactionSession().waitLoop.autoClick = 2000;
    backend->keys[plat::KeyControl] = true;
    backend->click(500);   // clicks do not end it either
    EXPECT_ENDS_AT(textWaitFrom(0), 2000);
    coreRun().playModes.skipMode = true;
    EXPECT_ENDS_AT(textWaitFrom(3000), 5000);
}

TEST_F(WaitLoopTest, RightClickIsTracedAndTheWaitGoesOn) {
    fakeWaitActions().onRightClick = [] {
        plat::trace("rclick", {});
        return false;
    };
    backend->click(100, plat::ButtonRight);
    backend->click(400);
    EXPECT_ENDS_AT(textWaitFrom(0), 400);
    ASSERT_EQ(backend->traces.size(), 1u);
    EXPECT_EQ(backend->traces[0].second, "rclick");
    EXPECT_ENDS_AT(backend->traces[0].first, 100);
    EXPECT_FALSE(coreProcess().inputSignals.rightClickRequest);

    // The click command has no right-click handling at all.
    backend->traces.clear();
    backend->click(600, plat::ButtonRight);
    backend->click(700);
    EXPECT_ENDS_AT(textWaitFrom(500, kWaitNoCursor), 700);
    EXPECT_TRUE(backend->traces.empty());
}

TEST_F(WaitLoopTest, RightClickActionCanInterruptTheWait) {
    static int calls;
    calls = 0;
    fakeWaitActions().onRightClick = [] {
        ++calls;
        coreSession().waitInterruption.subroutineEntered = true;
        return true;
    };
    backend->click(100, plat::ButtonRight);
    backend->now = 0;
    EXPECT_TRUE(textWait(kWaitClick, 0, 0, 0, 0));
    EXPECT_EQ(calls, 1);
    EXPECT_ENDS_AT(backend->now, 100);
}

TEST_F(WaitLoopTest, WheelUpOpensTheLookbackAndWheelDownDoesNot) {
    static int opened;
    opened = 0;
    fakeWaitActions().onWheelUp = [] { ++opened; };
    backend->wheel(100, -plat::kWheelNotch);
    backend->wheel(200, plat::kWheelNotch);
    backend->click(300);
    textWaitFrom(0);
    EXPECT_EQ(opened, 1);
}

TEST_F(WaitLoopTest, GlobalFileIsWrittenOnceOneSecondIntoTheWait) {
    static std::vector<uint32_t> written;
    written.clear();
    fakeSaves().persistentFiles = [] { written.push_back(plat::ticks()); };
    backend->click(3500);
    textWaitFrom(0);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_GT(written[0], 1000u);
    EXPECT_LE(written[0], 1010u);
    backend->click(200);
    textWaitFrom(0);   // ends before one second
    EXPECT_EQ(written.size(), 1u);
}

TEST_F(WaitLoopTest, DelayEndsOnAClickEnterOrTheSkipKeyAndWaitDoesNot) {
    backend->click(300);
    run("stamp 0:delay 1000:stamp 1:wait 1000:stamp 2");
    EXPECT_ENDS_AT(num(1), 300);
    EXPECT_GE(num(2) - num(1), 1000);

    // Space does not cut a delay short; Enter's press and release does.
    backend->now = 0;
    backend->text(100, " ");
    backend->key(200, plat::EventType::KeyDown, plat::KeyReturn);
    backend->key(250, plat::EventType::KeyUp, plat::KeyReturn);
    backend->key(400, plat::EventType::KeyDown, plat::KeyControl);
    backend->click(500);
    run("stamp 0:delay 1000:stamp 1:delay 1000:stamp 2:wait 300:stamp 3");
    EXPECT_ENDS_AT(num(1), 250);
    EXPECT_ENDS_AT(num(2), 400);
    EXPECT_GE(num(3) - num(2), 300);   // neither the skip key nor the click cut wait short
}

TEST_F(WaitLoopTest, WaittimerWaitsFromTheTimerBase) {
    run("resettimer:stamp 0:wait 300:waittimer 1000:stamp 1:waittimer 500:stamp 2");
    EXPECT_EQ(num(1) - num(0), 1000);
    EXPECT_EQ(num(2), num(1));
}

TEST_F(WaitLoopTest, LrclickLeavesWhichButtonForGetret) {
    backend->click(100);
    backend->click(200, plat::ButtonRight);
    run("mov %1,9:mov %2,9:lrclick:getret %1:lrclick:getret %2");
    EXPECT_EQ(num(1), 1);   // left
    EXPECT_EQ(num(2), 0);   // right
}

TEST_F(WaitLoopTest, ClickCommandsAndPositions) {
    backend->click(100, plat::ButtonLeft, 40, 30);
    backend->click(200, plat::ButtonRight, 7, 8);
    backend->click(300, plat::ButtonLeft, 9, 10);
    run("clickpos %1,%2:lrclick:mov %3,0:clickclear:clickpos %4,%5");
    EXPECT_EQ(num(1), 40);
    EXPECT_EQ(num(2), 30);
    EXPECT_EQ(scriptSession().commandResult.number, 0);
    EXPECT_EQ(num(4), 9);
    EXPECT_EQ(num(5), 10);
    EXPECT_EQ(backend->waits.size(), 3u);
    run("clickclear");
    EXPECT_EQ(coreProcess().inputSignals.lastClickX, -1);
    EXPECT_EQ(coreProcess().inputSignals.lastClickY, -1);
}

}  // namespace

namespace {

class TrapTest : public WaitTest {};

TEST_F(TrapTest, ClickTrapFiresBeforeTheNextStatementAndRemovesItself) {
    backend->click(100);
    backend->click(700);
    run("trap *hit:wait 500:mov %1,1\n*hit\nadd %2,1:wait 500:mov %3,1");
    EXPECT_EQ(num(1), 0);
    EXPECT_EQ(num(2), 1);
    EXPECT_EQ(num(3), 1);
    EXPECT_TRUE(interactionRun().waits.clickTrap.label.empty());
}

TEST_F(TrapTest, StoppedTrapJumpsAtResume) {
    backend->click(100);
    run("trap *hit:trap stop:wait 500:mov %1,1:trap resume:mov %2,1\n*hit\nmov %3,1");
    EXPECT_EQ(num(1), 1);
    EXPECT_EQ(num(2), 0);
    EXPECT_EQ(num(3), 1);

    // Resumed without a click in between: no jump; off removes the trap.
    freshTestEngine();
    backend->now = 0;
    backend->click(100);
    run("trap *hit:trap stop:trap resume:mov %4,1:trap off:wait 300:mov %5,1:end\n*hit\nmov %6,1");
    EXPECT_EQ(num(4), 1);
    EXPECT_EQ(num(5), 1);
    EXPECT_EQ(num(6), 0);
}

TEST_F(TrapTest, KindsAndSkipMode) {
    struct Case {
        const char* command;
        int button;        // 0: none
        bool skipMode;     // typed n (skip mode on) during the wait
        bool fires;
    } cases[] = {
        {"trap", plat::ButtonLeft, false, true},     {"trap", plat::ButtonRight, false, false},
        {"r_trap", plat::ButtonLeft, false, false},  {"r_trap", plat::ButtonRight, false, true},
        {"lr_trap", plat::ButtonLeft, false, true},  {"lr_trap", plat::ButtonRight, false, true},
        {"trap", 0, true, false},                    {"trap2", 0, true, true},
        {"lr_trap2", 0, true, true},                 {"lr_trap2", plat::ButtonRight, false, true},
        {"trap", plat::ButtonMiddle, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " button " + std::to_string(c.button));
        freshTestEngine();
        backend->now = 0;
        if (c.button) backend->click(100, c.button);
        if (c.skipMode) backend->text(100, "n");
        run(std::string(c.command) + " *hit:wait 300:skipoff\nend\n*hit\nmov %1,1:skipoff");
        EXPECT_EQ(num(1), c.fires ? 1 : 0);
    }
}

TEST_F(TrapTest, LrTrapValueTellsWhichButtonFired) {
    backend->click(100, plat::ButtonRight);
    run("lr_trap *a:wait 300\n*a\nlr_trap_value %1:lr_trap *b:wait 300\n*b\nlr_trap_value %2");
    EXPECT_EQ(num(1), 0);
    backend->now = 0;
    backend->click(100, plat::ButtonLeft);
    run("lr_trap *a:wait 300\n*a\nlr_trap_value %1");
    EXPECT_EQ(num(1), 1);
}

TEST_F(TrapTest, TimerTrapFiresAfterItsDeadline) {
    run("timertrap *t,300:wait 1000:mov %1,1\n*t\nmov %2,1");
    EXPECT_EQ(num(1), 0);
    EXPECT_EQ(num(2), 1);
    EXPECT_GE(backend->now, 1000u);   // the wait itself is not cut short

    // Stopped, fired while stopped, resumed.
    run("timertrap *t,100:timertrap stop:wait 300:mov %3,1:timertrap resume:mov %4,1\n*t\nmov %5,1");
    EXPECT_EQ(num(3), 1);
    EXPECT_EQ(num(4), 0);
    EXPECT_EQ(num(5), 1);

    // A click trap set later puts the timer trap out of force.
    scriptSession().variables.numVariables[5] = 0;
    run("timertrap *t,100:trap *c:wait 300:mov %6,1:end\n*t\nmov %5,1\n*c");
    EXPECT_EQ(num(5), 0);
    EXPECT_EQ(num(6), 1);
}

TEST_F(TrapTest, BadOperandsAreReported) {
    EXPECT_RUN_ERROR("*define\ngame\n*start\ntrap 5\n", "错误", "trap命令的参数为off或*标签名称或stop或resume。");
    EXPECT_RUN_ERROR("*define\ngame\n*start\nlr_trap on\n", "错误", "trap命令的参数为off或*标签名称或stop或resume。");
    EXPECT_RUN_ERROR("*define\ngame\n*start\ntimertrap go\n", "错误",
                     "timertrap命令的第一参数为off或*标签名称或stop或resume。");
    backend->click(100);
    EXPECT_RUN_ERROR("*define\ngame\n*start\ntrap *nowhere:wait 200:mov %0,0\n", "标签错误", "标签*nowhere不存在");
}

}  // namespace
