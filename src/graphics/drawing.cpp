// The offscreen drawing state, the window's picture and the half-tone stretch.
#include "graphics/drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"



bool isWindowChip(int32_t n) {
    return std::find(graphicsSession().drawing.windowChips.begin(), graphicsSession().drawing.windowChips.end(), n) !=
           graphicsSession().drawing.windowChips.end();
}

namespace {

// The layout shared by the display copies here: two surfaces that pass have equal row sizes, so
// their bits can be copied as one block.
bool screenSized24(const Surface& s) {
    return s.live() && s.dib.bitsPerPixel() == 24 && s.width() == coreProcess().screenWidth &&
           s.height() == coreProcess().screenHeight;
}

void copyPicture(Surface& to, const Surface& from) {
    if (!screenSized24(to)) to.create(coreProcess().screenWidth, coreProcess().screenHeight, 24);
    if (screenSized24(from) && screenSized24(to)) {
        std::memcpy(to.dib.bits, from.dib.bits, static_cast<size_t>(from.dib.imageSize));
    } else {
        // Cleared first, so that parts a smaller source does not cover come out black and not as
        // leftovers of the previous picture.
        to.fillRect(0, 0, coreProcess().screenWidth, coreProcess().screenHeight, 0);
        to.blitFrom(0, 0, coreProcess().screenWidth, coreProcess().screenHeight, &from, 0, 0);
    }
}

// Nothing has to invalidate the canvas: any present moves the frame count away from canvasFrame,
// and a changed screen size fails the second test. The initial UINT64_MAX stands for no canvas
// yet.
bool canvasCurrent() {
    return graphicsSession().drawing.canvasFrame == plat::presentedFrames() && screenSized24(graphicsSession().drawing.windowCanvas);
}

}  // namespace

// Whatever was presented since the canvas was taken came from the display
// surface, which no drawing command has touched since: it is what the
// window shows.
void keepWindowPicture() {
    // Of several drawing commands between two presents, only the first may copy. A later copy
    // would take the half-drawn display for what the window shows.
    if (canvasCurrent()) return;
    copyPicture(graphicsSession().drawing.windowCanvas, graphicsSession().screen.display);
    graphicsSession().drawing.canvasFrame = plat::presentedFrames();
}

bool windowShowsCanvas() { return canvasCurrent(); }

const Surface& windowPicture() { return canvasCurrent() ? graphicsSession().drawing.windowCanvas : graphicsSession().screen.display; }

// The reference stays tied to the one canvas in the session; draw into it and call
// showWindowCanvas before anything else presents.
Surface& windowCanvas() {
    keepWindowPicture();
    return graphicsSession().drawing.windowCanvas;
}

void showWindowCanvas() {
    plat::present(graphicsSession().drawing.windowCanvas.view());
    // Read again after the present, which has just moved the count on; with the old value the
    // canvas would count as stale while it is on screen.
    graphicsSession().drawing.canvasFrame = plat::presentedFrames();
}

namespace {

// Source rectangles are limited to this length, so that every sum of a
// stretch fits in 64 bits.
constexpr int kMaxStretchSource = 65535;

// The source pixels under destination pixels [first, last) of one axis and
// the overlap of each, in units of 1 / destLength source pixels; the weights
// of a destination pixel sum to sourceLength. Source pixels outside
// [0, limit) are black and left out.
struct Axis {
    std::vector<int> begin;    // per destination pixel, into sources and weights; one more at the end
    std::vector<int> sources;
    std::vector<uint64_t> weights;
};

// Works in units where a source pixel is destLength long and a destination pixel sourceLength
// long, so all overlaps are whole numbers. Shrinking 3 pixels to 2: destination 0 spans 0 to 3 and
// takes source 0 with weight 2 and source 1 with weight 1; destination 1 spans 3 to 6 and takes
// source 1 with weight 1 and source 2 with weight 2.
Axis makeAxis(int64_t sourceStart, int64_t sourceLength, int64_t destLength, int first, int last,
              int limit) {
    Axis a;
    for (int64_t i = first; i < last; ++i) {
        a.begin.push_back(static_cast<int>(a.sources.size()));
        const int64_t lo = i * sourceLength, hi = (i + 1) * sourceLength;
        // k counts from sourceStart, so this bound and the next keep sourceStart + k within [0,
        // limit).
        const int64_t k0 = std::max(lo / destLength, -sourceStart);
        // hi is exclusive. Without the - 1, a span that ends exactly on a pixel border would pull
        // in a neighbour of weight 0.
        const int64_t k1 = std::min((hi - 1) / destLength, limit - 1 - sourceStart);
        for (int64_t k = k0; k <= k1; ++k) {
            const int64_t w = std::min((k + 1) * destLength, hi) - std::max(k * destLength, lo);
            a.sources.push_back(static_cast<int>(sourceStart + k));
            a.weights.push_back(static_cast<uint64_t>(w));
        }
    }
    a.begin.push_back(static_cast<int>(a.sources.size()));
    return a;
}

}  // namespace

