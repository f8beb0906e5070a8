#include "interaction/choice.h"

#include <algorithm>
#include <cstdint>

#include "core/engine_state.h"
#include "core/input.h"
#include "graphics/screen.h"
#include "interaction/interaction_state.h"
#include "interaction/right_click.h"
#include "interaction/wait.h"
#include "platform/platform.h"
#include "platform/player_extras.h"
#include "script/executor.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "text/lookback.h"
#include "text/text_state.h"
#include "text/text_window.h"


MenuSelection defaultMenuSelection(int32_t pitchX, int32_t pitchY) {
    MenuSelection m;
    m.layout = windowStringLayout();
    m.layout.clip = wholeScreen();
    m.pitchX = pitchX;
    m.pitchY = pitchY;
    m.highlightColour = interactionSession().choiceState.menuHighlightColour;
    m.normalColour = interactionSession().choiceState.menuNormalColour;
    return m;
}

namespace {

constexpr uint32_t kKeyRepeatMs = 125;

void playSound(ChoiceSound sound, bool menu) {
    coreProcess().sound->playChoiceSound(sound, menu);
}

bool quitting() { return scriptProcess().executor.quitRequested || scriptProcess().executor.restartRequested; }

bool interrupted() {
    return coreSession().waitInterruption.subroutineEntered || coreSession().waitInterruption.resetRequested || coreSession().waitInterruption.gameLoaded;
}

// One run of the selection routine, in the text window or in menu mode.
class Selection {
public:
    Selection(const std::vector<std::string>& items, int column, int row, const MenuSelection* menu)
        : items_(items), column_(column), row_(row), menu_(menu) {}

    int run() {
        const plat::PadKeyWait padKeys;
        const bool menu = menu_ != nullptr;
        const int n = static_cast<int>(items_.size());
        playSound(ChoiceSound::Shown, menu);
        normal_ = menu ? menu_->normalColour : interactionSession().choiceState.normalColour;
        highlight_ = menu ? menu_->highlightColour : interactionSession().choiceState.highlightColour;
        coreRun().playModes.skipMode = false;
        coreSession().waitInterruption.subroutineEntered = false;
        if (!menu) showTextWindow(!graphicsRun().windowLayer.shown);
        layOut();
        discardPendingClicks();
        coreProcess().inputSignals.advanceRequest = false;
        coreProcess().inputSignals.rightClickRequest = false;
        int px = 0, py = 0;
        if (!coreProcess().switches.modeLark && plat::pointerPosition(px, py)) hover(px, py);
        if (!menu) {
            // A story choice is a branch point: each item a route.
            std::vector<plat::BranchOption> options(items_.size());
            int chosen = plat::noteBranch("choice", options, scriptStateFingerprint());
            if (chosen >= 0) moveTo(chosen);
        }
        plat::noteWait("choice");

        uint32_t lastKeyMove = plat::ticks() - kKeyRepeatMs;
        while (!quitting()) {
            if (n > 0 && plat::ticks() - lastKeyMove >= kKeyRepeatMs) {
                int step = keyDownInFront(plat::KeyUp) ? -1 : keyDownInFront(plat::KeyDown) ? 1 : 0;
                if (step != 0) {
                    lastKeyMove = plat::ticks();
                    // From the first item to the last and back; with none
                    // highlighted Up goes to the last, Down to the first.
                    int target = highlighted_ + step;
                    moveTo(target < 0 ? n - 1 : target >= n ? 0 : target);
                }
            }
            const bool dispatched = pumpMessageOrNap() != 0;
            if (dispatched && coreProcess().appWindow.lastMessage == MsgMouseMove)
                hover(coreProcess().inputSignals.lastCharacter, coreProcess().inputSignals.pointerY);
            if (coreProcess().inputSignals.advanceRequest) {
                coreProcess().inputSignals.advanceRequest = false;
                if (highlighted_ >= 0) {
                    playSound(ChoiceSound::Decide, menu);
                    const int chosen = highlighted_;
                    unhighlight();
                    return chosen;
                }
            }
            if (!menu && dispatched && wheelTurnedUp()) {
                interactionProcess().waitActions->wheelUp();
                keepWindowShown();
                plat::noteWait("choice");   // back from the lookback: the player is asked again
            }
            if (coreProcess().inputSignals.rightClickRequest || keyDownInFront(plat::KeyEscape)) {
                while (keyDownInFront(plat::KeyEscape) && !quitting()) pumpMessageOrNap();
                coreProcess().inputSignals.rightClickRequest = false;
                unhighlight();
                if (menu) {
                    playSound(ChoiceSound::Cancel, true);
                    return -1;
                }
                if (interactionProcess().waitActions->rightClick() || interrupted()) return -1;
                keepWindowShown();
                plat::noteWait("choice");
            }
            if (!menu) idleStep();
        }
        return 0;
    }

private:
    // The lookback and the right-click menu may take the window out when they
    // close; the items must stay in view while the choice is up.
    void keepWindowShown() {
        if (!graphicsRun().windowLayer.shown) showTextWindow(true);
    }

