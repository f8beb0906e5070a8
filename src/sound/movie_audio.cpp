/*
 * Connects a movie's sound source to the mixer's movie slot and records in soundProcess() that it
 * plays. MovieSource wraps the shared source in the type the mixer pulls from and keeps it alive
 * as long as the wrapper lives. Attaching and detaching both run under the sound lock.
 */
#include "sound/movie_audio.h"

#include "core/coords.h"
#include "platform/audio.h"
#include "sound/sound.h"

namespace {

// The movie's source as the mixer pulls it.
class MovieSource final : public plat::audio::PullSource {
public:
    explicit MovieSource(std::shared_ptr<MovieAudioSource> source) : source_(std::move(source)) {}
    size_t read(int16_t* out, size_t frames) override { return source_->read(out, frames); }
    bool ended() const override { return source_->ended(); }

private:
    std::shared_ptr<MovieAudioSource> source_;
};

}  // namespace

void attachMovieAudio(std::shared_ptr<MovieAudioSource> source) {
    SoundGuard g(soundLock());
    if (!source) {
        // This takes the same lock again, so it must be one that a thread can re-enter.
        detachMovieAudio();
        return;
    }
    int32_t a = soundProcess().volumes.musicCurrent;
    plat::audio::setPullSource(plat::audio::kMovieSlot, std::make_shared<MovieSource>(std::move(source)));
    // 100 is set apart as -9999; a plain product would give only -2500 there, and gives -1000 for
    // 40.
    plat::audio::setVolume(plat::audio::kMovieSlot, a == 100 ? -9999 : coords::mul(-25, a));
    soundProcess().moviePlaying = true;
    traceSound("start", "movie", 0);
}

void detachMovieAudio() {
    SoundGuard g(soundLock());
    if (soundProcess().moviePlaying) traceSound("stop", "movie", 0);
    plat::audio::release(plat::audio::kMovieSlot);
    soundProcess().moviePlaying = false;
}
