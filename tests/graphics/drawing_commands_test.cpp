// Offscreen drawing into the display surface, the window's picture, the
// filters and the settings read by the text parts.
#include <cstring>

#include "graphics/drawing.h"
#include "graphics/graphics_state.h"
#include "sprite_testing.h"
#include "text/text_display.h"
#include "text/text_state.h"

namespace {

// Drives the drawing commands as script text and compares single pixels or whole surfaces with
// values worked out here. Each test starts with a 640 x 480 pattern as background and a three-cell
// alpha picture on disk, ready for lsp. Three pictures are kept apart throughout: the display
// surface that the commands draw into (shown), the composition of the layers (composed) and what
// the window holds (windowPicture). Drawing commands change the first alone until draw or print
// presents it, so a test can clear one and still find content in another. The last tests read
// settings straight from the session state.
class DrawingTest : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        picture("bg.bmp", 640, 480, pattern);
        run("bg \":c;bg.bmp\",1");
        // Three 20 x 10 cells, opaque at the top, half clear below row 5.
        alphaPicture(
            "cells.bmp", 3, 20, 10, [](int c, int, int) { return cellColour(c); },
            [](int, int, int y) { return uint8_t(y < 5 ? 0 : 128); });
    }
};

// Each product goes through mul on its own before the sum, so an expected value carries the
// rounding of two products, not of one weighted mean.
Bgr mix(Bgr s, Bgr d, int a) {   // mul(S, a) + mul(D, 255 - a)
    Bgr out;
    for (int i = 0; i < 3; ++i) out[i] = uint8_t(mul(s[i], a) + mul(d[i], 255 - a));
    return out;
}

TEST_F(DrawingTest, DrawingLeavesLayersAloneAndShowsOnlyOnDraw) {
    run("lsp 5,\":a/3;cells.bmp\",300,300:print 1");
    // Counted after print 1, so that the frame it presents is not taken for one caused by the
    // drawing commands.
    const uint64_t frames = plat::presentedFrames();
    run("drawclear:drawsp 5,0,255,100,100");
    EXPECT_EQ(plat::presentedFrames(), frames);   // nothing shown yet
    EXPECT_EQ(shown(0, 0), kBlack);
    EXPECT_EQ(shown(100, 100), cellColour(0));
    // Row 7 of the cell lies in the half clear part. The mask holds 0 for opaque, so its 128
    // leaves an opacity of 255 - 128 = 127.
    EXPECT_EQ(shown(105, 107), mix(cellColour(0), kBlack, 127));
    EXPECT_EQ(shown(300, 300), kBlack);            // the sprite's own place is not drawn
    EXPECT_EQ(composed(300, 300), cellColour(0));  // the composition is untouched
    // The 100,100 given to drawsp counts for that call alone; the sprite keeps the place lsp gave
    // it.
    EXPECT_EQ(graphicsSession().sprites.plain[5].x, 300);
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "drawing/drawsp_on_black.png"));
    run("draw");
    EXPECT_EQ(plat::presentedFrames(), frames + 1);
    // The addresses are compared: after draw the window's picture is the display surface itself,
    // not a copy.
    EXPECT_EQ(&windowPicture(), &graphicsSession().screen.display);
    // print composes the layers into the display surface again, which replaces the offscreen
    // drawing with the background and the sprite at its own place.
    run("print 1");
    EXPECT_EQ(shown(0, 0), pattern(0, 0));
    EXPECT_EQ(shown(300, 300), cellColour(0));
}

TEST_F(DrawingTest, SpriteCellAndAlphaAreLimitedAndKeptOrRestored) {
    run("lsp 5,\":a/3;cells.bmp\",0,0:drawclear");
    Picture& s = graphicsSession().sprites.plain[5].picture;
    // Cell 9 of a three-cell sprite becomes 2 and alpha 300 becomes 255. drawsp stores both
    // limited values in the sprite, where later commands find them.
    run("drawsp 5,9,300,0,0");
    EXPECT_EQ(s.cell, 2);
    EXPECT_EQ(s.alpha, 255);
    EXPECT_EQ(shown(0, 0), cellColour(2));
    run("drawsp 5,-4,-7,40,0");
    EXPECT_EQ(s.cell, 0);
    EXPECT_EQ(s.alpha, 0);
    // Alpha 0 still stores its values but leaves the black surface as it was.
    EXPECT_EQ(shown(40, 0), kBlack);

    // drawsp2 keeps the cell and gives the alpha back.
    run("drawclear:drawsp2 5,1,128,320,240,200,200,30");
    EXPECT_EQ(s.cell, 1);
    // The 0 is what the second drawsp stored; the 128 passed to drawsp2 held for its own drawing
    // only.
    EXPECT_EQ(s.alpha, 0);
    // Four pixels above the centre of the doubled, turned cell falls in source row 3, the opaque
    // part, so 128 is the only blending.
    EXPECT_EQ(shown(320, 236), mix(cellColour(1), kBlack, 128));
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "drawing/drawsp2_rotated.png"));

    // Sprite numbers outside the table are read and ignored.
    for (const char* n : {"-1", "1000", "2147483647"}) {
        run(std::string("drawsp ") + n + ",0,255,0,0:drawsp2 " + n + ",0,255,0,0,100,100,0:drawsp3 " + n +
            ",0,255,0,0,1000,0,0,1000");
    }
    // An empty slot draws nothing.
    run("drawclear:drawsp 6,0,255,0,0:drawsp2 6,0,255,10,10,0,0,0");
    EXPECT_EQ(shown(0, 0), kBlack);
}

