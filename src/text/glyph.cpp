/*
 * Turns GBK text into pixels: characters become cached coverage cells, which are then blended onto
 * a picture in a colour, with an optional shadow. createGlyphFont finds or adds a coverage set,
 * cachedCell renders a cell into it on first use, and blendBlock or GlyphRun draws the cell and
 * can record its ink and coverage in the text layer. The cache, scratch and row buffers are shared
 * process state, so a pointer into a set lasts only until another cell is rendered. On top of this
 * sit strings with line breaking, ruby and off-screen text pictures.
 */
#include "text/glyph.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/coords.h"
#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/surface_rows.h"
#include "platform/font/font.h"
#include "script/lexer.h"
#include "text/text_state.h"
#include "text/text_window.h"

const char kDefaultFaceName[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";



// A setting of -1 means half the text window's glyph width, so a 24-pixel glyph gets 12-pixel
// ruby. It is worked out on each call and so follows later changes of the window.
int rubyGlyphWidth() {
    return textSession().glyphSettings.rubyWidth == -1 ? textRun().textWindow.glyphWidth / 2 : textSession().glyphSettings.rubyWidth;
}
int rubyGlyphHeight() {
    return textSession().glyphSettings.rubyHeight == -1 ? textRun().textWindow.glyphHeight / 2 : textSession().glyphSettings.rubyHeight;
}

namespace {


bool isLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// The code points of a cell; a pair that is not GBK gives none (a blank cell),
// a single byte that is not a character gives a blank half.
int cellCodePoints(const char* bytes, char32_t out[2]) {
    auto b = reinterpret_cast<const unsigned char*>(bytes);
    if (!b[0]) return 0;
    // A two-byte character fills the cell and gives one code point. Two single bytes share a cell
    // as halves, so "AB" gives 2, and a lone "A" at the end of the text gives 1.
    if (isLead(b[0])) return font::gbkCharToUnicode(b, 2, out[0]) ? 1 : 0;
    if (!font::gbkCharToUnicode(b, 1, out[0])) out[0] = 0;
    if (!b[1]) return 1;
    // A lead byte in the second half cannot be completed inside this cell, so that half is left
    // blank instead of pairing with the byte after it.
    if (isLead(b[1]) || !font::gbkCharToUnicode(b + 1, 1, out[1])) out[1] = 0;
    return 2;
}

// Writes width * height bytes of coverage. Plain and outlined cells are rendered at their final
// size and end up as 0 or 255; the others are rendered three times as large each way into the
// shared scratch buffer and brought down by filterCoverage.
void renderCell(const CoverageSet& s, const char* bytes, uint8_t* out) {
    char32_t codes[2] = {0, 0};
    int n = cellCodePoints(bytes, codes);
    if (s.singleSize) {
        std::memset(out, 0, static_cast<size_t>(s.width) * s.height);
        font::renderRun(s.fontId, codes, n, s.vertical, out, s.width, s.height, s.width,
                        s.vertical ? s.width : 0, 0);
        for (int i = 0; i < s.width * s.height; ++i) out[i] = out[i] ? 255 : 0;
        return;
    }
    // Bold draws the glyph a second time one pixel to the right. Rendering
    // once with a spare column on the left and taking the larger of each
    // pixel and its left neighbour gives the same picture.
    const int sw = 3 * s.width, sh = 3 * s.height;
    // For a bold cell 24 wide, sw is 72 and the stride 73, and the glyph is rendered one column
    // further right to leave room for the widening below.
    const int spare = s.bold ? 1 : 0, stride = sw + spare;
    std::vector<uint8_t>& scratch = textProcess().glyphCache.scratch;
    const size_t size = static_cast<size_t>(stride) * sh;
    // The buffer is reused and only grows, so the part for this cell has to be zeroed or an
    // earlier glyph would show through.
    if (scratch.size() < size) scratch.resize(size);
    std::memset(scratch.data(), 0, size);
    font::renderRun(s.fontId, codes, n, s.vertical, scratch.data(), stride, sh, stride,
                    (s.vertical ? sw : 0) + spare, 0);
    if (s.bold) {
        for (int j = 0; j < sh; ++j) {
            uint8_t* row = scratch.data() + static_cast<size_t>(j) * stride;
            // Going left to right reads row[i + 1] before it is overwritten, so strokes widen by
            // one pixel and no more. The last read is at index sw, the row's spare column.
            for (int i = 0; i < sw; ++i) row[i] = std::max(row[i], row[i + 1]);
        }
    }
    filterCoverage(scratch.data(), stride, s.width, s.height, out);
}

bool isSingleSize(int32_t style) { return style == GlyphPlain || style == GlyphOutlined; }

// Bounds are inclusive on all four sides. A clip wholly outside the picture gives left > right or
// top > bottom, which the callers' range tests treat as empty.
ClipRect intersect(const ClipRect& a, const Surface& picture) {
    return {std::max(a.left, 0), std::max(a.top, 0), std::min(a.right, picture.width() - 1),
            std::min(a.bottom, picture.height() - 1)};
}

bool drawable(const Surface& picture) { return picture.live() && picture.dib.bitsPerPixel() == 24; }

// Sets the pixels of a one-bit mask to the colour.
void drawMask(Surface& picture, const ClipRect& clip, const uint8_t* mask, int width, int height, int x,
              int y, int32_t colour) {
    if (!drawable(picture) || !mask) return;
    const ClipRect c = intersect(clip, picture);
    // The colour holds blue in its low byte and red in bits 16 to 23: 0x102030 is stored as the
    // bytes 30, 20, 10 (hex).
    const uint8_t bgr[3] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                            static_cast<uint8_t>(colour >> 16)};
    for (int j = 0; j < height; ++j) {
        const int py = y + j;
        if (py < c.top || py > c.bottom) continue;
        uint8_t* row = picture.row(py);
        for (int i = 0; i < width; ++i) {
            const int px = x + i;
            if (mask[j * width + i] && px >= c.left && px <= c.right) std::memcpy(row + 3 * px, bgr, 3);
        }
    }
}

// The plain or outlined glyph, drawn directly in the colour.
void drawSingleSize(Surface& picture, const ClipRect& clip, const GlyphFont& font, const uint8_t* mask,
                    int x, int y, int32_t colour) {
    if (font.style == GlyphOutlined) {
        // Four black copies around the centre make the outline, and the coloured copy goes on last
        // at (1, 1) so that it covers them. The result needs two pixels more each way than the
        // cell, the same 2 that drawString and textPictureSize add.
        static const int kOutline[4][2] = {{1, 0}, {0, 1}, {2, 1}, {1, 2}};
        for (const auto& o : kOutline) drawMask(picture, clip, mask, font.width, font.height, x + o[0], y + o[1], 0);
        drawMask(picture, clip, mask, font.width, font.height, x + 1, y + 1, colour);
    } else {
        drawMask(picture, clip, mask, font.width, font.height, x, y, colour);
    }
}

GlyphShadow shadowFor(bool shadow) {
    // Without a shadow distance set, the shadow is the one-pixel kind to the right; with one, it
    // is a separate copy shifted by shadowX and shadowY.
    return !shadow ? GlyphShadow::None : graphicsSession().layers.shadowDistanceSet ? GlyphShadow::Offset : GlyphShadow::Right;
}

bool inList(const std::string& list, const char* c) {
    // The list is a run of two-byte characters, so it is stepped by pairs: a match cannot straddle
    // two neighbours, and an odd last byte is ignored.
    for (size_t i = 0; i + 1 < list.size(); i += 2)
        if (list[i] == c[0] && list[i + 1] == c[1]) return true;
    return false;
}

// v + d, kept far inside the int range (positions that far away draw nothing).
int advance(int v, int64_t d) { return static_cast<int>(std::clamp<int64_t>(v + d, -(1 << 30), 1 << 30)); }

// Number of characters that must stay on a line with the next one: the
// kinsoku look-ahead over at most 128 bytes of two-byte characters.
int kinsokuGroupLength(const char* next) {
    if (!textRun().textWindow.kinsoku || !next) return 0;
    // 64 entries are enough: each stored character uses up two bytes and the scan stops at byte
    // 128.
    const char* chars[64];
    int n = 0;
    for (int i = 0; i < 128 && next[i] && next[i] != '\n';) {
        if (isLead(static_cast<unsigned char>(next[i])) && next[i + 1]) {
            chars[n++] = next + i;
            i += 2;
        } else {
            ++i;
        }
    }
    // A character that may not end a line pulls in its follower, and one that may not start a line
    // holds on to the one before it. For an opening bracket, a word character and a full stop,
    // with the bracket in noEnd and the stop in noStart, k goes 0, 1, 2: the first needs two more
    // cells beside it.
    int k = 0;
    while (k + 1 < n && (inList(textSession().glyphSettings.noEnd, chars[k]) || inList(textSession().glyphSettings.noStart, chars[k + 1]))) ++k;
    return k;
}

// Top-left pixel of a cell of the layout (columns run right to left in vertical mode).
void cellPosition(const StringLayout& l, int column, int row, int& x, int& y) {
    if (l.vertical) {
        // In vertical mode column counts down the line and row counts lines from the right. With
        // 10 columns of pitch 30, row 0 lies at originX + 270 and row 1 at originX + 240.
        x = advance(l.originX, (int64_t{l.columns} - row - 1) * l.pitchX);
        y = advance(l.originY, int64_t{column} * l.pitchY);
    } else {
        x = advance(l.originX, int64_t{column} * l.pitchX);
        y = advance(l.originY, int64_t{row} * l.pitchY);
    }
}

}  // namespace

