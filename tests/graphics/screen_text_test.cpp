// The text window layer: the window's tint or picture, the text from the
// colour layer and the coverage map, and the two kinds of shadow.
#include <algorithm>
#include <random>
#include <vector>

#include "graphics/graphics_state.h"
#include "screen_testing.h"
#include "text/text_state.h"

namespace {

// Checks how the text window layer is composed over the background: tint or picture first, then
// shadows, then text blended by coverage. The fixture puts a flat grey 100 behind a window with a
// neutral tint, so expected values can be worked out by hand, and text() writes the coverage map
// and the colour layer together because the blend needs both. Most tests write state directly,
// call composeScreen and read the composition; the random test calls drawTextWindowLayer itself
// and compares it with a per-pixel loop. The last test goes through script commands to the display
// and compares golden pictures.
class TextLayerTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // One flat value makes each result a single product: at coverage 128 the grey keeps
        // mul(100, 127) = 49.
        graphicsRun().scene.background.fillRect(0, 0, 640, 480, 0x646464);   // grey 100
        graphicsRun().windowLayer.shown = true;
        // Both corners belong to the window, so it is 200 by 100 pixels.
        graphicsRun().windowLayer.x1 = 100, graphicsRun().windowLayer.y1 = 100, graphicsRun().windowLayer.x2 = 299, graphicsRun().windowLayer.y2 = 199;
        // White leaves the background as it is: the tests below still expect grey 100 inside the
        // window.
        graphicsRun().windowLayer.windowColour = 0xFFFFFF;
        graphicsRun().windowLayer.shadow = 0;
    }
    // A text pixel of colour rgb at coverage c, as the glyph renderer leaves it.
    void text(int x, int y, int32_t rgb, int c) {
        graphicsSession().screen.coverageRow(y)[x] = static_cast<uint8_t>(c);
        // The colour is stored already multiplied by its coverage, since the blend adds it without
        // scaling it again. The low byte of rgb is blue and goes first: 0xFF0000 at 128 becomes
        // {0, 0, 128}.
        setPixel(graphicsSession().screen.textColour, x, y, {mul(rgb & 255, c), mul((rgb >> 8) & 255, c), mul(rgb >> 16, c)});
    }
};

const Bgr kGrey{100, 100, 100};

TEST_F(TextLayerTest, TheWindowColourTintsOnlyTheWindow) {
    graphicsRun().windowLayer.windowColour = 0x8040FF;
    composeScreen();
    // 0x8040FF is red 0x80, green 0x40, blue 0xFF, so grey 100 becomes blue 100, green 25, red 50.
    EXPECT_EQ(composed(100, 100), (Bgr{100, mul(100, 0x40), mul(100, 0x80)}));
    EXPECT_EQ(composed(299, 199), (Bgr{100, 25, 50}));
    EXPECT_EQ(composed(99, 150), kGrey);
    EXPECT_EQ(composed(300, 150), kGrey);
    EXPECT_EQ(composed(200, 200), kGrey);
    // After the reset the window is the whole screen in #999999.
    textRun().textWindow = TextWindow{};
    // Runs after the TextWindow has been put back to its defaults, because the layer takes its
    // rectangle and colour from there. 0x99 is 153, and 100 * 153 / 255 = 60.
    resetWindowLayer();
    graphicsRun().windowLayer.shown = true;
    composeScreen();
    EXPECT_EQ(composed(0, 0), (Bgr{60, 60, 60}));
    EXPECT_EQ(composed(639, 479), (Bgr{60, 60, 60}));
    graphicsRun().windowLayer.shown = false;
    composeScreen();
    EXPECT_EQ(composed(0, 0), kGrey);
}

TEST_F(TextLayerTest, TheWindowPictureIsDrawnAtTheWindowCornerWithinTheRefresh) {
    picture("win.bmp", 60, 50, [](int x, int y) { return Bgr{uint8_t(x), uint8_t(y), 200}; });
    Picture::load(graphicsRun().windowLayer.picture, ":c;win.bmp");
    // With -1 in place of a colour the layer draws its picture instead of a tint.
    graphicsRun().windowLayer.windowColour = -1;
    graphicsRun().windowLayer.x2 = 149, graphicsRun().windowLayer.y2 = 139;   // smaller than the picture
    composeScreen();
    EXPECT_EQ(composed(100, 100), (Bgr{0, 0, 200}));
    // The window ends at (149, 139), but the 60 x 50 picture is drawn up to two pixels further,
    // here its pixel (51, 41). Columns from 152 and rows from 142 stay grey.
    EXPECT_EQ(composed(151, 141), (Bgr{51, 41, 200}));   // 2 pixels past the window
    EXPECT_EQ(composed(152, 120), kGrey);
    EXPECT_EQ(composed(120, 142), kGrey);
    // A refresh of part of the window draws nothing outside that part.
    graphicsSession().screen.composition.fillRect(0, 0, 640, 480, 0);
    // The rectangle includes its right and bottom edges. The two extra pixels apply to the window
    // edge and not to the refresh, so column 120 stays black.
    ClipRect r{100, 100, 119, 119};
    composeScreen(&r);
    EXPECT_EQ(composed(119, 119), (Bgr{19, 19, 200}));
    EXPECT_EQ(composed(120, 110), kBlack);
    EXPECT_EQ(composed(110, 121), kBlack);
}