TEST_F(DrawingTest, AffineDrawCentresTheAlphaPictureAndSkipsSingularMatrices) {
    run("lsp 5,\":a/3;cells.bmp\",0,0,200:drawclear");
    // Matrix entries are thousandths, so 1000,0,0,1000 is the identity. The 255 replaces the
    // sprite's own alpha of 200 during the call.
    run("drawsp3 5,1,255,320,240,1000,0,0,1000");
    EXPECT_EQ(graphicsSession().sprites.plain[5].picture.alpha, 200);   // restored
    EXPECT_EQ(graphicsSession().sprites.plain[5].picture.cell, 1);
    // Unscaled: the 20 x 10 cell covers (310, 235) .. (329, 244).
    EXPECT_EQ(shown(310, 235), cellColour(1));
    EXPECT_EQ(shown(329, 239), cellColour(1));
    EXPECT_EQ(shown(329, 244), mix(cellColour(1), kBlack, 127));
    EXPECT_EQ(shown(309, 235), kBlack);
    EXPECT_EQ(shown(330, 235), kBlack);
    EXPECT_EQ(shown(310, 245), kBlack);
    // 1000 * 1000 - 500 * 2000 = 0: such a matrix has no inverse to find source pixels with.
    run("drawclear:drawsp3 5,1,255,320,240,1000,500,2000,1000");   // determinant 0
    Surface black;
    fill24(black, 640, 480, kBlack);
    // All bytes can be compared because a 24-bit row of 640 pixels is 1920 bytes, a multiple of
    // four, and has no padding.
    EXPECT_EQ(std::memcmp(graphicsSession().screen.display.dib.bits, black.dib.bits, black.dib.imageSize), 0);
    run("drawsp3 5,0,255,320,240,1500,-500,500,1000");
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "drawing/drawsp3_shear.png"));
}

TEST_F(DrawingTest, FillsAndBackgroundCopies) {
    // The arguments come as red, green, blue while Bgr lists blue first: 300 becomes red 255, -5
    // becomes green 0, and 128 is blue.
    run("drawfill 300,-5,128");   // limited to 0..255
    EXPECT_EQ(shown(17, 33), (Bgr{128, 0, 255}));
    run("drawbg");
    EXPECT_EQ(shown(17, 33), pattern(17, 33));
    run("drawfill 0,0,64:drawbg2 320,240,50,50,45");
    Picture& bg = graphicsRun().scene.background;
    // Turning and scaling the background must leave its own transparency and alpha as they were,
    // since print composes with them later.
    EXPECT_EQ(bg.transparency, COPY);
    EXPECT_EQ(bg.alpha, 255);
    // The picture's centre lands on (320, 240), give or take the truncation
    // of the sampling steps.
    bool centred = false;
    // Any of the nine source pixels around the centre is accepted.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) centred |= shown(320, 240) == pattern(320 + dx, 240 + dy);
    EXPECT_TRUE(centred);
    // At half size the picture is 320 x 240; turned by 45 degrees it reaches about 198 pixels from
    // the centre each way, so this corner keeps the fill.
    EXPECT_EQ(shown(5, 5), (Bgr{64, 0, 0}));
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "drawing/drawbg2_half_45.png"));
    run("drawbg2 0,0,0,0,0");   // zero scales draw nothing
    EXPECT_EQ(shown(5, 5), (Bgr{64, 0, 0}));
}

