// The command table: maps a command word to its handler, by phase group.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

enum class CommandGroup { Both, DefineOnly, RunOnly };
using CommandHandler = void (*)();

// The built-in names by phase group; each name occurs at most once per group.
struct CommandTable {
    using Map = std::unordered_map<std::string, CommandHandler>;
    Map both;
    Map defineOnly;
    Map runOnly;

    Map& group(CommandGroup g) {
        return g == CommandGroup::Both ? both : g == CommandGroup::DefineOnly ? defineOnly : runOnly;
    }
};

// Adds a built-in command. A name occurs at most once per group.
void registerCommand(const char* name, CommandGroup group, CommandHandler handler);
// Fills the table with every built-in command of the engine (idempotent).
void registerBuiltinCommands();

// Runs the command `word` (as read by readWord); the cursor stands after the
// word and its trailing blanks. phase: 1 define, 0 run.
void dispatchCommand(const char* word, int phase);