// Describes a font and ties it to a coverage set, which fonts giving the same cells share. A size
// outside 1 to kMaxGlyphSize, or a font that cannot be opened, returns early without a set;
// cachedCell tests usable() before it touches one.
GlyphFont createGlyphFont(const std::string& face, int width, int height, bool bold, bool vertical,
                          bool swapForVertical, int32_t style) {
    GlyphFont f;
    f.width = width;
    f.height = height;
    f.bold = bold;
    f.vertical = vertical;
    f.style = isSingleSize(style) ? style : GlyphAntialiased;
    if (width < 1 || height < 1 || width > kMaxGlyphSize || height > kMaxGlyphSize) return f;
    font::FontSpec spec;
    spec.face = face.empty() ? textRun().textWindow.faceInUse : face;
    spec.bold = bold;
    const bool single = isSingleSize(style);
    if (single) {
        spec.height = height;
        // The font width is half the cell, since a cell holds one two-byte character or two single
        // bytes.
        spec.width = width / 2;
        spec.antialiased = false;
    } else if (vertical && swapForVertical) {
        // The two sides of the cell change places before the threefold scaling: a cell 20 wide and
        // 24 high asks for height 60 and width 36, where the branch below would ask for 72 and 30.
        spec.height = 3 * width;
        spec.width = 3 * height / 2;
    } else {
        spec.height = 3 * height;
        spec.width = 3 * width / 2;
    }
    spec.width = std::max(spec.width, 1);
    f.fontHeight = spec.height;
    f.fontWidth = spec.width;
    f.fontId = font::openFont(spec);
    if (f.fontId < 0) return f;
    // The key starts with the opened face's id, so two names that lead to the same face share a
    // set. Plain and outlined both give 's' because they use the same mask. Colour and shadow are
    // absent since coverage does not depend on them.
    std::string key = std::to_string(font::fontFaceId(f.fontId)) + ',' + std::to_string(spec.height) + ',' +
                      std::to_string(spec.width) + ',' + std::to_string(width) + ',' + std::to_string(height) +
                      (bold ? 'b' : '-') + (vertical ? 'v' : '-') + (single ? 's' : '-');
    auto it = textProcess().glyphCache.setByKey.find(key);
    if (it != textProcess().glyphCache.setByKey.end()) {
        f.set = it->second;
        return f;
    }
    CoverageSet s;
    s.fontId = f.fontId;
    s.width = width;
    s.height = height;
    s.bold = bold;
    s.vertical = vertical;
    s.singleSize = single;
    // Fonts keep the set's index, not its address, because this vector may move its elements when
    // it grows.
    textProcess().glyphCache.sets.push_back(std::move(s));
    f.set = static_cast<int>(textProcess().glyphCache.sets.size() - 1);
    textProcess().glyphCache.setByKey.emplace(key, f.set);
    return f;
}

namespace {

void expandRow(const uint8_t* cov, int width, uint8_t* e) {
    // The first three bytes stand for the missing neighbour left of column 0, with no coverage.
    // Reading from e gives each pixel's left neighbour, and from e + 3 the pixel itself: coverage
    // 0, 255 becomes 255 three times, 255 three times, then 0 three times.
    e[0] = e[1] = e[2] = 255;
    for (int i = 0; i < width; ++i) e[3 + 3 * i] = e[4 + 3 * i] = e[5 + 3 * i] = static_cast<uint8_t>(255 - cov[i]);
}

// The coverage of a cell and its expanded rows, rendered on first use.
const uint8_t* cachedCell(const GlyphFont& font, const char* bytes, const uint8_t** expanded) {
    if (!font.usable() || font.set >= static_cast<int>(textProcess().glyphCache.sets.size()) || !bytes) return nullptr;
    CoverageSet& s = textProcess().glyphCache.sets[font.set];
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    // Two bytes of text make the cell's code, the first choosing a page of 256 entries and the
    // second the entry. When the first byte is the terminator, the second is not read.
    const unsigned code = b0 << 8 | (b0 ? static_cast<unsigned char>(bytes[1]) : 0u);
    const size_t n = static_cast<size_t>(s.width) * s.height;
    const size_t en = s.expandedRow() * s.height;
    if (s.slot(code, textProcess().glyphCache.bytes) < 0) {
        // Clearing comes before pool.size() is read, so that the new offset refers to the emptied
        // pool. It also voids offsets and pointers handed out earlier, which is why GlyphRun::draw
        // flushes before it renders.
        if (textProcess().glyphCache.bytes + n + en > kCacheLimit) textProcess().glyphCache.clearCoverage();
        const size_t offset = s.pool.size();
        s.pool.resize(offset + n);
        renderCell(s, bytes, s.pool.data() + offset);
        // Cells of one set all take n bytes, so offset / n is the cell's number and also finds its
        // expanded block. At 24 by 24, n is 576 and an expanded block is 75 * 24 = 1800 bytes;
        // offset 1152 is cell 2, with its block at 3600.
        const size_t e = offset / n * en;
        // The 16 spare bytes let RowBuffers::prepare load whole 16-byte blocks beyond the end of
        // the last row.
        s.expanded.resize(e + en + 16);
        for (int j = 0; j < s.height; ++j)
            expandRow(s.pool.data() + offset + static_cast<size_t>(j) * s.width, s.width,
                      s.expanded.data() + e + j * s.expandedRow());
        s.slot(code, textProcess().glyphCache.bytes) = static_cast<int32_t>(offset);
        textProcess().glyphCache.bytes += n + en;
    }
    const size_t offset = static_cast<size_t>(s.slot(code, textProcess().glyphCache.bytes));
    if (expanded) *expanded = s.expanded.data() + offset / n * en;
    return s.pool.data() + offset;
}

}  // namespace

