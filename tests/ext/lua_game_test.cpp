// Whole games that extend the engine in Lua and with plug-ins, run headless.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/archive.h"
#include "graphics/bmp.h"
#include "graphics/surface.h"
#include "platform/common/png_file.h"
#include "platform/platform.h"
#include "support/run_game.h"

namespace {

// Binary mode keeps every byte as it is on disk. A path that cannot be opened gives an empty
// string and no failure here, so a plug-in that was not built first shows up in the test that uses
// it.
std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Tests store these bytes in the game folder as testplug.so while the scripts ask for
// testplug.dll, so each use also depends on the engine replacing the suffix.
std::string testPlugin() {
    return fileBytes(std::filesystem::path(ORVANE_BINARY_DIR) / "plugins" / "orv_test_plugin.so");
}

// Returned as a string because the file map of a game holds its contents as strings. With no
// colour given, the picture is filled with 0.
std::string picture(int w, int h, uint32_t colour = 0) {
    Surface s;
    s.create(w, h, 24);
    s.fillRect(0, 0, w, h, colour);
    std::vector<uint8_t> bytes = writeBmp(s);
    return std::string(bytes.begin(), bytes.end());
}

// The 5 is the unpacked size and has to agree with the five data bytes, since tests read it back
// as the length of data\a.txt. The prefix 0 matches the plain ova command that those games use.
std::string archive() {
    ArchiveMember member{"data\\a.txt", OvaStored, 5, {'h', 'e', 'l', 'l', 'o'}};
    std::vector<uint8_t> arc = buildOva({member}, 0);
    return std::string(arc.begin(), arc.end());
}

// A game with system.lua and the script's run part (after game).
GameRun luaGame(const std::string& lua, const std::string& define, const std::string& run,
                std::map<std::string, std::string> files = {}, const GameRunOptions& options = {}) {
    // The map came in by value, so the caller's copy stays as it was. An entry the caller passed
    // as system.lua or 0.txt is replaced here and on the next line.
    files["system.lua"] = lua;
    // Text in define runs before the game command, text in run after the *start label. The closing
    // end stops the script, so a run part with labels of its own must put an end before any
    // subroutine that should not be entered by falling through.
    files["0.txt"] = "*define\n" + define + "\ngame\n*start\n" + run + "\nend\n";
    return runGame(files, options);
}

// The call is pasted between function() and end, so it may hold several Lua statements, as the
// last entry does. The message is compared with the tail of the error and must therefore reach to
// its very last character.
struct ArgumentCase {
    const char* call;
    const char* message;
};

// Every function's argument error, with the other Lua errors of the table.
const ArgumentCase kArgumentCases[] = {
    {"OL_dofile()", "OL_dofile的自变量错误。OL_dofile(luafilename)"},
    {"OL_dostring()", "OL_dostring的自变量错误。OL_dostring(str)"},
    {"OL_require({})", "OL_require的自变量错误。OL_require(str)"},
    {"OL_bind(1)", "OL_bind的自变量错误。OL_bind(dllname,dllfuncname,luafuncname)"},
    {"OL_bind('nosuch.dll','f','g')", "DLL关数连结失败。g <- nosuch.dll::f"},
    {"OVExec(1)", "OVExec的自变量错误。OVExec(script) 只能给script一个命令。"},
    {"OVExec(string.rep('a', 1501))", "给予OVExec的文字过长。"},
    {"OVGetFileInfo()", "OVGetFileInfo的自变量错误。OVGetFileInfo(filename)"},
    {"OVGoto()", "OVGoto的自变量错误。OVGoto(labelstr)"},
    {"OVGosub()", "OVGosub的自变量错误。OVGosub(labelstr)"},
    {"OVSetIntValue('x')", "OVSetIntValue的自变量错误。OVSetIntValue(valuenum,value)"},
    {"OVSetIntValue(4096, 1)", "OVSetIntValue的变数编号超过有效领域。4096"},
    {"OVSetStrValue(1)", "OVSetStrValue的自变量错误。OVSetStrValue(valuenum,str)"},
    {"OVGetIntValue()", "OVGetIntValue的自变量错误。OVGetIntValue(valuenum)"},
    {"OVGetIntValue(-1)", "OVGetIntValue的变数编号超过有效领域。-1"},
    {"OVGetStrValue()", "OVGetStrValue的自变量错误。OVGetStrValue(valuenum)"},
    {"OVGetKey()", "OVGetKey的自变量错误。OVGetKey(keycodestr)"},
    {"OVSleep()", "OVSleep的自变量错误。OVSleep(waitms)"},
    {"OVSystemCall()", "OVSystemCall的自变量错误。OVSystemCall(str)"},
    {"OVSpLoad(1)", "OVSpLoad的自变量错误。OVSpLoad(num,filename)"},
    {"OVSpMove(1, 2, 3)", "OVSpMove的自变量错误。OVSpMove(num,lx,ly,alpha)"},
    {"OVSpClear()", "OVSpClear的自变量错误。OVSpClear(num)"},
    {"OVSpVisible(1, 1)", "OVSpVisible的自变量错误。OVSpVisible(num,isvisible)"},
    {"OVSpCell(1)", "OVSpCell的自变量错误。OVSpCell(num,cell)"},
    {"OVSpGetInfo()", "OVSpGetInfo的自变量错误。OVSpGetInfo(num)"},
    {"OVSpGetInfo(7)", "OVSpGetInfo得到无法读取的剧本情报。"},
    {"OVSpGetPos()", "OVSpGetPos的自变量错误。OVSpGetPos(num)"},
    {"OVSpGetPos(7)", "OVSpGetPos得到无法读取的剧本情报。"},
    {"OVSp2Load()", "OVSp2Load的自变量错误。OVSp2Load(num,filename)"},
    {"OVSp2Move(1)", "OVSp2Move的自变量错误。OVSp2Move(num,cx,cy,xs,ys,rot,alpha,ope)\n ope:0普通1加算2减算"},
    {"OVSp2Clear()", "OVSp2Clear的自变量错误。OVSp2Clear(num)"},
    {"OVSp2Visible(1)", "OVSp2Visible的自变量错误。OVSp2Visible(num,isvisible)"},
    {"OVSp2GetInfo()", "OVSp2GetInfo的自变量错误。OVSp2GetInfo(num)"},
    {"OVSp2GetInfo(7)", "OVSp2GetInfo得到无法读取的剧本情报。"},
    {"OVSp2GetPos()", "OVSp2GetPos的自变量错误。OVSp2GetPos(num)"},
    {"OVSp2GetPos(7)", "OVSp2GetPos得到无法读取的剧本情报。"},
    {"OVOggLoad()", "OVOggLoad的自变量错误。OVOggLoad(num,filename)"},
    {"OVOggLoad(1, 'missing.ogg')", "OVOggLoad错误：找不到\"missing.ogg\"檔。"},
    {"OVOggPlay(1)", "OVOggPlay的自变量错误。OVOggPlay(num,isloop)"},
    {"OVOggPlay2(1)", "OVOggPlay2的自变量错误。OVOggPlay2(num,looppoint)"},
    {"OVOggClose()", "OVOggClose的自变量错误。OVOggClose(num)"},
    {"OVOggVolume(1)", "OVOggVolume的自变量错误。OVOggVolume(num,vol)"},
    {"OVOggFade(1, 2)", "OVOggFade的自变量错误。OVOggFade(num,startvol,endvol,time,closeflag)"},
    {"OVOggIsPlaying()", "OVOggIsPlaying的自变量错误。OVOggIsPlaying(num)"},
    {"OVOkBox('a')", "OVOkBox的自变量错误。OVOkBox(text,title)"},
    {"OVYesNoBox()", "OVYesNoBox的自变量错误。OVYesNoBox(text,title)"},
    {"OVLuaAnimationInterval()", "OVLuaAnimationInterval的自变量错误。OVLuaAnimationInterval(intervalms)"},
    {"OVLuaAnimationMode(1)", "OVLuaAnimationMode的自变量错误。OVLuaAnimationMode(boolswitch)"},
    {"OVLinear(1)", "OVLinear的自变量错误。y=L1(x0,y0,x1,y1,x)"},
    {"OVLinear(1, 1, 1, 2, 1)", "线形补间失败。指定了不正确的值。"},
    {"OVDefSpline(1)", "OVDefSpline的自变量错误。OVDefSpline(num,xarray,yarray)"},
    {"OVDefSpline(100, {0, 1}, {0, 1})", "OVDefSpline的第一自变量（曲线关数编号）为0～255。"},
    {"OVDefSpline(1, {1}, {1})", "OVDefSpline:请用两个以上的点做曲线补间。"},
    {"OVSpline()", "OVSpline的自变量错误。y=OVSpline(num,x)"},
    {"OVSpline(50, 1)", "OVSpline：所求的x在范围外。"},
    {"OVDefSpline(2, {0, 2, 1}, {0, 0, 0}); OVSpline(2, 0.5)",
     "OVSpline:xarray必须是不含同样数值，且由少至多的排列矩阵。"},
};

// One game covers the whole table: system.lua runs each call under pcall and leaves the result in
// string variables from 1001 on, which are read back afterwards. A call that raises nothing stores
// 'no error' and so fails the comparison.
TEST(LuaGame, EveryArgumentErrorHasItsText) {
    std::string lua = "local cases = {\n";
    // Wrapping each call in a function delays it until pcall runs it. Called directly in the
    // table, the first error would end the chunk and leave the remaining cases untested.
    for (const ArgumentCase& c : kArgumentCases) lua += std::string("  function() ") + c.call + " end,\n";
    lua += "}\nfor i, f in ipairs(cases) do\n"
           "  local ok, e = pcall(f)\n"
           "  OVSetStrValue(1000 + i, ok and 'no error' or e)\n"
           "end\n";
    GameRun run = luaGame(lua, "", "");
    ASSERT_EQ(run.status, 0) << run.stdErr;
    // Starts at 1 because ipairs does: the first case is in variable 1001, the second in 1002. The
    // i++ below must run once for each case, or every later text is compared with the wrong call.
    int i = 1;
    for (const ArgumentCase& c : kArgumentCases) {
        std::string got = run.str(1000 + i++);
        std::string want = c.message;
        // Errors carry the Lua caller's position first.
        EXPECT_TRUE(got.size() >= want.size() && got.compare(got.size() - want.size(), want.size(), want) == 0)
            << c.call << ": " << plat::gbkToUtf8(got);
        // The position has to name the script that made the call, not the engine function that
        // raised the error.
        EXPECT_NE(got.find("system.lua:"), std::string::npos) << c.call;
    }
}

// A name registered with luasub runs the Lua function OVCOM_ plus that name in lower case, even
// when it hides a built-in command. The function reads its own parameters and commas, so the order
// of its OVPop calls is the command's syntax.
TEST(LuaGame, LuasubCommandsAndTheUnderscore) {
    const std::string lua =
        "function OVCOM_mov()\n"
        "  local n = OVPopIntRef(); OVPopComma(); local v = OVPopInt()\n"
        "  OVSetIntValue(n, v * 2)\n"
        "end\n"
        "function OVCOM_join3()\n"
        "  local a = OVPopInt(); OVPopComma(); local s = OVPopStr(); OVPopComma(); local r = OVPopStrRef()\n"
        "  OVSetStrValue(r, s .. a .. tostring(OVCheckComma()))\n"
        "end\n";
    // The Lua mov doubles 5 to 10, while _mov goes to the built-in and stores 5. join3 reads 7,
    // then "xy", then the reference $3. A colon follows, so OVCheckComma is false and the result
    // is xy, 7 and false joined together.
    GameRun run = luaGame(lua, "luasub mov\nluasub JOIN3", "mov %1,5:_mov %2,5\njoin3 7,\"x\"+\"y\",$3:_mov %4,1");
    ASSERT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(1), 10);   // the Lua command
    EXPECT_EQ(run.num(2), 5);    // the built-in past it
    EXPECT_EQ(run.str(3), "xy7false");
    EXPECT_EQ(run.num(4), 1);    // the line goes on after the command's parameters
}

