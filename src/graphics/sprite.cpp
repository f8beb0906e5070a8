// The sprite tables, their dirty rectangles, cell animation, sprite control
// texts and the colour gradation tool.
#include "graphics/sprite.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/transition.h"
#include "script/error.h"
#include "script/lexer.h"



// Looking a sprite up also marks its slot as touched, and animateCells and animationQuietFor visit
// touched slots only. Code that fills a slot through this pointer is therefore seen by the
// animation. A number outside the table gives nullptr and touches nothing.
PlainSprite* plainSprite(int32_t n) {
    if (n < 0 || n >= kSpriteCount) return nullptr;
    graphicsSession().sprites.touch(n);
    return &graphicsSession().sprites.plain[n];
}

SecondSprite* secondSprite(int32_t n) {
    return n >= 0 && n < kSprite2Count ? &graphicsSession().sprites.second[n] : nullptr;
}

// An empty name is what makes a slot count as free, so clearing it takes the sprite out of
// animation and marking. No area is marked here.
void resetSpritesForRun() {
    for (PlainSprite& s : graphicsSession().sprites.plain) {
        s.name.clear();
        s.picture.release();
        s.x = s.y = 0;
    }
    for (SecondSprite& s : graphicsSession().sprites.second) {
        s.name.clear();
        s.picture.release();
        s.blend = 0;
    }
    graphicsSession().sprites.allHidden = graphicsSession().sprites.allSecondHidden = false;
}

namespace {

void markWholeScreen() { addDirtyRect(0, 0, coreProcess().screenWidth - 1, coreProcess().screenHeight - 1); }

// Adds an inclusive rectangle given in 64 bits; one wholly off the screen
// changes nothing there and is left out.
void markRect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    // The test and the additions behind it run in 64 bits, so a sprite far outside the int range
    // cannot wrap round onto the screen.
    if (right < 0 || bottom < 0 || left >= coreProcess().screenWidth || top >= coreProcess().screenHeight) return;
    auto fit = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    addDirtyRect(fit(left), fit(top), fit(right), fit(bottom));
}

// A name such as "*3" refers to layer plugin 3 instead of a loaded picture; animateCells reads the
// number after the star.
bool isLayerName(const std::string& name) { return !name.empty() && name[0] == '*'; }

// Whether a picture's cell is due: the per-picture delay or the current
// cell's own delay has passed since the animation clock (unsigned times).
bool cellDue(const Picture& s, uint32_t now) {
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32.
    uint32_t elapsed = now - s.animStart;
    // A cellDelay of -1 hands over to the list of delays per cell. The comparison is strict, so a
    // delay of 100 is due at 101 ticks, and cellQuietFor has to use the same rule.
    if (s.cellDelay != -1) return static_cast<uint32_t>(s.cellDelay) < elapsed;
    if (s.cellDelays.empty()) return false;
    // The cell number can lie outside the list, since the p control text stores it unchecked, so
    // it is clamped before indexing.
    int i = std::clamp<int>(s.cell, 0, static_cast<int>(s.cellDelays.size()) - 1);
    return static_cast<uint32_t>(s.cellDelays[i]) < elapsed;
}

// Advances a due cell. True when the picture changed and must be redrawn.
bool advanceCell(Picture& s, uint32_t now) {
    if (!s.live() || s.cellCount <= 1 || s.animMode == 3 || !cellDue(s, now)) return false;
    // The sum is formed in 64 bits because cell may be as large as INT_MAX.
    int64_t cell = int64_t(s.cell) + s.animStep;
    if (cell < 0 || cell >= s.cellCount) {
        switch (s.animMode) {
        case 0: cell = 0; break;
        // Mode 1 stops at the last cell. Returning false leaves the clock alone and asks for no
        // redraw.
        case 1: s.cell = s.cellCount - 1; return false;
        default:   // back and forth
            s.animStep = s.animStep < 0 ? 1 : -1;
            // The overshoot is taken back and one step made the other way. With 4 cells, going on
            // from cell 3 gives 4, the step turns to -1 and the cell becomes 4 - 2 = 2, so the end
            // cell is not shown twice.
            cell += 2 * s.animStep;
            break;
        }
    }
    s.cell = static_cast<int32_t>(std::clamp<int64_t>(cell, INT_MIN, INT_MAX));
    s.animStart = now;
    return true;
}

}  // namespace

