// The speed targets of the pixel kernels, each next to a memcpy of the same
// picture size timed in the same process:
//   - a full-screen ALPHA sprite (640 x 480, colour and mask halves) drawn
//     onto the screen: at most 3 x memcpy of the screen's bytes; once with a
//     mask of random values (no pixel is solid or clear) and once with a
//     sprite's mask (solid inside, clear outside, a soft rim between);
//   - a cross-fade frame (kind 10) over the whole screen: at most 2 x;
//   - a full text page (the default window, 23 x 16 glyphs of 26 x 26, the
//     glyphs already in the coverage cache) at text speed 0: at most 5 x the
//     memcpy of the window's area; also the glyph drawing alone.
// Each of ten repetitions times a kernel and its baseline in alternating
// bursts; the table gives the minimum and the median over the repetitions of
// the kernel's time, the baseline's and their ratio.
//
// Usage: orvane_bench_kernel_targets_bench [repetitions]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/engine.h"
#include "bench_timing.h"
#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/picture.h"
#include "graphics/screen.h"
#include "graphics/surface_rows.h"
#include "graphics/transition.h"
#include "platform/platform.h"
#include "text/glyph.h"
#include "text/text_display.h"
#include "text/text_state.h"
#include "text/text_window.h"

namespace {

constexpr int W = 640, H = 480;

struct Burst {
    double ms = 0;
    long calls = 0;
    double perCall() const { return calls ? ms / calls : 0; }
};

// Calls f (after the untimed `before`) until burstMs of its own time have passed.
void burst(Burst& b, const std::function<void()>& f, const std::function<void()>& before, double burstMs) {
    double spent = 0;
    while (spent < burstMs) {
        if (before) before();
        const double t = bench::nowMs();
        f();
        spent += bench::nowMs() - t;
        ++b.calls;
    }
    b.ms += spent;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Target {
    const char* name;
    double limit;   // at most this many memcpys
    std::function<void()> kernel, before;
    size_t baselineBytes;
};

void run(const Target& t, int repetitions) {
    std::vector<uint8_t> from(t.baselineBytes, 3), to(t.baselineBytes);
    const std::function<void()> copy = [&] {
        std::memcpy(to.data(), from.data(), from.size());
        asm volatile("" ::"r"(to.data()) : "memory");
    };
    std::vector<double> kernelMs, copyMs, ratio;
    for (int r = 0; r < repetitions; ++r) {
        Burst k, c;
        for (int i = 0; i < 6; ++i) {
            burst(c, copy, {}, 3);
            burst(k, t.kernel, t.before, 3);
        }
        kernelMs.push_back(k.perCall());
        copyMs.push_back(c.perCall());
        ratio.push_back(k.perCall() / c.perCall());
    }
    std::printf("%-38s %8.4f %8.4f   %8.4f %8.4f   %6.2f %6.2f   %4.1f\n", t.name,
                *std::min_element(kernelMs.begin(), kernelMs.end()), median(kernelMs),
                *std::min_element(copyMs.begin(), copyMs.end()), median(copyMs),
                *std::min_element(ratio.begin(), ratio.end()), median(ratio), t.limit);
}

void setPixel(Surface& s, int x, int y, uint8_t b, uint8_t g, uint8_t r) {
    uint8_t* p = s.row(y) + x * 3;
    p[0] = b, p[1] = g, p[2] = r;
}

// 16 lines of 23 distinct characters of the first GB2312 level, as one text.
std::string pageText() {
    std::string text;
    int n = 0;
    for (int lead = 0xB0; n < 23 * 16; ++lead)
        for (int trail = 0xA1; trail <= 0xFE && n < 23 * 16; ++trail, ++n)
            text += std::string{static_cast<char>(lead), static_cast<char>(trail)};
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    auto engine = std::make_unique<Engine>();
    char folder[] = "/tmp/orvane-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    plat::Options options;
    options.headless = true;
    options.gameDir = folder;
    std::string error;
    if (!plat::init(options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    coreProcess().screenWidth = W, coreProcess().screenHeight = H;
    createScreenSurfaces();
    const size_t screenBytes = static_cast<size_t>(graphicsSession().screen.display.dib.imageSize);

    std::mt19937 rng(5);
    auto randomBytes = [&](Surface& s) {
        for (int i = 0; i < s.dib.imageSize; ++i) s.dib.bits[i] = static_cast<uint8_t>(rng());
    };
    Surface screen;
    screen.create(W, H, 24);
    randomBytes(screen);
    // Full-screen ALPHA pictures: random colour and mask, and a sprite.
    Picture noise, sprite;
    noise.create(2 * W, H, 24);
    randomBytes(noise.surface);
    noise.transparency = ALPHA;
    sprite.create(2 * W, H, 24);
    randomBytes(sprite.surface);
    sprite.transparency = ALPHA;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double dx = (x - W / 2.0) / (W / 2.0), dy = (y - H / 2.0) / (H / 2.0), r = dx * dx + dy * dy;
            const int m = r < 0.9 ? 0 : r < 1.0 ? int((r - 0.9) * 2550) : 255;
            setPixel(sprite.surface, W + x, y, uint8_t(m), uint8_t(m), uint8_t(m));
        }

    // The cross-fade's three screens.
    Surface work, next, old;
    for (Surface* s : {&work, &next, &old}) {
        s->create(W, H, 24);
        randomBytes(*s);
    }
    const ClipRect all{0, 0, W - 1, H - 1};
    int level = 1, parity = 0;

    // The text page: the default window (the whole screen), cached glyphs.
    resetWindowLayer();
    resetTextForRun();
    textRun().textWindow.textSpeed = 0;
    textRun().lookback.recording = false;
    const WindowLayer& layer = graphicsRun().windowLayer;
    const size_t windowBytes = static_cast<size_t>(std::min(layer.x2, W - 1) - std::max(layer.x1, 0) + 1) *
                               (std::min(layer.y2, H - 1) - std::max(layer.y1, 0) + 1) * 3;
    const std::string text = pageText();
    auto clearPage = [] {
        textRun().textWindow.column = textRun().textWindow.row = 0;
        textRun().textWindow.wrapPending = false;
        clearTextLayer();
    };
    auto page = [&] { displaySegment(text.c_str(), false); };
    clearPage();
    page();   // the glyphs go into the cache and the window is shown
    const TextWindow& tw = textRun().textWindow;
    auto glyphs = [&] {
        const GlyphFont font = pageGlyphFont();
        for (int i = 0; i < 23 * 16; ++i)
            drawTextChar(font, text.c_str() + 2 * i, tw.originX + (i % 23) * tw.pitchX,
                         tw.originY + (i / 23) * tw.pitchY, 0xFFFFFF, false);
    };

    std::printf("pixel kernels against memcpy, %d repetitions, vector level %s\n", repetitions, rows::level());
    std::printf("%-38s %17s   %17s   %13s   %4s\n", "", "kernel ms", "memcpy ms", "x memcpy", "");
    std::printf("%-38s %8s %8s   %8s %8s   %6s %6s   %4s\n", "target", "min", "median", "min", "median",
                "min", "median", "max");
    const Target targets[] = {
        {"ALPHA full-screen draw, random mask", 3, [&] { noise.draw(screen, 0, 0); }, {}, screenBytes},
        {"ALPHA full-screen draw, sprite mask", 3, [&] { sprite.draw(screen, 0, 0); }, {}, screenBytes},
        {"cross-fade frame (kind 10)", 2,
         [&] {
             crossFadeFrame(work, next, old, all, level, parity);
             parity ^= 1;
             level = level % 254 + 1;
         },
         {}, screenBytes},
        {"text page from the cache, speed 0", 5, page, clearPage, windowBytes},
        {"text page glyphs alone (drawTextChar)", 5, glyphs, clearPage, windowBytes},
    };
    for (const Target& t : targets) run(t, repetitions);
    plat::quit();
    std::filesystem::remove_all(folder);
    return 0;
}
