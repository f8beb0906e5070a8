// One row of the engine's command table.
#pragma once

#include <span>

enum class CommandGroup { Both, DefineOnly, RunOnly };
using CommandHandler = void (*)();

// One built-in command: what authors are told about it and the handler that
// runs it. The handler reads its own parameters from the script; `signature`
// says what it reads, in the grammar of script/command_signature.h.
struct CommandRow {
    const char* name;        // lower-case word
    CommandGroup phase;
    const char* owner;       // the subsystem, in authors' words ("sprites")
    const char* signature;   // "" when the command takes nothing
    const char* summary;     // one line for authors
    CommandHandler handler;
};