const uint8_t* glyphCoverage(const GlyphFont& font, const char* bytes) { return cachedCell(font, bytes, nullptr); }

// Each output pixel is a weighted mean of a 3 by 3 block, with weights 1 2 1, 2 4 2, 1 2 1. They
// add up to 16, so the shift by 4 keeps a full block at 255, while a block with just its centre
// set gives 1020 >> 4 = 63. The scratch must hold 3 * height rows of at least 3 * width bytes.
void filterCoverage(const uint8_t* scratch, int stride, int width, int height, uint8_t* out) {
    for (int j = 0; j < height; ++j) {
        const uint8_t* r0 = scratch + static_cast<size_t>(3 * j) * stride;
        const uint8_t* r1 = r0 + stride;
        const uint8_t* r2 = r1 + stride;
        uint8_t* o = out + static_cast<size_t>(j) * width;
        for (int i = 0, k = 0; i < width; ++i, k += 3) {
            int sum = r0[k] + 2 * r0[k + 1] + r0[k + 2] + 2 * r1[k] + 4 * r1[k + 1] + 2 * r1[k + 2] + r2[k] +
                      2 * r2[k + 1] + r2[k + 2];
            o[i] = static_cast<uint8_t>(sum >> 4);
        }
    }
}

namespace {

// M[c][a] of the three channels for every coverage a, as B, G, R, 0 bytes;
// rebuilt when the colour changes.
const uint32_t* colourTable(int32_t colour) {
    uint32_t* table = textProcess().glyphCache.colourTable;
    int32_t& tableColour = textProcess().glyphCache.colourTableColour;
    // Masked first, so colours that differ only above bit 23 share the table. Its entries are ink
    // already multiplied by coverage, which blendPixel adds without multiplying again.
    colour &= 0xFFFFFF;
    if (colour != tableColour) {
        for (int a = 0; a < 256; ++a)
            table[a] = mulTable[colour & 255][a] | mulTable[(colour >> 8) & 255][a] << 8 |
                       mulTable[(colour >> 16) & 255][a] << 16;
        tableColour = colour;
    }
    return table;
}

// Scales the pixel by (255 - a) / 255: an a of 0 leaves it alone and 255 makes it black.
inline void darkenPixel(uint8_t* p, int a) {
    const uint8_t* m = mulTable[255 - a];
    p[0] = m[p[0]];
    p[1] = m[p[1]];
    p[2] = m[p[2]];
}

inline void blendPixel(uint8_t* p, int a, uint32_t ink) {
    // The old pixel keeps the share that the ink leaves free, so ink has to be the colour table's
    // entry for this same a.
    const uint8_t* inv = mulTable[255 - a];
    p[0] = static_cast<uint8_t>(std::min(255u, inv[p[0]] + (ink & 255)));
    p[1] = static_cast<uint8_t>(std::min(255u, inv[p[1]] + ((ink >> 8) & 255)));
    p[2] = static_cast<uint8_t>(std::min(255u, inv[p[2]] + (ink >> 16)));
}

// The pixel to the right of a glyph pixel of coverage a, after that pixel is written.
inline void shadeRight(uint8_t* p, int a, GlyphShadow shadow) {
    // The plain right shadow darkens in proportion to the coverage. Ruby cuts the pixel to a
    // quarter, and only where coverage is above 64, so faint edges cast no shadow.
    if (shadow == GlyphShadow::Right) {
        darkenPixel(p, a);
    } else if (shadow == GlyphShadow::Ruby && a > 64) {
        p[0] /= 4;
        p[1] /= 4;
        p[2] /= 4;
    }
}

// floor(t / 255) for t in 0 .. 255 * 255, as the multiply table gives it.
inline unsigned div255(unsigned t) { return (t + 1 + (t >> 8)) >> 8; }

// One row of n bytes (BGR interleaved): each byte d becomes
// min(255, M[M[d][p]][a] + c), p and a being 255 minus the coverage of the
// left neighbour and of the pixel itself; keep (null) stands for p = 255.
void blendRow(uint8_t* d, const uint8_t* a, const uint8_t* keep, const uint8_t* c, int n) {
    int k = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    // Fits 16-bit lanes: the largest t is 255 * 255 = 65025, and 65025 + 1 + 254 = 65280 stays
    // below 65536; shifted by 8 it gives 255.
    auto div = [&](__m128i t) { return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, one), _mm_srli_epi16(t, 8)), 8); };
    auto half = [&](__m128i dv, __m128i av, __m128i pv, __m128i cv) {
        if (keep) dv = div(_mm_mullo_epi16(dv, pv));
        // The sum may pass 255 here; the saturating pack in sixteen does the min(255).
        return _mm_add_epi16(div(_mm_mullo_epi16(dv, av)), cv);
    };
    auto sixteen = [&](uint8_t* dst, int at) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
        const __m128i pv = keep ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + at)) : zero;
        const __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + at));
        const __m128i lo = half(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(av, zero),
                                _mm_unpacklo_epi8(pv, zero), _mm_unpacklo_epi8(cv, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(av, zero),
                                _mm_unpackhi_epi8(pv, zero), _mm_unpackhi_epi8(cv, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
    };
    if (n >= 16) {
        // The last 16 bytes are done from their original values after the
        // rest, so the bytes they share with the loop get the same result.
        alignas(16) uint8_t last[16];
        // Saved before the loop because the loop changes bytes in this range. With n = 40 the loop
        // does bytes 0 to 31 and the tail 24 to 39; read from d, bytes 24 to 31 would be blended
        // twice.
        std::memcpy(last, d + n - 16, 16);
        for (; k + 16 <= n; k += 16) sixteen(d + k, k);
        if (k < n) {
            sixteen(last, n - 16);
            std::memcpy(d + n - 16, last, 16);
        }
        return;
    }
#endif
    // Rows under 16 bytes, or any row in a build without SSE2, are done one byte at a time with
    // the same rounding.
    for (; k < n; ++k) {
        const unsigned v = keep ? mulTable[keep[k]][d[k]] : d[k];
        d[k] = static_cast<uint8_t>(std::min(255u, div255(v * a[k]) + c[k]));
    }
}

// Whether any of the n bytes is not zero.
inline bool anyNonZero(const uint8_t* p, int n) {
    uint64_t bits = 0;
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t v;
        std::memcpy(&v, p + k, 8);
        bits |= v;
    }
    for (; k < n; ++k) bits |= p[k];
    return bits != 0;
}

