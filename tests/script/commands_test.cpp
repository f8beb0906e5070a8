// The command table: phase groups, the '_' prefix, user commands, game,
// caption and end.
#include <string>

#include <gtest/gtest.h>

#include "app/command_table.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "support/script_runner.h"

namespace {

// Asks for the session on each call instead of holding a reference, so it can be used again after
// resetScriptEngine.
int32_t num(int n) { return scriptSession().variables.numVariables[n]; }

// The two handlers count their calls in script variables, which the tests read back through num.
void cmdTestRunOnly() { ++scriptSession().variables.numVariables[50]; }
void cmdTestDefineOnly() { ++scriptSession().variables.numVariables[250]; }

class CommandsTest : public ScriptRunTest {
protected:
    void SetUp() override {
        ScriptRunTest::SetUp();
        registerCommand("t_runonly", CommandGroup::RunOnly, cmdTestRunOnly);
        registerCommand("t_defineonly", CommandGroup::DefineOnly, cmdTestDefineOnly);
    }
};

// The first script uses mov in both phases and each test command in its own, and every one must
// take effect. The table then puts commands into the phase that refuses them.
TEST_F(CommandsTest, PhaseGroups) {
    EXPECT_RUN_ENDS("*define\nt_defineonly\nmov %251,1\ngame\n*start\nt_runonly : mov %1,1\nend\n");
    EXPECT_EQ(num(250), 1);
    EXPECT_EQ(num(251), 1);
    EXPECT_EQ(num(50), 1);

    const struct {
        const char* script;
        const char* word;
    } wrong[] = {
        {"*define\nbg \"a.bmp\",1\ngame\n*start\nend\n", "bg"},
        {"*define\nt_runonly\ngame\n*start\nend\n", "t_runonly"},
        {"*define\ngame\n*start\nnumalias x,1\nend\n", "numalias"},
        {"*define\ngame\n*start\nt_defineonly\nend\n", "t_defineonly"},
        {"*define\ngame\n*start\ngame\nend\n", "game"},
        {"*define\ngame\n*start\ndefsub x\nend\n", "defsub"},
        {"*define\ngame\n*start\n_nosuch 1\nend\n", "nosuch"},
    };
    // A command in the wrong phase gives the same message as an unknown one. The word is reported
    // without its prefix: "_nosuch" appears as "nosuch". The engine is reset before each script
    // because the one before ended in an error.
    for (const auto& w : wrong) {
        resetScriptEngine();
        EXPECT_RUN_ERROR(w.script, "语法错误", "不正确的指令\"" + std::string(w.word) + "\"。");
    }
    // In the run phase an unknown word starting with v is a voice.
    resetScriptEngine();
    // The leading v is dropped and the rest becomes the file name, so vhero01 fails on the missing
    // voice\hero01.wav and not as a bad command.
    EXPECT_RUN_ERROR("*define\ngame\n*start\nvhero01\nend\n", "读取错误", "无法开启档案voice\\hero01.wav。");
}

// The digits belong to the word: mov3 fills three variables from %0 on, while mov33 is an unknown
// command and not mov3 followed by a 3.
TEST_F(CommandsTest, WordsWithDigitsAreCommandsOfTheirOwn) {
    EXPECT_RUN_ENDS("*define\ngame\n*start\nmov3 %0,1,2,3\nend\n");
    EXPECT_EQ(num(0), 1);
    EXPECT_EQ(num(2), 3);
    resetScriptEngine();
    EXPECT_RUN_ERROR("*define\ngame\n*start\nmov33 %0,1\nend\n", "语法错误", "不正确的指令\"mov33\"。");
}

// Plain mov runs the script's own routine, which adds 1 to %3 and leaves %0 alone. The underscore
// reaches the built-in command, in either letter case.
TEST_F(CommandsTest, UserCommandsShadowBuiltins) {
    EXPECT_RUN_ENDS(
        "*define\n"
        "defsub mov\n"
        "game\n"
        "*start\n"
        "mov %0,1\n"
        "_mov %1,2\n"
        "_MOV %2,3\n"
        "end\n"
        "*mov\n"
        "_add %3,1\n"
        "_return\n");
    EXPECT_EQ(num(0), 0);   // the user routine ran instead
    EXPECT_EQ(num(3), 1);
    EXPECT_EQ(num(1), 2);
    EXPECT_EQ(num(2), 3);
}

// The built-in bg is refused in the define block, so the first call can only work through the user
// routine. One call in each phase brings %300 to 2.
TEST_F(CommandsTest, UserCommandNamesAnyWord) {
    // A user command is found in both phases and before the phase groups.
    EXPECT_RUN_ENDS(
        "*define\n"
        "defsub bg\n"
        "bg\n"
        "game\n"
        "*start\n"
        "bg\n"
        "end\n"
        "*bg\n"
        "inc %300\n"
        "return\n");
    EXPECT_EQ(num(300), 2);
}

// The run must fail with the label error that names the routine, not with the message for an
// unknown command.
TEST_F(CommandsTest, UserCommandWithoutRoutine) {
    EXPECT_RUN_ERROR("*define\ndefsub nolabel\ngame\n*start\nnolabel\nend\n", "标签错误", "标签*nolabel不存在");
}

// The mov after end must not run, so %0 stays 0. The caption also shows that + joins strings
// before they are set.
TEST_F(CommandsTest, CaptionAndEnd) {
    EngineExit e = runScript("*define\ncaption \"标题\"+\"二\"\ngame\n*start\nend\nmov %0,1\n");
    EXPECT_EQ(e.reason, plat::EndReason::Ended);
    EXPECT_EQ(plat::caption(), "标题二");
    EXPECT_FALSE(plat::windowExists());
    EXPECT_EQ(num(0), 0);
    // end is valid in the define block too.
    resetScriptEngine();
    EXPECT_RUN_ENDS("*define\nend\n");
}

// EXPECT_DEATH runs its statement in a child process, so the aborting calls leave this process's
// index as it was. The last table is indexed directly, and its entries can be looked up
// afterwards.
TEST(CommandIndexDeathTest, ANameOnceMorePerPhaseAborts) {
    constexpr CommandGroup B = CommandGroup::Both, D = CommandGroup::DefineOnly, R = CommandGroup::RunOnly;
    static constexpr CommandRow twice[] = {{"t_a", D, "", "", "", cmdTestDefineOnly},
                                           {"t_a", D, "", "", "", cmdTestDefineOnly}};
    // A row for both phases also takes the run phase, so it collides with the run-only row of the
    // same name although their groups differ.
    static constexpr CommandRow hidden[] = {{"t_a", R, "", "", "", cmdTestRunOnly},
                                            {"t_a", B, "", "", "", cmdTestRunOnly}};
    EXPECT_DEATH(indexCommands(twice), "\"t_a\" more than once");
    EXPECT_DEATH(indexCommands(hidden), "\"t_a\" more than once");
    // One name may have a define-phase and a run-phase handler.
    static constexpr CommandRow apart[] = {{"t_a", D, "", "", "", cmdTestDefineOnly},
                                           {"t_a", R, "", "", "", cmdTestRunOnly}};
    indexCommands(apart);
    EXPECT_EQ(scriptProcess().commands.defineOnly.at("t_a"), cmdTestDefineOnly);
    EXPECT_EQ(scriptProcess().commands.runOnly.at("t_a"), cmdTestRunOnly);
}

// Names may not repeat within one table, but indexing the full table again must neither abort nor
// disturb the lookup, which the short script checks with mov.
TEST_F(CommandsTest, RegisteringTwiceKeepsOneEntry) {
    indexCommands(commandTable());
    indexCommands(commandTable());
    EXPECT_RUN_ENDS("*define\ngame\n*start\nmov %0,1\nend\n");
    EXPECT_EQ(num(0), 1);
}

}  // namespace
