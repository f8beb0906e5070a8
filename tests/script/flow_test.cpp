// Jumps, calls, loops, conditional lines and user commands with parameters.
#include <string>

#include <gtest/gtest.h>

#include "script/flow.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "support/script_runner.h"

namespace {

// Reads the variables left in the engine by the script that just ended; resetScriptEngine between
// two scripts gives the second a new start.
int32_t num(int n) { return scriptSession().variables.numVariables[n]; }
const std::string& str(int n) { return scriptSession().variables.strVariables[n]; }

// A script whose run phase is `body` (the define block only ends).
std::string run(const std::string& body, const std::string& define = "") {
    // The define text needs its own line feeds and goes before game, where defsub lines belong.
    // The body has to bring its own end, unless the test expects an error first.
    return "*define\n" + define + "game\n*start\n" + body;
}

// Adds nothing to the shared fixture; it only gives these tests a common name.
class FlowTest : public ScriptRunTest {};

// ---------------------------------------------------------------- loops

TEST_F(FlowTest, ForCountsAndLeavesTheVariablePastTheEnd) {
    // Covers four loops: counting up, counting down on a single line, one that is empty from the
    // start, and one with a step that jumps over its limit.
    EXPECT_RUN_ENDS(run(
        "for %0=1 to 3\n add %10,%0 : mul %11,10 : add %11,%0\nnext\n"
        "mov %12,0 : for %1=3 to 1 step -1 : mul %12,10 : add %12,%1 : next\n"
        "for %2=5 to 1\n mov %13,99\nnext\n mov %14,1\n"
        "for %3=1 to 10 STEP 4 : inc %15 : next\n"
        "end\n"));
    // The variable ends one step past the limit: 4 after 1 to 3, and for the same reason %1 ends
    // at 0 after 3 to 1.
    EXPECT_EQ(num(0), 4);
    EXPECT_EQ(num(10), 6);
    // Multiplying by ten and adding the counter records the order of the turns as digits: 1, 12,
    // 123. The downward loop gives 321 in the same way.
    EXPECT_EQ(num(11), 123);
    EXPECT_EQ(num(12), 321);
    EXPECT_EQ(num(1), 0);
    EXPECT_EQ(num(13), 0);
    EXPECT_EQ(num(14), 1);
    // The counter takes 1, 5 and 9; 13 is past 10, so there are three turns.
    EXPECT_EQ(num(15), 3);
    // A finished loop and a skipped one must both leave the stack empty.
    EXPECT_EQ(scriptRun().subroutineStack.count, 0);
}

// Skipping the body has to pair each inner for with its next. If the skip stopped at the first
// next, inc %6 would run.
TEST_F(FlowTest, EmptyLoopSkipsNestedLoopsWhole) {
    EXPECT_RUN_ENDS(run(
        "for %0=1 to 0\n"
        "  for %1=1 to 3\n  inc %5\n  next\n"
        "  inc %6\n"
        "next\n"
        "mov %7,1\n"
        "end\n"));
    EXPECT_EQ(num(5), 0);
    EXPECT_EQ(num(6), 0);
    EXPECT_EQ(num(7), 1);
    EXPECT_EQ(scriptRun().subroutineStack.count, 0);
}

TEST_F(FlowTest, NestedLoopsAndBreak) {
    EXPECT_RUN_ENDS(run(
        "for %0=1 to 3\n"
        "  for %1=1 to 3\n    inc %5\n    if %1==2 break\n  next\n"
        "  if %0==2 break *out\n"
        "next\n"
        "*out\n"
        "for %2=1 to 0 step 0 : inc %6 : if %6==4 break\n"
        "  for %3=1 to 2 : next\n"
        "next\n"
        "end\n"));
    EXPECT_EQ(num(5), 4);   // two outer turns, two inner turns each
    // break *out leaves the outer loop during its second turn, before next can raise the counter.
    EXPECT_EQ(num(0), 2);
    // The start 1 is already past the limit 0, yet with step 0 the loop is entered and runs until
    // the break. That break also has to pass over the inner for and next to find its own next.
    EXPECT_EQ(num(6), 4);   // step 0 never ends by itself
    EXPECT_EQ(scriptRun().subroutineStack.count, 0);
}

TEST_F(FlowTest, ForErrors) {
    const char* syntax = "for文的写法错误。正确为 for %变量编号=数字 to 数字 (step 数字)。";
    // Each statement spoils one part of the form: the variable, the equals sign, the word to, and
    // the word step.
    for (const char* statement : {"for 0=1 to 3", "for %0 1 to 3", "for %0=1 til 3", "for %0=1 to 3 stop 1"}) {
        resetScriptEngine();
        EXPECT_RUN_ERROR(run(std::string(statement) + "\nnext\nend\n"), "语法错误", syntax);
    }
    resetScriptEngine();
    EXPECT_RUN_ERROR(run("for %4096=1 to 3\nnext\nend\n"), "错误", "变量编号指定在范围外。");
}

// The frame on top of the stack must match the statement that removes it. The gosub rows call the
// label on the following line, which puts a call frame where next or break looks for a loop, and
// one row leaves a loop frame on top when return comes.
TEST_F(FlowTest, LoopFrameMismatches) {
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {"next\n", "next文和for文没有正确对应。"},
        {"break\n", "break文和for文没有正确对应。"},
        {"gosub *s\n*s\nnext\n", "next文和for文没有正确对应。"},
        {"gosub *s\n*s\nbreak\n", "break文和for文没有正确对应。"},
        {"gosub *s\n*s\nfor %0=1 to 2\nreturn\n", "在for文中请勿使用return来离开循环。"},
        {"return\n", "return和gosub文没有正确对应。"},
        {"noreturn\n", "noreturn文和gosub文没有正确对应。"},
    };
    for (const auto& c : cases) {
        resetScriptEngine();
        EXPECT_RUN_ERROR(run(c.body), "堆栈错误", c.message);
    }
}

