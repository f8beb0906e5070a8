// Command words and goto/gosub labels are resolved once per script offset;
// lone operands of an expression are read in place. These cases change what
// stands at an offset, or what a word means, between two runs of it, and
// check the in-place reading against the full expression reader.
#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "script/commands.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"
#include "support/script_runner.h"
#include "support/script_support.h"

namespace {

int32_t& num(int n) { return scriptSession().variables.numVariables[n]; }

// t_exec: runs $0 as a statement handed in from outside (always at the same
// offset, execArea), as the plug-in and Lua exports do.
void cmdTestExec() {
    ScriptSource& src = scriptSession().source;
    const std::string& text = scriptSession().variables.strVariables[0];
    std::memcpy(src.scriptBuffer + src.execArea, text.c_str(), text.size() + 1);
    src.scriptCursor = src.execArea;
}

class StatementCacheTest : public ScriptRunTest {
protected:
    void SetUp() override {
        ScriptRunTest::SetUp();
        registerCommand("t_exec", CommandGroup::RunOnly, cmdTestExec);
    }
};

TEST_F(StatementCacheTest, AnotherWordAtTheSameOffsetIsReadAgain) {
    // Each text replaces the last one at execArea: other words, words that
    // extend or shorten the last one, another letter case.
    const char* texts[] = {"mov %1,7", "add %1,5", "mov3 %2,1,2,3", "mov %5,9", "mov3 %6,4,5,6", "MOV %9,1"};
    std::string script = "*define\ngame\n*start\n";
    int i = 0;
    for (const char* text : texts) {
        std::string after = "*after" + std::to_string(i++);
        script += "mov $0,\"" + std::string(text) + ":goto " + after + "\"\nt_exec\n" + after + "\n";
    }
    script += "end\n";
    EngineExit e = runScriptUnchecked(script);
    EXPECT_EQ(e.reason, plat::EndReason::Ended) << e.text;
    EXPECT_EQ(num(1), 12);
    EXPECT_EQ(num(2), 1);
    EXPECT_EQ(num(4), 3);
    EXPECT_EQ(num(5), 9);
    EXPECT_EQ(num(8), 6);
    EXPECT_EQ(num(9), 1);

    // A word that is no command where a command stood is still an error.
    resetScriptEngine();
    e = runScriptUnchecked(
        "*define\ngame\n*start\n"
        "mov $0,\"mov %1,1:goto *a\"\nt_exec\n*a\n"
        "mov $0,\"bogus:goto *b\"\nt_exec\n*b\nend\n");
    EXPECT_EQ(e.reason, plat::EndReason::ErrorBox);
    EXPECT_EQ(e.message, "不正确的指令\"bogus\"。");
}

TEST_F(StatementCacheTest, AUserCommandDeclaredAfterItsWordRan) {
    // The define block runs `inc %301` three times; after the first pass inc
    // is a user command, whose routine counts in %302. _inc stays built in.
    // (Global variables: the start of the run clears the local ones.)
    EXPECT_RUN_ENDS(
        "*define\n"
        "*again\n"
        "add %300,1\n"
        "inc %301\n"
        "_inc %303\n"
        "if %300==1 defsub inc\n"
        "if %300<3 goto *again\n"
        "game\n"
        "*start\n"
        "end\n"
        "*inc\n"
        "getparam %309\n"
        "add %302,1\n"
        "return\n");
    EXPECT_EQ(num(301), 1);
    EXPECT_EQ(num(302), 2);
    EXPECT_EQ(num(303), 3);
    EXPECT_EQ(num(309), 1);
}

// The label table built again in the same session (as tools and tests do):
// the same bytes at the same offset name another entry.
TEST_F(ScriptTest, LabelsOfAScriptLoadedAgain) {
    const struct {
        const char* script;
        int32_t position;   // of *y
    } cases[] = {
        {"goto *y\n*x\n*y\nend\n", 14},
        {"goto *y\n*y\n*x\nend\n", 11},
        {"goto *y\n*y\n*x\nend\n", 11},   // unchanged: the same entry again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        loadScriptFromText(c.script);
        buildLabelTable();
        scriptSession().source.scriptCursor = 4;   // after "goto"
        std::string scratch;
        const std::string* name = nullptr;
        int32_t index = readLabelTarget(scratch, name);
        ASSERT_GE(index, 0);
        EXPECT_EQ(*name, "y");
        EXPECT_EQ(scriptSession().labelTable.entries[index].position, c.position);
        EXPECT_EQ(scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor], '\n');
    }
    // A label that is gone is an error again.
    loadScriptFromText("goto *y\n*x\n");
    buildLabelTable();
    scriptSession().source.scriptCursor = 0;
    EXPECT_SCRIPT_ERROR(runStatements("goto *y\n*x\n", 0), "标签错误", "标签*y不存在");
}

// Lone operands, read in place, against what follows them.
TEST_F(ScriptTest, LoneOperands) {
    num(3) = 33;
    struct Case {
        const char* text;
        int32_t value;
        char next;   // where the expression stops
    } cases[] = {
        {"5,", 5, ','},          {"  5\t ,", 5, ','},      {"-5 ,", -5, ','},
        {"- 5,", -5, ','},       {"%3 <", 33, '<'},        {"%3+1,", 34, ','},
        {"-5*2,", -10, ','},     {"%3 mod 10,", 3, ','},   {"7 model", 7, 'm'},
        {"-2147483648,", INT32_MIN, ','}, {"4294967301,", 5, ','}, {"%4294967299,", 33, ','},
        {"%03\n", 33, '\n'},     {"5", 5, '\n'},           {"7(),", 7, ','},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        setScript(c.text);
        EXPECT_EQ(readNumber(), c.value);
        EXPECT_EQ(scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor], c.next);
    }
    struct Error {
        const char* text;
        const char* title;
        const char* message;
    } errors[] = {
        {"%4096", "错误", "变量编号指定在范围外。"},
        {"%4294967295", "错误", "变量编号指定在范围外。"},
        {"1234567890123456789", "语法错误", "数字过长。:123456789012345678"},
        {"%1234567890123456789", "语法错误", "数字过长。:123456789012345678"},
        {"-1234567890123456789", "语法错误", "数字过长。:123456789012345678"},
        {"7(2)", "错误", "算式中括号的对应有错误。"},   // the expression stops at the 2
        {"5 )", "错误", "算式中括号的对应有错误。"},
    };
    for (const Error& e : errors) {
        SCOPED_TRACE(e.text);
        EXPECT_SCRIPT_ERROR(setScript(e.text); readNumber(), e.title, e.message);
    }
}

// The operand nesting bound holds at the same depth for operands read in place.
TEST_F(ScriptTest, LoneOperandsAtTheNestingBound) {
    struct Case {
        int brackets;
        const char* operand;
        bool fails;
    } cases[] = {
        {255, "5", false}, {256, "5", true}, {255, "-5", false},
        {256, "-5", true}, {254, "%0", false}, {255, "%0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.brackets) + c.operand);
        std::string text = std::string(c.brackets, '[') + c.operand + std::string(c.brackets, ']');
        if (c.fails) {
            EXPECT_SCRIPT_ERROR(setScript(text); readNumber(), "错误", "算式有错误。");
        } else {
            setScript(text);
            EXPECT_EQ(readNumber(), c.operand[0] == '-' ? -5 : c.operand[0] == '%' ? 0 : 5);
        }
    }
}

}  // namespace
