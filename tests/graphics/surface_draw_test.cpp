// Blend rules, colour keys, cells and clipping of the flat draw.
#include <gtest/gtest.h>

#include <cstring>

#include "surface_testing.h"

namespace {

// Draws tiny pictures built in memory onto 24-bit surfaces and compares the resulting pixels with
// tabled values or with values recomputed from the blend rules. A case builds a source, sets its
// mode, alpha, key or cell fields, fills the destination with a known colour, calls draw and reads
// back with pixelAt. Pixels that must stay untouched are checked as well as drawn ones. Colours
// are in blue, green, red order. Destinations are usually refilled before each draw, since an old
// result would hide a pixel that was wrongly left out.
const Bgr kS = {200, 100, 30};
// Differs from kS in each channel, and its red is high enough for the additive textImage rule to
// overflow: 250 + 30 is limited to 255.
const Bgr kD = {40, 160, 250};

// An alpha of -1 means no alpha; a mask runs from 0 (opaque) to 255 (clear). With textImage 0,
// alpha 128 and mask 128 the source weight is mul(127, 128) = 63, so blue is mul(200, 63) +
// mul(40, 192) = 49 + 30 = 79. With textImage 1 the mask weakens only the destination: mul(40,
// 128) + mul(200, 128) = 20 + 100 = 120.
struct PixelCase {
    int mode, textImage, alpha, mask;
    Bgr expected;
};

// Expected values worked out from the rules: mul(a, b) = floor(a * b / 255).
const PixelCase kAlphaCases[] = {
    {ALPHA, 0, -1, 0, {200, 100, 30}},   {ALPHA, 0, -1, 128, {119, 129, 139}},
    {ALPHA, 0, -1, 255, {40, 160, 250}}, {ALPHA, 0, -1, 77, {151, 117, 95}},
    {ALPHA, 0, 0, 0, {40, 160, 250}},    {ALPHA, 0, 0, 128, {40, 160, 250}},
    {ALPHA, 0, 0, 255, {40, 160, 250}},  {ALPHA, 0, 0, 77, {40, 160, 250}},
    {ALPHA, 0, 128, 0, {119, 129, 139}}, {ALPHA, 0, 128, 128, {79, 144, 195}},
    {ALPHA, 0, 128, 255, {40, 160, 250}}, {ALPHA, 0, 128, 77, {95, 138, 172}},
    {ALPHA, 0, 255, 0, {200, 100, 30}},  {ALPHA, 0, 255, 128, {119, 129, 139}},
    {ALPHA, 0, 255, 255, {40, 160, 250}}, {ALPHA, 0, 255, 77, {151, 117, 95}},
    {ALPHA, 1, -1, 0, {200, 100, 30}},   {ALPHA, 1, -1, 128, {220, 180, 155}},
    {ALPHA, 1, -1, 255, {240, 255, 255}}, {ALPHA, 1, -1, 77, {212, 148, 105}},
    {ALPHA, 1, 0, 0, {0, 0, 0}},         {ALPHA, 1, 0, 128, {20, 80, 125}},
    {ALPHA, 1, 0, 255, {40, 160, 250}},  {ALPHA, 1, 0, 77, {12, 48, 75}},
    {ALPHA, 1, 128, 0, {100, 50, 15}},   {ALPHA, 1, 128, 128, {120, 130, 140}},
    {ALPHA, 1, 128, 255, {140, 210, 255}}, {ALPHA, 1, 128, 77, {112, 98, 90}},
    {ALPHA, 1, 255, 0, {200, 100, 30}},  {ALPHA, 1, 255, 128, {220, 180, 155}},
    {ALPHA, 1, 255, 255, {240, 255, 255}}, {ALPHA, 1, 255, 77, {212, 148, 105}},
    {COPY, 0, -1, 0, {200, 100, 30}},    {COPY, 0, 0, 0, {40, 160, 250}},
    {COPY, 0, 128, 0, {119, 129, 139}},  {COPY, 0, 255, 0, {200, 100, 30}},
};

TEST(SurfaceDraw, BlendRulesPerPixel) {
    for (const PixelCase& c : kAlphaCases) {
        Picture src;
        Surface dst;
        fill24(dst, 1, 1, kD);
        if (c.mode == ALPHA) {
            // Colour half, then the mask half: only its blue byte counts.
            make24(src, 2, 1, [&](int x, int) {
                // Green is the complement of the mask and red a constant, so a draw that read the
                // mask from either would miss the expected values, for example at mask 0.
                return x == 0 ? kS : Bgr{uint8_t(c.mask), uint8_t(255 - c.mask), 99};
            });
        } else {
            // A COPY source has no mask half, so it is one pixel wide and the mask column of its
            // table rows is 0.
            fill24(src, 1, 1, kS);
        }
        src.transparency = c.mode, src.textImage = c.textImage, src.alpha = c.alpha;
        src.draw(dst, 0, 0);
        EXPECT_EQ(pixelAt(dst, 0, 0), c.expected)
            << "mode " << c.mode << " textImage " << c.textImage << " alpha " << c.alpha << " mask " << c.mask;
    }
}

// White over black shows the weight by itself: mul(255, 255 - 128) + mul(0, 128) = 127, one below
// the mask value.
TEST(SurfaceDraw, HalfMaskOfWhiteOverBlack) {
    Picture src;
    Surface dst;
    make24(src, 2, 1, [](int x, int) { return x == 0 ? Bgr{255, 255, 255} : Bgr{128, 128, 128}; });
    src.transparency = ALPHA;
    fill24(dst, 1, 1, {0, 0, 0});
    src.draw(dst, 0, 0);
    EXPECT_EQ(pixelAt(dst, 0, 0), (Bgr{127, 127, 127}));
}

// An 8-bit picture of one pixel, index 7, whose palette entry is kS.
void makePalettePixel(Picture& s) {
    // A failed ASSERT leaves only this helper; the calling test would carry on with the picture as
    // it is.
    ASSERT_TRUE(s.create(1, 1, 8));
    s.surface.dib.palette[7] = {kS[0], kS[1], kS[2], 0};
    s.surface.row(0)[0] = 7;
}

// Palette entry 7 holds kS, so the COPY rows of the table must give the same results here as for a
// 24-bit source.
TEST(SurfaceDraw, PalettePictureDrawsThroughItsPalette) {
    for (const PixelCase& c : kAlphaCases) {
        if (c.mode != COPY) continue;
        Picture src;
        Surface dst;
        makePalettePixel(src);
        src.transparency = COPY, src.alpha = c.alpha;
        fill24(dst, 1, 1, kD);
        src.draw(dst, 0, 0);
        EXPECT_EQ(pixelAt(dst, 0, 0), c.expected) << "alpha " << c.alpha;
    }
}

// These combinations must be refused by both draw and drawRotated. Note that 8 bits is refused
// only with ALPHA; the palette tests draw 8-bit pictures in other modes.
TEST(SurfaceDraw, UndrawableDepthsAndModesDrawNothing) {
    struct Case {
        int bpp, mode;
    } cases[] = {{1, COPY}, {4, COPY}, {4, LEFTUP}, {8, ALPHA}, {16, COPY}, {32, COPY}};
    for (const Case& c : cases) {
        Picture src;
        Surface dst;
        ASSERT_TRUE(src.create(4, 4, c.bpp));
        // Non-zero bits and, below, palette colours unlike kD make sure that anything drawn by
        // mistake would show.
        std::memset(src.surface.dib.bits, 0x5A, src.surface.dib.imageSize);
        if (src.surface.dib.palette)
            for (int i = 0; i < src.surface.dib.paletteCount; ++i) src.surface.dib.palette[i] = {1, 2, 3, 0};
        src.transparency = c.mode;
        fill24(dst, 4, 4, kD);
        src.draw(dst, 0, 0);
        // Runs on the same destination as the draw before it, so the check below covers both
        // calls.
        src.drawRotated(dst, 2, 2, 100, 100, 0, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(pixelAt(dst, x, y), kD) << c.bpp << "-bit mode " << c.mode;
    }
    // A picture that was never created has no pixels; drawing it must leave the destination as it
    // was.
    Picture empty;
    Surface dst;
    fill24(dst, 2, 2, kD);
    empty.draw(dst, 0, 0);
    EXPECT_EQ(pixelAt(dst, 0, 0), kD);
}

// Colour keys. The 4x2 picture: A = top-left colour, B = top-right colour.
//   row 0:  A  C  C  B
//   row 1:  C  A  B  C
const Bgr kA = {10, 20, 30}, kB = {40, 50, 60}, kC = {70, 80, 90}, kBack = {1, 2, 3};
Bgr keyPicture(int x, int y) {
    static const Bgr rows[2][4] = {{kA, kC, kC, kB}, {kC, kA, kB, kC}};
    return rows[y][x];
}

// The two string literals of a case join into one string of eight characters, so pixel (x, y) is
// at index y * 4 + x.
struct KeyCase {
    int mode;
    const char* drawn;   // per pixel, row 0 then row 1: '#' drawn, '.' left out
};

TEST(SurfaceDraw, ColourKeysSkipOnlyExactMatches) {
    const KeyCase cases[] = {
        {LEFTUP, ".###" "#.##"},
        {RIGHTUP, "###." "##.#"},
        {SELECT, "#..#" ".##."},   // key C
        {COPY, "####" "####"},
    };
    // The same picture is drawn from both depths and must leave out the same pixels, with and
    // without alpha.
    for (int bpp : {24, 8}) {
        for (const KeyCase& k : cases) {
            for (int alpha : {-1, 128}) {
                Picture src;
                Surface dst;
                if (bpp == 24) {
                    make24(src, 4, 2, keyPicture);
                } else {
                    // Indices 1 (A), 2 (B), 3 (C); index 4 has A's colour but is not the key.
                    ASSERT_TRUE(src.create(4, 2, 8));
                    src.surface.dib.palette[1] = {kA[0], kA[1], kA[2], 0};
                    src.surface.dib.palette[2] = {kB[0], kB[1], kB[2], 0};
                    src.surface.dib.palette[3] = {kC[0], kC[1], kC[2], 0};
                    src.surface.dib.palette[4] = src.surface.dib.palette[1];
                    const uint8_t idx[2][4] = {{1, 3, 3, 2}, {3, 1, 2, 3}};
                    // Copied row by row through row(y), because a row in memory may be longer than
                    // its four indices.
                    for (int y = 0; y < 2; ++y) std::memcpy(src.surface.row(y), idx[y], 4);
                    src.keyIndex = 3;
                }
                // Both forms of the SELECT key name colour C: these three channels, and index 3 of
                // the palette. LEFTUP and RIGHTUP take their key from the picture's corners
                // instead.
                src.keyBlue = kC[0], src.keyGreen = kC[1], src.keyRed = kC[2];
                src.transparency = k.mode, src.alpha = alpha;
                fill24(dst, 4, 2, kBack);
                src.draw(dst, 0, 0);
                for (int i = 0; i < 8; ++i) {
                    const int x = i % 4, y = i / 4;
                    const Bgr s = keyPicture(x, y);
                    Bgr want = kBack;
                    // A left-out pixel keeps kBack whatever the alpha. A drawn one is blended:
                    // blue of C at alpha 128 is mul(70, 128) + mul(1, 127) = 35 + 0 = 35.
                    if (k.drawn[i] == '#')
                        for (int ch = 0; ch < 3; ++ch)
                            want[ch] = alpha < 0 ? s[ch] : uint8_t(mul(s[ch], alpha) + mul(kBack[ch], 255 - alpha));
                    EXPECT_EQ(pixelAt(dst, x, y), want)
                        << bpp << "-bit mode " << k.mode << " alpha " << alpha << " pixel " << x << "," << y;
                }
            }
        }
    }
}

// Indices 1 and 4 have the same colour, but the key is index 1, from the top-left pixel. The first
// pixel is left out and the second drawn; comparing colours would drop both.
TEST(SurfaceDraw, PaletteKeyComparesIndicesNotColours) {
    Picture src;
    Surface dst;
    ASSERT_TRUE(src.create(2, 1, 8));
    src.surface.dib.palette[1] = {9, 9, 9, 0};
    src.surface.dib.palette[4] = {9, 9, 9, 0};
    src.surface.row(0)[0] = 1, src.surface.row(0)[1] = 4;
    src.transparency = LEFTUP;
    fill24(dst, 2, 1, kBack);
    src.draw(dst, 0, 0);
    EXPECT_EQ(pixelAt(dst, 0, 0), kBack);
    EXPECT_EQ(pixelAt(dst, 1, 0), (Bgr{9, 9, 9}));
    // A SELECT key colour outside 0..255 matches nothing.
    Picture s24;
    make24(s24, 1, 1, [](int, int) { return Bgr{0, 0, 0}; });
    // Cut down to a byte, 256 would become 0 and match the black pixel, which would then be left
    // out.
    s24.transparency = SELECT, s24.keyBlue = 256, s24.keyGreen = 0, s24.keyRed = 0;
    // Pixel (0, 0) still holds kBack from the checks above, so black there proves that the pixel
    // was drawn.
    s24.draw(dst, 0, 0);
    EXPECT_EQ(pixelAt(dst, 0, 0), (Bgr{0, 0, 0}));
}

// Picture whose pixel (x, y) encodes its own position.
Bgr numbered(int x, int y) { return {uint8_t(x), uint8_t(y), 200}; }

// The clip's right and bottom are inclusive, while the expected rectangle is half-open: clip {3,
// 2, 5, 4} admits columns 3 to 5 and rows 2 to 4, hence ends 6 and 5. With the picture at (1, 1)
// the source then starts at (3 - 1, 2 - 1) = (2, 1). An expected rectangle of zeros means that
// nothing is drawn.
struct ClipCase {
    const char* what;
    int srcW, srcH, x, y;
    bool hasClip;
    ClipRect clip;
    int screenW, screenH;
    // Expected: destination rectangle [dx0, dx1) x [dy0, dy1) shows source from (sx0, sy0).
    int dx0, dy0, dx1, dy1, sx0, sy0;
};

TEST(SurfaceDraw, ClippingAtEveryEdge) {
    const int W = 12, H = 10;
    const ClipCase cases[] = {
        {"inside", 4, 3, 2, 3, false, {}, 640, 480, 2, 3, 6, 6, 0, 0},
        {"left edge", 4, 3, -2, 1, false, {}, 640, 480, 0, 1, 2, 4, 2, 0},
        {"x = -10 shows columns 10 on", 20, 2, -10, 0, false, {}, 640, 480, 0, 0, 10, 2, 10, 0},
        {"top edge", 4, 3, 1, -2, false, {}, 640, 480, 1, 0, 5, 1, 0, 2},
        {"right edge", 4, 3, 10, 0, false, {}, 640, 480, 10, 0, 12, 3, 0, 0},
        {"bottom edge", 4, 3, 0, 8, false, {}, 640, 480, 0, 8, 4, 10, 0, 0},
        {"all four edges", 16, 14, -2, -3, false, {}, 640, 480, 0, 0, 12, 10, 2, 3},
        {"clip rectangle", 6, 6, 1, 1, true, {3, 2, 5, 4}, 640, 480, 3, 2, 6, 5, 2, 1},
        {"clip left and top below 0", 4, 3, -1, -1, true, {-5, -5, 1, 1}, 640, 480, 0, 0, 2, 2, 1, 1},
        {"left edge past clip right", 4, 3, 6, 0, true, {0, 0, 5, 9}, 640, 480, 0, 0, 0, 0, 0, 0},
        {"top edge past clip bottom", 4, 3, 0, 5, true, {0, 0, 11, 4}, 640, 480, 0, 0, 0, 0, 0, 0},
        {"wholly left", 4, 3, -4, 0, false, {}, 640, 480, 0, 0, 0, 0, 0, 0},
        // The screen size plays no part: only the clip and the destination limit the draw.
        {"screen smaller than destination", 8, 8, 0, 0, false, {}, 5, 4, 0, 0, 8, 8, 0, 0},
        {"given clip larger than the screen", 8, 8, 0, 0, true, {0, 0, 11, 9}, 6, 3, 0, 0, 8, 8, 0, 0},
        {"clip larger than the destination", 20, 20, 0, 0, true, {0, 0, 50, 50}, 640, 480, 0, 0, 12, 10, 0, 0},
    };
    for (const ClipCase& c : cases) {
        // Lives to the end of the loop body, so it is still there during the draw.
        ScreenSize screen(c.screenW, c.screenH);
        Picture src;
        Surface dst;
        make24(src, c.srcW, c.srcH, numbered);
        fill24(dst, W, H, kBack);
        // A null clip leaves the destination's own edges as the only limit.
        src.draw(dst, c.hasClip ? &c.clip : nullptr, c.x, c.y);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                bool inside = x >= c.dx0 && x < c.dx1 && y >= c.dy0 && y < c.dy1;
                // Since a source pixel holds its own coordinates, a shift by one column or row
                // gives a wrong value, not just a wrong outline.
                Bgr want = inside ? numbered(c.sx0 + x - c.dx0, c.sy0 + y - c.dy0) : kBack;
                ASSERT_EQ(pixelAt(dst, x, y), want) << c.what << " at " << x << "," << y;
            }
    }
}

// Consecutive draws of a picture take its rows in alternating orders (for
// the cache): each of them gives the rule's pixels, at heights around the
// blocks of rows, clipped at the bottom and the top.
TEST(SurfaceDraw, ConsecutiveDrawsGiveTheSamePixels) {
    // The sums wrap to a byte on purpose; neighbouring rows and columns get different colours, so
    // swapped rows would show.
    auto colour = [](int x, int y) { return Bgr{uint8_t(x * 37 + y * 11), uint8_t(x * 5 + y * 71), uint8_t(x ^ y)}; };
    auto mask = [](int x, int y) { return uint8_t((x * 53 + y * 29) % 256); };
    // Heights 7, 8, 9 and 16, 17 lie around multiples of eight. At y = -3 the heights 1 and 2 are
    // wholly above the destination and draw nothing; heights 17 and 30 run past its 20 rows at y =
    // 4.
    for (int h : {1, 2, 7, 8, 9, 16, 17, 30})
        for (int y : {0, -3, 4}) {
            Picture src;
            const int w = 9;
            make24(src, 2 * w, h, [&](int x, int yy) {
                if (x < w) return colour(x, yy);
                const uint8_t m = mask(x - w, yy);
                return Bgr{m, 0, 0};
            });
            src.transparency = ALPHA;
            // The source is kept while the destination is new each time, so three draws take in
            // both row orders and the return to the first.
            for (int draw = 0; draw < 3; ++draw) {
                Surface dst;
                make24(dst, 12, 20, [](int x, int yy) { return Bgr{uint8_t(x * 9), uint8_t(yy * 13), 77}; });
                src.draw(dst, 1, y);
                for (int yy = 0; yy < 20; ++yy)
                    for (int x = 0; x < 12; ++x) {
                        const Bgr d = {uint8_t(x * 9), uint8_t(yy * 13), 77};
                        Bgr want = d;
                        // The picture is drawn at column 1, so columns 0, 10 and 11 must keep the
                        // background.
                        const int sx = x - 1, sy = yy - y;
                        if (sx >= 0 && sx < w && sy >= 0 && sy < h) {
                            const Bgr c = colour(sx, sy);
                            const int m = mask(sx, sy);
                            // The two weights add up to 255 and both products round down, so the
                            // sum cannot pass 255 and needs no limit.
                            for (int k = 0; k < 3; ++k) want[k] = uint8_t(mul(c[k], 255 - m) + mul(d[k], m));
                        }
                        ASSERT_EQ(pixelAt(dst, x, yy), want) << "height " << h << " at " << y << ", draw " << draw
                                                             << ", pixel " << x << "," << yy;
                    }
            }
        }
}

// A cell is 10 / 3 = 3 columns wide, so cell 2 starts at column 6 and column 9 belongs to none.
// Cell 7 is past the end: the draw takes the last cell and stores 2 back into the picture.
TEST(SurfaceDraw, CellsAreColumnsAndTheLastCellBounds) {
    // Three cells of width 3 (picture width 10: one column left over).
    Picture src;
    Surface dst;
    make24(src, 10, 2, numbered);
    src.cellCount = 3;
    struct Case {
        int cell, expectedCell, firstColumn;
    } cases[] = {{0, 0, 0}, {1, 1, 3}, {2, 2, 6}, {7, 2, 6}};
    for (const Case& c : cases) {
        src.cell = c.cell;
        fill24(dst, 5, 2, kBack);
        // Drawn at column 1 so that columns 0 and 4 can show that nothing spills over on either
        // side.
        src.draw(dst, 1, 0);
        EXPECT_EQ(src.cell, c.expectedCell);
        EXPECT_EQ(pixelAt(dst, 0, 0), kBack);
        for (int x = 0; x < 3; ++x) EXPECT_EQ(pixelAt(dst, 1 + x, 1), numbered(c.firstColumn + x, 1)) << c.cell;
        EXPECT_EQ(pixelAt(dst, 4, 0), kBack);
    }
}

TEST(SurfaceDraw, AlphaCellsPairColourAndMask) {
    // Two ALPHA cells of span 4: colour columns 0-1 and 4-5, masks 2-3 and 6-7.
    Picture src;
    Surface dst;
    make24(src, 8, 1, [](int x, int) {
        const int inCell = x % 4;
        if (inCell < 2) return Bgr{uint8_t(100 + x), 0, 0};
        return Bgr{uint8_t(inCell == 2 ? 0 : 255), 0, 0};   // first column opaque, second clear
    });
    src.transparency = ALPHA, src.cellCount = 2, src.cell = 1;
    // The width reported is that of the colour part alone: 8 columns / 2 cells / 2 halves.
    EXPECT_EQ(src.cellWidth(), 2);
    fill24(dst, 3, 1, kBack);
    src.draw(dst, 0, 0);
    // Colour column 4 meets mask column 6, which is 0, and is copied whole; column 5 meets mask
    // 255 and leaves the background.
    EXPECT_EQ(pixelAt(dst, 0, 0), (Bgr{104, 0, 0}));
    EXPECT_EQ(pixelAt(dst, 1, 0), kBack);
    EXPECT_EQ(pixelAt(dst, 2, 0), kBack);
    // Clipped on the left, the mask stays paired with its colour column.
    fill24(dst, 3, 1, kBack);
    // Source column 5 now lands on pixel 0 and must still use mask column 7. If only the colour
    // were shifted, mask column 6 would let 105 through.
    src.draw(dst, -1, 0);
    EXPECT_EQ(pixelAt(dst, 0, 0), kBack);
}

TEST(SurfaceDraw, FlatKeyUsesPictureCornerNotCellCorner) {
    // Two cells; RIGHTUP's key is the picture's top-right pixel for the flat
    // draw, so cell 0's own top-right pixel is drawn.
    Picture src;
    Surface dst;
    make24(src, 4, 1, [](int x, int) { return x == 1 ? kA : x == 3 ? kB : kC; });
    src.transparency = RIGHTUP, src.cellCount = 2, src.cell = 0;
    fill24(dst, 2, 1, kBack);
    src.draw(dst, 0, 0);
    EXPECT_EQ(pixelAt(dst, 1, 0), kA);
    src.cell = 1;
    // The destination is not refilled: cell 1's second pixel is the key, so pixel 1 must still
    // show the kA left by cell 0.
    src.draw(dst, 0, 0);
    EXPECT_EQ(pixelAt(dst, 0, 0), kC);
    EXPECT_EQ(pixelAt(dst, 1, 0), kA);   // key pixel of cell 1 left out
}

TEST(SurfaceDraw, AlphaOutsideItsRangeIsLimited) {
    Picture src;
    Surface dst;
    fill24(src, 1, 1, kS);
    // 300 acts as 255 and gives the plain source.
    src.alpha = 300;
    fill24(dst, 1, 1, kD);
    src.draw(dst, 0, 0);
    EXPECT_EQ(pixelAt(dst, 0, 0), kS);
    // -7 acts as 0 and leaves the destination; it is not taken as -1, which would mean no alpha
    // and copy the source.
    src.alpha = -7;
    fill24(dst, 1, 1, kD);
    src.draw(dst, 0, 0);
    EXPECT_EQ(pixelAt(dst, 0, 0), kD);
}

}  // namespace
