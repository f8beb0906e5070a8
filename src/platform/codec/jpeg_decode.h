// Built-in JPEG decoder (it stands in for the system picture loader) and a
// small encoder for authoring and tests. Pictures are 24-bit BGR, rows
// bottom-up, padded to 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace codec {

// Pixel size of a JPEG from its headers; false when it is not a readable JPEG.
bool jpegGetInfo(const uint8_t* data, size_t size, int& width, int& height);

// Decodes into pixel memory of width x height (as reported by jpegGetInfo).
// False when the data is damaged; rows not reached are left as they were.
bool jpegLoad(const uint8_t* data, size_t size, uint8_t* bits, int stride);

// Encodes a 24-bit bottom-up BGR picture; empty on failure.
std::vector<uint8_t> jpegEncode(const uint8_t* bits, int width, int height, int stride,
                                int quality = 95);

}  // namespace codec
