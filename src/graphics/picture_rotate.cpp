// Rotated, scaled and affine draws: every destination pixel of a box is
// mapped back into the source cell with 16.16 fixed-point stepping (nearest
// sample); a destination pixel that samples the same source pixel as the one
// before it in the row takes that pixel's result.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/picture.h"
#include "graphics/surface_rows.h"

namespace {

// Draws a turned, scaled or sheared cell by walking a destination box and looking up the source
// position of each pixel. The two public draws differ mainly in how they derive the box and the
// inverse matrix; both fill a Source through prepareSource and a Sampling, then pass them to
// runSampling, which picks the sampleBox instance for the combining mode. The loop tests each
// position against the cell, so the box may be larger than the transformed picture.
struct Sampling {
    int X0, X1, Y0, Y1;            // destination box, upper bounds exclusive
    int64_t u0, v0;                // source position at (X0, Y0), 16.16
    int64_t duX, dvX, duY, dvY;    // steps per column and per row
};

// Settled once per draw, so the pixel loop need not look at the picture's modes again. full marks
// an alpha that changes nothing and lets the loop skip a multiplication; a keyIndex of -1 matches
// no palette index.
struct Source {
    const Picture* picture;
    int cellX;                     // first column of the cell
    int cw, h;                     // visible cell width and height
    bool mask;                     // ALPHA: mask half at cw to the right
    bool pal8;
    bool keyed;
    uint8_t key[3];
    int keyIndex;
    int a;                         // 0..255
    bool full;
};

// With d = 100, s = 200 and e = 255, mode 0 gives 200, mode 1 gives 300 capped to 255, and mode 2
// gives -100 raised to 0.
template <int Add>
inline uint8_t combine(int d, int s, int e) {
    if constexpr (Add == 0) return static_cast<uint8_t>(mul(255 - e, d) + mul(e, s));
    else if constexpr (Add == 1) return static_cast<uint8_t>(std::min(255, d + mul(e, s)));
    else return static_cast<uint8_t>(std::max(0, d - mul(e, s)));
}

template <int Add>
void sampleBox(const Source& src, Surface& dst, const Sampling& g) {
    // Limits in 16.16. Without the test against uLimit a neighbouring cell or the mask half would
    // be sampled.
    const int64_t uLimit = int64_t(src.cw) << 16, vLimit = int64_t(src.h) << 16;
    const DibImage& dib = src.picture->surface.dib;
    int64_t rowU = g.u0, rowV = g.v0;
    for (int Y = g.Y0; Y < g.Y1; ++Y, rowU += g.duY, rowV += g.dvY) {
        uint8_t* d = dst.row(Y) + g.X0 * 3;
        int64_t u = rowU, v = rowV;
        int64_t last = -1;
        bool lastDrawn = false;
        for (int X = g.X0; X < g.X1; ++X, u += g.duX, v += g.dvX, d += 3) {
            if (u < 0 || u >= uLimit || v < 0 || v >= vLimit) {
                // Forgets the last sample, so that a later pixel cannot copy from a neighbour that
                // lay outside the cell.
                last = -1;
                continue;
            }
            const int sx = static_cast<int>(u >> 16), sy = static_cast<int>(v >> 16);
            const int64_t id = int64_t(sy) * src.cw + sx;
            if (id == last) {
                if (lastDrawn) std::memcpy(d, d - 3, 3);
                continue;
            }
            last = id;
            lastDrawn = false;
            const uint8_t* r = dib.row(sy);
            const uint8_t* s;
            int e = src.a;
            if (src.pal8) {
                const int index = r[src.cellX + sx];
                if (src.keyed && index == src.keyIndex) continue;
                // The blend below reads s[1] and s[2] from here, so RgbQuad must keep green and
                // red right after blue.
                s = &dib.palette[index].blue;
            } else {
                s = r + (src.cellX + sx) * 3;
                if (src.mask) {
                    const int m = s[src.cw * 3];
                    e = src.full ? 255 - m : mul(255 - m, src.a);
                } else if (src.keyed && s[0] == src.key[0] && s[1] == src.key[1] && s[2] == src.key[2]) {
                    continue;
                }
            }
            d[0] = combine<Add>(d[0], s[0], e);
            d[1] = combine<Add>(d[1], s[1], e);
            d[2] = combine<Add>(d[2], s[2], e);
            lastDrawn = true;
        }
    }
}

void runSampling(const Source& src, Surface& dst, const Sampling& g, int add) {
    if (g.X0 >= g.X1 || g.Y0 >= g.Y1) return;
    if (add == 1) sampleBox<1>(src, dst, g);
    else if (add == 2) sampleBox<2>(src, dst, g);
    else sampleBox<0>(src, dst, g);
}

// Common source set-up; false when the picture cannot be drawn this way.
bool prepareSource(const Picture& s, const Surface& dst, bool asAlpha, Source& out) {
    if (!s.live() || !dst.live() || dst.dib.bitsPerPixel() != 24) return false;
    const DibImage& dib = s.surface.dib;
    const int bpp = dib.bitsPerPixel();
    out.pal8 = bpp == 8 && dib.paletteCount == 256;
    if (bpp != 24 && !out.pal8) return false;
    out.mask = asAlpha || s.transparency == ALPHA;
    if (out.mask && out.pal8) return false;
    const int count = std::max(1, s.cellCount);
    const int span = dib.width / count;
    const int cellIndex = std::clamp(s.cell, 0, count - 1);
    out.picture = &s;
    out.cellX = cellIndex * span;
    out.cw = out.mask ? span / 2 : span;
    out.h = dib.height;
    out.full = s.alpha == -1 || s.alpha >= 255;
    out.a = s.alpha == -1 ? 255 : std::clamp(s.alpha, 0, 255);
    out.keyed = !out.mask && s.transparency != COPY;
    out.keyIndex = -1;
    std::memset(out.key, 0, 3);
    if (out.keyed) {
        // Keys come from the corners of the current cell.
        const int keyX = s.transparency == RIGHTUP ? (cellIndex + 1) * out.cw - 1 : out.cellX;
        const uint8_t* top = dib.row(0);
        if (s.transparency == SELECT) {
            out.keyIndex = s.keyIndex;
            // Palette pictures compare indices, so they stay keyed whatever selectKey returns for
            // the colour.
            out.keyed = rows::selectKey(s, out.key) || out.pal8;
        } else if (out.pal8) {
            out.keyIndex = top[keyX];
        } else {
            std::memcpy(out.key, top + keyX * 3, 3);
        }
    }
    return out.cw > 0 && out.h > 0;
}

// Turns a position or step into 16.16: 0.5 becomes 32768, a step at which two destination pixels
// share one source pixel. The cast drops the remainder towards zero.
int64_t fixed(double value) { return static_cast<int64_t>(value * 65536); }

}  // namespace

