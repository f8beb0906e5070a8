// The real window under a virtual X server: it appears with the game's caption
// and client size, and closes cleanly when the script ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "platform/common/png_file.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/xvfb_probe.h"

namespace fs = std::filesystem;

namespace {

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


// The message boxes of the game are drawn in its window over the dimmed
// picture and answered from the keyboard: Return takes the focused button
// (first 是), the arrows move the focus, Escape answers no.
TEST(WindowXvfb, MessageBoxesInTheWindowAnswerTheKeyboard) {
    if (!haveXvfbTools(true)) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick missing";
    fs::path dir = fs::temp_directory_path() / ("orvane_xvfb_box_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "game");
    std::ofstream(dir / "game" / "0.txt", std::ios::binary)
        << "*define\ncaption \"BoxProbe\"\ngame\n*start\nbg #336699,1\nyesnobox %1,\"要保存吗？\",\"确认\"\n"
           "wait 300\nyesnobox %2,\"再来一次？\",\"确认\"\nwait 300\nokcancelbox %3,\"继续？\",\"确认\"\nmov %4,1\nend\n";
    XvfbRun run;
    run.folder = dir.string();
    run.caption = "BoxProbe";
    run.engineArgs = "--dump-vars \"$out/vars\"";
    const std::string probe =
        // The blue picture dimmed (neither blue nor the black before it).
        "boxed() { c=$(color_at \"$id\" 30 105); [ -n \"$c\" ] && [ \"$c\" != '#336699' ] && [ \"$c\" != '#000000' ]; }\n"
        "clear() { is_color \"$id\" 30 105 '#336699'; }\n"
        "await boxed; import -window \"$id\" \"$out/box.png\"; xdotool key Return; await clear\n"
        "await boxed; xdotool key Right; sleep 0.2; xdotool key Return; await clear\n"
        "await boxed; xdotool key Escape\n";
    const int status = runInXvfb(run, probe);
    const std::string vars = readFile(dir / "vars");
    EXPECT_EQ(vars, "%1=1\n%4=1\n") << readFile(dir / "log");
    plat::PngPicture box;
    ASSERT_TRUE(plat::loadPng((dir / "box.png").string(), box, false));
    auto rgb = [&](int x, int y) {
        const uint8_t* p = &box.pixels[(static_cast<size_t>(y) * box.width + x) * 3];
        return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    };
    EXPECT_NE(rgb(30, 105), 0x336699u) << "the picture is dimmed behind the box";
    EXPECT_NE(rgb(30, 105), 0u);
    EXPECT_EQ(status, 0) << readFile(dir / "log");
    if (!HasFailure()) fs::remove_all(dir);
}


// A box before any window of the game (a second instance refused) is drawn in
// a small window of its own, titled as the box for the window manager, and
// closed with Return; the refused instance exits 1.
TEST(WindowXvfb, ABoxBeforeTheWindowHasItsOwnTitledWindow) {
    if (!haveXvfbTools(false) || !haveWindowManager()) GTEST_SKIP() << "xvfb-run, xdotool, openbox or xprop missing";
    fs::path dir = fs::temp_directory_path() / ("orvane_xvfb_startbox_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "game");
    std::ofstream(dir / "game" / "0.txt", std::ios::binary)
        << "*define\ncaption \"FirstProbe\"\ngame\n*start\nwait 60000\nend\n";
    XvfbRun run;
    run.folder = dir.string();
    run.caption = "FirstProbe";
    run.windowManager = true;
    const std::string probe = plat::gbkToUtf8(
        "first=$id\n" + std::string("'") + ORVANE_BIN + "' \"$out/game\" & second=$!\n"
        "await shown 启动错误; xprop -id \"$id\" WM_NAME _NET_WM_NAME > \"$out/props\"\n"
        "xdotool windowactivate --sync \"$id\" key Return\n"
        "wait $second; echo $? > \"$out/second\"\n"
        "kill $pid\n");
    runInXvfb(run, probe);
    const std::string props = readFile(dir / "props");
    EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \"" + plat::gbkToUtf8("启动错误") + "\""), std::string::npos)
        << props << readFile(dir / "log");
    EXPECT_NE(props.find("WM_NAME(UTF-8) = \"" + plat::gbkToUtf8("启动错误") + "\""), std::string::npos) << props;
    EXPECT_EQ(readFile(dir / "second"), "1\n") << readFile(dir / "log");
    if (!HasFailure()) fs::remove_all(dir);
}


// A window run on a game folder that does not exist tells the player in a box
// (a desktop launcher shows no terminal) and exits 1 once it is closed.
TEST(WindowXvfb, AMissingGameFolderShowsABox) {
    if (!haveXvfbTools(false)) GTEST_SKIP() << "xvfb-run or xdotool missing";
    fs::path dir = fs::temp_directory_path() / ("orvane_xvfb_nofolder_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);   // no game/ in it
    XvfbRun run;
    run.folder = dir.string();
    run.caption = plat::gbkToUtf8("启动错误");
    // Without a window manager the keys go to the window under the pointer.
    const int status = runInXvfb(run, "xdotool mousemove --window \"$id\" 240 100 key Return\n");
    EXPECT_EQ(status, 1) << readFile(dir / "log");
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
