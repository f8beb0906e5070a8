// A page clear recomposes only the text drawn and what was presented since the
// window was last composed whole. With ORVANE_CHECK_COMPOSE=1 the engine checks
// every such clear against a whole recomposition and aborts at a difference;
// the game changes the layers between pages in the ways that must send the
// clear back to a whole recomposition.
#include <gtest/gtest.h>

#include <string>

#include "support/run_game.h"

namespace {

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

GameRun playChecked(const std::string& script, const std::string& input = "") {
    GameRunOptions o;
    o.environment = "ORVANE_CHECK_COMPOSE=1 ORVANE_CHECK_PRESENT=1";
    o.input = input;
    return runGame({{"0.txt", script}}, o);
}

}  // namespace

TEST(PageClear, PartialClearsMatchWholeRecompositions) {
    const std::string script =
        "*define\n"
        "game\n"
        "*start\n"
        "bg \"#406080\",1\n"
        "setcursor 1,\":c;>8,8,#ff0000\",0,0\n"
        "第一页。\\\n"
        "第二页，带阴影。\\\n"
        "第三页。\\\n"
        // A sprite and a background change that no print shows yet.
        "lsp 1,\":c;>40,30,#00ff00\",100,100\n"
        "第四页。\\\n"
        "bg \"#803020\",0\n"
        "第五页。\\\n"
        "第六页。\\\n"
        // Filters and the shadow setting change no dirty rectangle.
        "monocro #ff8040\n"
        "第七页。\\\n"
        "monocro off\n"
        "shadedistance 3,-2\n"
        "第八页，远阴影。\\\n"
        "第九页。\\\n"
        "nega 1\n"
        "第十页。\\\n"
        "nega 0\n"
        "texthide\n"
        "第十一页。\\\n"
        "textshow\n"
        "第十二页。\\\n"
        "setwindow 40,40,10,4,24,24,0,2,0,1,1,#c08040,20,20,600,300\n"
        "第十三页。\\\n"
        "第十四页。\\\n"
        "vsp 1,0\n"
        "第十五页。\\\n"
        "第十六页。\\\n"
        "end\n";
    const GameRun run = playChecked(script);
    EXPECT_EQ(run.status, 0) << run.stdErr;
    EXPECT_FALSE(run.hadMsgbox) << run.msgboxText;
    // The pages with only text since the window was composed whole take the
    // partial path (2, 3, 6 and 9; text at speed 0 is shown whole).
    EXPECT_EQ(countOf(run.stdErr, "page clear recomposed"), 4) << run.stdErr;
}
