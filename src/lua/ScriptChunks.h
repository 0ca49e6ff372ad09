// A script runs as the text it was written in, and only so. Lua 5.3 takes a
// precompiled chunk without checking it: one with an operand changed reads
// and writes wherever that operand points, and a script runs in the
// program's own process, so the program ended by a signal with it. Every
// road that loads code, the script's own (load, loadfile, dofile, require)
// and the program's (a script file, the Lua page, a registered script, a
// report's handler), loads through LoadScriptText.
#pragma once

#include <cstddef>
#include <string>

struct lua_State;

// Loads `size` bytes at `text` as Lua's luaL_loadbufferx does, named
// `chunkName` ("@file", "=name" or the text itself), as text alone: a chunk
// that begins with Lua's binary signature is refused naming it (42346), as a
// chunk that does not load. Lua's status, with the function or the message
// pushed.
int LoadScriptText(lua_State* L, const char* text, std::size_t size, const char* chunkName);
inline int LoadScriptText(lua_State* L, const std::string& text, const std::string& chunkName) {
  return LoadScriptText(L, text.data(), text.size(), chunkName.c_str());
}
// Whether a script file's bytes hold a precompiled chunk where Lua's loader
// of files takes one: at their start, after a byte-order mark or after a
// first line of "#". For a road that gives the file's text to Lua in
// another form (the body of a function), which would otherwise be refused
// only as text that does not parse.
bool HoldsPrecompiledChunk(const std::string& bytes);
// Refuses a text chunk a mode without "t" does not take, as Lua words it:
// the message pushed, LUA_ERRSYNTAX returned.
int PushTextRefusal(lua_State* L, const char* mode);
// The answer of load and loadfile to a load that gave `status`, with the
// function or the message on top: the function, its first upvalue set to the
// value at stack slot `env` when `env` is not 0 (the chunk's environment), or
// nil and the message. The count of values answered.
int AnswerLoad(lua_State* L, int status, int env);
// The chunk a script's body (a file, the Lua page's text, a registered
// script) runs as: the body alone as one chunk, which is the run's function
// itself, its one parameter the local `Param`, its lines where they were.
// Nothing the body holds closes that function early, as an `end` did that
// closed a function text the body was pasted into: whatever it holds runs
// where the run runs, or does not load.
std::string ScriptBodyChunk(const std::string& body);
// Whether `name` can be the global a script's function is named by (a Lua
// name, no reserved word).
bool IsScriptFunctionName(const std::string& name);
// Puts the program's load in the place of Lua's in `L`: the same arguments
// and answers, a string or a reader function's pieces loaded as text alone.
void InstallScriptLoad(lua_State* L);
