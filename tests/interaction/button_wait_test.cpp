// The button wait: hit testing, its settings, its results for keys, the
// wheel and time-outs, the table limit, command strings, text buttons and
// the b-commands, in scripts driven by headless input scripts.
#include <gtest/gtest.h>

#include <string>

#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "interaction/button_testing.h"
#include "interaction/interaction_state.h"
#include "support/fake_services.h"
#include "text/text_state.h"

namespace {

// Each test writes a short script and an input script, runs them in the same process, and compares
// the variables the waits filled in with the expected button numbers or negative codes. An input
// line starting with "wait" belongs to the next wait of the script, while "after" adds a delay to
// the event before it, so input and script must be changed together. Tests of error boxes call
// play and look at the returned title and message, since run accepts nothing but a normal end.
// State left in the engine after the run is checked too.
TEST_F(ButtonTest, LaterButtonWinsAndBtnwaitClearsTheTableWhileBtnwait2KeepsIt) {
    run("btndef \"\"\n"
        "btn 1,0,0,100,100,0,0\n"
        "btn 2,50,50,100,100,0,0\n"
        "btnwait2 %1:btnwait2 %2:btnwait2 %3:btnwait %4:btnwait %5",
        "wait 10 click 75 75\n"
        "wait 10 click 20 20\n"
        "wait 10 click 300 300\n"
        "wait 10 click 75 75\n"
        "wait 10 click 75 75\n");
    EXPECT_EQ(num(1), 2);   // the overlap belongs to the later button
    EXPECT_EQ(num(2), 1);
    EXPECT_EQ(num(3), 0);   // nothing under the pointer
    EXPECT_EQ(num(4), 2);   // btnwait with a result >= 1 clears the table
    EXPECT_EQ(num(5), 0);
    EXPECT_TRUE(interactionRun().buttons.table.empty());
}

TEST_F(ButtonTest, MaskAreaDeleteAndCancel) {
    run("btndef \"\"\n"
        "btn 5,0,0,50,50,0,0:btn 6,100,0,50,50,0,0:btn 7,200,0,50,50,0,0:btn 8,300,0,50,50,0,0\n"
        "maskbtn 5\n"
        "btnwait2 %1:btnwait2 %2\n"
        "delbtn 6:btnwait2 %3\n"
        "btncancel 1:btnwait2 %4:btnwait2 %5\n"
        "btnarea -300:btnwait2 %6\n"
        "btnarea 400:btnwait2 %7",
        "wait 10 click 10 10\n"
        "wait 10 click 110 10\n"
        "wait 10 click 110 10\n"
        "wait 10 click 310 10\n"
        "wait 10 click 210 10\n"
        "wait 10 move 10 300\nafter 10 move 10 301\n"
        "wait 10 move 10 399\nafter 10 move 10 400\n");
    EXPECT_EQ(num(1), 0);    // 5 is masked
    EXPECT_EQ(num(2), 6);
    EXPECT_EQ(num(3), 0);    // deleted: moved to x 999
    // delbtn leaves the entry in the table, so button 6 is still at index 1 and only its x has
    // changed.
    EXPECT_EQ(interactionRun().buttons.table[1].x, kDeletedButtonX);
    EXPECT_EQ(num(4), 0);    // btncancel 1 removed button 8
    EXPECT_EQ(num(5), 7);
    EXPECT_EQ(num(6), -4);
    EXPECT_EQ(num(7), -4);
    // The two moves come 10 ms apart after a first delay of 10 ms, so a wait of 20 ms or more
    // shows that the second move ended it.
    EXPECT_GE(interactionRun().buttons.lastWaitTime, 20);   // y = 399 did not reach 400
}

TEST_F(ButtonTest, TimeOutReportsMinusTwoOrMinusFiveWithTheWheelAndRecordsTheDuration) {
    const std::string body = "btndef \"\":btntime 500:btnwait %1:getbtntimer %2";
    const std::string idle = "at 150000 move 1 1\n";   // keeps the automatic answer away
    run(body, idle);
    EXPECT_EQ(num(1), -2);
    EXPECT_GE(num(2), 500);
    EXPECT_LE(num(2), 510);
    // With usewheel a wheel turn already reports -2, so the time-out gets -5 to stay distinct.
    run(body, idle, "usewheel\n");
    EXPECT_EQ(num(1), -5);
}

TEST_F(ButtonTest, KeyWheelAndClickResults) {
    const struct {
        const char* input;
        int result;
    } cases[] = {
        {"key f5", 25},       {"key f12", 32},        {"key up", 40},      {"key left", 43},
        {"key return", 19},   {"key tab", 20},        {"key x", 52},       {"key pagedown", 13},
        {"key insert", 50},   {"click middle", -70},  {"click right", -1}, {"wheel 1", -2},
        {"wheel -1", -3},     {"key escape", -10},    {"key space", 11},   {"click 10 10", 3},
    };
    // btnwait2 keeps the table after a hit, so this one button serves all the waits.
    std::string body = "btndef \"\":btn 3,0,0,100,100,0,0\n"
                       "getfunction:getcursor:getenter:gettab:getzxc:getmclick:getpage:getinsert\n";
    std::string input;
    // Case i is answered by wait i + 1 and stored in the variable of that number: "key f5" goes to
    // %1, "click 10 10" to %16. The bound 16 appears in both loops and must follow the length of
    // the table.
    for (int i = 0; i < 16; ++i) {
        body += "btnwait2 %" + std::to_string(i + 1) + "\n";
        input += std::string("wait 10 ") + cases[i].input + "\n";
    }
    run(body, input, "usewheel:useescspc\n");
    for (int i = 0; i < 16; ++i) EXPECT_EQ(num(i + 1), cases[i].result) << cases[i].input;
}

TEST_F(ButtonTest, WithoutTheSwitchesKeysAndWheelDoNotEndTheWait) {
    // F5, the wheel and Escape come first and must leave the wait running until Enter. The second
    // wait has no move of its own: the pointer still rests at (5, 5), so Space hits the same
    // button.
    run("btndef \"\":btn 3,0,0,100,100,0,0:btnwait2 %1:btnwait2 %2",
        "wait 10 key f5\nafter 10 wheel 1\nafter 10 key escape\nafter 10 move 5 5\nafter 10 key return\n"
        "wait 10 key space\n");
    EXPECT_EQ(num(1), 3);   // Enter is a click on the hovered button
    EXPECT_EQ(num(2), 3);   // Space too
}

TEST_F(ButtonTest, EscapeWithEscoutcursorMovesThePointerAndSpaceClicksWithSpclclk) {
    // useescspc alone would make Escape report -10 and Space 11. Here Escape carries the pointer
    // to (210, 210), inside the button at 200 to 250, and Space then counts as a click there.
    run("btndef \"\":btn 4,200,200,50,50,0,0:escoutcursor 210,210:spclclk:btnwait2 %1",
        "wait 10 key escape\nafter 20 key space\n", "useescspc\n");
    EXPECT_EQ(num(1), 4);
}

TEST_F(ButtonTest, HoverRangeEndsTheWaitAndPressModesDecideOnThePress) {
    // The release arrives 500 ms after the press, when a wait decided by the press is already
    // over. The "wait 1000" statements let that release pass before the next button wait starts.
    // In the first wait button 7 is hovered on the way but lies outside the range 8 to 9.
    run("btndef \"\":btn 7,0,0,50,50,0,0:btn 8,100,0,50,50,0,0:getmouseover 8,9:btnwait2 %1\n"
        "btndef \"\":btn 7,0,0,50,50,0,0:btndown 1:btnwait2 %2:wait 1000\n"
        "btndef \"\":btn 7,0,0,50,50,0,0:btn0down:btnwait2 %3:getbtntimer %4:wait 1000\n"
        "btnwait2 %5:getbtntimer %6",
        "wait 10 move 10 10\nafter 10 move 110 10\n"
        "wait 10 down 10 10\nafter 500 up\n"
        "wait 10 down 300 300\nafter 500 up\n"
        "wait 10 down 10 10\nafter 500 up\n");
    EXPECT_EQ(num(1), 8);
    EXPECT_EQ(num(2), 7);
    EXPECT_EQ(num(3), 0);   // btn0down: a press on nothing decides at once
    // The release is 500 ms away, so a time below 100 can only come from the press.
    EXPECT_LT(num(4), 100);
    EXPECT_EQ(num(5), 7);   // on a button the release decides
    EXPECT_GE(num(6), 500);
}

TEST_F(ButtonTest, TheTableHolds511ButtonsAndRefusesThe512th) {
    // btndef clear empties the table between the loops; without it the second loop would add to
    // the 511 buttons already there and overflow.
    run("btndef \"\":for %1=1 to 511:btn %1,0,0,1,1,0,0:next\n"
        "btndef clear:for %1=1 to 511:btn %1,0,0,1,1,0,0:next",
        "");
    EXPECT_EQ(interactionRun().buttons.table.size(), 511u);
    EngineExit e = play("btndef \"\":for %1=1 to 512:btn %1,0,0,1,1,0,0:next", "");
    EXPECT_EQ(e.reason, plat::EndReason::ErrorBox);
    EXPECT_EQ(e.title, std::string("错误"));
    EXPECT_EQ(e.message, std::string("按钮定义出现溢出情形。有适当的使用btndef命令吗？"));
    // The loop variable survives the error and shows which statement failed: 511 buttons were
    // accepted and the next one refused.
    EXPECT_EQ(num(1), 512);
}

TEST_F(ButtonTest, VariableParameterErrors) {
    const struct {
        const char* statement;
        const char* message;
    } cases[] = {
        {"btnwait $1", "btnwait的第一自变量为数字变量。"},
        {"textbtnwait $1", "textbtnwait的第一自变量为数字变量。"},
        {"tbtnwait 1", "tbtnwait的第一自变量为数字变量。"},
        {"getbtntimer $1", "getbtntimer的第一自变量为数字变量。"},
        {"isdown $1", "isdown的自变量为数字变量。"},
        {"gettextbtnstr %1,1", "gettextbtnstr第一自变量为数字变量。"},
        {"bexec %1", "bexec的自变量为文字变量或数字变量。"},
        {"bexec $1,$2", "bexec的自变量为文字变量或数字变量。"},
    };
    // The statements stop on the error box instead of reaching end, which is why play is used here
    // and not run.
    for (const auto& c : cases) {
        EngineExit e = play(c.statement, "");
        EXPECT_EQ(e.title, std::string("语法错误")) << c.statement;
        EXPECT_EQ(e.message, std::string(c.message)) << c.statement;
    }
}

TEST_F(ButtonTest, ExbtnRunsItsCommandStringOnHoverAndTheDefaultOnLeaving) {
    solid("two.bmp", 40, 40, {255, 0, 0});
    solid("one.bmp", 40, 40, {0, 255, 0});
    // Static, so the captureless callback below can use it and it outlives the test body; it has
    // to be cleared because its contents would survive a repeated run.
    static std::vector<std::string> sounds;
    sounds.clear();
    fakeSound().channel = [](int32_t channel, const std::string& file) {
        sounds.push_back(std::to_string(channel) + ":" + file);
    };
    // The first wait times out with the pointer on sprite 10. The pointer is still there when the
    // second wait begins, so the hover string runs once more before the move to (300, 300) leaves
    // the button.
    run("lsp 10,\":c/2,0,3;two.bmp\",0,0:lsp 11,\"one.bmp\",100,0:lsp 12,\"one.bmp\",200,0:vsp 12,0:print 1\n"
        "btndef \"\"\n"
        "exbtn 10,1,\"C11P10,1S0,(click.wav)\"\n"
        "exbtn_d \"M11,100,0 C12\"\n"
        "btntime 300:btnwait2 %1\n"
        "getspmode %2,11:getspmode %3,10\n"
        "btnwait2 %4\n"
        "getspmode %5,11",
        "wait 10 move 10 10\n"
        "wait 10 move 300 300\nafter 10 click\n");
    EXPECT_EQ(num(1), -2);
    EXPECT_EQ(num(2), 0);   // C11 hid sprite 11
    EXPECT_EQ(num(3), 1);
    EXPECT_EQ(num(5), 1);   // leaving ran the default string again: M11 shows it
    // The default string does not mention sprite 10, so its return to cell 0 comes from leaving
    // the button itself.
    EXPECT_EQ(graphicsSession().sprites.plain[10].picture.cell, 0);
    // Hovered in the first wait and again at the start of the second.
    EXPECT_EQ(sounds, (std::vector<std::string>{"0:click.wav", "0:click.wav"}));
}

TEST_F(ButtonTest, BadCommandStringIsReportedWithTheWholeString) {
    solid("two.bmp", 40, 40, {255, 0, 0});
    EngineExit e = play("lsp 10,\":c/2,0,3;two.bmp\",0,0:btndef \"\":exbtn 10,1,\"P10,1X\":btnwait2 %1",
                        "wait 10 move 10 10\n");
    EXPECT_EQ(e.title, std::string("错误"));
    // The faulty part is only "1X", but the message has to quote the string from its beginning.
    EXPECT_EQ(e.message, std::string("扩张按钮指定错误：P10,1X"));
}

TEST_F(ButtonTest, SpriteButtonsShowCellOneOnHoverAndHonourTransbtn) {
    // Left half opaque red, right half in the key colour (transparent).
    // Left half of each cell in the key colour (transparent), right half opaque.
    picture("half.bmp", 80, 40, [](int x, int) -> Rgb { return x % 40 < 20 ? Rgb{0, 255, 0} : Rgb{255, 0, 0}; });
    run("lsp 5,\":l/2,0,3;half.bmp\",0,0:print 1:btndef \"\":spbtn 5,9\n"
        "btntime 200:btnwait2 %1\n"
        "transbtn:btnwait2 %3\n"
        "btntime -1:btnwait2 %4",
        "wait 10 move 30 10\n"
        "wait 10 click 10 10\n"
        "wait 10 click 30 10\n");
    EXPECT_EQ(num(1), -2);
    EXPECT_EQ(num(3), 0);   // a transparent pixel of the sprite is no hit
    EXPECT_EQ(num(4), 9);
    // The last wait ended with the pointer on the button, and btnwait2 leaves the hover cell
    // showing.
    EXPECT_EQ(graphicsSession().sprites.plain[5].picture.cell, 1);
}

TEST_F(ButtonTest, TextButtonsAreClickedReadAndErased) {
    run("textbtnstart 5\n"
        "看<这个>和<那个>。\n"
        "textbtnwait %1:gettextbtnstr $1,%1:gettextbtnstr $2,9\n"
        "textbtnoff:textbtnwait %2",
        "wait 10 click 130 20\n"
        "wait 10 click 130 20\n");
    // textbtnoff only takes the text buttons out of the wait; both entries stay in the list.
    EXPECT_EQ(textRun().display.textButtons.size(), 2u);
    EXPECT_EQ(num(1), 6);   // 看 at column 0, 这个 is 5 at columns 1-2, 那个 is 6 at columns 4-5
    EXPECT_EQ(str(1), std::string("那个"));
    // The buttons are numbered 5 and 6, so asking for 9 yields an empty string and no error.
    EXPECT_EQ(str(2), "");
    EXPECT_EQ(num(2), 0);   // textbtnoff: no text buttons
    // This holds 1 although the wait reported 6, so it must not be read as the button number.
    EXPECT_EQ(interactionRun().buttons.lastTextButton, 1);
}

TEST_F(ButtonTest, ShiftCCopiesThePageTextAndTheWaitGoesOn) {
    run("你好世界\nbtndef \"\":btn 1,0,0,50,50,0,0:selectbtnwait %1",
        "wait 10 key C\nafter 20 click 10 10\n");
    // The click comes 20 ms after the key, so a result of 1 also shows that the copy did not end
    // the wait.
    EXPECT_EQ(num(1), 1);
    EXPECT_EQ(plat::clipboardText(), textRun().lookback.current + "\n");
    EXPECT_NE(textRun().lookback.current.find("你好世界"), std::string::npos);
}

TEST_F(ButtonTest, BexecReportsByName) {
    solid("three.bmp", 150, 50, {0, 0, 255});
    solid("one.bmp", 50, 50, {0, 255, 0});
    // Button 21 gets its own strings, the last of which runs on the press and moves the sprite to
    // (300, 300). The release at the old place still reports S21. The ninth bexec runs into the
    // btime limit, as the last input event lies far beyond it.
    run("lsp 20,\":c/3,0,3;three.bmp\",0,0:lsp 21,\"one.bmp\",100,0:print 1\n"
        "bsp 20:bsp 21,\"P21,0\",\"P21,0\",\"M21,300,300\":bcursor:btime 1000\n"
        "bexec $1,%1:bexec $2,%2:bexec $3:bexec $4:bexec $5:bexec $6:bexec $7:bexec $8:bexec $9",
        "wait 10 move 110 10\nafter 10 down\nafter 10 up\n"
        "wait 10 click 600 400\n"
        "wait 10 click right\n"
        "wait 10 wheel -1\n"
        "wait 10 key f3\n"
        "wait 10 key pageup\n"
        "wait 10 key left\n"
        "wait 10 key escape\n"
        "at 150000 move 1 1\n");
    const char* names[] = {"S21", "LCLICK", "RCLICK", "WHEELDOWN", "F3", "PAGEUP", "LEFT", "ESC", "TIMEOUT"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(str(i + 1), names[i]) << i + 1;
    EXPECT_EQ(num(1), 21);
    // (600, 400) is on neither sprite, so the click is reported by name and the number is -1.
    EXPECT_EQ(num(2), -1);
    EXPECT_EQ(graphicsSession().sprites.plain[21].x, 300);   // its pressed string ran
    EXPECT_EQ(interactionRun().buttons.b.buttons[0].pressed, "P20,2");   // the default of a 3-cell sprite
}

TEST_F(ButtonTest, BexecEndsSkipModeAndRefusesThe257thButton) {
    solid("one.bmp", 50, 50, {0, 255, 0});
    run("lsp 20,\"one.bmp\",0,0:bsp 20:bexec $1", "wait 10 key n\n");
    EXPECT_EQ(str(1), "SKIP");   // the typed n starts skip mode, which bexec reports and ends
    EXPECT_FALSE(coreRun().playModes.skipMode);
    // 256 buttons fit; the loop variable checked below shows that the 257th is the one refused.
    EngineExit e = play("lsp 20,\"one.bmp\",0,0:for %1=1 to 257:bsp 20:next", "");
    EXPECT_EQ(e.title, std::string("错误"));
    EXPECT_EQ(e.message, std::string("按钮太多。"));
    EXPECT_EQ(num(1), 257);
}


TEST_F(ButtonTest, UpAndDownMoveThePointerOverThePlacedButtons) {
    run("btndef \"\":btn 1,10,10,50,50,0,0:btn 2,0,100,50,50,0,0:btn 3,100,100,50,50,0,0\n"
        "btnwait2 %1:btnwait2 %2:btnwait2 %3",
        "wait 10 key down\nafter 20 key return\n"               // the first placed button: 1
        "wait 10 key up\nafter 20 key return\n"                 // from none upwards: the last, 3
        "wait 10 key down\nafter 200 key down\nafter 20 key return\n");
    EXPECT_EQ(num(1), 1);
    // Each wait starts with no button chosen, even though the pointer was left on button 1, so Up
    // goes straight to the last one.
    EXPECT_EQ(num(2), 3);
    EXPECT_EQ(num(3), 3);   // button 2 at x 0 is left out: 1, then 3
}

TEST_F(ButtonTest, GetskipoffReportsModeChangesAndTextModeEndsInSkipMode) {
    run("btndef \"\":getskipoff:btnwait2 %1\n"
        "btndef \"\":textbtnwait %2:getbtntimer %3",
        "wait 10 key n\n"
        "wait 10 key n\n");
    EXPECT_EQ(num(1), -60);
    EXPECT_EQ(num(2), 0);   // skip mode ends a text-mode wait
    // No btntime is set in this script, so the short duration comes from skip mode and not from a
    // time-out.
    EXPECT_LT(num(3), 100);
}

TEST_F(ButtonTest, TbtnwaitForgetsTextButtonsAndIsdownReadsTheButton) {
    run("看<这个>。\ntbtnwait %1:textbtnwait %2:isdown %3",
        "wait 10 click 60 20\n");
    // The click at (60, 20) is on the text button, yet tbtnwait reports 0 because it drops the
    // text buttons instead of testing them.
    EXPECT_EQ(num(1), 0);
    EXPECT_EQ(num(2), 0);
    EXPECT_EQ(num(3), 0);
    EXPECT_TRUE(textRun().display.textButtons.empty());
}

TEST_F(ButtonTest, StringButtonsOfTheCustomChoiceTakeTheChoiceColours) {
    // cselbtn takes the choice first and the button number second: choice 1 becomes button 2,
    // which is the result of the click at (110, 150). btntime -1 switches the time-out off again
    // for that second wait.
    run("csel \"甲乙\",*a,\"丙丁\",*b\n"
        "*customsel\n"
        "cselbtn 0,1,100,100:cselbtn 1,2,100,140\n"
        "btntime 200:selectbtnwait %1:btntime -1:selectbtnwait %2\n"
        "end\n*a\n*b",
        "wait 10 move 110 110\nwait 10 click 110 150\n", "selectcolor #ff0000,#00ff00\n");
    EXPECT_EQ(num(1), -2);
    EXPECT_EQ(num(2), 2);
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "buttons/string_hover.png"));
}