void Picture::drawRotated(Surface& destination, int centreX, int centreY, int xScalePercent,
                          int yScalePercent, int angleDegrees, int add) {
    Source src;
    if (xScalePercent == 0 || yScalePercent == 0) return;
    if (!prepareSource(*this, destination, false, src)) return;
    // The turn is taken in (-180, 180] so that angles 360 apart (-30 and 330)
    // give the same sine and cosine to the last bit, hence the same picture.
    int turn = angleDegrees % 360;
    if (turn > 180) turn -= 360;
    else if (turn <= -180) turn += 360;
    const double theta = -turn * 0.017453292519943278;
    const double c = std::cos(theta), s = std::sin(theta);
    // These are steps of the inverse map, so the scale divides: 200 percent halves them. At 100
    // the division is left out and c is used without further rounding.
    const double Q = xScalePercent == 100 ? c : c * 100 / xScalePercent;
    const double P = xScalePercent == 100 ? s : s * 100 / xScalePercent;
    const double R = yScalePercent == 100 ? -s : -s * 100 / yScalePercent;
    const double O = yScalePercent == 100 ? c : c * 100 / yScalePercent;
    const double sh = double(int64_t(yScalePercent) * src.h) * 0.01;
    const double sw = double(int64_t(xScalePercent) * src.cw) * 0.01;
    // Half the diagonal of the scaled cell, which holds it at any angle: 300 by 400 gives 250.
    // Squaring drops the sign of a negative, mirroring scale.
    const int64_t radius = static_cast<int64_t>(std::sqrt(sh * sh + sw * sw) * 0.5);

    Sampling g;
    g.X0 = static_cast<int>(std::max<int64_t>(0, centreX - radius));
    g.X1 = static_cast<int>(std::min<int64_t>(destination.width(), centreX + radius));
    g.Y0 = static_cast<int>(std::max<int64_t>(0, centreY - radius));
    g.Y1 = static_cast<int>(std::min<int64_t>(destination.height(), centreY + radius));
    const int64_t dx = int64_t{g.X0} - centreX, dy = int64_t{g.Y0} - centreY;
    // Measured from the box corner after it was cut to the destination, so a box cut at the left
    // still starts at the right source position.
    g.u0 = fixed(src.cw / 2 + Q * dx + P * dy);
    g.v0 = fixed(src.h / 2 + R * dx + O * dy);
    g.duX = fixed(Q);
    g.dvX = fixed(R);
    g.duY = fixed(P);
    g.dvY = fixed(O);
    runSampling(src, destination, g, add);
}

