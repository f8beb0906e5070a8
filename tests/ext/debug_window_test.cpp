// The debug window headless: the command records and read traces of the
// window (trace kind "debug"), debuglog.txt byte for byte, step mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "support/files.h"
#include "support/run_game.h"

namespace {

// The header of a command record: 命令 is written as its Shift-JIS bytes.
std::string header(int file, int line, const std::string& word) {
    return std::to_string(file) + ".txt line:" + std::to_string(line) + " \x96\xBD\x97\xDF:" + word + "\r\n> ";
}
// The source line keeps its own line feed, so a record ends in LF, CR, LF. Lines for values that
// were read come after that and carry their own line ends.
std::string record(int file, int line, const std::string& word, const std::string& lineText) {
    return header(file, line, word) + lineText + "\r\n";
}

// The folder has to outlive the run because debuglog.txt is read from it afterwards; the callers
// remove it themselves once they have the log.
GameRun runKept(const std::map<std::string, std::string>& files, const std::string& input = "") {
    GameRunOptions o;
    o.keepFolder = true;
    o.input = input;
    return runGame(files, o);
}

TEST(DebugLog, RecordsTheSpecialPlacesByteForByte) {
    // Line 1 of 0.txt is reached by jumpb from the define block; 5.txt follows
    // the missing files 1 to 4; one command reads %3, ?1[1] and $5.
    std::string zero =
        "~goto *back\n*define\ncreatedebugwindow\ndebuglog 1\ndim ?1[3]\njumpb\n*back\ngame\n*start\ngoto *five\n";
    std::string five = "*five\nmov %3,7\nmov ?1[1],4\nmov $5,\"ab\"\nlogsp %3,$5,?1[1],0\nend";
    GameRun run = runKept({{"0.txt", zero}, {"5.txt", five}});
    ASSERT_EQ(run.status, 0) << run.msgboxText;
    std::string log = readFile(std::filesystem::path(run.folder) / "debuglog.txt");
    std::filesystem::remove_all(run.folder);
    std::string expected = record(0, 5, "dim", "dim ?1[3]\n") + record(0, 6, "jumpb", "jumpb\n") +
                           record(0, 1, "goto", "~goto *back\n") + record(0, 8, "game", "game\n") +
                           record(0, 10, "goto", "goto *five\n") + record(5, 2, "mov", "mov %3,7\n") +
                           record(5, 3, "mov", "mov ?1[1],4\n") + record(5, 4, "mov", "mov $5,\"ab\"\n") +
                           record(5, 5, "logsp", "logsp %3,$5,?1[1],0\n") +
                           "数字变量%3的存取是：值7  \r\n" +
                           "文字变量$5的存取是：值\"ab\"    \r\n" +
                           "数组变量?1的存取是：值4  \r\n" +
                           // The last line of the last file: the newline the loader adds ends it.
                           record(5, 6, "end", "end\n");
    EXPECT_EQ(log, expected);
}

TEST(DebugLog, WindowShowsTheCommandAndItsReadsUntilTheNextCommand) {
    GameRun run = runGame({{"0.txt", "*define\ncreatedebugwindow\ncreatedebugwindow\nnumalias k,9\ngame\n*start\n"
                                     "mov %1,[k+1]\nend\n"}});
    ASSERT_EQ(run.status, 0) << run.stdErr;
    std::vector<std::string> texts;
    // The trace is UTF-8 and the expected texts are GBK, hence the conversion. The Shift-JIS bytes
    // 96 BD 97 DF of header() read as 柦椷 in GBK, which is why the literals below differ from the
    // log's.
    for (const std::string& t : run.fieldsOf("debug")) texts.push_back(plat::utf8ToGbk(t));
    std::vector<std::string> boxes = run.fieldsOf("debugbox");
    EXPECT_EQ(boxes, std::vector<std::string>{"opened"}) << "a second createdebugwindow opens nothing";
    std::string mov = "0.txt line:7 柦椷:mov\r\n> mov %1,[k+1]\n";
    std::string alias = "\r\n别名k的存取是：值9        ";
    // Each read is traced as the whole window text so far: first the command, then the command
    // with the alias, then both with the bracket value, 9 + 1 = 10. The next command starts from
    // an empty text.
    std::vector<std::string> tail(texts.end() - 4, texts.end());
    EXPECT_EQ(tail, (std::vector<std::string>{mov, mov + alias, mov + alias + "\r\n[]内的式之值10",
                                              "0.txt line:8 柦椷:end\r\n> end\n"}));
}

TEST(DebugLog, LogFollowsDebuglogAndNeedsTheWindow) {
    // Before the window exists nothing is written; after debuglog 0 the log stops.
    GameRun run = runKept({{"0.txt", "*define\ndebuglog 1\nmov %1,1\ncreatedebugwindow\nmov %2,2\ngame\n*start\n"
                                     "debuglog 0\nmov %3,%2\nend\n"}});
    ASSERT_EQ(run.status, 0) << run.stdErr;
    std::string log = readFile(std::filesystem::path(run.folder) / "debuglog.txt");
    std::filesystem::remove_all(run.folder);
    EXPECT_EQ(log, record(0, 5, "mov", "mov %2,2\n") + record(0, 6, "game", "game\n") +
                       record(0, 8, "debuglog", "debuglog 0\n"));
    EXPECT_EQ(run.fieldsOf("debug").size(), 6u) << "the window goes on after debuglog 0";
}

TEST(DebugLog, WindowTextIsCutToItsBuffer) {
    std::string longString(3000, 'x');
    // The long string arrives both ways: in the source line of the first mov and as the value read
    // by the second.
    GameRun run = runGame({{"0.txt", "*define\ncreatedebugwindow\ngame\n*start\nmov $1,\"" + longString +
                                         "\"\nmov $2,$1\nend\n"}});
    ASSERT_EQ(run.status, 0) << run.stdErr;
    // A two-byte GBK character becomes three bytes in UTF-8, so 999 bytes grow to at most 999 * 3
    // / 2 = 1498.
    for (const std::string& t : run.fieldsOf("debug")) EXPECT_LE(t.size(), 999u * 3 / 2) << "UTF-8 of at most 999 GBK bytes";
}

TEST(DebugStep, TheCheckBoxStopsAfterEachCommandUntilTheWindowCloses) {
    GameRunOptions o;
    // The times must fall into different waits: 550 into the first wait 100 and 650 into the
    // second. Moving either one, or changing the length of a wait, changes the number of boxes.
    o.input = "at 550 debugstep on\nat 650 debugclose\n";
    GameRun run = runGame({{"0.txt", "*define\ncreatedebugwindow\ngame\n*start\nwait 100\nmov %1,1\nmov %2,2\n"
                                     "wait 100\nmov %3,3\nmov %4,4\nend\n"}}, o);
    ASSERT_EQ(run.status, 0) << run.stdErr;
    int boxes = 0;
    for (const TraceEntry& e : run.trace)
        if (e.kind == "msgbox") {
            ++boxes;
            EXPECT_EQ(plat::utf8ToGbk(e.fields[0]), "循序执行");
            EXPECT_EQ(plat::utf8ToGbk(e.fields[1]), "循序执行中");
        }
    // After the wait during which it was checked, and after each mov; none
    // after the wait during which the window closed.
    EXPECT_EQ(boxes, 3);
    // The script still runs to its last mov after the window has closed in step mode.
    EXPECT_EQ(run.num(4), 4);
}

TEST(DebugLog, AGameWithoutTheWindowTracesNothing) {
    // The mov both runs a command and reads %2, so either kind of trace would show up here if the
    // missing window did not hold it back.
    GameRun run = runKept({{"0.txt", "*define\ndebuglog 1\ngame\n*start\nmov %1,%2\nend\n"}});
    ASSERT_EQ(run.status, 0) << run.stdErr;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(run.folder) / "debuglog.txt"));
    std::filesystem::remove_all(run.folder);
    EXPECT_TRUE(run.fieldsOf("debug").empty());
}

}  // namespace

namespace {

TEST(DebugLog, TheKeyDOpensTheWindowOfAGameInNumberedFiles) {
    GameRunOptions o;
    // The key has to arrive during wait 200, while the script is still running; the define block
    // never asks for the window.
    o.input = "at 600 key d\n";
    GameRun run = runGame({{"0.txt", "*define\ngame\n*start\nwait 200\nmov %1,1\nend\n"}}, o);
    ASSERT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.fieldsOf("debugbox"), std::vector<std::string>{"opened"});
    ASSERT_FALSE(run.fieldsOf("debug").empty());
    // The wait had already begun when the window opened, so the first command shown is the one
    // after it.
    EXPECT_NE(run.fieldsOf("debug")[0].find("mov %1,1"), std::string::npos);
}

}  // namespace
