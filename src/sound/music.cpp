// Streamed and two-part music, MIDI, CD tracks, fades and volumes.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/coords.h"
#include "core/engine_state.h"
#include "core/input.h"
#include "core/window.h"
#include "graphics/archive.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "script/error.h"
#include "script/script_state.h"
#include "sound/sound.h"

namespace audio = plat::audio;

namespace {

// These accessors return references into the shared state of soundProcess(), so a function that
// holds one sees changes made by the functions it calls. stopMusic and fadedStop depend on this
// when they work on the same MusicState.
MusicState& music() { return soundProcess().music; }
VolumeState& volumes() { return soundProcess().volumes; }
CdState& cd() { return soundProcess().cd; }

// The fade loops ask this right after each message pump, because pumping can be what sets the quit
// flag. They then leave the loop but still set their final volume.
bool closing() { return scriptProcess().executor.quitRequested != 0; }

// Fade times are an eighth in skip mode or while the skip key is held.
int32_t fadeTime(int32_t t) { return engineSkipping() ? t / 8 : t; }

// The main thread's fade loops let the sound thread in while they wait; the
// lock is taken again however the wait ends (a pump may end the run).
class Unlocked {
public:
    // releaseAll gives back the nesting depth, or 0 when this thread does not hold the lock.
    // reacquire does nothing with 0, so the class also works in code that runs without the lock.
    Unlocked() : depth_(soundLock().releaseAll()) {}
    ~Unlocked() { soundLock().reacquire(depth_); }
    // A copy would take the lock a second time in its destructor, and nothing would release that
    // extra hold.
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

private:
    int depth_;
};

// The lock is free while messages are handled, so state read before this call may have changed
// after it.
void pumpUnlocked(bool nap) {
    Unlocked unlocked;
    if (nap) pumpMessageAfterNap();
    else pumpMessage();
}

void sleepUnlocked(uint32_t ms) {
    Unlocked unlocked;
    plat::sleepMs(ms);
}

// Sleeps what is left of `stepTime` since `began` (at least 1 ms); false when
// nothing was left.
bool sleepRest(uint32_t began, int32_t stepTime) {
    // The unsigned difference stays right when the tick counter wraps, and the cast lets a long
    // delay show up as a negative rest.
    int32_t spent = static_cast<int32_t>(plat::ticks() - began);
    int32_t left = stepTime - spent;
    // Even a late step sleeps 1 ms. Without that the lock would hardly be free for the sound
    // thread on a slow machine.
    sleepUnlocked(static_cast<uint32_t>(std::max(1, left)));
    return left > 0;
}

// The fade-in loop: from silence down to attenuation a.
void fadeInLoop(int32_t a, int32_t t) {
    t = fadeTime(t);
    // One step per unit of attenuation: t = 2000 and a = 20 give 2000 / 80 = 25 ms a step. The
    // test for 100 also keeps the division away from zero.
    int32_t stepTime = (a == 100 || t == 0) ? 10 : t / coords::sub(100, a);
    int32_t att = 100, step = 1;
    while (att > a) {
        uint32_t began = plat::ticks();
        setMusicVolume(att);
        pumpUnlocked(false);
        if (closing()) break;
        // A step that overran its time makes the next ones twice as large and twice as long, for
        // example from 1 unit in 25 ms to 2 units in 50 ms. The fade keeps its total length and
        // gets coarser.
        if (!sleepRest(began, stepTime)) {
            step *= 2;
            stepTime *= 2;
        }
        att -= step;
    }
    // Doubled steps can jump past a, the loop may have been left early, and with a = 100 it does
    // not run at all. The exact target is therefore set here in each case.
    setMusicVolume(a);
}

// The fade-out loop of streamed music: from the current attenuation up to 100.
void fadeOutLoop(int32_t t) {
    // The start level is read once, since setMusicVolume overwrites musicCurrent during the loop.
    // t is used as it comes: fadedStop has already shortened it for skipping.
    int32_t a = volumes().musicCurrent;
    int32_t stepTime = (a >= 100 || t == 0) ? 10 : t / coords::sub(100, a);
    int32_t att = a, step = 1;
    // The loop gives up the lock while it waits. This flag keeps rampStep from changing the volume
    // and musicTimerTick from restarting the piece in those gaps. fadedStop clears it after the
    // volume is restored.
    music().fading = 1;
    while (att < 100) {
        uint32_t began = plat::ticks();
        setMusicVolume(att);
        pumpUnlocked(false);
        if (closing()) break;
        if (!sleepRest(began, stepTime)) {
            step *= 2;
            stepTime *= 2;
        }
        att += step;
    }
    setMusicVolume(100);
}

// Drops the streamed piece completely: slot, temporary file and name. musicLoop goes with it, so
// nothing is left for musicTimerTick to repeat. removeSoundTemp wants a bool reference, hence the
// local that is written back.
void releaseGraph() {
    MusicState& m = music();
    m.graphMusic = 0;
    m.musicLoop = 0;
    if (audio::loaded(audio::kMusicSlot)) traceSound("stop", "music", 0);
    audio::release(audio::kMusicSlot);
    bool made = m.musicTempMade;
    removeSoundTemp(made, m.musicTemp);
    m.musicTempMade = made;
    m.musicName.clear();
}

// Alternates between the two music channels of the player. A piece that is fading out keeps its
// channel while the next one opens on the other.
void switchMusicChannel() { music().musicChannel = music().musicChannel == kLoopChannel ? kIntroChannel : kLoopChannel; }

// Ends the current music with the fade-out time. A piece on the player fades by itself and this
// returns at once; a streamed piece is faded step by step here, and the caller waits for it.
void fadedStop() {
    MusicState& m = music();
    int32_t t = fadeTime(volumes().fadeOutTime);
    if (m.playerMusic) {
        if (t > 0) {
            // The last argument asks the player to close the channel when the fade reaches -10000,
            // so no later call has to do it.
            playerFade(m.musicChannel, hundredthsOf(volumes().musicCurrent), -10000, t, true);
            traceSound("fadeout", "player", m.musicChannel, m.musicName, t);
        } else {
            m.graphMusic = 0;
            m.musicLoop = 0;
            playerClose(m.musicChannel);
        }
        // Must come before the next playerOpen, which releases the slot it opens on and would cut
        // the fade short.
        switchMusicChannel();
        m.musicName.clear();
        m.playerMusic = 0;
        return;
    }
    // fadeOutLoop drives the current level to 100. The level from before is put back afterwards,
    // or the next piece would start silent.
    int32_t saved = volumes().musicCurrent;
    traceSound("fadeout", "music", 0, m.musicName, t);
    fadeOutLoop(t);
    setMusicVolume(saved);
    m.fading = 0;
    releaseGraph();
}

// Looks at the three characters after the first dot, wherever the name ends, with m and p in
// either case. "song.MP3" matches; "a.b.mp3" does not, because its first dot is followed by b. The
// size test makes sure all three characters exist.
bool startsWithMp3(const std::string& name) {
    size_t dot = name.find('.');
    if (dot == std::string::npos || name.size() < dot + 4) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(name[dot + 1]) == 'm' && lower(name[dot + 2]) == 'p' && name[dot + 3] == '3';
}

// CD tracks are files: cd/track01.ogg (or .mp3, .wav) and so on.
std::string trackFile(int32_t track) {
    // The order decides when a track exists in several formats: for track 7, cd/track07.ogg is
    // taken before cd/track07.mp3.
    static const char* const kExtensions[] = {"ogg", "mp3", "wav"};
    for (const char* ext : kExtensions) {
        char name[32];
        std::snprintf(name, sizeof name, "cd/track%02d.%s", track, ext);
        std::string path = plat::findFile(name);
        if (!path.empty()) return path;
    }
    return "";
}

// The count is the highest track number with a file, not the number of files. With only tracks 2
// and 5 present it is 5. With no file from 1 to 99 the device does not open.
bool openCdDevice() {
    CdState& c = cd();
    c.trackCount = 0;
    for (int32_t n = 1; n <= 99; ++n)
        if (!trackFile(n).empty()) c.trackCount = n;
    c.cdOpen = c.trackCount > 0;
    return c.cdOpen;
}

// Leaves cdTrack and cdLoop as they are. A caller that wants no track afterwards has to set
// cdTrack to -1 itself.
void stopCdStream() {
    if (audio::loaded(audio::kCdSlot)) traceSound("stop", "cd", cd().cdTrack);
    audio::release(audio::kCdSlot);
    cd().cdPlaying = 0;
}

// Plays cdTrack from its beginning. Callers set cdTrack and cdLoop first, since both are read
// here.
void playCurrentTrack() {
    CdState& c = cd();
    if (!soundProcess().playerSound.cdOn) return;
    if (!c.cdOpen && !openCdDevice()) {
        // Tried once more after closing, as a device would be.
        if (!openCdDevice()) {
            c.cdOpenFailed = 1;
            return;
        }
    }
    if (cdIsPlaying()) stopCdStream();
    // Nothing plays when the highest track is 1 or when there is no sound device, and cdPlaying is
    // not set in that case.
    if (c.trackCount == 1 || !audio::ready()) return;
    // A number past the end plays the last track: 12 with a count of 9 gives 9. cdTrack keeps the
    // 12, so playCdTrack still recognises a repeated request.
    int32_t track = std::min(c.cdTrack, c.trackCount);
    std::string path = trackFile(track);
    // A gap in the numbering ends up here with an empty path. scriptErrorf does not return, so the
    // lines below can count on an open stream.
    if (path.empty() || !audio::openStream(audio::kCdSlot, path, audio::Format::Any)) {
        char name[32];
        std::snprintf(name, sizeof name, "cd/track%02d", track);
        scriptErrorf("CD-DA拨放错误", "无法开启档案%s。", name);
    }
    setCdVolume(c.volume);
    audio::play(audio::kCdSlot, false);
    c.cdPlaying = 1;
    traceSound("start", "cd", track, path, c.cdLoop);
}

int32_t checkVolume(int32_t n) {
    if (n < 0 || n > 100) scriptError("音量大小为０～１００。", "错误");
    return n;
}

}  // namespace

