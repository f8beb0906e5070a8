// Built-in PNG decoder. It keeps the two-call sequence of the engine's PNG
// decoder interface: pngGetInfo decodes and reports the size, pngLoad writes
// the picture into the 24-bit bottom-up pixel memory the caller created as
// (alphaLayout ? 2 * width : width) x height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace codec {

struct PngDecode {
    int width = 0;
    int height = 0;
    int channels = 0;               // 3 RGB or 4 RGBA
    bool alphaLayout = false;
    int cells = 1;
    std::vector<uint8_t> pixels;    // top-down, width * channels bytes per row
};

// Size of a PNG from its header alone (no decoding); false when it is not one
// or a chunk claims more bytes than the data holds.
bool pngPeekSize(const uint8_t* data, size_t size, int& width, int& height);

// Decodes the PNG held in memory; false when it cannot be decoded.
bool pngGetInfo(PngDecode& state, const uint8_t* data, size_t size, bool alphaLayout, int cells,
                int& width, int& height);

// Writes the decoded picture. With alphaLayout each of the cells becomes a
// colour half followed by a mask half (255 - alpha on all three channels:
// black where opaque, white where clear); pictures without alpha get a black
// mask. Columns beyond the last whole cell are left black.
void pngLoad(const PngDecode& state, uint8_t* bits, int stride);

// Writes an 8-bit RGBA PNG (rows top-down, straight alpha). Used for authoring
// and tests.
bool pngWriteRgba(const std::string& path, int width, int height, const uint8_t* rgba);

}  // namespace codec
