// The offscreen drawing commands, the filters, screenshots, panoramatest and
// the settings that the text parts read.
#include <algorithm>
#include <string>

#include "core/engine_state.h"
#include "graphics/drawing.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/lexer.h"

namespace {

// Arguments are read one statement at a time: the script cursor moves with each call, and C++ does
// not fix the order in which arguments inside one function call are evaluated.
int32_t readNext() {
    expectComma();
    return readNumber();
}

// The rectangle's corners are inclusive, hence the - 1.
void markWholeScreen() { addDirtyRect(0, 0, coreProcess().screenWidth - 1, coreProcess().screenHeight - 1); }

// ------------------------------------------------------------ drawing

void cmdDrawclear() {
    // Must come before the first write to the display. Afterwards the display no longer matches
    // the window, and the kept picture would already contain the change.
    keepWindowPicture();
    graphicsSession().screen.display.fillRect(0, 0, graphicsSession().screen.display.width(), graphicsSession().screen.display.height(), 0);
}

void cmdDrawfill() {
    int32_t r = readNumber();
    int32_t g = readNext();
    int32_t b = readNext();
    // Limits each part to a byte, so that 300 becomes 255 and cannot spill into the next colour.
    // The parts are joined with red lowest: 255, 128, 0 gives 0x0080FF. The colours that
    // cmdMonocro takes apart have red highest.
    auto byte = [](int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    keepWindowPicture();
    graphicsSession().screen.display.fillRect(0, 0, graphicsSession().screen.display.width(), graphicsSession().screen.display.height(),
                            byte(r) | byte(g) << 8 | byte(b) << 16);
}

void cmdDrawbg() {
    keepWindowPicture();
    const Picture& bg = graphicsRun().scene.background;
    // Drawn at its own size from the top left corner; where the background is smaller than the
    // display, the earlier content remains.
    graphicsSession().screen.display.blitFrom(0, 0, bg.width(), bg.height(), &bg.surface, 0, 0);
}

void cmdDrawbg2() {
    int32_t cx = readNumber();
    int32_t cy = readNext();
    int32_t xs = readNext();
    int32_t ys = readNext();
    int32_t rot = readNext();
    Picture& bg = graphicsRun().scene.background;
    // Set on the background itself and not undone afterwards: it stays a single opaque cell for
    // later drawing as well.
    bg.transparency = COPY;
    bg.cellCount = 1;
    bg.cell = 0;
    bg.alpha = 255;
    keepWindowPicture();
    bg.drawRotated(graphicsSession().screen.display, cx, cy, xs, ys, rot, 0);
}

// n, cell, alpha: the sprite with its cell and alpha set (limited to the
// picture's cells and to 0..255); null for a number outside the table.
Picture* spriteToDraw(int32_t& savedAlpha) {
    // All three numbers are read before the lookup, so an unknown sprite still uses up its
    // arguments. On null, savedAlpha is left unset.
    int32_t n = readNumber();
    int32_t cell = readNext();
    int32_t alpha = readNext();
    PlainSprite* s = plainSprite(n);
    if (!s) return nullptr;
    Picture& picture = s->picture;
    savedAlpha = picture.alpha;
    // With 3 cells, cell 5 becomes 2. A cell count of 0 is treated as 1, which keeps the upper
    // limit from falling below 0.
    picture.cell = std::clamp(cell, 0, std::max(picture.cellCount, 1) - 1);
    picture.alpha = std::clamp(alpha, 0, 255);
    return &picture;
}

void cmdDrawsp() {
    int32_t saved;
    Picture* s = spriteToDraw(saved);
    int32_t x = readNext();
    int32_t y = readNext();
    // Tested only after x and y are read; leaving earlier would strand the script cursor in the
    // middle of the command.
    if (!s) return;
    keepWindowPicture();
    s->draw(graphicsSession().screen.display, x, y);
}

void cmdDrawsp2() {
    int32_t saved;
    Picture* s = spriteToDraw(saved);
    int32_t cx = readNext();
    int32_t cy = readNext();
    int32_t xs = readNext();
    int32_t ys = readNext();
    int32_t rot = readNext();
    if (!s) return;
    keepWindowPicture();
    s->drawRotated(graphicsSession().screen.display, cx, cy, xs, ys, rot, 0);
    // The alpha was meant for this one drawing, so the sprite gets its former value back. The
    // chosen cell stays.
    s->alpha = saved;
}

void cmdDrawsp3() {
    int32_t saved;
    Picture* s = spriteToDraw(saved);
    int32_t cx = readNext();
    int32_t cy = readNext();
    int32_t m[4];
    // The four matrix entries in script order, in thousandths: 1000, 0, 0, 1000 leaves the sprite
    // unscaled and unturned.
    for (int32_t& v : m) v = readNext();
    if (!s) return;
    keepWindowPicture();
    s->drawAffine(graphicsSession().screen.display, cx, cy, m[0], m[1], m[2], m[3]);
    s->alpha = saved;
}

// The text window cut to the screen, with inclusive edges: on a screen 640 wide, a window from 600
// to 700 is drawn from 600 to 639.
void cmdDrawtext() {
    ClipRect r{std::max(graphicsRun().windowLayer.x1, 0), std::max(graphicsRun().windowLayer.y1, 0),
               std::min(graphicsRun().windowLayer.x2, coreProcess().screenWidth - 1), std::min(graphicsRun().windowLayer.y2, coreProcess().screenHeight - 1)};
    // Equal edges still mean one row or column, so only crossed edges count as empty. A window
    // wholly off the screen returns before the window picture is kept.
    if (r.left > r.right || r.top > r.bottom) return;
    keepWindowPicture();
    drawTextWindowLayer(graphicsSession().screen.display, r);
}

void cmdDraw() { presentDisplay(); }

// The window's picture into the display surface.
void copyWindowToDisplay() {
    // windowPicture returns the display itself when the window shows nothing else, and then there
    // is nothing to copy. keepWindowPicture is not needed: if the pictures differ, the canvas
    // already holds the window's content, and the copy only makes the display equal to it.
    const Surface& shown = windowPicture();
    if (&shown != &graphicsSession().screen.display)
        graphicsSession().screen.display.blitFrom(0, 0, coreProcess().screenWidth, coreProcess().screenHeight, &shown, 0, 0);
}

void cmdOfscpy() { copyWindowToDisplay(); }

// Goes through the display, so that afterwards window, display and background hold the same
// picture. The background bitmap is reused when it already is 24-bit and screen-sized, otherwise
// created anew.
void cmdBgcpy() {
    copyWindowToDisplay();
    Picture& bg = graphicsRun().scene.background;
    if (!bg.live() || bg.surface.dib.bitsPerPixel() != 24 || bg.width() != coreProcess().screenWidth ||
        bg.height() != coreProcess().screenHeight)
        bg.create(coreProcess().screenWidth, coreProcess().screenHeight, 24);
    bg.surface.blitFrom(0, 0, coreProcess().screenWidth, coreProcess().screenHeight, &graphicsSession().screen.display, 0, 0);
    // The old name no longer belongs to these pixels, so both the picture's name and the scene's
    // are replaced.
    bg.name[0] = 0;
    graphicsRun().scene.backgroundName = "*bgcpy";
}

// ------------------------------------------------------------ filters

void cmdMonocro() {
    // skipBlanks only looks at the next character, which readWord or readColour then reads again.
    // An o can only begin "off", since a colour is written as #rrggbb.
    char c = skipBlanks();
    if (c == 'o' || c == 'O') {
        std::string word;
        readWord(word);
        if (word != "off")
            scriptError("语法错误", "monocro命令的下面是指定色彩#rrggbb或用off解除单色照片效果指定。");
        graphicsRun().scene.monochrome = false;
    } else {
        int32_t colour = readColour();
        // The tint's parts are kept apart from the switch, so turning the filter off leaves them
        // as they were. #ff8000 is split into 255, 128 and 0.
        graphicsRun().scene.monochrome = true;
        graphicsSession().layers.monoRed = (colour >> 16) & 255;
        graphicsSession().layers.monoGreen = (colour >> 8) & 255;
        graphicsSession().layers.monoBlue = colour & 255;
    }
    // The filter affects pixels everywhere, not just those of a changed layer, so the whole screen
    // has to be redrawn.
    markWholeScreen();
}

void cmdNega() {
    // Stored as read; the number also selects whether the negative comes before or after the
    // monochrome tint, so it is more than a flag.
    graphicsRun().scene.nega = readNumber();
    markWholeScreen();
}

// ------------------------------------------------------------ screenshots

void cmdGetscreenshot() {
    int32_t w = readNumber();
    int32_t h = readNext();
    Surface& shot = graphicsSession().drawing.screenshot;
    // 24 bits because stretchAreaAverage draws into nothing else. If the size is refused, the
    // earlier screenshot is dropped too.
    if (!shot.create(w, h, 24)) {
        shot.release();
        return;
    }
    // The source is the display surface, so drawing that has not been shown yet is part of the
    // picture.
    stretchAreaAverage(shot, 0, 0, w, h, graphicsSession().screen.display, 0, 0, coreProcess().screenWidth, coreProcess().screenHeight);
}

void saveScreenshot(bool keep) {
    std::string file;
    readString(file);
    Surface& shot = graphicsSession().drawing.screenshot;
    // An empty screenshot or a refused name skips the saving without a script error. The release
    // below does not depend on it, so savescreenshot discards the picture even when nothing was
    // written.
    if (shot.live() && writableName(file)) shot.saveBmp(file);
    if (!keep) shot.release();
}

void cmdSavescreenshot() { saveScreenshot(false); }
void cmdSavescreenshot2() { saveScreenshot(true); }
void cmdDeletescreenshot() { graphicsSession().drawing.screenshot.release(); }

// Bends the composition in place and sends it to the window through the canvas. The display is not
// written by the copy, so the window then shows a different picture until something else is
// presented.
void cmdPanoramatest() {
    composeScreen();
    bendPanorama(graphicsSession().screen.composition);
    // Fetched for its size and depth as much as its content: it comes back screen-sized and
    // 24-bit, and the copy below then covers it.
    Surface& canvas = windowCanvas();
    canvas.blitFrom(0, 0, coreProcess().screenWidth, coreProcess().screenHeight, &graphicsSession().screen.composition, 0, 0);
    showWindowCanvas();
}

// ------------------------------------------------------------ settings

void cmdShadedistance() {
    int32_t x = readNumber();
    int32_t y = readNext();
    // Tells a distance chosen by the script from one never set, which 0, 0 alone could not do.
    graphicsSession().layers.shadowDistanceSet = true;
    graphicsSession().layers.shadowX = std::clamp(x, -kMaxShadowDistance, kMaxShadowDistance);
    graphicsSession().layers.shadowY = std::clamp(y, -kMaxShadowDistance, kMaxShadowDistance);
}

void cmdSetcolor() {
    int32_t n = readNumber();
    expectComma();
    int32_t colour = readColour();
    // Checked after both arguments are read. scriptError has to leave the command here, as the
    // index below has no other bound.
    if (n < 0 || n >= kColourPaletteSize) scriptError("错误", "setcolor的编号是0-255");
    graphicsSession().drawing.colourPalette[n] = colour;
}

void cmdWindowchip() {
    int32_t n = readNumber();
    // A number outside the sprite table is ignored, and a repeated one is not added twice, so the
    // list holds each sprite once.
    if (plainSprite(n) && !isWindowChip(n)) graphicsSession().drawing.windowChips.push_back(n);
}

}  // namespace

// The table is static, so the returned span stays valid after the call. The second column limits a
// command to the define part, the run part or neither, and the argument column follows the order
// in which the handler reads. Aliases such as bgcpy and bgcopy share one handler.
std::span<const CommandRow> drawingCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both, D = CommandGroup::DefineOnly, R = CommandGroup::RunOnly;
    static constexpr CommandRow rows[] = {
        {"drawclear", R, "drawing", "", "Fills the offscreen picture black", cmdDrawclear},
        {"drawfill", R, "drawing", "n,n,n", "Fills the offscreen picture with the colour r, g, b", cmdDrawfill},
        {"drawbg", R, "drawing", "", "Copies the background into the offscreen picture", cmdDrawbg},
        {"drawbg2", R, "drawing", "n,n,n,n,n",
         "Draws the background scaled and turned into the offscreen picture: centre, scales, angle", cmdDrawbg2},
        {"drawsp", R, "drawing", "n,n,n,n,n",
         "Draws sprite n with cell and alpha at x, y into the offscreen picture", cmdDrawsp},
        {"drawsp2", R, "drawing", "n,n,n,n,n,n,n,n",
         "Draws sprite n with cell, alpha, centre, scales and angle into the offscreen picture", cmdDrawsp2},
        {"drawsp3", R, "drawing", "n,n,n,n,n,n,n,n,n",
         "Draws sprite n with cell, alpha, centre and a 2x2 matrix (thousandths) offscreen", cmdDrawsp3},
        {"drawtext", R, "drawing", "", "Draws the text window and its text into the offscreen picture", cmdDrawtext},
        {"draw", R, "drawing", "", "Shows the offscreen picture in the window", cmdDraw},
        {"ofscpy", R, "drawing", "", "Copies what the window shows into the offscreen picture", cmdOfscpy},
        {"ofscopy", R, "drawing", "", "Copies what the window shows into the offscreen picture (as ofscpy)", cmdOfscpy},
        {"bgcpy", R, "drawing", "",
         "Copies what the window shows into the offscreen picture and the background", cmdBgcpy},
        {"bgcopy", R, "drawing", "",
         "Copies what the window shows into the offscreen picture and the background (as bgcpy)", cmdBgcpy},
        {"monocro", R, "drawing", "(w:off|c)",
         "Tints the screen monochrome with a colour, or turns it off", cmdMonocro},
        {"nega", R, "drawing", "n", "Negative filter: 0 off, 1 before the monochrome tint, 2 after it", cmdNega},
        {"getscreenshot", R, "drawing", "n,n", "Takes a screenshot of the window scaled to w x h", cmdGetscreenshot},
        {"savescreenshot", R, "drawing", "s", "Writes the screenshot as a BMP file and discards it", cmdSavescreenshot},
        {"savescreenshot2", R, "drawing", "s", "Writes the screenshot as a BMP file and keeps it", cmdSavescreenshot2},
        {"deletescreenshot", R, "drawing", "", "Discards the screenshot", cmdDeletescreenshot},
        {"panoramatest", R, "drawing", "", "Shows the composed screen bent like a panorama", cmdPanoramatest},
        {"shadedistance", B, "text window", "n,n", "Sets the offset of the text shadow", cmdShadedistance},
        {"setcolor", B, "text window", "n,c", "Sets entry n of the text colour table", cmdSetcolor},
        {"windowchip", D, "sprites", "n", "Sprite n is hidden together with the text window", cmdWindowchip},
    };
    return rows;
}