// Each case builds its game by hand instead of through luaGame, which always writes a system.lua,
// because two of the cases need that file to be absent.
TEST(LuaGame, RegistrationErrors) {
    struct Case {
        const char* define;
        // Tells whether a system.lua exists. An empty one is enough to make Lua available; without
        // it both luasub and luacall stop with the message that ovlua.dll cannot be found.
        bool bridge;
        // The title is compared whole, the message only as a prefix. For an unknown luacall name
        // the descriptive text is expected in the title and the word 错误 in the body, the reverse
        // of the other cases.
        const char* title;
        const char* message;
    } cases[] = {
        {"luasub _x", true, "错误", "luasub子程序的第一字不能使用_。"},
        {"luasub foo\nluasub FOO", true, "错误", "luasub重复登录。foo"},
        {"luacall text\nluacall text", true, "错误", "luacall重复登录。text"},
        {"luacall bogus", true, "登录了没有定义的返回函数。", "错误"},
        {"luasub foo", false, "错误", "找不到ovlua.dll。"},
        {"luacall reset", false, "错误", "找不到ovlua.dll。"},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> files = {{"0.txt", std::string("*define\n") + c.define + "\ngame\n*start\nend\n"}};
        if (c.bridge) files["system.lua"] = "";
        GameRun run = runGame(files);
        EXPECT_EQ(run.msgboxTitleGbk(), c.title) << c.define;
        // The box text is cut to the length of the expected message first, so whatever the engine
        // adds after it is not checked.
        EXPECT_EQ(run.msgboxTextGbk().substr(0, std::string(c.message).size()), c.message) << c.define;
    }
}

