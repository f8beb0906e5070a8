// Picture lifecycle, names, cells and the hit test.
#include "graphics/picture.h"

#include <algorithm>
#include <cstring>

// Manages what a picture holds between being loaded and being drawn: pixels, name, cells and
// drawing properties. Teardown is layered: create and reset both go through release, and destroy
// goes through reset. The hit test repeats the choices of the flat draw without touching a pixel,
// so the two have to change together.
bool Picture::create(int width, int height, int bitsPerPixel) {
    release();
    return surface.create(width, height, bitsPerPixel);
}

void Picture::release() {
    if (!live()) return;
    surface.release();
    textImage = 0;
    name[0] = 0;
}

void Picture::reset() {
    release();
    // Needed beside release, which returns before clearing the name when the pixels are not live.
    name[0] = 0;
    animStart = 0;
    animStep = 1;
    textImage = 0;
    transparency = COPY;
    alpha = -1;
    cell = 0;
    cellCount = 1;
    cellDelay = 0;
    cellDelays.clear();
    animMode = 0;
}

void Picture::destroy() {
    reset();
    surface.destroy();
}

void Picture::setName(const std::string& text) {
    size_t n = std::min(text.size(), sizeof name - 1);
    std::memcpy(name, text.data(), n);
    name[n] = 0;
}

int Picture::cellWidth() const {
    int span = surface.width() / std::max(1, cellCount);
    return transparency == ALPHA ? span / 2 : span;
}

bool Picture::isTransparentAt(int x, int y) const {
    if (!live()) return true;
    const DibImage& dib = surface.dib;
    int bpp = dib.bitsPerPixel();
    bool pal8 = bpp == 8 && dib.paletteCount == 256;
    if (bpp != 24 && !pal8) return false;
    if (x < 0 || y < 0 || x >= cellWidth() || y >= dib.height) return true;
    int count = std::max(1, cellCount);
    // With width 400, two cells and ALPHA, cell 1 starts at column 200, x must be below 100, and
    // the mask byte is read 100 columns further right.
    int sx = std::clamp(cell, 0, count - 1) * (dib.width / count) + x;
    const uint8_t* r = surface.row(y);
    switch (transparency) {
    case COPY: return false;
    case ALPHA: return pal8 || r[(sx + cellWidth()) * 3] > 240;   // 8-bit ALPHA draws nothing
    default: break;
    }
    const uint8_t* top = surface.row(0);
    int keyX = transparency == RIGHTUP ? dib.width - 1 : 0;
    if (pal8) {
        int key = transparency == SELECT ? keyIndex : top[keyX];
        return r[sx] == key;
    }
    const uint8_t* p = r + sx * 3;
    if (transparency == SELECT) return p[0] == keyBlue && p[1] == keyGreen && p[2] == keyRed;
    return std::memcmp(p, top + keyX * 3, 3) == 0;
}
