// Speed of composing a full 640 x 480 screen from a background and 50 ALPHA
// sprites of 128 x 128 with soft masks, next to memcpy of a screen; also a
// screen of 20 rotated sprites and one sprite's small rectangle.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>
#include <memory>

#include "app/engine.h"
#include "bench_timing.h"
#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/surface_rows.h"

namespace {

using bench::timeIt;

constexpr int W = 640, H = 480;

// Writes the bytes in blue, green, red order at three bytes per pixel, so the surface must be
// 24-bit. Nothing is clipped here: x and y have to lie inside the surface.
void setPixel(Surface& s, int x, int y, uint8_t b, uint8_t g, uint8_t r) {
    uint8_t* p = s.row(y) + x * 3;
    p[0] = b, p[1] = g, p[2] = r;
}

// A 128 x 128 ALPHA picture: a disc with a soft edge, clear around it.
void discPicture(Picture& s, uint8_t tone) {
    constexpr int n = 128;
    // Twice as wide as the disc: the left half holds the colours and the right half, starting at x
    // = n, the mask.
    s.create(2 * n, n, 24);
    s.transparency = ALPHA;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Distance from the centre in units of the radius: 0 in the middle, 1 at the middle of
            // an edge, about 1.41 in the corners.
            double d = std::hypot(x - n / 2.0, y - n / 2.0) / (n / 2.0);
            // The mask stays 0 (solid) up to d = 0.7 and climbs to 255 (clear) near d = 1. At d =
            // 0.85 it is about 0.15 * 850 = 127; the clamp catches the negative values inside and
            // the large ones in the corners.
            int m = std::clamp(static_cast<int>((d - 0.7) * 850), 0, 255);
            setPixel(s.surface, x, y, tone, uint8_t(x * 2), uint8_t(y * 2));
            setPixel(s.surface, n + x, y, uint8_t(m), uint8_t(m), uint8_t(m));
        }
}

void setUpScene() {
    // The size is set before the surfaces are created, and the background loop below needs them to
    // exist at W x H.
    coreProcess().screenWidth = W, coreProcess().screenHeight = H;
    createScreenSurfaces();
    // Destroying and rebuilding in place keeps the table's address. Nothing may touch the sprites
    // between these two calls.
    std::destroy_at(&graphicsSession().sprites);   // a fresh sprite table
    std::construct_at(&graphicsSession().sprites);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) setPixel(graphicsRun().scene.background.surface, x, y, uint8_t(x / 3), uint8_t(y / 2), 90);
    for (int n = 0; n < 50; ++n) {
        PlainSprite& s = graphicsSession().sprites.plain[n];
        discPicture(s.picture, uint8_t(n * 5));
        s.name = "disc";
        s.visible = 1;
        // Ten columns 56 apart and five rows 96 apart: 128-pixel discs overlap their neighbours,
        // so many pixels are blended more than once. The first column starts at -20, and the last
        // row starts at 374 and ends past the bottom of the screen, so clipping is exercised too.
        s.x = (n % 10) * 56 - 20;
        s.y = (n / 10) * 96 - 10;
        // Every odd sprite gets an alpha of its own on top of its mask, so both kinds of draw are
        // in the measured mix.
        if (n % 2) s.picture.alpha = 160;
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
    std::printf("memcpy of a 640x480 screen:                 %8.4f ms\n", copy);
    std::printf("background + 50 ALPHA 128x128 sprites:      %8.4f ms  (%.1fx memcpy)\n", compose,
                compose / copy);
    // Sprite 11 is column 1, row 1: x = 56 - 20 = 36, y = 96 - 10 = 86. Counted as the printed
    // 130x130, both ends belong to the rectangle: 36 to 165. Change these numbers together with
    // the layout in setUpScene.
    ClipRect one{36, 86, 36 + 129, 86 + 129};   // sprite 11's rectangle
    double part = timeIt([&] { composeScreen(&one); });
    std::printf("one sprite's rectangle (130x130):           %8.4f ms  (%.3fx memcpy)\n", part, part / copy);

    // Hides the 50 discs, which would otherwise be composed and timed along with the rotated
    // sprites.
    for (PlainSprite& s : graphicsSession().sprites.plain) s.visible = 0;
    for (int n = 0; n < 20; ++n) {
        SecondSprite& s = graphicsSession().sprites.second[n];
        discPicture(s.picture, uint8_t(n * 12));
        s.name = "disc";
        s.visible = 1;
        s.centreX = 60 + (n % 5) * 130;
        s.centreY = 60 + (n / 5) * 120;
        // Scale runs from 100 to 195 and rotation from 0 to 323, so the sprites differ in size and
        // angle; blend cycles through 0, 1 and 2.
        s.xScale = s.yScale = 100 + n * 5;
        s.rotation = n * 17;
        s.blend = n % 3;
        s.picture.alpha = 255;
    }
    double rotated = timeIt([] { composeScreen(); });
    std::printf("background + 20 rotated ALPHA sprites:      %8.4f ms  (%.1fx memcpy)\n", rotated,
                rotated / copy);
    return 0;
}
