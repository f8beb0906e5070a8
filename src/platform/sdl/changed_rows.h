// What changed between two presented pictures, and the row conversion into
// the window texture. Pure memory work, no SDL: shared by the sdl backend and
// its tests.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace plat {

// A rectangle of the picture in top-down coordinates (row 0 at the top).
struct ChangedRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const ChangedRect&) const = default;
};

// One row of 24-bit BGR pixels to 32-bit XRGB words (0x00RRGGBB).
void bgrToXrgbRow(const uint8_t* src, uint32_t* dst, int width);
// The same, one pixel at a time: the reference for the fast path.
void bgrToXrgbRowScalar(const uint8_t* src, uint32_t* dst, int width);

// The picture scaled to dw x dh XRGB words with linear filtering, sampled at
// pixel centres as a graphics card samples a texture: the centre of a scaled
// pixel keeps its colour exactly. `pitch` in words.
void scaleLinear(const PictureView& src, uint32_t* dst, int pitch, int dw, int dh);

// Keeps the last presented picture (bottom-up rows, as presented) and finds
// what a new one changes.
class ChangedRows {
public:
    // The rectangles where `now` differs from the kept picture (at most
    // `maxRects`; nearby bands of changed rows are merged), and keeps `now`.
    // The whole picture when its size changed or nothing is kept yet. Only
    // rows [fromRow, toRow) (top-down) are compared when a caller knows the
    // rest is unchanged; the default compares all.
    std::vector<ChangedRect> update(const PictureView& now, int maxRects = 8, int fromRow = 0, int toRow = -1);
    // Forgets the kept picture: the next update reports everything.
    void reset() { kept_.clear(); }
    // The kept picture (no bits when none).
    PictureView kept() const {
        return kept_.empty() ? PictureView{} : PictureView{kept_.data(), width_, height_, stride_};
    }

private:
    std::vector<uint8_t> kept_;
    int width_ = 0, height_ = 0, stride_ = 0;
};

}  // namespace plat
