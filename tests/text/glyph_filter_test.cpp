// Glyph arithmetic on synthetic coverage, independent of any font: the 3 x 3
// filter, the colour blend, the three shadow forms, the text layer record and
// clipping (at each vector level); the font sizes a drawing call asks for.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/surface_rows.h"
#include "text/glyph.h"
#include "text/text_state.h"
#include "text/text_window.h"

namespace {

using Bgr = std::array<uint8_t, 3>;

Bgr at(const Surface& s, int x, int y) {
    const uint8_t* p = s.row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

void fill(Surface& s, int w, int h, Bgr c) {
    ASSERT_TRUE(s.create(w, h, 24));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = s.row(y) + 3 * x;
            p[0] = c[0], p[1] = c[1], p[2] = c[2];
        }
}

ClipRect all(const Surface& s) { return {0, 0, s.width() - 1, s.height() - 1}; }

// Every pixel except those listed keeps the background.
void expectUntouchedExcept(const Surface& s, Bgr background, std::vector<std::pair<int, int>> changed) {
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            bool listed = false;
            for (auto [cx, cy] : changed) listed = listed || (cx == x && cy == y);
            if (!listed) {
                EXPECT_EQ(at(s, x, y), background) << "pixel " << x << "," << y;
            }
        }
}

TEST(GlyphFilter, CoverageOfOneBlock) {
    // One output pixel from a 3 x 3 scratch block.
    struct Case {
        std::array<uint8_t, 9> block;
        int coverage;
    } cases[] = {
        {{255, 255, 255, 255, 255, 255, 255, 255, 255}, 255},   // fully inside the stroke
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},                       // empty block
        {{0, 0, 0, 0, 255, 0, 0, 0, 0}, 63},                    // the centre alone: 4 * 255 >> 4
        {{255, 0, 0, 0, 0, 0, 0, 0, 0}, 15},                    // a corner
        {{0, 255, 0, 0, 0, 0, 0, 0, 0}, 31},                    // an edge
        {{0, 0, 0, 0, 0, 0, 0, 0, 255}, 15},
        {{0, 0, 0, 0, 0, 0, 0, 255, 0}, 31},
        {{255, 255, 255, 0, 0, 0, 0, 0, 0}, 63},                // top row: (1 + 2 + 1) * 255 >> 4
        {{10, 20, 30, 40, 50, 60, 70, 80, 90}, 50},             // 800 >> 4
        {{1, 0, 0, 0, 3, 0, 0, 0, 0}, 0},                       // 13 >> 4 truncates
    };
    for (const Case& c : cases) {
        uint8_t out = 99;
        filterCoverage(c.block.data(), 3, 1, 1, &out);
        EXPECT_EQ(out, c.coverage);
    }
}

TEST(GlyphFilter, BlocksDoNotBleedAndRowsFollowTheStride) {
    // 2 x 2 output from a 6 x 6 scratch kept in a buffer 8 bytes wide; only
    // the centre of block (1, 1) and the top-left corner of block (0, 0) are lit.
    std::vector<uint8_t> scratch(8 * 6, 0);
    scratch[4 * 8 + 4] = 255;
    scratch[0] = 255;
    scratch[6] = 255;   // beyond the 6 used columns of row 0: ignored
    uint8_t out[4];
    filterCoverage(scratch.data(), 8, 2, 2, out);
    EXPECT_EQ(out[0], 15);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 63);
}

class GlyphBlend : public ::testing::Test {
protected:
    void SetUp() override {
        coreProcess().screenWidth = 640;
        coreProcess().screenHeight = 480;
        createScreenSurfaces();
        resetWindowLayer();
    }
};

TEST_F(GlyphBlend, ColourOverBackground) {
    // #ff0000 at coverage 128 over (100, 100, 100): R = min(255, M[100][127] + M[255][128]) = 177.
    Surface s;
    fill(s, 3, 1, {100, 100, 100});
    const uint8_t cov[3] = {128, 255, 0};
    blendCoverage(s, all(s), cov, 3, 1, 0, 0, 0xFF0000, GlyphShadow::None);
    EXPECT_EQ(at(s, 0, 0), (Bgr{49, 49, 177}));
    EXPECT_EQ(at(s, 1, 0), (Bgr{0, 0, 255}));
    EXPECT_EQ(at(s, 2, 0), (Bgr{100, 100, 100}));

    // The sum is clamped: white over white stays white at every coverage.
    fill(s, 1, 1, {255, 255, 255});
    const uint8_t half = 200;
    blendCoverage(s, all(s), &half, 1, 1, 0, 0, 0xFFFFFF, GlyphShadow::None);
    EXPECT_EQ(at(s, 0, 0), (Bgr{255, 255, 255}));
}

