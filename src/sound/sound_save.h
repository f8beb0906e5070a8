// What a savepoint keeps of the sound, and the sound steps of loading a game.
#pragma once

#include <cstdint>
#include <string>

struct SoundSaveState {
    std::string midiName;
    // The wave channel's sound.
    std::string waveName;
    // Current CD track, -1 none.
    int32_t cdTrack = -1;
    int32_t midiLoop = 0;
    int32_t waveLoop = 0;
    int32_t cdLoop = 0;
    int32_t musicLoop = 0;
    int32_t musicSaved = 0;
    // The music name as a save stores it: set only when the music-saved flag
    // is set and no voice plays through the music path.
    std::string musicName;
    // Two-part music.
    std::string twoPartIntro;
    std::string twoPartLoop;
    // The music loop point: whether it is used, and its text.
    int32_t loopPointUsed = 0;
    std::string loopPointText;
};

// The sound as a savepoint records it.
SoundSaveState soundSaveState();
// Loading, before the state is read: every sound stops at once (fade-outs
// treated as 0), the CD device closes, the music channel is reset.
void stopSoundForLoad();
// Loading, after the state is read: restarts the CD track, MIDI, a looping
// wave, the music and two-part music that the save names.
void restartSoundFromSave(const SoundSaveState& saved);
