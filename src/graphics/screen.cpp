// The screen surfaces, the layer settings, the dirty rectangle, the
// composition of the layers and the effect tail.
#include "graphics/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/coords.h"
#include "core/engine_state.h"
#include "graphics/drawing.h"
#include "graphics/graphics_state.h"
#include "graphics/sprite_layers.h"
#include "graphics/surface_rows.h"
#include "graphics/transition.h"
#include "platform/platform.h"
#include "script/lexer.h"


namespace {

// Builds the screen image: the layers are drawn from back to front into the composition surface,
// and a transition then brings them to the display. Changes gather in one dirty rectangle, which
// the effect tail and the text window hand to composeScreen and then to the transition. A cleared
// text page has a shorter path: once a window has been shown, its settings are stamped, and while
// the stamp matches only the changed part is composed again. A change the stamp does not hold,
// such as a new picture, has to mark a rectangle dirty or call staleTextWindow.
void createBlack(Surface& s) {
    s.create(coreProcess().screenWidth, coreProcess().screenHeight, 24);   // zero-filled
}

// Both rectangles are inclusive, so a single pixel has left == right. a is narrowed even when the
// result is false and is then inverted, so it must not be drawn with.
bool intersect(ClipRect& a, const ClipRect& b) {
    a.left = std::max(a.left, b.left);
    a.top = std::max(a.top, b.top);
    a.right = std::min(a.right, b.right);
    a.bottom = std::min(a.bottom, b.bottom);
    return a.left <= a.right && a.top <= a.bottom;
}

bool is24(const Surface& s) { return s.live() && s.dib.bitsPerPixel() == 24; }

// Copies the inclusive rectangle r of the target from source, the source's
// (0, 0) lying at (ox, oy) on the target. Target pixels the source does not
// reach are filled black, so nothing of an earlier picture stays behind.
void copyLayer(Surface& target, const Surface& source, const ClipRect& r, int ox, int oy) {
    ClipRect in{ox, oy, ox + source.width() - 1, oy + source.height() - 1};
    if (!source.live() || !intersect(in, r)) {
        target.fillRect(r.left, r.top, r.right + 1, r.bottom + 1, 0);
        return;
    }
    // Black is needed only when the source leaves part of r open; otherwise the copy below
    // replaces the whole of r.
    if (in.left != r.left || in.top != r.top || in.right != r.right || in.bottom != r.bottom)
        target.fillRect(r.left, r.top, r.right + 1, r.bottom + 1, 0);
    int w = in.right - in.left + 1;
    if (is24(source)) {
        for (int y = in.top; y <= in.bottom; ++y)
            std::memcpy(target.row(y) + in.left * 3, source.row(y - oy) + (in.left - ox) * 3,
                        static_cast<size_t>(w) * 3);
    } else {
        target.blitFrom(in.left, in.top, w, in.bottom - in.top + 1, &source, in.left - ox,
                        in.top - oy);
    }
}

// Step 2: the background, whole or inside its area.
void drawBackground(Surface& target, const ClipRect& r) {
    if (graphicsSession().layers.bgAreaX == -1) {
        copyLayer(target, graphicsRun().scene.background.surface, r, 0, 0);
        return;
    }
    // Everything outside the area shows black, so r is filled first; the picture's corner then
    // sits at the area's corner, not at the screen's.
    target.fillRect(r.left, r.top, r.right + 1, r.bottom + 1, 0);
    const ScreenLayers& l = graphicsSession().layers;
    ClipRect area{l.bgAreaX, l.bgAreaY, coords::last(l.bgAreaX, l.bgAreaWidth), coords::last(l.bgAreaY, l.bgAreaHeight)};
    if (intersect(area, r)) copyLayer(target, graphicsRun().scene.background.surface, area, graphicsSession().layers.bgAreaX, graphicsSession().layers.bgAreaY);
}

// Whether s drawn at (x, y) hides the whole screen: opaque, of a drawable depth, covering it.
bool coversScreen(const Picture& s, int x, int y) {
    // Should err towards false, which costs only a background drawn in vain; a wrong true would
    // leave old pixels where no layer draws. The sums are 64-bit so that a large x cannot overflow
    // them.
    const DibImage& dib = s.surface.dib;
    const bool drawable = is24(s.surface) || (s.live() && dib.bitsPerPixel() == 8 && dib.paletteCount == 256);
    return drawable && s.transparency == COPY && (s.alpha == -1 || s.alpha == 255) && x <= 0 &&
           y <= 0 && int64_t{x} + s.cellWidth() >= coreProcess().screenWidth &&
           int64_t{y} + s.height() >= coreProcess().screenHeight;
}

void drawStandingPictures(Surface& target, const ClipRect& r) {
    auto drawSlot = [&](int slot) {
        if (graphicsRun().scene.standing[slot].name.empty()) return;
        graphicsRun().scene.standing[slot].picture.draw(target, &r, graphicsRun().scene.standing[slot].x, graphicsRun().scene.standing[slot].y);
    };
    const std::string& order = graphicsSession().layers.humanorder;
    if (order.empty()) {
        for (int slot = 0; slot < kStandingSlots; ++slot) drawSlot(slot);
        return;
    }
    // The first letter is drawn last, on top.
    for (int i = 2; i >= 0; --i) {
        // A short order leaves slots out: with "lc", c is drawn, then l on top of it, and the
        // right slot not at all.
        if (i >= static_cast<int>(order.size())) continue;
        switch (order[i]) {
        case 'l': case 'L': drawSlot(StandLeft); break;
        case 'c': case 'C': drawSlot(StandCentre); break;
        case 'r': case 'R': drawSlot(StandRight); break;
        default: break;
        }
    }
}

void negate(Surface& target, const ClipRect& r) {
    int bytes = (r.right - r.left + 1) * 3;
    for (int y = r.top; y <= r.bottom; ++y) {
        uint8_t* p = target.row(y) + r.left * 3;
        for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
    }
}

// Step 8: nega 1, monochrome, nega 2.
void applyFilters(Surface& target, const ClipRect& r) {
    // The order matters: for grey 100 and a monochrome colour without blue, nega 1 inverts first
    // and blue ends at 0, while nega 2 inverts last and blue ends at 255.
    if (graphicsRun().scene.nega == 1) negate(target, r);
    if (graphicsRun().scene.monochrome) {
        const uint8_t* mb = mulTable[graphicsSession().layers.monoBlue & 255];
        const uint8_t* mg = mulTable[graphicsSession().layers.monoGreen & 255];
        const uint8_t* mr = mulTable[graphicsSession().layers.monoRed & 255];
        for (int y = r.top; y <= r.bottom; ++y) {
            uint8_t* p = target.row(y) + r.left * 3;
            for (int x = r.left; x <= r.right; ++x, p += 3) {
                int g = (p[0] + p[1] + p[2]) / 3;
                p[0] = mb[g], p[1] = mg[g], p[2] = mr[g];
            }
        }
    }
    if (graphicsRun().scene.nega == 2) negate(target, r);
}

// Compiler vector types: 16 bytes of pixels, and the same 16 lanes widened to 16 bits so that
// products up to 255 * 255 = 65025 fit.
typedef uint8_t u8x16 __attribute__((vector_size(16)));
typedef uint16_t u16x16 __attribute__((vector_size(32)));

// Multiplies each channel of r by the window colour, 16 pixels at a time.
void tintWindow(Surface& target, const ClipRect& r, int32_t colour) {
    if ((colour & 0xFFFFFF) == 0xFFFFFF) return;   // white changes nothing
    const uint8_t bgr[3] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)};
    u16x16 factor[3];   // the channel pattern of each 16-byte third of 48 bytes
    // 48 is the smallest length made of whole vectors and whole pixels, so three patterns suffice.
    // The second starts at byte 16, and 16 % 3 = 1 makes its first factor green.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 16; ++i) factor[k][i] = bgr[(16 * k + i) % 3];
    const int bytes = (r.right - r.left + 1) * 3;
    for (int y = r.top; y <= r.bottom; ++y) {
        uint8_t* p = target.row(y) + r.left * 3;
        int i = 0;
        for (; i + 48 <= bytes; i += 48)
            for (int k = 0; k < 3; ++k) {
                u8x16 d;
                std::memcpy(&d, p + i + 16 * k, 16);
                u16x16 x = __builtin_convertvector(d, u16x16) * factor[k];
                // 255 * 200 = 51000 shows why the correction is there: shifted alone it gives 199,
                // but 51000 + 1 + 199 = 51200 gives 200. The largest sum, 65025 + 1 + 254, still
                // fits 16 bits.
                d = __builtin_convertvector(((x + 1) + (x >> 8)) >> 8, u8x16);   // floor(x / 255)
                std::memcpy(p + i + 16 * k, &d, 16);
            }
        // The rest, fewer than 48 bytes. i is a multiple of 48 here, so i % 3 is still the
        // channel; mul has to round as the vectors do, or the last pixels would differ in shade.
        for (; i < bytes; ++i) p[i] = mul(p[i], bgr[i % 3]);
    }
}

