// Message boxes, the input dialogs and textfield in whole headless runs, and
// the commands' parameter errors.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/script_state.h"
#include "support/run_game.h"
#include "support/script_runner.h"

namespace {

// A UTF-8 literal as the trace gives it.
std::string U(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// Puts a script body into the smallest complete game: an empty define block, the label *start and
// a closing end, so that a body without its own end stops there.
std::string game(const std::string& body) { return "*define\ngame\n*start\n" + body + "\nend\n"; }

// The input script is UTF-8: Chinese in it is written U(u8"...").
GameRun play(const std::string& body, const std::string& input) {
    GameRunOptions o;
    o.input = input;
    return runGame({{"0.txt", game(body)}}, o);
}

// The texts of the message boxes shown, in order (UTF-8).
std::vector<std::string> boxTexts(const GameRun& run) {
    std::vector<std::string> texts;
    // A msgbox entry has the title as its first field and the text as its second. Entries with
    // fewer fields are passed over, so that reading the text cannot go past the end.
    for (const TraceEntry& t : run.trace)
        if (t.kind == "msgbox" && t.fields.size() >= 2) texts.push_back(t.fields[1]);
    return texts;
}

// \"1-2\" is refused with a message box and the dialog stays open, so the next input line, -12,
// still belongs to %0 and 7 goes to %1. A refusal that closed the dialog would shift the answers
// by one. The message box carries the same title as the dialog.
TEST(RightClickDialogs, InputnumRefusesAMinusInsideAndTakesALeadingOne) {
    GameRun run = play("inputnum %0,\"数值？\"\ninputnum %1,\"?\",200,100,150,20", "dialog ok 1-2\ndialog ok -12\ndialog ok 7\n");
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(0), -12);
    EXPECT_EQ(run.num(1), 7);
    EXPECT_EQ(boxTexts(run), std::vector<std::string>{U(u8"请输入半角数字。")});
    EXPECT_EQ(run.fieldsOf("msgbox"), std::vector<std::string>{U(u8"输入数值")});
    EXPECT_EQ(run.fieldsOf("dialog").front(), U(u8"输入数值"));
}

// The limit is 4 bytes and the last argument asks for full-width text. No text, half-width
// \"abc\", three characters of 6 bytes, and a mix of 3 bytes are refused in turn, the mix for its
// half-width letter and not for its length. Two characters are exactly 4 bytes and are taken.
TEST(RightClickDialogs, TextInputMessagesKeepTheDialogOpen) {
    GameRun run = play("input $0,\"名字\",\"\",4,1",
                       U(u8"dialog ok\ndialog ok abc\ndialog ok 一二三\ndialog ok 一a\ndialog ok 一二\n"));
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.str(0), std::string("一二"));
    EXPECT_EQ(boxTexts(run), (std::vector<std::string>{U(u8"请输入文字。"), U(u8"请输入全角文字。"), U(u8"文字过长。"),
                                                       U(u8"请输入全角文字。")}));
    EXPECT_EQ(run.fieldsOf("msgbox").front(), U(u8"输入文字"));
}

TEST(RightClickDialogs, CancelAndLimits) {
    const struct {
        const char* body;
        const char* input;
        const char* expected;
    } cases[] = {
        {"input $0,\"?\",\"默认\",10,0", "dialog cancel\n", "默认"},
        {"input $0,\"?\",\"默认\",10,0", "dialog ok\n", "默认"},
        // Cancel without a default text does nothing: the dialog comes back.
        {"inputstr $0,\"?\",10,0", "dialog cancel\ndialog ok ab\n", "ab"},
        // A maximum of 0 or less sets no limit.
        {"inputstr $0,\"?\",0,0", "dialog ok abcdefgh\n", "abcdefgh"},
        {"inputstr $0,\"?\",-5,0", "dialog ok abcdefgh\n", "abcdefgh"},
    };
    // input has a default text and inputstr has none, which is why cancelling ends the first but
    // not the second. A bare \"dialog ok\" accepts the text already in the field. None of these
    // cases may show a message box, not even the cancel that brings the dialog back.
    for (const auto& c : cases) {
        GameRun run = play(c.body, c.input);
        EXPECT_EQ(run.status, 0) << c.body << run.stdErr;
        EXPECT_EQ(run.str(0), std::string(c.expected)) << c.body << " / " << c.input;
        EXPECT_TRUE(boxTexts(run).empty()) << c.body;
    }
}

// The four answers are used in the order of the boxes: no and cancel store 0, yes and OK store 1.
// mesbox takes its text before its title, whereas the trace has the title first, so the two checks
// at the end also show that they were not swapped.
TEST(RightClickDialogs, MessageBoxesSetTheirVariables) {
    GameRun run = play("yesnobox %0,\"继续？\",\"问\"\nyesnobox %1,\"继续？\",\"问\"\n"
                       "okcancelbox %2,\"好？\",\"问\"\nokcancelbox %3,\"好？\",\"问\"\nmesbox \"完\",\"题\"",
                       "answer no\nanswer yes\nanswer cancel\nanswer ok\n");
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(0), 0);
    EXPECT_EQ(run.num(1), 1);
    EXPECT_EQ(run.num(2), 0);
    EXPECT_EQ(run.num(3), 1);
    EXPECT_EQ(run.fieldsOf("msgbox").back(), U(u8"题"));
    EXPECT_EQ(boxTexts(run).back(), U(u8"完"));
}

