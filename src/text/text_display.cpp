/*
 * Draws script text into the text window character by character, obeying the control characters in
 * it, and keeps the pages that the lookback shows. A DisplayLoop walks one segment, moves the
 * window's cursor, collects page text and stops at waits; a finished page wait stores the page and
 * clears the window. A wait can be replaced by a script routine or interrupted by a subroutine,
 * and then the loop ends early, with state left in the run's display record for textAfterReturn to
 * take up.
 */
#include "text/text_display.h"

#include <algorithm>
#include <cstring>

#include "core/coords.h"
#include "core/engine_state.h"
#include "core/input.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/platform.h"
#include "platform/player_extras.h"
#include "script/error.h"
#include "script/executor.h"
#include "script/flow.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"
#include "text/glyph.h"
#include "text/text_state.h"
#include "text/text_window.h"



void appendPageText(const char* bytes, size_t count) {
    if (!textRun().lookback.recording) return;
    std::string& page = textRun().lookback.current;
    // The inner minimum keeps the unsigned subtraction from going below zero when the page is
    // already full.
    const size_t room = kPageTextSize - 1 - std::min(page.size(), kPageTextSize - 1);
    if (count > room) {
        count = room;
        // A two-byte character is kept whole or dropped whole.
        size_t n = 0;
        while (n < count) n += isLeadByte(bytes[n]) ? 2 : 1;
        // The last step went past the limit: with room for 5 bytes and two-byte characters n runs
        // 2, 4, 6, so 4 bytes are kept.
        if (n > count) count = n - 2;
    }
    page.append(bytes, count);
}

void setPageTag(const std::string& tag) {
    textRun().lookback.currentTag = tag.substr(0, kPageTagSize - 1);
}

void storePage() {
    // With recording off the collected text is left where it is, not thrown away.
    if (!textRun().lookback.recording || textRun().lookback.current.empty()) return;
    textRun().lookback.pages.push_back(std::move(textRun().lookback.current));
    textRun().lookback.tags.push_back(std::move(textRun().lookback.currentTag));
    // A moved-from string has no promised content, so both are emptied explicitly before the next
    // page is collected.
    textRun().lookback.current.clear();
    textRun().lookback.currentTag.clear();
    // Pages and tags are added and dropped in step, so one index serves both. A maximum of 0 drops
    // the page just added.
    while (textRun().lookback.pages.size() > static_cast<size_t>(std::max(textSession().lookbackViewer.maxPages, 0))) {
        textRun().lookback.pages.pop_front();
        textRun().lookback.tags.pop_front();
    }
}

void clearLookback() {
    textRun().lookback.pages.clear();
    textRun().lookback.tags.clear();
    textRun().lookback.current.clear();
    textRun().lookback.currentTag.clear();
}

bool lookbackPage(int32_t n, std::string* text, std::string* tag) {
    if (n < 0) return false;
    if (n == 0) {
        if (text) *text = textRun().lookback.current;
        if (tag) *tag = textRun().lookback.currentTag;
        return true;
    }
    if (static_cast<size_t>(n) > textRun().lookback.pages.size()) return false;
    // The newest page is at the back: with 5 pages, n = 1 gives index 4 and n = 5 gives index 0.
    const size_t i = textRun().lookback.pages.size() - static_cast<size_t>(n);
    if (text) *text = textRun().lookback.pages[i];
    if (tag) *tag = textRun().lookback.tags[i];
    return true;
}

int32_t effectiveTextSpeed() {
    // A speed set in the text wins; -1 means none is set, and the player's choice picks one from
    // the table.
    if (textRun().textWindow.textSpeed != -1) return textRun().textWindow.textSpeed;
    return textSession().textDisplay.speedTable[std::clamp(textSession().textDisplay.speedChoice, 0, 2)];
}

void resetTextForRun() {
    textRun().display.nextTextButton = textSession().textDisplay.textButtonStart;
    textRun().textWindow.faceInUse = textSession().textFaces.currentFace;
    clearTextLayer();
}

// ------------------------------------------------------------------ display loop

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits at p (at most 9, so the value fits); advances p.
int32_t readDigits(const char*& p) {
    int32_t v = 0;
    int n = 0;
    while (isDigit(*p)) {
        // Digits after the ninth are passed over but not counted: 12345678901 reads as 123456789.
        if (n++ < 9) v = v * 10 + (*p - '0');
        ++p;
    }
    return v;
}

