/*
 * Wraps a Lua state so that C++ exceptions and Lua errors can cross each other. Native functions
 * run inside a trampoline that turns whatever they throw into a Lua error, since C++ exceptions
 * are not let through Lua frames. An exception other than LuaError is parked in one shared
 * variable, and the wrapped pcall, xpcall and coroutine.resume raise again while it is set.
 * protectedCall then unwinds the stack and rethrows it to its C++ caller.
 */
#include "platform/lua/lua_vm.h"

#include <exception>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace plat::lua {
namespace {

// An exception thrown by a native function, waiting for the protected call
// below it to rethrow it.
std::exception_ptr pendingException;

int trampoline(State* L) {
    auto fn = reinterpret_cast<Native>(lua_touserdata(L, lua_upvalueindex(1)));
    {
        // The inner block ends the string's life before lua_error, which does not return and could
        // skip its destructor.
        std::string message;
        try {
            return fn(L);
        } catch (const LuaError& e) {
            luaL_where(L, 1);
            message = lua_tostring(L, -1) + e.message;
            lua_pop(L, 1);
        } catch (...) {
            pendingException = std::current_exception();
            message = "engine ended";
        }
        lua_pushlstring(L, message.data(), message.size());
    }
    return lua_error(L);
}

std::string errorText(State* L) {
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string text = s ? std::string(s, n) : std::string("(error object is not a string)");
    lua_pop(L, 1);
    return text;
}

// After a failed protected call: an engine exception carried past Lua goes on.
void rethrowPending() {
    if (!pendingException) return;
    std::exception_ptr e = pendingException;
    pendingException = nullptr;
    std::rethrow_exception(e);
}

// pcall, xpcall and coroutine.resume as Lua has them, except that they do not
// swallow an engine exception carried past Lua: it goes on as a Lua error.
int guarded(State* L) {
    // Puts the original function below its arguments: for pcall(f, 5) the stack becomes pcall, f,
    // 5, so the top is 3 and 2 arguments are passed.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    if (pendingException) {
        lua_pushliteral(L, "engine ended");
        return lua_error(L);
    }
    return lua_gettop(L);
}

void guard(State* L, const char* table, const char* name) {
    if (table) {
        lua_getglobal(L, table);
        lua_getfield(L, -1, name);
    } else {
        lua_getglobal(L, name);
    }
    lua_pushcclosure(L, guarded, 1);
    if (table) {
        lua_setfield(L, -2, name);
        lua_pop(L, 1);
    } else {
        lua_setglobal(L, name);
    }
}

}  // namespace

State* open() {
    State* L = luaL_newstate();
    if (!L) return nullptr;
    luaL_openlibs(L);
    // The libraries must be open by now, because guard wraps the functions it finds there.
    guard(L, nullptr, "pcall");
    guard(L, nullptr, "xpcall");
    guard(L, "coroutine", "resume");
    return L;
}

void close(State* L) {
    if (L) lua_close(L);
}

bool runChunk(State* L, const char* bytes, size_t size, const std::string& chunkName, std::string& error) {
    int top = lua_gettop(L);
    std::string name = "@" + chunkName;
    // Mode "t" rejects precompiled chunks, and the "@" makes Lua report the name as a file name in
    // messages.
    if (luaL_loadbufferx(L, bytes, size, name.c_str(), "t") != 0) {
        error = errorText(L);
        lua_settop(L, top);
        return false;
    }
    if (!protectedCall(L, 0, 0, error)) return false;
    lua_settop(L, top);
    return true;
}

bool protectedCall(State* L, int args, int results, std::string& error) {
    // The height below the function: with 5 values on the stack and 2 arguments, the function is
    // at 3 and base is 2.
    int base = lua_gettop(L) - args - 1;
    // Even a call that returned normally counts as failed while an exception is parked; with no
    // results there is then no message to pop, so one is pushed.
    if (lua_pcall(L, args, results, 0) == 0 && !pendingException) return true;
    if (lua_gettop(L) <= base) lua_pushliteral(L, "engine ended");
    error = errorText(L);
    // Restored before rethrowPending, which may leave by throwing instead of returning false.
    lua_settop(L, base);
    rethrowPending();
    return false;
}

void registerFunction(State* L, const std::string& name, Native fn) {
    lua_pushlightuserdata(L, reinterpret_cast<void*>(fn));
    lua_pushcclosure(L, trampoline, 1);
    lua_setglobal(L, name.c_str());
}

int getTop(State* L) { return lua_gettop(L); }
void setTop(State* L, int top) { lua_settop(L, top); }
void pop(State* L, int n) { lua_pop(L, n); }
void getGlobal(State* L, const std::string& name) { lua_getglobal(L, name.c_str()); }
bool isNumber(State* L, int index) { return lua_isnumber(L, index) != 0; }
bool isString(State* L, int index) { return lua_isstring(L, index) != 0; }
bool isBoolean(State* L, int index) { return lua_isboolean(L, index); }
bool isTable(State* L, int index) { return lua_istable(L, index); }
bool isNil(State* L, int index) { return lua_isnoneornil(L, index); }
double toNumber(State* L, int index) { return lua_tonumber(L, index); }
// Goes through a double, so fractions are cut toward zero (2.7 gives 2).
int64_t toInteger(State* L, int index) { return static_cast<int64_t>(lua_tonumber(L, index)); }
std::string toString(State* L, int index) {
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);
    return s ? std::string(s, n) : std::string();
}
bool toBoolean(State* L, int index) { return lua_toboolean(L, index) != 0; }
void getIndexed(State* L, int index, int key) {
    lua_pushinteger(L, key);
    // The pushed key shifts relative indices by one: a table at -1 is now at -2.
    lua_gettable(L, index < 0 ? index - 1 : index);
}
void pushNumber(State* L, double v) { lua_pushnumber(L, v); }
void pushInteger(State* L, int64_t v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
void pushString(State* L, const std::string& s) { lua_pushlstring(L, s.data(), s.size()); }
void pushBoolean(State* L, bool b) { lua_pushboolean(L, b); }
void pushNil(State* L) { lua_pushnil(L); }

}  // namespace plat::lua
