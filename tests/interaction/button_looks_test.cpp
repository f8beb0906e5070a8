// Hover looks of image, sprite and text buttons, the number and bar displays,
// blt from the button picture and tal, compared pixel for pixel.
#include <gtest/gtest.h>

#include "graphics/drawing.h"
#include "graphics/graphics_state.h"
#include "interaction/button_testing.h"

namespace {

// A 160 x 40 button picture: the left half yellow with a black frame, the
// right half cyan.
Rgb buttonPicture(int x, int y) {
    if (x >= 80) return {0, 255, 255};
    if (x == 0 || y == 0 || x == 79 || y == 39) return {0, 0, 0};
    return {255, 255, 0};
}

TEST_F(ButtonTest, ImageButtonShowsItsAreaOfTheButtonPictureAndRestoresTheBackground) {
    picture("btn.bmp", 160, 40, buttonPicture);
    run("bg \"#0000c0\",1:btndef \"btn.bmp\":btn 1,100,100,80,40,0,0:btn 2,300,100,80,40,80,0\n"
        "btntime 200:btnwait2 %1",
        "wait 10 move 120 120\n");
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "buttons/image_hover.png"));
    run("bg \"#0000c0\",1:btndef \"btn.bmp\":btn 1,100,100,80,40,0,0:btn 2,300,100,80,40,80,0\n"
        "btntime 200:btnwait2 %1:btnwait2 %2",
        "wait 10 move 120 120\nwait 10 move 320 120\n");
    EXPECT_EQ(shownAt(120, 120), (Rgb{0, 0, 192}));   // the first button left: background again
    EXPECT_EQ(shownAt(320, 120), (Rgb{0, 255, 255}));
}

TEST_F(ButtonTest, TextButtonsTakeTheHoverColourAndEraseTextbtnTheLinkColour) {
    run("linkcolor #ffff00,#ff4040\n"
        "看<这个>和<那个>。\n"
        "btntime 200:textbtnwait %1",
        "wait 10 move 60 20\n");
    EXPECT_EQ(num(1), -2);
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "buttons/text_hover.png"));
    run("linkcolor #ffff00,#ff4040\n"
        "看<这个>和<那个>。\n"
        "textbtnwait %1:erasetextbtn",
        "wait 10 click 60 20\n");
    EXPECT_EQ(num(1), 1);
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "buttons/text_erased.png"));
}

TEST_F(ButtonTest, TextButtonWrappingToTheNextRowIsHitOnBothRows) {
    // 22 characters fill columns 0-21: the button starts in the last column
    // (x 593) and its second character wraps to row 1 (y 44).
    run("一二三四五六七八九十一二三四五六七八九十一二<按钮>。\n"
        "textbtnwait %1:textbtnwait %2:textbtnwait %3",
        "wait 10 click 600 20\n"
        "wait 10 click 30 50\n"
        "wait 10 click 60 50\n");
    EXPECT_EQ(num(1), 1);
    EXPECT_EQ(num(2), 1);
    EXPECT_EQ(num(3), 0);
}

TEST_F(ButtonTest, SpriteButtonHoverShowsCellOne) {
    picture("cells.bmp", 120, 40, [](int x, int) -> Rgb { return x < 60 ? Rgb{200, 0, 0} : Rgb{0, 200, 0}; });
    run("lsp 3,\":c/2,0,3;cells.bmp\",200,200:print 1:btndef \"\":spbtn 3,4:btntime 200:btnwait2 %1",
        "wait 10 move 210 210\n");
    EXPECT_EQ(shownAt(210, 210), (Rgb{0, 200, 0}));
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "buttons/sprite_hover.png"));
}

TEST_F(ButtonTest, NumbersAndBarsAreDrawnIntoTheComposition) {
    run("bg \"#202020\",1\n"
        "bar 0,30,20,20,300,16,100,#ff0000\n"
        "bar 1,0,20,50,300,16,100,#00ff00\n"        // zero width: nothing
        "bar 2,150,20,80,300,16,100,#0000ff\n"      // past the maximum: as computed
        "prnum 0,7,20,120,16,32,#ffffff\n"
        "prnum 1,-42,20,170,12,24,#ffc000\n"
        "prnum 2,12345,20,210,10,20,#80ff80\n"
        "prnum 100,1,0,0,10,10,#ffffff:prnum -1,1,0,0,10,10,#ffffff\n"   // no such slots: ignored
        "bar 100,1,0,0,10,10,1,#ffffff:bar 4,1,0,0,10,10,0,#ffffff\n"    // a maximum of 0 draws nothing
        "print 1",
        "");
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "buttons/prnum_bar.png"));
    EXPECT_EQ(shownAt(20 + 89, 28), (Rgb{255, 0, 0}));   // 300 x 30 / 100 = 90 columns
    EXPECT_EQ(shownAt(20 + 90, 28), (Rgb{32, 32, 32}));
    EXPECT_EQ(shownAt(20 + 449, 88), (Rgb{0, 0, 255}));   // 150 of 100: 450 columns
    EXPECT_EQ(shownAt(20 + 450, 88), (Rgb{32, 32, 32}));
    run("bg \"#202020\",1:bar 0,30,20,20,300,16,100,#ff0000:bar 3,5,0,0,10,10,0,#ff0000:prnum 0,7,20,120,16,32,#ffffff\n"
        "print 1:barclear:prnumclear:print 1",
        "");
    EXPECT_EQ(shownAt(25, 28), (Rgb{32, 32, 32}));
}

TEST_F(ButtonTest, BltStretchesTheButtonPictureIntoTheWindow) {
    picture("btn.bmp", 160, 40, buttonPicture);
    run("btndef \"btn.bmp\":blt 10,10,160,80,0,0,80,40:blt 300,10,40,40,80,0", "");
    const Surface& w = windowPicture();
    auto at = [&](int x, int y) {
        const uint8_t* p = w.row(y) + 3 * x;
        return Rgb{p[2], p[1], p[0]};
    };
    EXPECT_EQ(at(10, 10), (Rgb{0, 0, 0}));       // the frame, doubled
    EXPECT_EQ(at(11, 11), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(12, 12), (Rgb{255, 255, 0}));
    EXPECT_EQ(at(169, 89), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(320, 30), (Rgb{0, 255, 255}));
    EXPECT_EQ(shownAt(12, 12), (Rgb{0, 0, 0}));  // the display surface is untouched
}

TEST_F(ButtonTest, TalSetsTheStandingPictureAlpha) {
    solid("c.bmp", 100, 100, {255, 255, 255});
    run("ld c,\":c;c.bmp\",1:tal c,128:tal r,-5", "");
    EXPECT_EQ(graphicsRun().scene.standing[StandCentre].picture.alpha, 128);
    const int x = graphicsRun().scene.standing[StandCentre].x + 50, y = graphicsRun().scene.standing[StandCentre].y + 50;
    EXPECT_EQ(shownAt(x, y), (Rgb{128, 128, 128}));
    run("ld c,\":c;c.bmp\",1:tal c,999,1,200", "");
    EXPECT_EQ(graphicsRun().scene.standing[StandCentre].picture.alpha, 255);
}

}  // namespace
