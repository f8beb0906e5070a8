// The main window's event handling and the message pumps.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Message ids recorded in AppWindow::lastMessage for each kind of event.
enum WindowMessage : uint32_t {
    MsgPaint = 0x000F,
    MsgClose = 0x0010,
    MsgKeyDown = 0x0100,
    MsgKeyUp = 0x0101,
    MsgChar = 0x0102,
    MsgTimer = 0x0113,
    MsgMouseMove = 0x0200,
    MsgLButtonDown = 0x0201,
    MsgLButtonUp = 0x0202,
    MsgRButtonDown = 0x0204,
    MsgRButtonUp = 0x0205,
    MsgMButtonDown = 0x0207,
    MsgMButtonUp = 0x0208,
    MsgMouseWheel = 0x020A,
    MsgSetFocus = 0x0007,
    MsgKillFocus = 0x0008,
};

// Handles one event of the main window.
void windowProcedure(const plat::Event& event);
// Window timer 1: a 30 ms period checked by the pumps.
void startWindowTimer();
void stopWindowTimer();

struct WindowTimer {
    bool running = false;
    uint32_t due = 0;
    static constexpr uint32_t kPeriod = 30;
    void reset() { *this = WindowTimer{}; }
};
extern WindowTimer windowTimer;
