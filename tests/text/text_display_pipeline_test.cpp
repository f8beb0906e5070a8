// The text display: line preparation, the inline controls of the display
// loop, click and page waits, click-wait characters, textgosub and
// pretextgosub, the page store, and the commands.
#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "interaction/interaction_state.h"
#include "script/script_state.h"
#include "text/text_state.h"
#include "text_display_testing.h"

namespace {

class TextDisplayTest : public TextRunTest {};

std::vector<std::string> strings(std::initializer_list<const char*> items) {
    std::vector<std::string> out;
    for (const char* s : items) out.push_back(plat::gbkToUtf8(s));
    return out;
}

TEST_F(TextDisplayTest, VariablesAreShownWithFullWidthDigits) {
    EXPECT_ENDS(run("mov %5,-12:mov %6,0:mov $2,\"名\"\n值%5和%6是$2\n"
                    "mov ?3[1],407\n?3[1]了\ngettext $1",
                    "dim ?3[2]"));
    EXPECT_EQ(str(1), "值－１２和０是名４０７了");
    // After "!x" the value stays half-width, so controls can take variables.
    EXPECT_ENDS(run("mov %1,0\n!s%1甲\ngettext $2"));
    EXPECT_EQ(textRun().textWindow.textSpeed, 0);
    EXPECT_EQ(str(2), "甲");
    // A '%' that starts no operand is text.
    EXPECT_ENDS(run("百分之百%a\ngettext $3"));
    EXPECT_EQ(str(3), "百分之百%a");
}

TEST_F(TextDisplayTest, InlineAssignmentsDisplayNothing) {
    EXPECT_ENDS(run("{%10,5,$3,abc , %11,-7,$4,中文}\ngettext $1"));
    EXPECT_EQ(num(10), 5);
    EXPECT_EQ(num(11), -7);
    EXPECT_EQ(str(3), "abc ");
    EXPECT_EQ(str(4), "中文");
    EXPECT_EQ(str(1), "");
    EXPECT_TRUE(events().empty());
    EXPECT_ERROR(run("{%10,5,&1,2}"), "错误", "表示文中的{}的指定错误。");
    EXPECT_ERROR(run("{%10,5"), "错误", "表示文中的{}的指定错误。");
    EXPECT_ERROR(run("{%4096,5}"), "错误", "变量编号指定在范围外。");
    EXPECT_ERROR(run("{$4096,5}"), "错误", "文字变量编号在范围外。");
}

TEST_F(TextDisplayTest, WaitsAndTheTrace) {
    EXPECT_ENDS(run("甲@乙\\丙\n丁"));
    EXPECT_EQ(events(), strings({"text:甲", "wait:click", "text:乙", "wait:page", "text:丙", "text:丁"}));
    // The rest of a line after '\' starts the new page at (0, 0) and the line
    // end adds no newline after a page end.
    EXPECT_ENDS(run("甲\\乙\ngetcursorpos %1,%2\n丙\\\ngetcursorpos %3,%4"));
    EXPECT_EQ(num(1), 21 + 26);
    EXPECT_EQ(num(2), 16);
    EXPECT_EQ(num(3), 21);
    EXPECT_EQ(num(4), 16);
}

TEST_F(TextDisplayTest, UnderscoreAndPageClickMode) {
    textSession().textDisplay.pageClickMode = true;   // the player's menu choice survives the reset
    EXPECT_ENDS(run("甲@乙_\\丙\\"));
    EXPECT_EQ(events(), strings({"text:甲乙丙", "wait:page"}));
}

TEST_F(TextDisplayTest, ClickWaitCharacters) {
    // Rows 0..14 wait for a click after "。", row 15 for a page; "。。" waits once.
    EXPECT_ENDS(run("locate 0,14\n甲。乙。。\nlocate 0,15\n丙。", "clickstr \"。！？\",1"));
    EXPECT_EQ(events(), strings({"text:甲。", "wait:click", "text:乙。。", "wait:click", "text:丙。", "wait:page"}));
    restartWithInput("");
    // "_" takes the next character out; a wait right after it is the only one.
    EXPECT_ENDS(run("你好_。呀。@", "clickstr \"。\",0"));
    EXPECT_EQ(events(), strings({"text:你好。呀。", "wait:click"}));
}

TEST_F(TextDisplayTest, SlashContinuesTheRow) {
    EXPECT_ENDS(run("甲乙/\n丙\ngetcursorpos2 %1,%2"));
    EXPECT_EQ(num(1), 21 + 2 * 26);
    EXPECT_EQ(num(2), 16);
    EXPECT_ERROR(run("甲/乙"), "错误", "表示文中，/的下面必须另起一行文字。");
}

TEST_F(TextDisplayTest, DelaysCutShortOrNot) {
    // A click at 100 ms.
    restartWithInput("at 100 click\n");
    auto timeOf = [&](const std::string& text) {
        for (const TraceEntry& e : trace())
            if (e.kind == "text" && e.fields[0] == utf8(text)) return e.time;
        return int64_t(-1);
    };
    EXPECT_ENDS(run("textspeed 0\n甲!d500乙"));
    const int64_t cut = timeOf("乙") - timeOf("甲");
    EXPECT_LT(cut, 450);
    restartWithInput("at 100 click\n");
    EXPECT_ENDS(run("textspeed 0\n甲!w500乙"));
    const int64_t full = timeOf("乙") - timeOf("甲");
    EXPECT_GE(full, 500);
}

TEST_F(TextDisplayTest, SpeedsAndColoursInline) {
    EXPECT_ENDS(run("甲!s35乙#ff8000丙!sd丁", "defaultspeed 50,25,5"));
    EXPECT_EQ(textRun().textWindow.textSpeed, -1);
    EXPECT_EQ(effectiveTextSpeed(), 25);
    EXPECT_EQ(textRun().textWindow.textColour, 0xFF8000);
    graphicsSession().drawing.colourPalette[7] = 0x112233;
    EXPECT_ENDS(run("textcolor #ffffff\n甲&7乙"));
    EXPECT_EQ(textRun().textWindow.textColour, 0x112233);
    // An entry outside the palette leaves the colour alone.
    EXPECT_ENDS(run("textcolor #ffffff\n甲&300乙&99999999999丙"));
    EXPECT_EQ(textRun().textWindow.textColour, 0xFFFFFF);
}

TEST_F(TextDisplayTest, TextgosubAroundWaits) {
    const std::string define = "textgosub *tg";
    const std::string routine = "\ngoto *after\n*tg\nadd %1,1\ntexec\nreturn\n*after";
    EXPECT_ENDS(run("甲@乙\\丙" + routine + "\ngetcursorpos %2,%3\ngettext $1", define));
    EXPECT_EQ(num(1), 2);
    EXPECT_EQ(events(), strings({"text:甲", "text:乙", "text:丙"}));
    // texec cleared the page at the '\': "丙" starts it and its line end adds a newline.
    EXPECT_EQ(str(1), "丙");
    EXPECT_EQ(num(2), 21);
    EXPECT_EQ(num(3), 16 + 28);
    // An '@' at the end of its line: texec ends the line.
    EXPECT_ENDS(run("甲@\n乙" + routine + "\ngetcursorpos2 %2,%3", define));
    EXPECT_EQ(num(3), 16 + 28);
    // texec2 leaves the page clear for the next text line.
    EXPECT_ENDS(run("甲\\\nmov %5,1\ngettext $1\n乙\ngettext $2\ngoto *after\n*tg\ntexec2\nreturn\n*after",
                    define));
    EXPECT_EQ(str(1), "甲");
    EXPECT_EQ(str(2), "乙");
    EXPECT_EQ(textRun().lookback.pages.back(), "甲");
}

TEST_F(TextDisplayTest, TextgosubAtAClickWaitCharacterReadsTheRestAgain) {
    EXPECT_ENDS(run("甲。$1乙\ngoto *after\n*tg\nmov $1,\"名\"\ntexec\nreturn\n*after\ngettext $2",
                    "textgosub *tg\nclickstr \"。\",0"));
    EXPECT_EQ(str(2), "甲。名乙");
}

TEST_F(TextDisplayTest, PretextgosubAndTags) {
    const std::string define = "pretextgosub *pre";
    const std::string routine = "\ngoto *after\n*pre\nadd %1,1\ngettag $2,%3,$4\nreturn\n*after";
    EXPECT_ENDS(run("[名字/42]你好\n再见" + routine + "\ngettext $5", define));
    EXPECT_EQ(num(1), 2);   // once for the tag line, once for the untagged line
    EXPECT_EQ(str(2), "");  // the untagged line came last
    EXPECT_EQ(num(3), 0);
    EXPECT_EQ(str(5), "你好再见");
    EXPECT_EQ(events(), strings({"text:你好", "text:再见"}));
    EXPECT_ENDS(run("[名字/42]你好" + routine, define));
    EXPECT_EQ(str(2), "名字");
    EXPECT_EQ(num(3), 42);
    EXPECT_EQ(textRun().lookback.currentTag, "名字/42");
    // Bracket form with zenkakko: 0x81 0x79 … 0x81 0x7A.
    EXPECT_ENDS(run("\x81\x79" "甲/7\x81\x7A" "乙" + routine, define + "\nzenkakko"));
    EXPECT_EQ(str(2), "甲");
    EXPECT_EQ(num(3), 7);
    // A routine without gettag: the tag is still not displayed.
    EXPECT_ENDS(run("[名]你好\ngoto *after\n*pre\nreturn\n*after\ngettext $1", define));
    EXPECT_EQ(str(1), "你好");
    EXPECT_ERROR(run("[x]y\ngoto *after\n*pre\ngettag 5\nreturn\n*after", define), "错误", "gettag指定有错误。");
}

TEST_F(TextDisplayTest, LinepageAndPagetag) {
    EXPECT_ENDS(run("甲\n乙@", "linepage"));
    EXPECT_EQ(events(), strings({"text:甲", "wait:page", "text:乙", "wait:click"}));
    restartWithInput("");
    EXPECT_ENDS(run("甲\nlocate 0,14\n乙", "linepage2 2"));
    EXPECT_EQ(events(), strings({"text:甲", "wait:click", "text:乙", "wait:page"}));
    restartWithInput("");
    // Page-tag mode: a line is filled to its end and the next line joins the page.
    EXPECT_ENDS(run("甲乙\n丙\\\ngetlog $1,1", "pagetag"));
    std::string fill;
    for (int i = 0; i < 21; ++i) fill += "\x81\x40";
    EXPECT_EQ(str(1), "甲乙" + fill + "丙");
}

TEST_F(TextDisplayTest, LookbackKeepsSixteenPages) {
    std::string pages;
    for (int i = 1; i <= 20; ++i) pages += "第" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "页\\\n";
    EXPECT_ENDS(run(pages + "末\ncheckpage %1,16\ncheckpage %2,17\ncheckpage %3,0\n"
                    "getlog $1,1\ngetlog $2,16\ngetlogtext $3,0\ngetlog $4,0\ngettaglog $5,1"));
    EXPECT_EQ(num(1), 1);
    EXPECT_EQ(num(2), 0);
    EXPECT_EQ(num(3), 1);
    EXPECT_EQ(str(1), "第20页");
    EXPECT_EQ(str(2), "第05页");
    EXPECT_EQ(str(3), "末");
    EXPECT_EQ(str(4), "末\n");
    EXPECT_EQ(str(5), "");
    EXPECT_ENDS(run("甲\ntextcommit\ncheckpage %1,1\ntextclear\ncheckpage %2,1\ngetlog $1,1"));
    EXPECT_EQ(num(1), 1);
    EXPECT_EQ(str(1), "甲\n");
}

TEST_F(TextDisplayTest, RubyAndTextButtonsAreRecorded) {
    EXPECT_ENDS(run("<10按钮>和(漢字/かんじ)<链接>\ngetlog $1,0"));
    EXPECT_EQ(str(1), "按钮和(漢字/かんじ)链接\n");
    ASSERT_EQ(textRun().display.textButtons.size(), 2u);
    const TextButton& a = textRun().display.textButtons[0];
    EXPECT_EQ(a.number, 10);
    EXPECT_EQ(a.text, "按钮");
    EXPECT_EQ(a.startX, 21);
    EXPECT_EQ(a.endX, 21 + 2 * 26 - 1);
    EXPECT_EQ(textRun().display.textButtons[1].number, 11);
    EXPECT_EQ(textRun().display.textButtons[1].text, "链接");
    // The ruby is drawn above the base (rows 16 - 13 .. 15 on row 0).
    int covered = 0;
    for (int y = 3; y < 16; ++y)
        for (int x = 21 + 3 * 26; x < 21 + 5 * 26; ++x) covered += graphicsSession().screen.coverageRow(y)[x] != 0;
    EXPECT_GT(covered, 20);
}

TEST_F(TextDisplayTest, RubyWideningMovesTheBase) {
    // One base character under a four-character ruby of width 13: the base
    // is widened by 52 - 26 and the next character follows the widened base.
    EXPECT_ENDS(run("(字/かんかん)乙\ngetcursorpos2 %1,%2"));
    EXPECT_EQ(num(1), 21 + 26 + 26);
    EXPECT_EQ(num(2), 16);
}

TEST_F(TextDisplayTest, BadInputIsHandledSafely) {
    // A line much longer than the segment buffer is shown whole.
    std::string longLine;
    for (int i = 0; i < 300; ++i) longLine += "中";
    EXPECT_ENDS(run(longLine + "\ngettext $2"));
    EXPECT_EQ(str(2), longLine);
    // A page longer than the page buffer keeps its first 4999 bytes.
    EXPECT_ENDS(run("for %1=1 to 20\nlocate 0,0\n" + longLine + "\nnext\n\\\ngetlog $3,1"));
    EXPECT_EQ(str(3).size(), kPageTextSize - 1);
    // A ruby or a text button without its closing character, a colour cut short.
    EXPECT_ENDS(run("(漢字/かんじ\ngettext $1\n<按钮\ngettext $2\n甲#ff"));
    EXPECT_EQ(str(1), "(漢字/かんじ)");
    EXPECT_EQ(str(2), "(漢字/かんじ)按钮");
    ASSERT_EQ(textRun().display.textButtons.size(), 1u);
    EXPECT_EQ(textRun().display.textButtons[0].text, "按钮");
}

TEST_F(TextDisplayTest, DisplayErrors) {
    EXPECT_ERROR(run("textmode 0\n甲"), "错误！", "textmode设定为非表示形式却显示文字。");
    EXPECT_ERROR(run("locate 30,0\n甲"), "错误！", "文字超出窗口。");
    // In the define block the line is an error before anything is shown.
    EXPECT_ERROR(runScript("*define\n甲\ngame\n*start\nend\n"), "定义区块错误", "*define区块里不能使用表示文。");
    struct Case {
        const char* statement;
        const char* message;
    } cases[] = {
        {"gettext %1", "gettext的自变量为文字变量。"},
        {"getlog %1,1", "getlog的自变量为文字变量。"},
        {"gettaglog %1,1", "gettaglog的自变量为文字变量。"},
        {"getlogtext %1,1", "getlogtext的自变量为文字变量。"},
        {"checkpage $1,1", "checkpage的第一自变量为数字变量。"},
        {"getnextline $1,%2", "getnextline的第一、二自变量为数字变量。"},
        {"getcursorpos %1,$2", "getcurpos的第一、二自变量为数字变量。"},
        {"getcursorpos2 $1,%2", "getcurpos2的第一、二自变量为数字变量。"},
        {"getret 5", "getret的第一自变量为数字／文字变量／数组。"},
    };
    for (const Case& c : cases) EXPECT_ERROR(run(c.statement), "语法错误", c.message);
}

TEST_F(TextDisplayTest, WindowCommands) {
    EXPECT_ENDS(run("甲"));
    EXPECT_TRUE(graphicsRun().windowLayer.shown);
    EXPECT_ENDS(run("甲\ntextoff"));
    EXPECT_FALSE(graphicsRun().windowLayer.shown);
    EXPECT_ENDS(run("texton\ntexthide"));
    EXPECT_TRUE(graphicsRun().windowLayer.shown);
    EXPECT_TRUE(graphicsRun().windowLayer.textHidden);
    EXPECT_ENDS(run("erasetextwindow 0\n甲\ntextmode 0"));
    EXPECT_FALSE(graphicsRun().windowLayer.shown);
    EXPECT_EQ(textRun().display.textMode, 0);
    restartWithInput("");
    scriptSession().commandResult.number = 9;
    scriptSession().commandResult.text = "r";
    EXPECT_ENDS(run("puttext \"甲@乙\"\ngetret %1\ngetret $1\ngetret ?2[1]\nmov %2,?2[1]", "dim ?2[3]"));
    EXPECT_EQ(events(), strings({"text:甲", "wait:click", "text:乙"}));
    EXPECT_EQ(num(1), 9);
    EXPECT_EQ(num(2), 9);
    EXPECT_EQ(str(1), "r");
}

}  // namespace

