/*
 * Lets Lua functions take over script commands, text lines and engine events. The define commands
 * at the end fill luaHooks, with bare names for commands and names after ':' for events; the hook
 * methods look a function up there and call it in the one shared Lua state. With no state, lookups
 * find nothing and the engine behaves as if no function were registered. A failed command or Lua
 * file ends the engine through luaFailure, while a failed event is traced and reported by a script
 * error or a false result.
 */
#include "ext/lua_bridge.h"

#include <cstdio>

#include "core/engine_exit.h"
#include "ext/ext_state.h"
#include "ext/plugins.h"
#include "graphics/archive.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/transition.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "text/text_line.h"
#include "text/text_state.h"

namespace lua = plat::lua;

namespace {

LuaBridge& bridge() { return extProcess().lua; }

bool isDoubleByteLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Calls the function at the top of the stack frame set up by the caller.
bool callPrepared(int args, int results, std::string& error) {
    return lua::protectedCall(luaState(), args, results, error);
}

}  // namespace

// ---------------------------------------------------------------- the state

plat::lua::State* luaState() { return bridge().state.L; }

bool luaBridgePresent() { return bridge().state.L != nullptr; }

// Calling this again keeps the existing state and its globals. The built-in functions are
// registered before any chunk can run, and the animation starts switched off.
void openLuaBridge() {
    LuaBridge& b = bridge();
    if (b.state.L) return;
    b.state.L = lua::open();
    if (!b.state.L) return;
    for (const LuaFunctionRow& row : luaFunctionRows()) lua::registerFunction(b.state.L, row.name, row.fn);
    b.animationOn = false;
    b.animationInterval = 15;
    b.animationLast = 0;
}

// One of the three files is enough; otherwise the state stays null and the bridge counts as
// absent.
void startLuaBridge() {
    if (plat::fileExists("ovlua.dll") || plat::fileExists("dll\\ovlua.dll") || plat::fileExists("system.lua"))
        openLuaBridge();
}

// ---------------------------------------------------------------- source

std::string preprocessLuaSource(const char* bytes, size_t size) {
    // Inside double-quoted strings, a two-byte character whose second byte is a backslash gets
    // that byte doubled, or Lua would read it as the start of an escape. The bytes 95 5C become 95
    // 5C 5C, which Lua turns back into 95 5C. Outside strings only carriage returns are dropped.
    std::string out;
    out.reserve(size * 2);
    bool inString = false, escaped = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == '\r') continue;
        if (c == '\n') {
            // The string state ends with the line, so an unpaired quote, for instance in a
            // comment, cannot affect the lines after it.
            inString = escaped = false;
            out += c;
            continue;
        }
        if (!inString) {
            if (c == '"') inString = true, escaped = false;
            out += c;
            continue;
        }
        // A lead byte at the end of the input or before a newline is not paired, so the read stays
        // in bounds and the newline still resets the state.
        if (isDoubleByteLead(static_cast<unsigned char>(c)) && i + 1 < size && bytes[i + 1] != '\n') {
            out += c;
            out += bytes[++i];
            if (bytes[i] == '\\') out += '\\';
            escaped = false;
            continue;
        }
        // The quote is tested against the flag left by the previous byte, before the flag is
        // updated. In \" the quote stays inside the string; in \\" the second backslash clears the
        // flag and the quote closes it.
        if (c == '"' && !escaped) inString = false;
        escaped = c == '\\' && !escaped;
        out += c;
    }
    return out;
}

bool runLuaSource(const std::string& source, const std::string& chunkName, std::string& error) {
    if (!luaState()) {
        error = "no Lua bridge";
        return false;
    }
    return lua::runChunk(luaState(), source.data(), source.size(), chunkName, error);
}

// A file that cannot be found or read is skipped without an error, but a Lua error in it ends the
// engine.
void runLuaFile(const std::string& name) {
    MediaEntry entry;
    std::vector<uint8_t> bytes;
    if (!findMedia(name, entry) || !readMedia(entry, bytes)) return;
    size_t size = bytes.size();
    // Only loose files are cut at the first 0x1A byte; archive entries keep every byte. Shrinking
    // size also ends the loop.
    if (entry.from == MediaFrom::Folder) {
        // Text mode: Ctrl-Z ends the file.
        for (size_t i = 0; i < size; ++i)
            if (bytes[i] == 0x1A) size = i;
    }
    std::string source = preprocessLuaSource(reinterpret_cast<const char*>(bytes.data()), size);
    std::string error;
    if (!runLuaSource(source, name, error)) luaFailure(name, error);
}

