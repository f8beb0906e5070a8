/*
 * Takes the engine from the command line to the process exit status. runEngine starts the
 * platform, takes the instance lock, creates the Engine and enters a loop that doesn't return:
 * reinitialise prepares a session and runs the define phase, then run follows run until a new
 * initialisation is requested. The way out is an exception, EngineExit or TimeLimitReached.
 * runEngine catches it, writes the requested reports while the engine's records still exist, and
 * then closes the platform.
 */
#include "app/app.h"

#include <memory>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/engine.h"
#include "app/tools/coverage.h"
#include "app/var_dump.h"
#include "app/window_proc.h"
#include "core/engine_exit.h"
#include "core/engine_state.h"
#include "ext/lua_bridge.h"
#include "graphics/drawing.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/transition.h"
#include "interaction/buttons.h"
#include "interaction/interaction_state.h"
#include "interaction/right_click.h"
#include "interaction/wait.h"
#include "persist/persist_state.h"
#include "persist/persistent_files.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/executor.h"
#include "script/flow.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"
#include "text/lookback.h"
#include "text/text_display.h"
#include "text/text_state.h"

namespace {

// Gives the word written to the exit trace; the last return covers a value outside the listed
// reasons.
const char* endReasonName(plat::EndReason reason) {
    switch (reason) {
        case plat::EndReason::Ended: return "ended";
        case plat::EndReason::Closed: return "closed";
        case plat::EndReason::ErrorBox: return "errorbox";
        case plat::EndReason::TimeLimit: return "timelimit";
    }
    return "ended";
}

void createMainWindow() {
    plat::createWindow(coreProcess().screenWidth, coreProcess().screenHeight);
    coreProcess().appWindow.fullScreen = false;
}

// One-time set-up, then the endless (re)initialise-and-run loop.
[[noreturn]] void initialiseAndRun() {
    readConfig();
    startLuaBridge();
    coreProcess().reinitialiseRequested = 0;
    for (;;) {
        reinitialise();
        // Each pass is one run within the same session; only a reinitialisation request leads back
        // to the outer loop and a new session.
        while (!coreProcess().reinitialiseRequested) {
            startRun();
            plat::sleepMs(5);
            coreProcess().inDefinePhase = 0;
            runExecutor(0);
            if (scriptProcess().executor.quitRequested) shutdownEngine(plat::EndReason::Closed);
        }
    }
}

}  // namespace

void reinitialise() {
    // A fresh session: the script, its labels and variables (the global
    // ones from gloval.sav), the screen and every table.
    if (persistProcess().filesActive) savePersistentFiles();
    // Has to follow the saving above, because it destroys the session's records.
    renewSession();
    readEnvSaveFolder();
    // Lets a later call save the persistent files before it drops the session.
    persistProcess().filesActive = true;
    std::srand(plat::ticks());
    coreProcess().sound->stopAllSounds(true);
    loadScript();
    createScreenSurfaces();
    loadGlobals();
    // Without this, the request that led here would still be set, and initialiseAndRun would
    // initialise again instead of starting a run.
    coreProcess().reinitialiseRequested = 0;
    buildLabelTable();
    coreProcess().inDefinePhase = 1;
    runExecutor(1);
    loadLogs();
    applyEnvironment();

    plat::showWindow();
    plat::repaint();
    plat::sleepMs(500);
    startWindowTimer();
}

int runEngine(int argc, char** argv) {
    plat::Options options;
    std::string message;
    bool exitNow = false;
    if (!plat::parseCommandLine(argc, argv, options, message, exitNow)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 2;
    }
    if (exitNow) {
        std::fputs(message.c_str(), stdout);
        return 0;
    }
    std::string error;
    if (!plat::init(options, error)) {
        std::fprintf(stderr, "orvane: %s\n", error.c_str());
        return 1;
    }
    if (!plat::acquireInstanceLock()) {
        plat::messageBox("启动错误", "请勿同时执行两个本程序。", plat::BoxOk, plat::IconError);
        plat::quit();
        return 1;
    }
    std::srand(plat::ticks());
    // Must exist before scriptProcess() is used on the next line, and lives until runEngine
    // returns, so the reports below can still read its records.
    auto engine = std::make_unique<Engine>();
    scriptProcess().coverageOn = !plat::options().coverageFile.empty();

    plat::EndReason reason = plat::EndReason::Ended;
    // A negative value means that no status was forced. With exit.status 3 the trace says
    // luafailure and the process returns 3; with -1 both follow from the reason.
    int forcedStatus = -1;
    try {
        createMainWindow();
        initialiseAndRun();
    } catch (const EngineExit& exit) {
        reason = exit.reason;
        forcedStatus = exit.status;
    } catch (const plat::TimeLimitReached&) {
        reason = plat::EndReason::TimeLimit;
        // The time limit arrives as a bare exception, so the shutdown steps are run here; the
        // EngineExit branch doesn't call them.
        runShutdownSteps();
    }
    if (!plat::options().dumpVarsFile.empty()) writeVariableDump(plat::options().dumpVarsFile);
    if (!plat::options().coverageFile.empty() && !writeRunCoverage(plat::options().coverageFile))
        std::fprintf(stderr, "orvane: cannot write the coverage to %s\n", plat::options().coverageFile.c_str());
    plat::trace("exit", {forcedStatus >= 0 ? "luafailure" : endReasonName(reason)});
    plat::releaseInstanceLock();
    plat::quit();
    return forcedStatus >= 0 ? forcedStatus : plat::exitStatus(reason);
}
