// What the window pays per present of a 640 x 480 picture, in milliseconds:
//   whole scalar      every pixel converted one at a time (the old present)
//   whole rows        every row through the vector row converter
//   find 32x32        comparing with the kept picture and finding a cursor-
//                     sized change, then converting just that rectangle
//   find unchanged    the same when nothing changed (no upload follows)
//   memcpy            a copy of the picture's bytes, for scale
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "platform/sdl/changed_rows.h"

int main() {
    constexpr int W = 640, H = 480, stride = W * 3;
    std::vector<uint8_t> picture(static_cast<size_t>(stride) * H), copy(picture.size());
    std::mt19937 random(1);
    for (uint8_t& b : picture) b = static_cast<uint8_t>(random());
    std::vector<uint32_t> texture(static_cast<size_t>(W) * H);
    const plat::PictureView view{picture.data(), W, H, stride};

    const double scalar = bench::timeIt([&] {
        for (int y = 0; y < H; ++y)
            plat::bgrToXrgbRowScalar(&picture[static_cast<size_t>(H - 1 - y) * stride], &texture[static_cast<size_t>(y) * W], W);
    });
    const double rows = bench::timeIt([&] {
        for (int y = 0; y < H; ++y)
            plat::bgrToXrgbRow(&picture[static_cast<size_t>(H - 1 - y) * stride], &texture[static_cast<size_t>(y) * W], W);
    });
    plat::ChangedRows changed;
    changed.update(view);
    int flip = 0;
    const double small = bench::timeIt([&] {
        // A 32 x 32 cursor cell changes.
        flip ^= 1;
        for (int y = 400; y < 432; ++y) std::memset(&picture[static_cast<size_t>(y) * stride + 500 * 3], flip ? 0x40 : 0x80, 32 * 3);
        for (const plat::ChangedRect& r : changed.update(view))
            for (int y = r.y; y < r.y + r.h; ++y)
                plat::bgrToXrgbRow(&picture[static_cast<size_t>(H - 1 - y) * stride + r.x * 3], &texture[static_cast<size_t>(y) * W + r.x], r.w);
    });
    const double none = bench::timeIt([&] { changed.update(view); });
    const double copyMs = bench::timeIt([&] { std::memcpy(copy.data(), picture.data(), picture.size()); });
    std::printf("whole scalar    %.4f ms\nwhole rows      %.4f ms\nfind 32x32      %.4f ms\nfind unchanged  %.4f ms\nmemcpy          %.4f ms\n",
                scalar, rows, small, none, copyMs);
    return 0;
}
