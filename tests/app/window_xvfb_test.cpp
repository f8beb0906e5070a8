// The real window under a virtual X server: it appears with the game's caption
// and client size, and closes cleanly when the script ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

WindowProbe runInXvfb(const std::string& script, const std::string& caption) {
    fs::path dir = fs::temp_directory_path() /
                   ("orvane_xvfb_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir / "game");
    std::ofstream(dir / "game" / "0.txt", std::ios::binary) << script;
    std::ofstream sh(dir / "probe.sh");
    // X and GL drivers keep allocations until exit: no leak report for this child.
    // A private configuration folder: no remembered window scale.
    sh << "export SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME='" << (dir / "config").string()
       << "'\n"
       << "'" << ORVANE_BIN << "' '" << (dir / "game").string() << "' &\n"
       << "pid=$!\n"
       << "id=\n"
       << "for i in $(seq 100); do id=$(xdotool search --onlyvisible --name '" << caption
       << "' 2>/dev/null | head -1); [ -n \"$id\" ] && break; sleep 0.1; done\n"
       << "xdotool getwindowgeometry \"$id\" > '" << (dir / "geometry").string() << "'\n"
       << "xdotool getwindowname \"$id\" > '" << (dir / "name").string() << "'\n"
       << "wait $pid; echo $? > '" << (dir / "status").string() << "'\n";
    sh.close();
    std::string cmd = "xvfb-run -a -s '-screen 0 1280x1024x24' sh '" + (dir / "probe.sh").string() + "' >/dev/null 2>&1";
    std::system(cmd.c_str());
    WindowProbe probe;
    probe.geometry = readFile(dir / "geometry");
    probe.name = readFile(dir / "name");
    std::string status = readFile(dir / "status");
    if (!status.empty()) probe.status = std::stoi(status);
    fs::remove_all(dir);
    return probe;
}

bool haveXvfb() { return std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null") == 0; }

TEST(WindowXvfb, OpensWithCaptionAndClientSizeThenClosesCleanly) {
    if (!haveXvfb()) GTEST_SKIP() << "xvfb-run or xdotool missing";
    struct Case {
        const char* header;
        const char* size;
    } cases[] = {{"", "640x500"}, {";mode800\n", "800x620"}};   // the picture and the 20-pixel menu bar above it
    for (const Case& c : cases) {
        std::string script = std::string(c.header) +
                             "*define\ncaption \"OrvaneProbeWindow\"\ngame\n*start\nwait 1500\nend\n";
        WindowProbe probe = runInXvfb(script, "OrvaneProbeWindow");
        EXPECT_NE(probe.geometry.find(std::string("Geometry: ") + c.size), std::string::npos)
            << c.size << ": " << probe.geometry;
        EXPECT_EQ(probe.name, "OrvaneProbeWindow\n");
        EXPECT_EQ(probe.status, 0);
    }
}

}  // namespace
