#include "text/text_window.h"

#include "app/app_window.h"
#include "graphics/screen.h"
#include "graphics/transition.h"

TextWindow textWindow;

void TextWindow::reset() {
    *this = TextWindow{};
    x2 = screenWidth;
    y2 = screenHeight;
    screen.windowPicture.reset();
}

void hideTextWindow() {
    if (!textWindow.shown || textWindow.eraseWindow == 0) return;
    textWindow.shown = false;
    addDirtyRect(textWindow.x1, textWindow.y1, textWindow.x2 + 2, textWindow.y2 + 2);
    ClipRect r = layers.dirty;
    composeScreen(&r);
    runWindowTransition(&r);
}
