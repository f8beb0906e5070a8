// Presents of a changed rectangle after the display changed elsewhere without
// being shown (drawing commands work on the display offscreen): the next
// present of the display must show all of it. ORVANE_CHECK_PRESENT=1 aborts the run at a
// rectangle present that leaves a change outside it unshown.
#include <gtest/gtest.h>

#include <string>

#include "support/run_game.h"

TEST(PartialPresent, ChangesOutsideTheRectangleAreShownWhole) {
    const char* const kCases[] = {
        // Text after an offscreen fill: the glyph presents its block.
        "文字。\\\ndrawfill 255,0,0\n文字。\\\n",
        // A refresh of a sprite's rectangle after an offscreen fill.
        "drawfill 0,0,255\nlsp 1,\":c;>40,30,#00ff00\",100,100\nprint 1\n文字。\\\n",
    };
    for (const char* body : kCases) {
        GameRunOptions o;
        o.environment = "ORVANE_CHECK_PRESENT=1";
        const GameRun run = runGame({{"0.txt", std::string("*define\ngame\n*start\n") + body + "end\n"}}, o);
        EXPECT_EQ(run.status, 0) << body << run.stdErr;
        EXPECT_FALSE(run.hadMsgbox) << body << run.msgboxText;
    }
}
