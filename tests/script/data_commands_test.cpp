// The data and system commands: the edge cases through one headless run,
// every message, and input that must be refused or ignored safely.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "core/program_messages.h"
#include "graphics/file_commands.h"
#include "graphics/graphics_state.h"
#include "interaction/interaction_state.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "script/commands.h"
#include "script/script_state.h"
#include "support/run_game.h"
#include "support/script_runner.h"
#include "support/test_engine.h"

namespace {

// A file that cannot be opened gives an empty string, not an exception, so a missing output file
// shows up as a failed comparison in the calling test.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An existing file is replaced whole. The stream closes when the function returns, so the bytes
// are on disk before a script or another process reads them.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// XORs each byte with kCsvKey. The same operation undoes itself, so it can produce scrambled data
// or read it back. The cast to uint8_t keeps the result the same whether char is signed or not.
std::string scrambled(const std::string& plain) {
    std::string out = plain;
    for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) ^ kCsvKey);
    return out;
}

// ---------------------------------------------------------------- one headless run

struct Expect {
    const char* variable;   // "%n" or "$n"
    std::string value;      // number in decimal, or the GBK text
};
// One row of the edge-case table. The statements become a single script line, and the name appears
// only in failure messages. An empty expected list means that the variables are not checked for
// that row.
struct EdgeCase {
    const char* name;
    const char* statements;
    std::vector<Expect> expected;
};