// Tells how many ticks may pass before advanceCell would find this picture due: 0 if it is due
// now, INT64_MAX if it will not change by itself. The conditions mirror those of advanceCell and
// cellDue and must be changed together with them, or the caller waits too long or wakes for
// nothing.
int64_t cellQuietFor(const Picture& s, uint32_t now) {
    if (!s.live() || s.cellCount <= 1 || s.animMode == 3) return INT64_MAX;
    // A picture that played once to its last cell stays there.
    if (s.animMode == 1 && s.cell == s.cellCount - 1 && s.animStep > 0) return INT64_MAX;
    int64_t delay = s.cellDelay;
    if (delay == -1) {
        if (s.cellDelays.empty()) return INT64_MAX;
        delay = s.cellDelays[std::clamp<int>(s.cell, 0, static_cast<int>(s.cellDelays.size()) - 1)];
    }
    // Due once the unsigned time since the animation clock passes the delay.
    const uint32_t elapsed = now - s.animStart;
    const uint32_t wait = static_cast<uint32_t>(delay);
    // The + 1 matches the strict comparison in cellDue: with a delay of 100 and 40 ticks elapsed,
    // the picture is due in 61.
    return elapsed > wait ? 0 : int64_t{wait} - elapsed + 1;
}

void markSpriteDirty(int32_t n) {
    const PlainSprite* s = plainSprite(n);
    if (!s) return;
    // A layer has no picture here to measure, so the whole screen is marked.
    if (isLayerName(s->name)) return markWholeScreen();
    markRect(s->x, s->y, int64_t(s->x) + shownWidth(s->picture) + 1,
             int64_t(s->y) + shownHeight(s->picture) + 1);
}

void markSprite2Dirty(int32_t n) {
    const SecondSprite* s = secondSprite(n);
    if (!s) return;
    if (isLayerName(s->name)) return markWholeScreen();
    double h = double(int64_t(shownHeight(s->picture)) * s->yScale / 100);
    double w = double(int64_t(shownWidth(s->picture)) * s->xScale / 100);
    // Half the diagonal of the scaled picture, rounded up, reaches its corners at any rotation
    // about the centre. A 30x40 picture at 100 percent has a diagonal of 50, so 25 pixels are
    // marked to each side.
    int64_t half = (static_cast<int64_t>(std::sqrt(h * h + w * w)) + 1) / 2;
    markRect(s->centreX - half, s->centreY - half, s->centreX + half, s->centreY + half);
}

// One animation step: each visible layer and picture that has changed marks its area, and a single
// composition at the end shows all of them together. Second sprites take no part.
void animateCells(uint32_t now) {
    bool marked = false;
    forTouchedSprites(graphicsSession().sprites, [&](int n) {
        PlainSprite& s = graphicsSession().sprites.plain[n];
        if (s.name.empty() || !s.visible) return;
        if (isLayerName(s.name)) {
            // The plugin's answer decides whether the layer needs to be redrawn.
            if (graphicsProcess().layerPlugins->tick(std::atoi(s.name.c_str() + 1), now)) {
                markWholeScreen();
                marked = true;
            }
        } else if (advanceCell(s.picture, now)) {
            markSpriteDirty(n);
            marked = true;
        }
    });
    for (int slot = 0; slot < kStandingSlots; ++slot) {
        const StandingPicture& p = graphicsRun().scene.standing[slot];
        Picture& s = graphicsRun().scene.standing[slot].picture;
        if (p.name.empty() || !advanceCell(s, now)) continue;
        markRect(p.x, p.y, int64_t(p.x) + shownWidth(s) + 1, int64_t(p.y) + shownHeight(s) + 1);
        marked = true;
    }
    // With no change there is no composing; areas marked earlier by other commands are not shown
    // from here.
    if (!marked) return;
    ClipRect r = pendingRect();
    composeScreen(&r);
    runTransition(1, 0, "", &r);
}

// ---------------------------------------------------------------- control texts

namespace {

struct ControlReader {
    // Only a reference is held, so the text must outlive the reader.
    const std::string& text;
    size_t at = 0;

