// The selection routine and the choice commands, in-process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine_state.h"
#include "interaction/buttons.h"
#include "interaction/choice_testing.h"
#include "interaction/interaction_state.h"
#include "script/flow.h"
#include "script/script_state.h"
#include "script/source.h"
#include "support/fake_services.h"
#include "text/lookback.h"
#include "text/text_state.h"

namespace {

using Sounds = std::vector<ChoiceSound>;

// The empty first item takes up no row, so the click on row 0 lands on the second item and jumps
// to its own label *b. The row table has one entry more than there are items: one item gives {0,
// 1}, its first row and the row after it.
TEST_F(ChoiceTest, EmptyItemsAreLeftOutWithTheirLabels) {
    clickAt(100, 30, rowY(0) + 5);
    run("select \"\",*a,\"是\",*b\n*a\nmov %1,1:end\n*b\nmov %1,2");
    EXPECT_EQ(num(1), 2);
    EXPECT_EQ(interactionSession().choiceState.rowTable, (std::vector<int32_t>{0, 1}));
    ASSERT_FALSE(backend->waits.empty());
    EXPECT_EQ(backend->waits.back().second, "choice");
    EXPECT_EQ(sounds, (Sounds{ChoiceSound::Shown, ChoiceSound::Hover, ChoiceSound::Decide}));
}

// With nothing left to show, both statements fall through without a wait. The end before *a makes
// sure that %1 is 5 only if the script simply went on.
TEST_F(ChoiceTest, ChoiceWithoutItemsIsNotShown) {
    run("select \"\",*a:selnum %2,\"\":mov %1,5\nend\n*a\nmov %1,1");
    EXPECT_EQ(num(1), 5);
    EXPECT_TRUE(backend->waits.empty());
}

TEST_F(ChoiceTest, HitAreaStartsAtTheColumnNumberAndEndsAtTheWidestItem) {
    // Items at column 5: x from 21 + 5 + 1 to 21 + (5 + 2) * 26; rows 0, 1, 2.
    const struct {
        int x, y, expected;   // 2: missed, the fallback click on the third item decided
    } cases[] = {
        {26, rowY(0) + 1, 2}, {27, rowY(0) + 1, 0},  {203, rowY(0), 0},      {204, rowY(0), 2},
        {40, rowY(1) - 1, 0}, {40, rowY(1), 1},      {40, rowY(0) - 1, 2},   {40, rowY(3), 2},
    };
    // The vertical edges follow from rowY: row 0 covers y 16 to 43, so y 15 misses, 43 is still
    // the first item, 44 is the second, and y 100, below the last row, misses again.
    for (const auto& c : cases) {
        clickAt(100, c.x, c.y);
        // Without this later click a missed first click would leave the choice waiting. It decides
        // item 2, so 2 stands for a miss in the table.
        clickAt(400, 40, rowY(2) + 3);
        run("locate 5,0:selnum %1,\"甲乙\",\"丙\",\"丁\"");
        EXPECT_EQ(num(1), c.expected) << c.x << "," << c.y;
        EXPECT_EQ(interactionSession().choiceState.rowTable, (std::vector<int32_t>{0, 1, 2, 3}));
        // Tearing down and setting up by hand gives the next case a new start, free of a fallback
        // click that was not needed. The last SetUp is matched by the TearDown the framework calls
        // itself.
        TearDown();
        SetUp();
    }
}

TEST_F(ChoiceTest, UpAndDownKeysMoveThePointerRoundTheItems) {
    const struct {
        std::vector<int> keys;
        int expected;
    } cases[] = {
        {{plat::KeyUp}, 2},                                 // -1 - 1 wraps to the last item
        {{plat::KeyDown}, 0},
        {{plat::KeyDown, plat::KeyDown}, 1},
        {{plat::KeyDown, plat::KeyUp}, 2},                  // from the first item to the last
        {{plat::KeyUp, plat::KeyDown}, 0},                  // from the last to the first
    };
    for (const auto& c : cases) {
        uint32_t t = 100;
        // Presses are 200 ms apart, longer than the 125 ms repeat time, so none is swallowed. For
        // two keys they fall at 300 and 500, and Return follows at 700.
        for (int key : c.keys) press(t += 200, key);
        backend->text(t + 200, "\r");
        run("selnum %1,\"甲\",\"乙\",\"丙\"");
        EXPECT_EQ(num(1), c.expected);
        // The keys work by moving the pointer itself: it ends one pixel inside the left edge of
        // the text and on the top pixel row of the chosen item.
        EXPECT_EQ(backend->pointerX, 21 + 1);
        EXPECT_EQ(backend->pointerY, rowY(c.expected));
        TearDown();
        SetUp();
    }
}

// The first move comes with the press at 100 and the second 125 ms later at 225. A third would be
// due at 350, but the key is released at 300. From no item the two moves lead to item 0 and then
// item 1, which the space decides.
TEST_F(ChoiceTest, KeysRepeatAtMostEvery125Ms) {
    backend->key(100, plat::EventType::KeyDown, plat::KeyDown);
    backend->key(300, plat::EventType::KeyUp, plat::KeyDown);   // held 200 ms: two moves
    backend->text(400, " ");
    run("selnum %1,\"甲\",\"乙\",\"丙\"");
    EXPECT_EQ(num(1), 1);
}

// The click at 100 lies far outside both items and must neither decide nor end the choice. Only
// the click at 200, on row 1, gives the answer.
TEST_F(ChoiceTest, ClickWithoutAHighlightedItemIsIgnored) {
    backend->click(100, plat::ButtonLeft, 600, 400);
    clickAt(200, 40, rowY(1) + 1);
    run("select \"甲\",*a,\"乙\",*b\n*a\nmov %1,1:end\n*b\nmov %1,2");
    EXPECT_EQ(num(1), 2);
}

TEST_F(ChoiceTest, WheelUpOpensTheLookbackAndTheChoiceStays) {
    // The callback captures nothing, so the counter has to be static. It is set to zero separately
    // because its initializer runs just once per process, which matters when the test is repeated.
    static int opened = 0;
    opened = 0;
    fakeWaitActions().onWheelUp = [] { ++opened; };
    backend->wheel(100, plat::kWheelNotch);
    // A notch downwards follows the notch upwards. The count of 1 shows that it does not open the
    // lookback as well.
    backend->wheel(150, -plat::kWheelNotch);
    clickAt(200, 40, rowY(0) + 1);
    run("selnum %1,\"甲\",\"乙\"");
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(num(1), 0);
}

TEST_F(ChoiceTest, LookbackFromTheWheelShowsTheStoredPageAndTheChoiceStaysInView) {
        static bool shownAtDecision = false;
    // The window state is read at the moment of the decision, since a check after the run would
    // only see how the run ended.
    fakeSound().choice = [](ChoiceSound s, bool) {
        if (s == ChoiceSound::Decide) shownAtDecision = graphicsRun().windowLayer.shown;
    };
    backend->click(100);                                  // the page wait
    backend->wheel(300, plat::kWheelNotch);               // the viewer opens
    backend->click(500, plat::ButtonRight);               // and closes again
    clickAt(700, 40, rowY(1) + 1);
    run("问题\\\nselnum %1,\"甲\",\"乙\"");
    EXPECT_EQ(num(1), 1);
    // One lookback trace means that the single wheel notch opened the viewer once. The waits show
    // the order: first the page wait, then the choice, then the lookback on top of it.
    int shown = 0;
    for (const auto& t : backend->traces) shown += t.second == "lookback";
    EXPECT_EQ(shown, 1);
    ASSERT_GE(backend->waits.size(), 3u);
    EXPECT_EQ(backend->waits[1].second, "choice");
    EXPECT_EQ(backend->waits[2].second, "lookback");
    EXPECT_TRUE(shownAtDecision);
}

TEST_F(ChoiceTest, WindowTakenOutByTheRightClickActionIsShownAgain) {
    // The comma expression hides the window and then returns false, which tells the wait that no
    // subroutine, load or reset took over. The choice therefore goes on and has to bring the
    // window back before it is decided.
    fakeWaitActions().onRightClick = [] { return forceHideTextWindow(), false; };
    backend->click(100, plat::ButtonRight);
    static bool shownAtDecision = false;
    fakeSound().choice = [](ChoiceSound s, bool) {
        if (s == ChoiceSound::Decide) shownAtDecision = graphicsRun().windowLayer.shown;
    };
    clickAt(300, 40, rowY(0) + 1);
    run("selnum %1,\"甲\"");
    EXPECT_TRUE(shownAtDecision);
}

TEST_F(ChoiceTest, RightClickRunsTheActionAndTheChoiceStaysUp) {
    static int actions = 0;
    actions = 0;
    fakeWaitActions().onRightClick = [] { return ++actions, false; };
    clickAt(100, 40, rowY(0) + 1);           // highlights, then decides
    // Removing the last two events drops the press and release of the left button and leaves the
    // pointer move. Item 0 is then highlighted when the right click comes, which must run the
    // action without deciding that item; the answer 1 comes from the later click.
    backend->events.pop_back();              // keep the hover only
    backend->events.pop_back();
    backend->click(200, plat::ButtonRight, 40, rowY(0) + 1);
    clickAt(300, 40, rowY(1) + 1);
    run("selnum %1,\"甲\",\"乙\"");
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(num(1), 1);
}

TEST_F(ChoiceTest, RoutineEnteredFromTheRightClickReturnsToTheChoice) {
    // Stands in for a right-click subroutine: it pushes the current script position, jumps to
    // *menu and returns true so that the choice gives up without an answer. The return in *menu
    // pops that position and the select runs anew, hence two waits.
    fakeWaitActions().onRightClick = [] {
        coreSession().waitInterruption.subroutineEntered = true;
        scriptRun().subroutineStack.push(scriptSession().source.scriptCursor);
        gotoLabel("menu");
        return true;
    };
    backend->click(100, plat::ButtonRight, 40, rowY(0) + 1);
    clickAt(300, 40, rowY(1) + 1);
    run("select \"甲\",*a,\"乙\",*b\n*menu\nadd %5,1:return\n*a\nmov %1,1:end\n*b\nmov %1,2");
    EXPECT_EQ(num(5), 1);
    EXPECT_EQ(num(1), 2);
    EXPECT_EQ(backend->waits.size(), 2u);   // shown again after the return
}

TEST_F(ChoiceTest, LoadFromTheRightClickLeavesTheCursorToTheLoadedGame) {
    // A load replaces the script position, so the choice has to leave without jumping to a label
    // of its own and without clearing the text. Column 2 from the locate is still there
    // afterwards, and the choice has taken back the gameLoaded flag.
    fakeWaitActions().onRightClick = [] {
        coreSession().waitInterruption.gameLoaded = true;
        gotoLabel("loaded");
        return true;
    };
    backend->click(100, plat::ButtonRight);
    run("locate 2,3:select \"甲\",*a\n*a\nmov %1,1:end\n*loaded\nmov %1,3");
    EXPECT_EQ(num(1), 3);
    EXPECT_FALSE(coreSession().waitInterruption.gameLoaded);
    EXPECT_EQ(textRun().textWindow.column, 2);   // no text clear after a load
}

TEST_F(ChoiceTest, ResetFromTheRightClickRestartsTheRun) {
    // The assignment sets the flag and also serves as the return value true. In the first pass
    // %300 becomes 1 and the choice is reset; the variable survives, so the second pass counts to
    // 2 and ends before the select. A choice that went on to *a would leave 9.
    fakeWaitActions().onRightClick = [] { return coreSession().waitInterruption.resetRequested = true; };
    backend->click(100, plat::ButtonRight);
    run("add %300,1\nif %300>1 end\nselect \"甲\",*a\n*a\nmov %300,9");
    EXPECT_EQ(num(300), 2);
    EXPECT_FALSE(coreSession().waitInterruption.resetRequested);
}

// The question fills row 0, so the item sits on row 1 and the table is {1, 2}. After the decision
// the text position is back at 0, 0 and the question has moved from the current lookback text to
// one stored page.
TEST_F(ChoiceTest, ChoiceClearsTheTextAndStoresThePage) {
    clickAt(500, 40, rowY(1) + 1);
    run("问题\nselnum %1,\"甲\"");
    EXPECT_EQ(interactionSession().choiceState.rowTable, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(textRun().textWindow.column, 0);
    EXPECT_EQ(textRun().textWindow.row, 0);
    ASSERT_EQ(textRun().lookback.pages.size(), 1u);
    EXPECT_NE(textRun().lookback.pages.back().find("问题"), std::string::npos);
    EXPECT_TRUE(textRun().lookback.current.empty());
}

// The return in *b leads back to the statement after the selgosub, so %2 is 7 only if the return
// position was stored behind the complete item list.
TEST_F(ChoiceTest, SelgosubCallsTheChosenLabel) {
    clickAt(100, 40, rowY(1) + 1);
    run("selgosub \"甲\",*a,\"乙\",*b\nmov %2,7:end\n*a\nmov %1,1:return\n*b\nmov %1,2:return");
    EXPECT_EQ(num(1), 2);
    EXPECT_EQ(num(2), 7);
}

// A comma at the end of a line keeps the item list open, and the indent of the next line is
// skipped. Otherwise the second item would be missing and the click on row 1 would hit nothing.
TEST_F(ChoiceTest, ItemsMayContinueOnTheNextLine) {
    clickAt(100, 40, rowY(1) + 1);
    run("select \"甲\",*a,\n    \"乙\",*b\n*a\nmov %1,1:end\n*b\nmov %1,2");
    EXPECT_EQ(num(1), 2);
}

TEST_F(ChoiceTest, MoreThanFiftyItemsKeepTheFirstFifty) {
    std::string items;
    for (int k = 0; k < 55; ++k) items += ",\"项" + std::to_string(k) + "\"";
    // Up from no item wraps to the last item kept, so the answer is 49, the largest index, and not
    // 54.
    press(200, plat::KeyUp);   // the last item kept
    backend->text(400, "\r");
    run("selnum %1" + items + ":mov %2,9");
    EXPECT_EQ(num(1), kMaxChoiceItems - 1);
    EXPECT_EQ(num(2), 9);   // the cursor passed every item
    EXPECT_EQ(interactionSession().choiceState.rowTable.size(), size_t(kMaxChoiceItems + 1));
    // Items past the limit are still read, since the cursor must get behind them, and each leaves
    // one trace: 55 - 50 = 5.
    int dropped = 0;
    for (const auto& t : backend->traces) dropped += t.second == "choice-dropped";
    EXPECT_EQ(dropped, 5);
}

// The item without text is not recorded, so the count is 2 and index 1 means the item with label
// *b. Asking for the text of item 5 raises no error. The end behind csel would stop the script if
// csel did not go to *customsel by itself.
TEST_F(ChoiceTest, CustomChoiceRecordsItsItemsAndJumps) {
    run("csel \"甲\",*a,\"\",*x,\"乙\",*b\nend\n*customsel\ngetcselnum %1:getcselstr $1,1:getcselstr $2,5\n"
        "cselgoto 1\n*a\nmov %2,1:end\n*b\nmov %2,2");
    EXPECT_EQ(num(1), 2);
    EXPECT_EQ(scriptSession().variables.strVariables[1], "乙");
    EXPECT_EQ(scriptSession().variables.strVariables[2], "");
    EXPECT_EQ(num(2), 2);
    EXPECT_TRUE(graphicsRun().windowLayer.shown);
}

// A full-width character takes a cell of 26 x 28 and a half-width one half of its width: two
// full-width ones give 52 x 28, \"ab\" gives 26 x 28. With tateyoko 1 the text runs downwards, so
// the same two characters give 26 x 56. Item 7 does not exist and defines no button, which leaves
// three.
TEST_F(ChoiceTest, CselbtnDefinesStringButtonsSizedByTheItemText) {
    run("csel \"甲乙\",*a,\"ab\",*b\nend\n*customsel\n"
        "cselbtn 0,5,100,200:cselbtn 1,6,10,20:cselbtn 7,8,0,0:tateyoko 1:cselbtn 0,9,1,2:tateyoko 0\n*a\n*b");
    ASSERT_EQ(interactionRun().buttons.table.size(), 3u);
    const struct {
        int32_t number, x, y, width, height;
        const char* text;
    } expected[] = {{5, 100, 200, 52, 28, "甲乙"}, {6, 10, 20, 26, 28, "ab"}, {9, 1, 2, 26, 56, "甲乙"}};
    for (size_t i = 0; i < 3; ++i) {
        const Button& b = interactionRun().buttons.table[i];
        const auto& e = expected[i];
        EXPECT_EQ(b.kind, ButtonKind::String);
        EXPECT_EQ(b.number, e.number);
        EXPECT_EQ(b.x, e.x);
        EXPECT_EQ(b.y, e.y);
        EXPECT_EQ(b.width, e.width) << i;
        EXPECT_EQ(b.height, e.height) << i;
        EXPECT_EQ(b.text, e.text);
    }
}

// One item was recorded, so index 3 has no label to jump to, and the script goes on with the
// statement behind cselgoto.
TEST_F(ChoiceTest, CselgotoOutOfRangeStaysWhereItIs) {
    run("csel \"甲\",*a\nend\n*customsel\ncselgoto 3:mov %1,5:end\n*a\nmov %1,1");
    EXPECT_EQ(num(1), 5);
}

// nextcsel runs inside *chk and looks at what follows the gosub that called it. After the first
// call that is a csel, past a comment and an empty line, so %3 is 1 and is copied to %2. After the
// second call a mov follows and %3 becomes 0.
TEST_F(ChoiceTest, NextcselLooksAtTheReturnPosition) {
    run("gosub *chk\n  ; a comment\n\ncsel \"甲\",*a\n*customsel\nmov %2,%3:gosub *chk\nmov %4,9\nend\n"
        "*chk\nnextcsel %3:return\n*a\nend");
    EXPECT_EQ(num(2), 1);
    EXPECT_EQ(num(3), 0);
    EXPECT_EQ(num(4), 9);
}

// The five colours differ from one another, so two arguments stored in each other's place would
// show.
TEST_F(ChoiceTest, ColourCommands) {
    run("", "selectcolor #102030,#405060:menuselectcolor #010203,#040506,#070809");
    EXPECT_EQ(interactionSession().choiceState.highlightColour, 0x102030);
    EXPECT_EQ(interactionSession().choiceState.normalColour, 0x405060);
    EXPECT_EQ(interactionSession().choiceState.menuHighlightColour, 0x010203);
    EXPECT_EQ(interactionSession().choiceState.menuNormalColour, 0x040506);
    EXPECT_EQ(interactionSession().choiceState.menuEmptyColour, 0x070809);
}

TEST_F(ChoiceTest, MenuModeCentresTheItemsAndEscapeCancels) {
    MenuSelection menu = defaultMenuSelection(26, 28);
    // Longest item 4 bytes: x = 320 - 26 * 4 / 4 = 294; rows at 240 - (1 - k) * 28.
    clickAt(100, 294, 212);
    EXPECT_EQ(selectInMenu({"存档", "读取"}, menu), 0);
    // The column is 52 pixels wide, from x 294 to 345, and the second item covers y 240 to 267.
    // This click is on its last pixel row, while the one at x 346 further down is just outside.
    // Times count from backend->now because the clock runs on between the calls.
    clickAt(backend->now + 100, 319, 240 + 27);
    EXPECT_EQ(selectInMenu({"存档", "读取"}, menu), 1);
    clickAt(backend->now + 100, 346, 240);     // past the column
    press(backend->now + 200, plat::KeyEscape);
    // Drops the sounds of the two earlier selections, so that the comparison covers the cancelled
    // one alone.
    sounds.clear();
    EXPECT_EQ(selectInMenu({"存档", "读取"}, menu), -1);
    // Shown, the hover where the last call left the pointer, the cancel.
    EXPECT_EQ(sounds, (Sounds{ChoiceSound::Shown, ChoiceSound::Hover, ChoiceSound::Cancel}));
    backend->click(backend->now + 100, plat::ButtonRight);
    EXPECT_EQ(selectInMenu({"存档", "读取"}, menu), -1);
}

// The first statements pass a constant or a variable of the wrong kind, the last two a variable
// number out of range. The title differs as well as the message: nextcsel reports a wrong kind
// under the general title and not as a syntax error.
TEST_F(ChoiceTest, BadParametersAreReported) {
    EXPECT_RUN_ERROR("*define\ngame\n*start\nselnum 1,\"a\"", "语法错误", "selnum的第一自变量为数值变数。");
    EXPECT_RUN_ERROR("*define\ngame\n*start\ngetcselnum $1", "语法错误", "getcselnum的第一自变量为数字变量。");
    EXPECT_RUN_ERROR("*define\ngame\n*start\ngetcselstr %1,0", "语法错误", "getcselstr的第一自变量为文字变量。");
    EXPECT_RUN_ERROR("*define\ngame\n*start\nnextcsel $1", "错误", "nextcsel命令的第一参数为数字变量。");
    EXPECT_RUN_ERROR("*define\ngame\n*start\ngetcselnum %5000", "错误", "变量编号指定在范围外。");
    EXPECT_RUN_ERROR("*define\ngame\n*start\ngetcselstr $5000,0", "错误", "文字变量编号在范围外。");
}

// The routine calls itself while %0 is 1 to 1000, which puts 1000 return positions on the stack.
// At 1001 it falls through to the selgosub, which finds no room for one more. The click is there
// to decide that choice.
TEST_F(ChoiceTest, SelgosubWithAFullStackIsAnError) {
    clickAt(100, 40, rowY(0) + 1);
    EXPECT_RUN_ERROR("*define\ngame\n*start\n*deep\nadd %0,1\nif %0<=1000 gosub *deep\nselgosub \"甲\",*a\n*a\nend",
                     "堆栈错误", "因为gosub的原因出现堆栈溢出。");
}

}  // namespace
