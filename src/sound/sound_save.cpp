/*
 * Takes a snapshot of the sound for a savepoint, silences everything before a load, and starts it
 * again from the loaded snapshot. The stop belongs before the state is replaced and the restart
 * after it; each of the three steps takes the sound lock. An empty name or a track of -1 in the
 * snapshot means there is nothing to restart.
 */
#include "sound/sound_save.h"

#include <cstdlib>

#include "sound/sound.h"

SoundSaveState soundSaveState() {
    SoundGuard g(soundLock());
    const SoundProcess& sp = soundProcess();
    SoundSaveState s;
    s.midiName = sp.midi.name;
    s.waveName = sp.wave.scriptName;
    s.cdTrack = sp.cd.cdTrack;
    s.midiLoop = sp.midi.midiLoop;
    s.waveLoop = sp.wave.loopFlag;
    s.cdLoop = sp.cd.cdLoop;
    s.musicLoop = sp.music.musicLoop;
    s.musicSaved = sp.music.musicSaved;
    // Left empty otherwise, which makes restartSoundFromSave skip the music part, the saved flag
    // included.
    if (sp.music.musicSaved && !sp.music.voiceMusic) s.musicName = sp.music.musicName;
    s.twoPartIntro = sp.twoPart.introName;
    s.twoPartLoop = sp.twoPart.loopName;
    s.loopPointUsed = sp.music.loopPointUsed;
    s.loopPointText = sp.music.loopPointText;
    return s;
}

void stopSoundForLoad() {
    SoundGuard g(soundLock());
    SoundProcess& sp = soundProcess();
    // With fade times of 0 the stops below do not fade; the current values are kept here and put
    // back at the end.
    int32_t fadeOut = sp.volumes.fadeOutTime, cdFadeOut = sp.volumes.cdFadeOutTime;
    sp.volumes.fadeOutTime = sp.volumes.cdFadeOutTime = 0;
    stopAllSounds(false);
    closeCdDevice();
    waveStop();
    for (int ch = 0; ch < kChannelCount; ++ch) {
        if (sp.channels.looping[ch]) {
            sp.channels.looping[ch] = 0;
            channelStop(ch);
        }
        playerClose(ch);
        sp.channels.playerOwned[ch] = 0;
    }
    sp.volumes.fadeOutTime = fadeOut;
    sp.volumes.cdFadeOutTime = cdFadeOut;
    sp.music.musicChannel = kLoopChannel;
}

void restartSoundFromSave(const SoundSaveState& saved) {
    SoundGuard g(soundLock());
    SoundProcess& sp = soundProcess();
    if (saved.cdTrack != -1) playCdTrack(saved.cdTrack, saved.cdLoop != 0);
    if (!saved.midiName.empty()) startMidi(saved.midiName, saved.midiLoop != 0);
    // A one-shot wave is not played again: with a loop flag of 0 the name alone starts nothing.
    if (!saved.waveName.empty() && saved.waveLoop) waveStart(saved.waveName, true);
    if (!saved.musicName.empty()) {
        if (saved.loopPointUsed) {
            sp.music.loopPointText = saved.loopPointText;
            startMusic(saved.musicName, saved.musicLoop != 0, std::atof(saved.loopPointText.c_str()), true);
            sp.music.loopPointUsed = 1;
        } else {
            startMusic(saved.musicName, saved.musicLoop != 0);
        }
        sp.music.musicSaved = saved.musicSaved;
    }
    if (!saved.twoPartIntro.empty()) startTwoPartMusic(saved.twoPartIntro, saved.twoPartLoop);
}
