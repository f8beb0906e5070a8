// Text sprites: plain sprites whose picture is text typeset in a grid of
// cells (logsp, logsp2, strsp and their hidden forms), the sprite font
// (spfont), and the author tools that render text into BMP files
// (createdummy, font2bmp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graphics/picture.h"
#include "script/command_row.h"

// Sides and area beyond which a text sprite gets no picture.
constexpr int kMaxTextSpriteSide = 16384;
constexpr int64_t kMaxTextSpritePixels = int64_t{32} << 20;

// The grid a text sprite is typeset in.
struct TextSpriteLayout {
    int32_t columns = 0, rows = 0;
    int32_t glyphWidth = 0, glyphHeight = 0;
    int32_t pitchX = 0, pitchY = 0;
    bool bold = false, shadow = false, vertical = false;
    std::string face;   // empty: the face in use
};
// The text window's grid, glyphs, bold, shadow and orientation.
TextSpriteLayout windowTextSpriteLayout();

// Width and height of one half of a cell: the grid (widened when a glyph is
// larger than its pitch), the shadow allowance, and a margin of 2.
void textSpriteSize(const TextSpriteLayout& layout, int64_t& width, int64_t& height);

// Typesets text into a sprite picture: per colour a colour half (colour x
// coverage) and a mask half (255 - coverage); ALPHA, alpha 255, cell 0,
// cellDelay 0xFFFFFF, animMode 3. Two bytes a cell; 0x0A starts the next row,
// rows wrap at the grid's width with kinsoku, "(base/ruby)" shows its base.
// False, the picture empty, when the size is unusable.
bool buildTextSprite(Picture& picture, const std::string& text, const std::vector<int32_t>& colours,
                     const TextSpriteLayout& layout);

// logsp, logsph, logsp2, logsph2, strsp, strsph, spfont.
std::span<const CommandRow> textSpriteCommandRows();
// createdummy, font2bmp (text_tools.cpp).
std::span<const CommandRow> textToolCommandRows();
