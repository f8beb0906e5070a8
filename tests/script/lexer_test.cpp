/*
 * Checks the readers that pull words, numbers, strings, colours and variable targets out of script
 * text. Each case loads text into the session's buffer, calls a reader, then compares its result
 * and often the character at the cursor, because parsing continues from there. Failing input must
 * end in a script error with an exact title and message. Variables and aliases live in the same
 * session, so a test sets them before reading.
 */
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"
#include "support/script_support.h"

namespace {

char here() { return scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor]; }

// The text stays loaded after the call, so here() can still show where the reader stopped.
int32_t atomOf(const std::string& text) {
    setScript(text);
    return readNumberAtom();
}

std::string stringOf(const std::string& text) {
    setScript(text);
    std::string out;
    readString(out);
    return out;
}

}  // namespace

TEST_F(ScriptTest, CommaAndBlanks) {
    setScript("  \t, 5");
    EXPECT_EQ(expectComma(), '5');
    setScript(" \n\t x");
    EXPECT_EQ(skipBlanks(), '\n');
    EXPECT_EQ(skipBlanksAndNewlines(), 'x');
    // The extra parentheses keep the comma expression a single macro argument.
    EXPECT_SCRIPT_ERROR((setScript(" 5"), expectComma()), "语法错误", "应该有逗点的地方没有逗点。");
}

TEST_F(ScriptTest, ReadWord) {
    std::string word;
    setScript("  Mov_3x %0");
    EXPECT_EQ(readWord(word), '%');
    EXPECT_EQ(word, "mov_3x");
    // A word can't begin with a digit: the result is emptied and the cursor stays on the 3.
    setScript("3abc");
    readWord(word);
    EXPECT_EQ(word, "");
    EXPECT_EQ(here(), '3');
    setScript(std::string(254, 'A') + " ");
    readWord(word);
    EXPECT_EQ(word, std::string(254, 'a'));
    EXPECT_SCRIPT_ERROR((setScript(std::string(10000, 'b')), readWord(word)), "命令错误",
                        "token过长:" + std::string(255, 'b'));
}

