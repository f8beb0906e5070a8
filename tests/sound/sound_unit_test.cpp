// The channel table, the volumes and the decoders driven directly.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "sound/sound_save.h"
#include "sound/sound_state.h"
#include "sound/sound_testing.h"
#include "support/script_runner.h"

using namespace soundtest;
namespace audio = plat::audio;

namespace {

std::string data(const std::string& name) { return readBytes(std::string(ORVANE_TESTDATA_DIR) + "/sound/" + name); }

// A game folder as the current folder for one test.
class SoundFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvane-sound-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder_ = pattern;
        // The old folder is kept because the current folder belongs to the whole process and later
        // tests need it back.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        // Leaves the folder before deleting it, so the process is not left in a folder that no
        // longer exists.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }
    // Relative names land in the test's own folder because SetUp made it the current one. A failed
    // ASSERT_TRUE marks the test as failed but returns from this helper alone, not from the test.
    void write(const std::string& name, const std::string& bytes) {
        std::FILE* f = std::fopen(name.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::filesystem::path folder_, previous_;
};

TEST_F(SoundFolder, TheLoaderTakesOnlyLowerCaseOggAsOgg) {
    write("X.OGG", data("tone440.ogg"));
    write("x.ogg", data("tone440.ogg"));
    // The channel table is shared with the sound thread, so the test holds soundLock while it
    // loads and looks.
    SoundGuard g(soundLock());
    // Both files hold the same bytes; just the case of the extension can make the first load fail.
    EXPECT_FALSE(channelLoad(1, "X.OGG"));
    EXPECT_EQ(soundProcess().channels.loaded[1], 0);
    EXPECT_TRUE(channelLoad(1, "x.ogg"));
    EXPECT_EQ(soundProcess().channels.loaded[1], 1);
}

TEST_F(SoundFolder, SkipModeWithoutModeWaveDemoOnlyStops) {
    write("t.wav", toneFile(440, 0.5));
    SoundGuard g(soundLock());
    // Both sounds are started looping or loaded first, so that the next round has something to
    // stop.
    dwavePlayFile(1, "t.wav", true);
    waveStart("t.wav", false);
    EXPECT_EQ(soundProcess().channels.loaded[1], 1);
    EXPECT_TRUE(soundProcess().wave.loaded);
    // In skip mode the same two calls must clear what is loaded and start nothing in its place.
    coreRun().playModes.skipMode = true;
    dwavePlayFile(1, "t.wav", true);
    waveStart("t.wav", false);
    EXPECT_EQ(soundProcess().channels.loaded[1], 0);
    EXPECT_FALSE(soundProcess().wave.loaded);
    // Skip mode stays on; modeWaveDemo alone makes the calls load sounds again.
    coreProcess().switches.modeWaveDemo = true;
    dwavePlayFile(1, "t.wav", true);
    waveStart("t.wav", false);
    EXPECT_EQ(soundProcess().channels.loaded[1], 1);
    EXPECT_TRUE(soundProcess().wave.loaded);
}

// A sound-press plug-in expands a file of its extension to a temporary WAVE
// file, which is deleted once the sound is loaded; without a matching entry
// the name is an error.
TEST_F(SoundFolder, SoundPressPluginsExpandTheirExtensions) {
    // The plug-in is stored as press.so while the table below says press.dll, so the engine has to
    // map the one name to the other.
    std::filesystem::copy_file(ORVANE_BINARY_DIR "/plugins/test_sound_press_plugin.so", "press.so");
    write("a.xyz", toneFile(440, 0.3));
    // An entry is the plug-in's file name, a bar and the extension it handles.
    soundSession().soundPressTable = {"press.dll|xyz"};
    {
        SoundGuard g(soundLock());
        dwavePlayFile(1, "a.xyz", false);
        EXPECT_EQ(soundProcess().channels.loaded[1], 1);
        waveStart("a.xyz", false);
        EXPECT_TRUE(soundProcess().wave.loaded);
        // tempMade records that the wave channel's sound came by way of a temporary file.
        EXPECT_TRUE(soundProcess().wave.tempMade);
        waveStop();
    }
    // The log lies in the game folder and must show that the plug-in was given the temporary
    // file's name; the next check shows that the file is gone afterwards.
    std::string log = readBytes("expand.log");
    EXPECT_NE(log.find("Orvtmp.wav"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(plat::tempFolder() + "Orvtmp.wav"));
    // With the table empty the same a.xyz, still in the folder, has to be reported as unreadable.
    soundSession().soundPressTable.clear();
    EXPECT_RUN_ERROR("*define\ngame\n*start\ndwave 1,\"a.xyz\"\nend\n", "读取错误", "无法开启档案a.xyz。");
}

// The sound thread on a real device (SDL's dummy driver) beside the main
// thread's commands and housekeeping: two-part music reaches its loop, all
// under soundLock (the ThreadSanitizer build checks the sharing).
TEST_F(SoundFolder, TheSoundThreadWorksBesideTheMainThread) {
    write("in.wav", toneFile(300, 0.2));
    write("lp.wav", toneFile(600, 0.5));
    write("v.wav", toneFile(500, 0.6));
    // Drops what earlier tests left in the audio slots before the real device takes over from the
    // virtual clock.
    audio::releaseAll();
    if (!audio::openDevice()) GTEST_SKIP() << "no audio device";
    soundProcess().channels.ready = 1;
    audio::startSoundThread(soundThreadPass);
    {
        // The guard lives in a block of its own: the sound thread needs soundLock too and could
        // not move the music on if the test kept it.
        SoundGuard g(soundLock());
        startTwoPartMusic("in.wav", "lp.wav");
    }
    bool looped = false;
    // Waits up to 100 times 10 ms for an intro of 200 ms. The sleep comes before the guard, so the
    // lock is free while the sound thread works.
    for (int i = 0; i < 100 && !looped; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        SoundGuard g(soundLock());
        soundHousekeeping();
        // State 1 is the intro and state 2 the loop part.
        looped = soundProcess().twoPart.state == 2;
    }
    EXPECT_TRUE(looped);
    // The main thread's commands go on meanwhile.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        SoundGuard g(soundLock());
        dwavePlayFile(0, "v.wav", false);
        // Alternates between two volumes, so the music's settings change while the thread is using
        // it.
        setMusicVolume(i % 2 ? 30 : 60);
        soundHousekeeping();
    }
    // Voices and volume changes must not have thrown the music out of its loop part.
    EXPECT_EQ(soundProcess().twoPart.state, 2);
    {
        SoundGuard g(soundLock());
        stopTwoPartMusic();
    }
    audio::closeDevice();
}

// No sound device (no sound card): everything goes on silently, and nothing
// waits for a sound that will never end.
TEST_F(SoundFolder, WithoutADeviceTheEngineRunsOnSilently) {
    write("t.wav", toneFile(440, 0.5));
    write("m.wav", toneFile(440, 0.5));
    std::filesystem::create_directory("cd");
    write("cd/track01.wav", toneFile(200, 0.1));
    write("cd/track02.wav", toneFile(300, 0.1));
    audio::releaseAll();
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    bool opened = audio::openDevice();
    // The working driver is set again straight after the failed attempt, so that later tests can
    // open a device.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_FALSE(opened);
    EXPECT_FALSE(audio::ready());
    {
        SoundGuard g(soundLock());
        // Clears the flag so that channelsInit has to try again, and it must report the failure.
        soundProcess().channels.ready = 0;
        EXPECT_FALSE(channelsInit());
        dwavePlayFile(1, "t.wav", false);
        EXPECT_EQ(soundProcess().channels.loaded[1], 0);
        // The interface sounds fall back to the wave channel.
        playSystemSound("t.wav", false);
        // Marks the wave channel as holding a voice. Without a device that voice would never end,
        // so anyVoicePlaying has to say no, or a script waiting for it would hang.
        soundProcess().wave.voiceMarker = 1;
        EXPECT_FALSE(anyVoicePlaying());
        startMusic("m.wav", true);
        // The name is kept although nothing sounds, so a savepoint can still record which music
        // belongs here.
        EXPECT_EQ(soundProcess().music.musicName, "m.wav");
        playCdTrack(2, true);
        // The looping CD track and the music are in place while housekeeping runs; the point is
        // that these rounds return.
        for (int i = 0; i < 20; ++i) soundHousekeeping();
        stopAllSounds(true);
    }
    audio::closeDevice();
    // closeDevice also ends the failed state, and ready() is true again.
    EXPECT_TRUE(audio::ready());
}

// What a savepoint keeps of the sound, and loading: everything stops, then
// what the save names starts again.
TEST_F(SoundFolder, SavedSoundStopsAndStartsAgainOnLoading) {
    write("m.ogg", data("tone440.ogg"));
    write("in.wav", toneFile(300, 0.2));
    write("lp.wav", toneFile(600, 0.5));
    write("w.wav", toneFile(500, 0.2));
    write("e.wav", toneFile(700, 0.5));
    SoundSaveState saved;
    {
        SoundGuard g(soundLock());
        // The prefix in brackets is the loop point. It is split off, so the save holds the name
        // m.ogg and the text 0.25 separately.
        bgmWithLoopPoint("(0.25)m.ogg");
        startTwoPartMusic("in.wav", "lp.wav");
        waveStart("w.wav", true);
        // A looping effect on an ordinary channel: it is there to show that loading stops it, and
        // nothing below expects it back.
        dwavePlayFile(3, "e.wav", true);
    }
    saved = soundSaveState();
    EXPECT_EQ(saved.musicName, "m.ogg");
    EXPECT_EQ(saved.musicLoop, 1);
    EXPECT_EQ(saved.musicSaved, 1);
    EXPECT_EQ(saved.loopPointUsed, 1);
    EXPECT_EQ(saved.loopPointText, "0.25");
    EXPECT_EQ(saved.twoPartIntro, "in.wav");
    EXPECT_EQ(saved.twoPartLoop, "lp.wav");
    EXPECT_EQ(saved.waveName, "w.wav");
    EXPECT_EQ(saved.waveLoop, 1);

    // Everything must be gone before the restart; otherwise the checks after it could pass on what
    // was still playing.
    stopSoundForLoad();
    EXPECT_TRUE(soundProcess().music.musicName.empty());
    EXPECT_TRUE(soundProcess().twoPart.introName.empty());
    EXPECT_FALSE(soundProcess().wave.loaded);
    EXPECT_EQ(soundProcess().channels.loaded[3], 0);   // a looping effect stops too
    EXPECT_EQ(soundProcess().music.musicChannel, kLoopChannel);

    restartSoundFromSave(saved);
    EXPECT_EQ(soundProcess().music.musicName, "m.ogg");
    EXPECT_EQ(soundProcess().music.loopPointUsed, 1);
    // The two-part music starts again from its intro, wherever it was when saved.
    EXPECT_EQ(soundProcess().twoPart.state, 1);
    EXPECT_TRUE(soundProcess().wave.loaded);
    // An Ogg plays in a player slot, found by adding the channel number to kPlayerSlots; here it
    // is the slot of the loop channel.
    EXPECT_TRUE(audio::playing(audio::kPlayerSlots + kLoopChannel));
}

TEST(SoundVolumes, StoredBeforeTheRangeTestAndWhichChannelsTheyReach) {
    EXPECT_RUN_ERROR("*define\ngame\n*start\nvoicevol 150\nend\n", "音量大小为０～１００。", "错误");
    // The engine stores 100 minus the volume: 100 - 150 = -50. The value is there although the
    // command ended in an error.
    EXPECT_EQ(soundProcess().playerSound.voiceVolume, -50);
    // Each script run needs a fresh engine, or the values of the one before would carry over.
    resetScriptEngine();
    EXPECT_RUN_ENDS("*define\ndefsevol 40\ngame\n*start\nend\n");
    // defsevol 40 becomes an attenuation of 60 on these channels, the three special ones included,
    // while channel 0 keeps 0.
    for (int ch : {1, 197, 198, 199}) EXPECT_EQ(soundProcess().channels.attenuation[ch], 60) << ch;
    EXPECT_EQ(soundProcess().channels.attenuation[0], 0);
    resetScriptEngine();
    // The order matters: bgmvol comes after sevol, so channel 198 ends with the music's value.
    EXPECT_RUN_ENDS("*define\ngame\n*start\nsevol 30\nbgmvol 80\nmov %1,0\ngetsevol %1\ngetbgmvol %2\nend\n");
    EXPECT_EQ(soundProcess().channels.attenuation[197], 70);
    EXPECT_EQ(soundProcess().channels.attenuation[198], 20);   // the music's, from bgmvol
    // The getters turn the attenuation back into a volume: 100 - 70 = 30.
    EXPECT_EQ(scriptSession().variables.numVariables[1], 30);
    EXPECT_EQ(scriptSession().variables.numVariables[2], 80);
}

TEST(SoundVolumes, HundredthsOfADecibel) {
    EXPECT_EQ(hundredthsOf(0), 0);
    EXPECT_EQ(hundredthsOf(1), -25);
    EXPECT_EQ(hundredthsOf(99), -2475);
    // One step is a quarter of a decibel, which would make -2500 here; the last step drops to
    // -10000 instead, meaning silence.
    EXPECT_EQ(hundredthsOf(100), -10000);
    EXPECT_FLOAT_EQ(audio::gainOf(-2000), 0.1f);
    // The formula behind -2000 giving 0.1 would still yield 0.00001 here, so exact 0 has to be a
    // case of its own.
    EXPECT_EQ(audio::gainOf(-10000), 0.0f);
    EXPECT_EQ(audio::gainOf(0), 1.0f);
}

TEST(SoundDecoders, BadFilesGiveNoSoundAndNoCrash) {
    std::string wav = toneFile(440, 0.1);
    // Returns a copy of the file with a little-endian number written over four bytes; the length
    // and the other offsets stay as they were.
    auto with32 = [&](size_t at, uint32_t v) {
        std::string s = wav;
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
        return s;
    };
    // sound says whether the decoder must return something. A wrong or missing format gives null,
    // while a data chunk that promises more than the file holds still yields what is there.
    struct Case {
        const char* what;
        std::string bytes;
        bool sound;
    } cases[] = {
        {"empty", "", false},
        {"header only", wav.substr(0, 20), false},
        {"fmt claims 4 GB", with32(16, 0xFFFFFFFFu), false},
        {"fmt past the bound", with32(16, audio::kMaxWaveFormat + 1), false},
        {"fmt too short for its fields", with32(16, 8), false},
        {"data claims 4 GB", with32(40, 0xFFFFFFFFu), true},
        {"data cut short", wav.substr(0, 44 + 1000), true},
        {"zero channels", [&] { std::string s = wav; s[22] = 0; return s; }(), false},
        {"no data chunk", wav.substr(0, 36), false},
        {"ADPCM through the general decoder", data("adpcm.wav"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto pcm = audio::decodeWave(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(pcm != nullptr, c.sound);
    }
    // 0.3 s of 22050 Hz mono ADPCM comes out at 44100 Hz stereo (its last
    // block padded).
    std::string adpcm = data("adpcm.wav");
    auto pcm = audio::decodeWave(reinterpret_cast<const uint8_t*>(adpcm.data()), adpcm.size());
    ASSERT_TRUE(pcm);
    // 0.3 s is 13230 frames; the margin of 2205 leaves room for the padded block.
    EXPECT_NEAR(static_cast<double>(pcm->frames()), 0.3 * kRate, 0.05 * kRate);

    std::string ogg = data("tone440.ogg"), mp3 = data("tone330.mp3");
    std::string garbage(5000, '\x37');
    struct Compressed {
        const char* what;
        std::string bytes;
        // Both decoders share this signature, so one loop can drive them.
        audio::PcmPtr (*decode)(const uint8_t*, size_t);
    } compressed[] = {
        {"ogg cut in half", ogg.substr(0, ogg.size() / 2), audio::decodeOgg},
        {"ogg header only", ogg.substr(0, 60), audio::decodeOgg},
        {"ogg garbage", "OggS" + garbage, audio::decodeOgg},
        {"mp3 cut in half", mp3.substr(0, mp3.size() / 2), audio::decodeMp3},
        {"mp3 garbage", garbage, audio::decodeMp3},
        {"mp3 ten bytes", mp3.substr(0, 10), audio::decodeMp3},
    };
    for (const Compressed& c : compressed) {
        SCOPED_TRACE(c.what);
        auto out = c.decode(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        // A damaged file may give null or the part that could be decoded; either is accepted, as
        // long as the result stays below two seconds.
        if (out) {
            EXPECT_LT(out->frames(), static_cast<size_t>(kRate) * 2);
        }
    }
    auto whole = audio::decodeOgg(reinterpret_cast<const uint8_t*>(ogg.data()), ogg.size());
    ASSERT_TRUE(whole);
    // The intact Ogg must come out at exactly one second, with no padding left at its end.
    EXPECT_EQ(whole->frames(), static_cast<size_t>(kRate));
}

TEST(SoundMixer, ADwaveIsHeardWithinOneMixerBlock) {
    // On the virtual clock: a block is produced when the clock reaches its start.
    auto tone = std::make_shared<audio::Pcm>();
    tone->samples = sine(440, 4410, 16000);
    // A sine starts at 0, which firstSound would skip; this way the first frame found is the true
    // start of the sound.
    tone->samples[0] = tone->samples[1] = 16000;   // not 0 at its first frame
    audio::startCapture();
    int64_t before = audio::mixedFrames();
    audio::setSound(5, tone);
    audio::play(5, false);
    // Moves the clock three blocks on. With blocks of 512 frames from frame 0 that is 1536000 /
    // 44100 = 34, and the 1 makes up for the fraction cut off.
    audio::virtualClock(static_cast<int64_t>((before + 3 * audio::kBlockFrames) * 1000 / kRate) + 1);
    std::vector<int16_t> left = leftOf(audio::takeCapture());
    size_t first = firstSound(left);
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(first, static_cast<size_t>(audio::kBlockFrames));
}

// On a real device (SDL's dummy driver) the stream decodes ahead on its own
// thread: a main thread that is busy for a long frame does not starve it.
TEST(SoundMixer, StreamedMusicNeverUnderrunsWhileTheMainThreadIsBusy) {
    audio::releaseAll();
    if (!audio::openDevice()) GTEST_SKIP() << "no audio device";
    char path[] = "/tmp/orvane-stream-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string ogg = data("tone440.ogg");
    ASSERT_EQ(write(fd, ogg.data(), ogg.size()), static_cast<ssize_t>(ogg.size()));
    close(fd);
    // The counter may already hold underruns of earlier streams, so the test compares it with its
    // value before playing.
    int64_t underruns = audio::streamUnderruns();
    audio::startCapture();
    ASSERT_TRUE(audio::openStream(audio::kMusicSlot, path, audio::Format::Ogg));
    // Looping is needed: the file lasts one second and the busy stretch 1.5, so the stream also
    // has to pass its seam without a gap.
    audio::play(audio::kMusicSlot, true);
    // A slow frame: the main thread composes a transition for 1.5 s.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    // volatile keeps the compiler from removing the work. A sleep would not do, since the thread
    // is meant to be busy.
    volatile uint64_t work = 0;
    while (std::chrono::steady_clock::now() < until) work = work + 1;
    // The device is closed before the capture is taken, so no more blocks are being added to it.
    audio::closeDevice();
    std::vector<int16_t> left = leftOf(audio::takeCapture());
    std::remove(path);
    EXPECT_EQ(audio::streamUnderruns(), underruns);
    size_t first = firstSound(left);
    ASSERT_NE(first, std::string::npos);
    // Makes sure the whole second examined below lies inside the capture.
    ASSERT_GT(left.size(), first + frameAt(1000));
    size_t gap = 0, longest = 0;
    for (size_t i = first; i < first + frameAt(1000); ++i) {
        gap = left[i] == 0 ? gap + 1 : 0;
        longest = std::max(longest, gap);
    }
    // A sine gives a zero or two where it crosses the axis; a block that came too late would give
    // a far longer run.
    EXPECT_LE(longest, 2u);
}

// On a device, after a while of silence the device's thread sleeps instead of
// mixing silent blocks; a sound played then wakes it and plays at once.
TEST(SoundMixer, AfterALongSilenceTheDeviceSleepsAndASoundWakesItAtOnce) {
    audio::releaseAll();
    if (!audio::openDevice()) GTEST_SKIP() << "no audio device";
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    int64_t before = audio::mixedFrames();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Mixing on through these 500 ms would add about 22050 frames; two blocks are allowed for the
    // change to sleep.
    EXPECT_LE(audio::mixedFrames() - before, 2 * audio::kBlockFrames) << "silent blocks went on being mixed";
    auto tone = std::make_shared<audio::Pcm>();
    tone->samples = sine(440, kRate / 50, 16000);   // 20 ms
    audio::setSound(5, tone);
    auto start = std::chrono::steady_clock::now();
    audio::play(5, false);
    // The limit of three seconds turns a device that does not wake into a failed check instead of
    // a hanging test.
    while (!audio::ended(5) && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    audio::closeDevice();
    // The sound itself lasts 20 ms; the rest of the 500 is room for waking up and for a slow
    // machine.
    EXPECT_LT(took.count(), 500) << "the sound waited for the sleeping device";
}

}  // namespace
