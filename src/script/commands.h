// The command rows and the index the dispatcher looks command words up in.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/command_row.h"

// The index over the rows: by phase group, then by name.
struct CommandTable {
    using Map = std::unordered_map<std::string, CommandHandler>;
    Map both;
    Map defineOnly;
    Map runOnly;
    // Changes with every change of the index (0: never indexed).
    uint32_t generation = 0;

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

// Longest command word whose resolution is kept.
constexpr int kCachedWordLength = 23;

// What the command word at one offset of the script resolved to. A slot
// holds only if the script still has the same bytes there and neither the
// command index nor the user commands have changed since.
struct CommandCacheSlot {
    int32_t offset = -1;              // where the word starts; -1: empty
    int8_t phase = -1;
    uint8_t length = 0;               // bytes of the word
    char bytes[kCachedWordLength];    // the word as written
    uint8_t skip = 0;                 // bytes of the word and the blanks after it
    // The first bytes at the offset, the rest 0: the word, its blanks and the
    // byte after them when these fit in 8 bytes (wholeHead), else the first 8
    // bytes of the word.
    bool wholeHead = false;
    uint64_t head = 0;
    uint64_t headMask = 0;            // the bytes of head that are compared
    uint32_t tableGeneration = 0;
    uint32_t userGeneration = 0;
    CommandHandler handler = nullptr; // the built-in command, when not a user command
    bool userCommand = false;
    std::string word;                 // lowered, as readWord gives it
};

// Resolutions of command words by script offset (direct-mapped, filled as
// statements run).
struct CommandCache {
    static constexpr int kSlotBits = 12;
    std::vector<CommandCacheSlot> slots;   // 1 << kSlotBits once used
};

// What a command word names in one phase, as far as it can be known before
// the command runs (the Lua commands are asked each time).
struct CommandLookup {
    const std::string* word = nullptr;   // lowered, as readWord gives it
    CommandHandler handler = nullptr;
    bool userCommand = false;
    bool resolved = false;   // false: dispatchCommand decides (voice shortcuts, errors)
};

// The statement's word when the cache does not hold it (at the cursor):
// reads it as readWord does, resolves it, and keeps the resolution in `slot`
// when it is a command. The word is in `scratch`.
CommandLookup readAndResolveCommand(std::string& scratch, int phase, CommandCacheSlot& slot);