TEST_F(GlyphBlend, RightShadowDarkensOnlyTheNeighbour) {
    const Bgr grey{200, 200, 200};
    Surface s;
    fill(s, 5, 3, grey);
    std::vector<uint8_t> cov(3 * 3, 0);
    cov[1 * 3 + 1] = 255;   // a lone lit pixel at (1, 1) of the block
    blendCoverage(s, all(s), cov.data(), 3, 3, 1, 0, 0xFFFFFF, GlyphShadow::Right);
    EXPECT_EQ(at(s, 2, 1), (Bgr{255, 255, 255}));
    EXPECT_EQ(at(s, 3, 1), (Bgr{0, 0, 0}));   // M[200][0]
    expectUntouchedExcept(s, grey, {{2, 1}, {3, 1}});

    // The next pixel's own blend lands on the darkened value.
    fill(s, 3, 1, grey);
    const uint8_t pair[2] = {128, 128};
    blendCoverage(s, all(s), pair, 2, 1, 0, 0, 0x0000FF, GlyphShadow::Right);
    // (0): M[200][127] + M[255][128] = 99 + 128 for blue, 99 for the others.
    EXPECT_EQ(at(s, 0, 0), (Bgr{227, 99, 99}));
    // (1): darkened to 99 first, then 49 + 128 / 49.
    EXPECT_EQ(at(s, 1, 0), (Bgr{177, 49, 49}));
    // (2): darkened by the second pixel only: M[200][127] = 99.
    EXPECT_EQ(at(s, 2, 0), (Bgr{99, 99, 99}));
}

TEST_F(GlyphBlend, OffsetShadowIsLaidBeforeTheGlyph) {
    const Bgr grey{200, 200, 200};
    Surface s;
    fill(s, 6, 6, grey);
    const uint8_t cov[2] = {255, 128};   // a 2 x 1 block at (1, 1)
    blendCoverage(s, all(s), cov, 2, 1, 1, 1, 0xFFFFFF, GlyphShadow::Offset, 1, 2);
    EXPECT_EQ(at(s, 2, 3), (Bgr{0, 0, 0}));
    EXPECT_EQ(at(s, 3, 3), (Bgr{99, 99, 99}));
    EXPECT_EQ(at(s, 1, 1), (Bgr{255, 255, 255}));
    expectUntouchedExcept(s, grey, {{1, 1}, {2, 1}, {2, 3}, {3, 3}});

    // A shadow falling on the glyph itself is drawn over by the glyph.
    fill(s, 3, 1, grey);
    const uint8_t line[2] = {255, 255};
    blendCoverage(s, all(s), line, 2, 1, 0, 0, 0x00FF00, GlyphShadow::Offset, 1, 0);
    EXPECT_EQ(at(s, 1, 0), (Bgr{0, 255, 0}));
    EXPECT_EQ(at(s, 2, 0), (Bgr{0, 0, 0}));
}

TEST_F(GlyphBlend, RubyShadowDividesTheNeighbourByFour) {
    const Bgr grey{200, 101, 3};
    Surface s;
    fill(s, 4, 2, grey);
    const uint8_t cov[2] = {65, 64};   // one pixel per row, over and at the threshold
    blendCoverage(s, all(s), cov, 1, 2, 0, 0, 0x000000, GlyphShadow::Ruby);
    EXPECT_EQ(at(s, 1, 0), (Bgr{50, 25, 0}));
    EXPECT_EQ(at(s, 1, 1), grey);
}

