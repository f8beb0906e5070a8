// The channel table, the built-in Ogg player, the wave channel, the file
// lookup for sounds, the timer's housekeeping and the sound thread.
#include "sound/sound.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/coords.h"
#include "core/engine_state.h"
#include "core/input.h"
#include "core/window.h"
#include "graphics/archive.h"
#include "graphics/graphics_state.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "script/error.h"
#include "script/script_state.h"
#include "sound/movie.h"

namespace audio = plat::audio;

// ---------------------------------------------------------------- the lock

void SoundLock::lock() {
    // A thread finds its own id here only if it holds the lock, so this test needs no mutex. A
    // nested call just counts up.
    if (owner_.load() == std::this_thread::get_id()) {
        ++depth_;
        return;
    }
    m_.lock();
    owner_ = std::this_thread::get_id();
    depth_ = 1;
}

// The owner is cleared before the mutex is released. The other way round, this thread could wipe
// out the id that the next holder has just stored.
void SoundLock::unlock() {
    if (--depth_ == 0) {
        owner_ = std::thread::id{};
        m_.unlock();
    }
}

bool SoundLock::try_lock() {
    // Unlike lock(), this refuses the holder too. soundThreadPass relies on it to enter only when
    // nobody is in the middle of a change.
    if (owner_.load() == std::this_thread::get_id()) return false;
    if (!m_.try_lock()) return false;
    owner_ = std::this_thread::get_id();
    depth_ = 1;
    return true;
}

// Gives up every nested hold at once and returns their number for reacquire. The fade loops need
// this, as they may run several calls deep inside the lock. A thread that is not the holder gets 0
// and changes nothing.
int SoundLock::releaseAll() {
    if (owner_.load() != std::this_thread::get_id()) return 0;
    int depth = depth_;
    depth_ = 0;
    owner_ = std::thread::id{};
    m_.unlock();
    return depth;
}

void SoundLock::reacquire(int depth) {
    if (depth == 0) return;
    m_.lock();
    owner_ = std::this_thread::get_id();
    // Restores the full count, so that each outer unlock still has its matching hold.
    depth_ = depth;
}

SoundThreadGuard::~SoundThreadGuard() {
    // The thread is stopped before the slots are released, so no pass can start a sound on them
    // afterwards.
    if (started) audio::stopSoundThread();
    audio::releaseAll();
}

// ---------------------------------------------------------------- helpers

int32_t hundredthsOf(int32_t attenuation) { return attenuation == 100 ? -10000 : coords::mul(-25, attenuation); }

// The channel functions test this first because the number indexes the table's arrays and is added
// to a slot base.
bool validChannel(int32_t channel) { return channel >= 0 && channel < kChannelCount; }

void traceSound(const char* what, const char* kind, int32_t channel, const std::string& name, int32_t loop) {
    std::vector<std::string> fields{what, kind, std::to_string(channel)};
    // An empty name is still written when a loop value follows, which keeps the loop in the same
    // field: start, channel, 3, an empty field, 1.
    if (!name.empty() || loop >= 0) fields.push_back(name);
    if (loop >= 0) fields.push_back(std::to_string(loop));
    audio::traceSound(fields);
}

void traceVolume(const char* what, int32_t value) { audio::traceSound({"volume", what, std::to_string(value)}); }

// Sounds share the quiet flag of image loading, so one setting silences errors for missing files
// of both kinds.
bool noLoadError() { return graphicsSession().imageLoading.quiet; }

