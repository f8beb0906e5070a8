// Cost of one cross-fade frame (kind 10) and one soft mask wipe frame (kind
// 18) on a full 640 x 480 screen, next to memcpy of a screen in the same run.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <vector>
#include <memory>

#include "app/engine.h"
#include "bench_timing.h"
#include "core/engine_state.h"
#include "graphics/surface.h"
#include "graphics/transition.h"

namespace {

using bench::timeIt;

constexpr int W = 640, H = 480;

void randomFill(Surface& s, std::mt19937& rng) {
    s.create(W, H, 24);
    for (int i = 0; i < s.dib.imageSize; ++i) s.dib.bits[i] = static_cast<uint8_t>(rng());
}

}  // namespace

int main() {
    auto engine = std::make_unique<Engine>();
    coreProcess().screenWidth = W;
    coreProcess().screenHeight = H;
    std::mt19937 rng(7);
    Surface work, next, old, display, mask;
    randomFill(work, rng);
    randomFill(next, rng);
    randomFill(old, rng);
    randomFill(display, rng);
    mask.create(W, H, 24);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) std::memset(mask.row(y) + x * 3, (x + y) * 255 / (W + H), 3);
    const ClipRect all{0, 0, W - 1, H - 1};
    std::vector<uint8_t> copy(display.dib.imageSize);

    const double memcpyMs = timeIt([&] {
        std::memcpy(copy.data(), next.dib.bits, copy.size());
        asm volatile("" ::"r"(copy.data()) : "memory");
    }, 60);
    int level = 1, parity = 0;
    const double fadeMs = timeIt([&] {
        crossFadeFrame(work, next, old, all, level, parity);
        parity ^= 1;
        level = level % 254 + 1;
    }, 60);
    // Level 256: the soft edge lies across the middle of the mask ramp.
    const double softMs = timeIt([&] { softMaskFrame(display, next, old, mask, all, 256); }, 60);

    std::printf("screen memcpy        %8.3f ms\n", memcpyMs);
    std::printf("cross-fade frame     %8.3f ms  %5.2fx memcpy (target <= 2x)\n", fadeMs, fadeMs / memcpyMs);
    std::printf("soft mask wipe frame %8.3f ms  %5.2fx memcpy\n", softMs, softMs / memcpyMs);
    return 0;
}
