// The sound layer's records in the engine's lifetime groups.
#pragma once

#include <string>
#include <vector>

#include "sound/movie.h"
#include "text/text_state.h"

struct SoundProcess : TextProcess {
    // Movies and the AVI recorder (sound/movie.h).
    MovieState movie;
};

struct SoundSession : TextSession {
    // Sound-press plug-ins (soundpressplgin): "dll|extension" in lower case,
    // at most 50.
    std::vector<std::string> soundPressTable;
};

struct SoundRun : TextRun {};

inline SoundProcess& soundProcess() { return static_cast<SoundProcess&>(textProcess()); }
inline SoundSession& soundSession() { return static_cast<SoundSession&>(textSession()); }
inline SoundRun& soundRun() { return static_cast<SoundRun&>(textRun()); }
