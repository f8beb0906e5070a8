// Choices: the selection routine that shows a list of strings and lets the
// player pick one with the mouse, the Up and Down keys or a click, in the
// text window or centred on the screen (menu mode, for the engine's own
// menus); the choice colours and the custom choice list.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "script/command_row.h"
#include "text/glyph.h"

// A choice keeps at most this many items; further items are dropped.
constexpr int kMaxChoiceItems = 50;

struct ChoiceState {
    int32_t normalColour = 0xAAAAAA;           // selectcolor
    int32_t highlightColour = 0xFFFFFF;
    int32_t menuHighlightColour = 0xFFFFFF;    // menuselectcolor
    int32_t menuNormalColour = 0xAAAAAA;
    int32_t menuEmptyColour = 0x555599;        // empty save slots

    // The custom choice of csel.
    std::vector<std::string> customStrings;
    std::vector<std::string> customLabels;

    // Text-window row at which each item of the shown choice starts, and the
    // row after the last one.
    std::vector<int32_t> rowTable;
};

// Menu mode: the items are centred on the screen at the menu pitches and
// drawn with the menu's string layout (glyph size, bold, shadow, the whole
// screen as clip). The caller prepares the screen behind them (recomposed
// without the window, dimmed).
struct MenuSelection {
    StringLayout layout;           // its origin is set per item
    int32_t pitchX = 26, pitchY = 28;
    int32_t highlightColour = 0xFFFFFF;
    int32_t normalColour = 0xAAAAAA;
    std::vector<int32_t> itemColours;   // normal colour of each item; empty: normalColour
};
// The menu selection of the menu settings in force: the menu colours of
// menuselectcolor, the text window's glyph settings with the given pitches.
MenuSelection defaultMenuSelection(int32_t pitchX, int32_t pitchY);


// The selection routine in the text window: the items drawn one below the
// other from column `column`, row `row` of the text window. Returns the
// chosen index, -1 when a right-click action interrupted it (a routine was
// entered, a reset requested or a game loaded: waitLoop says which), 0 when
// the engine is quitting. An empty list is not shown: -1 at once.
int selectInWindow(const std::vector<std::string>& items, int column, int row);
// The selection routine in menu mode: returns the chosen index, -1 when the
// player cancelled (right click or Escape), 0 when the engine is quitting.
int selectInMenu(const std::vector<std::string>& items, const MenuSelection& menu);

// select, selgosub, selnum, csel, cselgoto, getcselnum, getcselstr, nextcsel,
// cselbtn (run phase); selectcolor, menuselectcolor (define block).
std::span<const CommandRow> choiceCommandRows();