// ---------------------------------------------------------------- volumes

void setMusicVolume(int32_t attenuation) {
    // Takes an attenuation: 0 is full level, 100 is silence. Music on the player gets its own
    // channel set and nothing else. Otherwise the level goes to both two-part channels, the music
    // stream and the movie slot.
    MusicState& m = music();
    if (m.playerMusic) {
        volumes().musicCurrent = attenuation;
        playerVolume(m.musicChannel, hundredthsOf(attenuation));
        return;
    }
    // While a voice uses the music stream, the level set here belongs to the voice. musicCurrent
    // then keeps the level of the real music.
    if (!m.voiceMusic) volumes().musicCurrent = attenuation;
    channelSetVolume(kIntroChannel, attenuation);
    channelSetVolume(kLoopChannel, attenuation);
    // The slots take hundredths of a decibel, 25 for each unit: 40 gives -1000, which is 10 dB
    // down. 100 does not follow this line, which would end at an audible -2500.
    int32_t h = attenuation == 100 ? -9999 : coords::mul(-25, attenuation);
    audio::setVolume(audio::kMusicSlot, h);
    audio::setVolume(audio::kMovieSlot, h);
}

// A voice may be sounding on the player or in the channel table, so both get the level.
void applyVoiceAttenuation() {
    int32_t a = soundProcess().playerSound.voiceVolume;
    playerVolume(kVoiceChannel, hundredthsOf(a));
    channelSetVolume(kVoiceChannel, a);
}

