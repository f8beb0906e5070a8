// The commands of the sound channels, the wave channel, music, CD tracks and
// volumes, and the define-block switches mode_wave_demo and nodv.
#include "sound/sound_commands.h"

#include <string>

#include "core/coords.h"
#include "core/engine_state.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/variables.h"
#include "sound/sound.h"

namespace {

// Gives the name back by value, so a handler can finish parsing its script argument before it
// takes soundLock. Handlers here that need both work in that order: arguments first, then
// SoundGuard, so the lock is not held while the script is being read.
std::string readName() {
    std::string s;
    readString(s);
    return s;
}

// The number is taken before the comma is demanded, which fixes the argument order as channel,
// comma, rest. No range test is made here: the channel goes on to the sound functions as the
// script gave it.
int32_t readChannelThenComma() {
    int32_t ch = readNumber();
    expectComma();
    return ch;
}

// ---------------------------------------------------------------- channels and wave

void cmdWave() {
    std::string name = readName();
    SoundGuard g(soundLock());
    // Cleared ahead of the branch, so an empty name that only stops the channel resets the marker
    // too. wavestop leaves the marker as it is.
    soundProcess().wave.voiceMarker = 0;
    if (name.empty()) waveStop();
    else waveStart(name, false);
}

void cmdWaveloop() {
    std::string name = readName();
    SoundGuard g(soundLock());
    soundProcess().wave.voiceMarker = 0;
    // Unlike wave, this has no branch for an empty name; waveStart gets the name as read.
    waveStart(name, true);
}

void cmdWavestop() {
    SoundGuard g(soundLock());
    waveStop();
}

void cmdDwave() {
    int32_t ch = readChannelThenComma();
    std::string name = readName();
    SoundGuard g(soundLock());
    // An empty name is a stop request, so dwave 3,"" ends what channel 3 plays and no file is
    // looked for.
    if (name.empty()) dwaveStop(ch);
    else dwavePlayFile(ch, name, false);
}

void cmdDwaveloop() {
    int32_t ch = readChannelThenComma();
    std::string name = readName();
    SoundGuard g(soundLock());
    soundProcess().wave.voiceMarker = 0;
    if (name.empty()) dwaveStop(ch);
    else dwavePlayFile(ch, name, true);
}

void cmdDwaveload() {
    int32_t ch = readChannelThenComma();
    std::string name = readName();
    SoundGuard g(soundLock());
    // Same rule for the empty name as in dwave. With a name the sound is only put into the
    // channel; dwaveplay or dwaveplayloop starts it later by channel number.
    if (name.empty()) dwaveStop(ch);
    else dwaveLoadFile(ch, name);
}

void cmdDwaveplay() {
    int32_t ch = readNumber();
    SoundGuard g(soundLock());
    dwavePlay(ch, false);
}

void cmdDwaveplayloop() {
    int32_t ch = readNumber();
    SoundGuard g(soundLock());
    dwavePlay(ch, true);
}

void cmdDwavestop() {
    int32_t ch = readNumber();
    SoundGuard g(soundLock());
    dwaveStop(ch);
}

void cmdDsound() {
    SoundGuard g(soundLock());
    channelsInit();
}

// N is deduced from the array passed in, so the length of the session's array decides how many
// strings the command takes. When such an array changes size, the argument pattern of its row in
// soundCommandRows has to change with it.
template <size_t N>
void readNames(std::string (&out)[N]) {
    for (size_t i = 0; i < N; ++i) {
        // The comma is asked for before each string but the first, so three names need two commas
        // and none may trail.
        if (i) expectComma();
        readString(out[i]);
    }
}

// These four only store names in the session and play nothing. readString writes straight into the
// stored strings, so a later use of the command replaces the earlier names.
void cmdClickvoice() { readNames(soundSession().clickVoice); }
void cmdSelectvoice() { readNames(soundSession().selectVoice); }
void cmdMenuselectvoice() { readNames(soundSession().menuSelectVoice); }
void cmdLookbackvoice() { readString(soundSession().lookbackVoice); }

// ---------------------------------------------------------------- music

// bgm, mp3loop: loops, restored by loading.
void cmdBgm() {
    std::string name = readName();
    SoundGuard g(soundLock());
    soundProcess().music.voiceMusic = 0;
    if (name.empty()) {
        // The empty test has to come first, because the next branch looks at the first character.
        // A name such as "(12)a.ogg" goes whole to bgmWithLoopPoint, which takes the number apart
        // from the name.
        stopMusic();
    } else if (name[0] == '(') {
        bgmWithLoopPoint(name);
    } else {
        startMusic(name, true);
        // Set after startMusic and under the same lock, so this value stands whatever the start
        // did to the flag, and no other holder of the lock sees the new music with the old flag.
        soundProcess().music.musicSaved = 1;
    }
}

// Shared body of mp3 and mp3save, which differ only in the flag that says whether loading a game
// restores the music. With an empty name it returns early and does not write musicSaved itself.
void onceMusic(bool saved) {
    std::string name = readName();
    SoundGuard g(soundLock());
    soundProcess().music.voiceMusic = 0;
    if (name.empty()) {
        stopMusic();
        return;
    }
    startMusic(name, false);
    soundProcess().music.musicSaved = saved;
}

void cmdMp3() { onceMusic(false); }
void cmdMp3save() { onceMusic(true); }

void cmdMp3stop() {
    SoundGuard g(soundLock());
    stopMusic();
}

void cmdLoopbgm() {
    std::string intro = readName();
    expectComma();
    // Both names are read before the intro is tested, so the script position is past the whole
    // command even when an empty intro turns it into a stop. The loop name is not tested here.
    std::string loop = readName();
    SoundGuard g(soundLock());
    if (intro.empty()) {
        stopTwoPartMusic();
        return;
    }
    startTwoPartMusic(intro, loop);
    soundProcess().music.musicSaved = 1;
}

void cmdLoopbgmstop() {
    SoundGuard g(soundLock());
    stopTwoPartMusic();
}

void playCommand(bool loop) {
    std::string name = readName();
    SoundGuard g(soundLock());
    // A leading * selects a CD track: "*3" becomes track 3. atoi gives 0 when no digits follow, so
    // "*" alone asks for track 0. Any other name, the empty one included, goes to startMidi.
    if (!name.empty() && name[0] == '*') playCdTrack(std::atoi(name.c_str() + 1), loop);
    else startMidi(name, loop);
}

void cmdPlay() { playCommand(true); }
void cmdPlayonce() { playCommand(false); }

void cmdPlaystop() {
    SoundGuard g(soundLock());
    // play can have started either kind and this handler does not ask which, so it stops both.
    stopCd();
    stopMidi();
}

// Wider than playstop: the wave channel and the music end as well. It makes no dwaveStop call;
// sounds started with dwave have dwavestop for that.
void cmdStop() {
    SoundGuard g(soundLock());
    stopCd();
    stopMidi();
    waveStop();
    stopMusic();
}

void cmdBgmfadeout() {
    int32_t n = readNumber();
    SoundGuard g(soundLock());
    // Only the time is stored, in milliseconds and as given. Nothing is started or faded here; the
    // same holds for the next two handlers.
    soundProcess().volumes.fadeOutTime = n;
}
void cmdBgmfadein() {
    int32_t n = readNumber();
    SoundGuard g(soundLock());
    soundProcess().volumes.fadeInTime = n;
}
void cmdCdfadeout() {
    int32_t n = readNumber();
    SoundGuard g(soundLock());
    soundProcess().volumes.cdFadeOutTime = n;
}
void cmdBgmdownmode() {
    int32_t n = readNumber();
    SoundGuard g(soundLock());
    // Any value but 0 switches the mode on, so 2 or -1 act like 1.
    soundProcess().volumes.bgmDownMode = n != 0;
}

// ---------------------------------------------------------------- volumes

void cmdBgmvol() {
    int32_t n = readNumber();
    SoundGuard g(soundLock());
    // The script counts loudness and the sound code counts attenuation: bgmvol 70 is stored as 30,
    // which hundredthsOf turns into -750, or -7.5 dB. The voice and effect volumes use the same
    // scale.
    setBgmVolume(n);
}

void cmdVoicevol() {
    int32_t n = readNumber();
    SoundGuard g(soundLock());
    setVoiceVolume(n);
}

void cmdSevol() {
    int32_t n = readNumber();
    SoundGuard g(soundLock());
    // The second argument is the last channel to change. Ending just below kIntroChannel keeps the
    // intro and loop channels out of reach of sevol.
    setEffectVolume(n, kIntroChannel - 1);
}

void cmdDefsevol() {
    int32_t n = readNumber();
    SoundGuard g(soundLock());
    // Goes up to kLoopChannel, so the define-block form also covers the two channels that sevol
    // leaves alone.
    setEffectVolume(n, kLoopChannel);
}

void cmdChvol() {
    int32_t ch = readChannelThenComma();
    int32_t n = readNumber();
    SoundGuard g(soundLock());
    // The special value -1 is passed on untouched, since setChannelVolume handles it as a stop.
    setChannelVolume(ch, n);
}

void cmdGetbgmvol() {
    // The target variable is resolved before the lock is taken; the text is the error for an
    // argument that is not a number variable.
    int32_t v = readNumVarTargetOr("getbgmvol的第一自变量为数字变量。");
    SoundGuard g(soundLock());
    // Turns the attenuation back into the script's scale: a stored 30 reads as 70.
    setNumVariable(v, coords::sub(100, soundProcess().volumes.musicCurrent));
}

void cmdGetvoicevol() {
    int32_t v = readNumVarTargetOr("getvoicevol的第一自变量为数字变量。");
    SoundGuard g(soundLock());
    // voiceVolume, despite its name, holds an attenuation, hence the subtraction; effectVolume
    // below is the same.
    setNumVariable(v, coords::sub(100, soundProcess().playerSound.voiceVolume));
}

void cmdGetsevol() {
    int32_t v = readNumVarTargetOr("getsevol的第一自变量为数字变量。");
    SoundGuard g(soundLock());
    setNumVariable(v, coords::sub(100, soundProcess().playerSound.effectVolume));
}

void cmdGetcdvol() {
    int32_t v = readNumVarTargetOr("getcdvol的第一自变量为数字变量。");
    SoundGuard g(soundLock());
    // CD volume runs from 0 to 65535 and is not inverted, so it is handed over without the 100 - n
    // step.
    setNumVariable(v, getCdVolume());
}

void cmdSetcdvol() {
    int32_t n = readNumber();
    SoundGuard g(soundLock());
    // Traced before the call, so the trace shows the value the script asked for.
    traceVolume("cd", n);
    setCdVolume(n);
}

void cmdSetcdrestorevol() { soundProcess().cd.restoreVolume = readNumber(); }
// -1 means that no volume is kept. 0 could not serve for that, being a valid CD volume.
void cmdResetcdrestorevol() { soundProcess().cd.restoreVolume = -1; }
void cmdRestorecdvol() {
    SoundGuard g(soundLock());
    // The kept value is not cleared, so the command can be repeated with the same result.
    if (soundProcess().cd.restoreVolume != -1) setCdVolume(soundProcess().cd.restoreVolume);
}
// One-way within these commands: no handler here sets it back to false.
void cmdDelbgmvol() { soundProcess().playerSound.musicVolumeDisabled = true; }
void cmdVoltest() {}

}  // namespace

