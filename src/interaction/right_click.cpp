/*
 * Carries out what a right click or a system action code asks for during a wait: hide the text
 * window, open the text history, enter a script routine, or show a menu and run the chosen item.
 * runRightClickAction picks the branch by mode; runMenuAction loops over menu and action on top of
 * a saved copy of the display. Actions that must end the wait set flags in waitInterruption, and
 * the return value passes this on to the wait. The yes/no box runs a message loop of its own on
 * the same input signals.
 */
#include "interaction/right_click.h"

#include <algorithm>
#include <cstring>

#include "core/engine_exit.h"
#include "core/engine_state.h"
#include "core/input.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "interaction/choice.h"
#include "interaction/interaction_state.h"
#include "interaction/wait.h"
#include "platform/platform.h"
#include "script/error.h"
#include "script/executor.h"
#include "script/flow.h"
#include "script/script_state.h"
#include "script/source.h"
#include "text/lookback.h"
#include "text/text_state.h"
#include "text/text_window.h"


namespace {

constexpr uint32_t kKeyRepeatMs = 125;

bool quitting() { return scriptProcess().executor.quitRequested || scriptProcess().executor.restartRequested; }

bool interrupted() {
    return coreSession().waitInterruption.subroutineEntered || coreSession().waitInterruption.resetRequested || coreSession().waitInterruption.gameLoaded;
}

void playSound(ChoiceSound sound) {
    coreProcess().sound->playChoiceSound(sound, true);
}

// A copy of the display, kept while a menu is up.
struct SavedScreen {
    std::vector<uint8_t> pixels;
    int rowBytes = 0, rows = 0;

    // Copies three bytes per pixel, limited to the smaller of surface and screen: 640 by 480 takes
    // 480 rows of 1920 bytes. Without a live display both counts are 0 and nothing is copied.
    void save() {
        Surface& d = graphicsSession().screen.display;
        rows = d.live() ? std::min(d.height(), coreProcess().screenHeight) : 0;
        rowBytes = d.live() ? std::min(d.width(), coreProcess().screenWidth) * 3 : 0;
        pixels.resize(size_t(rows) * size_t(rowBytes));
        for (int y = 0; y < rows; ++y) std::memcpy(&pixels[size_t(y) * rowBytes], d.row(y), size_t(rowBytes));
    }
    void restore() const {
        Surface& d = graphicsSession().screen.display;
        if (!d.live()) return;
        for (int y = 0; y < rows && y < d.height(); ++y)
            std::memcpy(d.row(y), &pixels[size_t(y) * rowBytes], size_t(rowBytes));
        presentDisplay();
    }
};

// The menu window colour tints the screen behind the menu.
void darkenDisplay() { tintDisplayForMenu(); }

// Rebuilds the whole picture from the layers and shows it.
void recompose() {
    composeScreen();
    Surface& d = graphicsSession().screen.display;
    if (d.live()) d.blitFrom(0, 0, coreProcess().screenWidth, coreProcess().screenHeight, &graphicsSession().screen.composition, 0, 0);
    presentDisplay();
}

// Pushes the script position and calls the rgosub routine.
void enterRgosub() {
    coreSession().waitInterruption.subroutineEntered = true;
    if (scriptRun().subroutineStack.count > kSubroutineStackSize - 1)
        scriptError("堆栈错误", "因为处理rgosub的原因出现堆栈溢出。");
    // The position must be pushed before gotoLabel moves the script, or the routine would have no
    // place to return to.
    scriptRun().subroutineStack.push(scriptSession().source.scriptCursor);
    gotoLabel(interactionSession().rightClick.gosubLabel);
}

void openLookbackViewer(bool savedShown, const SavedScreen& saved) {
    if (savedShown) saved.restore();
    recompose();
    if (!runLookbackViewer()) recompose();
}

// Asks before the engine reset; true when the reset was requested.
bool resetAfter(bool confirmed) {
    // The caller has put the question; just the answer arrives here. A yes doesn't reset at once:
    // resetRequested is set, and interrupted() then reports it to the wait.
    if (!confirmed) return false;
    coreRun().playModes.skipMode = false;
    coreRun().playModes.autoMode = false;
    coreSession().waitInterruption.resetRequested = true;
    return true;
}

}  // namespace

