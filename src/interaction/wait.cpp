#include "interaction/wait.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/app_window.h"
#include "app/window_proc.h"
#include "graphics/image_load.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/platform.h"
#include "script/executor.h"
#include "script/source.h"

WaitLoop waitLoop;
const char* const kDefaultWaitCursorNames[kWaitCursorCount] = {":l/3,160,2;cursor0.bmp",
                                                               ":l/3,160,2;cursor1.bmp"};

void (*openLookback)() = nullptr;
bool (*rightClickAction)() = nullptr;
void (*writeGlobalFile)() = nullptr;
void (*animationHook)() = nullptr;
void (*playWaitEndSound)(bool page) = nullptr;

void WaitLoop::reset() {
    skipMode = autoMode = false;
    autoClick = 0;
    readTextMode = ctrlAltSkipKey = false;
    autoModeTime = 1000;
    autoSpeedMin = autoSpeedMax = 0;
    for (int n = 0; n < kWaitCursorCount; ++n) {
        TextWaitCursor& c = cursors[n];
        c.image.reset();
        c.imageName = kDefaultWaitCursorNames[n];
        c.absolute = false;
        c.offsetX = c.offsetY = 0;
    }
    clickTrap = ClickTrap{};
    timerTrap = TimerTrap{};
    timerTrapInForce = false;
    timerBase = 0;
    subroutineEntered = resetRequested = gameLoaded = false;
    globalFileWritten = false;
    lrclickResult = 0;
    lastTrapButton = 0;
}

void loadTextWaitCursors(bool defaults) {
    TolerantLoading tolerant;
    for (int n = 0; n < kWaitCursorCount; ++n) {
        TextWaitCursor& c = waitLoop.cursors[n];
        if (defaults) c.imageName = kDefaultWaitCursorNames[n];
        c.image.setName("");
        Surface::load(c.image, c.imageName);
    }
}

void resetWaitsForRun() {
    WaitLoop& w = waitLoop;
    w.clickTrap = ClickTrap{};
    w.timerTrap = TimerTrap{};
    w.timerTrapInForce = false;
    w.skipMode = w.autoMode = false;
    for (TextWaitCursor& c : w.cursors) {
        c.absolute = false;
        c.offsetX = c.offsetY = 0;
    }
    loadTextWaitCursors(true);
}

void placeTextWaitCursor(int cursor, int x, int y, int& cursorX, int& cursorY) {
    const TextWaitCursor& c = waitLoop.cursors[cursor == 1 ? 1 : 0];
    cursorX = c.absolute ? c.offsetX : x + c.offsetX;
    cursorY = c.absolute ? c.offsetY : y + c.offsetY;
}

// ---------------------------------------------------------------- signals and keys

bool keyDownInFront(int key) { return appWindow.inFront && plat::keyHeld(key); }

bool skipKeyHeld() {
    if (!keyDownInFront(plat::KeyControl)) return false;
    return !waitLoop.ctrlAltSkipKey || plat::keyHeld(plat::KeyAlt);
}

bool skipModeOrSkipKey() { return waitLoop.skipMode || skipKeyHeld(); }

bool typedCarriageReturn() {
    return appWindow.lastMessage == MsgChar && inputSignals.lastCharacter == '\r';
}

bool wheelTurnedUp() {
    return appWindow.lastMessage == MsgMouseWheel && inputSignals.lastCharacter > 0;
}

void discardPendingClicks() {
    plat::Event event;
    while (plat::pollEvent(event)) {
        if (event.type == plat::EventType::Text) continue;
        if (event.type == plat::EventType::MouseUp && event.button == plat::ButtonLeft) continue;
        windowProcedure(event);
    }
}

void idleStep() {
    animateCells(plat::ticks());
    if (animationHook) animationHook();
}

namespace {

bool quitting() {
    return executor.quitRequested || executor.restartRequested || waitLoop.resetRequested;
}

// ---------------------------------------------------------------- the cursor

// The display pixels under the cursor, saved while it is drawn.
struct CursorArea {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;

    bool empty() const { return width <= 0 || height <= 0; }
    void save(int x, int y, int w, int h) {
        Surface& d = screen.display;
        left = std::max(x, 0);
        top = std::max(y, 0);
        width = std::min(x + w, std::min(d.width(), screenWidth)) - left;
        height = std::min(y + h, std::min(d.height(), screenHeight)) - top;
        if (!d.live() || d.dib.bitsPerPixel() != 24) width = 0;
        if (empty()) return;
        pixels.resize(static_cast<size_t>(width) * height * 3);
        for (int r = 0; r < height; ++r)
            std::memcpy(&pixels[size_t(r) * width * 3], d.row(top + r) + left * 3, size_t(width) * 3);
    }
    void restore() {
        if (empty()) return;
        Surface& d = screen.display;
        for (int r = 0; r < height; ++r)
            std::memcpy(d.row(top + r) + left * 3, &pixels[size_t(r) * width * 3], size_t(width) * 3);
    }
};

// Advances the cursor's cell when its interval has passed. True when it changed.
bool advanceCursorCell(Surface& s, uint32_t now) {
    if (s.cellCount <= 1 || s.animMode == 3) return false;
    int32_t interval = s.cellDelay;
    if (interval == -1) {
        if (s.cellDelays.empty()) return false;
        interval = s.cellDelays[std::clamp<size_t>(s.cell, 0, s.cellDelays.size() - 1)];
    }
    if (now - s.animStart <= static_cast<uint32_t>(interval)) return false;
    int32_t next = s.cell + s.animStep;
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
    Surface* image = nullptr;
    int x = 0, y = 0;
    CursorArea area;
    bool shown = false;

    void begin(Surface* cursorImage, int cx, int cy) {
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
        image->draw(screen.display, x, y);
        presentDisplay();
        shown = true;
    }
    void takeOff() {
        if (!shown) return;
        area.restore();
        presentDisplay();
        shown = false;
    }
};

bool interrupted() {
    return waitLoop.subroutineEntered || waitLoop.resetRequested || waitLoop.gameLoaded;
}

// A right click in a click or page wait: waits for the button to come up,
// then runs the right-click action. True when the wait must end.
bool rightClickInWait(WaitCursorDrawing& cursor) {
    while (plat::buttonHeld(plat::ButtonRight) && !executor.quitRequested) pumpMessageOrNap();
    inputSignals.rightClickRequest = false;
    if (!rightClickAction) {
        plat::trace("rclick", {});
        return false;
    }
    cursor.takeOff();
    if (rightClickAction() || interrupted()) return true;
    cursor.begin(cursor.image, cursor.x, cursor.y);   // the action may have changed the picture
    return false;
}

}  // namespace

