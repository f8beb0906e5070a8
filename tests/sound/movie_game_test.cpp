// Movies and the recorder in whole headless runs: frames in the snapshots,
// click, loop, async and stop, the error boxes, the recorded AVI read back by
// the system's media tools, and damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "graphics/archive.h"
#include "platform/common/png_file.h"
#include "platform/platform.h"
#include "sound/movie_testing.h"
#include "support/files.h"
#include "support/run_game.h"

namespace fs = std::filesystem;

namespace {

// Puts body in the smallest script that runs, ending it with end. The header goes in front of
// *define and must bring its own newline.
std::string game(const std::string& body, const std::string& header = "") {
    return header + "*define\ngame\n*start\n" + body + "\nend\n";
}

// The counter movie: 20 frames of 64 x 48 at 10 per second.
const std::string& movie() {
    // Built once and shared by the tests; one that needs a damaged file changes a copy. Frame k is
    // due at k * 100 ms and the whole lasts 2000 ms, which the timings below rely on.
    static const std::string bytes = counterMovie(64, 48, 20, 10);
    return bytes;
}

uint32_t rgb(const plat::PngPicture& p, int x, int y) {
    const uint8_t* px = p.pixels.data() + (static_cast<size_t>(y) * p.width + x) * 3;
    return static_cast<uint32_t>(px[0] << 16 | px[1] << 8 | px[2]);
}

// The trace lines of kind "movie" as their fields.
std::vector<std::vector<std::string>> movieLines(const GameRun& run) {
    // What the tests read from these fields: start is followed by name, x, y, width and height;
    // end by the reason and a frame count; stop by a frame count; error by the name and the
    // message.
    std::vector<std::vector<std::string>> out;
    for (const TraceEntry& e : run.trace)
        if (e.kind == "movie") out.push_back(e.fields);
    return out;
}

// Runs a game with its snapshots going to a folder of its own, named after process and test so
// that runs side by side don't mix. The destructor deletes the folder, so take the shots while the
// object lives, and don't copy it: the first copy to go would take the folder from the other.
struct SnapshotRun {
    GameRun run;
    fs::path dir;
    SnapshotRun(const std::map<std::string, std::string>& files, GameRunOptions o = {}) {
        dir = fs::temp_directory_path() / ("orvane-movie-snaps-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        o.extraArgs = {"--snapshot-dir", dir.string()};
        run = runGame(files, o);
    }
    ~SnapshotRun() { fs::remove_all(dir); }
    // Snapshots are numbered from 1, one for each click statement in these scripts. A failed load
    // is only recorded, as the ASSERT macros need a void function, so the caller goes on with the
    // picture as it stands.
    plat::PngPicture shot(int n) const {
        char name[16];
        std::snprintf(name, sizeof name, "%05d.png", n);
        plat::PngPicture p;
        EXPECT_TRUE(plat::loadPng((dir / name).string(), p, false)) << name;
        return p;
    }
};

TEST(MovieGame, AsyncFramesAppearInTheirRectangleAtTheirTimes) {
    // Snapshots at 250, 600 and 1050 ms into the movie: frames 2, 6 and 10.
    SnapshotRun r({{"m.avi", movie()},
                   {"0.txt", game("movie \"m.avi\",pos,10,20,64,48,async\nwait 250\nclick\nwait 300\nclick\n"
                                  "wait 400\nclick\nmovie stop")}});
    ASSERT_EQ(r.run.status, 0) << r.run.stdErr;
    // The waits alone add up to 250, 550 and 950 ms; the times above count 50 ms more for each
    // click passed. 600 is the very start of frame 6, so a shot slightly early would show frame 5.
    const int frames[] = {2, 6, 10};
    for (int i = 0; i < 3; ++i) {
        plat::PngPicture p = r.shot(i + 1);
        ASSERT_EQ(p.width, 640);
        int k = frames[i];
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_EQ(rgb(p, 10, 30), counterColour(k));
        // The rectangle's last pixel: 10 + 64 - 1 and 20 + 48 - 1. Columns 9 and 74 and rows 19
        // and 68 below are the first ones outside.
        EXPECT_EQ(rgb(p, 73, 67), counterColour(k));
        // The counter's marks along the top row: k of them.
        EXPECT_EQ(rgb(p, 10 + 4 * (k - 1), 20), 0xFFFFFFu);
        EXPECT_EQ(rgb(p, 10 + 4 * k, 20), counterColour(k));
        // Nothing outside the rectangle.
        EXPECT_EQ(rgb(p, 9, 30), 0u);
        EXPECT_EQ(rgb(p, 74, 30), 0u);
        EXPECT_EQ(rgb(p, 10, 19), 0u);
        EXPECT_EQ(rgb(p, 10, 68), 0u);
    }
    auto lines = movieLines(r.run);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::vector<std::string>{"start", "m.avi", "10", "20", "64", "48"}));
    EXPECT_EQ(lines[1][0], "stop");
}