// Joins the rows into one script and runs it once, so only the final values are seen. A new row
// must therefore use variable numbers that no other row writes. Many rows first store 9, "x" or
// "kept" in a target: this tells a command that wrote 0 or an empty text from one that wrote
// nothing. In the readfile row the "kept" has to survive, because a missing file leaves the
// variable alone.
TEST(DataCommandsHeadless, EdgeCasesOfThePart) {
    const EdgeCase cases[] = {
        {"split with empty pieces", "mov $3,\"x\":mov $5,\"x\":split \"a,b,,c\", \",\", $1, $2, $3, $4, $5",
         {{"$1", "a"}, {"$2", "b"}, {"$3", ""}, {"$4", "c"}, {"$5", ""}}},
        {"split into numbers", "mov %2,9:split \"12/x\", \"/\", %1, %2", {{"%1", "12"}, {"%2", "0"}}},
        {"a delimiter byte inside a two-byte character", "split \"\x81|y|z\", \"|\", $6, $7, $8",
         {{"$6", "\x81|y"}, {"$7", "z"}, {"$8", ""}}},
        {"splitnum ignores its number", "splitnum \"5;6\", \";\", 99, %3, %4", {{"%3", "5"}, {"%4", "6"}}},
        {"mid", "mov $11,\"x\":mov $12,\"x\":mid $9,\"abcdef\",2,3:mid $10,\"abc\",1,10:mid $11,\"abc\",3,1:mid $12,\"abc\",5,1",
         {{"$9", "cde"}, {"$10", "bc"}, {"$11", ""}, {"$12", ""}}},
        {"len of two-byte text", "len %5,\"中文\"", {{"%5", "4"}}},
        {"itoa and itoa2", "itoa2 $13,-120:itoa $14,-120", {{"$13", "－１２０"}, {"$14", "-120"}}},
        {"atoi", "mov %7,9:atoi %6,\"  42abc\":atoi %7,\"x1\"", {{"%6", "42"}, {"%7", "0"}}},
        {"CSV written and read back",
         "csvopen \"t.csv\",\"w\":csvwrite 1, \"a\", 2:csvwrite 3:csvclose:"
         "csvopen \"t.csv\",\"r\":csvread %8, $15, %9:csvread %10:csvclose",
         {{"%8", "1"}, {"$15", "a"}, {"%9", "2"}, {"%10", "3"}}},
        {"scrambled CSV written and read back",
         "csvopen \"s.csv\",\"wc\":csvwrite 1, \"a\", 2:csvwrite 3:csvclose:"
         "csvopen \"s.csv\",\"rc\":csvread %11, $16, %12:csvread %13:csvclose",
         {{"%11", "1"}, {"$16", "a"}, {"%12", "2"}, {"%13", "3"}}},
        {"a blank before a field", "csvopen \"blank.csv\",\"r\":csvread %14, $17:csvclose", {{"%14", "2"}, {"$17", " 2"}}},
        {"csveof after a final line feed",
         "mov %16,9:mov %17,9:csvopen \"lf.csv\",\"r\":csvread %15:csveof %16:csvread %17:csveof %18:csvclose",
         {{"%15", "7"}, {"%16", "0"}, {"%17", "0"}, {"%18", "1"}}},
        {"csveof without a final line feed", "csvopen \"nolf.csv\",\"r\":csvread %19:csveof %20:csvclose",
         {{"%19", "7"}, {"%20", "1"}}},
        {"two CSV files one after the other",
         "csvopen \"lf.csv\",\"r\":csvclose:csvopen \"nolf.csv\",\"r\":csvread %21:csvclose", {{"%21", "7"}}},
        {"sin, cos, tan", "sin %22,30:sin %23,-30:mov %24,9:cos %24,90:cos %25,180:tan %26,45:tan %27,60",
         {{"%22", "500"}, {"%23", "-500"}, {"%24", "0"}, {"%25", "-1000"}, {"%26", "1000"}, {"%27", "1732"}}},
        {"date on a fixed date", "date %28,%29,%30:time %31,%32,%33", {{"%28", "9"}, {"%29", "3"}, {"%30", "5"}, {"%31", "8"}, {"%32", "9"}}},
        {"getversion", "getversion %34", {{"%34", "294"}}},
        {"labelexist", "labelexist %35,*Start:labelexist %36,\"*START\":mov %37,9:labelexist %37,*nosuch",
         {{"%35", "1"}, {"%36", "1"}, {"%37", "0"}}},
        {"readfile stops at a zero byte", "readfile $18,\"note.txt\":mov $19,\"kept\":readfile $19,\"none.txt\"",
         {{"$18", "ab"}, {"$19", "kept"}}},
        {"files", "fileexist %38,\"NOTE.TXT\":filecreate \"made.txt\":fileexist %39,\"made.txt\":fileremove \"made.txt\":"
                  "mov %40,9:fileexist %40,\"made.txt\"",
         {{"%38", "1"}, {"%39", "1"}, {"%40", "0"}}},
        {"getini", "getini $20,\"config.ini\",\"game\",\"TITLE\":mov $21,\"x\":getini $21,\"config.ini\",\"game\",\"none\"",
         {{"$20", "A b"}, {"$21", ""}}},
        {"getwindowsize", "getwindowsize %41,%42", {{"%41", "640"}, {"%42", "480"}}},
        {"movemousecursor", "movemousecursor 100,120:getmousepos %46,%47", {{"%46", "100"}, {"%47", "120"}}},
        {"gettimer", "mov %45,9:resettimer:gettimer %45", {{"%45", "0"}}},
        {"shell and winexec leave trace lines", "shell \"manual.html\":winexec \"no-such-program a  b\",0", {}},
        {"rnd and rnd2 with one outcome", "mov %43,9:rnd %43,1:rnd2 %44,5,5", {{"%43", "0"}, {"%44", "5"}}},
    };
    std::string script = "*define\ngame\n*start\n";
    // A row must not contain a line feed or a comment sign outside a string, since its statements
    // share one line separated by colons.
    for (const EdgeCase& c : cases) script += std::string(c.statements) + "\n";
    script += "end\n";

    GameRunOptions options;
    // From this clock the date row reads 9, 3, 5, the year without its century, and the time row
    // reads 8, 9. The seconds go to %33, which is not checked.
    options.extraArgs = {"--date", "2009-03-05T08:09:10"};
    // t.csv and s.csv are read after the run has ended, so the folder has to outlive it; the test
    // removes it itself at the end.
    options.keepFolder = true;
    // The CSV inputs differ in the blank after a comma and in the final line feed. note.txt is
    // built with an explicit length of 5, as the zero byte would otherwise cut the literal to
    // "ab". Config.INI differs from the script's spelling in the case of the file name, section
    // and key, and has blanks around all three parts of the entry.
    GameRun run = runGame({{"0.txt", script},
                           {"blank.csv", " 2, 2"},
                           {"lf.csv", "7\n"},
                           {"nolf.csv", "7"},
                           {"note.txt", std::string("ab\0cd", 5)},
                           {"Config.INI", "[Other]\ntitle=no\n[ Game ]\n  Title = \"A b\"  \n"}},
                          options);
    // Nothing below means anything if the run itself failed, so the test stops here and prints
    // what the run reported.
    ASSERT_EQ(run.status, 0) << run.stdErr << run.msgboxText;
    for (const EdgeCase& c : cases) {
        for (const Expect& e : c.expected) {
            // The sigil is skipped to get the index: "%12" gives 12, and the first character then
            // selects the number or the text variables.
            const int n = std::atoi(e.variable + 1);
            // Numbers are compared as decimal text, which lets one value field in Expect serve
            // both kinds of variable.
            if (e.variable[0] == '%') EXPECT_EQ(std::to_string(run.num(n)), e.value) << c.name << ": " << e.variable;
            else EXPECT_EQ(run.str(n), e.value) << c.name << ": " << e.variable;
        }
    }
    // Collects the trace entries of both commands in the order they ran, because one comparison
    // below covers the order as well as the fields.
    std::vector<std::vector<std::string>> started;
    for (const TraceEntry& t : run.trace)
        if (t.kind == "shell" || t.kind == "winexec") started.push_back(t.fields);
    // The first field is the command line exactly as given, with its two blanks, and the second is
    // the outcome. For winexec the split program name and arguments follow, and there the two
    // blanks separate just once.
    EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"manual.html", "skipped"},
                                                            {"no-such-program a  b", "failed", "no-such-program", "a", "b"}}));
    const std::filesystem::path folder = run.folder;
    // Each csvwrite makes one line: the line feed stands between the two lines and none follows
    // the last.
    EXPECT_EQ(readFile(folder / "t.csv"), "1,a,2\n3");
    // Scrambling covers the whole file, including the commas and the line feed.
    EXPECT_EQ(readFile(folder / "s.csv"), scrambled("1,a,2\n3"));
    std::filesystem::remove_all(folder);
}

