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
    bool altAlone = false;            // Alt is down and no other key went down meanwhile
};

// Handles one event of the main window.
void windowProcedure(const plat::Event& event);
// Runs a menu command (the pump, for a posted one).
void menuCommand(int id);

// What the pumps dispatch to: posted commands first, then input, then the
// timer when nothing else is pending.
class WindowPump final : public MessagePump {
public:
    bool dispatchOne() override;
    void handleEvent(const plat::Event& event) override { windowProcedure(event); }
};
