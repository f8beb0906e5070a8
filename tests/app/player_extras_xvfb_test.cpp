// Smooth scaling and screenshots in a real window under a virtual X server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "platform/common/png_file.h"
#include "support/xvfb_probe.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so this can be used in a failure message
// even when no log was written.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// loadPng's pixels are three bytes each, red first, with no padding between rows. The result reads
// as 0xRRGGBB. x and y must lie inside the picture, as nothing here checks them.
uint32_t rgb(const plat::PngPicture& p, int x, int y) {
    const uint8_t* px = &p.pixels[(static_cast<size_t>(y) * p.width + x) * 3];
    return (uint32_t{px[0]} << 16) | (uint32_t{px[1]} << 8) | px[2];
}

// 320 x 240: white left of x = 160, black from there.
void writeHalves(const fs::path& path) {
    // Rows are padded to a multiple of four bytes. At 320 pixels a row is 960 bytes and needs no
    // padding.
    const int w = 320, h = 240, stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 160; ++x)
            for (int c = 0; c < 3; ++c) bits[static_cast<size_t>(y) * stride + x * 3 + c] = 255;
    // An ASSERT in a helper leaves only the helper. The test is marked as failed but goes on.
    ASSERT_TRUE(plat::savePng(path.string(), plat::PictureView{bits.data(), w, h, stride}));
}

// The click wait keeps the picture on screen until the probe has looked at it, and the probe's
// click then lets the script end. The caption must be the one given to XvfbRun.
const char* const kHalvesGame =
    ";mode320\n*define\ncaption \"ExtrasProbe\"\ngame\n*start\nbg \"halves.png\",1\nclick\nend\n";

class PlayerExtrasXvfb : public ::testing::Test {
protected:
    // The game folder is built anew for each test. A skip here also keeps the test's body from
    // running.
    void SetUp() override {
        if (!haveXvfbTools(true)) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick missing";
        dir_ = fs::temp_directory_path() /
               ("orvane_extras_xvfb_" + std::to_string(::getpid()) + "_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "game");
        std::ofstream(dir_ / "game" / "0.txt", std::ios::binary) << kHalvesGame;
        writeHalves(dir_ / "game" / "halves.png");
    }
    void TearDown() override {
        // After a failure the folder stays, with its log and pictures, and setting KEEP in the
        // environment keeps it after a success too.
        if (!HasFailure() && !std::getenv("KEEP")) fs::remove_all(dir_);
    }

    // Starts the engine on this test's folder and runs the probe, a shell script, beside it. The
    // result is the status from runInXvfb.
    int run(const std::string& args, const std::string& environment, const std::string& probe) {
        XvfbRun run;
        run.folder = dir_.string();
        run.caption = "ExtrasProbe";
        run.engineArgs = args;
        run.environment = environment;
        return runInXvfb(run, probe);
    }

    // The window at scale 3 (960 x 740 with the menu bar) once the picture is in it.
    plat::PngPicture scaledWindow(bool smooth) {
        fs::create_directories(dir_ / "config" / "orvane");
        // Smoothing is set through the settings file and not by an argument, which is what shows
        // that it is remembered. Opening the file empties it, so a second call in the same test
        // does not inherit the first one's setting.
        std::ofstream(dir_ / "config" / "orvane" / "display.ini") << (smooth ? "smooth=1\n" : "");
        run("--scale 3", "",
            "await is_color $id 100 200 '#FFFFFF'\n"
            "import -window \"$id\" \"$out/window.png\"\n"
            "xdotool mousemove --window $id 100 200 click 1");
        plat::PngPicture p;
        EXPECT_TRUE(plat::loadPng((dir_ / "window.png").string(), p, false)) << readFile(dir_ / "log");
        return p;
    }

    fs::path dir_;
};

TEST_F(PlayerExtrasXvfb, SmoothScalingDiffersAtAScaledPixelsEdgeOnlyAndIsRemembered) {
    plat::PngPicture sharp = scaledWindow(false), smooth = scaledWindow(true);
    ASSERT_EQ(sharp.width, 960);
    ASSERT_EQ(smooth.width, 960);
    // The menu bar takes 20 rows and each picture row three. Row 120 starts at 20 + 360 = 380, and
    // its middle is 381.
    const int y = 20 + 3 * 120 + 1;   // the middle row of picture row 120
    // Picture pixel 159 covers window columns 477..479 and 160 covers 480..482.
    EXPECT_EQ(rgb(sharp, 479, y), 0xFFFFFFu);
    EXPECT_EQ(rgb(sharp, 480, y), 0u);
    // The centre of a scaled pixel coincides with the centre of its source pixel, so smoothing has
    // nothing to mix in there.
    for (int x : {478, 481}) EXPECT_EQ(rgb(smooth, x, y), rgb(sharp, x, y)) << "centre of a scaled pixel: " << x;
    for (int x : {479, 480}) {
        // A mix of black and white has three equal channels, so the lowest byte is enough. A value
        // of 0 or 255 would mean that the edge was not smoothed.
        const uint32_t grey = rgb(smooth, x, y) & 0xFF;
        EXPECT_GT(grey, 0u) << "edge " << x;
        EXPECT_LT(grey, 255u) << "edge " << x;
    }
}

TEST_F(PlayerExtrasXvfb, AScreenshotEqualsTheHeadlessSnapshotOfTheSameMoment) {
    // The window runs at scale 2, yet the sizes checked below are 320 x 240: the screenshot is the
    // game's picture, not the enlarged window. The probe waits for the file to exist before its
    // click ends the game.
    int status = run("--scale 2 --screenshot-key f12", "XDG_PICTURES_DIR=\"$out/pictures\"",
                     "await is_color $id 100 200 '#FFFFFF'\n"
                     "xdotool key --window $id F12\n"
                     "have_shot() { ls \"$out\"/pictures/orvane/game-*.png >/dev/null 2>&1; }\n"
                     "await have_shot\n"
                     "xdotool mousemove --window $id 100 200 click 1");
    EXPECT_EQ(status, 0) << readFile(dir_ / "log");
    fs::path shot;
    // The test takes one screenshot, so the order in which the folder is listed does not matter.
    for (const auto& e : fs::directory_iterator(dir_ / "pictures" / "orvane")) shot = e.path();
    ASSERT_FALSE(shot.empty());
    EXPECT_NE(shot.filename().string().find("game-"), std::string::npos);

    const fs::path snaps = dir_ / "snaps";
    std::string cmd = std::string(ORVANE_BIN) + " --headless --snapshot-dir '" + snaps.string() + "' '" +
                      (dir_ / "game").string() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    plat::PngPicture window, headless;
    ASSERT_TRUE(plat::loadPng(shot.string(), window, false));
    ASSERT_TRUE(plat::loadPng((snaps / "00001.png").string(), headless, false));
    // The sizes are compared first because the loop uses the same x and y for both pictures.
    ASSERT_EQ(window.width, 320);
    ASSERT_EQ(window.height, 240);
    ASSERT_EQ(headless.width, window.width);
    ASSERT_EQ(headless.height, window.height);
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x)
            if (rgb(window, x, y) != rgb(headless, x, y)) {
                // FAIL leaves the test, so a wrong picture gives one message and not one for each
                // pixel.
                FAIL() << "first differing pixel " << x << "," << y;
            }
}