void saveLoadDialog(bool save, const std::string& argument) {
    SaveService& saves = *coreProcess().saves;
    if (saves.menusAvailable()) saves.saveLoadDialog(save, argument);
    else plat::trace("rclick-unavailable", {save ? "savedlg" : "loaddlg"});
}

namespace {

// Save or load through the persistence part's menu.
void saveOrLoad(bool save) {
    SaveService& saves = *coreProcess().saves;
    if (!saves.menusAvailable()) {
        plat::trace("rclick-unavailable", {save ? "save" : "load"});
        return;
    }
    clearTextLayer();
    // Only a load that the menu reports as done sets gameLoaded; a save leaves the flag as it was.
    if (saves.saveLoadMenu(save) && !save) coreSession().waitInterruption.gameLoaded = true;
}

// The quit of the player's menu, after the question.
void endGame() {
    scriptProcess().executor.quitRequested = 1;
    coreRun().playModes.skipMode = false;
    coreRun().playModes.autoMode = false;
    interactionSession().waitLoop.autoClick = 0;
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
            // Only yes (1) requests the reset; no (0) and cancel (-1) are treated alike. After a
            // right click they return false and the menu comes up again, while a direct action
            // code simply ends.
            if (!resetAfter(yesNoBox("确定要重新开始？") == 1) && fromRightClick) return false;
            break;
        case ActSkip:
            postCommand(CmdSkip);
            break;
        case ActSaveDialog:
        case ActLoadDialog:
            saveLoadDialog(code == ActSaveDialog, {});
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
    // Taken before the first tint. Each new pass of the loop starts from this copy, since tinting
    // the tinted screen again would change it further.
    saved.save();
    for (;;) {
        int32_t chosen = code;
        if (fromRightClick) {
            std::vector<std::string> labels;
            for (const RightClickItem& item : interactionSession().rightClick.items) labels.push_back(item.label);
            darkenDisplay();
            int k = selectInMenu(labels, defaultMenuSelection(interactionSession().menuWindow.pitchX, interactionSession().menuWindow.pitchY));
            // A negative k is a cancelled menu. The upper bound keeps the index inside items, and
            // a quit during the menu drops the choice.
            if (k < 0 || k >= static_cast<int>(interactionSession().rightClick.items.size()) || quitting()) {
                saved.restore();
                return;
            }
            plat::trace("rmenu", {interactionSession().rightClick.items[k].label});
            chosen = interactionSession().rightClick.items[k].code;
            // The menu is wiped before the action, which may draw its own box on the display.
            saved.restore();
        }
        // A direct action code leaves after one pass, because runCode returns false just for a
        // right click.
        if (runCode(chosen, fromRightClick, saved)) break;
        saved.restore();
    }
    if (!quitting()) recompose();
}

}  // namespace

int32_t rmenuActionCode(const std::string& word) {
    static const struct {
        const char* word;
        int32_t code;
    } table[] = {
        {"lookback", ActLookback}, {"windowerase", ActWindowErase}, {"load", ActLoad},
        {"save", ActSave},         {"reset", ActReset},             {"skip", ActSkip},
        {"lookback2", ActLookback2}, {"resetdlg", ActResetDialog},  {"end", ActEnd},
    };
    std::string lowered = word;
    for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const auto& entry : table)
        if (lowered == entry.word) return entry.code;
    return -1;
}