// Starts at channel 1, which leaves channel 0 its own level. Both the player and the table are
// set, because an effect can come by either.
void applyEffectAttenuation(int32_t lastChannel) {
    int32_t a = soundProcess().playerSound.effectVolume;
    for (int32_t ch = 1; ch <= lastChannel; ++ch) {
        playerVolume(ch, hundredthsOf(a));
        channelSetVolume(ch, a);
    }
}

void applyAllVolumes() {
    applyVoiceAttenuation();
    // Stops short of the two music channels, whose level comes from setMusicVolume below.
    applyEffectAttenuation(kIntroChannel - 1);
    // Set here as well, because setMusicVolume leaves musicCurrent alone while voiceMusic is on.
    volumes().musicCurrent = soundProcess().playerSound.musicVolume;
    setMusicVolume(soundProcess().playerSound.musicVolume);
}

// Scripts give a volume, the state holds an attenuation: n = 70 is stored as 30. musicVolume is
// the level rampStep returns to, musicCurrent the one in force now.
void setBgmVolume(int32_t n) {
    soundProcess().playerSound.musicVolume = coords::sub(100, n);
    volumes().musicCurrent = coords::sub(100, n);
    traceVolume("music", n);
    checkVolume(n);
    setMusicVolume(coords::sub(100, n));
}

