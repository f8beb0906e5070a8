/*
 * Converts between PNG data and plain pixel rows through libpng. Both loaders meet in load, which
 * owns the libpng structures and lets decode do the reading; savePng does the same around encode.
 * libpng reports an error by a longjmp back into decode or encode, so the row table and the
 * structures belong to their callers, which free them on success and failure alike. A failed load
 * leaves an empty picture, and a failed save removes the file it had opened.
 */
#include "platform/common/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace plat {
namespace {

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* m = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // The remainder is compared, not pos + count, which could overflow; pos never passes size.
    // png_error does not return, so nothing is copied after it.
    if (count > m->size - m->pos) png_error(png, "read past end");
    std::memcpy(out, m->data + m->pos, count);
    m->pos += count;
}

// Keeps libpng from printing its warnings to stderr, as it does by default.
void ignoreWarning(png_structp, png_const_charp) {}

// Decodes from an already prepared read structure. Every object whose value
// must survive a longjmp lives in the caller or behind a pointer.
bool decode(png_structp png, png_infop info, PngPicture& out, bool keepAlpha,
            std::vector<png_bytep>& rows) {
    // An error in any libpng call below comes back here with a nonzero value.
    if (setjmp(png_jmpbuf(png))) return false;
    // Set before the header is read, so that png_read_info itself refuses larger sides.
    png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colourType = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colourType, nullptr, nullptr, nullptr);
    bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    // The conversions must be requested before png_read_update_info, which works out the resulting
    // row layout. A palette picture with tRNS becomes RGB and then RGBA, four channels, or three
    // when keepAlpha is off.
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (alpha && !keepAlpha) png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    int channels = png_get_channels(png, info);
    if (channels != 3 && channels != 4) return false;
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.channels = channels;
    size_t rowBytes = static_cast<size_t>(w) * channels;
    // The sides alone do not bound the memory: 8192x8192 RGBA is exactly 256 MiB and passes, while
    // 16384x16384 RGBA would need 1 GiB and fails here before the pixels are allocated.
    if (rowBytes * h > kPngMaxBytes) return false;
    out.pixels.assign(rowBytes * h, 0);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.pixels.data() + rowBytes * y;
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so data cut off after the pixels fails as well.
    png_read_end(png, nullptr);
    return true;
}

bool load(FILE* file, const MemoryReader* memory, PngPicture& out, bool keepAlpha) {
    out = PngPicture{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignoreWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // libpng holds a pointer to this copy and moves its pos, so it has to outlive decode.
    MemoryReader reader = memory ? *memory : MemoryReader{};
    std::vector<png_bytep> rows;
    bool ok = false;
    if (info) {
        if (file) png_init_io(png, file);
        else png_set_read_fn(png, &reader, readFromMemory);
        ok = decode(png, info, out, keepAlpha, rows);
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    // Throws away the size and the pixels of a picture that broke off midway.
    if (!ok) out = PngPicture{};
    return ok;
}

bool encode(png_structp png, png_infop info, FILE* file, const PictureView& picture,
            std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The picture holds blue first; libpng swaps to RGB while writing.
    png_set_bgr(png);
    rows.resize(picture.height);
    // The last stored row is the top one: with height 480, y 0 takes row 479. The const_cast is
    // only for libpng's signature.
    for (int y = 0; y < picture.height; ++y)
        rows[y] = const_cast<png_bytep>(picture.bits) +
                  static_cast<size_t>(picture.stride) * (picture.height - 1 - y);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool savePng(const std::string& path, const PictureView& picture) {
    if (!picture.bits || picture.width <= 0 || picture.height <= 0 ||
        picture.stride < picture.width * 3)
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows;
    bool ok = png && info && encode(png, info, file, picture, rows);
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    // Buffered bytes may be written only now, so a full disk can show up first in fclose.
    if (std::fclose(file) != 0) ok = false;
    if (!ok) std::remove(path.c_str());
    return ok;
}

bool loadPng(const std::string& path, PngPicture& out, bool keepAlpha) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        out = PngPicture{};
        return false;
    }
    bool ok = load(file, nullptr, out, keepAlpha);
    std::fclose(file);
    return ok;
}

bool loadPngMemory(const uint8_t* data, size_t size, PngPicture& out, bool keepAlpha) {
    MemoryReader reader{data, size, 0};
    return load(nullptr, &reader, out, keepAlpha);
}

}  // namespace plat
