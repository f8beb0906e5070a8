/*
 * Builds the menu bar, carries out its commands and handles requests to close the window. The
 * stored menu serves as a template: menuBarItems copies it, adds the scaling submenu and sets the
 * check marks from the current settings, and refreshMenuBar gives the copy to the platform.
 * runMenuCommand changes a setting first and refreshes afterwards, so the marks follow the state.
 * In full screen the bar is hidden and comes back through the pointer, the Alt key or the toggle
 * command, unless menuRemoved is set.
 */
#include "app/menu.h"

#include <algorithm>

#include "app/app_state.h"
#include "app/dialogs.h"
#include "app/window_proc.h"
#include "core/engine_exit.h"
#include "core/engine_state.h"
#include "interaction/interaction_state.h"
#include "interaction/wait.h"
#include "platform/player_extras.h"
#include "script/executor.h"
#include "script/script_state.h"
#include "text/text_display.h"
#include "text/text_state.h"
#include "text/text_window.h"


namespace {

using plat::MenuItem;

MenuItem entry(const char* text, int id, bool checked = false) {
    MenuItem m;
    m.text = text;
    m.id = id;
    m.checked = checked;
    return m;
}
// An item with no text that isn't a submenu; the loops that set or read check marks skip it by
// that test.
MenuItem separator() { return MenuItem{}; }
MenuItem submenu(const char* text, std::vector<MenuItem> items) {
    MenuItem m;
    m.text = text;
    m.submenu = true;
    m.items = std::move(items);
    return m;
}

// The order of the submenus matters: fillFontMenu finds the font submenu as number 3, counted from
// 0. The check marks given here are only start values, which menuBarItems replaces for the entries
// that wantedCheck manages.
std::vector<MenuItem> buildSystemMenu() {
    return {
        submenu("系统", {entry("快进至下一选项", CmdSkip), entry("自动模式", CmdAuto), separator(),
                         entry("版本信息", CmdVersion), separator(), entry("结束", CmdEnd), separator(),
                         entry("朗读", CmdSelfVoicing)}),
        submenu("画面", {entry("全屏模式", CmdFull), entry("视窗模式", CmdWindow, true), separator(),
                         entry("截图", CmdScreenshot)}),
        submenu("文字速度", {entry("低速", CmdTextSlow), entry("普通", CmdTextMiddle, true),
                             entry("高速", CmdTextFast)}),
        submenu("字体", {entry("默认", CmdDefaultFont, true)}),
        submenu("显示", {entry("一页", CmdClickPage), entry("默认", CmdClickDef, true)}),
        submenu("音效", {entry("开", CmdWaveOn, true), entry("关", CmdWaveOff), separator(),
                         entry("音量", CmdWaveVolume)}),
        submenu("CD-DA", {entry("开", CmdCdOn, true), entry("关", CmdCdOff), separator(),
                          entry("选择播放驱动", CmdCdDrive)}),
    };
}

std::vector<MenuItem>& activeMenu() {
    return appProcess().windowState.customMenu ? appSession().menuState.customMenu : appSession().menuState.systemMenu;
}

// Visits each item before the items of its submenu, at any depth. The callback may change an item
// but must not add to or remove from the list being walked.
template <typename F>
void forEachItem(std::vector<MenuItem>& items, F&& f) {
    for (MenuItem& m : items) {
        f(m);
        forEachItem(m.items, f);
    }
}

bool isFontEntry(int id) { return id >= 0 && id < kFontMenuSize; }

// The factor the window has: the chosen one, or less when the desktop is too small.
int shownScale() {
    const int s = plat::windowScale();
    // A scale of 0 is the fitting mode and passes through unchanged. With factor 3 chosen and room
    // for only 2, the result is 2, so the 2× entry gets the mark.
    return s > 0 ? std::min(s, plat::largestFittingScale()) : s;
}

// Turns the id into its factor, so the three scale ids must be consecutive: CmdScale1 + 2 stands
// for factor 3.
bool scaleFits(int id) { return id - CmdScale1 + 1 <= plat::largestFittingScale(); }

// The check mark each managed entry should carry; -1 for entries without one.
int wantedCheck(int id) {
    auto is = [](bool b) { return b ? 1 : 0; };
    switch (id) {
        case CmdFull: return is(coreProcess().appWindow.fullScreen);
        case CmdWindow: return is(!coreProcess().appWindow.fullScreen);
        case CmdClickPage: return is(textSession().textDisplay.pageClickMode);
        case CmdClickDef: return is(!textSession().textDisplay.pageClickMode);
        case CmdTextSlow:
        case CmdTextMiddle:
        // speedChoice counts from CmdTextSlow: 0 marks that entry, 1 the id after it and 2 the
        // next.
        case CmdTextFast: return is(textSession().textDisplay.speedChoice == id - CmdTextSlow);
        case CmdWaveOn: return is(appProcess().playerSound.soundOn);
        case CmdWaveOff: return is(!appProcess().playerSound.soundOn);
        case CmdCdOn: return is(appProcess().playerSound.cdOn);
        case CmdCdOff: return is(!appProcess().playerSound.cdOn);
        case CmdKidokuOn: return is(coreSession().readTextMode);
        case CmdKidokuOff: return is(!coreSession().readTextMode);
        case CmdDefaultFont: return is(appSession().menuState.checkedFontItem == CmdDefaultFont);
        case CmdScale1:
        case CmdScale2:
        case CmdScale3: return is(shownScale() == id - CmdScale1 + 1);
        case CmdScaleFit: return is(plat::windowScale() == 0);
        case CmdSmooth: return is(plat::smoothScaling());
        case CmdSelfVoicing: return is(plat::selfVoicing());
        // Any other id gives -1, and menuBarItems then keeps the mark stored with the entry.
        default: return isFontEntry(id) ? is(appSession().menuState.checkedFontItem == id) : -1;
    }
}

void setFullScreenMenuBar(bool shown) {
    // Keeps the flag and the visible bar in step; the pointer and key handlers decide by the flag.
    appProcess().windowState.menuAutoHidden = !shown;
    plat::showMenuBar(shown);
}

void fullScreen() {
    if (coreProcess().appWindow.fullScreen) return;
    plat::setFullScreen(true);
    // Asks the platform for the actual state, so a switch that didn't happen isn't recorded and
    // the bar stays as it was.
    if (!plat::isFullScreen()) return;
    coreProcess().appWindow.fullScreen = true;
    if (!appProcess().windowState.menuRemoved) setFullScreenMenuBar(false);
    else appProcess().windowState.menuAutoHidden = true;
}

void windowDisplay() {
    // Brings the bar back before leaving full screen. This runs even when the window isn't in full
    // screen, so a leftover flag is cleared too.
    if (appProcess().windowState.menuAutoHidden && !appProcess().windowState.menuRemoved) setFullScreenMenuBar(true);
    appProcess().windowState.menuAutoHidden = false;
    if (!coreProcess().appWindow.fullScreen) return;
    plat::setFullScreen(false);
    coreProcess().appWindow.fullScreen = plat::isFullScreen();
}

// The pad's Back button: the menu bar comes and goes (never after killmenu).
void toggleMenuBar() {
    if (appProcess().windowState.menuRemoved) return;
    if (coreProcess().appWindow.fullScreen) {
        // Passing the hidden flag as the wish to show inverts the state: a hidden bar appears, a
        // shown one goes.
        setFullScreenMenuBar(appProcess().windowState.menuAutoHidden);
        return;
    }
    plat::showMenuBar(!plat::menuBarShown());
}

// The id must be CmdDefaultFont or the index of a filled table entry; runMenuCommand checks this
// before it calls.
void selectFont(int id) {
    textSession().textFaces.currentFace = id == CmdDefaultFont ? textSession().textFaces.defaultFace : appSession().menuState.fontMenuTable[id];
    appSession().menuState.checkedFontItem = id;
}

void restartQuestion() {
    bool english = coreProcess().switches.englishDialog;
    int answer = plat::messageBox(english ? "reset" : "重新开始确认", english ? "return to main menu?" : "要重新开始吗？",
                                  plat::BoxYesNo, plat::IconQuestion);
    // Only records the request; the restart doesn't happen inside this function.
    if (answer == plat::ResultYes) scriptProcess().executor.restartRequested = 1;
}

}  // namespace

