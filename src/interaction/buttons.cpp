/*
 * Runs the blocking waits on buttons and paints the number and bar displays. buttonWait serves the
 * button table and the text buttons and returns a numeric code; bExecWait serves a separate list
 * of sprites driven by command strings and returns a name. Both loops pump messages, hit-test the
 * pointer, change the hover look and return at the first condition met, so the order of tests
 * within a pass is their priority. The state they share lives in interactionRun().buttons and must
 * be filled before the wait. Sprite and text looks go through dirty rectangles that refreshDirty
 * composes, while picture buttons are copied straight to the display.
 */
#include "interaction/buttons.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/engine_state.h"
#include "core/input.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/transition.h"
#include "interaction/choice.h"
#include "interaction/interaction_state.h"
#include "interaction/wait.h"
#include "platform/player_extras.h"
#include "platform/platform.h"
#include "script/error.h"
#include "script/executor.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "text/glyph.h"
#include "text/text_display.h"
#include "text/text_state.h"
#include "text/text_window.h"



// Assigning a default struct resets every wait setting, including ones added later, but the two
// report flags lie outside it and need their own line. The button picture, the b-buttons and the
// last clicked text button are left untouched.
void clearButtonTable() {
    ButtonState& B = interactionRun().buttons;
    B.table.clear();
    B.settings = ButtonWaitSettings{};
    B.textButtonCommands.clear();
    B.textButtonsOn = true;
    interactionRun().buttons.reportFunctionKeys = interactionRun().buttons.reportEnter = false;
}

void addButton(const Button& button) {
    // The entry that would bring the table to kMaxButtons is already refused, so it holds at most
    // kMaxButtons - 1.
    if (interactionRun().buttons.table.size() + 1 >= kMaxButtons)
        scriptError("错误", "按钮定义出现溢出情形。有适当的使用btndef命令吗？");
    interactionRun().buttons.table.push_back(button);
}

void addStringButton(int32_t number, int x, int y, int width, int height, const std::string& text) {
    Button b;
    b.number = number;
    b.x = x, b.y = y, b.width = width, b.height = height;
    b.kind = ButtonKind::String;
    b.text = text;
    addButton(b);
}

