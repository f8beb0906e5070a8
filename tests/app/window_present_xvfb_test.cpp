// The window shows exactly what changed between two pictures, on both
// renderer paths and at scales 1 and 2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "platform/common/png_file.h"
#include "support/files.h"
#include "support/xvfb_probe.h"

namespace fs = std::filesystem;

namespace {

// Returns the pixel as 0xRRGGBB, the form writePicture's colour function uses, so written and
// captured colours can be compared directly.
uint32_t rgb(const plat::PngPicture& p, int x, int y) {
    const uint8_t* px = &p.pixels[(static_cast<size_t>(y) * p.width + x) * 3];
    return (uint32_t{px[0]} << 16) | (uint32_t{px[1]} << 8) | px[2];
}

// The colour depends on x only, so all rows are alike. Being a plain function pointer, the
// parameter takes only lambdas without captures.
void writePicture(const fs::path& path, int w, int h, uint32_t (*colour)(int x)) {
    // Rows are padded to a multiple of four bytes: the single pixel of dot.png needs 3 and gets 4,
    // and 320 pixels take 960 either way.
    const int stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &bits[static_cast<size_t>(y) * stride + x * 3];
            const uint32_t c = colour(x);
            // savePng takes blue first, while loadPng gives red first. Red, 0xFF0000, is stored as
            // 00 00 FF and comes back through rgb as 0xFF0000.
            px[0] = c & 0xFF;
            px[1] = (c >> 8) & 0xFF;
            px[2] = c >> 16;
        }
    ASSERT_TRUE(plat::savePng(path.string(), plat::PictureView{bits.data(), w, h, stride}));
}

// A red pixel on the halves (white left of x = 160), then moved onto the black half.
const char* const kGame =
    ";mode320\n*define\ncaption \"PresentProbe\"\ngame\n*start\nbg \"halves.png\",1\n"
    "caption \"PresentProbe one\"\nclick\n"
    "lsp 1,\":c;dot.png\",100,50\nprint 1\ncaption \"PresentProbe two\"\nclick\n"
    "amsp 1,200,60\nprint 1\ncaption \"PresentProbe three\"\nclick\nend\n";

// One way of running the test. The renderer's name is passed on in ORVANE_RENDERER and the scale
// in --scale.
struct Case {
    const char* renderer;
    int scale;
};

class WindowPresentXvfb : public ::testing::TestWithParam<Case> {};