TEST(MovieGame, WithoutPosTheMovieIsScaledOverTheWholeScreen) {
    SnapshotRun r({{"m.avi", movie()}, {"0.txt", game("movie \"m.avi\",async\nwait 350\nclick\nmovie stop\nclick")}});
    ASSERT_EQ(r.run.status, 0) << r.run.stdErr;
    plat::PngPicture p = r.shot(1);
    // 350 ms falls in frame 3. Each movie pixel covers 10 x 10 on the screen, so y 100 is movie
    // row 10, clear of the marks in the top row.
    for (auto [x, y] : {std::pair{0, 100}, {639, 479}, {320, 240}}) EXPECT_EQ(rgb(p, x, y), counterColour(3));
    // After the stop form the screen shows the picture of the game again.
    EXPECT_EQ(rgb(r.shot(2), 320, 240), 0u);
}

TEST(MovieGame, AClickEndsOnlyASkippableMovie) {
    GameRunOptions o;
    // The first click ends the skippable movie; the second falls about 700 ms into the other one,
    // which must ignore it.
    o.input = "at 800 click\nat 1500 click\n";
    GameRun run = runGame({{"m.avi", movie()}, {"0.txt", game("mpegplay \"m.avi\",1\nmpegplay \"m.avi\",0")}}, o);
    ASSERT_EQ(run.status, 0) << run.stdErr;
    auto lines = movieLines(run);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1][1], "click");
    EXPECT_LT(std::stoi(lines[1][2]), 20);
    EXPECT_EQ(lines[3], (std::vector<std::string>{"end", "ended", "20"}));
    // The unskippable one ran its two seconds.
    int64_t started = 0, ended = 0;
    // Every line overwrites the time of its kind, so the second movie's start and end remain.
    for (const TraceEntry& e : run.trace)
        if (e.kind == "movie") (e.fields[0] == "start" ? started : ended) = e.time;
    EXPECT_GE(ended - started, 2000);
    EXPECT_LT(ended - started, 2150);
}

TEST(MovieGame, LoopRunsUntilAClickAndAnAsyncLoopUntilTheStopForm) {
    GameRunOptions o;
    o.input = "at 3600 click\n";
    GameRun run = runGame({{"m.avi", movie()},
                           {"0.txt", game("movie \"m.avi\",click,loop\nmovie \"m.avi\",loop,async\nmov %1,1\n"
                                          "wait 2600\nmovie stop\nmovie stop")}},
                          o);
    ASSERT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(1), 1) << "the script went on beside the async movie";
    auto lines = movieLines(run);
    // Two starts and two closing lines: the second movie stop finds nothing playing and adds no
    // line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1][1], "click");
    EXPECT_GT(std::stoi(lines[1][2]), 25) << "played past its end";
    ASSERT_EQ(lines[3].size(), 2u);
    EXPECT_EQ(lines[3][0], "stop");
    EXPECT_GT(std::stoi(lines[3][1]), 24) << "the async movie looped";
}

