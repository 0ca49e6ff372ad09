// Lua's debug library as a script of the program has it: what looks at the
// script's own code and stack stays; what would reach the program's own
// values is not offered. The program's functions keep their state in their
// upvalues (a script thread, a device client), its registry holds the
// script thread and the openers' default files, and its objects are
// userdata whose metatables say what their bytes are: a script that read or
// replaced one of those took Lua's own unjudged openers, or had the program
// take its value for the program's (a segmentation fault at the next call).
// The same holds of the frames of the program's functions on the stack (a
// finalizer may run inside one): their slots are its working values, and
// the function of such a frame may be one no table gives a script.
// And the program stops a script by its own hook, which debug.sethook would
// take away: such a script ran on after the program was told to end.
#pragma once

#include "lua/ScriptReach.h"

#include <vector>

struct lua_State;

// Puts the judged functions in the places of the debug library's in `L`.
void InstallScriptDebugFunctions(lua_State* L);
// The debug library's functions by the names a script calls them.
std::vector<TScriptFunction> ScriptDebugFunctions();
