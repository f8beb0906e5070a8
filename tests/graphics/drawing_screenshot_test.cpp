// The half-tone stretch and the screenshot commands.
#include <filesystem>

#include "graphics/drawing.h"
#include "graphics/graphics_state.h"
#include "sprite_testing.h"

namespace {

class ScreenshotTest : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
    }
    void TearDown() override {
        SpriteTest::TearDown();
    }
    bool exists(const std::string& name) { return std::filesystem::exists(folder + "/" + name); }
    // A BMP written by the engine, read back.
    void readBack(const std::string& name, Surface& out) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(plat::readWholeFile(name, bytes)) << name;
        ASSERT_TRUE(readBmp(out, bytes.data(), bytes.size())) << name;
    }
};

// A one-row picture of grey levels.
void greys(Surface& s, std::initializer_list<int> values) {
    std::vector<int> v(values);
    make24(s, static_cast<int>(v.size()), 1, [&](int x, int) {
        uint8_t g = uint8_t(v[x]);
        return Bgr{g, g, g};
    });
}

TEST(StretchAreaAverage, WeightsEachSourcePixelByTheAreaItCovers) {
    struct Case {
        std::initializer_list<int> source;
        int sx, sw, dw;
        std::vector<int> want;
    } cases[] = {
        {{10, 21}, 0, 2, 1, {16}},                      // (10 + 21) / 2 rounded
        {{30, 60, 90}, 0, 3, 2, {40, 80}},              // (2a + b) / 3, (b + 2c) / 3
        {{50, 200}, 0, 2, 4, {50, 50, 200, 200}},       // enlarged: each pixel twice
        {{10, 20, 30}, 0, 3, 3, {10, 20, 30}},          // same size: copied
        {{90, 90}, -1, 2, 2, {0, 90}},                  // outside the source: black
        {{0, 255, 0, 255, 255}, 0, 5, 2, {102, 204}},   // (0 + 255 + 0 / 2) / 2.5, ...
    };
    for (const Case& c : cases) {
        Surface src, dst;
        greys(src, c.source);
        fill24(dst, static_cast<int>(c.want.size()), 1, {7, 7, 7});
        stretchAreaAverage(dst, 0, 0, c.dw, 1, src, c.sx, 0, c.sw, 1);
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(pixelAt(dst, int(i), 0)[1], c.want[i]) << i;
    }
}

TEST(StretchAreaAverage, TwoDimensionsAndBadRectangles) {
    Surface src, dst;
    // 2 x 2 blocks of 0 / 255 checkers: halving gives their mean everywhere.
    make24(src, 4, 4, [](int x, int y) { return (x + y) % 2 ? Bgr{255, 255, 255} : Bgr{0, 0, 0}; });
    fill24(dst, 2, 2, {1, 1, 1});
    stretchAreaAverage(dst, 0, 0, 2, 2, src, 0, 0, 4, 4);
    EXPECT_EQ(pixelAt(dst, 1, 1), (Bgr{128, 128, 128}));   // 510 / 4 = 127.5 rounds up
    // Destination pixels outside the destination are left out, sizes <= 0 draw nothing.
    fill24(dst, 2, 2, {1, 1, 1});
    stretchAreaAverage(dst, -1, -1, 2, 2, src, 0, 0, 2, 2);
    EXPECT_EQ(pixelAt(dst, 0, 0), (Bgr{0, 0, 0}));   // source (1, 1)
    EXPECT_EQ(pixelAt(dst, 1, 0), (Bgr{1, 1, 1}));
    for (auto [dw, dh, sw, sh] :
         {std::array{0, 2, 2, 2}, {2, -1, 2, 2}, {2, 2, 0, 2}, {2, 2, 2, -5}, {2, 2, 65536, 2}}) {
        stretchAreaAverage(dst, 0, 0, dw, dh, src, 0, 0, sw, sh);
        EXPECT_EQ(pixelAt(dst, 1, 1), (Bgr{1, 1, 1}));
    }
    // A huge rectangle mostly outside the destination: only what is seen is computed.
    stretchAreaAverage(dst, -1000000000, 0, 2000000000, 1, src, 0, 0, 4, 1);
    EXPECT_EQ(pixelAt(dst, 1, 0), (Bgr{0, 0, 0}));   // source x = 2 (0..3 over 2e9 pixels)
    EXPECT_EQ(pixelAt(dst, 1, 1), (Bgr{1, 1, 1}));
    Surface empty;
    stretchAreaAverage(dst, 0, 0, 2, 2, empty, 0, 0, 2, 2);
    stretchAreaAverage(empty, 0, 0, 2, 2, src, 0, 0, 2, 2);
    EXPECT_EQ(pixelAt(dst, 1, 1), (Bgr{1, 1, 1}));
}