TEST_F(ButtonTest, TextexbtnRunsItsStringOnHoverAfterTheDefault) {
    solid("one.bmp", 20, 20, {0, 255, 0});
    run("lsp 30,\"one.bmp\",300,300:lsp 31,\"one.bmp\",340,300:print 1\n"
        "看<这个>。\n"
        "exbtn_d \"M30,300,300\":textexbtn 1,\"C30C31\"\n"
        "btntime 200:textbtnwait %1:getspmode %2,30:getspmode %3,31\n"
        "textbtnwait %4:getspmode %5,30:getspmode %6,31",
        "wait 10 move 60 20\n"
        "wait 10 move 60 200\nafter 20 click\n");
    EXPECT_EQ(num(1), -2);
    // The default string shows sprite 30 and the button's own string hides it, so 0 here means the
    // button's string ran last.
    EXPECT_EQ(num(2), 0);
    EXPECT_EQ(num(3), 0);
    EXPECT_EQ(num(4), 0);
    EXPECT_EQ(num(5), 1);   // leaving ran the default string
    // The default string names only sprite 30, so sprite 31 stays hidden after leaving.
    EXPECT_EQ(num(6), 0);
}

TEST_F(ButtonTest, Btntime2WaitsForTheVoiceToEnd) {
    fakeSound().voice = [] { return plat::ticks() < 800; };
    run("btndef \"\":btntime2 300:btnwait %1:getbtntimer %2:btntime 300:btnwait %3:getbtntimer %4",
        "at 150000 move 1 1\n");
    EXPECT_EQ(num(1), -2);
    // The time-out of 300 ms has long passed by then. The bound is 700 and not 800 because the
    // voice is timed by the backend clock, which is already running when the wait starts.
    EXPECT_GE(num(2), 700);         // the voice ends at 800 ms
    EXPECT_EQ(num(3), -2);
    EXPECT_LE(num(4), 310);         // btntime does not wait for it
}

}  // namespace
