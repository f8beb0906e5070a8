// The real window under a virtual X server: it appears with the game's caption
// and client size, and closes cleanly when the script ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "platform/platform.h"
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


// Under a window manager and without a locale in the environment, both the
// legacy WM_NAME and _NET_WM_NAME follow every caption, in readable text.
TEST(WindowXvfb, EveryCaptionReachesBothTitlePropertiesUnderAWindowManager) {
    if (!haveXvfbTools(false) || !haveWindowManager()) GTEST_SKIP() << "xvfb-run, xdotool, openbox or xprop missing";
    fs::path dir = fs::temp_directory_path() / ("orvane_xvfb_caption_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "game");
    std::ofstream(dir / "game" / "0.txt", std::ios::binary)
        << "*define\ncaption \"CaptionProbe 一\"\ngame\n*start\nclick\ncaption \"CaptionProbe 二\"\nclick\n"
           "caption \"CaptionProbe 三\"\nwait 1500\nend\n";
    XvfbRun run;
    run.folder = dir.string();
    run.caption = "CaptionProbe";
    run.windowManager = true;
    run.environment = "env -u LANG -u LC_ALL -u LC_CTYPE -u LANGUAGE";
    // xprop decodes the properties into the probe's UTF-8 locale.
    const std::string probe =
        "props() { xprop -id \"$id\" WM_NAME _NET_WM_NAME; }\n"
        "has() { props | grep -c \"CaptionProbe $1\" | grep -qx 2; }\n"
        // A click before the engine waits is thrown away: click until the caption changes.
        "click_to() { xdotool mousemove --window \"$id\" 300 300 click 1; sleep 0.3; has \"$1\"; }\n"
        "await has 一; props >> \"$out/props\"\n"
        "await click_to 二; props >> \"$out/props\"\n"
        "await click_to 三; props >> \"$out/props\"\n";
    const int status = runInXvfb(run, plat::gbkToUtf8(probe));
    const std::string props = readFile(dir / "props");
    for (const char* n : {"一", "二", "三"}) {
        const std::string wanted = plat::gbkToUtf8(std::string("CaptionProbe ") + n);
        for (const char* property : {"WM_NAME(", "_NET_WM_NAME("}) {
            const std::string line = std::string(property);
            size_t at = 0;
            bool found = false;
            while ((at = props.find(line, at)) != std::string::npos) {
                const size_t eol = props.find('\n', at);
                if (props.substr(at, eol - at).find(wanted) != std::string::npos && (at == 0 || props[at - 1] == '\n'))
                    found = true;
                at = eol;
            }
            EXPECT_TRUE(found) << property << " " << wanted << "\n" << props << readFile(dir / "log");
        }
    }
    EXPECT_EQ(status, 0) << readFile(dir / "log");
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