    [[noreturn]] void fail() const { scriptErrorf("错误", "扩张按钮指定错误：%s", text.c_str()); }
    // The end of the text reads as '\0', which is neither a blank nor a digit, so the scanning
    // loops stop there.
    char peek() const { return at < text.size() ? text[at] : '\0'; }
    void skipBlanks() {
        while (isBlank(peek())) ++at;
    }
    void expect(char c) {
        skipBlanks();
        if (peek() != c) fail();
        ++at;
    }
    // An unsigned decimal of at most 18 digits.
    int64_t number() {
        skipBlanks();
        if (peek() < '0' || peek() > '9') fail();
        int64_t value = 0;
        for (int digits = 0; peek() >= '0' && peek() <= '9'; ++at) {
            // Leading zeros count towards the limit too. It keeps the value within 64 bits, as 18
            // digits stay below 9.2e18.
            if (++digits > kMaxNumberDigits) scriptErrorf("语法错误", "数字过长。:%s", text.c_str());
            value = value * 10 + (peek() - '0');
        }
        return value;
    }
};

// Only the upper end is limited, which is enough because number() accepts no minus sign.
int32_t toInt(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, INT_MAX)); }

// A named plain sprite, or nullptr (free or outside the table).
PlainSprite* namedSprite(int64_t n) {
    // The range is tested before the cast, as a large number cut to 32 bits could otherwise hit a
    // real slot.
    PlainSprite* s = n < kSpriteCount ? plainSprite(static_cast<int32_t>(n)) : nullptr;
    return s && !s->name.empty() ? s : nullptr;
}

// The area is marked while the sprite still counts as visible, and a free or hidden one marks
// nothing. The index is not checked here; callers pass only numbers within the table.
void hideSprite(int32_t n) {
    PlainSprite& s = graphicsSession().sprites.plain[n];
    if (!s.name.empty() && s.visible) markSpriteDirty(n);
    s.visible = 0;
}

}  // namespace

// Gives the shortest wait over all animated pictures, or INT64_MAX if nothing will change, so that
// an idle caller knows how long it may rest.
int64_t animationQuietFor(uint32_t now) {
    int64_t quiet = INT64_MAX;
    bool layer = false;
    forTouchedSprites(graphicsSession().sprites, [&](int n) {
        const PlainSprite& s = graphicsSession().sprites.plain[n];
        if (s.name.empty() || !s.visible) return;
        if (isLayerName(s.name)) layer = true;
        else quiet = std::min(quiet, cellQuietFor(s.picture, now));
    });
    // Only a call to tick tells whether a layer has changed, so one visible layer allows no rest
    // at all.
    if (layer) return 0;
    for (const StandingPicture& p : graphicsRun().scene.standing)
        if (!p.name.empty()) quiet = std::min(quiet, cellQuietFor(p.picture, now));
    return quiet;
}

void idleStep() {
    coreProcess().hooks->animation();
    animateCells(plat::ticks());
}

// Works through a text such as "c5-9 m3,100,50 p2,1" from left to right. Each command takes effect
// as soon as it is read, so those before a malformed one have already been carried out when the
// error is raised.
void runSpriteControl(const std::string& text) {
    ControlReader in{text};
    while (in.at < text.size()) {
        char c = text[in.at++];
        if (isBlank(c)) continue;
        // Setting bit 0x20 turns capital letters into small ones, so C and c are the same command.
        switch (c | 0x20) {
        case 'c': {
            int64_t from = in.number();
            in.skipBlanks();
            // A single number hides one named sprite, while "c5-9" hides 5 to 9. The end of a
            // range is limited to the last slot, and a range that runs backwards hides nothing.
            if (in.peek() != '-') {
                if (namedSprite(from)) hideSprite(static_cast<int32_t>(from));
                break;
            }
            ++in.at;
            int64_t to = std::min<int64_t>(in.number(), kSpriteCount - 1);
            for (int64_t n = from; n <= to; ++n) hideSprite(static_cast<int32_t>(n));
            break;
        }
        case 'm': {
            int64_t n = in.number();
            in.expect(',');
            int64_t x = in.number();
            in.expect(',');
            int64_t y = in.number();
            if (PlainSprite* s = namedSprite(n)) {
                s->visible = 1;
                // The old place is marked before the move and the new one after it, so the sprite
                // leaves no trace behind.
                markSpriteDirty(static_cast<int32_t>(n));
                s->x = toInt(x);
                s->y = toInt(y);
                markSpriteDirty(static_cast<int32_t>(n));
            }
            break;
        }
        case 'p': {
            // Without a second number the sprite shows cell 0.
            int64_t n = in.number(), cell = 0;
            in.skipBlanks();
            if (in.peek() == ',') {
                ++in.at;
                cell = in.number();
            }
            if (PlainSprite* s = namedSprite(n)) {
                // An already visible sprite that keeps its cell marks nothing, which avoids a
                // needless redraw.
                bool changed = !s->visible || s->picture.cell != toInt(cell);
                s->picture.cell = toInt(cell);
                if (changed) {
                    s->visible = 1;
                    markSpriteDirty(static_cast<int32_t>(n));
                }
            }
            break;
        }
        case 's': {
            int64_t channel = in.number();
            in.expect(',');
            in.expect('(');
            // The file name is everything up to the next closing bracket, blanks included, so it
            // cannot contain one itself.
            size_t close = text.find(')', in.at);
            if (close == std::string::npos) in.fail();
            std::string file = text.substr(in.at, close - in.at);
            in.at = close + 1;
            coreProcess().sound->playOnChannel(toInt(channel), file);
            break;
        }
        default:
            in.fail();
        }
    }
}