std::span<const CommandRow> soundCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both, D = CommandGroup::DefineOnly, R = CommandGroup::RunOnly;
    // Static, because the returned span only points at the rows and must outlive the call. Words
    // with the same meaning share one handler, as bgm and mp3loop do. The argument pattern must
    // agree with what the handler reads: "n,s" matches readChannelThenComma followed by readName.
    static const CommandRow rows[] = {
        {"wave", R, "sound", "s", "Plays a WAVE file on the wave channel once; an empty name stops it", cmdWave},
        {"waveloop", R, "sound", "s", "Plays a WAVE file on the wave channel again and again", cmdWaveloop},
        {"wavestop", R, "sound", "", "Stops the wave channel", cmdWavestop},
        {"dwave", R, "sound", "n,s", "Plays a sound once on a channel (0 voice, 1-197 effects); an empty name stops the channel", cmdDwave},
        {"dwaveloop", R, "sound", "n,s", "Plays a sound on a channel until it is stopped", cmdDwaveloop},
        {"dwaveload", R, "sound", "n,s", "Loads a sound into a channel without playing it", cmdDwaveload},
        {"dwaveplay", R, "sound", "n", "Plays the sound loaded into a channel once", cmdDwaveplay},
        {"dwaveplayloop", R, "sound", "n", "Plays the sound loaded into a channel until it is stopped", cmdDwaveplayloop},
        {"dwavestop", R, "sound", "n", "Stops a channel", cmdDwavestop},
        {"dsound", D, "sound", "", "Makes the sound channels ready", cmdDsound},
        {"clickvoice", D, "sound", "s,s", "Sounds at the end of a click wait and of a page wait", cmdClickvoice},
        {"selectvoice", D, "sound", "s,s,s", "Sounds of a choice: shown, hovered, decided", cmdSelectvoice},
        {"menuselectvoice", D, "sound", "s,s,s,s,s,s,s", "Sounds of the engine's menus", cmdMenuselectvoice},
        {"lookbackvoice", D, "sound", "s", "Sound of paging in the lookback", cmdLookbackvoice},
        {"bgm", R, "music", "s", "Plays music in a loop; \"(seconds)name\" loops back to that point; empty stops", cmdBgm},
        {"mp3loop", R, "music", "s", "The same as bgm", cmdBgm},
        {"mp3", R, "music", "s", "Plays music once, not restored by loading", cmdMp3},
        {"bgmonce", R, "music", "s", "The same as mp3", cmdMp3},
        {"mp3save", R, "music", "s", "Plays music once, restored by loading", cmdMp3save},
        {"bgmsave", R, "music", "s", "The same as mp3save", cmdMp3save},
        {"mp3stop", R, "music", "", "Stops the music (with its fade-out)", cmdMp3stop},
        {"bgmstop", R, "music", "", "The same as mp3stop", cmdMp3stop},
        {"loopbgm", R, "music", "s,s", "Plays an intro once, then a loop for ever", cmdLoopbgm},
        {"loopbgmstop", R, "music", "", "Stops the intro-and-loop music", cmdLoopbgmstop},
        {"play", R, "music", "s", "Plays a MIDI file, or \"*n\" CD track n, in a loop", cmdPlay},
        {"playonce", R, "music", "s", "Plays a MIDI file or a CD track once", cmdPlayonce},
        {"playstop", R, "music", "", "Stops the CD track and the MIDI file", cmdPlaystop},
        {"stop", R, "music", "", "Stops the CD track, MIDI, the wave channel and the music", cmdStop},
        {"mp3fadeout", B, "music", "n", "Fade-out time of the music, ms", cmdBgmfadeout},
        {"bgmfadeout", B, "music", "n", "The same as mp3fadeout", cmdBgmfadeout},
        {"mp3fadein", B, "music", "n", "Fade-in time of the music, ms", cmdBgmfadein},
        {"bgmfadein", B, "music", "n", "The same as mp3fadein", cmdBgmfadein},
        {"cdfadeout", B, "music", "n", "Fade-out time of CD tracks, ms", cmdCdfadeout},
        {"bgmdownmode", B, "music", "n", "1: the music goes down to half while a voice plays on channel 0", cmdBgmdownmode},
        {"bgmvol", R, "volume", "n", "Music volume 0-100", cmdBgmvol},
        {"mp3vol", R, "volume", "n", "The same as bgmvol", cmdBgmvol},
        {"defbgmvol", D, "volume", "n", "Music volume 0-100", cmdBgmvol},
        {"defmp3vol", D, "volume", "n", "The same as defbgmvol", cmdBgmvol},
        {"voicevol", R, "volume", "n", "Voice volume 0-100 (channel 0)", cmdVoicevol},
        {"defvoicevol", D, "volume", "n", "Voice volume 0-100 (channel 0)", cmdVoicevol},
        {"sevol", R, "volume", "n", "Effect volume 0-100 (channels 1-197)", cmdSevol},
        {"defsevol", D, "volume", "n", "Effect volume 0-100 (channels 1-199)", cmdDefsevol},
        {"chvol", R, "volume", "n,n", "Volume 0-100 of one channel; -1 stops it", cmdChvol},
        {"getbgmvol", R, "volume", "%", "Music volume into a variable", cmdGetbgmvol},
        {"getmp3vol", R, "volume", "%", "The same as getbgmvol", cmdGetbgmvol},
        {"getvoicevol", R, "volume", "%", "Voice volume into a variable", cmdGetvoicevol},
        {"getsevol", R, "volume", "%", "Effect volume into a variable", cmdGetsevol},
        {"getcdvol", B, "volume", "%", "CD volume (0-65535) into a variable", cmdGetcdvol},
        {"setcdvol", B, "volume", "n", "CD volume, 0-65535", cmdSetcdvol},
        {"setcdrestorevol", B, "volume", "n", "CD volume to set again at the end", cmdSetcdrestorevol},
        {"resetcdrestorevol", B, "volume", "", "No CD volume to set again at the end", cmdResetcdrestorevol},
        {"restorecdvol", B, "volume", "", "Sets the CD volume to the one kept by setcdrestorevol", cmdRestorecdvol},
        {"delbgmvol", D, "volume", "", "The volume dialog has no music slider", cmdDelbgmvol},
        {"voltest", R, "volume", "", "Does nothing", cmdVoltest},
    };
    // The span takes its length from the array, so a new row needs no count to be updated.
    return rows;
}
