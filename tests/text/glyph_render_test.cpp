// Glyphs rendered with the installed font: the face map, GBK cells, the
// coverage cache, the string drawer's layout, and golden pictures of text.
//
// The goldens were rendered with fonts-wqy-zenhei 0.9.45 (wqy-zenhei.ttc of
// 16791251 bytes, FNV-1a 64 ab5da04f9d6707fc, face 1 "WenQuanYi Zen Hei Mono")
// and FreeType 2.12.1. With another font file or FreeType the pixel
// comparisons are skipped with a message; everything else still runs.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "platform/font/font.h"
#include "support/golden.h"
#include "support/pinned_font.h"
#include "text/glyph.h"
#include "text/text_state.h"
#include "text/text_window.h"

namespace {

int sum(const uint8_t* p, size_t n) {
    int s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return s;
}

class GlyphRender : public ::testing::Test {
protected:
    void SetUp() override {
        coreProcess().screenWidth = 640;
        coreProcess().screenHeight = 480;
        createScreenSurfaces();
        resetWindowLayer();
        paintBackground();
    }
    // A dark vertical gradient on the display and the composition.
    static void paintBackground() {
        for (Surface* s : {&graphicsSession().screen.display, &graphicsSession().screen.composition})
            for (int y = 0; y < s->height(); ++y)
                for (int x = 0; x < s->width(); ++x) {
                    uint8_t* p = s->row(y) + 3 * x;
                    p[0] = static_cast<uint8_t>(60 + y / 4);
                    p[1] = static_cast<uint8_t>(40 + x / 8);
                    p[2] = 50;
                }
    }
};

TEST_F(GlyphRender, FaceMapAndFallback) {
    auto family = [](const std::string& face) {
        return font::faceInfo(createGlyphFont(face, 26, 26, false, false).fontId).family;
    };
    // The default face, Windows Japanese and Chinese names (Shift-JIS or GBK),
    // an empty name and names that match no font all come to the fallback.
    for (const std::string& face : {std::string(kDefaultFaceName), std::string("ＭＳ ゴシック"), std::string("ms gothic"),
                                   std::string("宋体"), std::string("SimHei"), std::string(""),
                                   std::string("No Such Font Xyz"), std::string("@No Such Font Xyz"),
                                   std::string("\x81\x7F\xFF")})
        EXPECT_EQ(family(face), font::fallbackFamily()) << face;
    font::FaceInfo info = font::faceInfo(createGlyphFont("", 26, 26, false, false).fontId);
    EXPECT_EQ(info.index, 1);
    // An installed family is taken by its name (DejaVu comes with fontconfig's
    // usual configuration); characters that face lacks come from the fallback.
    const std::string latinFamily = family("DejaVu Sans Mono");
    if (latinFamily != font::fallbackFamily()) {
        EXPECT_EQ(latinFamily, "DejaVu Sans Mono");
        GlyphFont latin = createGlyphFont("DejaVu Sans Mono", 26, 26, false, false);
        GlyphFont zen = createGlyphFont("", 26, 26, false, false);
        std::vector<uint8_t> fromLatin(glyphCoverage(latin, "中"), glyphCoverage(latin, "中") + 26 * 26);
        EXPECT_EQ(0, std::memcmp(fromLatin.data(), glyphCoverage(zen, "中"), fromLatin.size()));
        EXPECT_NE(sum(glyphCoverage(latin, "Ab"), 26 * 26), sum(glyphCoverage(zen, "Ab"), 26 * 26));
    }
}

TEST_F(GlyphRender, GbkCells) {
    GlyphFont f = createGlyphFont("", 26, 26, true, false);
    const size_t n = 26 * 26;
    auto coverage = [&](const char* bytes) {
        const uint8_t* c = glyphCoverage(f, bytes);
        return std::vector<uint8_t>(c, c + n);
    };
    EXPECT_GT(sum(coverage("中").data(), n), 0);
    // Pairs that are not GBK, and lone bytes that are no character, draw blank.
    for (const char* bad : {"\x81\x7F", "\xA1\x20", "\xFE\xFF", "\xFF\xFF", "\x81"})
        EXPECT_EQ(sum(coverage(bad).data(), n), 0) << bad;
    // 0x80 alone is the euro sign in this code page.
    EXPECT_GT(sum(coverage("\x80").data(), n), 0);
    // A single-byte text shows two characters in one cell: "ab" is "a" and "b" side by side.
    std::vector<uint8_t> ab = coverage("ab"), a = coverage("a"), b0 = coverage("b");
    int leftAb = 0, rightAb = 0, rightA = 0;
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 26; ++x) {
            (x < 13 ? leftAb : rightAb) += ab[y * 26 + x];
            if (x >= 13) rightA += a[y * 26 + x];
        }
    EXPECT_GT(leftAb, 0);
    EXPECT_GT(rightAb, 0);
    EXPECT_EQ(rightA, 0);
    EXPECT_NE(ab, a);
}

