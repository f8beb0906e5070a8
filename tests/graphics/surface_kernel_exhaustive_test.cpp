// The arithmetic the vector row kernels rely on, checked over every input:
// the division by 255 and each blend rule for every (S, D, M) triple and
// every alpha, at each vector level; the colour-key test of whole pixels; the
// cross-fade, the soft wipe, the glyph row, the glyph run and the text
// layer's row.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "graphics/surface_rows.h"

namespace {

int floorDiv(int x) { return x / 255; }

TEST(KernelArithmetic, DivisionBy255IsExactForEveryProduct) {
    for (int x = 0; x <= 255 * 255; ++x) {
        // A high multiply by 0x8081 and a shift by 7 (the kernels' form).
        ASSERT_EQ(floorDiv(x), ((x * 0x8081) >> 16) >> 7) << x;
        ASSERT_EQ(floorDiv(x), (x + 1 + (x >> 8)) >> 8) << x;
    }
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) ASSERT_EQ(mul(i, j), floorDiv(i * j)) << i << " " << j;
}

// The products of the vector kernels in one high multiply of 16-bit lanes:
// mul(x, k) = ((x << 8 | 1) * 257k) >> 24 for every pair, k = 255 included,
// and the cross-fade's (x * (257k + 1)) >> 16 for k below 255.
TEST(KernelArithmetic, ProductsInOneHighMultiplyAreExact) {
    for (unsigned x = 0; x < 256; ++x)
        for (unsigned k = 0; k < 256; ++k) {
            const unsigned high = ((x << 8 | 1) * (257 * k)) >> 16;
            ASSERT_LT(high, 65536u);
            ASSERT_EQ(high >> 8, static_cast<unsigned>(floorDiv(x * k))) << x << " " << k;
            if (k < 255) {
                ASSERT_EQ((x * (257 * k + 1)) >> 16, static_cast<unsigned>(floorDiv(x * k))) << x << " " << k;
            }
        }
}

// The mask rule of one channel, written from the blend rules.
int maskRule(int s, int d, int m, int a, int textImage) {
    if (textImage == 0 && a < 0) return floorDiv(s * (255 - m)) + floorDiv(d * m);
    if (textImage == 1 && a < 0) return std::min(255, floorDiv(d * m) + s);
    if (textImage == 0) {
        const int e = floorDiv((255 - m) * a);
        return floorDiv(s * e) + floorDiv(d * (255 - e));
    }
    return std::min(255, floorDiv(d * m) + floorDiv(a * s));
}

class KernelTriples : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!rows::selectLevel(GetParam())) GTEST_SKIP() << GetParam() << " not available here";
    }
    void TearDown() override { rows::selectLevel("auto"); }
};

// One row per (S, mask offset): pixel i has destination i and mask
// (offset + i) mod 256, so the 65536 rows hold every triple once, with masks
// that change within each vector. The rows of constant mask 0 and 255 cover
// the solid and clear shortcuts. Every triple without alpha; with an alpha,
// every fifteenth offset.
TEST_P(KernelTriples, MaskRulesForEveryTriple) {
    constexpr int n = 256;
    // Masks: a ramp over two rows' length (row offset o starts at pixel o),
    // then a row of 0 and a row of 255. Only the blue byte counts.
    std::vector<uint8_t> masks((2 * n + 2 * n) * 3), ramp(n * 3), d(n * 3), s(n * 3);
    auto maskValue = [](int pixel) { return pixel < 2 * n ? pixel & 255 : pixel < 3 * n ? 0 : 255; };
    for (int i = 0; i < 4 * n; ++i) {
        const auto mv = static_cast<uint8_t>(maskValue(i));
        masks[i * 3] = mv, masks[i * 3 + 1] = masks[i * 3 + 2] = static_cast<uint8_t>(~mv);
    }
    for (int i = 0; i < n * 3; ++i) ramp[i] = static_cast<uint8_t>(i / 3);
    for (int a : {-1, 0, 128, 255}) {
        for (int textImage : {0, 1}) {
            for (int sv = 0; sv < 256; ++sv) {
                std::fill(s.begin(), s.end(), static_cast<uint8_t>(sv));
                for (int offset = 0; offset < n + 2; offset += a < 0 || offset >= 255 ? 1 : 15) {
                    const int first = offset < n ? offset : offset == n ? 2 * n : 3 * n;
                    d = ramp;
                    rows::kernels().maskBlend(d.data(), s.data(), masks.data() + first * 3, n, a, textImage);
                    for (int i = 0; i < n; ++i) {
                        const int m = maskValue(first + i), want = maskRule(sv, i, m, a, textImage);
                        if (d[i * 3] != want || d[i * 3 + 1] != want || d[i * 3 + 2] != want)
                            FAIL() << "S " << sv << " D " << i << " M " << m << " alpha " << a
                                   << " textImage " << textImage << ": want " << want << ", got "
                                   << int(d[i * 3]) << " " << int(d[i * 3 + 1]) << " " << int(d[i * 3 + 2]);
                    }
                }
            }
        }
    }
}

