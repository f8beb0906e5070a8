// --coverage on a headless run: the text format with counts, the HTML page,
// and merging runs with orvane coverage.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tools_support.h"

namespace {

const char* kScript =
    "*define\n"        // 1
    "game\n"           // 2
    "*start\n"         // 3
    "mov %1,0\n"       // 4
    "*loop\n"          // 5
    "inc %1\n"         // 6
    "if %1<3 goto *loop\n"   // 7
    "if %2==1 goto *other\n" // 8
    "end\n"            // 9
    "*other\n"         // 10
    "mov %3,1:end\n";  // 11

TEST(CoverageTest, CountsEachStatementLineAndMarksTheLinesThatNeverRan) {
    GameFolder game(Files{{"0.txt", kScript}});
    std::string cov = game / "run.cov";
    ToolRun run = runOrvane("--headless --coverage " + quotedArg(cov) + " " + quotedArg(game.path().string()));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(readTextFile(cov),
              "# orvane coverage 1\n"
              "0.txt\t2\t1\n"
              "0.txt\t4\t1\n"
              "0.txt\t6\t3\n"
              "0.txt\t7\t3\n"
              "0.txt\t8\t1\n"
              "0.txt\t9\t1\n"
              "0.txt\t11\t0\n");
    std::string html = readTextFile(cov + ".html");
    EXPECT_NE(html.find("6 of 7 statement lines ran"), std::string::npos);
    EXPECT_NE(html.find("<tr class=\"miss\"><td class=\"n\">11</td><td class=\"c\">0</td><td>mov %3,1:end</td></tr>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<tr class=\"hit\"><td class=\"n\">6</td><td class=\"c\">3</td>"), std::string::npos);
}

TEST(CoverageTest, LinesCountFromEachFilesStart) {
    // 2.txt is missing and 3.txt never runs.
    GameFolder game(Files{{"0.txt", "*define\ngame\n*start\ngoto *later\n"},
                          {"1.txt", "\n*later\nmov %1,1\nif %1==2 mov %2,2\nend\n"},
                          {"3.txt", "mov %3,3\n"}});
    std::string cov = game / "run.cov";
    ASSERT_EQ(runOrvane("--headless --coverage " + quotedArg(cov) + " " + quotedArg(game.path().string())).status, 0);
    EXPECT_EQ(readTextFile(cov), "# orvane coverage 1\n0.txt\t2\t1\n0.txt\t4\t1\n1.txt\t3\t1\n1.txt\t4\t1\n1.txt\t5\t1\n"
                                 "3.txt\t1\t0\n");
}

TEST(CoverageTest, MergingRunsAddsTheirCounts) {
    GameFolder game(Files{{"0.txt", kScript}, {"set.txt", ""}});
    std::string a = game / "a.cov", b = game / "b.cov", merged = game / "all.cov";
    ASSERT_EQ(runOrvane("--headless --coverage " + quotedArg(a) + " " + quotedArg(game.path().string())).status, 0);
    ASSERT_EQ(runOrvane("--headless --coverage " + quotedArg(b) + " " + quotedArg(game.path().string())).status, 0);
    ToolRun run = runOrvane("coverage -o " + quotedArg(merged) + " " + quotedArg(game.path().string()) + " " +
                            quotedArg(a) + " " + quotedArg(b));
    ASSERT_EQ(run.status, 0) << run.output;
    std::string text = readTextFile(merged);
    EXPECT_NE(text.find("0.txt\t6\t6\n"), std::string::npos) << text;
    EXPECT_NE(text.find("0.txt\t11\t0\n"), std::string::npos) << text;
    EXPECT_NE(run.output.find("6 of 7 statement lines ran"), std::string::npos) << run.output;

    // An x stands where the line number belongs; the merge must end with 1, not the 2 expected
    // below for a wrong option.
    std::ofstream(game / "bad.cov") << "0.txt\tx\t1\n";
    EXPECT_EQ(runOrvane("coverage -o " + quotedArg(merged) + " " + quotedArg(game.path().string()) + " " +
                        quotedArg(game / "bad.cov"))
                  .status,
              1);
    EXPECT_EQ(runOrvane("--coverage x.cov " + quotedArg(game.path().string())).status, 2);   // headless only
}

}  // namespace