namespace {

// Any of these requests has to end a wait promptly, so the wait loops and the key-release loop all
// test this.
bool quitting() {
    return scriptProcess().executor.quitRequested || scriptProcess().executor.restartRequested || coreSession().waitInterruption.resetRequested;
}

// Shows the pending changes of the layers at once.
void refreshDirty() {
    // With nothing pending, no composition or transition is run. Callers can therefore call this
    // after every possible change.
    if (dirtyRectEmpty()) return;
    ClipRect r = pendingRect();
    composeScreen(&r);
    runTransition(1, 0, "", &r);
}

void runCommand(const std::string& text) {
    // An empty string means that no command was set, and filtering it here saves every caller the
    // test.
    if (!text.empty()) runSpriteControl(text);
}

PlainSprite* namedSprite(int32_t n) {
    PlainSprite* s = plainSprite(n);
    return s && !s->name.empty() ? s : nullptr;
}

void setSpriteCell(int32_t n, int32_t cell, bool makeVisible) {
    PlainSprite* s = namedSprite(n);
    if (!s) return;
    // Returning early when nothing would change avoids marking the sprite and redrawing it. A
    // hidden sprite already in the right cell still goes on if it is to be made visible; passing
    // false never hides one.
    if (s->picture.cell == cell && (s->visible || !makeVisible)) return;
    s->picture.cell = cell;
    if (makeVisible) s->visible = 1;
    markSpriteDirty(n);
}

// Whether (px, py) hits sprite n's opaque pixels (or its rectangle without the test).
bool spriteHit(int32_t n, int px, int py, bool transparencyTest) {
    // Without the transparency test the answer is yes for any point, so callers must have checked
    // the rectangle first, as both hit tests do.
    if (!transparencyTest) return true;
    PlainSprite* s = namedSprite(n);
    if (!s || !s->picture.live()) return false;
    // The point is converted to the sprite's own coordinates: for a sprite at (100, 50), the
    // pointer at (130, 60) becomes (30, 10). The bounds check is needed because a table button
    // keeps the rectangle from its definition, while the sprite may have moved or changed size
    // since.
    const int lx = px - s->x, ly = py - s->y;
    if (lx < 0 || ly < 0 || lx >= s->picture.cellWidth() || ly >= s->picture.height()) return false;
    return !s->picture.isTransparentAt(lx, ly);
}

// ---------------------------------------------------------------- text buttons

struct Cell {
    int x, y;
};

// The cells of a text button, wrapping at the end of the window's row.
std::vector<Cell> textButtonCells(const TextButton& b) {
    const TextWindow& w = textRun().textWindow;
    // This is the left edge of the last column: origin 20, pitch 24 and 10 columns give 20 + 24 *
    // 9 = 236. A cell starting beyond it wraps.
    const int64_t lastX = int64_t{w.originX} + int64_t{w.pitchX} * (w.columns - 1);
    std::vector<Cell> cells;
    int64_t x = b.startX, y = b.startY;
    // Each cell takes two bytes of text; an odd last byte still gets a cell of its own.
    for (size_t i = 0; i < b.text.size(); i += 2) {
        // The first cell is exempt from wrapping, so the button begins exactly at its start
        // position even if that lies past the last column.
        if (x > lastX && !cells.empty()) {
            x = w.originX;
            y += w.pitchY;
        }
        cells.push_back({static_cast<int>(x), static_cast<int>(y)});
        x += w.pitchX;
    }
    return cells;
}

bool textButtonHit(const TextButton& b, int px, int py) {
    const TextWindow& w = textRun().textWindow;
    // A cell is as wide as the pitch but only as high as the glyph, so gaps between characters
    // belong to the button and gaps between rows do not.
    for (const Cell& c : textButtonCells(b))
        if (px >= c.x && px < int64_t{c.x} + w.pitchX && py >= c.y && py < int64_t{c.y} + w.glyphHeight)
            return true;
    return false;
}

// Draws the button's text again in `colour` into the text layer and marks it.
void drawTextButton(const TextButton& b, int32_t colour) {
    const TextWindow& w = textRun().textWindow;
    const GlyphFont font = pageGlyphFont();
    const std::vector<Cell> cells = textButtonCells(b);
    // The redrawn area has to include the shadow, which may fall on either side depending on its
    // sign, hence the absolute values, plus two pixels of margin.
    const int spreadX = std::abs(graphicsSession().layers.shadowX) + 2, spreadY = std::abs(graphicsSession().layers.shadowY) + 2;
    for (size_t k = 0; k < cells.size(); ++k) {
        // The third byte ends the string. If the text has an odd length, the missing second byte
        // becomes a terminator too, so nothing past the end of the text is read.
        const char bytes[3] = {b.text[2 * k], 2 * k + 1 < b.text.size() ? b.text[2 * k + 1] : '\0', '\0'};
        drawTextChar(font, bytes, cells[k].x, cells[k].y, colour, false);
        // A glyph can be wider than the distance between cells, so the larger of the two is
        // marked.
        addDirtyRect(cells[k].x - spreadX, cells[k].y - spreadY, cells[k].x + std::max(w.pitchX, w.glyphWidth) + spreadX,
                     cells[k].y + w.glyphHeight + spreadY);
    }
}

// The result points into the command list and holds only as long as that list is not changed; null
// means the text button has no command.
const std::string* textButtonCommand(int32_t number) {
    for (const auto& [n, text] : interactionRun().buttons.textButtonCommands)
        if (n == number) return &text;
    return nullptr;
}

// ---------------------------------------------------------------- hover looks

int32_t stringColour(bool highlighted) {
    return highlighted ? interactionSession().choiceState.highlightColour : interactionSession().choiceState.normalColour;
}

void drawStringButton(const Button& b, bool highlighted) {
    // The pixel position is handed over negated in the column and row arguments, so x = 40 is
    // passed as -40.
    int column = -b.x, row = -b.y;
    drawString(b.text, column, row, stringColour(highlighted));
}

// What the pointer is over: an entry of the table, a text button, or nothing.
struct Hovered {
    // The index refers to the table or to the text-button list depending on kind. For None it
    // stays 0, so the defaulted comparison treats two empty results as equal.
    enum Kind { None, Table, Text } kind = None;
    size_t index = 0;
    bool operator==(const Hovered&) const = default;
};

void showLook(const Hovered& h, bool hover) {
    ButtonState& B = interactionRun().buttons;
    if (h.kind == Hovered::Text) {
        // The index was taken at an earlier hit test, so it is checked against the list again
        // before use.
        if (h.index >= textRun().display.textButtons.size()) return;
        const TextButton& t = textRun().display.textButtons[h.index];
        drawTextButton(t, hover ? textRun().textWindow.linkHoverColour : textRun().textWindow.linkColour);
        if (const std::string* c = textButtonCommand(t.number)) {
            // The default command runs first, on entering and on leaving, to undo what another
            // button's command set up; the button's own command then goes on top. Text buttons
            // without a command leave that state alone.
            runCommand(B.settings.defaultCommand);
            if (hover) runCommand(*c);
        }
        return;
    }
    if (h.kind != Hovered::Table || h.index >= B.table.size()) return;
    const Button& b = B.table[h.index];
    switch (b.kind) {
    case ButtonKind::Image:
        // Only the hover look needs the button picture. Leaving the button restores from the
        // composition, which works without one.
        if (hover && !B.image.live()) break;
        // Hovering copies from the picture at the button's source position; leaving copies the
        // composition from the button's own place. The hover look is drawn on the display alone,
        // so the composition still holds the original pixels.
        graphicsSession().screen.display.blitFrom(b.x, b.y, b.width, b.height, hover ? &B.image.surface : &graphicsSession().screen.composition,
                                hover ? b.sourceX : b.x, hover ? b.sourceY : b.y);
        presentDisplay();
        break;
    case ButtonKind::Sprite: setSpriteCell(b.sprite, hover ? 1 : 0, false); break;
    case ButtonKind::CellSprite: {
        PlainSprite* s = namedSprite(b.sprite);
        if (!hover) setSpriteCell(b.sprite, 0, false);
        else if (s && s->picture.cellCount > 1) setSpriteCell(b.sprite, 1, false);
        runCommand(B.settings.defaultCommand);
        if (hover) runCommand(b.command);
        break;
    }
    case ButtonKind::String: drawStringButton(b, hover); break;
    }
}

void changeHover(Hovered& current, const Hovered& next) {
    // Mouse moves within the same button end here, so its commands and redraws are not repeated.
    if (current == next) return;
    // The old look is removed before the new one is drawn, since overlapping buttons would
    // otherwise wipe out the fresh hover look. One refresh after both shows the sprite changes
    // together.
    showLook(current, false);
    current = next;
    showLook(current, true);
    refreshDirty();
    // Text and string buttons are read aloud as they are reached.
    const ButtonState& B = interactionRun().buttons;
    if (next.kind == Hovered::Table && next.index < B.table.size() && B.table[next.index].kind == ButtonKind::String)
        plat::speak(B.table[next.index].text, true);
    else if (next.kind == Hovered::Text && next.index < textRun().display.textButtons.size())
        plat::speak(textRun().display.textButtons[next.index].text, true);
}

Hovered hitTest(int px, int py) {
    const ButtonState& B = interactionRun().buttons;
    const ButtonWaitSettings& S = B.settings;
    Hovered found;
    // The search does not stop at the first hit, so the last matching entry wins. Text buttons are
    // tested after the table and take precedence over it.
    for (size_t i = 0; i < B.table.size(); ++i) {
        const Button& b = B.table[i];
        // Numbers up to and including the mask are skipped: with a mask of 10, button 10 cannot be
        // hit and button 11 can.
        if (b.number <= S.mask || !b.contains(px, py)) continue;
        const bool sprite = b.kind == ButtonKind::Sprite || b.kind == ButtonKind::CellSprite;
        if (sprite && !spriteHit(b.sprite, px, py, S.transparencyTest)) continue;
        found = {Hovered::Table, i};
    }
    if (B.textButtonsOn) {
        const std::vector<TextButton>& t = textRun().display.textButtons;
        for (size_t i = 0; i < t.size(); ++i)
            if (t[i].number > S.mask && textButtonHit(t[i], px, py)) found = {Hovered::Text, i};
    }
    return found;
}

int32_t hoveredNumber(const Hovered& h) {
    if (h.kind == Hovered::Table && h.index < interactionRun().buttons.table.size()) return interactionRun().buttons.table[h.index].number;
    if (h.kind == Hovered::Text && h.index < textRun().display.textButtons.size())
        return textRun().display.textButtons[h.index].number;
    // Pointing at nothing gives 0, which is why a click beside all buttons is reported as 0. A
    // button numbered 0 cannot be told apart from that.
    return 0;
}

// ---------------------------------------------------------------- keys

// Waits until the key is released or 125 ms have passed.
void awaitKeyRelease(int key) {
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32. The 125 ms limit lets a key that is held down report again instead of blocking the
    // wait.
    const uint32_t t = plat::ticks();
    while (plat::keyHeld(key) && plat::ticks() - t < 125 && !quitting()) pumpMessageOrNap();
}

// The key is down (window in front); then waits for its release.
bool keyPressed(int key) {
    if (!keyDownInFront(key)) return false;
    awaitKeyRelease(key);
    return true;
}

bool shiftCPressed() {
    // Only the release of the letter is awaited, so with Shift still held another C copies again.
    if (!keyDownInFront('c') || !plat::keyHeld(plat::KeyShift)) return false;
    awaitKeyRelease('c');
    return true;
}

// The key results of the button wait; nullopt when no reported key is down.
std::optional<int32_t> keyResult() {
    const ButtonState& B = interactionRun().buttons;
    const ButtonWaitSettings& S = B.settings;
    // This comes first so that Shift+C is not also reported as the plain C key (53) when getzxc is
    // on. Copying does not end the wait.
    if (shiftCPressed()) {
        copyPageTextToClipboard();
        return std::nullopt;
    }
    if (coreProcess().switches.useEscSpace && keyPressed(plat::KeyEscape)) {
        if (!S.escapeMovesPointer) return -10;
        plat::warpMouse(S.escapeX, S.escapeY);
        // The key has been used up by moving the pointer, and an empty result lets the wait go on.
        return std::nullopt;
    }
    if (coreProcess().switches.useEscSpace && !S.spaceClicks && keyPressed(plat::KeySpace)) return 11;
    if ((S.getPage || S.getPageUp) && keyPressed(plat::KeyPageUp)) return 12;
    if (S.getPage && keyPressed(plat::KeyPageDown)) return 13;
    if (S.getEnter && keyPressed(plat::KeyReturn)) return 19;
    if (S.getTab && keyPressed(plat::KeyTab)) return 20;
    // The loop relies on the twelve function-key codes being consecutive. F5 has k = 4 and gives
    // 25.
    if (S.getFunction)
        for (int k = 0; k < 12; ++k)
            if (keyPressed(plat::KeyF1 + k)) return 21 + k;
    if (S.getCursor) {
        // The order fixes the results: 40 up, 41 right, 42 down, 43 left.
        static constexpr int kArrows[4] = {plat::KeyUp, plat::KeyRight, plat::KeyDown, plat::KeyLeft};
        for (int k = 0; k < 4; ++k)
            if (keyPressed(kArrows[k])) return 40 + k;
    }
    if (S.getInsert && keyPressed(plat::KeyInsert)) return 50;
    if (S.getZxc) {
        if (keyPressed('z')) return 51;
        if (keyPressed('x')) return 52;
        if (keyPressed('c')) return 53;
    }
    return std::nullopt;
}

// Up and Down move the pointer to the previous or next button placed on the
// screen (x and y above 0).
void moveToNeighbour(int step, int& target) {
    // target is a position in the filtered list built here, not an index into the table.
    const std::vector<Button>& t = interactionRun().buttons.table;
    std::vector<size_t> placed;
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].x > 0 && t[i].y > 0) placed.push_back(i);
    if (placed.empty()) return;
    const int n = static_cast<int>(placed.size());
    // A negative target means no step has been made yet: Down starts at the first button, Up at
    // the last. Adding n before the second modulo keeps the result from going negative: with n =
    // 3, stepping up from 0 gives (-1 + 3) % 3 = 2.
    target = target < 0 ? (step > 0 ? 0 : n - 1) : ((target + step) % n + n) % n;
    const Button& b = t[placed[target]];
    int px = b.x, py = b.y;
    const bool sprite = b.kind == ButtonKind::Sprite || b.kind == ButtonKind::CellSprite;
    // A sprite's corner may be transparent and would then not count as a hit, so the rectangle is
    // scanned row by row for the first opaque pixel. If there is none, the corner is used.
    if (sprite && interactionRun().buttons.settings.transparencyTest) {
        bool found = false;
        for (int y = b.y; y < b.y + b.height && !found; ++y)
            for (int x = b.x; x < b.x + b.width && !found; ++x)
                if (spriteHit(b.sprite, x, y, true)) px = x, py = y, found = true;
    }
    plat::warpMouse(px, py);
}