// Does not return: it throws EngineExit with status 255, so callers need no failure path after it.
// The flag is set before the shutdown steps, so that windowDestroyed, if reached from there, does
// not call into Lua again.
void luaFailure(const std::string& what, const std::string& error) {
    std::string text = what + ": " + error;
    std::fprintf(stderr, "orvane: Lua error in %s\n", plat::gbkToUtf8(text).c_str());
    plat::trace("lua", {what, error});
    bridge().endEventDone = true;   // the end event does not run after a failure
    runShutdownSteps();
    EngineExit exit{plat::EndReason::Ended, "Lua", text, error};
    exit.status = 255;
    throw exit;
}

// ---------------------------------------------------------------- calls

std::string findHook(const std::string& key) {
    // An empty result means that no function is registered or the bridge is absent. The name is
    // returned as a copy, so a later change to the map does not affect it.
    if (!luaBridgePresent()) return {};
    auto it = extSession().luaHooks.find(key);
    return it == extSession().luaHooks.end() ? std::string() : it->second;
}

// Leaves its results on the Lua stack. The caller saves the top beforehand and restores it after
// reading them; the two variants with an argument do this themselves.
bool callLua(const std::string& function, int results, std::string& error) {
    if (!luaState()) return false;
    lua::getGlobal(luaState(), function);
    return callPrepared(0, results, error);
}

bool callLuaWithString(const std::string& function, const std::string& argument, std::string& error) {
    if (!luaState()) return false;
    int top = lua::getTop(luaState());
    lua::getGlobal(luaState(), function);
    lua::pushString(luaState(), argument);
    bool ok = callPrepared(1, 0, error);
    lua::setTop(luaState(), top);
    return ok;
}

bool callLuaWithInteger(const std::string& function, int64_t argument, std::string& error) {
    if (!luaState()) return false;
    int top = lua::getTop(luaState());
    lua::getGlobal(luaState(), function);
    lua::pushInteger(luaState(), argument);
    bool ok = callPrepared(1, 0, error);
    lua::setTop(luaState(), top);
    return ok;
}

namespace {

// The function of an event with no argument; true when none is registered.
bool runEvent(const char* event) {
    // A missing function counts as success, so callers report an error only for a function that
    // ran and failed.
    std::string fn = findHook(event);
    if (fn.empty()) return true;
    int top = lua::getTop(luaState());
    std::string error;
    bool ok = callLua(fn, 0, error);
    lua::setTop(luaState(), top);
    if (!ok) plat::trace("lua", {event, error});
    return ok;
}

bool runSlotEvent(const char* event, int32_t slot) {
    std::string fn = findHook(event);
    if (fn.empty()) return true;
    std::string error;
    bool ok = callLuaWithInteger(fn, slot, error);
    if (!ok) plat::trace("lua", {event, error});
    return ok;
}

}  // namespace

void luaAnimationStep(uint32_t now) {
    LuaBridge& b = bridge();
    if (!b.state.L || !b.animationOn) return;
    // The signed difference keeps the test right when the millisecond counter wraps. With the last
    // step at 1000 and an interval of 15, 1014 gives -1 and waits, and 1015 gives 0 and runs.
    if (static_cast<int32_t>(now - (b.animationLast + static_cast<uint32_t>(b.animationInterval))) < 0) return;
    // The next interval counts from this step, not from when it was due, so late steps are not
    // made up.
    b.animationLast = now;
    std::string fn = findHook(":animation");
    if (fn.empty()) scriptError("错误", "luacall animation没有执行。");
    int top = lua::getTop(b.state.L);
    std::string error;
    if (!callLua(fn, 1, error)) {
        plat::trace("lua", {":animation", error});
        scriptError("Lua动画分割发生错误。", "错误");
    }
    // Only a real true refreshes the screen. Without the type test, numbers and strings would
    // count too, since Lua treats them as true. The value must be read before the stack is
    // restored.
    bool refresh = lua::isBoolean(b.state.L, -1) && lua::toBoolean(b.state.L, -1);
    lua::setTop(b.state.L, top);
    if (refresh) refreshWholeScreen();
}

// ---------------------------------------------------------------- screen

void refreshWholeScreen() {
    ClipRect r = wholeScreen();
    composeScreen(&r);
    runTransition(1, 0, "", &r);
}

void showPendingChanges() {
    // Unlike refreshWholeScreen, this composes only the pending rectangle and does nothing when it
    // is empty.
    if (dirtyRectEmpty()) return;
    ClipRect r = pendingRect();
    composeScreen(&r);
    runTransition(1, 0, "", &r);
}

