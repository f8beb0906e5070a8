#include "script/system_commands.h"

#include <string>

#include "core/engine_exit.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/lexer.h"

namespace {

void cmdCaption() {
    std::string text;
    readString(text);
    plat::setCaption(text);
}

// Ends the engine without asking; shutdownEngine destroys the window.
void cmdEnd() { shutdownEngine(plat::EndReason::Ended); }

}  // namespace

void registerSystemCommands() {
    registerCommand("caption", CommandGroup::Both, cmdCaption);
    registerCommand("end", CommandGroup::Both, cmdEnd);
}
