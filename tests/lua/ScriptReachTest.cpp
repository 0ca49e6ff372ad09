// What a script reaches by the functions it is given: every function of a
// prepared state has its row in the host's table, and each that opens a
// file or runs code takes the program's own road, whatever another user
// plants where it looks.
#include "LuaTestSupport.h"
#include "FileTestSupport.h"

#include "core/MessageTexts.h"
#include "lua/DriverBase.h"
#include "lua/LuaHostApi.h"
#include "lua/ScriptReach.h"
#include "lua/StructBinding.h"
#include "lua/YplRecords.h"
#include "sys/AsOrdinaryUser.h"
#include "sys/OpenFilesReserve.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using luatest::LuaHostFixture;

// Every C function a script can reach from its state, by the name a script
// calls it by: from the globals down every table, key and value, every
// metatable of every value (the string metatable too) and every upvalue of
// every function (a Lua function the host gives, and the program's own,
// whose values are the collector's to finalize), with the values of each
// kind the host's functions make walked first, so that their functions are
// named by their kind ("DateTime:__add", "file:read", "struct:__index").
// A function is named once, by the shortest way to it. Under `exposed` the
// state then holds the functions by these names in its global `offered`.
std::set<std::string> OfferedFunctions(lua_State* L, bool exposed = false) {
  lua_settop(L, 0);
  lua_newtable(L);  // 1: the values met, in the order they were met
  std::vector<std::string> names;
  std::set<const void*> seen;
  std::map<lua_CFunction, std::string> functions;
  // The value at the top, named `name`, is taken off the stack.
  const auto meet = [&](const std::string& name) {
    const int type = lua_type(L, -1);
    const bool walked = type == LUA_TTABLE || type == LUA_TFUNCTION || type == LUA_TUSERDATA;
    if (!walked || !seen.insert(lua_topointer(L, -1)).second) {
      lua_pop(L, 1);
      return;
    }
    if (const lua_CFunction f = lua_tocfunction(L, -1)) functions.emplace(f, name);
    names.push_back(name);
    lua_rawseti(L, 1, static_cast<lua_Integer>(names.size()));
  };
  // A metatable's fields are the value's own ("file:" and "__gc"), its
  // __index table the value's methods, its __call the value called.
  const auto child = [](const std::string& parent, const std::string& key, int type) {
    if (parent.empty()) return key;
    if (parent.back() != ':') return parent + "." + key;
    if (key == "__index" && type == LUA_TTABLE) return parent;
    if (key == "__call") return parent.substr(0, parent.size() - 1);
    return parent + key;
  };
  const auto keyText = [&](int at) -> std::string {
    if (lua_type(L, at) == LUA_TSTRING) return lua_tostring(L, at);
    if (lua_isinteger(L, at)) return std::to_string(lua_tointeger(L, at));
    return "[" + std::string(luaL_typename(L, at)) + "]";
  };
  // The kinds of value the host's functions make, named as scripts call
  // them: an rtwServices object, a DateTime value, a file, the functions
  // the libraries hand back (iterators, a coroutine's wrapper), a structure
  // object of each mapping that has a text of its own or is read from a device.
  const char* kinds[] = {"rtwServices:",     "DateTime:", "file:",     "file:lines()", "string.gmatch()", "utf8.codes()",
                         "coroutine.wrap()", "ipairs()",  "io.lines()"};
  const int made = lua_gettop(L) + 1;
  // io.lines of a file it opens hands back lines of its own, which close it.
  const std::string lines = (fs::temp_directory_path() / ("orv_reach_lines_" + std::to_string(::getpid()))).string();
  std::ofstream(lines) << "one\n";
  EXPECT_EQ(luaL_dostring(L, ("return rtwServices.new(), DateTime(0), io.stdout, io.stdin:lines(), string.gmatch('', ''), "
                              "utf8.codes(''), coroutine.wrap(print), (ipairs({})), io.lines('" + lines + "')")
                                 .c_str()),
            LUA_OK);
  fs::remove(lines);
  if (lua_gettop(L) - made + 1 != static_cast<int>(std::size(kinds))) {
    ADD_FAILURE() << "the values of each kind were not made: " << lua_tostring(L, -1);
    lua_settop(L, 0);
    return {};
  }
  for (const TStructMapping* mapping : {&DriverBaseSchema, &YplIdentSchema, &YplConfigSchema}) {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(mapping->ElementSize) * mapping->ElementCount);
    PushStructObject(L, record.data(), mapping, true);
  }
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    lua_pushvalue(L, made + static_cast<int>(i));
    meet(kinds[i]);
  }
  for (int at = made + static_cast<int>(std::size(kinds)); at <= lua_gettop(L); ++at) {
    lua_pushvalue(L, at);
    meet("struct:");
  }
  lua_settop(L, 1);
  lua_pushglobaltable(L);
  meet("");
  lua_pushliteral(L, "");
  if (lua_getmetatable(L, -1)) meet("string:");
  lua_settop(L, 1);
  for (std::size_t i = 1; i <= names.size(); ++i) {
    const std::string name = names[i - 1];
    lua_rawgeti(L, 1, static_cast<lua_Integer>(i));
    const int value = lua_gettop(L);
    if (lua_type(L, value) == LUA_TTABLE) {
      lua_pushnil(L);
      while (lua_next(L, value) != 0) {
        const std::string key = keyText(-2);
        meet(child(name, key, lua_type(L, -1)));
        lua_pushvalue(L, -1);
        meet(child(name, key, LUA_TNIL) + "[key]");
      }
    }
    if (lua_type(L, value) == LUA_TFUNCTION) {
      for (int up = 1; const char* upName = lua_getupvalue(L, value, up); ++up)
        meet(name + "^" + (*upName ? upName : std::to_string(up)));
    }
    if (lua_type(L, value) == LUA_TUSERDATA) {
      lua_getuservalue(L, value);
      meet(name + "^uservalue");
    }
    // A value made as a kind is that kind; one of a kind the walk has not
    // made is named by its metatable's own name, if it has one.
    std::string kind = name.empty() || name.back() != ':' ? name + ":" : name;
    if (const int type = luaL_getmetafield(L, value, "__name"); type != LUA_TNIL) {
      if (type == LUA_TSTRING && kind != name) kind = std::string(lua_tostring(L, -1)) + ":";
      lua_pop(L, 1);
    }
    if (lua_getmetatable(L, value)) meet(kind);
    lua_settop(L, 1);
  }
  std::set<std::string> offered;
  if (exposed) lua_newtable(L);
  for (const auto& [f, name] : functions) {
    offered.insert(name);
    if (exposed) {
      // Found again among the values met, as it was met (its upvalues with it).
      for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) {
          lua_rawgeti(L, 1, static_cast<lua_Integer>(i + 1));
          lua_setfield(L, -2, name.c_str());
          break;
        }
    }
  }
  if (exposed) lua_setglobal(L, "offered");
  lua_settop(L, 0);
  return offered;
}