void Picture::drawAffine(Surface& destination, int centreX, int centreY, int m00, int m01,
                         int m10, int m11) {
    if (!live()) return;
    Source src;
    const bool drawable = prepareSource(*this, destination, true, src);
    // Set after the live check but before the other exits, so a live picture becomes ALPHA even
    // when nothing is drawn.
    transparency = ALPHA;
    if (!drawable) return;
    const double det = double(int64_t(m00) * m11 - int64_t(m01) * m10) * 0.000001;
    // A matrix this close to singular has no usable inverse; the divisions below would be by
    // nearly 0.
    if (std::fabs(det) < 0.001) return;
    const int64_t cw = src.cw, h = src.h;
    // Half the extent of the transformed cell: thousandths times two gives the 2000. cw = 100 with
    // m00 = 1500 contributes 75; the 2 spare pixels cover the truncated divisions.
    const int64_t halfX = std::llabs(cw * m00 / 2000) + std::llabs(h * m01 / 2000) + 2;
    const int64_t halfY = std::llabs(cw * m10 / 2000) + std::llabs(h * m11 / 2000) + 2;
    // Inverse of a map whose screen y runs downwards: X = m00 x - m01 y, Y = m11 y - m10 x. That
    // is why the off-diagonal terms enter without a minus sign.
    const double K1 = m11 * 0.001 / det, K2 = m01 * 0.001 / det;
    const double K3 = m10 * 0.001 / det, K4 = m00 * 0.001 / det;

    Sampling g;
    g.X0 = static_cast<int>(std::max<int64_t>(0, centreX - halfX));
    g.X1 = static_cast<int>(std::min<int64_t>(destination.width(), centreX + halfX));
    g.Y0 = static_cast<int>(std::max<int64_t>(0, centreY - halfY));
    g.Y1 = static_cast<int>(std::min<int64_t>(destination.height(), centreY + halfY));
    const int64_t dx = int64_t{g.X0} - centreX, dy = int64_t{g.Y0} - centreY;
    g.u0 = fixed(src.cw / 2 + K1 * dx + K2 * dy);
    g.v0 = fixed(src.h / 2 + K3 * dx + K4 * dy);
    g.duX = fixed(K1);
    g.dvX = fixed(K3);
    g.duY = fixed(K2);
    g.dvY = fixed(K4);
    runSampling(src, destination, g, 0);
}
