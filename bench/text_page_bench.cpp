// Speed of the text display loop: a full 23 x 16 page of text lines at text
// speed 0 (line preparation aside: the display loop with its per-character
// checks, kinsoku look-ahead, page text and glyph drawing, and the one show
// at each line end), on first use of each character and from the coverage
// cache, next to a memcpy of one 640 x 480 x 24 screen. Also the page clear
// that ends a page (text layer emptied, window recomposed and shown).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <memory>

#include "app/engine.h"
#include "bench_timing.h"
#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "platform/platform.h"
#include "text/glyph.h"
#include "text/text_display.h"
#include "text/text_state.h"
#include "text/text_window.h"

namespace {

using bench::timeIt;

// 16 lines of 23 distinct characters of the first GB2312 level.
std::vector<std::string> pageLines() {
    std::vector<std::string> lines(16);
    int n = 0;
    for (int lead = 0xB0; n < 23 * 16; ++lead)
        for (int trail = 0xA1; trail <= 0xFE && n < 23 * 16; ++trail, ++n)
            lines[n / 23] += std::string{static_cast<char>(lead), static_cast<char>(trail)};
    return lines;
}

}  // namespace

int main() {
    auto engine = std::make_unique<Engine>();
    char pattern[] = "/tmp/orvane-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    plat::Options options;
    options.headless = true;
    options.gameDir = pattern;
    std::string error;
    if (!plat::init(options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    coreProcess().screenWidth = 640, coreProcess().screenHeight = 480;
    createScreenSurfaces();
    resetWindowLayer();   // the whole screen
    resetTextForRun();
    textRun().textWindow.textSpeed = 0;
    textRun().lookback.recording = false;
    const std::vector<std::string> lines = pageLines();

    auto clearPage = [] {
        textRun().textWindow.column = textRun().textWindow.row = 0;
        textRun().textWindow.wrapPending = false;
        clearTextLayer();
    };
    // One segment of 368 characters, wrapping by itself, shown once at its end.
    std::string whole;
    for (const std::string& line : lines) whole += line;
    auto drawPage = [&] { displaySegment(whole.c_str(), false); };
    // 16 text lines of 23 characters: each line end shows the window.
    auto drawLines = [&] {
        for (const std::string& line : lines) displaySegment(line.c_str(), false);
    };

    std::vector<uint8_t> from(static_cast<size_t>(graphicsSession().screen.display.dib.imageSize), 7), to(from.size());
    const double copy = timeIt([&] { std::memcpy(to.data(), from.data(), from.size()); }, 300, {}, 1000);
    clearPage();
    drawPage();   // the window is shown once
    const double first = timeIt(drawPage, 300, [&] {
        clearPage();
        resetGlyphCache();
    }, 1000);
    const double cached = timeIt(drawPage, 300, clearPage, 1000);
    const double byLines = timeIt(drawLines, 300, clearPage, 1000);
    const double pageClear = timeIt([] { textClear(); }, 300, {}, 1000);

    std::printf("screen memcpy (640x480x24)            %8.3f ms\n", copy);
    std::printf("23x16 page at speed 0, first use      %8.3f ms  %7.1f memcpys\n", first, first / copy);
    std::printf("23x16 page at speed 0, cached         %8.3f ms  %7.1f memcpys\n", cached, cached / copy);
    std::printf("the same page as 16 lines, cached     %8.3f ms  %7.1f memcpys\n", byLines, byLines / copy);
    std::printf("page clear with the window recomposed %8.3f ms  %7.1f memcpys\n", pageClear, pageClear / copy);
    plat::quit();
    std::filesystem::remove_all(pattern);
    return 0;
}
