#include "lua/ScriptPaths.h"

#include "lua/LuaApi.h"
#include "sys/Encoding.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The library's function, then which of its arguments name files (bit i for
// argument i + 1): an argument that is no string (a file handle, nothing for
// the standard input) is passed on as it is.
int JudgedCall(lua_State* L) {
  const lua_Integer paths = lua_tointeger(L, lua_upvalueindex(2));
  const int given = lua_gettop(L);
  for (int i = 1; i <= given; ++i) {
    if ((paths & (lua_Integer{1} << (i - 1))) == 0 || lua_type(L, i) != LUA_TSTRING) continue;
    const TUserPath path = LuaPath(L, i, true);
    lua_pushlstring(L, path.OsPath().data(), path.OsPath().size());
    lua_replace(L, i);
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, given, LUA_MULTRET);
  return lua_gettop(L);
}

// Lua's own searcher of modules by package.path, in the place it holds:
// each file it would try is judged as io.open judges its path, so that
// require reaches the file a script's path names by the same rules (a
// backslash a separator unless a name on the disk holds it, a link or a
// folder another user may change refused), never past them. Lua's C
// searchers load nothing: this Lua is built without dynamic libraries.
// The first readable file of package.path's templates for `module` (dots
// as separators), the path as its template gave it in `given`; false with
// the files tried in `tried`, as Lua lists them.
bool FindModuleFile(lua_State* L, const std::string& module, TUserPath& found, std::string& given,
                    std::string& tried) {
  lua_getglobal(L, "package");
  if (!lua_istable(L, -1) || lua_getfield(L, -1, "path") != LUA_TSTRING) luaL_error(L, "'package.path' must be a string");
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  const std::string templates(text, length);
  lua_pop(L, 2);
  std::string named = module;
  for (char& c : named)
    if (c == '.') c = '/';
  for (std::size_t from = 0; from <= templates.size();) {
    std::size_t end = templates.find(';', from);
    if (end == std::string::npos) end = templates.size();
    std::string candidate = templates.substr(from, end - from);
    from = end + 1;
    if (candidate.empty()) continue;
    for (std::size_t at = candidate.find('?'); at != std::string::npos; at = candidate.find('?', at + named.size()))
      candidate.replace(at, 1, named);
    lua_pushlstring(L, candidate.data(), candidate.size());
    TUserPath path = LuaPath(L, -1, true);
    lua_pop(L, 1);
    const std::string osPath = path.OsPath();
    if (std::FILE* file = std::fopen(osPath.c_str(), "r")) {
      std::fclose(file);
      found = std::move(path);
      given = std::move(candidate);
      return true;
    }
    tried += "\n\tno file '" + candidate + "'";
  }
  return false;
}

int LuaModuleSearcher(lua_State* L) {
  const std::string name = luaL_checkstring(L, 1);
  TUserPath path;
  std::string given, tried;
  if (!FindModuleFile(L, name, path, given, tried)) {
    lua_pushlstring(L, tried.data(), tried.size());
    return 1;
  }
  if (luaL_loadfilex(L, path.OsPath().c_str(), nullptr) != LUA_OK)
    return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name.c_str(), given.c_str(),
                      lua_tostring(L, -1));
  lua_pushlstring(L, given.data(), given.size());
  return 2;
}

void JudgeModuleSearcher(lua_State* L) {
  const int top = lua_gettop(L);
  if (lua_getglobal(L, "package") == LUA_TTABLE && lua_getfield(L, -1, "searchers") == LUA_TTABLE) {
    lua_pushcfunction(L, &LuaModuleSearcher);
    lua_rawseti(L, -2, 2);
  }
  lua_settop(L, top);
}

// package.searchpath tries the files of its templates as require does: each
// is judged before Lua's own looks for it, so that a name every other road
// refuses (a letter the texts cannot hold, bytes that are no UTF-8, a blank
// at a name's end) is refused here too, by name.
int JudgedSearchPath(lua_State* L) {
  const std::string name = luaL_checkstring(L, 1);
  const std::string templates = luaL_checkstring(L, 2);
  const std::string sep = luaL_optstring(L, 3, ".");
  const std::string rep = luaL_optstring(L, 4, LUA_DIRSEP);
  std::string named = name;
  if (!sep.empty())
    for (std::size_t at = named.find(sep); at != std::string::npos; at = named.find(sep, at + rep.size()))
      named.replace(at, sep.size(), rep);
  for (std::size_t from = 0; from <= templates.size();) {
    std::size_t end = templates.find(';', from);
    if (end == std::string::npos) end = templates.size();
    std::string candidate = templates.substr(from, end - from);
    from = end + 1;
    if (candidate.empty()) continue;
    for (std::size_t at = candidate.find('?'); at != std::string::npos; at = candidate.find('?', at + named.size()))
      candidate.replace(at, 1, named);
    lua_pushlstring(L, candidate.data(), candidate.size());
    LuaPath(L, -1, true);
    lua_pop(L, 1);
  }
  const int given = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, given, LUA_MULTRET);
  return lua_gettop(L);
}

void JudgeSearchPath(lua_State* L) {
  const int top = lua_gettop(L);
  if (lua_getglobal(L, "package") == LUA_TTABLE && lua_getfield(L, -1, "searchpath") == LUA_TFUNCTION) {
    lua_pushcclosure(L, &JudgedSearchPath, 1);
    lua_setfield(L, -2, "searchpath");
  }
  lua_settop(L, top);
}

void Judge(lua_State* L, const char* table, const char* name, lua_Integer paths) {
  if (table) {
    if (lua_getglobal(L, table) != LUA_TTABLE) {
      lua_pop(L, 1);
      return;
    }
    lua_getfield(L, -1, name);
  } else {
    lua_pushglobaltable(L);
    lua_getfield(L, -1, name);
  }
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 2);
    return;
  }
  lua_pushinteger(L, paths);
  lua_pushcclosure(L, &JudgedCall, 2);
  lua_setfield(L, -2, name);
  lua_pop(L, 1);
}

}  // namespace

TUserPath LuaPath(lua_State* L, int index, bool followed) {
  size_t length = 0;
  const char* s = lua_tolstring(L, index, &length);
  const std::string given = s ? std::string(s, length) : std::string();
  const TUserPath path = followed ? TUserPath::OfUtf8Followed(given) : TUserPath::OfUtf8(given);
  if (path.Named()) return path;
  // The text is shown as the script wrote it: letters the program's texts
  // cannot hold stay themselves in the script's error.
  luaL_where(L, 1);
  const std::string said = AnsiToShownUtf8(path.Said());
  lua_pushlstring(L, said.data(), said.size());
  lua_concat(L, 2);
  lua_error(L);
  std::abort();  // lua_error unwinds (the library is C++)
}

AnsiString LuaPathText(lua_State* L, int index) {
  if (lua_isnoneornil(L, index) || (lua_type(L, index) == LUA_TSTRING && lua_rawlen(L, index) == 0)) return AnsiString();
  LuaPath(L, index);
  return LuaText(L, index);
}

void InstallScriptPathFunctions(lua_State* L) {
  Judge(L, "io", "open", 1);
  Judge(L, "io", "lines", 1);
  Judge(L, "io", "input", 1);
  Judge(L, "io", "output", 1);
  Judge(L, "os", "remove", 1);
  Judge(L, "os", "rename", 3);
  Judge(L, nullptr, "dofile", 1);
  Judge(L, nullptr, "loadfile", 1);
  JudgeModuleSearcher(L);
  JudgeSearchPath(L);
}
