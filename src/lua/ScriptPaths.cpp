#include "lua/ScriptPaths.h"

#include "core/WriteFailures.h"
#include "lua/LuaApi.h"
#include "lua/ScriptChunks.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/OpenFilesReserve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The file a script's opener is refused, as the script's error.
constexpr MessageId kFileNotOpened = 39520;
// The same for a removal or a rename.
constexpr MessageId kFileNotChanged = 42330;
// A module require found and does not run.
constexpr MessageId kModuleNotRun = 42333;
// A file dofile or loadfile is named and does not load.
constexpr MessageId kCodeNotLoaded = 42335;
constexpr MessageId kLinkNotFollowed = 39560;

// The reasons an opener's judgement gives, where the system's own would name
// another file or none: those are the script's error, not a failure it is
// answered as Lua answers a missing file.
bool IsJudgement(int error) {
  return error == ELOOP || error == kOthersMayChangeError || error == kNotRegularFileError ||
         error == kNotOwnFileError || error == kSeveralNamesError || error == kSharedFolderError;
}

AnsiString JudgementText(int error) { return error == ELOOP ? GetMessageText(kLinkNotFollowed) : OsErrorText(error); }

[[noreturn]] void RaiseRefused(lua_State* L, MessageId message, const AnsiString& named, int error) {
  RaiseLuaError(L, MessageTextWith(message, {named, JudgementText(error)}));
}

// The refusal of a path the path rule does not take, at the script's
// position. The text is shown as the script wrote it: letters the program's
// texts cannot hold stay themselves in the script's error.
void PushPathRefusal(lua_State* L, const TUserPath& path) {
  luaL_where(L, 1);
  const std::string said = AnsiToShownUtf8(path.Said());
  lua_pushlstring(L, said.data(), said.size());
  lua_concat(L, 2);
}

// A path argument: a string, or a number as Lua's own library takes one.
bool NamesFile(lua_State* L, int index) { return lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER; }

// What a file and the folders on its way take at most at once.
constexpr int kFileDescriptors = 3;

// Lua's answer to a failed open (nil, the message, the number), in words
// for a table with no descriptor left: the limit and the road, where the
// C library's text would say neither.
int FileFailure(lua_State* L, const char* filename, const char* road) {
  const int error = errno;
  if (!IsDescriptorShortage(error)) return luaL_fileresult(L, 0, filename);
  return PushDescriptorFailure(L, filename, error, road);
}

// The reason a raised error gives for a failed open.
AnsiString FailureReason(int error, const char* road) {
  return IsDescriptorShortage(error) ? ScriptDescriptorText(error, road) : AnsiString(std::strerror(error));
}

// ---- the files Lua's io library opens ----

int CloseOpenedFile(lua_State* L) {
  auto* stream = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
  return luaL_fileresult(L, std::fclose(stream->f) == 0, nullptr);
}

// A file handle of Lua's io library on a descriptor of ours.
luaL_Stream* PushFileHandle(lua_State* L, int fd, const char* mode) {
  auto* stream = static_cast<luaL_Stream*>(lua_newuserdata(L, sizeof(luaL_Stream)));
  stream->f = nullptr;
  stream->closef = nullptr;
  luaL_setmetatable(L, LUA_FILEHANDLE);
  stream->f = ::fdopen(fd, mode);
  if (!stream->f) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  stream->closef = &CloseOpenedFile;
  return stream;
}

// The open(2) flags of a mode of Lua's io.open ("r", "w+b", ...); false for
// one Lua refuses.
bool ModeFlags(const char* mode, int& flags) {
  const char kind = mode[0];
  if (kind != 'r' && kind != 'w' && kind != 'a') return false;
  const char* rest = mode + 1;
  const bool update = *rest == '+';
  if (update) ++rest;
  if (std::strspn(rest, "b") != std::strlen(rest)) return false;
  const int access = update ? O_RDWR : kind == 'r' ? O_RDONLY : O_WRONLY;
  flags = access | (kind == 'w' ? O_CREAT | O_TRUNC : kind == 'a' ? O_CREAT | O_APPEND : 0);
  return true;
}

