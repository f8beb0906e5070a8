// Text in the real window under a virtual X server: a page appears character
// by character, a click advances it, and a held Ctrl skips the rest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <string>

#include "platform/common/png_file.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
    if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null"))
        GTEST_SKIP() << "xvfb-run, xdotool or import missing";
    fs::path dir = fs::temp_directory_path() / ("orvane_text_xvfb_" + std::to_string(std::random_device{}()));
    fs::remove_all(dir);
    fs::create_directories(dir / "game");
    // 30 pages of 25 characters at 80 ms each, every page ending in a page wait.
    std::string script = "*define\ncaption \"OrvaneTextProbe\"\ngame\n*start\n"
                         "setwindow 20,20,20,10,24,24,0,4,80,1,0,#ffffff,0,0,639,479\n";
    for (int i = 0; i < 30; ++i) script += "这一行的文字会一个一个地出现在窗口里面，对吗。\\\n";
    script += "end\n";
    std::ofstream(dir / "game" / "0.txt", std::ios::binary) << script;
    const std::string d = dir.string();
    std::ofstream sh(dir / "probe.sh");
    sh << "export SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME='" << d << "/config'\n"
       << "'" << ORVANE_BIN << "' '" << d << "/game' & pid=$!\n"
       << "for i in $(seq 100); do id=$(xdotool search --onlyvisible --name OrvaneTextProbe 2>/dev/null | head -1); "
          "[ -n \"$id\" ] && break; sleep 0.1; done\n"
       << "xdotool mousemove --window \"$id\" 300 300\n"
       // The first screenshot with any text in the window's band below the menu bar.
       << "for i in $(seq 80); do import -window \"$id\" '" << d << "/early.png'; "
          "v=$(/usr/bin/convert '" << d << "/early.png' -crop 640x60+0+30 -colorspace Gray -threshold 70% "
          "-format '%[fx:mean]' info:); [ \"$v\" != 0 ] && break; sleep 0.05; done\n"
       << "sleep 2.6; import -window \"$id\" '" << d << "/full.png'\n"
       << "xdotool click 1\n"
       << "sleep 0.3; import -window \"$id\" '" << d << "/next.png'\n"
       << "xdotool keydown ctrl\n"
       << "for i in $(seq 150); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
       << "xdotool keyup ctrl\n"
       << "kill -0 $pid 2>/dev/null && { echo running > '" << d << "/status'; kill $pid; }\n"
       << "wait $pid; echo $? >> '" << d << "/status'\n";
    sh.close();
    std::system(("xvfb-run -a -s '-screen 0 800x600x24' sh '" + d + "/probe.sh' >/dev/null 2>&1").c_str());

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