void hideWindowUntilClick() {
    if (!graphicsRun().windowLayer.shown) return;
    // mode_wren: the refresh leaves out the bars, the numbers and sprites 0..9.
    forceHideTextWindow(coreProcess().switches.modeWren);
    plat::trace("windowerase", {});
    // Clears input from before, such as the click that chose the menu item; it would otherwise
    // bring the window back at once.
    discardPendingClicks();
    coreProcess().inputSignals.advanceRequest = false;
    coreProcess().inputSignals.rightClickRequest = false;
    plat::noteWait("windowerase");
    while (!quitting()) {
        pumpMessageOrNap();
        idleStep();
        if (coreProcess().inputSignals.advanceRequest || coreProcess().inputSignals.rightClickRequest || keyDownInFront(plat::KeySpace) ||
            keyDownInFront(plat::KeyEscape))
            break;
    }
    while ((keyDownInFront(plat::KeySpace) || keyDownInFront(plat::KeyEscape)) && !quitting()) pumpMessageOrNap();
    // Space and Escape have been let go by now and both requests are dropped, so the input that
    // ended this wait doesn't also answer the next one.
    coreProcess().inputSignals.advanceRequest = false;
    coreProcess().inputSignals.rightClickRequest = false;
    if (!quitting()) showTextWindow(true);
}

namespace {

// The two options of the yes/no box.
class YesNoBox {
public:
    explicit YesNoBox(const std::string& question) : question_(question) {
        const MenuSelection m = defaultMenuSelection(interactionSession().menuWindow.pitchX, interactionSession().menuWindow.pitchY);
        layout_ = m.layout;
        layout_.pitchX = m.pitchX;
        layout_.pitchY = m.pitchY;
        layout_.vertical = false;
        layout_.menu = true;
        layout_.record = false;
        normal_ = m.normalColour;
        highlight_ = m.highlightColour;
        // On a 640 by 480 screen with pitches 26 and 28 the options stand at y 268, the first at x
        // 216 and the second at x 372.
        optionY_ = coreProcess().screenHeight / 2 + m.pitchY;
        optionX_[0] = coreProcess().screenWidth / 2 - 4 * m.pitchX;
        optionX_[1] = coreProcess().screenWidth / 2 + 2 * m.pitchX;
    }

    int run() {
        playSound(ChoiceSound::Shown);
        // Centres the question, counting two bytes as one glyph: 16 bytes at pitch 26 are 208
        // pixels wide, so x is 320 - 104 = 216 on a screen 640 wide. The lower limit of 1 keeps
        // the column that draw passes negative.
        const int x = std::max<int64_t>(1, coreProcess().screenWidth / 2 - int64_t(question_.size()) * layout_.pitchX / 4);
        draw(question_, x, coreProcess().screenHeight / 2 - layout_.pitchY, textRun().textWindow.textColour);
        for (int k = 0; k < 2; ++k) drawOption(k, normal_);
        presentDisplay();
        discardPendingClicks();
        coreProcess().inputSignals.advanceRequest = false;
        coreProcess().inputSignals.rightClickRequest = false;
        int px = 0, py = 0;
        if (plat::pointerPosition(px, py)) hover(px, py);
        // Noted as a choice: an unattended run answers it with Down and Return, "no".
        plat::noteWait("choice");

        // Set back by one repeat interval so that a key already down acts on the first pass; after
        // that a held key acts at most once in 125 ms.
        uint32_t lastKeyMove = plat::ticks() - kKeyRepeatMs;
        while (!quitting()) {
            if (plat::ticks() - lastKeyMove >= kKeyRepeatMs) {
                int k = keyDownInFront(plat::KeyLeft) || keyDownInFront(plat::KeyUp)      ? 0
                        : keyDownInFront(plat::KeyRight) || keyDownInFront(plat::KeyDown) ? 1
                                                                                           : -1;
                if (k >= 0) {
                    lastKeyMove = plat::ticks();
                    // The pointer moves with the highlight, so a mouse move that follows finds the
                    // same option and hover does nothing. hover is called directly rather than
                    // left to that message.
                    plat::warpMouse(optionX_[k], optionY_);
                    hover(optionX_[k], optionY_);
                }
            }
            const bool dispatched = pumpMessageOrNap() != 0;
            // lastMessage counts only if this pass dispatched something; otherwise it may date
            // from an earlier pass. The x of the move is read from lastCharacter.
            if (dispatched && coreProcess().appWindow.lastMessage == MsgMouseMove)
                hover(coreProcess().inputSignals.lastCharacter, coreProcess().inputSignals.pointerY);
            // The request is used up even when no option is highlighted, so a click beside the
            // options is ignored and the box stays.
            if (coreProcess().inputSignals.advanceRequest) {
                coreProcess().inputSignals.advanceRequest = false;
                if (highlighted_ >= 0) {
                    playSound(ChoiceSound::Decide);
                    return finish(highlighted_ == 0 ? 1 : 0);
                }
            }
            // Escape is waited out before leaving, or the same press could also cancel the menu
            // that comes back.
            if (coreProcess().inputSignals.rightClickRequest || keyDownInFront(plat::KeyEscape)) {
                while (keyDownInFront(plat::KeyEscape) && !quitting()) pumpMessageOrNap();
                coreProcess().inputSignals.rightClickRequest = false;
                playSound(ChoiceSound::Cancel);
                return finish(-1);
            }
        }
        return finish(-1);
    }

private:
    static const char* option(int k) { return k == 0 ? "是" : "不是"; }