TEST_P(KernelTriples, CopyAlphaForEveryPairAndAlpha) {
    std::vector<uint8_t> d(256), s(256);
    for (int a = 0; a < 256; ++a) {
        for (int sv = 0; sv < 256; ++sv) {
            for (int i = 0; i < 256; ++i) d[i] = static_cast<uint8_t>(i), s[i] = static_cast<uint8_t>(sv);
            rows::kernels().copyAlpha(d.data(), s.data(), 256, a);
            for (int i = 0; i < 256; ++i)
                if (d[i] != floorDiv(sv * a) + floorDiv(i * (255 - a)))
                    FAIL() << "S " << sv << " D " << i << " alpha " << a << ": got " << int(d[i]);
        }
    }
}

// Bytes drawn only from the key's own values, so that the key turns up both
// in whole pixels and straddling two pixels (which must not count), at every
// position of the vector blocks; the plain kernel is the definition.
TEST_P(KernelTriples, KeyedMatchesWholePixelsOnly) {
    const uint8_t key[3] = {10, 20, 30};
    std::mt19937 rng(9);
    for (int a : {-1, 0, 128, 255}) {
        for (int n = 1; n <= 200; ++n) {
            std::vector<uint8_t> s(n * 3), d(n * 3), want;
            for (auto& b : s) b = key[rng() % 3];
            for (auto& b : d) b = static_cast<uint8_t>(rng());
            want = d;
            rows::keyed(want.data(), s.data(), n, key, a);
            rows::kernels().keyed(d.data(), s.data(), n, key, a);
            ASSERT_EQ(want, d) << "length " << n << " alpha " << a;
        }
    }
}

// The cross-fade for every level and (new, old) pair, in rows of 256 bytes
// whose new bytes are 0..255 and old bytes one value: the bytes of the
// parity get the blend, the others keep their values.
TEST_P(KernelTriples, FadeForEveryPairLevelAndParity) {
    std::vector<uint8_t> d(256), n(256), o(256);
    for (int i = 0; i < 256; ++i) n[i] = static_cast<uint8_t>(i);
    for (int a = 0; a < 256; ++a)
        for (int parity : {0, 1})
            for (int ov = 0; ov < 256; ++ov) {
                std::fill(o.begin(), o.end(), static_cast<uint8_t>(ov));
                for (int i = 0; i < 256; ++i) d[i] = static_cast<uint8_t>(i * 31 + 7);
                rows::kernels().fade(d.data(), n.data(), o.data(), 256, a, parity);
                for (int i = 0; i < 256; ++i) {
                    const int want = (i & 1) == parity ? floorDiv(a * i) + floorDiv((255 - a) * ov)
                                                       : static_cast<uint8_t>(i * 31 + 7);
                    if (d[i] != want)
                        FAIL() << "level " << a << " parity " << parity << " new " << i << " old " << ov
                               << ": want " << want << ", got " << int(d[i]);
                }
            }
}