TEST_F(DrawingTest, WindowContentComesBackWithOfscpyAndBgcpy) {
    run("drawfill 255,0,0");
    run("ofscpy");   // the window still shows the background picture
    EXPECT_EQ(shown(50, 60), pattern(50, 60));

    // drawclear blackens the display surface after draw, so green can only come back from the
    // window. ofscopy is accepted as another spelling of ofscpy.
    run("drawfill 0,255,0:draw:drawclear:ofscopy");
    EXPECT_EQ(shown(50, 60), kGreen);

    run("drawfill 0,0,255:draw:drawclear:bgcpy");
    EXPECT_EQ(shown(50, 60), kBlue);
    // bgcpy fills both the display surface and the scene's background from the window.
    EXPECT_EQ(pixelAt(graphicsRun().scene.background, 50, 60), kBlue);
    // The marker stands in the scene's name while the picture itself has no file name, as its
    // pixels come from no file.
    EXPECT_EQ(graphicsRun().scene.backgroundName, "*bgcpy");
    EXPECT_FALSE(graphicsRun().scene.background.hasName());
    // The copied background is composed like any other and the old picture
    // loads again by name.
    run("print 1");
    EXPECT_EQ(composed(639, 479), kBlue);
    run("bg \":c;bg.bmp\",1");
    EXPECT_EQ(shown(50, 60), pattern(50, 60));
}

TEST_F(DrawingTest, DrawtextComposesTheWindowLookOverItsRectangle) {
    // Both corners belong to the rectangle: (199, 99) is recoloured, while 200 and 100 are the
    // first column and row outside.
    graphicsRun().windowLayer.x1 = 100, graphicsRun().windowLayer.y1 = 50, graphicsRun().windowLayer.x2 = 199, graphicsRun().windowLayer.y2 = 99;
    graphicsRun().windowLayer.windowColour = 0x808080;
    graphicsRun().windowLayer.shown = false;   // drawn whether shown or not
    // Over white the expected result is the window colour itself, 0x80 = 128 in each channel.
    run("drawfill 255,255,255:drawtext");
    EXPECT_EQ(shown(100, 50), (Bgr{128, 128, 128}));
    EXPECT_EQ(shown(199, 99), (Bgr{128, 128, 128}));
    EXPECT_EQ(shown(200, 99), kWhite);
    EXPECT_EQ(shown(199, 100), kWhite);
    EXPECT_EQ(shown(99, 50), kWhite);
    // A window reaching past the screen is limited to it.
    graphicsRun().windowLayer.x1 = -50, graphicsRun().windowLayer.y1 = 400, graphicsRun().windowLayer.x2 = 5000, graphicsRun().windowLayer.y2 = 5000;
    run("drawtext");
    EXPECT_EQ(shown(0, 479), (Bgr{128, 128, 128}));
    EXPECT_EQ(shown(639, 400), (Bgr{128, 128, 128}));
}

// ------------------------------------------------------------ filters

TEST_F(DrawingTest, FiltersRecolourTheComposition) {
    picture("grad.bmp", 640, 480, [](int x, int y) {
        return Bgr{uint8_t(x % 256), uint8_t(y % 256), uint8_t((x + y) % 256)};
    });
    run("bg \":c;grad.bmp\",1");
    // Emptied so that the rectangle found next comes from monocro alone, which has to mark the
    // whole screen.
    graphicsRun().scene.dirty = {};
    run("monocro #ffffff");
    EXPECT_TRUE(dirtyIs(0, 0, 639, 479));
    run("print 1");
    // Here p is {100, 50, 150}, so the grey level g is 300 / 3 = 100.
    const Bgr p = pixelAt(graphicsRun().scene.background, 100, 50);
    const uint8_t g = uint8_t((p[0] + p[1] + p[2]) / 3);
    EXPECT_EQ(shown(100, 50), (Bgr{g, g, g}));
    run("monocro off:print 1");
    EXPECT_EQ(shown(100, 50), p);

    run("monocro \"#ff8040\":nega 2:print 1");
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "drawing/filter_mono_ff8040_nega2.png"));
    // Mode 2 inverts after tinting: grey 100 is first scaled by the tint and then taken from 255.
    // The tint is written red first, so blue uses 0x40 and red 0xff.
    EXPECT_EQ(shown(100, 50), (Bgr{uint8_t(255 - mul(g, 0x40)), uint8_t(255 - mul(g, 0x80)), uint8_t(255 - g)}));
    run("nega 1:print 1");
    // Mode 1 inverts before the grey is taken: (765 - 300) / 3 = 155, which is then tinted.
    const uint8_t ng = uint8_t((765 - p[0] - p[1] - p[2]) / 3);
    EXPECT_EQ(shown(100, 50), (Bgr{mul(ng, 0x40), mul(ng, 0x80), ng}));
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "drawing/filter_nega1_mono_ff8040.png"));
    run("monocro off:nega 0:print 1");
    EXPECT_EQ(shown(100, 50), p);
    run("nega 7:print 1");   // neither before nor after: no filter
    EXPECT_EQ(shown(100, 50), p);
}

