// Vector row kernels of the flat draw, the cross-fade and the glyph blends, bit-identical to the plain ones, and the
// choice among them for the processor. floor(x / 255) for
// x <= 65025 is computed as (x * 0x8081) >> 23 (a high multiply and a shift);
// a whole product mul(x, k) of two bytes as ((x << 8 | 1) * 257k) >> 24 (one
// high multiply, the result in the high byte of the lane).
#include <cstring>

#include "graphics/surface_rows.h"
#include "platform/platform.h"

#if defined(__x86_64__) || defined(__i386__)
#define ORV_X86 1
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("ssse3")
namespace rows::ssse3 {

using V = __m128i;
constexpr int kBytes = 16;
inline V load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline void store(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
inline V set16(int x) { return _mm_set1_epi16(static_cast<short>(x)); }
inline V lo16(V v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline V hi16(V v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
inline V pack(V lo, V hi) { return _mm_packus_epi16(lo, hi); }
inline V mullo(V a, V b) { return _mm_mullo_epi16(a, b); }
inline V add16(V a, V b) { return _mm_add_epi16(a, b); }
inline V addSat16(V a, V b) { return _mm_adds_epu16(a, b); }
inline V addSat8(V a, V b) { return _mm_adds_epu8(a, b); }
inline V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
inline V bitAnd(V a, V b) { return _mm_and_si128(a, b); }
inline V bitOr(V a, V b) { return _mm_or_si128(a, b); }
inline V bitXor(V a, V b) { return _mm_xor_si128(a, b); }
inline V interleaveLo(V a, V b) { return _mm_unpacklo_epi8(a, b); }
inline V interleaveHi(V a, V b) { return _mm_unpackhi_epi8(a, b); }
inline V div255(V x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, set16(0x8081)), 7); }
inline V mulhi(V a, V b) { return _mm_mulhi_epu16(a, b); }
inline V shr8(V v) { return _mm_srli_epi16(v, 8); }
inline V shl8(V v) { return _mm_slli_epi16(v, 8); }
inline V andNot(V m, V v) { return _mm_andnot_si128(m, v); }
inline V smax16(V a, V b) { return _mm_max_epi16(a, b); }
inline V smin16(V a, V b) { return _mm_min_epi16(a, b); }
inline V cmpeq16(V a, V b) { return _mm_cmpeq_epi16(a, b); }
inline bool allZero(V v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF; }
inline bool allOnes(V v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(-1))) == 0xFFFF; }
inline bool mixed(V v) { return !allZero(v) && !allOnes(v); }
inline V set8(int x) { return _mm_set1_epi8(static_cast<char>(x)); }
inline V cmpeq8(V a, V b) { return _mm_cmpeq_epi8(a, b); }
inline V select(V m, V ifSet, V ifClear) { return _mm_or_si128(_mm_and_si128(m, ifSet), _mm_andnot_si128(m, ifClear)); }
// Chunk c (bytes 16c..16c+15) of a 16-pixel block, loaded c bytes early: the
// blue byte of every pixel touching the chunk sits at 0, 3, ... 15 of the
// register, and spread<c> copies it over the pixel's three bytes.
alignas(16) constexpr int8_t kSpread[3][16] = {{0, 0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15},
                                               {0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15},
                                               {0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15, 15}};
