// Text sprites (logsp, logsp2, strsp and their hidden forms), the sprite
// font, and the text author tools createdummy and font2bmp.
//
// Layout is checked font-independently by comparing cells of two sprites.
// The golden pictures were rendered with fonts-wqy-zenhei 0.9.45 (wqy-zenhei.ttc
// of 16791251 bytes, FNV-1a 64 ab5da04f9d6707fc, face 1) and FreeType 2.12.1;
// with another font file or FreeType those comparisons are skipped.
#include <filesystem>
#include <fstream>

#include "graphics/drawing.h"
#include "graphics/graphics_state.h"
#include "text/text_sprites.h"
#include "platform/font/font.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "graphics/sprite_testing.h"
#include "support/pinned_font.h"
#include "support/run_game.h"
#include "text/glyph.h"
#include "text/text_state.h"

namespace {

class TextSpriteTest : public SpriteTest {
protected:
    void readBack(const std::string& name, Surface& out) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(plat::readWholeFile(name, bytes)) << name;
        ASSERT_TRUE(readBmp(out, bytes.data(), bytes.size())) << name;
    }
    bool exists(const std::string& name) { return std::filesystem::exists(folder + "/" + name); }
    // The text window's grid and glyphs; bold off.
    static void setGrid(int columns, int rows, int w, int h, int pitchX, int pitchY, int shadow) {
        TextWindow& t = textRun().textWindow;
        t.columns = columns, t.rows = rows;
        t.glyphWidth = w, t.glyphHeight = h, t.pitchX = pitchX, t.pitchY = pitchY;
        t.bold = 0;
        graphicsRun().windowLayer.shadow = shadow;
    }
};

// A 3 x 3 grid of 20 x 20 glyphs, no bold, no shadow.
TextSpriteLayout grid() {
    TextSpriteLayout l;
    l.columns = l.rows = 3;
    l.glyphWidth = l.glyphHeight = l.pitchX = l.pitchY = 20;
    return l;
}

// Whether the w x h blocks at (ax, ay) of a and (bx, by) of b are equal.
bool sameBlock(const Picture& a, int ax, int ay, const Picture& b, int bx, int by, int w = 20, int h = 20) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixelAt(a, ax + x, ay + y) != pixelAt(b, bx + x, by + y)) return false;
    return true;
}
bool blankBlock(const Picture& s, int x0, int y0, int w = 20, int h = 20) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixelAt(s, x0 + x, y0 + y) != kBlack) return false;
    return true;
}

TEST(TextSpriteSize, GridPlusGlyphOverhangShadowAndMargin) {
    graphicsSession().layers.shadowDistanceSet = false;
    struct Case {
        int columns, rows, glyphW, glyphH, pitchX, pitchY;
        bool shadow, distance;
        int dx, dy;
        int64_t width, height;
    } cases[] = {
        {23, 16, 26, 26, 26, 28, true, false, 0, 0, 23 * 26 + 1 + 2, 16 * 28 + 2},   // the window's defaults
        {4, 2, 30, 40, 24, 28, false, false, 0, 0, 4 * 24 + 6 + 2, 2 * 28 + 12 + 2},  // glyph wider than its pitch
        {4, 2, 24, 24, 24, 24, true, true, -3, 4, 96 + 3 + 2, 48 + 4 + 2},            // shadow distance
        {0, 0, 24, 24, 24, 24, false, false, 0, 0, 2, 2},
    };
    for (const Case& c : cases) {
        TextSpriteLayout l;
        l.columns = c.columns, l.rows = c.rows;
        l.glyphWidth = c.glyphW, l.glyphHeight = c.glyphH, l.pitchX = c.pitchX, l.pitchY = c.pitchY;
        l.shadow = c.shadow;
        graphicsSession().layers.shadowDistanceSet = c.distance;
        graphicsSession().layers.shadowX = c.dx, graphicsSession().layers.shadowY = c.dy;
        int64_t w = 0, h = 0;
        textSpriteSize(l, w, h);
        EXPECT_EQ(w, c.width) << c.columns << "x" << c.rows;
        EXPECT_EQ(h, c.height) << c.columns << "x" << c.rows;
    }
    graphicsSession().layers.shadowDistanceSet = false;
}