// The first x in [x, last] with coverage, or last + 1; empty stretches are
// passed over 8 bytes at a time.
inline int nextCovered(const uint8_t* cov, int x, int last) {
    while (x <= last) {
        uint64_t word;
        // The test on last keeps the 8-byte read inside the range, and memcpy allows it at any
        // address. A word that is not 0 falls through to single bytes, which finds the first
        // covered one in either byte order.
        if (x + 8 <= last + 1 && (std::memcpy(&word, cov + x, 8), word == 0)) {
            x += 8;
        } else if (cov[x]) {
            return x;
        } else {
            ++x;
        }
    }
    return last + 1;
}

// D = mul(D, 255 - c) per channel; mt is mulTable held in a local.
inline void darken(const uint8_t (*mt)[256], uint8_t* p, int c) {
    const uint8_t* m = mt[255 - c];
    p[0] = m[p[0]], p[1] = m[p[1]], p[2] = m[p[2]];
}

// The text over r. Shadows falling into r from covered pixels outside it are
// drawn and none falls outside it, so a rectangle composed again comes out
// the same and nothing outside it is written.
void drawText(Surface& target, const ClipRect& r) {
    const uint8_t (*mt)[256] = mulTable;
    const bool shadow = graphicsRun().windowLayer.shadow != 0;
    if (shadow && graphicsSession().layers.shadowDistanceSet) {
        // Each covered pixel darkens the pixel at the shadow distance from it.
        const int dx = graphicsSession().layers.shadowX, dy = graphicsSession().layers.shadowY;
        // x counts covered pixels, not target ones: with r.left = 100 and dx = 3 the scan starts
        // at 97, whose shadow lands on 100. Cutting to the screen keeps the coverage reads inside
        // the row.
        const int first = std::max(r.left - dx, 0), last = std::min(r.right - dx, coreProcess().screenWidth - 1);
        // y is the shadow's row, and y - dy must be a row on screen. This pass ends before any
        // text is drawn, so no glyph's ink is darkened by another glyph's shadow.
        for (int y = std::max(r.top, dy); y <= std::min(r.bottom, coreProcess().screenHeight - 1 + dy); ++y) {
            const uint8_t* cov = graphicsSession().screen.coverageRow(y - dy);
            uint8_t* p = target.row(y) + dx * 3;
            for (int x = nextCovered(cov, first, last); x <= last; x = nextCovered(cov, x + 1, last))
                darken(mt, p + x * 3, cov[x]);
        }
    }
    // Without a distance each text pixel darkens its right neighbour, before
    // that neighbour's own text.
    const bool rightShadow = shadow && !graphicsSession().layers.shadowDistanceSet;
    const rows::Kernels& kernels = rows::kernels();
    for (int y = r.top; y <= r.bottom; ++y) {
        const uint8_t* cov = graphicsSession().screen.coverageRow(y);
        const uint8_t* t = graphicsSession().screen.textColour.row(y);
        uint8_t* p = target.row(y);
        // The row kernel reads the coverage left of its first pixel: column 0
        // has none and goes first on its own.
        int x = r.left;
        if (x == 0) {
            if (const int c = cov[0]) {
                const uint8_t* m = mt[255 - c];
                for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::min(255, m[p[k]] + t[k]));
            }
            x = 1;
        }
        // When r starts right of column 0, cov[x - 1] may lie outside r; reading it brings in the
        // shadow of a glyph that ends just left of r.
        if (x <= r.right) kernels.textRow(p + 3 * x, t + 3 * x, cov + x, r.right - x + 1, rightShadow);
    }
}

}  // namespace

