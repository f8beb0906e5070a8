/*
 * Holds the script while the player reads, clicks or lets time pass, and keeps messages, animation
 * and the wait cursor going meanwhile. textWait and timedWait work out how long nothing can
 * change, skip ahead, then pump messages and test the input signals; both drop old clicks at the
 * start. WaitCursorDrawing saves the pixels under the cursor and puts them back, so it must come
 * off before other code draws there. clickTrapCheck stands apart from the loops: it turns a due
 * timer or a click into a jump to a script label.
 */
#include "interaction/wait.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/image_load.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "interaction/interaction_state.h"
#include "interaction/right_click.h"
#include "platform/platform.h"
#include "script/executor.h"
#include "script/script_state.h"
#include "script/source.h"
#include "text/lookback.h"

const char* const kDefaultWaitCursorNames[kWaitCursorCount] = {":l/3,160,2;cursor0.bmp",
                                                               ":l/3,160,2;cursor1.bmp"};



void loadTextWaitCursors(bool defaults) {
    TolerantLoading tolerant;
    for (int n = 0; n < kWaitCursorCount; ++n) {
        TextWaitCursor& c = interactionRun().waits.cursors[n];
        // With defaults false the names already set stay and just their pictures are loaded again.
        if (defaults) c.imageName = kDefaultWaitCursorNames[n];
        c.image.setName("");
        Picture::load(c.image, c.imageName);
    }
}

void resetWaitsForRun() { loadTextWaitCursors(true); }

void placeTextWaitCursor(int cursor, int x, int y, int& cursorX, int& cursorY) {
    // An absolute cursor ignores the text position; otherwise the offset is added, so text at x
    // 100 with offset 5 gives 105.
    const TextWaitCursor& c = interactionRun().waits.cursors[cursor == 1 ? 1 : 0];
    cursorX = c.absolute ? c.offsetX : x + c.offsetX;
    cursorY = c.absolute ? c.offsetY : y + c.offsetY;
}

bool InteractionWaits::textWait(int kind, int x, int y, int32_t segmentCharacters) {
    int cursorX = 0, cursorY = 0;
    // Kind 1 takes cursor 0 and kind 2 cursor 1. The leading :: below is needed, as the plain name
    // would find this member again.
    placeTextWaitCursor(kind - 1, x, y, cursorX, cursorY);
    return ::textWait(kind, cursorX, cursorY, kind - 1, segmentCharacters);
}

bool WaitActions::rightClick() { return runRightClickAction(kRightClick); }

void WaitActions::wheelUp() { runLookbackViewer(); }

namespace {

bool quitting() {
    return scriptProcess().executor.quitRequested || scriptProcess().executor.restartRequested || coreSession().waitInterruption.resetRequested;
}

// ---------------------------------------------------------------- the cursor

// The display pixels under the cursor, saved while it is drawn.
struct CursorArea {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;

    bool empty() const { return width <= 0 || height <= 0; }
    ClipRect rect() const { return {left, top, left + width - 1, top + height - 1}; }
    void save(int x, int y, int w, int h) {
        Surface& d = graphicsSession().screen.display;
        // Clips the area to the display: x -5 and w 33 give left 0 and width 28. An area off the
        // screen ends with a width or height of 0 or less, which empty() reports, and restore()
        // then does nothing.
        left = std::max(x, 0);
        top = std::max(y, 0);
        width = std::min(x + w, std::min(d.width(), coreProcess().screenWidth)) - left;
        height = std::min(y + h, std::min(d.height(), coreProcess().screenHeight)) - top;
        if (!d.live() || d.dib.bitsPerPixel() != 24) width = 0;
        if (empty()) return;
        pixels.resize(static_cast<size_t>(width) * height * 3);
        for (int r = 0; r < height; ++r)
            std::memcpy(&pixels[size_t(r) * width * 3], d.row(top + r) + left * 3, size_t(width) * 3);
    }
    void restore() {
        if (empty()) return;
        Surface& d = graphicsSession().screen.display;
        for (int r = 0; r < height; ++r)
            std::memcpy(d.row(top + r) + left * 3, &pixels[size_t(r) * width * 3], size_t(width) * 3);
    }
};

// Advances the cursor's cell when its interval has passed. True when it changed.
bool advanceCursorCell(Picture& s, uint32_t now) {
    if (s.cellCount <= 1 || s.animMode == 3) return false;
    int32_t interval = s.cellDelay;
    // With -1 each cell has a delay of its own; a cell beyond the list uses the last one.
    if (interval == -1) {
        if (s.cellDelays.empty()) return false;
        interval = s.cellDelays[std::clamp<size_t>(s.cell, 0, s.cellDelays.size() - 1)];
    }
    // The interval must be exceeded, so 100 ms changes the cell at 101. The unsigned difference
    // stays right when the tick counter wraps.
    if (now - s.animStart <= static_cast<uint32_t>(interval)) return false;
    int32_t next = s.cell + s.animStep;
    // Past either end mode 1 stays on its last cell, mode 0 starts again at cell 0, and other
    // modes turn round: with 3 cells, stepping on from cell 2 flips animStep to -1 and shows cell
    // 1.
    if (next < 0 || next >= s.cellCount) {
        if (s.animMode == 1) return false;
        if (s.animMode == 0) {
            next = 0;
        } else {
            s.animStep = s.animStep < 0 ? 1 : -1;
            next = std::clamp(s.cell + s.animStep, 0, s.cellCount - 1);
        }
    }
    s.cell = next;
    s.animStart = now;
    return true;
}

struct WaitCursorDrawing {
    Picture* image = nullptr;
    int x = 0, y = 0;
    CursorArea area;
    bool shown = false;

