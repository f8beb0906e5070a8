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
    t = CommandTable{};
    t.generation = ++scriptProcess().cacheGeneration;
    for (const CommandRow& row : rows) {
        // The both-phase group is searched first and would hide the same name
        // in the other two.
        bool clash = row.phase == CommandGroup::Both ? t.defineOnly.contains(row.name) || t.runOnly.contains(row.name)
                                                      : t.both.contains(row.name);
        if (clash || !t.group(row.phase).emplace(row.name, row.handler).second) duplicateRow(row);
    }
}

void registerCommand(const char* name, CommandGroup group, CommandHandler handler) {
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
    if (!handler && phase == 0 && coreProcess().sound->voiceShortcut(builtinOnly ? word + 1 : word)) return;
    if (!handler) scriptErrorf("语法错误", "不正确的指令\"%s\"。", name.c_str());
    handler();
}

namespace {

CommandCacheSlot& cacheSlot(int32_t offset) {
    std::vector<CommandCacheSlot>& slots = scriptSession().commandCache.slots;
    if (slots.empty()) slots.resize(size_t{1} << CommandCache::kSlotBits);
    uint32_t hash = static_cast<uint32_t>(offset) * 2654435761u;
    return slots[hash >> (32 - CommandCache::kSlotBits)];
}

// The cached word is the word at text: its bytes, and no word character after.
bool sameWord(const ScriptSource& src, const char* text, const CommandCacheSlot& slot) {
    if (isWordChar(text[slot.length])) return false;
    const int n = slot.length;
    // Eight bytes at once where the buffer holds eight.
    if (n <= 8 && text + 8 <= src.storage.data() + src.storage.size()) {
        uint64_t v;
        std::memcpy(&v, text, 8);
        return (v & slot.headMask) == slot.head;
    }
    for (int i = 0; i < n; ++i)
        if (text[i] != slot.bytes[i]) return false;
    return true;
}

}  // namespace

namespace {

// readCommandWord for a word the cache does not hold: reads it, resolves it
// and keeps the resolution when it is a command.
[[gnu::noinline]] CommandLookup readAndResolve(std::string& scratch, int phase, CommandCacheSlot& slot) {
    ScriptSource& src = scriptSession().source;
    const int32_t start = src.scriptCursor;
    const char* text = src.scriptBuffer + start;
    readWord(scratch);
    CommandLookup lookup;
    lookup.word = &scratch;
    if (scratch.empty()) return lookup;
    const bool builtinOnly = scratch[0] == '_';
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
        const size_t headLength = std::min<size_t>(scratch.size(), 8);
        slot.head = 0;
        slot.headMask = 0;
        std::memcpy(&slot.head, text, headLength);
        std::memset(&slot.headMask, 0xFF, headLength);
        slot.tableGeneration = scriptProcess().commands.generation;
        slot.userGeneration = scriptSession().userCommandList.generation;
        slot.handler = lookup.handler;
        slot.userCommand = lookup.userCommand;
        slot.word = scratch;
    }
    return lookup;
}

}  // namespace

void runCommandStatement(std::string& scratch, int phase) {
    ScriptSource& src = scriptSession().source;
    const int32_t start = src.scriptCursor;
    const char* text = src.scriptBuffer + start;
    CommandCacheSlot& slot = cacheSlot(start);
    CommandLookup lookup;
    if (slot.offset == start && sameWord(src, text, slot) && slot.phase == phase && slot.tableGeneration == scriptProcess().commands.generation &&
        slot.userGeneration == scriptSession().userCommandList.generation) {
        const char* p = text + slot.length;
        while (isBlank(*p)) ++p;
        src.scriptCursor = static_cast<int32_t>(p - src.scriptBuffer);
        lookup = {&slot.word, slot.handler, slot.userCommand, true};
    } else {
        lookup = readAndResolve(scratch, phase, slot);
    }
    const SavepointFlags& savepoints = scriptSession().savepoints;
    if (!savepoints.autoSaveOff && savepoints.wanted) scriptProcess().host->takeSavepoint();

    const std::string& word = *lookup.word;
    if (!lookup.resolved) return dispatchCommand(word.c_str(), phase);
    if (DebugHooks* debug = scriptProcess().debugHooks) debug->showCommand(word);
    if (word[0] != '_') {
        if (coreProcess().hooks->luaCommand(word)) return;
        if (lookup.userCommand) return callUserCommand(word);
    }
    lookup.handler();
}
