// The menu window settings of the engine's own menus (the right-click menu,
// the yes/no box, the save and load menus), the right-click mode of rmode,
// and the commands menusetwindow, rmode, reset and gettimer.
#pragma once

#include <cstdint>
#include <span>

#include "script/command_row.h"

// Glyph size, pitches and tint: back to these at every (re)initialisation.
struct MenuWindow {
    int32_t glyphWidth = 26, glyphHeight = 26;
    int32_t pitchX = 26, pitchY = 28;
    int32_t colour = 0x999999;   // tints the whole screen when a menu first draws
};
// Bold and shadow of the menus' text: kept across re-initialisations.
struct MenuWindowStyle {
    bool bold = false;
    bool shadow = false;
};

// Tints the display with the menu window colour and shows it.
void tintDisplayForMenu();

std::span<const CommandRow> menuWindowCommandRows();
