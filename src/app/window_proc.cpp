/*
 * Turns platform events into input signals, mode switches and menu actions.
 * WindowPump::dispatchOne handles at most one item per call: it runs a queued command, or else
 * passes a polled event to windowProcedure, or else checks the timer. The message id goes into
 * lastMessage before the item is acted on, because lastCharacter has several meanings and readers
 * such as typedCarriageReturn need the id to tell them apart. Clicks and keys mostly just set
 * flags here, for other code to pick up.
 */
#include "app/window_proc.h"

#include "app/app_state.h"
#include "app/menu.h"
#include "core/engine_exit.h"
#include "core/engine_state.h"
#include "core/input.h"
#include "ext/debug_window.h"
#include "interaction/interaction_state.h"
#include "interaction/wait.h"
#include "platform/player_extras.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "sound/movie.h"
#include "text/text_display.h"
#include "text/text_state.h"


namespace {

// A button that is neither left nor right counts as the middle one. An event without a message
// gives 0.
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

// The pointer x overwrites lastCharacter, the same slot that holds typed characters and wheel
// deltas.
void storePointer(const plat::Event& event) {
    coreProcess().inputSignals.lastCharacter = event.x;
    coreProcess().inputSignals.pointerY = event.y;
}

void storeClick(const plat::Event& event) {
    storePointer(event);
    coreProcess().inputSignals.lastClickX = event.x;
    coreProcess().inputSignals.lastClickY = event.y;
}

// A middle press records its position but sets no marker.
void buttonDown(const plat::Event& event) {
    storeClick(event);
    if (event.button == plat::ButtonLeft) coreProcess().inputSignals.pressMarker = true;
    if (event.button == plat::ButtonRight) coreProcess().inputSignals.rightPressMarker = true;
}

// A release ends skip and auto mode and does nothing else; otherwise it is the
// player's request for its button.
void buttonUp(const plat::Event& event) {
    plat::stopSpeech();
    if (coreRun().playModes.autoMode || coreRun().playModes.skipMode) {
        coreRun().playModes.autoMode = false;
        coreRun().playModes.skipMode = false;
        // Leaving here keeps an armed captureVariable armed and the click position unchanged; the
        // next release, with both modes off, is the one that counts.
        return;
    }
    bool left = event.button == plat::ButtonLeft;
    if (left) coreProcess().inputSignals.advanceRequest = true;
    else if (event.button == plat::ButtonRight) coreProcess().inputSignals.rightClickRequest = true;
    else coreProcess().inputSignals.middleClickRequest = true;
    coreProcess().sound->stopVoiceOnClick();
    // A reference, so the -1 assigned below disarms the capture itself. With capture at 5, a left
    // release sets numeric variable 5 to 1 and any other button sets it to -1; an index outside
    // the table writes nothing but is still disarmed.
    int32_t& capture = coreProcess().inputSignals.captureVariable;
    if (capture >= 0 && capture < kVariableCount) {
        scriptSession().variables.numVariables[capture] = left ? 1 : -1;
        clampVariables();
    }
    capture = -1;
    storeClick(event);
    coreProcess().inputSignals.pressMarker = true;
}

void typedCharacter(const std::string& text) {
    // Any text event ends skip mode, even one with empty text.
    coreRun().playModes.skipMode = false;
    if (text.empty()) return;
    auto first = static_cast<unsigned char>(text[0]);
    // Two or more bytes are packed with the first one high: 0xC4 0xE3 gives 0xC4E3, or 50403. The
    // unsigned casts keep bytes above 0x7F from turning negative and spoiling the result.
    coreProcess().inputSignals.lastCharacter =
        text.size() >= 2 ? (first << 8) | static_cast<unsigned char>(text[1]) : first;
    if (text == " " || text == "\r") plat::stopSpeech();
    // Skip mode was cleared above; the posted command turns it on again when menuCommand runs it,
    // subject to the unread-text test there.
    if (text == "n") postCommand(CmdSkip);
    else if (text == " ") coreProcess().inputSignals.advanceRequest = true;
    else if (text == "\r" && !interactionRun().buttons.reportEnter) coreProcess().inputSignals.advanceRequest = true;
    // d opens the authors' debug window of a game made of numbered text files.
    else if (text == "d" && scriptSession().source.scriptFromNumberedFiles) createDebugWindow();
}

// Handles a due tick of window timer 1; reports whether one was due.
bool dispatchTimer() {
    if (!coreProcess().windowTimer.running) return false;
    uint32_t now = plat::ticks();
    // The signed difference stays right when the tick counter wraps: with due at 5 and now at
    // 0xFFFFFFFE it is -7, so the tick is not due yet. A plain now < due would fire early.
    if (static_cast<int32_t>(now - coreProcess().windowTimer.due) < 0) return false;
    // The next tick counts from now, not from the old due time, so a long delay yields one tick
    // rather than a burst of late ones.
    coreProcess().windowTimer.due = now + WindowTimer::kPeriod;
    coreProcess().appWindow.lastMessage = MsgTimer;
    coreProcess().sound->housekeeping();
    movieTimerCheck();
    return true;
}


}  // namespace

