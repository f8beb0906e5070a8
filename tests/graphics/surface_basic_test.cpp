// Pixel layout, lifecycle, fills, copies, cell widths and the hit test.
#include <gtest/gtest.h>

#include <cstring>

#include "surface_testing.h"

namespace {

// The table holds i * j / 255 rounded down, and the test runs through all 65536 pairs. For 254 and
// 254 the product is 64516, which gives 253. Multiplying by 255 returns the other factor
// unchanged.
TEST(MulTable, IsTruncatedProductOver255AndMatchesTheShiftForm) {
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) {
            ASSERT_EQ(mulTable[i][j], i * j / 255) << i << " " << j;
            // The shift form gets the same quotient without a division. For x = 64516, x >> 8 is
            // 252, the sum is 64769, and shifting that gives 253. The + 1 matters at exact
            // multiples: x = 255 would otherwise give 0 instead of 1.
            const int x = i * j;
            ASSERT_EQ((x + 1 + (x >> 8)) >> 8, mulTable[i][j]) << i << " " << j;
        }
    EXPECT_EQ(mul(255, 77), 77);
    EXPECT_EQ(mul(128, 255), 128);
    EXPECT_EQ(mul(127, 255), 127);
    EXPECT_EQ(mul(254, 254), 253);
}

TEST(SurfaceLayout, RowsArePaddedBottomUpBgr) {
    // A row is rounded up to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes and become
    // 16, and 33 pixels at 1 bit take 5 bytes and become 8. Depths up to 8 bits carry a full
    // palette of 2 to the power of bpp entries, deeper ones none.
    struct Case {
        int w, bpp, stride, palette;
    } cases[] = {{1, 24, 4, 0}, {3, 24, 12, 0}, {5, 24, 16, 0}, {5, 8, 8, 256}, {9, 4, 8, 16},
                 {33, 1, 8, 2}, {3, 16, 8, 0}, {3, 32, 12, 0}};
    for (const Case& c : cases) {
        Surface s;
        ASSERT_TRUE(s.create(c.w, 3, c.bpp));
        EXPECT_EQ(s.dib.stride(), c.stride) << c.w << "x" << c.bpp;
        EXPECT_EQ(s.dib.imageSize, 3 * c.stride);
        EXPECT_EQ(s.dib.paletteCount, c.palette);
        EXPECT_EQ(s.dib.palette != nullptr, c.palette != 0);
        EXPECT_EQ(s.row(0), s.dib.bits + 2 * c.stride);   // top row last in memory
        EXPECT_EQ(s.row(2), s.dib.bits);
        const BitmapInfoHeader& h = s.dib.infoHeader;
        EXPECT_EQ(h.size, 40u);
        EXPECT_EQ(h.width, c.w);
        EXPECT_EQ(h.height, 3);
        EXPECT_EQ(h.planes, 1);
        EXPECT_EQ(h.bitCount, c.bpp);
        EXPECT_EQ(h.compression, 0u);
        EXPECT_EQ(h.sizeImage, uint32_t(s.dib.imageSize));
        EXPECT_EQ(h.clrUsed, 0u);
        // The info block starts with a copy of the 40-byte header, and the palette follows
        // directly in the same block. Without a palette the pointer is null, so the comparison in
        // the next check is false, as expected.
        EXPECT_EQ(0, std::memcmp(s.dib.info.get(), &h, 40));
        EXPECT_EQ(reinterpret_cast<uint8_t*>(s.dib.palette) == s.dib.info.get() + 40, c.palette != 0);
    }
    Surface s;
    ASSERT_TRUE(s.create(2, 2));
    s.fillRect(0, 0, 1, 1, 0x00112233);   // 0x00BBGGRR: red 0x33
    EXPECT_EQ(pixelAt(s, 0, 0), (Bgr{0x11, 0x22, 0x33}));
    const plat::PictureView v = s.view();
    EXPECT_EQ(v.bits, s.dib.bits);
    EXPECT_EQ(v.stride, 8);
}

TEST(SurfaceLayout, SizesItCannotHoldFailAndLeaveItEmpty) {
    Surface s;
    // Width and height must be positive, and there are upper limits too. 40000 x 2 needs only
    // 240000 bytes at 24 bits and is still refused, while 30000 x 30000 would need 2.7 billion
    // bytes, more than a signed 32-bit size can hold.
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-3, 4}, {40000, 2}, {30000, 30000}}) {
        EXPECT_FALSE(s.create(w, h)) << w << "x" << h;
        EXPECT_FALSE(s.live());
        EXPECT_EQ(s.dib.bits, nullptr);
    }
    // An unsupported depth fails even at a valid size, and the same surface can still be created
    // afterwards.
    EXPECT_FALSE(s.create(4, 4, 7));
    EXPECT_TRUE(s.create(4, 4, 24));
}

