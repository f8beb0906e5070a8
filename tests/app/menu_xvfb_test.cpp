// The menu bar, full screen, the close question and scaling in a real window
// under a virtual X server, driven with xdotool and checked on screenshots.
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

// A game folder, a probe script run beside the engine, and what they left.
class MenuXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveXvfbTools(true)) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick missing";
        dir_ = fs::temp_directory_path() /
               ("orvane_menu_xvfb_" + std::to_string(::getpid()) + "_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "game");
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // Runs the engine on `script` with `args`; `probe` is shell run once the
    // window (id in $id) is visible, with the waits of support/xvfb_probe.h
    // and `shot NAME` for a screenshot. $out is the folder for results.
    // Returns the engine's exit status.
    int run(const std::string& script, const std::string& args, const std::string& probe) {
        std::ofstream(dir_ / "game" / "0.txt", std::ios::binary) << script;
        XvfbRun run;
        run.folder = dir_.string();
        run.caption = "MenuProbe";
        run.engineArgs = args + " --dump-vars \"$out/vars\"";
        return runInXvfb(run, "shot() { import -window \"$id\" \"$out/$1\"; }\n"
                              // An open menu covers the blue picture at (x, y).
                              "menu_open() { not_color \"$id\" \"$1\" \"$2\" '#336699'; }\n"
                              "menu_closed() { is_color \"$id\" \"$1\" \"$2\" '#336699'; }\n" +
                                  probe);
    }

    plat::PngPicture shot(const std::string& name) {
        plat::PngPicture p;
        EXPECT_TRUE(plat::loadPng((dir_ / name).string(), p, false)) << name << "\n" << readFile(dir_ / "log");
        return p;
    }
    std::string file(const std::string& name) { return readFile(dir_ / name); }

    fs::path dir_;
};

uint32_t rgb(const plat::PngPicture& p, int x, int y) {
    const uint8_t* px = &p.pixels[(static_cast<size_t>(y) * p.width + x) * 3];
    return (uint32_t{px[0]} << 16) | (uint32_t{px[1]} << 8) | px[2];
}

// Mean row of the dark check-mark pixels in the right part of the open
// "文字速度" menu (window x 120..143, y 25..100); -1 when there are none.
double checkMarkRow(const plat::PngPicture& p) {
    double sum = 0;
    int n = 0;
    for (int y = 25; y < 100 && y < p.height; ++y)
        for (int x = 120; x < 144 && x < p.width; ++x)
            if ((rgb(p, x, y) & 0xFFFFFF) < 0x303030) {
                sum += y;
                ++n;
            }
    return n ? sum / n : -1;
}

const char* const kBlueGame = "*define\ncaption \"MenuProbe\"\ngame\n*start\nbg #336699,1\nwait 8000\nmov %1,7\nend\n";
// Until the blue picture is in the window.
const std::string kBlueShown = "await is_color $id 320 260 '#336699'\n";

TEST_F(MenuXvfb, MenuBarSwitchesTextSpeedAndTheCheckMarkMoves) {
    int status = run(kBlueGame, "",
                     kBlueShown + "shot closed.png\n"
                     "xdotool mousemove --window $id 104 10 click 1; await menu_open 85 30; shot middle.png\n"
                     "xdotool mousemove --window $id 104 71 click 1; await menu_closed 85 30\n"
                     "xdotool mousemove --window $id 104 10 click 1; await menu_open 85 30; shot fast.png\n"
                     "kill $pid");
    (void)status;
    plat::PngPicture closed = shot("closed.png"), middle = shot("middle.png"), fast = shot("fast.png");
    ASSERT_EQ(closed.width, 640);
    ASSERT_EQ(closed.height, 500);
    // The bar takes the top 20 pixels; the picture lies whole below it.
    EXPECT_NE(rgb(closed, 5, 19), 0x336699u);
    for (auto [x, y] : {std::pair{0, 20}, {639, 20}, {0, 499}, {639, 499}, {320, 260}})
        EXPECT_EQ(rgb(closed, x, y), 0x336699u) << x << "," << y;
    double before = checkMarkRow(middle), after = checkMarkRow(fast);
    EXPECT_NEAR(before, 53, 6) << "普通 checked";
    EXPECT_NEAR(after, 71, 6) << "高速 checked";
}

