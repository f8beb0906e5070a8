// Author tools that render text into BMP files: a placeholder picture that
// shows its own name, and a strip of the characters of a font.
#include <string>
#include <vector>

#include "graphics/drawing.h"
#include "platform/font/font.h"
#include "script/commands.h"
#include "script/lexer.h"
#include "text/glyph.h"
#include "text/text_sprites.h"

namespace {

// The code points of GBK text, one per character; a pair that is not GBK
// (or a lone byte that is no character) becomes a blank.
std::vector<char32_t> codePoints(const std::string& text) {
    std::vector<char32_t> out;
    auto b = reinterpret_cast<const unsigned char*>(text.c_str());
    while (*b) {
        const int length = isLeadByte(static_cast<char>(*b)) && b[1] ? 2 : 1;
        char32_t c = 0;
        if (!font::gbkCharToUnicode(b, length, c)) c = 0;
        out.push_back(c);
        b += length;
    }
    return out;
}

// Coverage of a run of text at single size in a w x h buffer.
std::vector<uint8_t> renderLine(const font::FontSpec& spec, const std::vector<char32_t>& text, int w, int h) {
    std::vector<uint8_t> coverage(static_cast<size_t>(w) * h, 0);
    const int id = font::openFont(spec);
    if (id >= 0 && !text.empty())
        font::renderRun(id, text.data(), static_cast<int>(text.size()), false, coverage.data(), w, h, w, 0, 0);
    return coverage;
}

// createdummy name: a 640 x 480 white picture with the name in black at
// (0, 180), bold, 100 pixels high and 50 wide per half-width character.
void cmdCreatedummy() {
    std::string name;
    readString(name);
    if (!writableName(name)) return;
    constexpr int kWidth = 640, kHeight = 480, kTop = 180, kGlyphHeight = 100;
    font::FontSpec spec;
    spec.face = kDefaultFaceName;
    spec.height = kGlyphHeight;
    spec.width = 50;
    spec.bold = true;
    const std::vector<uint8_t> coverage = renderLine(spec, codePoints(name), kWidth, kGlyphHeight);
    Surface picture;
    if (!picture.create(kWidth, kHeight, 24)) return;
    picture.fillRect(0, 0, kWidth, kHeight, 0xFFFFFF);
    for (int y = 0; y < kGlyphHeight; ++y) {
        uint8_t* row = picture.row(kTop + y);
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t v = static_cast<uint8_t>(255 - coverage[static_cast<size_t>(y) * kWidth + x]);
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
        }
    }
    picture.saveBmp(name);
}

// The characters of testfont.bmp, in order.
constexpr char kFontStrip[] = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ'.?!+-=*/<>[]^\\%&$\":";
static_assert(sizeof kFontStrip - 1 == 57);

// Larger cells than this give no picture.
constexpr int kMaxStripCell = 1024;

// font2bmp face, w, h: testfont.bmp, the strip's characters white on black,
// one every w pixels, at w x h.
void cmdFont2bmp() {
    std::string face;
    readString(face);
    expectComma();
    const int32_t w = readNumber();
    expectComma();
    const int32_t h = readNumber();
    if (w < 1 || h < 1 || w > kMaxStripCell || h > kMaxStripCell) return;
    const int width = w * (sizeof kFontStrip - 1);
    font::FontSpec spec;
    spec.face = face;
    spec.height = h;
    spec.width = w;
    Surface picture;
    if (!picture.create(width, h, 24)) return;
    std::vector<uint8_t> cell(static_cast<size_t>(w) * h);
    for (size_t i = 0; kFontStrip[i]; ++i) {
        const std::vector<uint8_t> coverage = renderLine(spec, {static_cast<char32_t>(kFontStrip[i])}, w, h);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = picture.row(y) + 3 * w * i;
            for (int x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = coverage[y * w + x];
        }
    }
    picture.saveBmp("testfont.bmp");
}

}  // namespace

std::span<const CommandRow> textToolCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both, D = CommandGroup::DefineOnly;
    static constexpr CommandRow rows[] = {
        {"createdummy", D, "author tools", "s",
         "Writes a 640x480 placeholder BMP named s that shows its own name", cmdCreatedummy},
        {"font2bmp", B, "author tools", "s,n,n",
         "Writes testfont.bmp: a strip of 57 characters of face s at w x h", cmdFont2bmp},
    };
    return rows;
}