TEST(LuaGame, Text0TakesTheWholeLineAndNothingIsDisplayed) {
    const std::string lua = "function OVCALL_text0(s) OVSetStrValue(10, OVGetStrValue(10) .. '<' .. s .. '>') end\n";
    GameRun run = luaGame(lua, "luacall text0", "你好@世界\\\n１２");
    ASSERT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.str(10), "<你好@世界\\><１２>");
    EXPECT_TRUE(run.fieldsOf("wait").empty());   // the engine's own display did not wait
}

TEST(LuaGame, TextAndTagEventsReplaceTheDisplay) {
    const std::string lua =
        "function OVCALL_text(s) OVSetStrValue(11, OVGetStrValue(11) .. '<' .. s .. '>') end\n"
        "function OVCALL_tag(s) OVSetStrValue(12, OVGetStrValue(12) .. '[' .. s .. ']') end\n";
    GameRun run = luaGame(lua, "luacall text\nluacall tag", "[face]你好@ｗ\\\n１２");
    ASSERT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.str(11), "<你好@><ｗ\\><１２>");
    EXPECT_EQ(run.str(12), "[face][]");   // the line without a tag gives an empty one
    EXPECT_TRUE(run.fieldsOf("wait").empty());
}

// The OVPop readers must follow the order of the script's parameters: string, identifier, label.
// Between them the function switches automode on and skipping off to see what OVGetSkip reports in
// each state.
TEST(LuaGame, ReadersSystemCallsAndModes) {
    const std::string lua =
        "function OVCOM_go()\n"
        "  OVSetStrValue(1, OVPopStr())\n"
        "  OVSystemCall('automode'); OVSetIntValue(1, OVGetSkip())\n"
        "  OVSystemCall('skipoff'); OVSetIntValue(2, OVGetSkip() + 10)\n"
        "  OVSetStrValue(2, OVPopID() .. ':' .. OVPopLabel())\n"
        "end\n";
    // $5 holds 600 characters, more than OVPopStr reads, so 511 of them arrive and the next read
    // still begins at Word. Identifier and label come back in lower case, which is why *Lab gives
    // *lab.
    GameRun run = luaGame(lua, "luasub go", "mov $5,\"" + std::string(600, 'x') + "\"\ngo $5 Word *Lab\n*lab");
    ASSERT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.str(1), std::string(511, 'x'));   // a string is read up to 511 bytes
    EXPECT_EQ(run.num(1), 2);
    // OVGetSkip gives 0 once skipping is off. The script adds 10 because a variable that was not
    // written also reads as 0, and the check could not tell the two apart.
    EXPECT_EQ(run.num(2), 10);
    EXPECT_EQ(run.str(2), "word:*lab");
}

