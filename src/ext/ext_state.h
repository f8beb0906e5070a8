// The ext layer's records in the engine's lifetime groups.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <orvane/plugin.h>

#include "ext/debug_window.h"
#include "persist/persist_state.h"
#include "platform/lua/lua_vm.h"

// ---------------------------------------------------------------- Lua bridge and plug-ins

// The one Lua state of the bridge, closed with the engine.
struct LuaStateOwner {
    plat::lua::State* L = nullptr;
    LuaStateOwner() = default;
    LuaStateOwner(const LuaStateOwner&) = delete;
    LuaStateOwner& operator=(const LuaStateOwner&) = delete;
    ~LuaStateOwner() { plat::lua::close(L); }
};

constexpr int kSplineCount = 100;
constexpr int kSplinePoints = 32;

struct SplineCurve {
    int32_t count = 0;
    double x[kSplinePoints] = {};
    double y[kSplinePoints] = {};
    double z[kSplinePoints] = {};   // a sixth of the second derivative at each point
};

struct LuaBridge {
    LuaStateOwner state;            // null: the bridge is absent
    bool systemLuaLoaded = false;   // system.lua runs at the first engine reset only
    bool endEventDone = false;      // the end event and the bridge's end ran
    std::set<std::string> required; // OL_require: lower-cased names already loaded
    SplineCurve splines[kSplineCount];
    bool animationOn = false;
    int32_t animationInterval = 15;
    uint32_t animationLast = 0;
};

constexpr int kLayerCount = 32;

// Entries of a layer plug-in.
struct PluginLayer {
    int32_t interval = 0;       // ms; 0: no Timer calls
    uint32_t lastTimer = 0;
    OrvLayerInitializeFn initialize = nullptr;
    OrvLayerFinalizeFn finalize = nullptr;
    OrvLayerTimerFn timer = nullptr;
    OrvLayerDrawFn draw = nullptr;
    OrvLayerMessageFn message = nullptr;
    std::string parameters;
    bool defined = false;
    bool finalized = false;
};

struct ExtProcess : PersistProcess {
    // The debug window (kept through resets while it is open).
    DebugWindow debugWindow;
    LuaBridge lua;
    // Set while exec_dll's plug-in runs: paint messages leave the window alone.
    bool pluginOwnsWindow = false;
    // The picture records handed out by OrvGetDestDC and OrvGetSrcDC.
    OrvSurface destRecord{}, srcRecord{};
};

struct ExtSession : PersistSession {
    // luasub and luacall: key (command name, or ":" + event) -> Lua function name.
    std::map<std::string, std::string> luaHooks;
    // A text, text0 or tag function is registered.
    bool luaTextHook = false;
    // OVOggLoad: the file each channel plays.
    std::map<int32_t, std::string> oggChannels;
    PluginLayer layers[kLayerCount];
    bool layersInitialized = false;
};

struct ExtRun : PersistRun {};

inline ExtProcess& extProcess() { return static_cast<ExtProcess&>(persistProcess()); }
inline ExtSession& extSession() { return static_cast<ExtSession&>(persistSession()); }
inline ExtRun& extRun() { return static_cast<ExtRun&>(persistRun()); }