void setVoiceVolume(int32_t n) {
    soundProcess().playerSound.voiceVolume = coords::sub(100, n);
    traceVolume("voice", n);
    checkVolume(n);
    applyVoiceAttenuation();
}

void setEffectVolume(int32_t n, int32_t lastChannel) {
    soundProcess().playerSound.effectVolume = coords::sub(100, n);
    traceVolume("effect", n);
    checkVolume(n);
    applyEffectAttenuation(lastChannel);
}

// A volume of -1 stops the channel. The level lasts until the channel is played again: channelPlay
// and dwavePlay put the voice or effect setting back on channels below kIntroChannel.
void setChannelVolume(int32_t channel, int32_t n) {
    if (!validChannel(channel)) return;
    if (n == -1) {
        dwaveStop(channel);
        return;
    }
    traceVolume(("channel " + std::to_string(channel)).c_str(), n);
    // The same scale as hundredthsOf, but counted from the volume: n = 60 gives 1500 - 2500 =
    // -1000. Zero is handled apart so that it is silent.
    playerVolume(channel, n == 0 ? -10000 : coords::sub(coords::mul(25, n), 2500));
    channelSetVolume(channel, coords::sub(100, n));
}

int32_t getCdVolume() { return cd().volume; }

void setCdVolume(int32_t value) {
    if (value < 0) value = 0;
    cd().volume = value;
    // The CD volume runs from 0 to 65535 and is turned into hundredths of a decibel: 32768 gives
    // about -602. Zero has no logarithm and is set to silence; values above 65535 are clamped to
    // full level.
    int32_t h = value == 0 ? -10000 : static_cast<int32_t>(std::lround(2000.0 * std::log10(value / 65535.0)));
    audio::setVolume(audio::kCdSlot, std::clamp(h, -10000, 0));
}

// ---------------------------------------------------------------- streamed music

void startMusic(const std::string& name, bool loop, double loopPoint, bool hasLoopPoint) {
    MusicState& m = music();
    // Ends the old piece first, with its fade. This can switch musicChannel, so the channel is
    // read from m only afterwards.
    stopMusic();
    m.musicLoop = 0;
    if (name.empty()) return;
    m.musicName = name;
    if (!startsWithMp3(name)) {
        // The player refuses what is not Ogg data and the call goes on to the stream below. An mp3
        // name does not try the player at all.
        if (playerOpen(m.musicChannel, name)) {
            // Set before the volume call, which uses this flag to choose between the player's
            // channel and the stream.
            m.playerMusic = 1;
            int32_t fadeIn = fadeTime(volumes().fadeInTime);
            setMusicVolume(volumes().musicCurrent);
            if (hasLoopPoint) playerPlay2(m.musicChannel, loopPoint);
            else playerPlay(m.musicChannel, loop);
            // The player does this fade by itself, from -2500 up to the current level, so the
            // script goes on at once. The stream's fade-in further down makes the caller wait.
            if (fadeIn > 0) playerFade(m.musicChannel, -2500, hundredthsOf(volumes().musicCurrent), fadeIn, false);
            m.musicLoop = loop;
            traceSound("start", "player", m.musicChannel, name, loop || hasLoopPoint);
            return;
        }
        m.playerMusic = 0;
    }
    ResolvedSound r;
    if (!extractSoundFile(name, r)) return;
    if (!audio::ready()) {
        // No sound device: the music is silent but stays named for saves.
        if (r.temp) removeTempFile(r.path);
        m.musicLoop = loop;
        return;
    }
    m.musicTempMade = r.temp;
    m.musicTemp = r.temp ? r.path : "";
    if (!audio::openStream(audio::kMusicSlot, r.path, audio::Format::Any)) {
        // The file cannot be played: nothing plays.
        bool made = m.musicTempMade;
        removeSoundTemp(made, m.musicTemp);
        m.musicTempMade = 0;
        m.musicName.clear();
        return;
    }
    m.graphMusic = 1;
    // Read before the slot is silenced, because setMusicVolume(100) normally overwrites
    // musicCurrent.
    int32_t target = volumes().musicCurrent;
    bool fadeIn = volumes().fadeInTime > 0;
    // Silent until the fade-in begins.
    if (fadeIn) setMusicVolume(100);
    else setMusicVolume(m.voiceMusic ? soundProcess().playerSound.voiceVolume : target);
    // Started without a loop even when one is wanted: musicTimerTick sees the end and starts the
    // piece again by name.
    audio::play(audio::kMusicSlot, false);
    traceSound("start", "music", 0, name, loop);
    if (fadeIn) fadeInLoop(target, volumes().fadeInTime);
    m.musicLoop = loop;
}

