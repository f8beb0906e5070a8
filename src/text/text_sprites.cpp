/*
 * Draws a text into a picture and attaches it to a sprite, for the logsp and strsp families of
 * commands. loadTextSprite reads the parameters, starts from the text window's layout and
 * overrides the parts its kind allows. buildTextSprite then sizes the picture with textSpriteSize
 * and runs a Typesetter twice per colour: once for the coloured text and once for a black on white
 * copy beside it. Each colour becomes one animation cell. spfont only stores a font, whose face
 * the strsp commands pick up later.
 */
#include "text/text_sprites.h"

#include <algorithm>
#include <cstdlib>

#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"
#include "text/glyph.h"
#include "text/text_state.h"
#include "text/text_window.h"

TextSpriteLayout windowTextSpriteLayout() {
    TextSpriteLayout l;
    takeWindowGrid(l, textRun().textWindow, graphicsRun().windowLayer);
    return l;
}

// Gives the size of one half of a cell. Works in 64 bits because the factors come from script
// numbers; a negative or zero result is left for buildTextSprite to reject.
void textSpriteSize(const TextSpriteLayout& l, int64_t& width, int64_t& height) {
    width = int64_t{l.columns} * l.pitchX;
    height = int64_t{l.rows} * l.pitchY;
    // The last glyph reaches past its pitch when glyphs are wider than their spacing. Ten columns
    // with pitch 24 and glyph width 26 give 240 + 2, and 244 with the final margin.
    if (l.glyphWidth > l.pitchX) width += int64_t{l.glyphWidth} - l.pitchX;
    if (l.glyphHeight > l.pitchY) height += int64_t{l.glyphHeight} - l.pitchY;
    if (l.shadow) {
        if (graphicsSession().layers.shadowDistanceSet) {
            // The absolute value reserves room for a shadow on either side; the Typesetter shifts
            // the glyphs when it falls to the left or above.
            width += std::abs(int64_t{graphicsSession().layers.shadowX});
            height += std::abs(int64_t{graphicsSession().layers.shadowY});
        } else {
            width += 1;
        }
    }
    width += 2;
    height += 2;
}

namespace {

bool inList(const std::string& list, const char* c) {
    // Steps by whole pairs, so a match cannot straddle two neighbouring characters of the list.
    for (size_t i = 0; i + 1 < list.size(); i += 2)
        if (list[i] == c[0] && list[i + 1] == c[1]) return true;
    return false;
}

// Characters that must stay on the line with the one just set: the kinsoku
// look-ahead over the rest of the row (at most 128 bytes, two-byte characters).
int kinsokuGroup(const char* next) {
    if (!textRun().textWindow.kinsoku) return 0;
    // 64 entries are enough: each takes two of the at most 128 bytes scanned. Single bytes are
    // passed over and do not count.
    const char* chars[64];
    int n = 0;
    for (int i = 0; i < 128 && next[i] && next[i] != '\n';) {
        if (isLeadByte(next[i]) && next[i + 1]) {
            chars[n++] = next + i;
            i += 2;
        } else {
            ++i;
        }
    }
    int k = 0;
    while (k + 1 < n && (inList(textSession().glyphSettings.noEnd, chars[k]) || inList(textSession().glyphSettings.noStart, chars[k + 1]))) ++k;
    return k;
}

// The indent filler of page text: an empty cell.
bool isFiller(const char* p) { return p[0] == '\x81' && p[1] == '\x40'; }

// "(base/ruby)" on one row: the slash and the closing bracket (or the row's end).
bool findRuby(const char* open, const char*& slash, const char*& close) {
    slash = nullptr;
    const char* q = open + 1;
    // Steps over two-byte characters whole. A ')' before the slash does not end the search, and
    // without a slash the search runs to the row's end and fails.
    for (; *q && *q != '\n'; q += isLeadByte(*q) && q[1] ? 2 : 1) {
        if (!slash && *q == '/') slash = q;
        else if (slash && *q == ')') break;
    }
    close = q;
    return slash != nullptr;
}

// Typesets the text into [left, left + width) x [0, height) of the picture:
// colour on black, or (colour -1) black on white.
class Typesetter {
public:
    // Keeps references to the picture and the layout, so both must outlive the object. fillRect
    // gets edges one past the end, while clip_ holds the last pixel inside.
    Typesetter(Surface& picture, int left, int width, int height, int32_t colour, const TextSpriteLayout& l)
        : picture_(picture), l_(l), clip_{left, 0, left + width - 1, height - 1}, left_(left) {
        picture.fillRect(left, 0, left + width, height, colour == -1 ? 0xFFFFFF : 0);
        ink_ = colour == -1 ? 0 : colour;
        font_ = createGlyphFont(l.face, l.glyphWidth, l.glyphHeight, l.bold, l.vertical, true);
        shadow_ = !l.shadow ? GlyphShadow::None : graphicsSession().layers.shadowDistanceSet ? GlyphShadow::Offset : GlyphShadow::Right;
        if (shadow_ == GlyphShadow::Offset) {
            // With shadowX -3 the glyphs move 3 pixels to the right, so their shadow still lies
            // inside the picture. A positive distance needs no shift.
            originX_ = std::max(0, -graphicsSession().layers.shadowX);
            originY_ = std::max(0, -graphicsSession().layers.shadowY);
        }
    }