TEST_F(TextSpriteTest, LogspBuildsANamedAlphaSpriteWithACellPerColour) {
    run("logsp 4,\"文字\",10,20,#ff0000,#00ff00,#0000ff");
    const PlainSprite& s = graphicsSession().sprites.plain[4];
    EXPECT_EQ(s.name, "bklg");
    EXPECT_EQ(s.visible, 1);
    EXPECT_EQ(s.x, 10);
    EXPECT_EQ(s.y, 20);
    // The window's 23 x 16 grid of 26 x 26 glyphs at pitches 26 x 28, with shadow.
    EXPECT_EQ(s.picture.width(), 601 * 2 * 3);
    EXPECT_EQ(s.picture.height(), 450);
    EXPECT_EQ(s.picture.cellCount, 3);
    EXPECT_EQ(s.picture.transparency, ALPHA);
    EXPECT_EQ(s.picture.textImage, 1);
    EXPECT_EQ(s.picture.alpha, 255);
    EXPECT_EQ(s.picture.cell, 0);
    EXPECT_EQ(s.picture.cellDelay, 0xFFFFFF);
    EXPECT_EQ(s.picture.animMode, 3);
    EXPECT_EQ(graphicsRun().scene.dirty.left, 10);
    EXPECT_EQ(graphicsRun().scene.dirty.top, 20);
    run("print 1");
    // Without colours: one white cell; the hidden form marks nothing.
    run("logsph 5,\"文字\",0,0");
    EXPECT_EQ(graphicsSession().sprites.plain[5].visible, 0);
    EXPECT_EQ(graphicsSession().sprites.plain[5].picture.cellCount, 1);
    EXPECT_TRUE(dirtyRectEmpty());
}

TEST_F(TextSpriteTest, ColourHalvesAreColourTimesCoverageOfTheMask) {
    run("strsp 1,\"漢字ab\",0,0,4,1,20,20,0,0,1,0,#ff8040,#2080c0");
    const Picture& s = graphicsSession().sprites.plain[1].picture;
    const int half = 4 * 20 + 2;
    ASSERT_EQ(s.width(), half * 4);
    ASSERT_EQ(s.height(), 22);
    const int32_t colours[] = {0xff8040, 0x2080c0};
    int covered = 0;
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < half; ++x) {
                const Bgr c = pixelAt(s, 2 * half * k + x, y), m = pixelAt(s, 2 * half * k + half + x, y);
                ASSERT_TRUE(m[0] == m[1] && m[1] == m[2]);
                const int a = 255 - m[0];
                covered += a > 0;
                const int32_t col = colours[k];
                ASSERT_EQ(c, (Bgr{mul(col & 255, a), mul((col >> 8) & 255, a), mul(col >> 16, a)}))
                    << "cell " << k << " at " << x << "," << y;
            }
    EXPECT_GT(covered, 50);
}

TEST_F(TextSpriteTest, RowsWrapWithKinsokuAndLineEnds) {
    // Each text against the cells of the characters set alone.
    Picture alone[2];
    ASSERT_TRUE(buildTextSprite(alone[0], "一", {0xFFFFFF}, grid()));
    ASSERT_TRUE(buildTextSprite(alone[1], "二", {0xFFFFFF}, grid()));
    ASSERT_FALSE(blankBlock(alone[1], 0, 0));
    struct Case {
        const char* text;
        int column, row;   // where 二 stands
        int drawn;         // cells not blank
    } cases[] = {
        {"一一二", 2, 0, 3},
        {"一一一二", 0, 1, 4},       // past the third column
        {"一\n二", 0, 1, 2},          // a line end
        {"一一二。", 0, 1, 4},       // 。 may not begin a row: 二 goes with it
        {"\x81\x40二", 1, 0, 1},    // an indent filler is an empty cell
        {"(二/に)一", 0, 0, 2},       // ruby markup shows its base
        {"a\n二", 0, 1, 2},         // a single byte before a line end
    };
    for (const Case& c : cases) {
        Picture s;
        ASSERT_TRUE(buildTextSprite(s, c.text, {0xFFFFFF}, grid()));
        EXPECT_TRUE(sameBlock(s, c.column * 20, c.row * 20, alone[1], 0, 0)) << c.text;
        int drawn = 0;
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) drawn += !blankBlock(s, col * 20, r * 20);
        EXPECT_EQ(drawn, c.drawn) << c.text;
    }
    // Rows past the last one are dropped.
    Picture full;
    ASSERT_TRUE(buildTextSprite(full, "一一一一一一一一一\n二", {0xFFFFFF}, grid()));
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) EXPECT_TRUE(sameBlock(full, col * 20, r * 20, alone[0], 0, 0));
}

