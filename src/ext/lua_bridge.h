// The Lua bridge: one Lua state through which Lua code extends the engine.
// system.lua runs at the first engine reset; luasub commands and luacall
// events call Lua functions; Lua calls the engine through the OV functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/services.h"
#include "platform/lua/lua_vm.h"
#include "script/command_row.h"

// The bridge is present when the game folder holds ovlua.dll, dll\ovlua.dll or
// system.lua. Opens the state and registers the engine's functions; once per
// process (inside the one-time initialisation).
void startLuaBridge();
// Opens the bridge whatever the folder holds (tests, tools).
void openLuaBridge();
bool luaBridgePresent();
plat::lua::State* luaState();

// The engine's functions callable from Lua, in registration order.
struct LuaFunctionRow {
    const char* name;
    plat::lua::Native fn;
};
std::span<const LuaFunctionRow> luaFunctionRows();

// Loading Lua source: carriage returns dropped; inside a double-quoted string
// a double-byte character is copied whole, and a '\' as its second byte is
// doubled, so that it is never taken as an escape.
std::string preprocessLuaSource(const char* bytes, size_t size);
// Runs preprocessed source; false with the Lua error text.
bool runLuaSource(const std::string& source, const std::string& chunkName, std::string& error);
// Loads a Lua file from the folder or the archives, preprocessed, and runs it.
// A file found nowhere is ignored (true); a failing chunk ends the engine.
void runLuaFile(const std::string& name);

// The function registered for a hook key (a command name, or ":" + event);
// empty when none is or the bridge is absent.
std::string findHook(const std::string& key);

// Ends the engine at once after a failed Lua chunk or command: the error
// text goes to stderr and the trace, the exit status is 255.
[[noreturn]] void luaFailure(const std::string& what, const std::string& error);

// Calls a global Lua function with no arguments and `results` results left
// on the stack; false with the error text.
bool callLua(const std::string& function, int results, std::string& error);
// The same with one string argument (no results).
bool callLuaWithString(const std::string& function, const std::string& argument, std::string& error);
bool callLuaWithInteger(const std::string& function, int64_t argument, std::string& error);

// One animation step at `now`: the Lua animation function at its interval.
void luaAnimationStep(uint32_t now);

// Runs one script command handed in from outside (OVExec, OrvExecWord).
void execWord(const std::string& text);
// OrvSystemCall / OVSystemCall.
void systemCall(const std::string& text);
// The key code an OrvGetKey / OVGetKey name stands for (0: none).
int keyCodeForName(const std::string& name);
// Whether that key is down while the window is in front.
bool keyNameDown(const std::string& name);

// Refreshes the whole screen and the text window.
void refreshWholeScreen();
// Shows what the sprite functions changed.
void showPendingChanges();

// text0 / text: a text line of the script taken by its Lua function. True when
// a function took it (the cursor ends at the line end, as after a display).
bool luaTextLine();
// A literal text line ('>') taken by the text function; true when it took it.
bool luaLiteralLine();

// The engine's events for the parts below (installed by the engine).
class LuaScriptHooks : public ScriptHooks {
public:
    void animation() override;
    bool animationActive() override;
    bool savepointEvent() override;
    bool saveEvent(int32_t slot) override;
    bool loadEvent(int32_t slot) override;
    bool hasEvent(const char* event) override;
    bool textHookActive() override;
    bool textEvent(const char* event, const std::string& text) override;
    bool luaCommand(const std::string& name) override;
    void runStarted() override;
    int closeEvent() override;
    void windowDestroyed() override;
    void finalizeLayers() override;
};

// luasub, luacall, luastr.
std::span<const CommandRow> luaCommandRows();