// Typing appends to what the variable already holds. Backspace then removes the last letter, b,
// and the click ends the field and stores the rest.
TEST(RightClickDialogs, TextfieldTakesTypedTextWithBackspace) {
    GameRun run = play("mov $0,\"原\"\ntextfield $0,10,10,300,40,16,16,0",
                       U(u8"wait 0 type 名字ab\nafter 10 key backspace\nafter 10 click 20 20\n"));
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.str(0), std::string("原名字a"));
}

TEST(RightClickDialogs, TextfieldKeepsAtMost255BytesAndChecksFullWidth) {
    GameRun run = play("textfield $0,10,10,300,40,16,16,0", "wait 0 type " + std::string(300, 'x') + "\nafter 10 click\n");
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.str(0), std::string(255, 'x'));

    // With the last argument 1 the text is checked when the click would end the field. The refused
    // \"a\" stays in the field, so it has to be removed by backspace before the full-width
    // character can pass. One message box in total shows that the second click was accepted.
    run = play("textfield $0,10,10,300,40,16,16,1",
               U(u8"wait 0 type a\nafter 10 click\nwait 0 key backspace\nafter 10 type 全\nafter 10 click\n"));
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.str(0), std::string("全"));
    EXPECT_EQ(boxTexts(run), std::vector<std::string>{U(u8"请输入全角文字。")});
}

// Both variables start at 5, so a 0 afterwards proves that the command wrote its result.
TEST(RightClickDialogs, IsfullAndIspage) {
    GameRun run = play("mov %0,5:isfull %0\nmov %1,5:ispage %1", "");
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(0), 0);
    EXPECT_EQ(run.num(1), 0);
}

TEST(RightClickDialogs, SystemcallQuestionsInWholeRuns) {
    // Unattended, the yes/no box is answered "no"; Escape cancels; yes to end quits.
    GameRun run = play("systemcall reset\nmov %1,1", "");
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(1), 1);
    ASSERT_EQ(run.fieldsOf("yesno").size(), 1u);

    run = play("systemcall end\nmov %1,1", "wait 10 key escape\n");
    EXPECT_EQ(run.num(1), 1);

    // Left moves to the yes option and Return decides it. The game ends there, so the mov behind
    // the systemcall is not reached and %1 keeps 0.
    run = play("systemcall end\nmov %1,1", "wait 10 key left\nafter 200 key return\n");
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(1), 0);
    EXPECT_EQ(run.trace.back().fields, std::vector<std::string>{"closed"});
}

class RightClickParameterErrors : public ScriptRunTest {};

TEST_F(RightClickParameterErrors, WrongVariables) {
    const struct {
        const char* statement;
        const char* message;
    } cases[] = {
        {"yesnobox $0,\"a\",\"b\"", "yesnobox自变量为数字变量。"},
        {"okcancelbox $0,\"a\",\"b\"", "okcancelbox自变量为数字变量。"},
        {"input %0,\"a\",\"b\",4,0", "input的第一自变量为文字变量。"},
        {"inputstr %0,\"a\",4,0", "inputstr的第一自变量为文字变量。"},
        {"inputnum $0,\"a\"", "inputnum的第一自变量为数字变量。"},
        {"isfull $0", "isfull的自变量为数字变量。"},
        {"ispage $0", "ispage的自变量为数字变量。"},
    };
    // Apart from the variable the statements are well formed, so the complaint can only be about
    // its kind. The engine is reset before each one because the error before it stopped a run
    // halfway.
    for (const auto& c : cases) {
        resetScriptEngine();
        EXPECT_RUN_ERROR(game(c.statement), "语法错误", c.message);
    }
}

// The right-click settings and the two keep switches belong to the define
// block; the question boxes work in both phases.
TEST_F(RightClickParameterErrors, SettingsInTheDefineBlockQuestionsInBothPhases) {
    const char* settings[][2] = {
        {"rmenu \"甲\",end", "rmenu"}, {"rgosub *menu", "rgosub"},           {"rlookback", "rlookback"},
        {"roff", "roff"},              {"noteraseman", "noteraseman"}, {"btnnowindowerase", "btnnowindowerase"},
    };
    // Each setting is run twice: in the define block, where the run must end normally, and as a
    // statement of the game, where its word must be reported as a wrong instruction. The label
    // *menu is there for rgosub to name.
    for (const auto& [statement, word] : settings) {
        resetScriptEngine();
        EXPECT_RUN_ENDS("*define\n" + std::string(statement) + "\ngame\n*start\nend\n*menu\nreturn\n");
        resetScriptEngine();
        EXPECT_RUN_ERROR(game(statement), "语法错误", "不正确的指令\"" + std::string(word) + "\"。");
    }
    resetScriptEngine();
    EXPECT_RUN_ENDS("*define\nyesnobox %200,\"a\",\"b\"\nokcancelbox %201,\"a\",\"b\"\ngame\n*start\nend\n");
    // The boxes took their default answers, yes and OK, into global variables.
    EXPECT_EQ(scriptSession().variables.numVariables[200], 1);
    EXPECT_EQ(scriptSession().variables.numVariables[201], 1);
}

}  // namespace
