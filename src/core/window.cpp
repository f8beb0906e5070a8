#include "core/window.h"

#include <algorithm>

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

int pumpMessageOrIdle(int64_t quiet) {
    if (pump()) return 1;
    constexpr int64_t kNap = 5;
    int64_t nap = std::min<int64_t>(quiet, plat::wakingNapLimit());
    CoreProcess& p = coreProcess();
    if (nap > kNap && p.postedCommands.empty() && !privateMessagePending() && !p.hooks->animationActive()) {
        // A tick while the sound is still does nothing but leave its marks,
        // which the one tick after the nap leaves as well: the nap need not
        // end for it.
        if (p.windowTimer.running && (!p.messagePump || p.sound->quietLevel() < 2))
            nap = std::min<int64_t>(nap, std::max<int64_t>(kNap, static_cast<int32_t>(p.windowTimer.due - plat::ticks())));
        plat::napUntilInput(static_cast<uint32_t>(nap));
    } else {
        plat::sleepMs(kNap);
    }
    return 0;
}

void skipQuietIterations(PumpKind kind, int64_t idleQuiet, int64_t deadline) {
    const int64_t input = plat::quietFor();
    const int64_t strict = std::min(input, idleQuiet);
    if (strict <= 1 || deadline <= 0) return;
    CoreProcess& p = coreProcess();
    if (!p.postedCommands.empty() || privateMessagePending() || p.hooks->animationActive()) return;
    const int level = p.sound->quietLevel();
    if (level == 0) return;
    const uint32_t now = plat::ticks();
    const bool timer = p.messagePump && p.windowTimer.running;
    int64_t timerAt = timer ? static_cast<int32_t>(p.windowTimer.due - now) : INT64_MAX;
    const int64_t before = kind == PumpKind::AfterNap ? 2 : 0;
    const int64_t after = kind == PumpKind::OrNap ? 5 : 0;
    int64_t t = 0;
    bool ticked = false;
    while (t < deadline) {
        // The poll finds nothing and moves the clock 1 ms; the timer is then
        // looked at (WindowPump::dispatchTimer); only an iteration without a
        // dispatched tick naps afterwards.
        const int64_t check = t + before + 1;
        const bool tick = check >= timerAt;
        if (tick && level < 2) break;
        const int64_t end = tick ? check : check + after;
        if (end >= strict || end > deadline) break;
        if (tick) {
            timerAt = check + WindowTimer::kPeriod;
            ticked = true;
        }
        t = end;
    }
    if (t == 0) return;
    if (ticked) {
        // What a tick that finds nothing to do leaves behind.
        p.windowTimer.due = now + static_cast<uint32_t>(timerAt);
        p.appWindow.lastMessage = MsgTimer;
    }
    plat::passQuietTime(static_cast<uint32_t>(t));
}

void startWindowTimer() {
    WindowTimer& t = coreProcess().windowTimer;
    t.running = true;
    t.due = plat::ticks() + WindowTimer::kPeriod;
}

void stopWindowTimer() { coreProcess().windowTimer.running = false; }

void postCommand(int id) { coreProcess().postedCommands.push_back(id); }

void resizeMainWindow() { plat::resizeWindow(coreProcess().screenWidth, coreProcess().screenHeight); }