TEST_F(GlyphRender, CacheGivesIdenticalCoverage) {
    const char* cells[] = {"中", "文", "ab", "、", "\xA1\xA1", "Zz"};
    struct Font {
        int w, h;
        bool bold, vertical;
        int32_t style;
    } fonts[] = {{26, 26, true, false, 0}, {24, 30, false, true, 0}, {26, 26, false, false, GlyphPlain}};
    std::vector<std::vector<uint8_t>> first;
    for (const Font& fd : fonts) {
        GlyphFont f = createGlyphFont("", fd.w, fd.h, fd.bold, fd.vertical, true, fd.style);
        for (const char* c : cells) {
            const uint8_t* p = glyphCoverage(f, c);
            first.emplace_back(p, p + fd.w * fd.h);
            EXPECT_EQ(glyphCoverage(f, c), p) << "a second use is a look-up of the same entry";
        }
    }
    resetGlyphCache();
    size_t k = 0;
    for (const Font& fd : fonts) {
        GlyphFont f = createGlyphFont("", fd.w, fd.h, fd.bold, fd.vertical, true, fd.style);
        for (const char* c : cells) {
            const uint8_t* p = glyphCoverage(f, c);
            EXPECT_EQ(std::vector<uint8_t>(p, p + fd.w * fd.h), first[k++]) << c;
        }
    }
    // Bold, size and orientation are separate entries.
    GlyphFont plain = createGlyphFont("", 26, 26, false, false), bold = createGlyphFont("", 26, 26, true, false);
    EXPECT_NE(plain.set, bold.set);
    EXPECT_LT(sum(glyphCoverage(plain, "中"), 26 * 26), sum(glyphCoverage(bold, "中"), 26 * 26));
}

TEST_F(GlyphRender, CacheStartsOverWhenFullWithTheSameResults) {
    // Cells of 1000 x 1000 take about 4 MB each with their expanded rows: the
    // fifth one fills the cache, which then starts over.
    GlyphFont f = createGlyphFont("", 1000, 1000, false, false);
    const size_t n = 1000 * 1000;
    std::vector<uint8_t> first(glyphCoverage(f, "中"), glyphCoverage(f, "中") + n);
    EXPECT_GT(sum(first.data(), n), 0);
    size_t largest = glyphCacheBytes();
    for (const char* c : {"文", "字", "测", "试", "码"}) {
        glyphCoverage(f, c);
        largest = std::max(largest, glyphCacheBytes());
    }
    EXPECT_LT(glyphCacheBytes(), largest);
    EXPECT_LE(largest, size_t{16} << 20);
    EXPECT_EQ(std::vector<uint8_t>(glyphCoverage(f, "中"), glyphCoverage(f, "中") + n), first);
}

