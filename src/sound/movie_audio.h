// A movie's sound through the mixer: the movie player hands the mixer a
// source of PCM, which plays at the music volume until it ends or is detached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class MovieAudioSource {
public:
    virtual ~MovieAudioSource() = default;
    // Fills up to `frames` frames of 44100 Hz 16-bit stereo (interleaved);
    // returns the frames written. Called from the mixer: must not block.
    // Fewer than asked means no more sound is ready yet; ended() tells
    // whether it will ever come.
    virtual size_t read(int16_t* out, size_t frames) = 0;
    virtual bool ended() const = 0;
};

// Starts mixing the source's sound; a second call replaces the first source.
void attachMovieAudio(std::shared_ptr<MovieAudioSource> source);
// Stops mixing the movie's sound.
void detachMovieAudio();
