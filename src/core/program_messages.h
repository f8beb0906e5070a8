// The two private window messages with which another program or a plug-in
// ends the wait of `winexec`: posted from any thread, dispatched by the pumps
// like any other message (AppWindow::lastMessage holds the id).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

constexpr uint32_t kMsgProgramDone = 0x0400 + 10;   // the wait ends
constexpr uint32_t kMsgProgramQuit = 0x0400 + 20;   // the main window is destroyed: the engine ends

struct PrivateMessages {
    std::mutex lock;
    std::deque<uint32_t> ids;
};

// Posts a private message to the main window; safe from any thread.
void postPrivateMessage(uint32_t id);
// Takes the oldest posted private message (the pumps); false when none.
bool takePrivateMessage(uint32_t& id);
bool privateMessagePending();

// The wait of `winexec`: pumps (2 ms nap, then 10 ms between turns) until a
// pump dispatches kMsgProgramDone, which returns, or kMsgProgramQuit, which
// ends the engine without finalising the layer plug-ins. A window close ends
// it as it ends every wait: the engine shuts down.
void waitForProgramMessage();
