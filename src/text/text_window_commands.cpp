// Commands of the text window: setwindow, setwindow2, setwindow3, indent,
// locate, tateyoko, kinsoku, setkinsoku, addkinsoku, font, setfont,
// defaultfont, textcolor, linkcolor.
#include <string>

#include "core/coords.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/source.h"
#include "text/glyph.h"
#include "text/text_display.h"
#include "text/text_state.h"
#include "text/text_window.h"

namespace {

// Cuts a GBK string to at most `limit` bytes without splitting a character.
std::string boundedText(const std::string& text, size_t limit) {
    // Whole characters are counted while they fit: with limit 3, two double-byte characters give 2
    // bytes, because the second would end at 4. A lead byte that stands last in the text counts as
    // a single byte.
    size_t n = 0;
    while (n < text.size()) {
        size_t step = isLeadByte(text[n]) && n + 1 < text.size() ? 2 : 1;
        if (n + step > limit) break;
        n += step;
    }
    return text.substr(0, n);
}

// The look of the window: a colour literal, a "#rrggbb" string or a picture
// name. Returns true for a colour (then the four corners follow).
bool readWindowLook() {
    WindowLayer& layer = graphicsRun().windowLayer;
    int32_t colour = 0;
    // A bare # is a colour literal for the lexer; anything else is read as a string, which can
    // still hold a colour behind its own #.
    if (skipBlanks() == '#') {
        colour = readColour();
    } else {
        std::string look;
        readString(look);
        if (look.empty() || look[0] != '#') {
            Picture::load(graphicsRun().windowLayer.picture, look);
            // -1 marks that a picture gives the look. The colour path below does the reverse and
            // drops both the picture and its name, so only one of the two is in force. An empty
            // string takes this picture path too.
            layer.windowColour = -1;
            layer.windowImageName = look;
            return false;
        }
        colour = parseColour(look.c_str() + 1);
    }
    layer.windowColour = colour;
    layer.windowImageName.clear();
    graphicsRun().windowLayer.picture.reset();
    return true;
}

// Needs readWindowLook to have run first: its result tells which arguments follow, and for a
// picture the far corner is worked out from the picture it loaded.
void readWindowRectangle(bool colour) {
    WindowLayer& layer = graphicsRun().windowLayer;
    expectComma();
    layer.x1 = readNumber();
    expectComma();
    layer.y1 = readNumber();
    if (colour) {
        expectComma();
        layer.x2 = readNumber();
        expectComma();
        layer.y2 = readNumber();
        return;
    }
    // The width is that of one cell of the picture, so a picture with several cells gives a window
    // one cell wide.
    layer.x2 = coords::last(layer.x1, layer.picture.cellWidth());
    layer.y2 = coords::last(layer.y1, layer.picture.height());
    // Corners written after a picture name are read and ignored.
    if (skipBlanks() == ',') {
        expectComma();
        readNumber();
        expectComma();
        readNumber();
    }
}

// Shared by setwindow and setwindow3, which differ only in whether the lookback is emptied. The
// arguments are read in script order and most go straight into their fields, so the order of these
// statements is the syntax of the command.
void setWindow(bool emptyLookback) {
    forceHideTextWindow();
    // Comes before any argument is stored, so the old text is cleared while the grid it was laid
    // out in still stands.
    textClear();
    if (emptyLookback) clearLookback();
    TextWindow& w = textRun().textWindow;
    WindowLayer& layer = graphicsRun().windowLayer;
    w.originX = readNumber();
    expectComma();
    w.originY = readNumber();
    expectComma();
    int32_t columns = readNumber();
    expectComma();
    int32_t rows = readNumber();
    // Both counts are held in locals until this check, so it comes before either reaches the grid.
    // Zero passes.
    if (columns < 0 || rows < 0) scriptError("错误", "setwindow的长宽文字数指定有错误。");
    w.columns = columns;
    w.rows = rows;
    expectComma();
    w.glyphWidth = readNumber();
    expectComma();
    w.glyphHeight = readNumber();
    expectComma();
    // The script gives spacing, but the grid stores the step from cell to cell, so the glyph size
    // must be read first: a width of 26 with spacing 0 gives 26, a height of 26 with spacing 2
    // gives 28.
    w.pitchX = coords::add(readNumber(), w.glyphWidth);
    expectComma();
    w.pitchY = coords::add(readNumber(), w.glyphHeight);
    expectComma();
    w.textSpeed = readNumber();
    expectComma();
    w.bold = readNumber();
    expectComma();
    layer.shadow = readNumber();
    expectComma();
    // The inner call runs first and reads the look; its result then chooses between four corners
    // and a top-left corner.
    readWindowRectangle(readWindowLook());
    plat::repaint();
}

void cmdSetWindow() { setWindow(true); }
void cmdSetWindow3() { setWindow(false); }

// Grid, cursor and text stay as they are. No rectangle is read either, so the window keeps its
// corners even when the new picture has another size.
void cmdSetWindow2() {
    graphicsRun().windowLayer.shown = false;
    // Marks the window's area while the old look is still in place, before the next call replaces
    // it.
    addWindowDirtyRect();
    readWindowLook();
    showTextWindow(false);
}

// Zero and negative values are accepted; textWrap treats both as no indent.
void cmdIndent() { textRun().textWindow.indent = boundedCell(readNumber()); }

void cmdLocate() {
    int32_t column = readNumber();
    expectComma();
    textRun().textWindow.column = boundedCell(column);
    textRun().textWindow.row = boundedCell(readNumber());
    // A wrap left over from the old position would otherwise move the next character off the cell
    // just chosen.
    textRun().textWindow.wrapPending = false;
}

void cmdTateyoko() {
    textRun().textWindow.verticalSetting = readNumber();
    // Only the cursor position is tested, so the flag also changes at once after a locate to
    // (0,0). Anywhere else the flag in force is left alone, which keeps a partly filled page in
    // one orientation.
    if (textRun().textWindow.column == 0 && textRun().textWindow.row == 0) textRun().textWindow.vertical = textRun().textWindow.verticalSetting != 0;
}

void cmdKinsoku() {
    std::string word;
    readWord(word);
    if (word == "on")
        textRun().textWindow.kinsoku = true;
    else if (word == "off")
        textRun().textWindow.kinsoku = false;
    else
        scriptError("错误", "请用on或off指定kinsoku命令。");
}

// The new strings are joined to the end of the old lists before the cut, so when a list is full
// its earlier characters stay and the added ones are dropped.
void readKinsokuLists(bool append) {
    std::string noStart, noEnd;
    readString(noStart);
    expectComma();
    readString(noEnd);
    if (append) {
        noStart = textSession().glyphSettings.noStart + noStart;
        noEnd = textSession().glyphSettings.noEnd + noEnd;
    }
    textSession().glyphSettings.noStart = boundedText(noStart, kMaxKinsokuListLength);
    textSession().glyphSettings.noEnd = boundedText(noEnd, kMaxKinsokuListLength);
}

void cmdSetKinsoku() { readKinsokuLists(false); }
void cmdAddKinsoku() { readKinsokuLists(true); }

void readFace(std::string& face) {
    std::string name;
    readString(name);
    face = boundedText(name, kMaxFaceNameLength);
}

// Changes the chosen face only. Glyphs are drawn with faceInUse, which takes this value over in
// textClear.
void cmdFont() { readFace(textSession().textFaces.currentFace); }
// Touches neither the current face nor the one in use; applyDefaultFace copies it into both.
void cmdDefaultFont() { readFace(textSession().textFaces.defaultFace); }
void cmdTextColor() { textRun().textWindow.textColour = readColour(); }

void cmdLinkColor() {
    textRun().textWindow.linkColour = readColour();
    expectComma();
    textRun().textWindow.linkHoverColour = readColour();
}

}  // namespace

