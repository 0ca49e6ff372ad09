#include "lua/ScriptChunks.h"

#include "core/MessageTexts.h"
#include "lua/LuaApi.h"

#include <cctype>
#include <cstring>

namespace {

// A chunk that begins with Lua's binary signature, refused by its name.
constexpr MessageId kPrecompiledChunk = 42346;

// The chunk's name as Lua's messages show it: a file or a name as given, a
// chunk named by its own text by its first line.
AnsiString ShownChunkName(const char* chunkName) {
  if (chunkName[0] == '@' || chunkName[0] == '=') return Utf8ToShownAnsi(chunkName + 1);
  std::size_t printable = 0;
  while (printable < 40 && static_cast<unsigned char>(chunkName[printable]) >= ' ') ++printable;
  if (printable == 0) return "[string]";
  const bool cut = chunkName[printable] != '\0';
  return "[string \"" + Utf8ToShownAnsi(std::string(chunkName, printable)) + (cut ? "...\"]" : "\"]");
}

bool Precompiled(const char* text, std::size_t size) { return size > 0 && text[0] == LUA_SIGNATURE[0]; }

int PushPrecompiledRefusal(lua_State* L, const char* chunkName) {
  PushLuaText(L, MessageTextWith(kPrecompiledChunk, {ShownChunkName(chunkName)}));
  return LUA_ERRSYNTAX;
}

// The pieces a reader function gives load, read as Lua's own reader reads
// them; the first one that has bytes says what the chunk is, and one that
// is precompiled (or text, for a mode that takes none) ends the reading
// there, so that nothing of it is parsed.
constexpr int kReservedSlot = 5;
struct TPieces {
  bool TakesText = true;
  bool Judged = false;
  bool Precompiled = false;
  bool TextRefused = false;
};

const char* ReadPiece(lua_State* L, void* data, std::size_t* size) {
  auto* pieces = static_cast<TPieces*>(data);
  *size = 0;
  if (pieces->Precompiled || pieces->TextRefused) return nullptr;
  luaL_checkstack(L, 2, "too many nested functions");
  lua_pushvalue(L, 1);
  lua_call(L, 0, 1);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return nullptr;
  }
  if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
  lua_replace(L, kReservedSlot);
  const char* piece = lua_tolstring(L, kReservedSlot, size);
  if (!pieces->Judged && *size > 0) {
    pieces->Judged = true;
    pieces->Precompiled = Precompiled(piece, *size);
    pieces->TextRefused = !pieces->Precompiled && !pieces->TakesText;
    if (pieces->Precompiled || pieces->TextRefused) {
      *size = 0;
      return nullptr;
    }
  }
  return piece;
}

int Load(lua_State* L) {
  std::size_t length = 0;
  const char* text = lua_tolstring(L, 1, &length);
  const char* mode = luaL_optstring(L, 3, "bt");
  const int env = !lua_isnone(L, 4) ? 4 : 0;
  const bool takesText = std::strchr(mode, 't') != nullptr;
  int status = LUA_OK;
  if (text) {
    const char* chunkName = luaL_optstring(L, 2, text);
    status = !Precompiled(text, length) && !takesText ? PushTextRefusal(L, mode)
                                                      : LoadScriptText(L, text, length, chunkName);
  } else {
    const char* chunkName = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, kReservedSlot);
    TPieces pieces;
    pieces.TakesText = takesText;
    status = lua_load(L, &ReadPiece, &pieces, chunkName, "t");
    if (pieces.Precompiled || pieces.TextRefused) {
      lua_pop(L, 1);
      status = pieces.Precompiled ? PushPrecompiledRefusal(L, chunkName) : PushTextRefusal(L, mode);
    }
  }
  return AnswerLoad(L, status, env);
}

}  // namespace

int PushTextRefusal(lua_State* L, const char* mode) {
  lua_pushfstring(L, "attempt to load a text chunk (mode is '%s')", mode);
  return LUA_ERRSYNTAX;
}

int AnswerLoad(lua_State* L, int status, int env) {
  if (status != LUA_OK) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
  }
  if (env != 0) {
    lua_pushvalue(L, env);
    if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
  }
  return 1;
}

int LoadScriptText(lua_State* L, const char* text, std::size_t size, const char* chunkName) {
  if (Precompiled(text, size)) return PushPrecompiledRefusal(L, chunkName);
  return luaL_loadbufferx(L, text, size, chunkName, "t");
}

bool HoldsPrecompiledChunk(const std::string& bytes) {
  std::size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (at < bytes.size() && bytes[at] == '#') {
    const std::size_t end = bytes.find('\n', at);
    at = end == std::string::npos ? bytes.size() : end + 1;
  }
  return at < bytes.size() && bytes[at] == LUA_SIGNATURE[0];
}

std::string ScriptBodyChunk(const std::string& body) {
  // A first line of '#' (a file that runs by itself starts "#!") is no Lua:
  // Lua's own loadfile passes over it and a UTF-8 mark before it, and so does
  // the body, the line made a comment so that the lines after it keep their
  // numbers. No chunk of Lua can start with '#', so a text typed in the
  // window loses nothing it could have run.
  const std::size_t at = body.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::string chunk = "local Param = ...; ";
  if (at < body.size() && body[at] == '#') chunk += "--";
  chunk.append(body, at, std::string::npos);
  return chunk;
}

bool IsScriptFunctionName(const std::string& name) {
  static const char* const kReserved[] = {"and",   "break", "do",   "else", "elseif", "end",   "false", "for",
                                          "function", "goto", "if",  "in",   "local",  "nil",   "not",   "or",
                                          "repeat", "return", "then", "true", "until",  "while"};
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (const char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_') || static_cast<unsigned char>(c) >= 0x80)
      return false;
  for (const char* word : kReserved)
    if (name == word) return false;
  return true;
}

void InstallScriptLoad(lua_State* L) {
  lua_pushglobaltable(L);
  ReplaceLibraryFunction(L, -1, "load", &LuaGuard<Load>, nullptr);
  lua_pop(L, 1);
}