TEST_F(MenuXvfb, AltEnterGoesFullScreenAndBackToTheCentredWindow) {
    // The game waits for a click, which ends it once the checks are done.
    const char* game = "*define\ncaption \"MenuProbe\"\ngame\n*start\nbg #336699,1\nclick\nmov %1,7\nend\n";
    int status = run(game, "",
                     kBlueShown + "xdotool mousemove 640 600; xdotool key alt+Return\n"
                     "await geometry_has 'Geometry: 1280x1024'\n"
                     "xdotool mousemove 640 620\n"
                     // The picture scaled into the screen, the menu bar hidden.
                     "await is_color $id 640 40 '#336699'; await is_color $id 640 10 '#000000'\n"
                     "xdotool getwindowgeometry $id > \"$out/full\"; shot full.png\n"
                     "xdotool mousemove 640 5; await not_color $id 1000 10 '#000000'; shot fullmenu.png\n"
                     "xdotool mousemove 640 600; xdotool key alt+Return\n"
                     "await geometry_has 'Position: 320,262' 'Geometry: 640x500'; await menu_closed 30 105\n"
                     "xdotool getwindowgeometry $id > \"$out/window\"; shot window.png\n"
                     "xdotool mousemove --window $id 20 10 click 1; await menu_open 30 105\n"
                     "xdotool mousemove --window $id 30 93 click 1\n"
                     // Until the box shows in the window, the picture dimmed behind it.
                     // (the open menu's highlight stands there first: wait for the dim blue).
                     "dimmed() { c=$(color_at $id 30 105); [ -n \"$c\" ] || return 1;\n"
                     "  b=$(printf '%d' 0x$(echo $c | cut -c6-7)); [ $b -lt 153 ] && [ $b -gt 0 ]; }\n"
                     "await dimmed; sleep 0.2; shot question.png\n"
                     // The question's 否 button, right of the middle of the window.
                     "xdotool mousemove --window $id 386 279 click 1; await is_color $id 30 105 '#336699'\n"
                     "shown MenuProbe && echo \"$id\" > \"$out/after\"\n"
                     "xdotool mousemove --window $id 320 300 click 1");
    EXPECT_NE(file("full").find("Geometry: 1280x1024"), std::string::npos) << file("full");
    EXPECT_NE(file("window").find("Position: 320,262"), std::string::npos) << file("window");
    EXPECT_NE(file("window").find("Geometry: 640x500"), std::string::npos) << file("window");
    plat::PngPicture full = shot("full.png"), menu = shot("fullmenu.png");
    // 4:3 in 5:4: scaled to 1280 x 960, black bars of 32 rows above and below.
    EXPECT_EQ(rgb(full, 640, 10), 0u);
    EXPECT_EQ(rgb(full, 640, 1010), 0u);
    EXPECT_EQ(rgb(full, 640, 40), 0x336699u);
    EXPECT_NE(rgb(menu, 1000, 10), 0u) << "the menu bar shows at the top";
    // The close question from 系统 / 结束 (question.png), drawn in the window
    // over the dimmed picture, answered "no": the game went on, and the click
    // ended it.
    plat::PngPicture question = shot("question.png");
    const uint32_t dimmed = rgb(question, 30, 105);
    EXPECT_LT(dimmed & 0xFF, 0x99u) << std::hex << dimmed;
    EXPECT_NE(dimmed & 0xFF, 0u) << "dimmed, not black";
    const uint32_t face = rgb(question, 320, 230);
    EXPECT_TRUE((face >> 16) >= 0xF0 && (face & 0xFF) >= 0xF0) << "the box's light face in the middle: " << std::hex << face;
    EXPECT_FALSE(file("after").empty()) << "window still there";
    EXPECT_EQ(status, 0);
    EXPECT_NE(file("vars").find("%1=7"), std::string::npos) << file("vars");
}

TEST_F(MenuXvfb, ScaleTwoIsPixelExactAndClicksMapBack) {
    fs::path picture = dir_ / "game" / "p.bmp";
    std::string make = "/usr/bin/convert -size 640x480 -seed 7 plasma:fractal -type TrueColor BMP3:'" +
                       picture.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    int status = run("*define\ncaption \"MenuProbe\"\ngame\n*start\nbg \"p.bmp\",1\nclick\ngetmousepos %1,%2\nend\n",
                     "--scale 2",
                     // Until the window shows the picture's middle pixel, doubled.
                     "want=$(/usr/bin/convert \"$out/game/p.bmp\" -crop 1x1+320+240 -depth 8 txt:- | "
                     "grep -o '#[0-9A-F]\\{6\\}')\n"
                     "await is_color $id 640 500 \"$want\"\n"
                     "shot scaled.png\n"
                     "xdotool mousemove --window $id 247 175 click 1");
    EXPECT_EQ(status, 0);
    plat::PngPicture scaled = shot("scaled.png");
    std::string toPng = "/usr/bin/convert '" + picture.string() + "' '" + (dir_ / "p.png").string() + "'";
    ASSERT_EQ(std::system(toPng.c_str()), 0);
    plat::PngPicture source = shot("p.png");
    ASSERT_EQ(scaled.width, 1280);
    ASSERT_EQ(scaled.height, 980);
    int wrong = 0;
    for (int y = 0; y < 480 && wrong < 5; ++y)
        for (int x = 0; x < 640 && wrong < 5; ++x)
            for (auto [dx, dy] : {std::pair{0, 0}, {1, 1}})
                if (rgb(scaled, 2 * x + dx, 20 + 2 * y + dy) != rgb(source, x, y)) {
                    ADD_FAILURE() << "pixel " << x << "," << y;
                    ++wrong;
                }
    // Window (247, 175) is picture pixel (123, 77).
    EXPECT_NE(file("vars").find("%1=123"), std::string::npos) << file("vars");
    EXPECT_NE(file("vars").find("%2=77"), std::string::npos) << file("vars");
    // --scale is not the player's choice: nothing was remembered.
    EXPECT_FALSE(fs::exists(dir_ / "config" / "orvane" / "display.ini"));
}