// ---------------------------------------------------------------- gradation

void spRgbGradation(int32_t n, int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2,
                    int32_t b2, int32_t kr, int32_t kg, int32_t kb, int32_t mask) {
    Picture* s = nullptr;
    if (n == -1) {
        s = &graphicsRun().windowLayer.picture;
    } else if (PlainSprite* p = plainSprite(n); p && !p->name.empty()) {
        s = &p->picture;
    }
    // The loops below step 3 bytes per pixel, which only fits 24-bit surfaces.
    if (!s || !s->live() || s->surface.dib.bitsPerPixel() != 24) return;

    // Only the first cell's width is searched and painted; what lies to its right may hold the
    // mask.
    const int cw = std::min(s->cellWidth(), s->width());
    // Pixels are stored blue, green, red, so the key is compared in that order.
    auto isKey = [&](const uint8_t* p) { return p[0] == kb && p[1] == kg && p[2] == kr; };
    auto rowHasKey = [&](int y) {
        const uint8_t* row = s->surface.row(y);
        for (int x = 0; x < cw; ++x)
            if (isKey(row + x * 3)) return true;
        return false;
    };
    int first = 0;
    while (first < s->height() && !rowHasKey(first)) ++first;
    // Without a key pixel there is nothing to paint. Past this point one row is known to match,
    // which is why the upward search for the last row needs no bound.
    if (first == s->height()) return;
    int last = s->height() - 1;
    while (!rowHasKey(last)) --last;

    auto channel = [](int32_t v) { return std::clamp(v, 0, 255); };
    const int from[3] = {channel(b1), channel(g1), channel(r1)};
    const int to[3] = {channel(b2), channel(g2), channel(r2)};
    const uint8_t m = static_cast<uint8_t>(channel(mask));
    const int span = last - first;
    // The gradient runs over the rows from the first to the last with a key pixel, not over the
    // full picture height. With span 4, a channel going from 0 to 100 takes 0, 25, 50, 75 and 100.
    // A single row has span 0 and gets the first colour, which also avoids dividing by zero.
    for (int k = 0; k <= span; ++k) {
        uint8_t colour[3];
        for (int i = 0; i < 3; ++i)
            colour[i] = static_cast<uint8_t>(span ? (from[i] * (span - k) + to[i] * k) / span : from[i]);
        uint8_t* row = s->surface.row(first + k);
        for (int x = 0; x < cw; ++x) {
            uint8_t* p = row + x * 3;
            // Other pixels and their mask values stay untouched. Mask writes land at cw or beyond,
            // outside the columns still to be tested.
            if (!isKey(p)) continue;
            std::copy(colour, colour + 3, p);
            // The mask half, where the row has one.
            if (x + cw < s->width()) std::fill(row + (x + cw) * 3, row + (x + cw) * 3 + 3, m);
        }
    }
    if (n == -1) {
        // The window picture is not in the sprite table, so its area comes from the window's own
        // corners.
        addDirtyRect(graphicsRun().windowLayer.x1, graphicsRun().windowLayer.y1, graphicsRun().windowLayer.x2 + 2, graphicsRun().windowLayer.y2 + 2);
    } else {
        markSpriteDirty(n);
    }
}
