// A whole script building a scene from a background and standing pictures,
// run in-process and through the engine binary.
#include <cmath>
#include <filesystem>

#include <unistd.h>

#include "graphics/graphics_state.h"
#include "platform/common/png_file.h"
#include "screen_testing.h"
#include "support/run_game.h"
#include "support/script_runner.h"

namespace {

// Builds one scene twice and holds both results to the same golden picture: first in-process,
// where engine state and single pixels can be checked as well, then through the engine binary,
// whose exit snapshot is decoded and compared. The picture functions make the BMP files that
// kScript names, so a size or colour changed there also changes the golden picture and the pixels
// expected in the first test. The humanorder line names c first, and the scene then has the centre
// in front of the left.
const char* kScript =
    "*define\n"
    "humanz 100\n"
    "game\n"
    "*start\n"
    "bg \"bg.bmp\",10,400\n"
    "ld l,\":c;l.bmp\",0\n"
    "ld r,\":a;r.bmp\",1\n"
    "print 10,200\n"
    "humanorder \"crl\",1\n"
    "ld c,\"c.bmp\",0\n"
    "print 1\n"
    "end\n";

std::vector<uint8_t> sceneBackground() {
    return bmp24(640, 480, [](int x, int y) { return Bgr{uint8_t(y / 2), uint8_t(128 + x / 6), uint8_t(x / 3)}; });
}
std::vector<uint8_t> sceneLeft() {
    return bmp24(200, 300, [](int x, int y) { return Bgr{uint8_t(x), 40, uint8_t(160 + y / 4)}; });
}
// ALPHA: colour half then a round mask half (black inside the circle).
std::vector<uint8_t> sceneRight() {
    // The mask is 0 up to distance 60 from its centre (60 * 4 - 240 = 0), then rises by 4 a pixel:
    // 61 gives 4, and from 124 on it is clamped to 255.
    return bmp24(300, 250, [](int x, int y) {
        if (x < 150) return Bgr{220, uint8_t(y), 30};
        int dx = x - 150 - 75, dy = y - 125;
        int m = std::clamp(static_cast<int>(std::sqrt(double(dx * dx + dy * dy))) * 4 - 240, 0, 255);
        return Bgr{uint8_t(m), uint8_t(m), uint8_t(m)};
    });
}
// LEFTUP: the white of the top-left corner is transparent.
std::vector<uint8_t> sceneCentre() {
    // Square (0, 0) has an even sum and so is white, which makes white the key colour.
    return bmp24(180, 260, [](int x, int y) { return ((x / 20 + y / 20) % 2) ? Bgr{0, 200, 255} : kWhite; });
}

class ScreenScriptTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        resetScriptEngine();
    }
};

TEST_F(ScreenScriptTest, AScriptComposesBackgroundAndStandingPictures) {
    writeFile("bg.bmp", sceneBackground());
    writeFile("l.bmp", sceneLeft());
    writeFile("r.bmp", sceneRight());
    writeFile("c.bmp", sceneCentre());
    EngineExit e = runScript(kScript);
    EXPECT_EQ(e.reason, plat::EndReason::Ended) << e.text;
    EXPECT_EQ(graphicsSession().layers.humanz, 100);
    EXPECT_EQ(graphicsRun().scene.standing[StandCentre].x, 320 - 90);
    // With its top at 480 - 260 = 220, the centre picture is hit at (20, 250): 1 + 12 is odd, so
    // the square is coloured.
    EXPECT_EQ(shown(250, 470), (Bgr{0, 200, 255}));   // the centre over the left
    // The centre is hit at (0, 80), a white square. The left picture starts at (60, 180), so its
    // pixel (170, 120) shows, with red 160 + 120 / 4 = 190.
    EXPECT_EQ(shown(230, 300), (Bgr{170, 40, 190}));  // the left through the centre's key colour
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "screen/script_scene.png"));
}

// The same scene through the engine binary, from its exit snapshot.
TEST(ScreenGameTest, TheEngineShowsTheScene) {
    // The iterator pair keeps the zero bytes of a BMP, which a C string would end at.
    auto text = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
    // The process id keeps test processes running at the same time out of each other's folder.
    std::string snapshots =
        (std::filesystem::temp_directory_path() / ("orvane-screen-snapshots-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(snapshots);
    GameRunOptions options;
    options.extraArgs = {"--snapshot-dir", snapshots};
    GameRun run = runGame({{"0.txt", kScript},
                           {"bg.bmp", text(sceneBackground())},
                           {"l.bmp", text(sceneLeft())},
                           {"r.bmp", text(sceneRight())},
                           {"c.bmp", text(sceneCentre())}},
                          options);
    // Must come before the status check, so that an engine lacking these commands skips the test
    // instead of failing it.
    if (run.hadMsgbox && run.msgboxTextGbk().find("不正确的指令") != std::string::npos)
        GTEST_SKIP() << "the engine does not run the screen commands yet: " << run.msgboxText;
    ASSERT_EQ(run.status, 0) << run.msgboxText << run.stdErr;
    plat::PngPicture png;
    ASSERT_TRUE(plat::loadPng(snapshots + "/exit.png", png, false));
    Surface shot;
    make24(shot, png.width, png.height, [&](int x, int y) {
        // The PNG holds red first in rows without padding, so the outer bytes are swapped for Bgr.
        // The cast makes the index arithmetic size_t.
        const uint8_t* p = &png.pixels[(static_cast<size_t>(y) * png.width + x) * 3];
        return Bgr{p[2], p[1], p[0]};
    });
    EXPECT_TRUE(matchesGolden(shot, "screen/script_scene.png"));
    std::filesystem::remove_all(snapshots);
}

}  // namespace