// ---------------------------------------------------------------- text lines

bool luaTextLine() {
    // A text0 function takes precedence and gets the whole raw line; a text function gets the line
    // segment by segment. A false result means neither is registered, and the cursor has not
    // moved.
    if (!luaBridgePresent()) return false;
    ScriptSource& src = scriptSession().source;
    std::string fn = findHook(":text0");
    if (!fn.empty()) {
        int32_t end = src.scriptCursor;
        while (src.scriptBuffer[end] != '\n' && src.scriptBuffer[end] != '\0') ++end;
        std::string line(src.scriptBuffer + src.scriptCursor, end - src.scriptCursor);
        // The cursor moves past the line before the call, so the function already sees the next
        // line's position. At the final NUL it stays put.
        src.scriptCursor = src.scriptBuffer[end] == '\n' ? end + 1 : end;
        std::string error;
        if (!callLuaWithString(fn, line, error)) {
            plat::trace("lua", {":text0", error});
            scriptError("错误", "text0返回发生错误。");
        }
        return true;
    }
    fn = findHook(":text");
    if (fn.empty()) return false;
    std::string segment;
    for (;;) {
        const bool lineEnd = assembleSegment(segment, textSession().segmentSource, true);
        // Cleared after each segment, so that what was used for this one is not passed in again
        // for the next.
        textSession().segmentSource.clear();
        std::string error;
        if (!callLuaWithString(fn, segment, error)) {
            plat::trace("lua", {":text", error});
            scriptError("错误", "text返回发生错误。");
        }
        // Read after the call, so a cursor moved by the function is respected.
        const char next = src.scriptBuffer[src.scriptCursor];
        if (lineEnd || next == '\n' || next == '\0') return true;
    }
}

// Expects the cursor on the '>' and moves it only when a text function is registered. The segment
// is padded to an even byte count before its end mark is added: ">abc@" passes "abc @" and leaves
// the cursor after the '@'. A newline is left for the caller.
bool luaLiteralLine() {
    std::string fn = findHook(":text");
    if (fn.empty()) return false;
    ScriptSource& src = scriptSession().source;
    auto at = [&](int32_t p) { return src.scriptBuffer[p]; };
    int32_t end = ++src.scriptCursor;   // past the '>'
    while (at(end) != '\n' && at(end) != '\0' && at(end) != '@' && at(end) != '\\') ++end;
    std::string segment(src.scriptBuffer + src.scriptCursor, end - src.scriptCursor);
    if (segment.size() % 2) segment += ' ';
    if (at(end) == '@' || at(end) == '\\') segment += at(end++);
    src.scriptCursor = end;
    std::string error;
    if (!callLuaWithString(fn, segment, error)) {
        plat::trace("lua", {":text", error});
        scriptError("错误", "text返回发生错误。");
    }
    return true;
}

// ---------------------------------------------------------------- events

void LuaScriptHooks::animation() { luaAnimationStep(plat::ticks()); }
// True between steps as well, since the interval is not considered here.
bool LuaScriptHooks::animationActive() { return bridge().state.L && bridge().animationOn; }

bool LuaScriptHooks::savepointEvent() { return runEvent(":savepoint"); }
bool LuaScriptHooks::saveEvent(int32_t slot) { return runSlotEvent(":save", slot); }
bool LuaScriptHooks::loadEvent(int32_t slot) { return runSlotEvent(":load", slot); }

bool LuaScriptHooks::hasEvent(const char* event) { return !findHook(event).empty(); }

bool LuaScriptHooks::textHookActive() { return luaBridgePresent() && extSession().luaTextHook; }

bool LuaScriptHooks::textEvent(const char* event, const std::string& text) {
    std::string fn = findHook(event);
    if (fn.empty()) return true;
    std::string error;
    bool ok = callLuaWithString(fn, text, error);
    if (!ok) plat::trace("lua", {event, error});
    return ok;
}

// Event keys begin with ':', so a plain command word cannot match one. False leaves the word to
// the caller; a failing function ends the engine instead of returning.
bool LuaScriptHooks::luaCommand(const std::string& name) {
    if (!luaBridgePresent()) return false;
    auto& hooks = extSession().luaHooks;
    if (hooks.empty()) return false;
    auto it = hooks.find(name);
    if (it == hooks.end()) return false;
    lua::State* L = luaState();
    int top = lua::getTop(L);
    std::string error;
    if (!callLua(it->second, 0, error)) luaFailure(name, error);
    lua::setTop(L, top);
    return true;
}

