// resetmenu, insertmenu, deletemenu, killmenu, englishdialog, versionstr and
// the menu_
// commands that post a player-menu command.
#include <algorithm>
#include <string>

#include "app/app_state.h"
#include "app/menu.h"
#include "app/window_proc.h"
#include "core/engine_state.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/lexer.h"
#include "text/text_display.h"
#include "text/text_state.h"

namespace {

// The search compares exactly, and readKeyword has already folded the script's word, so each word
// here must be in lower case.
struct MenuKeyword {
    const char* word;
    int id;
};
// The words font and menu are absent because cmdInsertMenu handles them first: they open a submenu
// instead of carrying a command id.
const MenuKeyword kMenuKeywords[] = {
    {"reset", CmdReset},       {"end", CmdEnd},           {"full", CmdFull},
    {"window", CmdWindow},     {"version", CmdVersion},   {"skip", CmdSkip},
    {"auto", CmdAuto},         {"cddrive", CmdCdDrive},   {"dwavevolume", CmdWaveVolume},
    {"waveon", CmdWaveOn},     {"waveoff", CmdWaveOff},   {"cdon", CmdCdOn},
    {"cdoff", CmdCdOff},       {"textslow", CmdTextSlow}, {"textmiddle", CmdTextMiddle},
    {"textfast", CmdTextFast}, {"clickdef", CmdClickDef}, {"clickpage", CmdClickPage},
    {"kidokuon", CmdKidokuOn}, {"kidokuoff", CmdKidokuOff}, {"textspeed", CmdTextSpeed},
    {"autospeed", CmdAutoSpeed},
};

// The flag set in appProcess() is what insertmenu and killmenu test to pick their menu, while the
// entries themselves are kept in appSession().
void cmdResetMenu() {
    if (appProcess().windowState.customMenu) scriptError("错误", "resetmenu只能使用一次。");
    appProcess().windowState.customMenu = true;
    appSession().menuState.scriptChoseMenu = true;
    appSession().menuState.customMenu.clear();
    refreshMenuBar();
}

// The keyword may be written as a word or as a string.
std::string readKeyword() {
    std::string word;
    if (skipBlanks() == '"') readString(word);
    else readWord(word);
    // Folds ASCII capitals only, so "Font" becomes "font" and matches; other bytes stay as they
    // are.
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return word;
}

// Reads the arguments, builds the entry and only then looks for its place. New entries go to the
// front, so a script lists them from last to first: inserting A and then B gives the order B, A.
void cmdInsertMenu() {
    if (!appProcess().windowState.customMenu) scriptError("错误", "没有使用resetmenu就不能使用自订选单。");
    plat::MenuItem item;
    readString(item.text);
    expectComma();
    std::string keyword = readKeyword();
    // Without a third argument the entry goes to the top level; a negative number does the same,
    // because the loop below does not run.
    int32_t depth = 0;
    if (skipBlanks() == ',') {
        expectComma();
        depth = readNumber();
    }
    // The default entry is put in first and starts checked; fillFontMenu then works on a list that
    // already holds it.
    if (keyword == "font") {
        item.submenu = true;
        plat::MenuItem preset;
        preset.text = "预设";
        preset.id = CmdDefaultFont;
        preset.checked = true;
        item.items.push_back(preset);
        fillFontMenu(&item.items);
    } else if (keyword == "menu") {
        item.submenu = true;
    } else {
        auto k = std::find_if(std::begin(kMenuKeywords), std::end(kMenuKeywords),
                              [&](const MenuKeyword& m) { return keyword == m.word; });
        if (k == std::end(kMenuKeywords)) scriptError("错误", "自订选单指定有错误。");
        item.id = k->id;
        if (k->id == CmdTextSpeed) textSession().textDisplay.speedDialogInMenu = true;
    }
    // The target: the menu, or its first entry taken as a submenu depth times.
    std::vector<plat::MenuItem>* target = &appSession().menuState.customMenu;
    // With depth 2 the entry lands in the first submenu of the first submenu. The walk follows
    // only front entries, so a submenu must still be the front one of its level when its entries
    // are inserted.
    for (int32_t i = 0; i < depth; ++i) {
        if (target->empty() || !target->front().submenu) return;   // no such submenu: nothing inserted
        target = &target->front().items;
    }
    target->insert(target->begin(), std::move(item));
    refreshMenuBar();
}

// Only sets flags and does not touch the entries or the bar itself; the code that reads the flags
// acts on them.
void cmdDeleteMenu() {
    appProcess().windowState.menuRemoved = true;
    appSession().menuState.scriptChoseMenu = true;
}

// Removes the first entry with the id, searching submenus in order.
bool removeEntry(std::vector<plat::MenuItem>& items, int id) {
    for (auto it = items.begin(); it != items.end(); ++it) {
        // Submenu headings and entries without text are passed over even if their id matches, but
        // the call below still searches what they contain. Returning right after erase matters,
        // since the iterator is no longer valid then.
        if (!it->submenu && !it->text.empty() && it->id == id) {
            items.erase(it);
            return true;
        }
        if (removeEntry(it->items, id)) return true;
    }
    return false;
}

// Works on the menu in use, custom or system. The result of removeEntry is ignored, so an id that
// is not found leaves the menu as it was.
void cmdKillMenu() {
    int32_t id = readNumber();
    removeEntry(appProcess().windowState.customMenu ? appSession().menuState.customMenu : appSession().menuState.systemMenu, id);
    refreshMenuBar();
}

void cmdEnglishDialog() { coreProcess().switches.englishDialog = true; }

// versionstr line1, line2: each kept to 255 bytes.
void cmdVersionStr() {
    readString(appSession().menuState.versionLine1);
    expectComma();
    readString(appSession().menuState.versionLine2);
    // The loop runs over pointers so that resize cuts the stored strings and not copies of them.
    for (std::string* line : {&appSession().menuState.versionLine1, &appSession().menuState.versionLine2})
        if (line->size() > 255) line->resize(255);
}

// 50 pumps, the command, 50 more pumps.
template <int Id, int (*Pump)() = pumpMessageAfterNap>
void postWithPumps() {
    // The command id and the pump are template arguments, so each instance is a plain function
    // without parameters that fits a table row. The pumps after the post give the command time to
    // be handled before the script goes on.
    for (int i = 0; i < 50; ++i) Pump();
    postCommand(Id);
    for (int i = 0; i < 50; ++i) Pump();
}

}  // namespace

