// Vector bodies of the flat draw's row kernels. Included by surface_simd.cpp
// once per instruction set, inside a namespace and a target region; the tails
// are left to the plain kernels. Built on the compiler's vector types, so one
// body serves every width: 16 bytes are widened to sixteen 16-bit lanes.
// (No include guard: this file is meant to be included more than once.)

typedef uint8_t u8x16 __attribute__((vector_size(16)));
typedef uint16_t u16x16 __attribute__((vector_size(32)));
typedef uint32_t u32x4 __attribute__((vector_size(16)));

#define ORV_LOAD(p) ({ u8x16 v_; std::memcpy(&v_, (p), 16); v_; })
#define ORV_STORE(p, v) do { u8x16 v_ = (v); std::memcpy((p), &v_, 16); } while (0)
#define ORV_WIDEN(v) __builtin_convertvector((v), u16x16)
#define ORV_NARROW(v) __builtin_convertvector((v), u8x16)
// floor(x / 255) for x <= 65025.
#define ORV_DIV255(x) ((((x) + 1) + ((x) >> 8)) >> 8)

void copyAlpha(uint8_t* d, const uint8_t* s, int bytes, int a) {
    const uint16_t wa = static_cast<uint16_t>(a), wb = static_cast<uint16_t>(255 - a);
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        u16x16 S = ORV_WIDEN(ORV_LOAD(s + i)), D = ORV_WIDEN(ORV_LOAD(d + i));
        u16x16 x = S * wa, y = D * wb;
        ORV_STORE(d + i, ORV_NARROW(ORV_DIV255(x) + ORV_DIV255(y)));
    }
    rows::copyAlpha(d + i, s + i, bytes - i, a);
}

// Case: 0 plain, 1 text colours, 2 plain with alpha, 3 text colours with alpha.
template <int Case>
void maskBlendBody(uint8_t* d, const uint8_t* s, const uint8_t* m, int& done, int n, int a) {
    // Byte i of a 16-byte chunk takes the blue byte of its pixel from a mask
    // load at 0, 15 or 30 bytes into each 16-pixel block.
    const u8x16 pick[3] = {{0, 0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15},
                           {0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15},
                           {0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15, 15}};
    const uint16_t wa = static_cast<uint16_t>(a);
    int p = 0;
    for (; p + 16 <= n; p += 16) {
        for (int k = 0; k < 3; ++k) {
            const int off = p * 3 + 16 * k;
            u16x16 M = ORV_WIDEN(__builtin_shuffle(ORV_LOAD(m + p * 3 + 15 * k), pick[k]));
            u16x16 S = ORV_WIDEN(ORV_LOAD(s + off)), D = ORV_WIDEN(ORV_LOAD(d + off));
            u16x16 R;
            if constexpr (Case == 0) {
                u16x16 x = S * (255 - M), y = D * M;
                R = ORV_DIV255(x) + ORV_DIV255(y);
            } else if constexpr (Case == 1) {
                u16x16 y = D * M;
                R = ORV_DIV255(y) + S;
                R = R > 255 ? 255 : R;
            } else if constexpr (Case == 2) {
                u16x16 t = (255 - M) * wa;
                u16x16 E = ORV_DIV255(t);
                u16x16 x = S * E, y = D * (255 - E);
                R = ORV_DIV255(x) + ORV_DIV255(y);
            } else {
                u16x16 x = S * wa, y = D * M;
                R = ORV_DIV255(y) + ORV_DIV255(x);
                R = R > 255 ? 255 : R;
            }
            ORV_STORE(d + off, ORV_NARROW(R));
        }
    }
    done = p;
}

void maskBlend(uint8_t* d, const uint8_t* s, const uint8_t* m, int n, int a, int textImage) {
    int done = 0;
    if (textImage) {
        if (a < 0) maskBlendBody<1>(d, s, m, done, n, a);
        else maskBlendBody<3>(d, s, m, done, n, a);
    } else {
        if (a < 0) maskBlendBody<0>(d, s, m, done, n, a);
        else maskBlendBody<2>(d, s, m, done, n, a);
    }
    rows::maskBlend(d + done * 3, s + done * 3, m + done * 3, n - done, a, textImage);
}

// Four pixels (12 bytes) at a time: each is padded to 32 bits for the key
// comparison and the result mask is laid back over the 12 bytes; the four
// bytes after them are written back unchanged.
void keyed(uint8_t* d, const uint8_t* s, int n, const uint8_t* key, int a) {
    const u8x16 zero = {}, ones = zero - 1;
    const u8x16 spread = {0, 1, 2, 16, 3, 4, 5, 16, 6, 7, 8, 16, 9, 10, 11, 16};
    const u8x16 gather = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 16, 16, 16};
    const uint32_t k = key[0] | (key[1] << 8) | (key[2] << 16);
    const u32x4 key4 = {k, k, k, k};
    const uint16_t wa = static_cast<uint16_t>(a < 0 ? 255 : a), wb = static_cast<uint16_t>(255 - wa);
    int p = 0;
    for (; p + 4 <= n && (p + 4) * 3 + 4 <= n * 3; p += 4) {
        const u8x16 S = ORV_LOAD(s + p * 3), D = ORV_LOAD(d + p * 3);
        u8x16 colour = S;
        if (a >= 0) {
            u16x16 x = ORV_WIDEN(S) * wa, y = ORV_WIDEN(D) * wb;
            colour = ORV_NARROW(ORV_DIV255(x) + ORV_DIV255(y));
        }
        const u32x4 padded = reinterpret_cast<u32x4>(__builtin_shuffle(S, zero, spread));
        const u8x16 isKey = reinterpret_cast<u8x16>(padded == key4);
        const u8x16 keep = __builtin_shuffle(isKey, ones, gather);
        ORV_STORE(d + p * 3, (D & keep) | (colour & ~keep));
    }
    rows::keyed(d + p * 3, s + p * 3, n - p, key, a);
}

#undef ORV_LOAD
#undef ORV_STORE
#undef ORV_WIDEN
#undef ORV_NARROW
#undef ORV_DIV255
