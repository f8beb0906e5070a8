// Vector bodies of the flat draw's row kernels. Included by surface_simd.cpp
// once per instruction set, inside its namespace and target region, after it
// has defined the type V, kBytes and the few wrappers listed below; the tails
// are left to the plain kernels. (No include guard: included twice.)
//
// Wrappers: load, store, set16, lo16, hi16 (bytes widened to 16-bit lanes),
// pack (saturating back to bytes, in order), interleaveLo, interleaveHi
// (bytes of a and b alternating in 16-bit lanes, a low, as lo16 and hi16
// pair them), mullo, mulhi, add16, sub16, shr8, div255, bitAnd, bitOr,
// bitXor, allZero, allOnes (every byte 0 or 255), mixed (neither),
// set8, cmpeq8, select (bytes of ifSet where the mask is set, else of
// ifClear), and for chunk c (kBytes bytes) of a block of kBytes pixels: loadPhased<c> (the
// chunk loaded so that the first byte of every pixel touching it falls where
// spread<c> copies it over the pixel's three bytes).

// Chunk C of a block's mask: each pixel's blue byte over its three bytes.
template <int C>
inline V maskAt(const uint8_t* block) {
    return spread<C>(loadPhased<C>(block));
}

// f applied to the bytes of the arguments as 16-bit lanes (0..255 each),
// its results (0..510) saturated back to bytes in place.
template <typename F>
inline V byLanes(F f, V x, V y, V z) {
    return pack(f(lo16(x), lo16(y), lo16(z)), f(hi16(x), hi16(y), hi16(z)));
}

// Bytes of mul(S, a) + mul(D, 255 - a); wa and wb hold a and 255 - a.
inline V alphaBlend(V S, V D, V wa, V wb) {
    const auto rule = [&](V s16, V d16, V) { return add16(div255(mullo(s16, wa)), div255(mullo(d16, wb))); };
    return byLanes(rule, S, D, S);
}

void copyAlpha(uint8_t* d, const uint8_t* s, int bytes, int a) {
    const V wa = set16(a), wb = set16(255 - a);
    int i = 0;
    for (; i + kBytes <= bytes; i += kBytes) store(d + i, alphaBlend(load(s + i), load(d + i), wa, wb));
    rows::copyAlpha(d + i, s + i, bytes - i, a);
}

// Case: 0 plain (maskChunk below), 1 text colours, 2 plain with alpha, 3
// text colours with alpha. The sums of cases 1 and 3 may pass 255 and are
// saturated.
template <int Case>
inline V maskRule(V S, V D, V M, V wa) {
    const V full = set16(255);
    if constexpr (Case == 1) {
        return add16(div255(mullo(D, M)), S);
    } else if constexpr (Case == 2) {
        const V e = div255(mullo(sub16(full, M), wa));
        return add16(div255(mullo(S, e)), div255(mullo(D, sub16(full, e))));
    } else {
        return add16(div255(mullo(D, M)), div255(mullo(S, wa)));
    }
}

// For bytes x and k, mul(x, k) = ((x << 8 | 1) * 257k) >> 24 exactly: a
// high multiply of the lane x << 8 | 1 by the lane 257k (k in both bytes)
// leaves mul(x, k) in the lane's high byte. The low byte (below 256) cannot
// carry into the high byte of a second product added with its low byte
// cleared.
inline V plainMaskLanes(V s16, V d16, V m257) {
    return add16(mulhi(s16, bitXor(m257, set16(-1))), bitAnd(mulhi(d16, m257), set16(0xFF00)));
}

