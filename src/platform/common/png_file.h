// PNG files for the engine's own use: snapshots, screenshots, golden pictures
// and the built-in PNG decoder. Pixels read are top-down, 8 bits per channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace plat {

struct PngPicture {
    int width = 0;
    int height = 0;
    int channels = 0;               // 3: RGB, 4: RGBA (straight, not premultiplied)
    std::vector<uint8_t> pixels;    // width * channels bytes per row, rows top-down
};

// Writes a 24-bit bottom-up BGR picture as an 8-bit RGB PNG. False on any failure.
bool savePng(const std::string& path, const PictureView& picture);

// Reads any PNG (palette, grey, 16-bit, tRNS are expanded). With keepAlpha the
// result is RGBA when the file carries transparency, else it is always RGB and
// the alpha is dropped. Pictures wider or taller than kPngMaxSide, or whose
// pixels would need more than kPngMaxBytes, fail before anything is allocated.
constexpr int kPngMaxSide = 16384;
constexpr size_t kPngMaxBytes = size_t(256) << 20;
bool loadPng(const std::string& path, PngPicture& out, bool keepAlpha = true);
bool loadPngMemory(const uint8_t* data, size_t size, PngPicture& out, bool keepAlpha = true);

}  // namespace plat
