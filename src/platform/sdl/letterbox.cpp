/*
 * Fits the picture into the output below the inset, and maps output coordinates back to logical
 * pixels.
 */
#include "platform/sdl/letterbox.h"

#include <algorithm>
#include <cmath>

namespace plat {

PictureRect letterbox(int outW, int outH, int inset, int w, int h) {
    outW = std::max(outW, 1);
    int areaH = std::max(outH - inset, 1);
    w = std::max(w, 1);
    h = std::max(h, 1);
    // The tighter axis decides: 640 x 480 in 1920 x 1080 without inset gives 2.25, so 1440 x 1080
    // at x = 240.
    double scale = std::min(static_cast<double>(outW) / w, static_cast<double>(areaH) / h);
    PictureRect r;
    r.w = std::max(1, static_cast<int>(std::lround(w * scale)));
    r.h = std::max(1, static_cast<int>(std::lround(h * scale)));
    r.x = (outW - r.w) / 2;
    r.y = inset + (areaH - r.h) / 2;
    return r;
}

int toLogicalAxis(double out, int start, int extent, int size) {
    if (out < start) return -1;
    if (out >= start + extent) return size;
    // The cap keeps a coordinate inside the picture from rounding up to `size`.
    return std::min(static_cast<int>(std::floor((out - start) * size / extent)), size - 1);
}

}  // namespace plat
