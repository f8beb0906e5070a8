// BMP pictures: the reader (from memory; files are read whole) and the
// writer behind Surface::saveBmp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/surface.h"

// Replaces the surface's bitmap with a picture given by its info header, its
// palette (`paletteEntries` 4-byte entries) and its rows. Rows are copied when
// the header says uncompressed; a compressed picture stays blank. Top-down
// rows (negative height) are stored bottom-up. False, leaving the surface
// empty, for an unusable header or when `rows` holds fewer bytes than the
// picture needs.
bool adoptDib(Surface& surface, const BitmapInfoHeader& header, const uint8_t* palette,
              size_t paletteEntries, const uint8_t* rows, size_t rowsSize);

// Reads a whole BMP file image. False, leaving the surface empty, when it is
// not a readable BMP.
bool readBmp(Surface& surface, const uint8_t* data, size_t size);

// The BMP file image of a live surface (empty when the surface is empty).
std::vector<uint8_t> writeBmp(const Surface& surface);
