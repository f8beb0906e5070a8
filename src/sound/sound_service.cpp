/*
 * Carries out the engine's sound requests by taking the sound lock and passing them on to the
 * sound layer's functions and shared state. The interface sounds are looked up in the session's
 * tables and go through one helper, which takes the lock for them. quietLevel reads the same state
 * to tell how little is going on. installSound puts the service in place, sets up the channels and
 * starts the sound thread.
 */
#include "sound/sound_service.h"

#include <memory>

#include "core/coords.h"
#include "core/engine_state.h"
#include "platform/audio.h"
#include "sound/sound.h"

namespace {

void system(const std::string& name) {
    SoundGuard g(soundLock());
    playSystemSound(name, false);
}

}  // namespace

void EngineSound::playWaitEndSound(bool page) { system(soundSession().clickVoice[page ? 1 : 0]); }

// Choice sounds: shown, hover, decide; the menus' sounds: shown, cancel,
// hover, decide, then the empty lookback and the yes and no of questions.
void EngineSound::playChoiceSound(ChoiceSound sound, bool menu) {
    int index = static_cast<int>(sound);
    if (menu) {
        // The table turns a ChoiceSound value into a menu slot: value 1 (hover) takes slot 2 and
        // value 3 (cancel) takes slot 1. Outside menus there are three sounds and none for cancel,
        // so cancel stays silent.
        static constexpr int kMenuIndex[] = {0, 2, 3, 1};
        system(soundSession().menuSelectVoice[kMenuIndex[index]]);
    } else if (sound != ChoiceSound::Cancel) {
        system(soundSession().selectVoice[index]);
    }
}

void EngineSound::playLookbackSound(LookbackSound sound) {
    system(sound == LookbackSound::Empty ? soundSession().menuSelectVoice[4] : soundSession().lookbackVoice);
}

void EngineSound::playOnChannel(int32_t channel, const std::string& file) {
    SoundGuard g(soundLock());
    if (file.empty()) dwaveStop(channel);
    else dwavePlayFile(channel, file, false);
}

bool EngineSound::voicePlaying() {
    SoundGuard g(soundLock());
    return anyVoicePlaying();
}

void EngineSound::stopVoiceOnClick() {
    SoundGuard g(soundLock());
    if (!soundProcess().wave.voiceMarker) return;
    waveStop();
    soundProcess().wave.voiceMarker = 0;
}

void EngineSound::housekeeping() {
    SoundGuard g(soundLock());
    soundHousekeeping();
}

// Returns 0 when the sound thread's pass could have work, 1 when that pass is idle but
// housekeeping has something to notice or the mixer still plays, and 2 when none of these holds.
int EngineSound::quietLevel() {
    SoundGuard g(soundLock());
    SoundProcess& sp = soundProcess();
    const VolumeState& v = sp.volumes;
    // The sound thread's pass must do nothing: no ramp step that would move
    // the music volume, no two-part music to switch.
    const bool rampStill = !v.bgmDownMode || sp.moviePlaying.load() || sp.windowClosing.load() || sp.music.fading ||
                           coords::sub(100, v.musicCurrent) == coords::sub(100, sp.playerSound.musicVolume);
    if (!rampStill || sp.twoPart.state != 0 || sp.music.fading) return 0;
    // Housekeeping must have nothing to notice.
    const SoundChannels& t = sp.channels;
    for (int ch = 0; ch < kChannelCount; ++ch)
        if (t.playing[ch]) return 1;
    // A closing flag that differs from the quit request means the sound thread's copy has still to
    // be brought in line.
    if (v.voiceLowersMusic || sp.moviePlaying || sp.movie.playback || sp.wave.loaded || sp.midi.open ||
        sp.cd.cdTrack != -1 || sp.music.graphMusic || sp.music.playerMusic || !sp.music.musicName.empty() ||
        sp.windowClosing.load() != (scriptProcess().executor.quitRequested != 0))
        return 1;
    return plat::audio::anyPlaying() ? 1 : 2;
}

void EngineSound::applyVolumes() {
    SoundGuard g(soundLock());
    const PlayerSoundSettings& ps = soundProcess().playerSound;
    traceVolume("voice", coords::sub(100, ps.voiceVolume));
    traceVolume("effect", coords::sub(100, ps.effectVolume));
    traceVolume("music", coords::sub(100, ps.musicVolume));
    applyAllVolumes();
}

void EngineSound::restartCdTrack() {
    SoundGuard g(soundLock());
    CdState& cd = soundProcess().cd;
    if (cd.cdTrack == -1) return;
    // Copied first because cd refers to the live state, which the stop may change. The fade time
    // is 0 during the stop and put back afterwards.
    int32_t track = cd.cdTrack, loop = cd.cdLoop, fade = soundProcess().volumes.cdFadeOutTime;
    soundProcess().volumes.cdFadeOutTime = 0;
    stopCd();
    playCdTrack(track, loop);
    soundProcess().volumes.cdFadeOutTime = fade;
}

bool EngineSound::channelPlaying(int32_t channel) {
    SoundGuard g(soundLock());
    if (channel < 0 || channel >= kChannelCount) return false;
    const SoundChannels& t = soundProcess().channels;
    // A looping channel marked as playing counts without asking the channel itself.
    if (t.ready && t.playing[channel] && t.looping[channel]) return true;
    return channelIsPlaying(channel);
}

void EngineSound::stopCdAndWave() {
    SoundGuard g(soundLock());
    stopCd();
    closeCdDevice();
    waveStop();
}

void EngineSound::stopCdDevice() {
    SoundGuard g(soundLock());
    closeCdDevice();
}

bool EngineSound::voiceShortcut(const std::string& word) {
    SoundGuard g(soundLock());
    // The :: picks the free function; without it the member would call itself.
    return ::voiceShortcut(word);
}

void EngineSound::stopAllSounds(bool alsoEffects) {
    SoundGuard g(soundLock());
    ::stopAllSounds(alsoEffects);
}

void EngineSound::stopForErrorBox() {
    SoundGuard g(soundLock());
    soundProcess().volumes.fadeOutTime = 0;
    ::stopAllSounds(true);
    waveStop();
    for (int ch = 0; ch < kChannelCount; ++ch) {
        channelStop(ch);
        playerClose(ch);
    }
}

void EngineSound::shutdown() {
    SoundGuard g(soundLock());
    shutdownSound();
}

void installSound() {
    coreProcess().sound = std::make_unique<EngineSound>();
    SoundGuard g(soundLock());
    // The channels are set up before the thread that works on them is started.
    channelsInit();
    startSoundThreadOnce();
}
