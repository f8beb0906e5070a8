// The flat draw: one cell of a picture combined row by row with a destination.
#include <algorithm>
#include <cstring>

#include "graphics/picture.h"
#include "graphics/surface_rows.h"

namespace rows {

// Combines one cell of a picture with a 24-bit destination, a row at a time. Picture::draw checks
// the depths, clips, works out the colour key and hands each row to a row function, some of them
// through the kernel table; those functions weight bytes through mulTable. The glyph functions do
// the same for text and also store the ink already multiplied by its coverage, the form in which
// textRow adds it unscaled.
void copyAlpha(uint8_t* d, const uint8_t* s, int bytes, int a) {
    const uint8_t* ms = mulTable[a];
    const uint8_t* md = mulTable[255 - a];
    for (int i = 0; i < bytes; ++i) d[i] = static_cast<uint8_t>(ms[s[i]] + md[d[i]]);
}

// A mask of 0 is opaque. For a text image the mask weights the destination and a weights the ink;
// the two need not sum to 255, hence the cap. Otherwise both weights follow from e: mask 55 with a
// negative a gives 200 parts source and 55 parts destination.
void maskBlend(uint8_t* d, const uint8_t* s, const uint8_t* m, int n, int a, int textImage) {
    for (int i = 0; i < n; ++i, d += 3, s += 3, m += 3) {
        int mask = m[0];
        if (textImage) {
            const uint8_t* md = mulTable[mask];
            const uint8_t* ms = mulTable[a < 0 ? 255 : a];
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::min(255, md[d[c]] + ms[s[c]]));
        } else {
            int e = a < 0 ? 255 - mask : mul(255 - mask, a);
            const uint8_t* ms = mulTable[e];
            const uint8_t* md = mulTable[255 - e];
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(ms[s[c]] + md[d[c]]);
        }
    }
}

// Pixels equal to key in all three channels leave the destination alone. A negative a picks the
// weights 255 and 0, so the same loop then replaces the pixel.
void keyed(uint8_t* d, const uint8_t* s, int n, const uint8_t* key, int a) {
    const uint8_t* ms = mulTable[a < 0 ? 255 : a];
    const uint8_t* md = mulTable[a < 0 ? 0 : 255 - a];
    for (int i = 0; i < n; ++i, d += 3, s += 3) {
        if (s[0] == key[0] && s[1] == key[1] && s[2] == key[2]) continue;
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(ms[s[c]] + md[d[c]]);
    }
}

// Works per byte: a, keep and c need an entry for every byte of d. Here a is what stays of the
// destination, so the ink's weight is 255 - a[k]; keep, which may be null, darkens the destination
// first.
void glyphRow(uint8_t* d, uint8_t* t, const uint8_t* a, const uint8_t* keep, const uint8_t* c, int n) {
    for (int k = 0; k < n; ++k) {
        const int ink = mulTable[c[k]][255 - a[k]];
        const int v = keep ? mulTable[d[k]][keep[k]] : d[k];
        t[k] = static_cast<uint8_t>(ink);
        d[k] = static_cast<uint8_t>(std::min(255, mulTable[v][a[k]] + ink));
    }
}

// cov[-1] must be readable, as the first pixel looks at its left neighbour even without shadow.
// The shadow goes on before the pixel's own ink, so it does not darken that ink.
void textRow(uint8_t* d, const uint8_t* t, const uint8_t* cov, int n, bool shadow) {
    for (int i = 0; i < n; ++i, d += 3, t += 3) {
        const int left = cov[i - 1], c = cov[i];
        if (shadow && left)
            for (int k = 0; k < 3; ++k) d[k] = mulTable[255 - left][d[k]];
        if (c)
            for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(std::min(255, mulTable[255 - c][d[k]] + t[k]));
    }
}

// One three-byte colour serves the whole run. t is written even where the coverage is 0, which
// clears it there; cov[-1] is read only with shadow.
void glyphRun(uint8_t* d, uint8_t* t, const uint8_t* cov, int n, const uint8_t* pattern, bool shadow) {
    for (int i = 0; i < n; ++i, d += 3, t += 3)
        for (int k = 0; k < 3; ++k) {
            const int ink = mulTable[pattern[k]][cov[i]];
            const int v = shadow ? mulTable[255 - cov[i - 1]][d[k]] : d[k];
            t[k] = static_cast<uint8_t>(ink);
            d[k] = static_cast<uint8_t>(std::min(255, mulTable[255 - cov[i]][v] + ink));
        }
}

// A key of -1 matches no index, since indices run from 0 to 255.
void palette(uint8_t* d, const uint8_t* s, int n, const RgbQuad* pal, int key, int a) {
    const uint8_t* ms = mulTable[a < 0 ? 255 : a];
    const uint8_t* md = mulTable[a < 0 ? 0 : 255 - a];
    for (int i = 0; i < n; ++i, d += 3) {
        int index = s[i];
        if (index == key) continue;
        const RgbQuad& p = pal[index];
        if (a < 0) {
            d[0] = p.blue, d[1] = p.green, d[2] = p.red;
        } else {
            d[0] = static_cast<uint8_t>(ms[p.blue] + md[d[0]]);
            d[1] = static_cast<uint8_t>(ms[p.green] + md[d[1]]);
            d[2] = static_cast<uint8_t>(ms[p.red] + md[d[2]]);
        }
    }
}

}  // namespace rows

