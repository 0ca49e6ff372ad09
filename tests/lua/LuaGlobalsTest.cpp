#include "lua/LuaTestSupport.h"

#include "lua/LuaGlobalsLib.h"
#include "lua/LuaHost.h"
#include "sys/DateTime.h"
#include "sys/PayloadTokens.h"
#include "sys/Shell.h"
#include "sys/UiServices.h"

#include <fstream>

namespace {

using luatest::LuaHostFixture;

struct Case {
  const char* code;
  std::string expected;
};

class LuaGlobalsTest : public LuaHostFixture {
 protected:
  void SetUp() override {
    LuaHostFixture::SetUp();
    ui_.SetHasDisplay(true);
    SetUiServices(&ui_);
  }
  void TearDown() override {
    SetUiServices(nullptr);
    LuaHostFixture::TearDown();
  }
  void RunTable(lua_State* L, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const std::string got = Eval(L, c.code);
      if (c.expected.rfind("ERR: ", 0) == 0)
        EXPECT_NE(std::string::npos, got.find(c.expected.substr(5))) << c.code << " gave " << got;
      else
        EXPECT_EQ(c.expected, got) << c.code;
    }
  }
  TScriptedUiServices ui_;
};

TEST_F(LuaGlobalsTest, PrintTakesTheTextOfItsFirstArgument) {
  lua_State* L = Prepared();
  EXPECT_EQ("", Eval(L, "print() print(nil) print(true) print({}) print(12) print(1.5) print('a', 'b')"));
  std::vector<std::string> lines;
  for (const auto& [page, text] : Output()) {
    EXPECT_EQ(1104, page);
    lines.push_back(text);
  }
  // Each print is one line of the page.
  EXPECT_EQ((std::vector<std::string>{"nil\n", "nil\n", "nil\n", "nil\n", "12\n", "1.5\n", "a\n"}), lines);
}

TEST_F(LuaGlobalsTest, BoxesAndInput) {
  lua_State* L = Prepared();
  ui_.QueueAnswer(IDYES);
  ui_.QueueAnswer(IDNO);
  ui_.QueueAnswer(IDOK);
  ui_.QueueFileName("typed");
  ui_.QueueCancel();
  // Typed letters reach the script as typed, those the program's texts
  // cannot hold too: a name given there is judged as the script's own.
  ui_.QueueFileName("\xce\xa9mega \xc3\xa9.txt");
  RunTable(L, {
                  {"return MessageBox('YN2:Continuar?||Go on?')", "6"},
                  {"return MessageBox('YN2:Continuar?||Go on?')", "7"},
                  {"return MessageBox(42)", "1"},
                  {"return InputBox('ignored', 'Caption', 'Prompt', 'default')", "typed"},
                  {"return InputBox('Caption', 'Prompt', 'default')", "default"},
                  {"return InputBox('Caption', 'Prompt', '') == '\\206\\169mega \\195\\169.txt'", "true"},
                  {"return MessageBox()", "ERR: bad argument #1 to 'MessageBox'"},
                  {"return MessageBox({})", "ERR: bad argument #1"},
                  {"return InputBox('a', 'b')", "ERR: bad argument #3"},
                  {"return InputBox()", "ERR: bad argument #1"},
                  {"return InputBox('a', {}, 'c')", "ERR: bad argument #2"},
              });
  const auto calls = ui_.Calls();
  ASSERT_EQ(6u, calls.size()) << "argument errors show nothing";
  EXPECT_EQ(MB_YESNO, calls[0].Style & MB_TYPEMASK);
  EXPECT_EQ(MB_DEFBUTTON2, calls[0].Style & MB_DEFMASK);
  EXPECT_EQ("Caption", calls[3].Text);
}