// memcpy for the short rows of a glyph, without a library call.
inline void copyBytes(uint8_t* d, const uint8_t* s, size_t n) {
#ifdef __SSE2__
    if (n >= 16) {
        for (size_t k = 0; k + 16 <= n; k += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)));
        // Copies the last 16 bytes once more from the end to cover a remainder: for n = 40, bytes
        // 0 to 31 and then 24 to 39. Repeating bytes does no harm as long as the two areas do not
        // overlap.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16)));
        return;
    }
#endif
    for (size_t k = 0; k < n; ++k) d[k] = s[k];
}

}  // namespace

void RowBuffers::preparePattern(int width, int32_t colour) {
    // 16 spare bytes for vector loops that run past the row, and three more in inverse for the
    // left-neighbour entry: width 24 gives 88 and 91 bytes.
    const size_t padded = 3 * static_cast<size_t>(width) + 16;
    if (inverse.size() < padded + 3) inverse.resize(padded + 3), ink.resize(padded);
    if (pattern.size() < padded || patternColour != colour) {
        pattern.resize(std::max(pattern.size(), padded));
        // The whole vector is filled, not just this width, so a narrower row in the same colour
        // can use it as it is. The inner tests are needed because a size of 3 * width + 16 is not
        // a multiple of 3.
        for (size_t k = 0; k < pattern.size(); k += 3) {
            pattern[k] = static_cast<uint8_t>(colour);
            if (k + 1 < pattern.size()) pattern[k + 1] = static_cast<uint8_t>(colour >> 8);
            if (k + 2 < pattern.size()) pattern[k + 2] = static_cast<uint8_t>(colour >> 16);
        }
        patternColour = colour;
    }
}

void RowBuffers::prepare(const uint8_t* cov, int width, int32_t colour, const uint8_t* expandedRow) {
    const size_t n = 3 * static_cast<size_t>(width);
    preparePattern(width, colour);
    // Without a cached expanded row one is made in inverse; e then points there and holds good
    // until the next expandRow into that buffer.
    if (!expandedRow) {
        expandRow(cov, width, inverse.data());
        expandedRow = inverse.data();
    }
    e = expandedRow;
    const uint8_t* __restrict colours = pattern.data();
    uint8_t* __restrict out = ink.data();
    size_t k = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), full = _mm_set1_epi16(255);
    auto times = [&](__m128i c, __m128i inv) {
        const __m128i t = _mm_mullo_epi16(c, _mm_sub_epi16(full, inv));
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, one), _mm_srli_epi16(t, 8)), 8);
    };
    // Rounds up to whole blocks: for width 24, n is 72 and the last block writes bytes 64 to 79,
    // within the 88 reserved. The scalar loop below then has nothing left to do.
    for (; k < n; k += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + k));
        const __m128i inv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 3 + k));
        const __m128i lo = times(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(inv, zero));
        const __m128i hi = times(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(inv, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; k < n; ++k) out[k] = static_cast<uint8_t>(div255(colours[k] * (255u - e[3 + k])));
}

