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
    const char c = skipBlanks();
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
    textSession().glyphSettings.rubyMode = mode;
    textSession().glyphSettings.rubyWidth = width;
    textSession().glyphSettings.rubyHeight = height;
    textSession().glyphSettings.rubyFace = face;
}

void cmdRubyOn() { readRubySettings(RubyEveryLine); }
void cmdRubyOn2() { readRubySettings(RubyMarkedLines); }
void cmdRubyOff() { textSession().glyphSettings.rubyMode = RubyOff; }
void cmdMojiType() { textSession().glyphSettings.glyphStyle = readNumber(); }

}  // namespace

void registerGlyphCommands() {
    registerCommand("rubyon", CommandGroup::Both, cmdRubyOn);
    registerCommand("rubyon2", CommandGroup::Both, cmdRubyOn2);
    registerCommand("rubyoff", CommandGroup::Both, cmdRubyOff);
    registerCommand("mojitype", CommandGroup::Both, cmdMojiType);
}
