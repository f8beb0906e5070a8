// runTransition and its animations, the effect slots and the transition settings.
//
// The window shows the display surface: animations that draw "onto the window"
// draw into the display surface and present it (the finish copies the whole
// rectangle from the composition surface anyway), except the cross-fade, which
// keeps the old picture in the display surface and presents the work surface.
#include "graphics/transition.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "core/dll_cache.h"
#include "core/engine_state.h"
#include "core/input.h"
#include "core/program_messages.h"
#include "core/window.h"
#include "graphics/drawing.h"
#include "graphics/graphics_state.h"
#include "graphics/image_load.h"
#include "graphics/screen.h"
#include "graphics/surface_rows.h"
#include "platform/platform.h"
#include "platform/video.h"
#include "script/error.h"


TransitionSettings::TransitionSettings() {
    slots[0].kind = 0;
    slots[1].kind = 1;
    windowEffect.kind = 1;
}

namespace {

// Scratch pictures of the mask wipes.

Surface& display() { return graphicsSession().screen.display; }
Surface& composition() { return graphicsSession().screen.composition; }
Surface& work() { return graphicsSession().screen.work; }

bool isScreenSized(const Surface& s) {
    return s.live() && s.dib.bitsPerPixel() == 24 && s.width() == coreProcess().screenWidth &&
           s.height() == coreProcess().screenHeight;
}

void ensureScreenSized(Surface& s) {
    if (!isScreenSized(s)) s.create(coreProcess().screenWidth, coreProcess().screenHeight, 24);
}

void show(const Surface& s) { plat::present(s.view()); }
// Shows a picture that changed only inside r (inclusive, on the screen).
void showChanged(const Surface& s, const ClipRect& r) {
    if (windowShowsCanvas()) return show(s);
    plat::present(s.view(), plat::PresentRect{r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1});
}

ClipRect clampToScreen(ClipRect r) {
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, coreProcess().screenWidth - 1);
    r.bottom = std::min(r.bottom, coreProcess().screenHeight - 1);
    return r;
}

// Copies the inclusive rectangle r (within both screen-sized surfaces).
void copyRect(Surface& to, const Surface& from, const ClipRect& r) {
    int bytes = (r.right - r.left + 1) * 3;
    if (bytes <= 0) return;
    for (int y = r.top; y <= r.bottom; ++y)
        std::memcpy(to.row(y) + r.left * 3, from.row(y) + r.left * 3, bytes);
}

void copyColumn(Surface& to, const Surface& from, int x, int top, int bottom) {
    for (int y = top; y <= bottom; ++y) std::memcpy(to.row(y) + x * 3, from.row(y) + x * 3, 3);
}

bool clickEnds() { return graphicsSession().transitionSettings.effectSkip && coreProcess().inputSignals.advanceRequest; }

uint32_t sinceStart(uint32_t start) { return plat::ticks() - start; }

void sleepFor(int64_t ms) {
    if (ms > 0) plat::sleepMs(static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX)));
}

// Ends a frame of a fixed frame time that began at `start`: pumps one message,
// then sleeps what is left of the frame time. True when a click ends the
// transition.
bool endFrame(uint32_t start, int64_t frameTime) {
    pumpMessage();
    if (clickEnds()) return true;
    sleepFor(frameTime - sinceStart(start));
    return false;
}

// The level of the cross-fade and the mask wipes: it runs from 1 up by
// `steps` over d ms, following the clock from the transition's start so that
// no fraction of a step is lost and the last level falls due at d. When the
// clock has not reached the next level yet, sleeps until it does.
int nextLevel(int level, uint32_t start, int64_t d, int steps) {
    if (d <= 0) return INT_MAX / 2;
    int64_t t = sinceStart(start);
    int64_t reached = 1 + t * steps / d;
    if (reached > level) return static_cast<int>(std::min<int64_t>(reached, INT_MAX / 2));
    sleepFor((static_cast<int64_t>(level) * d + steps - 1) / steps - t);
    return level + 1;
}

