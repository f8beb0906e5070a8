#include "app/menu.h"

#include <algorithm>

#include "app/app_window.h"
#include "app/dialogs.h"
#include "app/engine_exit.h"
#include "app/window_proc.h"
#include "interaction/wait.h"
#include "script/executor.h"
#include "text/text_display.h"
#include "text/text_window.h"

MenuState menuState;

namespace {

using plat::MenuItem;

MenuItem entry(const char* text, int id, bool checked = false) {
    MenuItem m;
    m.text = text;
    m.id = id;
    m.checked = checked;
    return m;
}
MenuItem separator() { return MenuItem{}; }
MenuItem submenu(const char* text, std::vector<MenuItem> items) {
    MenuItem m;
    m.text = text;
    m.submenu = true;
    m.items = std::move(items);
    return m;
}

std::vector<MenuItem> buildSystemMenu() {
    return {
        submenu("系统", {entry("快进至下一选项", CmdSkip), entry("自动模式", CmdAuto), separator(),
                         entry("版本信息", CmdVersion), separator(), entry("结束", CmdEnd)}),
        submenu("画面", {entry("全屏模式", CmdFull), entry("视窗模式", CmdWindow, true)}),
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
    return windowState.customMenu ? menuState.customMenu : menuState.systemMenu;
}

template <typename F>
void forEachItem(std::vector<MenuItem>& items, F&& f) {
    for (MenuItem& m : items) {
        f(m);
        forEachItem(m.items, f);
    }
}

bool isFontEntry(int id) { return id >= 0 && id < kFontMenuSize; }

// The check mark each managed entry should carry; -1 for entries without one.
int wantedCheck(int id) {
    auto is = [](bool b) { return b ? 1 : 0; };
    switch (id) {
        case CmdFull: return is(appWindow.fullScreen);
        case CmdWindow: return is(!appWindow.fullScreen);
        case CmdClickPage: return is(textDisplay.pageClickMode);
        case CmdClickDef: return is(!textDisplay.pageClickMode);
        case CmdTextSlow:
        case CmdTextMiddle:
        case CmdTextFast: return is(textDisplay.speedChoice == id - CmdTextSlow);
        case CmdWaveOn: return is(playerSound.soundOn);
        case CmdWaveOff: return is(!playerSound.soundOn);
        case CmdCdOn: return is(playerSound.cdOn);
        case CmdCdOff: return is(!playerSound.cdOn);
        case CmdKidokuOn: return is(waitLoop.readTextMode);
        case CmdKidokuOff: return is(!waitLoop.readTextMode);
        case CmdDefaultFont: return is(menuState.checkedFontItem == CmdDefaultFont);
        case CmdScale1:
        case CmdScale2:
        case CmdScale3: return is(plat::windowScale() == id - CmdScale1 + 1);
        case CmdScaleFit: return is(plat::windowScale() == 0);
        default: return isFontEntry(id) ? is(menuState.checkedFontItem == id) : -1;
    }
}

void setFullScreenMenuBar(bool shown) {
    windowState.menuAutoHidden = !shown;
    plat::showMenuBar(shown);
}

void fullScreen() {
    if (appWindow.fullScreen) return;
    plat::setFullScreen(true);
    if (!plat::isFullScreen()) return;
    appWindow.fullScreen = true;
    if (!windowState.menuRemoved) setFullScreenMenuBar(false);
    else windowState.menuAutoHidden = true;
}

void windowDisplay() {
    if (windowState.menuAutoHidden && !windowState.menuRemoved) setFullScreenMenuBar(true);
    windowState.menuAutoHidden = false;
    if (!appWindow.fullScreen) return;
    plat::setFullScreen(false);
    appWindow.fullScreen = plat::isFullScreen();
}

void selectFont(int id) {
    textWindow.currentFace = id == CmdDefaultFont ? textWindow.defaultFace : menuState.fontMenuTable[id];
    menuState.checkedFontItem = id;
}

void restartQuestion() {
    bool english = menuState.englishDialog;
    int answer = plat::messageBox(english ? "reset" : "重新开始确认", english ? "return to main menu?" : "要重新开始吗？",
                                  plat::BoxYesNo, plat::IconQuestion);
    if (answer == plat::ResultYes) executor.restartRequested = 1;
}

}  // namespace

MenuState::MenuState() : systemMenu(buildSystemMenu()) {}

std::vector<MenuItem> menuBarItems() {
    std::vector<MenuItem> items = activeMenu();
    items.push_back(submenu("缩放", {entry("1×", CmdScale1), entry("2×", CmdScale2), entry("3×", CmdScale3),
                                      entry("适合", CmdScaleFit)}));
    forEachItem(items, [](MenuItem& m) {
        if (!m.submenu && !m.text.empty()) {
            int want = wantedCheck(m.id);
            if (want >= 0) m.checked = want == 1;
        }
    });
    return items;
}

void refreshMenuBar() { plat::setMenuBar(menuBarItems()); }

bool menuItemChecked(int id) {
    bool checked = false;
    std::vector<MenuItem> items = menuBarItems();
    forEachItem(items, [&](MenuItem& m) {
        if (!m.submenu && !m.text.empty() && m.id == id) checked = checked || m.checked;
    });
    return checked;
}

void fillFontMenu(std::vector<MenuItem>* target) {
    std::vector<MenuItem>& items = target ? *target : menuState.systemMenu[3].items;
    for (const std::string& name : plat::fixedPitchChineseFonts()) {
        if (menuState.fontCount >= kFontMenuSize) break;
        int id = menuState.fontCount++;
        menuState.fontMenuTable[id] = name;
        auto at = std::find_if(items.begin(), items.end(), [](const MenuItem& m) { return m.id == CmdDefaultFont; });
        MenuItem font = entry("", id);
        font.text = name;
        items.insert(at, font);
    }
    menuState.fontMenuBuilt = true;
}

void runMenuCommand(int id) {
    switch (id) {
        case CmdEnd: closeRequest(); break;
        case CmdFull: fullScreen(); break;
        case CmdWindow: windowDisplay(); break;
        case CmdToggleFull:
            if (plat::caption().compare(0, 4, "KELD") != 0) postCommand(appWindow.fullScreen ? CmdWindow : CmdFull);
            break;
        case CmdVersion: versionBox(); break;
        case CmdTextSlow:
        case CmdTextMiddle:
        case CmdTextFast: textDisplay.speedChoice = id - CmdTextSlow; break;
        case CmdWaveOn: playerSound.soundOn = true; break;
        case CmdWaveOff: playerSound.soundOn = false; break;
        case CmdCdOn:
            if (!playerSound.cdOn) {
                playerSound.cdOn = true;
                if (restartCdTrack) restartCdTrack();
            }
            break;
        case CmdCdOff:
            if (stopCdDevice) stopCdDevice();
            playerSound.cdOn = false;
            break;
        case CmdCdDrive: cdDriveDialog(); break;
        case CmdWaveVolume: volumeDialog(); break;
        case CmdTextSpeed: textSpeedDialog(); break;
        case CmdAutoSpeed: autoSpeedDialog(); break;
        case CmdReset: restartQuestion(); break;
        case CmdDefaultFont: selectFont(id); break;
        case CmdScale1:
        case CmdScale2:
        case CmdScale3: plat::setWindowScale(id - CmdScale1 + 1); break;
        case CmdScaleFit: plat::setWindowScale(0); break;
        default:
            // Font entries; ids that no entry was made for are ignored.
            if (id >= 0 && id < menuState.fontCount) selectFont(id);
            break;
    }
    refreshMenuBar();
}

void closeRequest() {
    bool timer = windowTimer.running;
    stopWindowTimer();
    // The ":close" hook of the extension part goes here.
    bool english = menuState.englishDialog;
    int answer = plat::messageBox(english ? "quit" : "离开确认", english ? "quit?" : "要离开吗？", plat::BoxYesNo,
                                  plat::IconQuestion);
    if (answer != plat::ResultYes) {
        if (timer) startWindowTimer();
        return;
    }
    executor.quitRequested = 1;
    waitLoop.skipMode = false;
    waitLoop.autoMode = false;
    waitLoop.autoClick = 0;
    shutdownEngine(plat::EndReason::Closed);
}

void menuPointerMoved(int y) {
    if (!appWindow.fullScreen || windowState.menuRemoved) return;
    if (y < 20 && windowState.menuAutoHidden) setFullScreenMenuBar(true);
    else if (y >= 20 && !windowState.menuAutoHidden) setFullScreenMenuBar(false);
}

void menuKeyUp(int key) {
    if (key == plat::KeyAlt && appWindow.fullScreen && windowState.menuAutoHidden && !windowState.menuRemoved)
        setFullScreenMenuBar(true);
}

void menuKeyDown(const plat::Event& event) {
    if ((event.key == plat::KeyReturn && (event.mod & plat::ModAlt) && !event.repeat) ||
        (event.key == plat::KeyF11 && !event.repeat))
        postCommand(CmdToggleFull);
}

void completeMenuAtGame() {
    menuState.debugMode = plat::fileExists("trace.527");
    if (!menuState.scriptChoseMenu && !menuState.fontMenuBuilt) fillFontMenu();
    refreshMenuBar();
    if (windowState.menuRemoved) {
        plat::showMenuBar(false);
        resizeMainWindow();
    } else if (!appWindow.fullScreen) {
        plat::showMenuBar(true);
    }
    postCommand(appWindow.fullScreen ? CmdFull : CmdWindow);
    postCommand(playerSound.soundOn ? CmdWaveOn : CmdWaveOff);
    postCommand(waitLoop.readTextMode ? CmdKidokuOn : CmdKidokuOff);
    postCommand(playerSound.cdOn ? CmdCdOn : CmdCdOff);
    postCommand(textDisplay.pageClickMode ? CmdClickPage : CmdClickDef);
    postCommand(CmdTextSlow + std::clamp(textDisplay.speedChoice, 0, 2));
    if (textWindow.currentFace == textWindow.defaultFace) {
        postCommand(CmdDefaultFont);
        return;
    }
    for (int i = 0; i < menuState.fontCount; ++i)
        if (menuState.fontMenuTable[i] == textWindow.currentFace) {
            postCommand(i);
            return;
        }
}
