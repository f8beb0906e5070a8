// GIF decoding and encoding over giflib, from and to memory.
#include "platform/codec/gif_decode.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace codec {
namespace {

// Cursor over the caller's bytes, which it borrows and never frees. It travels through giflib as
// the UserData pointer, so it must outlive the open file.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

// Copies at most what is left and reports the number copied; a short count is how giflib learns
// the input has ended. With size 100, pos 96 and count 10 it copies 4 bytes and returns 4. Since
// pos never passes size, the subtraction cannot wrap.
int readBytes(GifFileType* gif, GifByteType* buffer, int count) {
    auto* r = static_cast<Reader*>(gif->UserData);
    size_t n = std::min(static_cast<size_t>(std::max(count, 0)), r->size - r->pos);
    std::memcpy(buffer, r->data + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

// Appends to the vector that gifEncode passes as UserData, so the encoded file grows in memory.
int writeBytes(GifFileType* gif, const GifByteType* buffer, int count) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), buffer, buffer + count);
    return count;
}

// Closes the handle on every return path, using the close function that matches how it was opened.
// A null gif, left by a failed open, is skipped.
struct Closer {
    GifFileType* gif;
    bool decoding;
    ~Closer() {
        int error = 0;
        if (gif) decoding ? DGifCloseFile(gif, &error) : EGifCloseFile(gif, &error);
    }
};

constexpr int kMaxSide = 32767;

// Row order of an interlaced image: the four passes.
std::vector<int> rowOrder(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(height);
    if (!interlaced) {
        for (int y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    // The n-th entry is the row where the n-th stored line belongs. For height 10 the passes give
    // 0 8, then 4, then 2 6, then 1 3 5 7 9.
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass]) order.push_back(y);
    return order;
}

}  // namespace

bool isGif(const uint8_t* data, size_t size) {
    return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

// Decodes only the first image, placed on a canvas of the logical screen's size. Whenever it
// returns false, out is left empty.
bool gifDecode(const uint8_t* data, size_t size, GifPicture& out) {
    out = GifPicture{};
    if (!isGif(data, size)) return false;
    Reader reader{data, size};
    int error = 0;
    Closer file{DGifOpen(&reader, readBytes, &error), true};
    GifFileType* gif = file.gif;
    if (!gif || gif->SWidth <= 0 || gif->SHeight <= 0 || gif->SWidth > kMaxSide || gif->SHeight > kMaxSide)
        return false;

    // Holds the index from the latest graphics control block before the image; the initial value
    // of -1 matches no pixel.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == TERMINATE_RECORD_TYPE) return false;   // no image
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
            if (code == GRAPHICS_EXT_FUNC_CODE && block) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks must be read to the end, or the next record type would be
            // taken from the middle of this extension.
            while (block)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
        const GifImageDesc& d = gif->Image;
        // An image's own colour table takes precedence over the screen's.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map || d.Width <= 0 || d.Height <= 0 || d.Width > kMaxSide || d.Height > kMaxSide) return false;

        out.width = gif->SWidth;
        out.height = gif->SHeight;
        // The canvas starts black, so transparent pixels and areas outside the image stay black.
        // Widening to size_t comes first because 32767 x 32767 x 3 does not fit in an int.
        out.bgr.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
        std::vector<GifPixelType> line(d.Width);
        for (int y : rowOrder(d.Height, d.Interlace)) {
            if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
                out = GifPicture{};
                return false;
            }
            const int sy = d.Top + y;
            // The image may reach beyond the screen. Its line has already been read at this point,
            // which keeps the decoder in step.
            if (sy < 0 || sy >= out.height) continue;
            uint8_t* row = out.bgr.data() + static_cast<size_t>(sy) * out.width * 3;
            for (int x = 0; x < d.Width; ++x) {
                const int sx = d.Left + x;
                const int index = line[x];
                if (sx < 0 || sx >= out.width || index == transparent || index >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[index];
                uint8_t* p = row + sx * 3;
                p[0] = c.Blue, p[1] = c.Green, p[2] = c.Red;
            }
        }
        return true;
    }
}

// Needs one palette index per pixel, row by row, and 1 to 256 RGB triples; returns an empty vector
// on bad input or failure. A negative transparentIndex means no transparency.
std::vector<uint8_t> gifEncode(int width, int height, const std::vector<uint8_t>& indices,
                               const std::vector<uint8_t>& paletteRgb, int transparentIndex,
                               bool interlaced) {
    std::vector<uint8_t> bytes;
    const int colours = static_cast<int>(paletteRgb.size() / 3);
    if (width <= 0 || height <= 0 || colours < 1 || colours > 256 ||
        indices.size() < static_cast<size_t>(width) * height)
        return {};
    // GIF colour tables hold a power of two entries, so the palette is padded with black: 5
    // colours give 3 bits and 8 entries.
    int bits = 1;
    while ((1 << bits) < colours) ++bits;
    std::vector<GifColorType> table(1u << bits, GifColorType{0, 0, 0});
    for (int i = 0; i < colours; ++i) table[i] = {paletteRgb[3 * i], paletteRgb[3 * i + 1], paletteRgb[3 * i + 2]};
    ColorMapObject* map = GifMakeMapObject(1 << bits, table.data());
    if (!map) return {};

    int error = 0;
    bool ok;
    {
        // The inner scope closes the file before bytes is returned, because closing writes the GIF
        // trailer through writeBytes.
        Closer file{EGifOpen(&bytes, writeBytes, &error), false};
        GifFileType* gif = file.gif;
        ok = gif != nullptr;
        if (ok) {
            EGifSetGifVersion(gif, true);
            ok = EGifPutScreenDesc(gif, width, height, bits, 0, map) != GIF_ERROR;
        }
        // A graphics control block applies to the image that follows it, so it has to be written
        // before the image descriptor.
        if (ok && transparentIndex >= 0) {
            GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, transparentIndex};
            GifByteType ext[4];
            size_t len = EGifGCBToExtension(&gcb, ext);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) != GIF_ERROR;
        }
        ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr) != GIF_ERROR;
        std::vector<GifPixelType> line(width);
        for (int y : rowOrder(height, interlaced)) {
            if (!ok) break;
            // EGifPutLine wants a mutable buffer, so each row is copied out of the const indices,
            // in the order the passes store them.
            std::copy_n(indices.begin() + static_cast<size_t>(y) * width, width, line.begin());
            ok = EGifPutLine(gif, line.data(), width) != GIF_ERROR;
        }
    }
    GifFreeMapObject(map);
    if (!ok) return {};
    return bytes;
}

}  // namespace codec