TEST_F(ScriptTest, NumberAtoms) {
    // %1 reads 7, and %%1 uses that 7 as an index and reads variable 7, giving 3.
    scriptSession().variables.numVariables[1] = 7;
    scriptSession().variables.numVariables[7] = 3;
    addNumAlias("seven", 7);
    struct Case {
        const char* text;
        int32_t value;
        char next;
    } cases[] = {
        {"-12,", -12, ','},
        {"- 12", 0, '1'},          // the sign needs its digits at once
        {"+5", 0, '+'},
        {"%1 ,", 7, ','},
        {"%%1", 3, '\n'},
        {"[1+2]x", 3, 'x'},
        {"seven :", 7, ':'},
        {"SEVEN", 7, '\n'},
        {"4294967297", 1, '\n'},   // wraps at 32 bits
        {"-2147483648", INT32_MIN, '\n'},
        {"999999999999999999", static_cast<int32_t>(999999999999999999LL & 0xFFFFFFFF), '\n'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(atomOf(c.text), c.value);
        EXPECT_EQ(here(), c.next);
    }
    // Nineteen digits fail and the message quotes the first eighteen, while the eighteen nines in
    // the table still pass and wrap.
    EXPECT_SCRIPT_ERROR(atomOf("1234567890123456789"), "语法错误", "数字过长。:123456789012345678");
    EXPECT_SCRIPT_ERROR(atomOf("nothing"), "语法错误", "应该有数字的地方没有数字。");
    EXPECT_SCRIPT_ERROR(atomOf(","), "语法错误", "应该有数字的地方没有数字。");
    EXPECT_SCRIPT_ERROR(atomOf("%4096"), "错误", "变量编号指定在范围外。");
    EXPECT_SCRIPT_ERROR(atomOf("%-1"), "错误", "变量编号指定在范围外。");
    EXPECT_SCRIPT_ERROR(atomOf("[1+2"), "错误", "数值记述有错误");
}

TEST_F(ScriptTest, DeepNestingIsBoundedNotACrash) {
    std::string brackets = std::string(20, '[') + "5" + std::string(20, ']');
    EXPECT_EQ(atomOf(brackets), 5);
    EXPECT_SCRIPT_ERROR(atomOf(std::string(100000, '[') + "1" + std::string(100000, ']')), "错误",
                        "算式有错误。");
    // Each % reads a further operand, so a long chain meets the same nesting error as brackets.
    EXPECT_SCRIPT_ERROR(atomOf(std::string(1000000, '%') + "0"), "错误", "算式有错误。");
    EXPECT_SCRIPT_ERROR(stringOf("$" + std::string(1000000, '%') + "0"), "错误", "算式有错误。");
    // Parentheses of an expression are not recursive at all.
    setScript(std::string(100000, '(') + "2" + std::string(100000, ')'));
    EXPECT_EQ(readNumber(), 2);
    // The limit is released again after an error.
    EXPECT_EQ(atomOf(brackets), 5);
}

TEST_F(ScriptTest, Strings) {
    scriptSession().variables.strVariables[0] = "-mid-";
    scriptSession().variables.strVariables[7] = "seven";
    scriptSession().variables.numVariables[1] = 7;
    addStrAlias("name", "alias");
    // The reader also skips the blank after the last operand and stops on the comma.
    EXPECT_EQ(stringOf("\"abc\" + $0 + \"def\" ,"), "abc-mid-def");
    EXPECT_EQ(here(), ',');
    EXPECT_EQ(stringOf("$%1"), "seven");
    EXPECT_EQ(stringOf("NAME+\"\""), "alias");
    EXPECT_EQ(stringOf("\"\xB5\xC4\""), "\xB5\xC4");   // two-byte characters pass unchanged
    // Without the logs the choice is always the second operand.
    EXPECT_EQ(stringOf("(\"a.bmp\") \"seen\" \"new\""), "new");
    // The bracketed label form also yields its second operand, here the value of $0.
    EXPECT_EQ(stringOf("[*start]\"seen\" $0"), "-mid-");
    EXPECT_EQ(stringOf(std::string("\"") + std::string(8190, 'x') + "\""), std::string(8190, 'x'));

    EXPECT_SCRIPT_ERROR(stringOf("\"abc\ndef\""), "语法错误", "文字中有换行。");
    EXPECT_SCRIPT_ERROR(stringOf("\"unterminated"), "语法错误", "文字中有换行。");
    EngineExit e = expectScriptError([] { stringOf("\"" + std::string(10 * 1024 * 1024, 'y')); });
    EXPECT_EQ(e.title, "语法错误");
    // Comparing inside EXPECT_TRUE makes a mismatch print the message size, not thousands of
    // characters.
    EXPECT_TRUE(e.message == "文字过长:" + std::string(8190, 'y')) << e.message.size();
    // Each operand fits the 8190 characters accepted above, but the joined 10000 don't.
    scriptSession().variables.strVariables[0] = std::string(5000, 'z');
    EXPECT_SCRIPT_ERROR(stringOf("$0+$0"), "错误", "文字过长。");
    EXPECT_SCRIPT_ERROR(stringOf("nosuch"), "语法错误", "应该有文字的地方没有文字。");
    EXPECT_SCRIPT_ERROR(stringOf("$4096"), "错误", "文字变量编号在范围外。");
    EXPECT_SCRIPT_ERROR(stringOf("(\"a.bmp\" \"x\" \"y\""), "错误",
                        "指定档案的写法是(\"文件名称\")这样的格式。");
    EXPECT_SCRIPT_ERROR(stringOf("[*start \"x\" \"y\""), "错误",
                        "指定档案的写法是(\"文件名称\")这样的格式。");
}

TEST_F(ScriptTest, Colours) {
    setScript("#FF8000,");
    EXPECT_EQ(readColour(), 0xFF8000);
    EXPECT_EQ(here(), ',');
    setScript("\"#ff8000\"");
    EXPECT_EQ(readColour(), 0xFF8000);
    // parseColour takes the bare six digits, without the leading #.
    EXPECT_EQ(parseColour("75fe1b"), 0x75FE1B);
    const char* bad = "色彩指定错误。请使用跟网页相同的格式（例：#75fe1b）指定色彩。";
    for (const char* text : {"#FF80 ", "#", "\"\"", "\"#12\"", "#GG0000"}) {
        SCOPED_TRACE(text);
        EXPECT_SCRIPT_ERROR((setScript(text), readColour()), "语法错误", bad);
    }
}

TEST_F(ScriptTest, VariableTargets) {
    scriptSession().variables.numVariables[3] = 9;
    setScript(" %%3,");
    // The target is an index, not a value: %%3 reads 9 from variable 3 and so names variable 9.
    EXPECT_EQ(readNumVarTarget(), 9);
    EXPECT_EQ(here(), ',');
    setScript("$4095");
    EXPECT_EQ(readStrVarTarget(), 4095);
    setScript(" $1");
    // Without a % the result is -1 and only the blanks are consumed, which leaves the $ for
    // another reader to try.
    EXPECT_EQ(readNumVarTarget(), -1);
    EXPECT_EQ(here(), '$');
    EXPECT_SCRIPT_ERROR((setScript("%4096"), readNumVarTarget()), "错误", "变量编号指定在范围外。");
    EXPECT_SCRIPT_ERROR((setScript("$-1"), readStrVarTarget()), "错误", "文字变量编号在范围外。");
}
