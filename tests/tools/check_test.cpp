// orvane check on small games: every kind of finding with its file and line,
// the exit statuses, --json, and no finding on the demo game.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/archive.h"
#include "tools_support.h"

namespace {

// Each string gets its own "\n", so entry i of the list becomes script line i + 1. The numbers
// beside the script entries and in the expected findings rest on this, and an entry with a line
// end inside it would shift those after it.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// Text lines start with a character that is no letter (test literals are GBK).
const std::string kQuote = "「";

// One script holds a mistake on most of its numbered lines, with correct statements between them.
// The final totals count the findings by kind, so a false finding on a correct line such as 7, 13
// or 15 fails the test although no expectation names that line.
TEST(CheckTest, ReportsEveryKindOfFindingWithFileAndLine) {
    std::string script = joinLines({
        "*define",                                     // 1
        "numalias five,5",                             // 2
        "defsub greet",                                // 3
        "game",                                        // 4
        "*start",                                      // 5
        "lsp 1,\"missing.bmp\",0,0",                   // 6: missing picture
        "lsp 2,\"here.bmp\",0,0:bg \"sub\\pic.png\",1",// 7: any case, backslash: found
        "foo 1",                                       // 8: unknown command
        "lsp 1",                                       // 9: wrong parameters
        "if %0==1 goto *nowhere",                      // 10: missing label
        "mov %5000,1",                                 // 11: variable out of range
        "mov %0,five:mov %1,six",                      // 12: unknown alias
        "greet 1,2",                                   // 13: user command
        "vhello",                                      // 14: voice shortcut without its file
        "vok",                                         // 15: voice\ok.wav exists
        "if %0==2 goto $1",                            // 16: not checkable
        kQuote + "bad\x81\x20text",                    // 17: not GBK
        kQuote + std::string(800, 'x'),                // 18: longer than the window
        "numalias seven,7",                            // 19: define-block command after game
        "gosub *greet",                                // 20
        "jumpf",                                       // 21: no ~ after it
        "end",                                         // 22
        "mov %0,1",                                    // 23: never runs
        "*orphan",                                     // 24: never reached
        "return",                                      // 25
        "*greet",                                      // 26
        "return",                                      // 27
        "*twice",                                      // 28
        "*twice",                                      // 29: defined twice
    });
    GameFolder game(Files{{"0.txt", script}, {"HERE.BMP", "BM"}, {"sub/PIC.png", "x"}, {"voice/ok.wav", "RIFF"}});
    ToolRun run = runOrvane("check " + quotedArg(game.path().string()));
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> expected = {
        "0.txt:6: error: file \"missing.bmp\" is not in the game folder or its archives",
        "0.txt:8: error: unknown command 'foo'",
        "0.txt:9: error: 'lsp' takes number, string, number, number[, number] (n,s,n,n[,n])",
        "0.txt:10: error: label *nowhere does not exist",
        "0.txt:11: error: numeric variable number 5000 is out of range (0-4095)",
        "0.txt:12: error: 'six' is no numeric alias: a number is needed here",
        "0.txt:14: error: unknown command 'vhello' (as a voice shortcut it names \"voice\\hello.wav\", which is missing)",
        "0.txt:16: note: label name built at run time: not checked",
        "0.txt:17: error: text is not valid GBK (byte 129 at column 6)",
        "0.txt:18: warning: text line needs 401 characters; the text window holds 368 (23 x 16)",
        "0.txt:19: warning: 'numalias' belongs in the define block: after game it stops the game",
        "0.txt:21: error: jumpf: no ~ follows it",
        "0.txt:23: warning: this code never runs: it follows an unconditional goto, return or end",
        "0.txt:24: warning: label *orphan is never reached: no jump names it and no code runs into it (the script "
        "also jumps to names built at run time)",
        "0.txt:28: warning: label *twice is never reached: no jump names it and no code runs into it (the script "
        "also jumps to names built at run time)",
        "0.txt:29: error: label *twice is defined more than once",
        "orvane check: 10 errors, 5 warnings, 1 not checkable (" ,
    };
    // End of the last match. Each search starts here, so a finding printed before its predecessor
    // counts as missing.
    size_t at = 0;
    for (const std::string& line : expected) {
        size_t found = run.output.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nin:\n" << run.output;
        // After a miss the position stays where it was, so one absent finding does not make the
        // later ones fail too.
        if (found != std::string::npos) at = found + line.size();
    }
}

// The limits are tested from both sides: humanz 999 passes and 1000 does not. mov3 sets three
// values, so its first variable may be at most 4093, which leaves 4094 and 4095 for the other two.
// In setcolor %1 the number is known only at run time, so no range finding is expected.
TEST(CheckTest, LiteralNumbersOutsideTheirRange) {
    GameFolder game(Files{{"0.txt", "*define\nhumanz 1000\nhumanz 999\ngame\n*start\nsetcolor 256,#ffffff\n"
                                    "mov3 %4094,1,2,3\nmov3 %4093,1,2,3:setcolor %1,#000000\nend\n"}});
    ToolRun run = runOrvane("check " + quotedArg(game.path().string()));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("0.txt:2: error: 'humanz': 1000 is outside 0-999\n"
                              "0.txt:6: error: 'setcolor': 256 is outside 0-255\n"
                              "0.txt:7: error: 'mov3': 4094 is outside 0-4093\n"
                              "orvane check: 3 errors, 0 warnings"),
              std::string::npos)
        << run.output;
}

