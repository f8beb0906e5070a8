/*
 * Turns BMP file images in memory into Surface bitmaps and back. On reading, readBmp checks the
 * two headers and locates the palette and rows, then hands them to adoptDib, which sizes the
 * surface and copies the data in. On writing, writeBmp builds headers, palette and rows in one
 * buffer that Surface::saveBmp puts on disk. A failed read releases the surface, so the picture it
 * held before is lost as well.
 */
#include "graphics/bmp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

// Entries of a full palette, used when the header gives no count of its own; depths not listed
// here get none.
int defaultPaletteCount(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

// Appends the bytes of value as they lie in memory, so T must be a plain struct laid out exactly
// as the file wants it.
template <typename T>
void put(std::vector<uint8_t>& out, const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

}  // namespace

bool adoptDib(Surface& surface, const BitmapInfoHeader& header, const uint8_t* palette,
              size_t paletteEntries, const uint8_t* rows, size_t rowsSize) {
    const bool topDown = header.height < 0;
    // Widened before the negation, because the most negative 32-bit height has no positive 32-bit
    // counterpart.
    const int64_t height = topDown ? -int64_t{header.height} : header.height;
    // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // units, so 16 bytes.
    const int64_t stride = (int64_t{header.width} * header.bitCount + 31) / 32 * 4;
    // Rows the data cannot hold are refused before anything is allocated; the
    // row bytes are only computed for a sane size, where they cannot overflow.
    if (header.width <= 0 || height <= 0 || height > 32767 ||
        (header.compression == 0 && static_cast<uint64_t>(stride * height) > rowsSize) ||
        !surface.create(header.width, static_cast<int>(height), header.bitCount)) {
        surface.release();
        return false;
    }
    DibImage& dib = surface.dib;
    // The kept header describes the bitmap as stored, not as delivered: plain header size and the
    // surface's own height, without a top-down sign. It is held twice, in infoHeader and at the
    // start of info, and the two must agree.
    BitmapInfoHeader held = header;
    held.size = sizeof(BitmapInfoHeader);
    held.height = dib.height;
    if (held.compression == 0) held.sizeImage = static_cast<uint32_t>(dib.imageSize);
    dib.infoHeader = held;
    std::memcpy(dib.info.get(), &held, sizeof held);
    // Surplus entries are dropped so that the copy stays inside the surface's palette; entries
    // that were not supplied keep what create left there.
    if (dib.paletteCount && palette)
        std::memcpy(dib.palette, palette,
                    4 * std::min<size_t>(paletteEntries, static_cast<size_t>(dib.paletteCount)));
    if (header.compression == 0) {
        if (!topDown) {
            std::memcpy(dib.bits, rows, static_cast<size_t>(dib.imageSize));
        } else {
            // The first source row is the top line here, so each row is placed through dib.row
            // instead of one block copy.
            for (int y = 0; y < dib.height; ++y)
                std::memcpy(dib.row(y), rows + static_cast<size_t>(stride) * y, static_cast<size_t>(stride));
        }
    }
    return true;
}

bool readBmp(Surface& surface, const uint8_t* data, size_t size) {
    BitmapFileHeader fileHeader;
    BitmapInfoHeader header;
    if (size < sizeof fileHeader + sizeof header) {
        surface.release();
        return false;
    }
    std::memcpy(&fileHeader, data, sizeof fileHeader);
    std::memcpy(&header, data + sizeof fileHeader, sizeof header);
    // Larger (V4/V5) info headers carry the same first 40 bytes.
    const size_t paletteStart = sizeof fileHeader + std::max<size_t>(header.size, sizeof header);
    size_t entries = header.clrUsed ? header.clrUsed : defaultPaletteCount(header.bitCount);
    // paletteStart is compared with size before the subtraction, which would wrap otherwise.
    // Dividing the remaining bytes avoids overflow from a huge count: 1078 bytes with the palette
    // at 54 leave room for (1078 - 54) / 4 = 256 entries.
    if (fileHeader.type != 0x4D42 || header.size < sizeof header || paletteStart > size || entries > (size - paletteStart) / 4) {
        surface.release();
        return false;
    }
    // Rows follow the palette; a valid offset to the bits wins.
    size_t rowsStart = paletteStart + 4 * entries;
    // An offset that points into the headers or palette, or past the data, is ignored and the rows
    // are taken from right behind the palette.
    if (fileHeader.offBits >= rowsStart && fileHeader.offBits <= size) rowsStart = fileHeader.offBits;
    if (!adoptDib(surface, header, data + paletteStart, entries, data + rowsStart, size - rowsStart))
        return false;
    surface.dib.fileHeader = fileHeader;
    return true;
}

std::vector<uint8_t> writeBmp(const Surface& surface) {
    const DibImage& dib = surface.dib;
    if (!surface.live() || !dib.bits) return {};
    // Written from a copy, so the surface keeps its own header while the file gets an uncompressed
    // one.
    BitmapInfoHeader header = dib.infoHeader;
    header.size = sizeof header;
    header.planes = 1;
    header.compression = 0;
    header.sizeImage = 0;
    header.clrImportant = 0;
    if (header.bitCount == 24) header.clrUsed = 0;
    size_t entries = 0;
    if (dib.paletteCount)
        entries = std::min<size_t>(header.clrUsed ? header.clrUsed : dib.paletteCount,
                                   static_cast<size_t>(dib.paletteCount));
    const uint32_t bitsOffset = static_cast<uint32_t>(sizeof(BitmapFileHeader) + sizeof header + 4 * entries);
    BitmapFileHeader fileHeader;
    fileHeader.type = 0x4D42;
    fileHeader.size = bitsOffset + static_cast<uint32_t>(dib.imageSize);
    fileHeader.offBits = bitsOffset;
    std::vector<uint8_t> out;
    out.reserve(fileHeader.size);
    put(out, fileHeader);
    put(out, header);
    const auto* palette = reinterpret_cast<const uint8_t*>(dib.palette);
    if (entries) out.insert(out.end(), palette, palette + 4 * entries);
    out.insert(out.end(), dib.bits, dib.bits + dib.imageSize);
    return out;
}

bool Surface::saveBmp(const std::string& path) const {
    std::vector<uint8_t> bytes = writeBmp(*this);
    if (bytes.empty()) return false;
    std::FILE* file = plat::openFile(path, "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write;
    // its result counts because buffered bytes may fail only then.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}
