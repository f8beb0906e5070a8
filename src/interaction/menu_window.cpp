/*
 * Tints the display behind the engine's menus and handles four script commands. The handlers of
 * menusetwindow and rmode read their arguments in order and store them in the process, session or
 * run records, gettimer writes a variable, and reset starts a new run. The row table at the end
 * ties each command name to its handler.
 */
#include "interaction/menu_window.h"

#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "interaction/interaction_state.h"
#include "platform/platform.h"
#include "script/executor.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/variables.h"

// The tint needs a live 24-bit display; on another one the picture is shown untinted.
void tintDisplayForMenu() {
    Surface& d = graphicsSession().screen.display;
    if (d.live() && d.dib.bitsPerPixel() == 24) tintSurface(d, wholeScreen(), interactionSession().menuWindow.colour);
    presentDisplay();
}

namespace {

void cmdMenusetwindow() {
    int32_t v[6];
    for (int i = 0; i < 6; ++i) {
        if (i) expectComma();
        v[i] = readNumber();
    }
    expectComma();
    MenuWindow& m = interactionSession().menuWindow;
    m.glyphWidth = v[0];
    m.glyphHeight = v[1];
    // A pitch is glyph size plus gap, so width 26 and gap 2 give 28. The sum is made unsigned
    // because signed overflow would be undefined.
    m.pitchX = static_cast<int32_t>(static_cast<uint32_t>(v[0]) + static_cast<uint32_t>(v[2]));
    m.pitchY = static_cast<int32_t>(static_cast<uint32_t>(v[1]) + static_cast<uint32_t>(v[3]));
    interactionProcess().menuStyle.bold = v[4] != 0;
    interactionProcess().menuStyle.shadow = v[5] != 0;
    m.colour = readColour();
}

void cmdRmode() { interactionRun().rightClickMode = readNumber(); }

// The engine reset without a question, as after the right-click menu's reset.
void cmdReset() {
    coreRun().playModes.skipMode = false;
    coreRun().playModes.autoMode = false;
    startRun();
}

void cmdGettimer() {
    int32_t n = readNumVarTargetOr("gettimer的自变量为数字变量。");
    // With ticks at 5400 and a base of 5000 the variable gets 400.
    setNumVariable(n, static_cast<int32_t>(plat::ticks() - interactionSession().waitLoop.timerBase));
}

}  // namespace

std::span<const CommandRow> menuWindowCommandRows() {
    constexpr CommandGroup D = CommandGroup::DefineOnly, R = CommandGroup::RunOnly;
    static constexpr CommandRow rows[] = {
        {"menusetwindow", D, "right-click menu", "n,n,n,n,n,n,c",
         "The engine's menus: glyph width and height, gaps x and y, bold, shadow, and the colour that tints the screen",
         cmdMenusetwindow},
        {"rmode", R, "right-click menu", "n", "0 ignores right clicks until the next start of a run; other values allow them",
         cmdRmode},
        {"reset", R, "right-click menu", "", "Resets the engine and runs from *start, without asking", cmdReset},
        {"gettimer", R, "waits and clicks", "%", "Sets %n to the milliseconds since resettimer", cmdGettimer},
    };
    // The rows are static, so the returned span stays valid.
    return rows;
}