TEST_P(WindowPresentXvfb, AOnePixelSpriteAppearsAndMovesAndNothingElseChanges) {
    if (!haveXvfbTools(true)) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick missing";
    const Case c = GetParam();
    // The renderer and the scale are part of the name so that the four cases of one process do not
    // share a folder.
    const fs::path dir = fs::temp_directory_path() / ("orvane_present_xvfb_" + std::to_string(::getpid()) + "_" +
                                                      c.renderer + std::to_string(c.scale));
    fs::remove_all(dir);
    fs::create_directories(dir / "game");
    std::ofstream(dir / "game" / "0.txt", std::ios::binary) << kGame;
    writePicture(dir / "game" / "halves.png", 320, 240, [](int x) -> uint32_t { return x < 160 ? 0xFFFFFF : 0; });
    writePicture(dir / "game" / "dot.png", 1, 1, [](int) -> uint32_t { return 0xFF0000; });

    // Script coordinates are multiplied by the scale and moved down by the menu bar's height,
    // which the shell works out as top. At scale 2 the dot at 100,50 is looked for at x 200 and y
    // top + 100.
    const int s = c.scale;
    // The probe waits for each picture by a pixel that only it has, then takes the window.
    auto at = [s](int x, int y) { return std::to_string(x * s) + " $((top + " + std::to_string(y * s) + "))"; };
    XvfbRun run;
    run.folder = dir.string();
    run.caption = "PresentProbe one";
    run.engineArgs = "--scale " + std::to_string(s);
    run.environment = std::string("ORVANE_RENDERER=") + c.renderer;
    // What the window has in height beyond the picture is the menu bar. Each screenshot is taken
    // only after its own pixel has appeared, and only then does a click let the script go on, so
    // no capture can show the picture before it. The last click ends the game.
    const std::string probe =
        "top=$(( $(xdotool getwindowgeometry $id | sed -n 's/.*Geometry: [0-9]*x//p') - " + std::to_string(240 * s) + " ))\n"
        "await is_color $id " + at(10, 10) + " '#FFFFFF'\n"
        "import -window \"$id\" \"$out/one.png\"\n"
        "xdotool mousemove --window $id " + at(10, 200) + " click 1\n"
        "await is_color $id " + at(100, 50) + " '#FF0000'\n"
        "import -window \"$id\" \"$out/two.png\"\n"
        "xdotool click 1\n"
        "await is_color $id " + at(200, 60) + " '#FF0000'\n"
        "import -window \"$id\" \"$out/three.png\"\n"
        "xdotool click 1";
    const int status = runInXvfb(run, probe);
    ASSERT_EQ(status, 0) << readFile(dir / "log");

    plat::PngPicture one, two, three;
    ASSERT_TRUE(plat::loadPng((dir / "one.png").string(), one, false)) << readFile(dir / "log");
    ASSERT_TRUE(plat::loadPng((dir / "two.png").string(), two, false));
    ASSERT_TRUE(plat::loadPng((dir / "three.png").string(), three, false));
    // The sizes must agree before the loop, which uses the same coordinates in all three captures.
    ASSERT_EQ(one.width, 320 * s);
    ASSERT_EQ(two.width, one.width);
    ASSERT_EQ(three.width, one.width);
    ASSERT_EQ(two.height, one.height);
    ASSERT_EQ(three.height, one.height);
    // The same menu bar height as in the probe, this time taken from the captured picture.
    const int top = one.height - 240 * s;
    // Tells whether a window pixel belongs to the square that one script pixel covers. At scale 2,
    // script x 100 is window x 200 and 201.
    auto inDot = [&](int x, int y, int dx, int dy) {
        return x >= dx * s && x < (dx + 1) * s && y >= top + dy * s && y < top + (dy + 1) * s;
    };
    for (int y = 0; y < one.height; ++y)
        for (int x = 0; x < one.width; ++x) {
            const bool first = inDot(x, y, 100, 50), second = inDot(x, y, 200, 60);
            // Both later captures are compared with the first one. In the third, the dot's old
            // place must therefore be white again, so a renderer that redraws only the new place
            // fails. The loop covers the menu bar as well.
            ASSERT_EQ(rgb(two, x, y), first ? 0xFF0000u : rgb(one, x, y)) << "second picture, first differing pixel " << x << "," << y;
            ASSERT_EQ(rgb(three, x, y), second ? 0xFF0000u : rgb(one, x, y)) << "third picture, first differing pixel " << x << "," << y;
        }
    // The picture itself, not only its changes: white and black halves.
    EXPECT_EQ(rgb(one, 159 * s, top + 120 * s), 0xFFFFFFu);
    // Together with the check before it, this places the edge between script columns 159 and 160.
    // Without the two, three equally wrong pictures could pass.
    EXPECT_EQ(rgb(one, 160 * s, top + 120 * s), 0u);
    fs::remove_all(dir);
}

// Each renderer runs at both scales, since an area worked out in script pixels could be right at
// scale 1 and wrong at scale 2.
INSTANTIATE_TEST_SUITE_P(Paths, WindowPresentXvfb,
                         ::testing::Values(Case{"software", 1}, Case{"software", 2}, Case{"accelerated", 1},
                                           Case{"accelerated", 2}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // The test's name is built from both values, such as software1. It
                             // has to be unique and may not contain spaces or punctuation.
                             return std::string(info.param.renderer) + std::to_string(info.param.scale);
                         });

}  // namespace