namespace {

SoundChannels& table() { return soundProcess().channels; }

// Uses the last dot and lowers ASCII letters: "a.b.OGG" gives "ogg". A name without a dot gives an
// empty string.
std::string lowerExtension(const std::string& name) {
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return ext;
}

// In skip mode new sounds are not started unless modeWaveDemo is set. Sounds that already play are
// not affected by this test.
bool skipsSound() { return coreRun().playModes.skipMode && !coreProcess().switches.modeWaveDemo; }

// Raises a script error and does not come back, so callers test for quiet loading first.
[[noreturn]] void cannotOpen(const std::string& name) { scriptErrorf("读取错误", "无法开启档案%s。", name.c_str()); }

// The sound-press plug-in for an extension: expands `source` to `target`.
// Returns 0 when done, 1 when the plug-in lacks its entry, 2 when no entry
// of the table names the extension.
int expandWithPlugin(const std::string& extension, const std::string& source, const std::string& target) {
    for (const std::string& entry : soundSession().soundPressTable) {
        size_t bar = entry.find('|');
        // An entry has the form "plug-in|extension", and the first one that names the extension is
        // used. The extension must match exactly; the caller passes it in lower case.
        if (bar == std::string::npos || entry.substr(bar + 1) != extension) continue;
        using Expand = int (*)(const char*, const char*);
        auto expand = reinterpret_cast<Expand>(coreProcess().dllCache.getProc(entry.substr(0, bar), "expand"));
        if (!expand) return 1;
        expand(source.c_str(), target.c_str());
        // The plug-in wrote the target without going through the platform's file functions, so
        // cached lookups are dropped.
        plat::invalidateFileCache();
        return 0;
    }
    return 2;
}

}  // namespace

// Clears both the flag and the path, so a second call does nothing. A file that was found on disk
// has made = false and is not deleted.
void removeSoundTemp(bool& made, std::string& path) {
    if (made && !path.empty()) removeTempFile(path);
    made = false;
    path.clear();
}

// Looks on disk first, then in the archives, and does no conversion. When out.temp is set, the
// caller has to remove the file after use.
bool extractSoundFile(const std::string& name, ResolvedSound& out) {
    out = ResolvedSound{};
    std::string onDisk = plat::findFile(name);
    if (!onDisk.empty()) {
        out.path = onDisk;
        return true;
    }
    std::string extracted = name;
    // extractToTemp replaces its argument with the path of the copy, so it is given a copy of the
    // name. The error text below still needs the original.
    if (extractToTemp(extracted)) {
        out.path = extracted;
        out.temp = true;
        return true;
    }
    if (!noLoadError()) cannotOpen(name);
    return false;
}

// Like extractSoundFile, but also runs the plug-in for formats that the intended use cannot play.
// Returns false with no file left to clean up, or true with out.temp telling whether the caller
// must remove it.
bool resolveSoundFile(const std::string& name, SoundUse use, bool quietToo, ResolvedSound& out) {
    out = ResolvedSound{};
    bool quiet = noLoadError() || quietToo;
    std::string onDisk = plat::findFile(name);
    if (!onDisk.empty()) {
        out.path = onDisk;
    } else {
        std::string extracted = name;
        if (!extractToTemp(extracted)) {
            if (!quiet) cannotOpen(name);
            return false;
        }
        out.path = extracted;
        out.temp = true;
    }
    std::string ext = lowerExtension(name);
    // Ogg passes unchanged only for channels, since channelLoad can decode it while waveStart asks
    // for WAVE data. A "mid" name is not direct either; startMidi handles those before it calls
    // here.
    bool direct = ext == "wav" || (use == SoundUse::Channel && ext == "ogg");
    if (direct) return true;
    // The target name is fixed for each kind, so a new expansion replaces the file of the one
    // before.
    std::string target = plat::tempFolder() + (use == SoundUse::Music ? "Orvtmp.mid" : "Orvtmp.wav");
    int result = expandWithPlugin(ext, out.path, target);
    // A plug-in without its entry fails silently. An extension that no entry names raises the
    // error below unless loading is quiet.
    if (result == 1) {
        if (out.temp) removeTempFile(out.path);
        return false;
    }
    if (result == 2) {
        if (out.temp) removeTempFile(out.path);
        if (!quiet) cannotOpen(name);
        return false;
    }
    // The packed copy has served its purpose once it is expanded; from here on the temporary file
    // is the target.
    if (out.temp) removeTempFile(out.path);
    out.path = target;
    out.temp = true;
    return true;
}

// ---------------------------------------------------------------- channel table

bool channelsInit() {
    SoundChannels& t = table();
    // Set up once and kept. Without a sound device it stays false, and each channelLoad tries
    // again.
    if (t.ready) return true;
    if (!audio::ready()) return false;
    t.ready = 1;
    std::fill(std::begin(t.attenuation), std::end(t.attenuation), 0);
    return true;
}

