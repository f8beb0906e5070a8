// A movie in the real window: its frames over their rectangle while the
// script goes on, the game's picture again after the stop form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "sound/movie_testing.h"
#include "support/files.h"
#include "support/xvfb_probe.h"

namespace fs = std::filesystem;

namespace {

TEST(MovieXvfb, FramesShowInTheRectangleUntilTheStopForm) {
    if (!haveXvfbTools(false)) GTEST_SKIP() << "xvfb-run or xdotool missing";
    fs::path dir = fs::temp_directory_path() / ("orvane_movie_xvfb_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "game");
    std::ofstream(dir / "game" / "m.avi", std::ios::binary) << counterMovie(64, 48, 20, 10);
    std::ofstream(dir / "game" / "0.txt", std::ios::binary)
        << "*define\ncaption \"OrvaneMovieProbe\"\ngame\n*start\nbg #336699,1\n"
           "movie \"m.avi\",pos,100,50,64,48,loop,async\nwait 3000\nmovie stop\nwait 3000\nend\n";
    XvfbRun run;
    run.folder = dir.string();
    run.caption = "OrvaneMovieProbe";
    // The picture lies below the 20-pixel menu bar.
    int status = runInXvfb(run,
                           "await is_color $id 170 95 '#336699'; await not_color $id 130 95 '#336699'\n"
                           "color_at $id 130 95 > \"$out/inside\"; color_at $id 170 95 > \"$out/outside\"\n"
                           "await is_color $id 130 95 '#336699'\n"
                           "echo stopped > \"$out/stopped\"\n");
    std::string log = readFile(dir / "log");
    EXPECT_EQ(status, 0) << log;
    std::string inside = readFile(dir / "inside");
    ASSERT_GE(inside.size(), 7u) << log;
    // A frame of the counter movie: green 200, red + blue 250.
    unsigned value = static_cast<unsigned>(std::strtoul(inside.c_str() + 1, nullptr, 16));
    EXPECT_EQ((value >> 8) & 0xFF, 200u) << inside;
    EXPECT_EQ((value >> 16) + (value & 0xFF), 250u) << inside;
    EXPECT_EQ(readFile(dir / "outside"), "#336699\n");
    EXPECT_EQ(readFile(dir / "stopped"), "stopped\n") << "the stop form brought the picture back";
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
