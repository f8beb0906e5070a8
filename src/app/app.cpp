#include "app/app.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_window.h"
#include "app/engine_exit.h"
#include "app/var_dump.h"
#include "app/window_proc.h"
#include "graphics/drawing.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/transition.h"
#include "interaction/buttons.h"
#include "interaction/right_click.h"
#include "interaction/wait.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/executor.h"
#include "script/flow.h"
#include "script/source.h"
#include "script/variables.h"
#include "text/lookback.h"
#include "text/text_display.h"

namespace {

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
    plat::createWindow(screenWidth, screenHeight);
    appWindow.fullScreen = false;
}

// One-time set-up, then the endless (re)initialise-and-run loop.
[[noreturn]] void initialiseAndRun() {
    readConfig();
    reinitialiseRequested = 0;
    for (;;) {
        std::srand(plat::ticks());
        loadScript();
        createScreenSurfaces();
        sprites.reset();
        transitionSettings.reset();
        drawing.reset();
        waitLoop.reset();
        buttons.reset();
        rightClick.reset();
        lookbackViewer.reset();
        lookback.reset();
        // Arrays, aliases and limits start empty; no global-variable file is
        // read yet, so the global variables are cleared with the local ones.
        variables.reset();
        userCommandList.reset();
        reinitialiseRequested = 0;
        buildLabelTable();
        inDefinePhase = 1;
        runExecutor(1);

        plat::showWindow();
        plat::repaint();
        plat::sleepMs(500);
        startWindowTimer();

        while (!reinitialiseRequested) {
            startRun();
            plat::sleepMs(5);
            inDefinePhase = 0;
            runExecutor(0);
            if (executor.quitRequested) shutdownEngine(plat::EndReason::Closed);
        }
        freeScriptBuffer();
    }
}

}  // namespace

void resizeMainWindow() { plat::resizeWindow(screenWidth, screenHeight); }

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
        return 0;
    }
    std::srand(plat::ticks());
    appWindow.reset();
    registerBuiltinCommands();
    installLookback();
    installRightClick();

    plat::EndReason reason = plat::EndReason::Ended;
    try {
        createMainWindow();
        initialiseAndRun();
    } catch (const EngineExit& exit) {
        reason = exit.reason;
    } catch (const plat::TimeLimitReached&) {
        reason = plat::EndReason::TimeLimit;
        runShutdownSteps();
    }
    if (!plat::options().dumpVarsFile.empty()) writeVariableDump(plat::options().dumpVarsFile);
    plat::trace("exit", {endReasonName(reason)});
    plat::releaseInstanceLock();
    plat::quit();
    return plat::exitStatus(reason);
}