TEST_F(MenuXvfb, TheScaleMenuResizesTheWindowAndIsRemembered) {
    run(kBlueGame, "",
        kBlueShown + "xdotool mousemove --window $id 337 10 click 1; await menu_open 340 100\n"
        "xdotool mousemove --window $id 340 53 click 1\n"
        "await geometry_has 'Geometry: 1280x980'; await grep -qsx scale=2 \"$out/config/orvane/display.ini\"\n"
        "xdotool getwindowgeometry $id > \"$out/scaled\"\n"
        "kill -KILL $pid");
    EXPECT_NE(file("scaled").find("Geometry: 1280x980"), std::string::npos) << file("scaled");
    EXPECT_EQ(file("config/orvane/display.ini"), "scale=2\n");
    // The next start takes the remembered choice.
    run(kBlueGame, "",
        "await geometry_has 'Geometry: 1280x980'\n"
        "xdotool getwindowgeometry $id > \"$out/again\"\nkill -KILL $pid");
    EXPECT_NE(file("again").find("Geometry: 1280x980"), std::string::npos) << file("again");
}

// After --scale the menu still changes the factor (for this run only); a
// factor that does not fit the desktop (3x of 640 x 480 on 1280 x 1024) is
// grey and cannot be chosen.
TEST_F(MenuXvfb, TheScaleMenuOverridesTheOptionAndGreysWhatDoesNotFit) {
    run(kBlueGame, "--scale 1",
        kBlueShown + "xdotool mousemove --window $id 337 10 click 1; await menu_open 340 100\n"
        "xdotool mousemove --window $id 340 53 click 1\n"
        "await geometry_has 'Geometry: 1280x980'\n"
        "xdotool mousemove --window $id 337 10 click 1; await menu_open 340 100; shot scale.png\n"
        "xdotool mousemove --window $id 340 75 click 1; sleep 1\n"
        "xdotool getwindowgeometry $id > \"$out/scaled\"\n"
        "kill -KILL $pid");
    EXPECT_NE(file("scaled").find("Geometry: 1280x980"), std::string::npos) << file("scaled") << file("log");
    EXPECT_FALSE(fs::exists(dir_ / "config/orvane/display.ini")) << "a choice after --scale is not remembered";
}

// Escape closes an open menu, and a click outside an open menu only closes it:
// neither reaches the game, whose click wait then ends on the next click.
TEST_F(MenuXvfb, EscapeAndAClickOutsideCloseAMenuWithoutReachingTheGame) {
    const char* game = "*define\ncaption \"MenuProbe\"\ngame\n*start\nbg #336699,1\nclick\nbg #993366,1\nwait 1500\nend\n";
    int status = run(game, "",
                     kBlueShown + "xdotool mousemove --window $id 104 10 click 1; await menu_open 85 30\n"
                     "xdotool key Escape; await menu_closed 85 30; sleep 0.5\n"
                     "menu_closed 85 30 && echo closed > \"$out/escape\"\n"
                     "xdotool mousemove --window $id 104 10 click 1; await menu_open 85 30\n"
                     "xdotool mousemove --window $id 320 300 click 1; await menu_closed 85 30; sleep 0.5\n"
                     "menu_closed 320 260 && echo blue > \"$out/outside\"\n"
                     "xdotool mousemove --window $id 320 300 click 1; await is_color $id 320 260 '#993366'\n");
    EXPECT_EQ(file("escape"), "closed\n") << file("log");
    EXPECT_EQ(file("outside"), "blue\n") << "the click that closed the menu reached the game\n" << file("log");
    EXPECT_EQ(status, 0) << file("log");
}

// In full screen the menu bar shows with the pointer in the top band or after
// Alt pressed alone, not after Alt+Enter (Alt released after Enter).
TEST_F(MenuXvfb, FullScreenMenuBarOnlyAtTheTopOrAfterAltAlone) {
    int status = run(kBlueGame, "",
                     kBlueShown + "xdotool mousemove 640 600; xdotool keydown alt; sleep 0.1; xdotool key Return\n"
                     "await geometry_has 'Geometry: 1280x1024'; sleep 0.3; xdotool keyup alt; sleep 0.5\n"
                     "is_color root 640 5 '#000000' && echo hidden > \"$out/altenter\"\n"
                     "xdotool mousemove 640 5; await not_color root 640 5 '#000000'; echo shown > \"$out/top\"\n"
                     "xdotool mousemove 640 600; await is_color root 640 5 '#000000'\n"
                     "xdotool key alt; await not_color root 640 5 '#000000'; echo shown > \"$out/alt\"\n"
                     "xdotool mousemove 640 610; await is_color root 640 5 '#000000'\n"
                     "kill -KILL $pid");
    EXPECT_EQ(file("altenter"), "hidden\n") << file("log");
    EXPECT_EQ(file("top"), "shown\n") << file("log");
    EXPECT_EQ(file("alt"), "shown\n") << file("log");
    (void)status;
}

}  // namespace
