// The layer order of the composition: standing pictures and humanorder, the
// opaque-cover shortcut, filters, the bar and number displays.
#include "graphics/graphics_state.h"
#include "sprite_testing.h"
#include "support/fake_services.h"
#include "text/text_state.h"

namespace {

// Three overlapping 300 x 300 standing pictures: red left (10..309), green
// centre (170..469), blue right (330..629).
class StandingTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        solid("l.bmp", 300, 300, kRed);
        solid("c.bmp", 300, 300, kGreen);
        solid("r.bmp", 300, 300, kBlue);
        run("ld l,\":c;l.bmp\",0:ld c,\":c;c.bmp\",0:ld r,\":c;r.bmp\",0");
    }
};

TEST_F(StandingTest, HumanorderChoosesWhichPicturesAreDrawnAndWhichIsOnTop) {
    struct Case {
        const char* order;
        Bgr leftOnly, leftCentre, centreRight, rightOnly;
    } cases[] = {
        {"", kRed, kGreen, kBlue, kBlue},          // left, centre, right: right on top
        {"cl", kRed, kGreen, kGreen, kBlack},      // the first letter is drawn last
        {"lcr", kRed, kRed, kGreen, kBlue},
        {"RcL", kRed, kGreen, kBlue, kBlue},
        {"rr", kBlack, kBlack, kBlue, kBlue},
        {"x", kBlack, kBlack, kBlack, kBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        run(std::string("humanorder \"") + c.order + "\",1");
        EXPECT_EQ(shown(50, 400), c.leftOnly);
        EXPECT_EQ(shown(240, 400), c.leftCentre);
        EXPECT_EQ(shown(400, 400), c.centreRight);
        EXPECT_EQ(shown(600, 400), c.rightOnly);
        if (!*c.order) {
            EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "screen/order_default.png"));
        } else if (std::string(c.order) == "cl") {
            EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "screen/order_cl.png"));
        }
    }
}

TEST_F(ScreenTest, AFullScreenOpaquePictureStandsInForTheBackground) {
    picture("bg.bmp", 640, 480, pattern);
    // Opaque and covering: the picture alone.
    picture("full.bmp", 640, 480, [](int x, int y) { return Bgr{uint8_t(x), uint8_t(y), 7}; });
    run("bg \"bg.bmp\",1:ld c,\":c;full.bmp\",1");
    EXPECT_EQ(shown(0, 0), (Bgr{0, 0, 7}));
    EXPECT_EQ(shown(639, 479), (Bgr{uint8_t(639), uint8_t(479), 7}));
    // Translucent: the background is still drawn under it.
    graphicsRun().scene.standing[StandCentre].picture.alpha = 128;
    composeScreen();
    Bgr p = pattern(10, 20);
    EXPECT_EQ(composed(10, 20), (Bgr{uint8_t(mul(10, 128) + mul(p[0], 127)), uint8_t(mul(20, 128) + mul(p[1], 127)),
                                     uint8_t(mul(7, 128) + mul(p[2], 127))}));
    // Colour-keyed: the key pixels show the background.
    picture("keyed.bmp", 640, 480, [](int x, int) { return x < 320 ? kWhite : kGreen; });
    run("ld c,\":l;keyed.bmp\",1");
    EXPECT_EQ(shown(5, 5), pattern(5, 5));
    EXPECT_EQ(shown(400, 5), kGreen);
    // A 4-bit picture loads but draws nothing, so it hides nothing.
    Surface fourBit;
    ASSERT_TRUE(fourBit.create(640, 480, 4));
    writeFile("four.bmp", writeBmp(fourBit));
    graphicsSession().screen.composition.fillRect(0, 0, 640, 480, 0x00FF00FF);
    run("ld c,\":c;four.bmp\",1");
    EXPECT_EQ(shown(5, 5), pattern(5, 5));
    // Short of the left edge: the columns left of it are background.
    picture("narrow.bmp", 639, 480, [](int, int) { return kGreen; });
    run("humanpos 160,321,480:ld c,\":c;narrow.bmp\",1");
    EXPECT_EQ(graphicsRun().scene.standing[StandCentre].x, 2);
    EXPECT_EQ(shown(1, 5), pattern(1, 5));
    EXPECT_EQ(shown(2, 5), kGreen);
}

// Left half white, right half black, a grey ramp along the bottom.
Bgr filterScene(int x, int y) {
    if (y >= 400) return {uint8_t(x * 255 / 639), uint8_t(y - 300), uint8_t(255 - x * 255 / 639)};
    return x < 320 ? kWhite : kBlack;
}

TEST_F(ScreenTest, FiltersNegateAndTintInTheirOrder) {
    picture("bg.bmp", 640, 480, filterScene);
    run("bg \"bg.bmp\",1");
    struct Case {
        int nega;
        bool mono;
        Bgr white, black;
        const char* golden;
    } cases[] = {
        {1, false, kBlack, kWhite, nullptr},
        {0, true, {64, 128, 255}, kBlack, "screen/filter_mono.png"},
        {2, true, {191, 127, 0}, kWhite, "screen/filter_mono_nega2.png"},
        {1, true, kBlack, {64, 128, 255}, "screen/filter_nega1_mono.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nega * 10 + c.mono);
        graphicsRun().scene.nega = c.nega;
        graphicsRun().scene.monochrome = c.mono;
        graphicsSession().layers.monoRed = 0xff, graphicsSession().layers.monoGreen = 0x80, graphicsSession().layers.monoBlue = 0x40;   // #ff8040
        run("repaint");
        EXPECT_EQ(shown(10, 10), c.white);
        EXPECT_EQ(shown(400, 10), c.black);
        if (c.golden) {
            EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, c.golden));
        }
    }
}