TEST_F(TextLayerTest, TextBlendsFromTheColourLayerByCoverage) {
    text(150, 150, 0xFF0000, 128);
    text(151, 150, 0xFFFFFF, 255);
    text(20, 20, 0x00FF00, 64);   // outside the window: drawn as well
    composeScreen();
    // The grey keeps mul(100, 127) = 49 in each channel, and red adds its stored 128 to make 177.
    EXPECT_EQ(composed(150, 150), (Bgr{49, 49, 177}));
    EXPECT_EQ(composed(151, 150), kWhite);
    EXPECT_EQ(composed(152, 150), kGrey);
    // Coverage 64 leaves mul(100, 191) = 74 of the grey, and green adds 64.
    EXPECT_EQ(composed(20, 20), (Bgr{74, 74 + 64, 74}));
    graphicsRun().windowLayer.textHidden = true;
    composeScreen();
    EXPECT_EQ(composed(150, 150), kGrey);
}

TEST_F(TextLayerTest, ShadowsFallRightOrAtTheShadowDistance) {
    text(150, 150, 0xFFFFFF, 128);
    // Without a shadow distance, a text pixel darkens the pixel to its right by its own coverage.
    graphicsRun().windowLayer.shadow = 1;
    composeScreen();
    EXPECT_EQ(composed(150, 150), (Bgr{177, 177, 177}));
    EXPECT_EQ(composed(151, 150), (Bgr{49, 49, 49}));   // mul(100, 127)
    EXPECT_EQ(composed(150, 151), kGrey);

    // A lit right neighbour is darkened first, then gets its own text.
    text(151, 150, 0xFFFFFF, 128);
    composeScreen();
    // The order matters: grey 100 is darkened to 49 by the left neighbour, then blended to 24 +
    // 128 = 152. Blending first would darken the text too.
    EXPECT_EQ(composed(151, 150), (Bgr{uint8_t(mul(49, 127) + 128), uint8_t(mul(49, 127) + 128),
                                       uint8_t(mul(49, 127) + 128)}));
    EXPECT_EQ(composed(152, 150), (Bgr{49, 49, 49}));

    // Once a distance is set it replaces the shadow to the right: pixels 150 and 151 now darken
    // (152, 153) and (153, 153), and (151, 150) is back to plain text at 49 + 128 = 177.
    graphicsSession().layers.shadowDistanceSet = true;
    graphicsSession().layers.shadowX = 2, graphicsSession().layers.shadowY = 3;
    composeScreen();
    EXPECT_EQ(composed(152, 153), (Bgr{49, 49, 49}));
    EXPECT_EQ(composed(153, 153), (Bgr{49, 49, 49}));
    EXPECT_EQ(composed(152, 150), kGrey);
    EXPECT_EQ(composed(151, 150), (Bgr{177, 177, 177}));
}

TEST_F(TextLayerTest, RecomposingAnyPartGivesTheSameShadowsAgain) {
    // Coverage runs from 40 to 220, so the ten shadows at x 143 to 152, y 151 all differ and a
    // shift by one pixel would show.
    for (int i = 0; i < 10; ++i) text(140 + i, 150, 0xFFFF00, 40 + 20 * i);
    graphicsSession().layers.shadowDistanceSet = true;
    graphicsSession().layers.shadowX = 3, graphicsSession().layers.shadowY = 1;
    graphicsRun().windowLayer.shadow = 1;
    composeScreen();
    std::vector<Bgr> whole;
    for (int x = 130; x < 170; ++x) whole.push_back(composed(x, 151));
    // Each pixel on its own, twice over.
    for (int pass = 0; pass < 2; ++pass)
        for (int x = 130; x < 170; ++x) {
            // The text casting a shadow here lies three pixels left and one up, outside this
            // one-pixel rectangle, so the layer must read coverage beyond the part it redraws. The
            // second pass would come out darker if composing did not start again from the
            // background.
            ClipRect r{x, 151, x, 151};
            composeScreen(&r);
        }
    for (int x = 130; x < 170; ++x) EXPECT_EQ(composed(x, 151), whole[x - 130]) << x;
}

