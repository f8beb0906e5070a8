/*
 * Converts 24-bit pictures to and from the SPB bit stream and BMP files, with SpbPicture as the
 * common form in memory. The decoder unpacks one colour plane at a time into a list in visiting
 * order and then lays that list out in rows; the encoder walks the picture in the same order and
 * picks the narrowest code for each group of four. Both sides must agree on the running value,
 * which starts afresh in each plane. The BMP reader checks sizes and offsets against the file
 * length before it copies pixels, and the BMP writer relies on the picture's rows already having
 * BMP layout.
 */
#include "graphics/spb.h"

#include <algorithm>
#include <cstring>

#include "graphics/bit_stream.h"

// The stride is widened to size_t before the multiplication, so the byte count of a large picture
// is not computed in int.
void SpbPicture::create(int w, int h) {
    width = w;
    height = h;
    stride = spbStride(w);
    bits.assign(static_cast<size_t>(stride) * h, 0);
}

namespace {


// Pixel positions in serpentine order, top row first.
struct Serpentine {
    int width;
    int x = 0, y = 0, dir = 1;
    // Stepping off a row's end turns the walk round and moves down without changing the column.
    // With width 3, x runs 0, 1, 2, then 2, 1, 0 on the next row. A width of 1 works too: each
    // step leaves the row and comes back to column 0.
    void next() {
        x += dir;
        if (x < 0 || x >= width) {
            dir = -dir;
            x += dir;
            ++y;
        }
    }
};

// Bits per value of a group code (0: the group repeats the running value).
int groupBits(MsbBitReader& in) {
    // Codes 1 to 6 give widths 3 to 8, so code 3 means 5 bits per value. Widths 1 and 2 share code
    // 7 and cost one bit more.
    unsigned c = in.read(3);
    if (c == 0) return 0;
    if (c < 7) return static_cast<int>(c) + 2;
    return in.read(1) ? 2 : 1;
}

// With fewer than 8 bits, d = 5 adds 3 and d = 4 subtracts 2, while d = 0 leaves the value as it
// is. The casts make the result wrap within a byte.
uint8_t applyValue(uint8_t v, unsigned d, int n) {
    if (n == 8) return static_cast<uint8_t>(d);
    return (d & 1) ? static_cast<uint8_t>(v + (d + 1) / 2) : static_cast<uint8_t>(v - d / 2);
}

}  // namespace

bool decodeSpb(const uint8_t* data, size_t size, SpbPicture& out) {
    // Clearing the result first means that every failing return below leaves it empty.
    out = SpbPicture{};
    if (size < 4) return false;
    const int w = (data[0] << 8) | data[1];
    const int h = (data[2] << 8) | data[3];
    if (w == 0 || h == 0) return false;
    const size_t pixels = static_cast<size_t>(w) * h;
    // Each plane needs its first value and at least a 3-bit code per group.
    const uint64_t minBits = 32 + 3 * (8 + 3 * ((pixels - 1 + 3) / 4));
    // For a 4x4 picture the 15 pixels after the first need 4 groups, so a plane takes at least 8 +
    // 12 = 20 bits and the stream 32 + 60 = 92. Eleven bytes (88 bits) are refused and twelve go
    // on.
    if (static_cast<uint64_t>(size) * 8 < minBits) return false;

    SpbPicture pic;
    pic.create(w, h);
    // One plane's values in visiting order (plus room for a group's surplus).
    std::vector<uint8_t> values(pixels + 3);
    MsbBitReader in(data, size);
    // These two reads only step over the width and height, which were already taken from the bytes
    // above.
    in.read(16);
    in.read(16);
    for (int plane = 0; plane < 3; ++plane) {
        uint8_t v = static_cast<uint8_t>(in.read(8));
        values[0] = v;
        for (size_t i = 1; i < pixels; i += 4) {
            const int n = groupBits(in);
            for (int k = 0; k < 4; ++k) {
                if (n) v = applyValue(v, in.read(n), n);
                values[i + k] = v;
                // The check is made at the plane's last real pixel. Surplus values that merely
                // fill up the final group may lie beyond the end of the data without causing a
                // failure.
                if (i + k + 1 == pixels && in.overrun()) return false;
            }
        }
        // A single-pixel plane has no groups, so the check inside the loop is not reached.
        if (pixels == 1 && in.overrun()) return false;
        // Rows alternate direction: even rows (from the top) left to right.
        const uint8_t* src = values.data();
        for (int y = 0; y < h; ++y, src += w) {
            uint8_t* row = pic.pixel(0, y) + plane;
            if (y % 2 == 0) {
                for (int x = 0; x < w; ++x) row[3 * x] = src[x];
            } else {
                // On odd rows the first value visited belongs to the rightmost pixel, so the row
                // is filled from the reversed list.
                for (int x = 0; x < w; ++x) row[3 * x] = src[w - 1 - x];
            }
        }
    }
    out = std::move(pic);
    return true;
}

