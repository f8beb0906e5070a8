// Glyphs: one character of text turned into pixels. A cell holds two bytes of
// GBK text (a two-byte character, or two single-byte ones). Antialiased
// glyphs are rendered white on black at three times the cell size, filtered
// 3 x 3 down to one coverage byte per pixel, and blended in the text colour
// onto the screen buffer (the display surface) and into the text layer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graphics/image_load.h"
#include "graphics/screen.h"
#include "graphics/surface.h"
#include "script/command_row.h"
#include "text/text_window.h"

// Glyph cells wider or taller than this, or below 1, draw nothing.
constexpr int kMaxGlyphSize = 1024;
constexpr size_t kMaxRubyFaceLength = 255;
constexpr size_t kMaxKinsokuListLength = 511;


enum GlyphStyle : int32_t { GlyphAntialiased = 0, GlyphPlain = 1, GlyphOutlined = 2, GlyphPlugin = 3 };
enum RubyMode : int32_t { RubyOff = 0, RubyEveryLine = 1, RubyMarkedLines = 2 };

struct GlyphSettings {
    int32_t glyphStyle = GlyphAntialiased;   // mojitype: string drawer and text pictures
    int32_t rubyMode = RubyOff;
    int32_t rubyWidth = -1;                  // -1: half the glyph width
    int32_t rubyHeight = -1;                 // -1: half the glyph height
    std::string rubyFace;                    // empty: the face in use

    std::string noStart = "、。，．．？！゛゜ヽヾゝゞ々ー）］｝」』";   // may not begin a line (GBK)
    std::string noEnd = "（［｛「『";                                  // may not end a line (GBK)

};

// Ruby glyph size: the ruby settings, or half the text glyph size for -1.
int rubyGlyphWidth();
int rubyGlyphHeight();

// The font of one drawing call.
struct GlyphFont {
    int width = 0, height = 0;   // output cell
    bool bold = false;
    bool vertical = false;
    int32_t style = GlyphAntialiased;   // plain and outlined render at single size, one bit
    int fontHeight = 0, fontWidth = 0;   // the font's size in pixels
    int fontId = -1;
    int set = -1;                // coverage cache of this font
    bool usable() const { return set >= 0; }
};

// face: empty means the face in use. The font is 3h high and (3w)/2 wide
// (single size for the plain and outlined styles: h and w/2); with
// swapForVertical (the page text) a vertical font is 3w high and (3h)/2 wide.
GlyphFont createGlyphFont(const std::string& face, int width, int height, bool bold, bool vertical,
                          bool swapForVertical = false, int32_t style = GlyphAntialiased);

// Coverage of one cell, width x height bytes (0..255; 0 or 255 for the plain
// and outlined styles). bytes[1] may be the terminating NUL. Each distinct cell
// is rendered once per font; later calls are one table look-up. The pointer
// stays valid until the next call. Null for an unusable font.
const uint8_t* glyphCoverage(const GlyphFont& font, const char* bytes);

// The 3 x 3 filter: the coverage of output pixel (i, j) is the weighted sum of
// the scratch block at (3i, 3j) with weights 1 2 1 / 2 4 2 / 1 2 1, >> 4.
void filterCoverage(const uint8_t* scratch, int stride, int width, int height, uint8_t* out);

enum class GlyphShadow {
    None,
    Right,    // after each pixel, the pixel to its right is darkened by its coverage
    Offset,   // before the glyph, every pixel at (dx, dy) from a covered one is darkened
    Ruby,     // after each pixel with coverage above 64, the pixel to its right is divided by 4
};

// Blends a coverage block onto a 24-bit picture at (x, y) in colour 0xRRGGBB:
// d = min(255, M[d][255 - a] + M[c][a]). With record, the text layer and the
// coverage map receive every pixel of the block (the shadow goes to the
// picture only). Nothing is written outside clip (inclusive) or the picture.
void blendCoverage(Surface& picture, const ClipRect& clip, const uint8_t* coverage, int width,
                   int height, int x, int y, int32_t colour, GlyphShadow shadow, int dx = 0,
                   int dy = 0, bool record = false);

// The shadow the text window's settings ask for.
GlyphShadow windowShadow();

