/*
 * Checks how script text gets into the session buffer and how positions in it are found again:
 * joining numbered files or decoding a single one, the header line, the config file, the label
 * table and the mapping from an offset back to file and line. Tests that need files run in a
 * temporary folder made the current directory, where they write files, call the loader and inspect
 * the buffer. The others put text in directly. The label table must be built after the text is
 * loaded, since its positions are offsets into that buffer.
 */
#include <filesystem>
#include <fstream>

#include "core/engine_state.h"
#include "platform/platform.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "support/script_support.h"

namespace fs = std::filesystem;

namespace {

// A throw-away game folder made the current directory for one test.
class GameFolderTest : public ScriptTest {
protected:
    // The old directory is saved before the switch so TearDown can return to it, and leftovers
    // under the same folder name are removed first. The screen size is reset because a script's
    // header line can change this process-wide state.
    void SetUp() override {
        ScriptTest::SetUp();
        previous_ = fs::current_path();
        folder_ = fs::temp_directory_path() /
                  ("orvane_source_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::current_path(folder_);
        plat::invalidateFileCache();
        coreProcess().screenWidth = 640, coreProcess().screenHeight = 480;
    }
    void TearDown() override {
        // Leave the folder before deleting it, because some systems refuse to remove a current
        // directory.
        fs::current_path(previous_);
        fs::remove_all(folder_);
        plat::invalidateFileCache();
    }
    void write(const std::string& name, const std::string& bytes) {
        // Binary mode keeps \r\n and \x1A as given, and the temporary stream closes at the end of
        // this statement, so the bytes are written out before the cache is dropped.
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
        plat::invalidateFileCache();
    }
    fs::path folder_, previous_;
};

// Passing the length keeps any NUL bytes in the text.
std::string bufferText() { return std::string(scriptSession().source.scriptBuffer, scriptSession().source.scriptLength); }

}  // namespace

TEST_F(GameFolderTest, NumberedFilesJoinInOrderInTextMode) {
    write("0.txt", "zero");
    write("00.txt", "never read");
    write("2.txt", "a\r\nb\rc\r\n\x1Aignored");
    write("05.txt", "five");
    write("5.txt", "5 wins");
    write("12.txt", "twelve\n");
    loadScript();
    // Every number from 0 to 99 adds its file's text plus one newline, so a missing file leaves a
    // lone newline. In 2.txt each \r\n becomes \n, the lone \r stays and \x1A ends the text.
    std::string expected = "zero\n\na\nb\rc\n\n\n\n5 wins\n";
    expected += std::string(6, '\n') + "twelve\n\n" + std::string(87, '\n');
    EXPECT_EQ(bufferText(), expected);
    EXPECT_EQ(scriptSession().source.scriptBuffer[scriptSession().source.scriptLength], '\0');
    EXPECT_EQ(scriptSession().source.scriptFromNumberedFiles, 1);
    // Each entry is the offset of the newline added after that file: "zero" fills 0 to 3, so 4;
    // the missing file 1 has its newline at 5; 2.txt starts at 6 and ends at 12.
    EXPECT_EQ(scriptSession().source.fileEndTable[0], 4);
    EXPECT_EQ(scriptSession().source.fileEndTable[1], 5);
    EXPECT_EQ(scriptSession().source.fileEndTable[2], 12);
    // Sizes of all files found by either name, text-mode shrinkage ignored.
    size_t sizes = 4 + 10 + 16 + 4 + 6 + 7;
    EXPECT_EQ(scriptSession().source.execArea, static_cast<int32_t>(sizes + kExecAreaGap));
    EXPECT_GE(scriptSession().source.storage.size(), sizes + kScriptSlack);
}

TEST_F(GameFolderTest, NoScriptGivesHundredNewlinesAndOnly1TxtHasNoHeader) {
    loadScript();
    EXPECT_EQ(bufferText(), std::string(100, '\n'));
    write("1.txt", ";mode800\n");
    loadScript();
    // The newline for the missing 0.txt comes first, so ;mode800 isn't at the start of the buffer
    // and the width stays 640.
    EXPECT_EQ(bufferText().substr(0, 10), "\n;mode800\n");
    EXPECT_EQ(coreProcess().screenWidth, 640);
}

TEST_F(GameFolderTest, SingleScrambledFileKeepsCarriageReturns) {
    // XOR is its own inverse, so applying the same key again restores the text. The two file names
    // use different keys.
    auto scramble = [](const std::string& s, uint8_t key) {
        std::string out = s;
        for (char& c : out) c = static_cast<char>(c ^ key);
        return out;
    };
    write("ovscript.dat", scramble("*define\r\ngame\r\n", 0x84));
    loadScript();
    EXPECT_EQ(bufferText(), "*define\r\ngame\r\n\n");
    EXPECT_EQ(scriptSession().source.scriptFromNumberedFiles, 0);
    EXPECT_EQ(scriptSession().source.fileEndTable[0], 0);
    EXPECT_EQ(scriptSession().source.fileEndTable[99], 16777215);
    // ovscript.zat is preferred over ovscript.dat.
    write("ovscript.zat", scramble("zat", 0x8A));
    loadScript();
    EXPECT_EQ(bufferText(), "zat\n");
    // A numbered 0.txt or 00.txt takes precedence over both.
    write("00.txt", "plain");
    loadScript();
    EXPECT_EQ(bufferText().substr(0, 6), "plain\n");
}

TEST_F(ScriptTest, HeaderLine) {
    // A blank before the comma ends the header, so value300 is ignored there; value followed by -7
    // or x gives 0.
    struct Case {
        const char* text;
        int width;
        int firstGlobal;
    } cases[] = {
        {";mode400,value300\n", 400, 300},
        {";mode800 ,value300\n", 800, 200},
        {";value300\n", 640, 300},
        {";value  -7\n", 640, 0},
        {";valuex\n", 640, 0},
        {";mode320\n", 320, 200},
        {";value4094\n", 640, 4094},
        {"mode800\n", 640, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Values the header doesn't give keep their previous setting, so each case starts from
        // known ones.
        coreProcess().screenWidth = 640, coreProcess().screenHeight = 480;
        scriptProcess().firstGlobalVariable = 200;
        setScript(c.text);
        EXPECT_EQ(coreProcess().screenWidth, c.width);
        EXPECT_EQ(coreProcess().screenHeight, c.width * 3 / 4);
        EXPECT_EQ(scriptProcess().firstGlobalVariable, c.firstGlobal);
    }
    EXPECT_SCRIPT_ERROR(setScript(";value4095\n"), "错误", "全局变量给予的数字过大。");
    EXPECT_SCRIPT_ERROR(setScript(";value99999999999999999999\n"), "错误", "全局变量给予的数字过大。");
    coreProcess().screenWidth = 640, coreProcess().screenHeight = 480;
}

TEST_F(GameFolderTest, ConfigCdFadeOff) {
    readConfig();
    EXPECT_EQ(scriptProcess().cdFadeOff, 0);
    // The setting is found on a later line and even with a trailing x.
    write("config.txt", "something\ncdfadeoffx\n");
    readConfig();
    EXPECT_EQ(scriptProcess().cdFadeOff, 1);
}

TEST_F(ScriptTest, LabelScan) {
    // A label counts at the start of a line, after blanks or right after another label; its
    // position is where execution resumes. *Start takes offsets 0 to 5 and the blank 6, so its
    // position is 7.
    setScript("*Start *second\n"
              "  *indented\t\n"
              "goto *notalabel\n"
              "*loop:mov %0,1\n"
              "text *nolabel\n"
              "*last");
    buildLabelTable();
    EXPECT_EQ(scriptSession().source.scriptCursor, scriptSession().source.scriptLength);
    ASSERT_EQ(scriptSession().labelTable.count(), 5);
    const char* names[] = {"start", "second", "indented", "loop", "last"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(scriptSession().labelTable.entries[i].name, names[i]);
    const std::string& s = bufferText();
    EXPECT_EQ(scriptSession().labelTable.entries[0].position, 7);                        // at "*second"
    EXPECT_EQ(scriptSession().labelTable.entries[1].position, 15);                       // next line
    EXPECT_EQ(scriptSession().labelTable.entries[2].position, static_cast<int32_t>(s.find("goto")));
    EXPECT_EQ(scriptSession().labelTable.entries[3].position, static_cast<int32_t>(s.find(":mov")));
    // The last label of a file still ends at the appended newline.
    EXPECT_EQ(scriptSession().labelTable.entries[4].position, static_cast<int32_t>(s.find("*last") + 6));
    EXPECT_EQ(findLabelIndex("LOOP"), 3);
    EXPECT_EQ(findLabelIndex("notalabel"), -1);
    gotoLabel("Second");
    EXPECT_EQ(scriptSession().source.scriptCursor, 15);
    EXPECT_SCRIPT_ERROR(gotoLabel("Missing"), "标签错误", "标签*Missing不存在");
}

TEST_F(ScriptTest, LabelScanErrors) {
    setScript("*Start\nmov\n*start\n");
    EXPECT_SCRIPT_ERROR(buildLabelTable(), "错误", "标签*start多重定义。");
    std::string many;
    for (int i = 0; i <= kMaxLabels; ++i) many += "*l" + std::to_string(i) + "\n";
    setScript(many);
    EXPECT_SCRIPT_ERROR(buildLabelTable(), "错误", "标签数超过5000。");
    // The loop made kMaxLabels + 1 labels; cutting at the last "*l" leaves exactly the limit.
    many.resize(many.rfind("*l"));
    setScript(many);
    buildLabelTable();
    EXPECT_EQ(scriptSession().labelTable.count(), kMaxLabels);
    EXPECT_EQ(findLabelIndex("l9999"), 9999);
}

TEST_F(ScriptTest, ReadLabelName) {
    std::string name;
    setScript("  *Foo_1 ,");
    readLabelName(name);
    EXPECT_EQ(name, "foo_1");
    EXPECT_EQ(scriptSession().source.scriptBuffer[scriptSession().source.scriptCursor], ',');
    setScript("\"*Ab\"+\"c\"");
    // A label given as a string loses its star but keeps its case, unlike the bare form.
    readLabelName(name);
    EXPECT_EQ(name, "Abc");
    EXPECT_SCRIPT_ERROR((setScript("\"ab\""), readLabelName(name)), "执行错误",
                        "指定标签名称时不需要在前面加上*符号。");
    EXPECT_SCRIPT_ERROR((setScript("foo"), readLabelName(name)), "语法错误",
                        "应该有标签名称的地方没有标签名称。");
}

TEST_F(GameFolderTest, LocateLineAcrossFiles) {
    write("0.txt", "a\nb\n");
    write("2.txt", "one\ntwo\nthree error\nfour");
    write("03.txt", "x\ny");
    loadScript();
    const std::string s = bufferText();
    int32_t error = static_cast<int32_t>(s.find("error"));
    LineLocation loc = locateLine(error);
    EXPECT_EQ(loc.fileName, "2.txt");
    EXPECT_EQ(loc.fileNumber, 2);
    EXPECT_EQ(loc.lineNumber, 3);
    // lineEnds runs backwards, from the newline just before the found line to earlier ones.
    EXPECT_EQ(loc.lineEnds[0], static_cast<int32_t>(s.find("three") - 1));
    EXPECT_EQ(loc.lineEnds[1], static_cast<int32_t>(s.find("two") - 1));
    EXPECT_EQ(loc.lineEnds[2], static_cast<int32_t>(s.find("one") - 1));
    loc = locateLine(static_cast<int32_t>(s.find('y')));
    EXPECT_EQ(loc.fileName, "03.txt");
    EXPECT_EQ(loc.lineNumber, 2);
    loc = locateLine(1);
    EXPECT_EQ(loc.fileName, "0.txt");
    EXPECT_EQ(loc.lineNumber, 1);
    // A missing file is named in the zero-prefixed form.
    EXPECT_EQ(scriptFileName(1), "01.txt");
}

TEST_F(ScriptTest, BinaryGarbageNeverCrashesTheReaders) {
    // A fixed seed gives the same junk on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    auto survive = [](auto&& read) {
        try {
            read();
        } catch (const EngineExit&) {
        }
    };
    for (int round = 0; round < 50; ++round) {
        // Random bytes biased towards the characters the readers look at.
        const char special[] = "%$?[]()\"*+-/#,:;\n\t 0123456789mod";
        std::string junk(2048, '\0');
        for (char& c : junk)
            c = next() % 3 ? special[next() % (sizeof special - 1)] : static_cast<char>(next() >> 24);
        setScript(junk);
        survive([] { buildLabelTable(); });
        for (int i = 0; i < 200; ++i) {
            int32_t start = static_cast<int32_t>(next() % static_cast<uint32_t>(scriptSession().source.scriptLength));
            std::string s;
            // The cursor is put back each time so that all four readers face the same input.
            scriptSession().source.scriptCursor = start, survive([] { readNumber(); });
            scriptSession().source.scriptCursor = start, survive([&] { readString(s); });
            scriptSession().source.scriptCursor = start, survive([] { readColour(); });
            scriptSession().source.scriptCursor = start, survive([&] { readLabelName(s); });
        }
        LineLocation loc = locateLine(scriptSession().source.scriptLength + 100000);
        EXPECT_GE(loc.lineNumber, 1);
    }
}
