// The sdl backend's sound: a real window and SDL's disk audio driver, which
// writes what the device played; it must be the headless mix, sample for
// sample, from the first sound on.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "sound/sound_testing.h"
#include "support/run_game.h"
#include "support/xvfb_probe.h"

namespace fs = std::filesystem;
using namespace soundtest;

namespace {

// Each stereo frame is four bytes: the left sample in two bytes, low byte first, then the right
// one, which is skipped. The bytes 34 12 become 0x1234. The uint8_t casts keep a low byte of 0x80
// or more from sign-extending over the high byte, and an incomplete last frame is dropped.
std::vector<int16_t> leftOfRaw(const std::string& bytes) {
    std::vector<int16_t> out;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
        out.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return out;
}

TEST(SoundXvfb, TheSdlDevicePlaysTheSameMixAsTheHeadlessRun) {
    if (!haveXvfbTools(false)) GTEST_SKIP() << "xvfb-run or xdotool missing";
    const std::string script =
        "*define\ncaption \"SoundProbe\"\ngame\n*start\nsevol 50\ndwave 1,\"t.wav\"\nwait 1500\nend\n";
    const std::string tone = toneFile(440, 1.0);

    fs::path dir = fs::temp_directory_path() / ("orvane_sound_xvfb_" + std::to_string(::getpid()));
    // The process id keeps parallel runs apart; a folder left by an earlier process with the same
    // id is cleared first.
    fs::remove_all(dir);
    fs::create_directories(dir / "game");
    std::ofstream(dir / "game" / "0.txt", std::ios::binary) << script;
    std::ofstream(dir / "game" / "t.wav", std::ios::binary) << tone;
    XvfbRun run;
    run.folder = dir.string();
    run.caption = "SoundProbe";
    run.environment = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=\"$out/played.raw\"";
    int status = runInXvfb(run, "await_exit 20");
    ASSERT_EQ(status, 0) << readBytes((dir / "log").string());
    std::vector<int16_t> played = leftOfRaw(readBytes((dir / "played.raw").string()));

    char out[] = "/tmp/orvane-mix-XXXXXX";
    // mkstemp creates the file and so reserves a unique name; the descriptor is closed because the
    // game gets the path instead.
    int fd = mkstemp(out);
    ASSERT_GE(fd, 0);
    close(fd);
    GameRunOptions options;
    options.extraArgs = {"--audio-out", out};
    GameRun headless = runGame({{"0.txt", script}, {"t.wav", tone}}, options);
    std::vector<int16_t> mixed = leftChannel(out);
    fs::remove(out);

    // The two recordings may start with different lengths of silence, so each is indexed from its
    // own first sound.
    size_t a = firstSound(played), b = firstSound(mixed);
    ASSERT_NE(a, std::string::npos) << "the device played nothing";
    ASSERT_NE(b, std::string::npos);
    // The two size checks below keep the comparison loop inside both recordings.
    const size_t span = frameAt(1000);
    ASSERT_GE(played.size(), a + span);
    ASSERT_GE(mixed.size(), b + span);
    // The value span means that no difference was found. The failure message, which indexes with
    // it, is evaluated only when a smaller index was stored.
    size_t differing = span;
    for (size_t i = 0; i < span; ++i)
        if (played[a + i] != mixed[b + i]) {
            differing = i;
            break;
        }
    EXPECT_EQ(differing, span) << "first differing frame " << differing << ": " << played[a + differing] << " vs "
                               << mixed[b + differing];
    fs::remove_all(dir);
}

}  // namespace
