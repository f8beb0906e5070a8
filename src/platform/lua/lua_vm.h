// The Lua language (LuaJIT) behind the engine's Lua bridge: one state, chunks
// run from memory, global functions called with arguments, native functions
// made callable from Lua, and the stack operations those need.
//
// Native functions report argument errors by throwing LuaError; any other
// exception thrown by a native function (the engine's end, a time limit) is
// carried past the Lua frames and rethrown by the protected call that
// started them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct lua_State;

namespace plat::lua {

using State = lua_State;
using Native = int (*)(State*);

// Thrown by a native function: becomes a Lua error with this message.
struct LuaError {
    std::string message;
};

// A new state with the standard libraries; null when memory is short.
State* open();
void close(State* L);

// Compiles `size` bytes of Lua source (never precompiled chunks) and runs
// them. False with the Lua error text in `error`.
bool runChunk(State* L, const char* bytes, size_t size, const std::string& chunkName, std::string& error);
// Calls the function and `args` values pushed above it, leaving `results`
// values. False with the error text in `error` (stack as before the
// function was pushed).
bool protectedCall(State* L, int args, int results, std::string& error);
// Makes `fn` callable from Lua as the global `name`.
void registerFunction(State* L, const std::string& name, Native fn);

// Stack, with the usual meaning of the Lua C API.
int getTop(State* L);
void setTop(State* L, int top);
void pop(State* L, int n);
void getGlobal(State* L, const std::string& name);
bool isNumber(State* L, int index);
bool isString(State* L, int index);
bool isBoolean(State* L, int index);
bool isTable(State* L, int index);
bool isNil(State* L, int index);   // a nil or a missing argument
double toNumber(State* L, int index);
int64_t toInteger(State* L, int index);
std::string toString(State* L, int index);
bool toBoolean(State* L, int index);
// Pushes t[key] of the table at `index` (an integer key).
void getIndexed(State* L, int index, int key);
void pushNumber(State* L, double v);
void pushInteger(State* L, int64_t v);
void pushString(State* L, const std::string& s);
void pushBoolean(State* L, bool b);
void pushNil(State* L);

}  // namespace plat::lua
