#include "support/script_runner.h"

#include "app/app_window.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/executor.h"
#include "script/flow.h"
#include "script/source.h"
#include "script/variables.h"

void resetScriptEngine() {
    scriptSource.reset();
    variables.reset();
    subroutineStack.reset();
    userCommandList.reset();
    executor.reset();
    reinitialiseRequested = 0;
    inDefinePhase = 0;
    registerBuiltinCommands();
}

EngineExit runScript(const std::string& text) {
    try {
        if (!plat::windowExists()) plat::createWindow(screenWidth, screenHeight);
        loadScriptFromText(text);
        clearLocalVariables();
        buildLabelTable();
        inDefinePhase = 1;
        runExecutor(1);
        startRun();
        runExecutor(0);
        return EngineExit{plat::EndReason::Closed, {}, {}, {}};
    } catch (const EngineExit& e) {
        return e;
    }
}