bool inList(const std::string& list, const char* c) {
    // Steps by whole two-byte characters, so a match cannot straddle two neighbours; an odd last
    // byte is ignored.
    for (size_t i = 0; i + 1 < list.size(); i += 2)
        if (list[i] == c[0] && list[i + 1] == c[1]) return true;
    return false;
}

int32_t lineCount() { return textRun().textWindow.vertical ? textRun().textWindow.columns : textRun().textWindow.rows; }

struct LookAheadChar {
    const char* bytes;
    bool noEnd;   // a ruby base character: it never ends a line
};

// Number of characters that must stay on the line with the next one: the
// look-ahead covers at most 128 bytes; its characters are taken one at a
// time, only as far as the rules need them.
int kinsokuLength(const char* next, bool special) {
    // With 0 checkWrap tests just the next cell itself.
    if (!textRun().textWindow.kinsoku) return 0;
    int i = 0, ruby = 0;   // ruby: 1 in a ruby base, 2 in a ruby text
    // Yields the next two-byte character that takes a cell on the line. Single bytes are skipped,
    // and so is ruby text, which is drawn beside its base. It fails at the line end or after 128
    // bytes.
    auto take = [&](LookAheadChar& out) {
        while (i < 128 && next[i] && next[i] != '\n') {
            const char c = next[i];
            if (isLeadByte(c) && next[i + 1]) {
                const bool kept = ruby != 2;
                out = {next + i, ruby == 1};
                i += 2;
                if (kept) return true;
                continue;
            }
            if (special) {
                if (c == '(') ruby = 1;
                else if (c == '/' && ruby == 1) ruby = 2;
                else if (c == ')') ruby = 0;
            }
            ++i;
        }
        return false;
    };
    LookAheadChar current{}, following{};
    if (!take(current)) return 0;
    int k = 0;
    while (take(following)) {
        // A break is allowed between two characters when the first may end a line and the second
        // may start one. For A, a mark in noStart, then B, the mark stays with A and the count
        // becomes 1; B may start a line, so the result is 1.
        if (!current.noEnd && !inList(textSession().glyphSettings.noEnd, current.bytes) &&
            !inList(textSession().glyphSettings.noStart, following.bytes))
            break;
        ++k;
        current = following;
    }
    return k;
}

[[noreturn]] void assignmentError() { scriptError("错误", "表示文中的{}的指定错误。"); }

// {%n,number,$n,text,...}: p at the '{'; returns the position after the '}'.
const char* runAssignments(const char* p) {
    if (*p != '{') assignmentError();
    ++p;
    auto skipSpace = [&] {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    };
    for (;;) {
        skipSpace();
        // Accepts an empty list, and also a comma right before the '}'.
        if (*p == '}') return p + 1;
        const char kind = *p;
        if (kind != '%' && kind != '$') assignmentError();
        ++p;
        skipSpace();
        if (!isDigit(*p)) assignmentError();
        const int32_t n = readDigits(p);
        if (n >= kVariableCount)
            scriptError("错误", kind == '%' ? "变量编号指定在范围外。" : "文字变量编号在范围外。");
        skipSpace();
        if (*p != ',') assignmentError();
        ++p;
        skipSpace();
        if (kind == '%') {
            const bool negative = *p == '-';
            if (negative) ++p;
            if (!isDigit(*p)) assignmentError();
            int64_t v = 0;
            while (isDigit(*p)) {
                // The cap keeps a long row of digits from overflowing 64 bits. Being far above the
                // 32-bit range, it still ends at that range's limit in the clamp below.
                v = std::min<int64_t>(v * 10 + (*p - '0'), INT64_C(1) << 40);
                ++p;
            }
            if (negative) v = -v;
            scriptSession().variables.numVariables[n] = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
            clampVariables();
        } else {
            std::string text;
            // The text runs to the next ',' or '}' and keeps blanks ahead of it. Two-byte
            // characters are copied whole, so a second byte equal to '}' does not end it.
            while (*p && *p != ',' && *p != '}') {
                if (isLeadByte(*p) && p[1]) text.push_back(*p++);
                text.push_back(*p++);
            }
            scriptSession().variables.strVariables[n] = text;
        }
        skipSpace();
        if (*p == ',') {
            ++p;
        } else if (*p != '}') {
            assignmentError();
        }
    }
}