TEST(MovieGame, Mpegplay2StoresWhetherTheMoviePlayed) {
    // A movie claiming 10000 x 10000 pixels: the size fields of its headers.
    std::string huge = movie();
    // The main AVI header holds width and height at 64 and 68, the stream's bitmap header at 176
    // and 180. Both are changed so that they agree, whichever the reader uses. 10 27 00 00 is
    // 0x2710, 10000, low byte first.
    for (size_t at : {size_t{64}, size_t{68}, size_t{176}, size_t{180}}) {
        huge[at] = '\x10';
        huge[at + 1] = '\x27';
        huge[at + 2] = huge[at + 3] = 0;
    }
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0,
                                0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    GameRun run = runGame({{"m.avi", movie()},
                           {"bad.mpg", "not a movie at all"},
                           {"sound.wav", std::string(wav.begin(), wav.end())},
                           {"huge.avi", huge},
                           {"0.txt", game("mpegplay2 %1,\"m.avi\",0\nmpegplay2 %2,\"bad.mpg\",0\n"
                                          "mov %3,7:mpegplay2 %3,\"sound.wav\",0\nmpegplay2 %4,\"huge.avi\",0\n"
                                          "mov %5,1")}});
    ASSERT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(1), 1);
    EXPECT_EQ(run.num(2), 0);
    // %3 held 7 before the command, so this 0 was stored by it.
    EXPECT_EQ(run.num(3), 0) << "a file without video";
    EXPECT_EQ(run.num(4), 0) << "refused above 8192 x 8192";
    EXPECT_EQ(run.num(5), 1);
    std::vector<std::string> errors;
    for (const auto& l : movieLines(run))
        if (l[0] == "error") errors.push_back(l[1] + ": " + l[2]);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[1], "sound.wav: no video stream");
    EXPECT_NE(errors[2].find("10000x10000"), std::string::npos) << errors[2];
}

TEST(MovieGame, AMovieInAnArchiveIsExtractedAndPlayed) {
    ArchiveMember m;
    m.name = "m.avi";
    m.data.assign(movie().begin(), movie().end());
    m.unpackedSize = static_cast<uint32_t>(m.data.size());
    std::vector<uint8_t> ova = buildOva({m}, 0);
    // No loose m.avi is supplied, so the movie can only come from the archive. The script is
    // written out because ova stands between *define and game, where the helper has no place for
    // it.
    GameRun run = runGame({{"arc.ova", std::string(ova.begin(), ova.end())},
                           {"0.txt", "*define\nova\ngame\n*start\nmpegplay2 %1,\"m.avi\",0\nend\n"}});
    ASSERT_EQ(run.status, 0) << run.msgboxText;
    EXPECT_EQ(run.num(1), 1);
}

TEST(MovieGame, AviAsksForTheDestinationOfItsScreenWidth) {
    // 640 wide: 640 x 480; any other width: 800 x 600.
    for (auto [header, size] : {std::pair{"", "640 480"}, {";mode400\n", "800 600"}, {";mode800\n", "800 600"}}) {
        GameRun run = runGame({{"m.avi", movie()}, {"0.txt", game("avi \"m.avi\",0", header)}});
        ASSERT_EQ(run.status, 0) << run.stdErr;
        auto lines = movieLines(run);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0][4] + " " + lines[0][5], size) << header;
    }
}

struct ErrorCase {
    const char* body;
    const char* title;
    const char* message;   // the start of the box's text
};

