// Vector bodies of the flat draw's row kernels. Included by surface_simd.cpp
// once per instruction set, inside its namespace and target region, after it
// has defined the type V, kBytes and the few wrappers listed below; the tails
// are left to the plain kernels. (No include guard: included twice.)
//
// Wrappers: load, store, set16, lo16, hi16 (bytes widened to 16-bit lanes),
// pack (saturating back to bytes, in order), mullo, add16, sub16, div255,
// bitAnd, bitOr, allZero, allOnes (every byte 0 or 255),
// maskAt<c> (chunk c of a block's mask, the blue byte of each pixel spread
// over its three bytes).

// f applied to the bytes of the arguments as 16-bit lanes (0..255 each),
// its results (0..510) saturated back to bytes in place.
template <typename F>
inline V byLanes(F f, V x, V y, V z) {
    return pack(f(lo16(x), lo16(y), lo16(z)), f(hi16(x), hi16(y), hi16(z)));
}

void copyAlpha(uint8_t* d, const uint8_t* s, int bytes, int a) {
    const V wa = set16(a), wb = set16(255 - a);
    const auto rule = [&](V S, V D, V) { return add16(div255(mullo(S, wa)), div255(mullo(D, wb))); };
    int i = 0;
    for (; i + kBytes <= bytes; i += kBytes) {
        const V S = load(s + i);
        store(d + i, byLanes(rule, S, load(d + i), S));
    }
    rows::copyAlpha(d + i, s + i, bytes - i, a);
}

// Case: 0 plain, 1 text colours, 2 plain with alpha, 3 text colours with alpha.
// The sums of cases 1 and 3 may pass 255 and are saturated.
template <int Case>
inline V maskRule(V S, V D, V M, V wa) {
    const V full = set16(255);
    if constexpr (Case == 0) {
        return add16(div255(mullo(S, sub16(full, M))), div255(mullo(D, M)));
    } else if constexpr (Case == 1) {
        return add16(div255(mullo(D, M)), S);
    } else if constexpr (Case == 2) {
        const V e = div255(mullo(sub16(full, M), wa));
        return add16(div255(mullo(S, e)), div255(mullo(D, sub16(full, e))));
    } else {
        return add16(div255(mullo(D, M)), div255(mullo(S, wa)));
    }
}

// kBytes bytes of d and s under the spread mask M.
template <int Case>
inline void maskChunk(uint8_t* d, const uint8_t* s, V M, V wa) {
    const auto rule = [&](V s16, V d16, V m16) { return maskRule<Case>(s16, d16, m16, wa); };
    store(d, byLanes(rule, load(s), load(d), M));
}

// Blocks of kBytes pixels, three chunks of kBytes bytes each; returns the
// number of pixels done.
template <int Case>
int maskBlendBody(uint8_t* d, const uint8_t* s, const uint8_t* m, int n, int a) {
    const V wa = set16(a < 0 ? 0 : a);
    int p = 0;
    for (; p + kBytes <= n; p += kBytes, d += 3 * kBytes, s += 3 * kBytes, m += 3 * kBytes) {
        const V M0 = maskAt<0>(m), M1 = maskAt<1>(m), M2 = maskAt<2>(m);
        // Solid and clear blocks: with mask 0 the rules without alpha give S
        // exactly; with mask 255 the plain rules leave D (S has weight 0).
        if constexpr (Case <= 1) {
            if (allZero(bitOr(bitOr(M0, M1), M2))) {
                std::memcpy(d, s, 3 * kBytes);
                continue;
            }
        }
        if constexpr (Case == 0 || Case == 2)
            if (allOnes(bitAnd(bitAnd(M0, M1), M2))) continue;
        maskChunk<Case>(d, s, M0, wa);
        maskChunk<Case>(d + kBytes, s + kBytes, M1, wa);
        maskChunk<Case>(d + 2 * kBytes, s + 2 * kBytes, M2, wa);
    }
    return p;
}

void maskBlend(uint8_t* d, const uint8_t* s, const uint8_t* m, int n, int a, int textImage) {
    const int done = textImage ? (a < 0 ? maskBlendBody<1>(d, s, m, n, a) : maskBlendBody<3>(d, s, m, n, a))
                               : (a < 0 ? maskBlendBody<0>(d, s, m, n, a) : maskBlendBody<2>(d, s, m, n, a));
    rows::maskBlend(d + done * 3, s + done * 3, m + done * 3, n - done, a, textImage);
}

// Sixteen pixels (48 bytes) at a time, in groups of four: each pixel of a
// group is padded to 32 bits for the key comparison, the resulting mask is laid
// back over the group's 12 bytes, and the four results are joined into three
// full 16-byte stores. All loads of a block come before its stores.
void keyed(uint8_t* d, const uint8_t* s, int n, const uint8_t* key, int a) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i gather = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i low12 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0);
    const __m128i key4 = _mm_set1_epi32(key[0] | (key[1] << 8) | (key[2] << 16));
    const __m128i ones = _mm_set1_epi8(-1), zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16(static_cast<short>(a)), wb = _mm_set1_epi16(static_cast<short>(255 - a));
    const __m128i k8081 = _mm_set1_epi16(static_cast<short>(0x8081));
    auto div = [&](__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, k8081), 7); };
    auto loadu = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    int p = 0;
    for (; (p + 16) * 3 + 4 <= n * 3; p += 16) {
        __m128i r[4];
        for (int g = 0; g < 4; ++g) {
            const __m128i S = loadu(s + p * 3 + 12 * g), D = loadu(d + p * 3 + 12 * g);
            __m128i colour = S;
            if (a >= 0) {
                const __m128i lo = _mm_add_epi16(div(_mm_mullo_epi16(_mm_unpacklo_epi8(S, zero), wa)),
                                                 div(_mm_mullo_epi16(_mm_unpacklo_epi8(D, zero), wb)));
                const __m128i hi = _mm_add_epi16(div(_mm_mullo_epi16(_mm_unpackhi_epi8(S, zero), wa)),
                                                 div(_mm_mullo_epi16(_mm_unpackhi_epi8(D, zero), wb)));
                colour = _mm_packus_epi16(lo, hi);
            }
            const __m128i isKey = _mm_cmpeq_epi32(_mm_shuffle_epi8(S, spread), key4);
            const __m128i draw = _mm_shuffle_epi8(_mm_xor_si128(isKey, ones), gather);
            r[g] = _mm_and_si128(_mm_or_si128(_mm_and_si128(draw, colour), _mm_andnot_si128(draw, D)), low12);
        }
        auto* out = reinterpret_cast<__m128i*>(d + p * 3);
        _mm_storeu_si128(out, _mm_or_si128(r[0], _mm_slli_si128(r[1], 12)));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(r[1], 4), _mm_slli_si128(r[2], 8)));
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(r[2], 8), _mm_slli_si128(r[3], 4)));
    }
    rows::keyed(d + p * 3, s + p * 3, n - p, key, a);
}
