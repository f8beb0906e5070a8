// Built-in GIF decoder (it stands in for the system picture loader, which
// reads GIF as well as JPEG) and a small encoder for authoring and tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace codec {

// The first image of a GIF on its logical screen, as 24-bit BGR rows
// top-down (width * 3 bytes each). Screen pixels the image does not cover and
// its transparent pixels are black.
struct GifPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;
};

// Decodes the GIF held in memory; false when it is not a readable GIF (no
// image, no colour table, damaged data, or a screen larger than 32767 pixels
// on a side).
bool gifDecode(const uint8_t* data, size_t size, GifPicture& out);

// Whether the data starts with a GIF signature.
bool isGif(const uint8_t* data, size_t size);

// Encodes one image of palette indices (top-down rows) with its colour table
// (RGB triples, at most 256); transparentIndex -1 for none. Empty on failure.
std::vector<uint8_t> gifEncode(int width, int height, const std::vector<uint8_t>& indices,
                               const std::vector<uint8_t>& paletteRgb, int transparentIndex = -1,
                               bool interlaced = false);

}  // namespace codec