// Frame time of the sweeps and slides: `perFrame` at the standard screen size
// (640 wide or 480 high), scaled inversely with the size so that the duration
// stays d on every screen mode.
int64_t sweepFrameTime(int64_t d, int size, int standard, int64_t perFrame) {
    return d * standard * standard / (perFrame * std::max(size, 1));
}

void pausePostTransition() { sleepFor(graphicsSession().transitionSettings.postPause); }

// Whether a frame of a transition must be drawn and shown now: always on a
// real clock; on a virtual one only when an event, a message or the end of the
// run could come before the next frame (`period` ms on, the pump's 1 ms
// besides) and may look at the picture, and while a movie lays its frames
// over the picture shown. Nothing else sees the frames in between.
bool frameMustShow(int64_t period) {
    return plat::quietFor() <= std::max<int64_t>(period, 0) + 2 || !coreProcess().postedCommands.empty() ||
           privateMessagePending() || plat::videoLayerActive();
}

// The longest wait nextLevel makes between two levels.
int64_t levelPeriod(int64_t d, int steps) { return d > 0 ? (d + steps - 1) / steps : 0; }

// Shows an intermediate frame when something can look at it. The transition's
// end shows the final picture whatever was shown before.
void showFrame(const Surface& s, int64_t period) {
    if (frameMustShow(period)) show(s);
}

// ---------------------------------------------------------------- line kinds

// Kinds 2 to 5: 16 passes of every 16th column (or row).
void blinds(const ClipRect& r, int64_t d, bool columns, bool reverse) {
    Surface& disp = display();
    const Surface& comp = composition();
    for (int i = 0; i < 16; ++i) {
        uint32_t start = plat::ticks();
        int p = reverse ? 15 - i : i;
        if (columns) {
            for (int x = r.left + p; x <= r.right; x += 16) copyColumn(disp, comp, x, r.top, r.bottom);
        } else {
            for (int y = r.top + p; y <= r.bottom; y += 16) copyRect(disp, comp, {r.left, y, r.right, y});
        }
        showFrame(disp, d / 16);
        if (endFrame(start, d / 16)) return;
    }
}

// Kinds 6 to 9: a sweep of 24 scattered lines per frame, each line once.
void scatterSweep(const ClipRect& r, int64_t d, bool columns, bool reverse) {
    Surface& disp = display();
    const Surface& comp = composition();
    int64_t size = columns ? coreProcess().screenWidth : coreProcess().screenHeight;
    int last = static_cast<int>(columns ? size * 1170 / 640 - 1 : size * 1010 / 480 - 1);
    int64_t frameTime = columns ? sweepFrameTime(d, coreProcess().screenWidth, 640, 30720)
                                 : sweepFrameTime(d, coreProcess().screenHeight, 480, 20160);
    int low = columns ? r.left : r.top, high = columns ? r.right : r.bottom;
    for (int f = reverse ? last : 0; reverse ? f >= 0 : f <= last; f += reverse ? -24 : 24) {
        uint32_t start = plat::ticks();
        for (int j = 0; j < 24; ++j) {
            int line = f - 23 * j;
            if (line < low || line > high) continue;
            if (columns) copyColumn(disp, comp, line, r.top, r.bottom);
            else copyRect(disp, comp, {r.left, line, r.right, line});
        }
        showFrame(disp, frameTime);
        if (endFrame(start, frameTime)) return;
    }
}