// A row "string.*" takes a library's functions; the metamethods of a kind
// ("file:__gc"), which the program runs on a script's values unasked, each
// have their own.
bool Covered(const std::string& name, const std::map<std::string, TScriptReach>& rows) {
  if (rows.count(name)) return true;
  for (const std::size_t cut : {name.find('.'), name.find(':')})
    if (cut != std::string::npos && name.compare(cut + 1, 2, "__") != 0 && rows.count(name.substr(0, cut + 1) + "*"))
      return true;
  return false;
}

class ScriptFunctionTable : public LuaHostFixture {};

// Every function a script of the program is given has its row, and every
// row a function: one added without saying what it reaches is seen here,
// and the tests of each kind draw their rows from the same table.
TEST_F(ScriptFunctionTable, EveryFunctionAScriptIsGivenHasItsRow) {
  TScriptThread* thread = GetLuaHost()->AcquireScriptRun("reach");
  ASSERT_NE(thread, nullptr);
  prepared_.push_back({thread, thread->FLuaState});
  std::map<std::string, TScriptReach> rows;
  for (const TScriptFunction& f : ScriptFunctions()) EXPECT_TRUE(rows.emplace(f.Name, f.Reach).second) << f.Name;
  const std::set<std::string> offered = OfferedFunctions(thread->FLuaState);
  for (const std::string& name : offered) EXPECT_TRUE(Covered(name, rows)) << name << " has no row";
  // The window's own, which it registers where it runs.
  const std::set<std::string> windowed = {"openUserPanel", "getUserPanelStatus", "closeUserPanel"};
  for (const auto& [name, reach] : rows) {
    if (name.back() != '*' && !windowed.count(name)) {
      EXPECT_TRUE(offered.count(name)) << name << " is offered by nothing";
    }
  }
}

