// The engine's functions callable from Lua. Each reads its arguments by
// position, clears the stack and pushes its results.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/engine_state.h"
#include "ext/ext_state.h"
#include "ext/lua_bridge.h"
#include "graphics/archive.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/platform.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/source.h"

namespace lua = plat::lua;
using lua::State;

namespace {

// Leaves the calling function by an exception, so nothing after a failed check runs. Checks made
// before results(L) still find the arguments on the stack.
[[noreturn]] void fail(const std::string& message) { throw lua::LuaError{message}; }

bool num(State* L, int i) { return lua::isNumber(L, i); }
bool str(State* L, int i) { return lua::isString(L, i); }
bool boolean(State* L, int i) { return lua::isBoolean(L, i); }

// The fraction is dropped towards zero: 3.9 gives 3 and -3.9 gives -3. NaN is tested first because
// clamp would let it through, and the clamp comes before the cast because casting a double outside
// the int range is undefined; 1e12 therefore becomes 2147483647.
int32_t toInt(State* L, int i) {
    double v = lua::toNumber(L, i);
    if (std::isnan(v)) return 0;
    return static_cast<int32_t>(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

// Results: clears the stack first.
int results(State* L) {
    // This drops the arguments too, so a caller must copy what it needs out of the stack
    // beforehand. The returned 0 is the number of results, which lets a function without any end
    // with "return results(L)".
    lua::setTop(L, 0);
    return 0;
}

// ---------------------------------------------------------------- engine

int ovGetWindowSize(State* L) {
    results(L);
    lua::pushInteger(L, coreProcess().screenWidth);
    lua::pushInteger(L, coreProcess().screenHeight);
    return 2;
}

int ovSavePoint(State* L) {
    coreProcess().saves->takeSavepoint();
    return results(L);
}

// The chunk's own results are not handed on. The name is copied before the stack is cleared, and
// the chunk then runs with that stack empty.
int olDofile(State* L) {
    if (!str(L, 1)) fail("OL_dofile的自变量错误。OL_dofile(luafilename)");
    std::string name = lua::toString(L, 1);
    results(L);
    runLuaFile(name);
    return 0;
}

// Unlike OL_dofile, a failing chunk does not end the engine: the error is traced and the calling
// Lua code goes on.
int olDostring(State* L) {
    if (!str(L, 1)) fail("OL_dostring的自变量错误。OL_dostring(str)");
    std::string source = lua::toString(L, 1);
    results(L);
    std::string error;
    // The run's result is not reported to the caller; the trace keeps a failure.
    if (!runLuaSource(preprocessLuaSource(source.data(), source.size()), "OL_dostring", error))
        plat::trace("lua", {"OL_dostring", error});
    return 0;
}

// Runs a file once per process, keyed by its normalised name: "Menu" and "menu.lua" both become
// "menu.lua", so the second request does nothing. A name with a dot anywhere in it gets no
// extension.
int olRequire(State* L) {
    if (!str(L, 1)) fail("OL_require的自变量错误。OL_require(str)");
    std::string name = lua::toString(L, 1);
    results(L);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.find('.') == std::string::npos) name += ".lua";
    // The name is recorded before the file runs, so two files that require each other do not loop:
    // the inner request finds the name and returns.
    if (!extProcess().lua.required.insert(name).second) return 0;
    runLuaFile(name);
    return 0;
}

// Makes a function exported by a DLL callable from Lua under luaName. A failed lookup is a Lua
// error that names all three parts.
int olBind(State* L) {
    if (!str(L, 1) || !str(L, 2) || !str(L, 3))
        fail("OL_bind的自变量错误。OL_bind(dllname,dllfuncname,luafuncname)");
    std::string dll = lua::toString(L, 1), fn = lua::toString(L, 2), luaName = lua::toString(L, 3);
    results(L);
    void* entry = coreProcess().dllCache.getProc(dll, fn);
    if (!entry) fail("DLL关数连结失败。" + luaName + " <- " + dll + "::" + fn);
    // The cast is unchecked, so the exported function must have exactly the signature and calling
    // convention of lua::Native.
    lua::registerFunction(L, luaName, reinterpret_cast<lua::Native>(entry));
    return 0;
}

int ovExec(State* L) {
    // The second test turns away a value that passes as a number even when it also passes as a
    // string.
    if (!lua::isString(L, 1) || lua::isNumber(L, 1))
        fail("OVExec的自变量错误。OVExec(script) 只能给script一个命令。");
    std::string text = lua::toString(L, 1);
    // The length is counted in bytes, and exactly 1500 is still accepted.
    if (text.size() > 1500) fail("给予OVExec的文字过长。");
    results(L);
    execWord(text);
    return 0;
}

int ovGetFileInfo(State* L) {
    if (!str(L, 1)) fail("OVGetFileInfo的自变量错误。OVGetFileInfo(filename)");
    std::string name = lua::toString(L, 1);
    results(L);
    MediaEntry entry;
    // With no results pushed, the Lua caller receives nil for a file that is not found, not an
    // error.
    if (!findMedia(name, entry)) return 0;
    // A file in the folder answers with the name as given and two zeros. Otherwise the answer is
    // the entry's path, position and size, so Lua can tell the cases apart by the size unless the
    // entry is empty.
    if (entry.from == MediaFrom::Folder) {
        lua::pushString(L, name);
        lua::pushInteger(L, 0);
        lua::pushInteger(L, 0);
    } else {
        lua::pushString(L, entry.path);
        lua::pushInteger(L, static_cast<int64_t>(entry.position));
        lua::pushInteger(L, static_cast<int64_t>(entry.size));
    }
    return 3;
}

int ovTimer(State* L) {
    results(L);
    lua::pushInteger(L, plat::ticks());
    return 1;
}

// ---------------------------------------------------------------- reading the script line

int ovPopInt(State* L) {
    // The OVPop functions take no Lua arguments: their values come from the script text through
    // the lexer, so Lua must call them in the order in which the command's parameters are written.
    results(L);
    lua::pushInteger(L, readNumber());
    return 1;
}

// Returns the variable's number, not its value, in the form OVSetIntValue and OVGetIntValue take.
// A negative target means that no numeric variable stands there.
int ovPopIntRef(State* L) {
    results(L);
    int32_t n = readNumVarTarget();
    if (n < 0) scriptError("错误", "应该有数字变量的地方没有数字变量。");
    lua::pushInteger(L, n);
    return 1;
}

int ovPopStr(State* L) {
    results(L);
    std::string s;
    readString(s);
    // Longer strings are cut to their first 511 bytes.
    if (s.size() > 511) s.resize(511);
    lua::pushString(L, s);
    return 1;
}

int ovPopStrRef(State* L) {
    results(L);
    int32_t n = readStrVarTarget();
    if (n < 0) scriptError("错误", "应该有文字变量的地方没有文字变量。");
    lua::pushInteger(L, n);
    return 1;
}

int ovPopID(State* L) {
    results(L);
    std::string word;
    readWord(word);
    lua::pushString(L, word);
    return 1;
}

int ovPopLabel(State* L) {
    results(L);
    std::string name;
    readLabelName(name);
    // The star is put in front because OVGoto and OVGosub strip the first character of their
    // label; a popped label can be passed to them unchanged.
    lua::pushString(L, "*" + name);
    return 1;
}

int ovPopComma(State* L) {
    results(L);
    expectComma();
    return 0;
}

int ovCheckComma(State* L) {
    results(L);
    // A missing comma only gives false here, so Lua can use this to detect optional parameters
    // before calling OVPopComma.
    lua::pushBoolean(L, skipBlanks() == ',');
    return 1;
}

// ---------------------------------------------------------------- flow

int ovGoto(State* L) {
    if (!str(L, 1)) fail("OVGoto的自变量错误。OVGoto(labelstr)");
    std::string label = lua::toString(L, 1);
    results(L);
    // The first character is removed whatever it is: "*start" becomes "start", but "start" would
    // become "tart". The empty label is passed as it is because substr(1) on an empty string
    // throws.
    gotoLabel(label.empty() ? label : label.substr(1));
    return 0;
}

int ovGosub(State* L) {
    if (!str(L, 1)) fail("OVGosub的自变量错误。OVGosub(labelstr)");
    std::string label = lua::toString(L, 1);
    results(L);
    SubroutineStack& stack = scriptRun().subroutineStack;
    // Tested before the push, so the stack holds at most kSubroutineStackSize entries.
    if (stack.count > kSubroutineStackSize - 1) scriptError("堆栈错误", "因为OVGosub的原因出现堆栈溢出。");
    // The cursor must be saved before gotoLabel changes it; OVReturn resumes the script at this
    // offset.
    stack.push(scriptSession().source.scriptCursor);
    gotoLabel(label.empty() ? label : label.substr(1));
    return 0;
}

int ovReturn(State* L) {
    results(L);
    SubroutineStack& stack = scriptRun().subroutineStack;
    if (stack.count == 0) scriptError("堆栈错误", "return和gosub文没有正确对应。");
    int32_t offset = stack.pop();
    // A negative entry belongs to a for loop and is not a place to return to, so a return inside
    // an unfinished loop is reported instead of being used as an offset.
    if (offset < 0) scriptError("堆栈错误", "在for文中请勿使用return来离开循环。");
    scriptSession().source.scriptCursor = offset;
    // The host is told only after the cursor points at the return position.
    scriptProcess().host->afterReturn();
    return 0;
}

// ---------------------------------------------------------------- variables

bool validVariable(int32_t n) { return n >= 0 && n < kVariableCount; }

// Both numbers go through toInt, so fractions are dropped and large values are clamped. A bad
// variable number is a Lua error here, while the string variants report it through scriptError.
int ovSetIntValue(State* L) {
    if (!num(L, 1) || !num(L, 2)) fail("OVSetIntValue的自变量错误。OVSetIntValue(valuenum,value)");
    int32_t n = toInt(L, 1), v = toInt(L, 2);
    if (!validVariable(n)) fail("OVSetIntValue的变数编号超过有效领域。" + std::to_string(n));
    results(L);
    setNumVariable(n, v);
    return 0;
}

int ovSetStrValue(State* L) {
    if (!num(L, 1) || !str(L, 2)) fail("OVSetStrValue的自变量错误。OVSetStrValue(valuenum,str)");
    int32_t n = toInt(L, 1);
    std::string s = lua::toString(L, 2);
    results(L);
    // Numeric and string variables share one range, 0 to kVariableCount - 1. The check must
    // precede the indexing below, which has none of its own.
    if (!validVariable(n)) scriptError("错误", "文字变量编号在范围外。");
    scriptSession().variables.strVariables[n] = s;
    return 0;
}

int ovGetIntValue(State* L) {
    if (!num(L, 1)) fail("OVGetIntValue的自变量错误。OVGetIntValue(valuenum)");
    int32_t n = toInt(L, 1);
    if (!validVariable(n)) fail("OVGetIntValue的变数编号超过有效领域。" + std::to_string(n));
    results(L);
    lua::pushInteger(L, scriptSession().variables.numVariables[n]);
    return 1;
}

int ovGetStrValue(State* L) {
    if (!num(L, 1)) fail("OVGetStrValue的自变量错误。OVGetStrValue(valuenum)");
    int32_t n = toInt(L, 1);
    results(L);
    if (!validVariable(n)) scriptError("错误", "文字变量编号在范围外。");
    lua::pushString(L, scriptSession().variables.strVariables[n]);
    return 1;
}

// ---------------------------------------------------------------- input and the window

int ovGetMouse(State* L) {
    results(L);
    int x = -1, y = -1;
    // Both coordinates are set back together, so Lua sees either a full position or -1, -1, even
    // if the failed query had already written one of them.
    if (!coreProcess().appWindow.inFront || !plat::pointerPosition(x, y)) x = y = -1;
    lua::pushInteger(L, x);
    lua::pushInteger(L, y);
    return 2;
}

// Reading consumes the input: the signals are pushed first and then reset, so a second call
// without new input returns false and 0. The results are, in order, advance, right click, wheel, a
// constant false and pointer moved.
int ovGetClick(State* L) {
    results(L);
    InputSignals& in = coreProcess().inputSignals;
    lua::pushBoolean(L, in.advanceRequest);
    lua::pushBoolean(L, in.rightClickRequest);
    lua::pushInteger(L, in.wheelDelta);
    lua::pushBoolean(L, false);
    lua::pushBoolean(L, in.pointerMoved);
    in.advanceRequest = in.rightClickRequest = in.pointerMoved = false;
    in.wheelDelta = 0;
    return 5;
}

int ovGetKey(State* L) {
    if (!str(L, 1)) fail("OVGetKey的自变量错误。OVGetKey(keycodestr)");
    std::string name = lua::toString(L, 1);
    results(L);
    lua::pushBoolean(L, keyNameDown(name));
    return 1;
}

// Handles window messages through pumpMessage and returns whether quitting has been requested. A
// waiting loop in Lua should test that result, or it would go on after the request.
int ovDoEvents(State* L) {
    results(L);
    pumpMessage();
    lua::pushBoolean(L, scriptProcess().executor.quitRequested != 0);
    return 1;
}

int ovSleep(State* L) {
    if (!num(L, 1)) fail("OVSleep的自变量错误。OVSleep(waitms)");
    int32_t ms = toInt(L, 1);
    results(L);
    // Negative times become 0; cast directly, -1 would turn into a wait of 4294967295 ms.
    plat::sleepMs(ms > 0 ? static_cast<uint32_t>(ms) : 0);
    return 0;
}

int ovSystemCall(State* L) {
    if (!str(L, 1)) fail("OVSystemCall的自变量错误。OVSystemCall(str)");
    std::string text = lua::toString(L, 1);
    results(L);
    systemCall(text);
    return 0;
}

// ---------------------------------------------------------------- sprites

void markIfShown(int32_t n) {
    // An out-of-range number gives null and is ignored, as are empty and hidden sprites. Functions
    // that change a sprite call this before the change, to cover what was on screen, and again
    // afterwards where the new state may show.
    PlainSprite* s = plainSprite(n);
    if (s && !s->name.empty() && s->visible) markSpriteDirty(n);
}

void mark2IfShown(int32_t n) {
    SecondSprite* s = secondSprite(n);
    if (s && !s->name.empty() && s->visible) markSprite2Dirty(n);
}

int ovSpLoad(State* L) {
    const char* usage = "OVSpLoad的自变量错误。OVSpLoad(num,filename)";
    if (!num(L, 1) || !str(L, 2)) fail(usage);
    int32_t n = toInt(L, 1);
    std::string spec = lua::toString(L, 2);
    PlainSprite* s = plainSprite(n);
    if (!s) fail(usage);
    results(L);
    // Must come before the name and picture are replaced, since it is the old picture's area that
    // needs redrawing.
    markIfShown(n);
    // Only the stored name is shortened; the picture is loaded from the full text.
    s->name = spec.substr(0, kSpriteNameSize - 1);
    Picture::load(s->picture, spec);
    // The new picture starts just beyond the right edge, so it counts as visible but does not
    // appear until OVSpMove places it. That is why no second mark follows.
    s->x = coreProcess().screenWidth + 1;
    s->y = 0;
    s->visible = 1;
    s->picture.alpha = 255;
    showPendingChanges();
    return 0;
}

int ovSpMove(State* L) {
    const char* usage = "OVSpMove的自变量错误。OVSpMove(num,lx,ly,alpha)";
    if (!num(L, 1) || !num(L, 2) || !num(L, 3) || !num(L, 4)) fail(usage);
    int32_t n = toInt(L, 1);
    PlainSprite* s = plainSprite(n);
    if (!s) fail(usage);
    int32_t x = toInt(L, 2), y = toInt(L, 3), alpha = toInt(L, 4);
    results(L);
    markIfShown(n);
    s->x = x;
    s->y = y;
    // Alpha is limited to 0..255, so 300 is stored as 255.
    s->picture.alpha = std::clamp(alpha, 0, 255);
    markIfShown(n);
    showPendingChanges();
    return 0;
}

int ovSpClear(State* L) {
    const char* usage = "OVSpClear的自变量错误。OVSpClear(num)";
    if (!num(L, 1)) fail(usage);
    int32_t n = toInt(L, 1);
    PlainSprite* s = plainSprite(n);
    if (!s) fail(usage);
    results(L);
    // Has to run before the name is cleared, because markIfShown skips a sprite with an empty
    // name.
    markIfShown(n);
    s->picture.release();
    s->name.clear();
    showPendingChanges();
    return 0;
}

int ovSpVisible(State* L) {
    const char* usage = "OVSpVisible的自变量错误。OVSpVisible(num,isvisible)";
    if (!num(L, 1) || !boolean(L, 2)) fail(usage);
    int32_t n = toInt(L, 1);
    PlainSprite* s = plainSprite(n);
    if (!s) fail(usage);
    bool v = lua::toBoolean(L, 2);
    results(L);
    // Of the two marks, this one takes effect when the sprite is being hidden and the one after
    // the assignment when it is being shown; a single mark would miss one direction.
    markIfShown(n);
    s->visible = v;
    markIfShown(n);
    showPendingChanges();
    return 0;
}

int ovSpCell(State* L) {
    const char* usage = "OVSpCell的自变量错误。OVSpCell(num,cell)";
    if (!num(L, 1) || !num(L, 2)) fail(usage);
    int32_t n = toInt(L, 1);
    PlainSprite* s = plainSprite(n);
    if (!s) fail(usage);
    int32_t cell = toInt(L, 2);
    results(L);
    // An empty sprite is passed over silently, whereas OVSpGetInfo and OVSpGetPos raise an error
    // for it.
    if (s->name.empty()) return 0;
    // Cells count from 0: with 4 cells, 7 becomes 3. The inner max keeps the upper bound at 0 when
    // cellCount is 0, since clamp needs a range that is not reversed.
    s->picture.cell = std::clamp(cell, 0, std::max(s->picture.cellCount - 1, 0));
    markIfShown(n);
    showPendingChanges();
    return 0;
}

int ovSpGetInfo(State* L) {
    const char* usage = "OVSpGetInfo的自变量错误。OVSpGetInfo(num)";
    if (!num(L, 1)) fail(usage);
    PlainSprite* s = plainSprite(toInt(L, 1));
    if (!s) fail(usage);
    if (s->name.empty()) fail("OVSpGetInfo得到无法读取的剧本情报。");
    results(L);
    // The width is that of one cell, not of the whole picture.
    lua::pushInteger(L, s->picture.cellWidth());
    lua::pushInteger(L, s->picture.height());
    lua::pushInteger(L, s->picture.cellCount);
    return 3;
}

int ovSpGetPos(State* L) {
    const char* usage = "OVSpGetPos的自变量错误。OVSpGetPos(num)";
    if (!num(L, 1)) fail(usage);
    PlainSprite* s = plainSprite(toInt(L, 1));
    if (!s) fail(usage);
    if (s->name.empty()) fail("OVSpGetPos得到无法读取的剧本情报。");
    results(L);
    lua::pushInteger(L, s->x);
    lua::pushInteger(L, s->y);
    // A negative stored alpha is reported as 255, so Lua gets a value it can pass back to
    // OVSpMove.
    lua::pushInteger(L, s->picture.alpha < 0 ? 255 : s->picture.alpha);
    return 3;
}

int ovSp2Load(State* L) {
    const char* usage = "OVSp2Load的自变量错误。OVSp2Load(num,filename)";
    if (!num(L, 1) || !str(L, 2)) fail(usage);
    int32_t n = toInt(L, 1);
    SecondSprite* s = secondSprite(n);
    if (!s) fail(usage);
    std::string spec = lua::toString(L, 2);
    results(L);
    mark2IfShown(n);
    s->name = spec.substr(0, kSpriteNameSize - 1);
    Picture::load(s->picture, spec);
    s->picture.alpha = 255;
    s->visible = 1;
    // The sprite starts at the right edge with both scales 0, so it stays unseen until OVSp2Move
    // gives it a place and a size.
    s->centreX = coreProcess().screenWidth;
    s->centreY = 0;
    s->xScale = s->yScale = 0;
    s->rotation = 0;
    s->blend = 0;
    showPendingChanges();
    return 0;
}

int ovSp2Move(State* L) {
    const char* usage = "OVSp2Move的自变量错误。OVSp2Move(num,cx,cy,xs,ys,rot,alpha,ope)\n ope:0普通1加算2减算";
    for (int i = 1; i <= 8; ++i)
        if (!num(L, i)) fail(usage);
    int32_t n = toInt(L, 1);
    SecondSprite* s = secondSprite(n);
    if (!s) fail(usage);
    int32_t v[8];
    // v[i] holds argument i + 1, so v[0] is the sprite number and v[1] to v[7] are the new
    // settings. All are read before the stack is cleared.
    for (int i = 0; i < 8; ++i) v[i] = toInt(L, i + 1);
    results(L);
    mark2IfShown(n);
    s->centreX = v[1];
    s->centreY = v[2];
    s->xScale = v[3];
    s->yScale = v[4];
    // The remainder keeps the sign of the angle, so negative turns are moved up by 360: -90
    // becomes 270, 450 becomes 90 and -360 becomes 0. The stored rotation is thus 0..359.
    int32_t turn = v[5] % 360;
    s->rotation = turn < 0 ? turn + 360 : turn;
    s->picture.alpha = std::clamp(v[6], 0, 255);
    s->blend = v[7];
    mark2IfShown(n);
    showPendingChanges();
    return 0;
}

int ovSp2Clear(State* L) {
    const char* usage = "OVSp2Clear的自变量错误。OVSp2Clear(num)";
    if (!num(L, 1)) fail(usage);
    int32_t n = toInt(L, 1);
    SecondSprite* s = secondSprite(n);
    if (!s) fail(usage);
    results(L);
    if (s->name.empty() || !s->visible) return 0;
    // Marked while name and picture are still set. The direct call is enough because the test
    // above has already established what mark2IfShown would check.
    markSprite2Dirty(n);
    s->name.clear();
    s->picture.release();
    showPendingChanges();
    return 0;
}

int ovSp2Visible(State* L) {
    const char* usage = "OVSp2Visible的自变量错误。OVSp2Visible(num,isvisible)";
    if (!num(L, 1) || !boolean(L, 2)) fail(usage);
    int32_t n = toInt(L, 1);
    SecondSprite* s = secondSprite(n);
    if (!s) fail(usage);
    bool v = lua::toBoolean(L, 2);
    results(L);
    mark2IfShown(n);
    s->visible = v;
    mark2IfShown(n);
    showPendingChanges();
    return 0;
}

int ovSp2GetInfo(State* L) {
    const char* usage = "OVSp2GetInfo的自变量错误。OVSp2GetInfo(num)";
    if (!num(L, 1)) fail(usage);
    SecondSprite* s = secondSprite(toInt(L, 1));
    if (!s) fail(usage);
    if (s->name.empty()) fail("OVSp2GetInfo得到无法读取的剧本情报。");
    results(L);
    lua::pushInteger(L, s->picture.cellWidth());
    lua::pushInteger(L, s->picture.height());
    return 2;
}

int ovSp2GetPos(State* L) {
    const char* usage = "OVSp2GetPos的自变量错误。OVSp2GetPos(num)";
    if (!num(L, 1)) fail(usage);
    SecondSprite* s = secondSprite(toInt(L, 1));
    if (!s) fail(usage);
    if (s->name.empty()) fail("OVSp2GetPos得到无法读取的剧本情报。");
    results(L);
    // The order matches arguments 2 to 8 of OVSp2Move, so a saved state can be restored by passing
    // the seven values back after the sprite number.
    for (int32_t v : {s->centreX, s->centreY, s->xScale, s->yScale, s->rotation,
                      s->picture.alpha < 0 ? 255 : s->picture.alpha, s->blend})
        lua::pushInteger(L, v);
    return 7;
}

// ---------------------------------------------------------------- sound channels

// The channel's file as a script string; a quote cannot be written in one.
std::string quotedFile(const std::string& name, const char* usage) {
    // The name later becomes part of a script command, where a quote would end the string early
    // and a newline would break the line.
    if (name.find('"') != std::string::npos || name.find('\n') != std::string::npos) fail(usage);
    return "\"" + name + "\"";
}

// Starts no sound: it checks that the file exists and remembers its name for the channel,
// replacing an earlier one. OVOggPlay plays it later.
int ovOggLoad(State* L) {
    const char* usage = "OVOggLoad的自变量错误。OVOggLoad(num,filename)";
    if (!num(L, 1) || !str(L, 2)) fail(usage);
    int32_t ch = toInt(L, 1);
    std::string name = lua::toString(L, 2);
    // Called only for its check; the quoted text is not needed here. playChannel relies on this
    // when it puts quotes around the stored name without testing it again.
    quotedFile(name, usage);
    MediaEntry entry;
    if (!findMedia(name, entry)) fail("OVOggLoad错误：找不到\"" + name + "\"檔。");
    results(L);
    extSession().oggChannels[ch] = name;
    return 0;
}

void playChannel(int32_t ch, bool loop) {
    // A channel with no loaded file is ignored. Otherwise the sound is played through a script
    // command, such as dwaveloop 3,"a.ogg" for channel 3 with looping.
    auto it = extSession().oggChannels.find(ch);
    if (it == extSession().oggChannels.end()) return;
    execWord(std::string(loop ? "dwaveloop " : "dwave ") + std::to_string(ch) + "," + "\"" + it->second + "\"");
}

int ovOggPlay(State* L) {
    if (!num(L, 1) || !boolean(L, 2)) fail("OVOggPlay的自变量错误。OVOggPlay(num,isloop)");
    int32_t ch = toInt(L, 1);
    bool loop = lua::toBoolean(L, 2);
    results(L);
    playChannel(ch, loop);
    return 0;
}

int ovOggPlay2(State* L) {
    if (!num(L, 1) || !num(L, 2)) fail("OVOggPlay2的自变量错误。OVOggPlay2(num,looppoint)");
    int32_t ch = toInt(L, 1);
    results(L);
    playChannel(ch, true);
    return 0;
}

int ovOggClose(State* L) {
    if (!num(L, 1)) fail("OVOggClose的自变量错误。OVOggClose(num)");
    int32_t ch = toInt(L, 1);
    results(L);
    // erase returns 0 for a channel that was not loaded, so no stop command is sent for it. After
    // closing, OVOggPlay does nothing on the channel until OVOggLoad is called again.
    if (extSession().oggChannels.erase(ch)) execWord("dwavestop " + std::to_string(ch));
    return 0;
}

// Hundredths of dB as the 0..100 volume of chvol (Volume = 25 n - 2500).
int32_t chvolFromHundredths(int32_t volume) {
    if (volume <= -10000) return 0;
    // 0 gives 2500 / 25 = 100, -1250 gives 50 and -2500 gives 0. The division drops the fraction,
    // so -1260 gives 49; a small positive value such as 100 gives 104 and is clamped to 100.
    return std::clamp((volume + 2500) / 25, 0, 100);
}

int ovOggVolume(State* L) {
    if (!num(L, 1) || !num(L, 2)) fail("OVOggVolume的自变量错误。OVOggVolume(num,vol)");
    int32_t ch = toInt(L, 1), volume = toInt(L, 2);
    results(L);
    if (extSession().oggChannels.count(ch))
        execWord("chvol " + std::to_string(ch) + "," + std::to_string(chvolFromHundredths(volume)));
    return 0;
}

int ovOggFade(State* L) {
    // The close flag may be a boolean or a number, where any value that toInt does not turn into 0
    // means true; the other four arguments must be numbers.
    for (int i = 1; i <= 5; ++i)
        if (!num(L, i) && !(i == 5 && boolean(L, i)))
            fail("OVOggFade的自变量错误。OVOggFade(num,startvol,endvol,time,closeflag)");
    int32_t ch = toInt(L, 1), endVolume = toInt(L, 3);
    bool close = boolean(L, 5) ? lua::toBoolean(L, 5) : toInt(L, 5) != 0;
    results(L);
    if (!extSession().oggChannels.count(ch)) return 0;
    // No timed fade on the channels: the end volume is set at once.
    if (close) {
        // Closing forgets the file as well as stopping the sound, the same as OVOggClose.
        extSession().oggChannels.erase(ch);
        execWord("dwavestop " + std::to_string(ch));
    } else {
        execWord("chvol " + std::to_string(ch) + "," + std::to_string(chvolFromHundredths(endVolume)));
    }
    return 0;
}

int ovOggIsPlaying(State* L) {
    if (!num(L, 1)) fail("OVOggIsPlaying的自变量错误。OVOggIsPlaying(num)");
    int32_t ch = toInt(L, 1);
    results(L);
    // Asks the sound service directly, so the answer does not depend on whether the channel was
    // loaded through OVOggLoad.
    lua::pushBoolean(L, coreProcess().sound->channelPlaying(ch));
    return 1;
}

// ---------------------------------------------------------------- boxes, animation, screen

int ovOkBox(State* L) {
    if (!str(L, 1) || !str(L, 2)) fail("OVOkBox的自变量错误。OVOkBox(text,title)");
    std::string text = lua::toString(L, 1), title = lua::toString(L, 2);
    results(L);
    // Lua passes the text first and the title second; messageBox takes them the other way round.
    plat::messageBox(title, text, plat::BoxOk, plat::IconNone);
    return 0;
}

int ovYesNoBox(State* L) {
    if (!str(L, 1) || !str(L, 2)) fail("OVYesNoBox的自变量错误。OVYesNoBox(text,title)");
    std::string text = lua::toString(L, 1), title = lua::toString(L, 2);
    results(L);
    // Any outcome other than Yes gives false.
    lua::pushBoolean(L, plat::messageBox(title, text, plat::BoxYesNo, plat::IconQuestion) == plat::ResultYes);
    return 1;
}

int ovLuaAnimationInterval(State* L) {
    if (!num(L, 1)) fail("OVLuaAnimationInterval的自变量错误。OVLuaAnimationInterval(intervalms)");
    extProcess().lua.animationInterval = toInt(L, 1);
    return results(L);
}

int ovLuaAnimationMode(State* L) {
    if (!boolean(L, 1)) fail("OVLuaAnimationMode的自变量错误。OVLuaAnimationMode(boolswitch)");
    extProcess().lua.animationOn = lua::toBoolean(L, 1);
    // The last step time is cleared on each call, whether the animation is being switched on or
    // off, so a time from an earlier run is not carried over.
    extProcess().lua.animationLast = 0;
    return results(L);
}

int ovExecAnimation(State* L) {
    results(L);
    // Both steps share one reading of the clock, so the Lua animation and the cell animation work
    // from the same moment.
    uint32_t now = plat::ticks();
    luaAnimationStep(now);
    animateCells(now);
    return 0;
}

int ovUpdate(State* L) {
    results(L);
    refreshWholeScreen();
    return 0;
}

int ovGetSkip(State* L) {
    results(L);
    const PlayModes& m = coreRun().playModes;
    // Skip mode takes precedence: 1 is returned when both modes are on, 2 for auto mode alone and
    // 0 for neither.
    lua::pushInteger(L, m.skipMode ? 1 : m.autoMode ? 2 : 0);
    return 1;
}

// ---------------------------------------------------------------- interpolation

int ovLinear(State* L) {
    for (int i = 1; i <= 5; ++i)
        if (!num(L, i)) fail("OVLinear的自变量错误。y=L1(x0,y0,x1,y1,x)");
    double x0 = lua::toNumber(L, 1), y0 = lua::toNumber(L, 2), x1 = lua::toNumber(L, 3),
           y1 = lua::toNumber(L, 4), x = lua::toNumber(L, 5);
    double y;
    // Equal y values are handled first, so they succeed even when x0 equals x1. Otherwise the line
    // through both points is evaluated: (0,10) and (10,20) at x = 5 give 10 + 5 = 15. An x outside
    // the two points is not refused but extrapolated; x = 20 gives 30.
    if (y0 == y1) y = y0;
    else if (x0 != x1) y = y1 * (x - x0) / (x1 - x0) + y0 * (x - x1) / (x0 - x1);
    else fail("线形补间失败。指定了不正确的值。");
    results(L);
    lua::pushNumber(L, y);
    return 1;
}

// Reads the points, computes the spline's coefficients once and stores them in slot n, so that
// OVSpline only has to evaluate. A failed check leaves the curve already in the slot unchanged.
int ovDefSpline(State* L) {
    if (!num(L, 1) || !lua::isTable(L, 2) || !lua::isTable(L, 3))
        fail("OVDefSpline的自变量错误。OVDefSpline(num,xarray,yarray)");
    int32_t n = toInt(L, 1);
    if (n < 0 || n >= kSplineCount) fail("OVDefSpline的第一自变量（曲线关数编号）为0～255。");
    // Nothing below sets the starting count or the two end values of z, so a fresh SplineCurve has
    // to begin with zeros.
    SplineCurve curve;
    // Lua arrays start at 1. Reading stops at the first index where either table has no number, so
    // the shorter array decides the count; entries beyond kSplinePoints are not read.
    for (int k = 1; k <= kSplinePoints; ++k) {
        // x is pushed first and y second, which leaves x at -2 and y at -1. The tables keep their
        // positions 2 and 3.
        lua::getIndexed(L, 2, k);
        lua::getIndexed(L, 3, k);
        bool both = num(L, -2) && num(L, -1);
        if (both) {
            curve.x[curve.count] = lua::toNumber(L, -2);
            curve.y[curve.count] = lua::toNumber(L, -1);
            ++curve.count;
        }
        // Popped before the loop can break, so the stack is back to the three arguments after
        // every turn.
        lua::pop(L, 2);
        if (!both) break;
    }
    if (curve.count < 2) fail("OVDefSpline:请用两个以上的点做曲线补间。");
    results(L);
    // Natural spline: z[0] = z[last] = 0; the inner z by the tridiagonal system
    // (Thomas algorithm). Points out of order are refused when evaluated.
    const int m = curve.count;
    // h holds the interval widths and s the slopes between neighbouring points. Once a width is
    // not positive, ordered stays false and the slopes become 0, which avoids dividing by a zero
    // width.
    double h[kSplinePoints], s[kSplinePoints];
    bool ordered = true;
    for (int i = 0; i + 1 < m; ++i) {
        h[i] = curve.x[i + 1] - curve.x[i];
        ordered = ordered && h[i] > 0;
        s[i] = ordered ? (curve.y[i + 1] - curve.y[i]) / h[i] : 0;
    }
    // With two points there is no inner z to solve for; all z stay 0 and the curve is a straight
    // line.
    if (ordered && m > 2) {
        double diag[kSplinePoints], rhs[kSplinePoints];
        for (int i = 1; i + 1 < m; ++i) {
            // Row i reads h[i-1] z[i-1] + 2 (h[i-1] + h[i]) z[i] + h[i] z[i+1] = s[i] - s[i-1], so
            // z is a sixth of the second derivative. For (0,0), (1,1), (2,0) the single row is 4
            // z[1] = -2, giving z[1] = -0.5.
            diag[i] = 2 * (h[i - 1] + h[i]);
            rhs[i] = s[i] - s[i - 1];
        }
        // Forward elimination starts at row 2, since row 1 has only the zero end value to its
        // left. With positive widths each diagonal outweighs its neighbours, so no pivot becomes
        // 0.
        for (int i = 2; i + 1 < m; ++i) {
            double f = h[i - 1] / diag[i - 1];
            diag[i] -= f * h[i - 1];
            rhs[i] -= f * rhs[i - 1];
        }
        // Back substitution runs from the last inner point down, because each z needs the one
        // after it. The last inner point has the zero end value as its neighbour, so that term is
        // left out.
        for (int i = m - 2; i >= 1; --i)
            curve.z[i] = (rhs[i] - (i + 1 < m - 1 ? h[i] * curve.z[i + 1] : 0)) / diag[i];
    }
    // Curves with unordered points are stored as well, without computed z; OVSpline raises the
    // error when it meets the disorder.
    extProcess().lua.splines[n] = curve;
    return 0;
}

int ovSpline(State* L) {
    if (!num(L, 1) || !num(L, 2)) fail("OVSpline的自变量错误。y=OVSpline(num,x)");
    int32_t n = toInt(L, 1);
    if (n < 0 || n >= kSplineCount) fail("OVSpline的自变量错误。y=OVSpline(num,x)");
    const SplineCurve& c = extProcess().lua.splines[n];
    double x = lua::toNumber(L, 2);
    // Written as a negated range test so that a NaN x is refused too. The count test comes first,
    // which keeps c.count - 1 from being used as an index on an empty curve.
    if (c.count < 2 || !(x >= c.x[0] && x <= c.x[c.count - 1])) fail("OVSpline：所求的x在范围外。");
    // An x equal to a given point returns its y exactly. Order is checked along the way, so
    // disorder beyond a matching point goes unreported, while passing the whole loop proves the
    // points ascending, as the search below requires.
    for (int i = 0; i < c.count; ++i) {
        if (x == c.x[i]) {
            results(L);
            lua::pushNumber(L, c.y[i]);
            return 1;
        }
        if (i + 1 < c.count && !(c.x[i] < c.x[i + 1]))
            fail("OVSpline:xarray必须是不含同样数值，且由少至多的排列矩阵。");
    }
    // Bisection keeps c.x[lo] <= x < c.x[hi] until the two are neighbours. For points 0, 1, 2, 3
    // and x = 1.5, lo moves to 1, then hi to 2, and the interval starts at index 1.
    int lo = 0, hi = c.count - 1;
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        (c.x[mid] <= x ? lo : hi) = mid;
    }
    // Evaluates the cubic of that interval in d, the distance from its left point; h is positive
    // after the order check. For (0,0), (1,1), (2,0) at x = 0.5: 0.5 * (1 + 0.5) - 0.5 * 0.125 =
    // 0.6875.
    const double h = c.x[lo + 1] - c.x[lo], d = x - c.x[lo];
    const double y = c.y[lo] + d * ((c.y[lo + 1] - c.y[lo]) / h - h * (2 * c.z[lo] + c.z[lo + 1])) +
                     3 * c.z[lo] * d * d + (c.z[lo + 1] - c.z[lo]) / h * d * d * d;
    results(L);
    lua::pushNumber(L, y);
    return 1;
}

}  // namespace