// ---------------------------------------------------------------- encoder

namespace {


// The shortest code d (n < 8) that moves v to target: 0, odd d adds, even subtracts.
unsigned deltaCode(uint8_t v, uint8_t target) {
    // The distance is taken modulo 256 and the cheaper direction wins. From 10 to 13, adding 3
    // gives 5 and subtracting 253 gives 506, so the code is 5; from 10 to 8 it is 4. The worst
    // case, a distance of 128, gives 255, so a code fits in 8 bits.
    unsigned up = static_cast<uint8_t>(target - v);     // reach by adding
    if (up == 0) return 0;
    unsigned down = 256 - up;                            // reach by subtracting
    unsigned dUp = 2 * up - 1, dDown = 2 * down;
    return std::min(dUp, dDown);
}

}  // namespace

std::vector<uint8_t> encodeSpb(const SpbPicture& picture) {
    MsbBitWriter out;
    const int w = picture.width, h = picture.height;
    out.write(static_cast<unsigned>(w), 16);
    out.write(static_cast<unsigned>(h), 16);
    const uint64_t pixels = static_cast<uint64_t>(w) * h;
    // An empty picture yields just the four size bytes, which decodeSpb rejects.
    if (pixels == 0) return out.take();

    std::vector<uint8_t> values(pixels);
    for (int plane = 0; plane < 3; ++plane) {
        Serpentine walk{w};
        values[0] = picture.pixel(0, 0)[plane];
        for (uint64_t i = 1; i < pixels; ++i) {
            walk.next();
            values[i] = picture.pixel(walk.x, walk.y)[plane];
        }
        uint8_t v = values[0];
        out.write(v, 8);
        for (uint64_t i = 1; i < pixels; i += 4) {
            // Only the last group of a plane can hold fewer than four real pixels; its spare codes
            // stay 0.
            const int real = static_cast<int>(std::min<uint64_t>(4, pixels - i));
            // Smallest width that carries every value of the group.
            unsigned codes[4] = {0, 0, 0, 0};
            unsigned largest = 0;
            uint8_t run = v;
            for (int k = 0; k < real; ++k) {
                codes[k] = deltaCode(run, values[i + k]);
                largest = std::max(largest, codes[k]);
                run = values[i + k];
            }
            // n becomes the bit length of the largest code: 0 for four repeats, 2 for a largest
            // code of 3, 3 for 5.
            int n = 0;
            while (n < 8 && (largest >> n) != 0) ++n;
            if (n == 0) {
                out.write(0, 3);
            } else if (n <= 2) {
                out.write(7, 3);
                out.write(n == 2 ? 1 : 0, 1);
            } else {
                out.write(static_cast<unsigned>(n - 2), 3);
            }
            for (int k = 0; k < 4 && n; ++k) {
                // The decoder takes an 8-bit value as the pixel itself, so the values are written
                // here and not their codes.
                if (n == 8) out.write(k < real ? values[i + k] : 0, 8);
                else out.write(codes[k], n);
            }
            // The next group's differences start from the last pixel of this one, just as the
            // decoder's running value does.
            v = run;
        }
    }
    return out.take();
}

// ---------------------------------------------------------------- BMP files

