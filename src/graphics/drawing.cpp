// The offscreen drawing state, the window's picture and the half-tone stretch.
#include "graphics/drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/screen.h"

DrawingState drawing;

void DrawingState::reset() {
    screenshot.reset();
    windowChips.clear();
    windowCanvas.reset();
    canvasFrame = UINT64_MAX;
}

bool isWindowChip(int32_t n) {
    return std::find(drawing.windowChips.begin(), drawing.windowChips.end(), n) !=
           drawing.windowChips.end();
}

namespace {

bool screenSized24(const Surface& s) {
    return s.live() && s.dib.bitsPerPixel() == 24 && s.width() == screenWidth &&
           s.height() == screenHeight;
}

void copyPicture(Surface& to, const Surface& from) {
    if (!screenSized24(to)) to.create(screenWidth, screenHeight, 24);
    if (screenSized24(from) && screenSized24(to)) {
        std::memcpy(to.dib.bits, from.dib.bits, static_cast<size_t>(from.dib.imageSize));
    } else {
        to.fillRect(0, 0, screenWidth, screenHeight, 0);
        to.blitFrom(0, 0, screenWidth, screenHeight, &from, 0, 0);
    }
}

bool canvasCurrent() {
    return drawing.canvasFrame == plat::presentedFrames() && screenSized24(drawing.windowCanvas);
}

}  // namespace

// Whatever was presented since the canvas was taken came from the display
// surface, which no drawing command has touched since: it is what the
// window shows.
void keepWindowPicture() {
    if (canvasCurrent()) return;
    copyPicture(drawing.windowCanvas, screen.display);
    drawing.canvasFrame = plat::presentedFrames();
}

const Surface& windowPicture() { return canvasCurrent() ? drawing.windowCanvas : screen.display; }

Surface& windowCanvas() {
    keepWindowPicture();
    return drawing.windowCanvas;
}

void showWindowCanvas() {
    plat::present(drawing.windowCanvas.view());
    drawing.canvasFrame = plat::presentedFrames();
}

namespace {

// One destination column (or row) of a stretch: source indices and the
// overlap of each with the destination pixel, in units of 1 / (destination
// length) source pixels; the weights of one destination pixel sum to the
// source length.
struct Span {
    int first = 0;       // index into the weights
    int count = 0;
};
struct Axis {
    std::vector<Span> spans;
    std::vector<int> sources;
    std::vector<int64_t> weights;
};

Axis makeAxis(int sourceStart, int sourceLength, int destLength) {
    Axis a;
    a.spans.resize(destLength);
    for (int i = 0; i < destLength; ++i) {
        const int64_t lo = int64_t(i) * sourceLength, hi = int64_t(i + 1) * sourceLength;
        a.spans[i].first = static_cast<int>(a.sources.size());
        for (int64_t k = lo / destLength; k * destLength < hi; ++k) {
            int64_t w = std::min((k + 1) * destLength, hi) - std::max(k * destLength, lo);
            if (w <= 0) continue;
            a.sources.push_back(static_cast<int>(sourceStart + k));
            a.weights.push_back(w);
        }
        a.spans[i].count = static_cast<int>(a.sources.size()) - a.spans[i].first;
    }
    return a;
}

}  // namespace

void stretchAreaAverage(Surface& destination, int dx, int dy, int dw, int dh, const Surface& source,
                        int sx, int sy, int sw, int sh) {
    if (!destination.live() || destination.dib.bitsPerPixel() != 24 || !source.live()) return;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    // Destination pixels inside the destination.
    const int x0 = std::max(dx, 0), x1 = static_cast<int>(std::min<int64_t>(int64_t(dx) + dw, destination.width()));
    const int y0 = std::max(dy, 0), y1 = static_cast<int>(std::min<int64_t>(int64_t(dy) + dh, destination.height()));
    if (x0 >= x1 || y0 >= y1) return;

    const Surface* src = &source;
    Surface converted;
    if (source.dib.bitsPerPixel() != 24) {
        if (!converted.create(source.width(), source.height(), 24)) return;
        converted.blitFrom(0, 0, source.width(), source.height(), &source, 0, 0);
        src = &converted;
    }
    const Axis cols = makeAxis(sx, sw, dw), rowsAxis = makeAxis(sy, sh, dh);
    const uint64_t total = uint64_t(sw) * uint64_t(sh);
    const int n = x1 - x0;
    std::vector<uint64_t> sum(static_cast<size_t>(n) * 3);
    std::vector<uint64_t> line(static_cast<size_t>(n) * 3);
    for (int y = y0; y < y1; ++y) {
        std::fill(sum.begin(), sum.end(), 0);
        const Span& rs = rowsAxis.spans[y - dy];
        for (int r = rs.first; r < rs.first + rs.count; ++r) {
            const int sy2 = rowsAxis.sources[r];
            if (sy2 < 0 || sy2 >= src->height()) continue;   // black
            const uint8_t* sr = src->row(sy2);
            const uint64_t wy = static_cast<uint64_t>(rowsAxis.weights[r]);
            for (int x = x0; x < x1; ++x) {
                const Span& cs = cols.spans[x - dx];
                uint64_t b = 0, g = 0, rd = 0;
                for (int c = cs.first; c < cs.first + cs.count; ++c) {
                    const int sx2 = cols.sources[c];
                    if (sx2 < 0 || sx2 >= src->width()) continue;
                    const uint8_t* p = sr + sx2 * 3;
                    const uint64_t wx = static_cast<uint64_t>(cols.weights[c]);
                    b += wx * p[0], g += wx * p[1], rd += wx * p[2];
                }
                uint64_t* s = sum.data() + (x - x0) * 3;
                s[0] += b * wy, s[1] += g * wy, s[2] += rd * wy;
            }
        }
        uint8_t* d = destination.row(y) + x0 * 3;
        for (int i = 0; i < n * 3; ++i) d[i] = static_cast<uint8_t>((sum[i] + total / 2) / total);
    }
}

void bendPanorama(Surface& picture) {
    if (!screenSized24(picture)) return;
    const int w = screenWidth, h = screenHeight;
    Surface original;
    copyPicture(original, picture);
    for (int x = 0; x < w; ++x) {
        const double c = std::cos((x - w / 2) * 3.14 / w);
        const int y0 = std::abs(static_cast<int>(w * (1 - c) / 24));
        const int rows = h - 2 * y0;
        if (y0 == 0 || rows < 1) continue;
        stretchAreaAverage(picture, x, 0, 1, h, original, x, y0, 1, rows);
    }
}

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
