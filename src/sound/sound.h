// The sound channels, the built-in Ogg player, the wave channel, music, CD
// tracks and volumes. The functions here expect soundLock to be held
// (SoundGuard); the command handlers and the service take it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "sound/sound_state.h"

using SoundGuard = std::lock_guard<SoundLock>;
inline SoundLock& soundLock() { return soundProcess().soundLock; }

// An attenuation 0 ... 100 in hundredths of a decibel: 100 is silence, any
// other a is -25 a.
int32_t hundredthsOf(int32_t attenuation);
// One "sound" line of the headless trace.
void traceSound(const char* what, const char* kind, int32_t channel, const std::string& name = "", int32_t loop = -1);
void traceVolume(const char* what, int32_t value);
bool validChannel(int32_t channel);

// ---------------------------------------------------------------- channel table

bool channelsInit();
void channelSetVolume(int32_t channel, int32_t attenuation);
void channelPlay(int32_t channel, bool loop);
void channelStop(int32_t channel);
bool channelIsPlaying(int32_t channel);
// Loads a whole file: "ogg" (exactly, at the end of the path) as Ogg, any
// other as RIFF WAVE. False when the file cannot be opened or decoded.
bool channelLoad(int32_t channel, const std::string& path);

// ---------------------------------------------------------------- Ogg player

// The built-in Ogg player's channels (a second set of 200, beside the
// channel table): it opens Ogg Vorbis files, loose or in the archives.
bool playerOpen(int32_t channel, const std::string& name);
void playerClose(int32_t channel);
void playerPlay(int32_t channel, bool loop);
void playerPlay2(int32_t channel, double loopPointSeconds);
bool playerIsPlaying(int32_t channel);
void playerVolume(int32_t channel, int32_t hundredths);
void playerFade(int32_t channel, int32_t from, int32_t to, int32_t ms, bool close);

// ---------------------------------------------------------------- files

enum class SoundUse { Channel, Wave, Music };
struct ResolvedSound {
    std::string path;
    bool temp = false;
};
// resolveSoundFile: the file on disk, or extracted from the archives, or
// expanded by a sound-press plug-in. False after the error box was
// suppressed (or when a plug-in lacks its entry).
bool resolveSoundFile(const std::string& name, SoundUse use, bool quietToo, ResolvedSound& out);
// A file that is only extracted (music, MIDI): the name on disk or the
// archive member copied out. False (after the error, unless noloaderror)
// when neither exists.
bool extractSoundFile(const std::string& name, ResolvedSound& out);
void removeSoundTemp(bool& made, std::string& path);
bool noLoadError();

// ---------------------------------------------------------------- operations

void dwavePlayFile(int32_t channel, const std::string& name, bool loop);
void dwaveLoadFile(int32_t channel, const std::string& name);
void dwavePlay(int32_t channel, bool loop);
void dwaveStop(int32_t channel);
void playSystemSound(const std::string& name, bool loop);
void waveStart(const std::string& name, bool loop);
void waveStop();
bool waveIsPlaying();
void waveRestart();
void stopAllSounds(bool alsoEffects);
// Timer 1's sound work.
void soundHousekeeping();
// One pass of the sound thread; returns the ms to sleep.
int soundThreadPass();
void startSoundThreadOnce();
// A voice of any kind still plays.
bool anyVoicePlaying();
// The voice shortcuts v..., dv..., mv...; false for other words.
bool voiceShortcut(const std::string& word);

// ---------------------------------------------------------------- music

void setMusicVolume(int32_t attenuation);
void startMusic(const std::string& name, bool loop, double loopPoint = 0, bool hasLoopPoint = false);
void stopMusic();
// Fade-out times treated as 0 for one call.
void stopMusicAtOnce();
void startTwoPartMusic(const std::string& intro, const std::string& loop);
void stopTwoPartMusic();
void startMidi(const std::string& name, bool loop);
void stopMidi();
void playCdTrack(int32_t track, bool loop);
void stopCd();
void closeCdDevice();
bool cdIsPlaying();
int32_t getCdVolume();
void setCdVolume(int32_t value);
void musicTimerTick();
void rampStep();
// The music loop-point form "(n)name" of bgm.
void bgmWithLoopPoint(const std::string& name);
// Sets the voice, effect and music attenuations on what plays.
void applyVoiceAttenuation();
void applyEffectAttenuation(int32_t lastChannel);
void applyAllVolumes();
// The volume commands: store 100 - n, then test the range (0 ... 100).
void setBgmVolume(int32_t n);
void setVoiceVolume(int32_t n);
void setEffectVolume(int32_t n, int32_t lastChannel);
// chvol: -1 stops the channel.
void setChannelVolume(int32_t channel, int32_t n);
// The engine reset's sound part.
void resetSoundForRun();
// The end of the engine: everything stops at once.
void shutdownSound();