namespace {

uint32_t le32(const uint8_t* p) {
    // The top byte is widened before the shift, because shifting it as an int could reach the sign
    // bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

}  // namespace

bool bmpToPicture(const uint8_t* data, size_t size, SpbPicture& out, std::string& error,
                  int* bitsPerPixel) {
    if (size < 54 || data[0] != 'B' || data[1] != 'M') {
        error = "not a BMP file";
        return false;
    }
    const uint32_t offBits = le32(data + 10);
    const uint32_t infoSize = le32(data + 14);
    if (infoSize < 40 || 14 + static_cast<uint64_t>(infoSize) > size) {
        error = "unsupported BMP header";
        return false;
    }
    const int32_t width = static_cast<int32_t>(le32(data + 18));
    const int32_t rawHeight = static_cast<int32_t>(le32(data + 22));
    const int bpp = le16(data + 28);
    const uint32_t compression = le32(data + 30);
    uint32_t colours = le32(data + 46);
    const bool topDown = rawHeight < 0;
    // A negative height marks a top-down file. It is negated in 64 bits because the lowest 32-bit
    // value has no positive counterpart in 32 bits.
    const int64_t height = topDown ? -static_cast<int64_t>(rawHeight) : rawHeight;
    // 65535 is the most that the 16-bit size fields of an SPB stream can hold.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
        error = "unsupported BMP size";
        return false;
    }
    if (compression != 0 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)) {
        error = "only uncompressed BMP files of 1, 4, 8, 24 or 32 bits are supported";
        return false;
    }
    // A colour count of 0 means a full palette, for example 16 entries at 4 bits.
    if (colours == 0 && bpp <= 8) colours = 1u << bpp;
    const uint64_t paletteAt = 14 + static_cast<uint64_t>(infoSize);
    if (bpp <= 8 && (colours > 256 || paletteAt + 4ull * colours > size)) {
        error = "damaged BMP palette";
        return false;
    }
    // BMP rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, rounded up to 128, or 16
    // bytes.
    const uint64_t srcStride = ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4;
    const uint64_t rowsAt = offBits ? offBits : paletteAt + (bpp <= 8 ? 4ull * colours : 0);
    if (rowsAt + srcStride * height > size) {
        error = "BMP file is truncated";
        return false;
    }
    SpbPicture pic;
    pic.create(width, static_cast<int>(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = data + rowsAt + srcStride * (topDown ? y : height - 1 - y);
        uint8_t* dst = pic.pixel(0, y);
        for (int x = 0; x < width; ++x, dst += 3) {
            if (bpp >= 24) {
                // For 32-bit files the fourth byte of each pixel is dropped.
                std::memcpy(dst, row + x * (bpp / 8), 3);
                continue;
            }
            unsigned index = 0;
            if (bpp == 8) index = row[x];
            else if (bpp == 4) index = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
            else index = (row[x / 8] >> (7 - (x & 7))) & 1;
            // An index beyond the palette copies nothing, and the pixel stays black from the zero
            // fill.
            if (index < colours) std::memcpy(dst, data + paletteAt + 4 * index, 3);
        }
    }
    if (bitsPerPixel) *bitsPerPixel = bpp;
    out = std::move(pic);
    return true;
}

std::vector<uint8_t> pictureToBmp(const SpbPicture& picture) {
    std::vector<uint8_t> v;
    const uint32_t image = static_cast<uint32_t>(picture.stride) * picture.height;
    v.reserve(54 + image);
    v.push_back('B');
    v.push_back('M');
    put32(v, 54 + image);
    put32(v, 0);
    put32(v, 54);
    put32(v, 40);
    put32(v, static_cast<uint32_t>(picture.width));
    put32(v, static_cast<uint32_t>(picture.height));
    put16(v, 1);
    put16(v, 24);
    put32(v, 0);
    put32(v, image);
    put32(v, 0);
    put32(v, 0);
    put32(v, 0);
    put32(v, 0);
    // The bits can be copied unchanged: they are BGR, bottom-up and padded to 4 bytes, as a BMP
    // with a positive height expects.
    v.insert(v.end(), picture.bits.begin(), picture.bits.end());
    return v;
}
