// Rotated, scaled and affine draws: goldens and the properties behind them.
#include <gtest/gtest.h>

#include <cstring>

#include "support/golden.h"
#include "surface_testing.h"

namespace {

// A 40x30 ALPHA picture (colour half, then mask half): a colour ramp with a
// dark "L" along the left and bottom edges and a red top-left corner, so that
// turns and mirrors show; the mask is solid inside an ellipse with a soft rim
// and clear outside, with a half-clear band across the middle.
void makeSprite(Picture& s) {
    const int cw = 40, h = 30;
    make24(s, 2 * cw, h, [&](int x, int y) -> Bgr {
        if (x < cw) {
            if (x < 6 && y < 6) return {0, 0, 255};
            if (x < 4 || y >= h - 4) return {40, 20, 10};
            return {uint8_t(60 + x * 4), uint8_t(200 - y * 5), uint8_t(120 + (x ^ y) % 64)};
        }
        const int u = x - cw;
        const double dx = (u - 19.5) / 20.0, dy = (y - 14.5) / 15.0;
        const double r = dx * dx + dy * dy;
        int m = r < 0.8 ? 0 : r < 1.0 ? int((r - 0.8) / 0.2 * 255) : 255;
        if (y >= 13 && y <= 15 && m == 0) m = 128;
        return {uint8_t(m), uint8_t(m), uint8_t(m)};
    });
    s.transparency = ALPHA;
}

// A 120x100 checkerboard of two greys with a faint diagonal ramp.
void makeBackground(Surface& s, int w = 120, int h = 100) {
    make24(s, w, h, [](int x, int y) -> Bgr {
        const uint8_t base = ((x / 10 + y / 10) % 2) ? 180 : 90;
        return {uint8_t(base + (x + y) % 16), uint8_t(base), uint8_t(base - (x % 8))};
    });
}

struct RotatedCase {
    const char* golden;
    int xScale, yScale, angle, add, alpha;
};

TEST(SurfaceRotate, Goldens) {
    const RotatedCase cases[] = {
        {"surface/rotate_0.png", 100, 100, 0, 0, -1},
        {"surface/rotate_90.png", 100, 100, 90, 0, -1},
        {"surface/rotate_330.png", 100, 100, 330, 0, -1},
        {"surface/scale_50.png", 50, 50, 0, 0, -1},
        {"surface/scale_200.png", 200, 200, 0, 0, -1},
        {"surface/scale_200_50_rotate_45.png", 200, 50, 45, 0, -1},
        {"surface/rotate_30_alpha_128.png", 100, 100, 30, 0, 128},
        {"surface/rotate_30_add.png", 150, 150, 30, 1, -1},
        {"surface/rotate_30_subtract.png", 150, 150, 30, 2, 160},
    };
    for (const RotatedCase& c : cases) {
        Picture sprite;
        Surface screen;
        makeSprite(sprite);
        makeBackground(screen);
        sprite.alpha = c.alpha;
        sprite.drawRotated(screen, 60, 50, c.xScale, c.yScale, c.angle, c.add);
        EXPECT_TRUE(matchesGolden(screen, c.golden)) << c.golden;
    }
}

TEST(SurfaceRotate, MinusThirtyAndThreeHundredThirtyAgree) {
    Picture sprite;
    Surface a, b;
    makeSprite(sprite);
    makeBackground(a);
    makeBackground(b);
    sprite.drawRotated(a, 60, 50, 100, 100, -30, 0);
    sprite.drawRotated(b, 60, 50, 100, 100, 330, 0);
    EXPECT_EQ(0, std::memcmp(a.dib.bits, b.dib.bits, a.dib.imageSize));
    Surface c;
    makeBackground(c);
    sprite.drawRotated(c, 60, 50, 100, 100, -390, 0);
    EXPECT_EQ(0, std::memcmp(a.dib.bits, c.dib.bits, a.dib.imageSize));
}

TEST(SurfaceRotate, UnturnedUnscaledEqualsTheFlatDraw) {
    for (int mode : {ALPHA, COPY, LEFTUP}) {
        Picture sprite;
        Surface a, b;
        makeSprite(sprite);
        sprite.transparency = mode;
        makeBackground(a);
        makeBackground(b);
        const int cw = sprite.cellWidth(), h = sprite.height();
        sprite.drawRotated(a, 60, 50, 100, 100, 0, 0);
        sprite.draw(b, 60 - cw / 2, 50 - h / 2);
        EXPECT_EQ(0, std::memcmp(a.dib.bits, b.dib.bits, a.dib.imageSize)) << "mode " << mode;
    }
}

TEST(SurfaceRotate, NinetyDegreesTurnsDownwardIntoRightward) {
    // Red top row, blue bottom row of an opaque 9x5 picture.
    Picture sprite;
    Surface screen;
    make24(sprite, 9, 5, [](int, int y) -> Bgr {
        return y == 0 ? Bgr{0, 0, 255} : y == 4 ? Bgr{255, 0, 0} : Bgr{0, 255, 0};
    });
    fill24(screen, 30, 30, {0, 0, 0});
    sprite.drawRotated(screen, 15, 15, 100, 100, 90, 0);
    int redX = -1, blueX = -1, redRows = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            if (pixelAt(screen, x, y) == Bgr{0, 0, 255}) redX = x, ++redRows;
            if (pixelAt(screen, x, y) == Bgr{255, 0, 0}) blueX = x;
        }
    EXPECT_EQ(redRows, 9);          // the top row became a column
    EXPECT_EQ(blueX - redX, 4);     // and the bottom row lies to its right
}

