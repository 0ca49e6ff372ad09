// The Lua 5.3 C interface as the host uses it. The library is compiled as
// C++ (cmake/Lua53.cmake), so its headers are included without extern "C"
// and a Lua error is a C++ exception that unwinds the host's frames.
#pragma once

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include "sys/Encoding.h"
#include "sys/WinTypes.h"

#include <atomic>
#include <exception>

// Reports an exception that left a host function: stores the panic text in
// the state's script thread and raises the panic marker as a Lua error, so
// the protected call of the run ends as a run-time error.
[[noreturn]] void RaiseHostPanic(lua_State* L, const char* what, const char* function);
// Ends the running script where it stands, as its last line would: the run
// reports nothing (a pcall in the script may still catch it).
[[noreturn]] void EndScriptRun(lua_State* L);
// Whether the calling thread is a script thread the program went on without
// (TScriptThreadList::Abandon): none of the host's functions runs for it any
// more, as what they reach may be going away beneath it.
bool ScriptRunAbandoned();

// Every C function the host registers goes through this wrapper: an exception
// of the host (not Lua's own error, which the library throws as a pointer)
// must not cross the library's protected call, which would swallow it with a
// meaningless status.
template <lua_CFunction F>
int LuaGuard(lua_State* L) {
  if (ScriptRunAbandoned()) EndScriptRun(L);
  try {
    return F(L);
  } catch (void*) {
    throw;  // the library's own error unwinding
  } catch (const std::exception& e) {
    RaiseHostPanic(L, ExceptionText(e).c_str(), nullptr);
  } catch (...) {
    RaiseHostPanic(L, nullptr, nullptr);
  }
}

// Lua's strings are UTF-8, the program's texts Windows-1252: every text
// crosses here, and only here, in either direction.
//
// The text of a value as lua_tolstring gives it, from UTF-8 (bytes that are
// not UTF-8 are taken as 1252 as they stand), or `fallback` for a value that
// has none; never converts the slot of a missing argument.
AnsiString LuaText(lua_State* L, int index, const char* fallback = "");
// The same with letters the program's 8-bit texts cannot hold kept as
// their marks (sys/Encoding.h), for a text the program shows and gives back
// (a user panel's captions and items), which "?" would change.
AnsiString LuaKeptText(lua_State* L, int index, const char* fallback = "");
// The same for a line a person reads (what a script prints, its error):
// letters the program's texts cannot hold are kept as the script wrote them
// (Utf8ToShownAnsi), never "?", and a byte that is no UTF-8 is shown as such.
AnsiString LuaShownText(lua_State* L, int index, const char* fallback = "");
// Whether the value is a text LuaText cannot give as the script wrote it:
// UTF-8 with letters the program's texts cannot hold (they become "?"), or
// bytes that are no UTF-8, which LuaText reads as 1252 and so as the same
// text as UTF-8's spelling of those letters. A command's text, as an
// argument, is refused so.
bool LuaTextUnheld(lua_State* L, int index);
// Pushes a text of the program as a Lua string (UTF-8).
void PushLuaText(lua_State* L, const AnsiString& text);
// A chunk of the program's (a script's text as it holds it) in the form Lua
// loads it.
std::string LuaChunk(const AnsiString& text);
// luaL_error with a text of the program: the position, then the text.
[[noreturn]] void RaiseLuaError(lua_State* L, const AnsiString& text);

// Lua's own function of one of its libraries, kept for the program's
// function that takes its place and calls it in place for the calls it
// leaves to Lua: the same pointer in every state (the library is linked into
// the program), so that no value a script reaches (an upvalue, the
// registry, a frame of the stack) holds it.
class TLuaOwnFunction {
 public:
  int Call(lua_State* L) const {
    const lua_CFunction f = f_.load();
    if (!f) return luaL_error(L, "library not opened");
    return f(L);
  }
  void Keep(lua_CFunction f) { f_.store(f); }

 private:
  std::atomic<lua_CFunction> f_{nullptr};
};

// Puts `ours` at the field `name` of the table at `table` (a negative index
// counts before the call), keeping what stood there in `own` when given and
// it is Lua's.
inline void ReplaceLibraryFunction(lua_State* L, int table, const char* name, lua_CFunction ours,
                                   TLuaOwnFunction* own) {
  table = lua_absindex(L, table);
  if (own) {
    lua_getfield(L, table, name);
    const lua_CFunction was = lua_tocfunction(L, -1);
    if (was && was != ours) own->Keep(was);
    lua_pop(L, 1);
  }
  lua_pushcfunction(L, ours);
  lua_setfield(L, table, name);
}