TEST_F(LuaGlobalsTest, FileAndFolderDialogs) {
  lua_State* L = Prepared();
  const std::string existing = (root_ / "there.txt").string();
  std::ofstream(existing) << "x";
  ui_.QueueFileName(existing);
  ui_.QueueFileName((root_ / "missing.txt").string());
  ui_.QueueFileName((root_ / "new.txt").string());
  ui_.QueueCancel();
  ui_.QueueFileName(existing);
  ui_.QueueFileName("/srv");
  ui_.QueueCancel();
  const std::string args = "'T', 'txt', '/', '', 'Text|*.txt', 1";
  RunTable(L, {
                  {("return FileDialog(1, " + args + ")").c_str(), "1 " + existing},
                  {("return FileDialog(1, " + args + ")").c_str(), "1 "},
                  {("return FileDialog(2, " + args + ")").c_str(), "1 " + (root_ / "new.txt").string()},
                  {("return FileDialog(2, " + args + ")").c_str(), "0 "},
                  {("return FileDialog(3, " + args + ")").c_str(), "0 "},
                  // The kind and the filter index are taken toward zero.
                  {"return FileDialog(1.9, 'T', 'txt', '/', '', 'A|*.a|B|*.b', 2.7)", "1 " + existing},
                  {("return FileDialog(0.5, " + args + ")").c_str(), "0 "},
                  {"return FileDialog(1, 'T')", "ERR: bad argument #3"},
                  {"return DirDialog('Pick', '/')", "1 /srv"},
                  {"return DirDialog('Pick', '/')", "0 "},
                  {"return DirDialog('Pick')", "ERR: bad argument #2"},
              });
  const auto calls = ui_.Calls();
  ASSERT_EQ(7u, calls.size()) << "kinds 3 and 0 and argument errors show nothing";
  EXPECT_EQ(calls[4].Kind, TUiCallKind::OpenFile);
  EXPECT_EQ(calls[4].Options.FilterIndex, 2);
}

TEST_F(LuaGlobalsTest, SleepAndYieldOnTheGuiThreadNeverBlockForLong) {
  lua_State* L = Prepared();
  const auto t0 = std::chrono::steady_clock::now();
  RunTable(L, {{"sleep(-1) sleep(2.5) sleep('x') sleep() sleep(0) yield() return 1", "1"},
               {"sleep(20) sleep('20') return 2", "2"}});
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
}

TEST_F(LuaGlobalsTest, ShellExecuteFailuresAndPrograms) {
  lua_State* L = Prepared();
  const std::string doc = (root_ / "doc.unknownext").string();
  std::ofstream(doc) << "x";
  std::vector<std::vector<AnsiString>> spawned;
  SetShellSpawnHook([&](const AnsiString& file, const std::vector<AnsiString>& arguments) {
    std::vector<AnsiString> call{file};
    call.insert(call.end(), arguments.begin(), arguments.end());
    spawned.push_back(call);
    return 0;
  });
  RunTable(L, {
                  {"return ShellExecute()", "false Arquivo n\xE3o encontrado."},
                  {"return ShellExecute(nil, nil)", "false Arquivo n\xE3o encontrado."},
                  {"return ShellExecute('open', '/nonexistent/file.txt')", "false Arquivo n\xE3o encontrado."},
                  {("return ShellExecute('open', '" + doc + "', nil, nil, 1)").c_str(), "true "},
                  // One argument is the document to open.
                  {("return ShellExecute('" + doc + "')").c_str(), "true "},
                  {"return ShellExecute('/nonexistent/file.txt')", "false Arquivo n\xE3o encontrado."},
                  {"return ShellExecute('run', '/nonexistent/prog', '-a \"b c\"')", "false Arquivo n\xE3o encontrado."},
                  {"return ShellExecute('run', '/bin/true', '-a \"b c\"', '/', 1)", "true "},
                  // A file without execute permission cannot be started, even by root.
                  {("return ShellExecute('run', '" + doc + "')").c_str(),
                   "false Acesso negado ao arquivo pelo sistema operacional."},
              });
  SetShellSpawnHook(nullptr);
  ASSERT_EQ(2u, spawned.size());
  for (const auto& call : spawned) EXPECT_EQ(call, (std::vector<AnsiString>{"xdg-open", doc}));
}