TEST(CheckTest, LabelsAndFilesOfLaterScriptFilesAreFound) {
    // 1.txt follows 0.txt: its lines count from 1; a label there is found from 0.txt.
    GameFolder game(Files{{"0.txt", "*define\ngame\n*start\ngoto *later\n"},
                     {"1.txt", "\n*later\nbg \"nothere.jpg\",1\nend\n"}});
    ToolRun run = runOrvane("check " + quotedArg(game.path().string()));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("1.txt:3: error: file \"nothere.jpg\""), std::string::npos) << run.output;
    // The name must not appear at all: neither as a missing label for the goto in 0.txt nor as a
    // label that is never reached.
    EXPECT_EQ(run.output.find("*later"), std::string::npos) << run.output;

    // The scrambled single-file form counts its lines from its start.
    std::string dat = "*define\ngame\n*start\ngoto *gone\n";
    for (char& c : dat) c = static_cast<char>(c ^ 0x84);
    GameFolder single(Files{{"ovscript.dat", dat}});
    run = runOrvane("check " + quotedArg(single.path().string()));
    EXPECT_NE(run.output.find("ovscript.dat:4: error: label *gone does not exist"), std::string::npos) << run.output;
}

TEST(CheckTest, PicturesInArchivesAreFoundAsTheEngineFindsThem) {
    // The iterator pair copies the bytes by length, so zero bytes inside an archive do not cut the
    // string short.
    auto archive = [](std::vector<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); };
    // Stored with a backslash and in lower case, while the script asks for PICS/INOVA.BMP: the
    // lookup has to treat the two spellings as one name. The number before the data equals its
    // length in bytes, here 2.
    std::string ova = archive(buildOva({ArchiveMember{"pics\\inova.bmp", OvaStored, 2, {'B', 'M'}}}, 0));
    std::string ov2 = archive(buildOv2({ArchiveMember{"inov2.png", OvaStored, 1, {'x'}}}));
    // The script's ova command stands in the define block, before game. The lsp name carries the
    // prefix ":a;", which has to be taken off before "InOv2.png" can match the member of 00.ov2.
    GameFolder game(Files{{"0.txt",
                           "*define\nova\ngame\n*start\nbg \"PICS/INOVA.BMP\",1\nlsp 1,\":a;InOv2.png\",0,0\n"
                           "bg \"pics\\gone.bmp\",1\nend\n"},
                          {"arc.ova", ova},
                          {"00.ov2", ov2}});
    ToolRun run = runOrvane("check " + quotedArg(game.path().string()));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("0.txt:7: error: file \"pics\\gone.bmp\""), std::string::npos) << run.output;
    // The singular form matches a total of exactly one error, which shows that both archived
    // pictures were found.
    EXPECT_NE(run.output.find("1 error,"), std::string::npos) << run.output;
}

TEST(CheckTest, MissingDefineAndStartAndExitStatuses) {
    GameFolder noLabels(Files{{"0.txt", "game\nend\n"}});
    ToolRun run = runOrvane("check " + quotedArg(noLabels.path().string()));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("0.txt:1: error: the script has no *define label"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("0.txt:1: error: the script has no *start label"), std::string::npos) << run.output;

    GameFolder clean(Files{{"0.txt", "*define\ngame\n*start\n" + kQuote + "你好" + "\nend\n"}});
    run = runOrvane("check " + quotedArg(clean.path().string()));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("orvane check: 0 errors, 0 warnings, 0 not checkable"), std::string::npos) << run.output;

    // Status 2 is for a wrong command line: no folder given, or an unknown option even though the
    // folder itself gives status 0.
    EXPECT_EQ(runOrvane("check").status, 2);
    EXPECT_EQ(runOrvane("check --bogus " + quotedArg(clean.path().string())).status, 2);
}

TEST(CheckTest, JsonListsTheFindings) {
    GameFolder game(Files{{"0.txt", "*define\ngame\n*start\ngoto *gone\n"}});
    ToolRun run = runOrvane("check --json " + quotedArg(game.path().string()));
    EXPECT_EQ(run.status, 1);
    // The line is a bare JSON number, not a string. The goto is the fourth line of the script.
    EXPECT_NE(run.output.find("{\"file\":\"0.txt\",\"line\":4,\"level\":\"error\",\"message\":\"label *gone does not "
                              "exist\"}"),
              std::string::npos)
        << run.output;
    // "notes" counts what the plain text totals call "not checkable".
    EXPECT_NE(run.output.find("\"errors\":1,\"warnings\":0,\"notes\":0"), std::string::npos) << run.output;
}