std::span<const LuaFunctionRow> luaFunctionRows() {
    // The table is static, so the returned span stays valid after the call.
    static constexpr LuaFunctionRow rows[] = {
        {"OVGetWindowSize", ovGetWindowSize},
        {"OVSavePoint", ovSavePoint},
        {"OL_dofile", olDofile},
        {"OL_dostring", olDostring},
        {"OL_bind", olBind},
        {"OVExec", ovExec},
        {"OVGetFileInfo", ovGetFileInfo},
        {"OVTimer", ovTimer},
        {"OVPopInt", ovPopInt},
        {"OVPopIntRef", ovPopIntRef},
        {"OVPopStr", ovPopStr},
        {"OVPopStrRef", ovPopStrRef},
        {"OVPopID", ovPopID},
        {"OVPopLabel", ovPopLabel},
        {"OVPopComma", ovPopComma},
        {"OVCheckComma", ovCheckComma},
        {"OVGoto", ovGoto},
        {"OVGosub", ovGosub},
        {"OVReturn", ovReturn},
        {"OVSetIntValue", ovSetIntValue},
        {"OVSetStrValue", ovSetStrValue},
        {"OVGetIntValue", ovGetIntValue},
        {"OVGetStrValue", ovGetStrValue},
        {"OVGetFileInfo", ovGetFileInfo},
        {"OVGetMouse", ovGetMouse},
        {"OVGetClick", ovGetClick},
        {"OVGetKey", ovGetKey},
        {"OVDoEvents", ovDoEvents},
        {"OVSleep", ovSleep},
        {"OVSystemCall", ovSystemCall},
        {"OVSpLoad", ovSpLoad},
        {"OVSpMove", ovSpMove},
        {"OVSpClear", ovSpClear},
        {"OVSpVisible", ovSpVisible},
        {"OVSp2Load", ovSp2Load},
        {"OVSp2Move", ovSp2Move},
        {"OVSp2Clear", ovSp2Clear},
        {"OVSp2Visible", ovSp2Visible},
        {"OVSpGetInfo", ovSpGetInfo},
        {"OVSp2GetInfo", ovSp2GetInfo},
        {"OVSpGetPos", ovSpGetPos},
        {"OVSp2GetPos", ovSp2GetPos},
        {"OVSpCell", ovSpCell},
        {"OVOggLoad", ovOggLoad},
        {"OVOggPlay", ovOggPlay},
        {"OVOggPlay2", ovOggPlay2},
        {"OVOggClose", ovOggClose},
        {"OVOggVolume", ovOggVolume},
        {"OVOggFade", ovOggFade},
        {"OVOggIsPlaying", ovOggIsPlaying},
        {"OVOkBox", ovOkBox},
        {"OVYesNoBox", ovYesNoBox},
        {"OVLuaAnimationInterval", ovLuaAnimationInterval},
        {"OVLuaAnimationMode", ovLuaAnimationMode},
        {"OVExecAnimation", ovExecAnimation},
        {"OVUpdate", ovUpdate},
        {"OVGetSkip", ovGetSkip},
        {"OVLinear", ovLinear},
        {"OVDefSpline", ovDefSpline},
        {"OVSpline", ovSpline},
        {"OL_require", olRequire},
    };
    return rows;
}
