// The right-click action: the right-click modes, the script's right-click
// menu and its system actions, the engine's own yes/no box.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "script/command_row.h"

// Right-click modes.
constexpr int32_t kRightHideWindow = 0;   // hide the text window until a click
constexpr int32_t kRightMenu = 1;         // rmenu
constexpr int32_t kRightGosub = 2;        // rgosub
constexpr int32_t kRightLookback = -1;    // rlookback
constexpr int32_t kRightOff = -2;         // roff

// Action codes of the menu items and of systemcall.
enum RightClickCode : int32_t {
    ActLookback = 0,
    ActWindowErase = 1,
    ActLoad = 2,
    ActSave = 3,
    ActReset = 4,
    ActSkip = 5,
    ActSaveDialog = 6,
    ActLoadDialog = 7,
    ActLookback2 = 8,
    ActResetDialog = 9,
    ActEnd = 10,
};
constexpr int32_t kRightClick = -1;       // runRightClickAction: a right click

struct RightClickItem {
    std::string label;
    int32_t code = 0;
};

struct RightClickState {
    int32_t mode = kRightHideWindow;
    std::vector<RightClickItem> items;   // rmenu
    std::string gosubLabel;              // rgosub
    bool menuActive = false;             // an action is running
    bool keepTextWindow = false;         // btnnowindowerase: button waits leave the text window shown
};

// The action code of an rmenu word (case-insensitive), or -1.
int32_t rmenuActionCode(const std::string& word);

// Runs the right-click action: kRightClick for a right click, else an action
// code. True when a wait must end at once (waitLoop.subroutineEntered,
// resetRequested or gameLoaded says why).
bool runRightClickAction(int32_t code);
// systemcall rmenu: the right-click menu whatever the mode.
void showRightClickMenu();
// Hides the text window (and the window chips) until a click, a right click,
// Space or Escape.
void hideWindowUntilClick();

// The engine's yes/no box: 1 yes, 0 no, -1 cancelled (or quitting).
int yesNoBox(const std::string& question);

// The save or load dialog of savedlg and loaddlg (action codes 6, 7).
void saveLoadDialog(bool save, const std::string& argument);

// rmenu, rgosub, rlookback, roff, systemcall, savedlg, loaddlg, mesbox,
// yesnobox, okcancelbox, input, inputstr, inputnum, textfield, isfull,
// ispage, noteraseman, btnnowindowerase.
std::span<const CommandRow> rightClickCommandRows();
