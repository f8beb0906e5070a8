#include "text/text_window.h"

#include <algorithm>

#include "app/app_window.h"
#include "graphics/screen.h"
#include "graphics/transition.h"
#include "script/error.h"
#include "text/glyph.h"
#include "text/text_display.h"

TextWindow textWindow;

TextWindow::TextWindow() : defaultFace(kDefaultFaceName), currentFace(kDefaultFaceName) {}

void TextWindow::reset() {
    std::string keepDefault = std::move(defaultFace), keepCurrent = std::move(currentFace);
    *this = TextWindow{};
    defaultFace = std::move(keepDefault);
    currentFace = std::move(keepCurrent);
    x2 = screenWidth;
    y2 = screenHeight;
    screen.windowPicture.reset();
}

namespace {

// Far outside any screen, so that such a cell is reported, never wrapped round.
int clampPixel(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -kFarPixel, kFarPixel)); }

}  // namespace

void cellPosition(int32_t column, int32_t row, int& x, int& y) {
    const TextWindow& w = textWindow;
    if (glyphSettings.vertical) {
        x = clampPixel(w.originX + (int64_t{w.columns} - row - 1) * w.pitchX);
        y = clampPixel(w.originY + int64_t{column} * w.pitchY);
    } else {
        x = clampPixel(w.originX + int64_t{column} * w.pitchX);
        y = clampPixel(w.originY + int64_t{row} * w.pitchY);
    }
}

int32_t boundedCell(int32_t v) { return std::clamp(v, -kMaxCellIndex, kMaxCellIndex); }

bool rowPastWindow(int32_t row) {
    return row >= (glyphSettings.vertical ? textWindow.columns : textWindow.rows);
}

namespace {

void nextRow() {
    textWindow.wrapPending = false;
    ++textWindow.row;
    textWindow.column = 0;
    if (rowPastWindow(textWindow.row)) scriptError("错误", "文字超出框线。");
}

}  // namespace

void textNewline() {
    resolvePendingWrap();
    appendPageText("\n", 1);
    nextRow();
}

void textWrap() {
    nextRow();
    const int32_t indent = textWindow.indent;
    if (indent <= 0) return;
    appendPageText("\n", 1);
    textWindow.column = boundedCell(textWindow.column + indent);
    for (int32_t i = 0; i < indent && i < static_cast<int32_t>(kPageTextSize / 2); ++i)
        appendPageText("\x81\x40", 2);
}

bool resolvePendingWrap() {
    if (!textWindow.wrapPending) return false;
    textWrap();
    return true;
}

void addWindowDirtyRect() {
    addDirtyRect(textWindow.x1, textWindow.y1, textWindow.x2 + 2, textWindow.y2 + 2);
}

void textClear() {
    clearTextLayer();
    textWindow.column = 0;
    textWindow.row = 0;
    textWindow.wrapPending = false;
    textDisplay.textButtons.clear();
    textDisplay.nextTextButton = textDisplay.textButtonStart;
    textDisplay.pageSkip = false;
    glyphSettings.faceInUse = textWindow.currentFace;
    if (textWindow.shown) showTextWindow(false);
}

void showTextWindow(bool effect) {
    addWindowDirtyRect();
    textWindow.shown = true;
    ClipRect r = layers.dirty;
    composeScreen(&r);
    if (effect)
        runWindowTransition(&r);
    else
        runTransition(1, 0, "", &r);
}

void forceHideTextWindow() {
    if (!textWindow.shown) return;
    textWindow.shown = false;
    addWindowDirtyRect();
    ClipRect r = layers.dirty;
    composeScreen(&r);
    runWindowTransition(&r);
}

void hideTextWindow() {
    if (textWindow.eraseWindow != 0) forceHideTextWindow();
}

void applyDefaultFace() {
    textWindow.currentFace = textWindow.defaultFace;
    glyphSettings.faceInUse = textWindow.defaultFace;
}
