// What the script layer tells the authors' debug window: each command before
// it runs, each value the parameter readers read, and after each command
// whether to stop for step mode. ScriptProcess::debugHooks is null while no
// debug window is open; the readers test only that pointer.
#pragma once

#include <string>

class DebugHooks {
public:
    virtual ~DebugHooks() = default;
    // A command word (as read, lower case) is about to be dispatched; the
    // cursor stands just after it.
    virtual void showCommand(const std::string& word) = 0;
    // A value read by the parameter readers, as the line the window shows.
    virtual void trace(const std::string& text) = 0;
    // Step mode is on: the executor stops after the command.
    virtual bool stepChecked() = 0;
};