// The overlap area is the product of a column weight and a row weight, so the two axes are
// prepared once and combined per pixel. Source and destination must not share pixels, as finished
// rows are written while later ones are still being read.
void stretchAreaAverage(Surface& destination, int dx, int dy, int dw, int dh, const Surface& source,
                        int sx, int sy, int sw, int sh) {
    if (!destination.live() || destination.dib.bitsPerPixel() != 24 || !source.live()) return;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || sw > kMaxStretchSource || sh > kMaxStretchSource)
        return;
    // Destination pixels inside the destination.
    const int x0 = std::max(dx, 0), x1 = static_cast<int>(std::min<int64_t>(int64_t(dx) + dw, destination.width()));
    const int y0 = std::max(dy, 0), y1 = static_cast<int>(std::min<int64_t>(int64_t(dy) + dh, destination.height()));
    if (x0 >= x1 || y0 >= y1) return;

    const Surface* src = &source;
    Surface converted;
    // The loops below step through 3 bytes per pixel, so other depths are converted first.
    if (source.dib.bitsPerPixel() != 24) {
        if (!converted.create(source.width(), source.height(), 24)) return;
        converted.blitFrom(0, 0, source.width(), source.height(), &source, 0, 0);
        src = &converted;
    }
    const Axis cols = makeAxis(sx, sw, dw, x0 - dx, x1 - dx, src->width());
    const Axis rows = makeAxis(sy, sh, dh, y0 - dy, y1 - dy, src->height());
    // Column weights sum to sw and row weights to sh, hence this divisor for a full pixel. Outside
    // pixels add nothing to the sum but still count here, which is what makes them black.
    // Averaging 10 and 21 into one pixel gives (31 + 1) / 2 = 16.
    const uint64_t total = uint64_t(sw) * uint64_t(sh);
    const int n = x1 - x0;
    std::vector<uint64_t> sum(static_cast<size_t>(n) * 3);
    for (int y = y0; y < y1; ++y) {
        std::fill(sum.begin(), sum.end(), 0);
        for (int r = rows.begin[y - y0]; r < rows.begin[y - y0 + 1]; ++r) {
            const uint8_t* sr = src->row(rows.sources[r]);
            const uint64_t wy = rows.weights[r];
            for (int i = 0; i < n; ++i) {
                uint64_t b = 0, g = 0, rd = 0;
                for (int c = cols.begin[i]; c < cols.begin[i + 1]; ++c) {
                    const uint8_t* p = sr + cols.sources[c] * 3;
                    const uint64_t wx = cols.weights[c];
                    b += wx * p[0], g += wx * p[1], rd += wx * p[2];
                }
                uint64_t* s = sum.data() + i * 3;
                s[0] += b * wy, s[1] += g * wy, s[2] += rd * wy;
            }
        }
        uint8_t* d = destination.row(y) + x0 * 3;
        for (int i = 0; i < n * 3; ++i) d[i] = static_cast<uint8_t>((sum[i] + total / 2) / total);
    }
}

// Each column loses y0 rows at the top and bottom and the rest is stretched to full height, more
// so towards the sides. On a 640 x 480 screen column 0 has a cosine near 0, so y0 = 26 and 428
// rows fill 480; the middle column has y0 = 0.
void bendPanorama(Surface& picture) {
    if (!screenSized24(picture)) return;
    const int w = coreProcess().screenWidth, h = coreProcess().screenHeight;
    Surface original;
    // The stretch overwrites the picture column by column, so it has to read from an untouched
    // copy.
    copyPicture(original, picture);
    for (int x = 0; x < w; ++x) {
        const double c = std::cos((x - w / 2) * 3.14 / w);
        const int y0 = std::abs(static_cast<int>(w * (1 - c) / 24));
        const int rows = h - 2 * y0;
        // With y0 = 0 the column is already right; with no rows left there is nothing to stretch.
        if (y0 == 0 || rows < 1) continue;
        stretchAreaAverage(picture, x, 0, 1, h, original, x, y0, 1, rows);
    }
}

// Splits the name at both kinds of slash and compares whole components, so "a/../b" is refused
// while "a..b" passes. The last component ends at the end of the name, so "a/.." is refused too.
bool writableName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}