namespace {

// blendCoverage with the expanded rows of a cached cell (or null).
void blendBlock(Surface& picture, const ClipRect& clip, const uint8_t* coverage, const uint8_t* expanded,
                int width, int height, int x, int y, int32_t colour, GlyphShadow shadow, int dx, int dy,
                bool record) {
    // No surface reaches this far: such a block is nowhere (and its offsets cannot overflow).
    constexpr int kFar = 1 << 24;
    auto far = [](int v) { return v < -kFar || v > kFar; };
    if (!drawable(picture) || !coverage || width < 1 || height < 1 || width > kFar || height > kFar || far(x) ||
        far(y) || far(dx) || far(dy))
        return;
    const ClipRect c = intersect(clip, picture);
    const uint32_t* ink = colourTable(colour);
    // Columns [i0, i1) of a block at column x lie inside the clip.
    auto columns = [&](int left, int& i0, int& i1) {
        // With a clip of 0 to 639 and width 24, a block at -5 gives the range 5 to 24 and one at
        // 630 gives 0 to 10, the end being exclusive. When no column is visible, i0 comes out at
        // or above i1.
        i0 = std::max(0, c.left - left);
        i1 = std::min(width, c.right - left + 1);
    };
    int i0, i1;
    // The shifted shadow is drawn as a full pass first, so the glyph lands on top of its own
    // shadow. It goes to the picture alone; the text layer gets the ink without it.
    if (shadow == GlyphShadow::Offset) {
        columns(x + dx, i0, i1);
        for (int j = 0; j < height; ++j) {
            const int py = y + j + dy;
            if (py < c.top || py > c.bottom) continue;
            const uint8_t* cov = coverage + static_cast<size_t>(j) * width;
            uint8_t* row = picture.row(py) + 3 * (x + dx);
            for (int i = i0; i < i1; ++i)
                if (cov[i]) darkenPixel(row + 3 * i, cov[i]);
        }
    }
    Surface& layer = graphicsSession().screen.textColour;
    const int layerWidth = std::min(coreProcess().screenWidth, layer.width()), layerHeight = std::min(coreProcess().screenHeight, layer.height());
    // Recording is dropped when the layer cannot be drawn on or the coverage map is smaller than
    // the screen, since the rows below are written without a further size test.
    record = record && drawable(layer) &&
             graphicsSession().screen.textCoverage.size() >= static_cast<size_t>(coreProcess().screenWidth) * std::max(coreProcess().screenHeight, 0);
    // The layer has its own column range, bounded by the screen and not by the clip, so columns
    // hidden by the clip are still recorded.
    const int r0 = std::max(0, -x), r1 = std::min(width, layerWidth - x);
    if (record && r0 < r1)
        graphicsSession().screen.addInk(x + r0, std::max(y, 0), x + r1 - 1,
                                        static_cast<int32_t>(std::min<int64_t>(int64_t{y} + height, layerHeight)) - 1);
    columns(x, i0, i1);
    // A right shadow reaches one column past the block: from the column left of
    // the clip into its first column, and from the last column to the clip's right.
    const bool shades = shadow == GlyphShadow::Right || shadow == GlyphShadow::Ruby;
    // Column i0 - 1 is hidden, but its shadow falls on the first visible column; i0 <= width keeps
    // that index inside the block.
    const bool fromLeft = shades && i0 > 0 && i0 <= width;
    // When the clip cuts the block on the right, x + i1 is c.right + 1 and the test fails, so no
    // shadow is written beyond the clip.
    const bool pastRight = shades && i1 > 0 && x + i1 <= c.right;
    const bool fast = shadow != GlyphShadow::Ruby;
    RowBuffers& rows = textProcess().glyphCache.rows;
    const bool right = shadow == GlyphShadow::Right;
    // The combined row kernel writes picture and layer over one column range, so both ranges must
    // be equal and not empty. The ruby shadow is left out because its threshold is handled pixel
    // by pixel.
    const bool fused = fast && record && i0 == r0 && i1 == r1 && i0 < i1;
    const rows::Kernels& kernels = rows::kernels();
    if (fused) rows.preparePattern(width, colour & 0xFFFFFF);
    // Pixels without coverage (and without a covered left neighbour) keep
    // their values, so a row without coverage only clears the layer.
    auto fusedRow = [&](uint8_t* row, uint8_t* t, uint8_t* map, const uint8_t* cov, const uint8_t* e) {
        copyBytes(map, cov + r0, static_cast<size_t>(r1 - r0));
        // Starts one column early, since a covered pixel just left of the range can still shade
        // the first one.
        const int from = std::max(i0 - 1, 0);
        if (!anyNonZero(cov + from, i1 - from)) {
            std::memset(t + 3 * i0, 0, 3 * static_cast<size_t>(i1 - i0));
            return;
        }
        if (!e) {
            // inverse got its size from preparePattern, which is why that call comes before the
            // fused rows.
            expandRow(cov, width, rows.inverse.data());
            e = rows.inverse.data();
        }
        e += 3 * i0;
        // e + 3 is the pixels' own inverse coverage and e the same data one pixel to the left,
        // passed only for the right shadow.
        kernels.glyphRow(row + 3 * i0, t + 3 * i0, e + 3, right ? e : nullptr, rows.pattern.data() + 3 * i0,
                         3 * (i1 - i0));
        if (right && pastRight && cov[i1 - 1]) darkenPixel(row + 3 * i1, cov[i1 - 1]);
    };
    // The whole block inside the clip and the layer: rows by pointer steps.
    if (fused && y >= c.top && int64_t{y} + height - 1 <= c.bottom && y >= 0 && int64_t{y} + height <= layerHeight) {
        const size_t expandedStride = 3 * static_cast<size_t>(width) + 3;
        const ptrdiff_t rowStep = picture.dib.stride(), layerStep = layer.dib.stride();
        const size_t mapStep = static_cast<size_t>(graphicsSession().screen.coverageWidth);
        uint8_t* row = picture.row(y) + 3 * x;
        uint8_t* t = layer.row(y) + 3 * x;
        uint8_t* map = graphicsSession().screen.coverageRow(y) + x + r0;
        // The rows of a block lie a stride apart, downwards in memory, out of
        // reach of the hardware prefetch: the rows a few ahead are asked for.
        constexpr int kAhead = 4;
        // The range was tested once for the whole block, so the loop needs no test per row.
        // Picture and layer rows go down in memory as y grows, hence the subtraction, while the
        // coverage map goes up.
        for (int j = 0; j < height; ++j, row -= rowStep, t -= layerStep, map += mapStep) {
            if (j + kAhead < height) {
                const uint8_t* ahead = row - kAhead * rowStep;
                __builtin_prefetch(ahead + 3 * i0);
                __builtin_prefetch(ahead + 3 * i1 - 1);
                __builtin_prefetch(t - kAhead * layerStep + 3 * i0, 1);
                __builtin_prefetch(t - kAhead * layerStep + 3 * i1 - 1, 1);
            }
            fusedRow(row, t, map, coverage + static_cast<size_t>(j) * width,
                     expanded ? expanded + j * expandedStride : nullptr);
        }
        return;
    }
    for (int j = 0; j < height; ++j) {
        const int py = y + j;
        const uint8_t* cov = coverage + static_cast<size_t>(j) * width;
        const bool visible = py >= c.top && py <= c.bottom;
        const bool recorded = record && py >= 0 && py < layerHeight && r0 < r1;
        const uint8_t* expandedRow =
            expanded ? expanded + static_cast<size_t>(j) * (3 * static_cast<size_t>(width) + 3) : nullptr;
        // The layer and the clip taking the same columns of this row: the
        // ink and the blend in one pass of the row kernel.
        if (fused && visible && recorded) {
            fusedRow(picture.row(py) + 3 * x, layer.row(py) + 3 * x, graphicsSession().screen.coverageRow(py) + x + r0,
                     cov, expandedRow);
            continue;
        }
        // One call fills rows.ink and rows.e, which the layer copy and the blend below then read.
        if (fast && (visible || recorded)) rows.prepare(cov, width, colour & 0xFFFFFF, expandedRow);
        if (recorded) {
            copyBytes(graphicsSession().screen.coverageRow(py) + x + r0, cov + r0, static_cast<size_t>(r1 - r0));
            uint8_t* t = layer.row(py) + 3 * x;
            if (fast) {
                copyBytes(t + 3 * r0, rows.ink.data() + 3 * r0, 3 * static_cast<size_t>(r1 - r0));
            } else {
                // Ruby takes its ink from the colour table, because prepare was not run for it.
                for (int i = r0; i < r1; ++i) {
                    const uint32_t v = ink[cov[i]];
                    uint8_t* q = t + 3 * i;
                    q[0] = static_cast<uint8_t>(v);
                    q[1] = static_cast<uint8_t>(v >> 8);
                    q[2] = static_cast<uint8_t>(v >> 16);
                }
            }
        }
        if (py < c.top || py > c.bottom) continue;
        uint8_t* row = picture.row(py) + 3 * x;
        if (shadow == GlyphShadow::Ruby) {
            if (fromLeft && cov[i0 - 1] && x + i0 <= c.right) shadeRight(row + 3 * i0, cov[i0 - 1], shadow);
            // Each pixel is blended and then shades the one to its right, which the next step
            // blends over, so the shadow lies beneath the following ink. Going right to left would
            // darken finished ink instead.
            for (int i = i0; i < i1; ++i) {
                const int a = cov[i];
                if (!a) continue;
                blendPixel(row + 3 * i, a, ink[a]);
                if (i + 1 < i1 || pastRight) shadeRight(row + 3 * (i + 1), a, shadow);
            }
            continue;
        }
        // Each pixel is first darkened by its left neighbour's coverage (right
        // shadow), then blended with its own; coverage 0 changes nothing.
        if (i0 < i1) {
            const uint8_t* e = rows.e + 3 * i0;
            blendRow(row + 3 * i0, e + 3, right ? e : nullptr, rows.ink.data() + 3 * i0, 3 * (i1 - i0));
            if (right && pastRight && cov[i1 - 1]) darkenPixel(row + 3 * i1, cov[i1 - 1]);
        } else if (right && fromLeft && cov[i0 - 1] && x + i0 <= c.right) {
            // The block ends just left of the clip: none of its columns shows, but the last one's
            // shadow falls on the clip's first column.
            darkenPixel(row + 3 * i0, cov[i0 - 1]);
        }
    }
}

}  // namespace