// Three levels of clearing are told apart: release() drops the bitmap, name and text flag, reset()
// also puts the drawing and animation attributes back to their defaults, and destroy() frees a
// bitmap that the other two would leave.
TEST(SurfaceLifecycle, ReleaseResetDestroy) {
    Picture s;
    EXPECT_FALSE(s.live());
    EXPECT_EQ(s.transparency, COPY);
    EXPECT_EQ(s.alpha, -1);
    EXPECT_EQ(s.cellCount, 1);
    EXPECT_EQ(s.animStep, 1);

    // Without a picture, release changes nothing.
    s.setName("a.bmp");
    s.textImage = 1;
    s.release();
    EXPECT_STREQ(s.name, "a.bmp");
    EXPECT_EQ(s.textImage, 1);

    ASSERT_TRUE(s.create(4, 4));
    EXPECT_TRUE(s.live());
    s.setName(":a/2,100,0;b.bmp");
    // Every attribute checked after reset() gets a value unlike its default here, so one that
    // reset() forgot would show up.
    s.transparency = ALPHA, s.alpha = 30, s.cellCount = 2, s.cell = 1, s.textImage = 1;
    s.cellDelay = -1, s.cellDelays = {10, 20}, s.animMode = 2, s.animStep = -1, s.animStart = 99;
    s.release();
    EXPECT_FALSE(s.live());
    EXPECT_EQ(s.surface.dib.bits, nullptr);
    EXPECT_STREQ(s.name, "");
    EXPECT_EQ(s.textImage, 0);
    EXPECT_EQ(s.transparency, ALPHA);   // attributes stay until reset
    EXPECT_EQ(s.cellCount, 2);

    s.reset();
    EXPECT_EQ(s.transparency, COPY);
    EXPECT_EQ(s.alpha, -1);
    EXPECT_EQ(s.cell, 0);
    EXPECT_EQ(s.cellCount, 1);
    EXPECT_EQ(s.cellDelay, 0);
    EXPECT_TRUE(s.cellDelays.empty());
    EXPECT_EQ(s.animMode, 0);
    EXPECT_EQ(s.animStep, 1);
    EXPECT_EQ(s.animStart, 0u);

    // A bitmap without a device context (as a loader leaves it) goes with destroy.
    ASSERT_TRUE(s.create(2, 2));
    s.surface.dc = nullptr;
    s.reset();
    EXPECT_NE(s.surface.dib.bits, nullptr);
    s.destroy();
    EXPECT_EQ(s.surface.dib.bits, nullptr);
    EXPECT_EQ(s.surface.dib.info, nullptr);

    // Re-creating releases first; the name goes with the old picture.
    ASSERT_TRUE(s.create(2, 2));
    s.setName("x");
    ASSERT_TRUE(s.create(3, 1));
    EXPECT_STREQ(s.name, "");
    EXPECT_EQ(s.width(), 3);
    // The name is cut to 511 characters, which leaves room for the terminating zero in a 512-byte
    // buffer.
    std::string longName(700, 'n');
    s.setName(longName);
    EXPECT_EQ(std::strlen(s.name), 511u);
}

TEST(SurfaceFill, RightAndBottomExclusiveClippedAndNameEmptied) {
    Picture s;
    fill24(s, 6, 4, {0, 0, 0});
    s.setName("a.bmp");
    s.fillRect(1, 1, 3, 3, 0x000000FF);
    EXPECT_STREQ(s.name, "");
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            bool in = x >= 1 && x < 3 && y >= 1 && y < 3;
            EXPECT_EQ(pixelAt(s, x, y), (in ? Bgr{0, 0, 255} : Bgr{0, 0, 0})) << x << "," << y;
        }
    s.fillRect(-10, -10, 100, 100, 0x00FFFFFF);
    EXPECT_EQ(pixelAt(s, 0, 0), (Bgr{255, 255, 255}));
    EXPECT_EQ(pixelAt(s, 5, 3), (Bgr{255, 255, 255}));
    // Left equals right, so no column is covered. An inclusive right edge would turn (3, 3) black.
    s.fillRect(3, 3, 3, 9, 0);   // empty rectangle
    EXPECT_EQ(pixelAt(s, 3, 3), (Bgr{255, 255, 255}));
    Picture empty;
    empty.setName("x");
    // The name is emptied even though there is no bitmap to fill, unlike release(), which leaves
    // the name alone in that case.
    empty.fillRect(0, 0, 2, 2, 0);
    EXPECT_STREQ(empty.name, "");
}