    void begin(Picture* cursorImage, int cx, int cy) {
        image = cursorImage;
        x = cx;
        y = cy;
        if (image && image->live()) area.save(x, y, image->cellWidth() + 1, image->height() + 1);
    }
    // Redraws the cursor when its cell changed or it is not shown yet.
    void animate(uint32_t now) {
        if (!image || !image->live() || area.empty()) return;
        if (!advanceCursorCell(*image, now) && shown) return;
        area.restore();
        image->draw(graphicsSession().screen.display, x, y);
        presentDisplayChanged(area.rect());
        shown = true;
    }
    // How many ms from `now` animate() stays without effect.
    int64_t quietFor(uint32_t now) const {
        if (!image || !image->live() || area.empty()) return INT64_MAX;
        if (!shown) return 0;
        const Picture& s = *image;
        // A mode 1 animation that has reached its end won't change again, so it sets no limit on
        // the quiet time.
        if (s.animMode == 1 && (int64_t{s.cell} + s.animStep < 0 || int64_t{s.cell} + s.animStep >= s.cellCount))
            return INT64_MAX;
        return cellQuietFor(s, now);
    }
    void takeOff() {
        if (!shown) return;
        area.restore();
        presentDisplayChanged(area.rect());
        shown = false;
    }
};

bool interrupted() {
    return coreSession().waitInterruption.subroutineEntered || coreSession().waitInterruption.resetRequested || coreSession().waitInterruption.gameLoaded;
}

// A right click in a click or page wait: waits for the button to come up,
// then runs the right-click action. True when the wait must end.
bool rightClickInWait(WaitCursorDrawing& cursor) {
    while (plat::buttonHeld(plat::ButtonRight) && !scriptProcess().executor.quitRequested) pumpMessageOrNap();
    coreProcess().inputSignals.rightClickRequest = false;
    // The cursor comes off before the action, which may draw on the display. begin() afterwards
    // saves the new background, and with shown false the next animate() draws the cursor again.
    cursor.takeOff();
    if (interactionProcess().waitActions->rightClick() || interrupted()) return true;
    cursor.begin(cursor.image, cursor.x, cursor.y);   // the action may have changed the picture
    return false;
}

// How many ms from now a text wait's idle step and cursor stay without
// effect (0: something is set), and in `deadline` when its own tests can
// first come true.
int64_t textWaitQuiet(const WaitCursorDrawing& drawing, uint32_t t0, uint32_t autoFrom, int32_t segmentCharacters,
                      int64_t& deadline) {
    const WaitLoop& w = interactionSession().waitLoop;
    const InputSignals& in = coreProcess().inputSignals;
    if (in.advanceRequest || in.rightClickRequest || skipKeyHeld() || coreRun().playModes.skipMode ||
        plat::buttonHeld(plat::ButtonRight))
        return 0;
    const uint32_t now = plat::ticks();
    const int64_t elapsed = now - t0;
    deadline = INT64_MAX;
    // The limit is 1001 because textWait tests elapsed > 1000.
    if (!w.globalFileWritten) deadline = std::min(deadline, 1001 - elapsed);
    if (coreRun().playModes.autoMode) {
        // A voice could start or end: only a still sound lets the time run.
        if (coreProcess().sound->quietLevel() < 2) return 0;
        // A time of 0 or more is a fixed limit; a negative one counts per character, so -50 with
        // 20 characters gives 1000 ms.
        const int64_t limit = w.autoModeTime >= 0 ? w.autoModeTime : -int64_t(w.autoModeTime) * segmentCharacters;
        deadline = std::min(deadline, limit - int64_t{now - autoFrom});
    }
    if (w.autoClick > 0) deadline = std::min(deadline, w.autoClick - elapsed);
    return std::min(animationQuietFor(now), drawing.quietFor(now));
}

}  // namespace

