// Surface lifecycle, fills and device-context style copies.
#include "graphics/surface.h"

#include <algorithm>
#include <cstring>

namespace {

// Computed at compile time, 64 KB in all. Division rounds down, so 200 * 128 / 255 gives 100, and
// a factor of 255 returns the other value unchanged.
struct MulTableData {
    uint8_t v[256][256];
    constexpr MulTableData() : v() {
        for (int i = 0; i < 256; ++i)
            for (int j = 0; j < 256; ++j) v[i][j] = static_cast<uint8_t>(i * j / 255);
    }
};
alignas(64) constexpr MulTableData kMulTable;

// 0 covers both the depths without a palette and unsupported ones, so create checks 16, 24 and 32
// itself.
int paletteCountFor(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

// BGR of pixel x of a source row of any depth.
void fetchPixel(const DibImage& dib, const uint8_t* row, int x, uint8_t* out) {
    const RgbQuad* entry = nullptr;
    switch (dib.bitsPerPixel()) {
    case 24: std::memcpy(out, row + x * 3, 3); return;
    case 32: std::memcpy(out, row + x * 4, 3); return;
    // Scales each 5-bit part to 0..255 so that 31 becomes exactly 255; 16 becomes 131.
    case 16: {
        unsigned p = row[x * 2] | (row[x * 2 + 1] << 8);   // 5-5-5
        out[0] = static_cast<uint8_t>((p & 31) * 255 / 31);
        out[1] = static_cast<uint8_t>(((p >> 5) & 31) * 255 / 31);
        out[2] = static_cast<uint8_t>(((p >> 10) & 31) * 255 / 31);
        return;
    }
    case 8: entry = &dib.palette[row[x]]; break;
    // The left pixel of each pair is in the high half of the byte, so even x shifts by 4 and odd x
    // by 0.
    case 4: entry = &dib.palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
    // The leftmost pixel is the top bit: x = 10 reads byte 1, shifted right by 5.
    case 1: entry = &dib.palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
    default: out[0] = out[1] = out[2] = 0; return;
    }
    out[0] = entry->blue;
    out[1] = entry->green;
    out[2] = entry->red;
}

// Applies a ternary raster operation byte-wise; the pattern is a white brush.
uint8_t rop3(uint32_t rop, uint8_t s, uint8_t d) {
    // The code is a truth table: bit i gives the result where pattern, source and destination have
    // the bits of i (4, 2, 1). With a white pattern only bits 4 to 7 matter. SRCINVERT (0x66)
    // leaves rows 5 and 6 there, source differing from destination, so 0xF0 and 0xCC give 0x3C.
    unsigned code = (rop >> 16) & 0xFF;
    unsigned p = 0xFF, result = 0;
    for (int i = 0; i < 8; ++i)
        if (code & (1u << i))
            result |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return static_cast<uint8_t>(result);
}

}  // namespace

const uint8_t (&mulTable)[256][256] = kMulTable.v;

// palette and bits point into the two freed blocks and must be nulled with them. The header and
// the width and height stay, which is how Surface::release keeps the old sizes.
void DibImage::clear() {
    info.reset();
    bitmap.reset();
    palette = nullptr;
    bits = nullptr;
}

bool Surface::create(int width, int height, int bitsPerPixel) {
    // The old content goes first, so a refused size or depth leaves the surface empty and not with
    // its former picture.
    release();
    dib.clear();
    dib = DibImage{};
    int palCount = paletteCountFor(bitsPerPixel);
    bool depthOk = palCount || bitsPerPixel == 16 || bitsPerPixel == 24 || bitsPerPixel == 32;
    if (!depthOk || width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits need 15 bytes and take 16. The 64-bit
    // product is checked against kMaxImageBytes before it is narrowed to the 32-bit size fields.
    int64_t stride = ((static_cast<int64_t>(width) * bitsPerPixel + 31) / 32) * 4;
    if (stride * height > kMaxImageBytes) return false;

    BitmapInfoHeader& h = dib.infoHeader;
    h = BitmapInfoHeader{};
    h.width = width;
    h.height = height;
    h.bitCount = static_cast<uint16_t>(bitsPerPixel);
    h.sizeImage = static_cast<uint32_t>(stride * height);
    dib.width = width;
    dib.height = height;
    dib.imageSize = static_cast<int32_t>(stride * height);
    dib.paletteCount = palCount;
    // One block holds the header and the palette right behind it, so the palette needs no release
    // of its own.
    dib.info.reset(new uint8_t[sizeof(BitmapInfoHeader) + 4 * palCount]());
    std::memcpy(dib.info.get(), &h, sizeof h);
    dib.palette = palCount ? reinterpret_cast<RgbQuad*>(dib.info.get() + sizeof h) : nullptr;
    dib.bitmap.reset(new uint8_t[dib.imageSize]());
    dib.bits = dib.bitmap.get();
    // Set last, so live() becomes true only once the pixels and header are in place.
    dc = this;
    return true;
}

void Surface::release() {
    // destroy clears the sizes as well; after release alone width() and height() still answer, so
    // live() must be tested before the pixels are used.
    if (!dc) return;
    dc = nullptr;
    dib.clear();
}

void Surface::destroy() {
    release();
    dib.clear();
    dib = DibImage{};
}

plat::PictureView Surface::view() const {
    // bits is the start of the memory and thus the bottom row of the picture.
    if (!live() || dib.bitsPerPixel() != 24) return {};
    return {dib.bits, dib.width, dib.height, dib.stride()};
}

void Surface::fillRect(int left, int top, int right, int bottom, uint32_t colour) {
    if (!live() || dib.bitsPerPixel() != 24) return;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, dib.width);
    bottom = std::min(bottom, dib.height);
    if (left >= right || top >= bottom) return;
    // Blue is the high byte of the colour and the first in memory: 0x00FF0000 is written as FF 00
    // 00.
    const uint8_t bgr[3] = {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                            static_cast<uint8_t>(colour)};
    // Only the top row is built byte by byte; the others are copied from it.
    uint8_t* first = row(top) + left * 3;
    int bytes = (right - left) * 3;
    for (int i = 0; i < bytes; ++i) first[i] = bgr[i % 3];
    for (int y = top + 1; y < bottom; ++y) std::memcpy(row(y) + left * 3, first, bytes);
}

void Surface::blitFrom(int x, int y, int width, int height, const Surface* sourceDC, int sourceX,
                       int sourceY, uint32_t rasterOperation) {
    if (!live() || dib.bitsPerPixel() != 24 || width <= 0 || height <= 0) return;
    // Tests whether the operation depends on the source by comparing the truth table entries that
    // differ only in the source bit. SRCCOPY (0xCC) differs and needs one; DSTINVERT (0x55) does
    // not, so its source may be null.
    bool usesSource = (((rasterOperation >> 2) ^ rasterOperation) & 0x330000) != 0;
    if (usesSource && (!sourceDC || !sourceDC->live())) return;
    // Limit to the destination, then (when read) to the source.
    int64_t x0 = x, y0 = y, x1 = int64_t(x) + width, y1 = int64_t(y) + height;
    // Adding dx or dy turns a destination coordinate into a source one, so a single rectangle can
    // be limited to both surfaces. Copying from source 0 to x = -10 gives dx = 10; the left edge
    // is cut to 0 and reading starts at source pixel 10.
    int64_t dx = int64_t(sourceX) - x, dy = int64_t(sourceY) - y;
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, dib.width);
    y1 = std::min<int64_t>(y1, dib.height);
    if (usesSource) {
        x0 = std::max(x0, -dx);
        y0 = std::max(y0, -dy);
        x1 = std::min<int64_t>(x1, sourceDC->dib.width - dx);
        y1 = std::min<int64_t>(y1, sourceDC->dib.height - dy);
    }
    if (x0 >= x1 || y0 >= y1) return;
    int w = static_cast<int>(x1 - x0);
    int bytes = w * 3;

