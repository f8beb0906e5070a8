// The flat draw against a plain per-pixel implementation of the blend rules,
// on random pictures, masks, alphas, cells, positions and clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/engine_state.h"
#include "graphics/surface_rows.h"
#include "surface_testing.h"

namespace {

// Checks the engine's flat draw by repeating each draw with a slow per-pixel model and comparing
// the results. A seeded generator picks the parameters and fills a source picture; source and
// destination are then duplicated, so both draws start from equal bytes. The fixture forces one
// row implementation level per run and returns to "auto" afterwards, because the choice outlives
// the test object. The blends drop the fraction of each product separately, so a two-term blend
// can land below the exact value: 100 over 100 at alpha 128 gives 50 + 49 = 99.
int floorMul(int a, int b) { return a * b / 255; }

// Straight from the rules: every pixel of the cell is placed, tested against
// the clip and the destination (never the screen size, which the random cases
// vary as well) and combined on its own.
void referenceDraw(Picture& src, Surface& dst, const ClipRect* clip, int x, int y) {
    const int bpp = src.surface.dib.bitsPerPixel();
    const bool pal8 = bpp == 8 && src.surface.dib.paletteCount == 256;
    if (bpp != 24 && !pal8) return;
    // The clamped cell is written back to the picture, since the callers compare it with the one
    // the real draw leaves behind. With 3 cells, cell 3 becomes 2, even when the 8-bit ALPHA case
    // below then draws nothing.
    if (src.cell >= src.cellCount) src.cell = src.cellCount - 1;
    ClipRect c = clip ? *clip : ClipRect{0, 0, dst.width() - 1, dst.height() - 1};
    c.left = std::max(c.left, 0);
    c.top = std::max(c.top, 0);
    // Clip edges are inclusive, hence the - 1. A clip that ends up inverted rejects all pixels in
    // the loop.
    c.right = std::min(c.right, dst.width() - 1);
    c.bottom = std::min(c.bottom, dst.height() - 1);
    if (src.transparency == ALPHA && pal8) return;
    const int span = src.width() / src.cellCount;
    // An ALPHA cell holds its colours on the left and its mask on the right. A 24-wide picture of
    // 2 cells has a span of 12 and draws 6 columns; an odd span leaves its last column unused, and
    // a span of 1 draws nothing.
    const int cw = src.transparency == ALPHA ? span / 2 : span;
    const int cellX = src.cell * span;
    auto colour = [&](int sx, int sy, int out[3]) {
        if (pal8) {
            const RgbQuad& q = src.surface.dib.palette[src.surface.row(sy)[sx]];
            out[0] = q.blue, out[1] = q.green, out[2] = q.red;
        } else {
            const uint8_t* p = src.surface.row(sy) + sx * 3;
            out[0] = p[0], out[1] = p[1], out[2] = p[2];
        }
    };
    auto isKey = [&](int sx, int sy) {
        const int t = src.transparency;
        if (t == COPY || t == ALPHA) return false;
        if (pal8) {
            int index = src.surface.row(sy)[sx];
            if (t == SELECT) return index == src.keyIndex;
            // The corner belongs to the whole picture, not to the current cell. 8-bit pictures
            // compare indices, so two palette entries of equal colour still count as different.
            return index == src.surface.row(0)[t == LEFTUP ? 0 : src.width() - 1];
        }
        int s[3], k[3];
        colour(sx, sy, s);
        if (t == SELECT) k[0] = src.keyBlue, k[1] = src.keyGreen, k[2] = src.keyRed;
        else colour(t == LEFTUP ? 0 : src.width() - 1, 0, k);
        return s[0] == k[0] && s[1] == k[1] && s[2] == k[2];
    };
    for (int py = 0; py < src.height(); ++py) {
        for (int px = 0; px < cw; ++px) {
            const int X = x + px, Y = y + py;
            if (X < c.left || X > c.right || Y < c.top || Y > c.bottom) continue;
            const int sx = cellX + px;
            if (isKey(sx, py)) continue;
            int S[3];
            colour(sx, py, S);
            uint8_t* D = dst.row(Y) + X * 3;
            const int a = src.alpha;
            for (int ch = 0; ch < 3; ++ch) {
                int d = D[ch], s = S[ch], r;
                if (src.transparency == ALPHA) {
                    // The mask is read from its blue byte alone: 0 is solid and 255 is clear.
                    int m = src.surface.row(py)[(sx + cw) * 3];
                    if (src.textImage == 0 && a == -1) r = floorMul(s, 255 - m) + floorMul(d, m);
                    else if (src.textImage == 1 && a == -1) r = std::min(255, floorMul(d, m) + s);
                    else if (src.textImage == 0) {
                        // Mask and alpha fold into one source weight first. With m = 128 and a =
                        // 128, e is 63, so 200 over 40 gives 49 + 30 = 79.
                        int e = floorMul(255 - m, a);
                        r = floorMul(s, e) + floorMul(d, 255 - e);
                    } else {
                        // Here alpha dims only the source; the background keeps the mask's weight
                        // alone, so the sum can pass 255 and must be capped.
                        r = std::min(255, floorMul(d, m) + floorMul(a, s));
                    }
                } else {
                    // An alpha of -1 means a plain copy, while 0 leaves the destination as it was
                    // and 255 gives the source colour.
                    r = a == -1 ? s : floorMul(s, a) + floorMul(d, 255 - a);
                }
                D[ch] = static_cast<uint8_t>(r);
            }
        }
    }
}

// One draw in full. The screen size is kept apart from the destination size so that a draw
// clipping to the wrong one shows up.
struct Case {
    int srcW, srcH, cells, cell, mode, alpha, textImage, bpp;
    int dstW, dstH, screenW, screenH, x, y;
    bool hasClip;
    ClipRect clip;
};

// Colours from a small set so that key collisions are frequent.
uint8_t channel(std::mt19937& rng) {
    static const uint8_t values[] = {0, 1, 127, 128, 254, 255};
    return rng() % 3 == 0 ? values[rng() % 6] : static_cast<uint8_t>(rng());
}

void fillRandom(Picture& s, const Case& k, std::mt19937& rng) {
    ASSERT_TRUE(s.create(k.srcW, k.srcH, k.bpp));
    for (int y = 0; y < k.srcH; ++y) {
        uint8_t* r = s.surface.row(y);
        const int bytes = k.bpp == 8 ? k.srcW : k.srcW * 3;
        // Indices stay within 0 to 7, the range keyIndex is drawn from too, so 8-bit keys match
        // often.
        for (int i = 0; i < bytes; ++i) r[i] = k.bpp == 8 ? static_cast<uint8_t>(rng() % 8) : channel(rng);
        // Some rows hold runs of solid and clear mask values in their blue bytes.
        if (k.bpp == 24 && rng() % 3 == 0) {
            // The run length starts at 1 because it is a divisor below; long runs give vector code
            // whole blocks of one mask value.
            const int run = 1 + static_cast<int>(rng() % 40);
            for (int x = 0; x < k.srcW; ++x) r[x * 3] = (x / run) % 2 ? 255 : 0;
        }
        // Some pixels repeat the top-left or top-right one exactly.
        if (k.bpp == 24 && y > 0)
            for (int x = 0; x < k.srcW; ++x)
                if (rng() % 5 == 0) std::memcpy(r + x * 3, s.surface.row(0) + (rng() % 2 ? 0 : (k.srcW - 1) * 3), 3);
    }
    if (k.bpp == 8)
        for (int i = 0; i < 256; ++i) s.surface.dib.palette[i] = {channel(rng), channel(rng), channel(rng), 0};
    s.cellCount = k.cells;
    s.cell = k.cell;
    s.transparency = k.mode;
    s.alpha = k.alpha;
    s.textImage = k.textImage;
    s.keyBlue = channel(rng), s.keyGreen = channel(rng), s.keyRed = channel(rng);
    // Half of the 24-bit pictures take their key from the centre pixel, so that SELECT has a
    // colour that really occurs.
    if (k.bpp == 24 && rng() % 2) {
        const uint8_t* p = s.surface.row(k.srcH / 2) + (k.srcW / 2) * 3;
        s.keyBlue = p[0], s.keyGreen = p[1], s.keyRed = p[2];
    }
    s.keyIndex = static_cast<int>(rng() % 8);
}

Case randomCase(std::mt19937& rng) {
    static const int alphas[] = {-1, -1, 0, 1, 127, 128, 254, 255};
    Case k;
    k.cells = 1 + rng() % 3;
    // The width is a multiple of the cell count, so the cells divide it without a remainder.
    k.srcW = k.cells * (1 + rng() % 24);
    k.srcH = 1 + rng() % 20;
    k.cell = rng() % (k.cells + 1);     // sometimes past the last cell
    k.mode = rng() % 5;
    k.alpha = rng() % 4 == 0 ? static_cast<int>(rng() % 256) : alphas[rng() % 8];
    k.textImage = rng() % 2;
    k.bpp = rng() % 4 == 0 ? 8 : 24;
    k.dstW = 1 + rng() % 50;
    k.dstH = 1 + rng() % 40;
    k.screenW = rng() % 3 == 0 ? 1 + rng() % 50 : 640;
    k.screenH = rng() % 3 == 0 ? 1 + rng() % 40 : 480;
    k.x = static_cast<int>(rng() % 90) - 40;
    k.y = static_cast<int>(rng() % 70) - 30;
    k.hasClip = rng() % 2;
    k.clip.left = static_cast<int>(rng() % 60) - 10;
    k.clip.top = static_cast<int>(rng() % 50) - 10;
    // The right edge runs from 5 left of the left edge to 54 right of it, so inverted clips come
    // up as well.
    k.clip.right = k.clip.left + static_cast<int>(rng() % 60) - 5;
    k.clip.bottom = k.clip.top + static_cast<int>(rng() % 50) - 5;
    return k;
}

void runRandomCases(unsigned seed, int count) {
    std::mt19937 rng(seed);
    for (int i = 0; i < count; ++i) {
        Case k = randomCase(rng);
        ScreenSize screen(k.screenW, k.screenH);
        Picture src, srcRef;
        Surface dst, dstRef;
        fillRandom(src, k, rng);
        // The reference works on its own copy of the source attributes.
        ASSERT_TRUE(srcRef.create(k.srcW, k.srcH, k.bpp));
        // Both pictures were created with the same size and depth, so one block copy of imageSize
        // bytes carries the rows over.
        std::memcpy(srcRef.surface.dib.bits, src.surface.dib.bits, src.surface.dib.imageSize);
        if (k.bpp == 8) std::memcpy(srcRef.surface.dib.palette, src.surface.dib.palette, 256 * 4);
        srcRef.cellCount = src.cellCount, srcRef.cell = src.cell, srcRef.transparency = src.transparency;
        srcRef.alpha = src.alpha, srcRef.textImage = src.textImage;
        srcRef.keyBlue = src.keyBlue, srcRef.keyGreen = src.keyGreen, srcRef.keyRed = src.keyRed;
        srcRef.keyIndex = src.keyIndex;
        ASSERT_TRUE(dst.create(k.dstW, k.dstH, 24));
        for (int b = 0; b < dst.dib.imageSize; ++b) dst.dib.bits[b] = channel(rng);
        ASSERT_TRUE(dstRef.create(k.dstW, k.dstH, 24));
        std::memcpy(dstRef.dib.bits, dst.dib.bits, dst.dib.imageSize);

        src.draw(dst, k.hasClip ? &k.clip : nullptr, k.x, k.y);
        referenceDraw(srcRef, dstRef, k.hasClip ? &k.clip : nullptr, k.x, k.y);

        // The cell is part of the result: a draw clamps it in the picture itself.
        ASSERT_EQ(src.cell, srcRef.cell) << "case " << i;
        for (int y = 0; y < k.dstH; ++y)
            for (int x = 0; x < k.dstW; ++x)
                ASSERT_EQ(pixelAt(dst, x, y), pixelAt(dstRef, x, y))
                    << "seed " << seed << " case " << i << " pixel (" << x << ", " << y << ") mode "
                    << k.mode << " alpha " << k.alpha << " textImage " << k.textImage << " bpp " << k.bpp
                    << " at (" << k.x << ", " << k.y << ")";
    }
}

class ReferenceDraw : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // A level that cannot be selected skips the test instead of passing it under some other
        // level.
        if (!rows::selectLevel(GetParam())) GTEST_SKIP() << GetParam() << " not available here";
    }
    void TearDown() override { rows::selectLevel("auto"); }
};

