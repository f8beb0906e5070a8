// Arithmetic on coordinates and sizes that come from scripts, game files or
// the player. Any 32-bit value may arrive, so sums, differences and products
// are formed in 64 bits and saturated to the int range: an extreme position
// ends up far off the screen instead of wrapping round onto it. Stored values
// stay as given; only what is computed from them goes through these.
#pragma once

#include <cstdint>
#include <limits>

namespace coords {

constexpr int64_t kIntMin = std::numeric_limits<int>::min();
constexpr int64_t kIntMax = std::numeric_limits<int>::max();

// v saturated into the int range.
constexpr int sat(int64_t v) {
    return static_cast<int>(v < kIntMin ? kIntMin : v > kIntMax ? kIntMax : v);
}

constexpr int add(int a, int64_t b) { return sat(int64_t{a} + b); }
constexpr int add(int a, int b, int c) { return sat(int64_t{a} + b + c); }
constexpr int sub(int a, int64_t b) { return sat(int64_t{a} - b); }
constexpr int mul(int a, int b) { return sat(int64_t{a} * b); }
constexpr int neg(int a) { return sat(-int64_t{a}); }

// The last position of a span of `length` starting at `start`:
// start + length - 1.
constexpr int last(int start, int length) { return sat(int64_t{start} + length - 1); }

// a / 2 of a sum or difference without overflow.
constexpr int mid(int a, int b) { return sat((int64_t{a} + b) / 2); }

}  // namespace coords
