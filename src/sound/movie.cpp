/*
 * Plays one movie at a time as a video layer over the window. MoviePlayback decodes a few frames
 * ahead, moves the due one into current_ and hands its pixels to the layer; used buffers go to
 * spare_ and are filled again. The decoder's sound passes through pcm_ into a MovieSound, whose
 * lock separates the pushing player from the reading mixer. open() must succeed before start();
 * after that advance() has to be called often, by movieTimerCheck() for an asynchronous movie or
 * by the caller's own loop.
 */
#include "sound/movie.h"

#include <algorithm>
#include <cstring>

#include "graphics/screen.h"
#include "sound/sound_state.h"

// ------------------------------------------------------------ MovieSound

size_t MovieSound::read(int16_t* out, size_t frames) {
    std::lock_guard<std::mutex> hold(lock_);
    // readAt_ and samples_.size() count single samples, two to a frame: 10 samples with readAt_ at
    // 4 leave 3 frames.
    size_t available = (samples_.size() - readAt_) / 2;
    size_t n = std::min(frames, available);
    std::memcpy(out, samples_.data() + readAt_, n * 2 * sizeof(int16_t));
    readAt_ += n * 2;
    if (readAt_ == samples_.size()) {
        samples_.clear();
        readAt_ = 0;
    }
    return n;
}

bool MovieSound::ended() const {
    std::lock_guard<std::mutex> hold(lock_);
    return ended_ && readAt_ == samples_.size();
}

void MovieSound::push(const std::vector<int16_t>& samples) {
    if (samples.empty()) return;
    std::lock_guard<std::mutex> hold(lock_);
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    size_t buffered = samples_.size() - readAt_;
    if (buffered > kMaxBuffered * 2) readAt_ += buffered - kMaxBuffered * 2;
    // The part already read is erased only once it passes half the vector, so that the remaining
    // samples are not moved down on each push.
    if (readAt_ > samples_.size() / 2) {
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<ptrdiff_t>(readAt_));
        readAt_ = 0;
    }
}

void MovieSound::finish() {
    std::lock_guard<std::mutex> hold(lock_);
    ended_ = true;
}

size_t MovieSound::buffered() const {
    std::lock_guard<std::mutex> hold(lock_);
    return (samples_.size() - readAt_) / 2;
}

// ------------------------------------------------------------ MoviePlayback

// Also at the engine's end, when the screen may be gone: the frame is only
// taken off the window.
MoviePlayback::~MoviePlayback() {
    if (!started_) return;
    plat::clearVideoLayer();
    if (decoder_.hasAudio()) detachMovieAudio();
}

bool MoviePlayback::open(const std::string& path, const MovieRect& rect, std::string& error) {
    if (rect.width <= 0 || rect.height <= 0 || rect.width > plat::kMaxMovieSide || rect.height > plat::kMaxMovieSide) {
        error = "bad movie rectangle";
        return false;
    }
    if (!decoder_.open(path, error)) return false;
    rect_ = rect;
    // Rows are 24-bit and padded to 4 bytes: a width of 5 gives 15 + 3 = 18, rounded down to 16.
    stride_ = (rect.width * 3 + 3) & ~3;
    size_t frameBytes = static_cast<size_t>(stride_) * rect.height;
    // 640 x 480 takes 921600 bytes a frame, 18 of which fit in kAheadBytes, so 4 are kept; 1920 x
    // 1080 takes 6220800 and keeps 2.
    framesAhead_ = std::max<size_t>(1, std::min(kFramesAhead, kAheadBytes / frameBytes));
    double fps = decoder_.frameRate();
    frameMs_ = fps > 0 ? static_cast<int64_t>(1000.0 / fps + 0.5) : 40;
    return true;
}

bool MoviePlayback::decodeAhead() {
    bool got = false;
    while (!inputEnded_ && ahead_.size() < framesAhead_) {
        Frame f;
        if (!spare_.empty()) {
            f = std::move(spare_.back());
            spare_.pop_back();
        }
        f.bits.resize(static_cast<size_t>(stride_) * rect_.height);
        if (!decoder_.nextFrame(f.bits.data(), rect_.width, rect_.height, stride_, f.timeMs)) {
            inputEnded_ = true;
            spare_.push_back(std::move(f));
            break;
        }
        ++decoded_;
        // Times must not run backwards, because advance() looks only at the front of ahead_.
        if (!ahead_.empty() && f.timeMs < ahead_.back().timeMs) f.timeMs = ahead_.back().timeMs;
        ahead_.push_back(std::move(f));
        got = true;
    }
    decoder_.takeAudio(pcm_);
    if (sound_) {
        sound_->push(pcm_);
        if (inputEnded_) sound_->finish();
    }
    pcm_.clear();
    return got;
}