TEST_P(ReferenceDraw, RandomPicturesMatchTheRules) {
    for (unsigned seed : {1u, 2u, 3u, 20261218u}) runRandomCases(seed, 1500);
}

// Long rows exercise the vector bodies and their tails at every length.
TEST_P(ReferenceDraw, LongRowsEveryLength) {
    std::mt19937 rng(77);
    for (int w = 1; w <= 140; ++w) {
        for (int mode : {ALPHA, COPY, LEFTUP}) {
            for (int a : {-1, 128}) {
                // textImage changes the result only for ALPHA, so the other modes need a single
                // pass.
                for (int ti = 0; ti < (mode == ALPHA ? 2 : 1); ++ti) {
                    Case k{};
                    k.cells = 1, k.srcW = mode == ALPHA ? 2 * w : w, k.srcH = 2, k.cell = 0;
                    k.mode = mode, k.alpha = a, k.textImage = ti, k.bpp = 24;
                    // The row starts at column 1 and leaves two columns free on its right, so a
                    // write past either end changes background bytes.
                    k.dstW = w + 3, k.dstH = 2, k.screenW = 640, k.screenH = 480, k.x = 1, k.y = 0;
                    Picture src, srcRef;
                    Surface dst, dstRef;
                    fillRandom(src, k, rng);
                    ASSERT_TRUE(srcRef.create(k.srcW, k.srcH, 24));
                    std::memcpy(srcRef.surface.dib.bits, src.surface.dib.bits, src.surface.dib.imageSize);
                    // The key fields are left out because none of these three modes reads them.
                    srcRef.transparency = mode, srcRef.alpha = a, srcRef.textImage = ti;
                    ASSERT_TRUE(dst.create(k.dstW, 2, 24));
                    for (int b = 0; b < dst.dib.imageSize; ++b) dst.dib.bits[b] = channel(rng);
                    ASSERT_TRUE(dstRef.create(k.dstW, 2, 24));
                    std::memcpy(dstRef.dib.bits, dst.dib.bits, dst.dib.imageSize);
                    src.draw(dst, 1, 0);
                    referenceDraw(srcRef, dstRef, nullptr, 1, 0);
                    // The comparison takes in the whole buffer, including the untouched columns
                    // and any bytes that pad the rows.
                    ASSERT_EQ(0, std::memcmp(dst.dib.bits, dstRef.dib.bits, dst.dib.imageSize))
                        << "width " << w << " mode " << mode << " alpha " << a << " textImage " << ti;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ReferenceDraw, ::testing::Values("scalar", "ssse3", "avx2"));

}  // namespace
