// How the engine ends. shutdownEngine runs the orderly end and then throws
// EngineExit, which unwinds to main (or to a test that drives the engine).
#pragma once

#include <string>

#include "platform/platform.h"

struct EngineExit {
    plat::EndReason reason = plat::EndReason::Ended;
    std::string title;   // error box title (GBK), when reason is ErrorBox
    std::string text;    // error box full text (GBK)
    std::string message; // the message alone, without the location (GBK)
    int status = -1;     // >= 0: the process exits with this status (a failed Lua chunk: 255)
};

// The orderly end without leaving: releases the window and the devices.
void runShutdownSteps();
// The window-destroy sequence; never returns.
[[noreturn]] void shutdownEngine(plat::EndReason reason, const std::string& title = {},
                                 const std::string& text = {}, const std::string& message = {});