bool WindowPump::dispatchOne() {
    if (!coreProcess().postedCommands.empty()) {
        int id = coreProcess().postedCommands.front();
        // Removed before it runs, so a pump entered from inside the command would not run it a
        // second time.
        coreProcess().postedCommands.pop_front();
        coreProcess().appWindow.lastMessage = MsgCommand;
        menuCommand(id);
        return true;
    }
    plat::Event event;
    if (plat::pollEvent(event)) {
        windowProcedure(event);
        return true;
    }
    // Reached only when no command and no event is waiting, so a steady stream of input postpones
    // the tick.
    return dispatchTimer();
}



void menuCommand(int id) {
    switch (id) {
        case CmdSkip:
            // With read-text mode on, skip mode is refused at a position not read before; the menu
            // bar is refreshed all the same.
            if (coreSession().readTextMode && coreProcess().saves->positionUnread()) break;
            coreRun().playModes.skipMode = true;
            break;
        case CmdAuto: coreRun().playModes.autoMode = true; break;
        case CmdClickPage:
            if (!interactionSession().waitLoop.autoClick) textSession().textDisplay.pageClickMode = true;
            break;
        case CmdClickDef: textSession().textDisplay.pageClickMode = false; break;
        case CmdKidokuOn: coreSession().readTextMode = true; break;
        case CmdKidokuOff: coreSession().readTextMode = false; break;
        // Returns rather than breaks, so the refresh below covers only the commands handled in
        // this switch.
        default: runMenuCommand(id); return;   // the window menu (app/menu.cpp)
    }
    refreshMenuBar();
}

void windowProcedure(const plat::Event& event) {
    coreProcess().appWindow.lastMessage = messageFor(event);
    switch (event.type) {
        case plat::EventType::MouseDown:
            buttonDown(event);
            menuButtonDown();
            break;
        case plat::EventType::MouseUp: buttonUp(event); break;
        case plat::EventType::MouseMove:
            storePointer(event);
            coreProcess().inputSignals.pointerMoved = true;
            menuPointerMoved(event.y);
            break;
        case plat::EventType::Wheel:
            coreProcess().inputSignals.wheelDelta = event.wheel;
            // The signed delta also goes where wheelTurnedUp looks for it: above 0 means turned
            // up.
            coreProcess().inputSignals.lastCharacter = event.wheel;
            break;
        case plat::EventType::KeyDown: menuKeyDown(event); break;
        case plat::EventType::KeyUp:
            if (event.key == plat::KeyReturn) coreProcess().inputSignals.enterReleased = true;
            menuKeyUp(event.key);
            break;
        case plat::EventType::Text: typedCharacter(event.text); break;
        case plat::EventType::FocusGained: coreProcess().appWindow.inFront = true; break;
        case plat::EventType::FocusLost: coreProcess().appWindow.inFront = false; break;
        case plat::EventType::CloseRequest: closeRequest(); break;
        case plat::EventType::MenuCommand: menuCommand(event.key); break;
        case plat::EventType::Expose:
            // While a movie owns the window it repaints itself; a running
            // exec_dll plug-in owns it too.
            if (coreProcess().appWindow.noPaint) plat::presentVideoLayer();
            else if (!appProcess().pluginOwnsWindow) plat::repaint();
            break;
        default: break;
    }
}