// ---------------------------------------------------------------- the waits

bool textWait(int kind, int x, int y, int cursor, int32_t segmentCharacters) {
    WaitLoop& w = interactionSession().waitLoop;
    // Cleared so that a flag left by an earlier action isn't taken for an interruption of this
    // wait.
    coreSession().waitInterruption.subroutineEntered = false;
    discardPendingClicks();
    coreProcess().inputSignals.advanceRequest = false;
    coreProcess().inputSignals.rightClickRequest = false;
    // When skipping, the wait is over before it starts, with no cursor and no end sound. A set
    // autoClick still runs its time.
    if (!w.autoClick && (skipKeyHeld() || coreRun().playModes.skipMode)) return false;
    // A wait that ends by itself is not a wait for the player: headless runs
    // must not answer it with a click (which would end auto mode).
    const char* kindName = kind == kWaitPage ? "page" : "click";
    if (coreRun().playModes.autoMode || w.autoClick > 0) plat::trace("autowait", {kindName});
    else plat::noteWait(kindName);

    const bool withCursor = kind == kWaitClick || kind == kWaitPage;
    WaitCursorDrawing drawing;
    if (withCursor) drawing.begin(&interactionRun().waits.cursors[cursor == 1 ? 1 : 0].image, x, y);

    const uint32_t t0 = plat::ticks();
    uint32_t autoFrom = t0;
    w.globalFileWritten = false;
    bool result = false;
    while (!scriptProcess().executor.quitRequested) {
        int64_t quiet = 0;
        // idle is 0 while input is pending, skipping is on, or auto mode finds the sound not yet
        // still; the loop then polls without skipping ahead.
        if (int64_t deadline = 0, idle = textWaitQuiet(drawing, t0, autoFrom, segmentCharacters, deadline); idle > 0) {
            skipQuietIterations(PumpKind::OrNap, idle, deadline);
            quiet = std::min(idle, deadline);
        }
        uint32_t elapsed = plat::ticks() - t0;
        if (!w.globalFileWritten && elapsed > 1000) {
            w.globalFileWritten = true;
            coreProcess().saves->writePersistentFiles();
        }
        // With a limit of 1000 ms and a voice that ends at 3000, auto mode goes on at about 4000,
        // because autoFrom is moved along while the voice plays.
        if (coreRun().playModes.autoMode) {
            int64_t limit = w.autoModeTime >= 0 ? w.autoModeTime
                                                : -int64_t(w.autoModeTime) * segmentCharacters;
            // A voice that plays is waited for; the time counts from its end.
            if (coreProcess().sound->voicePlaying()) autoFrom = plat::ticks();
            else if (plat::ticks() - autoFrom >= limit) break;
        }
        if (w.autoClick > 0 && elapsed >= static_cast<uint32_t>(w.autoClick)) break;
        bool dispatched = pumpMessageOrIdle(quiet) != 0;
        // With autoClick set, clicks, skip mode and the right button don't end the wait; it ends
        // by time, auto mode or a quit.
        if (!w.autoClick) {
            if (coreProcess().inputSignals.advanceRequest) {
                coreProcess().inputSignals.advanceRequest = false;
                break;
            }
            if (skipKeyHeld() || coreRun().playModes.skipMode) break;
        }
        if (withCursor && !w.autoClick) {
            if (coreProcess().inputSignals.rightClickRequest || plat::buttonHeld(plat::ButtonRight)) {
                // The result is true when a routine was entered, a reset was requested or a game
                // was loaded; an ordinary end of the wait returns false.
                if (rightClickInWait(drawing)) {
                    result = interrupted();
                    break;
                }
                plat::noteWait(kindName);   // back from the action: the player is asked again
            }
            if (dispatched && wheelTurnedUp()) {
                interactionProcess().waitActions->wheelUp();
                plat::noteWait(kindName);
            }
        }
        idleStep();
        drawing.animate(plat::ticks());
    }
    if (!coreRun().playModes.skipMode) coreProcess().sound->playWaitEndSound(kind == kWaitPage);
    drawing.takeOff();
    return result;
}