void blendCoverage(Surface& picture, const ClipRect& clip, const uint8_t* coverage, int width, int height,
                   int x, int y, int32_t colour, GlyphShadow shadow, int dx, int dy, bool record) {
    // With null for the expanded rows, the row code expands the coverage itself as it needs it.
    blendBlock(picture, clip, coverage, nullptr, width, height, x, y, colour, shadow, dx, dy, record);
}

GlyphShadow windowShadow() { return shadowFor(graphicsRun().windowLayer.shadow != 0); }

GlyphFont pageGlyphFont() {
    // The page font swaps the cell's sides in vertical mode, which drawString does not ask for.
    return createGlyphFont(textRun().textWindow.faceInUse, textRun().textWindow.glyphWidth, textRun().textWindow.glyphHeight,
                           textRun().textWindow.bold != 0, textRun().textWindow.vertical, true);
}

void drawTextChar(const GlyphFont& font, const char* bytes, int x, int y, int32_t colour, bool show) {
    const uint8_t* expanded = nullptr;
    const uint8_t* coverage = cachedCell(font, bytes, &expanded);
    if (!coverage) return;
    blendBlock(graphicsSession().screen.display, wholeScreen(), coverage, expanded, font.width, font.height, x, y, colour,
               windowShadow(), graphicsSession().layers.shadowX, graphicsSession().layers.shadowY, true);
    if (show) presentDisplay();
}

namespace {

// The pool offset of a cell already in the font's coverage cache, else -1.
int32_t cachedOffset(const GlyphFont& font, const char* bytes) {
    if (!font.usable() || font.set >= static_cast<int>(textProcess().glyphCache.sets.size()) || !bytes) return -1;
    const CoverageSet& s = textProcess().glyphCache.sets[font.set];
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const unsigned code = b0 << 8 | (b0 ? static_cast<unsigned char>(bytes[1]) : 0u);
    // Only looks: a page that does not exist answers -1, and nothing is rendered, so offsets
    // waiting in a GlyphRun stay good.
    const std::unique_ptr<int32_t[]>& page = s.pages[code >> 8];
    return page ? page[code & 255] : -1;
}

}  // namespace

// Queues the cell and leaves the drawing to flush, so that neighbouring cells can be blended in
// one pass. Cells are held as pool offsets because the pool may move when it grows.
void GlyphRun::draw(const GlyphFont& font, const char* bytes, int x, int y, int32_t colour) {
    int32_t offset = cachedOffset(font, bytes);
    if (offset < 0) {
        // Rendering may start the cache over: nothing held may point into it.
        flush();
        cachedCell(font, bytes, nullptr);
        offset = cachedOffset(font, bytes);
        if (offset < 0) return;
    }
    ScreenSurfaces& screen = graphicsSession().screen;
    const GlyphShadow shadow = windowShadow();
    const int w = font.width, h = font.height;
    const ClipRect c = intersect(wholeScreen(), screen.display);
    const int layerWidth = std::min(coreProcess().screenWidth, screen.textColour.width());
    const int layerHeight = std::min(coreProcess().screenHeight, screen.textColour.height());
    // The cases blendBlock draws row by row over the whole block, into the
    // layer and the coverage map.
    const bool whole = drawable(screen.display) && drawable(screen.textColour) &&
                       screen.textCoverage.size() >=
                           static_cast<size_t>(coreProcess().screenWidth) * std::max(coreProcess().screenHeight, 0) &&
                       (shadow == GlyphShadow::None || shadow == GlyphShadow::Right) && w >= 1 && h >= 1 &&
                       x >= std::max(c.left, 0) && int64_t{x} + w - 1 <= c.right && int64_t{x} + w <= layerWidth &&
                       y >= std::max(c.top, 0) && int64_t{y} + h - 1 <= c.bottom && int64_t{y} + h <= layerHeight;
    // A cell that is cut off or has another kind of shadow goes through drawTextChar. The queue is
    // flushed first so that characters reach the display in the order they were asked for.
    if (!whole) {
        flush();
        drawTextChar(font, bytes, x, y, colour, false);
        return;
    }
    colour &= 0xFFFFFF;
    const bool right = shadow == GlyphShadow::Right;
    // A run is made of cells of one set, size, colour and shadow on one line without gaps: from x
    // 100 with width 24, after three cells the next must be at 172. A pitch wider than the glyph
    // therefore gives runs of one cell.
    const bool follows = !cells_.empty() && font.set == font_.set && w == font_.width && h == font_.height &&
                         colour == colour_ && right == shadow_ && y == y_ &&
                         int64_t{x} == x_ + int64_t{w} * static_cast<int64_t>(cells_.size());
    if (!follows) {
        flush();
        font_ = font;
        x_ = x, y_ = y;
        colour_ = colour;
        shadow_ = right;
    }
    cells_.push_back(offset);
}

// draw queues only cells that lie wholly inside the screen and the layer, so nothing is clipped
// here except the shadow past the run's end.
void GlyphRun::flush() {
    if (cells_.empty()) return;
    const int w = font_.width, h = font_.height, n = w * static_cast<int>(cells_.size());
    const CoverageSet& set = textProcess().glyphCache.sets[font_.set];
    ScreenSurfaces& screen = graphicsSession().screen;
    const ClipRect c = intersect(wholeScreen(), screen.display);
    screen.addInk(x_, y_, x_ + n - 1, y_ + h - 1);
    // The glyphs' coverage side by side, a row of the run after a 0 for the
    // pixel left of it, all rows first and into the map, then the ink into
    // the layer and the blend row by row, the right shadow of each pixel
    // falling on the next (the kernel's left neighbour) and that of the last
    // past the run.
    const size_t lineStep = static_cast<size_t>(n) + 1;
    std::vector<uint8_t>& lines = textProcess().glyphCache.rows.line;
    if (lines.size() < lineStep * h) lines.resize(lineStep * h);
    for (int j = 0; j < h; ++j) lines[j * lineStep] = 0;
    for (size_t i = 0; i < cells_.size(); ++i) {
        // A cell is stored as h rows of w bytes; here its rows are spread over the lines, lineStep
        // apart, starting at byte 1 + i * w.
        const uint8_t* from = set.pool.data() + cells_[i];
        uint8_t* to = lines.data() + 1 + i * w;
        for (int j = 0; j < h; ++j, from += w, to += lineStep) copyBytes(to, from, static_cast<size_t>(w));
    }
    for (int j = 0; j < h; ++j)
        std::memcpy(screen.coverageRow(y_ + j) + x_, lines.data() + j * lineStep + 1, static_cast<size_t>(n));
    // 32 pixels of three bytes. 96 divides evenly by both 3 and 32, so 32-byte blocks can cycle
    // through it with the colour bytes still in step.
    alignas(32) uint8_t pattern[96];
    for (int k = 0; k < 96; ++k) pattern[k] = static_cast<uint8_t>(colour_ >> (8 * (k % 3)));
    const rows::Kernels& kernels = rows::kernels();
    for (int j = 0; j < h; ++j) {
        const uint8_t* cov = lines.data() + j * lineStep + 1;
        uint8_t* row = screen.display.row(y_ + j) + 3 * x_;
        kernels.glyphRun(row, screen.textColour.row(y_ + j) + 3 * x_, cov, n, pattern, shadow_);
        // The last pixel's shadow falls outside the n pixels given to the kernel, so it is added
        // here if the display goes on that far.
        if (shadow_ && x_ + n <= c.right && cov[n - 1]) darkenPixel(row + 3 * n, cov[n - 1]);
    }
    cells_.clear();
}