void tintSurface(Surface& target, const ClipRect& r, int32_t colour) { tintWindow(target, r, colour); }


void drawTextWindowLayer(Surface& target, const ClipRect& r) {
    // part is the window cut to r. When they do not meet, the window is skipped but the text is
    // still drawn, as text is limited by r and not by the window.
    ClipRect part{graphicsRun().windowLayer.x1, graphicsRun().windowLayer.y1, graphicsRun().windowLayer.x2, graphicsRun().windowLayer.y2};
    if (intersect(part, r)) {
        if (graphicsRun().windowLayer.windowColour == -1) {
            // The picture may reach 2 pixels past the window, never past r.
            ClipRect clip{part.left, part.top, std::min(part.right + 2, r.right),
                          std::min(part.bottom + 2, r.bottom)};
            graphicsRun().windowLayer.picture.draw(target, &clip, graphicsRun().windowLayer.x1, graphicsRun().windowLayer.y1);
        } else {
            tintWindow(target, part, graphicsRun().windowLayer.windowColour);
        }
    }
    if (!graphicsRun().windowLayer.textHidden && is24(graphicsSession().screen.textColour) &&
        graphicsSession().screen.textCoverage.size() >= static_cast<size_t>(coreProcess().screenWidth) * coreProcess().screenHeight)
        drawText(target, r);
}