TEST_F(GlyphRender, StringLayout) {
    StringLayout l = windowStringLayout();
    // Pixel start: (100, 50), runs on by the pitch and never wraps.
    int column = -100, row = -50;
    std::string longText;
    for (int i = 0; i < 30; ++i) longText += "字";
    EXPECT_EQ(drawString(longText, column, row, 0xFFFFFF, l), 30);
    EXPECT_EQ(column, -(100 + 30 * 26));
    EXPECT_EQ(row, -50);
    int covered = 0;
    for (int y = 50; y < 76; ++y) covered += sum(graphicsSession().screen.coverageRow(y) + 100, 26);
    EXPECT_GT(covered, 0);

    // Cells: wrap after the last column; ends at the start of the next line.
    column = 0, row = 0;
    EXPECT_EQ(drawString(longText, column, row, 0xFFFFFF, l), 23);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 2);

    // Kinsoku: with 。 following, the character before it moves on to the next line.
    std::string kinsoku;
    for (int i = 0; i < 22; ++i) kinsoku += "字";
    kinsoku += "字。";
    column = 0, row = 0;
    EXPECT_EQ(drawString(kinsoku, column, row, 0xFFFFFF, l), 22);
    EXPECT_EQ(row, 2);
    textRun().textWindow.kinsoku = false;
    column = 0, row = 0;
    EXPECT_EQ(drawString(kinsoku, column, row, 0xFFFFFF, l), 23);

    // In the menu nothing wraps; blanks and tabs are passed over without advancing.
    l.menu = true;
    column = 0, row = 3;
    EXPECT_EQ(drawString(" \t" + longText, column, row, 0xFFFFFF, l), 30);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 4);
    clearTextLayer();
    column = 0, row = 0;
    drawString("  \t中", column, row, 0xFFFFFF, l);
    EXPECT_GT(sum(graphicsSession().screen.coverageRow(16 + 13) + 21, 26), 0);

    // Cells outside the clip are skipped, the position still advances.
    clearTextLayer();
    l.clip = {21 + 26, 0, 639, 479};
    column = 0, row = 0;
    drawString("中中", column, row, 0xFFFFFF, l);
    EXPECT_EQ(sum(graphicsSession().screen.coverageRow(16 + 13) + 21, 26), 0);
    EXPECT_GT(sum(graphicsSession().screen.coverageRow(16 + 13) + 47, 26), 0);

    // A glyph size the font cannot take draws nothing but keeps the layout.
    clearTextLayer();
    l.glyphWidth = 0;
    column = 0, row = 0;
    EXPECT_EQ(drawString("中中", column, row, 0xFFFFFF, l), 2);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(sum(graphicsSession().screen.coverageRow(16 + 13), 640), 0);
}

TEST_F(GlyphRender, FarPositionsAndSizesDrawNothing) {
    const std::vector<uint8_t> before(graphicsSession().screen.textCoverage);
    StringLayout l = windowStringLayout();
    int column = 100000000, row = 2000000000;
    drawString("中文字", column, row, 0xFFFFFF, l);
    column = -2000000000, row = -5;
    l.pitchX = 1 << 30;
    drawString("中文字中文字", column, row, 0xFFFFFF, l);
    l = windowStringLayout();
    l.glyphWidth = l.glyphHeight = 1 << 30;
    column = row = 0;
    drawString("中文", column, row, 0xFFFFFF, l);
    drawRuby(INT32_MAX - 5, INT32_MIN + 5, INT32_MAX, "かんじ", 0xFFFFFF, true);
    drawTextChar(pageGlyphFont(), "中", INT32_MIN, INT32_MAX, 0xFFFFFF, false);
    std::vector<uint8_t> cov(26 * 26, 255);
    blendCoverage(graphicsSession().screen.display, wholeScreen(), cov.data(), 26, 26, 10, 10, 0xFFFFFF, GlyphShadow::Offset,
                  INT32_MAX, INT32_MIN, false);
    EXPECT_EQ(graphicsSession().screen.textCoverage, before);
    // A text image with a negative pitch stays inside its area.
    Surface picture;
    ASSERT_TRUE(picture.create(60, 26, 24));
    TextImageStyle style;
    style.pitch = -1000;
    drawTextImage(picture, 10, 0, 40, 26, "中文字", 0xFFFFFF, style);
}

TEST_F(GlyphRender, PageOfMixedText) {
    SKIP_UNLESS_PINNED_FONT();
    StringLayout l = windowStringLayout();
    int column = 0, row = 0;
    drawString("文字的渲染测试：粗体和阴影。", column, row, 0xFFFFFF, l);
    drawString("Mixed ASCII text, 12345 and 漢字かなカナ！", column, row, 0xFFFF00, l);
    l.bold = false;
    l.shadow = false;
    drawString("细体、无阴影（Thin, no shadow）", column, row, 0x88FFFF, l);
    graphicsSession().layers.shadowDistanceSet = true;
    graphicsSession().layers.shadowX = 2;
    graphicsSession().layers.shadowY = 2;
    l.bold = true;
    l.shadow = true;
    drawString("阴影距离２，２的文字「ＯＫ」", column, row, 0xFF8080, l);
    graphicsSession().layers.shadowDistanceSet = false;
    EXPECT_TRUE(matchesGolden(cropView(graphicsSession().screen.display, 0, 0, 640, 140), "text/page_mixed.png"));
    EXPECT_TRUE(matchesGolden(cropView(graphicsSession().screen.textColour, 0, 0, 640, 140), "text/page_mixed_layer.png"));
}

