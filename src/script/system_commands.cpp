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

std::span<const CommandRow> systemCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both;
    static constexpr CommandRow rows[] = {
        {"caption", B, "system", "s", "Sets the title of the main window", cmdCaption},
        {"end", B, "system", "", "Ends the engine at once, without asking", cmdEnd},
    };
    return rows;
}