// ---------------------------------------------------------------- the waits

bool textWait(int kind, int x, int y, int cursor, int32_t segmentCharacters) {
    WaitLoop& w = waitLoop;
    w.subroutineEntered = false;
    discardPendingClicks();
    inputSignals.advanceRequest = false;
    inputSignals.rightClickRequest = false;
    if (!w.autoClick && (skipKeyHeld() || w.skipMode)) return false;
    // A wait that ends by itself is not a wait for the player: headless runs
    // must not answer it with a click (which would end auto mode).
    const char* kindName = kind == kWaitPage ? "page" : "click";
    if (w.autoMode || w.autoClick > 0) plat::trace("autowait", {kindName});
    else plat::noteWait(kindName);

    const bool withCursor = kind == kWaitClick || kind == kWaitPage;
    WaitCursorDrawing drawing;
    if (withCursor) drawing.begin(&w.cursors[cursor == 1 ? 1 : 0].image, x, y);

    const uint32_t t0 = plat::ticks();
    w.globalFileWritten = false;
    bool result = false;
    while (!executor.quitRequested) {
        uint32_t elapsed = plat::ticks() - t0;
        if (!w.globalFileWritten && elapsed > 1000) {
            w.globalFileWritten = true;
            if (writeGlobalFile) writeGlobalFile();
        }
        if (w.autoMode) {
            int64_t limit = w.autoModeTime >= 0 ? w.autoModeTime
                                                : -int64_t(w.autoModeTime) * segmentCharacters;
            if (elapsed >= limit) break;
        }
        if (w.autoClick > 0 && elapsed >= static_cast<uint32_t>(w.autoClick)) break;
        bool dispatched = pumpMessageOrNap() != 0;
        if (!w.autoClick) {
            if (inputSignals.advanceRequest) {
                inputSignals.advanceRequest = false;
                break;
            }
            if (skipKeyHeld() || w.skipMode) break;
        }
        if (withCursor && !w.autoClick) {
            if (inputSignals.rightClickRequest || plat::buttonHeld(plat::ButtonRight)) {
                if (rightClickInWait(drawing)) {
                    result = interrupted();
                    break;
                }
                plat::noteWait(kindName);   // back from the action: the player is asked again
            }
            if (dispatched && wheelTurnedUp() && openLookback) {
                openLookback();
                plat::noteWait(kindName);
            }
        }
        idleStep();
        drawing.animate(plat::ticks());
    }
    if (playWaitEndSound && !w.skipMode) playWaitEndSound(kind == kWaitPage);
    drawing.takeOff();
    return result;
}

void timedWait(int32_t duration, bool playerMayCut) {
    discardPendingClicks();
    inputSignals.enterReleased = false;
    const uint32_t deadline = plat::ticks() + static_cast<uint32_t>(std::max(duration, 0));
    while (static_cast<int32_t>(plat::ticks() - deadline) < 0) {
        if (quitting()) return;
        plat::sleepMs(2);
        bool dispatched = pumpMessage() != 0;
        if (playerMayCut) {
            if (dispatched && appWindow.lastMessage == MsgLButtonUp) return;
            if (skipKeyHeld() || inputSignals.enterReleased || waitLoop.skipMode) return;
        }
        idleStep();
    }
}

// ---------------------------------------------------------------- traps

namespace {

void jumpToTrap(std::string& label) {
    std::string target;
    target.swap(label);
    gotoLabel(target);
}

bool trapKindFires(const ClickTrap& t, int& button) {
    const WaitLoop& w = waitLoop;
    if (t.kind != TrapKind::Right &&
        (inputSignals.advanceRequest || (t.inSkipMode && w.skipMode))) {
        button = 1;
        return true;
    }
    if (t.kind != TrapKind::Left && inputSignals.rightClickRequest) {
        button = 0;
        return true;
    }
    return false;
}

}  // namespace

void clickTrapCheck() {
    WaitLoop& w = waitLoop;
    if (w.timerTrapInForce) {
        TimerTrap& t = w.timerTrap;
        if (t.label.empty() || static_cast<int32_t>(plat::ticks() - t.deadline) < 0) return;
        if (t.state == kTrapArmed) jumpToTrap(t.label);
        else if (t.state == kTrapStopped) t.state = kTrapFiredWhileStopped;
        return;
    }
    ClickTrap& t = w.clickTrap;
    int button = 1;
    if (t.label.empty() || t.state == kTrapFiredWhileStopped || !trapKindFires(t, button)) return;
    inputSignals.advanceRequest = false;
    inputSignals.rightClickRequest = false;
    w.lastTrapButton = button;
    if (t.state == kTrapArmed) jumpToTrap(t.label);
    else t.state = kTrapFiredWhileStopped;
}
