// Shared by the screen tests: a headless game folder with the screen surfaces
// created and reset as at the start of a run, and picture fixtures.
#pragma once

#include <string>

#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/transition.h"
#include "image_testing.h"
#include "support/golden.h"
#include "text/text_state.h"
#include "text/text_window.h"

class ScreenTest : public ImageTest {
protected:
    void SetUp() override {
        ImageTest::SetUp();
        createScreenSurfaces();
        resetWindowLayer();
        resetScreenForRun();
    }

    // A 24-bit BMP in the game folder.
    void picture(const std::string& name, int w, int h, const std::function<Bgr(int, int)>& f) {
        writeFile(name, bmp24(w, h, f));
    }
    void solid(const std::string& name, int w, int h, Bgr c) {
        picture(name, w, h, [c](int, int) { return c; });
    }
    // Statements of the run phase and of the define block.
    void run(const std::string& statements) { runStatements(statements, 0); }
    void define(const std::string& statements) { runStatements(statements, 1); }
};

inline Bgr shown(int x, int y) { return pixelAt(graphicsSession().screen.display, x, y); }
inline Bgr composed(int x, int y) { return pixelAt(graphicsSession().screen.composition, x, y); }

constexpr Bgr kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{0, 0, 255}, kGreen{0, 255, 0},
    kBlue{255, 0, 0};
