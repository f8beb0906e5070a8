/*
 * Joins the command rows of all the listed layers into one table and handles the game command,
 * which ends the define block. Engine's constructor passes the table to indexCommands. The order
 * of the list in commandTable is the order of the rows.
 */
#include "app/command_table.h"

#include <span>

#include "app/menu.h"
#include "ext/debug_window.h"
#include "ext/ext_commands.h"
#include "ext/lua_bridge.h"
#include "ext/plugins.h"
#include "graphics/archive.h"
#include "graphics/drawing.h"
#include "graphics/file_commands.h"
#include "graphics/image_load.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/transition.h"
#include "interaction/buttons.h"
#include "interaction/choice.h"
#include "interaction/menu_window.h"
#include "interaction/right_click.h"
#include "interaction/wait.h"
#include "persist/persist_commands.h"
#include "script/flow.h"
#include "script/script_state.h"
#include "script/system_commands.h"
#include "script/variables.h"
#include "sound/movie_commands.h"
#include "sound/sound_commands.h"
#include "text/glyph.h"
#include "text/lookback.h"
#include "text/text_display.h"
#include "text/text_sprites.h"
#include "text/text_window.h"

namespace {

// game: ends the define block.
void cmdGame() {
    // Comes before completeMenuAtGame, which compares the current face with the default one to
    // choose the font command it posts.
    applyDefaultFace();
    // Only sets a mark; the two steps below still run as part of this command.
    scriptProcess().executor.defineEnded = 1;
    completeMenuAtGame();
    initializePluginLayers();
}

std::span<const CommandRow> gameCommandRows() {
    // Static storage keeps the rows alive after the return; the span only points to them.
    static constexpr CommandRow rows[] = {
        {"game", CommandGroup::DefineOnly, "system", "", "Ends the define block; the run starts at *start", cmdGame},
    };
    return rows;
}

}  // namespace

std::vector<CommandRow> commandTable() {
    // A layer's commands reach the engine through this list, so a new group of rows needs its
    // function added here.
    const std::span<const CommandRow> parts[] = {
        variableCommandRows(),  flowCommandRows(),       systemCommandRows(),     gameCommandRows(),
        menuCommandRows(),      archiveCommandRows(),    imageCommandRows(),      screenCommandRows(),
        spriteCommandRows(),    textSpriteCommandRows(), transitionCommandRows(), drawingCommandRows(),
        authorToolCommandRows(), textToolCommandRows(),  textWindowCommandRows(), glyphCommandRows(),
        textDisplayCommandRows(), lookbackCommandRows(), waitCommandRows(),       choiceCommandRows(),
        buttonCommandRows(),    rightClickCommandRows(), soundCommandRows(),      persistCommandRows(),
        extCommandRows(),
        movieCommandRows(),     debugCommandRows(),
        stringCommandRows(),    fileCommandRows(),       menuWindowCommandRows(),
        luaCommandRows(),       pluginCommandRows(),
    };
    std::vector<CommandRow> rows;
    // Copies the rows one group after another, so the caller owns its vector and may change it
    // freely.
    for (std::span<const CommandRow> part : parts) rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}