// Kinds 11 to 14: the window content scrolls and the new picture slides in.
void slide(int64_t d, int kind) {
    Surface& disp = display();
    const Surface& comp = composition();
    const int w = coreProcess().screenWidth, h = coreProcess().screenHeight;
    if (w < 8 || h < 6) return;
    if (kind == 11 || kind == 12) {
        const int64_t frameTime = sweepFrameTime(d, w, 640, 51200);
        const int shiftBytes = 8 * 3, keepBytes = (w - 8) * 3;
        for (int i = 0; i <= (w - 8) / 8; ++i) {
            uint32_t start = plat::ticks();
            int x0 = kind == 11 ? (w - 8) - 8 * i : 8 * i;
            for (int y = 0; y < h; ++y) {
                uint8_t* row = disp.row(y);
                if (kind == 11) {
                    std::memmove(row + shiftBytes, row, keepBytes);
                    std::memcpy(row, comp.row(y) + x0 * 3, shiftBytes);
                } else {
                    std::memmove(row, row + shiftBytes, keepBytes);
                    std::memcpy(row + keepBytes, comp.row(y) + x0 * 3, shiftBytes);
                }
            }
            showFrame(disp, frameTime);
            if (endFrame(start, frameTime)) return;
        }
        return;
    }
    const int64_t frameTime = sweepFrameTime(d, h, 480, 38400);
    for (int i = 0; i <= (h - 6) / 6; ++i) {
        uint32_t start = plat::ticks();
        int y0 = kind == 13 ? (h - 6) - 6 * i : 6 * i;
        if (kind == 13) {
            for (int y = h - 1; y >= 6; --y) std::memcpy(disp.row(y), disp.row(y - 6), w * 3);
            for (int k = 0; k < 6; ++k) std::memcpy(disp.row(k), comp.row(y0 + k), w * 3);
        } else {
            for (int y = 0; y < h - 6; ++y) std::memcpy(disp.row(y), disp.row(y + 6), w * 3);
            for (int k = 0; k < 6; ++k) std::memcpy(disp.row(h - 6 + k), comp.row(y0 + k), w * 3);
        }
        showFrame(disp, frameTime);
        if (endFrame(start, frameTime)) return;
    }
}

// ---------------------------------------------------------------- cross-fade

void crossFade(const ClipRect& r, int64_t d) {
    Surface& w = work();
    copyRect(w, display(), wholeScreen());
    uint32_t start = plat::ticks();
    // A frame writes the bytes of its parity only, so the work picture after
    // frame k is frames k - 1 and k: frames left out are drawn, those two,
    // only when the picture is needed.
    struct Frame {
        int level = 0, parity = 0;
        bool drawn = true;
    } before, current;
    auto catchUp = [&] {
        for (Frame* f : {&before, &current}) {
            if (!f->drawn) crossFadeFrame(w, composition(), display(), r, f->level, f->parity);
            f->drawn = true;
        }
    };
    for (int a = 1, parity = 0;; parity ^= 1) {
        before = current;
        current = Frame{a, parity, false};
        if (a == 255 || frameMustShow(levelPeriod(d, 254))) {
            catchUp();
            show(w);
        }
        pumpMessage();
        if (clickEnds()) return catchUp();
        if (a == 255) return;
        a = std::min(nextLevel(a, start, d, 254), 255);
    }
}

// ---------------------------------------------------------------- mask wipes

// Loads the mask picture and tiles it over the work surface from the top-left.
void tileMask(const std::string& mask) {
    {
        int32_t saved = graphicsSession().imageLoading.defaultTransparency;
        graphicsSession().imageLoading.defaultTransparency = COPY;
        Picture::load(graphicsSession().transitionScratch.maskPicture, mask);
        graphicsSession().imageLoading.defaultTransparency = saved;
    }
    Surface& w = work();
    w.fillRect(0, 0, coreProcess().screenWidth, coreProcess().screenHeight, 0);
    int cw = graphicsSession().transitionScratch.maskPicture.live() ? graphicsSession().transitionScratch.maskPicture.cellWidth() : 0, ch = graphicsSession().transitionScratch.maskPicture.height();
    if (cw <= 0 || ch <= 0) return;   // nothing to tile: every mask value is 0
    for (int y = 0; y < coreProcess().screenHeight; y += ch)
        for (int x = 0; x < coreProcess().screenWidth; x += cw) graphicsSession().transitionScratch.maskPicture.draw(w, x, y);
    // The mask value of a pixel is its blue byte; the wipes read it from
    // every byte of the pixel.
    for (int y = 0; y < coreProcess().screenHeight; ++y) {
        uint8_t* p = w.row(y);
        for (int x = 0; x < coreProcess().screenWidth; ++x) p[x * 3 + 1] = p[x * 3 + 2] = p[x * 3];
    }
}