// The table is static, so the returned span stays valid after the call. The group of a row decides
// where its command may stand: the kinsoku lists and the default face belong to the define block,
// while the window, cursor and face commands belong to the run.
std::span<const CommandRow> textWindowCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both, D = CommandGroup::DefineOnly, R = CommandGroup::RunOnly;
    static constexpr CommandRow rows[] = {
        {"setwindow", R, "text window", "n,n,n,n,n,n,n,n,n,n,n,(c,n,n,n,n|s,n,n[,n,n])",
         "Sets the window grid, glyph size, spacing, speed, bold, shadow and look; clears text and lookback", cmdSetWindow},
        {"setwindow2", R, "text window", "(c|s)",
         "Changes only the window look (colour or picture) and shows the window with its text", cmdSetWindow2},
        {"setwindow3", R, "text window", "n,n,n,n,n,n,n,n,n,n,n,(c,n,n,n,n|s,n,n[,n,n])",
         "As setwindow, but the lookback is kept", cmdSetWindow3},
        {"indent", R, "text window", "n", "Sets how many cells an automatically wrapped line is indented", cmdIndent},
        {"locate", R, "text window", "n,n", "Moves the text cursor to column, row", cmdLocate},
        {"tateyoko", R, "text window", "n",
         "Chooses vertical (nonzero) or horizontal text, from the next page or at once at (0,0)", cmdTateyoko},
        {"kinsoku", R, "text window", "w:on/off",
         "Switches line breaking by the no-start and no-end lists on or off", cmdKinsoku},
        {"setkinsoku", D, "text window", "s,s", "Replaces the no-start and no-end character lists", cmdSetKinsoku},
        {"addkinsoku", D, "text window", "s,s", "Appends to the no-start and no-end character lists", cmdAddKinsoku},
        {"font", R, "text window", "s", "Sets the font face used from the next text clear", cmdFont},
        {"setfont", R, "text window", "s", "Sets the font face used from the next text clear (same as font)", cmdFont},
        {"defaultfont", D, "text window", "s", "Sets the default font face that game makes current", cmdDefaultFont},
        {"textcolor", B, "text window", "c", "Sets the colour of the following text", cmdTextColor},
        {"linkcolor", B, "text window", "c,c",
         "Sets the text-button colours: normal and under the pointer", cmdLinkColor},
    };
    return rows;
}
