// The executor's command statement: the word at the cursor found in the
// cache of resolved words when it was met at this offset before, the
// savepoint a command takes, and the command run as dispatchCommand would.
// Inline, for the executor's loop alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "script/commands.h"
#include "script/flow.h"
#include "script/lexer.h"
#include "script/script_state.h"

namespace statement_detail {

inline CommandCacheSlot& cacheSlot(int32_t offset) {
    std::vector<CommandCacheSlot>& slots = scriptSession().commandCache.slots;
    if (slots.empty()) slots.resize(size_t{1} << CommandCache::kSlotBits);
    uint32_t hash = static_cast<uint32_t>(offset) * 2654435761u;
    return slots[hash >> (32 - CommandCache::kSlotBits)];
}

// The cached word is the word at text, as readWord would read it: the offset
// after it and its blanks, or -1.
inline int32_t cachedWordEnd(const ScriptSource& src, const char* text, const CommandCacheSlot& slot) {
    const int32_t start = static_cast<int32_t>(text - src.scriptBuffer);
    // Eight bytes at once where the buffer holds eight.
    const bool eight = text + 8 <= src.storage.data() + src.storage.size();
    uint64_t v = 0;
    if (eight) std::memcpy(&v, text, 8);
    if (slot.wholeHead && eight) return (v & slot.headMask) == slot.head ? start + slot.skip : -1;
    if (isWordChar(text[slot.length])) return -1;
    if (slot.length <= 8 && eight) {
        if ((v & slot.headMask) != slot.head) return -1;
    } else {
        for (int i = 0; i < slot.length; ++i)
            if (text[i] != slot.bytes[i]) return -1;
    }
    const char* p = text + slot.length;
    while (isBlank(*p)) ++p;
    return static_cast<int32_t>(p - src.scriptBuffer);
}

}  // namespace statement_detail

// The word is in `scratch` when the cache does not hold it.
inline void runCommandStatement(std::string& scratch, int phase) {
    using namespace statement_detail;
    ScriptSource& src = scriptSession().source;
    const int32_t start = src.scriptCursor;
    const char* text = src.scriptBuffer + start;
    CommandCacheSlot& slot = cacheSlot(start);
    CommandLookup lookup;
    int32_t end = -1;
    if (slot.offset == start && slot.phase == phase && slot.tableGeneration == scriptProcess().commands.generation &&
        slot.userGeneration == scriptSession().userCommandList.generation)
        end = cachedWordEnd(src, text, slot);
    if (end >= 0) {
        src.scriptCursor = end;
        lookup = {&slot.word, slot.handler, slot.userCommand, true};
    } else {
        lookup = readAndResolveCommand(scratch, phase, slot);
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