namespace {

void composeLayers(const ClipRect* rect, bool windowHidingRefresh) {
    ClipRect r = wholeScreen();
    if (rect && !intersect(r, *rect)) return;
    Surface& target = graphicsSession().screen.composition;
    if (!is24(target) || target.width() < coreProcess().screenWidth || target.height() < coreProcess().screenHeight) return;

    const bool allHidden = allSpritesHidden();
    const bool standing = !allHidden || graphicsSession().layers.keepStandingPictures;
    // Sprites 0..9 are left out of the compatibility refresh of the right-click menu.
    const int lowest = windowHidingRefresh ? 10 : 0;
    // humanz splits the sprites around the standing pictures: with 25, sprites 999 to 26 go behind
    // them and 25 to 0 in front. With lowest = 10 the front range ends at 10, and a humanz of 5
    // leaves it empty.
    const int humanz = std::clamp(graphicsSession().layers.humanz, 0, 999);

    // A layer that hides the whole screen makes the background pointless. Only the background is
    // saved; the other layers are still drawn.
    bool covered = !allHidden && spriteCoversScreen(lowest);
    if (!covered && standing)
        for (int s = 0; s < kStandingSlots && !covered; ++s)
            covered = !graphicsRun().scene.standing[s].name.empty() &&
                      coversScreen(graphicsRun().scene.standing[s].picture, graphicsRun().scene.standing[s].x, graphicsRun().scene.standing[s].y);
    if (!covered) drawBackground(target, r);

    auto lowSprites = [&] {
        if (!allHidden && humanz >= lowest) drawSpriteRange(target, r, humanz, lowest);
    };
    auto overlays = [&] {
        if (!windowHidingRefresh) graphicsProcess().overlays->drawBarsAndNumbers(target, r);
    };
    if (!allHidden) drawSpriteRange(target, r, 999, std::max(humanz + 1, lowest));
    if (standing) drawStandingPictures(target, r);
    // With windowback the filters touch only the background, the sprites behind and the standing
    // pictures, and the window goes under the front sprites. Without it the front and second
    // sprites are filtered as well, and the bars and the window go on top unfiltered.
    if (graphicsSession().layers.windowback) {
        applyFilters(target, r);
        drawSecondSprites(target, r);
        if (graphicsRun().windowLayer.shown) drawTextWindowLayer(target, r);
        lowSprites();
        overlays();
    } else {
        lowSprites();
        drawSecondSprites(target, r);
        applyFilters(target, r);
        overlays();
        if (graphicsRun().windowLayer.shown) drawTextWindowLayer(target, r);
    }
}

// The settings the composition of the text window depends on besides the
// pictures and the text (their changes need not mark anything dirty).
void windowStamp(std::array<int64_t, 32>& v, std::string& names) {
    const WindowLayer& w = graphicsRun().windowLayer;
    const ScreenLayers& l = graphicsSession().layers;
    const Scene& scene = graphicsRun().scene;
    const ScreenSurfaces& s = graphicsSession().screen;
    // The addresses of both pixel buffers make a surface moved to other memory count as a change.
    // A new setting that affects the window's look must be added here, or showClearedTextWindow
    // would take its short path over outdated pixels.
    v = {w.x1, w.y1, w.x2, w.y2, w.windowColour, w.shown, w.shadow, w.textHidden,
         l.bgAreaX, l.bgAreaY, l.bgAreaWidth, l.bgAreaHeight, l.humanz, l.windowback,
         l.monoRed, l.monoGreen, l.monoBlue, l.keepStandingPictures, l.shadowDistanceSet, l.shadowX, l.shadowY,
         scene.nega, scene.monochrome, graphicsSession().sprites.allHidden, coreProcess().screenWidth,
         coreProcess().screenHeight, is24(s.textColour), static_cast<int64_t>(s.textCoverage.size()), s.coverageWidth,
         static_cast<int64_t>(reinterpret_cast<intptr_t>(s.display.view().bits)),
         static_cast<int64_t>(reinterpret_cast<intptr_t>(s.composition.view().bits)), 0};
    names.assign(w.windowImageName);
    // The separators keep "ab" plus "c" apart from "a" plus "bc".
    names.push_back('\0');
    names.append(l.humanorder);
    names.push_back('\0');
    names.append(scene.backgroundName);
}

bool screenSized(const Surface& s) {
    return is24(s) && s.width() == coreProcess().screenWidth && s.height() == coreProcess().screenHeight;
}

// The rectangle showTextWindow recomposes when nothing else is pending.
ClipRect windowRect() {
    const WindowLayer& w = graphicsRun().windowLayer;
    // The 2 extra pixels match the reach that drawTextWindowLayer allows the window picture.
    ClipRect r{w.x1, w.y1, coords::add(w.x2, 2), coords::add(w.y2, 2)};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, coreProcess().screenWidth - 1);
    r.bottom = std::min(r.bottom, coreProcess().screenHeight - 1);
    return r;
}