template <int C>
inline V loadPhased(const uint8_t* block) { return load(block + 16 * C - C); }
template <int C>
inline V spread(V v) { return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const V*>(kSpread[C]))); }
// Chunk c of a 16-pixel block from its 16 bytes of one-byte coverage: byte j
// takes pixel (16c + j) / 3.
alignas(16) constexpr int8_t kWiden[3][16] = {{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5},
                                              {5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
                                              {10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15}};
template <int C>
inline V widenAt(const uint8_t* cov) {
    return _mm_shuffle_epi8(load(cov), _mm_load_si128(reinterpret_cast<const V*>(kWiden[C])));
}
#include "graphics/surface_simd_kernels.h"

}  // namespace rows::ssse3
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2")
namespace rows::avx2 {

using V = __m256i;
constexpr int kBytes = 32;
inline V load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
inline void store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
inline V set16(int x) { return _mm256_set1_epi16(static_cast<short>(x)); }
// Unpacking and packing work within each 128-bit lane, so pack(lo16, hi16)
// restores the byte order.
inline V lo16(V v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
inline V hi16(V v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
inline V pack(V lo, V hi) { return _mm256_packus_epi16(lo, hi); }
inline V mullo(V a, V b) { return _mm256_mullo_epi16(a, b); }
inline V add16(V a, V b) { return _mm256_add_epi16(a, b); }
inline V addSat16(V a, V b) { return _mm256_adds_epu16(a, b); }
inline V addSat8(V a, V b) { return _mm256_adds_epu8(a, b); }
inline V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
inline V bitAnd(V a, V b) { return _mm256_and_si256(a, b); }
inline V bitOr(V a, V b) { return _mm256_or_si256(a, b); }
inline V bitXor(V a, V b) { return _mm256_xor_si256(a, b); }
inline V interleaveLo(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
inline V interleaveHi(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
inline V div255(V x) { return _mm256_srli_epi16(_mm256_mulhi_epu16(x, set16(0x8081)), 7); }
inline V mulhi(V a, V b) { return _mm256_mulhi_epu16(a, b); }
inline V shr8(V v) { return _mm256_srli_epi16(v, 8); }
inline V shl8(V v) { return _mm256_slli_epi16(v, 8); }
inline V andNot(V m, V v) { return _mm256_andnot_si256(m, v); }
inline V smax16(V a, V b) { return _mm256_max_epi16(a, b); }
inline V smin16(V a, V b) { return _mm256_min_epi16(a, b); }
inline V cmpeq16(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
inline bool allZero(V v) { return _mm256_testz_si256(v, v); }
inline bool allOnes(V v) { return _mm256_testc_si256(v, _mm256_set1_epi8(-1)); }
inline bool mixed(V v) { return _mm256_testnzc_si256(v, _mm256_set1_epi8(-1)) != 0; }
inline V set8(int x) { return _mm256_set1_epi8(static_cast<char>(x)); }
inline V cmpeq8(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
inline V select(V m, V ifSet, V ifClear) { return _mm256_blendv_epi8(ifClear, ifSet, m); }
// Chunk c of a 32-pixel block is two 16-byte lanes of phases (2c) % 3 and
// (2c + 1) % 3; each lane is loaded that many bytes early and spread with the
// SSSE3 pattern of its phase, both in one shuffle.
alignas(32) constexpr int8_t kSpread[3][32] = {
    {0, 0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15},
    {0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15, 15, 0, 0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15},
    {0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15, 15}};
template <int C>
inline V loadPhased(const uint8_t* block) {
    constexpr int k0 = (2 * C) % 3, k1 = (2 * C + 1) % 3;
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(block + 32 * C + 16 - k1),
                               reinterpret_cast<const __m128i*>(block + 32 * C - k0));
}
template <int C>
inline V spread(V v) { return _mm256_shuffle_epi8(v, _mm256_load_si256(reinterpret_cast<const V*>(kSpread[C]))); }
// Chunk c of a 32-pixel block from its 32 bytes of one-byte coverage: 16-byte
// lane m (0..5) takes pixels (16m + j) / 3, loaded from pixel kFrom[m] (at
// most 16, so no load leaves the block).
constexpr int kFrom[6] = {0, 5, 10, 16, 16, 16};
alignas(32) constexpr int8_t kWiden[3][32] = {
    {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5},
    {0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5},
    {5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15}};
template <int C>
inline V widenAt(const uint8_t* cov) {
    const V v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(cov + kFrom[2 * C + 1]),
                                    reinterpret_cast<const __m128i*>(cov + kFrom[2 * C]));
    return _mm256_shuffle_epi8(v, _mm256_load_si256(reinterpret_cast<const V*>(kWiden[C])));
}
#include "graphics/surface_simd_kernels.h"

}  // namespace rows::avx2
#pragma GCC pop_options
#endif

namespace rows {

namespace {

constexpr Kernels kScalar{copyAlpha, maskBlend, keyed, fade, softBlend, glyphRow, textRow, glyphRun};
#ifdef ORV_X86
constexpr Kernels kSsse3{ssse3::copyAlpha, ssse3::maskBlend, ssse3::keyed,    ssse3::fade,
                          ssse3::softBlend, ssse3::glyphRow,  ssse3::textRow, ssse3::glyphRun};
constexpr Kernels kAvx2{avx2::copyAlpha, avx2::maskBlend, avx2::keyed,   avx2::fade,
                        avx2::softBlend, avx2::glyphRow,  avx2::textRow, avx2::glyphRun};
#endif

constexpr const char* kLevelNames[] = {"scalar", "ssse3", "avx2"};

}  // namespace

const Kernels& kernels() {
#ifdef ORV_X86
    switch (plat::vectorLevel()) {
        case plat::VectorAvx2: return kAvx2;
        case plat::VectorSsse3: return kSsse3;
        default: break;
    }
#endif
    return kScalar;
}

const char* level() { return kLevelNames[plat::vectorLevel()]; }

bool selectLevel(const char* name) {
    if (std::strcmp(name, "auto") == 0) return plat::limitVectorLevel(-1);
    for (int level = 0; level < 3; ++level)
        if (std::strcmp(name, kLevelNames[level]) == 0) return plat::limitVectorLevel(level);
    return false;
}

}  // namespace rows
