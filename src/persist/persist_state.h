// The persist layer's records in the engine's lifetime groups.
#pragma once

#include "interaction/interaction_state.h"

struct PersistProcess : InteractionProcess {};

struct PersistSession : InteractionSession {};

struct PersistRun : InteractionRun {};

inline PersistProcess& persistProcess() { return static_cast<PersistProcess&>(interactionProcess()); }
inline PersistSession& persistSession() { return static_cast<PersistSession&>(interactionSession()); }
inline PersistRun& persistRun() { return static_cast<PersistRun&>(interactionRun()); }
