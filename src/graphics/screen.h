// The screen: the engine's screen-sized surfaces, the layer settings, the
// dirty rectangle and the composition that rebuilds the picture from the
// layers (background, standing pictures, sprites, filters, bars and numbers,
// the text window).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "graphics/picture.h"
#include "script/command_row.h"

enum StandingSlot : int { StandLeft = 0, StandCentre = 1, StandRight = 2 };
constexpr int kStandingSlots = 3;
constexpr size_t kStandingNameSize = 256;   // bytes, with the terminating NUL

// The engine's surfaces: screen-sized and 24-bit while the engine runs.
struct ScreenSurfaces {
    Surface display;          // what the window shows
    Surface composition;      // target of composeScreen
    Surface work;             // scratch
    Surface textColour;       // premultiplied colour of the text drawn at each pixel
    std::vector<uint8_t> textCoverage;   // one byte per screen pixel, top-down rows

    int32_t coverageWidth = 0;           // pixels per row of textCoverage
    // The rectangle text was drawn into since the text layer was last
    // cleared (right < left: none); clearing touches only that.
    int32_t inkLeft = INT32_MAX, inkTop = INT32_MAX, inkRight = -1, inkBottom = -1;
    void addInk(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        inkLeft = std::min(inkLeft, left), inkTop = std::min(inkTop, top);
        inkRight = std::max(inkRight, right), inkBottom = std::max(inkBottom, bottom);
    }
    void forgetInk() { inkLeft = inkTop = INT32_MAX, inkRight = inkBottom = -1; }
    // Set while the composition and the display hold, over `freshRect`, the
    // layers as they stood when the text window was last composed whole and
    // shown at once (their settings in `freshStamp`), except where text was
    // drawn or pictures were presented since. Whatever else changes a layer,
    // the composition or the display clears it.
    bool windowFresh = false;
    ClipRect freshRect;
    std::array<int64_t, 32> freshStamp{};
    std::string freshNames, stampScratch;
    uint8_t* coverageRow(int y) { return textCoverage.data() + static_cast<size_t>(y) * coverageWidth; }
    const uint8_t* coverageRow(int y) const {
        return textCoverage.data() + static_cast<size_t>(y) * coverageWidth;
    }
};

struct StandingPicture {
    std::string name;         // empty: no picture (at most 255 bytes)
    int32_t x = 0, y = 0;     // top-left on screen, fixed when loaded
    Picture picture;
};

// What the screen shows, as each start of a run leaves it: the background
// black, no standing pictures, both filters off, nothing pending.
struct Scene {
    std::string backgroundName = "black";   // last bg argument
    Picture background;                     // background picture or colour (made black by the run start)
    StandingPicture standing[kStandingSlots];
    int32_t nega = 0;                       // 1 before the monochrome filter, 2 after it
    bool monochrome = false;
    ClipRect dirty;                         // all four 0: empty
};

// The text window as a layer of the composition: where it lies, how it looks
// (a tint colour or a picture), whether it is composed, and the shadow of the
// text drawn in it. The typesetting settings are the text window's own
// (text/text_window.h).
struct WindowLayer {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;   // window rectangle, inclusive corners
    int32_t windowColour = 0x999999;   // 0xRRGGBB tint, or -1 when the look is a picture
    std::string windowImageName;       // the picture when windowColour is -1
    Picture picture;                   // the loaded window picture
    bool shown = false;                // the look and the text are composed
    int32_t shadow = 1;                // the text has a shadow
    int32_t eraseWindow = 1;           // erasetextwindow: 0 never hide, 1 hide, 2 hide except ld/cl
    bool textHidden = false;           // texthide: the text layer is left out of the composition
};

// The layer settings and the dirty rectangle.
struct ScreenLayers {
    int32_t bgAreaX = -1;                   // bgalia; -1: the background covers the screen
    int32_t bgAreaY = 0, bgAreaWidth = 0, bgAreaHeight = 0;
    int32_t humanz = 499;                   // sprites above it are drawn under the standing pictures
    std::string humanorder;                 // up to three of l, c, r; empty: l, c, r
    bool windowback = false;                // the text window goes below sprites 0..humanz
    int32_t monoRed = 0, monoGreen = 0, monoBlue = 0;
    bool keepStandingPictures = false;      // noteraseman
    bool shadowDistanceSet = false;         // shadedistance
    int32_t shadowX = 0, shadowY = 0;
    int32_t centreLine[kStandingSlots] = {};   // humanpos: the standing pictures' centre lines
    int32_t baseLine = 0;                   // bottom edge of the standing pictures

};