void stopMusic() {
    MusicState& m = music();
    m.loopPointUsed = 0;
    if (m.playerMusic) {
        if (m.musicName.empty()) return;
        fadedStop();
        return;
    }
    // A piece that is named but has no stream, as without a sound device, has nothing to release.
    if (m.musicName.empty() || !m.graphMusic) return;
    // A voice on the music stream is cut at once, whatever the fade-out time.
    if (volumes().fadeOutTime == 0 || m.voiceMusic) {
        releaseGraph();
        return;
    }
    fadedStop();
}

// Borrows the fade-out setting: with 0, stopMusic closes or releases without waiting. The old
// value is put back for later stops.
void stopMusicAtOnce() {
    int32_t saved = volumes().fadeOutTime;
    volumes().fadeOutTime = 0;
    stopMusic();
    volumes().fadeOutTime = saved;
}

// Expects "(seconds)name": "(12.5)song.ogg" plays song.ogg and repeats from 12.5 seconds. Without
// a closing bracket nothing happens and the old music goes on.
void bgmWithLoopPoint(const std::string& name) {
    size_t close = name.find(')');
    if (close == std::string::npos) return;
    music().loopPointText = name.substr(1, close - 1);
    startMusic(name.substr(close + 1), true, std::atof(music().loopPointText.c_str()), true);
    // Must follow startMusic, whose stopMusic clears this flag.
    music().loopPointUsed = 1;
    music().musicSaved = 1;
}

// ---------------------------------------------------------------- two-part music

void startTwoPartMusic(const std::string& intro, const std::string& loop) {
    stopTwoPartMusic();
    TwoPartMusic& tp = soundProcess().twoPart;
    // The names are stored before the files are looked up. If the second lookup fails, the next
    // stopTwoPartMusic still finds introName set and removes the first file's temporary copy.
    tp.introName = intro;
    tp.loopName = loop;
    ResolvedSound a, b;
    if (!extractSoundFile(intro, a)) return;
    tp.introTempMade = a.temp;
    tp.introTemp = a.temp ? a.path : "";
    if (!extractSoundFile(loop, b)) return;
    tp.loopTempMade = b.temp;
    tp.loopTemp = b.temp ? b.path : "";
    channelLoad(kIntroChannel, a.path);
    // The loop is loaded along with the intro, so the sound thread has nothing to read when the
    // intro ends.
    channelLoad(kLoopChannel, b.path);
    // channelLoad leaves a new buffer at full level, so the music level has to be set after it.
    channelSetVolume(kIntroChannel, volumes().musicCurrent);
    channelSetVolume(kLoopChannel, volumes().musicCurrent);
    channelPlay(kIntroChannel, false);
    // State 1 asks soundThreadPass to watch for the end of the intro. It starts the loop and sets
    // 2; 0 means stopped.
    tp.state = 1;
    traceSound("start", "twopart", kIntroChannel, intro + "|" + loop, 1);
}

void stopTwoPartMusic() {
    TwoPartMusic& tp = soundProcess().twoPart;
    if (tp.introName.empty()) return;
    int32_t t = fadeTime(volumes().fadeOutTime);
    if (t > 0) {
        // Only the part being heard is faded: the loop in state 2, else the intro.
        int32_t ch = tp.state == 2 ? kLoopChannel : kIntroChannel;
        int32_t a = volumes().musicCurrent;
        int32_t stepTime = a >= 100 ? 10 : t / coords::sub(100, a);
        int32_t att = a, step = 1;
        while (att < 100) {
            uint32_t began = plat::ticks();
            channelSetVolume(ch, att);
            sleepUnlocked(2);
            pumpUnlocked(false);
            if (closing()) break;
            // The doubling works as in fadeOutLoop, with the time checked here so that a late step
            // does not sleep again.
            if (static_cast<int32_t>(plat::ticks() - began) > stepTime) {
                step *= 2;
                stepTime *= 2;
            } else {
                sleepRest(began, stepTime);
            }
            att += step;
        }
        channelSetVolume(ch, a);
    }
    // soundThreadPass acts on state 1 alone, so clearing it keeps a stopped intro from being
    // followed by the loop.
    tp.state = 0;
    traceSound("stop", "twopart", kIntroChannel);
    channelStop(kLoopChannel);
    channelStop(kIntroChannel);
    bool made = tp.introTempMade;
    removeSoundTemp(made, tp.introTemp);
    made = tp.loopTempMade;
    removeSoundTemp(made, tp.loopTemp);
    tp.introTempMade = tp.loopTempMade = 0;
    tp.introName.clear();
    tp.loopName.clear();
}