// Random text over the whole screen composed in rectangles touching each
// edge, the first column, and narrower and wider than a vector: every pixel
// equals the rule taken one pixel at a time (each pixel darkened by its left
// neighbour's coverage within the rectangle, then blended by its own).
TEST_F(TextLayerTest, RectanglesOfRandomTextFollowThePixelRule) {
    // A fixed seed gives the same bytes in each run, so a failing rectangle can be reproduced.
    std::mt19937 rng(3);
    Surface& target = graphicsSession().screen.composition;
    for (int y = 0; y < 480; ++y) {
        uint8_t* cov = graphicsSession().screen.coverageRow(y);
        for (int x = 0; x < 640; ++x) {
            // The position picks three of the four kinds and the draw picks one of them: where x /
            // 9 + y / 5 is 0, a pixel gets coverage 0 or 255 but no random value.
            const unsigned kind = (x / 9 + y / 5 + rng() % 3) % 4;
            cov[x] = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? 0 : static_cast<uint8_t>(rng());
            for (int k = 0; k < 3; ++k) {
                // These bytes are not scaled by coverage, unlike those text() writes, so sums
                // above 255 occur and the clamp is tested.
                graphicsSession().screen.textColour.row(y)[3 * x + k] = static_cast<uint8_t>(rng());
                target.row(y)[3 * x + k] = static_cast<uint8_t>(rng());
            }
        }
    }
    const ClipRect rects[] = {{0, 0, 639, 479}, {0, 7, 40, 9}, {1, 0, 33, 2}, {5, 20, 5, 22},
                              {37, 11, 638, 14}, {600, 470, 639, 479}, {17, 300, 48, 301}};
    for (int shadow : {0, 1})
        for (const ClipRect& r : rects) {
            graphicsRun().windowLayer.shadow = shadow;
            // Copies the whole surface, not just the rectangle, so a stray write outside it fails
            // the comparison. The surface is not refilled, so each round starts from the result of
            // the last.
            std::vector<uint8_t> want(target.dib.bits, target.dib.bits + target.dib.imageSize);
            // The offset is taken from row(), so the copy follows the surface's own row order.
            auto at = [&](int x, int y) { return want.data() + (target.row(y) - target.dib.bits) + 3 * x; };
            for (int y = r.top; y <= r.bottom; ++y) {
                const uint8_t* cov = graphicsSession().screen.coverageRow(y);
                const uint8_t* t = graphicsSession().screen.textColour.row(y);
                for (int x = r.left; x <= r.right; ++x) {
                    uint8_t* d = at(x, y);
                    // Only column 0 goes without a left neighbour. At the left edge of a rectangle
                    // starting further in, the column before it still counts: {5, 20, 5, 22} is
                    // darkened by the coverage in column 4.
                    if (shadow && x > 0 && cov[x - 1])
                        for (int k = 0; k < 3; ++k) d[k] = mul(d[k], 255 - cov[x - 1]);
                    if (cov[x])
                        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(std::min(255, mul(d[k], 255 - cov[x]) + t[3 * x + k]));
                }
            }
            drawTextWindowLayer(target, r);
            ASSERT_TRUE(std::equal(want.begin(), want.end(), target.dib.bits))
                << "rectangle " << r.left << "," << r.top << "-" << r.right << "," << r.bottom << " shadow " << shadow;
        }
}

// A ring and a bar as glyph-like coverage, soft at the edges.
int glyphCoverage(int x, int y) {
    int dx = x - 60, dy = y - 40;
    int d2 = dx * dx + dy * dy;
    // Full at radius 30, where d2 is 900, and down to 0 once d2 is 510 away from that, so the ring
    // lies between radius 19 and 38. It does not reach the bar at x 110.
    int ring = std::max(0, 255 - std::abs(d2 - 900) / 2);
    int bar = (x >= 110 && x < 118 && y >= 15 && y < 65) ? 255 : 0;
    return std::min(255, ring + bar);
}

TEST_F(ScreenTest, ATintedTextWindowWithTextAndShadowsOverAPicture) {
    picture("bg.bmp", 640, 480, [](int x, int y) { return Bgr{uint8_t(x / 3), uint8_t(y / 2), uint8_t(255 - x / 3)}; });
    run("bg \"bg.bmp\",1");
    graphicsRun().windowLayer.shown = true;
    graphicsRun().windowLayer.x1 = 20, graphicsRun().windowLayer.y1 = 300, graphicsRun().windowLayer.x2 = 619, graphicsRun().windowLayer.y2 = 459;
    graphicsRun().windowLayer.windowColour = 0x404080;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 140; ++x) {
            int c = glyphCoverage(x, y);
            int px = 40 + x, py = 330 + y;
            graphicsSession().screen.coverageRow(py)[px] = static_cast<uint8_t>(c);
            // The ring ends before x = 100 and is yellow; the bar starts at 110 and is white.
            uint8_t blue = x < 100 ? 0 : 255;   // yellow, then white
            // A full channel scaled by c is c itself, so green and red take it directly.
            setPixel(graphicsSession().screen.textColour, px, py, {mul(blue, c), uint8_t(c), uint8_t(c)});
        }
    run("print 1");
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "screen/text_window.png"));
    graphicsSession().layers.shadowDistanceSet = true;
    graphicsSession().layers.shadowX = 3, graphicsSession().layers.shadowY = 2;
    // Shows the new shadow distance without touching the text or the window again.
    run("repaint");
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "screen/text_shadow_distance.png"));
}

}  // namespace