// The file named at `index` opened as the mode says, pushed as a handle;
// false on a failure of the system's, errno saying why. A refusal of the
// judgement is raised naming the file.
bool PushOpenedFile(lua_State* L, int index, const char* mode, int flags) {
  const TUserPath path = LuaPath(L, index, true);
  if (!ScriptDescriptorsLeft(kFileDescriptors)) return false;
  const int fd = OpenNamedFile(path.OsPath(), flags);
  if (fd < 0) {
    if (IsJudgement(errno)) RaiseRefused(L, kFileNotOpened, path.Path(), errno);
    return false;
  }
  return PushFileHandle(L, fd, mode) != nullptr;
}

int IoOpen(lua_State* L) {
  const char* filename = luaL_checkstring(L, 1);
  const char* mode = luaL_optstring(L, 2, "r");
  int flags = 0;
  luaL_argcheck(L, ModeFlags(mode, flags), 2, "invalid mode");
  if (!PushOpenedFile(L, 1, mode, flags)) return FileFailure(L, filename, "io.open");
  return 1;
}

// Lua's own, for the calls that name no file (the standard input, the
// default files).
enum TOriginal { kLines, kInput, kOutput, kOriginals };
TLuaOwnFunction gOriginals[kOriginals];

int Original(lua_State* L, TOriginal which) { return gOriginals[which].Call(L); }

// The file named at 1 opened for io.lines, io.input or io.output, in its
// place; Lua's words when the system refuses it.
void OpenInPlace(lua_State* L, const char* mode, int flags, const char* road) {
  const char* filename = lua_tostring(L, 1);
  if (!PushOpenedFile(L, 1, mode, flags)) {
    const AnsiString reason = FailureReason(errno, road);
    lua_pushfstring(L, "cannot open file '%s' (", filename);
    PushLuaText(L, reason);
    lua_pushliteral(L, ")");
    lua_concat(L, 3);
    luaL_where(L, 1);
    lua_insert(L, -2);
    lua_concat(L, 2);
    lua_error(L);
  }
  lua_replace(L, 1);
}

// The lines of a file io.lines opened, which is closed at their end as
// Lua's own closes it; the file is the first upvalue, the file's own lines
// the second.
int ClosingLines(lua_State* L) {
  lua_settop(L, 0);
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_call(L, 0, LUA_MULTRET);
  if (lua_gettop(L) > 0 && lua_toboolean(L, 1)) return lua_gettop(L);
  lua_settop(L, 0);
  lua_getfield(L, lua_upvalueindex(1), "close");
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_call(L, 1, 0);
  return 0;
}

int IoLines(lua_State* L) {
  if (!NamesFile(L, 1)) return Original(L, kLines);
  OpenInPlace(L, "r", O_RDONLY, "io.lines");
  const int formats = lua_gettop(L) - 1;
  lua_getfield(L, 1, "lines");
  lua_insert(L, 1);
  lua_pushvalue(L, 2);
  lua_insert(L, 1);  // the file, kept for its close
  lua_call(L, formats + 1, 1);
  lua_pushcclosure(L, &LuaGuard<ClosingLines>, 2);
  return 1;
}

int IoInput(lua_State* L) {
  if (NamesFile(L, 1)) OpenInPlace(L, "r", O_RDONLY, "io.input");
  return Original(L, kInput);
}

int IoOutput(lua_State* L) {
  if (NamesFile(L, 1)) OpenInPlace(L, "w", O_WRONLY | O_CREAT | O_TRUNC, "io.output");
  return Original(L, kOutput);
}

// ---- removals and renames ----

int OsRemove(lua_State* L) {
  const char* filename = luaL_checkstring(L, 1);
  const TUserPath path = LuaPath(L, 1, true);
  if (!ScriptDescriptorsLeft(kFileDescriptors)) return FileFailure(L, filename, "os.remove");
  const bool removed = RemoveNamedFile(path.OsPath());
  if (!removed && IsJudgement(errno)) RaiseRefused(L, kFileNotChanged, path.Path(), errno);
  if (!removed) return FileFailure(L, filename, "os.remove");
  return luaL_fileresult(L, removed, filename);
}

int OsRename(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  const TUserPath from = LuaPath(L, 1, true), to = LuaPath(L, 2, true);
  // Both names' folders are held at once.
  if (!ScriptDescriptorsLeft(2 * kFileDescriptors)) return FileFailure(L, nullptr, "os.rename");
  bool atTarget = false;
  const bool renamed = RenameNamedFile(from.OsPath(), to.OsPath(), &atTarget);
  if (!renamed && IsJudgement(errno)) RaiseRefused(L, kFileNotChanged, (atTarget ? to : from).Path(), errno);
  if (!renamed) return FileFailure(L, nullptr, "os.rename");
  return luaL_fileresult(L, renamed, nullptr);
}

