// Commands of the glyph settings: rubyon, rubyon2, rubyoff, mojitype.
#include <string>

#include "script/commands.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/source.h"
#include "text/glyph.h"
#include "text/text_state.h"

namespace {

// rubyon [width, height [, face]]: with nothing more in the statement the
// ruby size follows the glyph size and the face is the face in use.
void readRubySettings(int32_t mode) {
    // After blanks, a line end, the end of the text, ':' or ';' closes the statement, so the
    // command stands without arguments.
    const char c = skipBlanks();
    // Without arguments the -1 sizes and the empty face are stored, so a plain rubyon also drops a
    // size and face given by an earlier one.
    int32_t width = -1, height = -1;
    std::string face;
    if (c != '\n' && c != '\r' && c != 0 && c != ':' && c != ';') {
        width = readNumber();
        expectComma();
        height = readNumber();
        if (skipBlanks() == ',') {
            expectComma();
            readString(face);
            if (face.size() > kMaxRubyFaceLength) scriptError("错误", "标注字型名称过长。");
        }
    }
    // The settings are written after the whole statement has been read, so a face name that is too
    // long stops in scriptError with the former settings still in place.
    textSession().glyphSettings.rubyMode = mode;
    textSession().glyphSettings.rubyWidth = width;
    textSession().glyphSettings.rubyHeight = height;
    textSession().glyphSettings.rubyFace = face;
}

void cmdRubyOn() { readRubySettings(RubyEveryLine); }
void cmdRubyOn2() { readRubySettings(RubyMarkedLines); }
// Only the mode changes; the stored size and face stay until the next rubyon or rubyon2 replaces
// them.
void cmdRubyOff() { textSession().glyphSettings.rubyMode = RubyOff; }
void cmdMojiType() { textSession().glyphSettings.glyphStyle = readNumber(); }

}  // namespace

std::span<const CommandRow> glyphCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both;
    // Static, because the returned span points into this table after the function has ended.
    static constexpr CommandRow rows[] = {
        {"rubyon", B, "ruby and glyphs", "[n,n[,s]]",
         "Ruby on for every line; optional ruby width, height and face", cmdRubyOn},
        {"rubyon2", B, "ruby and glyphs", "[n,n[,s]]",
         "Ruby on for lines that contain a ruby; optional ruby width, height and face", cmdRubyOn2},
        {"rubyoff", B, "ruby and glyphs", "", "Turns ruby off", cmdRubyOff},
        {"mojitype", B, "ruby and glyphs", "n",
         "Glyph style of strings and text pictures: 0 smooth, 1 plain, 2 outlined", cmdMojiType},
    };
    return rows;
}