namespace {

TEST_F(TextDisplayTest, LiteralTextLines) {
    coreProcess().switches.english = true;   // english
    EXPECT_ENDS(run(">Hi there@\n>odd\n!s0#ab\ngettext $1"));
    EXPECT_EQ(events(), strings({"text:Hi there", "wait:click", "text:odd ", "text:!s0#ab"}));
    EXPECT_EQ(str(1), "Hi thereodd !s0#ab");
    EXPECT_EQ(textRun().textWindow.textSpeed, 20);
}

TEST_F(TextDisplayTest, AWaitInterruptedByARoutineRunsAgainAfterItsReturn) {
    EXPECT_ENDS(run("甲"));
    textRun().display.waitInterrupted = true;
    textRun().display.interruptedKind = 1;
    textAfterReturn();
    EXPECT_FALSE(textRun().display.waitInterrupted);
    EXPECT_EQ(events(), strings({"text:甲", "wait:page"}));
    EXPECT_EQ(textRun().textWindow.column, 0);
    EXPECT_EQ(textRun().textWindow.row, 0);
}

}  // namespace

namespace {

TEST_F(TextDisplayTest, AClickInTheCharacterDelay) {
    // Without clickskippage the click only drops the delays of the line.
    restartWithInput("at 25 click\n");
    EXPECT_ENDS(run("甲乙丙丁戊己@庚\\"));
    EXPECT_EQ(events(), strings({"text:甲乙丙丁戊己", "wait:click", "text:庚", "wait:page"}));
    // With clickskippage the rest of the page comes without the click wait.
    restartWithInput("at 25 click\n");
    EXPECT_ENDS(run("甲乙丙丁戊己@庚\\", "clickskippage"));
    EXPECT_EQ(events(), strings({"text:甲乙丙丁戊己庚", "wait:page"}));
}

TEST_F(TextDisplayTest, SpeedFromThePlayersTable) {
    textSession().textDisplay.speedChoice = 2;
    EXPECT_ENDS(run("textspeed -1\n甲", "defaultspeed 40,10,0"));
    EXPECT_EQ(effectiveTextSpeed(), 0);
    textSession().textDisplay.speedDialogInMenu = true;
    EXPECT_ENDS(run("甲!sd乙\ntextspeeddefault", "defaultspeed 33,10,0"));
    EXPECT_EQ(textRun().textWindow.textSpeed, 33);
}

}  // namespace

namespace {

TEST_F(TextDisplayTest, SkipModeDropsTheDelaysAndShowsAtTheEnd) {
    EXPECT_ENDS(run("textclear"));
    coreRun().playModes.skipMode = true;
    const uint32_t before = plat::ticks();
    const uint64_t frames = plat::presentedFrames();
    EXPECT_TRUE(displaySegment("一二三四五六七八九十"));
    EXPECT_LT(plat::ticks() - before, 10u);
    EXPECT_LE(plat::presentedFrames() - frames, 2u);
    EXPECT_EQ(textRun().textWindow.row, 1);
    int covered = 0;
    for (int x = 21; x < 21 + 10 * 26; ++x) covered += graphicsSession().screen.coverageRow(16 + 13)[x] != 0;
    EXPECT_GT(covered, 30);
    coreRun().playModes.skipMode = false;
}

}  // namespace