void timedWait(int32_t duration, bool playerMayCut) {
    discardPendingClicks();
    // A release of Enter from before the wait must not cut it.
    coreProcess().inputSignals.enterReleased = false;
    const uint32_t deadline = plat::ticks() + static_cast<uint32_t>(std::max(duration, 0));
    // The difference is read as signed, so the test survives a wrap of the tick counter: deadline
    // 10 and ticks 0xFFFFFFF0 give -26, still waiting.
    while (static_cast<int32_t>(plat::ticks() - deadline) < 0) {
        if (quitting()) return;
        // While skip mode or a skip key is on, this part is passed over and the loop polls in 2 ms
        // steps. The deadline is tested again because the skip ahead may use up the remaining
        // time.
        if (!skipKeyHeld() && !coreProcess().inputSignals.enterReleased && !coreRun().playModes.skipMode) {
            const uint32_t now = plat::ticks();
            skipQuietIterations(PumpKind::AfterNap, animationQuietFor(now), static_cast<int32_t>(deadline - now));
            if (static_cast<int32_t>(plat::ticks() - deadline) >= 0) break;
        }
        plat::sleepMs(2);
        bool dispatched = pumpMessage() != 0;
        if (playerMayCut) {
            if (dispatched && coreProcess().appWindow.lastMessage == MsgLButtonUp) return;
            if (skipKeyHeld() || coreProcess().inputSignals.enterReleased || coreRun().playModes.skipMode) return;
        }
        idleStep();
    }
}

// ---------------------------------------------------------------- traps

namespace {

void jumpToTrap(std::string& label) {
    // The swap empties the label, which disarms the trap before the jump, so it fires once. target
    // keeps the text that gotoLabel needs.
    std::string target;
    target.swap(label);
    gotoLabel(target);
}

bool trapKindFires(const ClickTrap& t, int& button) {
    // The left side is tested first: with both requests pending, a trap that takes either button
    // reports 1. Skip mode counts as a left click for traps with inSkipMode set.
    if (t.kind != TrapKind::Right &&
        (coreProcess().inputSignals.advanceRequest || (t.inSkipMode && coreRun().playModes.skipMode))) {
        button = 1;
        return true;
    }
    if (t.kind != TrapKind::Left && coreProcess().inputSignals.rightClickRequest) {
        button = 0;
        return true;
    }
    return false;
}

}  // namespace

void clickTrapCheck() {
    WaitRun& w = interactionRun().waits;
    // A timer trap in force hides the click trap, whether or not the timer is due.
    if (w.timerTrapInForce) {
        TimerTrap& t = w.timerTrap;
        if (t.label.empty() || static_cast<int32_t>(plat::ticks() - t.deadline) < 0) return;
        // A stopped trap doesn't jump when it comes due; its state records that, and the label is
        // kept.
        if (t.state == kTrapArmed) jumpToTrap(t.label);
        else if (t.state == kTrapStopped) t.state = kTrapFiredWhileStopped;
        return;
    }
    ClickTrap& t = w.clickTrap;
    int button = 1;
    if (t.label.empty() || t.state == kTrapFiredWhileStopped || !trapKindFires(t, button)) return;
    // Both requests are used up, so the click that springs the trap doesn't also answer a wait. A
    // trap already marked as fired returned above and leaves the input alone.
    coreProcess().inputSignals.advanceRequest = false;
    coreProcess().inputSignals.rightClickRequest = false;
    interactionSession().waitLoop.lastTrapButton = button;
    if (t.state == kTrapArmed) jumpToTrap(t.label);
    else t.state = kTrapFiredWhileStopped;
}
