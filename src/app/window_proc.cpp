#include "app/window_proc.h"

#include "app/app_window.h"
#include "app/engine_exit.h"
#include "app/menu.h"
#include "interaction/input_signals.h"
#include "interaction/wait.h"
#include "script/variables.h"
#include "text/text_display.h"

WindowTimer windowTimer;
WindowState windowState;
void (*timerHousekeeping)() = nullptr;
bool (*positionUnread)() = nullptr;
void (*stopVoiceOnClick)() = nullptr;

namespace {

uint32_t messageFor(const plat::Event& event) {
    using plat::EventType;
    switch (event.type) {
        case EventType::MouseDown:
            return event.button == plat::ButtonLeft    ? MsgLButtonDown
                   : event.button == plat::ButtonRight ? MsgRButtonDown
                                                       : MsgMButtonDown;
        case EventType::MouseUp:
            return event.button == plat::ButtonLeft    ? MsgLButtonUp
                   : event.button == plat::ButtonRight ? MsgRButtonUp
                                                       : MsgMButtonUp;
        case EventType::MouseMove: return MsgMouseMove;
        case EventType::Wheel: return MsgMouseWheel;
        case EventType::KeyDown: return MsgKeyDown;
        case EventType::KeyUp: return MsgKeyUp;
        case EventType::Text: return MsgChar;
        case EventType::CloseRequest: return MsgClose;
        case EventType::Expose: return MsgPaint;
        case EventType::FocusGained: return MsgSetFocus;
        case EventType::FocusLost: return MsgKillFocus;
        case EventType::MenuCommand: return MsgCommand;
        case EventType::None: break;
    }
    return 0;
}

void storePointer(const plat::Event& event) {
    inputSignals.lastCharacter = event.x;
    inputSignals.pointerY = event.y;
}

void storeClick(const plat::Event& event) {
    storePointer(event);
    inputSignals.lastClickX = event.x;
    inputSignals.lastClickY = event.y;
}

void buttonDown(const plat::Event& event) {
    storeClick(event);
    if (event.button == plat::ButtonLeft) inputSignals.pressMarker = true;
    if (event.button == plat::ButtonRight) inputSignals.rightPressMarker = true;
}

// A release ends skip and auto mode and does nothing else; otherwise it is the
// player's request for its button.
void buttonUp(const plat::Event& event) {
    if (waitLoop.autoMode || waitLoop.skipMode) {
        waitLoop.autoMode = false;
        waitLoop.skipMode = false;
        return;
    }
    bool left = event.button == plat::ButtonLeft;
    if (left) inputSignals.advanceRequest = true;
    else if (event.button == plat::ButtonRight) inputSignals.rightClickRequest = true;
    else inputSignals.middleClickRequest = true;
    if (stopVoiceOnClick) stopVoiceOnClick();
    int32_t& capture = inputSignals.captureVariable;
    if (capture >= 0 && capture < kVariableCount) {
        variables.numVariables[capture] = left ? 1 : -1;
        clampVariables();
    }
    capture = -1;
    storeClick(event);
    inputSignals.pressMarker = true;
}

void typedCharacter(const std::string& text) {
    waitLoop.skipMode = false;
    if (text.empty()) return;
    auto first = static_cast<unsigned char>(text[0]);
    inputSignals.lastCharacter =
        text.size() >= 2 ? (first << 8) | static_cast<unsigned char>(text[1]) : first;
    if (text == "n") postCommand(CmdSkip);
    else if (text == " ") inputSignals.advanceRequest = true;
    else if (text == "\r" && !windowState.reportEnter) inputSignals.advanceRequest = true;
}

// Handles a due tick of window timer 1; reports whether one was due.
bool dispatchTimer() {
    if (!windowTimer.running) return false;
    uint32_t now = plat::ticks();
    if (static_cast<int32_t>(now - windowTimer.due) < 0) return false;
    windowTimer.due = now + WindowTimer::kPeriod;
    appWindow.lastMessage = MsgTimer;
    if (timerHousekeeping) timerHousekeeping();
    return true;
}

// Posted commands first, then input, then the timer when nothing else is
// pending.
int pump() {
    if (!windowState.postedCommands.empty()) {
        int id = windowState.postedCommands.front();
        windowState.postedCommands.pop_front();
        appWindow.lastMessage = MsgCommand;
        menuCommand(id);
        return 1;
    }
    plat::Event event;
    if (plat::pollEvent(event)) {
        windowProcedure(event);
        return 1;
    }
    return dispatchTimer() ? 1 : 0;
}

}  // namespace

void startWindowTimer() {
    windowTimer.running = true;
    windowTimer.due = plat::ticks() + WindowTimer::kPeriod;
}

void stopWindowTimer() { windowTimer.running = false; }

void postCommand(int id) { windowState.postedCommands.push_back(id); }

void menuCommand(int id) {
    switch (id) {
        case CmdSkip:
            if (waitLoop.readTextMode && positionUnread && positionUnread()) break;
            waitLoop.skipMode = true;
            break;
        case CmdAuto: waitLoop.autoMode = true; break;
        case CmdClickPage:
            if (!waitLoop.autoClick) textDisplay.pageClickMode = true;
            break;
        case CmdClickDef: textDisplay.pageClickMode = false; break;
        case CmdKidokuOn: waitLoop.readTextMode = true; break;
        case CmdKidokuOff: waitLoop.readTextMode = false; break;
        default: runMenuCommand(id); return;   // the window menu (app/menu.cpp)
    }
    refreshMenuBar();
}

void windowProcedure(const plat::Event& event) {
    appWindow.lastMessage = messageFor(event);
    switch (event.type) {
        case plat::EventType::MouseDown: buttonDown(event); break;
        case plat::EventType::MouseUp: buttonUp(event); break;
        case plat::EventType::MouseMove:
            storePointer(event);
            menuPointerMoved(event.y);
            break;
        case plat::EventType::Wheel:
            inputSignals.wheelDelta = event.wheel;
            inputSignals.lastCharacter = event.wheel;
            break;
        case plat::EventType::KeyDown: menuKeyDown(event); break;
        case plat::EventType::KeyUp:
            if (event.key == plat::KeyReturn) inputSignals.enterReleased = true;
            menuKeyUp(event.key);
            break;
        case plat::EventType::Text: typedCharacter(event.text); break;
        case plat::EventType::FocusGained: appWindow.inFront = true; break;
        case plat::EventType::FocusLost: appWindow.inFront = false; break;
        case plat::EventType::CloseRequest: closeRequest(); break;
        case plat::EventType::MenuCommand: menuCommand(event.key); break;
        case plat::EventType::Expose: plat::repaint(); break;
        default: break;
    }
}

int pumpMessage() { return pump(); }

int pumpMessageAfterNap() {
    plat::sleepMs(2);
    return pump();
}

int pumpMessageOrNap() {
    int dispatched = pump();
    if (!dispatched) plat::sleepMs(5);
    return dispatched;
}
