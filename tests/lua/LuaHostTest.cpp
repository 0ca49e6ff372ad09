#include "FileTestSupport.h"
#include "lua/LuaTestSupport.h"

#include "core/DebugEventLogger.h"
#include "items/LoadedItems.h"
#include "lua/LuaHostApi.h"
#include "lua/ScriptFiles.h"
#include "project/AppProfile.h"
#include "sys/Encoding.h"
#include "sys/Shell.h"

#include <algorithm>
#include <fstream>

namespace {

namespace fs = std::filesystem;

using luatest::LuaHostFixture;

class LuaHostTest : public LuaHostFixture {};

TEST_F(LuaHostTest, NumbersAreThe32BitOnes) {
  lua_State* L = Prepared();
  EXPECT_EQ("2147483647 0.3333333", Eval(L, "return math.maxinteger, 1/3"));
}

// Where Lua's own arithmetic wraps at the ends of the 32-bit integers, a
// script gets Lua's answers, in the sanitizer builds too, whose check of
// signed overflow stopped the program there.
TEST_F(LuaHostTest, LuasOwnWrapsAtTheIntegersEndsGiveLuasAnswers) {
  lua_State* L = Prepared();
  EXPECT_EQ("string", Eval(L, "return type(debug.traceback('x', math.mininteger))"));
  EXPECT_EQ("string", Eval(L, "return type(debug.traceback('x', math.maxinteger))"));
  EXPECT_EQ("nil", Eval(L, "local f, t = ipairs({}); return tostring(f(t, math.maxinteger))"));
  EXPECT_EQ("true", Eval(L, "return tostring(math.maxinteger + 1 == math.mininteger)"));
}

TEST_F(LuaHostTest, ScriptsRegistryAndSynchronousRuns) {
  TLuaHost* host = GetLuaHost();
  host->RegisterScript("Twice", "return 1");
  host->RegisterScript("Twice", "return Param");
  host->RegisterScript("twice", "return 'lower'");
  host->RegisterScript("Three", "return 1, 2, 3");
  host->RegisterScript("None", "local x = 1");
  host->RegisterScript("Bad", "return (");
  host->RegisterScript("Fails", "error('kaput', 0)");
  host->RegisterScript("TableError", "error({code = 7})");
  host->RegisterScript("print", "return 'mine'");
  host->RegisterScript("two words", "return 1");
  host->RegisterScript("", "return 1");
  // Its body is its function: an `end` in it closes nothing, and what
  // follows never runs outside the run.
  host->RegisterScript("Escapes", "end Escaped = true function Rest()");
  lua_State* L = Prepared();
  struct Case {
    const char* code;
    const char* expected;
  } cases[] = {
      {"return Scripts.Run('Twice')", "nil nil"},
      {"return Scripts.Run('Twice', 42)", "42 nil"},
      {"return Scripts.Run('Twice', nil)", "nil nil"},
      {"return Scripts.Run('twice')", "lower nil"},
      {"return Scripts.Run('Three')", "1 2 3 nil"},
      {"return Scripts.Run('None')", "nil"},
      {"return Scripts.Run('nope')", "nil Script n\xE3o registrado"},
      {"return Scripts.Run('Bad')", "nil "},
      {"return Scripts.Run('two words')", "nil "},
      {"return Scripts.Run('')", "nil "},
      // A failing function gives nil and its message, not a stray argument.
      {"return Scripts.Run('Fails', 'arg')", "nil kaput"},
      {"local a, b = Scripts.Run('TableError') return a, type(b), b.code", "nil table 7"},
      // A fourth argument makes the run synchronous again.
      {"return Scripts.Run('Twice', 5, true, 1)", "5 nil"},
      {"return Scripts.Run('Twice', 5, false)", "5 nil"},
      {"Scripts.Run('print') return print()", "mine"},
      {"local a, b = Scripts.Run('Escapes') return a, b, tostring(Escaped), tostring(Rest)", "nil  nil nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Eval(L, c.code)) << c.code;

  EXPECT_EQ("1", Eval(L, "local n = 0 for k in pairs(Scripts.ListScripts()) do if k == 'Twice' then n = n + 1 end end return n"));
  EXPECT_EQ("function Twice(Param) return Param\nend", Eval(L, "return Scripts.ListScripts().Twice"));
  AnsiString text;
  host->GetScript("missing", text);
  EXPECT_EQ("", text);
}

// Texts cross to and from a script as UTF-8: the program's failure texts
// compare equal to a script's literals and reach its files as UTF-8, and a
// script's UTF-8 file name names the file. Eval is bypassed: it reads back as
// the program does.
TEST_F(LuaHostTest, TextsCrossTheScriptBoundaryAsUtf8) {
  lua_State* L = Prepared();
  const fs::path written = root_ / "texts.txt";
  const fs::path named = root_ / "a\xC3\xA7\xC3\xA3o.txt";
  std::ofstream(named) << "x";
  std::vector<AnsiString> opened;
  SetShellSpawnHook([&](const AnsiString&, const std::vector<AnsiString>& arguments) {
    opened.insert(opened.end(), arguments.begin(), arguments.end());
    return 0;
  });
  const std::string code = "local r, text = Scripts.Run('nope')\n"
                           "local f = assert(io.open('" + written.string() + "', 'wb')) f:write(text) f:close()\n"
                           "local opened, failure = ShellExecute('open', '" + named.string() + "')\n"
                           "local _, missing = ShellExecute('open', '" + (root_ / "n\xC3\xA3o").string() + "')\n"
                           "return text == 'Script n\xC3\xA3o registrado', opened, missing";
  lua_settop(L, 0);
  ASSERT_EQ(LUA_OK, luaL_loadstring(L, code.c_str()));
  const int status = lua_pcall(L, 0, 3, 0);
  SetShellSpawnHook(nullptr);
  ASSERT_EQ(LUA_OK, status) << lua_tostring(L, -1);
  EXPECT_TRUE(lua_toboolean(L, 1));
  EXPECT_TRUE(lua_toboolean(L, 2)) << "the UTF-8 name was not found";
  // The program holds the name in its own encoding.
  EXPECT_NE(std::find(opened.begin(), opened.end(), FromOsPath(named.string())), opened.end());
  EXPECT_STREQ("Arquivo n\xC3\xA3o encontrado.", lua_tostring(L, 3));
  lua_settop(L, 0);
  EXPECT_EQ("Script n\xC3\xA3o registrado", orvtest::ReadAll(written));
  // A text the program gets back from the script is its own again.
  lua_pushstring(L, "Script n\xC3\xA3o registrado");
  EXPECT_EQ("Script n\xE3o registrado", LuaText(L, -1));
  // Bytes that are no UTF-8 are taken as they stand.
  lua_pushstring(L, "n\xE3o");
  EXPECT_EQ("n\xE3o", LuaText(L, -1));
  lua_settop(L, 0);
}

// A script file is read as UTF-8; a byte-order mark names its encoding, and
// bytes that are no UTF-8 are an older script's 1252.
TEST(ScriptFileText, PlainFilesAreUtf8UnlessTheySayOtherwise) {
  const struct {
    std::string bytes;
    AnsiString text;
  } cases[] = {
      {"print('n\xC3\xA3o')\n", "print('n\xE3o')\r\n"},
      {"\xEF\xBB\xBFprint('\xC3\xA7')", "print('\xE7')\r\n"},
      {"print('n\xE3o')\r\n", "print('n\xE3o')\r\n"},
      {std::string("\xFF\xFEp\0\xE3\0", 6), "p\xE3\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, ScriptFileText(c.bytes, false)) << c.bytes;
}

// The letters a script's text loses to "?" are found by their line; the
// byte-order mark and an older script's 1252 bytes lose none.
TEST(ScriptFileText, TheFirstLineWithLettersThe1252TextsCannotHoldIsFound) {
  const struct {
    std::string bytes;
    std::size_t line;
  } cases[] = {
      {"print('n\xC3\xA3o')\n", 0},
      {"\xEF\xBB\xBFprint('\xC3\xA7')", 0},
      {"print('n\xE3o')\r\n", 0},
      {"a = 1\r\n-- \xE6\x97\xA5\xE6\x9C\xAC\nb = '\xF0\x9F\x98\x80'\n", 2},
      {"\xEF\xBB\xBF\xE6\x97\xA5", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, FirstLineOfUnheldLetters(c.bytes)) << c.bytes;
}

TEST_F(LuaHostTest, EmptyRegistryListsNothing) {
  EXPECT_EQ("nil", Eval(Prepared(), "return next(Scripts.ListScripts())"));
}

TEST_F(LuaHostTest, BackgroundRunsReturnAtOnceAndCloseTheirState) {
  TLuaHost* host = GetLuaHost();
  host->RegisterScript("Bg", "sleep(10)");
  host->RegisterScript("BgBad", "return (");
  lua_State* L = Prepared();
  const int idle = host->Pool()->IdleCount();
  EXPECT_EQ("nil nil", Eval(L, "return Scripts.Run('Bg', 1, true)"));
  EXPECT_TRUE(WaitUntil([&] { return host->Pool()->IdleCount() == idle; }));
  EXPECT_EQ("nil nil", Eval(L, "return Scripts.Run('BgBad', 1, true)"));
  EXPECT_EQ(idle, host->Pool()->IdleCount());
}

TEST_F(LuaHostTest, BackgroundRunWithEveryThreadBusyReturnsNothing) {
  TLuaHost* host = GetLuaHost();
  host->RegisterScript("Bg", "");
  lua_State* L = Prepared();
  std::vector<TScriptThread*> held;
  while (TScriptThread* t = host->Pool()->Acquire()) held.push_back(t);
  EXPECT_EQ("0", Eval(L, "return select('#', Scripts.Run('Bg', 1, true))"));
  for (TScriptThread* t : held) host->Pool()->Release(t);
}

TEST_F(LuaHostTest, PreparedStateGlobals) {
  lua_State* L = Prepared();
  struct Case {
    const char* code;
    const char* expected;
  } cases[] = {
      {"return type(print), type(MessageBox), type(InputBox), type(ShellExecute)", "function function function function"},
      {"return type(sleep), type(yield), type(log), type(FileDialog), type(DirDialog)",
       "function function function function function"},
      {"return LOG_LEVEL_0, LOG_LEVEL_1, LOG_LEVEL_2, LOG_LEVEL_3", "256 512 1024 2048"},
      {"return type(DateTime), type(Scripts), type(Scripts._thread_), type(Scripts._obj_)",
       "table table userdata userdata"},
      {"return Sender", "nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Eval(L, c.code)) << c.code;
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "path");
  const std::string path = lua_tostring(L, -1);
  lua_settop(L, 0);
  lua_State* fresh = luaL_newstate();
  luaL_openlibs(fresh);
  lua_getglobal(fresh, "package");
  lua_getfield(fresh, -1, "path");
  EXPECT_EQ(lua_tostring(fresh, -1), path) << "without lua_pack_path the path stays Lua's own";
  lua_close(fresh);
}

TEST_F(LuaHostTest, SenderIsReplacedBySetSender) {
  TScriptThread* thread = GetLuaHost()->AcquireScriptThread(nullptr);
  prepared_.push_back({thread, thread->FLuaState});
  thread->SetSender("first");
  thread->SetSender("second");
  EXPECT_EQ("second true", Eval(thread->FLuaState, "return Sender.Name, Sender._thread_ == Scripts._thread_"));
}

TEST_F(LuaHostTest, LogWritesOneLineToTheLuaLog) {
  lua_State* L = Prepared();
  EXPECT_EQ("", Eval(L, "log('only text') log('zero level', 0) log() log('kept line', LOG_LEVEL_1)"));
  const std::string text = orvtest::ReadAll(root_ / "Logs" / "Lua.log");
  EXPECT_NE(std::string::npos, text.find("kept line"));
  EXPECT_EQ(std::string::npos, text.find("only text"));
  EXPECT_EQ(std::string::npos, text.find("zero level"));
}

TEST_F(LuaHostTest, ProfileSettingsReachTheHost) {
  auto* profile = new TAppProfile("env", kAppProfileType, 0);
  profile->settings.lua_pack_path = "/pkg/?.lua";
  profile->settings.lua_init_threads = 12;
  profile->settings.lua_max_threads = 60;
  LoadedItems().Add(profile->Id);
  ASSERT_EQ(profile, LoadedAppProfile());
  EXPECT_EQ(10, GetLuaHost()->Pool()->Count());
  // Each prepared state gets the folder once, after Lua's own templates.
  for (int i = 0; i < 2; ++i) {
    const std::string path = Eval(Prepared(), "return package.path");
    EXPECT_EQ(path.size() - 11, path.find(";/pkg/?.lua")) << path;
    EXPECT_EQ(path.find(";/pkg/?.lua"), path.rfind(";/pkg/?.lua")) << path;
  }
  LoadedItems().RemoveType(kAppProfileType);
  delete profile;
}

TEST(LuaPoolCountsTest, ProfileValuesAreClamped) {
  struct Case {
    int init, max, initial, maximum;
  } cases[] = {{5, 30, 5, 30}, {0, 30, 1, 30}, {12, 60, 10, 50}, {10, 5, 10, 10}, {-3, -3, 1, 10}};
  for (const Case& c : cases) {
    int initial = 0, maximum = 0;
    LuaPoolCounts(c.init, c.max, initial, maximum);
    EXPECT_EQ(c.initial, initial) << c.init << "/" << c.max;
    EXPECT_EQ(c.maximum, maximum) << c.init << "/" << c.max;
  }
}

}  // namespace

namespace {

// `code` as a script file holds it (UTF-8), run to its end: "" or its error.
std::string RunUtf8(lua_State* L, const std::string& code) {
  lua_settop(L, 0);
  std::string failure;
  if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK)
    failure = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
  lua_settop(L, 0);
  return failure;
}

}  // namespace

// Every function of Lua's and the host's that takes a file's name, and
// require by package.path, takes a script's path as the script's commands
// do: a backslash that is part of a name on the disk, or a letter the
// program's texts cannot hold, is the script's error naming the path, and
// no file is reached in its place; a backslash that names nothing is a
// separator, and a file handle or no argument is passed on as it is.
TEST_F(LuaHostTest, EveryFunctionThatNamesAFileJudgesTheScriptsPath) {
  lua_State* L = Prepared();
  RegisterHostFunctionTable(prepared_.back().first, L);
  const std::string r = root_.string();
  for (const char* folder : {"back\\slash", "back/slash", "sep", "\xe6\x97\xa5", "?"}) fs::create_directories(r + "/" + folder);
  for (const char* file : {"back/slash/f.lua", "?/f.lua", "sep/f.lua"}) std::ofstream(r + "/" + file) << "done = 1";
  const std::string backslashed = r + "/back\\slash\\f.lua", lettered = r + "/\xe6\x97\xa5/f.lua";
  const std::string calls[] = {
      "io.open(P)", "io.lines(P)", "io.input(P)", "io.output(P)", "os.remove(P)", "os.rename(P, '" + r + "/x')",
      "os.rename('" + r + "/sep/f.lua', P)", "dofile(P)", "assert(loadfile(P))", "package.path = P require('f')",
      // Its letters are answered EILSEQ, as a script has it.
      "local e = orv.makeFolder(P) assert(e == 0, P .. ' answered ' .. e)", "ShellExecute(P)",
  };
  for (const std::string& call : calls) {
    // The path as given, and the name on the disk that holds the backslash.
    for (const auto& [path, named] : {std::pair{backslashed, r + "/back\\slash "}, std::pair{lettered, lettered}}) {
      SCOPED_TRACE(call + " " + path);
      const std::string said = RunUtf8(L, "local P = [[" + path + "]] " + call);
      EXPECT_NE(said.find(path), std::string::npos) << said;
      EXPECT_NE(said.find(named), std::string::npos) << said;
      EXPECT_EQ(said.find("??"), std::string::npos) << said;
    }
    EXPECT_TRUE(fs::exists(r + "/back/slash/f.lua")) << call;
    EXPECT_TRUE(fs::exists(r + "/?/f.lua")) << call;
    EXPECT_TRUE(fs::exists(r + "/sep/f.lua")) << call;
  }
  EXPECT_FALSE(fs::exists(r + "/x"));
  // Taken: the backslash a separator, and a handle as it is.
  EXPECT_EQ(RunUtf8(L, "dofile([[" + r + "/sep\\f.lua]]) assert(done == 1)\n"
                       "done = nil package.path = [[" + r + "/sep\\?.lua]] require('f') assert(done == 1)\n"
                       "local f = assert(io.open([[" + r + "/sep\\f.lua]])) assert(f:read('a') == 'done = 1')\n"
                       "assert(io.input(f) == f) io.input(io.stdin) f:close()\n"
                       "assert(os.rename([[" + r + "/sep\\f.lua]], [[" + r + "/sep\\g.lua]]))"),
            "");
  EXPECT_TRUE(fs::exists(r + "/sep/g.lua"));
}

// Lua's openers follow every link they meet: a path through a folder that
// another user may change, or to another user's link, is refused naming it,
// as the program's own writers refuse them, and nothing below it is touched;
// a file in a folder others write into, as a team's share, a sticky folder
// and the user's own link are taken.
TEST_F(LuaHostTest, LuasOpenersRefuseAFolderOrALinkAnotherUserMayChange) {
  lua_State* L = Prepared();
  const std::string r = root_.string();
  for (const char* folder : {"open/below", "sticky"}) fs::create_directories(r + "/" + folder);
  ASSERT_EQ(::chmod((r + "/open").c_str(), 0777), 0);
  ASSERT_EQ(::chmod((r + "/sticky").c_str(), 01777), 0);
  fs::create_directory_symlink(r + "/sticky", r + "/mine");
  for (const char* call : {"io.open(P, 'w')", "io.output(P)", "os.remove(P)", "io.lines(P)"}) {
    SCOPED_TRACE(call);
    const std::string said = RunUtf8(L, "local P = [[" + r + "/open/below/f.txt]] " + call);
    // The path given, then the level another user may put in its place.
    const std::size_t given = said.find(r + "/open/below/f.txt");
    EXPECT_NE(given, std::string::npos) << said;
    EXPECT_NE(said.find(r + "/open", given + 1), std::string::npos) << said;
  }
  EXPECT_FALSE(fs::exists(r + "/open/below/f.txt"));
  EXPECT_EQ(RunUtf8(L, "assert(io.open([[" + r + "/open/f.txt]], 'w')):close()\n"
                       "assert(io.open([[" + r + "/sticky/f.txt]], 'w')):close()\n"
                       "assert(io.open([[" + r + "/mine/g.txt]], 'w')):close()\n"
                       "io.output(io.stdout)"),
            "");
  EXPECT_TRUE(fs::exists(r + "/sticky/g.txt"));
  // Another user's link, planted in the sticky folder where anyone may make names.
  const std::string planted = r + "/sticky/planted", secret = r + "/secret.txt";
  std::ofstream(secret) << "kept";
  fs::create_symlink(secret, planted);
  if (::lchown(planted.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "only root can give a link to another user";
  const std::string said = RunUtf8(L, "local f = io.open([[" + planted + "]], 'w') f:write('theirs') f:close()");
  EXPECT_NE(said.find(planted), std::string::npos) << said;
  EXPECT_EQ(orvtest::ReadAll(secret), "kept");
}