// Walks one segment with p_. run and the wait methods return false when displaying has to stop
// because a wait was interrupted or handed to a routine. The text is not copied, so it must
// outlive the object.
class DisplayLoop {
public:
    DisplayLoop(const char* text, bool lineEnd) : start_(text), p_(text), lineEnd_(lineEnd) {}

    bool run();

private:
    const char* start_;
    const char* p_;
    bool lineEnd_;
    // When this is false, '@' and '\' are the only control characters and everything else is
    // drawn.
    bool special_ = !coreProcess().switches.english;
    bool instant_ = false;
    // Once the player cuts a delay, the rest of this segment is drawn without delays.
    bool delayCut_ = false;
    bool pageEnded_ = false;
    bool noClickWait_ = false;    // '_' marks the next character
    bool rubyLine_ = false;
    int x_ = 0, y_ = 0;
    GlyphFont font_;
    std::string shown_;           // characters drawn since the last trace line
    bool unshown_ = false;        // characters drawn without showing them yet
    GlyphRun glyphs_;             // characters drawn but held, flushed before anything else

    int ruby_ = 0;                // 1 in the base, 2 in the ruby text
    // The base's start before it is widened, the extra pixels a wider ruby needs, the base's
    // length in bytes, and the full extent over which the ruby is drawn.
    int rubyBaseX_ = 0, rubyBaseY_ = 0, widening_ = 0, baseBytes_ = 0, baseExtent_ = 0;
    std::string rubyText_;

    int button_ = -1;             // index of the open text button: drawn in the link colour

    int32_t colour() const { return button_ >= 0 ? textRun().textWindow.linkColour : textRun().textWindow.textColour; }
    int pitchAlong() const { return textRun().textWindow.vertical ? textRun().textWindow.pitchY : textRun().textWindow.pitchX; }
    void position();
    void flushTrace();
    // Held characters must reach the display before it is presented. Callers use this before a
    // wait or the end, where all text has to be visible.
    void showDrawn() {
        glyphs_.flush();
        if (unshown_) presentDisplay();
        unshown_ = false;
    }
    bool drawCharacter();
    bool clickWait();
    bool pageWait();
    bool textgosubCall(int kind);
    bool waitAt(int kind);
    void moveToNextCell();
    void checkWrap();
    void startRuby();
    void endRuby();
    void startButton();
    void endButton();
    void handleBang();
};

// Pixel position of the next cell from the cursor, with the ruby shift.
void DisplayLoop::position() {
    const TextWindow& w = textRun().textWindow;
    // PageDrawer::startLine applies the same ruby shifts to stored pages, so a change to one has
    // to be made in the other.
    cellPosition(w.column, w.row, x_, y_);
    if (!rubyLine_) return;
    if (textRun().textWindow.vertical) {
        x_ += w.glyphWidth - w.pitchX;
    } else if (textSession().glyphSettings.rubyMode == RubyMarkedLines) {
        const int64_t rh = rubyGlyphHeight();
        y_ = static_cast<int>(
            std::clamp<int64_t>(w.originY + int64_t{w.row} * (w.pitchY + rh) + rh, -kFarPixel, kFarPixel));
    } else {
        y_ += w.pitchY - w.glyphHeight;
    }
}

void DisplayLoop::flushTrace() {
    if (shown_.empty()) return;
    plat::trace("text", {shown_});
    // While skipping, only the text shown last is worth reading.
    plat::speak(shown_, coreRun().playModes.skipMode);
    shown_.clear();
}