// The soft wipe for every level and mask value, over rows of 256 bytes whose
// new bytes are 0..255 (old and destination bytes vary with them).
TEST_P(KernelTriples, SoftBlendForEveryLevelAndMask) {
    std::vector<uint8_t> d(256), n(256), o(256), m(256);
    for (int i = 0; i < 256; ++i) n[i] = static_cast<uint8_t>(i);
    for (int level = -2; level <= 515; ++level)
        for (int mv = 0; mv < 256; ++mv) {
            for (int i = 0; i < 256; ++i) {
                o[i] = static_cast<uint8_t>(i * 37 + mv);
                d[i] = static_cast<uint8_t>(i * 11 + 3);
                m[i] = static_cast<uint8_t>(mv);
            }
            rows::kernels().softBlend(d.data(), n.data(), o.data(), m.data(), 256, level);
            const int z = std::clamp(level - mv, 0, 255);
            for (int i = 0; i < 256; ++i) {
                const int want = z == 0 ? static_cast<uint8_t>(i * 11 + 3) : z == 255 ? i : floorDiv(z * i) + floorDiv((255 - z) * o[i]);
                if (d[i] != want)
                    FAIL() << "level " << level << " mask " << mv << " new " << i << " old " << int(o[i]) << ": want " << want
                           << ", got " << int(d[i]);
            }
        }
    // Levels far outside the range behave as their ends.
    for (int level : {-100000, 100000}) {
        std::vector<uint8_t> want(256, 5), got(256, 5);
        rows::softBlend(want.data(), n.data(), o.data(), m.data(), 256, level);
        rows::kernels().softBlend(got.data(), n.data(), o.data(), m.data(), 256, level);
        ASSERT_EQ(want, got) << "level " << level;
    }
}

// The glyph row's rule for every (destination, coverage) pair, with no left
// neighbour and with left neighbours of several coverages, in several ink
// colours; the rows are 256 bytes long.
TEST_P(KernelTriples, GlyphRowForEveryDestinationAndCoverage) {
    std::vector<uint8_t> d(256), t(256), a(256), keep(256), c(256);
    for (int cv : {0, 1, 128, 200, 255})
        for (int p : {-1, 0, 1, 100, 254, 255})
            for (int av = 0; av < 256; ++av) {
                for (int i = 0; i < 256; ++i) {
                    d[i] = static_cast<uint8_t>(i);
                    a[i] = static_cast<uint8_t>(av);
                    keep[i] = static_cast<uint8_t>(p < 0 ? 0 : p);
                    c[i] = static_cast<uint8_t>(cv);
                }
                rows::kernels().glyphRow(d.data(), t.data(), a.data(), p < 0 ? nullptr : keep.data(), c.data(), 256);
                const int ink = floorDiv(cv * (255 - av));
                for (int i = 0; i < 256; ++i) {
                    const int v = p < 0 ? i : floorDiv(i * p);
                    const int want = std::min(255, floorDiv(v * av) + ink);
                    if (d[i] != want || t[i] != ink)
                        FAIL() << "D " << i << " a " << av << " keep " << p << " colour " << cv << ": want " << want
                               << "/" << ink << ", got " << int(d[i]) << "/" << int(t[i]);
                }
            }
}

// Random rows of every length from 1 to 100 bytes at misaligned starts: the
// vector kernels equal the plain ones, and nothing outside the row changes.
TEST_P(KernelTriples, FadeSoftWipeAndGlyphRowsOfEveryLength) {
    std::mt19937 rng(21);
    auto bytes = [&](size_t n) {
        std::vector<uint8_t> v(n);
        for (auto& b : v) b = static_cast<uint8_t>(rng());
        return v;
    };
    for (int n = 1; n <= 100; ++n)
        for (int start : {0, 1, 3}) {
            const size_t size = n + start + 8;
            const std::vector<uint8_t> next = bytes(size), old = bytes(size), a = bytes(size), keep = bytes(size),
                                       colours = bytes(size), original = bytes(size);
            const int level = static_cast<int>(rng() % 256), parity = static_cast<int>(rng() % 2);
            std::vector<uint8_t> want = original, got = original;
            rows::fade(want.data() + start, next.data() + start, old.data() + start, n, level, parity);
            rows::kernels().fade(got.data() + start, next.data() + start, old.data() + start, n, level, parity);
            ASSERT_EQ(want, got) << "fade of " << n << " bytes at " << start;
            want = got = original;
            const int softLevel = static_cast<int>(rng() % 512);
            rows::softBlend(want.data() + start, next.data() + start, old.data() + start, a.data() + start, n, softLevel);
            rows::kernels().softBlend(got.data() + start, next.data() + start, old.data() + start, a.data() + start, n,
                                      softLevel);
            ASSERT_EQ(want, got) << "soft wipe of " << n << " bytes at " << start;
            for (bool withKeep : {false, true}) {
                std::vector<uint8_t> wantInk(size, 9), gotInk(size, 9);
                want = got = original;
                const uint8_t* k = withKeep ? keep.data() + start : nullptr;
                rows::glyphRow(want.data() + start, wantInk.data() + start, a.data() + start, k,
                               colours.data() + start, n);
                rows::kernels().glyphRow(got.data() + start, gotInk.data() + start, a.data() + start, k,
                                         colours.data() + start, n);
                ASSERT_EQ(want, got) << "glyph row of " << n << " bytes at " << start;
                ASSERT_EQ(wantInk, gotInk) << "glyph ink of " << n << " bytes at " << start;
            }
        }
}

