// The Lua bridge and the plug-in part driven directly.
#include "ext/lua_bridge.h"

#include <gtest/gtest.h>

#include <string>

#include "app/app_state.h"
#include "app/menu.h"
#include "core/engine_exit.h"
#include "ext/ext_state.h"
#include "ext/plugins.h"
#include "platform/platform.h"
#include "sound/sound_state.h"
#include "support/script_runner.h"

namespace {

class LuaBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { openLuaBridge(); }

    // A failed ASSERT_TRUE leaves only this helper; the calling test carries on with its next
    // line.
    void run(const std::string& lua) {
        std::string error;
        ASSERT_TRUE(runLuaSource(preprocessLuaSource(lua.data(), lua.size()), "test", error)) << error;
    }
    // OVSetIntValue(n, v) in Lua stores into the same variables, so this reads back what a hook
    // has set.
    int32_t num(int n) { return scriptSession().variables.numVariables[n]; }
};

TEST(KeyNames, AsThePluginsSeeThem) {
    struct Case {
        const char* name;
        int code;
    } cases[] = {
        {"a", 'A'},      {"A", 'A'},     {"5", '5'},       {"space", 32}, {"Esc", 27},   {"CTRL", 17},
        {"up", 38},      {"down", 40},   {"left", 37},     {"right", 39}, {"f1", 112},   {"f5", 116},
        {"F12", 123},    {"return", 13}, {"enter", 13},    {"pageup", 33}, {"PAGEDOWN", 34}, {"shift", 16},
        {"f13", 0},      {"f0", 0},      {"f05", 0},       {"tab", 0},    {"", 0},
    };
    // Letter case does not matter. Function keys count up from 112, so f5 is 112 + 4 = 116, and
    // only f1 to f12 exist: f0, f13 and the zero-padded f05 give 0, as unknown names do.
    for (const Case& c : cases) EXPECT_EQ(keyCodeForName(c.name), c.code) << c.name;
}

TEST(LuaSource, DoubleByteCharactersInStringsAreCopiedWhole) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\r\nb", "a\nb"},                                 // carriage returns dropped
        {"s = \"\x95\\\"", "s = \"\x95\\\\\""},              // second byte '\' doubled in a string
        {"-- \x95\\", "-- \x95\\"},                          // outside a string: as it is
        {"s = \"\\\"\x95\\\"", "s = \"\\\"\x95\\\\\""},      // an escaped quote does not end the string
        {"s = \"\xb0\\\"", "s = \"\xb0\\\\\""},              // every lead byte of the code page
        {"s = \"a\nb = \"\x95\\\"", "s = \"a\nb = \"\x95\\\\\""},   // a line break ends a string
    };
    // Lua would take a second byte 0x5C as the start of an escape: in "\x95\" it would swallow the
    // closing quote. Doubled, it reads back as the single byte. The size is passed along with the
    // pointer, so the length does not rest on a terminator.
    for (const Case& c : cases) EXPECT_EQ(preprocessLuaSource(c.in.data(), c.in.size()), c.out) << c.in;
}

TEST_F(LuaBridgeTest, HooksAreCalledAndReportFailure) {
    // Each pair ties an event, or a script command when there is no leading colon, to the name of
    // a Lua function.
    extSession().luaHooks = {{":save", "OVCALL_save"}, {":load", "OVCALL_load"}, {":savepoint", "OVCALL_savepoint"}};
    run("function OVCALL_save(n) OVSetIntValue(1, n) end\n"
        "function OVCALL_load(n) error('no') end\n"
        "function OVCALL_savepoint() OVSetIntValue(2, 7) end\n");
    ScriptHooks& hooks = *coreProcess().hooks;
    EXPECT_TRUE(hooks.saveEvent(12));
    EXPECT_EQ(num(1), 12);
    // The Lua error comes back as false and does not leave the hook as an exception.
    EXPECT_FALSE(hooks.loadEvent(3));
    EXPECT_TRUE(hooks.savepointEvent());
    EXPECT_EQ(num(2), 7);
    // OVCALL_load still exists in Lua and would still fail; only its registration is gone.
    extSession().luaHooks.clear();
    EXPECT_TRUE(hooks.loadEvent(3));   // nothing registered: nothing to fail
}