MenuState::MenuState() : systemMenu(buildSystemMenu()) {}

std::vector<MenuItem> menuBarItems() {
    // Works on a copy, so the scaling submenu isn't added to the stored menu again at each
    // refresh.
    std::vector<MenuItem> items = activeMenu();
    items.push_back(submenu("缩放", {entry("1×", CmdScale1), entry("2×", CmdScale2), entry("3×", CmdScale3),
                                      entry("适合", CmdScaleFit), separator(), entry("平滑", CmdSmooth)}));
    forEachItem(items, [](MenuItem& m) {
        if (!m.submenu && !m.text.empty()) {
            int want = wantedCheck(m.id);
            if (want >= 0) m.checked = want == 1;
            // Factors at which the window would not fit the desktop.
            if (m.id == CmdScale2 || m.id == CmdScale3) m.enabled = scaleFits(m.id);
        }
    });
    return items;
}

void refreshMenuBar() { plat::setMenuBar(menuBarItems()); }

// Works from freshly built items, so the answer reflects the settings even if the bar on screen
// hasn't been refreshed. Where several entries share the id, one checked entry is enough.
bool menuItemChecked(int id) {
    bool checked = false;
    std::vector<MenuItem> items = menuBarItems();
    forEachItem(items, [&](MenuItem& m) {
        if (!m.submenu && !m.text.empty() && m.id == id) checked = checked || m.checked;
    });
    return checked;
}

