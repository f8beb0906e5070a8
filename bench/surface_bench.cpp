// Speed of the flat draw on a full 640 x 480 screen in each mode, at each
// vector level, next to two memcpy baselines and (when the library is
// installed) pixman's nearest composite on the same pictures:
//   x memcpy   memcpy of the destination's bytes (640 x 480 x 3);
//   x traffic  memcpy moving as many bytes as the draw reads plus writes
//              (a memcpy of N bytes reads N and writes N).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>
#include <memory>

#include "app/engine.h"
#include "bench_timing.h"
#include "core/engine_state.h"
#include "graphics/picture.h"
#include "graphics/surface_rows.h"
#include "platform/platform.h"

namespace {

constexpr int W = 640, H = 480;

// Best time of many short rounds for each function, in milliseconds per call
// (the minimum is the figure least disturbed by other work on the machine).
// The rounds of the functions alternate, so that a draw and its baselines are
// timed under the same conditions.
std::vector<double> timeAll(const std::vector<std::function<void()>>& fs) {
    std::vector<double> best(fs.size(), 1e9);
    for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < fs.size(); ++i) {
            int calls = 0;
            const double start = bench::nowMs();
            double elapsed = 0;
            do {
                fs[i]();
                ++calls;
                elapsed = bench::nowMs() - start;
            } while (elapsed < 8);
            best[i] = std::min(best[i], elapsed / calls);
        }
    }
    return best;
}

void randomBytes(uint8_t* p, size_t n, std::mt19937& rng) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng());
}

// pixman through its public C interface, if the shared library is present.
struct Pixman {
    using Image = void;
    Image* (*createBits)(uint32_t, int, int, uint32_t*, int) = nullptr;
    void (*composite)(int, Image*, Image*, Image*, int32_t, int32_t, int32_t, int32_t, int32_t,
                      int32_t, int32_t, int32_t) = nullptr;
    int (*unref)(Image*) = nullptr;
    static constexpr uint32_t kR8G8B8 = 0x18020888, kA8 = 0x08018000;
    static constexpr int kOpOver = 3;
    bool load() {
        void* lib = plat::loadLibrary("libpixman-1.so.0");
        if (!lib) return false;
        createBits = reinterpret_cast<decltype(createBits)>(plat::findSymbol(lib, "pixman_image_create_bits"));
        composite = reinterpret_cast<decltype(composite)>(plat::findSymbol(lib, "pixman_image_composite32"));
        unref = reinterpret_cast<decltype(unref)>(plat::findSymbol(lib, "pixman_image_unref"));
        return createBits && composite && unref;
    }
};

}  // namespace