    void run(const char* p) {
        // In vertical text a line runs down the rows and the columns count the lines, so the two
        // limits swap. Text beyond the last line is dropped.
        const int32_t perLine = l_.vertical ? l_.rows : l_.columns;
        const int32_t lines = l_.vertical ? l_.columns : l_.rows;
        while (*p && row_ < lines) {
            if (*p == '\n') {
                ++p;
                newRow();
                continue;
            }
            const char* slash = nullptr;
            const char* close = nullptr;
            const char* end = nullptr;
            if (*p == '(' && findRuby(p, slash, close)) {
                // Only the base of a ruby group is set; the brackets and the ruby text are
                // skipped. The row is checked after the whole base, so a base is not split between
                // rows.
                for (const char* q = p + 1; q < slash;) q += cell(q, slash);
                end = *close == ')' ? close + 1 : close;
            } else {
                end = p + cell(p, nullptr);
            }
            p = end;
            // With 10 cells per line and column 9, a group of 1 breaks now, so the next character
            // moves down with the one that may not start a row. Before a '\n' no break is made,
            // since the newline makes its own and a blank row would result.
            if (column_ + kinsokuGroup(p) >= perLine && *p != '\n') newRow();
        }
    }

private:
    Surface& picture_;
    const TextSpriteLayout& l_;
    ClipRect clip_;
    int left_;
    int32_t ink_ = 0;
    GlyphFont font_;
    GlyphShadow shadow_ = GlyphShadow::None;
    int originX_ = 0, originY_ = 0;
    int32_t column_ = 0, row_ = 0;

    void newRow() {
        column_ = 0;
        ++row_;
    }

    // Sets the cell at p: two bytes, or one before a line end, the text's end
    // or `end`. Returns the bytes taken.
    int cell(const char* p, const char* end) {
        // Pairs any two bytes, so "ab" fills one cell. `end` keeps the last single byte of a ruby
        // base from pairing with the slash.
        const bool pair = p[1] && p[1] != '\n' && p + 1 != end;
        const char bytes[2] = {p[0], pair ? p[1] : '\0'};
        int64_t x, y;
        if (l_.vertical) {
            x = int64_t{l_.columns - row_ - 1} * l_.pitchX;
            y = int64_t{column_} * l_.pitchY;
        } else {
            x = int64_t{column_} * l_.pitchX;
            y = int64_t{row_} * l_.pitchY;
        }
        // Advances for fillers and clipped cells too, so what follows keeps its place.
        ++column_;
        x += left_ + originX_;
        y += originY_;
        // Tests the 64-bit position before it is narrowed to int for drawing.
        if (!isFiller(bytes) && x <= clip_.right && y <= clip_.bottom && x + font_.width > clip_.left &&
            y + font_.height > 0)
            blendCoverage(picture_, clip_, glyphCoverage(font_, bytes), font_.width, font_.height,
                          static_cast<int>(x), static_cast<int>(y), ink_, shadow_, graphicsSession().layers.shadowX, graphicsSession().layers.shadowY);
        return pair ? 2 : 1;
    }
};

}  // namespace

