/*
 * Keeps posted message ids in a first-in, first-out queue under one mutex, and runs the wait that
 * ends when a pump reports one of them.
 */
#include "core/program_messages.h"

#include "core/engine_exit.h"
#include "core/engine_state.h"
#include "core/window.h"

void postPrivateMessage(uint32_t id) {
    PrivateMessages& m = coreProcess().privateMessages;
    std::lock_guard<std::mutex> guard(m.lock);
    m.ids.push_back(id);
}

bool takePrivateMessage(uint32_t& id) {
    PrivateMessages& m = coreProcess().privateMessages;
    // One lock covers both the test and the removal, so no other thread can empty the queue in
    // between.
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.ids.empty()) return false;
    id = m.ids.front();
    m.ids.pop_front();
    return true;
}

bool privateMessagePending() {
    PrivateMessages& m = coreProcess().privateMessages;
    std::lock_guard<std::mutex> guard(m.lock);
    return !m.ids.empty();
}

void waitForProgramMessage() {
    for (;;) {
        if (pumpMessageAfterNap()) {
            // Looked at only after a successful pump, since an id left from an earlier wait could
            // otherwise end this one.
            const uint32_t last = coreProcess().appWindow.lastMessage;
            if (last == kMsgProgramDone) return;
            if (last == kMsgProgramQuit) shutdownEngine(plat::EndReason::Closed);
        }
        plat::sleepMs(10);
    }
}