void markWindowFresh(const ClipRect& r) {
    ScreenSurfaces& s = graphicsSession().screen;
    // Stamp, rectangle and mark describe one moment, so this belongs after the transition: the
    // next showClearedTextWindow asks what was presented since.
    windowStamp(s.freshStamp, s.freshNames);
    s.freshRect = r;
    s.windowFresh = true;
    plat::markPresented();
}

bool sameRect(const ClipRect& a, const ClipRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// What a partial recomposition of r must leave: the composition and the
// display as a whole one of `whole` gives. Aborts at the first difference.
struct ComposeCheck {
    Surface composition, expected;
    ClipRect whole;
    // Composes the whole rectangle into the live composition, keeps the result as expected, then
    // puts the old pixels back, so the partial recomposition being checked starts from the same
    // state as without the check.
    explicit ComposeCheck(const ClipRect& w) : whole(w) {
        ScreenSurfaces& s = graphicsSession().screen;
        composition.create(s.composition.width(), s.composition.height(), 24);
        expected.create(s.composition.width(), s.composition.height(), 24);
        composition.blitFrom(0, 0, s.composition.width(), s.composition.height(), &s.composition, 0, 0);
        composeLayers(&whole, false);
        expected.blitFrom(0, 0, s.composition.width(), s.composition.height(), &s.composition, 0, 0);
        s.composition.blitFrom(0, 0, s.composition.width(), s.composition.height(), &composition, 0, 0);
    }
    // Belongs after the transition, as the display is compared too.
    void verify(const ClipRect& part) {
        ScreenSurfaces& s = graphicsSession().screen;
        for (const Surface* got : {&s.composition, &s.display})
            for (int y = whole.top; y <= whole.bottom; ++y)
                for (int x = whole.left; x <= whole.right; ++x)
                    if (std::memcmp(got->row(y) + 3 * x, expected.row(y) + 3 * x, 3) != 0) {
                        std::fprintf(stderr,
                                     "orvane: recomposing %d,%d-%d,%d of the text window left the %s's pixel %d,%d "
                                     "unlike a whole recomposition of %d,%d-%d,%d\n",
                                     part.left, part.top, part.right, part.bottom,
                                     got == &s.display ? "display" : "composition", x, y, whole.left, whole.top,
                                     whole.right, whole.bottom);
                        std::abort();
                    }
    }
};

}  // namespace

