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


TextWindow::TextWindow() : defaultFace(kDefaultFaceName), currentFace(kDefaultFaceName) {}

void TextWindow::reset() {
    std::string keepDefault = std::move(defaultFace), keepCurrent = std::move(currentFace);
    *this = TextWindow{};
    defaultFace = std::move(keepDefault);
    currentFace = std::move(keepCurrent);
    x2 = coreProcess().screenWidth;
    y2 = coreProcess().screenHeight;
    graphicsSession().screen.windowPicture.reset();
}

namespace {

// Far outside any screen, so that such a cell is reported, never wrapped round.
int clampPixel(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -kFarPixel, kFarPixel)); }

}  // namespace

void cellPosition(int32_t column, int32_t row, int& x, int& y) {
    const TextWindow& w = textSession().textWindow;
    if (textSession().glyphSettings.vertical) {
        x = clampPixel(w.originX + (int64_t{w.columns} - row - 1) * w.pitchX);
        y = clampPixel(w.originY + int64_t{column} * w.pitchY);
    } else {
        x = clampPixel(w.originX + int64_t{column} * w.pitchX);
        y = clampPixel(w.originY + int64_t{row} * w.pitchY);
    }
}

int32_t boundedCell(int32_t v) { return std::clamp(v, -kMaxCellIndex, kMaxCellIndex); }

bool rowPastWindow(int32_t row) {
    return row >= (textSession().glyphSettings.vertical ? textSession().textWindow.columns : textSession().textWindow.rows);
}

namespace {

void nextRow() {
    textSession().textWindow.wrapPending = false;
    ++textSession().textWindow.row;
    textSession().textWindow.column = 0;
    if (rowPastWindow(textSession().textWindow.row)) scriptError("错误", "文字超出框线。");
}

}  // namespace

void textNewline() {
    resolvePendingWrap();
    appendPageText("\n", 1);
    nextRow();
}

void textWrap() {
    nextRow();
    const int32_t indent = textSession().textWindow.indent;
    if (indent <= 0) return;
    appendPageText("\n", 1);
    textSession().textWindow.column = boundedCell(textSession().textWindow.column + indent);
    for (int32_t i = 0; i < indent && i < static_cast<int32_t>(kPageTextSize / 2); ++i)
        appendPageText("\x81\x40", 2);
}

bool resolvePendingWrap() {
    if (!textSession().textWindow.wrapPending) return false;
    textWrap();
    return true;
}

void addWindowDirtyRect() {
    addDirtyRect(textSession().textWindow.x1, textSession().textWindow.y1, textSession().textWindow.x2 + 2, textSession().textWindow.y2 + 2);
}

void textClear() {
    clearTextLayer();
    textSession().textWindow.column = 0;
    textSession().textWindow.row = 0;
    textSession().textWindow.wrapPending = false;
    textSession().textDisplay.textButtons.clear();
    textSession().textDisplay.nextTextButton = textSession().textDisplay.textButtonStart;
    textSession().textDisplay.pageSkip = false;
    textSession().glyphSettings.faceInUse = textSession().textWindow.currentFace;
    if (textSession().textWindow.shown) showTextWindow(false);
}

void showTextWindow(bool effect) {
    addWindowDirtyRect();
    textSession().textWindow.shown = true;
    ClipRect r = graphicsSession().layers.dirty;
    composeScreen(&r);
    if (effect)
        runWindowTransition(&r);
    else
        runTransition(1, 0, "", &r);
}

void forceHideTextWindow() {
    if (!textSession().textWindow.shown) return;
    textSession().textWindow.shown = false;
    addWindowDirtyRect();
    ClipRect r = graphicsSession().layers.dirty;
    composeScreen(&r);
    runWindowTransition(&r);
}

void hideTextWindow() {
    if (textSession().textWindow.eraseWindow != 0) forceHideTextWindow();
}

void applyDefaultFace() {
    textSession().textWindow.currentFace = textSession().textWindow.defaultFace;
    textSession().glyphSettings.faceInUse = textSession().textWindow.defaultFace;
}