// ---- code from files ----

// Loads a file's bytes as luaL_loadfilex loads the file, as text alone
// (LoadScriptText): a byte-order mark and a first line of "#" left out, the
// line numbers kept; a precompiled chunk after them is refused by name too.
int LoadChunk(lua_State* L, const std::string& bytes, const std::string& chunkName) {
  std::size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::string chunk;
  if (at < bytes.size() && bytes[at] == '#') {
    const std::size_t end = bytes.find('\n', at);
    at = end == std::string::npos ? bytes.size() : end + 1;
    if (at < bytes.size() && bytes[at] == LUA_SIGNATURE[0])
      return LoadScriptText(L, bytes.data() + at, bytes.size() - at, chunkName.c_str());
    chunk = "\n";
  }
  chunk.append(bytes, at, std::string::npos);
  return LoadScriptText(L, chunk, chunkName);
}

// Why the file at `path` is not loaded as code: the judgement's refusal
// naming it, "" for a file that is code of the user's (its bytes then in
// `bytes`) or one the system does not give (`failure`, `error`).
AnsiString CodeFileRefusal(const TUserPath& path, std::string& bytes, TInputFailure& failure, int& error) {
  failure = ReadOwnCodeFile(path.OsPath(), bytes, error, kScriptFileLimit);
  if (failure == TInputFailure::Unreadable && IsJudgement(error))
    return MessageTextWith(kCodeNotLoaded, {path.Path(), JudgementText(error)});
  if (failure == TInputFailure::NotRegular)
    return MessageTextWith(kCodeNotLoaded, {path.Path(), JudgementText(kNotRegularFileError)});
  return AnsiString();
}

// The file named at 1 loaded as a chunk of code, or the message why not
// pushed (LUA_ERRFILE, Lua's words for a file the system does not give).
// Code runs as the user: only a file of the user's or root's that nobody
// else may write, in a folder nobody else may write into, as a module; a
// refusal of that judgement, or of the path, is the message too, with the
// script's position as a raised error has it.
int LoadNamedFile(lua_State* L, const char* road) {
  const std::string given = lua_tostring(L, 1);
  size_t length = 0;
  const char* s = lua_tolstring(L, 1, &length);
  const TUserPath path = TUserPath::OfUtf8Followed(std::string(s, length));
  if (!path.Named()) {
    PushPathRefusal(L, path);
    return LUA_ERRFILE;
  }
  std::string bytes;
  int error = 0;
  TInputFailure failure = TInputFailure::None;
  if (!ScriptDescriptorsLeft(kFileDescriptors)) {
    lua_pushfstring(L, "cannot open %s: ", given.c_str());
    PushLuaText(L, ScriptDescriptorText(errno, road));
    lua_concat(L, 2);
    return LUA_ERRFILE;
  }
  const AnsiString refused = CodeFileRefusal(path, bytes, failure, error);
  if (!refused.empty()) {
    luaL_where(L, 1);
    PushLuaText(L, refused);
    lua_concat(L, 2);
    return LUA_ERRFILE;
  }
  if (failure != TInputFailure::None) {
    const AnsiString reason = failure == TInputFailure::Unreadable && IsDescriptorShortage(error)
                                  ? ScriptDescriptorText(error, road)
                                  : InputFailureReason(failure, error, kScriptFileLimit);
    lua_pushfstring(L, "cannot open %s: ", given.c_str());
    PushLuaText(L, reason);
    lua_concat(L, 2);
    return LUA_ERRFILE;
  }
  return LoadChunk(L, bytes, "@" + given);
}

// The standard input as a chunk, for dofile and loadfile without a name, as
// a file is loaded: Lua's own would take a precompiled one.
int LoadStandardInput(lua_State* L) {
  std::string bytes;
  char piece[16384];
  for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, stdin)) > 0;) {
    if (bytes.size() + n > kScriptFileLimit) {
      lua_pushstring(L, "cannot read stdin: too large");
      return LUA_ERRFILE;
    }
    bytes.append(piece, n);
  }
  if (std::ferror(stdin)) {
    lua_pushfstring(L, "cannot read stdin: %s", std::strerror(errno));
    std::clearerr(stdin);
    return LUA_ERRFILE;
  }
  return LoadChunk(L, bytes, "=stdin");
}

