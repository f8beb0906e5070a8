/*
 * Decodes PNG data into pixel memory laid out for 24-bit bottom-up surfaces, and writes RGBA
 * files. pngGetInfo decodes the whole picture into a PngDecode, and pngLoad then only rearranges
 * those pixels, so it must follow a successful pngGetInfo. pngPeekSize works on the raw bytes
 * alone and shares no state with the other two.
 */
#include "platform/codec/png_decode.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "platform/common/png_file.h"

namespace codec {
namespace {

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

bool pngPeekSize(const uint8_t* data, size_t size, int& width, int& height) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The 24 bytes are the signature (8), the length and type of the first chunk (4 + 4), and its
    // width and height (4 + 4), so the reads below stay within the data.
    if (size < 24 || std::memcmp(data, kSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    uint32_t w = bigEndian32(data + 16), h = bigEndian32(data + 20);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
    // Every chunk must fit in the data: a lying length would make the decoder
    // allocate it before finding the data short.
    for (size_t pos = 8; pos + 12 <= size;) {
        const uint32_t length = bigEndian32(data + pos);
        // A chunk takes 12 bytes besides its content: length, type and checksum. The loop
        // condition guarantees pos + 12 <= size, so the subtraction cannot wrap around.
        if (length > size - pos - 12) return false;
        if (std::memcmp(data + pos + 4, "IEND", 4) == 0) break;
        pos += 12 + static_cast<size_t>(length);
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool pngGetInfo(PngDecode& state, const uint8_t* data, size_t size, bool alphaLayout, int cells,
                int& width, int& height) {
    // Drops the result of an earlier decode, so a failure leaves an empty state; width and height
    // are then untouched.
    state = PngDecode{};
    plat::PngPicture picture;
    if (!plat::loadPngMemory(data, size, picture, true)) return false;
    state.width = picture.width;
    state.height = picture.height;
    state.channels = picture.channels;
    state.alphaLayout = alphaLayout;
    state.cells = std::max(1, cells);
    state.pixels = std::move(picture.pixels);
    width = state.width;
    height = state.height;
    return true;
}

// Example with alphaLayout, w = 100 and 3 cells: outWidth is 200, outCell 66, and half, srcCell
// and copy are 33. Cell 1 reads source columns 33 to 65, writes colour to columns 66 to 98 and
// mask to 99 to 131. Output columns 198 and 199 stay black. Without alphaLayout the picture is one
// cell as wide as itself.
void pngLoad(const PngDecode& state, uint8_t* bits, int stride) {
    const int w = state.width, h = state.height, ch = state.channels;
    const int outWidth = state.alphaLayout ? 2 * w : w;
    // Cell geometry as the surface sees it: cell k starts at k * (outWidth / cells).
    const int cells = state.alphaLayout ? state.cells : 1;
    const int outCell = outWidth / cells;
    const int half = state.alphaLayout ? outCell / 2 : outCell;
    const int srcCell = w / cells;
    const int copy = std::min(half, srcCell);
    const int cellsCopied = copy > 0 ? cells : 0;   // more cells than columns copy nothing
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = state.pixels.data() + static_cast<size_t>(y) * w * ch;
        uint8_t* row = bits + static_cast<size_t>(h - 1 - y) * stride;
        // Clears what the cells will not cover; the padding at the end of the row is not touched.
        std::memset(row, 0, static_cast<size_t>(outWidth) * 3);
        for (int k = 0; k < cellsCopied; ++k) {
            for (int x = 0; x < copy; ++x) {
                const uint8_t* s = src + static_cast<size_t>(k * srcCell + x) * ch;
                uint8_t* colour = row + static_cast<size_t>(k * outCell + x) * 3;
                // The source is RGB or RGBA, the surface BGR.
                colour[0] = s[2];
                colour[1] = s[1];
                colour[2] = s[0];
                if (state.alphaLayout) {
                    uint8_t m = ch == 4 ? static_cast<uint8_t>(255 - s[3]) : 0;
                    uint8_t* mask = colour + static_cast<size_t>(half) * 3;
                    mask[0] = mask[1] = mask[2] = m;
                }
            }
        }
    }
}

bool pngWriteRgba(const std::string& path, int width, int height, const uint8_t* rgba) {
    png_image image;
    // libpng's simplified interface expects the structure zeroed, apart from the version, before
    // it is used.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgba, 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

}  // namespace codec