TEST(MovieGame, FailuresShowTheirBoxes) {
    const ErrorCase cases[] = {
        {"movie \"m.avi\",bogus", "错误", "movie命令的参数有错误。"},
        {"movie \"m.avi\",async\nmovie sotp", "错误", "movie命令的指定有错误。"},
        {"mpegplay2 1,\"m.avi\",0", "语法错误", "mpegplay2的第一自变量为数字变量。"},
        {"mpegplay \"missing.avi\",0", "读取错误", "无法开启档案missing.avi。"},
        {"avi \"bad.mpg\",1", "AVI Error 1", "Invalid data found when processing input"},
        {"aviwrite 0", "错误", "往AVI档的写入失败。"},
        {"aviwriteopen \"nodir/x.avi\",10,5", "错误", "要写入的AVI档无法打开。"},
        {"aviwriteopen \"r.avi\",0,5", "错误", "要写入的AVI档无法打开。"},
        {"aviwriteopen \"r.avi\",10,5\naviwrite 3\naviwrite 2", "错误", "往AVI档的写入失败。"},
    };
    // Each case needs its own run, since the box ends it with status 1. The misspelt stop form is
    // tried while a movie plays and gets another message than an unknown option; aviwrite 2 after
    // aviwrite 3 shows that frame numbers may not go back.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.body);
        GameRun run = runGame({{"m.avi", movie()}, {"bad.mpg", "junk"}, {"0.txt", game(c.body)}});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.msgboxTitleGbk(), c.title);
        EXPECT_EQ(run.msgboxTextGbk().rfind(c.message, 0), 0u) << run.msgboxText;
    }
    // A stop form while no movie plays does nothing.
    GameRun idle = runGame({{"0.txt", game("movie stop\nmov %1,1")}});
    EXPECT_EQ(idle.num(1), 1) << idle.msgboxText;
}

bool haveMediaTools() { return std::system("command -v ffprobe >/dev/null && command -v ffmpeg >/dev/null") == 0; }

// Returns what the command wrote to its standard output, byte for byte, so raw video with zero
// bytes survives. The exit status is dropped: a failed command shows only in output that is short
// or empty, which the callers check.
std::string runCommand(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// A 32 x 32 24-bit BMP with a gradient.
std::string gradientBmp() {
    const int w = 32, h = 32, stride = 96;
    std::vector<uint8_t> b(54 + stride * h, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &b[54 + y * stride + x * 3];
            // Blue grows with x, green with y and red falls with x, so no two pixels are alike and
            // a shift or mirroring would show.
            p[0] = static_cast<uint8_t>(x * 8);
            p[1] = static_cast<uint8_t>(y * 8);
            p[2] = static_cast<uint8_t>(255 - x * 4);
        }
    return std::string(b.begin(), b.end());
}

TEST(Recorder, ThirtyFramesOpenInThePlayersAndDecodeToTheScreenPixelForPixel) {
    if (!haveMediaTools()) GTEST_SKIP() << "ffprobe or ffmpeg missing";
    std::string body = "aviwriteopen \"rec.avi\",15,30\n";
    for (int k = 0; k < 30; ++k) {
        char line[160];
        // aviwrite and click follow the same print, so frame k of the recording and snapshot k + 1
        // must show the same screen. Colour and sprite position change each time, so a dropped or
        // repeated frame would be noticed.
        std::snprintf(line, sizeof line, "bg #%02x%02x40,1\nlsp 1,\"p.bmp\",%d,%d\nprint 1\naviwrite %d\nclick\n",
                      k * 8, 255 - k * 8, k * 19, k * 13, k);
        body += line;
    }
    body += "aviwriteclose";
    GameRunOptions o;
    o.keepFolder = true;
    SnapshotRun r({{"p.bmp", gradientBmp()}, {"0.txt", game(body)}}, o);
    ASSERT_EQ(r.run.status, 0) << r.run.stdErr;
    fs::path avi = fs::path(r.run.folder) / "rec.avi";
    std::string probe = runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames -of default=nw=1 '" +
                            avi.string() + "'");
    EXPECT_NE(probe.find("codec_name=rawvideo"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=640\nheight=480"), std::string::npos) << probe;
    EXPECT_NE(probe.find("pix_fmt=bgr24"), std::string::npos) << probe;
    EXPECT_NE(probe.find("r_frame_rate=15/1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=30"), std::string::npos) << probe;
    std::string raw = runCommand("ffmpeg -v error -i '" + avi.string() + "' -f rawvideo -pix_fmt rgb24 -");
    fs::remove_all(r.run.folder);
    const size_t frameBytes = 640 * 480 * 3;
    ASSERT_EQ(raw.size(), 30 * frameBytes);
    for (int k = 0; k < 30; ++k) {
        plat::PngPicture shot = r.shot(k + 1);
        ASSERT_EQ(shot.pixels.size(), frameBytes);
        const char* frame = raw.data() + k * frameBytes;
        // differ ends as the number of leading bytes that match, so a full match equals
        // frameBytes. Otherwise it tells the place: 1923 / 3 is pixel 641, column 1 of row 1.
        size_t differ = 0;
        while (differ < frameBytes && static_cast<uint8_t>(frame[differ]) == shot.pixels[differ]) ++differ;
        EXPECT_EQ(differ, frameBytes) << "frame " << k << " differs first at pixel " << differ / 3 % 640 << ","
                                      << differ / 3 / 640;
    }
}

TEST(Recorder, AFrameFarBeyondIsRefusedAndTheFileKeepsItsIndex) {
    if (!haveMediaTools()) GTEST_SKIP() << "ffprobe missing";
    GameRunOptions o;
    o.keepFolder = true;
    GameRun run = runGame({{"0.txt", game("aviwriteopen \"r.avi\",10,3\naviwrite 0\naviwrite 1\n"
                                          "aviwrite 100000000")}},
                          o);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.msgboxTextGbk().rfind("往AVI档的写入失败。", 0), 0u);
    fs::path avi = fs::path(run.folder) / "r.avi";
    std::string bytes = readFile(avi);
    std::string probe = runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                            "-of default=nw=1 '" + avi.string() + "'");
    fs::remove_all(run.folder);
    // The error box ends the run; the recording is still finished with its index.
    EXPECT_NE(bytes.find("idx1"), std::string::npos);
    // Each frame is an 8-byte chunk header and 921600 bytes of pixels, and the index has an 8-byte
    // header and 16 bytes per frame. The total, 1843498, leaves no room for any part of the
    // refused frame.
    EXPECT_EQ(bytes.size(), 12 + 8 + 210 + 12 + 2 * (8 + 640 * 480 * 3) + 8 + 2 * 16);
    EXPECT_NE(probe.find("nb_read_frames=2"), std::string::npos) << probe;
}

}  // namespace