void MoviePlayback::start() {
    startTicks_ = plat::ticks();
    // sound_ must exist before the first decodeAhead(), which would otherwise drop the sound that
    // comes with the first frames.
    sound_ = std::make_shared<MovieSound>();
    decodeAhead();
    if (!ahead_.empty()) {
        current_ = std::move(ahead_.front());
        ahead_.erase(ahead_.begin());
        hasCurrent_ = true;
    } else {
        current_.bits.assign(static_cast<size_t>(stride_) * rect_.height, 0);
        hasCurrent_ = false;
    }
    started_ = true;
    plat::setVideoLayer(plat::PictureView{current_.bits.data(), rect_.width, rect_.height, stride_}, rect_.x, rect_.y);
    // The layer lies over the picture presented next: present the screen now.
    presentDisplay();
    if (hasCurrent_) ++shown_;
    if (decoder_.hasAudio()) attachMovieAudio(sound_);
    decodeAhead();
}

bool MoviePlayback::advance() {
    if (!started_) return false;
    // The difference survives a wrap of the 32-bit tick count: from 0xFFFFFFF0 to 0x10 is 32 ms.
    int64_t now = static_cast<int32_t>(plat::ticks() - startTicks_);
    decodeAhead();
    bool changed = false;
    // Late frames are skipped: with frames due at 40, 80 and 120 and now at 90, the one for 80 is
    // shown and shown_ grows by one.
    while (!ahead_.empty() && ahead_.front().timeMs <= now) {
        spare_.push_back(std::move(current_));
        current_ = std::move(ahead_.front());
        ahead_.erase(ahead_.begin());
        changed = true;
        hasCurrent_ = true;
    }
    if (changed) {
        // The layer is pointed at the new buffer before decodeAhead() can take the old one from
        // spare_ and overwrite it.
        plat::setVideoLayer(plat::PictureView{current_.bits.data(), rect_.width, rect_.height, stride_}, rect_.x,
                            rect_.y);
        plat::presentVideoLayer();
        ++shown_;
        decodeAhead();
    }
    // The last frame keeps its full time: due at 4000 with frameMs_ at 40, it makes this false
    // from 4040 on.
    return !(ahead_.empty() && inputEnded_ && now >= current_.timeMs + frameMs_);
}

bool MoviePlayback::rewind() {
    if (!decoder_.rewind()) return false;
    for (Frame& f : ahead_) spare_.push_back(std::move(f));
    ahead_.clear();
    inputEnded_ = false;
    decodeAhead();
    if (ahead_.empty()) return false;
    startTicks_ = plat::ticks();
    return advance();
}

void MoviePlayback::stop() {
    if (!started_) return;
    started_ = false;
    plat::clearVideoLayer();
    if (decoder_.hasAudio()) detachMovieAudio();
    presentDisplay();
}

// ------------------------------------------------------------ the state

void movieTimerCheck() {
    MovieState& m = soundProcess().movie;
    if (!m.playback || !m.movieAsync) return;
    if (m.playback->advance()) return;
    // At its end an asynchronous movie without loop keeps its last frame
    // until the stop form.
    if (m.movieLoop) m.playback->rewind();
}

void stopMovie() {
    MovieState& m = soundProcess().movie;
    if (m.playback) {
        plat::trace("movie", {"stop", std::to_string(m.playback->framesShown())});
        m.playback->stop();
        // Destroying the playback lets go of the decoder before its temporary file is removed
        // below.
        m.playback.reset();
    }
    m.movieAsync = 0;
    m.moviePlaying = 0;
    coreProcess().appWindow.noPaint = false;
    m.movieTemp.remove();
}

void movieSoundsStopped() {
    MovieState& m = soundProcess().movie;
    if (!m.playback) m.movieTemp.remove();
}