int DofileContinue(lua_State* L, int, lua_KContext) { return lua_gettop(L) - 1; }

int Dofile(lua_State* L) {
  const bool named = NamesFile(L, 1);
  if (!named && !lua_isnoneornil(L, 1)) luaL_checktype(L, 1, LUA_TSTRING);
  lua_settop(L, 1);
  if ((named ? LoadNamedFile(L, "dofile") : LoadStandardInput(L)) != LUA_OK) return lua_error(L);
  lua_callk(L, 0, LUA_MULTRET, 0, &DofileContinue);
  return DofileContinue(L, 0, 0);
}

// As Lua's loadfile: nil and the message for a file that does not load,
// whatever the reason; the mode a script gives takes no precompiled chunk.
int Loadfile(lua_State* L) {
  const bool named = NamesFile(L, 1);
  if (!named && !lua_isnoneornil(L, 1)) luaL_checktype(L, 1, LUA_TSTRING);
  const char* mode = luaL_optstring(L, 2, "bt");
  const int env = !lua_isnone(L, 3) ? 3 : 0;
  int status = named ? LoadNamedFile(L, "loadfile") : LoadStandardInput(L);
  if (status == LUA_OK && !std::strchr(mode, 't')) {
    lua_pop(L, 1);
    status = PushTextRefusal(L, mode);
  }
  return AnswerLoad(L, status, env);
}

// ---- modules ----

// What a file found by a path of templates (package.path) is taken as.
enum class TFound { Missing, Found };

// Judges the file a template named: Found with its bytes in `bytes` for
// code (`code`), opened for reading for package.searchpath; Missing where
// Lua would say "no file"; anything else the judgement refuses is raised
// at once, naming the file, as code that is not run.
TFound JudgeFound(lua_State* L, const TUserPath& path, const std::string& module, bool code, std::string& bytes) {
  int error = 0;
  TInputFailure failure = TInputFailure::None;
  if (code) {
    failure = ReadOwnCodeFile(path.OsPath(), bytes, error, kScriptFileLimit);
  } else {
    const int fd = OpenNamedFile(path.OsPath(), O_RDONLY);
    if (fd >= 0) ::close(fd);
    error = fd >= 0 ? 0 : errno;
    failure = fd >= 0 ? TInputFailure::None
              : error == kNotRegularFileError ? TInputFailure::NotRegular
              : error == ENOENT || error == ENOTDIR ? TInputFailure::Missing
              : error == EISDIR ? TInputFailure::Folder
                                : TInputFailure::Unreadable;
  }
  if (failure == TInputFailure::None) return TFound::Found;
  // What Lua's own search passes over: no file there, or none it may read.
  if (failure == TInputFailure::Missing || failure == TInputFailure::Folder ||
      (failure == TInputFailure::Unreadable && !IsJudgement(error)))
    return TFound::Missing;
  const AnsiString reason = failure == TInputFailure::NotRegular ? JudgementText(kNotRegularFileError)
                            : failure == TInputFailure::TooLarge  ? InputFailureReason(failure, error, kScriptFileLimit)
                                                                  : JudgementText(error);
  if (code) RaiseLuaError(L, MessageTextWith(kModuleNotRun, {Utf8ToAnsi(module), path.Path(), reason}));
  RaiseLuaError(L, MessageTextWith(kFileNotOpened, {path.Path(), reason}));
}

// The first file of the templates `templates` (";" between them, "?" for
// the name) for `name`, each `sep` in it a `rep`: true with the file as
// its template gave it in `given` (and its bytes for code); false with the
// files tried in `tried`, as Lua lists them.
bool FindFile(lua_State* L, const std::string& name, const std::string& templates, const std::string& sep,
              const std::string& rep, bool code, std::string& given, std::string& bytes, std::string& tried) {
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
    const TUserPath path = LuaPath(L, -1, true);
    lua_pop(L, 1);
    if (JudgeFound(L, path, name, code, bytes) == TFound::Found) {
      given = std::move(candidate);
      return true;
    }
    tried += "\n\tno file '" + candidate + "'";
  }
  return false;
}

std::string PackagePath(lua_State* L) {
  lua_getglobal(L, "package");
  if (!lua_istable(L, -1) || lua_getfield(L, -1, "path") != LUA_TSTRING) luaL_error(L, "'package.path' must be a string");
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  std::string path(text, length);
  lua_pop(L, 2);
  return path;
}