// Kind 15: pixels whose mask value is at most the threshold are uncovered.
void hardMaskWipe(const ClipRect& r, int64_t d, const std::string& mask) {
    tileMask(mask);
    Surface& disp = display();
    Surface& w = work();
    const Surface& comp = composition();
    uint32_t start = plat::ticks();
    // A pixel, once uncovered, stays: the picture at threshold t is the same
    // whether the thresholds before it were drawn or not.
    auto draw = [&](int t) {
        for (int y = r.top; y <= r.bottom; ++y) {
            uint8_t* m = w.row(y);
            uint8_t* o = disp.row(y);
            const uint8_t* n = comp.row(y);
            for (int x = r.left; x <= r.right; ++x) {
                if (m[x * 3] > t) continue;
                std::memcpy(o + x * 3, n + x * 3, 3);
                m[x * 3] = 255;
            }
        }
    };
    int pending = 0;   // the threshold reached but not drawn
    for (int t = 1; t < 255;) {
        if (frameMustShow(levelPeriod(d, 254))) {
            draw(t);
            show(disp);
            pending = 0;
        } else {
            pending = t;
        }
        pumpMessage();
        if (clickEnds()) break;
        t = nextLevel(t, start, d, 254);
    }
    if (pending) draw(pending);
}

// Kind 18: a soft edge that runs through the mask values.
void softMaskWipe(const ClipRect& r, int64_t d, const std::string& mask) {
    tileMask(mask);
    ensureScreenSized(graphicsSession().transitionScratch.oldPicture);
    copyRect(graphicsSession().transitionScratch.oldPicture, display(), wholeScreen());
    uint32_t start = plat::ticks();
    // A frame depends on its level alone (a pixel the edge has not reached
    // keeps the old picture): frames nothing looks at are left out.
    auto draw = [&](int v) {
        softMaskFrame(display(), composition(), graphicsSession().transitionScratch.oldPicture, work(), r, v);
    };
    int pending = 0;   // the level reached but not drawn
    for (int v = 1; v <= 511;) {
        if (frameMustShow(levelPeriod(d, 511))) {
            draw(v);
            show(display());
            pending = 0;
        } else {
            pending = v;
        }
        pumpMessage();
        if (clickEnds()) break;
        v = nextLevel(v, start, d, 511);
    }
    if (pending) draw(pending);
}

// ---------------------------------------------------------------- mosaics

// Fills every s x s block of `to` with the pixel of `from` at its top-left.
void pixelate(Surface& to, const Surface& from, int s) {
    const int w = coreProcess().screenWidth, h = coreProcess().screenHeight;
    for (int by = 0; by < h; by += s) {
        int rows = std::min(s, h - by);
        const uint8_t* source = from.row(by);
        for (int y = by; y < by + rows; ++y) {
            uint8_t* d = to.row(y);
            for (int bx = 0; bx < w; bx += s) {
                int cols = std::min(s, w - bx);
                uint8_t p[3] = {source[bx * 3], source[bx * 3 + 1], source[bx * 3 + 2]};
                for (int x = bx; x < bx + cols; ++x) std::memcpy(d + x * 3, p, 3);
            }
        }
    }
}

// Kind 16 (out: the old picture coarsens) and kind 17 (in: the new one resolves).
void mosaic(int64_t d, bool out) {
    Surface& disp = display();
    const bool small = coreProcess().screenWidth < 640;
    const int64_t frameTime = small ? d / 5 : d / 10;
    const int largest = small ? 80 : 160;
    if (out) copyRect(work(), disp, wholeScreen());
    const Surface& from = out ? work() : composition();
    for (int s = out ? 5 : largest; out ? s <= largest : s >= 5; s = out ? s * 2 : s / 2) {
        uint32_t start = plat::ticks();
        pixelate(disp, from, s);
        show(disp);
        if (endFrame(start, frameTime)) return;
    }
}

// Kind 90: the old picture stays for the duration.
void hold(int64_t d) {
    Surface& disp = display();
    for (int i = 0; i < 10; ++i) {
        uint32_t start = plat::ticks();
        // One message per screen row while messages are pending.
        for (int y = 0; y < coreProcess().screenHeight && pumpMessage(); ++y) {
        }
        show(disp);
        copyRect(work(), disp, wholeScreen());
        if (clickEnds()) return;
        sleepFor(d / 10 - sinceStart(start));
    }
}