TEST_F(TextSpriteTest, VerticalTextRunsDownFromTheRightmostLine) {
    TextSpriteLayout l = grid();
    l.vertical = true;
    Picture alone, s;
    ASSERT_TRUE(buildTextSprite(alone, "二", {0xFFFFFF}, l));
    ASSERT_TRUE(buildTextSprite(s, "一一一二", {0xFFFFFF}, l));
    EXPECT_FALSE(blankBlock(alone, 40, 0));
    EXPECT_TRUE(sameBlock(s, 20, 0, alone, 40, 0));   // the second line, first cell
    EXPECT_TRUE(blankBlock(s, 0, 0));
}

TEST_F(TextSpriteTest, LayoutParametersOfEachCommand) {
    setGrid(5, 2, 30, 30, 32, 34, 0);
    run("logsp 1,\"a\",0,0");
    EXPECT_EQ(graphicsSession().sprites.plain[1].picture.width(), 2 * (5 * 32 + 2));
    EXPECT_EQ(graphicsSession().sprites.plain[1].picture.height(), 2 * 34 + 2);
    // logsp2: glyph w x h and pitches w + px, h + py in the window's grid.
    run("logsp2 2,\"a\",0,0,10,12,1,3");
    EXPECT_EQ(graphicsSession().sprites.plain[2].picture.width(), 2 * (5 * 11 + 2));
    EXPECT_EQ(graphicsSession().sprites.plain[2].picture.height(), 2 * 15 + 2);
    // strsp: its own grid, bold and shadow.
    run("strsph 3,\"a\",0,0,7,3,10,12,1,3,0,1,#ffffff,#000000");
    EXPECT_EQ(graphicsSession().sprites.plain[3].picture.width(), 2 * 2 * (7 * 11 + 1 + 2));
    EXPECT_EQ(graphicsSession().sprites.plain[3].picture.height(), 3 * 15 + 2);
    EXPECT_EQ(graphicsSession().sprites.plain[3].visible, 0);
}

TEST_F(TextSpriteTest, BadInputIsHandledSafely) {
    EXPECT_SCRIPT_ERROR(run("logsp 1000,\"a\",0,0"), "错误", "Sprite编号1000超出范围。");
    EXPECT_SCRIPT_ERROR(run("strsp -1,\"a\",0,0,1,1,8,8,0,0,0,0"), "错误", "Sprite编号-1超出范围。");
    // Empty text: a blank picture of the grid's size.
    run("strsp 1,\"\",0,0,2,1,8,8,0,0,0,0");
    EXPECT_EQ(graphicsSession().sprites.plain[1].picture.width(), 2 * 18);
    // Sizes no picture can take, negative grids, glyphs no font can render:
    // the sprite is named and draws nothing.
    const char* huge[] = {
        "strsp 2,\"a\",0,0,100000,100000,20,20,0,0,1,1",
        "strsp 2,\"a\",0,0,2147483647,1,2147483647,20,2147483647,0,0,0",
        "strsp 2,\"a\",0,0,-5,-5,20,20,0,0,0,0",
        "logsp2 2,\"a\",0,0,-20,-20,-2147483647,-2147483647",
    };
    for (const char* statement : huge) {
        run(statement);
        EXPECT_EQ(graphicsSession().sprites.plain[2].name, "bklg") << statement;
        EXPECT_FALSE(graphicsSession().sprites.plain[2].picture.live()) << statement;
        run("print 1");
    }
    run("strsp 2,\"ab\",0,0,1,1,5000,5000,0,0,0,0");   // 5002 x 5002: too large
    EXPECT_FALSE(graphicsSession().sprites.plain[2].picture.live());
    run("strsp 2,\"ab\",0,0,1,1,2000,20,0,0,0,0,#ffffff");   // beyond any glyph: blank
    ASSERT_TRUE(graphicsSession().sprites.plain[2].picture.live());
    EXPECT_EQ(pixelAt(graphicsSession().sprites.plain[2].picture, 100, 10), kBlack);
    run("print 1");
}

TEST_F(TextSpriteTest, SpfontSetsAndClearsTheSpriteFont) {
    run("spfont \"SimHei\",20,22,2,3,1,0");
    const SpriteFont& f = graphicsSession().sprites.font;
    EXPECT_TRUE(f.on);
    EXPECT_EQ(f.fontName, "SimHei");
    EXPECT_EQ(f.glyphWidth, 20);
    EXPECT_EQ(f.glyphHeight, 22);
    EXPECT_EQ(f.pitchX, 22);
    EXPECT_EQ(f.pitchY, 25);
    EXPECT_EQ(f.bold, 1);
    EXPECT_EQ(f.shadow, 0);
    define("spfont clear");   // both phases
    EXPECT_FALSE(f.on);
    // Without the numbers: the window's metrics.
    setGrid(5, 2, 30, 32, 32, 36, 1);
    run("spfont \"SimHei\"");
    EXPECT_EQ(f.glyphWidth, 30);
    EXPECT_EQ(f.glyphHeight, 32);
    EXPECT_EQ(f.pitchX, 32);
    EXPECT_EQ(f.pitchY, 36);
    EXPECT_EQ(f.bold, 0);
    EXPECT_EQ(f.shadow, 1);
    define("stralias face,\"SimHei\"");
    run("spfont clear:spfont face");
    EXPECT_EQ(f.fontName, "SimHei");
    EXPECT_SCRIPT_ERROR(run("spfont off"), "错误", "spfont的自变量是文字如：clear。");
}

