// The application shell's records in the engine's lifetime groups.
#pragma once

#include "app/dialogs.h"
#include "app/menu.h"
#include "app/window_proc.h"
#include "ext/ext_state.h"

// Process-long records: a reinitialisation renews only the session group.
struct AppProcess : ExtProcess {
    WindowState windowState;
};

struct AppSession : ExtSession {
    MenuState menuState;
};

struct AppRun : ExtRun {};

// These downcasts hold because Engine registers its own AppProcess, AppSession and AppRun as the
// active groups.
inline AppProcess& appProcess() { return static_cast<AppProcess&>(extProcess()); }
inline AppSession& appSession() { return static_cast<AppSession&>(extSession()); }
inline AppRun& appRun() { return static_cast<AppRun&>(extRun()); }