bool textModeSkips() {
    // Skip mode alone does not count while a nonzero autoClick is set, but a held skip key always
    // does.
    return (coreRun().playModes.skipMode && !interactionSession().waitLoop.autoClick) || skipKeyHeld();
}

// The last message stays stored after it was handled, so without the dispatched test one wheel
// turn would be seen again on passes that had no message.
bool wheelMessage(bool dispatched) { return dispatched && coreProcess().appWindow.lastMessage == MsgMouseWheel; }

// Throws away pending clicks and typed characters and clears the requests; in
// text mode pending releases are dispatched so that they end skip and auto mode.
void settleInput(bool textMode) {
    if (textMode) {
        while (pumpMessage()) {
        }
    } else {
        discardPendingClicks();
    }
    // The requests are cleared last because the messages pumped above can set them again.
    coreProcess().inputSignals.advanceRequest = false;
    coreProcess().inputSignals.rightClickRequest = false;
    coreProcess().inputSignals.middleClickRequest = false;
}

void onceAfterOneSecond(bool& written, uint32_t elapsed) {
    // The flag belongs to the caller's wait, so the write happens once per wait and only after
    // more than 1000 ms; clicking quickly through buttons causes none.
    if (written || elapsed <= 1000) return;
    written = true;
    coreProcess().saves->writePersistentFiles();
}