bool buildTextSprite(Picture& picture, const std::string& text, const std::vector<int32_t>& colours,
                     const TextSpriteLayout& layout) {
    // Emptied first, so the picture holds nothing old when the function returns false.
    picture.reset();
    int64_t w = 0, h = 0;
    textSpriteSize(layout, w, h);
    // Two halves per colour: with w 100 and three colours the total is 600, and the cells start at
    // 0, 200 and 400.
    const int64_t total = w * 2 * static_cast<int64_t>(colours.size());
    if (colours.empty() || w < 1 || h < 1 || total > kMaxTextSpriteSide || h > kMaxTextSpriteSide ||
        total * h > kMaxTextSpritePixels || !picture.create(static_cast<int>(total), static_cast<int>(h), 24))
        return false;
    const int half = static_cast<int>(w), height = static_cast<int>(h);
    for (size_t k = 0; k < colours.size(); ++k) {
        const int left = static_cast<int>(2 * half * k);
        Typesetter(picture.surface, left, half, height, colours[k], layout).run(text.c_str());
        // The same text and layout give the same glyph positions, so this half matches the
        // coloured one pixel for pixel.
        Typesetter(picture.surface, left + half, half, height, -1, layout).run(text.c_str());
    }
    picture.textImage = 1;
    picture.transparency = ALPHA;
    picture.alpha = 255;
    picture.cellCount = static_cast<int32_t>(colours.size());
    picture.cell = 0;
    picture.cellDelay = 0xFFFFFF;
    picture.animMode = 3;
    picture.animStart = plat::ticks();
    return true;
}

namespace {

// ", #rrggbb" ... after the last parameter; white alone without them.
std::vector<int32_t> readSpriteColours() {
    std::vector<int32_t> colours;
    while (skipBlanks() == ',') {
        expectComma();
        colours.push_back(readColour());
    }
    if (colours.empty()) colours.push_back(0xFFFFFF);
    return colours;
}

// Expects the comma before each number, so it can only follow a parameter that has already been
// read.
void readNumbers(int32_t* out, int count) {
    for (int i = 0; i < count; ++i) {
        expectComma();
        out[i] = readNumber();
    }
}

// Glyph size and extra spacing: the pitches become size + spacing.
void applyGlyphs(TextSpriteLayout& l, const int32_t* v) {
    l.glyphWidth = v[0];
    l.glyphHeight = v[1];
    // Added in 64 bits and clamped, because two large script numbers could overflow the sum. Size
    // 24 with spacing 2 gives pitch 26; negative spacing makes glyphs overlap.
    l.pitchX = static_cast<int32_t>(std::clamp<int64_t>(int64_t{v[0]} + v[2], INT32_MIN, INT32_MAX));
    l.pitchY = static_cast<int32_t>(std::clamp<int64_t>(int64_t{v[1]} + v[3], INT32_MIN, INT32_MAX));
}

// Window keeps the window's grid, Sized replaces glyph size and pitches, and Own also sets
// columns, rows, bold and shadow.
enum class TextSpriteKind { Window, Sized, Own };

// logsp n, text, x, y; logsp2 ..., w, h, px, py; strsp ..., columns, rows,
// w, h, px, py, bold, shadow; each [, colours].
void loadTextSprite(TextSpriteKind kind, int32_t visible) {
    hideTextWindow();
    const int32_t n = readNumber();
    expectComma();
    std::string text;
    readString(text);
    int32_t position[2];
    readNumbers(position, 2);
    // Whatever the kind does not override, such as the vertical setting, stays as the text window
    // has it.
    TextSpriteLayout layout = windowTextSpriteLayout();
    if (kind == TextSpriteKind::Sized) {
        int32_t v[4];
        readNumbers(v, 4);
        applyGlyphs(layout, v);
    } else if (kind == TextSpriteKind::Own) {
        int32_t v[8];
        readNumbers(v, 8);
        layout.columns = v[0];
        layout.rows = v[1];
        applyGlyphs(layout, v + 2);
        layout.bold = v[6] != 0;
        layout.shadow = v[7] != 0;
        // Only the face comes from spfont here; size, spacing, bold and shadow are the command's
        // own parameters.
        if (graphicsSession().sprites.font.on) layout.face = graphicsSession().sprites.font.fontName;
    }
    const std::vector<int32_t> colours = readSpriteColours();
    PlainSprite* s = plainSprite(n);
    if (!s) scriptErrorf("错误", "Sprite编号%d超出范围。", n);
    // Marks the old area while the sprite still has its former picture and position; the call at
    // the end covers the new one.
    if (!s->name.empty() && s->visible) markSpriteDirty(n);
    // A refused size does not stop the command: the sprite still gets its name and position, with
    // an empty picture.
    buildTextSprite(s->picture, text, colours, layout);
    // A non-empty name is what the test above uses to tell that the sprite is in use.
    s->name = "bklg";
    s->x = position[0];
    s->y = position[1];
    s->visible = visible;
    if (visible) markSpriteDirty(n);
}

void cmdLogsp() { loadTextSprite(TextSpriteKind::Window, 1); }
void cmdLogsph() { loadTextSprite(TextSpriteKind::Window, 0); }
void cmdLogsp2() { loadTextSprite(TextSpriteKind::Sized, 1); }
void cmdLogsph2() { loadTextSprite(TextSpriteKind::Sized, 0); }
void cmdStrsp() { loadTextSprite(TextSpriteKind::Own, 1); }
void cmdStrsph() { loadTextSprite(TextSpriteKind::Own, 0); }

// spfont name [, w, h, px, py, bold, shadow]; spfont clear.
void cmdSpfont() {
    if (isWordStart(skipBlanks())) {
        // A word here is either clear or a string alias. For an alias the cursor goes back, so
        // that readString reads it as a normal string operand.
        const int32_t start = scriptSession().source.scriptCursor;
        std::string word;
        readWord(word);
        if (word == "clear") {
            graphicsSession().sprites.font = SpriteFont{};
            return;
        }
        if (!findStrAlias(word)) scriptError("错误", "spfont的自变量是文字如：clear。");
        scriptSession().source.scriptCursor = start;
    }
    SpriteFont f;
    readString(f.fontName);
    if (f.fontName.size() > kMaxFaceNameLength) f.fontName.resize(kMaxFaceNameLength);
    f.on = true;
    if (skipBlanks() == ',') {
        int32_t v[6];
        readNumbers(v, 6);
        // A scratch layout, used only to let applyGlyphs work out the pitches.
        TextSpriteLayout l;
        applyGlyphs(l, v);
        f.glyphWidth = l.glyphWidth;
        f.glyphHeight = l.glyphHeight;
        f.pitchX = l.pitchX;
        f.pitchY = l.pitchY;
        f.bold = v[4] != 0;
        f.shadow = v[5] != 0;
    } else {
        // Without numbers the window's present values are copied, so later changes to the window
        // do not reach the stored font.
        const TextWindow& w = textRun().textWindow;
        const WindowLayer& layer = graphicsRun().windowLayer;
        f.glyphWidth = w.glyphWidth;
        f.glyphHeight = w.glyphHeight;
        f.pitchX = w.pitchX;
        f.pitchY = w.pitchY;
        f.bold = w.bold;
        f.shadow = layer.shadow;
    }
    // Stored as a whole at the end, once all parameters have been read.
    graphicsSession().sprites.font = f;
}

}  // namespace

