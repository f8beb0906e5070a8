// How sprites look on the screen: cells and alpha of plain sprites, rotated
// and blended second-family sprites, the layer order around them, empty and
// out-of-range pictures, and recomposition of only what changed.
#include <cstring>

#include "graphics/graphics_state.h"
#include "graphics/image_load.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "sprite_testing.h"

namespace {

Bgr over(Bgr s, Bgr d, int m) {   // ALPHA rule, no alpha: mul(S, 255 - m) + mul(D, m)
    Bgr out;
    for (int i = 0; i < 3; ++i) out[i] = uint8_t(mul(s[i], 255 - m) + mul(d[i], m));
    return out;
}

class SpriteSceneTest : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        picture("bg.bmp", 640, 480, pattern);
        run("bg \":c;bg.bmp\",1");
        // Four 32 x 32 cells, each a solid colour fading out to the right.
        alphaPicture(
            "walk.bmp", 4, 32, 32, [](int c, int, int) { return cellColour(c); },
            [](int, int x, int) { return uint8_t(x * 8); });
    }
};

TEST_F(SpriteSceneTest, CellsAlphaAndColourKeysCompose) {
    // White, opaque on the left half of its mask and half clear on the right.
    alphaPicture(
        "x.bmp", 1, 40, 40, [](int, int, int) { return kWhite; },
        [](int, int x, int) { return uint8_t(x < 20 ? 0 : 128); });
    // Green with a magenta key frame (the top-left pixel is the key).
    picture("key.bmp", 30, 30, [](int x, int y) {
        return x < 3 || y < 3 || x > 26 || y > 26 ? Bgr{255, 0, 255} : kGreen;
    });
    solid("c.bmp", 60, 60, kBlue);
    run("lsp 10,\":a/4,100,0;walk.bmp\",100,200:cell 10,2");
    run("lsp 11,\":a;x.bmp\",300,100,128");
    run("lsp 12,\":l;key.bmp\",-10,400");
    run("lsp 13,\":c;c.bmp\",600,440");
    run("print 1");

    EXPECT_EQ(shown(100, 200), over(cellColour(2), pattern(100, 200), 0));
    EXPECT_EQ(shown(120, 210), over(cellColour(2), pattern(120, 210), 160));
    for (int x : {305, 330}) {   // e = mul(255 - m, 128)
        int e = mul(255 - (x - 300 < 20 ? 0 : 128), 128);
        Bgr d = pattern(x, 110), want;
        for (int i = 0; i < 3; ++i) want[i] = uint8_t(mul(255, e) + mul(d[i], 255 - e));
        EXPECT_EQ(shown(x, 110), want) << x;
    }
    EXPECT_EQ(shown(0, 401), pattern(0, 401));   // row 1 of the picture: key colour
    EXPECT_EQ(shown(5, 410), kGreen);
    EXPECT_EQ(shown(639, 479), kBlue);
    EXPECT_EQ(shown(599, 479), pattern(599, 479));
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "sprite/cells_alpha.png"));

    // Half opacity, then moved and made fully clear by a clamped alpha change.
    run("lsp 14,\":a;x.bmp\",0,0,128:print 1");
    Bgr halfWhite;
    for (int i = 0; i < 3; ++i) halfWhite[i] = uint8_t(mul(255, 128) + mul(pattern(5, 5)[i], 127));
    EXPECT_EQ(shown(5, 5), halfWhite);
    run("msp 14,5,5,-200:print 1");
    EXPECT_EQ(graphicsSession().sprites.plain[14].picture.alpha, 0);
    EXPECT_EQ(shown(5, 5), pattern(5, 5));
    EXPECT_EQ(shown(10, 10), pattern(10, 10));
}

TEST_F(SpriteSceneTest, CellsOutOfRangeAreDrawnClamped) {
    struct Case {
        int32_t cell;
        int drawn;
    } cases[] = {{99, 3}, {4, 3}, {-5, 0}, {2147483647, 3}, {-2147483647, 0}};
    run("lsp 10,\":a/4,100,0;walk.bmp\",0,0");
    for (const Case& c : cases) {
        run("cell 10," + std::to_string(c.cell) + ":print 1");
        EXPECT_EQ(shown(0, 0), cellColour(c.drawn)) << c.cell;
    }
}

