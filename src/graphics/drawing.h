// Offscreen drawing: the screenshot surface, the window-attached sprites, the
// picture the window shows, and the half-tone stretch.
//
// The shadow distance lives with the layer settings (layers.shadowDistanceSet,
// shadowX, shadowY); the commands here set it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graphics/surface.h"
#include "script/command_row.h"

constexpr int kMaxShadowDistance = 255;   // shadedistance is limited to +-this

constexpr int kColourPaletteSize = 256;

struct DrawingState {
    int32_t colourPalette[kColourPaletteSize] = {};   // setcolor: the text colours of &n
    Surface screenshot;                    // getscreenshot; empty otherwise
    std::vector<int32_t> windowChips;      // windowchip: sprites hidden with the text window

    // What the window shows while it differs from the display surface: the
    // display as it was at the last present before a drawing command changed
    // it, or a picture put straight into the window. Valid while the
    // platform's frame count equals canvasFrame.
    Surface windowCanvas;
    uint64_t canvasFrame = UINT64_MAX;
};

// Whether sprite n is attached to the text window.
bool isWindowChip(int32_t n);

// Call before writing into the display surface without showing it: keeps the
// picture the window still shows.
void keepWindowPicture();
// Whether the window shows another picture than the display surface (the
// display as it was before a drawing command, or a picture put straight into
// the window): a present of the display must then be whole.
bool windowShowsCanvas();
// The picture the window shows now (screen-sized, 24-bit).
const Surface& windowPicture();
// A screen-sized picture to draw straight into the window: it starts as the
// window's current content. showWindowCanvas presents it.
Surface& windowCanvas();
void showWindowCanvas();

// Half-tone stretch: the rectangle (sx, sy, sw, sh) of source is averaged by
// area onto (dx, dy, dw, dh) of destination (24-bit). Each destination pixel
// is the mean of the source pixels under it, weighted by the overlapping
// area, rounded to nearest. Source pixels outside the source read as black;
// destination pixels outside the destination are left out (and cost
// nothing). Non-positive sizes and source sides over 65535 draw nothing.
void stretchAreaAverage(Surface& destination, int dx, int dy, int dw, int dh, const Surface& source,
                        int sx, int sy, int sw, int sh);

// panoramatest's bend of a screen-sized 24-bit picture, in place.
void bendPanorama(Surface& picture);

// A file name the drawing and author commands may write: relative, without
// a ".." component.
bool writableName(const std::string& name);

// drawclear, drawfill, drawbg, drawbg2, drawsp, drawsp2, drawsp3, drawtext,
// draw, ofscpy, ofscopy, bgcpy, bgcopy, monocro, nega, getscreenshot,
// savescreenshot, savescreenshot2, deletescreenshot, panoramatest,
// shadedistance, setcolor, windowchip.
std::span<const CommandRow> drawingCommandRows();
// bw2a, bw2a2, bw2a3, bmpcut, chainbmp, grptest, convgif.
std::span<const CommandRow> authorToolCommandRows();