TEST_F(FlowTest, StackOverflow) {
    // The routine calls itself without ever returning, so frames pile up until the stack is full.
    EXPECT_RUN_ERROR(run("*again\ngosub *again\n"), "堆栈错误", "因为gosub的原因出现堆栈溢出。");
    EXPECT_EQ(scriptRun().subroutineStack.count, 1000);
    resetScriptEngine();
    // The goto leaves the loop without passing its next, so each round adds another loop frame.
    EXPECT_RUN_ERROR(run("*again\nfor %0=1 to 2\ngoto *again\n"), "堆栈错误", "因为for的原因出现堆栈溢出。");
    EXPECT_EQ(scriptRun().subroutineStack.count, 1000);
    // Below one call frame the fourth-last free entry is already refused.
    resetScriptEngine();
    EXPECT_RUN_ERROR(run("gosub *again\n*again\nfor %0=1 to 2\ngoto *again\n"), "堆栈错误",
                     "因为for的原因出现堆栈溢出。");
    EXPECT_EQ(scriptRun().subroutineStack.count, 997);
    resetScriptEngine();
    // User commands put their frames on the same stack, and the message names defsub instead of
    // gosub.
    EXPECT_RUN_ERROR(run("again\n*again\nagain\n", "defsub again\n"), "堆栈错误",
                     "因为defsub的原因出现堆栈溢出。");
    EXPECT_EQ(scriptRun().subroutineStack.count, 1000);
}

// ---------------------------------------------------------------- jumps and calls

TEST_F(FlowTest, GosubReturnNoreturn) {
    // The rest of a line after gosub runs once the routine returns, so %1 receives the 7 set in
    // *sub. A return with a label removes the frame but continues at that label.
    EXPECT_RUN_ENDS(run(
        "gosub *sub : mov %1,%0\n"
        "gosub *sub2\n"
        "*back\n"
        "gosub *sub3 : mov %3,1\n"
        "end\n"
        "*sub\nmov %0,7\nreturn ; comment\n"
        "*sub2\nreturn *back\n"
        "*sub3\ngosub *sub4\nmov %4,1\nreturn\n"
        "*sub4\nnoreturn\nreturn\n"));
    EXPECT_EQ(num(1), 7);
    // *sub4 dropped its own frame, so its return went back to *sub3's caller.
    EXPECT_EQ(num(3), 1);
    // The return in *sub4 bypassed the remainder of *sub3, so this mov never ran.
    EXPECT_EQ(num(4), 0);
    EXPECT_EQ(scriptRun().subroutineStack.count, 0);
}