TEST(SurfaceRotate, RepeatedSamplesReuseThePreviousResult) {
    // At 200 % every source pixel covers two destination columns; the second
    // takes the first one's blended colour although its background differs.
    Picture sprite;
    Surface screen;
    fill24(sprite, 4, 1, {200, 200, 200});
    sprite.alpha = 128;
    make24(screen, 20, 5, [](int x, int) { return Bgr{uint8_t(x * 10), 0, 0}; });
    sprite.drawRotated(screen, 10, 2, 200, 200, 0, 0);
    int pairs = 0;
    for (int x = 1; x < 20; ++x) {
        const Bgr a = pixelAt(screen, x - 1, 2), b = pixelAt(screen, x, 2);
        if (a[1] == 100 && b[1] == 100 && a[0] == b[0]) ++pairs;
    }
    EXPECT_EQ(pairs, 4);
}

TEST(SurfaceRotate, AddAndSubtractRules) {
    struct Case {
        int mode, alpha, add;
        Bgr expected;   // source {200, 100, 30} over {40, 160, 250}
    } cases[] = {
        {COPY, -1, 0, {200, 100, 30}}, {COPY, 300, 0, {200, 100, 30}}, {COPY, 128, 0, {119, 129, 139}},
        {COPY, -1, 1, {240, 255, 255}}, {COPY, 128, 1, {140, 210, 255}},
        {COPY, -1, 2, {0, 60, 220}}, {COPY, 128, 2, {0, 110, 235}},
        {ALPHA, -1, 0, {119, 129, 139}}, {ALPHA, 128, 0, {79, 144, 195}},
        {ALPHA, -1, 1, {139, 209, 255}}, {ALPHA, 128, 2, {0, 136, 243}},
    };
    for (const Case& c : cases) {
        Picture sprite;
        Surface screen;
        if (c.mode == ALPHA) make24(sprite, 2, 1, [](int x, int) { return x ? Bgr{128, 0, 0} : Bgr{200, 100, 30}; });
        else fill24(sprite, 1, 1, {200, 100, 30});
        sprite.transparency = c.mode, sprite.alpha = c.alpha;
        fill24(screen, 3, 3, {40, 160, 250});
        sprite.drawRotated(screen, 1, 1, 200, 200, 0, c.add);
        EXPECT_EQ(pixelAt(screen, 1, 1), c.expected) << c.mode << " alpha " << c.alpha << " add " << c.add;
    }
}

