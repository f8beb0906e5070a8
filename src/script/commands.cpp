/*
 * Keeps the index of command words and decides what a word runs. The full dispatch asks the Lua
 * hook, then the user commands, then the built-in groups for the current phase; the resolving
 * function does the part that can be remembered and stores it in a cache slot. Changes to the
 * index made here take a new generation number, so slots filled earlier no longer match.
 */
#include "script/commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/engine_state.h"
#include "script/error.h"
#include "script/flow.h"
#include "script/lexer.h"
#include "script/script_state.h"

namespace {

// Looks up without inserting; null lets callers go on to the next group.
CommandHandler find(const CommandTable::Map& map, const std::string& name) {
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}

[[noreturn]] void duplicateRow(const CommandRow& row) {
    std::fprintf(stderr, "orvane: the command table names \"%s\" more than once in one phase\n", row.name);
    std::abort();
}

}  // namespace

void indexCommands(std::span<const CommandRow> rows) {
    CommandTable& t = scriptProcess().commands;
    // Commands added by registerCommand are dropped as well, so they have to be registered after
    // this.
    t = CommandTable{};
    // The reset has put the generation back to 0. A number from the process-wide counter keeps it
    // from repeating one that an old slot still holds.
    t.generation = ++scriptProcess().cacheGeneration;
    for (const CommandRow& row : rows) {
        // The both-phase group is searched first and would hide the same name
        // in the other two.
        bool clash = row.phase == CommandGroup::Both ? t.defineOnly.contains(row.name) || t.runOnly.contains(row.name)
                                                      : t.both.contains(row.name);
        // emplace refuses a name already in its own group. The same name in the define-only and
        // run-only groups is accepted, as one phase never searches both.
        if (clash || !t.group(row.phase).emplace(row.name, row.handler).second) duplicateRow(row);
    }
}

void registerCommand(const char* name, CommandGroup group, CommandHandler handler) {
    // Replaces a handler of that name in the group, without the clash check of indexCommands.
    scriptProcess().commands.group(group)[name] = handler;
    scriptProcess().commands.generation = ++scriptProcess().cacheGeneration;
}

[[gnu::noinline]] void dispatchCommand(const char* word, int phase) {
    std::string name = word;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (DebugHooks* debug = scriptProcess().debugHooks) debug->showCommand(name);
    // A leading '_' reaches the built-in command past the user commands.
    bool builtinOnly = !name.empty() && name[0] == '_';
    if (builtinOnly) {
        // "_mov" is looked up as "mov"; the debug hook above has seen it with the underscore.
        name.erase(0, 1);
    } else if (coreProcess().hooks->luaCommand(name)) {
        return;
    } else if (scriptSession().userCommandList.contains(name)) {
        callUserCommand(name);
        return;
    }
    CommandTable& t = scriptProcess().commands;
    CommandHandler handler = find(t.both, name);
    if (!handler) handler = find(phase == 1 ? t.defineOnly : t.runOnly, name);
    // Tried in the run phase alone and after both lookups, so a built-in command wins over a
    // shortcut. It gets the word in its original case.
    if (!handler && phase == 0 && coreProcess().sound->voiceShortcut(builtinOnly ? word + 1 : word)) return;
    if (!handler) scriptErrorf("语法错误", "不正确的指令\"%s\"。", name.c_str());
    handler();
}

// The statement's word when the cache does not hold it: reads it, resolves
// it and keeps the resolution in the slot when it is a command.
CommandLookup readAndResolveCommand(std::string& scratch, int phase, CommandCacheSlot& slot) {
    ScriptSource& src = scriptSession().source;
    // Taken before readWord moves the cursor; the slot is keyed by where the word starts.
    const int32_t start = src.scriptCursor;
    const char* text = src.scriptBuffer + start;
    readWord(scratch);
    CommandLookup lookup;
    lookup.word = &scratch;
    if (scratch.empty()) return lookup;
    const bool builtinOnly = scratch[0] == '_';
    // A user command hides a built-in one of the same name, in the same order as dispatchCommand.
    lookup.userCommand = !builtinOnly && scriptSession().userCommandList.contains(scratch);
    if (!lookup.userCommand) {
        const std::string name = builtinOnly ? scratch.substr(1) : scratch;
        CommandTable& t = scriptProcess().commands;
        lookup.handler = find(t.both, name);
        if (!lookup.handler) lookup.handler = find(phase == 1 ? t.defineOnly : t.runOnly, name);
    }
    lookup.resolved = lookup.userCommand || lookup.handler;
    // A word at the cursor is as long as written (readWord only lowers).
    if (lookup.resolved && isWordStart(text[0]) && scratch.size() <= static_cast<size_t>(kCachedWordLength)) {
        slot.offset = start;
        slot.phase = static_cast<int8_t>(phase);
        slot.length = static_cast<uint8_t>(scratch.size());
        std::memcpy(slot.bytes, text, scratch.size());
        // The cap makes the distance fit a byte and loses nothing: skip is used only with
        // wholeHead, where it is at most 7.
        slot.skip = static_cast<uint8_t>(std::min(src.scriptCursor - start, 255));
        // For "mov %1" the cursor moves 4 bytes, and 4 + 1 fits, so head holds "mov %". The extra
        // byte proves that the word and its blanks end there. "numalias x" needs 10 bytes, so head
        // holds just the word.
        slot.wholeHead = src.scriptCursor - start + 1 <= 8;
        const size_t headLength =
            slot.wholeHead ? static_cast<size_t>(slot.skip) + 1 : std::min<size_t>(scratch.size(), 8);
        slot.head = 0;
        slot.headMask = 0;
        std::memcpy(&slot.head, text, headLength);
        std::memset(&slot.headMask, 0xFF, headLength);
        slot.tableGeneration = scriptProcess().commands.generation;
        slot.userGeneration = scriptSession().userCommandList.generation;
        slot.handler = lookup.handler;
        slot.userCommand = lookup.userCommand;
        // A copy, because `scratch` is overwritten by later words while a cache hit points at this
        // string.
        slot.word = scratch;
    }
    return lookup;
}

