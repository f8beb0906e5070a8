// The SPB picture bit stream (loose .spb files and compression kind 1 of
// archive entries), and conversions between 24-bit pictures and BMP files
// used by the archive tool.
//
// Stream, most-significant bit first: width (16 bits), height (16 bits), then
// three planes (blue, green, red). Each plane: the top-left value (8 bits),
// then the other pixels in serpentine order (top row left to right, the next
// right to left, ...) in groups of four, each group led by a 3-bit code:
// 0 = four repeats of the running value; 1..6 = four values of code + 2 bits;
// 7 = one more bit selecting 1 or 2 bits. An 8-bit value replaces the running
// value; a shorter odd d adds (d + 1) / 2, an even d subtracts d / 2 (mod 256).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A 24-bit picture: BGR pixels, rows bottom-up, each row padded to 4 bytes.
struct SpbPicture {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> bits;   // height * stride bytes

    void create(int w, int h);   // zero-filled
    uint8_t* pixel(int x, int yTop) {   // yTop counted from the top row
        return bits.data() + static_cast<size_t>(height - 1 - yTop) * stride + x * 3;
    }
    const uint8_t* pixel(int x, int yTop) const {
        return bits.data() + static_cast<size_t>(height - 1 - yTop) * stride + x * 3;
    }
};

inline int spbStride(int width) { return (width * 3 + 3) & ~3; }

// Decodes a stream. False (picture left empty) for a zero width or height,
// or a stream that ends before the last pixel of the third plane. A stream
// too short to hold the stated size fails before anything is allocated.
bool decodeSpb(const uint8_t* data, size_t size, SpbPicture& out);

// Encodes a picture of at most 65535 x 65535 pixels with the shortest code
// of every group (the smallest stream this format allows).
std::vector<uint8_t> encodeSpb(const SpbPicture& picture);

// Reads an uncompressed BMP (1, 4, 8, 24 or 32 bits per pixel, bottom-up or
// top-down) into a 24-bit picture; `bitsPerPixel` receives the file's depth.
// False with a reason in `error`.
bool bmpToPicture(const uint8_t* data, size_t size, SpbPicture& out, std::string& error,
                  int* bitsPerPixel = nullptr);

// A 24-bit BMP file of the picture.
std::vector<uint8_t> pictureToBmp(const SpbPicture& picture);