// Each pixel carries its own coordinates, so a copied pixel tells which source position it came
// from.
Bgr numbered(int x, int y) { return {uint8_t(x), uint8_t(y), 77}; }

TEST(SurfaceBlit, CopiesClipsAndOverlaps) {
    Surface src;
    Picture dst;
    make24(src, 5, 4, numbered);
    fill24(dst, 6, 6, {1, 1, 1});
    dst.setName("keep");
    // Destination columns -1 to 2 take source columns 1 to 4. Column -1 is clipped, so column 0
    // must show source column 2, not 1. Rows 6 and 7 fall off the bottom. The copy goes through
    // the surface, below the picture, so the name stays.
    dst.surface.blitFrom(-1, 4, 4, 4, &src, 1, 0);
    EXPECT_STREQ(dst.name, "keep");
    EXPECT_EQ(pixelAt(dst, 0, 4), numbered(2, 0));
    EXPECT_EQ(pixelAt(dst, 2, 5), numbered(4, 1));
    EXPECT_EQ(pixelAt(dst, 3, 5), (Bgr{1, 1, 1}));   // source column 5 does not exist
    EXPECT_EQ(pixelAt(dst, 0, 3), (Bgr{1, 1, 1}));

    // Overlapping copy inside one surface reads the old pixels.
    Surface s;
    make24(s, 5, 5, numbered);
    // A plain copy from the top left would read pixels it had just written and smear (0, 0) down
    // the diagonal, so (4, 4) would end up as numbered(0, 0) instead of numbered(3, 3).
    s.blitFrom(1, 1, 4, 4, &s, 0, 0);
    EXPECT_EQ(pixelAt(s, 1, 1), numbered(0, 0));
    EXPECT_EQ(pixelAt(s, 4, 4), numbered(3, 3));
    EXPECT_EQ(pixelAt(s, 0, 4), numbered(0, 4));
}

TEST(SurfaceBlit, OtherDepthsThroughTheirPaletteAndRasterOperations) {
    Surface pal, bits4, dst;
    ASSERT_TRUE(pal.create(2, 1, 8));
    pal.dib.palette[5] = {1, 2, 3, 0};
    pal.row(0)[1] = 5;
    fill24(dst, 2, 1, {9, 9, 9});
    dst.blitFrom(0, 0, 2, 1, &pal, 0, 0);
    EXPECT_EQ(pixelAt(dst, 0, 0), (Bgr{0, 0, 0}));
    EXPECT_EQ(pixelAt(dst, 1, 0), (Bgr{1, 2, 3}));
    ASSERT_TRUE(bits4.create(3, 1, 4));
    bits4.dib.palette[0xA] = {10, 10, 10, 0};
    bits4.dib.palette[0xB] = {11, 11, 11, 0};
    // The high half of the byte is the left pixel: 0xAB means entry 0xA, then entry 0xB.
    bits4.row(0)[0] = 0xAB;
    dst.blitFrom(0, 0, 2, 1, &bits4, 0, 0);
    EXPECT_EQ(pixelAt(dst, 0, 0), (Bgr{10, 10, 10}));
    EXPECT_EQ(pixelAt(dst, 1, 0), (Bgr{11, 11, 11}));

    Surface a;
    fill24(a, 1, 1, {0xF0, 0x0F, 0x55});
    struct Case {
        uint32_t rop;
        Bgr expected;   // destination starts as {0xCC, 0xCC, 0xCC}
    } cases[] = {{SRCCOPY, {0xF0, 0x0F, 0x55}}, {SRCPAINT, {0xFC, 0xCF, 0xDD}}, {SRCAND, {0xC0, 0x0C, 0x44}},
                 {SRCINVERT, {0x3C, 0xC3, 0x99}}, {NOTSRCCOPY, {0x0F, 0xF0, 0xAA}},
                 {DSTINVERT, {0x33, 0x33, 0x33}}, {BLACKNESS, {0, 0, 0}}, {WHITENESS, {255, 255, 255}}};
    // The destination is refilled for each case because several operations combine with what is
    // already there. For blue, 0xF0 and 0xCC give 0xFC with OR, 0xC0 with AND and 0x3C with XOR.
    for (const Case& c : cases) {
        fill24(dst, 1, 1, {0xCC, 0xCC, 0xCC});
        dst.blitFrom(0, 0, 1, 1, &a, 0, 0, c.rop);
        EXPECT_EQ(pixelAt(dst, 0, 0), c.expected) << std::hex << c.rop;
    }
    fill24(dst, 1, 1, {0xCC, 0xCC, 0xCC});
    dst.blitFrom(0, 0, 1, 1, nullptr, 0, 0, BLACKNESS);   // needs no source
    EXPECT_EQ(pixelAt(dst, 0, 0), (Bgr{0, 0, 0}));
}