// The debug library a script is given looks at the script's own code and
// stack alone: no function of the program's shows its upvalues (Lua's own
// openers, a script thread, a device client), nothing reaches the registry,
// an object's metatable or user value, and the hook that stops a script
// stays.
TEST_F(ScriptFunctionTable, TheDebugLibraryReachesNoValueOfTheProgram) {
  TScriptThread* thread = GetLuaHost()->AcquireScriptRun("debug");
  ASSERT_NE(thread, nullptr);
  prepared_.push_back({thread, thread->FLuaState});
  lua_State* L = thread->FLuaState;
  const std::set<std::string> offered = OfferedFunctions(L, true);
  ASSERT_EQ(Eval(L, "function resolve(name) return offered[name] end o = rtwServices.new() return true"), "true");
  int programs = 0;
  for (const std::string& name : offered) {
    SCOPED_TRACE(name);
    if (Eval(L, "return debug.getinfo(resolve('" + name + "'), 'S').what") != "C") continue;
    ++programs;
    const std::string seen = Eval(L, "local f = resolve('" + name + "') return select('#', debug.getupvalue(f, 1)), "
                                     "select('#', debug.setupvalue(f, 1, io.stdout)), pcall(debug.upvalueid, f, 1)");
    EXPECT_EQ(seen.rfind("0 0 false ", 0), 0u) << seen;
    EXPECT_NE(seen.find("invalid upvalue index"), std::string::npos) << seen;
  }
  EXPECT_GT(programs, 100);
  struct TCase {
    const char* code;
    const char* answer;  // "ERR: " and a part of the message for a refusal
  } cases[] = {
      // A client whose state a script replaced answered by a segmentation fault.
      {"debug.setupvalue(o.zelProcessCommand, 2, DateTime(0)) return o.zelProcessCommand(255, 28, {1})", "nil -1"},
      {"return debug.getregistry()", "ERR: debug.getregistry"},
      {"debug.setmetatable(io.stdout, getmetatable(DateTime(0)))", "ERR: debug.setmetatable"},
      {"debug.setuservalue(io.stdout, {})", "ERR: debug.setuservalue"},
      {"debug.sethook()", "ERR: debug.sethook"},
      {"debug.sethook(coroutine.create(print), print, 'c')", "ERR: debug.sethook"},
      // The script's own stays its to look at and change.
      {"local up = 5 local function f() return up end debug.setupvalue(f, 1, 7) return f(), debug.getupvalue(f, 1)",
       "7 up 7"},
      {"local x = 1 debug.setlocal(1, 1, 2) return x, debug.getlocal(1, 1)", "2 x 2"},
      // A finalizer runs inside a function of the program's (here
      // collectgarbage): that frame's slots and function are not the script's.
      // Replacing a client's state in such a slot ended the program.
      {"local got = {} setmetatable({}, {__gc = function() got = {debug.getlocal(2, 1)} "
       "got.set = debug.setlocal(2, 1, io.stdout) got.what = debug.getinfo(2, 'S').what "
       "got.func = debug.getinfo(2, 'f').func end}) collectgarbage() return #got, got.set, got.what, got.func",
       "0 nil C nil"},
      {"return select(2, pcall(debug.getlocal, 1, 1)), select(2, pcall(debug.getlocal, '1', 1))", "nil nil"},
      {"local co = coroutine.create(coroutine.yield) coroutine.resume(co) "
       "return debug.getlocal(co, 0, 1), debug.getinfo(co, 0, 'f').func",
       "nil nil"},
      // A walk up the stack passes the program's frames as before.
      {"local n = 0 pcall(function() while debug.getinfo(n + 1, 'S') do n = n + 1 end end) return n", "3"},
      {"local t = debug.setmetatable({}, {__index = function() return 3 end}) return t.k", "3"},
      {"return type(debug.traceback()), debug.getinfo(1, 'S').what, type(debug.getuservalue(io.stdout))",
       "string main nil"},
  };
  for (const TCase& c : cases) {
    const std::string answer = Eval(L, c.code);
    if (std::string(c.answer).rfind("ERR: ", 0) == 0) {
      EXPECT_EQ(answer.rfind("ERR: ", 0), 0u) << c.code << " gave " << answer;
      EXPECT_NE(answer.find(c.answer + 5), std::string::npos) << c.code << " gave " << answer;
    } else {
      EXPECT_EQ(answer, c.answer) << c.code;
    }
  }
}

// ---- a second user beside the script ----

// `code` as a script file holds it, run to its end on a thread of its own:
// "" or its error; `hung` when it outlasted the bound, after which the FIFO
// at `fifo`, if any, is opened at both ends so that the run can end.
std::string BoundedRun(lua_State* L, const std::string& code, const std::string& fifo, bool& hung) {
  std::promise<std::string> done;
  std::future<std::string> result = done.get_future();
  std::thread run([&] {
    lua_settop(L, 0);
    std::string failure;
    if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK)
      failure = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_settop(L, 0);
    done.set_value(failure);
  });
  hung = result.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
  if (hung) {
    // Every open waiting on the FIFO finds its other end, every read an end
    // and every write no reader (EPIPE, not the signal).
    struct sigaction ignore {}, was {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &was);
    struct stat st {};
    while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
      if (::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        if (const int end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); end >= 0) {
          char drained[4096];
          ::usleep(20000);
          while (::read(end, drained, sizeof drained) > 0) {
          }
          ::close(end);
        }
    ::sigaction(SIGPIPE, &was, nullptr);
  }
  run.join();
  return result.get();
}

class ScriptFilesBesideAnotherUser : public LuaHostFixture {
 protected:
  void SetUp() override {
    LuaHostFixture::SetUp();
    other_ = as_ordinary_user::UnusedUid();
  }
  void TearDown() override {
    StopFlipping();
    LuaHostFixture::TearDown();
  }
  // As the other user, in the folder open as `dir`: `plant` in a child that
  // ends with it.
  bool Plant(int dir, const std::function<bool(int)>& plant) {
    return as_ordinary_user::AsOtherUser([&] { return plant(dir); });
  }
  // The other user swaps their link to `target` and their own file at
  // "flip" and "held" of `dir`, over and over, until StopFlipping.
  bool StartFlipping(int dir, const std::string& target) {
    return StartExchanging(dir, "flip", "held", [&](int d) {
      if (::symlinkat(target.c_str(), d, "flip") != 0) return false;
      // Written whole before it takes its name: the test goes on once the
      // name stands, and may stop this process at once.
      const int f = ::openat(d, "held.new", O_WRONLY | O_CREAT | O_EXCL, 0666);
      const bool written = f >= 0 && ::write(f, "theirs", 6) == 6;
      if (f >= 0) ::close(f);
      return written && ::renameat(d, "held.new", d, "held") == 0;
    });
  }
  // As the other user, `plant` in `dir`, then the entries `a` and `b` of
  // `dir` exchanged over and over until StopFlipping; true once `b` stands.
  bool StartExchanging(int dir, const char* a, const char* b, const std::function<bool(int)>& plant) {
    const uid_t uid = other_;
    flipper_ = ::fork();
    if (flipper_ < 0) return false;
    if (flipper_ == 0) {
      if (!as_ordinary_user::DropToOtherUser(uid) || !plant(dir)) ::_exit(2);
      for (;;) ::renameat2(dir, a, dir, b, RENAME_EXCHANGE);
    }
    struct stat st {};
    for (int i = 0; i < 5000 && ::fstatat(dir, b, &st, AT_SYMLINK_NOFOLLOW) != 0; ++i) ::usleep(1000);
    return ::fstatat(dir, b, &st, AT_SYMLINK_NOFOLLOW) == 0;
  }
  void StopFlipping() {
    if (flipper_ <= 0) return;
    ::kill(flipper_, SIGKILL);
    while (::waitpid(flipper_, nullptr, 0) < 0 && errno == EINTR) {
    }
    flipper_ = -1;
  }
  uid_t other_ = 0;
  pid_t flipper_ = -1;
};