    // Draws every item in the normal colour and records where each lies.
    void layOut() {
        const int n = static_cast<int>(items_.size());
        std::vector<int32_t>& rows = rows_;
        rows.assign(n + 1, 0);
        if (menu_) {
            size_t longest = 0;
            for (const std::string& s : items_) longest = std::max(longest, s.size());
            menuX_ = coreProcess().screenWidth / 2 - static_cast<int>(int64_t{menu_->pitchX} * int64_t(longest) / 4);
        }
        int row = row_;
        for (int k = 0; k < n; ++k) {
            rows[k] = row;
            widest_ = std::max(widest_, draw(k, normalOf(k), row));
        }
        rows[n] = row;
        // The shown choice's table; a menu opened over the choice keeps its own.
        if (!menu_) interactionSession().choiceState.rowTable = rows;
    }

    int32_t normalOf(int k) const {
        if (menu_ && k < static_cast<int>(menu_->itemColours.size())) return menu_->itemColours[k];
        return normal_;
    }

    int menuY(int k) const {
        const int n = static_cast<int>(items_.size());
        return static_cast<int>(coreProcess().screenHeight / 2 - int64_t(n / 2 - k) * menu_->pitchY);
    }

    // Draws item k; in the window from its start row (row is moved on to
    // where the item ended). Returns its width in characters.
    int draw(int k, int32_t colour, int& row) {
        int column = column_;
        if (!menu_) return drawString(items_[k], column, row, colour);
        StringLayout l = menu_->layout;
        l.originX = menuX_;
        l.originY = menuY(k);
        l.pitchX = menu_->pitchX;
        l.pitchY = menu_->pitchY;
        l.vertical = false;
        l.menu = true;
        l.record = false;
        int menuRow = 0;
        column = 0;
        return drawString(items_[k], column, menuRow, colour, l);
    }

    void redraw(int k, int32_t colour) {
        int row = rows_[k];
        draw(k, colour, row);
    }

    // The item under the pointer, or -1.
    int itemAt(int x, int y) const {
        const int n = static_cast<int>(items_.size());
        if (menu_) {
            if (x < menuX_ || int64_t{x} >= menuX_ + int64_t{widest_} * menu_->pitchX) return -1;
            for (int k = 0; k < n; ++k)
                if (y >= menuY(k) && int64_t{y} < int64_t{menuY(k)} + menu_->pitchY) return k;
            return -1;
        }
        // The left edge is the column number itself, not a pixel position.
        const TextWindow& w = textRun().textWindow;
        if (x <= w.originX + column_ || int64_t{x} > w.originX + int64_t{column_ + widest_} * w.pitchX) return -1;
        const std::vector<int32_t>& rows = rows_;
        for (int k = 0; k < n; ++k) {
            const int64_t top = int64_t{rows[k]} * w.pitchY + w.originY;
            const int64_t bottom = int64_t{rows[k + 1]} * w.pitchY + w.originY;
            if (y >= top && y < bottom) return k;
        }
        return -1;
    }

    void hover(int x, int y) {
        const int k = itemAt(x, y);
        if (k == highlighted_) return;
        if (k < 0) {
            unhighlight();
            return;
        }
        playSound(ChoiceSound::Hover, menu_ != nullptr);
        if (highlighted_ >= 0) redraw(highlighted_, normalOf(highlighted_));
        highlighted_ = k;
        redraw(k, highlight_);
        plat::speak(items_[k], true);
    }

    void unhighlight() {
        if (highlighted_ < 0) return;
        redraw(highlighted_, normalOf(highlighted_));
        highlighted_ = -1;
    }

    // The Up and Down keys: the pointer goes to the item, which is then
    // highlighted as by a pointer move.
    void moveTo(int k) {
        int x = 0, y = 0;
        if (menu_) {
            x = menuX_;
            y = menuY(k);
        } else {
            const TextWindow& w = textRun().textWindow;
            x = static_cast<int>(std::clamp<int64_t>(int64_t{w.originX} + column_ + 1, INT32_MIN, INT32_MAX));
            y = static_cast<int>(std::clamp<int64_t>(int64_t{rows_[k]} * w.pitchY + w.originY,
                                                     INT32_MIN, INT32_MAX));
        }
        plat::warpMouse(x, y);
        hover(x, y);
    }

    const std::vector<std::string>& items_;
    int column_, row_;
    const MenuSelection* menu_;
    int32_t normal_ = 0, highlight_ = 0;
    int widest_ = 0;
    int menuX_ = 0;
    int highlighted_ = -1;
    std::vector<int32_t> rows_;   // start row of each item and the row after the last
};

}  // namespace

int selectInWindow(const std::vector<std::string>& items, int column, int row) {
    if (items.empty()) return -1;
    return Selection(items, column, row, nullptr).run();
}

int selectInMenu(const std::vector<std::string>& items, const MenuSelection& menu) {
    return Selection(items, 0, 0, &menu).run();
}