int main() {
    auto engine = std::make_unique<Engine>();
    coreProcess().screenWidth = W, coreProcess().screenHeight = H;
    std::mt19937 rng(5);
    Surface screen;
    Picture picture, masked, sprite, keyed, pal;
    screen.create(W, H, 24);
    picture.create(W, H, 24);
    masked.create(2 * W, H, 24);
    sprite.create(2 * W, H, 24);
    keyed.create(W, H, 24);
    pal.create(W, H, 8);
    randomBytes(screen.dib.bits, screen.dib.imageSize, rng);
    randomBytes(picture.surface.dib.bits, picture.surface.dib.imageSize, rng);
    randomBytes(masked.surface.dib.bits, masked.surface.dib.imageSize, rng);
    randomBytes(pal.surface.dib.bits, pal.surface.dib.imageSize, rng);
    randomBytes(&pal.surface.dib.palette[0].blue, 256 * 4, rng);
    // A sprite: solid inside an ellipse, clear outside, with a soft rim.
    std::memcpy(sprite.surface.dib.bits, masked.surface.dib.bits, masked.surface.dib.imageSize);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double dx = (x - W / 2.0) / (W / 2.0), dy = (y - H / 2.0) / (H / 2.0), r = dx * dx + dy * dy;
            const int m = r < 0.9 ? 0 : r < 1.0 ? int((r - 0.9) * 2550) : 255;
            std::memset(sprite.surface.row(y) + (W + x) * 3, m, 3);
        }
    sprite.transparency = ALPHA;
    // A keyed picture with a quarter of its pixels equal to the key.
    std::memcpy(keyed.surface.dib.bits, picture.surface.dib.bits, picture.surface.dib.imageSize);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (rng() % 4 == 0) std::memcpy(keyed.surface.row(y) + x * 3, keyed.surface.row(0), 3);
    masked.transparency = ALPHA;
    keyed.transparency = LEFTUP;
    pal.transparency = COPY;

    std::vector<uint8_t> copyTarget(screen.dib.imageSize);
    const std::function<void()> copyRows = [&] {
        for (int y = 0; y < H; ++y) std::memcpy(copyTarget.data() + y * W * 3, picture.surface.row(y), W * 3);
    };
    const double memcpyMs = bench::timeIt(copyRows);

    // pixman: the same ALPHA work as OVER of an opaque source through an a8 mask.
    Pixman px;
    double pixmanAlphaMs = 0, pixmanCopyMs = 0;
    if (px.load()) {
        std::vector<uint32_t> src(W * H * 3 / 4), dst(W * H * 3 / 4), mask(W * H / 4), half(W * H / 4);
        std::memcpy(src.data(), picture.surface.dib.bits, W * H * 3);
        std::memcpy(dst.data(), screen.dib.bits, W * H * 3);
        auto* m8 = reinterpret_cast<uint8_t*>(mask.data());
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) m8[y * W + x] = static_cast<uint8_t>(255 - masked.surface.row(y)[(W + x) * 3]);
        std::memset(half.data(), 128, W * H);
        auto* s = px.createBits(Pixman::kR8G8B8, W, H, src.data(), W * 3);
        auto* d = px.createBits(Pixman::kR8G8B8, W, H, dst.data(), W * 3);
        auto* m = px.createBits(Pixman::kA8, W, H, mask.data(), W);
        auto* h = px.createBits(Pixman::kA8, W, H, half.data(), W);
        pixmanAlphaMs = bench::timeIt([&] { px.composite(Pixman::kOpOver, s, m, d, 0, 0, 0, 0, 0, 0, W, H); });
        pixmanCopyMs = bench::timeIt([&] { px.composite(Pixman::kOpOver, s, h, d, 0, 0, 0, 0, 0, 0, W, H); });
        px.unref(s), px.unref(d), px.unref(m), px.unref(h);
    }

    // traffic: bytes read plus bytes written, in destination sizes (COPY reads
    // the source and writes; blends also read the destination; ALPHA reads
    // the mask as well; 8-bit pictures read one byte per pixel).
    struct Mode {
        const char* name;
        Picture* source;
        int alpha, textImage;
        double pixmanMs;
        int trafficThirds;
    };
    const Mode modes[] = {
        {"COPY", &picture, -1, 0, 0, 6},
        {"COPY alpha 128", &picture, 128, 0, pixmanCopyMs, 9},
        {"ALPHA", &masked, -1, 0, pixmanAlphaMs, 12},
        {"ALPHA sprite", &sprite, -1, 0, 0, 12},
        {"ALPHA alpha 128", &masked, 128, 0, 0, 12},
        {"ALPHA textImage", &masked, -1, 1, 0, 12},
        {"LEFTUP", &keyed, -1, 0, 0, 9},
        {"LEFTUP alpha 128", &keyed, 128, 0, 0, 9},
        {"8-bit COPY", &pal, -1, 0, 0, 4},
    };
    // memcpy of (traffic / 2) destination sizes, by traffic in thirds.
    std::vector<uint8_t> from(size_t(W) * H * 6), to(from.size());
    randomBytes(from.data(), from.size(), rng);
    auto copyTraffic = [&](int thirds) -> std::function<void()> {
        const size_t bytes = size_t(W) * H * 3 * thirds / 6;
        return [&, bytes] { std::memcpy(to.data(), from.data(), bytes); };
    };
    const std::vector<double> trafficMs = timeAll({copyTraffic(6), copyTraffic(9), copyTraffic(12)});

    std::printf("flat draw, %dx%d, 24-bit destination; this processor uses the %s kernels\n", W, H,
                rows::level());
    std::printf("memcpy of the destination's bytes: %.3f ms, %.0f MPixel/s\n", memcpyMs, W * H / memcpyMs / 1000);
    std::printf("memcpy of the traffic of COPY / blends / ALPHA: %.3f / %.3f / %.3f ms\n", trafficMs[0],
                trafficMs[1], trafficMs[2]);
    std::printf("(the ratios below use baselines timed alternately with each draw)\n");
    if (pixmanAlphaMs > 0)
        std::printf("pixman OVER r8g8b8 through a8 mask: %.3f ms (per-pixel mask), %.3f ms (mask 128)\n",
                    pixmanAlphaMs, pixmanCopyMs);
    else
        std::printf("pixman: libpixman-1.so.0 not found, no comparison\n");
    for (const char* level : {"scalar", "ssse3", "avx2"}) {
        if (!rows::selectLevel(level)) continue;
        std::printf("\n[%s]\n%-18s %9s %11s %10s %10s %10s\n", level, "mode", "ms", "MPixel/s", "x memcpy",
                    "x traffic", "x pixman");
        for (const Mode& m : modes) {
            m.source->alpha = m.alpha;
            m.source->textImage = m.textImage;
            const std::vector<double> t =
                timeAll({[&] { m.source->draw(screen, 0, 0); }, copyRows, copyTraffic(m.trafficThirds)});
            const double ms = t[0];
            std::printf("%-18s %9.3f %11.0f %10.2f %10.2f", m.name, ms, W * H / ms / 1000, ms / t[1], ms / t[2]);
            if (m.pixmanMs > 0) std::printf(" %10.2f", ms / m.pixmanMs);
            std::printf("\n");
        }
        for (int angle : {0, 30}) {
            masked.alpha = -1;
            const double ms = bench::timeIt([&] { masked.drawRotated(screen, W / 2, H / 2, 100, 100, angle, 0); });
            std::printf("%-15s%3d %9.3f %11.0f %10.2f\n", "rotated ALPHA", angle, ms, W * H / ms / 1000,
                        ms / memcpyMs);
        }
    }
    rows::selectLevel("auto");
    return 0;
}