// Characters held by a glyph run and blended together give the pixels, the
// text layer, the coverage map and the ink rectangle of drawing them one by
// one: runs side by side, broken by a colour, a gap, an overlap, a new line,
// the screen's edge and an offset shadow, with the right shadow and without.
TEST_F(GlyphRender, GlyphRunsDrawLikeSingleCharacters) {
    struct Cell {
        const char* bytes;
        int x, y;
        int32_t colour;
    };
    const std::vector<Cell> cells = {
        {"文", 21, 16, 0xFFFFFF},  {"字", 47, 16, 0xFFFFFF},  {"的", 73, 16, 0xFFFFFF},  {"A", 99, 16, 0xFFFFFF},
        {"渲", 125, 16, 0x80FF20}, {"染", 151, 16, 0x80FF20}, {"测", 180, 16, 0x80FF20}, {"试", 195, 16, 0x80FF20},
        {"粗", 21, 30, 0x2040FF},  {"体", 47, 30, 0x2040FF},  {"阴", 588, 30, 0xFFFFFF}, {"影", 614, 30, 0xFFFFFF},
        {"边", 626, 60, 0xFFFFFF}, {"缘", 0, 454, 0xFF00FF},  {"　", 26, 454, 0xFF00FF},  {"下", 52, 454, 0xFF00FF},
    };
    const GlyphFont font = pageGlyphFont();
    if (!font.usable()) GTEST_SKIP() << "no font";
    ScreenSurfaces& screen = graphicsSession().screen;
    struct Result {
        std::vector<uint8_t> display, layer, map;
        int32_t ink[4];
    };
    auto result = [&] {
        Result r{{screen.display.dib.bits, screen.display.dib.bits + screen.display.dib.imageSize},
                 {screen.textColour.dib.bits, screen.textColour.dib.bits + screen.textColour.dib.imageSize},
                 screen.textCoverage,
                 {screen.inkLeft, screen.inkTop, screen.inkRight, screen.inkBottom}};
        return r;
    };
    auto start = [&](int shadow) {
        SetUp();
        graphicsRun().windowLayer.shadow = shadow != 0;
        graphicsSession().layers.shadowDistanceSet = shadow == 2;
        graphicsSession().layers.shadowX = graphicsSession().layers.shadowY = 2;
    };
    for (int shadow : {0, 1, 2}) {
        start(shadow);
        for (const Cell& c : cells) drawTextChar(font, c.bytes, c.x, c.y, c.colour, false);
        const Result one = result();
        ASSERT_GT(sum(one.map.data(), one.map.size()), 0);
        start(shadow);
        {
            GlyphRun run;
            for (const Cell& c : cells) run.draw(font, c.bytes, c.x, c.y, c.colour);
        }
        const Result together = result();
        EXPECT_TRUE(one.display == together.display) << "shadow " << shadow;
        EXPECT_TRUE(one.layer == together.layer) << "shadow " << shadow;
        EXPECT_TRUE(one.map == together.map) << "shadow " << shadow;
        EXPECT_TRUE(std::equal(one.ink, one.ink + 4, together.ink)) << "shadow " << shadow;
    }
    graphicsSession().layers.shadowDistanceSet = false;
}

TEST_F(GlyphRender, RubyLine) {
    SKIP_UNLESS_PINNED_FONT();
    GlyphFont f = pageGlyphFont();
    const int y = 16 + 28;
    drawTextChar(f, "漢", 21, y, 0xFFFFFF, false);
    drawTextChar(f, "字", 47, y, 0xFFFFFF, false);
    drawRuby(21, y, 52, "かんじ", 0xFFFFFF, true);
    textSession().glyphSettings.rubyWidth = 10;
    textSession().glyphSettings.rubyHeight = 12;
    drawTextChar(f, "振", 99, y, 0xFFFF00, false);
    drawTextChar(f, "仮", 125, y, 0xFFFF00, false);
    drawTextChar(f, "名", 151, y, 0xFFFF00, false);
    drawRuby(99, y, 78, "ふりがな", 0xFFFF00, false);
    EXPECT_TRUE(matchesGolden(cropView(graphicsSession().screen.display, 0, 16, 200, 60), "text/ruby_line.png"));
}