bool DisplayLoop::run() {
    TextWindow& w = textRun().textWindow;
    WindowLayer& layer = graphicsRun().windowLayer;
    // The writing direction is taken over only with the cursor at the page's start, so a page is
    // not turned halfway.
    if (w.column == 0 && w.row == 0) w.vertical = w.verticalSetting != 0;
    font_ = pageGlyphFont();
    if (!layer.shown && textRun().display.textMode != 0) showTextWindow(true);
    instant_ = effectiveTextSpeed() == 0;
    rubyLine_ = textSession().glyphSettings.rubyMode == RubyEveryLine ||
                (textSession().glyphSettings.rubyMode == RubyMarkedLines && special_ && std::strchr(start_, '('));
    textRun().display.segmentCharacters = 0;
    position();

    for (;;) {
        const char c = *p_;
        if (c == '\0') break;
        if (!special_) {
            if (c == '@' || c == '\\') {
                ++p_;
                if (!(c == '@' ? clickWait() : pageWait())) return false;
            } else if (!drawCharacter()) {
                return false;
            }
            continue;
        }
        // Anything but a blank or a character to draw may look at the screen
        // or draw on it: the held characters go first.
        if (std::strchr("!#&(/)<>@\\_{", c)) glyphs_.flush();
        switch (c) {
        case '\t':
        case ' ':
        case '\n':
        case '\r':
            ++p_;
            break;
        case '!':
            handleBang();
            break;
        case '#':
            // A colour takes '#' and six more characters; with fewer left, the '#' alone is passed
            // over.
            if (std::strlen(p_) >= 7) {
                w.textColour = parseColour(p_ + 1);
                p_ += 7;
            } else {
                ++p_;
            }
            break;
        case '&': {
            ++p_;
            // Asked before readDigits moves p_, so that '&' without a number is not taken for
            // entry 0.
            const bool digits = isDigit(*p_);
            const int32_t n = readDigits(p_);
            // An entry outside the palette leaves the colour as it is.
            if (digits && n < kColourPaletteSize) w.textColour = graphicsSession().drawing.colourPalette[n];
            break;
        }
        case '(':
            startRuby();
            break;
        case '/':
            if (ruby_ == 1) {
                appendPageText("/", 1);
                // The base's cells plus the widening: 4 bytes at pitch 24 and a widening of 12
                // give 12 + 4 * 24 / 2 = 60 pixels.
                baseExtent_ = coords::sat(widening_ + int64_t{baseBytes_} * pitchAlong() / 2);
                rubyText_.clear();
                ruby_ = 2;
                ++p_;
                break;
            }
            // Outside a ruby base a '/' is allowed only as the segment's last character.
            if (p_[1]) scriptError("错误", "表示文中，/的下面必须另起一行文字。");
            // The next text line continues on this row.
            flushTrace();
            showDrawn();
            // Returning here skips the steps at the segment's end, so no newline is added even
            // when lineEnd_ is set.
            return true;
        case ')':
            ++p_;
            if (ruby_ == 2) endRuby();
            break;
        case '<':
            startButton();
            break;
        case '>':
            ++p_;
            endButton();
            break;
        case '@':
            ++p_;
            if (!clickWait()) return false;
            break;
        case '\\':
            ++p_;
            if (!pageWait()) return false;
            break;
        case '_':
            ++p_;
            // Before '@' or '\' the '_' swallows that wait; before anything else it keeps the next
            // drawn character from waiting as a click-wait character.
            if (*p_ == '@' || *p_ == '\\') {
                ++p_;
            } else {
                noClickWait_ = true;
            }
            break;
        case '{':
            p_ = runAssignments(p_);
            break;
        default:
            if (!drawCharacter()) return false;
            break;
        }
    }
    // The end of the segment.
    if (ruby_ == 2) endRuby();
    ruby_ = 0;
    if (button_ >= 0) endButton();
    flushTrace();
    showDrawn();
    if (lineEnd_) {
        // A pending wrap is settled before the column is looked at. No newline follows at column 0
        // or once a page wait in this segment has cleared the page.
        resolvePendingWrap();
        if (w.column != 0 && !pageEnded_) textNewline();
    }
    return true;
}

