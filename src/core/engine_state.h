// The engine's state by lifetime.
//
// Every record of the engine belongs to one of three groups, owned by the
// one Engine object (app/engine.h):
//   process  lives as long as the engine: survives every re-initialisation
//            (definereset);
//   session  rebuilt by each (re)initialisation: the script, its labels and
//            variables, the screen surfaces and every setting of the define
//            block;
//   run      replaced with fresh values at each start of a run (the engine
//            reset: startRun).
// Each layer extends the three groups of the layer below with its own records
// (CoreRun <- ScriptRun <- GraphicsRun <- ... <- AppRun), so a layer sees its
// own records and those below it, never those above. A re-initialisation and
// a run start each replace their whole group in one step.
//
// Code reaches the running engine's groups through the accessors of its
// layer (coreProcess(), graphicsRun(), ...). The engine registers its groups
// while it lives; tests make a fresh engine per test.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "core/dll_cache.h"
#include "core/input.h"
#include "core/program_messages.h"
#include "core/services.h"
#include "core/switches.h"
#include "core/window.h"

struct CoreProcess {
    AppWindow appWindow;
    // Size of the screen mode: the picture and the window's client area.
    int32_t screenWidth = 640;
    int32_t screenHeight = 480;
    // 1 while the executor runs the define phase.
    uint8_t inDefinePhase = 0;
    // Set by definereset: the run loop ends and the engine re-initialises.
    uint8_t reinitialiseRequested = 0;

    InputSignals inputSignals;
    // Menu commands posted to the window, dispatched by the pumps.
    std::deque<int> postedCommands;
    WindowTimer windowTimer;
    Switches switches;
    FontPlugin fontPlugin;
    DllCache dllCache;
    // Private messages posted by other programs and plug-ins (winexec's wait).
    PrivateMessages privateMessages;

    // Services of the parts that plug into the engine; silent until replaced.
    std::unique_ptr<SoundService> sound = std::make_unique<SoundService>();
    std::unique_ptr<SaveService> saves = std::make_unique<SaveService>();
    std::unique_ptr<ScriptHooks> hooks = std::make_unique<ScriptHooks>();
    // The window procedure behind the pumps (installed by the application shell).
    MessagePump* messagePump = nullptr;
};

struct CoreSession {
    WaitInterruption waitInterruption;
    // debuglog: the debug log is written (0 again at every re-initialisation).
    int32_t debugLogOn = 0;
    // kidokumode: skip mode stops at text not read before.
    bool readTextMode = false;
};

struct CoreRun {
    PlayModes playModes;
};

// The groups of the running engine.
struct ActiveGroups {
    CoreProcess* process = nullptr;
    CoreSession* session = nullptr;
    CoreRun* run = nullptr;
};
inline ActiveGroups& activeGroups() {
    static ActiveGroups groups;
    return groups;
}

inline CoreProcess& coreProcess() { return *activeGroups().process; }
inline CoreSession& coreSession() { return *activeGroups().session; }
inline CoreRun& coreRun() { return *activeGroups().run; }
