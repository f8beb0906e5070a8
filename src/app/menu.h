// The player's menu: the system menu, the script's own menu, check marks, the
// font menu, the menu commands, full screen and the close question.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "script/command_row.h"

constexpr int kFontMenuSize = 180;
// Window scale entries (1x, 2x, 3x, fit), added after the menus of the script.
enum ScaleCommand : int { CmdScale1 = 40101, CmdScale2, CmdScale3, CmdScaleFit };
// The player's extras: smooth scaling (缩放), the screenshot (画面), reading
// aloud (系统); the pad's Back button sends plat::kToggleMenuBarCommand.
enum ExtraCommand : int { CmdSmooth = 40105, CmdScreenshot, CmdSelfVoicing };

struct MenuState {
    std::vector<plat::MenuItem> systemMenu;   // IDR_MENU
    std::vector<plat::MenuItem> customMenu;   // resetmenu / insertmenu
    bool scriptChoseMenu = false;             // resetmenu or deletemenu
    std::vector<std::string> fontMenuTable = std::vector<std::string>(kFontMenuSize);
    int fontCount = 0;                        // fonts enumerated
    bool fontMenuBuilt = false;
    int checkedFontItem = 40004;
    bool debugMode = false;                   // "trace.527" exists
    std::string versionLine1, versionLine2;

    MenuState();
};

// The menu that the bar shows: the custom one after resetmenu, else the
// system menu; the scale entries follow.
std::vector<plat::MenuItem> menuBarItems();
// Hands the menu to the window again after a change.
void refreshMenuBar();
// Check marks follow the settings (display mode, speeds, switches, font).
// Whether an entry with this id is checked in the menu the bar shows.
bool menuItemChecked(int id);
// Fills the font menu: in front of the default entry of the system menu, or
// into `submenu` (the custom font submenu).
void fillFontMenu(std::vector<plat::MenuItem>* submenu = nullptr);

// The menu commands that the window procedure does not handle itself.
void runMenuCommand(int id);
// The player asked to close the window: the question, then the orderly end.
void closeRequest();
// Full-screen menu bar: shown while the pointer is in the top 20 pixels or
// after Alt is released, hidden once the pointer leaves the band.
void menuPointerMoved(int y);
void menuKeyUp(int key);
// A mouse button went down (it ends an Alt press alone).
void menuButtonDown();
// Alt+Enter and F11.
void menuKeyDown(const plat::Event& event);

// `game` completes the menu: attaches it and posts the commands that make
// check marks and settings agree.
void completeMenuAtGame();

// resetmenu, insertmenu, deletemenu, killmenu, englishdialog, versionstr and
// the menu_ commands.
std::span<const CommandRow> menuCommandRows();