namespace {

TEST(MovieGame, DamagedFilesPlayWhatTheyCanOrNothing) {
    std::string truncated = movie().substr(0, movie().size() * 3 / 5);
    std::string corrupted = movie();
    // Leaves the first 300 bytes alone, among them the size fields at 64 to 183. The XOR with a
    // non-zero value changes every byte it touches.
    for (size_t at = 300; at < corrupted.size(); at += 997) corrupted[at] = static_cast<char>(corrupted[at] ^ 0x5A);
    std::string headerOnly = movie().substr(0, 250);
    GameRun run = runGame({{"t.avi", truncated},
                           {"c.avi", corrupted},
                           {"h.avi", headerOnly},
                           {"e.avi", ""},
                           {"0.txt", game("mpegplay2 %1,\"t.avi\",0\nmpegplay2 %2,\"c.avi\",0\n"
                                          "mpegplay2 %3,\"h.avi\",0\nmov %4,9:mpegplay2 %4,\"e.avi\",0\nmov %5,1")}});
    ASSERT_EQ(run.status, 0) << run.stdErr << run.msgboxText;
    EXPECT_EQ(run.num(1), 1);
    EXPECT_EQ(run.num(4), 0) << "an empty file";
    // Set by the last statement, so the script got past all four files. What the corrupted and the
    // header-only file store is left open.
    EXPECT_EQ(run.num(5), 1);
    auto lines = movieLines(run);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[1][0], "end");
    // Three fifths of the bytes hold roughly 12 of the 20 frames, hence the bounds of 5 and 20.
    EXPECT_LT(std::stoi(lines[1][2]), 20) << "the truncated movie ends early";
    EXPECT_GT(std::stoi(lines[1][2]), 5);
}

}  // namespace