// The level is remembered even when the channel is empty, but channelLoad does not apply it.
// Whoever loads a channel sets the volume again before playing.
void channelSetVolume(int32_t channel, int32_t attenuation) {
    if (!validChannel(channel)) return;
    table().attenuation[channel] = attenuation;
    if (table().loaded[channel]) audio::setVolume(audio::kChannelSlots + channel, hundredthsOf(attenuation));
}

void channelPlay(int32_t channel, bool loop) {
    if (!validChannel(channel)) return;
    SoundChannels& t = table();
    t.looping[channel] = loop;
    // The flags are set even when nothing is loaded. channelIsPlaying notices that later and
    // clears the state.
    t.playing[channel] = 1;
    // Voice and effect channels take their level from the settings on each play. The two music
    // channels are left out and keep what the music code has set.
    if (channel == kVoiceChannel) channelSetVolume(channel, soundProcess().playerSound.voiceVolume);
    else if (channel < kIntroChannel) channelSetVolume(channel, soundProcess().playerSound.effectVolume);
    if (t.loaded[channel]) audio::play(audio::kChannelSlots + channel, loop);
}

// Also unloads the buffer, so the channel has to be loaded again before it can play. The looping
// flag is not touched; callers that end a loop clear it themselves.
void channelStop(int32_t channel) {
    if (!validChannel(channel)) return;
    SoundChannels& t = table();
    t.playing[channel] = 0;
    if (t.loaded[channel]) {
        t.loaded[channel] = 0;
        audio::release(audio::kChannelSlots + channel);
        traceSound("stop", "channel", channel);
    }
}

// More than a question: a one-shot sound found at its end is stopped and unloaded here. Looping
// sounds and sounds on the player answer false even while they are heard.
bool channelIsPlaying(int32_t channel) {
    if (!validChannel(channel)) return false;
    SoundChannels& t = table();
    if (!t.ready || !t.playing[channel] || t.looping[channel] || t.playerOwned[channel]) return false;
    if (!audio::ended(audio::kChannelSlots + channel) && t.loaded[channel]) return true;
    channelStop(channel);
    return false;
}

bool channelLoad(int32_t channel, const std::string& path) {
    if (!validChannel(channel)) return false;
    if (!channelsInit()) return false;
    // Stopped before the new file is tried, so a failed load leaves the channel empty, not with
    // its old sound.
    channelStop(channel);
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) return false;
    std::fclose(probe);
    // The ending picks the decoder and must be lower-case "ogg"; everything else is read as WAVE.
    // The size test keeps the subtraction from going below zero.
    bool ogg = path.size() >= 3 && path.compare(path.size() - 3, 3, "ogg") == 0;
    audio::PcmPtr pcm = audio::decodeFile(path, ogg ? audio::Format::Ogg : audio::Format::Wave);
    if (!pcm) return false;
    int slot = audio::kChannelSlots + channel;
    audio::setSound(slot, std::move(pcm));
    // A new buffer plays at full volume until a volume is set.
    audio::setVolume(slot, 0);
    table().loaded[channel] = 1;
    return true;
}

// ---------------------------------------------------------------- Ogg player