TEST(LuaShellFailureText, EachReturnValueHasItsText) {
  const std::pair<int, const char*> table[] = {
      {0, "Exaust\xE3o de recursos do sistema operacional."},
      {2, "Arquivo n\xE3o encontrado."},
      {3, "Caminho n\xE3o encontrado."},
      {5, "Acesso negado ao arquivo pelo sistema operacional."},
      {8, "Falta mem\xF3ria para completar opera\xE7\xE3o."},
      {11, "Arquivo execut\xE1vel com formato inv\xE1lido."},
      {26, "Erro de compartilhamento."},
      {27, "Associa\xE7\xE3o do tipo de arquivo est\xE1 incompleta ou inv\xE1lida."},
      {28, "Timeout na requisi\xE7\xE3o de transan\xE7\xE3o DDE."},
      {29, "Falha na transa\xE7\xE3o DDE."},
      {30, "Transa\xE7\xE3o DDE incompleta pois outra transa\xE7\xE3o DDE est\xE1 em curso."},
      {31, "N\xE3o existe aplica\xE7\xE3o associada a extens\xE3o do arquivo."},
      {32, "DLL n\xE3o encontrada."},
  };
  for (const auto& [code, text] : table) EXPECT_EQ(ShellFailureText(code), text) << code;
  for (int code : {1, 4, 6, 7, 9, 10, 12, 25}) EXPECT_EQ(ShellFailureText(code), "Erro inesperado.") << code;
}

TEST_F(LuaGlobalsTest, DateTimeValues) {
  lua_State* L = Prepared();
  const std::string today = std::to_string(static_cast<int>(Date()));
  RunTable(L, {
                  {"return DateTime(0):GetValue(), DateTime(1, 2):GetValue()", "0.0 0.0"},
                  {"return DateTime(1, 2, 3, 4, 5):GetValue(), DateTime(1, 2, 3, 4, 5, 6):GetValue()", "0.0 0.0"},
                  {"return DateTime(1, 2, 3, 4, 5, 6, 7, 8):GetValue()", "0.0"},
                  {"return DateTime(1, 2, 2024):GetValue()", "45323.0"},
                  {"return DateTime(1, 2, 2024, 13, 30, 0, 0):GetValue() == 45323.5625", "true"},
                  {"return DateTime(13, 30, 0, 0):GetValue()", "0.5625"},
                  {"return DateTime(1, 2, 67560):GetValue()", "45323.0"},
                  {"return DateTime('45292'):GetValue(), DateTime('01/02/2024'):GetValue()", "45292.0 45323.0"},
                  {"return math.floor(DateTime():GetValue() / 10)", std::to_string(std::stoi(today) / 10)},
                  {"return tostring(DateTime(1, 2, 2024))", "01/02/2024 00:00:00"},
                  {"return tostring(DateTime(1, 1, 2024, 12, 1, 0, 0))", "01/01/2024 12:01:00"},
                  {"return DateTime(1, 1, 2024, 12, 1, 0, 0):GetValue()", "45292.5"},
                  {"return DateTime(1, 2, 2024):GetFormatString('yyyy-mm-dd hh:nn')", "2024-02-01 00:00"},
                  {"return (DateTime(1, 2, 2024) - DateTime(31, 1, 2024)):GetValue()", "1.0"},
                  {"return tostring(DateTime(1, 2, 2024) + DateTime(1, 0, 0, 0))", "01/02/2024 01:00:00"},
                  {"local a, b = DateTime(31, 1, 2024), DateTime(1, 2, 2024) return a < b, a <= b, b > a, b < a, a > b, a == b",
                   "true true true false false false"},
                  {"return DateTime(31, 1, 2024) == DateTime(31, 1, 2024), DateTime(1, 2, 2024) == 5", "true false"},
                  {"return DateTime(1.5, 2, 2024)", "ERR: "},
                  {"return DateTime(1, 13, 2024)", "ERR: "},
                  {"return DateTime(DateTime(1, 2, 2024))", "ERR: "},
                  {"return DateTime('not a date')", "ERR: not a date"},
                  {"return DateTime(nil)", "ERR: "},
                  {"return DateTime(1, 2, 2024) < 5", "ERR: attempt to index a number value"},
                  {"return DateTime(1, 2, 2024) + nil", "ERR: attempt to index a nil value"},
                  {"return DateTime(1, 2, 2024) + {}", "ERR: DateTime inv\xE1lido"},
                  {"local v = DateTime(1, 2, 2024) v._dt_obj_ = io.stdout return v:GetValue()", "ERR: DateTime inv\xE1lido"},
                  {"return DateTime(1, 2, 2024):GetValue(1)", "ERR: "},
                  {"return DateTime(1, 2, 2024):GetFormatString()", "ERR: "},
              });
  EXPECT_EQ("1", Eval(L, "return 1")) << "the state is usable after the errors";
}

