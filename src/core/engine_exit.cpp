/*
 * Ends the engine in a fixed order: window hook, sound, persistent files, window. Without a window
 * the last two steps are skipped.
 */
#include "core/engine_exit.h"

#include "core/engine_state.h"

void runShutdownSteps() {
    coreProcess().hooks->windowDestroyed();
    if (activeGroups().process) coreProcess().sound->shutdown();
    if (!plat::windowExists()) return;
    coreProcess().saves->writePersistentFiles();
    plat::destroyWindow();
}

void shutdownEngine(plat::EndReason reason, const std::string& title, const std::string& text,
                    const std::string& message) {
    runShutdownSteps();
    throw EngineExit{reason, title, text, message};
}