// Lua's searcher of modules by package.path, in the place it holds: each
// file it would try is judged as io.open judges its path (a backslash a
// separator unless a name on the disk holds it, a folder or link another
// user may change refused), and the one it runs as code is: the user's or
// root's, that nobody else may write, in a folder nobody else may write
// into, opened once, never a FIFO, and loaded from the bytes so judged.
int LuaModuleSearcher(lua_State* L) {
  const std::string name = luaL_checkstring(L, 1);
  if (!ScriptDescriptorsLeft(kFileDescriptors)) RaiseLuaError(L, ScriptDescriptorText(errno, "require"));
  std::string given, bytes, tried;
  if (!FindFile(L, name, PackagePath(L), ".", "/", true, given, bytes, tried)) {
    lua_pushlstring(L, tried.data(), tried.size());
    return 1;
  }
  if (LoadChunk(L, bytes, "@" + given) != LUA_OK)
    return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name.c_str(), given.c_str(),
                      lua_tostring(L, -1));
  lua_pushlstring(L, given.data(), given.size());
  return 2;
}

int PackageSearchpath(lua_State* L) {
  const std::string name = luaL_checkstring(L, 1), templates = luaL_checkstring(L, 2);
  const std::string sep = luaL_optstring(L, 3, "."), rep = luaL_optstring(L, 4, "/");
  if (!ScriptDescriptorsLeft(kFileDescriptors)) return FileFailure(L, nullptr, "package.searchpath");
  std::string given, bytes, tried;
  if (FindFile(L, name, templates, sep, rep, false, given, bytes, tried)) {
    lua_pushlstring(L, given.data(), given.size());
    return 1;
  }
  lua_pushnil(L);
  lua_pushlstring(L, tried.data(), tried.size());
  return 2;
}

// Whether others may put files where the start folder's relative names
// lead: a level on its way they may change, or names they may write in it.
bool StartFolderShared() {
  const std::string start = OsCurrentDir();
  if (start.empty()) return true;
  THeldFolder::TWalk walk;
  const THeldFolder folder(OsPathOrNothing(start), walk);
  struct stat st {};
  return !folder.IsOpen() || ::fstat(folder.Descriptor(), &st) != 0 || OthersMayWriteInto(folder.Descriptor(), st);
}

// The modules require looks for: Lua's searcher by package.path in the
// place it holds, and no searcher of C libraries, which this Lua (built
// without dynamic libraries) never loads and whose look at package.cpath
// (with its "./?.so") would open each candidate, a FIFO too, only to fail.
// A relative template of package.path (Lua's "./?.lua" and "./?/init.lua")
// is dropped where the start folder is shared: a module there is anyone's.
void JudgeModuleSearchers(lua_State* L) {
  const int top = lua_gettop(L);
  if (lua_getglobal(L, "package") == LUA_TTABLE) {
    if (lua_getfield(L, -1, "searchers") == LUA_TTABLE) {
      lua_pushcfunction(L, &LuaGuard<LuaModuleSearcher>);
      lua_rawseti(L, -2, 2);
      lua_pushnil(L);
      lua_rawseti(L, -2, 4);
      lua_pushnil(L);
      lua_rawseti(L, -2, 3);
    }
    lua_pop(L, 1);
    lua_pushcfunction(L, &LuaGuard<PackageSearchpath>);
    lua_setfield(L, -2, "searchpath");
    if (lua_getfield(L, -1, "path") == LUA_TSTRING && StartFolderShared()) {
      const std::string templates = lua_tostring(L, -1);
      std::string kept;
      for (std::size_t from = 0; from <= templates.size();) {
        std::size_t end = templates.find(';', from);
        if (end == std::string::npos) end = templates.size();
        const std::string candidate = templates.substr(from, end - from);
        from = end + 1;
        if (candidate.empty() || candidate[0] != '/') continue;
        kept += (kept.empty() ? "" : ";") + candidate;
      }
      lua_pushlstring(L, kept.data(), kept.size());
      lua_setfield(L, -3, "path");
    }
  }
  lua_settop(L, top);
}

// ---- temporary files ----

