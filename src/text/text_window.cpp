/*
 * Moves the text cursor over the character grid and turns its cells into pixels. A wrap that is
 * due waits as a flag in the run's TextWindow until resolvePendingWrap takes it, and the check for
 * a row past the window comes with the move to that row. Clearing the text starts again at the
 * first cell, which is also when a newly chosen face reaches the drawing.
 */
#include "text/text_window.h"

#include <algorithm>

#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/transition.h"
#include "script/error.h"
#include "text/glyph.h"
#include "text/text_display.h"
#include "text/text_state.h"


TextFaces::TextFaces() : defaultFace(kDefaultFaceName), currentFace(kDefaultFaceName) {}

namespace {

// Far outside any screen, so that such a cell is reported, never wrapped round.
int clampPixel(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -kFarPixel, kFarPixel)); }

}  // namespace

void cellPosition(int32_t column, int32_t row, int& x, int& y) {
    const TextWindow& w = textRun().textWindow;
    if (textRun().textWindow.vertical) {
        // Vertical lines fill the window from right to left: with originX 21, 23 columns and
        // pitchX 26, row 0 lies at x = 21 + 22 * 26 = 593.
        x = clampPixel(w.originX + (int64_t{w.columns} - row - 1) * w.pitchX);
        y = clampPixel(w.originY + int64_t{column} * w.pitchY);
    } else {
        x = clampPixel(w.originX + int64_t{column} * w.pitchX);
        y = clampPixel(w.originY + int64_t{row} * w.pitchY);
    }
}

int32_t boundedCell(int32_t v) { return std::clamp(v, -kMaxCellIndex, kMaxCellIndex); }

bool rowPastWindow(int32_t row) {
    return row >= (textRun().textWindow.vertical ? textRun().textWindow.columns : textRun().textWindow.rows);
}

namespace {

void nextRow() {
    textRun().textWindow.wrapPending = false;
    ++textRun().textWindow.row;
    textRun().textWindow.column = 0;
    if (rowPastWindow(textRun().textWindow.row)) scriptError("错误", "文字超出框线。");
}

}  // namespace

void textNewline() {
    // A line end right after a full line moves two rows: one for the pending wrap, one for itself.
    resolvePendingWrap();
    appendPageText("\n", 1);
    nextRow();
}

void textWrap() {
    nextRow();
    const int32_t indent = textRun().textWindow.indent;
    if (indent <= 0) return;
    appendPageText("\n", 1);
    textRun().textWindow.column = boundedCell(textRun().textWindow.column + indent);
    // A filler takes two bytes, so half the page text size bounds the loop however large the
    // indent; the column still moves by the full indent.
    for (int32_t i = 0; i < indent && i < static_cast<int32_t>(kPageTextSize / 2); ++i)
        appendPageText("\x81\x40", 2);
}

bool resolvePendingWrap() {
    if (!textRun().textWindow.wrapPending) return false;
    textWrap();
    return true;
}


void textClear() {
    // Read before the ink is cleared, because the redisplay below needs the area that held text.
    const ClipRect ink = textInkRect();
    clearTextInk();
    textRun().textWindow.column = 0;
    textRun().textWindow.row = 0;
    textRun().textWindow.wrapPending = false;
    textRun().display.textButtons.clear();
    textRun().display.nextTextButton = textSession().textDisplay.textButtonStart;
    textRun().display.pageSkip = false;
    textRun().textWindow.faceInUse = textSession().textFaces.currentFace;
    if (graphicsRun().windowLayer.shown) showClearedTextWindow(ink);
}




void applyDefaultFace() {
    textSession().textFaces.currentFace = textSession().textFaces.defaultFace;
    textRun().textWindow.faceInUse = textSession().textFaces.defaultFace;
}