    int finish(int result) {
        plat::trace("yesno", {question_, std::to_string(result)});
        return result;
    }

    void draw(const std::string& text, int x, int y, int32_t colour) {
        int column = -x, row = -y;
        drawString(text, column, row, colour, layout_);
    }
    void drawOption(int k, int32_t colour) { draw(option(k), optionX_[k], optionY_, colour); }

    int optionAt(int x, int y) const {
        // The range is half open: with optionY_ 268 and pitch 28, y 268 to 295 hits. Across, two
        // bytes count as one glyph, so 4 bytes at pitch 26 make a target 52 pixels wide.
        if (y < optionY_ || int64_t{y} >= int64_t{optionY_} + layout_.pitchY) return -1;
        for (int k = 0; k < 2; ++k) {
            const int64_t width = int64_t(std::strlen(option(k))) / 2 * layout_.pitchX;
            if (x >= optionX_[k] && x < optionX_[k] + width) return k;
        }
        return -1;
    }

    void hover(int x, int y) {
        const int k = optionAt(x, y);
        // Moves within one option stop here, without sound or redraw. Otherwise the old option
        // goes back to the normal colour before the new one is lit; a k of -1 leaves none lit.
        if (k == highlighted_) return;
        if (highlighted_ >= 0) drawOption(highlighted_, normal_);
        highlighted_ = k;
        if (k >= 0) {
            playSound(ChoiceSound::Hover);
            drawOption(k, highlight_);
        }
        presentDisplay();
    }

    std::string question_;
    StringLayout layout_;
    int32_t normal_ = 0, highlight_ = 0;
    int optionX_[2] = {};
    int optionY_ = 0;
    int highlighted_ = -1;
};

// Clears the menu-active flag however the action ends.
struct MenuActiveScope {
    MenuActiveScope() { interactionSession().rightClick.menuActive = true; }
    ~MenuActiveScope() { interactionSession().rightClick.menuActive = false; }
};

}  // namespace

int yesNoBox(const std::string& question) {
    YesNoBox box(question);
    return box.run();
}

bool runRightClickAction(int32_t code) {
    // These tests apply to a real right click; a direct action code runs even with roff or rmode
    // 0. Refusing while menuActive is set keeps a right click from opening a menu inside a running
    // action.
    if (code == kRightClick && (interactionSession().rightClick.mode == kRightOff || interactionRun().rightClickMode == 0 || interactionSession().rightClick.menuActive))
        return false;
    MenuActiveScope active;
    if (code != kRightClick) {
        runMenuAction(code);
        return interrupted();
    }
    // enterRgosub sets subroutineEntered, so in that mode the return below is true and the wait
    // gives way to the routine. Modes without a case of their own hide the window.
    switch (interactionSession().rightClick.mode) {
        case kRightGosub: enterRgosub(); break;
        case kRightLookback: runLookbackViewer(); break;
        case kRightMenu: runMenuAction(kRightClick); break;
        default: hideWindowUntilClick(); break;
    }
    return interrupted();
}

void showRightClickMenu() {
    // The mode and rightClickMode are not asked, but a running action still blocks the menu. A
    // reset or load chosen here is left in the waitInterruption flags, as nothing is returned.
    if (interactionSession().rightClick.menuActive) return;
    MenuActiveScope active;
    runMenuAction(kRightClick);
}

