/*
 * Registers the script command wait, which reads a number of milliseconds and holds the script
 * that long, pumping messages between 2 ms naps and stopping early when a quit is requested.
 */
#include "interaction/timed_wait.h"

#include "app/app_window.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/executor.h"
#include "script/lexer.h"

void timedWait(int32_t duration) {
    uint32_t deadline = plat::ticks() + static_cast<uint32_t>(duration > 0 ? duration : 0);
    while (static_cast<int32_t>(plat::ticks() - deadline) < 0) {
        if (executor.quitRequested) return;
        plat::sleepMs(2);
        pumpMessage();
    }
}

namespace {

void cmdWait() { timedWait(readNumber()); }

}  // namespace

void registerWaitCommands() { registerCommand("wait", CommandGroup::RunOnly, cmdWait); }
