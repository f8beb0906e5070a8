/*
 * Runs a modal viewer over the stored text pages and draws a single page for it. Opening keeps a
 * copy of the display. A shown page is built on the display from the window look, the typeset text
 * and the buttons, and a copy without buttons is kept so that a hover change redraws just the
 * buttons. A loop turns messages, the pointer position and held keys into paging or leaving.
 * Closing puts the first copy back and hides the configured sprites. The copies live in the
 * session's LookbackViewer, and the copying works on 24-bit surfaces.
 */
#include "text/lookback.h"

#include <algorithm>
#include <cstring>

#include "core/coords.h"
#include "core/engine_state.h"
#include "core/input.h"
#include "graphics/graphics_state.h"
#include "graphics/image_load.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/transition.h"
#include "platform/platform.h"
#include "script/executor.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "text/glyph.h"
#include "text/text_display.h"
#include "text/text_state.h"
#include "text/text_window.h"

// In the order of LookbackButton, since its values index this array.
const char* const kDefaultLookbackButtonNames[kLookbackButtonCount] = {"uoffcur.bmp", "uoncur.bmp",
                                                                       "doffcur.bmp", "doncur.bmp"};

void loadLookbackButtons() {
    LookbackViewer& v = textSession().lookbackViewer;
    if (v.buttonsLoaded) return;
    // Set before loading, so a picture that fails is not tried again for each page. lookbackbutton
    // clears the flag after it changes the names.
    v.buttonsLoaded = true;
    TolerantLoading tolerant;
    for (int i = 0; i < kLookbackButtonCount; ++i) {
        v.buttons[i].setName("");
        Picture::load(v.buttons[i], v.buttonNames[i]);
    }
}

namespace {

// The display as it was when the viewer opened, and the current page before
// its buttons were drawn.

bool is24(const Surface& s) { return s.live() && s.dib.bitsPerPixel() == 24; }

ClipRect windowRect() { return windowStringLayout().clip; }

// Copies r (inclusive, clamped to both pictures) from one 24-bit picture to another.
void copyRect(Surface& to, const Surface& from, ClipRect r) {
    // A surface that is not live or has another depth makes the copy do nothing.
    if (!is24(to) || !is24(from)) return;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min({r.right, to.width() - 1, from.width() - 1});
    r.bottom = std::min({r.bottom, to.height() - 1, from.height() - 1});
    // An empty overlap has to stop here, as a negative width would become a huge byte count in
    // size_t.
    if (r.left > r.right || r.top > r.bottom) return;
    // Both edges belong to the rectangle: columns 10 to 19 are 10 pixels, so 30 bytes a row.
    const size_t bytes = static_cast<size_t>(r.right - r.left + 1) * 3;
    for (int y = r.top; y <= r.bottom; ++y) std::memcpy(to.row(y) + r.left * 3, from.row(y) + r.left * 3, bytes);
}

// A copy of a 24-bit picture (same size), made at the first use and reused.
void keepCopy(Surface& copy, const Surface& of) {
    if (!is24(of)) return;
    // The copy is made anew when its size no longer matches; otherwise its memory is used again.
    if (!is24(copy) || copy.width() != of.width() || copy.height() != of.height())
        copy.create(of.width(), of.height(), 24);
    copyRect(copy, of, {0, 0, of.width() - 1, of.height() - 1});
}

// The window rectangle of the display gets the composed picture with the
// window look and no text. The composition is put back afterwards.
void drawWindowLook() {
    Surface& savedComposition = textSession().lookbackViewer.savedComposition;
    keepCopy(savedComposition, graphicsSession().screen.composition);
    WindowLayer& layer = graphicsRun().windowLayer;
    // The layer's real state is put aside while composeScreen is made to see a shown window with
    // hidden text, and it comes back right after.
    const bool shown = layer.shown, hidden = layer.textHidden;
    layer.shown = true;
    layer.textHidden = true;
    const ClipRect r = windowRect();
    composeScreen(&r);
    layer.shown = shown;
    layer.textHidden = hidden;
    // The display has to take the rectangle before the saved composition overwrites it. Copying r
    // back is enough, because the composition was asked for r alone.
    copyRect(graphicsSession().screen.display, graphicsSession().screen.composition, r);
    copyRect(graphicsSession().screen.composition, savedComposition, r);
}

// Typesets page text onto the display the way the display loop laid it out:
// two bytes a cell, line ends and '\' start a new row, "(base/ruby)" draws the
// ruby over its base, all in the lookback colour.
class PageDrawer {
public:
    void draw(const std::string& text);

private:
    // The members take the window, font and colour settings when the object is made.
    // drawLookbackPage makes a new one for each page, so no setting outlives a drawing.
    const TextWindow& w_ = textRun().textWindow;
    bool vertical_ = textRun().textWindow.vertical;
    GlyphFont font_ = pageGlyphFont();
    ClipRect clip_ = windowRect();
    int32_t colour_ = textSession().lookbackViewer.colour;
    GlyphShadow shadow_ = graphicsRun().windowLayer.shadow ? GlyphShadow::Offset : GlyphShadow::None;
    int dx_ = graphicsSession().layers.shadowDistanceSet ? graphicsSession().layers.shadowX : 1;
    int dy_ = graphicsSession().layers.shadowDistanceSet ? graphicsSession().layers.shadowY : 0;
    int row_ = 0, x_ = 0, y_ = 0;