bool timedOut(int32_t timeout, bool waitsVoice, uint32_t elapsed) {
    // The sign is tested before the cast, which would turn -1 into a huge unsigned time. A timeout
    // of 0 is due immediately.
    if (timeout < 0 || elapsed < static_cast<uint32_t>(timeout)) return false;
    // With the voice flag set, a time-out that is due is held back until the voice has stopped.
    return !waitsVoice || !coreProcess().sound->voicePlaying();
}

int32_t runButtonWait(ButtonWaitMode mode, uint32_t start) {
    const plat::PadKeyWait padKeys;
    ButtonState& B = interactionRun().buttons;
    const ButtonWaitSettings& S = B.settings;
    WaitLoop& w = interactionSession().waitLoop;
    const bool textMode = mode == ButtonWaitMode::Text;

    if (mode == ButtonWaitMode::Plain && !interactionSession().rightClick.keepTextWindow) hideTextWindow();
    // Plain and Select waits switch skip mode off. Text waits leave it on, because skipping is one
    // of the things that ends them.
    if (!textMode) coreRun().playModes.skipMode = false;
    settleInput(textMode);

    bool anyCellSprite = false;
    for (const Button& b : B.table) {
        // Every sprite button starts visible and in cell 0, so the first hover change begins from
        // a known look.
        if (b.kind == ButtonKind::Sprite || b.kind == ButtonKind::CellSprite) setSpriteCell(b.sprite, 0, true);
        anyCellSprite = anyCellSprite || b.kind == ButtonKind::CellSprite;
    }
    if (B.textButtonsOn)
        for (const TextButton& t : textRun().display.textButtons) drawTextButton(t, textRun().textWindow.linkColour);
    // One run of the default command sets the same state as leaving a command button, before the
    // first refresh shows it.
    if (anyCellSprite) runCommand(S.defaultCommand);
    refreshDirty();
    for (const Button& b : B.table)
        if (b.kind == ButtonKind::String) drawStringButton(b, false);

    // Skipping ends the wait here, after the buttons were drawn but before a branch or wait is
    // announced.
    if (textMode && textModeSkips()) return 0;
    {
        // A button wait is a branch point: the plain click, then each button.
        std::vector<plat::BranchOption> options(1);
        options[0].plain = true;
        // The plain click holds option 0, so table entry i becomes option i + 1. Each option aims
        // at the button's centre: x = 100 and width 41 give 120.
        for (const Button& b : B.table) options.push_back({b.x + b.width / 2, b.y + b.height / 2, false});
        plat::noteBranch("button", options, scriptStateFingerprint());
    }
    plat::noteWait("button");

    // The snapshot must follow the line above that switches skip mode off; taken earlier, it would
    // make getskipoff report a change straight away.
    const bool skipAtStart = coreRun().playModes.skipMode, autoAtStart = coreRun().playModes.autoMode;
    // Unless modeLark is set, the first pass acts as if the pointer had moved, so a button already
    // under it lights up without any motion.
    bool pointerMoved = !coreProcess().switches.modeLark;
    bool globalWritten = false;
    Hovered hovered;
    int keyTarget = -1;
    // Starting one second in the past lets the first arrow press act at once; later steps are at
    // least 125 ms apart.
    uint32_t lastStep = start - 1000;
    for (;;) {
        if (S.getSkipOff) {
            if (coreRun().playModes.skipMode != skipAtStart) return -60;
            if (coreRun().playModes.autoMode != autoAtStart) return -61;
        }
        if (quitting() || (textMode && textModeSkips())) return 0;
        const uint32_t elapsed = plat::ticks() - start;
        onceAfterOneSecond(globalWritten, elapsed);
        if (timedOut(S.timeout, S.timeoutWaitsVoice, elapsed)) {
            coreProcess().saves->writePersistentFiles();
            // With the wheel switched on, -2 already means a wheel turn, so a time-out is reported
            // as -5.
            return coreProcess().switches.useWheel ? -5 : -2;
        }
        if (textMode && coreRun().playModes.autoMode && !coreProcess().sound->voicePlaying()) {
            // A value of 0 or more is a fixed time, a negative one a time per character: -50 with
            // 30 characters gives 1500 ms.
            const int64_t limit = w.autoModeTime >= 0 ? w.autoModeTime
                                                       : -int64_t{w.autoModeTime} * textRun().display.segmentCharacters;
            if (elapsed >= limit) return 0;
        }
        if (textMode && w.autoClick > 0 && elapsed >= static_cast<uint32_t>(w.autoClick)) return 0;

        const bool dispatched = pumpMessageOrNap() != 0;
        if (dispatched && coreProcess().appWindow.lastMessage == MsgMouseMove) pointerMoved = true;
        if (pointerMoved) {
            pointerMoved = false;
            int px = 0, py = 0;
            plat::pointerPosition(px, py);
            // A limit of 0 turns the area test off. It runs before the hover change, so a pointer
            // beyond the limit lights no button.
            if ((S.areaLimit > 0 && py >= S.areaLimit) || (S.areaLimit < 0 && py > -S.areaLimit)) return -4;
            changeHover(hovered, hitTest(px, py));
        }
        // With getcursor on, Up and Down are results of the wait and must not move the pointer as
        // well.
        if (!S.getCursor) {
            const uint32_t now = plat::ticks();
            const int step = keyDownInFront(plat::KeyUp) ? -1 : keyDownInFront(plat::KeyDown) ? 1 : 0;
            if (step && now - lastStep >= 125) {
                lastStep = now;
                moveToNeighbour(step, keyTarget);
            }
        }
        if (std::optional<int32_t> key = keyResult()) return *key;
        const bool pressed = coreProcess().appWindow.inFront && plat::buttonHeld(plat::ButtonLeft);
        // Deciding on the press also ends the wait beside the buttons, with 0. The next test, for
        // presses on nothing, therefore matters only while this setting is off.
        if (pressed && S.pressDecides) return hoveredNumber(hovered);
        if (pressed && S.pressOnNothing && hovered.kind == Hovered::None) return 0;
        if (coreProcess().inputSignals.advanceRequest) {
            // The request is consumed here; left set, it would still be pending for whatever looks
            // at it next.
            coreProcess().inputSignals.advanceRequest = false;
            // Remembered as an index, not a number, so that erasetextbtn can find the entry after
            // the wait is over.
            if (hovered.kind == Hovered::Text) B.lastTextButton = static_cast<int32_t>(hovered.index);
            return hoveredNumber(hovered);
        }
        if (coreProcess().switches.useWheel && wheelMessage(dispatched)) return coreProcess().inputSignals.wheelDelta > 0 ? -2 : -3;
        if (coreProcess().inputSignals.rightClickRequest) {
            coreProcess().inputSignals.rightClickRequest = false;
            return -1;
        }
        if (S.getMiddleClick && coreProcess().inputSignals.middleClickRequest) {
            coreProcess().inputSignals.middleClickRequest = false;
            return -70;
        }
        if (hovered.kind != Hovered::None) {
            const int32_t n = hoveredNumber(hovered);
            if (n >= S.hoverMin && n <= S.hoverMax) return n;
        }
        idleStep();
    }
}

}  // namespace