// Adds the installed fonts to the given list or, with a null target, to the system menu's font
// submenu. Ids continue from fontCount and stop at kFontMenuSize, the limit that isFontEntry uses.
void fillFontMenu(std::vector<MenuItem>* target) {
    std::vector<MenuItem>& items = target ? *target : appSession().menuState.systemMenu[3].items;
    for (const std::string& name : plat::fixedPitchChineseFonts()) {
        if (appSession().menuState.fontCount >= kFontMenuSize) break;
        int id = appSession().menuState.fontCount++;
        appSession().menuState.fontMenuTable[id] = name;
        // Looked up anew for each font, because the insertion invalidates iterators. Inserting
        // before the default entry keeps the order found: fonts A and B give A, B, default.
        // Without a default entry they go to the end.
        auto at = std::find_if(items.begin(), items.end(), [](const MenuItem& m) { return m.id == CmdDefaultFont; });
        MenuItem font = entry("", id);
        font.text = name;
        items.insert(at, font);
    }
    appSession().menuState.fontMenuBuilt = true;
}

void runMenuCommand(int id) {
    switch (id) {
        case CmdEnd: closeRequest(); break;
        case CmdFull: fullScreen(); break;
        case CmdWindow: windowDisplay(); break;
        case CmdToggleFull:
            // Posts the opposite of the current mode as a command of its own; a caption that
            // begins with KELD turns the toggle off.
            if (plat::caption().compare(0, 4, "KELD") != 0) postCommand(coreProcess().appWindow.fullScreen ? CmdWindow : CmdFull);
            break;
        case CmdVersion: versionBox(); break;
        case CmdTextSlow:
        case CmdTextMiddle:
        case CmdTextFast: textSession().textDisplay.speedChoice = id - CmdTextSlow; break;
        case CmdWaveOn: appProcess().playerSound.soundOn = true; break;
        case CmdWaveOff: appProcess().playerSound.soundOn = false; break;
        case CmdCdOn:
            // Restarts the track only when the switch really changes, so choosing "on" twice
            // doesn't start the music over.
            if (!appProcess().playerSound.cdOn) {
                appProcess().playerSound.cdOn = true;
                coreProcess().sound->restartCdTrack();
            }
            break;
        case CmdCdOff:
            coreProcess().sound->stopCdDevice();
            appProcess().playerSound.cdOn = false;
            break;
        case CmdCdDrive: cdDriveDialog(); break;
        case CmdWaveVolume: volumeDialog(); break;
        case CmdTextSpeed: textSpeedDialog(); break;
        case CmdAutoSpeed: autoSpeedDialog(); break;
        case CmdReset: restartQuestion(); break;
        case CmdDefaultFont: selectFont(id); break;
        case CmdScale1:
        case CmdScale2:
        case CmdScale3:
            if (scaleFits(id)) plat::setWindowScale(id - CmdScale1 + 1);
            break;
        case CmdScaleFit: plat::setWindowScale(0); break;
        case CmdSmooth: plat::setSmoothScaling(!plat::smoothScaling()); break;
        case CmdScreenshot: plat::takeScreenshot(); break;
        case CmdSelfVoicing: plat::setSelfVoicing(!plat::selfVoicing()); break;
        case plat::kToggleMenuBarCommand: toggleMenuBar(); break;
        default:
            // Font entries; ids that no entry was made for are ignored.
            if (id >= 0 && id < appSession().menuState.fontCount) selectFont(id);
            break;
    }
    // Reached by ignored ids as well; rebuilding the whole bar saves each case from updating its
    // own marks.
    refreshMenuBar();
}

