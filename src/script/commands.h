// The command rows and the index the dispatcher looks command words up in.
#pragma once

#include <span>
#include <string>
#include <unordered_map>

#include "script/command_row.h"

// The index over the rows: by phase group, then by name.
struct CommandTable {
    using Map = std::unordered_map<std::string, CommandHandler>;
    Map both;
    Map defineOnly;
    Map runOnly;

    Map& group(CommandGroup g) {
        return g == CommandGroup::Both ? both : g == CommandGroup::DefineOnly ? defineOnly : runOnly;
    }
};

// Replaces the index by one over `rows`. A name occurs once per phase group,
// and a name of the both-phase group in no other group: a second occurrence
// is a programming error and aborts with a message naming the command.
void indexCommands(std::span<const CommandRow> rows);
// Adds one command that has no row to the index.
void registerCommand(const char* name, CommandGroup group, CommandHandler handler);

// Runs the command `word` (as read by readWord); the cursor stands after the
// word and its trailing blanks. phase: 1 define, 0 run.
void dispatchCommand(const char* word, int phase);