void DisplayLoop::handleBang() {
    const char* q = p_ + 1;
    if ((*q == 'd' || *q == 'w') && isDigit(q[1])) {
        // !d500 waits 500 and can be cut short by the player; !w500 cannot.
        const bool cuttable = *q == 'd';
        ++q;
        const int32_t ms = readDigits(q);
        p_ = q;
        // What has been drawn so far is traced and shown first, so the pause falls after visible
        // text.
        flushTrace();
        showDrawn();
        textProcess().playerWaits->timedWait(ms, cuttable);
        return;
    }
    if (*q == 's' && q[1] == 'd') {
        // The -1 makes effectiveTextSpeed fall back to the player's choice.
        textRun().textWindow.textSpeed = textSession().textDisplay.speedDialogInMenu ? textSession().textDisplay.speedTable[0] : -1;
        p_ = q + 2;
    } else if (*q == 's' && isDigit(q[1])) {
        ++q;
        textRun().textWindow.textSpeed = readDigits(q);
        p_ = q;
    } else {
        ++p_;
        return;
    }
    // A change to or from speed 0 takes effect from the next character: !s0 lets the characters
    // that follow be held and shown together.
    instant_ = effectiveTextSpeed() == 0;
}

// False when a click-wait character's wait stopped the display.
bool DisplayLoop::drawCharacter() {
    TextWindow& w = textRun().textWindow;
    const WindowLayer& layer = graphicsRun().windowLayer;
    const char cell[2] = {p_[0], p_[0] ? p_[1] : '\0'};
    // Ruby text is only collected here; endRuby draws it in one piece once its length is known.
    if (ruby_ == 2) {
        const size_t n = cell[1] ? 2 : 1;
        appendPageText(cell, n);
        rubyText_.append(cell, n);
        p_ += n;
        return true;
    }
    // Held characters are drawn before an error or a wrap can happen.
    if (textRun().display.textMode == 0 || textRun().textWindow.wrapPending) glyphs_.flush();
    if (textRun().display.textMode == 0) scriptError("错误！", "textmode设定为非表示形式却显示文字。");
    if (resolvePendingWrap()) position();
    const int gw = w.glyphWidth, gh = w.glyphHeight;
    // One past the last pixel of the cell, tested with >=: on a screen 640 wide a cell of 24 at x
    // 616 reaches 640 and is refused.
    const int64_t right = int64_t{x_} + gw, bottom = int64_t{y_} + gh;
    if (x_ < 0 || y_ < 0 || right >= coreProcess().screenWidth || bottom >= coreProcess().screenHeight ||
        x_ < layer.x1 || y_ < layer.y1 || right >= layer.x2 || bottom >= layer.y2) {
        glyphs_.flush();
        scriptError("错误！", "文字超出窗口。");
    }
    // A single byte at the end of the text has no second half, so it is passed over undrawn.
    if (cell[0] == 0 || cell[1] == 0) {
        p_ += std::strlen(p_);
        return true;
    }
    appendPageText(cell, 2);
    shown_.append(cell, 2);
    ++textRun().display.segmentCharacters;
    const bool skipping = coreRun().playModes.skipMode;
    // Taken before drawing, so the time spent on drawing counts towards the character's delay.
    const uint32_t t0 = plat::ticks();
    // Skipping shows the page at its waits, not cell by cell.
    const bool showCell = !instant_ && !skipping;
    if (showCell) {
        glyphs_.flush();
        drawTextChar(font_, cell, x_, y_, colour(), false);
    } else {
        glyphs_.draw(font_, cell, x_, y_, colour());
    }
    if (showCell) {
        // With earlier characters drawn but not yet shown, the rectangle of this cell would be too
        // small, so the whole display is presented.
        if (unshown_) {
            presentDisplay();
        } else {
            // The glyph's block, its offset shadow and the shadow column right of it.
            const int64_t dx = graphicsSession().layers.shadowX, dy = graphicsSession().layers.shadowY;
            auto fit = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
            // At x 100, shadow 2 and width 24 the columns run from 99 to 127.
            presentDisplayChanged(ClipRect{fit(std::min<int64_t>(x_, x_ + dx) - 1), fit(std::min<int64_t>(y_, y_ + dy) - 1),
                                           fit(std::max<int64_t>(x_, x_ + dx) + font_.width + 1),
                                           fit(std::max<int64_t>(y_, y_ + dy) + font_.height + 1)});
        }
    }
    unshown_ = unshown_ || !showCell;
    if (button_ >= 0) textRun().display.textButtons[button_].text.append(cell, 2);

    if (!instant_ && !delayCut_ && !textRun().display.pageSkip) {
        const uint32_t delay = static_cast<uint32_t>(std::max(effectiveTextSpeed(), 0));
        while (!skipping && !coreRun().playModes.skipMode && plat::ticks() - t0 <= delay) {
            // With no input pending the loop may sleep up to the end of the delay or the next
            // animation step. After that it still pumps messages, so a click is noticed.
            if (!coreProcess().inputSignals.advanceRequest && !skipKeyHeld() && !typedCarriageReturn()) {
                const uint32_t now = plat::ticks();
                skipQuietIterations(PumpKind::Plain, animationQuietFor(now), int64_t{delay} + 1 - (now - t0));
                if (plat::ticks() - t0 > delay) break;
            }
            pumpMessage();
            if (coreProcess().inputSignals.advanceRequest || skipKeyHeld() || typedCarriageReturn()) {
                // A click ends the delays of this segment; with clickSkipPage set it ends those of
                // the page, until pageWait clears pageSkip.
                delayCut_ = true;
                if (textSession().textDisplay.clickSkipPage) textRun().display.pageSkip = true;
                break;
            }
            idleStep();
        }
    }
    textRun().display.lastCharColumn = w.column;
    textRun().display.lastCharRow = w.row;
    p_ += 2;
    // An '@' or '\' written after the character brings its own wait, so the automatic one is left
    // out.
    const bool waitFollows = special_ && (*p_ == '@' || *p_ == '\\');
    const bool marked = noClickWait_;
    // The '_' mark is used up by one character, whether or not that is a click-wait character.
    noClickWait_ = false;
    moveToNextCell();

    // Click-wait characters.
    if (!special_ || textSession().textDisplay.clickWaitChars.empty() || waitFollows || marked) return true;
    // In a run of click-wait characters only the last one waits.
    if (isLeadByte(p_[0]) && p_[1] && inList(textSession().textDisplay.clickWaitChars, p_)) return true;
    if (!inList(textSession().textDisplay.clickWaitChars, cell)) return true;
    // On the last rows the wait becomes a page wait: with 10 lines and clickWaitLines 2, from row
    // 8 on.
    const bool page = w.row >= lineCount() - textSession().textDisplay.clickWaitLines;
    if (textSession().textDisplay.textgosubEnabled) {
        // The rest of the line is read again after the routine: from the
        // script text after the character (or after the variable it came from).
        const size_t at = static_cast<size_t>(p_ - start_);
        const std::vector<int32_t>& src = textSession().segmentSource;
        // segmentSource gives the script position of each byte. If the character's two bytes stand
        // side by side in the script, say at 40 and 41, reading resumes at 42. If they do not, as
        // with text from a variable, it resumes where the next byte came from.
        if (at >= 2 && at - 1 < src.size() && src[at - 1] == src[at - 2] + 1)
            scriptSession().source.scriptCursor = src[at - 2] + 2;
        else if (at < src.size())
            scriptSession().source.scriptCursor = src[at];
        else if (src.empty())
            scriptSession().source.scriptCursor = std::max<int32_t>(0, scriptSession().source.scriptCursor - static_cast<int32_t>(std::strlen(p_)));
        // The rest is dropped from this segment, because the script will deliver it again after
        // the routine.
        p_ += std::strlen(p_);
    }
    return page ? pageWait() : clickWait();
}