TEST_F(FlowTest, Tablegoto) {
    for (int n : {-5, 0, 1, 2}) {
        resetScriptEngine();
        EXPECT_RUN_ENDS(run("mov %0," + std::to_string(n) +
                            "\ntablegoto %0,*a,*b,\"*c\"\n"
                            "*a\nmov %1,1\nend\n*b\nmov %1,2\nend\n*c\nmov %1,3\nend\n"));
        // The index counts from 0, and a negative one selects the first label like 0 does. So -5
        // and 0 give 1, 1 gives 2, and 2 gives 3 by way of the label written as a string.
        EXPECT_EQ(num(1), n <= 0 ? 1 : n + 1) << n;
    }
    resetScriptEngine();
    // Index 3 goes past the two labels, and the search stops at the comma that should introduce
    // the next one.
    EXPECT_RUN_ERROR(run("tablegoto 3,*a,*b\n*a\n*b\nend\n"), "语法错误", "应该有逗点的地方没有逗点。");
}

TEST_F(FlowTest, SkipByLines) {
    // skip counts lines from its own: skip 2 passes over the next line, and skip 0 carries on with
    // the rest of the same line. The *up part goes back one line until %4 is 2 and then leaves
    // through *back.
    EXPECT_RUN_ENDS(run(
        "skip 2\n"
        "mov %0,1\n"
        "mov %1,1\n"
        "skip 0 : mov %2,1\n"
        "goto *up\n"
        "mov %3,1\n"
        "*down\n"
        "end\n"
        "*up\n"
        "inc %4 : if %4==2 goto *back\n"
        "skip -1:mov %5,99\n"
        "*back\n"
        "inc %6\n"
        "inc %7 : if %7<3 skip -1\n"
        "goto *down\n"));
    EXPECT_EQ(num(0), 0);
    EXPECT_EQ(num(1), 1);
    EXPECT_EQ(num(2), 1);
    EXPECT_EQ(num(3), 0);
    EXPECT_EQ(num(4), 2);
    // A taken skip drops the remainder of its own line.
    EXPECT_EQ(num(5), 0);
    EXPECT_EQ(num(6), 3);   // skip -1 at a line end goes to the line above
    EXPECT_EQ(num(7), 3);
}

TEST_F(FlowTest, SkipOutOfTheScript) {
    // Covers both ends of the script: too far forward here, and below a jump to before the first
    // line.
    EXPECT_RUN_ERROR(run("skip 1000\nend\n"), "语法错误", "SKIP超出了剧本的范围。");
    resetScriptEngine();
    EXPECT_RUN_ERROR("*define:skip -2\n", "语法错误", "SKIP超出了剧本的范围。");
}

TEST_F(FlowTest, JumpToMarks) {
    // jumpf goes to the next mark, past the mov in between. jumpb goes back to the nearest mark,
    // which is the one on its own line, so %1 is not touched again.
    EXPECT_RUN_ENDS(run(
        "jumpf\n"
        "mov %0,1\n"
        "~mov %1,1\n"
        "~inc %2 : if %2<3 jumpb\n"
        "end\n"));
    EXPECT_EQ(num(0), 0);
    EXPECT_EQ(num(1), 1);
    EXPECT_EQ(num(2), 3);
    resetScriptEngine();
    EXPECT_RUN_ERROR(run("jumpf\nend\n"), "错误", "jumpf命令找不到~。");
    resetScriptEngine();
    EXPECT_RUN_ERROR(run("jumpb\nend\n"), "错误", "jumpb命令找不到~。");
}

// ---------------------------------------------------------------- conditions

