// The ext layer's records in the engine's lifetime groups.
#pragma once

#include "ext/debug_window.h"
#include "persist/persist_state.h"

struct ExtProcess : PersistProcess {
    // The debug window (kept through resets while it is open).
    DebugWindow debugWindow;
};

struct ExtSession : PersistSession {
    // debuglog: nonzero appends every debug text to debuglog.txt.
    int32_t debugLogOn = 0;
};

struct ExtRun : PersistRun {};

inline ExtProcess& extProcess() { return static_cast<ExtProcess&>(persistProcess()); }
inline ExtSession& extSession() { return static_cast<ExtSession&>(persistSession()); }
inline ExtRun& extRun() { return static_cast<ExtRun&>(persistRun()); }