// Without a speech service the text is synthesized into the engine's own
// sound output: SDL's disk audio driver writes what the device played.
TEST_F(PlayerExtrasXvfb, WithoutASpeechServiceThePageIsSpokenThroughTheMixer) {
    // This replaces the script from SetUp. The caption has to stay the same, or the probe would
    // not find the window.
    std::ofstream(dir_ / "game" / "0.txt", std::ios::binary)
        << "*define\ncaption \"ExtrasProbe\"\ngame\n*start\n你好，欢迎。\\\nend\n";
    // The three seconds of sleep let the page be spoken before the click, which ends both the page
    // and the game.
    int status = run("--self-voicing", "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=\"$out/played.raw\"",
                     "sleep 3\nxdotool mousemove --window $id 100 200 click 1");
    EXPECT_EQ(status, 0) << readFile(dir_ / "log");
    const std::string played = readFile(dir_ / "played.raw");
    int peak = 0;
    size_t loud = 0;
    for (size_t i = 0; i + 1 < played.size(); i += 2) {
        // The samples are signed 16-bit, low byte first: 0x18 0xFC is 0xFC18, or -1000. Without
        // the casts to uint8_t, a low byte of 0x80 or more could be sign-extended and spoil the
        // high byte.
        const int s = static_cast<int16_t>(static_cast<uint8_t>(played[i]) | static_cast<uint8_t>(played[i + 1]) << 8);
        peak = std::max(peak, std::abs(s));
        if (std::abs(s) > 500) ++loud;
    }
    EXPECT_GT(peak, 2000) << played.size() << " bytes played";
    // The peak alone could come from a single crackle. Counting the samples above 500 asks for
    // sound that lasts.
    EXPECT_GT(loud, 44100u / 10) << "a tenth of a second of speech at least";
}

}  // namespace
