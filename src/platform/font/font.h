// Installed fonts for the text drawers: the face map from the engine's face
// names to font files, and rendering of characters white on black into an
// 8-bit coverage buffer. The engine's text is GBK; gbkCharToUnicode converts
// one character at a time.
#pragma once

#include <cstdint>
#include <string>

namespace font {

// Largest font height (pixels) a face is rendered at; larger requests are
// clamped to it.
constexpr int kMaxFontPixels = 4096;

struct FontSpec {
    std::string face;        // as the script gives it (GBK, or the Shift-JIS default name);
                             // a leading '@' (vertical fonts) is ignored: see renderRun
    int height = 0;          // cell height in pixels: the font's em height
    int width = 0;           // half-width advance in pixels (the em width is twice it); 0: height / 2
    bool bold = false;       // weight 700
    bool antialiased = true; // false: one bit per pixel
};

// Opens the font for a spec. The same spec always gives the same id; the face
// name is resolved once per name. Returns -1 only when no font at all is
// installed, or for a height below 1.
int openFont(const FontSpec& spec);

// The face a font id renders with: an id shared by every spec whose name
// resolves to the same file and face index (for cache keys).
int fontFaceId(int fontId);

// Renders up to `count` code points as one run of text, combining white into
// buf (values only grow; the caller fills it black first). A code point 0 is a
// blank of half-width advance. Nothing is written outside [0, w) x [0, h).
// Horizontal: (x, y) is the top-left of the text cell, the run goes right.
// Vertical: (x, y) is the top-right of the column, the run goes down and the
// cell spans [x - height, x); full-width characters stand upright (with
// vertical forms for brackets and punctuation), half-width ones and long
// marks are turned clockwise.
void renderRun(int fontId, const char32_t* codePoints, int count, bool vertical, uint8_t* buf,
               int w, int h, int stride, int x, int y);

// One GBK character (1 or 2 bytes) as a Unicode code point through iconv
// "CP936"; false when the bytes are not a valid character (or are NUL).
bool gbkCharToUnicode(const unsigned char* bytes, int length, char32_t& out);

// The resolved font file and face index of a font id, and its family name
// (UTF-8), for tests and logs.
struct FaceInfo {
    std::string file;
    int index = 0;
    std::string family;
};
FaceInfo faceInfo(int fontId);
// The family name and file the map falls back to.
const char* fallbackFamily();
// "FreeType a.b.c".
std::string libraryVersion();

// Forgets opened fonts and resolved names (tests).
void resetFonts();

}  // namespace font
