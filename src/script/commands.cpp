#include "script/commands.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "core/engine_state.h"
#include "script/error.h"
#include "script/flow.h"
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
}

void dispatchCommand(const char* word, int phase) {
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