TEST_F(FlowTest, ConditionTable) {
    // The conditions are evaluated with %0 = 1, %1 = 2 and $1 = "xy". notif negates each
    // comparison, not the combined result: with %0==1 & %1==3 the parts become false and true, so
    // the line does not run.
    const struct {
        const char* condition;
        bool runs;
    } cases[] = {
        {"if %0==1 && %1==2", true},      {"if %0=1 & %1=2 :", true},
        {"if %0==1 & %1==3", false},      {"if %0==2 | %1==2", true},
        {"if %0==2 || %1==3", false},     {"if %0 != 1", false},
        {"if %0<>2", true},               {"if %1>1", true},
        {"if %1>2", false},               {"if %1>=2", true},
        {"if %1<2", false},               {"if %1<=2", true},
        {"if %0+1 == %1", true},          {"if -1 < %0", true},
        {"if \"abc\"<\"abd\"", true},     {"if \"ab\"<\"abc\"", true},
        {"if $0==\"\"", true},            {"if $1==\"x\"+\"y\"", true},
        {"if $1 != \"xy\"", false},       {"if \"\xB0\xA1\">\"z\"", true},
        {"notif %0==2 & %1==3", true},    {"notif %0==1 & %1==3", false},
        {"notif %0==1 | %1==3", true},    {"notif %0==1 | %1==2", false},
    };
    for (const auto& c : cases) {
        resetScriptEngine();
        // Both statements behind the condition depend on it, while the following line must run
        // either way.
        EXPECT_RUN_ENDS(run(std::string("mov %0,1 : mov %1,2 : mov $1,\"xy\"\n") + c.condition +
                            " mov %5,1 : mov %6,1\nmov %7,1\nend\n"));
        EXPECT_EQ(num(5), c.runs) << c.condition;
        EXPECT_EQ(num(6), c.runs) << c.condition;
        EXPECT_EQ(num(7), 1) << c.condition;
    }
}

TEST_F(FlowTest, ConditionErrors) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"if %0==1 | %1==1 & %2==1", "请勿将&与|混合使用。"},
        {"if %0==0 & %1==0 | %2==1", "请勿将&与|混合使用。"},
        {"if %0 ! 1", "if条件式错误。"},
        {"if %0 1", "if条件式错误。"},
        {"if flag==1", "if条件式错误。"},
        {"if lchkx *start", "if条件式错误。"},
    };
    // In the first row both sides of | are false, so reading goes on to the &. In the second both
    // sides of & are true, so the | is reached.
    for (const auto& c : cases) {
        resetScriptEngine();
        EXPECT_RUN_ERROR(run(std::string(c.line) + " mov %5,1\nend\n"), "错误", c.message);
    }
    // A false condition under '&' abandons the list before the mix is seen.
    resetScriptEngine();
    EXPECT_RUN_ENDS(run("if %0==0 & %1==1 | %2==1 mov %5,1\nend\n"));
}

TEST_F(FlowTest, Cmp) {
    EXPECT_RUN_ENDS(run(
        "cmp %0,\"abc\",\"abd\" : cmp %1,\"b\",\"abc\" : cmp %2,\"x\"+\"y\",\"xy\"\n"
        "cmp %3,\"\xB0\",\"a\"\nend\n"));
    EXPECT_EQ(num(0), -1);
    EXPECT_EQ(num(1), 1);
    EXPECT_EQ(num(2), 0);
    // Bytes compare as unsigned values: 0xB0 is above 0x61, the letter a, though it would be
    // negative as a signed char.
    EXPECT_EQ(num(3), 1);
    resetScriptEngine();
    EXPECT_RUN_ERROR(run("cmp $0,\"a\",\"b\"\nend\n"), "语法错误", "cmp的第一自变量为数字变量。");
}

// ---------------------------------------------------------------- user commands