// What the composition draws over the sprites besides pictures: the bar and
// number displays (the buttons provide them). This default draws nothing.
class ScreenOverlays {
public:
    virtual ~ScreenOverlays() = default;
    // Draws the bar and number displays over r of the target.
    virtual void drawBarsAndNumbers(Surface& /*target*/, const ClipRect& /*r*/) {}
};

// Creates the screen-sized surfaces for the current screen size, black, with
// an empty text layer, and puts the layer settings at their defaults. Used at
// start-up and at every re-initialisation.
void createScreenSurfaces();
// The script reset of the screen: background black, standing pictures removed,
// filters off, text layer cleared, display and composition black and shown.
void resetScreenForRun();

// Widens the dirty rectangle by an inclusive rectangle, clamped to the screen.
void addDirtyRect(int left, int top, int right, int bottom);
bool dirtyRectEmpty();
// The whole screen as an inclusive rectangle.
ClipRect wholeScreen();
// The rectangle a refresh of the pending changes covers: the dirty rectangle,
// or the whole screen when it is empty.
ClipRect pendingRect();

// Rebuilds the inclusive rectangle (null: the whole screen) of the composition
// surface from all layers. windowHidingRefresh: the right-click menu hides the
// window in the compatibility mode, which leaves out the bars, the numbers and
// sprites 0..9.
void composeScreen(const ClipRect* rect = nullptr, bool windowHidingRefresh = false);
// The text window layer (look, text, shadows) over r of target.
void drawTextWindowLayer(Surface& target, const ClipRect& r);
// Multiplies each colour channel of r (inclusive) by the colour's (0xRRGGBB).
void tintSurface(Surface& target, const ClipRect& r, int32_t colour);
// Fills the text colour layer black and zeroes the coverage map.
void clearTextLayer();
// As clearTextLayer, for a layer that only the text display has drawn on: clears
// what it drew.
void clearTextInk();
// The rectangle clearTextInk clears (inclusive; right < left: none).
ClipRect textInkRect();

// The window layer as the engine reset leaves it: the whole screen in the
// default look, not shown.
void resetWindowLayer();
// The window rectangle widened by 2 pixels right and below, for recomposing.
void addWindowDirtyRect();
// The text window after a page clear (`ink`: what the text display had drawn,
// inclusive): as showTextWindow(false), recomposing only what can have changed
// when the window is still as it was last composed whole.
void showClearedTextWindow(const ClipRect& ink);
// Forgets that the text window is composed as it stands (see windowFresh):
// for code that writes the composition other than through composeScreen.
void staleTextWindow();
// Recomposes the window rectangle with its look and text, marks it shown and
// shows it: with the window transition (effect) or at once.
void showTextWindow(bool effect);
// Takes the window out of the composition when it is shown and window erasing
// is on: recomposes its rectangle (with whatever else is pending) and shows
// the change with the window transition.
void hideTextWindow();
// The same whatever the erase-window setting (textoff, textmode).
// windowHidingRefresh: the right-click action's hiding (see composeScreen).
void forceHideTextWindow(bool windowHidingRefresh = false);

// Reads the effect tail that ends a picture command (number [, duration
// [, mask]]) and shows the pending changes with its transition. composed: the
// caller has just composed the pending rectangle.
void readEffectTail(bool composed = false);

// The background from a bg argument ("black", "white", "#rrggbb" or a
// picture specification), without the standing pictures' removal or a transition.
void loadBackground(const std::string& specification);

// Shows the display surface in the window.
void presentDisplay();
// Presents the display when it changed only inside `r` (inclusive) since it
// was last presented.
void presentDisplayChanged(const ClipRect& r);

// bg, ld, cl, print, repaint, humanz, humanpos, underline, humanorder,
// windowback, bgalia, getbgname.
std::span<const CommandRow> screenCommandRows();