TEST(SurfaceRotate, KeysComeFromTheCurrentCell) {
    // Two cells of 3x2: cell 1's top-right pixel is its own key for RIGHTUP.
    const Bgr k0 = {1, 1, 1}, k1 = {2, 2, 2}, body = {50, 60, 70};
    Picture sprite;
    Surface screen;
    make24(sprite, 6, 2, [&](int x, int y) { return y == 0 && x == 2 ? k0 : y == 0 && x == 5 ? k1 : body; });
    sprite.transparency = RIGHTUP, sprite.cellCount = 2, sprite.cell = 1;
    make24(screen, 8, 8, [](int, int) { return Bgr{9, 9, 9}; });
    sprite.drawRotated(screen, 4, 4, 100, 100, 0, 0);
    // The cell lands with its top-left at (3, 3): its key pixel stays background.
    EXPECT_EQ(pixelAt(screen, 5, 3), (Bgr{9, 9, 9}));
    EXPECT_EQ(pixelAt(screen, 3, 3), body);
    // The flat draw keys on the picture's corner, which is the same pixel here;
    // in cell 0 the flat draw shows the cell's own corner but the rotated one hides it.
    sprite.cell = 0;
    make24(screen, 8, 8, [](int, int) { return Bgr{9, 9, 9}; });
    sprite.drawRotated(screen, 4, 4, 100, 100, 0, 0);
    EXPECT_EQ(pixelAt(screen, 5, 3), (Bgr{9, 9, 9}));
    make24(screen, 8, 8, [](int, int) { return Bgr{9, 9, 9}; });
    sprite.draw(screen, 3, 3);
    EXPECT_EQ(pixelAt(screen, 5, 3), k0);
}

TEST(SurfaceRotate, ZeroScaleDrawsNothing) {
    Picture sprite;
    Surface screen;
    makeSprite(sprite);
    makeBackground(screen);
    Surface before;
    makeBackground(before);
    sprite.drawRotated(screen, 60, 50, 0, 100, 0, 0);
    sprite.drawRotated(screen, 60, 50, 100, 0, 45, 1);
    EXPECT_EQ(0, std::memcmp(screen.dib.bits, before.dib.bits, screen.dib.imageSize));
}

TEST(SurfaceAffine, GoldensAndIdentity) {
    struct Case {
        const char* golden;
        int m00, m01, m10, m11;
    } cases[] = {
        {"surface/affine_shear.png", 1000, 600, 0, 1000},
        {"surface/affine_mirror_scale.png", -1500, 0, 300, 800},
    };
    for (const auto& c : cases) {
        Picture sprite;
        Surface screen;
        makeSprite(sprite);
        makeBackground(screen);
        sprite.drawAffine(screen, 60, 50, c.m00, c.m01, c.m10, c.m11);
        EXPECT_TRUE(matchesGolden(screen, c.golden)) << c.golden;
    }
    Picture sprite;
    Surface a, b;
    makeSprite(sprite);
    sprite.transparency = COPY;   // read as ALPHA all the same
    makeBackground(a);
    makeBackground(b);
    sprite.drawAffine(a, 60, 50, 1000, 0, 0, 1000);
    EXPECT_EQ(sprite.transparency, ALPHA);
    sprite.draw(b, 60 - 20, 50 - 15);
    EXPECT_EQ(0, std::memcmp(a.dib.bits, b.dib.bits, a.dib.imageSize));
}

TEST(SurfaceAffine, SingularMatrixDrawsNothing) {
    Picture sprite;
    Surface screen, before;
    makeSprite(sprite);
    sprite.transparency = COPY;
    makeBackground(screen);
    makeBackground(before);
    sprite.drawAffine(screen, 60, 50, 1000, 1000, 1000, 1000);
    sprite.drawAffine(screen, 60, 50, 30, 0, 0, 30);   // det 0.0009
    EXPECT_EQ(0, std::memcmp(screen.dib.bits, before.dib.bits, screen.dib.imageSize));
    EXPECT_EQ(sprite.transparency, ALPHA);
}

}  // namespace