TEST_F(DrawingTest, MonocroRefusesOtherWords) {
    const char* message = "monocro命令的下面是指定色彩#rrggbb或用off解除单色照片效果指定。";
    EXPECT_SCRIPT_ERROR(run("monocro on"), "语法错误", message);
    // The whole word has to match; starting with OFF is not enough. Case does not matter, as the
    // next command shows.
    EXPECT_SCRIPT_ERROR(run("monocro OFFX"), "语法错误", message);
    run("monocro OFF");
    EXPECT_FALSE(graphicsRun().scene.monochrome);
}

// ------------------------------------------------------------ panoramatest

TEST_F(DrawingTest, PanoramaBendsTheWindowPictureOnly) {
    // Blue grows with the row and green changes every 8 rows, so a vertical shift shows; red
    // follows the column.
    picture("rows.bmp", 640, 480, [](int x, int y) {
        return Bgr{uint8_t(y * 255 / 479), uint8_t((y / 8) % 2 ? 200 : 40), uint8_t(x % 256)};
    });
    run("bg \":c;rows.bmp\",1:drawclear");
    const uint64_t frames = plat::presentedFrames();
    run("panoramatest");
    EXPECT_EQ(plat::presentedFrames(), frames + 1);
    EXPECT_EQ(shown(10, 10), kBlack);   // the display surface is not changed
    const Surface& bent = windowPicture();
    // Unlike after draw, the window now holds a surface of its own.
    ASSERT_NE(&bent, &graphicsSession().screen.display);
    // Column 320 is the centre: y0 = 0, unchanged. Column 0: y0 = 26, rows
    // 26..453 spread over 0..479, so the top row is source row 26 and the
    // bottom one row 453.
    for (int y : {0, 100, 479}) EXPECT_EQ(pixelAt(bent, 320, y), pixelAt(graphicsRun().scene.background, 320, y));
    EXPECT_EQ(pixelAt(bent, 0, 0), pixelAt(graphicsRun().scene.background, 0, 26));
    EXPECT_EQ(pixelAt(bent, 0, 479), pixelAt(graphicsRun().scene.background, 0, 453));
    EXPECT_TRUE(matchesGolden(bent, "drawing/panorama.png"));
    // ofscpy takes the bent picture from the window.
    run("ofscpy");
    EXPECT_EQ(shown(0, 0), pixelAt(graphicsRun().scene.background, 0, 26));
}

// ------------------------------------------------------------ settings

TEST_F(DrawingTest, SettingsForTheTextParts) {
    // The colour is accepted bare or quoted, and 0 and 255 are the two ends of the palette.
    run("setcolor 0,#102030:setcolor 255,\"#ffeedd\"");
    EXPECT_EQ(graphicsSession().drawing.colourPalette[0], 0x102030);
    EXPECT_EQ(graphicsSession().drawing.colourPalette[255], 0xFFEEDD);
    for (const char* n : {"256", "-1", "2147483647"})
        EXPECT_SCRIPT_ERROR(define(std::string("setcolor ") + n + ",#ffffff"), "错误", "setcolor的编号是0-255");

    run("shadedistance 3,-2");
    EXPECT_TRUE(graphicsSession().layers.shadowDistanceSet);
    EXPECT_EQ(graphicsSession().layers.shadowX, 3);
    EXPECT_EQ(graphicsSession().layers.shadowY, -2);
    run("shadedistance -2147483647,2147483647");   // limited
    EXPECT_EQ(graphicsSession().layers.shadowX, -kMaxShadowDistance);
    EXPECT_EQ(graphicsSession().layers.shadowY, kMaxShadowDistance);

    define("windowchip 3:windowchip 7:windowchip 3:windowchip 1000:windowchip -1");
    // The repeated 3 is kept once, in order of first appearance, and 1000 and -1 are dropped
    // without an error.
    EXPECT_EQ(graphicsSession().drawing.windowChips, (std::vector<int32_t>{3, 7}));
    EXPECT_TRUE(isWindowChip(7));
    EXPECT_FALSE(isWindowChip(4));
    // windowchip belongs to the define part of a script; when run later it is reported as an
    // incorrect command.
    EXPECT_SCRIPT_ERROR(run("windowchip 4"), "语法错误", "不正确的指令\"windowchip\"。");
}

}  // namespace
