// The application shell's records in the engine's lifetime groups.
#pragma once

#include "app/dialogs.h"
#include "app/menu.h"
#include "app/window_proc.h"
#include "interaction/interaction_state.h"

struct AppProcess : InteractionProcess {
    WindowState windowState;
    PlayerSoundSettings playerSound;
};

struct AppSession : InteractionSession {
    MenuState menuState;
};

struct AppRun : InteractionRun {};

inline AppProcess& appProcess() { return static_cast<AppProcess&>(interactionProcess()); }
inline AppSession& appSession() { return static_cast<AppSession&>(interactionSession()); }
inline AppRun& appRun() { return static_cast<AppRun&>(interactionRun()); }
