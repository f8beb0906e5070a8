// Small helpers shared by the surface tests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "graphics/picture.h"

using Bgr = std::array<uint8_t, 3>;

inline Bgr pixelAt(const Surface& s, int x, int y) {
    const uint8_t* p = s.row(y) + x * 3;
    return {p[0], p[1], p[2]};
}

inline void setPixel(Surface& s, int x, int y, Bgr c) {
    uint8_t* p = s.row(y) + x * 3;
    p[0] = c[0], p[1] = c[1], p[2] = c[2];
}

// A 24-bit picture whose pixels come from f(x, y).
inline void make24(Surface& s, int w, int h, const std::function<Bgr(int, int)>& f) {
    ASSERT_TRUE(s.create(w, h, 24));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) setPixel(s, x, y, f(x, y));
}

inline void fill24(Surface& s, int w, int h, Bgr c) {
    make24(s, w, h, [c](int, int) { return c; });
}

// The same for the pixels of a picture; making them drops its name (Picture::create).
inline Bgr pixelAt(const Picture& p, int x, int y) { return pixelAt(p.surface, x, y); }
inline void setPixel(Picture& p, int x, int y, Bgr c) { setPixel(p.surface, x, y, c); }
inline void make24(Picture& p, int w, int h, const std::function<Bgr(int, int)>& f) {
    ASSERT_TRUE(p.create(w, h, 24));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) setPixel(p, x, y, f(x, y));
}
inline void fill24(Picture& p, int w, int h, Bgr c) {
    make24(p, w, h, [c](int, int) { return c; });
}

// Sets the screen size for one test and restores it afterwards.
struct ScreenSize {
    int32_t oldW = coreProcess().screenWidth, oldH = coreProcess().screenHeight;
    ScreenSize(int w, int h) { coreProcess().screenWidth = w, coreProcess().screenHeight = h; }
    ~ScreenSize() { coreProcess().screenWidth = oldW, coreProcess().screenHeight = oldH; }
};