TEST_F(SpriteSceneTest, EmptyAndUndrawablePicturesDrawNothing) {
    // A picture that held 10 x 10 before: its old size is not reported.
    solid("r.bmp", 10, 10, kRed);
    run("lsp 1,\":c;r.bmp\",0,0:csp 1");
    graphicsSession().imageLoading.quiet = true;
    run("lsp 1,\"missing.bmp\",0,0:lsp2 1,\"missing.bmp\",20,20,100,100,45:print 1");
    EXPECT_EQ(graphicsSession().sprites.plain[1].name, "missing.bmp");
    EXPECT_FALSE(graphicsSession().sprites.plain[1].picture.live());
    run("getspsize 1,%0,%1,%2");
    EXPECT_EQ(scriptSession().variables.numVariables[0], 0);
    EXPECT_EQ(scriptSession().variables.numVariables[1], 0);
    run("cell 1,3:msp 1,1,1:amsp2 1,0,0,300,300,10:sp_rgb_gradation 1,1,2,3,4,5,6,0,0,0,9:print 1");
    animateCells(100000);
    EXPECT_EQ(shown(0, 0), pattern(0, 0));
    EXPECT_EQ(shown(20, 20), pattern(20, 20));
    // Zero scales and a zero-height rectangle: nothing drawn, nothing broken.
    solid("r.bmp", 50, 50, kRed);
    run("lsp2 2,\":c;r.bmp\",100,100,0,100,0:lsp2 3,\":c;r.bmp\",200,100,100,0,0:lsp2 4,\":c;r.bmp\",300,100,0,0,0");
    run("print 1");
    for (int x : {100, 200, 300}) EXPECT_EQ(shown(x, 100), pattern(x, 100)) << x;
}

TEST_F(SpriteSceneTest, RotatedSpritesTurnScaleAndBlend) {
    // Left half red, right half green, a blue band on top: every turn shows.
    picture("a.bmp", 60, 40, [](int x, int y) { return y < 8 ? kBlue : x < 30 ? kRed : kGreen; });
    run("lsp2 3,\":c;a.bmp\",320,240,200,200,30:print 1");
    // Doubled and turned 30 degrees counter-clockwise about (320, 240): a point
    // 20 pixels right of the centre lands at about (354.6, 220).
    EXPECT_EQ(shown(354, 222), kGreen);
    EXPECT_EQ(shown(286, 258), kRed);
    // Straight above the centre lies the band, 16 source rows up and 9 to the right.
    EXPECT_EQ(shown(320, 203), kBlue);
    EXPECT_EQ(shown(320, 170), pattern(320, 170));   // outside the picture
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "sprite/rotated_200_30.png"));
    run("msp2 3,0,0,0,0,340:print 1");   // rotation 10
    EXPECT_EQ(graphicsSession().sprites.second[3].rotation, 10);

    // Additive and subtractive blends with alpha, and an ALPHA picture.
    run("csp2 -1:bg \"#808080\",1");
    solid("g.bmp", 40, 40, Bgr{0, 100, 200});
    alphaPicture(
        "m.bmp", 1, 40, 40, [](int, int, int) { return kWhite; },
        [](int, int x, int) { return uint8_t(x * 6); });
    run("lsp2add 1,\":c;g.bmp\",100,100,100,100,0");
    run("lsp2sub 2,\":c;g.bmp\",200,100,100,100,0,128");
    run("lsp2 5,\":a;m.bmp\",300,100,150,150,45");
    run("lsp2add 6,\":a;m.bmp\",400,100,100,100,-90,200");
    run("print 1");
    EXPECT_EQ(shown(100, 100), (Bgr{128, 228, 255}));
    EXPECT_EQ(shown(200, 100), (Bgr{128, uint8_t(128 - mul(128, 100)), uint8_t(128 - mul(128, 200))}));
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "sprite/rotated_blends.png"));
}

TEST_F(SpriteSceneTest, LayerOrderOfSprites) {
    solid("r.bmp", 20, 20, kRed);
    solid("g.bmp", 20, 20, kGreen);
    solid("b.bmp", 300, 300, kBlue);
    solid("w.bmp", 20, 20, kWhite);
    // Higher numbers are drawn first; 500 goes under the standing picture, 499 over it.
    run("ld c,\":c;b.bmp\",1");
    run("lsp 500,\":c;r.bmp\",300,300:lsp 499,\":c;g.bmp\",320,300:lsp 2,\":c;r.bmp\",0,0:lsp 1,\":c;g.bmp\",10,0");
    run("lsp2 0,\":c;w.bmp\",345,310,100,100,0:print 1");
    EXPECT_EQ(shown(305, 305), kBlue);
    EXPECT_EQ(shown(325, 305), kGreen);
    EXPECT_EQ(shown(5, 5), kRed);
    EXPECT_EQ(shown(15, 5), kGreen);
    EXPECT_EQ(shown(345, 310), kWhite);   // second family over both
}

