// Control flow: the subroutine stack shared by calls, loops and the text and
// button routines, the user-command list, and the jump, loop and condition
// commands.
#pragma once

#include <cassert>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "script/command_row.h"

constexpr int kSubroutineStackSize = 1000;

// Call frames are one entry, the return offset (> 0). A for frame is four
// entries: variable number, end value, step, negated body offset (<= 0).
struct SubroutineStack {
    int32_t entries[kSubroutineStackSize] = {};
    int32_t count = 0;

    int32_t top() const { return entries[count - 1]; }
    // Pushes a call frame; refused (false) when the count is already above 999.
    bool pushCall(int32_t offset);
    // Callers test the room first.
    void push(int32_t value) {
        assert(count < kSubroutineStackSize);
        entries[count++] = value;
    }
    int32_t pop() {
        assert(count > 0);
        return entries[--count];
    }
};

// Names declared with defsub, in declaration order (duplicates kept).
struct UserCommandList {
    std::vector<std::string> names;
    std::unordered_set<std::string> index;
    // Changes with every add (0: empty since constructed).
    uint32_t generation = 0;

    void add(const std::string& lowered);
    bool contains(const std::string& lowered) const {
        return !index.empty() && index.count(lowered) != 0;
    }
};

// Runs a user command: pushes the cursor (at the caller's first argument) and
// jumps to the routine named like the command.
void callUserCommand(const std::string& name);

// goto, gosub, return, for, next, if, defsub, getparam and the rest.
std::span<const CommandRow> flowCommandRows();
