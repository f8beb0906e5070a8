/*
 * Runs a whole script in-process over the engine's global state. The text is loaded and its label
 * table built, then the executor is entered twice: with 1 for the define phase and, after
 * startRun, with 0 for the run phase. An engine end arrives as a thrown EngineExit, which is
 * caught and handed back as the result, and the checked variant then passes the still-loaded
 * script to the checker.
 */
#include "support/script_runner.h"

#include <memory>

#include "app/tools/script_check.h"
#include "core/engine_state.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/executor.h"
#include "script/flow.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"

namespace {

// Rebuilds the record at its own address with its default values, so no assignment operator is
// needed.
template <class Record>
void renew(Record& record) {
    std::destroy_at(&record);
    std::construct_at(&record);
}

}  // namespace

void resetScriptEngine() {
    ScriptSession& session = scriptSession();
    renew(session.source);
    renew(session.labelTable);
    renew(session.variables);
    renew(session.userCommandList);
    renew(scriptRun().subroutineStack);
    renew(scriptProcess().executor);
    coreProcess().reinitialiseRequested = 0;
    coreProcess().inDefinePhase = 0;
}

namespace {

// A script that ran without an error box must pass the checker too.
void expectCheckerAgrees(const EngineExit& e) {
    if (e.reason == plat::EndReason::ErrorBox) return;
    CheckReport report = checkLoadedScript(CheckOptions{false});
    if (report.errors) ADD_FAILURE() << "orvane check finds errors in a script that ran without an error box:\n"
                                     << formatFindings(report);
}

}  // namespace

EngineExit runScript(const std::string& text) {
    EngineExit e = runScriptUnchecked(text);
    expectCheckerAgrees(e);
    return e;
}

EngineExit runScriptUnchecked(const std::string& text) {
    try {
        // resetScriptEngine leaves the window alone, so later scripts in the same test reuse it.
        if (!plat::windowExists()) plat::createWindow(coreProcess().screenWidth, coreProcess().screenHeight);
        loadScriptFromText(text);
        clearLocalVariables();
        buildLabelTable();
        coreProcess().inDefinePhase = 1;
        runExecutor(1);
        startRun();
        runExecutor(0);
        return EngineExit{plat::EndReason::Closed, {}, {}, {}};
    } catch (const EngineExit& e) {
        return e;
    }
}
