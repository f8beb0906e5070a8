// The text display in whole-engine runs of the orvane binary (headless): the
// trace of text segments and waits, character timing, scripted clicks.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/run_game.h"

namespace {

std::string script(const std::string& run) { return "*define\ngame\n*start\n" + run + "\nend\n"; }

const TraceEntry* find(const GameRun& r, const std::string& kind, const std::string& field, int nth = 0) {
    for (const TraceEntry& e : r.trace)
        if (e.kind == kind && !e.fields.empty() && e.fields[0] == field && nth-- == 0) return &e;
    return nullptr;
}

TEST(TextDisplayRun, SegmentsWaitsAndCharacterTiming) {
    GameRunOptions options;
    options.input = "wait 40 click\nwait 40 click\n";
    GameRun r = runGame({{"0.txt", script("mov %5,-12\n值%5@\n甲乙丙丁戊\\")}}, options);
    ASSERT_EQ(r.status, 0) << r.stdErr;
    std::vector<std::string> seen;
    for (const TraceEntry& e : r.trace)
        if (e.kind == "text" || e.kind == "wait") seen.push_back(e.kind + ":" + e.fields[0]);
    const std::vector<std::string> expected = {"text:" + plat::gbkToUtf8("值－１２"), "wait:click",
                                               "text:" + plat::gbkToUtf8("甲乙丙丁戊"), "wait:page"};
    EXPECT_EQ(seen, expected);
    // Five characters at 20 ms each come after the click that ended the first wait.
    const TraceEntry* first = find(r, "wait", "click");
    const TraceEntry* second = find(r, "wait", "page");
    ASSERT_TRUE(first && second);
    EXPECT_GE(second->time - first->time, 40 + 5 * 20);
    EXPECT_LT(second->time - first->time, 40 + 5 * 20 + 60);
}

TEST(TextDisplayRun, AClickDuringTheDelaysShowsTheRestAtOnce) {
    GameRunOptions options;
    options.input = "at 560 click\nwait 10 click\n";   // the run starts at about 505 ms
    std::string line;
    for (int i = 0; i < 20; ++i) line += "字";
    GameRun r = runGame({{"0.txt", script(line + "@")}}, options);
    ASSERT_EQ(r.status, 0) << r.stdErr;
    const TraceEntry* wait = find(r, "wait", "click");
    ASSERT_TRUE(wait);
    EXPECT_LT(wait->time, 570);
}

TEST(TextDisplayRun, ErrorsEndTheRun) {
    GameRun r = runGame({{"0.txt", script("甲/乙")}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.msgboxTextGbk().rfind("表示文中，/的下面必须另起一行文字。", 0), 0u) << r.msgboxText;
}

}  // namespace