void composeScreen(const ClipRect* rect, bool windowHidingRefresh) {
    staleTextWindow();
    composeLayers(rect, windowHidingRefresh);
}

void staleTextWindow() { graphicsSession().screen.windowFresh = false; }

void resetWindowLayer() {
    WindowLayer& w = graphicsRun().windowLayer;
    // Rebuilt in place, so the members return to their defaults while the layer keeps its address.
    // x2 and y2 then lie one past the last pixel, which windowRect and the composition cut back.
    std::destroy_at(&w);
    std::construct_at(&w);
    w.x2 = coreProcess().screenWidth;
    w.y2 = coreProcess().screenHeight;
}

void addWindowDirtyRect() {
    const ClipRect r = windowRect();
    addDirtyRect(r.left, r.top, r.right, r.bottom);
}

void showTextWindow(bool effect) {
    addWindowDirtyRect();
    // Set before composing, or composeLayers would leave the window out. The rectangle taken next
    // is the whole pending one, so other waiting changes appear together with the window.
    graphicsRun().windowLayer.shown = true;
    ClipRect r = graphicsRun().scene.dirty;
    composeScreen(&r);
    if (effect) {
        runWindowTransition(&r);
    } else {
        // r holds the window's rectangle: the composition and the display
        // now show the window as it stands.
        runTransition(1, 0, "", &r);
        // Has to come last, since addDirtyRect and composeScreen above both clear the mark.
        if (screenSized(graphicsSession().screen.display) && screenSized(graphicsSession().screen.composition))
            markWindowFresh(windowRect());
    }
}

// Brings the window back after its text was cleared. ink is the box the old text took, so the
// caller has to fetch it before clearTextInk forgets it. Only what that text, its shadows and
// later presents could have changed is composed again; when anything else may differ,
// showTextWindow does the whole job.
void showClearedTextWindow(const ClipRect& ink) {
    ScreenSurfaces& s = graphicsSession().screen;
    const WindowLayer& layer = graphicsRun().windowLayer;
    const ClipRect w = windowRect();
    std::array<int64_t, 32> stamp;
    std::string& names = s.stampScratch;
    windowStamp(stamp, names);
    const plat::PresentedRegion shown = plat::presentedSinceMark();
    // Each condition rules out a change the small rectangle would miss: a cleared mark, a pending
    // dirty rectangle, a whole present, a moved window, or a setting that no longer matches the
    // stamp.
    if (!s.windowFresh || !layer.shown || !dirtyRectEmpty() || shown.whole || !sameRect(w, s.freshRect) ||
        stamp != s.freshStamp || names != s.freshNames || !screenSized(s.display) || !screenSized(s.composition))
        return showTextWindow(false);
    // What can differ from the window as composed whole: the text drawn, its
    // shadows, and whatever was presented since.
    int64_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    auto add = [&](int64_t l, int64_t t, int64_t r, int64_t b) {
        left = std::min(left, l), top = std::min(top, t), right = std::max(right, r), bottom = std::max(bottom, b);
    };
    if (ink.left <= ink.right && ink.top <= ink.bottom) {
        add(ink.left, ink.top, ink.right, ink.bottom);
        const ScreenLayers& l = graphicsSession().layers;
        // Ink from 40 to 200 with shadowX = 2 gives 40 to 202, as the box must hold both text and
        // shadow. It grows even with shadows off, which only composes a few more pixels.
        if (l.shadowDistanceSet) add(int64_t{ink.left} + l.shadowX, int64_t{ink.top} + l.shadowY,
                                     int64_t{ink.right} + l.shadowX, int64_t{ink.bottom} + l.shadowY);
        else add(ink.left, ink.top, int64_t{ink.right} + 1, ink.bottom);
    }
    if (shown.any) add(shown.left, shown.top, shown.right, shown.bottom);
    // left may go one past the window and right one before it, so a box outside the window stays
    // empty instead of becoming an edge column. With nothing added and a window from 0 to 639,
    // left becomes 640 and right -1.
    ClipRect r{static_cast<int>(std::clamp<int64_t>(left, w.left, w.right + 1)),
               static_cast<int>(std::clamp<int64_t>(top, w.top, w.bottom + 1)),
               static_cast<int>(std::clamp<int64_t>(right, w.left - 1, w.right)),
               static_cast<int>(std::clamp<int64_t>(bottom, w.top - 1, w.bottom))};
    // Nothing to recompose: one pixel stands for the present that shows the window.
    if (r.left > r.right || r.top > r.bottom) r = {w.left, w.top, w.left, w.top};
    std::unique_ptr<ComposeCheck> check;
    if (plat::checkingCompose()) check = std::make_unique<ComposeCheck>(w);
    composeLayers(&r, false);
    runTransition(1, 0, "", &r);
    if (check) {
        check->verify(r);
        std::fprintf(stderr, "orvane: page clear recomposed %d,%d-%d,%d as a whole recomposition would\n", r.left, r.top,
                     r.right, r.bottom);
    }
    markWindowFresh(w);
}