// The other user's regular file among `names` of `folder`: there, whole.
bool TheirsStands(const fs::path& folder, std::initializer_list<const char*> names, uid_t other) {
  int regular = 0;
  for (const char* name : names) {
    struct stat st {};
    const fs::path p = folder / name;
    if (::lstat(p.c_str(), &st) != 0) return false;
    if (S_ISREG(st.st_mode)) {
      if (st.st_uid != other || orvtest::ReadAll(p) != "theirs") return false;
      ++regular;
    }
  }
  return regular == 1;
}

// Every function of the table that opens, creates, removes or renames a
// file a script names, or loads code from one, in a folder shared as a
// team's (0777) and as /tmp is (1777), where another user has put their
// own file, a FIFO, or a link to the user's private file that they swap
// with their file in a loop: the private file and theirs keep their bytes,
// nothing waits on the FIFO, and the user's own file beside them is kept.
TEST_F(ScriptFilesBesideAnotherUser, NoFileAnotherUserPutsThereIsTakenForTheScripts) {
  ORV_SKIP_WITHOUT(orvtest::TFacility::OtherUser);
  ASSERT_NE(other_, 0u);
  lua_State* L = Prepared();
  RegisterHostFunctionTable(prepared_.back().first, L);
  const fs::path victim = root_ / "victim.txt";
  std::ofstream(victim) << "private";
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  // P: the name another user holds; D: its folder; M: the user's own file there.
  const std::map<std::string, std::string> recipes = {
      {"io.open", "for _, m in ipairs({'w', 'a', 'r+', 'w+', 'a+'}) do pcall(function() "
                  "local f = io.open(P, m) if f then f:write('mine') f:close() end end) end "
                  "local f = io.open(P) if f then f:read('a') f:close() end"},
      {"io.lines", "for l in io.lines(P) do end"},
      {"io.input", "pcall(function() io.input(P) io.read('a') end) io.input(io.stdin)"},
      {"io.output", "pcall(function() io.output(P) io.write('mine') io.output():close() end) io.output(io.stdout)"},
      {"os.remove", "os.remove(P)"},
      {"os.rename", "pcall(os.rename, P, D .. '/taken') os.rename(M, P)"},
      {"package.searchpath", "package.searchpath(N, D .. '/?')"},
      {"orv.makeFolder", "orv.makeFolder(P)"},
      {"dofile", "dofile(P)"},
      {"loadfile", "local f = loadfile(P) if f then f() end"},
      {"require", "package.path = D .. '/?' package.loaded[N] = nil require(N)"},
      {"package.searchers.2", "package.searchers[2](N)"},
      // Named by nothing the script gives (TemporaryFilesAreTheUsersOwn).
      {"os.tmpname", "os.remove(os.tmpname())"},
      {"io.tmpfile", "io.tmpfile():close()"},
  };
  std::vector<std::string> rows;
  for (const TScriptFunction& f : ScriptFunctions()) {
    if (f.Reach != TScriptReach::Files && f.Reach != TScriptReach::Code) continue;
    ASSERT_TRUE(recipes.count(f.Name)) << f.Name << " reaches a file and has no row here";
    rows.push_back(f.Name);
  }
  for (const mode_t shared : {mode_t{0777}, mode_t{01777}}) {
    const fs::path folder = root_ / (shared == 0777 ? "team" : "sticky");
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), shared), 0);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    const auto run = [&](const std::string& row, const char* name, int times) {
      const fs::path mine = folder / "mine";
      std::ofstream(mine) << "mine";
      const std::string code = "local P, D, M, N = [[" + (folder / name).string() + "]], [[" + folder.string() +
                               "]], [[" + mine.string() + "]], '" + name + "' for i = 1, " + std::to_string(times) +
                               " do pcall(function() " + recipes.at(row) + " end) end";
      bool hung = false;
      const std::string said = BoundedRun(L, code, (folder / name).string(), hung);
      EXPECT_FALSE(hung) << "waited on what stands at the name";
      EXPECT_EQ(said, "");
      EXPECT_EQ(orvtest::ReadAll(victim), "private");
      EXPECT_EQ(orvtest::ReadAll(mine), "mine");
      EXPECT_FALSE(fs::exists(folder / "taken"));
    };
    for (const std::string& row : rows) {
      SCOPED_TRACE(row + (shared == 0777 ? " in a team's folder" : " in a sticky folder"));
      ASSERT_TRUE(Plant(dir, [](int d) {
        const int f = ::openat(d, "theirs", O_WRONLY | O_CREAT | O_EXCL, 0666);
        const bool written = f >= 0 && ::write(f, "theirs", 6) == 6;
        if (f >= 0) ::close(f);
        return written && ::fchmodat(d, "theirs", 0666, 0) == 0 && ::mkfifoat(d, "fifo", 0666) == 0;
      }));
      {
        SCOPED_TRACE("another user's file");
        run(row, "theirs", 1);
        EXPECT_TRUE(TheirsStands(folder, {"theirs"}, other_));
      }
      {
        SCOPED_TRACE("a FIFO");
        run(row, "fifo", 1);
        struct stat st {};
        EXPECT_TRUE(::lstat((folder / "fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
      }
      {
        SCOPED_TRACE("a link swapped with their file in a loop");
        ASSERT_TRUE(StartFlipping(dir, victim.string()));
        run(row, "flip", 40);
        StopFlipping();
        EXPECT_TRUE(TheirsStands(folder, {"flip", "held"}, other_));
      }
      for (const char* name : {"theirs", "fifo", "flip", "held", "mine"}) ::unlinkat(dir, name, 0);
    }
    ::close(dir);
  }
}

// A file of the user's renamed out of a team's folder into a folder of
// their own is that file: another user who swaps their own file with it at
// its name, in a loop, has theirs moved in its place nowhere.
TEST_F(ScriptFilesBesideAnotherUser, ARenameOutOfATeamsFolderMovesTheUsersOwnFile) {
  ORV_SKIP_WITHOUT(orvtest::TFacility::OtherUser);
  lua_State* L = Prepared();
  const fs::path team = root_ / "team", own = root_ / "own";
  fs::create_directories(team);
  fs::create_directories(own);
  ASSERT_EQ(::chmod(team.c_str(), 0777), 0);
  const int dir = ::open(team.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  ASSERT_TRUE(StartExchanging(dir, "mine", "theirs", [](int d) {
    const int f = ::openat(d, "theirs", O_WRONLY | O_CREAT | O_EXCL, 0666);
    const bool written = f >= 0 && ::write(f, "theirs", 6) == 6;
    if (f >= 0) ::close(f);
    return written;
  }));
  const std::string code = "local D, O = [[" + team.string() + "]], [[" + own.string() + R"(]]
    local moved = 0
    for i = 1, 300 do
      local f = io.open(D .. '/mine', 'w') if f then f:write('mine') f:close() end
      if pcall(os.rename, D .. '/mine', O .. '/moved' .. i) then moved = moved + 1 end
    end
    return moved)";
  const std::string moved = Eval(L, code);
  StopFlipping();
  ::close(dir);
  EXPECT_NE(moved, "0");
  int theirs = 0, files = 0;
  struct stat st {};
  for (const auto& e : fs::directory_iterator(own)) {
    ++files;
    if (::lstat(e.path().c_str(), &st) == 0 && st.st_uid == other_) ++theirs;
  }
  EXPECT_EQ(theirs, 0) << "of " << files << " files moved into the user's folder";
}

// require, dofile and loadfile run a file only when it is the user's (or
// the installation's) alone: their own module runs; another user's, one in
// a folder others may write into, one others may write and a FIFO (at once)
// are refused by name, and none of them runs.
TEST_F(ScriptFilesBesideAnotherUser, OnlyTheUsersOwnCodeRuns) {
  lua_State* L = Prepared();
  const fs::path mods = root_ / "mods", team = root_ / "team";
  fs::create_directories(mods);
  fs::create_directories(team);
  ASSERT_EQ(::chmod(team.c_str(), 0777), 0);
  const auto module = [](const fs::path& p, const char* name) {
    std::ofstream(p) << "ran = (ran or '') .. '" << name << " ' return '" << name << "'";
  };
  module(mods / "own.lua", "own");
  module(mods / "open.lua", "open");
  ASSERT_EQ(::chmod((mods / "open.lua").c_str(), 0666), 0);
  module(team / "shared.lua", "shared");
  ASSERT_EQ(::mkfifo((mods / "fifo.lua").c_str(), 0644), 0);
  struct TCase {
    const char* what;
    fs::path file;
    bool runs;
  };
  std::vector<TCase> cases = {{"the user's module", mods / "own.lua", true},
                              {"a module others may write", mods / "open.lua", false},
                              {"in a folder another user may write into", team / "shared.lua", false},
                              {"a FIFO", mods / "fifo.lua", false}};
  if (orvtest::Have(orvtest::TFacility::OtherUser)) {
    module(mods / "theirs.lua", "theirs");
    ASSERT_EQ(::chown((mods / "theirs.lua").c_str(), as_ordinary_user::UnusedUid(), 0), 0);
    cases.push_back({"another user's module", mods / "theirs.lua", false});
  }
  const std::map<std::string, std::string> recipes = {
      {"require", "package.path = [[%D/?.lua]] package.loaded[N] = nil return require(N)"},
      {"package.searchers.2", "package.path = [[%D/?.lua]] return package.searchers[2](N)(N)"},
      {"dofile", "return dofile([[%F]])"},
      {"loadfile", "return assert(loadfile([[%F]]))()"},
  };
  for (const TScriptFunction& f : ScriptFunctions()) {
    if (f.Reach != TScriptReach::Code) continue;
    ASSERT_TRUE(recipes.count(f.Name)) << f.Name << " runs code and has no row here";
    for (const TCase& c : cases) {
      SCOPED_TRACE(f.Name + ": " + c.what);
      std::string code = recipes.at(f.Name);
      for (const auto& [mark, value] :
           {std::pair<std::string, std::string>{"%D", c.file.parent_path().string()}, {"%F", c.file.string()}})
        for (std::size_t at = code.find(mark); at != std::string::npos; at = code.find(mark))
          code.replace(at, mark.size(), value);
      code = "ran = nil local N = '" + c.file.stem().string() + "' " + code;
      bool hung = false;
      const std::string said = BoundedRun(L, code, c.file.string(), hung);
      EXPECT_FALSE(hung);
      lua_getglobal(L, "ran");
      const bool ran = lua_type(L, -1) == LUA_TSTRING;
      lua_pop(L, 1);
      EXPECT_EQ(ran, c.runs) << said;
      if (!c.runs) {
        EXPECT_NE(said.find(c.file.string()), std::string::npos) << said;
      }
    }
  }
  // loadfile answers a refusal as Lua's answers a file it cannot read: nil
  // and the message, which names the file.
  for (const TCase& c : cases) {
    if (c.runs) continue;
    SCOPED_TRACE(std::string("loadfile's answer: ") + c.what);
    EXPECT_EQ(Eval(L, "local f, e = loadfile([[" + c.file.string() + "]]) return f, e:find([[" +
                          c.file.string() + "]], 1, true) ~= nil"),
              "nil true");
  }
}

// Started in a folder others may write into, a script's require looks for
// no module there: Lua's "./?.lua" would find what another user left.
TEST_F(ScriptFilesBesideAnotherUser, ModulesAreNotLookedForInASharedStartFolder) {
  const fs::path team = root_ / "team";
  fs::create_directories(team);
  ASSERT_EQ(::chmod(team.c_str(), 0777), 0);
  std::ofstream(team / "plantcfg.lua") << "planted = true";
  const fs::path start = fs::current_path();
  fs::current_path(team);
  lua_State* L = Prepared();
  fs::current_path(start);
  EXPECT_EQ(Eval(L, "return package.path:find('./', 1, true)"), "nil");
  EXPECT_NE(Eval(L, "return pcall(require, 'plantcfg')").find("false"), std::string::npos);
  EXPECT_EQ(Eval(L, "return planted"), "nil");
  // Started in a folder of the user's own, "./?.lua" stays.
  lua_State* own = Prepared();
  EXPECT_NE(Eval(own, "return package.path:find('./?.lua', 1, true)"), "nil");
}

// os.tmpname and io.tmpfile make their files where the user keeps
// temporary files (TMPDIR), each new and the user's alone.
TEST_F(ScriptFunctionTable, TemporaryFilesAreTheUsersOwn) {
  const fs::path tmp = root_ / "tmp";
  fs::create_directory(tmp);
  ASSERT_EQ(::setenv("TMPDIR", tmp.c_str(), 1), 0);
  lua_State* L = Prepared();
  const std::string name = Eval(L, "local n = os.tmpname() local f = assert(io.open(n, 'w')) f:write('x') f:close() "
                                   "return n");
  EXPECT_EQ(fs::path(name).parent_path(), tmp) << name;
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(Eval(L, "local n = os.tmpname() os.remove(n) return n"), name);
  EXPECT_EQ(Eval(L, "local f = io.tmpfile() f:write('abc') f:seek('set') local t = f:read('a') f:close() return t"),
            "abc");
  // Nothing of the nameless file stays, and nothing reached /tmp.
  std::size_t left = 0;
  for (const auto& e : fs::directory_iterator(tmp)) left += e.path() != fs::path(name);
  EXPECT_EQ(left, 0u);
}

// Every road a script loads code by takes a script's text alone: a
// precompiled chunk (Lua 5.3 runs one unchecked, and one with an operand
// changed ended the program by a signal), whole or damaged, after a "#"
// line or given to load in pieces, is refused naming the chunk, and nothing
// of it runs; the text beside it runs on each.
TEST_F(ScriptFunctionTable, EveryRoadThatLoadsCodeTakesTextAlone) {
  lua_State* L = Prepared();
  const fs::path mods = root_ / "mods";
  fs::create_directories(mods);
  ASSERT_EQ(Eval(L, R"(text = "ran = 'text' return 'text'"
    binary = string.dump(load(text))
    -- Every operand of the code made absurd: what one changed byte did.
    local b = {binary:byte(1, -1)}
    for i = 13, #b - 4 do if i % 4 == 0 then b[i] = 255 end end
    damaged = string.char(table.unpack(b))
    return #binary > 20, binary:sub(1, 4) == '\27Lua')"),
            "true true");
  struct TChunk {
    const char* name;
    bool runs;
  };
  const TChunk chunks[] = {{"text", true}, {"binary", false}, {"damaged", false}, {"hashed", false}};
  // The refusal's words after the chunk's name.
  std::string refusal = MessageTextWith(42346, {"\x01"});
  refusal.erase(0, refusal.find('\x01') + 1);
  Eval(L, "hashed = '#!/usr/bin/lua\\n' .. binary");
  for (const TChunk& c : chunks) {
    lua_getglobal(L, c.name);
    size_t length = 0;
    const char* bytes = lua_tolstring(L, -1, &length);
    std::ofstream(mods / (std::string(c.name) + ".lua"), std::ios::binary) << std::string(bytes, length);
    lua_pop(L, 1);
  }
  struct TRoad {
    const char* name;
    std::string code;  // %C the chunk's global, %F its file, %N its module name
    bool names;        // the refusal names the file
  };
  const TRoad roads[] = {
      {"load", "return assert(load(%C))()", false},
      {"load with a name and an env", "return assert(load(%C, '=mine', 'bt', _ENV))()", false},
      {"load in pieces", "local at = 0 return assert(load(function() at = at + 1 "
                         "local piece = %C:sub(at, at) if piece ~= '' then return piece end end))()", false},
      {"loadfile", "return assert(loadfile([[%F]]))()", true},
      {"loadfile with a mode", "return assert(loadfile([[%F]], 'b'))()", true},
      {"dofile", "return dofile([[%F]])", true},
      {"require", "package.path = [[" + mods.string() + "/?.lua]] package.loaded.%N = nil return require('%N')", true},
  };
  for (const TRoad& road : roads) {
    for (const TChunk& c : chunks) {
      // A "#" line is a file's, which load does not leave out.
      if (std::string(c.name) == "hashed" && !road.names) continue;
      SCOPED_TRACE(std::string(road.name) + ": " + c.name);
      std::string code = road.code;
      const std::string file = (mods / (std::string(c.name) + ".lua")).string();
      for (const auto& [mark, value] : {std::pair<std::string, std::string>{"%C", c.name}, {"%F", file}, {"%N", c.name}})
        for (std::size_t at = code.find(mark); at != std::string::npos; at = code.find(mark))
          code.replace(at, mark.size(), value);
      const std::string said = Eval(L, "ran = nil " + code);
      // A mode that takes no text refuses the text as Lua's does.
      const bool runs = c.runs && std::string(road.name) != "loadfile with a mode";
      EXPECT_EQ(Eval(L, "return ran"), runs ? "text" : "nil") << said;
      if (runs) {
        EXPECT_EQ(said, "text");
      } else if (c.runs) {
        EXPECT_NE(said.find("attempt to load a text chunk"), std::string::npos) << said;
      } else {
        EXPECT_NE(said.find(refusal), std::string::npos) << said;
        if (road.names) {
          EXPECT_NE(said.find(file), std::string::npos) << said;
        }
      }
    }
  }
  // The script's own string.dump stays: it only makes what no road loads.
  EXPECT_EQ(Eval(L, "return type(string.dump(function() end))"), "string");
}

// load and loadfile answer alike, as Lua's do: a chunk runs in the
// environment given after the mode, and one that does not load is nil and
// the reason, never an error raised.
TEST_F(ScriptFunctionTable, LoadAndLoadfileGiveTheEnvironmentAndTheFailureAlike) {
  lua_State* L = Prepared();
  const fs::path chunk = root_ / "env.lua", broken = root_ / "broken.lua";
  std::ofstream(chunk) << "return who";
  std::ofstream(broken) << "return (";
  const std::string c = chunk.string(), b = broken.string();
  const struct {
    std::string code, said;
  } rows[] = {
      {"return load('return who', 'x', 't', {who = 'mine'})()", "mine"},
      {"return loadfile([[" + c + "]], 't', {who = 'mine'})()", "mine"},
      {"who = 'global' return loadfile([[" + c + "]])()", "global"},
      {"local f, e = load('return (') return f, type(e)", "nil string"},
      {"local f, e = loadfile([[" + b + "]]) return f, e:find('broken.lua', 1, true) ~= nil", "nil true"},
      {"local f, e = loadfile([[" + c + "]], 'b') return f, e", "nil attempt to load a text chunk (mode is 'b')"},
  };
  for (const auto& row : rows) EXPECT_EQ(Eval(L, row.code), row.said) << row.code;
}

// The locale is the process's, shared by every script and the program: a
// script is told it, and a change is not honoured (nil), so that another
// script's numbers keep their decimal point.
TEST_F(ScriptFunctionTable, AScriptLeavesTheLocaleAsItStands) {
  lua_State* L = Prepared();
  lua_State* other = Prepared();
  EXPECT_EQ(Eval(L, "return os.setlocale(), os.setlocale('C'), os.setlocale('POSIX', 'numeric'), "
                    "os.setlocale(nil, 'time')"),
            "C C C C");
  EXPECT_EQ(Eval(L, "return os.setlocale('pt_BR.UTF-8', 'numeric'), os.setlocale('de_DE.UTF-8'), "
                    "os.setlocale('', 'collate')"),
            "nil nil nil");
  EXPECT_NE(Eval(L, "return os.setlocale('C', 'colour')").find("ERR: "), std::string::npos);
  EXPECT_EQ(Eval(other, "return tostring(0.5), tonumber('1.25'), string.format('%.1f', 2.5)"), "0.5 1.25 2.5");
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

// ---- the program's reserve of descriptors ----

std::string WholeFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t TimesIn(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The open-files table as a script that leaks files leaves it: `limit`
// lowered, and as many open as it less the program's own reserve.
class TTableAtReserve {
 public:
  explicit TTableAtReserve(int limit) {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    rlimit low = saved_;
    low.rlim_cur = static_cast<rlim_t>(limit);
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return;
    lowered_ = true;
    for (int open = OpenDescriptorCount(); open >= 0 && open < limit - OwnDescriptorReserve(); ++open) {
      const int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) break;
      fillers_.push_back(fd);
    }
  }
  ~TTableAtReserve() {
    for (const int fd : fillers_) ::close(fd);
    if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  // No room for a script's descriptor, every one of the reserve's for the program.
  bool AtReserve(int limit) const {
    return lowered_ && !RoomBeyondReserve(1) && OpenDescriptorCount() == limit - OwnDescriptorReserve();
  }

 private:
  rlimit saved_{};
  bool lowered_ = false;
  std::vector<int> fillers_;
};

// Every function whose row says it takes descriptors for its script, with
// the table at the program's reserve: refused, its answer or its line
// naming the limit and the function, and nothing opened; the program's own
// descriptors are there still. A function added later with such a row and
// no line here fails.
TEST_F(ScriptFunctionTable, EveryRoadThatOpensForAScriptStopsAtTheProgramsReserve) {
  SetMessageLanguage(1);
  struct TPortugueseAgain {
    ~TPortugueseAgain() { SetMessageLanguage(0); }
  } again;
  TScriptThread* thread = GetLuaHost()->AcquireScriptRun("reserve");
  ASSERT_NE(thread, nullptr);
  prepared_.push_back({thread, thread->FLuaState});
  lua_State* L = thread->FLuaState;
  const std::string f = (root_ / "f.lua").string(), g = (root_ / "g.lua").string();
  std::ofstream(f) << "return 1\n";
  // How each is called, and the name its refusal gives where that is not
  // its row's (the searcher's is the require it serves).
  struct TCall {
    std::string code;
    std::string road;
  };
  const std::map<std::string, TCall> calls = {
      {"io.open", {"return io.open('" + f + "')"}},
      {"io.lines", {"return pcall(io.lines, '" + f + "')"}},
      {"io.input", {"return pcall(io.input, '" + f + "')"}},
      {"io.output", {"return pcall(io.output, '" + g + "')"}},
      {"io.tmpfile", {"return io.tmpfile()"}},
      {"io.popen", {"return io.popen('true')"}},
      {"os.execute", {"return os.execute('true')"}},
      {"os.remove", {"return os.remove('" + g + "')"}},
      {"os.rename", {"return os.rename('" + f + "', '" + g + "')"}},
      {"os.tmpname", {"return pcall(os.tmpname)"}},
      {"dofile", {"return pcall(dofile, '" + f + "')"}},
      {"loadfile", {"return loadfile('" + f + "')"}},
      {"require", {"return pcall(require, 'reserve_module')"}},
      {"package.searchpath", {"return package.searchpath('x', '" + f + "')"}},
      {"package.searchers.2", {"return pcall(package.searchers[2], 'reserve_module')", "require"}},
      {"ShellExecute", {"return ShellExecute('" + f + "')"}},
      {"orv.makeFolder", {"return orv.makeFolder('" + (root_ / "made").string() + "')"}},
  };
  std::vector<TScriptFunction> roads;
  for (const TScriptFunction& row : ScriptFunctions())
    if (row.Descriptors) roads.push_back(row);
  ASSERT_GT(roads.size(), calls.size());
  // The client's words go to stderr: read from a file of the test's own.
  const std::string said = (root_ / "said.txt").string();
  const int keptStderr = ::dup(2);
  ASSERT_GE(keptStderr, 0);
  const int saidFd = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(saidFd, 0);
  ::dup2(saidFd, 2);
  ::close(saidFd);
  std::vector<std::pair<std::string, std::string>> answers;
  {
    const TTableAtReserve table(256);
    ASSERT_TRUE(table.AtReserve(256));
    for (const TScriptFunction& row : roads) {
      const auto call = calls.find(row.Name);
      const bool client = row.Name.rfind("rtwServices:", 0) == 0;
      ASSERT_TRUE(call != calls.end() || client) << row.Name << " takes descriptors and is called by no line here";
      const std::string code = client ? "local o = rtwServices.new() return o." + row.Name.substr(12) + "(o)" : call->second.code;
      answers.emplace_back(row.Name, Eval(L, code));
    }
  }
  ::dup2(keptStderr, 2);
  ::close(keptStderr);
  const std::string lines = WholeFile(said);
  const std::string limit = "the open-files limit 256 leaves no descriptor for ";
  for (const auto& [name, answer] : answers) {
    SCOPED_TRACE(name);
    const auto call = calls.find(name);
    const std::string road = call != calls.end() && !call->second.road.empty() ? call->second.road : name;
    if (name.rfind("rtwServices:", 0) == 0 || name == "orv.makeFolder") {
      // A code for the script, the words once on stderr.
      EXPECT_NE(answer.find(name == "orv.makeFolder" ? std::to_string(EMFILE)
                                                     : std::to_string(static_cast<std::int32_t>(SystemErrorId(4)))),
                std::string::npos)
          << answer;
      EXPECT_EQ(TimesIn(lines, limit + road + ":"), 1u) << lines;
    } else {
      EXPECT_NE(answer.find(limit + road + ":"), std::string::npos) << answer;
    }
  }
  EXPECT_FALSE(fs::exists(g));
  EXPECT_FALSE(fs::exists(root_ / "made"));
}

}  // namespace