int32_t buttonWait(ButtonWaitMode mode) {
    // The time is taken outside the loop function, so all of its return paths are measured, setup
    // included. The same start value also drives the time-outs.
    const uint32_t start = plat::ticks();
    const int32_t result = runButtonWait(mode, start);
    interactionRun().buttons.lastWaitTime = static_cast<int32_t>(plat::ticks() - start);
    return result;
}

void eraseLastTextButton() {
    const int32_t i = interactionRun().buttons.lastTextButton;
    // The index dates from an earlier wait and the list may have been shortened since, in which
    // case nothing is drawn.
    if (i < 0 || static_cast<size_t>(i) >= textRun().display.textButtons.size()) return;
    drawTextButton(textRun().display.textButtons[i], textRun().textWindow.linkColour);
    refreshDirty();
}

void copyPageTextToClipboard() { plat::setClipboardText(textRun().lookback.current + "\n"); }

// ---------------------------------------------------------------- the b-commands

namespace {

// The b-button under the pointer (-1: none), later entries winning.
int bHitTest(int px, int py) {
    const BButtonTable& T = interactionRun().buttons.b;
    int found = -1;
    for (size_t i = 0; i < T.buttons.size(); ++i) {
        PlainSprite* s = namedSprite(T.buttons[i].sprite);
        // Hidden sprites cannot be hit. Unlike table buttons, b-buttons use the sprite's current
        // position, so they follow a sprite that moves.
        if (!s || !s->visible || !s->picture.live()) continue;
        if (px < s->x || py < s->y || px >= int64_t{s->x} + s->picture.cellWidth() ||
            py >= int64_t{s->y} + s->picture.height())
            continue;
        if (spriteHit(T.buttons[i].sprite, px, py, T.transparencyTest)) found = static_cast<int>(i);
    }
    return found;
}

void showBHover(int hovered) {
    const BButtonTable& T = interactionRun().buttons.b;
    // All other buttons get their normal command first and the hover command comes last, so it
    // prevails where commands affect the same sprite. With -1 every button is set to normal and
    // the no-hover command runs.
    for (size_t i = 0; i < T.buttons.size(); ++i)
        if (static_cast<int>(i) != hovered) runCommand(T.buttons[i].normal);
    if (hovered >= 0) runCommand(T.buttons[hovered].hover);
    else runCommand(T.noHoverCommand);
    refreshDirty();
}

std::optional<std::string> bKeyResult() {
    struct Named {
        int key;
        const char* name;
    };
    static constexpr Named kKeys[] = {
        {plat::KeyControl, "CTRL"}, {plat::KeyPageUp, "PAGEUP"}, {plat::KeyPageDown, "PAGEDOWN"},
        {plat::KeyShift, "SHIFT"},  {plat::KeyEscape, "ESC"},    {plat::KeySpace, "SPACE"},
        {plat::KeyReturn, "RETURN"},
    };
    // The first match in array order wins, so with Control and Space both down the result is CTRL.
    // These keys are reported without any switch being set; only the arrows need bcursor.
    for (const Named& k : kKeys)
        if (keyPressed(k.key)) return std::string(k.name);
    for (int k = 0; k < 12; ++k)
        if (keyPressed(plat::KeyF1 + k)) return "F" + std::to_string(k + 1);
    if (interactionRun().buttons.b.cursorKeys) {
        static constexpr Named kArrows[] = {
            {plat::KeyUp, "UP"}, {plat::KeyDown, "DOWN"}, {plat::KeyLeft, "LEFT"}, {plat::KeyRight, "RIGHT"}};
        for (const Named& k : kArrows)
            if (keyPressed(k.key)) return std::string(k.name);
    }
    return std::nullopt;
}

std::string runBExecWait(int32_t& number) {
    const plat::PadKeyWait padKeys;
    BButtonTable& T = interactionRun().buttons.b;
    // The number stays -1 unless a button is clicked, so callers can use it after any outcome.
    number = -1;
    settleInput(false);
    int hovered = -1;
    // Running the commands for no hovered button gives all b-buttons their normal look before the
    // first pass.
    showBHover(hovered);
    plat::noteWait("button");
    const uint32_t start = plat::ticks();
    bool pointerMoved = !coreProcess().switches.modeLark, pressShown = false, globalWritten = false;
    // Reports a click on sprite 12 as S12 and passes 12 out through number.
    auto clicked = [&](int i) {
        number = T.buttons[i].sprite;
        return "S" + std::to_string(number);
    };
    for (;;) {
        // A quit or restart request looks like a click beside the buttons to the caller.
        if (quitting()) return "LCLICK";
        if (coreRun().playModes.skipMode) {
            // The mode is switched off as it is reported, or the next bexec would return SKIP
            // again at once. Auto mode is treated the same way.
            coreRun().playModes.skipMode = false;
            return "SKIP";
        }
        if (coreRun().playModes.autoMode) {
            coreRun().playModes.autoMode = false;
            return "AUTO";
        }
        const uint32_t elapsed = plat::ticks() - start;
        onceAfterOneSecond(globalWritten, elapsed);
        if (timedOut(T.timeout, T.timeoutWaitsVoice, elapsed)) return "TIMEOUT";
        const bool dispatched = pumpMessageOrNap() != 0;
        if (dispatched && coreProcess().appWindow.lastMessage == MsgMouseMove) pointerMoved = true;
        if (pointerMoved) {
            pointerMoved = false;
            int px = 0, py = 0;
            plat::pointerPosition(px, py);
            const int next = bHitTest(px, py);
            if (next != hovered) {
                hovered = next;
                // Reaching another button rearms the pressed look, so dragging with the button
                // held shows it there too.
                pressShown = false;
                showBHover(hovered);
            }
        }
        if (std::optional<std::string> key = bKeyResult()) return *key;
        const bool pressed = coreProcess().appWindow.inFront && plat::buttonHeld(plat::ButtonLeft);
        // The press is polled on every pass, and the flag keeps the pressed command from running
        // again while the button is held.
        if (pressed && hovered >= 0 && !pressShown) {
            pressShown = true;
            runCommand(T.buttons[hovered].pressed);
            refreshDirty();
            // The pressed look has already been shown by now, so it is visible even when the press
            // itself decides.
            if (T.pressDecides) return clicked(hovered);
        }
        if (coreProcess().inputSignals.advanceRequest) {
            coreProcess().inputSignals.advanceRequest = false;
            return hovered >= 0 ? clicked(hovered) : "LCLICK";
        }
        if (coreProcess().inputSignals.rightClickRequest) {
            coreProcess().inputSignals.rightClickRequest = false;
            return "RCLICK";
        }
        if (coreProcess().inputSignals.middleClickRequest) {
            coreProcess().inputSignals.middleClickRequest = false;
            return "MCLICK";
        }
        // The wheel is always reported here; the usewheel switch concerns buttonWait only.
        if (wheelMessage(dispatched)) return coreProcess().inputSignals.wheelDelta > 0 ? "WHEELUP" : "WHEELDOWN";
        idleStep();
    }
}

}  // namespace

