// Movie playback over the window picture: one movie at a time, its frames in
// the movie rectangle, its sound through the mixer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "graphics/archive.h"
#include "platform/video.h"
#include "sound/movie_audio.h"
#include "sound/movie_avi_writer.h"

// The movie's sound on its way to the mixer: filled by the player on the main
// thread, read by the mixer. Holds at most kMaxBuffered frames; older sound
// is dropped when nobody reads it.
class MovieSound final : public MovieAudioSource {
public:
    static constexpr size_t kMaxBuffered = plat::kMovieAudioRate * 4;
    size_t read(int16_t* out, size_t frames) override;
    bool ended() const override;
    void push(const std::vector<int16_t>& samples);
    void finish();
    size_t buffered() const;

private:
    mutable std::mutex lock_;
    std::vector<int16_t> samples_;   // interleaved stereo
    size_t readAt_ = 0;              // samples already read
    bool ended_ = false;
};

struct MovieRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// A movie being played: its decoder, the frame shown and those decoded
// ahead, and the clock it keeps.
class MoviePlayback {
public:
    // How many frames are decoded ahead of the one shown: up to 4, fewer
    // for large rectangles (kAheadBytes of them at most, one at least).
    static constexpr size_t kFramesAhead = 4;
    static constexpr size_t kAheadBytes = size_t{16} << 20;

    // Opens the file for the rectangle. False with the decoder's reason.
    MoviePlayback() = default;
    MoviePlayback(const MoviePlayback&) = delete;
    MoviePlayback& operator=(const MoviePlayback&) = delete;
    ~MoviePlayback();
    bool open(const std::string& path, const MovieRect& rect, std::string& error);
    // Starts the clock, shows the first frame and starts the sound.
    void start();
    // Shows the frame due now; false once the last frame has been shown and
    // its time is over.
    bool advance();
    // Back to the first frame, the clock restarted.
    bool rewind();
    // Takes the frame off the window and stops the sound.
    void stop();

    int64_t framesShown() const { return shown_; }
    int64_t framesDecoded() const { return decoded_; }
    const std::string& error() const { return decoder_.error(); }

private:
    struct Frame {
        std::vector<uint8_t> bits;
        int64_t timeMs = 0;
    };
    bool decodeAhead();

    plat::MovieDecoder decoder_;
    MovieRect rect_;
    int stride_ = 0;
    size_t framesAhead_ = kFramesAhead;
    Frame current_;
    std::vector<Frame> ahead_;     // in time order
    std::vector<Frame> spare_;
    bool inputEnded_ = false;
    bool hasCurrent_ = false;
    bool started_ = false;
    uint32_t startTicks_ = 0;
    int64_t frameMs_ = 40;         // the length of one frame, for the last one
    int64_t shown_ = 0, decoded_ = 0;
    std::shared_ptr<MovieSound> sound_;
    std::vector<int16_t> pcm_;
};

// The movie state (one movie at a time) and the recorder.
struct MovieState {
    // The movie of mpegplay, mpegplay2 or movie while it plays (async
    // included); null otherwise.
    std::unique_ptr<MoviePlayback> playback;
    // 1 while such a movie plays (the music volume and the music ramp read it).
    uint8_t moviePlaying = 0;
    uint8_t movieLoop = 0;
    uint8_t movieAsync = 0;
    // The rectangle of the movie playing.
    MovieRect movieRect;
    // A movie extracted from an archive, removed when the movie ends.
    TempFile movieTemp;
    // The recorder.
    AviWriter recorder;
};

// The movie-end check of window timer 1: shows an asynchronous movie's frame
// that is due, restarts it at its end when it loops.
void movieTimerCheck();
// Stops an asynchronous movie (the stop form of movie; shutdown).
void stopMovie();
// What the sound reset does to movies: removes the temporary movie file when
// no movie uses it.
void movieSoundsStopped();