// At an interval of 100, a wait of 1000 leaves room for about ten calls. The third one returns
// true and changes a sprite, and the count must still reach nine, which shows that a true result
// does not end the series.
TEST(LuaGame, AnimationRunsAtItsIntervalOnTheVirtualClock) {
    const std::string lua =
        "OVLuaAnimationInterval(100)\n"
        "OVLuaAnimationMode(true)\n"
        "function OVCALL_animation()\n"
        "  OVSetIntValue(20, OVGetIntValue(20) + 1)\n"
        "  if OVGetIntValue(20) == 3 then OVExec('vsp 1,1') return true end\n"
        "  return false\n"
        "end\n";
    GameRun run = luaGame(lua, "luacall animation", "lsph 1,\"p.bmp\",0,0\nwait 1000",
                          {{"p.bmp", picture(4, 4)}});
    ASSERT_EQ(run.status, 0) << run.stdErr;
    // One call either way is allowed, as the first and last ticks may fall just inside or outside
    // the wait.
    EXPECT_GE(run.num(20), 9);
    EXPECT_LE(run.num(20), 11);
}

// Runs the same game twice, differing only in what the handler returns, and looks at the screen
// picture saved at exit. The sprite is loaded hidden, so its colour can reach that picture only if
// the screen is redrawn after vsp.
TEST(LuaGame, AnimationResultTrueRefreshesTheScreen) {
    for (bool refresh : {true, false}) {
        const std::string dir =
            (std::filesystem::temp_directory_path() / ("orvane_lua_anim_" + std::to_string(refresh))).string();
        // Cleared before the run so that an exit.png from an earlier, aborted run cannot be taken
        // for this one's. The folder name ends in 1 or 0, which keeps the two rounds apart.
        std::filesystem::remove_all(dir);
        GameRunOptions options;
        options.extraArgs = {"--snapshot-dir", dir};
        const std::string lua = std::string("OVLuaAnimationMode(true)\n") +
                                "function OVCALL_animation() OVExec('vsp 1,1') return " +
                                (refresh ? "true" : "false") + " end\n";
        // vsp only marks the sprite's area; nothing else shows it before the end.
        GameRun run = luaGame(lua, "luacall animation", "lsph 1,\":c;p.bmp\",0,0\nwait 100",
                              {{"p.bmp", picture(4, 4, 0x0000FF)}}, options);
        ASSERT_EQ(run.status, 0) << run.stdErr;
        plat::PngPicture shot;
        // An assertion, because the pixel read below needs a loaded picture.
        ASSERT_TRUE(plat::loadPng(dir + "/exit.png", shot, false));
        // With true the sprite covers the top left pixel and its first component is 255. With
        // false the sprite's area stays marked but undrawn, and the pixel is still 0.
        EXPECT_EQ(shot.pixels[0], refresh ? 255 : 0) << "refresh " << refresh;
        std::filesystem::remove_all(dir);
    }
}