TEST_F(GlyphRender, VerticalPage) {
    SKIP_UNLESS_PINNED_FONT();
    textRun().textWindow.vertical = true;
    textRun().textWindow.columns = 4;
    textRun().textWindow.rows = 9;
    GlyphFont f = pageGlyphFont();
    const char* lines[] = {"縦書きの文章。", "「括弧」、長音ー", "ABは横倒し", "……——（终）"};
    for (int r = 0; r < 4; ++r) {
        const char* p = lines[r];
        for (int c = 0; *p; ++c, p += 2) {
            const int x = textRun().textWindow.originX + (textRun().textWindow.columns - r - 1) * textRun().textWindow.pitchX;
            const int y = textRun().textWindow.originY + c * textRun().textWindow.pitchY;
            drawTextChar(f, p, x, y, 0xFFFFFF, false);
        }
    }
    drawRuby(21 + 3 * 26, 16, 56, "たて", 0xFFFFFF, true);
    EXPECT_TRUE(matchesGolden(cropView(graphicsSession().screen.display, 0, 0, 160, 280), "text/vertical_page.png"));
}

TEST_F(GlyphRender, PlainAndOutlinedStyles) {
    SKIP_UNLESS_PINNED_FONT();
    StringLayout l = windowStringLayout();
    int column = 0, row = 0;
    textSession().glyphSettings.glyphStyle = GlyphPlain;
    drawString("普通字体 Plain", column, row, 0xFFFFFF, l);
    textSession().glyphSettings.glyphStyle = GlyphOutlined;
    drawString("描边字体 Outline", column, row, 0xFFFF00, l);
    EXPECT_TRUE(matchesGolden(cropView(graphicsSession().screen.display, 0, 0, 400, 80), "text/styles.png"));
    // These styles record no coverage.
    EXPECT_EQ(sum(graphicsSession().screen.coverageRow(30), 640), 0);
}

TEST_F(GlyphRender, TextPicture) {
    SKIP_UNLESS_PINNED_FONT();
    TextImageStyle style;
    style.glyphWidth = 24;
    style.glyphHeight = 24;
    style.pitch = 26;
    style.bold = true;
    style.shadow = true;
    Picture picture;
    ASSERT_TRUE(renderTextPicture(picture, "文字Text", {0xFFFFFF, 0xFF8000}, style));
    // (8 bytes * 24) / 2 + (26 - 24) + 1 for the shadow, twice per colour.
    EXPECT_EQ(picture.width(), 99 * 4);
    EXPECT_EQ(picture.height(), 24);
    EXPECT_EQ(picture.cellCount, 2);
    EXPECT_EQ(picture.cellWidth(), 99);
    EXPECT_EQ(picture.textImage, 1);
    EXPECT_EQ(picture.transparency, ALPHA);
    EXPECT_EQ(picture.animMode, 3);
    EXPECT_EQ(picture.cellDelay, 0xFFFFFF);
    EXPECT_TRUE(matchesGolden(picture.surface, "text/text_picture.png"));

    style.style = GlyphOutlined;
    ASSERT_TRUE(renderTextPicture(picture, "Ab", {0x00FF00}, style));
    EXPECT_EQ(picture.width(), 2 * (24 + 2 + 2));
    EXPECT_EQ(picture.height(), 26);
    EXPECT_TRUE(matchesGolden(picture.surface, "text/text_picture_outlined.png"));
}

TEST_F(GlyphRender, TextPictureRefusesUnusableSizes) {
    TextImageStyle style;
    Picture picture;
    EXPECT_FALSE(renderTextPicture(picture, "abc", {}, style));
    style.glyphWidth = 0;
    EXPECT_FALSE(renderTextPicture(picture, "abc", {0xFFFFFF}, style));
    style.glyphWidth = kMaxGlyphSize + 1;
    EXPECT_FALSE(renderTextPicture(picture, "abc", {0xFFFFFF}, style));
    EXPECT_FALSE(picture.live());
    // A text far wider than a surface can be fails instead of allocating.
    style.glyphWidth = 1000;
    style.glyphHeight = 1000;
    EXPECT_FALSE(renderTextPicture(picture, std::string(8000, 'x'), {0xFFFFFF, 0xFF0000}, style));
}

}  // namespace
