#include "interaction/right_click.h"

#include <algorithm>
#include <cstring>

#include "app/app_window.h"
#include "app/engine_exit.h"
#include "app/window_proc.h"
#include "graphics/screen.h"
#include "interaction/choice.h"
#include "interaction/input_signals.h"
#include "interaction/wait.h"
#include "platform/platform.h"
#include "script/error.h"
#include "script/executor.h"
#include "script/flow.h"
#include "script/source.h"
#include "text/lookback.h"
#include "text/text_window.h"

RightClickState rightClick;
bool (*saveLoadMenu)(bool save) = nullptr;
void (*saveLoadDialog)(bool save, const std::string& argument) = nullptr;

namespace {

constexpr uint32_t kKeyRepeatMs = 125;

bool quitting() { return executor.quitRequested || executor.restartRequested; }

bool interrupted() {
    return waitLoop.subroutineEntered || waitLoop.resetRequested || waitLoop.gameLoaded;
}

void playSound(ChoiceSound sound) {
    if (playChoiceSound) playChoiceSound(sound, true);
}

// A copy of the display, kept while a menu is up.
struct SavedScreen {
    std::vector<uint8_t> pixels;
    int rowBytes = 0, rows = 0;

    void save() {
        Surface& d = screen.display;
        rows = d.live() ? std::min(d.height(), screenHeight) : 0;
        rowBytes = d.live() ? std::min(d.width(), screenWidth) * 3 : 0;
        pixels.resize(size_t(rows) * size_t(rowBytes));
        for (int y = 0; y < rows; ++y) std::memcpy(&pixels[size_t(y) * rowBytes], d.row(y), size_t(rowBytes));
    }
    void restore() const {
        Surface& d = screen.display;
        if (!d.live()) return;
        for (int y = 0; y < rows && y < d.height(); ++y)
            std::memcpy(d.row(y), &pixels[size_t(y) * rowBytes], size_t(rowBytes));
        presentDisplay();
    }
};

void darkenDisplay() {
    Surface& d = screen.display;
    if (!d.live() || d.dib.bitsPerPixel() != 24) return;
    const int rows = std::min(d.height(), screenHeight);
    const int bytes = std::min(d.width(), screenWidth) * 3;
    for (int y = 0; y < rows; ++y) {
        uint8_t* p = d.row(y);
        for (int i = 0; i < bytes; ++i) p[i] = uint8_t(p[i] >> 1);
    }
    presentDisplay();
}

// Rebuilds the whole picture from the layers and shows it.
void recompose() {
    composeScreen();
    Surface& d = screen.display;
    if (d.live()) d.blitFrom(0, 0, screenWidth, screenHeight, &screen.composition, 0, 0);
    presentDisplay();
}

// Pushes the script position and calls the rgosub routine.
void enterRgosub() {
    waitLoop.subroutineEntered = true;
    if (subroutineStack.count > kSubroutineStackSize - 1)
        scriptError("堆栈错误", "因为处理rgosub的原因出现堆栈溢出。");
    subroutineStack.push(scriptCursor);
    gotoLabel(rightClick.gosubLabel);
}

void openLookbackViewer(bool savedShown, const SavedScreen& saved) {
    if (savedShown) saved.restore();
    recompose();
    if (!runLookbackViewer()) recompose();
}

// Asks before the engine reset; true when the reset was requested.
bool resetAfter(bool confirmed) {
    if (!confirmed) return false;
    waitLoop.skipMode = false;
    waitLoop.autoMode = false;
    waitLoop.resetRequested = true;
    return true;
}

// Save or load through the persistence part's menu.
void saveOrLoad(bool save) {
    if (!saveLoadMenu) {
        plat::trace("rclick-unavailable", {save ? "save" : "load"});
        return;
    }
    clearTextLayer();
    if (saveLoadMenu(save) && !save) waitLoop.gameLoaded = true;
}

// The quit of the player's menu, after the question.
void endGame() {
    executor.quitRequested = 1;
    waitLoop.skipMode = false;
    waitLoop.autoMode = false;
    waitLoop.autoClick = 0;
    shutdownEngine(plat::EndReason::Closed);
}

// Runs one action code. Returns false when a right click must show the menu
// again (the reset question answered no).
bool runCode(int32_t code, bool fromRightClick, const SavedScreen& saved) {
    switch (code) {
        case ActLookback: openLookbackViewer(fromRightClick, saved); break;
        case ActWindowErase:
            saved.restore();
            hideWindowUntilClick();
            break;
        case ActLoad: saveOrLoad(false); break;
        case ActSave: saveOrLoad(true); break;
        case ActReset:
            // The page text is kept: the question is drawn over the dimmed screen.
            darkenDisplay();
            if (!resetAfter(yesNoBox("确定要重新开始？") == 1) && fromRightClick) return false;
            break;
        case ActSkip:
            postCommand(CmdSkip);
            break;
        case ActSaveDialog:
        case ActLoadDialog:
            if (saveLoadDialog) saveLoadDialog(code == ActSaveDialog, {});
            else plat::trace("rclick-unavailable", {code == ActSaveDialog ? "savedlg" : "loaddlg"});
            break;
        case ActResetDialog:
            resetAfter(plat::messageBox("重新开始确认", "要重新开始吗？", plat::BoxYesNo, plat::IconQuestion) ==
                       plat::ResultYes);
            break;
        case ActEnd:
            if (yesNoBox("确定要离开吗？") == 1) endGame();
            break;
        default:
            // lookback2 and codes without an action of their own.
            clearTextLayer();
            forceHideTextWindow();
            break;
    }
    return true;
}

void runMenuAction(int32_t code) {
    const bool fromRightClick = code == kRightClick;
    SavedScreen saved;
    saved.save();
    for (;;) {
        int32_t chosen = code;
        if (fromRightClick) {
            std::vector<std::string> labels;
            for (const RightClickItem& item : rightClick.items) labels.push_back(item.label);
            darkenDisplay();
            int k = selectInMenu(labels, defaultMenuSelection(rightClick.menuPitchX, rightClick.menuPitchY));
            if (k < 0 || k >= static_cast<int>(rightClick.items.size()) || quitting()) {
                saved.restore();
                return;
            }
            plat::trace("rmenu", {rightClick.items[k].label});
            chosen = rightClick.items[k].code;
            saved.restore();
        }
        if (runCode(chosen, fromRightClick, saved)) break;
        saved.restore();
    }
    if (!quitting()) recompose();
}

}  // namespace