void DisplayLoop::moveToNextCell() {
    TextWindow& w = textRun().textWindow;
    w.column = boundedCell(w.column + 1);
    int& along = textRun().textWindow.vertical ? y_ : x_;
    along = static_cast<int>(std::clamp<int64_t>(int64_t{along} + pitchAlong(), -kFarPixel, kFarPixel));
    // Inside a ruby the check waits for endRuby, so the base stays on one line.
    if (ruby_ == 0) checkWrap();
}

// The kinsoku wrap: the next character (and those that must go with it) no
// longer fits on the line.
void DisplayLoop::checkWrap() {
    const TextWindow& w = textRun().textWindow;
    // Tests where the last character that must stay with the next one would start. With origin 0,
    // pitch 24 and 20 columns the last cell is at 456: there k = 0 fits, but k = 1 gives 480 and
    // wraps. Only a flag is set; the wrap itself happens when more text, a ruby or a button comes.
    const int k = kinsokuLength(p_, special_);
    const bool beyond = w.vertical ? y_ + int64_t{k} * w.pitchY > w.originY + int64_t{w.pitchY} * (w.rows - 1)
                                   : x_ + int64_t{k} * w.pitchX > w.originX + int64_t{w.pitchX} * (w.columns - 1);
    if (beyond) textRun().textWindow.wrapPending = true;
}