void LuaScriptHooks::runStarted() {
    if (!luaBridgePresent()) return;
    // The flag is set before the file runs, so a nested start cannot load it twice. Loading comes
    // before the reset event, so a reset function defined in system.lua is available for the first
    // reset too.
    if (!bridge().systemLuaLoaded) {
        bridge().systemLuaLoaded = true;
        runLuaFile("system.lua");
    }
    if (!runEvent(":reset")) scriptError("错误", "reset的返回函数发生错误。");
}

int LuaScriptHooks::closeEvent() {
    std::string fn = findHook(":close");
    if (fn.empty()) return -1;
    lua::State* L = luaState();
    int top = lua::getTop(L);
    std::string error;
    if (!callLua(fn, 1, error)) {
        plat::trace("lua", {":close", error});
        scriptError("错误", "关闭窗口时返回函数发生错误。");
    }
    // Anything but a boolean true, including no return value, keeps the window open.
    bool close = lua::isBoolean(L, -1) && lua::toBoolean(L, -1);
    lua::setTop(L, top);
    return close ? 1 : 0;
}

void LuaScriptHooks::windowDestroyed() {
    // The layers are finalized on each call, but the end event runs at most once; its flag is set
    // first, so a nested call or a failure does not repeat it.
    finalizeLayers();
    if (bridge().endEventDone) return;
    bridge().endEventDone = true;
    if (!runEvent(":end")) scriptError("错误", "结束时返回函数传回错误。");
}

void LuaScriptHooks::finalizeLayers() { finalizePluginLayers(); }

// ---------------------------------------------------------------- commands

namespace {

void cmdLuasub() {
    std::string name;
    readWord(name);
    if (!luaBridgePresent()) scriptError("错误", "找不到ovlua.dll。");
    if (!name.empty() && name[0] == '_') scriptError("错误", "luasub子程序的第一字不能使用_。");
    // For "foo" the key is "foo" and the Lua function "OVCOM_foo". Whether that function exists
    // only shows when the command runs. A duplicate keeps the first entry and is reported.
    if (!extSession().luaHooks.emplace(name, "OVCOM_" + name).second)
        scriptErrorf("错误", "luasub重复登录。%s", name.c_str());
}

void cmdLuacall() {
    static constexpr const char* kEvents[] = {"tag",         "text0",     "text", "animation", "close", "end",
                                              "transition",  "savepoint", "save", "load",      "reset"};
    std::string event;
    readWord(event);
    if (!luaBridgePresent()) scriptError("错误", "找不到ovlua.dll。");
    bool known = false;
    for (const char* e : kEvents) known = known || event == e;
    if (!known) scriptError("登录了没有定义的返回函数。", "错误");
    // "close" is stored as ":close" and calls "OVCALL_close"; the colon keeps events apart from
    // luasub commands in the shared map.
    if (!extSession().luaHooks.emplace(":" + event, "OVCALL_" + event).second)
        scriptErrorf("错误", "luacall重复登录。%s", event.c_str());
    if (event == "tag") textSession().textDisplay.pretextgosubEnabled = true;
    // Kept as a flag so that textHookActive need not search the map for three keys.
    if (event == "tag" || event == "text" || event == "text0") extSession().luaTextHook = true;
}

void cmdLuastr() {
    std::string word;
    readWord(word);
    std::string error;
    // The word gets the same backslash treatment as a file. When the bridge is absent the chunk is
    // not run and error stays empty, so only the script error appears.
    if (!luaBridgePresent() || !runLuaSource(preprocessLuaSource(word.data(), word.size()), "luastr", error)) {
        if (!error.empty()) plat::trace("lua", {"luastr", error});
        scriptError("错误", "从luastr呼叫的Lua剧本内发生错误。");
    }
}

}  // namespace

std::span<const CommandRow> luaCommandRows() {
    constexpr CommandGroup D = CommandGroup::DefineOnly, B = CommandGroup::Both;
    // Static storage keeps the returned span valid after the call.
    static constexpr CommandRow rows[] = {
        {"luasub", D, "Lua", "w", "Defines the command name, run by the Lua function OVCOM_name", cmdLuasub},
        {"luacall", D, "Lua",
         "w:tag/text0/text/animation/close/end/transition/savepoint/save/load/reset",
         "Routes an engine event to the Lua function OVCALL_event", cmdLuacall},
        {"luastr", B, "Lua", "w", "Runs the word as a Lua chunk", cmdLuastr},
    };
    return rows;
}
