// Sprites: 1000 plain sprites drawn flat at a position, 256 second-family
// sprites drawn centred, scaled and rotated with a blend mode; the hidden
// range and the hide flags; the sprite font; cell animation; sprite control
// texts; the colour gradation tool.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "graphics/picture.h"
#include "script/command_row.h"

constexpr int kSpriteCount = 1000;
constexpr int kSprite2Count = 256;
constexpr size_t kSpriteNameSize = 256;   // bytes, with the terminating NUL

struct PlainSprite {
    std::string name;        // image specification; "*n" layer sprite; "bklg" text sprite; empty: free
    int32_t visible = 0;
    int32_t x = 0, y = 0;    // top-left on screen
    Picture picture;
};

struct SecondSprite {
    int32_t centreX = 0, centreY = 0;
    int32_t xScale = 100, yScale = 100;   // percent
    int32_t rotation = 0;                 // degrees, counter-clockwise
    std::string name;                     // empty: free
    int32_t visible = 0;
    int32_t blend = 0;                    // 0 normal, 1 additive, 2 subtractive
    Picture picture;
};

// The font of text sprites and of ":s" pictures without a size.
struct SpriteFont {
    bool on = false;
    std::string fontName;
    int32_t glyphWidth = 0, glyphHeight = 0;
    int32_t pitchX = 0, pitchY = 0;       // glyph size + extra spacing
    int32_t bold = 0, shadow = 0;
};

struct SpriteTable {
    PlainSprite plain[kSpriteCount];
    SecondSprite second[kSprite2Count];
    SpriteFont font;
    int32_t hiddenFrom = 9999, hiddenTo = -9999;   // from <= n <= to is not drawn
    bool allHidden = false;                        // allsphide
    bool allSecondHidden = false;                  // allsp2hide
    // A bit for every plain sprite handed out for change since the table was
    // made: the others are free, so the idle step passes over them.
    uint64_t touched[(kSpriteCount + 63) / 64] = {};
    void touch(int32_t n) { touched[n >> 6] |= uint64_t{1} << (n & 63); }
};

// Calls f(n) for every touched plain sprite, in ascending order.
template <typename F>
void forTouchedSprites(const SpriteTable& t, F f) {
    for (int w = 0; w < (kSpriteCount + 63) / 64; ++w)
        for (uint64_t bits = t.touched[w]; bits; bits &= bits - 1) f(w * 64 + __builtin_ctzll(bits));
}

// The visible cell width and the height of a sprite's picture; 0 when it
// holds none (released pixels keep their old header sizes).
inline int shownWidth(const Picture& s) { return s.live() ? s.cellWidth() : 0; }
inline int shownHeight(const Picture& s) { return s.live() ? s.height() : 0; }

// The sprite, or nullptr for a number outside the table.
PlainSprite* plainSprite(int32_t n);
SecondSprite* secondSprite(int32_t n);

// The script reset: both families freed (names emptied, pictures released),
// plain positions (0, 0), blends 0, both hide flags off.
void resetSpritesForRun();

// Adds sprite n's rectangle to the dirty rectangle (a layer sprite: the whole
// screen). Numbers outside the table add nothing.
void markSpriteDirty(int32_t n);
void markSprite2Dirty(int32_t n);

// The cell animation step of the idle loop: advances the due cells of the
// visible plain sprites and standing pictures, runs the timers of visible
// layer sprites, and shows what changed with the instant transition.
void animateCells(uint32_t now);

// The idle step of every wait: one pass of cell animation, then the
// animation hook.
void idleStep();
// How many ms from `now` no cell of a sprite or standing picture comes due
// (0: one is due or a layer sprite shows, which may change at any step).
int64_t animationQuietFor(uint32_t now);
// The same for one picture's own cells.
int64_t cellQuietFor(const Picture& s, uint32_t now);

// Runs a sprite control text (spstr, extended buttons): C hides, M moves,
// P shows a cell, S plays a sound.
void runSpriteControl(const std::string& text);

// Colour gradation of sprite n (-1: the text window's picture) over the rows
// holding the key colour, from (r1, g1, b1) at the first row to (r2, g2, b2)
// at the last; the mask half of those pixels takes `mask`.
void spRgbGradation(int32_t n, int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2,
                    int32_t b2, int32_t kr, int32_t kg, int32_t kb, int32_t mask);

// The layer plug-ins behind "*n" sprites. This default serves none: layer
// sprites draw nothing and have no timer.
class LayerPlugins {
public:
    virtual ~LayerPlugins() = default;
    // Draws layer `layer` into target's pixels, limited to r.
    virtual void draw(int /*layer*/, Surface& /*target*/, const ClipRect& /*r*/) {}
    // Runs the layer's timer when its interval has passed; true: the whole
    // screen must be refreshed.
    virtual bool tick(int /*layer*/, uint32_t /*now*/) { return false; }
};

// lsp, lsph, csp, vsp, msp, amsp, cell, spreload, getspsize, getspmode,
// allsphide, allspresume, allsp2hide, allsp2resume, sphide, spresume, spstr,
// lsp2, lsph2, lsp2add, lsph2add, lsp2sub, lsph2sub, csp2, vsp2, msp2, amsp2,
// sp_rgb_gradation.
std::span<const CommandRow> spriteCommandRows();