void Picture::draw(Surface& destination, const ClipRect* clip, int x, int y) {
    const DibImage& dib = surface.dib;
    if (!live() || !destination.live() || destination.dib.bitsPerPixel() != 24) return;
    const int bpp = dib.bitsPerPixel();
    const bool pal8 = bpp == 8 && dib.paletteCount == 256;
    if (bpp != 24 && !pal8) return;
    const int count = std::max(1, cellCount);
    if (cell >= count) cell = count - 1;
    const int cellIndex = std::max(cell, 0);

    ClipRect c = clip ? *clip : ClipRect{0, 0, destination.width() - 1, destination.height() - 1};
    c.left = std::max(c.left, 0);
    c.top = std::max(c.top, 0);
    c.right = std::min(c.right, destination.width() - 1);
    c.bottom = std::min(c.bottom, destination.height() - 1);
    if (transparency == ALPHA && pal8) return;

    const int visible = cellWidth();
    int64_t sx = int64_t(cellIndex) * (dib.width / count), sy = 0;
    int64_t dx = x, dy = y, w = visible, h = dib.height;
    // At x = -10 with a clip starting at 0, the source moves 10 columns right, the width shrinks
    // by 10 and drawing starts at 0.
    if (dx < c.left) sx += c.left - dx, w -= c.left - dx, dx = c.left;
    if (dy < c.top) sy += c.top - dy, h -= c.top - dy, dy = c.top;
    w = std::min<int64_t>(w, int64_t(c.right) - dx + 1);
    h = std::min<int64_t>(h, int64_t(c.bottom) - dy + 1);
    if (w < 1 || h < 1) return;

    const int a = alpha == -1 ? -1 : std::clamp(alpha, 0, 255);
    const int n = static_cast<int>(w);
    const int srcStride = dib.stride(), dstStride = destination.dib.stride();
    const uint8_t* s = surface.row(static_cast<int>(sy)) + sx * (pal8 ? 1 : 3);
    uint8_t* d = destination.row(static_cast<int>(dy)) + dx * 3;
    const uint8_t* top = surface.row(0);
    const int keyX = transparency == RIGHTUP ? dib.width - 1 : 0;

    // The colour key of the whole picture (LEFTUP, RIGHTUP, SELECT); keyed is
    // false when no pixel can equal it.
    const bool keyMode = transparency != COPY && transparency != ALPHA;
    bool keyed = keyMode;
    int keyIdx = -1;
    uint8_t key[3] = {};
    if (keyMode && pal8) {
        keyIdx = transparency == SELECT ? keyIndex : top[keyX];
    } else if (transparency == SELECT) {
        keyed = rows::selectKey(*this, key);
    } else if (keyMode) {
        std::memcpy(key, top + keyX * 3, 3);
    }

    const rows::Kernels& kernels = rows::kernels();
    auto drawRow = [&](const uint8_t* sr, uint8_t* dr) {
        // The mask lies visible pixels to the right of the colour, not n, so it still lines up
        // after clipping has narrowed the row.
        if (pal8) rows::palette(dr, sr, n, dib.palette, keyIdx, a);
        else if (transparency == ALPHA) kernels.maskBlend(dr, sr, sr + visible * 3, n, a, textImage);
        else if (keyed) kernels.keyed(dr, sr, n, key, a);
        else if (a < 0) std::memcpy(dr, sr, static_cast<size_t>(n) * 3);
        else kernels.copyAlpha(dr, sr, n * 3, a);
    };
    // Rows go downwards on screen: one stride back in memory each. Within
    // one picture they keep the screen's order.
    if (&destination == &surface || h == 1) {
        for (int64_t r = 0; r < h; ++r, s -= srcStride, d -= dstStride) drawRow(s, d);
        return;
    }
    // Between two pictures the rows are independent and go upwards, in
    // memory order (the hardware prefetch follows ascending streams best).
    // Every other draw of a picture takes them in blocks of a few rows from
    // the top block down, so that it starts on the rows the draw before left
    // in the cache (a picture and destination larger than the cache would
    // otherwise come from memory whole at every draw).
    constexpr int64_t kBlockRows = 8;
    // Moves both pointers to the bottom row on screen, the lowest address, so r counts upwards
    // from there.
    s -= (h - 1) * srcStride, d -= (h - 1) * dstStride;
    drawnUpwards = !drawnUpwards;
    const int64_t block = drawnUpwards ? h : kBlockRows;
    // With h = 20 and blocks of 8, first runs 16, 8, 0 and the first block holds rows 16 to 19;
    // with block = h there is a single pass from 0.
    for (int64_t first = (h - 1) / block * block; first >= 0; first -= block)
        for (int64_t r = first; r < std::min(h, first + block); ++r) drawRow(s + r * srcStride, d + r * dstStride);
}