TEST(CheckTest, TheDemoAndTheGamesUnderTestDataAreClean) {
    // The macro is a string literal joined to "/demo" by the compiler, so the demo game must
    // already be in the build folder when this test runs.
    ToolRun run = runOrvane(std::string("check ") + quotedArg(ORVANE_BINARY_DIR "/demo"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("0 errors, 0 warnings"), std::string::npos) << run.output;
    // Every folder under tests/data that holds a script (the scripts of the
    // tests themselves are checked as they run: support/run_game.cpp,
    // support/script_runner.cpp).
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ORVANE_TESTDATA_DIR)) {
        // A game folder is recognised by its 0.txt, at any depth, and its parent path is what gets
        // checked.
        if (entry.path().filename() != "0.txt") continue;
        ToolRun game = runOrvane("check " + quotedArg(entry.path().parent_path().string()));
        // Here the exit status decides; for the demo the totals must also show zero warnings.
        EXPECT_EQ(game.status, 0) << entry.path() << "\n" << game.output;
    }
}

}  // namespace

namespace {

// One statement after *start per case, and the error or note it gives (or none).
TEST(CheckTest, EachFindingOfOneStatement) {
    // Both strings are built to pass a limit: 300 balanced brackets against a depth of 256, and
    // 5001 parameters for movl. The brackets close properly, so depth is the one thing wrong with
    // them.
    std::string manyParameters = "movl ?1", deep = "mov %0," + std::string(300, '[') + "1" + std::string(300, ']');
    for (int i = 0; i < 5000; ++i) manyParameters += ",1";
    const struct {
        std::string statement;
        const char* finding;   // "" for none
    } cases[] = {
        {manyParameters, "0.txt:4: note: 'movl' has too many parameters to check"},
        {deep, "0.txt:4: error: operands nested more than 256 deep"},
        {"mov %0,[[[1]]]", ""},
        {"setcolor 1,#12345g", "0.txt:4: error: colour must be #rrggbb"},
        {"textcolor \"#ff8000\"", ""},
        {"mov %0,1234567890123456789", "0.txt:4: error: number with more than 18 digits"},
        {"goto \"start\"", "0.txt:4: error: a label name in a string must begin with *"},
        {"goto \"*start\"", ""},
        {"jumpb", "0.txt:4: error: jumpb: no ~ stands before it"},
        {"lsp 1,\"chara\"+$1+\".png\",0,0", "0.txt:4: note: file name built at run time: not checked"},
        {"savescreenshot \"shot.bmp\"", ""},
        {"mov %0,1,2", "0.txt:4: error: 'mov' takes"},
        {"bg black,1", ""},
        {"if %0==1 && $1==\"a\" mov %1,2", ""},
        {"for %1=1 to 3 step 1:next", ""},
        {"select \"a\",*start,\n\"b\",*start", ""},
        {"csel \"a\",*start,\"\",*nowhere", ""},
        {"_goto *start", ""},
        {"mvtheme", "0.txt:4: error: unknown command 'mvtheme' (as a voice shortcut it names \"voice\\theme.mp3\", which is missing)"},
        {"dvhero", "0.txt:4: error: unknown command 'dvhero' (as a voice shortcut it names \"voice\\hero.wav\", which is missing)"},
    };
    for (const auto& c : cases) {
        GameFolder game(Files{{"0.txt", "*define\ngame\n*start\n" + c.statement + "\nend\n"}});
        ToolRun run = runOrvane("check " + quotedArg(game.path().string()));
        // Errors and notes; the goto cases make the end after them unreachable.
        std::string findings;
        std::istringstream lines(run.output);
        // Keeps the errors and notes, and drops the warnings and the totals line, which is printed
        // even when nothing was found.
        for (std::string line; std::getline(lines, line);)
            if (line.find(": warning: ") == std::string::npos && line.rfind("orvane check:", 0) != 0) findings += line + "\n";
        // An empty expectation demands that no error or note is left. Messages show 80 bytes of
        // the statement because the movl case is about 10,000 long.
        if (!*c.finding) {
            EXPECT_EQ(findings, "") << c.statement.substr(0, 80);
        } else {
            // rfind with position 0 tests for a prefix: the first finding must begin with the
            // expected text, so "'mov' takes" matches without its parameter list. With no findings
            // the result is npos and the case fails.
            EXPECT_EQ(findings.rfind(c.finding, 0), 0u) << c.statement.substr(0, 80) << "\n" << run.output;
        }
    }
}

}  // namespace
