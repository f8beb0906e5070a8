// The text window: where the character grid lies, how large a glyph cell is,
// how the window looks (a tint colour or a picture) and whether it is part of
// the screen composition.
#pragma once

#include <cstdint>
#include <string>

struct TextWindow {
    int32_t originX = 21;        // left edge of column 0
    int32_t originY = 16;        // top edge of row 0
    int32_t columns = 23;
    int32_t rows = 16;
    int32_t glyphWidth = 26;
    int32_t glyphHeight = 26;
    int32_t pitchX = 26;         // glyph width + horizontal spacing
    int32_t pitchY = 28;         // glyph height + vertical spacing
    int32_t textSpeed = 20;      // ms per character; -1: the player's setting
    int32_t bold = 1;
    int32_t shadow = 1;
    int32_t windowColour = 0x999999;   // 0xRRGGBB tint, or -1 when the look is a picture
    std::string windowImageName;       // the picture (screen.windowPicture) when windowColour is -1
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;   // window rectangle, inclusive corners
    bool shown = false;          // the look and the text are composed

    // Display settings of the text pipeline that the picture commands and the
    // composition consult.
    int32_t eraseWindow = 1;     // erasetextwindow: 0 never hide, 1 hide, 2 hide except ld/cl
    bool textHidden = false;     // texthide: the text layer is left out of the composition

    // Values after the engine reset; the rectangle is the whole screen. The
    // window picture is released.
    void reset();
};
extern TextWindow textWindow;

// Takes the window out of the composition when it is shown and window erasing
// is on: recomposes its rectangle (with whatever else is pending) and shows
// the change with the window transition.
void hideTextWindow();
