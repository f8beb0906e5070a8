// The main window's event handling: input signals, keys, the menu commands,
// window timer 1, and the message pump behind the pump primitives.
#pragma once

#include <cstdint>

#include "core/window.h"
#include "platform/platform.h"

// Window state besides AppWindow.
struct WindowState {
    bool modeSwitching = false;
    bool menuAutoHidden = false;      // full screen: the menu bar is detached
    bool menuRemoved = false;         // deletemenu
    bool customMenu = false;          // resetmenu
    bool cursorHidden = false;        // mousemode 0
    bool customCursor = false;        // mousecursor: a picture is the pointer
    // Switches of the button wait: F10 and Enter are reported as button
    // results (getfunction, getenter).
    bool reportFunctionKeys = false;
    bool reportEnter = false;
};

// Window timer 1: a 30 ms period checked by the pumps.
struct WindowTimer {
    bool running = false;
    uint32_t due = 0;
    static constexpr uint32_t kPeriod = 30;
};

// Handles one event of the main window.
void windowProcedure(const plat::Event& event);
// Runs a menu command (the pump, for a posted one).
void menuCommand(int id);

void startWindowTimer();
void stopWindowTimer();

// What the pumps dispatch to: posted commands first, then input, then the
// timer when nothing else is pending.
class WindowPump final : public MessagePump {
public:
    bool dispatchOne() override;
    void handleEvent(const plat::Event& event) override { windowProcedure(event); }
};
