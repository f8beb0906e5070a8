// The movie decoder and the sound it hands the mixer: 44100 Hz 16-bit stereo
// from any rate and layout, frames scaled to the rectangle asked for.
// (That this sound reaches the mixer's output is checked once the mixer pulls
// from the movie seam.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/video.h"
#include "sound/movie.h"

namespace {

bool haveFfmpeg() { return std::system("command -v ffmpeg >/dev/null") == 0; }

// A one-second movie: 10 red frames of 32 x 24, a 1000 Hz tone in mono at 22050 Hz.
std::string makeToneMovie() {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("orvane-tone-" + std::to_string(::getpid()) + ".avi")).string();
    std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i color=c=red:size=32x24:rate=10 -f lavfi -i "
                      "sine=frequency=1000:sample_rate=22050 -t 1 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le "
                      "-ac 1 '" + path + "'";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

TEST(MovieDecoder, SoundComesAt44100HzStereoAndFramesAtTheirTimes) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
    std::string path = makeToneMovie();
    ASSERT_FALSE(path.empty());
    plat::MovieDecoder d;
    std::string error;
    ASSERT_TRUE(d.open(path, error)) << error;
    EXPECT_EQ(d.width(), 32);
    EXPECT_EQ(d.height(), 24);
    EXPECT_TRUE(d.hasAudio());
    EXPECT_DOUBLE_EQ(d.frameRate(), 10.0);
    // Scaled to 64 x 48 (stride 192), bottom-up BGR.
    std::vector<uint8_t> frame(192 * 48);
    std::vector<int64_t> times;
    std::vector<int16_t> pcm;
    int64_t t = 0;
    while (d.nextFrame(frame.data(), 64, 48, 192, t)) {
        times.push_back(t);
        // Red, as far as the test source's own colour conversion keeps it.
        EXPECT_LE(frame[0], 4);
        EXPECT_LE(frame[1], 4);
        EXPECT_GE(frame[2], 250);
        d.takeAudio(pcm);
    }
    d.takeAudio(pcm);
    std::filesystem::remove(path);
    EXPECT_EQ(times, (std::vector<int64_t>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900}));
    size_t frames = pcm.size() / 2;
    EXPECT_NEAR(static_cast<double>(frames), 44100.0, 441.0);
    int crossings = 0;
    for (size_t i = 0; i + 1 < frames; ++i) {
        EXPECT_EQ(pcm[2 * i], pcm[2 * i + 1]) << "mono on both sides, at " << i;
        if ((pcm[2 * i] < 0) != (pcm[2 * i + 2] < 0)) ++crossings;
        if (HasFailure()) break;
    }
    EXPECT_NEAR(crossings, 2000, 20) << "a 1000 Hz tone";
}

TEST(MovieDecoder, DecodingAgainAfterRewindStartsAtTheFirstFrame) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
    std::string path = makeToneMovie();
    ASSERT_FALSE(path.empty());
    plat::MovieDecoder d;
    std::string error;
    ASSERT_TRUE(d.open(path, error)) << error;
    std::vector<uint8_t> frame(96 * 24);
    int64_t t = -1;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(d.nextFrame(frame.data(), 32, 24, 96, t));
    EXPECT_EQ(t, 300);
    ASSERT_TRUE(d.rewind());
    ASSERT_TRUE(d.nextFrame(frame.data(), 32, 24, 96, t));
    EXPECT_EQ(t, 0);
    std::filesystem::remove(path);
}

TEST(MovieSound, TheMixerReadsWhatWasPushedAndThenTheEnd) {
    MovieSound s;
    std::vector<int16_t> pushed = {1, -1, 2, -2, 3, -3};
    s.push(pushed);
    int16_t out[8] = {};
    EXPECT_EQ(s.read(out, 2), 2u);
    EXPECT_EQ(out[3], -2);
    EXPECT_FALSE(s.ended());
    s.finish();
    EXPECT_FALSE(s.ended()) << "a frame is still there";
    EXPECT_EQ(s.read(out, 4), 1u);
    EXPECT_EQ(out[0], 3);
    EXPECT_TRUE(s.ended());
    // Nobody reading: the oldest sound goes beyond the buffer's size.
    MovieSound full;
    std::vector<int16_t> second(2 * plat::kMovieAudioRate, 7);
    for (int i = 0; i < 6; ++i) full.push(second);
    EXPECT_EQ(full.buffered(), MovieSound::kMaxBuffered);
}

TEST(MovieDecoder, RefusesWhatIsNoMovie) {
    plat::MovieDecoder d;
    std::string error;
    EXPECT_FALSE(d.open("/nonexistent/movie.avi", error));
    EXPECT_FALSE(error.empty());
}

}  // namespace

#include "support/run_game.h"

namespace {

// The whole way: a movie's tone in the headless run's sound output. Runs once
// the headless backend writes its mixed sound (--audio-out FILE, a WAV file).
TEST(MovieAudio, TheMoviesToneReachesTheSoundOutput) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
    FILE* help = popen(ORVANE_BIN " --help", "r");
    std::string usage;
    char buffer[512];
    while (help && std::fgets(buffer, sizeof buffer, help)) usage += buffer;
    if (help) pclose(help);
    if (usage.find("--audio-out") == std::string::npos) GTEST_SKIP() << "no --audio-out on this build";
    std::string path = makeToneMovie();
    ASSERT_FALSE(path.empty());
    std::ifstream in(path, std::ios::binary);
    std::string movie((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    std::string out = (std::filesystem::temp_directory_path() / ("orvane-audio-out-" + std::to_string(::getpid()) +
                                                                  ".wav")).string();
    GameRunOptions o;
    o.extraArgs = {"--audio-out", out};
    GameRun run = runGame({{"t.avi", movie}, {"0.txt", "*define\ngame\n*start\nmpegplay \"t.avi\",0\nend\n"}}, o);
    ASSERT_EQ(run.status, 0) << run.stdErr;
    std::ifstream wav(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
    std::filesystem::remove(out);
    size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    std::vector<int16_t> pcm((bytes.size() - data - 8) / 2);
    std::memcpy(pcm.data(), bytes.data() + data + 8, pcm.size() * 2);
    int crossings = 0;
    for (size_t i = 0; i + 2 < pcm.size(); i += 2)
        if ((pcm[i] < 0) != (pcm[i + 2] < 0)) ++crossings;
    EXPECT_NEAR(crossings, 2000, 200) << "a one-second 1000 Hz tone";
}

}  // namespace
