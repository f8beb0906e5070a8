// The sound layer's records in the engine's lifetime groups.
#pragma once

#include "text/text_state.h"

struct SoundProcess : TextProcess {};

struct SoundSession : TextSession {};

struct SoundRun : TextRun {};

inline SoundProcess& soundProcess() { return static_cast<SoundProcess&>(textProcess()); }
inline SoundSession& soundSession() { return static_cast<SoundSession&>(textSession()); }
inline SoundRun& soundRun() { return static_cast<SoundRun&>(textRun()); }