TEST_F(GlyphBlend, RecordWritesTheWholeBlockIntoTheTextLayer) {
    Surface& layer = graphicsSession().screen.textColour;
    // Old text in the cell is replaced, coverage 0 included; the shadow is not recorded.
    graphicsSession().screen.coverageRow(11)[21] = 77;
    const uint8_t cov[4] = {0, 255, 128, 0};
    blendCoverage(graphicsSession().screen.display, wholeScreen(), cov, 2, 2, 20, 10, 0xFF8000, GlyphShadow::Right, 0, 0, true);
    EXPECT_EQ(graphicsSession().screen.coverageRow(10)[20], 0);
    EXPECT_EQ(graphicsSession().screen.coverageRow(10)[21], 255);
    EXPECT_EQ(graphicsSession().screen.coverageRow(11)[20], 128);
    EXPECT_EQ(graphicsSession().screen.coverageRow(11)[21], 0);
    EXPECT_EQ(graphicsSession().screen.coverageRow(10)[22], 0);
    EXPECT_EQ(at(layer, 21, 10), (Bgr{0, 128, 255}));
    EXPECT_EQ(at(layer, 20, 11), (Bgr{0, 64, 128}));   // M[255][128], M[128][128], M[0][128]
    EXPECT_EQ(at(layer, 20, 10), (Bgr{0, 0, 0}));
}

TEST_F(GlyphBlend, NothingIsWrittenOutsideTheClipOrThePicture) {
    const Bgr grey{50, 50, 50};
    Surface s;
    fill(s, 4, 4, grey);
    std::vector<uint8_t> cov(10 * 10, 255);
    // Partly off every edge of the picture, with shadows that reach further out.
    blendCoverage(s, all(s), cov.data(), 10, 10, -3, -3, 0xFFFFFF, GlyphShadow::Offset, 5, 5);
    blendCoverage(s, all(s), cov.data(), 10, 10, 2, 2, 0xFFFFFF, GlyphShadow::Right);
    EXPECT_EQ(at(s, 0, 0), (Bgr{255, 255, 255}));

    // A clip inside the picture limits the glyph and its shadow alike.
    fill(s, 4, 4, grey);
    blendCoverage(s, ClipRect{1, 1, 2, 2}, cov.data(), 10, 10, -3, -3, 0xFFFFFF, GlyphShadow::Right);
    expectUntouchedExcept(s, grey, {{1, 1}, {2, 1}, {1, 2}, {2, 2}});

    // Recording off the screen edges stays inside the layer.
    blendCoverage(graphicsSession().screen.display, wholeScreen(), cov.data(), 10, 10, 635, 475, 0xFFFFFF, GlyphShadow::Right, 0,
                  0, true);
    blendCoverage(graphicsSession().screen.display, wholeScreen(), cov.data(), 10, 10, -5, -5, 0xFFFFFF, GlyphShadow::Right, 0, 0,
                  true);
    EXPECT_EQ(graphicsSession().screen.coverageRow(479)[639], 255);
    EXPECT_EQ(graphicsSession().screen.coverageRow(0)[0], 255);
}

// The blend pixel by pixel in the order the steps are written: offset shadow
// first, then each pixel blended and its right neighbour shaded.
void referenceBlend(Surface& s, const ClipRect& clip, const uint8_t* cov, int w, int h, int x, int y,
                    int32_t colour, GlyphShadow shadow, int dx, int dy) {
    const int c[3] = {colour & 255, (colour >> 8) & 255, (colour >> 16) & 255};
    auto inside = [&](int px, int py) {
        return px >= std::max(clip.left, 0) && py >= std::max(clip.top, 0) && px <= std::min(clip.right, s.width() - 1) &&
               py <= std::min(clip.bottom, s.height() - 1);
    };
    auto darken = [&](int px, int py, int a) {
        if (!inside(px, py)) return;
        uint8_t* p = s.row(py) + 3 * px;
        for (int k = 0; k < 3; ++k) p[k] = mul(p[k], 255 - a);
    };
    if (shadow == GlyphShadow::Offset)
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) darken(x + i + dx, y + j + dy, cov[j * w + i]);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int a = cov[j * w + i];
            if (inside(x + i, y + j)) {
                uint8_t* p = s.row(y + j) + 3 * (x + i);
                for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::min(255, mul(p[k], 255 - a) + mul(c[k], a)));
            }
            if (shadow == GlyphShadow::Right) darken(x + i + 1, y + j, a);
            if (shadow == GlyphShadow::Ruby && a > 64 && inside(x + i + 1, y + j)) {
                uint8_t* p = s.row(y + j) + 3 * (x + i + 1);
                for (int k = 0; k < 3; ++k) p[k] /= 4;
            }
        }
}

