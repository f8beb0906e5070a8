// Memory pictures: pixel buffers and the copies and fills between them.
//
// Engine surfaces are 24 bits per pixel, BGR byte order, rows padded to a
// multiple of 4 bytes and stored bottom-up; every coordinate of the operations
// below is top-down (y = 0 is the top row). A surface may hold another depth
// (1, 4, 8, 16 or 32 bits) as loaded. There are no device contexts on this
// platform: a live surface is its own memory and `dc` points back at the
// surface itself. What a loaded picture adds to its pixels (name, cells,
// transparency) is the Picture's (graphics/picture.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

// mulTable[i][j] = floor(i * j / 255). Every blend of the engine goes through it.
extern const uint8_t (&mulTable)[256][256];
inline uint8_t mul(int a, int b) { return mulTable[a][b]; }

// Raster operations of Surface::blitFrom (ternary codes; the pattern is a white brush).
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t SRCPAINT = 0x00EE0086;
constexpr uint32_t SRCAND = 0x008800C6;
constexpr uint32_t SRCINVERT = 0x00660046;
constexpr uint32_t NOTSRCCOPY = 0x00330008;
constexpr uint32_t DSTINVERT = 0x00550009;
constexpr uint32_t BLACKNESS = 0x00000042;
constexpr uint32_t WHITENESS = 0x00FF0062;

#pragma pack(push, 1)
struct BitmapFileHeader {
    uint16_t type = 0;        // "BM"
    uint32_t size = 0;
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    uint32_t offBits = 0;
};
#pragma pack(pop)
struct BitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;       // positive: bottom-up rows
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};
struct RgbQuad {
    uint8_t blue, green, red, reserved;
};
static_assert(sizeof(BitmapFileHeader) == 14 && sizeof(BitmapInfoHeader) == 40 && sizeof(RgbQuad) == 4);

// Inclusive rectangle (left, top, right, bottom).
struct ClipRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The bitmap part of a surface.
struct DibImage {
    BitmapFileHeader fileHeader;
    BitmapInfoHeader infoHeader;
    std::unique_ptr<uint8_t[]> info;     // copy of the info header followed by the palette
    RgbQuad* palette = nullptr;          // paletteCount entries inside info
    uint8_t* bits = nullptr;             // pixel memory (owned by bitmap)
    std::unique_ptr<uint8_t[]> bitmap;   // the pixel memory block
    int32_t width = 0;
    int32_t height = 0;
    int32_t imageSize = 0;               // height * stride
    int32_t paletteCount = 0;            // 2 (1 bit), 16 (4), 256 (8), else 0

    int bitsPerPixel() const { return infoHeader.bitCount; }
    int stride() const { return ((width * infoHeader.bitCount + 31) / 32) * 4; }
    // Top-down row y.
    uint8_t* row(int y) { return bits + static_cast<size_t>(stride()) * (height - 1 - y); }
    const uint8_t* row(int y) const { return bits + static_cast<size_t>(stride()) * (height - 1 - y); }
    // Frees the pixel memory and the info block, keeps nothing.
    void clear();
};

// Largest picture a surface accepts: sides up to 32767 and at most this many
// bytes of pixel memory (a lying header fails instead of allocating gigabytes).
constexpr int64_t kMaxImageBytes = 256ll << 20;

struct Surface {
    Surface* dc = nullptr;        // this surface while live, null when empty
    DibImage dib;

    Surface() = default;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface() { destroy(); }

    // Releases what the surface holds and makes a zero-filled picture of the
    // given depth (1, 4, 8, 16, 24 or 32; palettes are zeroed for the loader to
    // fill). False, leaving the surface empty, for a size it cannot hold.
    bool create(int width, int height, int bitsPerPixel = 24);
    // Frees the pixels; the header keeps the old sizes.
    void release();
    // Frees the pixels and forgets the header.
    void destroy();

    // Fills [left, right) x [top, bottom) with colour 0x00BBGGRR, limited to the surface.
    void fillRect(int left, int top, int right, int bottom, uint32_t colour);
    // Copies width x height pixels from sourceDC at (sourceX, sourceY) to (x, y),
    // limited to both surfaces.
    void blitFrom(int x, int y, int width, int height, const Surface* sourceDC, int sourceX,
                  int sourceY, uint32_t rasterOperation = SRCCOPY);

    // Writes the pixels as a BMP file (graphics/bmp.cpp).
    bool saveBmp(const std::string& path) const;

    bool live() const { return dc != nullptr; }
    int width() const { return dib.width; }
    int height() const { return dib.height; }
    uint8_t* row(int y) { return dib.row(y); }
    const uint8_t* row(int y) const { return dib.row(y); }
    // The pixels of a live 24-bit surface (empty view otherwise).
    plat::PictureView view() const;
};