void closeRequest() {
    // The timer stands still while the hook and the question run. Its earlier state is kept so
    // that a refused close restarts it only if it was running.
    bool timer = coreProcess().windowTimer.running;
    stopWindowTimer();
    // A result of 0 refuses the close, 1 accepts it without asking, and any other value leads to
    // the question.
    int hook = coreProcess().hooks->closeEvent();
    if (hook == 0) {
        if (timer) startWindowTimer();
        return;
    }
    bool english = coreProcess().switches.englishDialog;
    int answer = hook == 1 ? plat::ResultYes
                           : plat::messageBox(english ? "quit" : "离开确认", english ? "quit?" : "要离开吗？",
                                              plat::BoxYesNo, plat::IconQuestion);
    if (answer != plat::ResultYes) {
        if (timer) startWindowTimer();
        return;
    }
    scriptProcess().executor.quitRequested = 1;
    coreRun().playModes.skipMode = false;
    coreRun().playModes.autoMode = false;
    interactionSession().waitLoop.autoClick = 0;
    shutdownEngine(plat::EndReason::Closed);
}

void menuPointerMoved(int y) {
    if (!coreProcess().appWindow.fullScreen || appProcess().windowState.menuRemoved) return;
    // The flag tests make the bar change only when the pointer crosses row 20: moving from 25 to
    // 12 shows it, from 12 to 5 does nothing, and from 5 to 30 hides it.
    if (y < 20 && appProcess().windowState.menuAutoHidden) setFullScreenMenuBar(true);
    else if (y >= 20 && !appProcess().windowState.menuAutoHidden) setFullScreenMenuBar(false);
}

// Alt released after being pressed alone (not Alt+Enter, Alt+Tab) brings the
// menu bar of the full screen.
void menuKeyUp(int key) {
    if (key != plat::KeyAlt) return;
    // Read and cleared together, so one press of Alt can bring up the bar only once.
    const bool alone = appProcess().windowState.altAlone;
    appProcess().windowState.altAlone = false;
    if (alone && coreProcess().appWindow.fullScreen && appProcess().windowState.menuAutoHidden && !appProcess().windowState.menuRemoved)
        setFullScreenMenuBar(true);
}

// A click while Alt is held means that Alt wasn't pressed alone.
void menuButtonDown() { appProcess().windowState.altAlone = false; }

void menuKeyDown(const plat::Event& event) {
    // Any other key pressed after Alt clears the flag, so with Alt+Enter the later release of Alt
    // doesn't show the bar. Repeats are left out, so holding a key toggles the mode only once.
    if (!event.repeat) appProcess().windowState.altAlone = event.key == plat::KeyAlt;
    if ((event.key == plat::KeyReturn && (event.mod & plat::ModAlt) && !event.repeat) ||
        (event.key == plat::KeyF11 && !event.repeat))
        postCommand(CmdToggleFull);
}

void completeMenuAtGame() {
    appSession().menuState.debugMode = plat::fileExists("trace.527");
    // Leaves the fonts out when the script chose its own menu, and doesn't add them twice in one
    // session.
    if (!appSession().menuState.scriptChoseMenu && !appSession().menuState.fontMenuBuilt) fillFontMenu();
    refreshMenuBar();
    if (appProcess().windowState.menuRemoved) {
        plat::showMenuBar(false);
        // Sets the client area again once the bar is gone.
        resizeMainWindow();
    } else if (!coreProcess().appWindow.fullScreen) {
        plat::showMenuBar(true);
    }
    // The commands posted from here on restate settings already in force, one for each group of
    // entries.
    postCommand(coreProcess().appWindow.fullScreen ? CmdFull : CmdWindow);
    postCommand(appProcess().playerSound.soundOn ? CmdWaveOn : CmdWaveOff);
    postCommand(coreSession().readTextMode ? CmdKidokuOn : CmdKidokuOff);
    postCommand(appProcess().playerSound.cdOn ? CmdCdOn : CmdCdOff);
    postCommand(textSession().textDisplay.pageClickMode ? CmdClickPage : CmdClickDef);
    // Keeps the id within the three speed entries: a choice of 7 posts CmdTextSlow + 2.
    postCommand(CmdTextSlow + std::clamp(textSession().textDisplay.speedChoice, 0, 2));
    // Tested before the table, so a default face that is also listed there selects the default
    // entry. A face found in neither place posts no font command.
    if (textSession().textFaces.currentFace == textSession().textFaces.defaultFace) {
        postCommand(CmdDefaultFont);
        return;
    }
    for (int i = 0; i < appSession().menuState.fontCount; ++i)
        if (appSession().menuState.fontMenuTable[i] == textSession().textFaces.currentFace) {
            postCommand(i);
            return;
        }
}