TEST_F(GlyphBlend, MatchesThePixelByPixelSteps) {
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 255; };
    std::vector<uint8_t> cov(37 * 9);
    for (uint8_t& a : cov) {
        const unsigned r = next();
        a = static_cast<uint8_t>(r < 90 ? 0 : r < 130 ? 255 : next());
    }
    struct Case {
        int x, y;
        ClipRect clip;
        GlyphShadow shadow;
        int dx, dy;
    } cases[] = {
        {3, 2, {0, 0, 63, 15}, GlyphShadow::None, 0, 0},
        {3, 2, {0, 0, 63, 15}, GlyphShadow::Right, 0, 0},
        {-5, -3, {0, 0, 63, 15}, GlyphShadow::Right, 0, 0},
        {10, 4, {14, 5, 40, 9}, GlyphShadow::Right, 0, 0},    // clipped on every side
        {26, 1, {0, 0, 63, 15}, GlyphShadow::Right, 0, 0},    // off the right edge
        {-37, 1, {0, 0, 63, 15}, GlyphShadow::Right, 0, 0},   // only the shadow column is inside
        {3, 2, {0, 0, 63, 15}, GlyphShadow::Offset, 2, 3},
        {3, 2, {0, 0, 63, 15}, GlyphShadow::Offset, -4, -1},
        {3, 2, {0, 0, 63, 15}, GlyphShadow::Ruby, 0, 0},
        {10, 4, {14, 5, 40, 9}, GlyphShadow::Ruby, 0, 0},
    };
    for (const Case& c : cases) {
        Surface expected, actual;
        for (Surface* s : {&expected, &actual}) {
            ASSERT_TRUE(s->create(64, 16, 24));
            for (int yy = 0; yy < 16; ++yy)
                for (int xx = 0; xx < 64 * 3; ++xx) s->row(yy)[xx] = static_cast<uint8_t>(xx * 7 + yy * 31);
        }
        referenceBlend(expected, c.clip, cov.data(), 37, 9, c.x, c.y, 0x40C0FF, c.shadow, c.dx, c.dy);
        blendCoverage(actual, c.clip, cov.data(), 37, 9, c.x, c.y, 0x40C0FF, c.shadow, c.dx, c.dy);
        for (int yy = 0; yy < 16; ++yy)
            ASSERT_EQ(0, std::memcmp(expected.row(yy), actual.row(yy), 64 * 3))
                << "row " << yy << " at " << c.x << "," << c.y << " shadow " << static_cast<int>(c.shadow);
    }
}

// Recorded blends onto the screen buffer, where the text layer and the
// coverage map take the block as well: with every shadow, blocks of several
// widths inside the screen, across each edge and within a smaller clip, at
// each vector level, all three pictures equal the pixel by pixel steps.
class GlyphBlendLevels : public GlyphBlend, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        GlyphBlend::SetUp();
        if (!rows::selectLevel(GetParam())) GTEST_SKIP() << GetParam() << " not available here";
    }
    void TearDown() override { rows::selectLevel("auto"); }
};