// ---------------------------------------------------------------- effect plug-in

void runEffectPlugin(ClipRect r, int64_t d, const std::string& m) {
    const TransitionSettings& ts = graphicsSession().transitionSettings;
    r = clampToScreen(r);
    if (ts.speedMode == 1) d /= 2;
    if (engineSkipping()) d /= 8;
    graphicsRun().scene.dirty = ClipRect{};
    if (r.left > r.right || r.top > r.bottom) return;
    size_t slash = m.find('/');
    std::string file = m.substr(0, slash);
    std::string parameter = slash == std::string::npos ? std::string() : m.substr(slash + 1);
    auto entry = file.empty() ? nullptr : reinterpret_cast<EffectEntry>(coreProcess().dllCache.getProc(file, "Effect"));
    if (!entry) scriptError("错误", "效果使用的DLL指定错误。");
    Surface& disp = display();
    Surface& comp = composition();
    if (!isScreenSized(disp) || !isScreenSized(comp)) return;
    EffectRect rect{r.left, r.top, r.right, r.bottom};
    entry(disp.dc, disp.dc, comp.dc, disp.dib.bits, comp.dib.bits, &rect, parameter.c_str(),
          static_cast<int32_t>(std::min<int64_t>(d, INT32_MAX)));
    copyRect(disp, comp, r);
    show(disp);
    pausePostTransition();
}

}  // namespace

// ---------------------------------------------------------------- frames

void rows::fade(uint8_t* d, const uint8_t* n, const uint8_t* o, int bytes, int a, int parity) {
    const uint8_t* up = mulTable[a];
    const uint8_t* down = mulTable[255 - a];
    for (int i = parity; i < bytes; i += 2) d[i] = static_cast<uint8_t>(up[n[i]] + down[o[i]]);
}

void crossFadeFrame(Surface& work, const Surface& next, const Surface& old, const ClipRect& r,
                    int level, int parity) {
    const rows::Kernels& kernels = rows::kernels();
    // Row starts are even (strides are multiples of 4): the parity of an
    // offset in the row is that of the byte offset in the picture.
    int begin = r.left * 3, end = (r.right + 1) * 3, top = r.top, bottom = r.bottom;
    if (begin >= end || top > bottom) return;
    const int lead = parity ^ (begin & 1);
    level = std::clamp(level, 0, 255);   // levels past 255 take the new picture
    // Consecutive frames alternate the parity and with it the direction, so
    // that each frame starts on the bytes the one before left in the cache.
    if (begin == 0 && end == work.dib.stride() && end == next.dib.stride() && end == old.dib.stride()) {
        // Whole rows without padding lie back to back: one span from the
        // bottom row (lowest in memory) to the end of the top row, in blocks.
        constexpr int kBlock = 1 << 14;
        const int64_t total = int64_t{end} * (bottom - top + 1);
        uint8_t* w = work.row(bottom);
        const uint8_t* n = next.row(bottom);
        const uint8_t* o = old.row(bottom);
        const int64_t blocks = (total + kBlock - 1) / kBlock;
        for (int64_t k = 0; k < blocks; ++k) {
            const int64_t at = (parity ? blocks - 1 - k : k) * kBlock;
            const int bytes = static_cast<int>(std::min<int64_t>(kBlock, total - at));
            kernels.fade(w + at, n + at, o + at, bytes, level, lead);
        }
        return;
    }
    for (int k = 0; k <= bottom - top; ++k) {
        const int y = parity ? bottom - k : top + k;
        kernels.fade(work.row(y) + begin, next.row(y) + begin, old.row(y) + begin, end - begin, level, lead);
    }
}

void rows::softBlend(uint8_t* d, const uint8_t* n, const uint8_t* o, const uint8_t* m, int bytes, int level) {
    for (int i = 0; i < bytes; ++i) {
        const int z = std::clamp(level - m[i], 0, 255);
        if (z == 255) d[i] = n[i];
        else if (z > 0) d[i] = static_cast<uint8_t>(mulTable[z][n[i]] + mulTable[255 - z][o[i]]);
    }
}