// Switching the mode on does not itself check for a handler. The error comes once the script waits
// and an animation call falls due with nothing registered for it.
TEST(LuaGame, AnimationWithoutItsFunctionIsAnError) {
    GameRun run = luaGame("OVLuaAnimationMode(true)\n", "", "wait 100");
    EXPECT_EQ(run.msgboxTitleGbk(), "错误");
    EXPECT_EQ(run.msgboxTextGbk().substr(0, std::string("luacall animation没有执行。").size()),
              "luacall animation没有执行。");
}

// The handler's result decides whether a close request is obeyed, and %1 shows which happened: it
// is set only if the script outlives the wait. In both cases the handler takes the place of the
// engine's own question, so no box may appear.
TEST(LuaGame, CloseFunctionReturningNothingKeepsTheWindow) {
    GameRunOptions options;
    // The close request arrives at 100, well inside the wait of 1000, so the script still has a
    // statement to run after it.
    options.input = "at 100 close\n";
    GameRun kept = luaGame("function OVCALL_close() end\n", "luacall close", "wait 1000\nmov %1,1", {}, options);
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.num(1), 1);
    EXPECT_FALSE(kept.hadMsgbox);   // and no question was asked

    GameRun closed = luaGame("function OVCALL_close() return true end\n", "luacall close", "wait 1000\nmov %1,1", {},
                             options);
    EXPECT_EQ(closed.status, 0);
    // The script ended during the wait, so mov did not run. The exit status is still 0, as this is
    // a normal end.
    EXPECT_EQ(closed.num(1), 0);
    EXPECT_FALSE(closed.hadMsgbox);
}

// Three places are tried: inside an archive, where the archive's name, an offset and a size come
// back; nowhere, where no values come back at all; and on disk, where the name is the file's own
// and the two numbers add up to 0.
TEST(LuaGame, GetFileInfoOnDiskInAnArchiveAndMissing) {
    // The backslash is escaped once for C++ and once for Lua, so the engine receives data\a.txt.
    // select('#') counts the returned values, which tells an empty result from one holding nil.
    // The added 100 makes a correct zero differ from a variable that was not set.
    const std::string lua =
        "local p, o, s = OVGetFileInfo('data\\\\a.txt')\n"
        "OVSetStrValue(1, p); OVSetIntValue(1, o); OVSetIntValue(2, s)\n"
        "OVSetIntValue(3, select('#', OVGetFileInfo('none.txt')))\n"
        "local q, o2, s2 = OVGetFileInfo('p.bmp')\n"
        "OVSetStrValue(2, q); OVSetIntValue(4, o2 + s2 + 100)\n";
    // The ova in the define part puts arc.ova in use, and the top level of system.lua can already
    // find names in it.
    GameRun run = luaGame(lua, "ova", "", {{"arc.ova", archive()}, {"p.bmp", picture(2, 2)}});
    ASSERT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.str(1), "arc.ova");
    // Only the sign is checked, as the exact offset depends on the archive's layout. The table
    // stands before the data, so it cannot be 0.
    EXPECT_GT(run.num(1), 0);
    EXPECT_EQ(run.num(2), 5);
    EXPECT_EQ(run.num(3), 0);
    EXPECT_EQ(run.str(2), "p.bmp");
    EXPECT_EQ(run.num(4), 100);
}

// Everything runs while system.lua loads, with results rounded to whole numbers because integer
// variables carry them back. Position values are read after each move to show what the engine
// kept, not what was passed.
TEST(LuaGame, SpritesSplinesAndRequire) {
    const std::string lua =
        "OVSp2Load(3, 'p.bmp')\n"
        "OVSp2Move(3, 10, 20, 100, 100, -30, 200, 1)\n"
        "local cx, cy, xs, ys, rot, a, ope = OVSp2GetPos(3)\n"
        "OVSetIntValue(1, rot); OVSetIntValue(2, a); OVSetIntValue(3, ope)\n"
        "OVSpLoad(4, 'p.bmp')\n"
        "local x, y, alpha = OVSpGetPos(4)\n"
        "OVSetIntValue(4, x); OVSetIntValue(5, alpha)\n"
        "OVSpMove(4, 7, 8, 128)\n"
        "x, y, alpha = OVSpGetPos(4)\n"
        "OVSetIntValue(6, x * 1000 + y); OVSetIntValue(7, alpha)\n"
        "OVDefSpline(0, {0, 1, 2}, {0, 1, 0})\n"
        "OVSetIntValue(8, OVSpline(0, 1) == 1 and 1 or 0)\n"
        "OVSetIntValue(9, math.floor(OVSpline(0, 0.5) * 10000 + 0.5))\n"
        "OVSetIntValue(10, math.floor(OVLinear(0, 0, 10, 100, 2.5) + 0.5))\n"
        "OL_require('Util'); OL_require('Util')\n"
        "OVSetIntValue(11, loads)\n";
    GameRun run = luaGame(lua, "", "", {{"p.bmp", picture(4, 4)}, {"util.lua", "loads = (loads or 0) + 1\n"}});
    ASSERT_EQ(run.status, 0) << run.stdErr;
    // The angle is kept within a full turn: -30 + 360 = 330.
    EXPECT_EQ(run.num(1), 330);
    EXPECT_EQ(run.num(2), 200);
    EXPECT_EQ(run.num(3), 1);
    EXPECT_EQ(run.num(4), 641);   // outside the screen
    EXPECT_EQ(run.num(5), 255);
    // Both coordinates travel in one variable as x * 1000 + y, here 7 * 1000 + 8.
    EXPECT_EQ(run.num(6), 7008);
    EXPECT_EQ(run.num(7), 128);
    EXPECT_EQ(run.num(8), 1);
    // The second derivative is 0 at both ends and -3 at the middle point. Halfway along the first
    // piece the line gives 0.5 and the curve adds 0.1875, so 0.6875, which is scaled by 10000.
    EXPECT_EQ(run.num(9), 6875);  // the natural spline through (0,0), (1,1), (2,0) at 0.5
    EXPECT_EQ(run.num(10), 25);
    // util.lua adds 1 to loads each time it runs, so 1 means the second OL_require found it
    // already loaded. 'Util' also has to match util.lua despite its capital and missing suffix.
    EXPECT_EQ(run.num(11), 1);
}