bool playerOpen(int32_t channel, const std::string& name) {
    // Returns false for data that is not Ogg as well as for a failed open. Callers take that as a
    // sign to try their other path.
    if (!validChannel(channel) || !audio::ready()) return false;
    int slot = audio::kPlayerSlots + channel;
    audio::release(slot);
    std::string path = plat::findFile(name);
    // Declared out here so that the extracted copy still exists when openStream reads it; it goes
    // when the function returns.
    TempFile temp;
    if (path.empty()) {
        MediaEntry entry;
        // A name that is found nowhere raises no error here. The callers' fallback lookup reports
        // it.
        if (!findMedia(name, entry)) return false;
        temp = extractToTempFile(name);
        if (temp.path().empty()) return false;
        path = temp.path();
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char magic[4] = {};
    size_t n = std::fread(magic, 1, 4, f);
    std::fclose(f);
    // The first four bytes decide, not the extension: Ogg data under another name plays here, and
    // a mislabelled file is turned away.
    if (n != 4 || std::memcmp(magic, "OggS", 4) != 0) return false;
    // The stream holds the file's bytes: an extracted copy goes at once.
    return audio::openStream(slot, path, audio::Format::Ogg);
}

void playerClose(int32_t channel) {
    if (!validChannel(channel)) return;
    int slot = audio::kPlayerSlots + channel;
    if (audio::loaded(slot)) traceSound("stop", "player", channel);
    audio::release(slot);
}

void playerPlay(int32_t channel, bool loop) {
    if (!validChannel(channel)) return;
    int slot = audio::kPlayerSlots + channel;
    // Lets the same open stream be played again from its beginning after it has ended.
    audio::rewind(slot);
    audio::play(slot, loop);
}

// Plays from the start and repeats from the given second, not from the beginning.
void playerPlay2(int32_t channel, double loopPointSeconds) {
    if (!validChannel(channel)) return;
    int slot = audio::kPlayerSlots + channel;
    audio::rewind(slot);
    // The loop point becomes a frame number, seconds times the rate. Negative values count as 0. A
    // huge one also gives 0, because it would not fit the conversion to an integer.
    double frames = std::max(0.0, loopPointSeconds) * audio::kRate;
    audio::play(slot, true, frames > 1e15 ? 0 : static_cast<int64_t>(frames));
}

bool playerIsPlaying(int32_t channel) {
    return validChannel(channel) && audio::playing(audio::kPlayerSlots + channel);
}

void playerVolume(int32_t channel, int32_t hundredths) {
    if (validChannel(channel)) audio::setVolume(audio::kPlayerSlots + channel, hundredths);
}

// Returns while the fade is still running. With close set, the channel is closed at the end of it.
void playerFade(int32_t channel, int32_t from, int32_t to, int32_t ms, bool close) {
    if (validChannel(channel)) audio::fade(audio::kPlayerSlots + channel, from, to, ms, close);
}

// ---------------------------------------------------------------- channel operations

namespace {

// The voice on the player lowers the music by 10 dB at once (bgmdownmode).
void voiceOnPlayerLowersMusic() {
    VolumeState& v = soundProcess().volumes;
    if (!v.bgmDownMode) return;
    // musicCurrent is read but not changed. soundHousekeeping uses it to bring the music back when
    // the voice has ended.
    int32_t a = v.musicCurrent;
    v.savedMusicAttenuation = a;
    v.voiceLowersMusic = 1;
    // An attenuation of 20 gives -500 - 1000 = -1500. Silent music stays silent, and the sum is
    // held at -10000. Only the player's music channel is lowered.
    int32_t h = coords::sub(coords::mul(-25, a), 1000);
    if (h < -10000 || a == 100) h = -10000;
    playerVolume(soundProcess().music.musicChannel, h);
}

// Splits "(n)name"; false for "(" without ")".
bool splitLoopPoint(const std::string& name, std::string& file, double& loopPoint, bool& has) {
    // These results stand for a plain name. "(2.5)a.ogg" gives the file a.ogg and the loop point
    // 2.5; text that is no number counts as 0.
    file = name;
    has = false;
    if (name.empty() || name[0] != '(') return true;
    size_t close = name.find(')');
    if (close == std::string::npos) return false;
    loopPoint = std::atof(name.substr(1, close - 1).c_str());
    file = name.substr(close + 1);
    has = true;
    return true;
}

}  // namespace

void dwaveStop(int32_t channel) {
    if (!validChannel(channel)) return;
    // The player's channel and the table's channel both stop: a sound may
    // have come by either path.
    if (table().playerOwned[channel]) {
        playerClose(channel);
        table().playerOwned[channel] = 0;
    }
    // channelStop leaves this flag alone, so it is cleared here. A stale one would hide a later
    // one-shot from channelIsPlaying.
    table().looping[channel] = 0;
    channelStop(channel);
}

void dwavePlayFile(int32_t channel, const std::string& name, bool loop) {
    if (!validChannel(channel)) return;
    // Comes before the tests below, so an empty name, sound switched off or skip mode still
    // silences the channel.
    dwaveStop(channel);
    if (name.empty() || !soundProcess().playerSound.soundOn || skipsSound()) return;
    std::string file;
    double loopPoint = 0;
    bool hasLoopPoint = false;
    if (!splitLoopPoint(name, file, loopPoint, hasLoopPoint)) return;
    SoundChannels& t = table();
    PlayerSoundSettings& ps = soundProcess().playerSound;
    // The player gets the first try and takes Ogg data. All else goes through the table below,
    // with a plug-in if one is needed.
    if (playerOpen(channel, file)) {
        // Tells the other functions which of the two holds the sound; dwaveStop, dwavePlay and
        // soundHousekeeping all choose by it.
        t.playerOwned[channel] = 1;
        if (hasLoopPoint) playerPlay2(channel, loopPoint);
        else playerPlay(channel, loop);
        if (channel == kVoiceChannel) {
            playerVolume(0, hundredthsOf(ps.voiceVolume));
            voiceOnPlayerLowersMusic();
        } else {
            playerVolume(channel, hundredthsOf(ps.effectVolume));
        }
        t.looping[channel] = loop || hasLoopPoint;
        t.playing[channel] = 1;
        traceSound("start", "player", channel, file, loop || hasLoopPoint);
        return;
    }
    t.playerOwned[channel] = 0;
    ResolvedSound r;
    // With noDv set, a missing file is passed over without an error.
    if (!resolveSoundFile(file, SoundUse::Channel, coreProcess().switches.noDv, r)) return;
    bool ok = channelLoad(channel, r.path);
    // The channel holds the decoded sound, so the temporary file can go at once, also when loading
    // failed.
    if (r.temp) removeTempFile(r.path);
    if (!ok) return;
    channelPlay(channel, loop);
    traceSound("start", "channel", channel, file, loop);
}

// Prepares a channel for a later dwavePlay. The playing flag stays 0, so soundHousekeeping does
// not take the waiting sound for one that has ended.
void dwaveLoadFile(int32_t channel, const std::string& name) {
    if (!validChannel(channel)) return;
    dwaveStop(channel);
    if (name.empty()) return;
    if (playerOpen(channel, name)) {
        table().playerOwned[channel] = 1;
        return;
    }
    table().playerOwned[channel] = 0;
    ResolvedSound r;
    if (!resolveSoundFile(name, SoundUse::Channel, false, r)) return;
    channelLoad(channel, r.path);
    if (r.temp) removeTempFile(r.path);
}

void dwavePlay(int32_t channel, bool loop) {
    if (!validChannel(channel)) return;
    SoundChannels& t = table();
    PlayerSoundSettings& ps = soundProcess().playerSound;
    if (t.playerOwned[channel]) {
        // The setting may have changed since the sound was loaded, so the level is set on each
        // start.
        playerVolume(channel, hundredthsOf(channel == kVoiceChannel ? ps.voiceVolume : ps.effectVolume));
        playerPlay(channel, loop);
        t.looping[channel] = loop;
        t.playing[channel] = 1;
        traceSound("start", "player", channel, "", loop);
        return;
    }
    channelPlay(channel, loop);
    if (t.loaded[channel]) traceSound("start", "channel", channel, "", loop);
}

void playSystemSound(const std::string& name, bool loop) {
    if (name.empty()) return;
    // The table becomes ready with the first channel load. Until then system sounds use the wave
    // channel, where they replace its current sound.
    if (table().ready) dwavePlayFile(kSystemSoundChannel, name, loop);
    else waveStart(name, loop);
}

// ---------------------------------------------------------------- wave channel

void waveStop() {
    WaveChannel& w = soundProcess().wave;
    // Cleared first, so soundHousekeeping has no reason to restart the sound.
    w.loopFlag = 0;
    if (w.loaded) traceSound("stop", "wave", 0);
    audio::release(audio::kWaveSlot);
    w.loaded = false;
    bool made = w.tempMade;
    removeSoundTemp(made, w.tempPath);
    w.tempMade = made;
    w.scriptName.clear();
}

void waveStart(const std::string& name, bool loop) {
    // Done before the tests, so an empty name works as a stop.
    waveStop();
    if (name.empty() || !soundProcess().playerSound.soundOn || skipsSound()) return;
    ResolvedSound r;
    if (!resolveSoundFile(name, SoundUse::Wave, false, r)) return;
    WaveChannel& w = soundProcess().wave;
    // The temporary file is kept for as long as the sound is current; waveStop removes it.
    w.tempMade = r.temp;
    w.tempPath = r.temp ? r.path : "";
    w.path = r.path;
    w.scriptName = name;
    w.loopFlag = loop;
    // The wave device plays WAVE files; anything else stays silent.
    if (audio::PcmPtr pcm = audio::decodeFile(r.path, audio::Format::Wave)) {
        audio::setSound(audio::kWaveSlot, std::move(pcm));
        audio::setVolume(audio::kWaveSlot, 0);
        // Not looped in the slot. soundHousekeeping restarts it after each end while loopFlag is
        // set.
        audio::play(audio::kWaveSlot, false);
        w.loaded = true;
        traceSound("start", "wave", 0, name, loop);
    }
}

bool waveIsPlaying() {
    // A looping sound counts as not playing, as in channelIsPlaying: code that waits for the end
    // would otherwise wait for ever.
    if (soundProcess().wave.loopFlag) return false;
    return audio::playing(audio::kWaveSlot);
}

void waveRestart() {
    audio::rewind(audio::kWaveSlot);
    audio::play(audio::kWaveSlot, false);
}

// ---------------------------------------------------------------- stopping

void stopAllSounds(bool alsoEffects) {
    stopTwoPartMusic();
    // Read before the flags are cleared, since waveStop below depends on it.
    bool waveLooped = soundProcess().wave.loopFlag;
    // The loop flags go before the stops, because a stop may fade and give up the lock. A timer
    // tick in such a gap would start the looping piece again.
    soundProcess().cd.cdLoop = 0;
    soundProcess().midi.midiLoop = 0;
    soundProcess().wave.loopFlag = 0;
    soundProcess().music.musicLoop = 0;
    stopCd();
    stopMidi();
    if (alsoEffects) {
        // A one-shot wave is left to play to its end.
        if (waveLooped) waveStop();
        // Every player channel closes; of the table's, the looping ones stop.
        for (int ch = 0; ch < kChannelCount; ++ch) {
            playerClose(ch);
            table().playerOwned[ch] = 0;
            if (table().looping[ch]) {
                table().looping[ch] = 0;
                channelStop(ch);
            }
        }
    }
    stopMusic();
    movieSoundsStopped();
}

// ---------------------------------------------------------------- timer and thread

void soundHousekeeping() {
    // Copied here for the sound thread, which reads this flag in its pass and then leaves the
    // volume ramp alone.
    soundProcess().windowClosing = scriptProcess().executor.quitRequested != 0;
    VolumeState& v = soundProcess().volumes;
    // The voice on the player has ended, so the music returns to its level in one step.
    // musicCurrent still holds it, because the lowering did not change it.
    if (v.voiceLowersMusic && !playerIsPlaying(kVoiceChannel)) {
        v.voiceLowersMusic = 0;
        setMusicVolume(v.musicCurrent);
    }
    SoundChannels& t = table();
    for (int ch = 0; ch <= 196; ++ch) {
        // A one-shot sound of the Ogg player is released like the table's:
        // a later dwaveplay plays nothing.
        if (t.playerOwned[ch]) {
            if (t.playing[ch] && !t.looping[ch] && !playerIsPlaying(ch)) {
                playerClose(ch);
                t.playerOwned[ch] = 0;
                t.playing[ch] = 0;
            }
            // The table's own tests do not fit a sound that the player holds.
            continue;
        }
        if (t.playing[ch] && !t.looping[ch] && !channelIsPlaying(ch)) channelStop(ch);
    }
    musicTimerTick();
    WaveChannel& w = soundProcess().wave;
    // The loop of the wave channel is made here: its slot plays once and is rewound at each end.
    if (w.loopFlag && w.loaded && !audio::playing(audio::kWaveSlot)) waveRestart();
    // A movie's sound that has ended is let go.
    if (soundProcess().moviePlaying && audio::ended(audio::kMovieSlot)) {
        audio::release(audio::kMovieSlot);
        soundProcess().moviePlaying = false;
        traceSound("stop", "movie", 0);
    }
}

int soundThreadPass() {
    SoundProcess& sp = soundProcess();
    // The sound thread does not wait for the lock. If the main thread is busy it returns 5 and
    // leaves the work to the next pass.
    std::unique_lock<SoundLock> lock(sp.soundLock, std::try_to_lock);
    if (!lock.owns_lock()) return 5;
    bool ramp = sp.volumes.bgmDownMode && !sp.moviePlaying.load() && !sp.windowClosing.load();
    // A fade of the streamed music sets the volume itself, and the ramp would work against it.
    if (ramp && !sp.music.fading) rampStep();
    // Two-part music goes on to its loop in every pass, with the ramp too:
    // otherwise the music would end after its intro while bgmdownmode is on.
    if (sp.twoPart.state == 1) {
        SoundChannels& t = table();
        // The intro is still playing, so there is nothing to do yet. An intro that failed to load
        // counts as ended, and the loop starts at once.
        if (t.ready && t.playing[kIntroChannel] && !t.looping[kIntroChannel] &&
            !audio::ended(audio::kChannelSlots + kIntroChannel) && t.loaded[kIntroChannel])
            return 5;
        channelStop(kIntroChannel);
        // Marked as looping, so channelIsPlaying does not take the part for a finished one-shot
        // and unload it. Its volume was set when the music began.
        t.looping[kLoopChannel] = 1;
        t.playing[kLoopChannel] = 1;
        if (t.loaded[kLoopChannel]) audio::play(audio::kChannelSlots + kLoopChannel, true);
        // Keeps the next pass from starting the loop again, and tells stopTwoPartMusic which
        // channel to fade.
        sp.twoPart.state = 2;
        return 5;
    }
    return ramp ? 5 : 50;
}

void startSoundThreadOnce() {
    SoundThreadGuard& g = soundProcess().soundThread;
    // Each run of a script calls this, but the thread is started once and lives until the guard is
    // destroyed.
    if (g.started) return;
    g.started = true;
    audio::startSoundThread(soundThreadPass);
}

// A voice can come by four ways: the music stream, the player, the wave channel or the channel
// table. Music and wave sounds count only when they are marked as voices.
bool anyVoicePlaying() {
    if (soundProcess().music.voiceMusic && audio::playing(audio::kMusicSlot)) return true;
    if (playerIsPlaying(kVoiceChannel)) return true;
    if (soundProcess().wave.voiceMarker && waveIsPlaying()) return true;
    return channelIsPlaying(kVoiceChannel);
}

// Turns a short word into a voice file: v12 plays voice\12.wav on the wave channel, dv12 the same
// file on the voice channel, and mv12 plays voice\12.mp3 as streamed music. The leading letters
// may be in either case. Other words return false and play nothing.
bool voiceShortcut(const std::string& word) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (word.empty()) return false;
    char first = lower(word[0]);
    // A word of one letter has no second one; the 0 matches none of the tests.
    char second = word.size() > 1 ? lower(word[1]) : 0;
    char file[600];
    if (first == 'v') {
        std::snprintf(file, sizeof file, "voice\\%s.wav", word.c_str() + 1);
        waveStart(file, false);
        soundProcess().wave.voiceMarker = 1;
        return true;
    }
    if (first == 'd' && second == 'v') {
        std::snprintf(file, sizeof file, "voice\\%s.wav", word.c_str() + 2);
        dwavePlayFile(kVoiceChannel, file, false);
        return true;
    }
    if (first == 'm' && second == 'v') {
        std::snprintf(file, sizeof file, "voice\\%s.mp3", word.c_str() + 2);
        setMusicVolume(soundProcess().playerSound.voiceVolume);
        // Set before startMusic, so that streamed music is cut without a fade and the stream opens
        // at the voice level when there is no fade-in.
        soundProcess().music.voiceMusic = 1;
        startMusic(file, false);
        return true;
    }
    return false;
}
