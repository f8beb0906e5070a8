// The persist layer's records in the engine's lifetime groups.
#pragma once

#include <memory>

#include "interaction/interaction_state.h"
#include "persist/persistent_files.h"
#include "persist/savepoint.h"

struct PersistProcess : InteractionProcess {
    // The application's player settings behind envdata; the engine installs it.
    std::unique_ptr<EnvironmentSettings> environment = std::make_unique<EnvironmentSettings>();
    // The files outlive the run only once the start-up has read them (a
    // process that never started a game writes none).
    bool filesActive = false;
    // The files are being written (an error box while writing does not write again).
    bool writingFiles = false;
    // bgmdownmode as envdata keeps it.
    int32_t bgmDownMode = 0;
};

struct PersistSession : InteractionSession {
    SavepointImage savepoint;
    SaveSettings saveSettings;
    PersistentSettings persistent;
};

struct PersistRun : InteractionRun {
    // Kept only for the save file: 0 after a reset.
    int32_t reservedPageCounter = 0;
};

inline PersistProcess& persistProcess() { return static_cast<PersistProcess&>(interactionProcess()); }
inline PersistSession& persistSession() { return static_cast<PersistSession&>(interactionSession()); }
inline PersistRun& persistRun() { return static_cast<PersistRun&>(interactionRun()); }