// os.tmpname's file in the temporary folder the user gave (TMPDIR), as
// every temporary file of the program: a new one of the user's alone.
int OsTmpname(lua_State* L) {
  if (!ScriptDescriptorsLeft(kFileDescriptors)) RaiseLuaError(L, ScriptDescriptorText(errno, "os.tmpname"));
  const AnsiString name = GetTempFileName("", "lua");
  if (name.empty()) return luaL_error(L, "unable to generate a unique filename");
  PushLuaText(L, name);
  return 1;
}

// io.tmpfile's file, nameless, in the same folder.
int IoTmpfile(lua_State* L) {
  if (!ScriptDescriptorsLeft(kFileDescriptors)) return FileFailure(L, nullptr, "io.tmpfile");
  int fd = ::open(ToOsPath(GetTempPath()).c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const AnsiString name = GetTempFileName("", "lua");
    fd = name.empty() ? -1 : OpenNamedFile(ToOsPath(name), O_RDWR);
    if (!name.empty()) ::unlink(ToOsPath(name).c_str());
  }
  if (fd < 0 || !PushFileHandle(L, fd, "w+b")) return FileFailure(L, nullptr, "io.tmpfile");
  return 1;
}

// ---- the table ----

struct TPathFunction {
  const char* Table;  // null: a global
  const char* Name;
  lua_CFunction Function;
  TScriptReach Reach;
  int Original = -1;  // where Lua's own is kept for the calls that name no file
};

const TPathFunction kPathFunctions[] = {
    {"io", "open", &LuaGuard<IoOpen>, TScriptReach::Files},
    {"io", "lines", &LuaGuard<IoLines>, TScriptReach::Files, kLines},
    {"io", "input", &LuaGuard<IoInput>, TScriptReach::Files, kInput},
    {"io", "output", &LuaGuard<IoOutput>, TScriptReach::Files, kOutput},
    {"io", "tmpfile", &LuaGuard<IoTmpfile>, TScriptReach::Files},
    {"os", "remove", &LuaGuard<OsRemove>, TScriptReach::Files},
    {"os", "rename", &LuaGuard<OsRename>, TScriptReach::Files},
    {"os", "tmpname", &LuaGuard<OsTmpname>, TScriptReach::Files},
    {nullptr, "dofile", &LuaGuard<Dofile>, TScriptReach::Code},
    {nullptr, "loadfile", &LuaGuard<Loadfile>, TScriptReach::Code},
};

void Install(lua_State* L, const TPathFunction& f) {
  if (f.Table) {
    if (lua_getglobal(L, f.Table) != LUA_TTABLE) {
      lua_pop(L, 1);
      return;
    }
  } else {
    lua_pushglobaltable(L);
  }
  ReplaceLibraryFunction(L, -1, f.Name, f.Function, f.Original >= 0 ? &gOriginals[f.Original] : nullptr);
  lua_pop(L, 1);
}

}  // namespace

TUserPath LuaPath(lua_State* L, int index, bool followed) {
  size_t length = 0;
  const char* s = lua_tolstring(L, index, &length);
  const std::string given = s ? std::string(s, length) : std::string();
  const TUserPath path = followed ? TUserPath::OfUtf8Followed(given) : TUserPath::OfUtf8(given);
  if (path.Named()) return path;
  PushPathRefusal(L, path);
  lua_error(L);
  std::abort();  // lua_error unwinds (the library is C++)
}

AnsiString LuaPathText(lua_State* L, int index) {
  if (lua_isnoneornil(L, index) || (lua_type(L, index) == LUA_TSTRING && lua_rawlen(L, index) == 0))
    return AnsiString();
  LuaPath(L, index);
  return LuaText(L, index);
}

void InstallScriptPathFunctions(lua_State* L) {
  for (const TPathFunction& f : kPathFunctions) Install(L, f);
  JudgeModuleSearchers(L);
}

std::vector<TScriptFunction> ScriptPathFunctions() {
  std::vector<TScriptFunction> rows;
  for (const TPathFunction& f : kPathFunctions)
    rows.push_back({std::string(f.Table ? f.Table : "") + (f.Table ? "." : "") + f.Name, f.Reach});
  // The lines io.lines hands back for a file it opened: that file alone.
  rows.push_back({"io.lines()", TScriptReach::Nothing});
  rows.push_back({"package.searchpath", TScriptReach::Files});
  rows.push_back({"package.searchers.2", TScriptReach::Code});
  rows.push_back({"require", TScriptReach::Code});
  return rows;
}
