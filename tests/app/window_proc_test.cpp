// The window procedure turns events into input signals; the pumps.
#include <gtest/gtest.h>

#include <string>

#include "app/app_state.h"
#include "app/window_proc.h"
#include "core/engine_state.h"
#include "core/input.h"
#include "interaction/interaction_state.h"
#include "interaction/wait.h"
#include "platform/platform.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "support/fake_services.h"

namespace {

// The position can be left out where a test looks only at the button.
plat::Event mouse(plat::EventType type, int button, int x = 0, int y = 0) {
    plat::Event e;
    e.type = type, e.button = button, e.x = x, e.y = y;
    return e;
}
// The text is passed as raw bytes, so a test can send a two-byte character as well as a single
// letter.
plat::Event typed(const std::string& text) {
    plat::Event e;
    e.type = plat::EventType::Text, e.text = text;
    return e;
}
plat::Event key(plat::EventType type, int code) {
    plat::Event e;
    e.type = type, e.key = code;
    return e;
}

class WindowProcTest : public ::testing::Test {};

TEST_F(WindowProcTest, EventsBecomeSignals) {
    using plat::EventType;
    // Each row gives an event, the message it must be recorded as and the three requests it may
    // raise. Mouse buttons count when released. The space bar counts through its character and not
    // its key press, so one stroke advances once.
    struct Case {
        const char* what;
        plat::Event event;
        uint32_t message;
        bool advance, right, middle;
    } cases[] = {
        {"left release", mouse(EventType::MouseUp, plat::ButtonLeft, 3, 4), MsgLButtonUp, true, false, false},
        {"right release", mouse(EventType::MouseUp, plat::ButtonRight), MsgRButtonUp, false, true, false},
        {"middle release", mouse(EventType::MouseUp, plat::ButtonMiddle), MsgMButtonUp, false, false, true},
        {"left press", mouse(EventType::MouseDown, plat::ButtonLeft), MsgLButtonDown, false, false, false},
        {"space", typed(" "), MsgChar, true, false, false},
        {"enter", typed("\r"), MsgChar, true, false, false},
        {"letter", typed("x"), MsgChar, false, false, false},
        {"key down", key(EventType::KeyDown, plat::KeySpace), MsgKeyDown, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The requests live in shared state, so one raised by an earlier row would otherwise still
        // be set when the next row is checked.
        coreProcess().inputSignals = {};
        windowProcedure(c.event);
        EXPECT_EQ(coreProcess().appWindow.lastMessage, c.message);
        EXPECT_EQ(coreProcess().inputSignals.advanceRequest, c.advance);
        EXPECT_EQ(coreProcess().inputSignals.rightClickRequest, c.right);
        EXPECT_EQ(coreProcess().inputSignals.middleClickRequest, c.middle);
    }
}

TEST_F(WindowProcTest, PositionsMarkersAndTheLastCharacter) {
    // A press already records the click position and sets the right button's own marker, while the
    // general pressMarker waits for a release.
    windowProcedure(mouse(plat::EventType::MouseDown, plat::ButtonRight, 30, 40));
    EXPECT_TRUE(coreProcess().inputSignals.rightPressMarker);
    EXPECT_FALSE(coreProcess().inputSignals.pressMarker);
    EXPECT_EQ(coreProcess().inputSignals.lastClickX, 30);
    EXPECT_EQ(coreProcess().inputSignals.lastClickY, 40);
    windowProcedure(mouse(plat::EventType::MouseMove, 0, 50, 60));
    EXPECT_EQ(coreProcess().inputSignals.lastCharacter, 50);   // the pointer x shares the field
    EXPECT_EQ(coreProcess().inputSignals.pointerY, 60);
    EXPECT_EQ(coreProcess().inputSignals.lastClickX, 30);      // a move is no click
    windowProcedure(mouse(plat::EventType::MouseUp, plat::ButtonRight, 31, 41));
    EXPECT_TRUE(coreProcess().inputSignals.pressMarker);       // every release
    EXPECT_EQ(coreProcess().inputSignals.lastClickX, 31);

    plat::Event wheel;
    // Two notches towards the player. With 120 to a notch the signal must be -240, so the full
    // distance is kept and not only the direction.
    wheel.type = plat::EventType::Wheel, wheel.wheel = -2 * plat::kWheelNotch;
    windowProcedure(wheel);
    EXPECT_EQ(coreProcess().appWindow.lastMessage, MsgMouseWheel);
    EXPECT_EQ(coreProcess().inputSignals.wheelDelta, -240);
    EXPECT_FALSE(wheelTurnedUp());
    // The same event is sent again with a positive turn. wheelTurnedUp follows the latest wheel
    // event.
    wheel.wheel = plat::kWheelNotch;
    windowProcedure(wheel);
    EXPECT_TRUE(wheelTurnedUp());

    windowProcedure(typed("\r"));
    EXPECT_TRUE(typedCarriageReturn());
    windowProcedure(typed("\xC4\xE3"));   // a two-byte character
    // The first byte becomes the high one: C4 and E3 give 0xC4E3. This replaces the carriage
    // return stored before it, so typedCarriageReturn is false again.
    EXPECT_EQ(coreProcess().inputSignals.lastCharacter, 0xC4E3);
    EXPECT_FALSE(typedCarriageReturn());
}

TEST_F(WindowProcTest, EnterReportedAsButtonResultDoesNotAdvance) {
    // With this set, Enter is an answer to the button wait. Were it to advance the text as well,
    // one stroke would count twice.
    interactionRun().buttons.reportEnter = true;
    windowProcedure(typed("\r"));
    EXPECT_FALSE(coreProcess().inputSignals.advanceRequest);
    // The release is noted in a signal of its own, separate from the typed character.
    windowProcedure(key(plat::EventType::KeyUp, plat::KeyReturn));
    EXPECT_TRUE(coreProcess().inputSignals.enterReleased);
}

TEST_F(WindowProcTest, ClickInSkipOrAutoModeOnlyEndsTheMode) {
    for (int button : {plat::ButtonLeft, plat::ButtonRight, plat::ButtonMiddle}) {
        SCOPED_TRACE(button);
        coreProcess().inputSignals = {};
        coreRun().playModes.skipMode = true;
        // The left button is tried with both modes on and the other two with skip mode alone, so
        // one click has to end both modes at once.
        coreRun().playModes.autoMode = button == plat::ButtonLeft;
        windowProcedure(mouse(plat::EventType::MouseUp, button, 9, 9));
        EXPECT_FALSE(coreRun().playModes.skipMode);
        EXPECT_FALSE(coreRun().playModes.autoMode);
        EXPECT_FALSE(coreProcess().inputSignals.advanceRequest || coreProcess().inputSignals.rightClickRequest ||
                     coreProcess().inputSignals.middleClickRequest);
        // -1 is the value left by the reset above. The click that ends a mode is swallowed whole:
        // it raises no request and leaves no position at 9,9 for later code to take as a click.
        EXPECT_EQ(coreProcess().inputSignals.lastClickX, -1);
    }
}

TEST_F(WindowProcTest, TypingEndsSkipModeAndNStartsIt) {
    // Any of the game's modes is set directly here, so the test does not depend on the command
    // that starts it.
    coreRun().playModes.skipMode = true;
    windowProcedure(typed("a"));
    EXPECT_FALSE(coreRun().playModes.skipMode);
    windowProcedure(typed("n"));
    EXPECT_FALSE(coreRun().playModes.skipMode);   // posted: the next pump runs the command
    // The typed n only puts a command in the queue. It takes effect when the pump hands it out,
    // which is why skip mode was still off just before.
    EXPECT_EQ(pumpMessage(), 1);
    EXPECT_EQ(coreProcess().appWindow.lastMessage, MsgCommand);
    EXPECT_TRUE(coreRun().playModes.skipMode);

    // Read-text mode refuses skip mode at unread text.
    coreRun().playModes.skipMode = false;
    coreSession().readTextMode = true;
    // The fake save service now reports the current text as unread. In read-text mode that makes
    // the skip command do nothing.
    fakeSaves().unread = [] { return true; };
    menuCommand(CmdSkip);
    EXPECT_FALSE(coreRun().playModes.skipMode);
    // With the hook gone the same command is accepted, so it was the unread text that blocked it
    // and not read-text mode alone.
    fakeSaves().unread = nullptr;
    menuCommand(CmdSkip);
    EXPECT_TRUE(coreRun().playModes.skipMode);
    // menuCommand acts at once, without the queue that typed n goes through.
    menuCommand(CmdAuto);
    EXPECT_TRUE(coreRun().playModes.autoMode);
}

TEST_F(WindowProcTest, ClickCaptureWritesOnceAndDisarms) {
    scriptSession().variables.numVariables[7] = 0;
    // captureVariable holds the number of the variable that receives the next click, and -1 means
    // that none is waiting. A right click stores -1 and a left click 1.
    coreProcess().inputSignals.captureVariable = 7;
    windowProcedure(mouse(plat::EventType::MouseUp, plat::ButtonRight));
    EXPECT_EQ(scriptSession().variables.numVariables[7], -1);
    EXPECT_EQ(coreProcess().inputSignals.captureVariable, -1);
    // Nothing is armed any more, so this left click must not replace the -1 with 1.
    windowProcedure(mouse(plat::EventType::MouseUp, plat::ButtonLeft));
    EXPECT_EQ(scriptSession().variables.numVariables[7], -1);
    // The capture has to be armed again for each click it should take.
    coreProcess().inputSignals.captureVariable = 7;
    windowProcedure(mouse(plat::EventType::MouseUp, plat::ButtonLeft));
    EXPECT_EQ(scriptSession().variables.numVariables[7], 1);
}

TEST_F(WindowProcTest, FocusDecidesWhetherKeysCount) {
    // The lambda builds the event in place and is called at once. Losing the focus must clear
    // inFront, and gaining it must set it again.
    windowProcedure([] { plat::Event e; e.type = plat::EventType::FocusLost; return e; }());
    EXPECT_FALSE(coreProcess().appWindow.inFront);
    EXPECT_EQ(coreProcess().appWindow.lastMessage, MsgKillFocus);
    windowProcedure([] { plat::Event e; e.type = plat::EventType::FocusGained; return e; }());
    EXPECT_TRUE(coreProcess().appWindow.inFront);
}

TEST_F(WindowProcTest, TimerTicksWhenNothingElseIsPending) {
    // A static can be used in the hook below without a capture. It is set to 0 separately because
    // it keeps its value if the test is repeated in one process.
    static int ticks;
    ticks = 0;
    fakeSound().timer = [] { ++ticks; };
    startWindowTimer();
    // The wait below looks at the sign of the difference, so it still works when the tick counter
    // wraps: with due at 5 and the clock at 0xFFFFFFF0, the difference is -21, which is not yet
    // due.
    uint32_t due = coreProcess().windowTimer.due;
    while (static_cast<int32_t>(plat::ticks() - due) < 0) plat::sleepMs(1);
    // The timer is already due when the command is posted, so both are ready and the pump has to
    // choose.
    postCommand(CmdKidokuOn);
    EXPECT_EQ(pumpMessage(), 1);   // the posted command first
    EXPECT_TRUE(coreSession().readTextMode);
    EXPECT_EQ(ticks, 0);
    // With the queue empty, the second call delivers the tick that was held back. It was delayed,
    // not lost.
    EXPECT_EQ(pumpMessage(), 1);
    EXPECT_EQ(coreProcess().appWindow.lastMessage, MsgTimer);
    EXPECT_EQ(ticks, 1);
    // The next tick is counted from the moment this one is delivered, so a late tick is not
    // followed by a burst to catch up.
    EXPECT_EQ(coreProcess().windowTimer.due, plat::ticks() + WindowTimer::kPeriod);
    // The timer is part of the shared state and would otherwise stay running after this test.
    stopWindowTimer();
}

}  // namespace