// The text layer's row rule for every (destination, coverage) pair, under
// left neighbours of several coverages, with and without the right shadow:
// pixels alternate between the neighbour's coverage and the one tested.
TEST_P(KernelTriples, TextRowForEveryDestinationAndCoverage) {
    constexpr int n = 512;
    std::vector<uint8_t> d(3 * n), t(3 * n), cov(n + 1);
    auto channel = [](int i, int k) { return k == 0 ? i & 255 : k == 1 ? 255 - (i & 255) : (i * 7) & 255; };
    for (bool shadow : {false, true})
        for (int tv : {0, 77, 255})
            for (int left : {0, 1, 100, 254, 255})
                for (int c = 0; c < 256; ++c) {
                    cov[0] = static_cast<uint8_t>(c);
                    for (int i = 0; i < n; ++i) {
                        cov[i + 1] = static_cast<uint8_t>(i % 2 ? c : left);
                        for (int k = 0; k < 3; ++k) {
                            d[3 * i + k] = static_cast<uint8_t>(channel(i / 2, k));
                            t[3 * i + k] = static_cast<uint8_t>(tv ^ k);
                        }
                    }
                    rows::kernels().textRow(d.data(), t.data(), cov.data() + 1, n, shadow);
                    for (int i = 0; i < n; ++i)
                        for (int k = 0; k < 3; ++k) {
                            const int own = cov[i + 1], before = cov[i];
                            int v = channel(i / 2, k);
                            if (shadow) v = floorDiv(v * (255 - before));
                            if (own) v = std::min(255, floorDiv(v * (255 - own)) + (tv ^ k));
                            if (d[3 * i + k] != v)
                                FAIL() << "pixel " << i << " channel " << k << " coverage " << own << " left "
                                       << before << " shadow " << shadow << ": want " << v << ", got "
                                       << int(d[3 * i + k]);
                        }
                }
}

// Random text rows of every length from 1 to 100 pixels at misaligned
// starts, with runs of clear coverage: the vector kernels equal the plain
// one and write nothing outside the row.
TEST_P(KernelTriples, TextRowsOfEveryLength) {
    std::mt19937 rng(8);
    for (int n = 1; n <= 100; ++n)
        for (int start : {0, 1, 5})
            for (bool shadow : {false, true}) {
                const size_t size = 3 * (n + start + 8);
                std::vector<uint8_t> original(size), t(size), cov(n + start + 9);
                for (auto& b : original) b = static_cast<uint8_t>(rng());
                for (auto& b : t) b = static_cast<uint8_t>(rng());
                // Stretches of zero, full and partial coverage.
                for (size_t i = 0; i < cov.size(); ++i) {
                    const unsigned kind = (i / 7 + rng() % 2) % 3;
                    cov[i] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(rng());
                }
                std::vector<uint8_t> want = original, got = original;
                const uint8_t* c = cov.data() + 1 + start;
                rows::textRow(want.data() + 3 * start, t.data() + 3 * start, c, n, shadow);
                rows::kernels().textRow(got.data() + 3 * start, t.data() + 3 * start, c, n, shadow);
                ASSERT_EQ(want, got) << "text row of " << n << " pixels at " << start << " shadow " << shadow;
            }
}

