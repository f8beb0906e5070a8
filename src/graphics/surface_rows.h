// Row kernels of the flat draw, the cross-fade, the soft mask wipe and the
// glyph blends. The plain versions are the definition; the
// *Row pointers select a vector version of identical results for the processor.
#pragma once

#include <cstdint>

#include "graphics/picture.h"

namespace rows {

// bytes of d = mul(s, a) + mul(d, 255 - a).
void copyAlpha(uint8_t* d, const uint8_t* s, int bytes, int a);
// n BGR pixels of an ALPHA picture, mask m (blue byte); a -1 for none.
void maskBlend(uint8_t* d, const uint8_t* s, const uint8_t* m, int n, int a, int textImage);
// n BGR pixels, pixels equal to key skipped, others copied (a -1) or blended with a.
void keyed(uint8_t* d, const uint8_t* s, int n, const uint8_t* key, int a);
// The cross-fade: the bytes of d at even offsets (parity 0) or odd ones
// (parity 1) become mul(a, n) + mul(255 - a, o); the others keep their values.
void fade(uint8_t* d, const uint8_t* n, const uint8_t* o, int bytes, int a, int parity);
// The soft mask wipe at level (0..511): with z = level - m clamped to
// 0..255, d stays for z = 0, takes n for z = 255 and is mul(z, n) +
// mul(255 - z, o) between.
void softBlend(uint8_t* d, const uint8_t* n, const uint8_t* o, const uint8_t* m, int bytes, int level);
// A glyph row of n bytes, a holding 255 - coverage and keep (null: none)
// 255 - the left neighbour's coverage for each byte, c the colour: the ink
// t = mul(c, 255 - a) and d = min(255, mul(keep ? mul(d, keep) : d, a) + t).
// The vector versions read and write whole vectors within the n bytes.
void glyphRow(uint8_t* d, uint8_t* t, const uint8_t* a, const uint8_t* keep, const uint8_t* c, int n);
// n pixels of the text layer composed onto BGR pixels d: t the text colours,
// cov the coverage, one byte a pixel, cov[-1] that of the pixel left of the
// span. With shadow each pixel is first darkened by its left neighbour's
// coverage, d = mul(d, 255 - cov[i - 1]); a covered pixel then becomes
// min(255, mul(d, 255 - cov[i]) + t).
void textRow(uint8_t* d, const uint8_t* t, const uint8_t* cov, int n, bool shadow);
// n pixels of a row of glyphs side by side, cov their coverage and cov[-1]
// that of the pixel left of the row, pattern the colour's B, G, R bytes over
// and over (96 bytes at least): the ink t = mul(c, cov[i]) of each channel c
// goes to the text layer row t; with shadow the pixel is first darkened by
// its left neighbour's coverage, d = mul(d, 255 - cov[i - 1]); then
// d = min(255, mul(d, 255 - cov[i]) + t), which keeps d where the coverage
// is 0.
void glyphRun(uint8_t* d, uint8_t* t, const uint8_t* cov, int n, const uint8_t* pattern, bool shadow);
// n palette indices; index == key (-1: none) skipped.
void palette(uint8_t* d, const uint8_t* s, int n, const RgbQuad* pal, int key, int a);

// The SELECT key as B, G, R bytes; false when no pixel can equal it.
inline bool selectKey(const Picture& s, uint8_t* key) {
    key[0] = static_cast<uint8_t>(s.keyBlue);
    key[1] = static_cast<uint8_t>(s.keyGreen);
    key[2] = static_cast<uint8_t>(s.keyRed);
    return key[0] == s.keyBlue && key[1] == s.keyGreen && key[2] == s.keyRed;
}

// The row kernels of one vector level, bit-identical to the plain ones above.
struct Kernels {
    void (*copyAlpha)(uint8_t* d, const uint8_t* s, int bytes, int a);
    void (*maskBlend)(uint8_t* d, const uint8_t* s, const uint8_t* m, int n, int a, int textImage);
    void (*keyed)(uint8_t* d, const uint8_t* s, int n, const uint8_t* key, int a);
    void (*fade)(uint8_t* d, const uint8_t* n, const uint8_t* o, int bytes, int a, int parity);
    void (*softBlend)(uint8_t* d, const uint8_t* n, const uint8_t* o, const uint8_t* m, int bytes, int level);
    void (*glyphRow)(uint8_t* d, uint8_t* t, const uint8_t* a, const uint8_t* keep, const uint8_t* c, int n);
    void (*textRow)(uint8_t* d, const uint8_t* t, const uint8_t* cov, int n, bool shadow);
    void (*glyphRun)(uint8_t* d, uint8_t* t, const uint8_t* cov, int n, const uint8_t* pattern, bool shadow);
};
// The kernels of the vector level in use (plat::vectorLevel).
const Kernels& kernels();

// Name of the vector level in use ("scalar", "ssse3", "avx2"); selectLevel
// forces a lower level (benchmarks and tests) or "auto", returning false if
// the processor lacks it.
const char* level();
bool selectLevel(const char* name);

}  // namespace rows