TEST_F(FlowTest, UserCommandWithParameters) {
    // getparam reads the caller's arguments in order into its own variables, and return then
    // continues behind them, where mov %3,7 stands.
    EXPECT_RUN_ENDS(run(
        "mycmd 5,\"x\" : mov %3,7\n"
        "mov %20,11 : mov $21,\"s\"\n"
        "refs %20, $21, *start, 2+3 , \"a\"+\"b\"\n"
        "end\n"
        "*mycmd\ngetparam %10,$10\nreturn\n"
        "*refs\ngetparam i%11 , s%12,$13,%14,$15\nreturn\n",
        "defsub mycmd\ndefsub refs\n"));
    EXPECT_EQ(num(10), 5);
    EXPECT_EQ(str(10), "x");
    EXPECT_EQ(num(3), 7);
    // The prefixes i and s hand over the number of the caller's variable, not its content: 20 for
    // %20 and 21 for $21.
    EXPECT_EQ(num(11), 20);
    EXPECT_EQ(num(12), 21);
    EXPECT_EQ(str(13), "*start");
    EXPECT_EQ(num(14), 5);
    EXPECT_EQ(str(15), "ab");
}

TEST_F(FlowTest, UserCommandWithoutGetparamReturnsToItsArguments) {
    // The frame holds the caller's first argument, which then runs as a statement.
    EXPECT_RUN_ENDS(run("noargs mov %0,1\nend\n*noargs\ninc %1\nreturn\n", "defsub noargs\n"));
    EXPECT_EQ(num(0), 1);
    EXPECT_EQ(num(1), 1);
}

TEST_F(FlowTest, GetparamErrors) {
    // Pairs a getparam list with the arguments of the call. Some rows have a faulty list, others a
    // sound list that the arguments do not fit, such as two parameters for one value.
    const struct {
        const char* params;
        const char* args;
        const char* title;
        const char* message;
    } cases[] = {
        {"i%0", "5", "错误", "应该有数字变量的地方没有数字变量。"},
        {"s%0", "%1", "错误", "应该有文字变量的地方没有文字变量。"},
        {"x%0", "1", "错误", "getparam指定有错误。"},
        {"i0", "1", "错误", "getparam指定有错误。"},
        {"s $0", "$1", "错误", "getparam指定有错误。"},
        {"%4096", "1", "错误", "变量编号指定在范围外。"},
        {"$4096", "\"a\"", "错误", "文字变量编号在范围外。"},
        {"i%0", "%4096", "错误", "变量编号指定在范围外。"},
        {"%0,%1", "1", "语法错误", "应该有逗点的地方没有逗点。"},
        {"%0", "", "语法错误", "应该有数字的地方没有数字。"},
    };
    for (const auto& c : cases) {
        resetScriptEngine();
        EXPECT_RUN_ERROR(run(std::string("cmd ") + c.args + "\nend\n*cmd\ngetparam " + c.params + "\nreturn\n",
                             "defsub cmd\n"),
                         c.title, c.message);
    }
}

TEST_F(FlowTest, GetparamNeedsACallFrame) {
    EXPECT_RUN_ERROR(run("getparam %0\nend\n"), "堆栈错误", "getparam文和defsub文没有正确对应。");
    resetScriptEngine();
    // The call frame exists here, but the loop's frame lies on top of it, and getparam does not
    // look below that.
    EXPECT_RUN_ERROR(run("cmd 1\nend\n*cmd\nfor %1=1 to 2\ngetparam %0\n", "defsub cmd\n"), "堆栈错误",
                     "getparam文和defsub文没有正确对应。");
}

TEST_F(FlowTest, DefsubNames) {
    EXPECT_RUN_ERROR(run("end\n", "defsub _x\n"), "错误", "defsub子程序的第一字不能使用_。");
    // Duplicates are allowed; the routine is found by its label.
    resetScriptEngine();
    EXPECT_RUN_ENDS(run("twice\nend\n*twice\ninc %0\nreturn\n", "defsub twice\ndefsub TWICE\n"));
    EXPECT_EQ(num(0), 1);
    // The second name differs only in case and is still stored as an entry of its own, while the
    // call ran the routine just once.
    EXPECT_EQ(scriptSession().userCommandList.names.size(), 2u);
}

}  // namespace