TEST_P(GlyphBlendLevels, RecordedBlendsMatchThePixelByPixelSteps) {
    uint32_t seed = 777;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 255; };
    Surface& display = graphicsSession().screen.display;
    Surface& layer = graphicsSession().screen.textColour;
    const int32_t colour = 0x40C0FF;
    const int ink[3] = {colour & 255, (colour >> 8) & 255, (colour >> 16) & 255};
    for (int w : {1, 5, 6, 11, 26, 40}) {
        const int h = 9;
        std::vector<uint8_t> cov(static_cast<size_t>(w) * h);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const unsigned r = next();
                // Row 2 stays empty; the rest mixes clear, solid and partial pixels.
                cov[j * w + i] = static_cast<uint8_t>(j == 2 || r < 90 ? 0 : r < 130 ? 255 : next());
            }
        struct Case {
            int x, y;
            ClipRect clip;
        } cases[] = {
            {100, 100, {0, 0, 639, 479}},          // inside
            {-3, 50, {0, 0, 639, 479}},            // across the left edge
            {640 - w + 2, 60, {0, 0, 639, 479}},   // across the right edge
            {640 - w, 70, {0, 0, 639, 479}},       // at the right edge
            {200, -4, {0, 0, 639, 479}},           // across the top
            {210, 476, {0, 0, 639, 479}},          // across the bottom
            {300, 300, {302, 302, 300 + w - 2, 305}},   // a clip inside the block
        };
        for (const Case& c : cases)
            for (GlyphShadow shadow : {GlyphShadow::None, GlyphShadow::Right, GlyphShadow::Offset, GlyphShadow::Ruby}) {
                for (int yy = 0; yy < 480; ++yy) {
                    for (int xx = 0; xx < 640 * 3; ++xx) {
                        display.row(yy)[xx] = static_cast<uint8_t>(xx * 7 + yy * 31);
                        layer.row(yy)[xx] = static_cast<uint8_t>(xx * 5 + yy * 3);
                    }
                    for (int xx = 0; xx < 640; ++xx) graphicsSession().screen.coverageRow(yy)[xx] = static_cast<uint8_t>(xx + yy);
                }
                Surface expected, expectedLayer;
                ASSERT_TRUE(expected.create(640, 480, 24));
                ASSERT_TRUE(expectedLayer.create(640, 480, 24));
                std::memcpy(expected.dib.bits, display.dib.bits, display.dib.imageSize);
                std::memcpy(expectedLayer.dib.bits, layer.dib.bits, layer.dib.imageSize);
                std::vector<uint8_t> expectedMap(graphicsSession().screen.textCoverage);
                referenceBlend(expected, c.clip, cov.data(), w, h, c.x, c.y, colour, shadow, 2, 1);
                for (int j = 0; j < h; ++j)
                    for (int i = 0; i < w; ++i) {
                        const int px = c.x + i, py = c.y + j, a = cov[j * w + i];
                        if (px < 0 || py < 0 || px >= 640 || py >= 480) continue;
                        for (int k = 0; k < 3; ++k) expectedLayer.row(py)[3 * px + k] = mul(ink[k], a);
                        expectedMap[static_cast<size_t>(py) * 640 + px] = static_cast<uint8_t>(a);
                    }
                blendCoverage(display, c.clip, cov.data(), w, h, c.x, c.y, colour, shadow, 2, 1, true);
                const std::string where = "width " + std::to_string(w) + " at " + std::to_string(c.x) + "," +
                                          std::to_string(c.y) + " shadow " + std::to_string(static_cast<int>(shadow));
                for (int yy = 0; yy < 480; ++yy) {
                    ASSERT_EQ(0, std::memcmp(expected.row(yy), display.row(yy), 640 * 3)) << "screen row " << yy << ", " << where;
                    ASSERT_EQ(0, std::memcmp(expectedLayer.row(yy), layer.row(yy), 640 * 3)) << "layer row " << yy << ", " << where;
                }
                ASSERT_EQ(expectedMap, graphicsSession().screen.textCoverage) << where;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, GlyphBlendLevels, ::testing::Values("scalar", "ssse3", "avx2"));

TEST_F(GlyphBlend, FontSizesOfADrawingCall) {
    struct Case {
        int w, h;
        bool vertical, swap;
        int32_t style;
        int fontHeight, fontWidth;
    } cases[] = {
        {26, 26, false, false, GlyphAntialiased, 78, 39},   // the window's default glyph
        {24, 30, false, false, GlyphAntialiased, 90, 36},
        {24, 30, true, true, GlyphAntialiased, 72, 45},     // page text, vertical: sizes swapped
        {24, 30, true, false, GlyphAntialiased, 90, 36},    // the string drawer does not swap
        {26, 26, false, false, GlyphPlain, 26, 13},         // single size
        {25, 24, false, false, GlyphOutlined, 24, 12},
    };
    for (const Case& c : cases) {
        GlyphFont f = createGlyphFont("", c.w, c.h, true, c.vertical, c.swap, c.style);
        ASSERT_TRUE(f.usable());
        EXPECT_EQ(f.fontHeight, c.fontHeight) << c.w << "x" << c.h;
        EXPECT_EQ(f.fontWidth, c.fontWidth) << c.w << "x" << c.h;
    }
    // Sizes 0, negative or above the limit are refused: such a font draws nothing.
    for (auto [w, h] : {std::pair{0, 26}, {26, 0}, {-5, 26}, {kMaxGlyphSize + 1, 26}, {26, 1 << 30}}) {
        GlyphFont f = createGlyphFont("", w, h, false, false);
        EXPECT_FALSE(f.usable());
        EXPECT_EQ(glyphCoverage(f, "ab"), nullptr);
    }
}

}  // namespace
