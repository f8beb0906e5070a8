// rubyon, rubyon2, rubyoff and mojitype.
#include <string>

#include <gtest/gtest.h>

#include "script/commands.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "support/script_support.h"
#include "text/glyph.h"
#include "text/text_state.h"
#include "text/text_window.h"

namespace {

class GlyphCommands : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
    }
};

// Each case checks all four ruby settings, so it also shows what a command resets: a bare rubyon
// or rubyon2 puts both sizes back to -1 and clears the face, while rubyoff changes the mode and
// keeps the 7 by 7 size.
TEST_F(GlyphCommands, RubyOnForms) {
    struct Case {
        const char* statements;
        int32_t mode, width, height;
        const char* face;
    } cases[] = {
        {"rubyon", RubyEveryLine, -1, -1, ""},
        {"rubyon\t:mov %0,1", RubyEveryLine, -1, -1, ""},
        {"rubyon 10,12", RubyEveryLine, 10, 12, ""},
        {"rubyon2 10, 12 ,\"黑体\"", RubyMarkedLines, 10, 12, "黑体"},
        {"rubyon 10,12,\"Face\" : rubyon 8,9", RubyEveryLine, 8, 9, ""},   // no face: cleared
        {"rubyon 10,12,\"Face\" : rubyon2", RubyMarkedLines, -1, -1, ""},
        {"rubyon 7,7 : rubyoff", RubyOff, 7, 7, ""},
    };
    for (const Case& c : cases) {
        textSession().glyphSettings = GlyphSettings{};
        // A leftover face makes the empty face expected by most cases proof that the command
        // cleared it.
        textSession().glyphSettings.rubyFace = "old";
        runStatements(c.statements, 0);
        EXPECT_EQ(textSession().glyphSettings.rubyMode, c.mode) << c.statements;
        EXPECT_EQ(textSession().glyphSettings.rubyWidth, c.width) << c.statements;
        EXPECT_EQ(textSession().glyphSettings.rubyHeight, c.height) << c.statements;
        EXPECT_EQ(textSession().glyphSettings.rubyFace, c.face) << c.statements;
    }
    // A comment after the word: no size, and the comment is left to the executor.
    // Without a size the ruby glyph is half the text glyph.
    textSession().glyphSettings.rubyWidth = 5;
    // Dispatched by hand instead of through runStatements, because the cursor has to be inspected
    // right after this one command.
    setScript("rubyon ;comment 1,2\n");
    std::string word;
    readWord(word);
    dispatchCommand(word.c_str(), 1);
    EXPECT_EQ(scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor], ';');
    EXPECT_EQ(textSession().glyphSettings.rubyMode, RubyEveryLine);
    // Half of the default 26-pixel glyph; a result of 5 would mean the width set above had
    // survived the bare command.
    EXPECT_EQ(rubyGlyphWidth(), 13);
    EXPECT_EQ(rubyGlyphHeight(), 13);
    // The ruby size follows the text glyph when it is asked for, not when the command ran, and the
    // halves truncate: 25 gives 12 and 31 gives 15.
    textRun().textWindow.glyphWidth = 25;
    textRun().textWindow.glyphHeight = 31;
    EXPECT_EQ(rubyGlyphWidth(), 12);
    EXPECT_EQ(rubyGlyphHeight(), 15);
}

// Tests both sides of the limit: a face of 255 bytes is stored whole, one of 256 ends in the error
// box.
TEST_F(GlyphCommands, RubyFaceOf256BytesIsAnError) {
    runStatements("rubyon 1,1,\"" + std::string(255, 'f') + "\"", 0);
    EXPECT_EQ(textSession().glyphSettings.rubyFace.size(), 255u);
    // The accepted command above changed the mode, so the settings are reset for the last check to
    // show that the rejected command never switched ruby on.
    textSession().glyphSettings = GlyphSettings{};
    EXPECT_SCRIPT_ERROR(runStatements("rubyon 1,1,\"" + std::string(256, 'f') + "\"", 0), "错误",
                        "标注字型名称过长。");
    EXPECT_EQ(textSession().glyphSettings.rubyMode, RubyOff);
}

TEST_F(GlyphCommands, MojiTypeInBothPhases) {
    runStatements("mojitype 2", 1);
    EXPECT_EQ(textSession().glyphSettings.glyphStyle, GlyphOutlined);
    runStatements("mojitype 1", 0);
    EXPECT_EQ(textSession().glyphSettings.glyphStyle, GlyphPlain);
    runStatements("rubyon2 : rubyoff", 1);
    EXPECT_EQ(textSession().glyphSettings.rubyMode, RubyOff);
}

}  // namespace