StringLayout windowStringLayout() {
    const TextWindow& w = textRun().textWindow;
    const WindowLayer& layer = graphicsRun().windowLayer;
    StringLayout l;
    l.originX = w.originX;
    l.originY = w.originY;
    takeWindowGrid(l, w, layer);
    // The window's corners are taken as inclusive, like those of ClipRect, and limited to the
    // screen.
    l.clip = {std::max(layer.x1, 0), std::max(layer.y1, 0), std::min(layer.x2, coreProcess().screenWidth - 1), std::min(layer.y2, coreProcess().screenHeight - 1)};
    return l;
}


// Draws text from a cell or, when column or row is negative, from a pixel position, and moves the
// position on past it. Returns the number of characters on the longest line. The display is
// presented once at the end, even for an empty text.
int drawString(const std::string& text, int& column, int& row, int32_t colour, const StringLayout& l) {
    const int32_t style = textSession().glyphSettings.glyphStyle;
    const GlyphFont font = createGlyphFont(textRun().textWindow.faceInUse, l.glyphWidth, l.glyphHeight, l.bold,
                                           l.vertical, false, style);
    const GlyphShadow shadow = shadowFor(l.shadow);
    const bool pixels = column < 0 || row < 0;
    const int perLine = l.vertical ? l.rows : l.columns;
    int x = 0, y = 0;
    cellPosition(l, std::max(column, 0), std::max(row, 0), x, y);
    // A negative column means pixel -column; the other coordinate, if not negative, still comes
    // from its cell. Pixel 0 cannot be given this way, as 0 counts as a cell.
    if (column < 0) x = -column;
    if (row < 0) y = -row;
    const int extra = font.style == GlyphOutlined ? 2 : 0;
    int onLine = 0, widest = 0;
    const char* p = text.c_str();
    while (*p) {
        // Blanks are dropped without moving the position, so they leave no gap.
        if (*p == ' ' || *p == '\t') {
            ++p;
            continue;
        }
        // A final single byte is taken alone; a step of 2 there would pass over the terminator.
        const bool last = p[1] == 0;
        // A cell that does not fit the clip entirely is left out, but the position still moves on.
        const bool inside = x >= l.clip.left && y >= l.clip.top && int64_t{x} + l.glyphWidth - 1 <= l.clip.right &&
                            int64_t{y} + l.glyphHeight - 1 <= l.clip.bottom;
        if (inside) {
            const uint8_t* expanded = nullptr;
            const uint8_t* coverage = cachedCell(font, p, &expanded);
            if (font.style != GlyphAntialiased) {
                // The plain styles first put the composition back under the cell, with the
                // outline's two extra pixels, so that earlier text there does not show through.
                graphicsSession().screen.display.blitFrom(x, y, l.glyphWidth + extra, l.glyphHeight + extra, &graphicsSession().screen.composition, x, y);
                drawSingleSize(graphicsSession().screen.display, wholeScreen(), font, coverage, x, y, colour);
            } else {
                blendBlock(graphicsSession().screen.display, wholeScreen(), coverage, expanded, font.width, font.height, x, y, colour,
                           shadow, graphicsSession().layers.shadowX, graphicsSession().layers.shadowY, l.record);
            }
        }
        p += last ? 1 : 2;
        widest = std::max(widest, ++onLine);
        if (pixels) {
            if (l.vertical) y = advance(y, l.pitchY);
            else x = advance(x, l.pitchX);
        } else {
            column = advance(column, 1);
            // p already points to the next character. With 20 to a line, column 18 and a group
            // length of 2, 18 + 2 >= 20 breaks the line now, since the group needs cells 18, 19
            // and 20. Menus do not break lines.
            if (!l.menu && column + kinsokuGroupLength(p) >= perLine) {
                column = 0;
                row = advance(row, 1);
                onLine = 0;
            }
            cellPosition(l, column, row, x, y);
        }
        if (last) break;
    }
    if (pixels) {
        // Handed back negated, so that the next call goes on in pixel mode: horizontally from
        // column -100, three characters of pitch 24 leave column at -172.
        if (l.vertical) row = -y;
        else column = -x;
    } else if (column != 0) {
        // Cell mode ends at the start of a line. If column is already 0, a break has just happened
        // or nothing was drawn, and no further line is taken.
        column = 0;
        ++row;
    }
    presentDisplay();
    return widest;
}

int drawString(const std::string& text, int& column, int& row, int32_t colour) {
    return drawString(text, column, row, colour, windowStringLayout());
}

void drawRuby(int baseX, int baseY, int baseExtent, const std::string& ruby, int32_t colour, bool record) {
    const int rw = rubyGlyphWidth(), rh = rubyGlyphHeight();
    const bool vertical = textRun().textWindow.vertical;
    const std::string& face = textSession().glyphSettings.rubyFace.empty() ? textRun().textWindow.faceInUse : textSession().glyphSettings.rubyFace;
    // Ruby is drawn bold whatever the window's setting.
    const GlyphFont font = createGlyphFont(face, rw, rh, true, vertical);
    const int n = static_cast<int>(std::strlen(ruby.c_str()));
    if (!font.usable() || n == 0) return;
    int x = advance(baseX, 0), y = advance(baseY, 0), stepX = 0, stepY = 0;
    if (vertical) {
        // Vertical ruby stands to the right of the base glyphs. Extent 96, 6 bytes and height 12
        // give 96 / 3 / 2 = 16, so the glyphs step by 16 and start 2 lower to sit centred in their
        // steps. A step below the glyph height is raised to it.
        x = advance(x, textRun().textWindow.glyphWidth);
        stepY = std::max(rh, baseExtent / std::max(1, n / 2) / 2);
        if (stepY > rh) y = advance(y, (int64_t{stepY} - rh) / 2);
    } else {
        y = advance(y, -rh);
        // Horizontal ruby sits above the base text. Extent 60, 4 bytes and width 12 give 120 / 5 =
        // 24 and a start 6 pixels in. The step has no lower limit here, so over a narrow base the
        // glyphs overlap.
        stepX = static_cast<int>(2 * int64_t{baseExtent} / (n + 1));
        if (rw < stepX) x = advance(x, (int64_t{stepX} - rw) / 2);
    }
    const GlyphShadow shadow = graphicsRun().windowLayer.shadow ? GlyphShadow::Ruby : GlyphShadow::None;
    for (const char* p = ruby.c_str(); *p; p += p[1] ? 2 : 1, x = advance(x, stepX), y = advance(y, stepY))
        blendCoverage(graphicsSession().screen.display, wholeScreen(), glyphCoverage(font, p), rw, rh, x, y, colour, shadow, 0, 0,
                      record);
    presentDisplay();
}

