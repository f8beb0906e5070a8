#include "core/window.h"

#include "core/engine_state.h"
#include "core/program_messages.h"

namespace {

int pump() {
    if (uint32_t id = 0; takePrivateMessage(id)) {
        coreProcess().appWindow.lastMessage = id;
        return 1;
    }
    MessagePump* p = coreProcess().messagePump;
    if (p) return p->dispatchOne() ? 1 : 0;
    plat::Event event;
    return plat::pollEvent(event) ? 1 : 0;
}

}  // namespace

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

void startWindowTimer() {
    WindowTimer& t = coreProcess().windowTimer;
    t.running = true;
    t.due = plat::ticks() + WindowTimer::kPeriod;
}

void stopWindowTimer() { coreProcess().windowTimer.running = false; }

void postCommand(int id) { coreProcess().postedCommands.push_back(id); }

void resizeMainWindow() { plat::resizeWindow(coreProcess().screenWidth, coreProcess().screenHeight); }
