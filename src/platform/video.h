// Movies: a decoder for every container and codec the system's media
// libraries read, and the video layer that lays a movie frame over the
// picture the window shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace plat {

// Movies wider or taller than this are refused.
constexpr int kMaxMovieSide = 8192;
// The sound of a movie comes out at this rate, 16-bit, two channels.
constexpr int kMovieAudioRate = 44100;

class MovieDecoder {
public:
    MovieDecoder();
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    // Opens a file and its video stream (and its first sound stream, if any).
    // False with the reason (UTF-8) when it cannot be opened, holds no video,
    // or its picture is larger than kMaxMovieSide on a side.
    bool open(const std::string& path, std::string& error);
    int width() const;
    int height() const;
    bool hasAudio() const;
    // Frames per second from the container (0 when it does not say).
    double frameRate() const;

    // Decodes the next frame, scaled to w x h, into a 24-bit BGR picture with
    // rows bottom-up, `stride` bytes apart. timeMs is its time from the first
    // frame. False at the end, or on a damaged stream (error() then says why).
    bool nextFrame(uint8_t* bits, int w, int h, int stride, int64_t& timeMs);
    // Appends the sound decoded so far (interleaved stereo samples) to out.
    void takeAudio(std::vector<int16_t>& out);
    // Back to the first frame.
    bool rewind();
    const std::string& error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The video layer: while a frame is set, every picture presented to the
// window shows the frame over the rectangle x, y, frame.width x frame.height
// (top-down screen coordinates; the frame's pixels are bottom-up like any
// PictureView). The frame's memory must stay valid until the layer is
// cleared or set again.
void setVideoLayer(const PictureView& frame, int x, int y);
void clearVideoLayer();
bool videoLayerActive();
// Shows the last presented picture again with the layer's current frame.
void presentVideoLayer();
// What plat::present does: the picture, with the layer's frame over it.
void presentPicture(const PictureView& picture);

}  // namespace plat