TEST_F(TextSpriteTest, GoldenTwoColourSprite) {
    SKIP_UNLESS_PINNED_FONT();
    // Page text reaches a sprite through a string variable (getlog).
    scriptSession().variables.strVariables[0] = "红字（Red!）、\n绿";
    run("strsp 3,$0,0,0,8,2,24,24,2,4,1,1,#ff4040,#40ff40");
    EXPECT_TRUE(matchesGolden(graphicsSession().sprites.plain[3].picture.surface, "text_sprite/strsp_two_colours.png"));
    // Over a picture on the screen.
    solid("bg.bmp", 640, 480, {90, 60, 40});
    scriptSession().variables.strVariables[1] = "窗口（Window）的文字\n第二行";
    run("bg \"bg.bmp\",1:logsp2 4,$1,40,60,20,20,2,6,#ffff40:print 1");
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "text_sprite/logsp2_on_screen.png"));
}

TEST_F(TextSpriteTest, CreatedummyWritesAWhitePictureShowingItsName) {
    define("createdummy \"dummy.bmp\"");
    Surface out;
    readBack("dummy.bmp", out);
    ASSERT_EQ(out.width(), 640);
    ASSERT_EQ(out.height(), 480);
    int dark = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const Bgr p = pixelAt(out, x, y);
            if (y < 180 || y >= 280) {
                ASSERT_EQ(p, kWhite) << x << "," << y;
            }
            dark += p[0] < 128;
        }
    EXPECT_GT(dark, 1000);
    if (pinnedFontMismatch().empty()) {
        EXPECT_TRUE(matchesGolden(out, "text_sprite/createdummy.png"));
    }
    // Names outside the game folder are refused; the command is of the define block.
    define("createdummy \"../escape.bmp\":createdummy \"/tmp/orvane-h20-escape.bmp\"");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder).parent_path() / "escape.bmp"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/orvane-h20-escape.bmp"));
    EXPECT_SCRIPT_ERROR(run("createdummy \"x.bmp\""), "语法错误", "不正确的指令\"createdummy\"。");
}

TEST_F(TextSpriteTest, Font2bmpWritesTheCharacterStrip) {
    run("font2bmp \"MS Gothic\",12,20");
    Surface out;
    readBack("testfont.bmp", out);
    ASSERT_EQ(out.width(), 57 * 12);
    ASSERT_EQ(out.height(), 20);
    // The blank comes first; every other column holds some white.
    for (int i = 0; i < 57; ++i) {
        int lit = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 12; ++x) lit += pixelAt(out, 12 * i + x, y)[0] > 0;
        if (i == 0) {
            EXPECT_EQ(lit, 0);
        } else {
            EXPECT_GT(lit, 0) << "character " << i;
        }
    }
    if (pinnedFontMismatch().empty()) {
        EXPECT_TRUE(matchesGolden(out, "text_sprite/font2bmp.png"));
    }
    // Unusable sizes write nothing.
    removeFile("testfont.bmp");
    define("font2bmp \"MS Gothic\",0,20:font2bmp \"MS Gothic\",12,-1:font2bmp \"MS Gothic\",100000,20");
    EXPECT_FALSE(exists("testfont.bmp"));
}

// The engine itself: a stored page read back with getlog becomes a sprite.
TEST(TextSpriteRun, LogspShowsAStoredPage) {
    GameRunOptions options;
    options.input = "wait 40 click\n";
    GameRun r = runGame({{"0.txt", "*define\ngame\n*start\n甲乙丙\\\ngetlog $0,1\nlogsp 1,$0,10,10,#ff0000,#00ff00\n"
                                   "getspsize 1,%0,%1,%2\nprint 1\nend\n"}},
                        options);
    ASSERT_EQ(r.status, 0) << r.stdErr;
    EXPECT_EQ(r.str(0), "甲乙丙");
    EXPECT_EQ(r.num(0), 601);
    EXPECT_EQ(r.num(1), 450);
    EXPECT_EQ(r.num(2), 2);
}

}  // namespace
