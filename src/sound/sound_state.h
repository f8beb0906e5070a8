// The sound layer's records in the engine's lifetime groups.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sound/movie.h"
#include "text/text_state.h"

// Settings of the sound that the menu and the dialogs change.
struct PlayerSoundSettings {
    bool soundOn = true;            // WAVEON / WAVEOFF
    bool cdOn = true;               // CDON / CDOFF
    std::string cdDrive;            // CD drive dialog; empty: the default
    // The voice, effect and music attenuations, 0 (full volume) ... 100: the
    // volume dialog's sliders and the volume commands' values.
    int32_t voiceVolume = 0, effectVolume = 0, musicVolume = 0;
    bool musicVolumeDisabled = false;   // delbgmvol: the music slider is off
};

// soundLock: guards the sound state the sound thread shares with the main
// thread. Recursive on one thread; the sound thread only tries it, so a pass
// that finds it taken (on the headless clock: taken by the main thread itself)
// comes again later. The fade loops let go of it while they sleep and pump.
class SoundLock {
public:
    void lock();
    void unlock();
    bool try_lock();
    // Lets go completely; returns the depth for reacquire.
    int releaseAll();
    void reacquire(int depth);

private:
    std::mutex m_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;
};

// Stops the sound thread and silences the mixer when the engine goes; the
// first record of the sound layer, so it goes after the others.
struct SoundThreadGuard {
    SoundThreadGuard() = default;
    SoundThreadGuard(const SoundThreadGuard&) = delete;
    SoundThreadGuard& operator=(const SoundThreadGuard&) = delete;
    ~SoundThreadGuard();
    bool started = false;
};

constexpr int kChannelCount = 200;
constexpr int kVoiceChannel = 0;
constexpr int kSystemSoundChannel = 10;
constexpr int kIntroChannel = 198;
constexpr int kLoopChannel = 199;

// SoundChannels: the 200 channels that each hold one whole sound.
struct SoundChannels {
    int32_t ready = 0;
    int32_t attenuation[kChannelCount] = {};
    uint8_t loaded[kChannelCount] = {};
    uint8_t looping[kChannelCount] = {};
    uint8_t playing[kChannelCount] = {};
    // The channel's sound was opened by the Ogg player.
    uint8_t playerOwned[kChannelCount] = {};
};

struct WaveChannel {
    int32_t loopFlag = 0;
    std::string path;
    std::string scriptName;
    int32_t tempMade = 0;
    std::string tempPath;
    int32_t voiceMarker = 0;
    bool loaded = false;
};

struct MusicState {
    std::string musicName;
    int32_t musicLoop = 0;
    std::string loopPointText;
    int32_t loopPointUsed = 0;
    int32_t musicSaved = 0;
    int32_t playerMusic = 0;
    int32_t musicChannel = kLoopChannel;
    int32_t graphMusic = 0;
    int32_t musicTempMade = 0;
    std::string musicTemp;
    int32_t voiceMusic = 0;
    int32_t fading = 0;
};

struct TwoPartMusic {
    std::string introName, loopName;
    int32_t state = 0;   // 0 none, 1 intro playing, 2 loop playing
    int32_t introTempMade = 0, loopTempMade = 0;
    std::string introTemp, loopTemp;
};

struct MidiState {
    bool open = false;
    int32_t midiLoop = 0;
    std::string name;
    int32_t tempMade = 0;
    std::string tempPath;
};

struct CdState {
    bool cdOpen = false;
    int32_t trackCount = 0;
    int32_t cdPlaying = 0;
    int32_t cdOpenFailed = 0;
    int32_t cdTrack = -1;
    int32_t cdLoop = 0;
    int32_t idleTicks = 0;
    int32_t cdFadeOff = 0;
    // The stream's gain in the raw unit of a mixer control, 0 ... 65535.
    int32_t volume = 65535;
    int32_t restoreVolume = -1;
};

struct VolumeState {
    // What the music plays at now; the target is playerSound.musicVolume.
    int32_t musicCurrent = 0;
    int32_t fadeInTime = 0, fadeOutTime = 0, cdFadeOutTime = 0;
    int32_t bgmDownMode = 0;
    // A voice on the Ogg player lowered the music.
    int32_t voiceLowersMusic = 0;
    int32_t savedMusicAttenuation = 0;
    uint32_t lastRampStep = 0;
};

struct SoundProcess : TextProcess {
    // Movies and the AVI recorder (sound/movie.h).
    MovieState movie;
    SoundThreadGuard soundThread;
    SoundLock soundLock;
    PlayerSoundSettings playerSound;
    SoundChannels channels;
    WaveChannel wave;
    MusicState music;
    TwoPartMusic twoPart;
    MidiState midi;
    CdState cd;
    VolumeState volumes;
    // Copies the sound thread reads of what the main thread owns.
    std::atomic<bool> windowClosing{false};
    std::atomic<bool> moviePlaying{false};
};

struct SoundSession : TextSession {
    // Sound-press plug-ins (soundpressplgin): "dll|extension" in lower case,
    // at most 50.
    std::vector<std::string> soundPressTable;
    // The interface sounds; empty: none.
    std::string clickVoice[2];
    std::string selectVoice[3];
    std::string menuSelectVoice[7];
    std::string lookbackVoice;
};

struct SoundRun : TextRun {};

inline SoundProcess& soundProcess() { return static_cast<SoundProcess&>(textProcess()); }
inline SoundSession& soundSession() { return static_cast<SoundSession&>(textSession()); }
inline SoundRun& soundRun() { return static_cast<SoundRun&>(textRun()); }
