/*
 * Finds which parts of a new picture differ from the last one, and turns 24-bit rows into 32-bit
 * words, either pixel for pixel or scaled. The comparison gathers differing rows into bands, joins
 * bands until they fit the caller's limit and returns them as rectangles. Its state is the kept
 * copy: each differing row is copied into it as it is found, so the next call compares against
 * what was already reported. The conversion and scaling functions keep no state between calls.
 */
#include "platform/sdl/changed_rows.h"

#include <algorithm>
#include <cstring>

namespace plat {
namespace {

// Rows closer than this are sent as one rectangle: one upload costs more than
// converting a few unchanged rows.
constexpr int kMergeGap = 8;

// First and one past the last differing byte of two rows of n bytes; first
// == n when they are equal.
void differingBytes(const uint8_t* a, const uint8_t* b, size_t n, size_t& first, size_t& end) {
    size_t i = 0;
    // Whole words skip the equal start quickly; memcpy allows unaligned rows. The byte loop below
    // then finds the exact place inside the word that differed.
    while (i + 8 <= n) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
        i += 8;
    }
    while (i < n && a[i] == b[i]) ++i;
    first = i;
    if (i == n) {
        end = n;
        return;
    }
    size_t j = n;
    // Byte i is known to differ, so the backward scan stops at i + 1 at the latest and the range
    // is never empty here.
    while (j >= i + 8) {
        uint64_t x, y;
        std::memcpy(&x, a + j - 8, 8);
        std::memcpy(&y, b + j - 8, 8);
        if (x != y) break;
        j -= 8;
    }
    while (j > i && a[j - 1] == b[j - 1]) --j;
    end = j;
}

// Bands are made from top to bottom and never overlap, which the joining in `update` relies on.
struct Band {
    int y0, y1, x0, x1;   // rows [y0, y1), columns [x0, x1)
};

}  // namespace

void bgrToXrgbRowScalar(const uint8_t* src, uint32_t* dst, int width) {
    for (int x = 0; x < width; ++x, src += 3) dst[x] = (uint32_t{src[2]} << 16) | (uint32_t{src[1]} << 8) | src[0];
}

// Four pixels a step: 12 bytes of one 16-byte load spread into four words, the
// fourth byte of each zero. Loads stop short of the row's end.
__attribute__((target_clones("avx2", "ssse3", "default"))) void bgrToXrgbRow(const uint8_t* src, uint32_t* dst,
                                                                             int width) {
    typedef uint8_t Bytes __attribute__((vector_size(16)));
    const Bytes zero = {};
    // Indexes 0 to 15 pick from the loaded bytes and 16 picks a zero, so blue lands in the lowest
    // byte of each little-endian word.
    const Bytes spread = {0, 1, 2, 16, 3, 4, 5, 16, 6, 7, 8, 16, 9, 10, 11, 16};
    int x = 0;
    // A step uses 12 bytes but loads 16, which needs six pixels (18 bytes) left; five would give
    // only 15. With width 8 one step runs and the scalar loop converts the last four.
    for (; x + 6 <= width; x += 4) {
        Bytes in;
        std::memcpy(&in, src + x * 3, 16);
        Bytes out = __builtin_shuffle(in, zero, spread);
        std::memcpy(dst + x, &out, 16);
    }
    bgrToXrgbRowScalar(src + x * 3, dst + x, width - x);
}

namespace {

// Where output pixel i of n samples an axis of `size` source pixels: the two
// neighbours and the weight of the second, in 1/256.
struct Sample {
    int a, b, w;
};

std::vector<Sample> samples(int size, int n) {
    std::vector<Sample> out(static_cast<size_t>(n));
    const int64_t den = 2 * static_cast<int64_t>(n);
    for (int i = 0; i < n; ++i) {
        // (i + 0.5) * size / n - 0.5, as num / den
        const int64_t num = (2 * static_cast<int64_t>(i) + 1) * size - n;
        // Division rounds towards zero, so negative values are floored by hand to keep the weight
        // in 0 to 255. For size 2 and n 4, i = 0 gives num -2, den 8, whole -1 and w 192; both
        // neighbours then clamp to pixel 0, so the edge keeps its colour.
        int64_t whole = num >= 0 ? num / den : -((-num + den - 1) / den);
        const int w = static_cast<int>((num - whole * den) * 256 / den);
        const int a = static_cast<int>(std::clamp<int64_t>(whole, 0, size - 1));
        const int b = static_cast<int>(std::clamp<int64_t>(whole + 1, 0, size - 1));
        out[static_cast<size_t>(i)] = {a, b, w};
    }
    return out;
}

}  // namespace