void softMaskFrame(Surface& display, const Surface& next, const Surface& old, const Surface& mask,
                   const ClipRect& r, int level) {
    int begin = r.left * 3, end = (r.right + 1) * 3, top = r.top, bottom = r.bottom;
    if (begin >= end) return;
    const int stride = display.dib.stride();
    if (begin == 0 && end == stride && next.dib.stride() == stride && old.dib.stride() == stride &&
        mask.dib.stride() == stride) {
        end *= bottom - top + 1;   // whole rows lie back to back (see crossFadeFrame)
        top = bottom;
    }
    const rows::Kernels& kernels = rows::kernels();
    for (int y = top; y <= bottom; ++y)
        kernels.softBlend(display.row(y) + begin, next.row(y) + begin, old.row(y) + begin, mask.row(y) + begin,
                          end - begin, level);
}

// ---------------------------------------------------------------- runTransition

void runTransition(int32_t kind, int32_t duration, const std::string& mask, const ClipRect* rect) {
    staleTextWindow();
    const TransitionSettings& ts = graphicsSession().transitionSettings;
    const bool skipping = engineSkipping();
    int64_t d = std::max(duration, 0);
    ClipRect r = rect ? *rect : wholeScreen();
    if (kind == 99 && ts.speedMode != 2 && !(skipping && ts.effectCut)) {
        runEffectPlugin(r, d, mask);
        return;
    }
    if (kind == -1) scriptError("错误", "使用了未定义的效果。");
    if (kind == 0) return;

    r = clampToScreen(r);
    graphicsRun().scene.dirty = ClipRect{};

    if (ts.speedMode == 1) d /= 2;
    if (ts.speedMode == 2) kind = 1;
    if ((kind == 15 || kind == 18) && mask.empty()) scriptError("错误", "没有指定效果的第三张图档。");
    if (skipping) {
        if (ts.effectCut) kind = 1;
        else d /= 8;
    }
    if (r.left > r.right || r.top > r.bottom) return;
    Surface& disp = display();
    if (!isScreenSized(disp) || !isScreenSized(composition())) return;
    ensureScreenSized(work());
    coreProcess().inputSignals.advanceRequest = false;

    switch (kind) {
    case 1: break;
    case 2: case 3: blinds(r, d, true, kind == 3); break;
    case 4: case 5: blinds(r, d, false, kind == 5); break;
    case 6: case 7: scatterSweep(r, d, true, kind == 7); break;
    case 8: case 9: scatterSweep(r, d, false, kind == 9); break;
    case 10: crossFade(r, d); break;
    case 11: case 12: case 13: case 14: slide(d, kind), r = wholeScreen(); break;
    case 15: hardMaskWipe(r, d, mask); break;
    case 17: mosaic(d, false), r = wholeScreen(); break;
    case 18: softMaskWipe(r, d, mask); break;
    case 16:
    case 90:
        if (kind == 16) mosaic(d, true);
        else hold(d);
        pausePostTransition();
        addDirtyRect(0, 0, coreProcess().screenWidth - 1, coreProcess().screenHeight - 1);
        return;
    default: scriptError("错误", "不正确的效果编号。请检查EFFECT命令。");
    }

    // Finish: the click that ended the animation is used up.
    coreProcess().inputSignals.advanceRequest = false;
    copyRect(disp, composition(), r);
    if (kind == 1) showChanged(disp, r);
    else show(disp);
    if (kind != 1) pausePostTransition();
}

void runEffectSlot(int32_t slot, const ClipRect* rect) {
    if (slot < 0 || slot >= kEffectSlots) scriptError("错误", "使用了未定义的效果。");
    const EffectSlot& e = graphicsSession().transitionSettings.slots[slot];
    runTransition(e.kind, e.duration, e.mask, rect);
}

void runWindowTransition(const ClipRect* rect) {
    const EffectSlot& e = graphicsSession().transitionSettings.windowEffect;
    runTransition(e.kind, e.duration, e.mask, rect);
}
