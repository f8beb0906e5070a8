// The debug window under a virtual X server: it opens below the game window
// with the command in its text field, and its check box stops the script
// after each command with the step box.
#include <gtest/gtest.h>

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

// The debug window's caption 调试窗口 in UTF-8, for the probe.
const std::string kDebugCaption = "\xe8\xb0\x83\xe8\xaf\x95\xe7\xaa\x97\xe5\x8f\xa3";

int numberAfter(const std::string& text, const std::string& key, int which) {
    size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    at += key.size();
    for (int i = 0; i < which; ++i) at = text.find(',', at) + 1;
    return std::atoi(text.c_str() + at);
}

TEST(DebugWindowXvfb, OpensBelowTheGameWindowAndItsBoxStepsTheScript) {
    if (!haveXvfbTools(true)) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick missing";
    fs::path dir = fs::temp_directory_path() / ("orvane_debug_xvfb_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "game");
    std::ofstream(dir / "game" / "0.txt", std::ios::binary)
        << "*define\ncaption \"OrvaneDebugProbe\"\ncreatedebugwindow\ndebuglog 1\ngame\n*start\nbg #336699,1\nwait 4000\n"
           "mov %1,1\nmov %2,2\nend\n";
    XvfbRun run;
    run.folder = dir.string();
    run.caption = "OrvaneDebugProbe";
    // Windows found by _NET_WM_NAME: in a UTF-8 locale the legacy WM_NAME has
    // a type xdotool cannot read. The step box is drawn in the game window
    // over the dimmed picture: the blue background turns neither blue nor black.
    const std::string probe =
        "named() { for w in $(xdotool search --onlyvisible --class orvane 2>/dev/null); do\n"
        "  xprop -id $w _NET_WM_NAME 2>/dev/null | grep -qF -- \"$1\" && echo $w; done; }\n"
        "has_named() { [ -n \"$(named \"$1\")\" ]; }\n"
        "boxed() { c=$(color_at \"$id\" 30 105); [ -n \"$c\" ] && [ \"$c\" != '#336699' ] && [ \"$c\" != '#000000' ]; }\n"
        "await has_named '" + kDebugCaption + "'\n"
        "dbg=$(named '" + kDebugCaption + "' | head -1)\n"
        "xdotool getwindowgeometry $id > \"$out/main\"; xdotool getwindowgeometry $dbg > \"$out/dbg\"\n"
        "await grep -q 'wait 4000' \"$out/game/debuglog.txt\"\n"
        "sleep 0.3; import -window $dbg \"$out/dbg.png\"\n"
        "xdotool mousemove --window $dbg 17 111 click 1\n"
        // The step box after wait: mov %1,1 is not run while it stands.
        "await boxed\n"
        "import -window root \"$out/box.png\"\n"
        "sleep 1; grep -c 'mov %1,1' \"$out/game/debuglog.txt\" > \"$out/before\"\n"
        "while kill -0 $pid 2>/dev/null; do\n"
        "  if boxed; then\n"
        "    echo box >> \"$out/boxes\"; xdotool windowfocus $id; sleep 0.1; xdotool key Return\n"
        "    n=0; while boxed && [ $n -lt 40 ]; do sleep 0.05; n=$((n+1)); done\n"
        "  fi; sleep 0.2\n"
        "done\n";
    int status = runInXvfb(run, probe);
    std::string main = readFile(dir / "main"), dbg = readFile(dir / "dbg"), log = readFile(dir / "log");
    EXPECT_EQ(status, 0) << log;
    // Left edges aligned; the top screenHeight + 40 below the game window's
    // top as it stood when the window opened (the menu bar then moved it up
    // by half its height).
    int mainX = numberAfter(main, "Position: ", 0), mainY = numberAfter(main, "Position: ", 1);
    int dbgX = numberAfter(dbg, "Position: ", 0), dbgY = numberAfter(dbg, "Position: ", 1);
    EXPECT_EQ(dbgX, mainX) << main << dbg;
    EXPECT_GE(dbgY - mainY, 480 + 40) << main << dbg;
    EXPECT_LE(dbgY - mainY, 480 + 40 + 20) << main << dbg;
    // The text field shows the command: dark text on the light field.
    plat::PngPicture shot;
    ASSERT_TRUE(plat::loadPng((dir / "dbg.png").string(), shot, false)) << log;
    int dark = 0;
    for (int y = 12; y < 90 && y < shot.height; ++y)
        for (int x = 12; x < 370 && x < shot.width; ++x)
            if (shot.pixels[(static_cast<size_t>(y) * shot.width + x) * 3] < 100) ++dark;
    EXPECT_GT(dark, 50) << "no text in the field";
    EXPECT_EQ(readFile(dir / "before"), "0\n") << "the command after the box ran before it was dismissed";
    std::string boxes = readFile(dir / "boxes");
    EXPECT_GE(std::count(boxes.begin(), boxes.end(), '\n'), 3) << "a box after wait, each mov and end";
    EXPECT_NE(readFile(dir / "game" / "debuglog.txt").find("mov %2,2"), std::string::npos);
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
