// The sprite families in the screen composition.
#include "graphics/sprite_layers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/sprite.h"

namespace {

// Both ends are included; the resting values 9999 and -9999 match no sprite.
bool inHiddenRange(int n) { return graphicsSession().sprites.hiddenFrom <= n && n <= graphicsSession().sprites.hiddenTo; }

// Does not look at allHidden, which is reported separately by allSpritesHidden.
bool drawable(const PlainSprite& s, int n) { return !s.name.empty() && s.visible && !inHiddenRange(n); }

// The destination box the rotated draw may touch (inclusive, on the target).
ClipRect rotatedBox(const SecondSprite& s, const Surface& target) {
    // The box is a square around the centre with half the scaled diagonal as its radius, so it
    // does not depend on the angle. A 30 x 40 cell at 100 percent has diagonal 50 and radius 25,
    // so centre 100 gives 75..124. Squaring makes the sign of a scale irrelevant.
    double h = double(int64_t(s.yScale) * s.picture.height()) * 0.01;
    double w = double(int64_t(s.xScale) * s.picture.cellWidth()) * 0.01;
    int64_t radius = static_cast<int64_t>(std::sqrt(h * h + w * w) * 0.5);
    auto fit = [](int64_t v, int64_t hi) { return static_cast<int>(std::clamp<int64_t>(v, 0, hi)); };
    // Clamping comes before the - 1, so a box entirely off the target turns out empty: off the
    // left edge it is 0..-1, and off the right edge of a 640 wide target 640..639. The caller
    // tests for left > right.
    return {fit(s.centreX - radius, target.width()), fit(s.centreY - radius, target.height()),
            fit(s.centreX + radius, target.width()) - 1, fit(s.centreY + radius, target.height()) - 1};
}

// Draws a rotated sprite so that only r of the target changes: the rotated
// draw knows no clip, so the part of its box outside r is put back.
void drawRotatedWithin(SecondSprite& s, Surface& target, const ClipRect& r) {
    // The tests for an empty box and for one apart from r come before any saving, so sprites that
    // cannot change r cost no copy.
    if (!s.picture.live()) return;
    ClipRect box = rotatedBox(s, target);
    if (box.left > box.right || box.top > box.bottom) return;
    bool inside = box.left >= r.left && box.top >= r.top && box.right <= r.right && box.bottom <= r.bottom;
    if (box.right < r.left || box.left > r.right || box.bottom < r.top || box.top > r.bottom) return;
    const size_t rowBytes = static_cast<size_t>(box.right - box.left + 1) * 3;
    // The buffer lives in the session and is reused from call to call, which avoids an allocation
    // for each sprite.
    std::vector<uint8_t>& saved = graphicsSession().transitionScratch.rotatedSave;
    if (!inside) {
        saved.resize(rowBytes * (box.bottom - box.top + 1));
        for (int y = box.top; y <= box.bottom; ++y)
            std::memcpy(&saved[rowBytes * (y - box.top)], target.row(y) + box.left * 3, rowBytes);
    }
    s.picture.drawRotated(target, s.centreX, s.centreY, s.xScale, s.yScale, s.rotation, s.blend);
    if (inside) return;
    // Rows above or below r are restored whole, others only left and right of it. With box 10..29
    // and r 15..24, five pixels return at 10..14 and five at 25..29, the latter from byte (25 -
    // 10) * 3 = 45 of the saved row.
    for (int y = box.top; y <= box.bottom; ++y) {
        uint8_t* row = target.row(y);
        const uint8_t* old = &saved[rowBytes * (y - box.top)];
        if (y < r.top || y > r.bottom) {
            std::memcpy(row + box.left * 3, old, rowBytes);
            continue;
        }
        if (box.left < r.left)
            std::memcpy(row + box.left * 3, old, static_cast<size_t>(r.left - box.left) * 3);
        if (box.right > r.right)
            std::memcpy(row + (r.right + 1) * 3, old + (r.right + 1 - box.left) * 3,
                        static_cast<size_t>(box.right - r.right) * 3);
    }
}

}  // namespace

void drawSpriteRange(Surface& target, const ClipRect& r, int from, int to) {
    // Drawing runs from high to low numbers, so a lower number ends up on top. The limits are
    // clamped to the table; from below to draws nothing.
    from = std::min(from, kSpriteCount - 1);
    to = std::max(to, 0);
    for (int n = from; n >= to; --n) {
        PlainSprite& s = graphicsSession().sprites.plain[n];
        if (!drawable(s, n)) continue;
        if (s.name[0] == '*') {
            // The number follows the star: "*3" calls layer 3. The sprite's position is not passed
            // on.
            graphicsProcess().layerPlugins->draw(std::atoi(s.name.c_str() + 1), target, r);
        } else {
            s.picture.draw(target, &r, s.x, s.y);
        }
    }
}

void drawSecondSprites(Surface& target, const ClipRect& r) {
    if (graphicsSession().sprites.allSecondHidden) return;
    for (int n = kSprite2Count - 1; n >= 0; --n) {
        SecondSprite& s = graphicsSession().sprites.second[n];
        if (!s.name.empty() && s.visible) drawRotatedWithin(s, target, r);
    }
}

bool allSpritesHidden() { return graphicsSession().sprites.allHidden; }

// Only a single sprite that covers everything counts; several that do so together give false.
// Layer sprites are passed over because their output is not known from the table.
bool spriteCoversScreen(int lowest) {
    for (int n = std::max(lowest, 0); n < kSpriteCount; ++n) {
        const PlainSprite& s = graphicsSession().sprites.plain[n];
        if (!drawable(s, n) || s.name[0] == '*') continue;
        const Picture& p = s.picture;
        const DibImage& dib = p.surface.dib;
        bool opaque = p.live() && p.transparency == COPY && (p.alpha == -1 || p.alpha >= 255) &&
                      (dib.bitsPerPixel() == 24 || (dib.bitsPerPixel() == 8 && dib.paletteCount == 256));
        // Position and size are added in 64 bits, as a script may place a sprite near the integer
        // limits.
        if (opaque && s.x <= 0 && s.y <= 0 && int64_t(s.x) + p.cellWidth() >= coreProcess().screenWidth &&
            int64_t(s.y) + p.height() >= coreProcess().screenHeight)
            return true;
    }
    return false;
}