TEST(SurfaceCells, CellWidthPerMode) {
    Picture s;
    ASSERT_TRUE(s.create(100, 2));
    struct Case {
        int mode, cells, expected;
    } cases[] = {{COPY, 1, 100}, {LEFTUP, 3, 33}, {ALPHA, 1, 50}, {ALPHA, 3, 16}, {RIGHTUP, 0, 100}};
    for (const Case& c : cases) {
        s.transparency = c.mode, s.cellCount = c.cells;
        EXPECT_EQ(s.cellWidth(), c.expected) << c.mode << " " << c.cells;
    }
}

TEST(SurfaceHitTest, TransparentWhereTheDrawLeavesPixelsOut) {
    Picture s;
    // Two ALPHA cells of span 4: mask values 240 and 241 in each.
    make24(s, 8, 1, [](int x, int) {
        // Columns 0 and 1 of a cell are colour, 2 and 3 their mask. The hit test reads the mask
        // two columns to the right, and the limit lies between 240, which still counts as a hit,
        // and 241, which does not.
        return x % 4 == 2 ? Bgr{240, 0, 0} : x % 4 == 3 ? Bgr{241, 0, 0} : Bgr{5, 5, 5};
    });
    s.transparency = ALPHA, s.cellCount = 2;
    for (int cell : {0, 1}) {
        s.cell = cell;
        EXPECT_FALSE(s.isTransparentAt(0, 0));
        EXPECT_TRUE(s.isTransparentAt(1, 0));
    }
    EXPECT_TRUE(s.isTransparentAt(2, 0));   // outside the visible cell

    Picture k;
    // Blue is 1 on the diagonal and 2 elsewhere. LEFTUP takes its key from (0, 0), so the diagonal
    // is transparent. RIGHTUP takes it from (2, 0), so the rest is. SELECT uses the key set on the
    // picture.
    make24(k, 3, 2, [](int x, int y) { return Bgr{uint8_t(x == y ? 1 : 2), 0, 0}; });
    struct Case {
        int mode, x, y;
        bool expected;
    } cases[] = {{COPY, 0, 0, false}, {LEFTUP, 0, 0, true}, {LEFTUP, 1, 1, true}, {LEFTUP, 1, 0, false},
                 {RIGHTUP, 1, 0, true}, {RIGHTUP, 0, 0, false}, {SELECT, 2, 1, true}, {SELECT, 0, 0, false}};
    k.keyBlue = 2;
    for (const Case& c : cases) {
        k.transparency = c.mode;
        EXPECT_EQ(k.isTransparentAt(c.x, c.y), c.expected) << c.mode << " " << c.x << "," << c.y;
    }

    Picture p4;
    ASSERT_TRUE(p4.create(4, 4, 4));
    p4.transparency = LEFTUP;
    // LEFTUP has no effect at 4 bits: every pixel equals the top-left one here, yet none counts as
    // transparent.
    EXPECT_FALSE(p4.isTransparentAt(1, 1));
    Picture p8;
    ASSERT_TRUE(p8.create(2, 1, 8));
    p8.surface.row(0)[1] = 3;
    // At 8 bits SELECT compares the stored palette index with keyIndex.
    p8.transparency = SELECT, p8.keyIndex = 3;
    EXPECT_TRUE(p8.isTransparentAt(1, 0));
    EXPECT_FALSE(p8.isTransparentAt(0, 0));
    p8.transparency = ALPHA;   // drawn as nothing at all
    EXPECT_TRUE(p8.isTransparentAt(0, 0));
    Picture empty;
    EXPECT_TRUE(empty.isTransparentAt(0, 0));
}

}  // namespace
