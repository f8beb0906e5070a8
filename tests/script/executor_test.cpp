// The statement loop, both phases, the text-line routing and the error box.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/executor.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"
#include "script/variables.h"
#include "support/script_runner.h"

namespace fs = std::filesystem;

namespace {

int32_t num(int n) { return scriptSession().variables.numVariables[n]; }
std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

class ExecutorTest : public ScriptRunTest {};

TEST_F(ExecutorTest, SeparatorsCommentsAndLabelLines) {
    EXPECT_RUN_ENDS(
        "*define\n"
        "game\n"
        "*start\n"
        "mov %0,1:mov %1,2\n"
        "mov %2,3 mov %3,4\n"
        "\t mov %4,5 ; mov %4,99\n"
        "mov %5,6:;mov %5,99\n"
        "*loop\n"
        "~mov %6,7 ~ : ~ mov %7,8\n"
        "*inline:mov %8,9\n"
        "end\n");
    for (int i = 0; i <= 8; ++i) EXPECT_EQ(num(i), i + 1) << "%" << i;
}

TEST_F(ExecutorTest, UpperCaseCommandWords) {
    EXPECT_RUN_ENDS("*define\nGAME\n*start\nMOV %0,4:Add %0,1\nEND\n");
    EXPECT_EQ(num(0), 5);
}

TEST_F(ExecutorTest, DefinePhaseEndsAtGame) {
    // The define block runs up to game; the run starts at *start, and local
    // variables set in the define block are cleared by the start of the run.
    EXPECT_RUN_ENDS(
        "*define\n"
        "mov %0,1:mov %300,1\n"
        "game\n"
        "mov %301,1\n"
        "*start\n"
        "mov %302,1\n"
        "end\n");
    EXPECT_EQ(num(0), 0);
    EXPECT_EQ(num(300), 1);
    EXPECT_EQ(num(301), 0);
    EXPECT_EQ(num(302), 1);
}

TEST_F(ExecutorTest, TextLinesInTheDefineBlockAreErrors) {
    // Every line that does not start with a letter, '_', a blank, a separator,
    // '*' or ';' is a text line.
    for (const char* line : {"1 apple", "!s100", "#ff0000", "`quote", "^x", "中文",
                             "[tag]", ">literal", "\rx"}) {
        SCOPED_TRACE(line);
        resetScriptEngine();
        EXPECT_RUN_ERROR(std::string("*define\n") + line + "\ngame\n*start\nend\n", "定义区块错误",
                         "*define区块里不能使用表示文。");
    }
}

TEST_F(ExecutorTest, RunningOffTheEnd) {
    EXPECT_RUN_ERROR("*define\ngame\n*start\nmov %0,1\n", "剧本错误", "已到达档案的底端。");
}

TEST_F(ExecutorTest, MissingLabels) {
    EXPECT_RUN_ERROR("", "标签错误", "标签*define不存在");
    EXPECT_RUN_ERROR("*define\ngame\nend\n", "标签错误", "标签*start不存在");
}

TEST_F(ExecutorTest, DefineBlockWithoutGameRunsOffTheEnd) {
    EXPECT_RUN_ERROR("*define\nmov %0,1\n", "剧本错误", "已到达档案的底端。");
}

// Test-only commands that set the flags the window procedure sets.
void cmdTestRestart() { scriptProcess().executor.restartRequested = 1; }
void cmdTestQuit() { scriptProcess().executor.quitRequested = 1; }
void cmdTestReinit() { coreProcess().reinitialiseRequested = 1; }

TEST_F(ExecutorTest, RestartAndQuitRequests) {
    registerCommand("t_restart", CommandGroup::RunOnly, cmdTestRestart);
    registerCommand("t_quit", CommandGroup::RunOnly, cmdTestQuit);
    registerCommand("t_reinit", CommandGroup::RunOnly, cmdTestReinit);
    // The restart clears the local variables and runs *start again.
    EXPECT_RUN_ENDS(
        "*define\ngame\n*start\n"
        "inc %300\n"
        "if %300==1 mov %0,5 : t_restart\n"
        "mov %1,%0\n"
        "end\n");
    EXPECT_EQ(num(300), 2);
    EXPECT_EQ(num(1), 0);

    resetScriptEngine();
    EngineExit e = runScript("*define\ngame\n*start\nmov %0,1 : t_quit : mov %0,2\nend\n");
    EXPECT_EQ(e.reason, plat::EndReason::Closed);
    EXPECT_EQ(num(0), 1);

    // A re-initialisation request ends the run phase before the next statement.
    resetScriptEngine();
    e = runScript("*define\ngame\n*start\nmov %0,1 : t_reinit : mov %0,2\nend\n");
    EXPECT_EQ(e.reason, plat::EndReason::Closed);
    EXPECT_EQ(num(0), 1);
}

// ---------------------------------------------------------------- the error box

TEST_F(ExecutorTest, ErrorTextShowsLocationAndPrecedingLines) {
    EngineExit e = runScript(
        "*define\n"
        "game\n"
        "*start\n"
        "mov %0,1\n"
        "bogus 5\n");
    EXPECT_EQ(e.reason, plat::EndReason::ErrorBox);
    EXPECT_EQ(e.title, "语法错误");
    EXPECT_EQ(e.message, "不正确的指令\"bogus\"。");
    EXPECT_EQ(e.text,
              "不正确的指令\"bogus\"。\n\n0.txt line:5\n"
              "\n|*start\n|mov %0,1\n>bogus ");
}

TEST_F(ExecutorTest, ErrorTextNearTheStartOfTheScript) {
    // Fewer than three line ends before the cursor: the excerpt starts at the
    // beginning of the buffer.
    EngineExit e = runScript("*define\nbogus\n");
    EXPECT_EQ(e.text, "不正确的指令\"bogus\"。\n\n0.txt line:2\n*define\n>bogus");
    resetScriptEngine();
    e = runScript("*define:bogus\n");
    EXPECT_EQ(e.text, "不正确的指令\"bogus\"。\n\n0.txt line:1\n*define:bogus");
}

TEST_F(ExecutorTest, ErrorTextFitsTheWorkBuffer) {
    EngineExit e = runScript("*define\n;" + std::string(300000, 'x') + "\nbogus\n");
    EXPECT_LT(e.text.size(), static_cast<size_t>(kWorkBufferSize));
    // The excerpt loses the start of the long line and keeps the error point.
    std::string head = "不正确的指令\"bogus\"。\n\n0.txt line:3\nxxx";
    EXPECT_EQ(e.text.substr(0, head.size()), head);
    EXPECT_EQ(e.text.substr(e.text.size() - 10), "xxx\n>bogus");
}

TEST_F(ExecutorTest, ErrorFromAStatementHandedInFromOutside) {
    loadScriptFromText("*define\ngame\n");
    buildLabelTable();
    std::strcpy(scriptSession().source.scriptBuffer + scriptSession().source.execArea, "bogus 1,2");
    scriptSession().source.scriptCursor = scriptSession().source.execArea;
    try {
        std::string word;
        readWord(word);
        dispatchCommand(word.c_str(), 0);
        FAIL() << "no error";
    } catch (const EngineExit& e) {
        EXPECT_EQ(e.title, "语法错误");
        EXPECT_EQ(e.message, "不正确的指令\"bogus\"。");
        EXPECT_EQ(e.text, "不正确的指令\"bogus\"。\n\nOVExec叫出:bogus 1,2");
    }
}

// A game folder of its own, entered through the platform layer with a trace.
class ScriptFilesTest : public ExecutorTest {
protected:
    void SetUp() override {
        ExecutorTest::SetUp();
        home_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("orvane_exec_" + std::to_string(std::random_device{}()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        plat::Options o;
        o.headless = true;
        o.gameDir = dir_.string();
        o.traceFile = (dir_ / "trace.txt").string();
        std::string err;
        ASSERT_TRUE(plat::init(o, err)) << err;
    }
    void TearDown() override {
        plat::Options o;
        o.headless = true;
        o.gameDir = home_.string();
        std::string err;
        plat::init(o, err);
        fs::remove_all(dir_);
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // Runs the script files of the folder.
    EngineExit run() {
        try {
            loadScript();
            buildLabelTable();
            runExecutor(1);
            startRun();
            runExecutor(0);
        } catch (const EngineExit& e) {
            return e;
        }
        ADD_FAILURE() << "the run did not end";
        return {};
    }
    // The trace lines of one kind, without their time: the fields (UTF-8).
    std::vector<std::string> traced(const std::string& kind) {
        std::ifstream in(dir_ / "trace.txt");
        std::vector<std::string> found;
        std::string line;
        while (std::getline(in, line)) {
            size_t tab = line.find('\t');
            if (line.compare(tab + 1, kind.size() + 1, kind + "\t") == 0) found.push_back(line.substr(tab + kind.size() + 2));
        }
        return found;
    }
    fs::path home_, dir_;
};

TEST_F(ScriptFilesTest, TextLinesGoToTheTextDisplay) {
    EXPECT_RUN_ENDS(
        "*define\ngame\n*start\n"
        "「台词」; not a comment : mov %0,99\n"
        "1 two\n"
        "mov %1,1\n"
        "end\n");
    // %0 shows in full-width digits; characters go two bytes to a cell, so a
    // lone last byte is not drawn.
    EXPECT_EQ(traced("text"), (std::vector<std::string>{utf8(u8"「台词」; not a comment : mov ０,9"), "1 tw"}));
    EXPECT_EQ(num(0), 0);
    EXPECT_EQ(num(1), 1);
}

TEST_F(ScriptFilesTest, ErrorBoxIsShown) {
    EXPECT_RUN_ERROR("*define\nbogus\n", "语法错误", "不正确的指令\"bogus\"。");
    EXPECT_EQ(traced("msgbox"),
              std::vector<std::string>{utf8(u8"语法错误\t不正确的指令\"bogus\"。\\n\\n0.txt line:2\\n*define\\n>bogus\tok")});
}

TEST_F(ScriptFilesTest, LocationInALaterFile) {
    write("0.txt", "*define\ngame\n*start\ngoto *three\n");
    std::string two;
    for (int i = 1; i <= 40; ++i) two += "; line " + std::to_string(i) + "\n";
    write("2.txt", two);
    std::string three = "*three\n";
    for (int i = 2; i <= 9; ++i) three += "mov %0," + std::to_string(i) + "\n";
    three += "mov %1,10\nmov %1,11\nmov %1,12:bogus\n";
    write("3.txt", three);
    EngineExit e = run();
    EXPECT_EQ(e.text,
              "不正确的指令\"bogus\"。\n\n3.txt line:12\n"
              "\n|mov %1,10\n|mov %1,11\n>mov %1,12:bogus");
}

TEST_F(ScriptFilesTest, LocationInAZeroPrefixedFile) {
    write("00.txt", "*define\nbogus\n");
    EngineExit e = run();
    EXPECT_EQ(e.text, "不正确的指令\"bogus\"。\n\n00.txt line:2\n*define\n>bogus");
}

}  // namespace
