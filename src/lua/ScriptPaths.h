// The paths a script names to Lua's own library take the road a command's
// path takes (TUserPath): a backslash that is part of a name on the disk, a
// letter the program's texts cannot hold or an empty path is the script's
// error naming it, never another file opened in its place; so is, for Lua's
// own openers, which follow links, a folder or link another user may change.
#pragma once

#include "core/UserPath.h"
#include "lua/ScriptReach.h"

#include <vector>

struct lua_State;

// The string at `index` as a path, judged (`followed`: for an opener that
// follows links, TUserPath::OfUtf8Followed); a refusal is raised as the
// script's error, its text naming the path as the script wrote it.
TUserPath LuaPath(lua_State* L, int index, bool followed = false);
// A path a function may also be given empty (a dialog's first folder, a
// program's working folder), or one it hands on as written (a program the
// system looks up, a name a dialog proposes): "" for nothing or an empty
// string, else the text as the script wrote it once LuaPath has judged it,
// so that no name reaches a file but by the judgement.
AnsiString LuaPathText(lua_State* L, int index);
// Puts the program's own openers in `L` in the places of io.open, io.lines,
// io.input, io.output, io.tmpfile, os.remove, os.rename, os.tmpname,
// dofile, loadfile and package.searchpath: each takes the path so judged
// and reaches the file once, through the folder it was walked to, by
// OpenNamedFile and its kin (no link another user may have put there
// followed, no FIFO waited on, no other user's file written over), and
// answers as Lua's own does; a refusal is the script's error naming the
// file (loadfile's answer: nil and that message). require finds a module of
// package.path by the files so judged and runs only one that is the user's
// or root's alone (ReadOwnCodeFile); code from a file is loaded as text
// alone (LoadScriptText).
void InstallScriptPathFunctions(lua_State* L);
// Those functions by the names a script calls them, with what they reach.
std::vector<TScriptFunction> ScriptPathFunctions();