// The glyph run's rule for every (destination, coverage) pair under left
// neighbours of several coverages, with and without the shadow, in colours
// whose channels differ: pixels alternate between the neighbour's coverage
// and the one tested.
TEST_P(KernelTriples, GlyphRunForEveryDestinationAndCoverage) {
    constexpr int n = 512;
    std::vector<uint8_t> d(3 * n), t(3 * n), cov(n + 1), pattern(96);
    auto channel = [](int i, int k) { return k == 0 ? i & 255 : k == 1 ? 255 - (i & 255) : (i * 7) & 255; };
    for (bool shadow : {false, true})
        for (int colour : {0x000000, 0xFFFFFF, 0x80FF01, 0x3C7FFE})
            for (int left : {0, 1, 100, 254, 255})
                for (int c = 0; c < 256; ++c) {
                    for (int k = 0; k < 96; ++k) pattern[k] = static_cast<uint8_t>(colour >> (8 * (k % 3)));
                    cov[0] = static_cast<uint8_t>(c);
                    for (int i = 0; i < n; ++i) {
                        cov[i + 1] = static_cast<uint8_t>(i % 2 ? c : left);
                        for (int k = 0; k < 3; ++k) d[3 * i + k] = static_cast<uint8_t>(channel(i / 2, k));
                    }
                    rows::kernels().glyphRun(d.data(), t.data(), cov.data() + 1, n, pattern.data(), shadow);
                    for (int i = 0; i < n; ++i)
                        for (int k = 0; k < 3; ++k) {
                            const int own = cov[i + 1], before = cov[i], ink = floorDiv(pattern[k] * own);
                            int v = channel(i / 2, k);
                            if (shadow) v = floorDiv(v * (255 - before));
                            v = std::min(255, floorDiv(v * (255 - own)) + ink);
                            if (d[3 * i + k] != v || t[3 * i + k] != ink)
                                FAIL() << "pixel " << i << " channel " << k << " coverage " << own << " left " << before
                                       << " shadow " << shadow << " colour " << colour << ": want " << v << "/" << ink
                                       << ", got " << int(d[3 * i + k]) << "/" << int(t[3 * i + k]);
                        }
                }
}

// Random glyph runs of every length from 1 to 100 pixels at misaligned
// starts, with stretches of clear coverage: the vector kernels equal the
// plain one and write nothing outside the row.
TEST_P(KernelTriples, GlyphRunsOfEveryLength) {
    std::mt19937 rng(12);
    std::vector<uint8_t> pattern(96);
    for (int n = 1; n <= 100; ++n)
        for (int start : {0, 1, 5})
            for (bool shadow : {false, true}) {
                const int colour = static_cast<int>(rng() & 0xFFFFFF);
                for (int k = 0; k < 96; ++k) pattern[k] = static_cast<uint8_t>(colour >> (8 * (k % 3)));
                const size_t size = 3 * (n + start + 8);
                std::vector<uint8_t> original(size), ink(size), cov(n + start + 9);
                for (auto& b : original) b = static_cast<uint8_t>(rng());
                for (auto& b : ink) b = static_cast<uint8_t>(rng());
                for (size_t i = 0; i < cov.size(); ++i) {
                    const unsigned kind = (i / 7 + rng() % 2) % 3;
                    cov[i] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(rng());
                }
                std::vector<uint8_t> want = original, got = original, wantInk = ink, gotInk = ink;
                const uint8_t* c = cov.data() + 1 + start;
                rows::glyphRun(want.data() + 3 * start, wantInk.data() + 3 * start, c, n, pattern.data(), shadow);
                rows::kernels().glyphRun(got.data() + 3 * start, gotInk.data() + 3 * start, c, n, pattern.data(), shadow);
                ASSERT_EQ(want, got) << "glyph run of " << n << " pixels at " << start << " shadow " << shadow;
                ASSERT_EQ(wantInk, gotInk) << "glyph run ink of " << n << " pixels at " << start << " shadow " << shadow;
            }
}

INSTANTIATE_TEST_SUITE_P(Levels, KernelTriples, ::testing::Values("scalar", "ssse3", "avx2"));

}  // namespace
