// The script layer's records in the engine's lifetime groups.
#pragma once

#include <cstdint>
#include <vector>

#include "core/engine_state.h"
#include "script/commands.h"
#include "script/debug_hooks.h"
#include "script/executor.h"
#include "script/flow.h"
#include "script/source.h"
#include "script/variables.h"

struct ScriptProcess : CoreProcess {
    ExecutorState executor;
    // Where the executor hands what it does not run itself (the engine's).
    ExecutorHost* host = nullptr;
    CommandTable commands;
    // Variables from this number up to 4095 are global; set by the script header.
    int32_t firstGlobalVariable = 200;
    // config.txt holds a "cdfadeoff" line.
    uint8_t cdFadeOff = 0;
    // The debug window while it is open (ext/debug_window.h), else null.
    DebugHooks* debugHooks = nullptr;
    // Coverage of a run: when on, the executor counts the statements started
    // at each offset of the script buffer (sized when the executor starts).
    bool coverageOn = false;
    std::vector<uint32_t> coverage;
    // The last generation handed to the command index, the user commands and
    // the label table (what the caches of resolved words check against).
    uint32_t cacheGeneration = 0;
};

struct ScriptSession : CoreSession {
    ScriptSource source;
    LabelTable labelTable;
    VariableStore variables;
    UserCommandList userCommandList;
    CommandResult commandResult;
    SavepointFlags savepoints;
    ReadTextRecord readText;
    CommandCache commandCache;
    LabelCache labelCache;
};

struct ScriptRun : CoreRun {
    SubroutineStack subroutineStack;
};

inline ScriptProcess& scriptProcess() { return static_cast<ScriptProcess&>(coreProcess()); }
inline ScriptSession& scriptSession() { return static_cast<ScriptSession&>(coreSession()); }
inline ScriptRun& scriptRun() { return static_cast<ScriptRun&>(coreRun()); }
