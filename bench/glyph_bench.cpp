// Speed of drawing a full 23 x 16 page of glyphs without delay (screen
// buffer, text layer and coverage map), on first use of each character and
// from the coverage cache, next to a memcpy of one 640 x 480 x 24 screen.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>
#include <memory>

#include "app/engine.h"
#include "bench_timing.h"
#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "text/glyph.h"
#include "text/text_state.h"
#include "text/text_window.h"

namespace {

using bench::timeIt;

// 368 distinct characters of the first GB2312 level, row by row.
std::vector<std::string> pageCharacters() {
    std::vector<std::string> cells;
    for (int lead = 0xB0; cells.size() < 23 * 16; ++lead)
        for (int trail = 0xA1; trail <= 0xFE && cells.size() < 23 * 16; ++trail)
            cells.push_back(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    return cells;
}

}  // namespace

int main() {
    auto engine = std::make_unique<Engine>();
    coreProcess().screenWidth = 640, coreProcess().screenHeight = 480;
    createScreenSurfaces();
    resetWindowLayer();
    const std::vector<std::string> cells = pageCharacters();
    const TextWindow& w = textRun().textWindow;

    auto drawPage = [&] {
        GlyphFont font = pageGlyphFont();
        for (int i = 0; i < 23 * 16; ++i) {
            const int x = w.originX + (i % 23) * w.pitchX, y = w.originY + (i / 23) * w.pitchY;
            drawTextChar(font, cells[i].c_str(), x, y, 0xFFFFFF, false);
        }
    };

    std::vector<uint8_t> from(static_cast<size_t>(graphicsSession().screen.display.dib.imageSize), 7), to(from.size());
    const double copy = timeIt([&] { std::memcpy(to.data(), from.data(), from.size()); }, 200, {}, 1000);
    const double first = timeIt(drawPage, 200, [] { resetGlyphCache(); }, 1000);
    drawPage();
    const double cached = timeIt(drawPage, 200, {}, 1000);
    const double compose = timeIt([] { drawTextWindowLayer(graphicsSession().screen.composition, wholeScreen()); }, 200, {}, 1000);

    std::printf("screen memcpy (640x480x24)        %8.3f ms\n", copy);
    std::printf("page of 23x16 glyphs, first use   %8.3f ms  %7.1f memcpys\n", first, first / copy);
    std::printf("page of 23x16 glyphs, cached      %8.3f ms  %7.1f memcpys\n", cached, cached / copy);
    std::printf("text window layer, whole screen   %8.3f ms  %7.1f memcpys\n", compose, compose / copy);
    std::printf("coverage cache                    %8zu bytes\n", glyphCacheBytes());
    return 0;
}