TEST_F(LuaGlobalsTest, GlobalsTable) {
  lua_State* L = Prepared();
  EXPECT_EQ("nil", Eval(L, "return type(globals)")) << "not a global of every state";
  lua_settop(L, 0);
  EXPECT_EQ(1, OpenGlobalsLib(L));
  EXPECT_TRUE(lua_istable(L, -1));
  lua_settop(L, 0);
  const std::string sound = (root_ / "ding.wav").string();
  std::ofstream(sound) << "RIFF";
  const int tokensBefore = payload_tokens::LiveCount();
  RunTable(L, {
                  {"return globals.int32ToFloat(1065353216)", "1.0"},
                  {"return globals.int32ToFloat(1078530011)", "3.141593"},
                  {"return globals.int32ToFloat(0xC0000000)", "-2.0"},
                  {"return globals.int32ToFloat(0)", "0.0"},
                  {"return globals.int32ToFloat(1) > 0 and globals.int32ToFloat(1) < 1e-44", "true"},
                  {"return globals.int32ToFloat(2.5)", "0.0"},
                  {"return globals.int32ToFloat('16') < 1e-40", "true"},
                  {"return globals:int32ToFloat(1065353216)", "1.0"},
                  {"return globals.int32ToFloat('x')", "ERR: Par\xE2metro inv\xE1lido ou inexistente na fun\xE7\xE3o int32ToFloat"},
                  {"return globals.int32ToFloat()", "ERR: Par\xE2metro inv\xE1lido ou inexistente na fun\xE7\xE3o int32ToFloat"},
                  {"globals.msDelay(0.5) globals.msDelay(5) globals.msDelay(-1) return 1", "1"},
                  {"return globals.msDelay()", "ERR: Par\xE2metro inv\xE1lido ou inexistente na fun\xE7\xE3o msDelay"},
                  {"return globals.codeToString(15524) == globals.codeToString('15524')", "true"},
                  {"return globals.codeToString('x')", "ERR: Par\xE2metro inv\xE1lido na fun\xE7\xE3o codeToString"},
                  {"globals.clearOutput() globals:clearOutput(7) globals.clearOutput(7) return 1", "1"},
                  {"return globals:clearOutput('x')", "ERR: bad argument"},
                  {"globals.stopSound() globals.playSound('') return 1", "1"},
                  {("globals.playSound('" + sound + "', 2.9) return 1").c_str(), "1"},
                  {"return globals.playSound(nil)", "ERR: nome do arquivo de som inv\xE1lido ou inexistente na fun\xE7\xE3o playSound"},
                  {("return globals:playSound('" + sound + "')").c_str(), "ERR: nome do arquivo de som inv\xE1lido"},
                  {"return globals.playSound('/nonexistent.wav')", "ERR: Arquivo de som especificado n\xE3o encontrado"},
                  {("return globals.playSound('" + sound + "', {})").c_str(), "ERR: bad argument #2"},
              });
  // No main window here: the post fails and the name copy goes with it.
  EXPECT_EQ(tokensBefore, payload_tokens::LiveCount());
  EXPECT_NE("", Eval(L, "return globals.codeToString(15524)"));
}

}  // namespace
