// Whole games on the headless backend: what the mixer produced, read back
// from --audio-out, sample for sample.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "graphics/archive.h"
#include "sound/sound_testing.h"
#include "support/run_game.h"

using namespace soundtest;

namespace {

// One finished run together with the left channel it produced. Trace times and samples share the
// virtual clock, so frameAt(timeOf(...)) is an index into left.
struct Mix {
    GameRun run;
    std::vector<int16_t> left;
    // Virtual time of the first trace line of this kind and fields.
    int64_t timeOf(const std::vector<std::string>& fields) const {
        // The given fields are compared as a prefix, whole field by whole field: {"start",
        // "channel", "1"} matches an entry with more fields after them, but not channel 10.
        for (const TraceEntry& e : run.trace)
            if (e.kind == "sound" && e.fields.size() >= fields.size() &&
                std::equal(fields.begin(), fields.end(), e.fields.begin()))
                return e.time;
        // No match gives -1, which is why the tests check a time before they turn it into a frame.
        return -1;
    }
};

// Runs the script as the body after *start, so commands that belong in the *define part cannot be
// passed this way. An entry "0.txt" in files would be overwritten.
Mix mixOf(std::map<std::string, std::string> files, const std::string& script, GameRunOptions options = {}) {
    char pattern[] = "/tmp/orvane-mix-XXXXXX";
    int fd = mkstemp(pattern);
    // mkstemp is used just to reserve a unique name; the descriptor is closed because the game
    // gets the path and writes the file itself.
    if (fd >= 0) close(fd);
    files["0.txt"] = "*define\ngame\n*start\n" + script + "\nend\n";
    options.extraArgs.push_back("--audio-out");
    options.extraArgs.push_back(pattern);
    Mix mix;
    mix.run = runGame(files, options);
    // The file is read after runGame has returned, when the mix is complete, and removed once its
    // samples are in memory.
    mix.left = leftChannel(pattern);
    std::filesystem::remove(pattern);
    return mix;
}

std::string data(const std::string& name) { return readBytes(std::string(ORVANE_TESTDATA_DIR) + "/sound/" + name); }

TEST(SoundRun, ToneOnChannelOneAtVolumeFiftyIsTwelveAndAHalfDecibelsDown) {
    Mix m = mixOf({{"t.wav", toneFile(440, 1.0)}}, "sevol 50\ndwave 1,\"t.wav\"\nwait 1200");
    ASSERT_EQ(m.run.status, 0) << m.run.stdErr;
    size_t start = firstSound(m.left);
    ASSERT_NE(start, std::string::npos);
    // The RMS of a sine is its peak divided by the root of two, here about 11314. Volume 50 leaves
    // an attenuation of 50 steps of 0.25 dB, hence the 12.5 dB expected below.
    double source = 16000 / std::sqrt(2.0);
    EXPECT_NEAR(decibels(rms(m.left, start + frameAt(100), frameAt(500)) / source), -12.5, 0.1);
    // The sound starts at most one mixer block after the command.
    int64_t at = m.timeOf({"start", "channel", "1"});
    ASSERT_GE(at, 0);
    // A sine begins with a 0 sample, so firstSound reports its second frame; the 512 frames
    // allowed below cover that one as well as the wait for the next block.
    EXPECT_GE(start, frameAt(at));
    EXPECT_LE(start, frameAt(at) + 512);

    // The same through the Ogg player, from its very first block.
    Mix ogg = mixOf({{"t.ogg", data("tone440.ogg")}}, "sevol 50\ndwave 1,\"t.ogg\"\nwait 1200");
    start = firstSound(ogg.left);
    ASSERT_NE(start, std::string::npos);
    // This tone is measured against a peak of 16384, not the 16000 of toneFile.
    double oggSource = 16384 / std::sqrt(2.0);
    EXPECT_NEAR(decibels(rms(ogg.left, start + frameAt(100), frameAt(500)) / oggSource), -12.5, 0.1);
    // An average over the tone would hide a first block mixed before the volume was set. At full
    // level that block would peak about 4.2 times as high as the rest, so comparing peaks with 2 %
    // to spare shows it.
    auto loudest = [&](size_t from, size_t count) {
        int peak = 0;
        for (size_t i = from; i < from + count; ++i) peak = std::max(peak, std::abs(int(ogg.left[i])));
        return peak;
    };
    EXPECT_LE(loudest(start, 512), loudest(start + frameAt(100), frameAt(500)) * 1.02);
}

TEST(SoundRun, OneShotSoundEndsAndItsChannelIsReleased) {
    // The same through the Ogg player: its one-shot channel is released too.
    Mix ogg = mixOf({{"t.ogg", data("intro.ogg")}}, "dwaveload 1,\"t.ogg\"\ndwaveplay 1\nwait 600\ndwaveplay 1\nwait 600");
    size_t first = firstSound(ogg.left);
    ASSERT_NE(first, std::string::npos);
    // The second dwaveplay comes about 600 ms after the first. A last sound within 260 ms of the
    // first one proves that it added nothing.
    EXPECT_LT(lastSound(ogg.left), first + frameAt(260));

    Mix m = mixOf({{"t.wav", toneFile(440, 0.2)}},
                  "dwaveload 1,\"t.wav\"\ndwaveplay 1\nwait 600\ndwaveplay 1\nwait 600");
    ASSERT_EQ(m.run.status, 0);
    size_t start = firstSound(m.left);
    ASSERT_NE(start, std::string::npos);
    // A tone of 0.2 s is 8820 frames, so nothing may sound beyond that length after the start.
    EXPECT_LT(lastSound(m.left), start + frameAt(200) + 1);
    // The housekeeping released the channel: the second dwaveplay plays nothing.
    int64_t played = m.timeOf({"start", "channel", "1"}), stopped = m.timeOf({"stop", "channel", "1"});
    // The stop entry has to fall after the 200 ms of tone and before the second dwaveplay at 600
    // ms; otherwise that command would still find the channel loaded.
    EXPECT_GT(stopped, played + 200);
    EXPECT_LT(stopped, played + 600);
}

TEST(SoundRun, LoopingChannelHasNoClickAtTheSeam) {
    // 441 Hz: a second holds whole periods, so the loop itself is smooth.
    std::vector<int16_t> tone = sine(441, kRate, 16000);
    int source = 0;
    // The samples are interleaved, so a step of two compares neighbours of the left channel. For
    // 441 Hz at peak 16000 the largest step is about 1005.
    for (size_t i = 2; i < tone.size(); i += 2) source = std::max(source, std::abs(tone[i] - tone[i - 2]));
    Mix m = mixOf({{"t.wav", waveFile(tone)}}, "dwaveloop 1,\"t.wav\"\nwait 3500\ndwavestop 1");
    size_t start = firstSound(m.left);
    ASSERT_NE(start, std::string::npos);
    int largest = 0;
    // The stretch from 50 to 3200 ms contains the seams at 1, 2 and 3 s. A click at one of them
    // would be a larger step than the tone itself makes; 2 is left for rounding.
    for (size_t i = start + frameAt(50); i < start + frameAt(3200); ++i)
        largest = std::max(largest, std::abs(m.left[i] - m.left[i - 1]));
    EXPECT_LE(largest, source + 2);
    // Silence would pass the step test too, so the tone must still be there in its third pass.
    EXPECT_GT(rms(m.left, start + frameAt(2500), frameAt(200)), 1000);
}

TEST(SoundRun, TwoPartMusicGoesFromIntroToLoopWithinOneBlock) {
    // The same joins are checked with bgmdownmode off and on, since the mode also acts on the
    // music's volume.
    for (const char* mode : {"", "bgmdownmode 1\n"}) {
        SCOPED_TRACE(mode);
        Mix m = mixOf({{"in.wav", toneFile(300, 0.25)}, {"lp.wav", toneFile(600, 0.5)}},
                      std::string(mode) + "loopbgm \"in.wav\",\"lp.wav\"\nwait 1500\nloopbgmstop");
        size_t start = firstSound(m.left);
        ASSERT_NE(start, std::string::npos);
        size_t longestGap = 0, gap = 0;
        // With an intro of 250 ms and a loop of 500 ms, these 1300 ms contain the joins at about
        // 250, 750 and 1250 ms.
        for (size_t i = start; i < start + frameAt(1300); ++i) {
            // Counts runs of exact zeros. A sine touches 0 just briefly, so a long run means that
            // nothing was playing.
            gap = m.left[i] == 0 ? gap + 1 : 0;
            longestGap = std::max(longestGap, gap);
        }
        // 512 frames are one mixer block, about 11.6 ms.
        EXPECT_LE(longestGap, 512u);
        // The loop part plays again and again.
        EXPECT_GT(rms(m.left, start + frameAt(1100), frameAt(100)), 1000);
    }
}

TEST(SoundRun, BgmDownModeHalvesTheMusicWhileTheVoicePlaysAndRestoresIt) {
    // One second of stereo silence: the voice keeps its channel busy but adds nothing to the mix,
    // so the RMS measures the music's volume alone.
    std::vector<int16_t> silence(static_cast<size_t>(kRate) * 2, 0);
    Mix m = mixOf({{"m.wav", toneFile(440, 4.0)}, {"v.wav", waveFile(silence)}},
                  "bgmdownmode 1\nbgm \"m.wav\"\nwait 500\ndwave 0,\"v.wav\"\nwait 2000\nbgmstop");
    int64_t music = m.timeOf({"start", "music"}), voice = m.timeOf({"start", "channel", "0"});
    ASSERT_GE(music, 0);
    ASSERT_GT(voice, music);
    // The reference is taken from 100 to 400 ms after the music starts, before the voice begins at
    // about 500 ms.
    double full = rms(m.left, frameAt(music + 100), frameAt(300));
    ASSERT_GT(full, 5000);
    // From 500 to 900 ms the voice of 1000 ms is still playing and the fall is over: half volume
    // is 50 steps of 0.25 dB, or 12.5 dB down.
    EXPECT_NEAR(decibels(rms(m.left, frameAt(voice + 500), frameAt(400)) / full), -12.5, 0.2);
    // By 1600 ms the voice has been over for 600 ms, time enough to climb back, and bgmstop is
    // still 100 ms away from the end of this window.
    EXPECT_NEAR(decibels(rms(m.left, frameAt(voice + 1600), frameAt(300)) / full), 0, 0.2);
    // Two steps of the volume scale every 8 ms or more: 25 steps down to half.
    int64_t reached = -1;
    // Windows of 5 ms hold about two periods of the 440 Hz tone, short enough to time the fall and
    // long enough for a usable RMS.
    for (int64_t t = voice; t < voice + 600; t += 5)
        if (decibels(rms(m.left, frameAt(t), frameAt(5)) / full) < -12.0) {
            reached = t - voice;
            break;
        }
    // 25 steps of 8 ms make 200 ms, the fastest possible fall; 320 ms allows 12.8 ms a step.
    EXPECT_GE(reached, 200);
    EXPECT_LE(reached, 320);
}

TEST(SoundRun, FadeOutOfOneSecondReachesSilenceInOneSecond) {
    struct Case {
        const char* file;
        std::string bytes;
        // The WAV and the Ogg take different paths and so leave different fadeout entries in the
        // trace; kind is the field that tells them apart.
        const char* kind;
    } cases[] = {{"m.wav", toneFile(440, 4.0), "music"}, {"m.ogg", data("tone440.ogg"), "player"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // bgmstop starts the fade at about 500 ms and the last wait outlives it. The WAV lasts 4
        // s, so it cannot run out during the fade; the shorter Ogg has to loop through it.
        Mix m = mixOf({{c.file, c.bytes}}, std::string("bgmfadeout 1000\nbgm \"") + c.file + "\"\nwait 500\nbgmstop\nwait 1500");
        int64_t fade = m.timeOf({"fadeout", c.kind});
        ASSERT_GT(fade, 0);
        size_t last = lastSound(m.left);
        ASSERT_NE(last, std::string::npos);
        // Turns the last sounding frame into milliseconds and counts from the fade's trace entry:
        // frame 66150 is 1500 ms, so a fade begun at 500 gives 1000.
        double silentAfter = last * 1000.0 / kRate - fade;
        EXPECT_NEAR(silentAfter, 1000, 30);
    }
}

// Zero crossings per second of a stretch of the mix: twice its frequency.
double frequencyAt(const std::vector<int16_t>& s, size_t from, size_t count) {
    int crossings = 0;
    for (size_t i = from + 1; i < from + count && i < s.size(); ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    // 300 Hz over 300 ms crosses zero about 180 times: 180 * 44100 / 2 / 13230 = 300. The division
    // uses the requested count, so the window must lie inside s.
    return crossings * kRate / 2.0 / static_cast<double>(count);
}

TEST(SoundRun, MusicLoopsBackToItsLoopPoint) {
    // 0.5 s at 300 Hz, then 0.5 s at 600 Hz; the loop point is the second half.
    Mix m = mixOf({{"m.ogg", data("twotone.ogg")}}, "bgm \"(0.5)m.ogg\"\nwait 2600");
    size_t start = firstSound(m.left);
    ASSERT_NE(start, std::string::npos);
    EXPECT_NEAR(frequencyAt(m.left, start + frameAt(100), frameAt(300)), 300, 10);
    EXPECT_NEAR(frequencyAt(m.left, start + frameAt(600), frameAt(300)), 600, 10);
    // After the first second the music repeats 0.5 s pieces, which begin at 1000, 1500 and 2000
    // ms. Each window starts 100 ms into a piece and ends 100 ms before the next seam, so it sees
    // one frequency.
    for (double at : {1100.0, 1600.0, 2100.0}) EXPECT_NEAR(frequencyAt(m.left, start + frameAt(at), frameAt(300)), 600, 10) << at;
    // Without a loop point it starts again from its beginning.
    Mix plain = mixOf({{"m.ogg", data("twotone.ogg")}}, "bgm \"m.ogg\"\nwait 1600");
    start = firstSound(plain.left);
    ASSERT_NE(start, std::string::npos);
    // 1100 ms is 100 ms into the second pass of the whole file, where the 300 Hz half is playing
    // again.
    EXPECT_NEAR(frequencyAt(plain.left, start + frameAt(1100), frameAt(300)), 300, 10);
}

TEST(SoundRun, TheRunCanEndInTheMiddleOfAFade) {
    GameRunOptions options;
    options.maxTime = 1500;
    // The fade would last from about 300 to 5300 ms, so the limit of 1500 cuts it short. The run
    // then ends with status 2 instead of the 0 of a script that reached its end.
    Mix m = mixOf({{"m.wav", toneFile(440, 4.0)}}, "bgmfadeout 5000\nbgm \"m.wav\"\nwait 300\nbgmstop", options);
    EXPECT_EQ(m.run.status, 2) << m.run.stdErr;
    EXPECT_GE(m.timeOf({"fadeout", "music"}), 0);
}

TEST(SoundRun, CdTracksLoopAndFadeOut) {
    std::map<std::string, std::string> files = {{"cd/track01.wav", toneFile(200, 0.1)},
                                                {"cd/track02.wav", toneFile(440, 0.3)}};
    // play loops the track: a track that played to its end starts again at
    // the next timer tick.
    Mix looped = mixOf(files, "play \"*2\"\nwait 1500\nplaystop");
    std::vector<int64_t> starts;
    // timeOf gives just the first match; here the distance between two starts of the track is
    // needed, so the trace is walked by hand.
    for (const TraceEntry& e : looped.run.trace)
        if (e.kind == "sound" && e.fields.size() > 1 && e.fields[0] == "start" && e.fields[1] == "cd") starts.push_back(e.time);
    ASSERT_GE(starts.size(), 2u);
    // The track lasts 300 ms. The new start may come about one mixer block (11.6 ms) early, or up
    // to 31 ms late because it waits for a tick.
    EXPECT_GE(starts[1] - starts[0], 300 - 12);
    EXPECT_LE(starts[1] - starts[0], 300 + 31);
    // cdfadeout: the volume falls in 100 steps over the time, then the track stops.
    Mix faded = mixOf({{"cd/track01.wav", toneFile(200, 0.1)}, {"cd/track02.wav", toneFile(440, 3.0)}},
                      "cdfadeout 500\nplay \"*2\"\nwait 500\nplaystop\nmov %1,1");
    int64_t stop = faded.timeOf({"stop", "cd"});
    int64_t start = faded.timeOf({"start", "cd"});
    ASSERT_GT(stop, start);
    // 500 ms of wait and 500 ms of fade make the 1000 ms. The track lasts 3 s, so the stop cannot
    // be its natural end.
    EXPECT_NEAR(static_cast<double>(stop - start), 1000, 40);
    // 750 ms after the start is the middle of the fade; it is compared with 300 ms, where the
    // track still has its full volume.
    size_t mid = frameAt(start + 750);
    EXPECT_LT(rms(faded.left, mid, frameAt(20)), rms(faded.left, frameAt(start + 300), frameAt(20)) / 1.5);
}

TEST(SoundRun, ArchivedSoundsAreExtractedAndPlayed) {
    std::vector<ArchiveMember> members;
    for (auto [name, bytes] : {std::pair<std::string, std::string>{"s.wav", toneFile(440, 0.3)},
                               std::pair<std::string, std::string>{"m.ogg", data("tone440.ogg")}}) {
        ArchiveMember m;
        std::vector<uint8_t> raw(bytes.begin(), bytes.end());
        std::string error;
        ASSERT_TRUE(packOvaMember(name, raw, PackMethod::Lzss, m, error)) << error;
        members.push_back(std::move(m));
    }
    std::vector<uint8_t> ova = buildOva(members, 0);
    // The game folder gets the archive and the script but no loose sound files, so a sound that is
    // heard must have come out of arc.ova.
    std::map<std::string, std::string> files = {{"arc.ova", std::string(ova.begin(), ova.end())}};
    // The ova command stands in the *define part, which mixOf writes itself; that is why this test
    // builds its script and output file by hand.
    files["0.txt"] = "*define\nova\ngame\n*start\ndwave 1,\"s.wav\"\nwait 400\nwave \"s.wav\"\nwait 400\n"
                     "bgm \"m.ogg\"\nwait 400\ndwave 2,\"m.ogg\"\nwait 400\nend\n";
    char out[] = "/tmp/orvane-mix-XXXXXX";
    int fd = mkstemp(out);
    ASSERT_GE(fd, 0);
    close(fd);
    GameRunOptions options;
    options.extraArgs = {"--audio-out", out};
    GameRun run = runGame(files, options);
    std::vector<int16_t> left = leftChannel(out);
    std::filesystem::remove(out);
    ASSERT_EQ(run.status, 0) << run.msgboxText;
    // The four windows are 400 ms apart like the four play commands, so each command has one. The
    // times are absolute in the mix, not counted from the first sound.
    for (int64_t at : {600, 1000, 1400, 1800})
        EXPECT_GT(rms(left, frameAt(at), frameAt(100)), 1000) << at;
}

TEST(SoundRun, MidiRendersThroughTheSynthesizer) {
    Mix m = mixOf({{"song.mid", midiFile()}}, "play \"song.mid\"\nwait 1500\nplaystop");
    ASSERT_EQ(m.run.status, 0) << m.run.stdErr;
    // The RMS covers the whole mix, silent stretches included, hence the low threshold. An empty
    // mix gives 0 and fails.
    EXPECT_GT(rms(m.left, 0, m.left.size()), 100);
}

TEST(SoundRun, MusicStreamsFromOggAndMp3AndTheVoiceShortcuts) {
    struct Case {
        const char* script;
    } cases[] = {
        {"bgm \"(0.5)m.ogg\"\nwait 1500"},        // the Ogg player, looping back to 0.5 s
        {"mp3 \"m.mp3\"\nwait 500"},              // MP3 through the stream
        {"mvhero\nwait 500"},                     // voice\hero.mp3 on the music path
        {"vhero\nwait 500"},                      // voice\hero.wav on the wave channel
        {"dvhero\nwait 500"},                     // voice\hero.wav on channel 0
        {"play \"*2\"\nwait 500"},                // cd/track02.ogg
    };
    // The cases share one set of files: hero exists both as MP3 and as WAV, so mvhero and vhero
    // each have to pick their own, and track 2 is an Ogg beside a WAV track 1.
    std::map<std::string, std::string> files = {{"m.ogg", data("tone440.ogg")},
                                                {"m.mp3", data("tone330.mp3")},
                                                {"voice/hero.mp3", data("tone330.mp3")},
                                                {"voice/hero.wav", toneFile(500, 0.5)},
                                                {"cd/track01.wav", toneFile(200, 0.1)},
                                                {"cd/track02.ogg", data("tone440.ogg")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Mix m = mixOf(files, c.script);
        EXPECT_EQ(m.run.status, 0) << m.run.msgboxText;
        size_t start = firstSound(m.left);
        ASSERT_NE(start, std::string::npos);
        EXPECT_GT(rms(m.left, start, frameAt(300)), 1000);
    }
}

TEST(SoundRun, StopsAndBadInputEndInSilenceWithoutAnError) {
    std::string wav = toneFile(440, 1.0);
    // 30 bytes end inside the fmt chunk, whose fields run up to byte 36.
    std::string truncated = wav.substr(0, 30);
    std::string hugeFormat = wav;
    // Bytes 16 to 19 are the size of the fmt chunk, which now claims 0xFFFFFFFF.
    hugeFormat[16] = hugeFormat[17] = hugeFormat[18] = hugeFormat[19] = '\xff';
    // The header still announces 176400 bytes of data, but 100 follow: 25 frames that may be
    // played.
    std::string lyingData = wav.substr(0, 44) + wav.substr(44, 100);
    std::string garbage(4000, '\x5a');
    std::map<std::string, std::string> files = {
        {"t.wav", wav},         {"short.wav", truncated}, {"huge.wav", hugeFormat}, {"lying.wav", lyingData},
        {"bad.ogg", "OggS" + garbage}, {"bad.mp3", garbage}, {"bad.mid", "MThd" + garbage}, {"T.OGG", "OggS"}};
    // silent asks for a mix without a single sample other than 0. Otherwise something must be
    // heard and must have ended 350 ms after it began.
    struct Case {
        const char* script;
        bool silent;
    } cases[] = {
        {"dwaveloop 1,\"t.wav\"\nwait 200\ndwave 1,\"\"\nwait 500", false},
        {"dwaveloop 5,\"t.wav\"\nwait 200\nchvol 5,-1\nwait 500", false},
        {"waveloop \"t.wav\"\nwait 200\nwave \"\"\nwait 500", false},
        {"bgm \"t.wav\"\nwait 200\nbgm \"\"\nwait 500", false},
        {"dwave 200,\"t.wav\"\ndwave -1,\"t.wav\"\nchvol 300,50\nwait 300", true},
        {"dwave 1,\"short.wav\"\ndwave 2,\"huge.wav\"\ndwave 3,\"lying.wav\"\nwait 300", false},
        {"dwave 1,\"bad.ogg\"\nbgm \"bad.ogg\"\nmp3 \"bad.mp3\"\nplay \"bad.mid\"\nwait 300", true},
        {"play \"*3\"\nwait 300", true},   // no cd/ folder
        {"bgm \"(12x.ogg\"\nwait 300", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Mix m = mixOf(files, c.script);
        EXPECT_EQ(m.run.status, 0) << m.run.msgboxText;
        EXPECT_FALSE(m.run.hadMsgbox) << m.run.msgboxText;
        // In the second branch a mix without sound fails as well: both searches give npos, and
        // npos plus 15435 frames wraps round to 15434, which is not above npos.
        if (c.silent) {
            EXPECT_EQ(firstSound(m.left), std::string::npos);
        } else {
            // Stopped: nothing 350 ms after the first sound.
            EXPECT_LT(lastSound(m.left), firstSound(m.left) + frameAt(350));
        }
    }
}

TEST(SoundRun, ErrorsOfTheVolumeCommandsAndOfMissingFiles) {
    // For voicevol and bgmvol the long message is the title and 错误 is the text, the other way
    // round from the remaining cases. The getmp3vol message names getbgmvol.
    struct Case {
        const char* script;
        const char* title;
        const char* text;
    } cases[] = {
        {"voicevol 150", "音量大小为０～１００。", "错误"},
        {"bgmvol -1", "音量大小为０～１００。", "错误"},
        {"dwave 1,\"none.wav\"", "读取错误", "无法开启档案none.wav。"},
        {"wave \"p.txt\"", "读取错误", "无法开启档案p.txt。"},
        {"getbgmvol $1", "语法错误", "getbgmvol的第一自变量为数字变量。"},
        {"getmp3vol 1", "语法错误", "getbgmvol的第一自变量为数字变量。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // p.txt exists but holds no sound, so the wave case tests an unreadable file and the dwave
        // case a missing one.
        Mix m = mixOf({{"p.txt", "x"}}, c.script);
        EXPECT_EQ(m.run.status, 1);
        EXPECT_EQ(m.run.msgboxTitleGbk(), c.title);
        // The title must match exactly, the text just as far as c.text goes, so more may follow it
        // in the box.
        EXPECT_EQ(m.run.msgboxTextGbk().substr(0, std::string(c.text).size()), c.text);
    }
    // nodv keeps a missing file of a channel quiet.
    GameRun nodv = runGame({{"0.txt", "*define\nnodv\ngame\n*start\ndwave 1,\"none.wav\"\nend\n"}});
    EXPECT_EQ(nodv.status, 0) << nodv.msgboxText;
}

TEST(SoundRun, TheVolumeDialogAndTheSoundSwitchReachTheSound) {
    GameRunOptions options;
    // The dialog opened by menu_dwavvol: effects at attenuation 50.
    options.input = "dialog ok 0 50 0\n";
    Mix m = mixOf({{"t.wav", toneFile(440, 1.0)}}, "menu_dwavvol\ndwave 1,\"t.wav\"\nwait 800", options);
    size_t start = firstSound(m.left);
    ASSERT_NE(start, std::string::npos);
    EXPECT_NEAR(decibels(rms(m.left, start + frameAt(100), frameAt(400)) / (16000 / std::sqrt(2.0))), -12.5, 0.1);

    // 音效 关 (WAVEOFF, 40018): channels play nothing; 开 (40017) again: they do.
    GameRunOptions switches;
    // The first dwave comes after 700 ms and before 2000, while the switch is off; the second
    // comes once it is on again.
    switches.input = "at 700 menu 40018\nat 2000 menu 40017\n";
    Mix off = mixOf({{"t.wav", toneFile(440, 0.2)}}, "wait 1000\ndwave 1,\"t.wav\"\nwait 1000\ndwave 1,\"t.wav\"\nwait 500", switches);
    int64_t played = off.timeOf({"start", "channel", "1"});
    // timeOf finds the first start entry. Its lying after 2000 shows that the dwave played with
    // the switch off left none.
    EXPECT_GT(played, 2000);
    size_t first = firstSound(off.left);
    ASSERT_NE(first, std::string::npos);
    EXPECT_GE(first, frameAt(played));
}

}  // namespace

namespace {

TEST(SoundRun, AutoModeWaitsForTheVoiceAndCountsFromItsEnd) {
    // Auto mode from the menu; the page wait's time counts from the voice's end.
    GameRunOptions options;
    options.input = "at 600 menu 40019\n";
    Mix m = mixOf({{"v.wav", toneFile(500, 1.0)}},
                  "automode_time 300\nwait 200\ndwave 0,\"v.wav\"\n甲\\\nmov %1,1", options);
    ASSERT_EQ(m.run.status, 0) << m.run.msgboxText;
    int64_t voice = m.timeOf({"start", "channel", "0"});
    int64_t ended = -1;
    // Keeps the time of the last exit entry; without one, ended stays -1 and the checks below
    // fail.
    for (const TraceEntry& e : m.run.trace)
        if (e.kind == "exit") ended = e.time;
    ASSERT_GT(voice, 0);
    // 1 s of voice (its end seen up to one mixer block early), then the 300 ms
    // of auto mode.
    EXPECT_GE(ended - voice, 1285);
    // 1000 ms of voice and 300 ms of auto mode make 1300. One block early is about 1288, just
    // above the lower bound; the upper one leaves 100 ms for getting to the exit.
    EXPECT_LE(ended - voice, 1400);
}

}  // namespace
