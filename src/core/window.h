// The main window as every layer sees it: its state, the ids of the messages
// it handles and of the menu commands, and the message pumps with which every
// waiting loop keeps the window alive.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct AppWindow {
    int showMode = 0;
    bool fullScreen = false;
    uint32_t lastMessage = 0;   // id of the last event the window procedure handled
    bool inFront = true;        // the window has the keyboard focus
    bool cursorHidden = false;  // mousemode 0
    bool customCursor = false;  // mousecursor: a picture is the pointer
    bool noPaint = false;       // a movie or a plug-in owns the window: paint does not copy the display
};

// Window timer 1: a 30 ms period checked by the pumps.
struct WindowTimer {
    bool running = false;
    uint32_t due = 0;
    static constexpr uint32_t kPeriod = 30;
};
void startWindowTimer();
void stopWindowTimer();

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

// What the pumps dispatch to: the main window's message handling.
class MessagePump {
public:
    virtual ~MessagePump() = default;
    // Dispatches one pending message (a posted command, an event or a due
    // timer tick); false when nothing was pending. Never blocks.
    virtual bool dispatchOne() = 0;
    // Handles one event taken off the queue by the caller.
    virtual void handleEvent(const plat::Event& event) = 0;
};

// The message pumps; each takes at most one message.
int pumpMessage();
int pumpMessageAfterNap();   // sleeps 2 ms first
int pumpMessageOrNap();      // sleeps 5 ms when nothing was pending
// As pumpMessageOrNap, but a real window that will stay as it is for `quiet`
// ms naps until then, the window timer's next tick or input, whichever is first.
int pumpMessageOrIdle(int64_t quiet);

// A virtual clock jumps over the iterations of a waiting loop that would find
// nothing. The loop pumps once per iteration in the way `kind` names and calls
// this at the start of an iteration, when nothing it tests is set, with
// `idleQuiet`: how many ms from now what it looks at after the pump (the idle
// step, its cursor) stays without effect, and `deadline`: in how many ms its
// tests at the start of an iteration can first come true. The clock then
// moves to the start of the first iteration that could see anything: an
// event, a message, a window-timer tick that would do more than its
// bookkeeping, the end of idleQuiet, or the deadline itself. Each skipped
// iteration would have been empty, so the loop goes on exactly as if it had
// stepped. Does nothing on a real clock.
enum class PumpKind { Plain, AfterNap, OrNap };
void skipQuietIterations(PumpKind kind, int64_t idleQuiet, int64_t deadline);

// Posts a menu command to the window; a pump dispatches it.
void postCommand(int id);

// Moves the window to a centred client area of the screen size.
void resizeMainWindow();