std::string bExecWait(int32_t& number) {
    const uint32_t start = plat::ticks();
    std::string result = runBExecWait(number);
    interactionRun().buttons.lastWaitTime = static_cast<int32_t>(plat::ticks() - start);
    return result;
}

// ---------------------------------------------------------------- numbers and bars

namespace {

void fillClipped(Surface& target, const ClipRect& r, int64_t x, int64_t y, int64_t w, int64_t h, int32_t colour) {
    const int64_t left = std::max<int64_t>({x, r.left, 0});
    const int64_t top = std::max<int64_t>({y, r.top, 0});
    // All edges are inclusive, so the last column is x + w - 1. With x = -5, w = 20 and a clip
    // starting at 0, columns 0 to 14 are filled; an empty intersection leaves right below left and
    // the loops do nothing.
    const int64_t right = std::min<int64_t>({x + w - 1, r.right, target.width() - 1});
    const int64_t bottom = std::min<int64_t>({y + h - 1, r.bottom, target.height() - 1});
    const uint8_t blue = colour & 0xFF, green = (colour >> 8) & 0xFF, red = (colour >> 16) & 0xFF;
    for (int64_t row = top; row <= bottom; ++row) {
        // Pixels are three bytes in the order blue, green, red, so this works only on 24-bit
        // surfaces; drawButtonDisplays checks that beforehand.
        uint8_t* p = target.row(static_cast<int>(row)) + 3 * left;
        for (int64_t col = left; col <= right; ++col, p += 3) p[0] = blue, p[1] = green, p[2] = red;
    }
}

void drawNumber(Surface& target, const ClipRect& r, const NumberSlot& n) {
    // The width limit is half the glyph limit because the font below is created at twice the
    // width.
    if (n.width < 1 || n.height < 1 || n.width > kMaxGlyphSize / 2 || n.height > kMaxGlyphSize) return;
    char text[16];
    // Short values are padded on the left: 7 becomes two spaces and a 7, which keeps numbers
    // right-aligned. The buffer has room for the longest 32-bit value, 11 characters with its
    // sign.
    std::snprintf(text, sizeof text, "%3d", n.value);
    // A half-width character fills half of a glyph cell.
    const GlyphFont font = createGlyphFont(kDefaultFaceName, 2 * n.width, n.height, false, false);
    for (int i = 0; text[i]; ++i) {
        const char bytes[2] = {text[i], '\0'};
        const uint8_t* coverage = glyphCoverage(font, bytes);
        if (!coverage) return;
        // Each character advances by the half width, not by the full width of the glyph cell it
        // was drawn in.
        blendCoverage(target, r, coverage, font.width, font.height, n.x + i * n.width, n.y, n.colour,
                      GlyphShadow::None);
    }
}

}  // namespace

void drawButtonDisplays(Surface& target, const ClipRect& r) {
    // A surface that is missing or has another pixel depth is left as it is.
    if (!target.live() || target.dib.bitsPerPixel() != 24) return;
    // Bars are painted first, so a number placed over a bar stays readable.
    for (const BarSlot& b : interactionRun().buttons.bars) {
        if (b.used && b.filled() > 0) fillClipped(target, r, b.x, b.y, b.filled(), b.height, b.colour);
    }
    for (const NumberSlot& n : interactionRun().buttons.numbers)
        if (n.used) drawNumber(target, r, n);
}
