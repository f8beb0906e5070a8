// The ext layer's records in the engine's lifetime groups.
#pragma once

#include "persist/persist_state.h"

struct ExtProcess : PersistProcess {};

struct ExtSession : PersistSession {};

struct ExtRun : PersistRun {};

inline ExtProcess& extProcess() { return static_cast<ExtProcess&>(persistProcess()); }
inline ExtSession& extSession() { return static_cast<ExtSession&>(persistSession()); }
inline ExtRun& extRun() { return static_cast<ExtRun&>(persistRun()); }