TEST_F(ScreenshotTest, ScreenshotIsTheShrunkDisplayWrittenOnce) {
    picture("bg.bmp", 640, 480, pattern);
    run("bg \":c;bg.bmp\",1:getscreenshot 160,120");
    ASSERT_TRUE(graphicsSession().drawing.screenshot.live());
    // Each pixel is the mean of a 4 x 4 block.
    int sum[3] = {};
    for (int y = 40; y < 44; ++y)
        for (int x = 20; x < 24; ++x)
            for (int k = 0; k < 3; ++k) sum[k] += pattern(x, y)[k];
    Bgr want{uint8_t((sum[0] + 8) / 16), uint8_t((sum[1] + 8) / 16), uint8_t((sum[2] + 8) / 16)};
    EXPECT_EQ(pixelAt(graphicsSession().drawing.screenshot, 5, 10), want);
    EXPECT_TRUE(matchesGolden(graphicsSession().drawing.screenshot, "drawing/screenshot_160x120.png"));

    run("savescreenshot \"ss.bmp\"");
    Surface saved;
    readBack("ss.bmp", saved);
    EXPECT_EQ(saved.width(), 160);
    EXPECT_EQ(saved.height(), 120);
    EXPECT_EQ(saved.dib.bitsPerPixel(), 24);
    EXPECT_EQ(pixelAt(saved, 5, 10), want);
    EXPECT_FALSE(graphicsSession().drawing.screenshot.live());
    removeFile("ss.bmp");
    run("savescreenshot \"ss.bmp\"");   // released: nothing to write
    EXPECT_FALSE(exists("ss.bmp"));

    // savescreenshot2 keeps it; deletescreenshot releases it.
    run("getscreenshot 64,48:savescreenshot2 \"a.bmp\":savescreenshot2 \"b.bmp\"");
    EXPECT_TRUE(exists("a.bmp"));
    EXPECT_TRUE(exists("b.bmp"));
    run("deletescreenshot:savescreenshot2 \"c.bmp\"");
    EXPECT_FALSE(exists("c.bmp"));
}

TEST_F(ScreenshotTest, BadSizesAndNamesWriteNothing) {
    for (const char* size : {"0,0", "-5,10", "10,-1", "100000,100000", "32767,32767"}) {
        run(std::string("getscreenshot ") + size + ":savescreenshot \"bad.bmp\"");
        EXPECT_FALSE(graphicsSession().drawing.screenshot.live()) << size;
        EXPECT_FALSE(exists("bad.bmp")) << size;
    }
    const std::string outside = folder + "_outside.bmp";
    for (const std::string& name : {outside, std::string("../x.bmp"), std::string("sub\\..\\..\\x.bmp")}) {
        run("getscreenshot 8,8:savescreenshot \"" + name + "\"");
        EXPECT_FALSE(std::filesystem::exists(outside));
        EXPECT_FALSE(graphicsSession().drawing.screenshot.live());
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder).parent_path() / "x.bmp"));
    // An enlarged screenshot of the whole screen in a folder of the game.
    std::filesystem::create_directory(folder + "/Shots");
    plat::invalidateFileCache();
    run("getscreenshot 1280,960:savescreenshot \"shots\\big.bmp\"");
    EXPECT_TRUE(exists("Shots/big.bmp"));
}

}  // namespace