void DisplayLoop::startRuby() {
    const char* slash = nullptr;
    const char* close = nullptr;
    for (const char* q = p_ + 1; *q; q += isLeadByte(*q) && q[1] ? 2 : 1) {
        if (!slash && *q == '/') slash = q;
        else if (slash && *q == ')') {
            close = q;
            break;
        }
    }
    ++p_;
    if (!slash) return;   // no ruby: the '(' is passed over
    // A ruby without its ')' runs to the end of the segment.
    if (!close) close = p_ + std::strlen(p_);
    const TextWindow& w = textRun().textWindow;
    appendPageText("(", 1);
    if (resolvePendingWrap()) position();
    baseBytes_ = static_cast<int>(slash - p_);
    const int b = (baseBytes_ + 1) / 2, r = static_cast<int>(close - slash) / 2;
    const bool vertical = textRun().textWindow.vertical;
    const int64_t extent = int64_t{r} * (vertical ? rubyGlyphHeight() : rubyGlyphWidth());
    const int64_t base = int64_t{b} * (vertical ? w.glyphHeight : w.pitchX);
    widening_ = coords::sat(std::max<int64_t>(0, extent - base));
    // The distance to the start of the last base cell: a widening of 12 and 3 cells at pitch 24
    // give 60.
    const int64_t span = widening_ + int64_t{b - 1} * pitchAlong();
    const bool beyond = vertical ? y_ + span > w.originY + int64_t{w.pitchY} * (w.rows - 1)
                                 : x_ + span > w.originX + int64_t{w.pitchX} * (w.columns - 1);
    // At column 0 a wrap would gain no room, so a ruby too long for a line stays where it is.
    if (beyond && w.column != 0) {
        textWrap();
        position();
    }
    // Taken after a possible wrap and before the widening, as the ruby starts at the unwidened
    // edge.
    rubyBaseX_ = x_;
    rubyBaseY_ = y_;
    int& along = vertical ? y_ : x_;
    along = coords::add(along, widening_ / 2);
    ruby_ = 1;
}

void DisplayLoop::endRuby() {
    glyphs_.flush();
    appendPageText(")", 1);
    ruby_ = 0;
    TextWindow& w = textRun().textWindow;
    // The cursor moves on by the whole cells the widening covers: 50 pixels at pitch 24 count as
    // 2. The minimum of 1 guards the division.
    w.column = boundedCell(coords::add(w.column, widening_ / std::max(pitchAlong(), 1)));
    int& along = w.vertical ? y_ : x_;
    along = coords::add(along, widening_ / 2);
    drawRuby(rubyBaseX_, rubyBaseY_, baseExtent_, rubyText_, colour(), true);
    // Makes up for the check that moveToNextCell left out during the ruby.
    checkWrap();
}

void DisplayLoop::startButton() {
    ++p_;
    TextButton b;
    // "<5" opens button 5 and the next one without a number becomes 6.
    b.number = isDigit(*p_) ? readDigits(p_) : textRun().display.nextTextButton;
    textRun().display.nextTextButton = b.number + 1;
    // Done before the start is stored, so the button begins on the row where its text will stand.
    if (resolvePendingWrap()) position();
    b.startX = x_;
    b.startY = y_;
    // Buttons do not nest: a new one closes the open one at the current position.
    if (button_ >= 0) endButton();
    textRun().display.textButtons.push_back(std::move(b));
    // An index stays valid when the vector grows; a pointer into it would not.
    button_ = static_cast<int>(textRun().display.textButtons.size() - 1);
}

void DisplayLoop::endButton() {
    if (button_ < 0) return;
    const TextWindow& w = textRun().textWindow;
    int end = x_ - 1;
    // An end left of the origin means the pen is back at the line start, so the button runs to the
    // row's right edge: 20 columns of 24 from 0 end at 479.
    if (end < w.originX) end = w.originX + w.columns * w.pitchX - 1;
    textRun().display.textButtons[button_].endX = end;
    button_ = -1;
}

