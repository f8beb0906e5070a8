// The right-click action in each mode, the right-click menu and the yes/no
// box, run in-process on the scripted backend.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "interaction/choice_testing.h"
#include "interaction/interaction_state.h"
#include "interaction/right_click.h"
#include "script/executor.h"
#include "script/flow.h"
#include "script/script_state.h"
#include "text/text_state.h"

namespace {

// Drives the right-click action through scripted clicks and keys with fixed times, mostly from a
// text wait or a choice in a short script. The tests then check three things: the kinds of waits
// in their order, the traces of the actions, and the variables the script has set. A wait that
// appears again in the list was asked anew after the action, and a final click or key is needed to
// end it. Some tests skip the script and call the action or the yes/no box directly.
class RightClickTest : public ChoiceTest {
protected:
    int traced(const std::string& kind) const {
        int n = 0;
        for (const auto& t : backend->traces) n += t.second == kind;
        return n;
    }
    std::vector<std::string> waitKinds() const {
        std::vector<std::string> kinds;
        for (const auto& w : backend->waits) kinds.push_back(w.second);
        return kinds;
    }
    void escape(uint32_t at) { press(at, plat::KeyEscape); }

    // Centred menu of three two-character items: item k at y 212 + 28 k.
    static constexpr int kMenuX = 300;
    // Two pixels below the top of the item's row, so item 0 gives y 214 and item 2 gives 270. A
    // menu of one item has its row at 240 instead, which is why such tests click at 242.
    static int menuItemY(int k) { return 212 + 28 * k + 2; }
    // The yes/no box's options.
    static constexpr int kYesX = 220, kNoX = 376, kOptionY = 270;
    // Goes into the define block as it stands, hence the line break at its end.
    static constexpr const char* kMenu = "rmenu \"存档\",save,\"读取\",load,\"结束\",end\n";
};

// Without any setting a right click takes the window away. The click at 300 is used up by bringing
// it back, so the text wait is asked again and needs the click at 500.
TEST_F(RightClickTest, InitialModeHidesTheWindowUntilTheNextClick) {
    backend->click(100, plat::ButtonRight);
    backend->click(300);                      // shows the window again
    backend->click(500);                      // ends the text wait
    run("文字@\nmov %1,1");
    EXPECT_EQ(num(1), 1);
    EXPECT_EQ(waitKinds(), (std::vector<std::string>{"click", "windowerase", "click"}));
    EXPECT_EQ(traced("windowerase"), 1);
    EXPECT_TRUE(graphicsRun().windowLayer.shown);
}

// The ignored right click still ends the first wait internally, and the same wait is asked again,
// which gives two click waits. No action may be traced between them.
TEST_F(RightClickTest, RoffIgnoresRightClicks) {
    backend->click(100, plat::ButtonRight);
    backend->click(300);
    run("文字@\nmov %1,1", "roff\n");
    EXPECT_EQ(num(1), 1);
    EXPECT_EQ(waitKinds(), (std::vector<std::string>{"click", "click"}));
    EXPECT_EQ(traced("windowerase"), 0);
    EXPECT_EQ(traced("rclick"), 0);
}

// The return in *menu leads back to the text wait, which is asked a second time. The empty stack
// at the end shows that the entry pushed for the routine was popped again.
TEST_F(RightClickTest, RgosubRunsTheRoutineAndItsReturnShowsTheWaitAgain) {
    backend->click(100, plat::ButtonRight);
    backend->click(300);
    run("文字@\nmov %1,1\nend\n*menu\nadd %5,1:return", "rgosub *menu\n");
    EXPECT_EQ(num(5), 1);
    EXPECT_EQ(num(1), 1);
    EXPECT_EQ(waitKinds(), (std::vector<std::string>{"click", "click"}));
    EXPECT_EQ(scriptRun().subroutineStack.count, 0);
}

TEST_F(RightClickTest, EscapeClosesTheMenuWithoutAction) {
    backend->click(100, plat::ButtonRight);
    escape(300);
    backend->click(500);
    run("文字@\nmov %1,1", kMenu);
    EXPECT_EQ(num(1), 1);
    EXPECT_EQ(waitKinds(), (std::vector<std::string>{"click", "choice", "click"}));
    EXPECT_EQ(traced("rmenu"), 0);
    // If this flag stayed set after the menu closed, later right clicks would be ignored.
    EXPECT_FALSE(interactionSession().rightClick.menuActive);
}

TEST_F(RightClickTest, SaveAndLoadWithoutPersistenceOnlyTrace) {
    // Installs a plain SaveService, with which choosing save or load leaves a trace and otherwise
    // returns to the text wait.
    coreProcess().saves = std::make_unique<SaveService>();
    for (int item : {0, 1}) {
        // The second round uses the same event times, so the clock goes back to 0 along with the
        // recorded traces and waits. The engine and the right-click settings are reset too, since
        // the define block is run again.
        backend->traces.clear();
        backend->waits.clear();
        backend->now = 0;
        resetScriptEngine();
        interactionSession().rightClick = RightClickState{};
        backend->click(100, plat::ButtonRight);
        clickAt(300, kMenuX, menuItemY(item));
        backend->click(500);
        run("文字@\nmov %1,1", kMenu);
        EXPECT_EQ(num(1), 1);
        EXPECT_EQ(traced("rmenu"), 1);
        EXPECT_EQ(traced("rclick-unavailable"), 1);
        EXPECT_EQ(waitKinds(), (std::vector<std::string>{"click", "choice", "click"}));
    }
}

TEST_F(RightClickTest, EndAskedNoKeepsTheGameAndYesQuits) {
    backend->click(100, plat::ButtonRight);
    clickAt(300, kMenuX, menuItemY(2));
    clickAt(500, kNoX, kOptionY);            // 不是
    backend->click(700);
    run("文字@\nmov %1,1", kMenu);
    EXPECT_EQ(num(1), 1);
    // The waits are the text, the menu, the question, and the text once more after the answer no.
    EXPECT_EQ(waitKinds(), (std::vector<std::string>{"click", "choice", "choice", "click"}));

    resetScriptEngine();
    interactionSession().rightClick = RightClickState{};
    // The clock was not set back after the first half, so the new events are timed from where it
    // stands now.
    backend->click(backend->now + 100, plat::ButtonRight);
    clickAt(backend->now + 300, kMenuX, menuItemY(2));
    clickAt(backend->now + 500, kYesX, kOptionY);   // 是
    // Calls runScript directly because the way the run ended is what matters here. Answering yes
    // ends it as closed, before the mov is reached, so %1 is still 0.
    EngineExit e = runScript("*define\n" + std::string(kMenu) + "game\n*start\n文字@\nmov %1,1\nend\n");
    EXPECT_EQ(e.reason, plat::EndReason::Closed);
    EXPECT_EQ(num(1), 0);
    EXPECT_TRUE(scriptProcess().executor.quitRequested);
}

// The first pass raises %300 to 1 and waits at the text, where the menu asks for a reset. The
// variable survives the restart, the second pass makes it 2, and the if ends the run. Without the
// restart %300 would not get to 2.
TEST_F(RightClickTest, ResetFromTheMenuRestartsTheRun) {
    backend->click(100, plat::ButtonRight);
    clickAt(300, kMenuX, 242);              // the one item, centred
    clickAt(500, kYesX, kOptionY);
    run("add %300,1\nif %300>1 end\n文字@\nmov %300,9", "rmenu \"重来\",reset\n");
    EXPECT_EQ(num(300), 2);
    EXPECT_FALSE(coreSession().waitInterruption.resetRequested);
}

TEST_F(RightClickTest, YesNoBoxResults) {
    // A click at (x, y) with the button; x < 0: the Escape key.
    struct Click {
        int x, y, button;
    };
    const struct {
        const char* name;
        std::vector<Click> input;
        int result;
    } cases[] = {
        {"escape", {{-1, 0, 0}}, -1},
        {"right click", {{kNoX, kOptionY, plat::ButtonRight}}, -1},
        {"no", {{kNoX, kOptionY, plat::ButtonLeft}}, 0},
        {"yes", {{kYesX, kOptionY, plat::ButtonLeft}}, 1},
        {"click beside first", {{10, 10, plat::ButtonLeft}, {kNoX + 20, kOptionY, plat::ButtonLeft}}, 0},
    };
    // The box returns 1 for yes, 0 for no and -1 when it is cancelled. In the last case the click
    // at 10, 10 hits neither option and is ignored, so the result comes from the second click.
    for (const auto& c : cases) {
        backend->events.clear();
        backend->now = 0;
        uint32_t at = 100;
        for (const Click& k : c.input) {
            if (k.x < 0) {
                escape(at);
            } else {
                // A click decides the highlighted option, and it is the pointer move that
                // highlights it, so the move is queued first at the same time.
                plat::Event move;
                move.type = plat::EventType::MouseMove, move.x = k.x, move.y = k.y;
                backend->add(at, move);
                backend->click(at, k.button, k.x, k.y);
            }
            at += 100;
        }
        EXPECT_EQ(yesNoBox("确定要重新开始？"), c.result) << c.name;
    }
}

// menuActive marks an action in progress. While it is set the call returns false and enters no
// subroutine, although a valid rgosub is configured.
TEST_F(RightClickTest, ASecondRightClickWhileTheActionRunsIsIgnored) {
    interactionSession().rightClick.mode = kRightGosub;
    interactionSession().rightClick.gosubLabel = "menu";
    interactionSession().rightClick.menuActive = true;
    EXPECT_FALSE(runRightClickAction(kRightClick));
    EXPECT_FALSE(coreSession().waitInterruption.subroutineEntered);
    // Second reason to ignore the click: the flag is cleared again, but the mode of the current
    // run is 0.
    interactionRun().rightClickMode = 0;
    interactionSession().rightClick.menuActive = false;
    EXPECT_FALSE(runRightClickAction(kRightClick));
}

// windowerase waits for a click before the script goes on, and the one at 100 ends it. The script
// then gets past both systemcalls to the mov.
TEST_F(RightClickTest, SystemcallRunsActions) {
    backend->click(100);                      // ends the hidden window
    run("文字\nsystemcall windowerase\nsystemcall skip\nmov %1,1");
    EXPECT_EQ(traced("windowerase"), 1);
    EXPECT_EQ(num(1), 1);
}

TEST_F(RightClickTest, RgosubOverflowIsAStackError) {
    // Marks the stack as full without making any calls, so that the push for the routine has to
    // fail.
    scriptRun().subroutineStack.count = kSubroutineStackSize;
    interactionSession().rightClick.mode = kRightGosub;
    interactionSession().rightClick.gosubLabel = "start";
    try {
        runRightClickAction(kRightClick);
        ADD_FAILURE() << "no error";
    } catch (const EngineExit& e) {
        EXPECT_EQ(e.title, std::string("堆栈错误"));
        EXPECT_EQ(e.message, std::string("因为处理rgosub的原因出现堆栈溢出。"));
    }
    // The stack never held those entries, so the count is put back before anything could pop them.
    // The check below requires menuActive to be cleared even though the action left by an
    // exception.
    scriptRun().subroutineStack.count = 0;
    EXPECT_FALSE(interactionSession().rightClick.menuActive);
}

TEST_F(RightClickTest, BadWordsAreErrors) {
    EXPECT_RUN_ERROR("*define\nrmenu \"甲\",bogus\ngame\n*start\nend\n", "错误", "给rmenu命令的参数有错误。");
    resetScriptEngine();
    EXPECT_RUN_ERROR("*define\ngame\n*start\nsystemcall bogus\nend\n", "错误", "给systemcall命令的参数有错误。");
    resetScriptEngine();
    // A known word with a character added must be refused, so words are compared in full and not
    // by their beginning.
    EXPECT_RUN_ERROR("*define\ngame\n*start\nsystemcall lookback2\nend\n", "错误", "给systemcall命令的参数有错误。");
}


// A choice keeps answering after the right-click menu closed without a
// subroutine: the menu's own selection must not disturb the choice's rows.
// A close request at the end stops a choice that no longer answers.
TEST_F(RightClickTest, ChoiceAnswersAfterTheMenuCloses) {
    const struct {
        const char* name;
        const char* menu;
        int closeBy;   // 0 Escape, 1 right click, 2 the end item answered no
        bool keys;     // the choice is then answered with Down, Down, Return
    } cases[] = {
        {"escape, one item", "rmenu \"结束\",end\n", 0, false},
        {"right click, one item", "rmenu \"结束\",end\n", 1, true},
        {"end answered no, one item", "rmenu \"结束\",end\n", 2, false},
        {"end answered no, three items", kMenu, 2, true},
    };
    for (const auto& c : cases) {
        // Compares the contents, not the pointers. A menu of one item is centred at another
        // height, so the end item has to be clicked at 242 there and at 270 in the menu of three.
        const bool one = std::string(c.menu) != kMenu;
        backend->click(100, plat::ButtonRight);
        if (c.closeBy == 0) escape(300);
        if (c.closeBy == 1) backend->click(300, plat::ButtonRight);
        if (c.closeBy == 2) {
            clickAt(300, kMenuX, one ? 242 : menuItemY(2));
            clickAt(500, kNoX, kOptionY);
        }
        if (c.keys) {
            // From no item, two presses go to item 0 and then to item 1, the same item the mouse
            // cases click on. Both ways must therefore give %1 = 2.
            press(700, plat::KeyDown);
            press(900, plat::KeyDown);
            backend->text(1100, "\r");
        } else {
            clickAt(700, 40, rowY(1) + 3);
        }
        plat::Event close;
        close.type = plat::EventType::CloseRequest;
        backend->add(5000, close);
        run("select \"甲\",*a,\"乙\",*b\n*a\nmov %1,1:end\n*b\nmov %1,2", c.menu);
        EXPECT_EQ(num(1), 2) << c.name;
        TearDown();
        SetUp();
    }
}

// Whatever the menu and the yes/no box draw is gone once they close: nothing
// of theirs is left in the text layer, and the screen is the page again.
TEST_F(RightClickTest, MenuAndQuestionLeaveNothingPainted) {
    for (bool hide : {false, true}) {
        backend->click(100, plat::ButtonRight);
        // Two ways out are tried: hiding the window from the menu, which needs one more click to
        // bring it back, and the end item followed by the question answered no.
        if (hide) {
            clickAt(300, kMenuX, menuItemY(1));   // 隐藏窗口
            backend->click(500);                  // the window comes back
        } else {
            clickAt(300, kMenuX, menuItemY(2));   // 结束
            clickAt(500, kNoX, kOptionY);         // 不是
        }
        backend->click(700);
        run("文字@\nmov %1,1", hide ? "rmenu \"存档\",save,\"隐藏窗口\",windowerase,\"结束\",end\n" : kMenu);
        EXPECT_EQ(num(1), 1);
        const ScreenSurfaces& s = graphicsSession().screen;
        // The menu's and the question's rows, below the page's first line.
        int inked = 0;
        // The menu's rows run from y 212 to 295 and the question's options lie at y 270, so 200 to
        // 299 covers both. The page has its text on the first line, y 16 to 43, and leaves this
        // band without ink.
        for (int y = 200; y < 300; ++y)
            for (int x = 0; x < 640; ++x) inked += s.coverageRow(y)[x] != 0;
        EXPECT_EQ(inked, 0) << hide;
        // Composes the page anew and compares it with what is on the display, row by row at 3
        // bytes a pixel. A difference would mean that something of the menu or the question was
        // still on the screen.
        composeScreen();
        int differing = 0;
        for (int y = 0; y < 480; ++y)
            differing += std::memcmp(s.display.row(y), s.composition.row(y), 640 * 3) != 0;
        EXPECT_EQ(differing, 0) << hide;
        TearDown();
        SetUp();
    }
}

}  // namespace