// The second name is the function in the library and the third the Lua global it becomes. The call
// comes straight after OL_bind in the same chunk, so the binding must take effect at once.
TEST(LuaGame, BindRegistersAPluginFunction) {
    GameRun run = luaGame("OL_bind('testplug.dll', 'orv_twice', 'twice')\nOVSetIntValue(1, twice(21))\n", "", "",
                          {{"testplug.so", testPlugin()}});
    ASSERT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(1), 42);
}

// The text is compared whole here: the engine's usual message, an empty line, then the statement
// given to OVExec. The script line itself says only go, so without that last part the faulty
// statement could not be found.
TEST(LuaGame, ExecStatementErrorsNameTheStatement) {
    GameRun run = luaGame("function OVCOM_go() OVExec('bogus_cmd 1') end\n", "luasub go", "go");
    EXPECT_EQ(run.msgboxTitleGbk(), "语法错误");
    EXPECT_EQ(run.msgboxTextGbk(), "不正确的指令\"bogus_cmd\"。\n\nOVExec叫出:bogus_cmd 1");
}

// These calls only move the script's position; the Lua function itself runs to its end first. A
// gosub made from a command returns to just after that command's parameters, in the middle of the
// line if need be.
TEST(LuaGame, ExecGotoGosubAndReturnMoveTheScript) {
    const std::string lua =
        "function OVCOM_call() OVGosub(OVPopLabel()) end\n"
        "function OVCOM_back() OVReturn() end\n"
        "function OVCOM_jump() OVGoto('*there') end\n"
        "function OVCOM_set() OVExec('mov %5,42') end\n";
    // call enters *sub, which sets %3, and back returns to mov %1,1 on the calling line. jump then
    // passes over mov %2,1, so %2 stays 0, and set runs a built-in statement. The end before *sub
    // keeps the script from running into it a second time.
    GameRun run = luaGame(lua, "luasub call\nluasub back\nluasub jump\nluasub set",
                          "call *sub:mov %1,1\njump\nmov %2,1\n*there\nset\nend\n*sub\nmov %3,1\nback");
    ASSERT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(1), 1);
    EXPECT_EQ(run.num(2), 0);
    EXPECT_EQ(run.num(3), 1);
    EXPECT_EQ(run.num(5), 42);
}

// These faults end in the engine's own message box with a title, unlike the argument errors, which
// are ordinary Lua errors that pcall can catch.
TEST(LuaGame, EngineErrorBoxesFromLuaFunctions) {
    struct Case {
        const char* call;
        const char* title;
        const char* message;
    } cases[] = {
        {"OVSetStrValue(5000, 'a')", "错误", "文字变量编号在范围外。"},
        {"OVGetStrValue(-1)", "错误", "文字变量编号在范围外。"},
        {"OVPopIntRef()", "错误", "应该有数字变量的地方没有数字变量。"},
        {"OVPopStrRef()", "错误", "应该有文字变量的地方没有文字变量。"},
        {"OVReturn()", "堆栈错误", "return和gosub文没有正确对应。"},
        {"for i = 1, 1001 do OVGosub('*x') end", "堆栈错误", "因为OVGosub的原因出现堆栈溢出。"},
        {"OVSystemCall('Close')", "错误", "系统呼叫的文字不正确。"},
    };
    for (const Case& c : cases) {
        // The parameter 1 is a plain number, so both reference readers find no variable there. The
        // label *x has to exist, or the gosub loop would fail on the label before its 1001 calls
        // overflow the stack.
        GameRun run = luaGame(std::string("function OVCOM_go() ") + c.call + " end\n", "luasub go", "go 1\n*x");
        EXPECT_EQ(run.msgboxTitleGbk(), c.title) << c.call;
        EXPECT_EQ(run.msgboxTextGbk().substr(0, std::string(c.message).size()), c.message) << c.call;
    }
}