// With 1 as its second argument winexec waits even though the program could not be started. The
// mov after it acts as a marker: %1 stays 0 as long as the script never gets past the wait.
TEST(DataCommandsHeadless, ClosingTheWindowEndsAWinexecWait) {
    const std::string script = "*define\ngame\n*start\nwinexec \"no-such-program\",1\nmov %1,1\nend\n";
    GameRunOptions yes;
    // The window is closed 2000 into the run, while the script is waiting, and the question that
    // follows is answered yes.
    yes.input = "at 2000 close\nanswer yes\n";
    GameRun closed = runGame({{"0.txt", script}}, yes);
    EXPECT_EQ(closed.status, 0);
    EXPECT_EQ(closed.fieldsOf("exit"), std::vector<std::string>{"closed"});
    EXPECT_EQ(closed.num(1), 0);

    // Answered no, the wait goes on until the time limit.
    GameRunOptions no;
    no.input = "at 2000 close\nanswer no\n";
    // The limit lies well after the close at 2000, so ending by it shows that the wait outlived
    // the refused close.
    no.maxTime = 5000;
    GameRun waiting = runGame({{"0.txt", script}}, no);
    EXPECT_EQ(waiting.fieldsOf("exit"), std::vector<std::string>{"timelimit"});
    EXPECT_EQ(waiting.num(1), 0);
}

// ---------------------------------------------------------------- in-process runs in a folder

