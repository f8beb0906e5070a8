// The main window's event handling and the message pumps.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/platform.h"

// Message ids recorded in AppWindow::lastMessage for each kind of event.
enum WindowMessage : uint32_t {
    MsgSetFocus = 0x0007,
    MsgKillFocus = 0x0008,
    MsgPaint = 0x000F,
    MsgClose = 0x0010,
    MsgKeyDown = 0x0100,
    MsgKeyUp = 0x0101,
    MsgChar = 0x0102,
    MsgCommand = 0x0111,
    MsgTimer = 0x0113,
    MsgMouseMove = 0x0200,
    MsgLButtonDown = 0x0201,
    MsgLButtonUp = 0x0202,
    MsgRButtonDown = 0x0204,
    MsgRButtonUp = 0x0205,
    MsgMButtonDown = 0x0207,
    MsgMButtonUp = 0x0208,
    MsgMouseWheel = 0x020A,
};

// Menu command ids (the window menu, the right-click menu keywords, Alt+Enter).
enum MenuCommand : int {
    CmdEnd = 40001,
    CmdFull = 40002,
    CmdWindow = 40003,
    CmdDefaultFont = 40004,
    CmdVersion = 40005,
    CmdSkip = 40006,
    CmdClickPage = 40007,
    CmdClickDef = 40008,
    CmdTextSlow = 40014,
    CmdTextMiddle = 40015,
    CmdTextFast = 40016,
    CmdWaveOn = 40017,
    CmdWaveOff = 40018,
    CmdAuto = 40019,
    CmdCdDrive = 40020,
    CmdCdOn = 40021,
    CmdCdOff = 40022,
    CmdWaveVolume = 40024,
    CmdKidokuOn = 40025,
    CmdKidokuOff = 40026,
    CmdReset = 40028,
    CmdToggleFull = 40029,
    CmdTextSpeed = 40030,
    CmdAutoSpeed = 40031,
};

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
    std::deque<int> postedCommands;   // menu commands waiting for a pump

    void reset() { *this = WindowState{}; }
};
extern WindowState windowState;

// Handles one event of the main window.
void windowProcedure(const plat::Event& event);
// Posts a menu command to the window; a pump dispatches it.
void postCommand(int id);
// Runs a menu command (the pump, for a posted one).
void menuCommand(int id);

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

// Hooks of parts that are not there yet (null: nothing happens).
// The work of timer 1: sound housekeeping and the movie-end check.
extern void (*timerHousekeeping)();
// Whether the current script position is unread text (read-text mode refuses
// skip mode there).
extern bool (*positionUnread)();
// Stops the wave voice when a click ends it (the voice marker); true when a
// voice was stopped.
extern void (*stopVoiceOnClick)();