// Each hook that raises an error must end in a box of its own wording, so a user's report shows
// which hook failed. The run part holds just what makes the hook fire: text, a tag or a wait.
TEST(LuaGame, FailingHooksEndAsSpecified) {
    struct Case {
        const char* define;
        const char* lua;
        const char* run;
        const char* title;
        const char* message;
    } cases[] = {
        {"luacall reset", "function OVCALL_reset() error('x') end", "", "错误", "reset的返回函数发生错误。"},
        {"luacall text0", "function OVCALL_text0() error('x') end", "１２", "错误", "text0返回发生错误。"},
        {"luacall text", "function OVCALL_text() error('x') end", "１２", "错误", "text返回发生错误。"},
        {"luacall tag", "function OVCALL_tag() error('x') end", "[t]１２", "错误", "Tag处理返回出错。"},
        {"luacall end", "function OVCALL_end() error('x') end", "", "错误", "结束时返回函数传回错误。"},
        {"luacall animation", "OVLuaAnimationMode(true) function OVCALL_animation() error('x') end", "wait 100",
         "Lua动画分割发生错误。", "错误"},
        {"luastr x", "", "", "错误", "从luastr呼叫的Lua剧本内发生错误。"},
    };
    for (const Case& c : cases) {
        GameRun run = luaGame(c.lua, c.define, c.run);
        EXPECT_EQ(run.msgboxTitleGbk(), c.title) << c.define;
        EXPECT_EQ(run.msgboxTextGbk().substr(0, std::string(c.message).size()), c.message) << c.define;
    }
    GameRunOptions options;
    // The close hook runs only on a window event, so it needs timed input and stands apart from
    // the table.
    options.input = "at 100 close\n";
    GameRun close = luaGame("function OVCALL_close() error('x') end", "luacall close", "wait 1000", {}, options);
    EXPECT_EQ(close.msgboxTextGbk().substr(0, std::string("关闭窗口时返回函数发生错误。").size()),
              "关闭窗口时返回函数发生错误。");
}

// Errors in a chunk or in a luasub function take another way out than failing hooks: no box, exit
// status 255, and the Lua text on the error stream.
TEST(LuaGame, FailingChunksExitWithTheErrorShown) {
    struct Case {
        const char* name;
        std::string lua;
        const char* define;
        const char* run;
        // A part of the error output that points to the source: the file that failed to load, or
        // the text passed to error.
        const char* shown;
    } cases[] = {
        {"system.lua", "x = = 1", "", "", "system.lua"},
        {"luasub", "function OVCOM_go() error('boom') end", "luasub go", "go", "boom"},
        {"OL_dofile", "OL_dofile('bin.dat')", "", "", "bin.dat"},
        {"OL_require", "OL_require('bad')", "", "", "bad.lua"},
    };
    for (const Case& c : cases) {
        // The length is given because the data contains zero bytes, and a string built from the
        // literal alone would stop at the first of them.
        std::string binary("\x1bLJ\x02\x00\xff\xfe\x00\x01garbage", 14);
        GameRun run = luaGame(c.lua, c.define, c.run, {{"bin.dat", binary}, {"bad.lua", "error('inside')"}});
        EXPECT_EQ(run.status, 255) << c.name;
        EXPECT_FALSE(run.hadMsgbox) << c.name;
        EXPECT_NE(run.stdErr.find("Lua error"), std::string::npos) << c.name << ": " << run.stdErr;
        EXPECT_NE(run.stdErr.find(c.shown), std::string::npos) << c.name << ": " << run.stdErr;
        EXPECT_FALSE(run.fieldsOf("lua").empty()) << c.name;
    }
}

// The Lua reader has to treat the two bytes as one character. Read byte by byte, the backslash
// would join the b after it into an escape for a single character, leaving 3 bytes instead of 4.
TEST(LuaGame, DoubleByteStringsKeepTheirSecondByte) {
    // 0x95 0x5C: a two-byte character whose second byte is a backslash.
    const std::string lua = "OVSetStrValue(1, \"a\x95\\b\")\nOVSetIntValue(1, #OVGetStrValue(1))\n";
    GameRun run = luaGame(lua, "", "");
    ASSERT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(1), 4);
    EXPECT_EQ(run.str(1), "a\x95\\b");
}