TEST_F(LuaBridgeTest, CloseFunctionDecidesWithoutTheQuestion) {
    plat::createWindow(640, 480);
    extSession().luaHooks = {{":close", "OVCALL_close"}};
    // answer is a Lua global, nil at first. The later run() calls change it in the same Lua state,
    // so one function gives three different results.
    run("function OVCALL_close() return answer end");
    closeRequest();   // nothing returned: the window stays
    run("answer = 1");
    closeRequest();   // not a boolean: stays
    EXPECT_FALSE(scriptProcess().executor.quitRequested);
    run("answer = true");
    try {
        // Closing is an EngineExit thrown out of closeRequest, so the next line is reached only if
        // the window stayed.
        closeRequest();
        ADD_FAILURE() << "the window did not close";
    } catch (const EngineExit& e) {
        EXPECT_EQ(e.reason, plat::EndReason::Closed);
    }
}

TEST_F(LuaBridgeTest, EngineEndsThroughLuaAreCarriedOut) {
    extSession().luaHooks = {{"go", "OVCOM_go"}};
    run("function OVCOM_go() pcall(OVSystemCall, 'end') end");
    // pcall in Lua cannot swallow the engine's end.
    EngineExit e = runScript("*define\ngame\n*start\ngo\nmov %1,1\nend\n");
    EXPECT_EQ(e.reason, plat::EndReason::Ended);
    // The mov after go did not run, so the end took effect at the command itself.
    EXPECT_EQ(num(1), 0);
}

TEST_F(LuaBridgeTest, LiteralLinesGoToTheTextFunction) {
    extSession().luaHooks = {{":text", "OVCALL_text"}};
    // Appends each piece to $11 in brackets, so the one string shows the number of calls, their
    // order and where the pieces were cut.
    run("function OVCALL_text(s) OVSetStrValue(11, OVGetStrValue(11) .. '<' .. s .. '>') end");
    coreProcess().switches.english = true;
    EXPECT_RUN_ENDS("*define\ngame\n*start\n>Hello@>world\n>odd\nend\n");
    // Padded to whole cells as the display pads them.
    EXPECT_EQ(scriptSession().variables.strVariables[11], "<Hello @><world ><odd >");
}

TEST(SoundPress, StoredInLowerCaseUpToFifty) {
    std::string define;
    // Fills the table exactly; the second run below adds one entry more and must end in the error
    // box.
    for (int i = 0; i < 50; ++i) define += "soundpressplgin \"Press" + std::to_string(i) + ".DLL|OGX\"\n";
    EXPECT_RUN_ENDS("*define\n" + define + "game\n*start\nend\n");
    ASSERT_EQ(soundSession().soundPressTable.size(), 50u);
    EXPECT_EQ(soundSession().soundPressTable[0], "press0.dll|ogx");
    // Empties the table of the first run, so that the error comes from the 51st entry and not from
    // the first.
    resetScriptEngine();
    EXPECT_RUN_ERROR("*define\n" + define + "soundpressplgin \"x.dll|y\"\ngame\n*start\nend\n", "错误",
                     "Sound press plug-in设定太多。");
}

TEST(PluginLayers, FinalizeRunsOncePerLayer) {
    int calls = 0;
    // The finalize lambda captures nothing, so it reaches the local count through a static
    // pointer.
    static int* counter = nullptr;
    counter = &calls;
    extSession().layers[4].defined = true;
    extSession().layers[4].finalize = [] { ++*counter; };
    finalizePluginLayers();
    finalizePluginLayers();
    // Neither the second pass nor the end of the window may finalize the layer again.
    coreProcess().hooks->windowDestroyed();
    EXPECT_EQ(calls, 1);
}

}  // namespace