std::span<const CommandRow> menuCommandRows() {
    constexpr CommandGroup D = CommandGroup::DefineOnly, R = CommandGroup::RunOnly;
    // The table is static, so the returned span stays valid after the call. The insertmenu row
    // spells out the words of kMenuKeywords plus font and menu, so a new keyword has to be added
    // in both places.
    static constexpr CommandRow rows[] = {
        {"resetmenu", D, "window and menu", "",
         "Replaces the window menu by an empty one of the script's own", cmdResetMenu},
        {"insertmenu", D, "window and menu", "s,w:reset/end/full/window/version/skip/auto/cddrive/dwavevolume/waveon/waveoff/cdon/cdoff/textslow/textmiddle/textfast/clickdef/clickpage/kidokuon/kidokuoff/textspeed/autospeed/font/menu[,n]",
         "Adds an item at the top of the own menu, or of its first submenu taken n times", cmdInsertMenu},
        {"deletemenu", D, "window and menu", "",
         "Removes the menu bar; game then fits the window to the screen without it", cmdDeleteMenu},
        {"killmenu", D, "window and menu", "n", "Deletes the menu entry with id n from the menu in use", cmdKillMenu},
        {"englishdialog", D, "system", "", "Shows the quit and restart questions in English", cmdEnglishDialog},
        {"versionstr", D, "window and menu", "s,s",
         "Sets the two lines of the version box (each cut to 255 bytes)", cmdVersionStr},
        {"menu_full", R, "window and menu", "",
         "Switches to full-screen display, as the menu entry does", postWithPumps<CmdFull>},
        {"menu_window", R, "window and menu", "",
         "Switches back to window display, as the menu entry does", postWithPumps<CmdWindow>},
        {"menu_click_page", R, "window and menu", "",
         "Turns page-click mode on, as the menu entry does", postWithPumps<CmdClickPage>},
        {"menu_click_def", R, "window and menu", "",
         "Turns page-click mode off, as the menu entry does", postWithPumps<CmdClickDef>},
        {"menu_automode", R, "window and menu", "",
         "Turns auto mode on, as the menu entry does", postWithPumps<CmdAuto>},
        {"menu_dwavvol", R, "window and menu", "",
         "Opens the volume dialog, as the menu entry does", postWithPumps<CmdWaveVolume>},
        {"menu_cd_on", R, "window and menu", "",
         "Switches CD music on, as the menu entry does", postWithPumps<CmdCdOn>},
        {"menu_cd_off", R, "window and menu", "",
         "Switches CD music off, as the menu entry does", postWithPumps<CmdCdOff, pumpMessageOrNap>},
        {"menu_end", R, "window and menu", "",
         "Asks the quit question, as the menu entry does; yes ends the engine", postWithPumps<CmdEnd>},
    };
    return rows;
}