void forceHideTextWindow(bool windowHidingRefresh) {
    WindowLayer& w = graphicsRun().windowLayer;
    if (!w.shown) return;
    // Cleared before composing, so the pixels under the window come out without it.
    w.shown = false;
    addWindowDirtyRect();
    ClipRect r = graphicsRun().scene.dirty;
    composeScreen(&r, windowHidingRefresh);
    runWindowTransition(&r);
}

void hideTextWindow() {
    if (graphicsRun().windowLayer.eraseWindow != 0) forceHideTextWindow();
}

void clearTextLayer() {
    ScreenSurfaces& s = graphicsSession().screen;
    // Unlike clearTextInk this drops the mark, so the next showClearedTextWindow composes the
    // window whole.
    s.windowFresh = false;
    s.textColour.fillRect(0, 0, s.textColour.width(), s.textColour.height(), 0);
    std::fill(s.textCoverage.begin(), s.textCoverage.end(), 0);
    s.forgetInk();
}

ClipRect textInkRect() {
    const ScreenSurfaces& s = graphicsSession().screen;
    if (s.inkLeft > s.inkRight || s.inkTop > s.inkBottom) return {0, 0, -1, -1};
    return {s.inkLeft, s.inkTop, s.inkRight, s.inkBottom};
}

void clearTextInk() {
    ScreenSurfaces& s = graphicsSession().screen;
    // With a width of 0, rows is 0 and bottom becomes -1, so the function returns early instead of
    // dividing by 0.
    const int32_t rows = s.coverageWidth > 0 ? static_cast<int32_t>(s.textCoverage.size() / s.coverageWidth) : 0;
    const int32_t left = std::max(s.inkLeft, 0), top = std::max(s.inkTop, 0);
    const int32_t right = std::min({s.inkRight, s.textColour.width() - 1, s.coverageWidth - 1});
    const int32_t bottom = std::min({s.inkBottom, s.textColour.height() - 1, rows - 1});
    s.forgetInk();
    if (left > right || top > bottom) return;
    s.textColour.fillRect(left, top, right - left + 1, bottom - top + 1, 0);
    for (int32_t y = top; y <= bottom; ++y) std::memset(s.coverageRow(y) + left, 0, static_cast<size_t>(right - left + 1));
}