// ---------------------------------------------------------------- MIDI

void startMidi(const std::string& name, bool loop) {
    stopMidi();
    MidiState& md = soundProcess().midi;
    md.midiLoop = 0;
    if (name.empty()) return;
    md.name = name;
    ResolvedSound r;
    if (!extractSoundFile(name, r)) return;
    md.tempMade = r.temp;
    md.tempPath = r.temp ? r.path : "";
    size_t dot = name.find('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::string path = r.path;
    // The extension is whatever follows the first dot, compared in its exact case.
    // resolveSoundFile looks the file up again, so the first temporary copy is dropped and the
    // expanded file takes its place.
    if (ext != "mid") {
        // A sound-press plug-in makes a MIDI file of it.
        ResolvedSound expanded;
        if (!resolveSoundFile(name, SoundUse::Music, false, expanded)) return;
        bool made = md.tempMade;
        removeSoundTemp(made, md.tempPath);
        md.tempMade = expanded.temp;
        md.tempPath = expanded.temp ? expanded.path : "";
        path = expanded.path;
    }
    if (!audio::openStream(audio::kMidiSlot, path, audio::Format::Midi)) return;
    md.open = true;
    md.midiLoop = loop;
    audio::setVolume(audio::kMidiSlot, 0);
    // Not looped here; musicTimerTick rewinds and restarts the slot while midiLoop is set.
    audio::play(audio::kMidiSlot, false);
    traceSound("start", "midi", 0, name, loop);
}

void stopMidi() {
    MidiState& md = soundProcess().midi;
    if (md.open) {
        traceSound("stop", "midi", 0);
        audio::release(audio::kMidiSlot);
    }
    // Done even when the slot was not opened: startMidi may have made a temporary file and then
    // failed.
    bool made = md.tempMade;
    removeSoundTemp(made, md.tempPath);
    md.tempMade = 0;
    md.open = false;
    md.name.clear();
}

// ---------------------------------------------------------------- CD tracks

bool cdIsPlaying() {
    if (!soundProcess().playerSound.cdOn || !cd().cdOpen) return false;
    return audio::playing(audio::kCdSlot);
}

void playCdTrack(int32_t track, bool loop) {
    if (track == 0) {
        stopCd();
        return;
    }
    CdState& c = cd();
    // A request for the track that is already playing changes nothing, so the track does not jump
    // back to its start.
    if (track != c.cdTrack || !cdIsPlaying()) {
        // stopCd sets cdTrack to -1, so the new track and loop flag are stored after it.
        stopCd();
        c.cdTrack = track;
        c.cdLoop = loop;
        playCurrentTrack();
    }
}

// A cdTrack of -1 means that no track is wanted, and then there is nothing to stop. With a
// fade-out time the caller waits through the whole fade.
void stopCd() {
    CdState& c = cd();
    if (c.cdTrack == -1) return;
    int32_t t = volumes().cdFadeOutTime;
    if (t > 0 && !c.cdFadeOff) {
        // Cleared before the fade, which gives up the lock between steps. musicTimerTick restarts
        // a looping track only while cdTrack is not -1.
        c.cdTrack = -1;
        if (!soundProcess().playerSound.cdOn) {
            stopCdStream();
            return;
        }
        int32_t v = getCdVolume();
        // Each of the 99 steps takes a hundredth of the time. With v = 50000 and t = 2000, the
        // step i = 50 sets 25000 and lasts 20 ms.
        for (int i = 99; i >= 1; --i) {
            uint32_t began = plat::ticks();
            setCdVolume(i * v / 100);
            sleepRest(began, t / 100);
        }
        stopCdStream();
        sleepUnlocked(1000);
        // The fade overwrote the stored volume, so the old one is put back once the stream is
        // gone.
        setCdVolume(v);
        return;
    }
    if (cdIsPlaying() || audio::loaded(audio::kCdSlot)) stopCdStream();
    c.cdTrack = -1;
}

void closeCdDevice() {
    stopCdStream();
    cd().cdOpen = false;
}

// ---------------------------------------------------------------- timer and thread

void musicTimerTick() {
    CdState& c = cd();
    if (c.cdLoop && c.cdTrack != -1 && !cdIsPlaying() && soundProcess().playerSound.cdOn) {
        // A track that played to its end is the device's successful-completion
        // notice: it starts again at once. Otherwise the tenth check does it.
        bool completed = audio::ended(audio::kCdSlot);
        if (completed || c.idleTicks++ >= 10) {
            c.idleTicks = 0;
            int32_t track = c.cdTrack, saved = volumes().cdFadeOutTime;
            // Without a fade-out time stopCd returns at once. It also sets cdTrack to -1, which is
            // why the track is saved and written back before playing.
            volumes().cdFadeOutTime = 0;
            stopCd();
            c.cdTrack = track;
            c.cdLoop = 1;
            playCurrentTrack();
            volumes().cdFadeOutTime = saved;
        }
    }
    MidiState& md = soundProcess().midi;
    if (md.midiLoop && md.open && !audio::playing(audio::kMidiSlot)) {
        audio::rewind(audio::kMidiSlot);
        audio::play(audio::kMidiSlot, false);
    }
    MusicState& m = music();
    // A player piece repeats in the player itself, and during a fade the stream is left to the
    // fade loop. What remains is a stream that has come to its end.
    if (m.graphMusic && !m.playerMusic && !m.fading && !audio::playing(audio::kMusicSlot)) {
        if (m.musicLoop) {
            // A copy is needed: startMusic takes the name by reference, and its stopMusic clears
            // musicName before the name is used.
            std::string name = m.musicName;
            int32_t saved = volumes().fadeOutTime;
            volumes().fadeOutTime = 0;
            startMusic(name, true);
            volumes().fadeOutTime = saved;
        } else if (m.voiceMusic) {
            // The voice is over, so setMusicVolume may record the music level in musicCurrent
            // again.
            m.voiceMusic = 0;
        }
    }
}

// Moves the music towards half its set volume while a voice plays in the channel table, and back
// afterwards. A volume of 80 goes 78, 76 and so on to 40. Voices on the player do not count here;
// voiceOnPlayerLowersMusic handles them.
void rampStep() {
    VolumeState& vs = volumes();
    int32_t V = coords::sub(100, soundProcess().playerSound.musicVolume);
    int32_t v = coords::sub(100, vs.musicCurrent);
    uint32_t now = plat::ticks();
    bool voice = channelIsPlaying(kVoiceChannel);
    // Steps are at least 9 ms apart, however often the thread calls.
    bool due = static_cast<int32_t>(now - vs.lastRampStep) > 8;
    if (voice && v > V / 2 && due) {
        v -= 2;
        // Catches the step that would pass below zero: with V = 1, v goes from 1 to -1 and is set
        // to 0.
        if (v < V / 4) v = V / 2;
        setMusicVolume(coords::sub(100, v));
        vs.lastRampStep = now;
    } else if (!voice && v != V && due) {
        // The cap keeps the last step from passing V. If the set volume was lowered meanwhile, v
        // drops to it in one step.
        v = std::min(v + 2, V);
        setMusicVolume(coords::sub(100, v));
        vs.lastRampStep = now;
    }
}

// ---------------------------------------------------------------- run reset and end

void resetSoundForRun() {
    stopAllSounds(true);
    // Set after the stop, since a fading player piece switches the channel.
    music().musicChannel = kLoopChannel;
    music().musicSaved = 0;
    music().loopPointUsed = 0;
    startSoundThreadOnce();
}

void shutdownSound() {
    // Both times are zeroed before the first stop, so that ending the program does not wait for
    // fades. They are not restored.
    volumes().fadeOutTime = 0;
    volumes().cdFadeOutTime = 0;
    stopAllSounds(true);
    stopMusicAtOnce();
    stopMidi();
    waveStop();
    for (int ch = 0; ch < kChannelCount; ++ch) {
        channelStop(ch);
        playerClose(ch);
    }
    stopCd();
    // -1 means there is no volume to put back. It comes after stopCd, which may itself set the CD
    // volume.
    if (cd().restoreVolume != -1) setCdVolume(cd().restoreVolume);
}
