// Shared by the sprite tests: the screen fixture with the sprite commands and
// clean sprite tables, and picture fixtures for sprites.
#pragma once

#include <string>

#include "graphics/graphics_state.h"
#include "graphics/sprite.h"
#include "graphics/sprite_layers.h"
#include "screen_testing.h"

class SpriteTest : public ScreenTest {
protected:

    // An ALPHA picture of `cells` cells, each a colour half of w x h pixels
    // with colour(cell, x, y) and a mask half with mask(cell, x, y).
    void alphaPicture(const std::string& name, int cells, int w, int h,
                      const std::function<Bgr(int, int, int)>& colour,
                      const std::function<uint8_t(int, int, int)>& mask) {
        picture(name, cells * w * 2, h, [=](int x, int y) {
            int c = x / (2 * w), in = x % (2 * w);
            if (in < w) return colour(c, in, y);
            uint8_t m = mask(c, in - w, y);
            return Bgr{m, m, m};
        });
    }
    // Whether the dirty rectangle is exactly (l, t, r, b).
    static bool dirtyIs(int l, int t, int r, int b) {
        const ClipRect& d = graphicsRun().scene.dirty;
        return d.left == l && d.top == t && d.right == r && d.bottom == b;
    }
};

// A distinct solid colour per cell.
inline Bgr cellColour(int cell) {
    static const Bgr colours[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}, {255, 0, 255}};
    return colours[cell % 5];
}
