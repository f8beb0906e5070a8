// The text window: where the character grid lies, how large a glyph cell is
// and how fast characters appear; the text cursor, the layout settings, the
// text colours and the font faces. Where the window lies on the screen, how it
// looks and whether it is shown belong to its layer of the composition
// (WindowLayer, graphics/screen.h).
//
// The kinsoku lists live with the glyph settings (text/glyph.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "script/command_row.h"

// The start-up face: the Shift-JIS bytes of "ＭＳ ゴシック".
extern const char kDefaultFaceName[];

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

    // The text cursor: the cell the next character goes to. In vertical mode
    // the column counts characters down a line and the row counts lines.
    int32_t column = 0;
    int32_t row = 0;
    // The cursor passed the last cell of its line and wraps before the next
    // character is drawn (a page that ends there needs no wrap).
    bool wrapPending = false;
    int32_t verticalSetting = 0;       // tateyoko; the flag in force follows it at page starts
    bool vertical = false;             // the vertical flag in force
    int32_t indent = 0;                // cells every automatically wrapped line is indented by
    bool kinsoku = true;               // the line-breaking rules are on
    std::string faceInUse = kDefaultFaceName;   // the face glyph drawing uses (the current face from a text clear on)

    int32_t textColour = 0xFFFFFF;     // colour of the next character
    int32_t linkColour = 0xFFFF00;     // text buttons
    int32_t linkHoverColour = 0x88FFFF;
};

// The font faces (at most 255 bytes each); the engine reset leaves them alone.
struct TextFaces {
    std::string defaultFace;           // defaultfont; copied into the current face by game
    std::string currentFace;           // font, setfont, the player's font menu
    TextFaces();
};

constexpr size_t kMaxFaceNameLength = 255;
// locate and indent keep cell indexes within this; such cells lie far
// outside the window and are reported when a character is drawn there.
constexpr int32_t kMaxCellIndex = 1000000;
constexpr int64_t kFarPixel = 1000000000;
int32_t boundedCell(int32_t v);

// Top-left pixel of the cell (column, row) in the orientation in force.
void cellPosition(int32_t column, int32_t row, int& x, int& y);
// The line has no room left: the row is past the last line (horizontal) or
// past the last column (vertical).
bool rowPastWindow(int32_t row);

// End of a text line or br: a line end in the page text, the next row.
void textNewline();
// Automatic wrap: the next row, then the indent (fillers in the page text).
void textWrap();
// Takes a pending wrap; true when there was one.
bool resolvePendingWrap();

// Empties the text layer, the cursor to (0, 0), the text buttons and the page
// skip ended, the current face in use; a shown window is shown again at once.
void textClear();


// The game command: the default face becomes the current face and the face in use.
void applyDefaultFace();

// setwindow, setwindow2, setwindow3, indent, locate, tateyoko, kinsoku,
// setkinsoku, addkinsoku, font, setfont, defaultfont, textcolor, linkcolor.
std::span<const CommandRow> textWindowCommandRows();
