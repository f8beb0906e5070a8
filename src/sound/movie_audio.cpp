#include "sound/movie_audio.h"

void attachMovieAudio(std::shared_ptr<MovieAudioSource>) {}

void detachMovieAudio() {}