    // Source rows as BGR, gathered first so that copies within one surface may overlap.
    std::vector<uint8_t> source;
    if (usesSource) {
        source.resize(static_cast<size_t>(bytes) * (y1 - y0));
        for (int64_t yy = y0; yy < y1; ++yy) {
            const uint8_t* sr = sourceDC->row(static_cast<int>(yy + dy));
            uint8_t* out = source.data() + static_cast<size_t>(bytes) * (yy - y0);
            int sx = static_cast<int>(x0 + dx);
            if (sourceDC->dib.bitsPerPixel() == 24) {
                std::memcpy(out, sr + sx * 3, bytes);
            } else {
                for (int i = 0; i < w; ++i) fetchPixel(sourceDC->dib, sr, sx + i, out + i * 3);
            }
        }
    }
    for (int64_t yy = y0; yy < y1; ++yy) {
        uint8_t* d = row(static_cast<int>(yy)) + x0 * 3;
        const uint8_t* s = usesSource ? source.data() + static_cast<size_t>(bytes) * (yy - y0) : nullptr;
        if (rasterOperation == SRCCOPY) {
            std::memcpy(d, s, bytes);
        } else {
            // Works on single bytes, which is valid because the operations treat each bit on its
            // own. Without a source 0 is passed, and the result does not depend on it.
            for (int i = 0; i < bytes; ++i) d[i] = rop3(rasterOperation, s ? s[i] : 0, d[i]);
        }
    }
}