// The part after the first slash goes to the plug-in, which leaves a number and a string behind.
// The getret statements after each exec_dll fetch them, the type of variable choosing which one is
// read.
TEST(PluginGame, ExecDllReturnsThroughGetret) {
    GameRun run = luaGame("", "ova",
                          "exec_dll \"testplug.dll\":getret %1:getret $1\n"
                          "exec_dll \"testplug.dll/abc/d\":getret %2:getret $2\n"
                          "exec_dll \"testplug.dll/size\":getret %3:getret $3\n"
                          "exec_dll \"testplug.dll/exec:mov %4,9\"\n"
                          "exec_dll \"testplug.dll/fill\":getret %5\n"
                          "exec_dll \"testplug.dll/ova:data\\a.txt\":getret %6:getret $6\n"
                          "exec_dll \"testplug.dll/ova:none.txt\":getret %7",
                          {{"testplug.so", testPlugin()}, {"arc.ova", archive()}});
    ASSERT_EQ(run.status, 0) << run.stdErr;
    EXPECT_EQ(run.num(1), 0);
    EXPECT_EQ(run.str(1), "[]");
    // The number is the length of the parameter text: 5 for abc/d, 0 for the call without a slash.
    // The second slash belongs to the parameter.
    EXPECT_EQ(run.num(2), 5);
    EXPECT_EQ(run.str(2), "[abc/d]");
    // Width and height share one number: 640 * 10000 + 480 = 6400480.
    EXPECT_EQ(run.num(3), 640 * 10000 + 480);
    EXPECT_EQ(run.str(3), "640x480/1920");
    EXPECT_EQ(run.num(4), 9);
    EXPECT_EQ(run.num(5), 0x0000FF);   // DrawFill(255, 0, 0): the first pixel is B 0, G 0, R 255
    EXPECT_EQ(run.num(6), 5);
    EXPECT_EQ(run.str(6), "arc.ova");
    // A name that is not in the archive gives -1, which cannot be mistaken for the size of an
    // empty entry.
    EXPECT_EQ(run.num(7), -1);
}

// Three different failures, namely no file, a file that is not a library and a library without the
// expected entry point, must give the same message.
TEST(PluginGame, BadPluginsAreTheMissingEntryCase) {
    // A real shared library that loads, needed because only then does the search for the entry
    // point get a chance to fail.
    std::string cacheProbe = fileBytes(std::filesystem::path(ORVANE_BINARY_DIR) / "plugins" / "dll_cache_plugin.so");
    const char* names[] = {"missing.dll", "text.dll", "noentry.dll"};
    for (const char* name : names) {
        GameRun run = luaGame("", "", std::string("exec_dll \"") + name + "/x\"",
                              {{"text.so", "not a shared object"}, {"noentry.so", cacheProbe}});
        EXPECT_EQ(run.msgboxTitleGbk(), "错误") << name;
        EXPECT_EQ(run.msgboxTextGbk().substr(0, std::string("向exec_dll的DLL指定不正确").size()),
                  "向exec_dll的DLL指定不正确")
            << name;
    }
    // The length check comes before any attempt to load: no such file exists, yet the box
    // complains about the name and not about the DLL.
    GameRun longName = luaGame("", "", "exec_dll \"" + std::string(256, 'a') + "/x\"");
    EXPECT_EQ(longName.msgboxTextGbk().substr(0, std::string("DLL名称过长").size()), "DLL名称过长");
    GameRun syscall = luaGame("", "", "exec_dll \"testplug.dll/syscall:Close\"", {{"testplug.so", testPlugin()}});
    EXPECT_EQ(syscall.msgboxTextGbk().substr(0, std::string("系统呼叫的文字不正确。").size()), "系统呼叫的文字不正确。");
}

// The interval is 50 and the wait 500, so about ten timer calls are due. The layer is shown
// through sprite 5, since without a sprite and a print there would be no reason to draw it.
TEST(PluginGame, LayerDrawsTicksAndAnswersMessages) {
    GameRun run = luaGame("", "setlayer 2,50,\"testplug.dll/hello\"",
                          "lsp 5,\"*2\"\nprint 1\nwait 500\n"
                          "layermessage 2,\"timer\":getret %1:getret $1\n"
                          "layermessage 2,\"draw\":getret %2\n",
                          {{"testplug.so", testPlugin()}});
    ASSERT_EQ(run.status, 0) << run.stdErr;
    // The lower bound is looser than the upper one, leaving room for ticks lost while the layer
    // starts up.
    EXPECT_GE(run.num(1), 8);
    EXPECT_LE(run.num(1), 11);
    EXPECT_EQ(run.str(1), "hello");   // Initialize had the parameters
    EXPECT_GE(run.num(2), 1);
}

TEST(PluginGame, LayerErrors) {
    GameRun number = luaGame("", "setlayer 32,0,\"testplug.dll\"", "", {{"testplug.so", testPlugin()}});
    EXPECT_EQ(number.msgboxTextGbk().substr(0, std::string("图层编号不正确。").size()), "图层编号不正确。");
    // The DLL does not exist, but the box checked here is the one for the message sent to the
    // layer, not one about loading.
    GameRun silent = luaGame("", "setlayer 3,0,\"missing.dll\"", "layermessage 3,\"x\"");
    EXPECT_EQ(silent.msgboxTextGbk().substr(0, std::string("此Layer没有讯息参数。").size()), "此Layer没有讯息参数。");
}

}  // namespace
