#include "app/window_proc.h"

#include "app/app_window.h"
#include "app/engine_exit.h"

WindowTimer windowTimer;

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
        case EventType::None: break;
    }
    return 0;
}

// Handles a due tick of window timer 1; reports whether one was due.
bool dispatchTimer() {
    if (!windowTimer.running) return false;
    uint32_t now = plat::ticks();
    if (static_cast<int32_t>(now - windowTimer.due) < 0) return false;
    windowTimer.due = now + WindowTimer::kPeriod;
    appWindow.lastMessage = MsgTimer;
    return true;
}

int pump() {
    if (dispatchTimer()) return 1;
    plat::Event event;
    if (!plat::pollEvent(event)) return 0;
    windowProcedure(event);
    return 1;
}

}  // namespace

void startWindowTimer() {
    windowTimer.running = true;
    windowTimer.due = plat::ticks() + WindowTimer::kPeriod;
}

void stopWindowTimer() { windowTimer.running = false; }

void windowProcedure(const plat::Event& event) {
    appWindow.lastMessage = messageFor(event);
    switch (event.type) {
        case plat::EventType::CloseRequest:
            // No close question yet: the window closes through the orderly end.
            shutdownEngine(plat::EndReason::Closed);
        case plat::EventType::Expose:
            plat::repaint();
            break;
        default:
            break;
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
