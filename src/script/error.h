// The error box: every script error of the engine ends here.
#pragma once

#include <string>

// The error box text is built in a work area of this many bytes.
constexpr int kWorkBufferSize = 0x32000;

// Shows the message with the script location and ends the engine. Never returns.
[[noreturn]] void scriptError(const char* title, const char* message);
[[noreturn]] inline void scriptError(const char* title, const std::string& message) {
    scriptError(title, message.c_str());
}
// printf-style message built in the engine's work buffer.
[[noreturn]] void scriptErrorf(const char* title, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