// kBytes bytes of d and s under the spread mask M.
template <int Case>
inline void maskChunk(uint8_t* d, const uint8_t* s, V M, V wa) {
    if constexpr (Case == 0) {
        // mul(S, 255 - m) + mul(D, m): 257(255 - m) is 257m with its bits flipped.
        const V S = load(s), D = load(d), one = set8(1);
        const V lo = plainMaskLanes(interleaveLo(one, S), interleaveLo(one, D), interleaveLo(M, M));
        const V hi = plainMaskLanes(interleaveHi(one, S), interleaveHi(one, D), interleaveHi(M, M));
        store(d, pack(shr8(lo), shr8(hi)));
    } else {
        const auto rule = [&](V s16, V d16, V m16) { return maskRule<Case>(s16, d16, m16, wa); };
        store(d, byLanes(rule, load(s), load(d), M));
    }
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
        // A first chunk of mixed values rules both out at the cost of one test.
        if (!mixed(M0)) {
            if constexpr (Case <= 1) {
                if (allZero(bitOr(bitOr(M0, M1), M2))) {
                    std::memcpy(d, s, 3 * kBytes);
                    continue;
                }
            }
            if constexpr (Case == 0 || Case == 2)
                if (allOnes(bitAnd(bitAnd(M0, M1), M2))) continue;
        }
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

// Chunk C of a block of kBytes pixels: a pixel equals the key when its blue
// byte, the byte after and the one after that equal the key's blue, green and
// red; loading the chunk one and two bytes later lines those up.
template <bool Blend, int C>
inline void keyedChunk(uint8_t* d, const uint8_t* s, const V key[3], V wa, V wb) {
    const V isKey = spread<C>(bitAnd(bitAnd(cmpeq8(loadPhased<C>(s), key[0]), cmpeq8(loadPhased<C>(s + 1), key[1])),
                                     cmpeq8(loadPhased<C>(s + 2), key[2])));
    const V S = load(s + C * kBytes), D = load(d + C * kBytes);
    V colour = S;
    if constexpr (Blend) colour = alphaBlend(S, D, wa, wb);
    store(d + C * kBytes, select(isKey, D, colour));
}

template <bool Blend>
int keyedBody(uint8_t* d, const uint8_t* s, int n, const uint8_t* key, int a) {
    const V keys[3] = {set8(key[0]), set8(key[1]), set8(key[2])};
    const V wa = set16(a), wb = set16(255 - a);
    int p = 0;
    for (; p + kBytes <= n; p += kBytes, d += 3 * kBytes, s += 3 * kBytes) {
        keyedChunk<Blend, 0>(d, s, keys, wa, wb);
        keyedChunk<Blend, 1>(d, s, keys, wa, wb);
        keyedChunk<Blend, 2>(d, s, keys, wa, wb);
    }
    return p;
}

void keyed(uint8_t* d, const uint8_t* s, int n, const uint8_t* key, int a) {
    const int done = a < 0 ? keyedBody<false>(d, s, n, key, a) : keyedBody<true>(d, s, n, key, a);
    rows::keyed(d + done * 3, s + done * 3, n - done, key, a);
}

// The cross-fade's bytes of one parity, in 16-bit lanes (the byte of the
// parity alone in each): for a in 1..254, mul(a, x) = (x * (257a + 1)) >> 16
// exactly, one high multiply; a = 255 takes n. Returns the bytes done (even).
template <int Parity, bool Whole>
int fadeBody(uint8_t* d, const uint8_t* n, const uint8_t* o, int bytes, int a) {
    const V up = set16(257 * a + 1), down = set16(257 * (255 - a) + 1), low = set16(0x00FF);
    int i = 0;
    for (; i + kBytes <= bytes; i += kBytes) {
        const V N = load(n + i), D = load(d + i);
        if constexpr (Whole) {
            store(d + i, Parity ? bitOr(bitAnd(D, low), andNot(low, N)) : bitOr(andNot(low, D), bitAnd(N, low)));
        } else if constexpr (Parity == 0) {
            const V r = add16(mulhi(bitAnd(N, low), up), mulhi(bitAnd(load(o + i), low), down));
            store(d + i, bitOr(andNot(low, D), r));
        } else {
            const V r = add16(mulhi(shr8(N), up), mulhi(shr8(load(o + i)), down));
            store(d + i, bitOr(bitAnd(D, low), shl8(r)));
        }
    }
    return i;
}

void fade(uint8_t* d, const uint8_t* n, const uint8_t* o, int bytes, int a, int parity) {
    int done = 0;
    if (a == 255) done = parity ? fadeBody<1, true>(d, n, o, bytes, a) : fadeBody<0, true>(d, n, o, bytes, a);
    else if (a >= 1 && a < 255) done = parity ? fadeBody<1, false>(d, n, o, bytes, a) : fadeBody<0, false>(d, n, o, bytes, a);
    rows::fade(d + done, n + done, o + done, bytes - done, a, parity);
}

// The glyph row: chunk k of the blend and the ink, D being what d held there.
template <bool Keep>
inline void glyphChunk(uint8_t* d, uint8_t* t, const uint8_t* a, const uint8_t* keep, const uint8_t* c, V D, int k) {
    const V A = load(a + k), C = load(c + k), full = set16(255);
    V P = A;
    if constexpr (Keep) P = load(keep + k);
    const auto half = [&](V d16, V a16, V p16, V c16, V& ink) {
        if constexpr (Keep) d16 = div255(mullo(d16, p16));
        ink = div255(mullo(c16, sub16(full, a16)));
        return add16(div255(mullo(d16, a16)), ink);
    };
    V inkLo, inkHi;
    const V lo = half(lo16(D), lo16(A), lo16(P), lo16(C), inkLo);
    const V hi = half(hi16(D), hi16(A), hi16(P), hi16(C), inkHi);
    store(d + k, pack(lo, hi));
    store(t + k, pack(inkLo, inkHi));
}

void glyphRow(uint8_t* d, uint8_t* t, const uint8_t* a, const uint8_t* keep, const uint8_t* c, int n) {
    if (n < kBytes) {
        rows::glyphRow(d, t, a, keep, c, n);
        return;
    }
    // The last chunk is done from the values d held before the others, so
    // the bytes it shares with them get the same result.
    const V last = load(d + n - kBytes);
    int k = 0;
    if (keep) {
        for (; k + kBytes <= n; k += kBytes) glyphChunk<true>(d, t, a, keep, c, load(d + k), k);
        if (k < n) glyphChunk<true>(d, t, a, keep, c, last, n - kBytes);
    } else {
        for (; k + kBytes <= n; k += kBytes) glyphChunk<false>(d, t, a, keep, c, load(d + k), k);
        if (k < n) glyphChunk<false>(d, t, a, keep, c, last, n - kBytes);
    }
}

// The soft wipe in 16-bit lanes: z = level - m clamped to 0..255 and, as in
// the cross-fade, one high multiply per product with the factors 257z + 1
// and 257(255 - z) + 1; z = 255 and z = 0 wrap one factor to 0, give 0 and
// take n and d instead.
void softBlend(uint8_t* d, const uint8_t* n, const uint8_t* o, const uint8_t* m, int bytes, int level) {
    // Levels past 510 and below 0 give z = 255 and z = 0 for every mask value.
    const V v = set16(level < 0 ? 0 : level > 510 ? 510 : level), zero = set16(0), full = set16(255), one = set16(1);
    const auto rule = [&](V m16, V n16, V o16, V d16) {
        const V z = smin16(smax16(sub16(v, m16), zero), full);
        const V zz = bitOr(z, shl8(z));
        const V r = add16(mulhi(n16, add16(zz, one)), mulhi(o16, sub16(zero, zz)));
        return bitOr(r, bitOr(bitAnd(n16, cmpeq16(z, full)), bitAnd(d16, cmpeq16(z, zero))));
    };
    int i = 0;
    for (; i + kBytes <= bytes; i += kBytes) {
        const V M = load(m + i), N = load(n + i), O = load(o + i), D = load(d + i);
        store(d + i, pack(rule(lo16(M), lo16(N), lo16(O), lo16(D)), rule(hi16(M), hi16(N), hi16(O), hi16(D))));
    }
    rows::softBlend(d + i, n + i, o + i, m + i, bytes - i, level);
}

// The text layer over a block of kBytes pixels, D0..D2 what d held there.
// A pixel without coverage and without a covered left neighbour keeps its
// value (mul(x, 255) = x), so such blocks are passed over.
template <bool Shadow, int C>
inline void textChunk(uint8_t* d, const uint8_t* t, const uint8_t* cov, V D) {
    const V A = widenAt<C>(cov), full = set16(255);
    const V T = andNot(cmpeq8(A, set8(0)), load(t + C * kBytes));
    V P = A;
    if constexpr (Shadow) P = widenAt<C>(cov - 1);
    const auto half = [&](V d16, V a16, V p16, V t16) {
        if constexpr (Shadow) d16 = div255(mullo(d16, sub16(full, p16)));
        return add16(div255(mullo(d16, sub16(full, a16))), t16);
    };
    store(d + C * kBytes, pack(half(lo16(D), lo16(A), lo16(P), lo16(T)), half(hi16(D), hi16(A), hi16(P), hi16(T))));
}

template <bool Shadow>
inline void textBlock(uint8_t* d, const uint8_t* t, const uint8_t* cov, V D0, V D1, V D2) {
    if (allZero(bitOr(load(cov), load(cov - 1)))) return;
    textChunk<Shadow, 0>(d, t, cov, D0);
    textChunk<Shadow, 1>(d, t, cov, D1);
    textChunk<Shadow, 2>(d, t, cov, D2);
}

template <bool Shadow>
void textBody(uint8_t* d, const uint8_t* t, const uint8_t* cov, int n) {
    // The last block is done from the values d held before the others, so
    // the pixels it shares with them get the same result.
    uint8_t* lastD = d + 3 * (n - kBytes);
    const V L0 = load(lastD), L1 = load(lastD + kBytes), L2 = load(lastD + 2 * kBytes);
    int p = 0;
    for (; p + kBytes <= n; p += kBytes) {
        uint8_t* q = d + 3 * p;
        textBlock<Shadow>(q, t + 3 * p, cov + p, load(q), load(q + kBytes), load(q + 2 * kBytes));
    }
    if (p < n) textBlock<Shadow>(lastD, t + 3 * (n - kBytes), cov + n - kBytes, L0, L1, L2);
}

void textRow(uint8_t* d, const uint8_t* t, const uint8_t* cov, int n, bool shadow) {
    if (n < kBytes) rows::textRow(d, t, cov, n, shadow);
    else if (shadow) textBody<true>(d, t, cov, n);
    else textBody<false>(d, t, cov, n);
}

// The glyph run over chunk C of a block, D what d held there, x the lanes
// c << 8 | 1 of the colour bytes c of the chunk (channel (C * kBytes + j) % 3
// at byte j), or with Pure (every channel 0 or 255, so that the ink is the
// coverage or 0) the colour bytes themselves in x[0]. Each product is one
// high multiply leaving its result in the lane's high byte (plainMaskLanes):
// the ink by the coverage doubled (257k), the darkened pixel, which goes on
// as such a lane again, and the blend; the ink added with saturation gives
// min(255, ...).
template <bool Shadow, bool Pure, int C>
inline void glyphRunChunk(uint8_t* d, uint8_t* t, const uint8_t* cov, V D, const V* x) {
    // The factors 257(255 - k) of the blend: each coverage byte k flipped,
    // then doubled.
    const V A = widenAt<C>(cov), one = set8(1), one16 = set16(1), high = set16(0xFF00), flip = set8(-1);
    const V Ai = bitXor(A, flip);
    V Pi = Ai;
    if constexpr (Shadow) Pi = bitXor(widenAt<C>(cov - 1), flip);
    const auto blend = [&](V c257, V p257, V x16) {
        if constexpr (Shadow) x16 = bitOr(bitAnd(mulhi(x16, p257), high), one16);
        return mulhi(x16, c257);
    };
    const V lo = blend(interleaveLo(Ai, Ai), interleaveLo(Pi, Pi), interleaveLo(one, D));
    const V hi = blend(interleaveHi(Ai, Ai), interleaveHi(Pi, Pi), interleaveHi(one, D));
    if constexpr (Pure) {
        const V ink = bitAnd(A, x[0]);
        store(d + C * kBytes, addSat8(pack(shr8(lo), shr8(hi)), ink));
        store(t + C * kBytes, ink);
    } else {
        const V inkLo = mulhi(x[0], interleaveLo(A, A)), inkHi = mulhi(x[1], interleaveHi(A, A));
        store(d + C * kBytes,
              pack(shr8(addSat16(bitAnd(lo, high), inkLo)), shr8(addSat16(bitAnd(hi, high), inkHi))));
        store(t + C * kBytes, pack(shr8(inkLo), shr8(inkHi)));
    }
}

// A block of kBytes pixels; without coverage in it or left of it, d keeps
// its values and the ink is 0.
template <bool Shadow, bool Pure>
inline void glyphRunBlock(uint8_t* d, uint8_t* t, const uint8_t* cov, const V lanes[3][2], V D0, V D1, V D2) {
    if (allZero(bitOr(load(cov), load(cov - 1)))) {
        const V zero = set8(0);
        store(t, zero), store(t + kBytes, zero), store(t + 2 * kBytes, zero);
        return;
    }
    glyphRunChunk<Shadow, Pure, 0>(d, t, cov, D0, lanes[0]);
    glyphRunChunk<Shadow, Pure, 1>(d, t, cov, D1, lanes[1]);
    glyphRunChunk<Shadow, Pure, 2>(d, t, cov, D2, lanes[2]);
}

template <bool Shadow, bool Pure>
void glyphRunBody(uint8_t* d, uint8_t* t, const uint8_t* cov, int n, const uint8_t* pattern) {
    const V one = set8(1);
    V lanes[3][2];
    for (int c = 0; c < 3; ++c) {
        const V x = load(pattern + c * kBytes);
        lanes[c][0] = Pure ? x : interleaveLo(one, x);
        lanes[c][1] = interleaveHi(one, x);
    }
    // The last block is done from the values d held before the others, so
    // the pixels it shares with them get the same result.
    uint8_t* lastD = d + 3 * (n - kBytes);
    const V L0 = load(lastD), L1 = load(lastD + kBytes), L2 = load(lastD + 2 * kBytes);
    int p = 0;
    for (; p + kBytes <= n; p += kBytes) {
        uint8_t* q = d + 3 * p;
        glyphRunBlock<Shadow, Pure>(q, t + 3 * p, cov + p, lanes, load(q), load(q + kBytes), load(q + 2 * kBytes));
    }
    if (p < n) glyphRunBlock<Shadow, Pure>(lastD, t + 3 * (n - kBytes), cov + n - kBytes, lanes, L0, L1, L2);
}

void glyphRun(uint8_t* d, uint8_t* t, const uint8_t* cov, int n, const uint8_t* pattern, bool shadow) {
    const bool pure = (pattern[0] == 0 || pattern[0] == 255) && (pattern[1] == 0 || pattern[1] == 255) &&
                      (pattern[2] == 0 || pattern[2] == 255);
    if (n < kBytes) rows::glyphRun(d, t, cov, n, pattern, shadow);
    else if (pure) shadow ? glyphRunBody<true, true>(d, t, cov, n, pattern) : glyphRunBody<false, true>(d, t, cov, n, pattern);
    else shadow ? glyphRunBody<true, false>(d, t, cov, n, pattern) : glyphRunBody<false, false>(d, t, cov, n, pattern);
}