void createScreenSurfaces() {
    for (Surface* s : {&graphicsSession().screen.display, &graphicsSession().screen.composition, &graphicsSession().screen.work,
                       &graphicsSession().screen.textColour})
        createBlack(*s);
    graphicsRun().scene.background.create(coreProcess().screenWidth, coreProcess().screenHeight, 24);
    graphicsSession().screen.textCoverage.assign(static_cast<size_t>(coreProcess().screenWidth) * coreProcess().screenHeight, 0);
    graphicsSession().screen.coverageWidth = coreProcess().screenWidth;
    graphicsSession().screen.forgetInk();
    // The layer settings whose defaults follow the screen size.
    ScreenLayers& layers = graphicsSession().layers;
    // Assigned before the lines below, which it would otherwise wipe. At a width of 640 the centre
    // lines become 160, 320 and 480.
    layers = ScreenLayers{};
    layers.centreLine[StandLeft] = coreProcess().screenWidth / 4;
    layers.centreLine[StandCentre] = coreProcess().screenWidth / 2;
    layers.centreLine[StandRight] = coreProcess().screenWidth * 3 / 4;
    layers.baseLine = coreProcess().screenHeight;
}

void resetScreenForRun() {
    resetWindowLayer();
    graphicsRun().scene.background.create(coreProcess().screenWidth, coreProcess().screenHeight, 24);
    clearTextLayer();
    for (Surface* s : {&graphicsSession().screen.display, &graphicsSession().screen.composition})
        s->fillRect(0, 0, s->width(), s->height(), 0);
    presentDisplay();
}

void addDirtyRect(int left, int top, int right, int bottom) {
    staleTextWindow();
    ClipRect& d = graphicsRun().scene.dirty;
    if (dirtyRectEmpty()) {
        d = {left, top, right, bottom};
    } else {
        // The pending area is a single box: columns 0 to 10 joined with 600 to 639 give 0 to 639,
        // gap included.
        d.left = std::min(d.left, left);
        d.top = std::min(d.top, top);
        d.right = std::max(d.right, right);
        d.bottom = std::max(d.bottom, bottom);
    }
    d.left = std::max(d.left, 0);
    d.top = std::max(d.top, 0);
    d.right = std::min(d.right, coreProcess().screenWidth - 1);
    d.bottom = std::min(d.bottom, coreProcess().screenHeight - 1);
}

bool dirtyRectEmpty() {
    const ClipRect& d = graphicsRun().scene.dirty;
    // All four sides at 0 stand for nothing pending.
    return d.left == 0 && d.top == 0 && d.right == 0 && d.bottom == 0;
}

ClipRect wholeScreen() { return {0, 0, coreProcess().screenWidth - 1, coreProcess().screenHeight - 1}; }

ClipRect pendingRect() { return dirtyRectEmpty() ? wholeScreen() : graphicsRun().scene.dirty; }

// Reads a number, then optionally a duration and a mask name. With a comma the effect is spelled
// out in place and goes to runTransition; a lone number names a slot for runEffectSlot, and a lone
// 0 composes nothing, which leaves the dirty rectangle pending.
void readEffectTail(bool composed) {
    int32_t number = readNumber();
    if (skipBlanks() == ',') {
        expectComma();
        int32_t duration = readNumber();
        std::string mask;
        if (skipBlanks() == ',') {
            expectComma();
            readString(mask);
        }
        ClipRect r = pendingRect();
        if (!composed) composeScreen(&r);
        runTransition(number, duration, mask, &r);
    } else if (number != 0) {
        ClipRect r = pendingRect();
        composeScreen(&r);
        runEffectSlot(number, &r);
    }
}

void presentDisplay() {
    if (is24(graphicsSession().screen.display)) plat::present(graphicsSession().screen.display.view());
}

void presentDisplayChanged(const ClipRect& r) {
    if (!is24(graphicsSession().screen.display)) return;
    // 64-bit, as the difference of extreme ints would overflow. An empty rectangle ends in a
    // present of the whole display.
    const int64_t w = int64_t{r.right} - r.left + 1, h = int64_t{r.bottom} - r.top + 1;
    if (w <= 0 || h <= 0 || windowShowsCanvas()) return presentDisplay();
    plat::present(graphicsSession().screen.display.view(),
                  plat::PresentRect{r.left, r.top, static_cast<int>(std::min<int64_t>(w, INT32_MAX)),
                                    static_cast<int>(std::min<int64_t>(h, INT32_MAX))});
}