std::span<const CommandRow> textSpriteCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both, R = CommandGroup::RunOnly;
    // Static, so the returned span stays valid after the call. Each parameter pattern has to match
    // what its handler reads: strsp takes two position numbers and eight layout numbers after the
    // text.
    static constexpr CommandRow rows[] = {
        {"spfont", B, "text sprites", "(w:clear|s[,n,n,n,n,n,n])",
         "Sets the font of text sprites (face, glyph size, spacing, bold, shadow); clear turns it off", cmdSpfont},
        {"logsp", R, "text sprites", "n,s,n,n[,c]...",
         "Makes sprite n a text picture in the window font at x, y, one cell per colour; visible", cmdLogsp},
        {"logsph", R, "text sprites", "n,s,n,n[,c]...", "Makes sprite n a text picture like logsp, hidden", cmdLogsph},
        {"logsp2", R, "text sprites", "n,s,n,n,n,n,n,n[,c]...",
         "Text sprite like logsp with glyph width, height and extra spacing x, y; visible", cmdLogsp2},
        {"logsph2", R, "text sprites", "n,s,n,n,n,n,n,n[,c]...", "Text sprite like logsp2, hidden", cmdLogsph2},
        {"strsp", R, "text sprites", "n,s,n,n,n,n,n,n,n,n,n,n[,c]...",
         "Text sprite with its own columns, rows, glyph size, spacing, bold and shadow; visible", cmdStrsp},
        {"strsph", R, "text sprites", "n,s,n,n,n,n,n,n,n,n,n,n[,c]...", "Text sprite like strsp, hidden", cmdStrsph},
    };
    return rows;
}