class DataCommandsTest : public ScriptRunTest {
protected:
    // Gives the test a folder of its own and makes it the current directory, so that plain file
    // names in the scripts resolve there. If the folder cannot be made, the assertion leaves
    // before the directory is changed.
    void SetUp() override {
        char pattern[] = "/tmp/orvane-data-XXXXXX";
        // mkdtemp replaces the six X characters in place, which is why the pattern is a writable
        // array and is copied to folder_ only afterwards.
        ASSERT_TRUE(mkdtemp(pattern));
        folder_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        // File lookups are cached by the platform layer, and entries from the previous directory
        // would no longer fit.
        plat::invalidateFileCache();
    }
    void TearDown() override {
        // The process has to leave the folder before it is deleted, or later tests would start in
        // a directory that no longer exists.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
        plat::invalidateFileCache();
    }
    // The run phase around `statements`.
    static std::string inRun(const std::string& statements) { return "*define\ngame\n*start\n" + statements + "\nend\n"; }
    // Tests should create their files through this method. One that writes or removes a file
    // directly has to drop the cache itself, as the archive test does.
    void write(const std::string& name, const std::string& bytes) {
        writeFile(folder_ / name, bytes);
        plat::invalidateFileCache();
    }

    // The test's temporary folder, and the directory to return to afterwards.
    std::filesystem::path folder_, previous_;
};

// Reads the engine state in this process after a script has ended. The headless tests above cannot
// use it, because their values come from the GameRun result.
int32_t num(int n) { return scriptSession().variables.numVariables[n]; }
const std::string& str(int n) { return scriptSession().variables.strVariables[n]; }