TEST_F(ScreenTest, CompositionTouchesOnlyItsRectangleWithinTheScreen) {
    picture("bg.bmp", 640, 480, filterScene);
    run("bg \"bg.bmp\",1");
    graphicsRun().scene.nega = 1;
    ClipRect r{-20, -20, 9, 4};
    composeScreen(&r);
    EXPECT_EQ(composed(0, 0), kBlack);
    EXPECT_EQ(composed(9, 4), kBlack);
    EXPECT_EQ(composed(10, 4), kWhite);
    EXPECT_EQ(composed(9, 5), kWhite);
    ClipRect outside{700, 0, 800, 10};
    composeScreen(&outside);
    EXPECT_EQ(composed(639, 0), kBlack);   // the black half, not negated
    ClipRect inverted{50, 50, 40, 60};
    composeScreen(&inverted);
    EXPECT_EQ(composed(45, 55), kWhite);
}

// The bar and number hook fills its part of the rectangle with orange.
const ClipRect kBar{100, 100, 199, 119};
void orangeBar(Surface& target, const ClipRect& r) {
    ClipRect c{std::max(r.left, kBar.left), std::max(r.top, kBar.top), std::min(r.right, kBar.right),
               std::min(r.bottom, kBar.bottom)};
    if (c.left <= c.right && c.top <= c.bottom)
        target.fillRect(c.left, c.top, c.right + 1, c.bottom + 1, 0x0080FF);   // #ff8000
}

TEST_F(ScreenTest, BarsAndNumbersComeAfterTheFiltersAndUnderTheWindowUnlessWindowback) {
    const Bgr orange{0, 0x80, 0xFF};
    run("bg white,1");
    fakeOverlays().onDraw = orangeBar;
    graphicsRun().scene.monochrome = true;
    graphicsSession().layers.monoRed = graphicsSession().layers.monoGreen = graphicsSession().layers.monoBlue = 0x80;
    composeScreen();
    EXPECT_EQ(composed(150, 110), orange);             // not filtered
    EXPECT_EQ(composed(150, 130), (Bgr{128, 128, 128}));

    graphicsRun().scene.monochrome = false;
    graphicsRun().windowLayer.shown = true;
    graphicsRun().windowLayer.windowColour = 0x808080;
    composeScreen();
    EXPECT_EQ(composed(150, 110), (Bgr{0, 0x40, 0x80}));   // the window tints the bar
    graphicsSession().layers.windowback = true;
    composeScreen();
    EXPECT_EQ(composed(150, 110), orange);               // the bar over the window
    EXPECT_EQ(composed(150, 130), (Bgr{128, 128, 128}));

    // The right-click menu's refresh in the compatibility mode leaves them out.
    composeScreen(nullptr, true);
    EXPECT_EQ(composed(150, 110), (Bgr{128, 128, 128}));
}

TEST_F(ScreenTest, MonochromeAppliesToTheTextWindowOnlyAsAFilterOfWhatIsUnderIt) {
    // Filters come before the text window in both orders: the window's tint
    // is applied to the filtered picture.
    run("bg white,1");
    graphicsRun().scene.monochrome = true;
    graphicsSession().layers.monoRed = 255, graphicsSession().layers.monoGreen = 255, graphicsSession().layers.monoBlue = 0;
    graphicsRun().windowLayer.shown = true;
    graphicsRun().windowLayer.x1 = 0, graphicsRun().windowLayer.y1 = 0, graphicsRun().windowLayer.x2 = 99, graphicsRun().windowLayer.y2 = 99;
    graphicsRun().windowLayer.windowColour = 0x8080FF;
    for (bool back : {false, true}) {
        graphicsSession().layers.windowback = back;
        composeScreen();
        EXPECT_EQ(composed(50, 50), (Bgr{0, 128, 128}));
        EXPECT_EQ(composed(150, 50), (Bgr{0, 255, 255}));
    }
}

TEST_F(SpriteTest, WindowbackPutsTheTextWindowUnderTheSpritesUpToHumanz) {
    solid("r.bmp", 20, 20, kRed);
    run("bg white,1:lsp 10,\":c;r.bmp\",100,100:lsp 600,\":c;r.bmp\",200,100");
    graphicsRun().windowLayer.shown = true;
    graphicsRun().windowLayer.windowColour = 0x808080;
    const Bgr tintedRed{0, 0, 128};
    composeScreen();
    EXPECT_EQ(composed(105, 105), tintedRed);
    EXPECT_EQ(composed(205, 105), tintedRed);
    graphicsSession().layers.windowback = true;
    composeScreen();
    EXPECT_EQ(composed(105, 105), kRed);       // sprite 10 over the window
    EXPECT_EQ(composed(205, 105), tintedRed);  // sprite 600 still under it
    EXPECT_EQ(composed(5, 5), (Bgr{128, 128, 128}));
}

TEST_F(SpriteTest, WithAllSpritesHiddenStandingPicturesNeedKeepStandingPictures) {
    solid("c.bmp", 100, 100, kGreen);
    solid("r.bmp", 20, 20, kRed);
    run("bg white,1:ld c,\":c;c.bmp\",1:lsp 5,\":c;r.bmp\",300,400:lsp 700,\":c;r.bmp\",340,400");
    run("allsphide");
    composeScreen();
    EXPECT_EQ(composed(320, 450), kWhite);
    EXPECT_EQ(composed(305, 405), kWhite);
    graphicsSession().layers.keepStandingPictures = true;
    composeScreen();
    EXPECT_EQ(composed(320, 450), kGreen);
    EXPECT_EQ(composed(305, 405), kGreen);
    EXPECT_EQ(composed(345, 405), kGreen);
}

}  // namespace
