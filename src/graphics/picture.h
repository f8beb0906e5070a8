// Loaded pictures: the pixels of an image specification (a picture file, a
// text picture, a colour bar, a layer placeholder) together with what the
// specification and the commands add to them: the name, the transparency
// mode, the alpha, the colour key, the cells and their animation. A picture
// draws its current cell onto a surface.
//
// Only 24-bit pictures and 8-bit palette pictures draw; other depths are held
// but not drawn. An ALPHA picture holds in each cell a colour half and, to its
// right, a mask half (the blue byte of each mask pixel: 0 opaque, 255 clear).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/surface.h"

// Transparency modes (the values are stored in save files and set by tags).
enum Transparency : int32_t { LEFTUP = 0, ALPHA = 1, SELECT = 2, COPY = 3, RIGHTUP = 4 };

struct Picture {
    Surface surface;              // the pixels, every cell side by side
    char name[512] = {};          // specification with its tags, as last loaded; empty: none
    int32_t transparency = COPY;
    int32_t alpha = -1;           // -1: opaque, else 0..255
    int32_t keyRed = 0, keyGreen = 0, keyBlue = 0, keyIndex = 0;   // SELECT key
    int32_t textImage = 0;        // 1: colour half holds premultiplied text colours
    int32_t cell = 0;
    int32_t cellCount = 1;
    int32_t cellDelay = 0;        // -1: per-cell delays in cellDelays
    std::vector<int32_t> cellDelays;
    int32_t animMode = 0;         // 3: no animation
    uint32_t animStart = 0;
    int32_t animStep = 1;
    bool drawnUpwards = false;    // the last draw took its rows upwards in one run (draw alternates)

    Picture() = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // New zero-filled pixels (Surface::create) after release: pixels made in
    // place are no longer the named picture. The other properties stay.
    bool create(int width, int height, int bitsPerPixel = 24);
    // Frees the pixels of a live picture with its name and text flag; the
    // other properties stay.
    void release();
    // Frees the pixels and puts every property back to its default.
    void reset();
    // reset, and the pixels' header forgotten.
    void destroy();
    // Surface::fillRect; a picture filled in place keeps no name.
    void fillRect(int left, int top, int right, int bottom, uint32_t colour) {
        name[0] = 0;
        surface.fillRect(left, top, right, bottom, colour);
    }

    // Draws the current cell at (x, y) onto destination, limited to clip
    // (inclusive) when given and always to the destination. A cell past the
    // last is drawn (and left) as the last.
    void draw(Surface& destination, const ClipRect* clip, int x, int y);
    void draw(Surface& destination, int x, int y) { draw(destination, nullptr, x, y); }
    // The current cell centred at (centreX, centreY), scaled and turned
    // counter-clockwise, limited to the destination. add: 0 blend, 1 add,
    // 2 subtract.
    void drawRotated(Surface& destination, int centreX, int centreY, int xScalePercent,
                     int yScalePercent, int angleDegrees, int add);
    // Matrix entries in thousandths; the picture is read (and marked) as ALPHA.
    void drawAffine(Surface& destination, int centreX, int centreY, int m00, int m01, int m10,
                    int m11);

    // The width of a cell as drawn (without the mask half of ALPHA pictures).
    int cellWidth() const;
    // Whether pixel (x, y) of the current cell is left out by draw.
    bool isTransparentAt(int x, int y) const;

    // Image loading (graphics/image_load.cpp): loads a picture named with its
    // tags. A picture already loaded under the same name only goes back to
    // its first cell.
    static void load(Picture& picture, const std::string& specification);

    bool live() const { return surface.live(); }
    int width() const { return surface.width(); }
    int height() const { return surface.height(); }
    bool hasName() const { return name[0] != 0; }
    void setName(const std::string& text);   // truncated to 511 bytes
};