// Runs a table of faulty statements, each expected to end in an error box with the given title and
// message. The statements in front of a colon only set up the state that the last one needs.
TEST_F(DataCommandsTest, EveryMessage) {
    // One byte more than the 8191 that readfile still accepts in SilentCasesAndLimits.
    write("big.txt", std::string(8192, 'x'));
    // There is no comma or line feed in it, so the whole file is one field. It is too long for a
    // text target and for a number target alike.
    write("long.csv", std::string(8191, 'a'));
    write("r.csv", "1\n");
    const struct {
        const char* statements;
        const char* title;
        const char* message;
    } cases[] = {
        {"itoa 1,2", "语法错误", "itoa的第一自变量为文字变量。"},
        {"itoa2 %1,2", "语法错误", "itoa的第一自变量为文字变量。"},
        {"atoi $1,\"1\"", "语法错误", "atoi的第一自变量为数字变量。"},
        {"len $1,\"a\"", "语法错误", "len的第一自变量为数字变量。"},
        {"mid %1,\"a\",0,1", "语法错误", "mid的第一自变量为文字变量。"},
        {"split \"abc\",\"ab\",$1", "错误", "split的分割文字为一个字。"},
        {"split \"abc\",\"中\",$1", "错误", "split的分割文字为一个字。"},
        {"split \"abc\",\"\",$1", "错误", "split的分割文字为一个字。"},
        {"split \"a,b\",\",\",$1,?1[0]", "错误", "split只能指定数字变量或文字变量（不能指定数组）。"},
        {"split \"a,b\",\",\",%4096", "错误", "变量编号指定在范围外。"},
        {"readfile %1,\"big.txt\"", "语法错误", "readfile的第一自变量为文字变量。"},
        {"readfile $1,\"big.txt\"", "错误", "读取的档案过大。"},
        {"fileexist $1,\"big.txt\"", "错误", "fileexist的第一自变量为数字变量。"},
        {"labelexist $1,*start", "错误", "labelexist的第一自变量为数字变量。"},
        {"getreg %1,\"a\",\"b\"", "语法错误", "getreg的第一自变量为文字变量。"},
        {"getreg $4096,\"a\",\"b\"", "错误", "文字变量编号在范围外。"},
        {"getini %1,\"a.ini\",\"b\",\"c\"", "语法错误", "getini的第一自变量为文字变量。"},
        {"csvopen \"r.csv\",\"r\":csvopen \"r.csv\",\"r\"", "错误", "同时开启了两个CSV檔。"},
        {"csvopen \"missing.csv\",\"r\"", "错误", "无法开启csv檔。"},
        {"csvopen \"r.csv\",\"a\"", "错误", "无法开启csv檔。"},
        {"csvread %1", "错误", "没有打开csv檔。"},
        {"csvwrite 1", "错误", "没有打开csv檔。"},
        {"csvopen \"long.csv\",\"r\":csvread $1", "错误", "文字过长。"},
        {"csvopen \"long.csv\",\"r\":csvread %1", "错误", "文字过长。"},
        {"csvopen \"r.csv\",\"r\":csvread ?1[0]", "错误", "csvread的指定有错误。"},
        {"csveof $1", "语法错误", "csveof的第一自变量为数字变量。"},
        {"csvopen \"w.csv\",\"w\":csvwrite (1)", "错误", "csvwrite的指定有错误。"},
        {"csvopen \"w.csv\",\"w\":csvwrite nosuchalias", "错误", "csvwrite的指定有错误。"},
        {"date $1,%2,%3", "语法错误", "date的第一自变量为数字变量。"},
        {"date %1,$2,%3", "语法错误", "date的第二自变量为数字变量。"},
        {"date %1,%2,$3", "语法错误", "date的第三自变量为数字变量。"},
        {"date %1,%2,%4096", "错误", "变量编号指定在范围外。"},
        {"time $1,%2,%3", "语法错误", "time的第一自变量为数字变量。"},
        {"time %1,$2,%3", "语法错误", "time的第二自变量为数字变量。"},
        {"time %1,%2,$3", "语法错误", "time的第三自变量为数字变量。"},
        {"gettimer $1", "语法错误", "gettimer的自变量为数字变量。"},
        {"getversion $1", "语法错误", "getversion的第一自变量为数字变量。"},
        {"rnd $1,2", "语法错误", "rnd的第一自变量为数字变量。"},
        {"rnd2 $1,1,2", "语法错误", "rnd2的第一自变量为数字变量。"},
        {"sin $1,1", "语法错误", "sin的第一自变量为数字变量。"},
        {"cos $1,1", "语法错误", "cos的第一自变量为数字变量。"},
        {"tan $1,1", "语法错误", "tan的第一自变量为数字变量。"},
        {"getwindowsize $1,%2", "语法错误", "getwindowsize的第一自变量为数字变量。"},
        {"getwindowsize %1,$2", "语法错误", "getwindowsize的第二自变量为数字变量。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements);
        // A new engine for each row: one that stops with a CSV file open would otherwise change
        // the next, such as the rows that expect no file to be open.
        freshTestEngine();
        EXPECT_RUN_ERROR(inRun(c.statements), c.title, c.message);
    }
    freshTestEngine();
    // chkdbg is tested in the define block here, so the script is written out; inRun would place
    // the statement after *start.
    EXPECT_RUN_ERROR("*define\nchkdbg $1\ngame\n*start\nend\n", "语法错误", "chkdbg的第一自变量为数字变量。");
    freshTestEngine();
    // A name of 528 characters is longer than the 255 bytes that common Linux file systems take
    // for one name, and it is reported like any other file that cannot be opened.
    EXPECT_RUN_ERROR("*define\ncsvopen \"" + std::string(528, 'n') + "\",\"w\"\ngame\n*start\nend\n", "错误",
                     "无法开启csv檔。");
    freshTestEngine();
    // testfunc ends in an error box whose title and message are the same text. Only its form, two
    // integers, is checked, not their values.
    EngineExit e = runScript(inRun("testfunc"));
    EXPECT_EQ(e.reason, plat::EndReason::ErrorBox);
    EXPECT_EQ(e.title, e.message);
    int a = -1, b = -1;
    // sscanf returns the number of conversions, so 2 means that both integers were found.
    EXPECT_EQ(std::sscanf(e.title.c_str(), "%d %d", &a, &b), 2) << e.title;
}

// The counterpart of EveryMessage: odd or extreme input that must run to the end without an error
// box. Targets are preset in several places so that a written 0 or empty text can be recognised.
TEST_F(DataCommandsTest, SilentCasesAndLimits) {
    write("edge.txt", std::string(8191, 'y'));
    // The length is passed explicitly because the data holds zero bytes, which would otherwise end
    // the string at its very first character.
    write("garbage.ini", std::string("\x00\xff[\x81\n=\x00\x7f]]\r\r==\xfe", 16));
    write("dbg.csv", "");
    EXPECT_RUN_ENDS(inRun(
        "readfile $1,\"edge.txt\"\n"
        "mov $2,\"x\":getini $2,\"garbage.ini\",\"x\",\"y\"\n"
        "mov $3,\"x\":getini $3,\"missing.ini\",\"a\",\"b\"\n"
        "csveof %1\n"   // nothing open: at the end
        "csvclose\n"
        "csvopen \"w.csv\",\"w\":csvwrite \"" + std::string(600, 'z') + "\":csvclose\n"
        "csvopen \"w.csv\",\"r\":csvread $4:csvclose\n"
        "mov %5,9:rnd %5,0:rnd2 %6,5,1\n"
        "tan %7,90:tan %8,-90\n"
        "resettimer:wait 250:gettimer %9"));
    // The largest file readfile takes: 8191 bytes arrive complete, while 8192 are refused in
    // EveryMessage.
    EXPECT_EQ(str(1).size(), 8191u);
    // Neither the garbage file nor the missing one holds the key, and both times the preset "x" is
    // replaced by an empty text.
    EXPECT_EQ(str(2), "");
    EXPECT_EQ(str(3), "");
    EXPECT_EQ(num(1), 1);
    // A field of 600 characters survives being written and read back.
    EXPECT_EQ(str(4), std::string(600, 'z'));
    // A range of 0 yields 0 instead of an error. In the next check the upper bound 1 lies below
    // the lower bound 5, and rnd2 yields 5.
    EXPECT_EQ(num(5), 0);
    EXPECT_EQ(num(6), 5);
    EXPECT_EQ(num(7), INT32_MIN);   // just past 90 degrees with the angle's pi: saturated, never wrapped
    EXPECT_EQ(num(8), INT32_MAX);
    // The timer was reset just before a wait of 250, so it cannot show less. The upper bound
    // allows under 50 more for the statements and the scheduler.
    EXPECT_GE(num(9), 250);
    EXPECT_LT(num(9), 300);
}

// Packs two files, deletes the originals and reads them through the script commands, so any
// content found must have come from the archive.
TEST_F(DataCommandsTest, FilesFromTheArchives) {
    write("packed.csv", "5,packed\n");
    write("packed.txt", "inside");
    // The tool's path is in single quotes because the build directory may contain blanks. The
    // archive lands in the test folder, which SetUp made the current directory.
    const std::string pack = std::string("'") + ORVANE_BINARY_DIR + "/orvarc' create arc.ova packed.csv packed.txt >/dev/null";
    ASSERT_EQ(std::system(pack.c_str()), 0);
    std::filesystem::remove(folder_ / "packed.csv");
    std::filesystem::remove(folder_ / "packed.txt");
    // The two files were removed without the help of write(), so the cache could still list them.
    plat::invalidateFileCache();
    // Copies the name and the temporary flag of the open CSV file into $3 and %3. The script calls
    // it between csvopen and csvclose, because the file must still be open.
    registerCommand("t_csvname", CommandGroup::RunOnly, [] {
        scriptSession().variables.strVariables[3] = graphicsSession().csv.name;
        scriptSession().variables.numVariables[3] = graphicsSession().csv.temporary;
    });
    EXPECT_RUN_ENDS("*define\nova\ngame\n*start\n"
                    "readfile $1,\"packed.txt\"\nfileexist %1,\"PACKED.CSV\"\nfileexist %4,\"none.csv\"\n"
                    "csvopen \"packed.csv\",\"r\"\nt_csvname\ncsvread %2,$2\ncsvclose\nend\n");
    EXPECT_EQ(str(1), "inside");
    // The name was asked for in capitals, so lookups in the archive ignore case too.
    EXPECT_EQ(num(1), 1);
    EXPECT_EQ(num(4), 0);
    EXPECT_EQ(num(2), 5);
    EXPECT_EQ(str(2), "packed");
    EXPECT_EQ(num(3), 1);   // read from an extracted copy ...
    EXPECT_NE(str(3), "packed.csv");
    EXPECT_FALSE(std::filesystem::exists(str(3)));   // ... which csvclose deleted
    // The extracted copy was not placed in the game folder under the original name either.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "packed.csv"));
}

TEST_F(DataCommandsTest, RmodeLastsUntilTheNextRun) {
    // %300 is global: the reset keeps it.
    registerCommand("t_probe", CommandGroup::RunOnly, [] {
        // The value of %300 picks the slot: 0, 1 and 2 lead to %310, %311 and %312, so the three
        // probes do not overwrite each other.
        scriptSession().variables.numVariables[310 + scriptSession().variables.numVariables[300]] =
            interactionRun().rightClickMode;
    });
    // In the first run %300 is 0, so the jump is not taken; the script probes, sets rmode 0,
    // stores 1 and probes again. After reset the condition holds, and *second stores 2 and probes
    // a last time.
    EXPECT_RUN_ENDS(inRun("if %300==1 goto *second\nt_probe\nrmode 0\nmov %300,1\nt_probe\nreset\n*second\nmov %300,2\nt_probe"));
    EXPECT_EQ(num(310), 1);   // at the start of the first run
    EXPECT_EQ(num(311), 0);   // after rmode 0
    EXPECT_EQ(num(312), 1);   // the reset started a new run
}

TEST_F(DataCommandsTest, RegistryStoreInTheConfigurationFolder) {
    const std::string config = (folder_ / "config").string();
    const char* before = std::getenv("XDG_CONFIG_HOME");
    // The text is copied before setenv, which may invalidate the pointer from getenv. Afterwards
    // the pointer only tells whether the variable had been set at all.
    const std::string saved = before ? before : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::filesystem::create_directories(folder_ / "config" / "orvane");
    // Written before the engine looks for it, in the folder that XDG_CONFIG_HOME now names. Player
    // is given as UTF-8 bytes, and Long is one byte over the readable length.
    writeFile(folder_ / "config" / "orvane" / "registry.ini",
              "[HKEY_CURRENT_USER\\Software\\Maker\\Game]\nInstallDir = /opt/game\nPlayer=\xE5\xB0\x8F\xE6\x98\x8E\n"
              "Long=" + std::string(256, 'L') + "\n");
    // The scripts leave out the root key, differ in case and once use slashes for backslashes; the
    // entries must be found all the same.
    EXPECT_RUN_ENDS(inRun("getreg $1,\"software\\maker\\game\",\"installdir\"\n"
                          "getreg $2,\"Software/Maker/Game\",\"Player\"\n"
                          "mov $3,\"x\":getreg $3,\"Software\\Maker\\Game\",\"Long\"\n"
                          "mov $4,\"x\":getreg $4,\"Software\\Other\",\"InstallDir\""));
    // The environment belongs to the whole process, so it is put back as it was: an unset variable
    // is unset again, not left empty.
    if (before) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(str(1), "/opt/game");
    EXPECT_EQ(str(2), "小明");   // UTF-8 in the file, GBK in the script
    EXPECT_EQ(str(3), "");       // longer than 255 bytes: unreadable
    EXPECT_EQ(str(4), "");
}

TEST_F(DataCommandsTest, DefineBlockSwitchesAndSettings) {
    EXPECT_RUN_ENDS(
        "*define\nmode_ext\nmode_wave_demo\nnodv\nctrlalt\nerrorsave\nenglish\nmode_lark\nmode_wren\n"
        "menusetwindow 20,22,2,4,1,1,#804020\nchkdbg %201\ndllfont \"nosuch.dll\"\ndebuglog 1\ngame\n*start\nend\n");
    const Switches& s = coreProcess().switches;
    EXPECT_TRUE(s.modeWaveDemo && s.noDv && s.ctrlAlt && s.errorSave && s.english && s.modeLark && s.modeWren);
    const MenuWindow& m = interactionSession().menuWindow;
    EXPECT_EQ(m.glyphWidth, 20);
    EXPECT_EQ(m.glyphHeight, 22);
    // The pitch is the glyph size plus the gap: 20 + 2 = 22 across and 22 + 4 = 26 down.
    EXPECT_EQ(m.pitchX, 22);
    EXPECT_EQ(m.pitchY, 26);
    EXPECT_EQ(m.colour, 0x804020);
    EXPECT_TRUE(interactionProcess().menuStyle.bold);
    EXPECT_TRUE(interactionProcess().menuStyle.shadow);
    EXPECT_EQ(num(201), 0);   // a global variable: the run's start keeps it
    EXPECT_FALSE(coreProcess().fontPlugin.on);   // no such plug-in
    EXPECT_EQ(coreSession().debugLogOn, 1);

    freshTestEngine();
    // chkdbg turns to 1 through the presence of a file with this name; its content plays no part,
    // as it is empty here.
    write("70863205", "");
    EXPECT_RUN_ENDS("*define\nchkdbg %201\ngame\n*start\nend\n");
    EXPECT_EQ(num(201), 1);
}

// ---------------------------------------------------------------- winexec and shell

TEST_F(DataCommandsTest, WinexecPassesShellTextAsLiteralArguments) {
    // The program prints one argument per line, which makes the splitting visible. It writes to
    // args.part and renames it at the end, so args.out never appears half written.
    write("argdump", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.part\nmv args.part args.out\n");
    ::chmod((folder_ / "argdump").c_str(), 0755);
    // The command line comes from a file: script literals cannot hold quotes.
    write("cmd.txt", "ARGDUMP.exe \"a b\" c;d e|f $(touch pwned) `touch pwned2` \"say \"\"hi\"\"\" back\\\"q tail\\\\");
    // The name ARGDUMP.exe has to find argdump, without regard to case or the .exe ending. The 0
    // means that the script does not wait for the program.
    EXPECT_RUN_ENDS(inRun("readfile $1,\"cmd.txt\":winexec $1,0"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The program runs on after the script has ended, so its output is polled for, for at most ten
    // seconds.
    while (!std::filesystem::exists(folder_ / "args.out") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Quotes keep "a b" together, while unquoted blanks split even inside $(...). A doubled quote
    // within quotes and a backslash before a quote each give one quote character; backslashes not
    // followed by a quote stay as they are.
    EXPECT_EQ(readFile(folder_ / "args.out"),
              "a b\nc;d\ne|f\n$(touch\npwned)\n`touch\npwned2`\nsay \"hi\"\nback\"q\ntail\\\\\n");
    // Had a shell interpreted the text, either substitution would have created its file.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "pwned2"));
}

TEST_F(DataCommandsTest, WinexecWaitEndsOnThePrivateMessages) {
    // Posts the message before winexec starts to wait, so it must stay queued until the wait looks
    // for it.
    registerCommand("t_done", CommandGroup::RunOnly, [] { postPrivateMessage(kMsgProgramDone); });
    registerCommand("t_quit", CommandGroup::RunOnly, [] {
        postPrivateMessage(0x0400 + 11);   // not one of the two: the wait goes on
        postPrivateMessage(kMsgProgramQuit);
    });
    EXPECT_RUN_ENDS(inRun("t_done:winexec \"no-such-program-here\",1:mov %1,1"));
    EXPECT_EQ(num(1), 1);

    // Posted from another thread while the wait runs.
    resetScriptEngine();
    // The delay gives the script time to enter the wait, so that the message arrives from outside
    // while it is running.
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        postPrivateMessage(kMsgProgramDone);
    });
    EXPECT_RUN_ENDS(inRun("winexec \"no-such-program-here\",1:mov %2,1"));
    // A thread must be joined before its object is destroyed, or the process terminates.
    poster.join();
    EXPECT_EQ(num(2), 1);

    resetScriptEngine();
    EngineExit e = runScript(inRun("t_quit:winexec \"no-such-program-here\",1:mov %3,1"));
    EXPECT_EQ(e.reason, plat::EndReason::Closed);
    // The quit message ends the engine inside the wait, so the mov on the same line is not
    // reached.
    EXPECT_EQ(num(3), 0);
}

}  // namespace