void scaleLinear(const PictureView& src, uint32_t* dst, int pitch, int dw, int dh) {
    if (!src.bits || src.width <= 0 || src.height <= 0 || dw <= 0 || dh <= 0) return;
    const std::vector<Sample> xs = samples(src.width, dw), ys = samples(src.height, dh);
    auto row = [&src](int y) { return src.bits + static_cast<size_t>(src.height - 1 - y) * src.stride; };
    for (int y = 0; y < dh; ++y) {
        const Sample& sy = ys[static_cast<size_t>(y)];
        const uint8_t* top = row(sy.a);
        const uint8_t* bottom = row(sy.b);
        uint32_t* out = dst + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < dw; ++x) {
            const Sample& sx = xs[static_cast<size_t>(x)];
            // The four weights add up to 65536, so adding 32768 and shifting by 16 rounds to
            // nearest, and the sum fits 32 bits.
            const uint32_t w00 = (256 - sx.w) * (256 - sy.w), w01 = sx.w * (256 - sy.w), w10 = (256 - sx.w) * sy.w,
                           w11 = sx.w * sy.w;
            const uint8_t *p00 = top + sx.a * 3, *p01 = top + sx.b * 3, *p10 = bottom + sx.a * 3, *p11 = bottom + sx.b * 3;
            uint32_t word = 0;
            for (int c = 2; c >= 0; --c)
                word = (word << 8) | ((p00[c] * w00 + p01[c] * w01 + p10[c] * w10 + p11[c] * w11 + 32768) >> 16);
            out[x] = word;
        }
    }
}

std::vector<ChangedRect> ChangedRows::update(const PictureView& now, int maxRects, int fromRow, int toRow) {
    std::vector<ChangedRect> out;
    if (!now.bits || now.width <= 0 || now.height <= 0) return out;
    const size_t bytes = static_cast<size_t>(now.stride) * now.height;
    // A new size or stride makes the kept bytes incomparable, so everything is reported, whatever
    // row range was asked for.
    if (kept_.size() != bytes || width_ != now.width || height_ != now.height || stride_ != now.stride) {
        kept_.assign(now.bits, now.bits + bytes);
        width_ = now.width;
        height_ = now.height;
        stride_ = now.stride;
        out.push_back({0, 0, now.width, now.height});
        return out;
    }
    // Padding bytes at the end of a row are left out of the comparison.
    const size_t rowBytes = static_cast<size_t>(now.width) * 3;
    fromRow = std::clamp(fromRow, 0, now.height);
    toRow = toRow < 0 ? now.height : std::clamp(toRow, fromRow, now.height);
    std::vector<Band> bands;
    for (int y = fromRow; y < toRow; ++y) {
        const size_t at = static_cast<size_t>(now.height - 1 - y) * now.stride;
        const uint8_t* a = now.bits + at;
        uint8_t* b = kept_.data() + at;
        if (std::memcmp(a, b, rowBytes) == 0) continue;
        size_t first = 0, end = 0;
        differingBytes(a, b, rowBytes, first, end);
        // Only compared rows are refreshed; a change outside the range stays pending until a later
        // call covers it.
        std::memcpy(b, a, rowBytes);
        // Rounds outwards to whole pixels: differing bytes 4 to 7 give first 4 and end 8, so
        // columns [1, 3).
        const int x0 = static_cast<int>(first / 3), x1 = static_cast<int>((end + 2) / 3);
        // Counts the unchanged rows in between: after a band ending with row 10, row 19 still
        // joins it (gap 8) and row 20 starts a new one.
        if (!bands.empty() && y - bands.back().y1 <= kMergeGap) {
            Band& last = bands.back();
            last.y1 = y + 1;
            last.x0 = std::min(last.x0, x0);
            last.x1 = std::max(last.x1, x1);
        } else {
            bands.push_back({y, y + 1, x0, x1});
        }
    }
    // Too many bands: join the two closest until they fit.
    maxRects = std::max(maxRects, 1);
    // The limit is at least 1, so two bands exist whenever the loop runs. Equal gaps join the
    // upper pair first.
    while (static_cast<int>(bands.size()) > maxRects) {
        size_t best = 0;
        for (size_t i = 1; i + 1 < bands.size(); ++i)
            if (bands[i + 1].y0 - bands[i].y1 < bands[best + 1].y0 - bands[best].y1) best = i;
        Band& a = bands[best];
        const Band& b = bands[best + 1];
        a.y1 = b.y1;
        a.x0 = std::min(a.x0, b.x0);
        a.x1 = std::max(a.x1, b.x1);
        bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
    for (const Band& b : bands) out.push_back({b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0});
    return out;
}

}  // namespace plat