// The textgosub routine replaces the wait; false: displaying stops.
bool DisplayLoop::textgosubCall(int kind) {
    if (scriptRun().subroutineStack.count > kSubroutineStackSize - 1)
        scriptError("堆栈错误", "因为处理textgosub的原因出现堆栈溢出。");
    TextDisplay& d = textSession().textDisplay;
    DisplayState& state = textRun().display;
    // The depth before the push; textAfterReturn knows the routine has ended when the stack is
    // back at this count.
    state.textgosubDepth = scriptRun().subroutineStack.count;
    scriptRun().subroutineStack.push(scriptSession().source.scriptCursor);
    state.textgosubRunning = true;
    state.pendingWait = true;
    state.pendingKind = kind;
    const char next = scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor];
    state.pendingAtLineEnd = next == '\n' || next == '\r' || next == '\0';
    gotoLabel(d.textgosubLabel);
    // Ends the display loop in each case, so that the script goes on at the label.
    return false;
}

// Runs the wait of the player; false when it was interrupted.
bool DisplayLoop::waitAt(int kind) {
    flushTrace();
    showDrawn();
    // Here 0 stands for a click wait and 1 for a page wait, one less than the kinds used for
    // textWait.
    if (textSession().textDisplay.textgosubEnabled) return textgosubCall(kind == 1 ? 0 : 1);
    int x = x_, y = y_;
    // The next character will go to the following line, so the wait is placed at that line's start
    // and not past the end of this one.
    if (textRun().textWindow.wrapPending) {
        const TextWindow& w = textRun().textWindow;
        cellPosition(0, w.row + 1, x, y);
    }
    textRun().display.waitKind = kind;
    const bool interrupted = textProcess().playerWaits->textWait(kind, x, y, textRun().display.segmentCharacters);
    textRun().display.waitKind = 0;
    // Taken again, so text after the wait follows the glyph settings then in force.
    font_ = pageGlyphFont();
    if (!interrupted) {
        scriptSession().savepoints.wanted = 1;
        return true;
    }
    // Remembers which wait a subroutine broke into, so that textAfterReturn can run it again.
    if (coreSession().waitInterruption.subroutineEntered) {
        textRun().display.waitInterrupted = true;
        textRun().display.interruptedKind = kind - 1;
    }
    return false;
}

bool DisplayLoop::clickWait() {
    // Passing over the wait counts as success, so the text simply goes on.
    if (textRun().display.pageSkip || textSession().textDisplay.pageClickMode || textRun().display.textMode == 0) return true;
    return waitAt(1);
}

bool DisplayLoop::pageWait() {
    textRun().textWindow.vertical = textRun().textWindow.verticalSetting != 0;
    textRun().display.pageSkip = false;
    if (textRun().display.textMode == 0) return true;
    // When the wait is interrupted or replaced by a routine, the page is neither stored nor
    // cleared here.
    if (!waitAt(2)) return false;
    storePage();
    textClear();
    pageEnded_ = true;
    // The cleared window has moved the cursor, so the pixel position has to follow before the next
    // character.
    position();
    return true;
}

}  // namespace

bool displaySegment(const char* text, bool lineEnd) {
    if (!text) return true;
    DisplayLoop loop(text, lineEnd);
    return loop.run();
}

void runRequestedReset() {
    if (!coreSession().waitInterruption.resetRequested) return;
    // Cleared before the restart, so one request leads to one restart.
    coreSession().waitInterruption.resetRequested = false;
    startRun();
}

void textAfterReturn() {
    DisplayState& state = textRun().display;
    if (state.textgosubRunning && scriptRun().subroutineStack.count == state.textgosubDepth) state.textgosubRunning = false;
    if (!state.waitInterrupted) return;
    // Cleared before the wait is repeated, because that wait can be interrupted in turn and set it
    // again.
    state.waitInterrupted = false;
    // A segment of one control character takes the wait through the same path as ordinary text.
    displaySegment(state.interruptedKind == 0 ? "@" : "\\");
}
