// The player's menu in-process: the custom menu's commands, check marks that
// follow the settings, full screen and its menu bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/dialogs.h"
#include "app/menu.h"
#include "app/window_proc.h"
#include "core/engine_state.h"
#include "interaction/interaction_state.h"
#include "interaction/wait.h"
#include "platform/platform.h"
#include "support/script_runner.h"
#include "support/test_engine.h"
#include "text/text_display.h"
#include "text/text_state.h"
#include "text/text_window.h"

namespace {

// Runs short define blocks in-process through define, then drives the menu with menuCommand or raw
// events with windowProcedure, and reads the results from the shared engine state. Menu contents,
// check marks and settings live in that state, so a second script in one test needs
// freshTestEngine first. Key events that switch full screen only take effect after pumpAll has
// worked off the commands they posted.
class MenuTest : public ScriptRunTest {
protected:
    // Full screen belongs to the platform layer, and TearDown runs even after a failed assertion,
    // so the next test starts in window display.
    void TearDown() override { plat::setFullScreen(false); }
    // Runs the define block with these commands, then `end`.
    static void define(const std::string& commands) {
        // The commands are pasted in without a separator, so each must end in a newline; an empty
        // string is fine and leaves just `game`.
        EngineExit e = runScript("*define\n" + commands + "game\n*start\nend\n");
        // A failed ASSERT returns from this helper only; the calling test carries on with whatever
        // state the script left.
        ASSERT_EQ(e.reason, plat::EndReason::Ended) << e.message;
    }
    static std::vector<std::string> texts(const std::vector<plat::MenuItem>& items) {
        std::vector<std::string> out;
        for (const plat::MenuItem& m : items) out.push_back(m.text);
        return out;
    }
    // Loops until the queue is empty, so commands posted while another is handled are run as well.
    static void pumpAll() {
        while (!coreProcess().postedCommands.empty()) pumpMessage();
    }
};

// Each insertmenu goes to the front of its level: A, B, C, 设定, 字体 in the script end up as 字体, 设定,
// C, B, A. The mixed spellings `full`, `WINDOW` and the quoted "textspeed" must all be accepted.
TEST_F(MenuTest, InsertMenuPutsEntriesInReverseOrderAndFillsSubmenusByDepth) {
    define("resetmenu\n"
           "insertmenu \"A\",full\n"
           "insertmenu \"B\",WINDOW\n"
           "insertmenu \"C\",\"textspeed\"\n"
           "insertmenu \"设定\",menu\n"
           "insertmenu \"结束\",end,1\n"
           "insertmenu \"音量\",dwavevolume,1\n"
           "insertmenu \"字体\",font\n");
    const std::vector<plat::MenuItem>& menu = appSession().menuState.customMenu;
    EXPECT_EQ(texts(menu), (std::vector<std::string>{"字体", "设定", "C", "B", "A"}));
    EXPECT_EQ(menu[2].id, CmdTextSpeed);
    EXPECT_EQ(menu[3].id, CmdWindow);
    EXPECT_EQ(menu[4].id, CmdFull);
    // Giving the script's menu a textspeed entry also sets this flag in the text session.
    EXPECT_TRUE(textSession().textDisplay.speedDialogInMenu);
    // Depth 1 went into the first entry at that time, the "menu" submenu.
    EXPECT_EQ(texts(menu[1].items), (std::vector<std::string>{"音量", "结束"}));
    // The font submenu: the installed fonts in front of the checked default.
    ASSERT_TRUE(menu[0].submenu);
    // Stops here when the list is empty, since back() on an empty vector is undefined.
    ASSERT_FALSE(menu[0].items.empty());
    const plat::MenuItem& preset = menu[0].items.back();
    EXPECT_EQ(preset.text, "预设");
    EXPECT_EQ(preset.id, CmdDefaultFont);
    // fontCount leaves out the preset entry, hence the minus one; this also holds with no
    // installed fonts, when the preset stands alone.
    EXPECT_EQ(static_cast<int>(menu[0].items.size()) - 1, appSession().menuState.fontCount);
    EXPECT_TRUE(menuItemChecked(CmdDefaultFont));
    // The script chose its menu: the system menu's font list stays empty.
    EXPECT_EQ(appSession().menuState.systemMenu[3].items.size(), 1u);
}

// Covers a second resetmenu, insertmenu without resetmenu, an unknown action word, and resetmenu
// after `game`. The last is reported as a syntax error, under another title than the three define
// errors.
TEST_F(MenuTest, MenuDefinitionErrors) {
    EXPECT_RUN_ERROR("*define\nresetmenu\nresetmenu\ngame\n*start\nend\n", "错误", "resetmenu只能使用一次。");
    // The script before has already used resetmenu, and the next case depends on it not having
    // been used.
    freshTestEngine();
    EXPECT_RUN_ERROR("*define\ninsertmenu \"A\",full\ngame\n*start\nend\n", "错误",
                     "没有使用resetmenu就不能使用自订选单。");
    freshTestEngine();
    EXPECT_RUN_ERROR("*define\nresetmenu\ninsertmenu \"A\",fullscreen\ngame\n*start\nend\n", "错误",
                     "自订选单指定有错误。");
    freshTestEngine();
    EXPECT_RUN_ERROR("*define\ngame\n*start\nresetmenu\nend\n", "语法错误", "不正确的指令\"resetmenu\"。");
}

// killmenu takes the numeric command id and removes that one entry, leaving its neighbours and the
// bar in place, while deletemenu takes away the whole bar.
TEST_F(MenuTest, KillMenuRemovesTheEntryAndDeleteMenuRemovesTheBar) {
    define("killmenu 40002\n");
    EXPECT_EQ(texts(appSession().menuState.systemMenu[1].items), (std::vector<std::string>{"视窗模式", "", "截图"}));
    EXPECT_TRUE(plat::menuBarShown());
    freshTestEngine();
    define("deletemenu\n");
    EXPECT_TRUE(appProcess().windowState.menuRemoved);
    EXPECT_FALSE(plat::menuBarShown());
}

TEST_F(MenuTest, GameFillsTheSystemFontMenuAndChecksTheCurrentChoices) {
    define("");
    std::vector<plat::MenuItem>& fonts = appSession().menuState.systemMenu[3].items;
    EXPECT_EQ(static_cast<int>(fonts.size()), appSession().menuState.fontCount + 1);
    EXPECT_EQ(fonts.back().id, CmdDefaultFont);
    // These are the choices in force before any menu command has run; the loop below checks that
    // their alternatives are unmarked.
    for (int id : {CmdWindow, CmdTextMiddle, CmdClickDef, CmdWaveOn, CmdCdOn, CmdDefaultFont})
        EXPECT_TRUE(menuItemChecked(id)) << id;
    for (int id : {CmdFull, CmdTextSlow, CmdTextFast, CmdClickPage, CmdWaveOff, CmdCdOff})
        EXPECT_FALSE(menuItemChecked(id)) << id;
    // A machine may have no usable fonts; the switch to a listed font and back is then skipped.
    if (appSession().menuState.fontCount > 0) {
        // The command id of a listed font is its index in fontMenuTable, so 0 picks the first one.
        menuCommand(0);
        EXPECT_EQ(textSession().textFaces.currentFace, appSession().menuState.fontMenuTable[0]);
        EXPECT_TRUE(menuItemChecked(0));
        EXPECT_FALSE(menuItemChecked(CmdDefaultFont));
        menuCommand(CmdDefaultFont);
        EXPECT_EQ(textSession().textFaces.currentFace, textSession().textFaces.defaultFace);
        EXPECT_TRUE(menuItemChecked(CmdDefaultFont));
    }
    // Ids that no entry was made for change nothing.
    menuCommand(kFontMenuSize - 1);
    // The face was already the default, either restored above or never changed, so equality here
    // means the unused id was ignored.
    EXPECT_EQ(textSession().textFaces.currentFace, textSession().textFaces.defaultFace);
}

// The steps run in order on one engine, so each starts from the choice the one before it left. The
// checks after the loop rely on that order.
TEST_F(MenuTest, PairsAndSpeedsMoveTheirCheckMarks) {
    struct Step {
        int id;
        int checked;
        // The other members of the same group, which must lose their mark when this one gains it.
        std::vector<int> unchecked;
    } steps[] = {
        {CmdTextFast, CmdTextFast, {CmdTextSlow, CmdTextMiddle}},
        {CmdTextSlow, CmdTextSlow, {CmdTextMiddle, CmdTextFast}},
        {CmdClickPage, CmdClickPage, {CmdClickDef}},
        {CmdClickDef, CmdClickDef, {CmdClickPage}},
        {CmdWaveOff, CmdWaveOff, {CmdWaveOn}},
        {CmdCdOff, CmdCdOff, {CmdCdOn}},
        {CmdCdOn, CmdCdOn, {CmdCdOff}},
    };
    for (const Step& s : steps) {
        menuCommand(s.id);
        EXPECT_TRUE(menuItemChecked(s.checked)) << s.id;
        for (int id : s.unchecked) EXPECT_FALSE(menuItemChecked(id)) << s.id << " " << id;
    }
    // The last speed step was CmdTextSlow, which is choice 0; likewise CmdWaveOff was never
    // followed by CmdWaveOn, so sound is still off.
    EXPECT_EQ(textSession().textDisplay.speedChoice, 0);
    EXPECT_FALSE(appProcess().playerSound.soundOn);
    menuCommand(CmdKidokuOn);
    EXPECT_TRUE(coreSession().readTextMode);
    // Automatic click refuses page-click mode; the check mark stays.
    interactionSession().waitLoop.autoClick = 500;
    // The loop ended on CmdClickDef, so a refusal must leave both the mode and its mark as they
    // were.
    menuCommand(CmdClickPage);
    EXPECT_FALSE(textSession().textDisplay.pageClickMode);
    EXPECT_TRUE(menuItemChecked(CmdClickDef));
}

TEST_F(MenuTest, FullScreenHidesTheMenuBarUntilThePointerIsAtTheTopOrAltIsReleased) {
    // Starts with the bar visible, so that its absence below is the work of full screen.
    plat::showMenuBar(true);
    plat::Event altEnter;
    altEnter.type = plat::EventType::KeyDown;
    altEnter.key = plat::KeyReturn;
    altEnter.mod = plat::ModAlt;
    windowProcedure(altEnter);
    // The key press only posts the command; full screen is not entered until the queue is pumped.
    pumpAll();
    EXPECT_TRUE(coreProcess().appWindow.fullScreen);
    EXPECT_TRUE(plat::isFullScreen());
    EXPECT_TRUE(menuItemChecked(CmdFull));
    EXPECT_FALSE(plat::menuBarShown());

    plat::Event move;
    move.type = plat::EventType::MouseMove;
    // Row 19 is the last of the top band and row 20 the first below it, so the two moves test both
    // sides of the edge.
    move.y = 19;
    windowProcedure(move);
    EXPECT_TRUE(plat::menuBarShown());
    move.y = 20;
    windowProcedure(move);
    EXPECT_FALSE(plat::menuBarShown());
    plat::Event alt;
    alt.type = plat::EventType::KeyUp;
    alt.key = plat::KeyAlt;
    // No press of Alt came before this release, only Enter with the Alt modifier, so it must not
    // count as Alt alone.
    windowProcedure(alt);   // the Alt of Alt+Enter
    EXPECT_FALSE(plat::menuBarShown());
    alt.type = plat::EventType::KeyDown;
    windowProcedure(alt);
    alt.type = plat::EventType::KeyUp;
    windowProcedure(alt);   // Alt alone
    EXPECT_TRUE(plat::menuBarShown());
    // Takes the pointer well below the top band before leaving full screen; the same event is sent
    // again later in window display.
    move.y = 300;
    windowProcedure(move);

    plat::Event f11;
    f11.type = plat::EventType::KeyDown;
    f11.key = plat::KeyF11;
    windowProcedure(f11);
    pumpAll();
    EXPECT_FALSE(coreProcess().appWindow.fullScreen);
    EXPECT_FALSE(plat::isFullScreen());
    EXPECT_TRUE(plat::menuBarShown());
    EXPECT_TRUE(menuItemChecked(CmdWindow));
    // In window display the pointer leaves the menu bar alone.
    windowProcedure(move);
    // The pointer is still at row 300, where full screen would hide the bar.
    EXPECT_TRUE(plat::menuBarShown());

    // A caption beginning with KELD disables Alt+Enter.
    plat::setCaption("KELD test");
    windowProcedure(altEnter);
    pumpAll();
    EXPECT_FALSE(coreProcess().appWindow.fullScreen);
    // The caption outlives this test, and one beginning with KELD would disable Alt+Enter for
    // later ones.
    plat::setCaption("");
}

}  // namespace