// Draws one character of the page text at pixel (x, y) in colour: screen
// buffer, text layer and coverage map; shows it when show is set.
void drawTextChar(const GlyphFont& font, const char* bytes, int x, int y, int32_t colour, bool show);
// Characters of the page text drawn as drawTextChar(..., false) draws them,
// but those that stand side by side on one line, whole inside the screen, in
// one colour and without an offset shadow, are held back and blended
// together at the next flush, a row of the whole run at a time (the same
// pixels: each row of a glyph reads and writes only that row). Nothing may
// read the screen buffer, the text layer or the coverage map, nor draw on
// them otherwise, while characters are held.
class GlyphRun {
public:
    GlyphRun() = default;
    GlyphRun(const GlyphRun&) = delete;
    GlyphRun& operator=(const GlyphRun&) = delete;
    ~GlyphRun() { flush(); }
    void draw(const GlyphFont& font, const char* bytes, int x, int y, int32_t colour);
    void flush();

private:
    GlyphFont font_;
    int x_ = 0, y_ = 0;
    int32_t colour_ = 0;
    bool shadow_ = false;               // the right shadow
    std::vector<int32_t> cells_;        // offsets of the held cells' coverage in the font's pool
};

// The page text font: the text window's glyph size and bold, the face in use,
// the vertical flag (with the size swap).
GlyphFont pageGlyphFont();

// Copies the text window's grid, glyph size, pitches, bold, shadow and
// orientation into a layout (the string drawer's or a text sprite's).
template <class Layout>
void takeWindowGrid(Layout& l, const TextWindow& w, const WindowLayer& layer) {
    l.columns = w.columns;
    l.rows = w.rows;
    l.glyphWidth = w.glyphWidth;
    l.glyphHeight = w.glyphHeight;
    l.pitchX = w.pitchX;
    l.pitchY = w.pitchY;
    l.bold = w.bold != 0;
    l.shadow = layer.shadow != 0;
    l.vertical = w.vertical;
}

// The layout a string is drawn with.
struct StringLayout {
    int originX = 0, originY = 0, columns = 0, rows = 0;
    int glyphWidth = 0, glyphHeight = 0, pitchX = 0, pitchY = 0;
    bool bold = false, shadow = false, vertical = false;
    ClipRect clip;        // cells not wholly inside are skipped
    bool menu = false;    // the save/load menu: lines never wrap
    bool record = true;   // also into the text layer; false: on the picture only, gone at the next composition
};
// The text window's layout; the clip is the window rectangle within the screen.
StringLayout windowStringLayout();

// Draws a string. A column or row >= 0 is a cell of the layout, a negative
// one the pixel coordinate -v; with either negative the string runs on by the
// pitch and never wraps, and the column (vertical: the row) ends as minus the
// next pixel position. In cells, the column and row end on the cell after the
// last character or at the start of the next line. Blanks and tabs are passed
// over. Returns the widest line in cells.
int drawString(const std::string& text, int& column, int& row, int32_t colour, const StringLayout& layout);
int drawString(const std::string& text, int& column, int& row, int32_t colour);

// Draws a ruby string over (horizontal) or beside (vertical) a base at pixel
// (baseX, baseY) whose extent is baseExtent pixels, and shows it. record: also
// into the text layer and the coverage map.
void drawRuby(int baseX, int baseY, int baseExtent, const std::string& ruby, int32_t colour, bool record);

// A text image: the text drawn cell by cell at multiples of pitch into
// [left, left + width) x [top, top + height) of picture. Colour -1 fills the
// area white and draws black (a mask); any other colour fills black first.
struct TextImageStyle {
    int glyphWidth = 26, glyphHeight = 26, pitch = 26;
    bool bold = false, shadow = false;
    std::string face;                // empty: the face in use
    int32_t style = GlyphAntialiased;
};
void drawTextImage(Surface& picture, int left, int top, int width, int height, const std::string& text,
                   int32_t colour, const TextImageStyle& style);

// Width and height of one half of a text picture cell for text of this length.
void textPictureSize(size_t textBytes, const TextImageStyle& style, int& width, int& height);
// The picture of the ":s" image tag and of text sprites of one line: one cell
// per colour, each a colour half (colour x coverage) and a mask half
// (255 - coverage); textImage 1, ALPHA, cell 0, cellDelay 0xFFFFFF, animMode 3,
// animStart now. False (picture empty) when the size is unusable.
bool renderTextPicture(Picture& picture, const std::string& text, const std::vector<int32_t>& colours,
                       const TextImageStyle& style);

// The ":s" pictures of image loading, typeset with its size part, else the
// sprite font when spfont set one, else the text window's glyphs.
class GlyphTextPictures final : public TextPictures {
public:
    void render(Picture& picture, const TextPictureSpec& text) override;
};

// The coverage cache and scratch buffers, emptied (tests, benchmarks).
void resetGlyphCache();
size_t glyphCacheBytes();

// rubyon, rubyon2, rubyoff, mojitype.
std::span<const CommandRow> glyphCommandRows();