    int pitch() const { return vertical_ ? w_.pitchY : w_.pitchX; }
    // A reference, so that callers can move the pen along the writing direction without asking
    // which one it is.
    int& along() { return vertical_ ? y_ : x_; }
    void startLine(const char* line);
    void cell(const char* p);
};

// A "(" that opens a ruby: a '/' follows on its line, then ')' or the end of
// the line.
bool findRuby(const char* open, const char*& slash, const char*& close) {
    slash = nullptr;
    const char* q = open + 1;
    // Two-byte characters are stepped over whole, so a second byte equal to '\' does not end the
    // line. The test of q[1] keeps the step from passing the terminator.
    for (; *q && *q != '\n' && *q != '\\'; q += isLeadByte(*q) && q[1] ? 2 : 1) {
        if (!slash && *q == '/') slash = q;
        else if (slash && *q == ')') break;
    }
    // Without a ')' this is the line break, '\' or terminator where the search stopped. A ')'
    // ahead of the '/' is ignored.
    close = q;
    return slash != nullptr;
}

void PageDrawer::startLine(const char* line) {
    cellPosition(0, row_, x_, y_);
    const size_t length = std::strcspn(line, "\n\\");
    // With RubyMarkedLines the test covers this row alone, up to its line break or '\'.
    const bool rubyLine = textSession().glyphSettings.rubyMode == RubyEveryLine ||
                          (textSession().glyphSettings.rubyMode == RubyMarkedLines && std::memchr(line, '(', length));
    if (!rubyLine) return;
    // Makes room for the ruby. With RubyMarkedLines the row distance itself grows by the ruby
    // height: origin 10, row 2, pitch 30 and ruby height 12 give 10 + 2 * 42 + 12 = 106. In the
    // other horizontal case the row moves down by pitch less glyph height, so 6 for 30 and 24.
    if (vertical_) x_ = coords::sat(x_ + int64_t{w_.glyphWidth} - w_.pitchX);
    else if (textSession().glyphSettings.rubyMode == RubyMarkedLines)
        y_ = coords::sat(w_.originY + int64_t{row_} * (int64_t{w_.pitchY} + rubyGlyphHeight()) + rubyGlyphHeight());
    else
        y_ = coords::sat(y_ + int64_t{w_.pitchY} - w_.glyphHeight);
}

// The indent filler the display loop records for each indented column.
bool isFiller(const char* p) { return p[0] == '\x81' && p[1] == '\x40'; }

void PageDrawer::cell(const char* p) {
    // A cell that does not fit whole is left out without an error: at x 100 and width 24 the last
    // column, 123, must not exceed the clip's right edge. The sums are 64-bit so that far
    // positions cannot overflow.
    const bool inside = x_ >= clip_.left && y_ >= clip_.top && int64_t{x_} + font_.width - 1 <= clip_.right &&
                        int64_t{y_} + font_.height - 1 <= clip_.bottom;
    if (inside && p[1] && !isFiller(p)) {
        const uint8_t* coverage = glyphCoverage(font_, p);
        if (coverage)
            blendCoverage(graphicsSession().screen.display, clip_, coverage, font_.width, font_.height, x_, y_, colour_, shadow_,
                          dx_, dy_);
    }
    // The pen moves even when nothing was drawn, so fillers and clipped cells keep their place.
    along() = coords::add(along(), pitch());
}

void PageDrawer::draw(const std::string& text) {
    const char* p = text.c_str();
    startLine(p);
    while (*p) {
        if (*p == '\n' || *p == '\\') {
            ++p;
            ++row_;
            startLine(p);
            continue;
        }
        const char* slash = nullptr;
        const char* close = nullptr;
        if (*p != '(' || !findRuby(p, slash, close)) {
            cell(p);
            p += p[1] ? 2 : 1;
            continue;
        }
        // The base is spread when the ruby is wider, as the display loop did.
        const int baseBytes = static_cast<int>(slash - p - 1);
        // Bytes become cells, and close - slash counts the '/' too: a base of 4 bytes gives (4 +
        // 1) / 2 = 2 and a ruby of 10 bytes gives 11 / 2 = 5. With ruby width 12 and pitch 24 the
        // ruby needs 60 pixels and the base 48, so the widening is 12, half on each side.
        const int b = (baseBytes + 1) / 2, r = static_cast<int>(close - slash) / 2;
        const int64_t extent = int64_t{r} * (vertical_ ? rubyGlyphHeight() : rubyGlyphWidth());
        const int widening =
            coords::sat(std::max<int64_t>(0, extent - int64_t{b} * (vertical_ ? w_.glyphHeight : w_.pitchX)));
        // Taken before the widening moves the pen, because the ruby starts at the unwidened edge
        // and spans base and widening together.
        const int baseX = x_, baseY = y_;
        along() = coords::add(along(), widening / 2);
        for (const char* q = p + 1; q < slash; q += q[1] ? 2 : 1) cell(q);
        along() = coords::add(along(), widening / 2);
        drawRuby(baseX, baseY, coords::sat(widening + int64_t{baseBytes} * pitch() / 2), std::string(slash + 1, close),
                 colour_, false);
        // An open ruby leaves p on the line break or terminator, which the loop then handles as
        // usual.
        p = *close == ')' ? close + 1 : close;
    }
}

// Where button picture i stands: the up button at the window's top-right
// corner, the down button at its bottom-right corner.
ClipRect buttonRect(int i) {
    const Picture& s = textSession().lookbackViewer.buttons[i];
    const int width = shownWidth(s), height = shownHeight(s);
    const WindowLayer& layer = graphicsRun().windowLayer;
    // Edges are inclusive: with x2 at 639 and a picture 20 wide, left is 620 and right is 639.
    const int left = layer.x2 - width + 1;
    const int top = i < DownNormal ? layer.y1 : layer.y2 - height + 1;
    return {left, top, left + width - 1, top + height - 1};
}

// Page 1 is the newest, so with 5 stored pages an older one exists for pages 1 to 4.
bool olderPageHeld(int32_t page) { return static_cast<size_t>(page) < textRun().lookback.pages.size(); }

bool inside(const ClipRect& r, int x, int y) {
    return r.left <= r.right && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Restores the area under both pictures of a button and draws the one in force.
void drawButton(int normal, bool shown, bool hovered) {
    // The normal and the hovered picture may differ in size, so both areas are restored.
    // pagePicture must already hold the page without its buttons.
    copyRect(graphicsSession().screen.display, textSession().lookbackViewer.pagePicture, buttonRect(normal));
    copyRect(graphicsSession().screen.display, textSession().lookbackViewer.pagePicture, buttonRect(normal + 1));
    if (!shown) return;
    // Relies on LookbackButton placing each hovered picture right after its normal one.
    const int i = hovered ? normal + 1 : normal;
    const ClipRect r = buttonRect(i);
    textSession().lookbackViewer.buttons[i].draw(graphicsSession().screen.display, r.left, r.top);
}

void drawButtons(int32_t page, bool upHovered, bool downHovered) {
    drawButton(UpNormal, olderPageHeld(page), upHovered);
    drawButton(DownNormal, page > 1, downHovered);
}

// Which buttons the pointer is over.
void hoverState(int32_t page, bool& up, bool& down) {
    int x = -1, y = -1;
    plat::pointerPosition(x, y);
    // A button that is not offered on this page cannot be hovered, wherever the pointer is.
    up = olderPageHeld(page) && inside(buttonRect(UpNormal), x, y);
    down = page > 1 && inside(buttonRect(DownNormal), x, y);
}

void sound(LookbackSound which) {
    coreProcess().sound->playLookbackSound(which);
}

// What one message asks of the viewer.
enum class Action { None, Older, Newer, Leave };

Action messageAction(int32_t page) {
    switch (coreProcess().appWindow.lastMessage) {
        case MsgMouseWheel:
            return coreProcess().inputSignals.wheelDelta > 0 ? Action::Older : coreProcess().inputSignals.wheelDelta < 0 ? Action::Newer
                                                                                            : Action::None;
        case MsgLButtonUp: {
            const int x = coreProcess().inputSignals.lastClickX, y = coreProcess().inputSignals.lastClickY;
            // A button counts only while it is offered, so a click on the up corner of the oldest
            // page falls through to Leave like a click elsewhere.
            if (olderPageHeld(page) && inside(buttonRect(UpNormal), x, y)) return Action::Older;
            if (page > 1 && inside(buttonRect(DownNormal), x, y)) return Action::Newer;
            return Action::Leave;
        }
        case MsgRButtonUp: return Action::Leave;
        default: return Action::None;
    }
}

// Page Up / Up and Page Down / Down: at once when pressed, then every 125 ms
// while held.
Action keyAction(bool& held, uint32_t& last) {
    const bool older = keyDownInFront(plat::KeyPageUp) || keyDownInFront(plat::KeyUp);
    const bool newer = keyDownInFront(plat::KeyPageDown) || keyDownInFront(plat::KeyDown);
    // Letting go of the keys clears held, so the next press acts at once and does not wait for the
    // interval.
    if (!older && !newer) {
        held = false;
        return Action::None;
    }
    const uint32_t now = plat::ticks();
    // The unsigned difference stays right when the tick counter wraps: from 4294967290 to 119 it
    // is 125, and the key repeats.
    if (held && now - last < kLookbackKeyRepeat) return Action::None;
    held = true;
    last = now;
    return older ? Action::Older : Action::Newer;
}

void showPage(int32_t page, bool& upHovered, bool& downHovered) {
    // The hover state is read first, so the page appears with the right pictures at once, and the
    // caller's flags match what was drawn.
    hoverState(page, upHovered, downHovered);
    drawLookbackPage(page, upHovered, downHovered);
    plat::trace("lookback", {std::to_string(page)});
    plat::noteWait("lookback");
}

// The screen as it was before the viewer: the page in its window, which the
// wait or choice that opened the viewer goes on showing.
void closeViewer() {
    // Everything the viewer drew disappears here; the sprites are dealt with after it, so that
    // their change is composed over the restored picture.
    copyRect(graphicsSession().screen.display, textSession().lookbackViewer.savedDisplay, wholeScreen());
    for (int32_t n : textSession().lookbackViewer.sprites)
        if (PlainSprite* s = plainSprite(n); s && s->visible) {
            s->visible = 0;
            markSpriteDirty(n);
        }
    // With nothing dirty the restored display is simply shown. Otherwise the dirty rectangle, with
    // the sprites now hidden, is composed again and brought in by the window transition.
    if (dirtyRectEmpty()) {
        presentDisplay();
    } else {
        const ClipRect r = graphicsRun().scene.dirty;
        composeScreen(&r);
        runWindowTransition(&r);
    }
    // The clicks that worked the viewer must not go on to end the wait or choice beneath it.
    coreProcess().inputSignals.advanceRequest = false;
    coreProcess().inputSignals.rightClickRequest = false;
}

}  // namespace

bool drawLookbackPage(int32_t n, bool upHovered, bool downHovered) {
    std::string text;
    // Page 0 is refused here because lookbackPage would accept it as the page still being
    // collected.
    if (n < 1 || !lookbackPage(n, &text, nullptr) || !is24(graphicsSession().screen.display)) return false;
    loadLookbackButtons();
    drawWindowLook();
    PageDrawer().draw(text);
    // Has to stand between the text and the buttons: drawButton erases from this copy, and a
    // button in it could no longer be removed.
    keepCopy(textSession().lookbackViewer.pagePicture, graphicsSession().screen.display);
    drawButtons(n, upHovered, downHovered);
    presentDisplay();
    return true;
}

bool runLookbackViewer() {
    if (textRun().lookback.pages.empty() || !is24(graphicsSession().screen.display)) {
        sound(LookbackSound::Empty);
        return false;
    }
    // Kept before showPage draws anything, as closeViewer restores from it.
    keepCopy(textSession().lookbackViewer.savedDisplay, graphicsSession().screen.display);
    coreProcess().inputSignals.advanceRequest = false;
    coreProcess().inputSignals.rightClickRequest = false;
    int32_t page = 1;
    bool upHovered = false, downHovered = false;
    showPage(page, upHovered, downHovered);

    bool keyHeld = false;
    uint32_t keyTime = 0;
    while (!scriptProcess().executor.quitRequested) {
        // The last message is looked at only when the pump reports one; otherwise an old click
        // would act again on each pass.
        Action action = pumpMessageOrNap() != 0 ? messageAction(page) : Action::None;
        if (keyDownInFront(plat::KeyEscape)) {
            while (plat::keyHeld(plat::KeyEscape) && !scriptProcess().executor.quitRequested) pumpMessageOrNap();
            // Leaving waits until Escape is up, or until the program quits.
            action = Action::Leave;
        }
        // A message comes first; held keys are asked only when it gave no action.
        if (action == Action::None) action = keyAction(keyHeld, keyTime);
        if (action == Action::Leave) break;
        const int32_t before = page;
        if (action == Action::Older && olderPageHeld(page)) ++page;
        if (action == Action::Newer && page > 1) --page;
        // At either end of the store the page stays the same, so there is no sound and no redraw.
        if (page != before) {
            sound(LookbackSound::Page);
            showPage(page, upHovered, downHovered);
            continue;
        }
        bool up = false, down = false;
        hoverState(page, up, down);
        // Buttons are redrawn only when a hover flag changes, from the copy made for the page now
        // shown.
        if (up != upHovered || down != downHovered) {
            upHovered = up;
            downHovered = down;
            drawButtons(page, up, down);
            presentDisplay();
        }
    }
    // Reached after leaving and after a quit request alike, so the display is restored in both
    // cases.
    closeViewer();
    return true;
}

