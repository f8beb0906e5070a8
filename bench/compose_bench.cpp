// Speed of composing a full 640 x 480 screen from a background, three
// translucent-edged standing pictures and a tinted text window holding three
// lines of text with shadows, then with 50 translucent ALPHA sprites of
// 128 x 128 added, next to memcpy of a screen.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <vector>
#include <memory>

#include "app/engine.h"
#include "bench_timing.h"
#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/surface_rows.h"
#include "text/text_state.h"
#include "text/text_window.h"

namespace {

using bench::timeIt;

// Builds one scene, then times composing it whole, in a small rectangle, with parts switched off
// and with sprites added. The scene lives in the engine's shared graphics state, so the Engine
// must exist before setUpScene, and a timing sees whatever flags and sprites the lines before it
// left there. The random generators have fixed seeds, so the scene is the same from run to run.
constexpr int W = 640, H = 480;

// Bytes lie in blue, green, red order at three per pixel, so the surface must be 24 bits deep; x
// and y are not range-checked.
void setPixel(Surface& s, int x, int y, uint8_t b, uint8_t g, uint8_t r) {
    uint8_t* p = s.row(y) + x * 3;
    p[0] = b, p[1] = g, p[2] = r;
}

// An ALPHA picture w x h: a body with soft edges, transparent around it.
void softPicture(Picture& s, int w, int h, uint8_t tone) {
    s.create(2 * w, h, 24);
    s.transparency = ALPHA;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h * 0.6) / (h * 0.6);
            // Mask 0 is solid and 255 clear. The distance is 1 on the ellipse's edge: up to 0.8 it
            // gives 0, 0.9 gives about 127 and 1.0 gives 255. The centre lies at 0.6 of the
            // height, so the body runs off the bottom edge instead of closing there.
            int m = std::clamp(static_cast<int>((std::sqrt(dx * dx + dy * dy) - 0.8) * 1275), 0, 255);
            setPixel(s.surface, x, y, tone, uint8_t(x), uint8_t(y));
            setPixel(s.surface, w + x, y, uint8_t(m), uint8_t(m), uint8_t(m));
        }
}

void setUpScene() {
    coreProcess().screenWidth = W, coreProcess().screenHeight = H;
    createScreenSurfaces();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) setPixel(graphicsRun().scene.background.surface, x, y, uint8_t(x / 3), uint8_t(y / 2), 90);
    for (int s = 0; s < kStandingSlots; ++s) {
        Picture& pic = graphicsRun().scene.standing[s].picture;
        softPicture(pic, 260, 420, uint8_t(60 * s + 40));
        StandingPicture& p = graphicsRun().scene.standing[s];
        p.name = "standing";
        p.x = graphicsSession().layers.centreLine[s] - pic.cellWidth() / 2;
        p.y = graphicsSession().layers.baseLine - pic.height();
    }
    resetWindowLayer();
    graphicsRun().windowLayer.shown = true;
    graphicsRun().windowLayer.x1 = 20, graphicsRun().windowLayer.y1 = 300, graphicsRun().windowLayer.x2 = 619, graphicsRun().windowLayer.y2 = 459;
    graphicsRun().windowLayer.windowColour = 0x404080;
    // Three lines of 22 glyph cells of 26 x 26 with about 40 % of their pixels lit.
    std::mt19937 rng(7);
    for (int line = 0; line < 3; ++line)
        for (int cell = 0; cell < 22; ++cell)
            for (int y = 0; y < 26; ++y)
                for (int x = 0; x < 26; ++x) {
                    if (rng() % 10 >= 4) continue;
                    // The last cell ends at x 41 + 21 * 26 + 25 = 612 and y 316 + 2 * 28 + 25 =
                    // 397, inside the window's 619 and 459.
                    int px = 41 + cell * 26 + x, py = 316 + line * 28 + y;
                    uint8_t c = static_cast<uint8_t>(128 + rng() % 128);
                    graphicsSession().screen.coverageRow(py)[px] = c;
                    setPixel(graphicsSession().screen.textColour, px, py, c, c, c);
                }
}

}  // namespace

int main() {
    auto engine = std::make_unique<Engine>();
    setUpScene();
    std::vector<uint8_t> from(static_cast<size_t>(W) * H * 3, 1), to(from.size());
    double copy = timeIt([&] { std::memcpy(to.data(), from.data(), from.size()); });
    double compose = timeIt([] { composeScreen(); });
    std::printf("vector level: %s\n", rows::level());
    std::printf("memcpy of a 640x480 screen:     %8.4f ms\n", copy);
    std::printf("composeScreen, whole screen:     %8.4f ms  (%.1fx memcpy)\n", compose, compose / copy);
    ClipRect small{300, 200, 339, 229};
    double part = timeIt([&] { composeScreen(&small); });
    std::printf("composeScreen, 40x30 rectangle:  %8.4f ms  (%.3fx memcpy)\n", part, part / copy);
    // Where the time goes.
    graphicsRun().windowLayer.shown = false;
    double noWindow = timeIt([] { composeScreen(); });
    graphicsRun().windowLayer.shown = true;
    graphicsRun().windowLayer.textHidden = true;
    // Hiding the text keeps the tint, so the tint costs noText - noWindow and the text compose -
    // noText. These are separate best-of-five timings, so a small part can vanish in the noise.
    double noText = timeIt([] { composeScreen(); });
    graphicsRun().windowLayer.textHidden = false;
    std::printf("  background and standing pictures %8.4f ms, window tint %8.4f ms, text %8.4f ms\n",
                noWindow, noText - noWindow, compose - noText);

    std::mt19937 rng(11);
    for (int n = 0; n < 50; ++n) {
        PlainSprite& sp = graphicsSession().sprites.plain[100 + n * 10];
        softPicture(sp.picture, 128, 128, uint8_t(rng()));
        sp.picture.alpha = 200;
        sp.name = "sprite";
        sp.visible = 1;
        // x runs from -32 to 543, so a sprite 128 wide may start left of the screen or reach 670,
        // past the last column 639; clipping is thus part of the cost.
        sp.x = static_cast<int>(rng() % (W - 64)) - 32;
        sp.y = static_cast<int>(rng() % (H - 64)) - 32;
    }
    double full = timeIt([] { composeScreen(); });
    std::printf("with 50 ALPHA sprites 128x128:   %8.4f ms  (%.1fx memcpy)\n", full, full / copy);
    return 0;
}