void drawTextImage(Surface& picture, int left, int top, int width, int height, const std::string& text,
                   int32_t colour, const TextImageStyle& style) {
    if (!drawable(picture) || width < 1 || height < 1) return;
    // The clip's right and bottom are inclusive, while fillRect is given the first column and row
    // beyond.
    const ClipRect clip{left, top, left + width - 1, top + height - 1};
    // Colour -1 asks for the mask, black glyphs on white; other colours are drawn on black.
    picture.fillRect(left, top, left + width, top + height, colour == -1 ? 0xFFFFFF : 0);
    const int32_t ink = colour == -1 ? 0 : colour;
    const GlyphFont font =
        createGlyphFont(style.face, style.glyphWidth, style.glyphHeight, style.bold, false, false, style.style);
    const GlyphShadow shadow = shadowFor(style.shadow);
    int x = left;
    for (const char* p = text.c_str(); *p && x < int64_t{left} + width; p += p[1] ? 2 : 1, x = advance(x, style.pitch)) {
        const uint8_t* expanded = nullptr;
        const uint8_t* coverage = cachedCell(font, p, &expanded);
        if (font.style != GlyphAntialiased) {
            drawSingleSize(picture, clip, font, coverage, x, top, ink);
        } else {
            blendBlock(picture, clip, coverage, expanded, font.width, font.height, x, top, ink, shadow,
                       graphicsSession().layers.shadowX, graphicsSession().layers.shadowY, false);
        }
    }
}

void textPictureSize(size_t textBytes, const TextImageStyle& style, int& width, int& height) {
    // Two bytes take one glyph width: 10 bytes at width 24 give 120. The sums are kept in 64 bits
    // and limited to the int range at the end.
    int64_t w = static_cast<int64_t>(textBytes) * style.glyphWidth / 2;
    if (style.pitch > style.glyphWidth) w += style.pitch - style.glyphWidth;
    int64_t h = style.glyphHeight;
    if (style.style == GlyphOutlined) {
        w += 2;
        h += 2;
    } else if (style.shadow && style.style != GlyphPlain) {
        if (graphicsSession().layers.shadowDistanceSet) {
            // The shifted shadow needs room for its distance in each direction, whatever its sign;
            // the right shadow below needs a single column.
            w += std::abs(graphicsSession().layers.shadowX);
            h += std::abs(graphicsSession().layers.shadowY);
        } else {
            w += 1;
        }
    }
    width = static_cast<int>(std::clamp<int64_t>(w, 0, INT32_MAX));
    height = static_cast<int>(std::clamp<int64_t>(h, 0, INT32_MAX));
}

bool renderTextPicture(Picture& picture, const std::string& text, const std::vector<int32_t>& colours,
                       const TextImageStyle& style) {
    // Reset before the checks, so that a call returning false leaves no old image behind.
    picture.reset();
    int w = 0, h = 0;
    textPictureSize(std::strlen(text.c_str()), style, w, h);
    // Each colour takes an image and its mask side by side. The total is worked out in 64 bits and
    // compared with INT32_MAX before it is narrowed; create stands last in the test and runs only
    // when the sizes pass.
    const int64_t total = static_cast<int64_t>(w) * 2 * static_cast<int64_t>(colours.size());
    if (colours.empty() || style.glyphWidth < 1 || style.glyphHeight < 1 || style.glyphWidth > kMaxGlyphSize ||
        style.glyphHeight > kMaxGlyphSize || w < 1 || h < 1 || total > INT32_MAX ||
        !picture.create(static_cast<int>(total), h, 24))
        return false;
    for (size_t k = 0; k < colours.size(); ++k) {
        // With w = 120, colour 1 has its image at 240 and its mask at 360.
        const int left = static_cast<int>(2 * w * k);
        drawTextImage(picture.surface, left, 0, w, h, text, colours[k], style);
        drawTextImage(picture.surface, left + w, 0, w, h, text, -1, style);
    }
    picture.textImage = 1;
    picture.transparency = ALPHA;
    // One cell per colour, a cell being an image and mask pair.
    picture.cellCount = static_cast<int32_t>(colours.size());
    picture.cell = 0;
    picture.cellDelay = 0xFFFFFF;
    picture.animMode = 3;
    picture.animStart = plat::ticks();
    return true;
}

void resetGlyphCache() {
    // Fonts made earlier hold indexes into sets, so they have to be created again after this.
    // setByKey holds the same indexes and must be cleared together with it.
    textProcess().glyphCache.sets.clear();
    textProcess().glyphCache.setByKey.clear();
    textProcess().glyphCache.scratch.clear();
    textProcess().glyphCache.scratch.shrink_to_fit();
    textProcess().glyphCache.bytes = 0;
}

size_t glyphCacheBytes() { return textProcess().glyphCache.bytes; }

namespace {

// The glyph metrics of a ":s" picture: its own size part, else the sprite
// font when spfont set one, else the text window's.
TextImageStyle textPictureStyle(const TextPictureSpec& text) {
    TextImageStyle style;
    style.style = textSession().glyphSettings.glyphStyle;
    const SpriteFont& font = graphicsSession().sprites.font;
    if (text.sized) {
        style.glyphWidth = text.glyphWidth;
        style.glyphHeight = text.glyphHeight;
        // Spacing is added to the width: 24 and 2 give a pitch of 26. Bold, shadow and face keep
        // the defaults of TextImageStyle.
        style.pitch = coords::add(text.glyphWidth, text.spacing);
        style.style = text.style;
    } else if (font.on) {
        style.glyphWidth = font.glyphWidth;
        style.glyphHeight = font.glyphHeight;
        style.pitch = font.pitchX;
        style.bold = font.bold != 0;
        style.shadow = font.shadow != 0;
        style.face = font.fontName;
    } else {
        // The face is not set here; createGlyphFont turns an empty one into the window's face.
        style.glyphWidth = textRun().textWindow.glyphWidth;
        style.glyphHeight = textRun().textWindow.glyphHeight;
        style.pitch = textRun().textWindow.pitchX;
        style.bold = textRun().textWindow.bold != 0;
        style.shadow = graphicsRun().windowLayer.shadow != 0;
    }
    return style;
}

}  // namespace

void GlyphTextPictures::render(Picture& picture, const TextPictureSpec& text) {
    // The result is not passed on: if the text cannot be rendered, the picture is simply left
    // reset.
    renderTextPicture(picture, text.text, text.colours, textPictureStyle(text));
}
