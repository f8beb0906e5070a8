// Text in the real window under a virtual X server: a page appears character
// by character, a click advances it, and a held Ctrl skips the rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <string>

#include "platform/common/png_file.h"
#include "support/files.h"
#include "support/xvfb_probe.h"

namespace fs = std::filesystem;

namespace {

// Bright pixels (text) below the menu bar strip at the top of the window.
int litPixels(const fs::path& png) {
    plat::PngPicture p;
    if (!plat::loadPng(png.string(), p, false)) return -1;
    int lit = 0;
    for (int y = 30; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* px = &p.pixels[(static_cast<size_t>(y) * p.width + x) * 3];
            if (px[0] > 160 && px[1] > 160 && px[2] > 160) ++lit;
        }
    return lit;
}

TEST(TextXvfb, PageAppearsCharacterByCharacterClickAdvancesCtrlSkips) {
    if (!haveXvfbTools(true)) GTEST_SKIP() << "xvfb-run, xdotool or import missing";
    fs::path dir = fs::temp_directory_path() / ("orvane_text_xvfb_" + std::to_string(std::random_device{}()));
    fs::remove_all(dir);
    fs::create_directories(dir / "game");
    // 30 pages of 23 characters at 80 ms each, every page ending in a page wait.
    std::string script = "*define\ncaption \"OrvaneTextProbe\"\ngame\n*start\n"
                         "setwindow 20,20,20,10,24,24,0,4,80,1,0,#ffffff,0,0,639,479\n";
    for (int i = 0; i < 30; ++i) script += "这一行的文字会一个一个地出现在窗口里面，对吗。\\\n";
    script += "end\n";
    std::ofstream(dir / "game" / "0.txt", std::ios::binary) << script;
    XvfbRun run;
    run.folder = dir.string();
    run.caption = "OrvaneTextProbe";
    run.screen = "800x600x24";
    // `lit NAME CROP` / `unlit NAME CROP`: a screenshot, saved as NAME, has
    // text inside CROP / has none. The page's last character, the full stop,
    // is the third in the second row.
    runInXvfb(run, "band() { import -window \"$id\" \"$out/$1\" && /usr/bin/convert \"$out/$1\" -crop $2 "
                   "-colorspace Gray -threshold 70% -format '%[fx:mean]' info:; }\n"
                   "lit() { m=$(band \"$@\") && [ \"$m\" != 0 ]; }\n"
                   "unlit() { m=$(band \"$@\") && [ \"$m\" = 0 ]; }\n"
                   "xdotool mousemove --window \"$id\" 300 300\n"
                   // The first screenshot with any text in the band below the menu bar.
                   "await lit early.png 640x60+0+30\n"
                   "await lit full.png 24x24+68+68\n"
                   "xdotool click 1\n"
                   // The next page has begun once the full stop is gone.
                   "await unlit next.png 24x24+68+68\n"
                   "xdotool keydown ctrl\n"
                   "await_exit 15\n"
                   "xdotool keyup ctrl\n"
                   "kill -0 $pid 2>/dev/null && { echo running > \"$out/status\"; kill $pid; }");

    const int early = litPixels(dir / "early.png"), full = litPixels(dir / "full.png"),
              next = litPixels(dir / "next.png");
    // Part of the first page, then all of it; after the click the second page
    // starts again with fewer characters.
    EXPECT_GT(early, 0);
    EXPECT_GT(full, early * 3 / 2) << "early " << early << ", full " << full;
    EXPECT_LT(next, full) << "next " << next << ", full " << full;
    // Held Ctrl skipped the 29 remaining pages (about 29 s of text and waits) in
    // well under 15 s, and the script ended normally.
    EXPECT_EQ(readFile(dir / "status"), "0\n");
    fs::remove_all(dir);
}

}  // namespace
