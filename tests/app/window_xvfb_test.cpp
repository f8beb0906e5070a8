// The real window under a virtual X server: it appears with the game's caption
// and client size, and closes cleanly when the script ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "support/xvfb_probe.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct WindowProbe {
    std::string geometry;
    std::string name;
    int status = -1;
};

WindowProbe probeWindow(const std::string& script, const std::string& caption) {
    fs::path dir = fs::temp_directory_path() /
                   ("orvane_xvfb_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "game");
    std::ofstream(dir / "game" / "0.txt", std::ios::binary) << script;
    XvfbRun run;
    run.folder = dir.string();
    run.caption = caption;
    // The window lives for the script's 1.5 s: one xdotool call reads
    // geometry and name (the last line) at once.
    WindowProbe probe;
    probe.status = runInXvfb(run, "xdotool getwindowgeometry \"$id\" getwindowname \"$id\" > \"$out/window\"\n"
                                  "sed '$d' \"$out/window\" > \"$out/geometry\"; sed -n '$p' \"$out/window\" > \"$out/name\"");
    probe.geometry = readFile(dir / "geometry");
    probe.name = readFile(dir / "name");
    fs::remove_all(dir);
    return probe;
}

TEST(WindowXvfb, OpensWithCaptionAndClientSizeThenClosesCleanly) {
    if (!haveXvfbTools(false)) GTEST_SKIP() << "xvfb-run or xdotool missing";
    struct Case {
        const char* header;
        const char* size;
    } cases[] = {{"", "640x500"}, {";mode800\n", "800x620"}};   // the picture and the 20-pixel menu bar above it
    for (const Case& c : cases) {
        std::string script = std::string(c.header) +
                             "*define\ncaption \"OrvaneProbeWindow\"\ngame\n*start\nwait 1500\nend\n";
        WindowProbe probe = probeWindow(script, "OrvaneProbeWindow");
        EXPECT_NE(probe.geometry.find(std::string("Geometry: ") + c.size), std::string::npos)
            << c.size << ": " << probe.geometry;
        EXPECT_EQ(probe.name, "OrvaneProbeWindow\n");
        EXPECT_EQ(probe.status, 0);
    }
}

}  // namespace