TEST_F(SpriteSceneTest, AnOpaqueFullScreenSpriteStandsInForTheBackground) {
    picture("full.bmp", 640, 480, [](int x, int y) { return Bgr{uint8_t(x), uint8_t(y), 9}; });
    run("lsp 20,\":c;full.bmp\",0,0");
    EXPECT_TRUE(spriteCoversScreen(0));
    EXPECT_FALSE(spriteCoversScreen(21));
    run("print 1");
    EXPECT_EQ(shown(639, 479), (Bgr{uint8_t(639), uint8_t(479), 9}));
    struct Case {
        const char* statement;
        bool covers;
    } cases[] = {
        {"amsp 20,0,0,128", false}, {"amsp 20,0,0,255", true}, {"amsp 20,1,0", false},
        {"amsp 20,-5,-5", false},   {"amsp 20,0,0", true},     {"sphide 20,20", false},   {"spresume:vsp 20,0", false},
        {"vsp 20,1:allsphide", true},   // the flag is checked by the composition itself
    };
    for (const Case& c : cases) {
        run(c.statement);
        EXPECT_EQ(spriteCoversScreen(0), c.covers) << c.statement;
    }
    // Hidden through allsphide: the background is drawn again.
    run("print 1");
    EXPECT_EQ(shown(639, 479), pattern(639, 479));
}

// Pixels of the composition outside the given rectangle are left as they were.
::testing::AssertionResult onlyInside(const std::vector<uint8_t>& before, const ClipRect& r) {
    const Surface& c = graphicsSession().screen.composition;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            bool inside = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
            const uint8_t* p = c.row(y) + x * 3;
            const uint8_t* q = before.data() + (size_t(y) * c.width() + x) * 3;
            if (!inside && std::memcmp(p, q, 3) != 0)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") changed";
        }
    return ::testing::AssertionSuccess();
}

std::vector<uint8_t> snapshotComposition() {
    const Surface& c = graphicsSession().screen.composition;
    std::vector<uint8_t> out(size_t(c.width()) * c.height() * 3);
    for (int y = 0; y < c.height(); ++y) std::memcpy(&out[size_t(y) * c.width() * 3], c.row(y), c.width() * 3);
    return out;
}

TEST_F(SpriteSceneTest, AChangeToOneSmallSpriteRecomposesOnlyItsRectangle) {
    solid("r.bmp", 16, 16, kRed);
    solid("big.bmp", 200, 200, kGreen);
    run("lsp 3,\":c;r.bmp\",100,100:lsp 4,\":c;big.bmp\",300,200");
    // A rotated, additive sprite across the small one's area.
    run("lsp2add 0,\":c;r.bmp\",110,110,300,300,20:print 1");
    // Scribble over the composition: only the changed rectangle is rebuilt.
    graphicsSession().screen.composition.fillRect(0, 0, 640, 480, 0x00FF00FF);
    std::vector<uint8_t> before = snapshotComposition();
    run("msp 3,4,0");
    ClipRect d = graphicsRun().scene.dirty;
    EXPECT_TRUE(dirtyIs(100, 100, 121, 117));
    run("print 1");
    EXPECT_TRUE(onlyInside(before, d));
    // Rebuilt: the old place shows the background under the additive red.
    Bgr p = pattern(101, 101);
    EXPECT_EQ(composed(101, 101), (Bgr{p[0], p[1], 255}));
    EXPECT_EQ(shown(119, 101)[2], 255);
    // The display shows the rebuilt rectangle, and nothing else was touched.
    EXPECT_EQ(shown(400, 300), kGreen);
    // A cell change of a small animated sprite, through the animation step.
    run("lsp 5,\":a/4,100,0;walk.bmp\",500,20:print 1");
    graphicsSession().screen.composition.fillRect(0, 0, 640, 480, 0x00FF00FF);
    before = snapshotComposition();
    animateCells(graphicsSession().sprites.plain[5].picture.animStart + 101);
    EXPECT_EQ(graphicsSession().sprites.plain[5].picture.cell, 1);
    EXPECT_TRUE(onlyInside(before, ClipRect{500, 20, 533, 53}));
    EXPECT_EQ(shown(500, 20), cellColour(1));
}

}  // namespace
