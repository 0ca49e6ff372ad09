#include "ui/main/CommandLineSwitches.h"

#include "comm/config/CommServer.h"
#include "comm/link/TransportPool.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppActions.h"
#include "core/AppCommandTable.h"
#include "core/AppInfo.h"
#include "core/CommandQueue.h"
#include "core/HeadlessEcho.h"
#include "core/InstallKeys.h"
#include "core/UserPath.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"
#include "support/TestIsolation.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/ShellFolders.h"
#include "transport/core/AnsiMarshallWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct SwitchRun {
  MessageId Result;
  bool Close;
  std::vector<std::pair<int, std::string>> Posted;
};

class CommandLineSwitchesTest : public ::testing::Test {
 protected:
  std::string hive;
  TCommandQueue queue;
  std::vector<std::pair<int, std::string>> posted;
  TWindowTarget window{[](UINT m, WPARAM w, LPARAM l) -> LRESULT {
    TCommandQueue::HandleMessage(m, w, l);
    return 0;
  }};
  TAppProfile* profile = nullptr;

  void SetUp() override {
    SetMessageLanguage(1);
    RegisterItemTypes();
    hive = orvtest::TestOrvantaRoot() + "/registry/";
    std::filesystem::create_directories(hive);
    queue.Factory = [this](int code, const AnsiString& params) -> ICommand* {
      posted.emplace_back(code, params);
      return nullptr;
    };
    GetCommandQueue()->Queue = &queue;
    SetItemNoticeWindow(window.Handle());
    profile = static_cast<TAppProfile*>(CreateXItem(kAppProfileType, "Environment preferences", 0));
    LoadedItems().Add(profile->Id);
  }
  void TearDown() override {
    FreeLoadedItems();
    SetItemNoticeWindow(nullptr);
    GetCommandQueue()->Queue = nullptr;
    std::filesystem::remove_all(hive);
    SetMessageLanguage(0);
  }
  SwitchRun Run(std::vector<AnsiString> args, bool comm = false) {
    args.insert(args.begin(), "orvanta");
    posted.clear();
    SwitchRun r{};
    TCommandLineCommands commands{{1, "left from an earlier walk"}};
    r.Result = comm ? ProcessCommCommandLine(args, r.Close, nullptr, commands)
                    : ProcessModelCommandLine(args, r.Close, nullptr, commands);
    ProcessMessages();
    // The walk runs nothing: the commands wait for the end of the start-up.
    EXPECT_TRUE(posted.empty());
    for (const TCommandLineCommand& c : commands) r.Posted.emplace_back(c.Code, c.Text);
    return r;
  }
};

TEST_F(CommandLineSwitchesTest, SwitchTable) {
  const int load = GetAppActions()->GetCommandId("MaLoadProject");
  const int clock = GetAppActions()->GetCommandId("MaDeviceSetClock");
  ASSERT_TRUE(load != -1 && clock != -1);
  using P = std::vector<std::pair<int, std::string>>;
  struct Case {
    std::vector<AnsiString> Args;
    MessageId Result;
    P Posted;
  };
  const Case cases[] = {
      {{}, 0, {}},
      {{"Plant.dpk", "word"}, 0, {}},
      {{"-g"}, 0, {}},
      {{"-G"}, 0, {}},
      {{"-m"}, 0, {}},
      {{"-p", "4600"}, 0, {}},
      {{"-X"}, 40302, {}},
      {{"-X", ""}, 40302, {}},
      {{"-X", "NoSuchCommand:"}, 40304, {}},
      {{"-x", "MaLoadProject:a;"}, 0, {{load, "Aa;"}}},
      // Blanks around a text are the list's own; around a path they are the
      // path's, as an argument's are, which its command refuses by name.
      {{"-X", " MaDeviceSetClock : a ; "}, 0, {{clock, "Aa;"}}},
      {{"-X", " MaLoadProject : a ; "}, 0, {{load, "A a ;"}}},
      {{"-X", "MaLoadProject:C:\\x;"}, 0, {{load, "AC:\\x;"}}},
      {{"-X", "\"MaLoadProject: q;\""}, 0, {{load, "A q;"}}},
      {{"-X", "-Z:"}, 40302, {}},  // a switch, where the list should stand
      {{"-Z", "x", "-X", "MaDeviceSetClock:1;"}, 40302, {}},
      {{"-"}, 40302, {}},
      // Only the exact spelling is an option: a longer word that begins with
      // one's letter would register, unregister or run a list unasked.
      {{"-gx"}, 40302, {}},
      {{"-usage"}, 40302, {}},
      {{"-register"}, 40302, {}},
      {{"-Xtra", "MaCloseApp:4;"}, 40302, {}},
      {{"-p4600"}, 40302, {}},
      // An unknown switch anywhere refuses the walk before any list is read.
      {{"-X", "MaDeviceSetClock:1;", "-Q", "-X", "MaDeviceSetClock:1;"}, 40302, {}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const AnsiString& a : c.Args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const SwitchRun r = Run(c.Args);
    EXPECT_EQ(c.Result, r.Result);
    EXPECT_FALSE(r.Close);
    EXPECT_EQ(c.Posted, r.Posted);
  }
}

// One -X carries a list: each command takes the values it declares, a word
// beyond them must name a command as the table spells it, and anything else
// is refused by name with nothing posted.
TEST_F(CommandLineSwitchesTest, CommandListsTakeTheDeclaredValuesAndRefuseTheRestByName) {
  auto id = [](const char* name) { return GetAppActions()->GetCommandId(name); };
  const int load = id("MaLoadProject"), compile = id("MaCompileApp"), closeApp = id("MaCloseApp");
  const int clock = id("MaDeviceSetClock"), zone = id("MaSetTimeZone"), upload = id("MaUploadFirmware");
  const int pack = id("MaPackProject"), progress = id("MaProgressPanel");
  const int saveAs = id("MaSaveAsProject"), monExport = id("MaMDBMonExport");
  using P = std::vector<std::pair<int, std::string>>;
  struct Case {
    const char* List;
    MessageId Result;
    P Posted;
    const char* Named;  // in the line that names the cause; nullptr: no line
  };
  const Case cases[] = {
      {"MaLoadProject:/p/f.dpk;MaCompileApp;MaCloseApp;", 0, {{load, "A/p/f.dpk;"}, {compile, ""}, {closeApp, ""}}, nullptr},
      // The first command is read as the later ones: with or without a colon or ";".
      {"MaCloseApp", 0, {{closeApp, ""}}, nullptr},
      {"MaCloseApp;", 0, {{closeApp, ""}}, nullptr},
      {"MaCompileApp", 0, {{compile, ""}}, nullptr},
      // A colon promises a value: nothing behind it is a value left out (an
      // unset variable), never the command without one.
      {"MaCompileApp:", 40302, {}, "MaCompileApp: has no value after its colon"},
      {"MaCloseApp:", 40302, {}, "MaCloseApp: has no value after its colon"},
      {"MaCompileApp:;", 40302, {}, "MaCompileApp: has no value after its colon"},
      {"MaDeviceSetClock:;", 40302, {}, "the value of MaDeviceSetClock is empty"},
      {"MaDeviceSetClock: ;", 40302, {}, "the value of MaDeviceSetClock is empty"},
      {"MaPackProject:;MaCloseApp;", 40302, {}, "the value of MaPackProject is empty"},
      {"MaProgressPanel:set; ;", 40302, {}, "the value of MaProgressPanel is empty"},
      {"MaLoadProject:f;MaCompileApp", 0, {{load, "Af;"}, {compile, ""}}, nullptr},
      // Typos and letter case: never a value, never dropped.
      {"MaLoadProject:f;MaCompilApp;MaCloseApp;", 40304, {}, "\"MaCompilApp\" in the -X list is no command, and MaLoadProject"},
      {"MaLoadProject:f;macompileapp;", 40304, {}, "(MaCompileApp)"},
      {"macompileapp", 40304, {}, "(MaCompileApp)"},
      {"MaCompilApp;", 40304, {}, "\"MaCompilApp\" in the -X list is no command"},
      {"MaPackProject;macloseapp;", 40304, {}, "(MaCloseApp)"},
      // After a command whose value is optional, a word of a command name's
      // shape is never that value, and a value stands after the colon.
      {"MaLoadProject:f;MaDeviceSetClock;MaCompilApp;MaCloseApp;", 40304, {}, "\"MaCompilApp\" in the -X list is no command"},
      {"MaPackProject;MaCompilApp;", 40304, {}, "\"MaCompilApp\" in the -X list is no command"},
      {"MaUnpackProject;MaCompilApp;", 40304, {}, "\"MaCompilApp\" in the -X list is no command"},
      {"MaProgressPanel:set;MaCompilApp;", 40304, {}, "\"MaCompilApp\" in the -X list is no command"},
      {"MaDeviceSetClock;1;", 40304, {}, "written after its colon: MaDeviceSetClock:1;"},
      {"MaPackProject;/p/x.dpk;", 40304, {}, "MaPackProject:/p/x.dpk;"},
      // Values beyond those declared.
      {"MaCompileApp:bogus;", 40304, {}, "\"bogus\""},
      {"MaCompileApp;bogus;", 40304, {}, "\"bogus\""},
      {"MaDeviceSetClock: 1; 2;", 40304, {}, "\"2\""},
      // Missing values, an unended one, a kind that does not read.
      {"MaLoadProject;", 40302, {}, "MaLoadProject needs 1 value"},
      {"MaLoadProject:", 40302, {}, "MaLoadProject needs 1 value"},
      // The next command is never a missing value, nor is nothing.
      {"MaLoadProject;MaCompileApp;", 40302, {}, "MaLoadProject needs 1 value"},
      {"MaLoadProject;MaCloseApp:5;", 40302, {}, "MaLoadProject needs 1 value"},
      {"MaLoadProject:;MaCloseApp;", 40302, {}, "MaLoadProject needs 1 value"},
      {"MaUploadFirmware:/f.dff;MaCloseApp;", 40302, {}, "MaUploadFirmware needs 2"},
      {"MaLoadProject:./MaCompileApp;", 0, {{load, "A./MaCompileApp;"}}, nullptr},
      {"MaUploadFirmware:/f.dff;", 40302, {}, "MaUploadFirmware needs 2"},
      {"MaLoadProject:f", 40302, {}, "\"f\" is not ended"},
      {"MaSetTimeZone:soon;", 40302, {}, "\"soon\" of MaSetTimeZone"},
      // Kinds as the commands read them; optional values.
      {"MaSetTimeZone:-60;", 0, {{zone, "i-60;"}}, nullptr},
      {"MaUploadFirmware:/f.dff;2;", 0, {{upload, "A/f.dff;i2;"}}, nullptr},
      {"MaProgressPanel:set;40;half way;", 0, {{progress, "Aset;i40;Ahalf way;"}}, nullptr},
      {"MaPackProject;MaCloseApp;", 0, {{pack, ""}, {closeApp, ""}}, nullptr},
      {"MaPackProject:/p/x.dpk;MaCloseApp", 0, {{pack, "A/p/x.dpk;"}, {closeApp, ""}}, nullptr},
      {"MaDeviceSetClock:1;MaCloseApp:3;", 0, {{clock, "A1;"}, {closeApp, "i3;"}}, nullptr},
      {"MaCloseApp:soon;", 40302, {}, "\"soon\" of MaCloseApp"},
      // A CI job names the file a script would: the save and the export.
      {"MaSaveAsProject:/p/y.dpk;MaCloseApp;", 0, {{saveAs, "A/p/y.dpk;"}, {closeApp, ""}}, nullptr},
      {"MaSaveAsProject;MaCloseApp;", 0, {{saveAs, ""}, {closeApp, ""}}, nullptr},
      {"MaMDBMonExport:/p/w.mon;", 0, {{monExport, "A/p/w.mon;"}}, nullptr},
      // A ";" within a path is written ";;".
      {"MaLoadProject:/p/a;;b.dpk;MaCloseApp;", 0, {{load, "A/p/a;;b.dpk;"}, {closeApp, ""}}, nullptr},
      {"MaLoadProject:/p/end;;;", 0, {{load, "A/p/end;;;"}}, nullptr},
      {"MaLoadProject:/p/a;;", 40302, {}, "\"/p/a;\" is not ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.List);
    posted.clear();
    bool close = false;
    TCommandLineCommands commands;
    AnsiString failure = "stale";
    const MessageId r = ProcessModelCommandLine({"orvanta", "-X", c.List}, close, nullptr, commands, &failure);
    EXPECT_EQ(c.Result, r);
    P got;
    for (const TCommandLineCommand& cmd : commands) got.emplace_back(cmd.Code, cmd.Text);
    EXPECT_EQ(c.Posted, got);
    if (c.Named)
      EXPECT_NE(failure.find(c.Named), AnsiString::npos) << failure;
    else
      EXPECT_EQ(failure, "");
  }
  // What the parameter text carries comes back whole, the ";" in the path too.
  TCommandLineCommands commands;
  bool close = false;
  ASSERT_EQ(0, ProcessModelCommandLine({"orvanta", "-X", "MaLoadProject:/p/a;;b.dpk;"}, close, nullptr, commands));
  TAnsiMarshallReader reader(commands.at(0).Text);
  AnsiString path;
  reader.GetString(path);
  EXPECT_EQ("/p/a;b.dpk", path);
  // Every command a declaration names is one of the table.
  for (const CommandTableRow* row = AppCommandTable; row->CommandId != CommandTableEnd; ++row) {
    const CommandValues values = GetCommandValues(row->CommandId);
    EXPECT_LE(values.Required, static_cast<int>(std::strlen(values.Kinds))) << row->CommandName;
  }
  for (const char* name : {"MaLoadProject", "MaSetTimeZone", "MaProgressPanel", "MaUploadFirmware"})
    EXPECT_NE(std::strlen(GetCommandValues(id(name)).Kinds), 0u) << name;
}

// The arguments arrive in UTF-8 and are the program's texts in Windows-1252,
// converted once; one that Windows-1252 cannot hold is refused by name. The
// program's own name is the file the system started, whatever link or
// exec -a name argv[0] carries.
TEST_F(CommandLineSwitchesTest, ArgumentsAreConvertedOnceAndAnUnrepresentableOneIsRefused) {
  struct Case {
    std::vector<const char*> Argv;
    MessageId Result;
    std::vector<AnsiString> Args;
    std::string Shown;  // how the refused argument reads in the UTF-8 line
  };
  const AnsiString self = ProgramPath();
  ASSERT_FALSE(self.empty());
  const Case cases[] = {
      {{"orvanta", "-g", "Plant.dpk"}, 0, {self, "-g", "Plant.dpk"}},
      {{"orvanta", "-S", "/t/a\xc3\xa7\xc3\xa3o.lua", "Usina a\xc3\xa7\xc3\xa3o.dpk"},
       0,
       {self, "-S", "/t/a\xe7\xe3o.lua", "Usina a\xe7\xe3o.dpk"}},
      {{"orvanta", "-X", "MaLoadProject:/t/\xe2\x82\xac.dpk;"}, 0, {self, "-X", "MaLoadProject:/t/\x80.dpk;"}},
      // Started through a link whose name Windows-1252 cannot hold, or under
      // bytes that are no UTF-8 at all.
      {{"/g/\xe3\x83\xaa\xe3\x83\xb3\xe3\x82\xaf/orvanta", "-g"}, 0, {self, "-g"}},
      {{"caf\xe9", "-g"}, 0, {self, "-g"}},
      {{"orvanta", "-S", "/t/\xe6\x97\xa5.lua"}, kUnheldLetters, {}, "/t/\xe6\x97\xa5.lua"},
      {{"orvanta", "-S", "/t/\xf0\x9f\x94\xa7 \xc3\xa7.lua"}, kUnheldLetters, {}, "/t/\xf0\x9f\x94\xa7 \xc3\xa7.lua"},
      // Bytes that are no UTF-8, and controls, are shown by their value:
      // the line stays UTF-8 and one line.
      {{"orvanta", "/t/caf\xe9.dpk"}, kUnheldLetters, {}, "/t/caf\\xe9.dpk"},
      {{"orvanta", "/t/\xe6\x97\xa5\n\x1b[2J\xc3.dpk"}, kUnheldLetters, {}, "/t/\xe6\x97\xa5\\x0a\\x1b[2J\\xc3.dpk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Argv.back());
    std::vector<AnsiString> args{"left over"};
    std::string told;
    EXPECT_EQ(c.Result, ReadCommandLineArguments(static_cast<int>(c.Argv.size()), c.Argv.data(), args, &told));
    EXPECT_EQ(c.Args, args);
    if (c.Result != 0) {
      const AnsiString text = GetMessageText(c.Result);
      EXPECT_NE(text.find("/t/"), AnsiString::npos) << text;
      EXPECT_NE(told.find(" " + c.Shown + " "), std::string::npos) << told;
      EXPECT_EQ(told.substr(0, told.find(" holds ")).find('?'), std::string::npos) << told;
      EXPECT_TRUE(IsWellFormedUtf8(told.data(), told.size())) << told;
      EXPECT_EQ(told.find('\n'), std::string::npos) << told;
    } else {
      EXPECT_EQ(told, "");
    }
  }
}

// A folder variable the program cannot use is refused with a text that names
// the folder, the variable and, for one too long, its length and the limit:
// the box's text has all four, though the message parameters hold two.
TEST_F(CommandLineSwitchesTest, AFolderVariableThatCannotBeUsedIsRefusedWithEveryValueNamed) {
  const std::string overlong = "/tmp/" + std::string(kFolderVariableLimit - 4, 'x');
  struct Case {
    std::string Value;
    MessageId Result;
    std::vector<AnsiString> Named;
  };
  const Case cases[] = {
      {overlong, 39637,
       {overlong, "XDG_STATE_HOME", std::to_string(overlong.size()), std::to_string(kFolderVariableLimit)}},
      {"/tmp/caf\xe9", 39561, {"/tmp/caf?", "XDG_STATE_HOME"}},
  };
  const char* before = std::getenv("XDG_STATE_HOME");
  const std::string saved = before ? before : "";
  // What the check leaves is judged below, not what a text of another's
  // left unshown: taken first.
  TextForLanguage("@0@@1@", 0);
  for (const int language : {0, 1}) {
    SetMessageLanguage(language);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.Result) + " in language " + std::to_string(language));
      setenv("XDG_STATE_HOME", c.Value.c_str(), 1);
      AnsiString said;
      std::string told;
      const MessageId r = CheckFolderVariables(said, &told);
      if (before) setenv("XDG_STATE_HOME", saved.c_str(), 1);
      else unsetenv("XDG_STATE_HOME");
      EXPECT_EQ(r, c.Result);
      for (const AnsiString& named : c.Named) EXPECT_NE(said.find(named), AnsiString::npos) << named << " in " << said;
      EXPECT_EQ(said.find('@'), AnsiString::npos) << said;
      EXPECT_EQ(told.find('@'), std::string::npos) << told;
      EXPECT_NE(told.find("XDG_STATE_HOME"), std::string::npos) << told;
      // Nothing is left for another text to show.
      EXPECT_EQ(TextForLanguage("@0@@1@", 0), "");
    }
  }
  AnsiString said = "left";
  EXPECT_EQ(CheckFolderVariables(said), 0);
  EXPECT_EQ(said, "");
}

// Without a folder variable of the program's own, its documents (the
// projects, the libraries) go into the desktop's documents folder, which
// user-dirs.dirs names in the user's language: one whose name the
// program's texts cannot hold (Greek, CJK) is refused naming it and the
// file, where it was made as "???????" beside the user's own; one they hold
// is taken as it stands.
TEST_F(CommandLineSwitchesTest, ADesktopDocumentsFolderTheTextsCannotHoldIsRefusedByName) {
  unsetenv("ORVANTA_ROOT");
  unsetenv("ORVANTA_DOCUMENTS");
  const std::string home = std::getenv("HOME");
  const std::string dirs = std::string(std::getenv("XDG_CONFIG_HOME")) + "/user-dirs.dirs";
  struct Row {
    std::string Line;
    MessageId Result;
    std::string Folder;  // the documents folder taken, or the one refused
  } rows[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/\xce\x88\xce\xb3\xce\xb3\xcf\x81\xce\xb1\xcf\x86\xce\xb1\"", 42350,
       home + "/\xce\x88\xce\xb3\xce\xb3\xcf\x81\xce\xb1\xcf\x86\xce\xb1"},
      {"XDG_DOCUMENTS_DIR=\"/srv/\xe6\x96\x87\xe6\xa1\xa3/\"", 42350, "/srv/\xe6\x96\x87\xe6\xa1\xa3"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"", 0, home + "/Documentos"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\xc3\x81rea de Trabalho\"", 0, home + "/\xc3\x81rea de Trabalho"},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"", 0, home + "/Documents"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Line);
    std::ofstream(dirs) << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" << row.Line << "\n";
    AnsiString said;
    std::string told;
    EXPECT_EQ(CheckFolderVariables(said, &told), row.Result);
    if (row.Result != 0) {
      EXPECT_NE(told.find(row.Folder), std::string::npos) << told;
      EXPECT_NE(told.find(dirs), std::string::npos) << told;
      EXPECT_NE(AnsiToShownUtf8(said).find(row.Folder), std::string::npos) << AnsiToShownUtf8(said);
      EXPECT_EQ(told.find("??"), std::string::npos) << told;
    } else {
      AnsiString documents;
      ASSERT_EQ(SHGetFolderPath(nullptr, CSIDL_PERSONAL, nullptr, 0, documents), S_OK);
      EXPECT_EQ(ToOsPath(documents), row.Folder);
    }
  }
  // The program's own variable names the folder: the desktop's is not used.
  setenv("ORVANTA_DOCUMENTS", (home + "/projects").c_str(), 1);
  AnsiString said;
  EXPECT_EQ(CheckFolderVariables(said), 0);
}

TEST_F(CommandLineSwitchesTest, StartupScriptIsTakenFromTheNextArgument) {
  // Kept from the folder the program started in.
  EXPECT_EQ(0, Run({"-S", "./-start.lua"}).Result);
  EXPECT_EQ(IncludeTrailingPathDelimiter(GetCurrentDir()) + "-start.lua", profile->StartupScript);
  EXPECT_EQ(0, Run({"-S", "/s/start.lua"}).Result);
  EXPECT_EQ("/s/start.lua", profile->StartupScript);
}

// A switch that needs a value and has none (a CI job's empty variable, the
// last argument, another switch in its place) ends the walk before anything
// is done, with a line that names the switch; no value is taken from the
// switch after it.
TEST_F(CommandLineSwitchesTest, ASwitchWithoutItsValueIsRefusedByNameBeforeAnythingIsDone) {
  struct Case {
    std::vector<AnsiString> Args;
    const char* Named;  // in the failure line; nullptr: no refusal
  };
  const Case cases[] = {
      {{"-S"}, "The option -S needs a Lua script (a .lua file) right after it, and none was given"},
      {{"-s", ""}, "The option -s needs a Lua script (a .lua file) right after it, and the value given is empty"},
      {{"-S", " \t"}, "the value given, \" \\t\", is blank"},
      {{"-S", "-X", "MaDeviceSetClock:1;"}, "what follows, \"-X\", is an option (a path that begins with \"-\" is written ./-X)"},
      {{"-S", "-start.lua"}, "what follows, \"-start.lua\", is an option"},
      {{"-X"}, "The option -X needs a list of commands"},
      {{"-X", ""}, "the value given is empty"},
      {{"-X", "MaDeviceSetClock:1;", "-S", ""}, "-S needs"},
      {{"-X", "-g"}, "what follows, \"-g\", is an option"},
      {{"-p"}, "The option -p needs a port number (1 to 65535)"},
      {{"-p", ""}, "the value given is empty"},
      {{"-P", "-X", "MaDeviceSetClock:1;"}, "what follows, \"-X\", is an option"},
      // A value that looks like a switch is still the value, and -R's is optional.
      {{"-R", "-X", "MaDeviceSetClock:1;"}, nullptr},
      {{"-R"}, nullptr},
  };
  for (const bool comm : {false, true}) {
    for (const Case& c : cases) {
      std::string shown;
      for (const AnsiString& a : c.Args) shown += "[" + a + "]";
      SCOPED_TRACE(shown + (comm ? " communication layer" : " model layer"));
      profile->StartupScript = "before";
      std::vector<AnsiString> args{"orvanta"};
      args.insert(args.end(), c.Args.begin(), c.Args.end());
      bool close = false;
      TCommandLineCommands commands;
      AnsiString failure;
      const MessageId r = comm ? ProcessCommCommandLine(args, close, nullptr, commands, &failure)
                               : ProcessModelCommandLine(args, close, nullptr, commands, &failure);
      if (!c.Named) {
        // -R's registration ends the run; the hive below is the test's.
        EXPECT_NE(r, 40302) << failure;
        continue;
      }
      EXPECT_EQ(r, 40302);
      EXPECT_NE(failure.find(c.Named), AnsiString::npos) << failure;
      EXPECT_TRUE(commands.empty());
      EXPECT_EQ(profile->StartupScript, "before");
    }
  }
  // The walks that skip a switch's value agree: -S's missing value does not
  // make the list after -X its own.
  EXPECT_FALSE(IsSwitchValue({"orvanta", "-S", "-X", "MaCloseApp"}, 2));
  EXPECT_TRUE(IsSwitchValue({"orvanta", "-S", "-X", "MaCloseApp"}, 3));
  EXPECT_TRUE(IsSwitchValue({"orvanta", "-S", ""}, 2));
  EXPECT_FALSE(IsSwitchValue({"orvanta", "-g", "Plant.dpk"}, 2));
}

// The judgement made before anything starts: every list read as the walk
// reads it, a second -S or -P refused, and the refusal's two texts each a
// whole sentence, in either language.
TEST_F(CommandLineSwitchesTest, TheCommandLineIsJudgedWholeBeforeAnythingStarts) {
  struct Case {
    std::vector<AnsiString> Args;
    MessageId Result;
    const char* Said;  // the whole refusal, one line
  };
  const Case cases[] = {
      {{"-X", "MaCloseApp", "-X", ";;"}, 40304, "No action exists for specified command. \";\" in the -X list is no command."},
      {{"-X", "MaCompilApp"}, 40304, "No action exists for specified command. \"MaCompilApp\" in the -X list is no command."},
      {{"-X", "MaCloseApp:"}, 40302,
       "Invalid command line parameters. In the -X list, MaCloseApp: has no value after its colon; write MaCloseApp "
       "alone, or the value after the colon ended by \";\"."},
      {{"-S", "a.lua", "-s", "a.lua"}, 40302,
       "Invalid command line parameters. The option -s is given again (already as -S); a start takes it once, with a "
       "Lua script (a .lua file)."},
      {{"-p", "4600", "-X", "MaCloseApp", "-P", "4601"}, 40302, nullptr},
      {{"-X", "MaLoadProject:a.dpk;", "-X", "MaCloseApp"}, 0, nullptr},
      {{"-S", "a.lua", "-X", "MaCloseApp", "-R"}, 0, nullptr},
  };
  profile->StartupScript = "before";
  for (const Case& c : cases) {
    std::string shown;
    for (const AnsiString& a : c.Args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    std::vector<AnsiString> args{"orvanta"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    AnsiString failure;
    const MessageId r = JudgeCommandLine(args, failure);
    EXPECT_EQ(c.Result, r);
    if (c.Said) {
      EXPECT_EQ(c.Said, OneLine(CommandLineRefusal(r, failure)));
    }
  }
  // Nothing was carried out.
  EXPECT_EQ(profile->StartupScript, "before");
  AnsiString failure;
  SetMessageLanguage(0);
  const MessageId r = JudgeCommandLine({"orvanta", "-X", ";;"}, failure);
  EXPECT_EQ("Nenhuma a\xe7\xe3o associada ao comando especificado. \";\" na lista -X n\xe3o \xe9 um comando.",
            OneLine(CommandLineRefusal(r, failure)));
  SetMessageLanguage(1);
}

TEST_F(CommandLineSwitchesTest, RegistrationWritesTheVersionKeyAndEndsTheRun) {
  const int name = GetAppActions()->GetCommandId("MaNewProject");
  const SwitchRun r = Run({"-R", "anything", "-X", "MaNewProject"});
  EXPECT_EQ(0, r.Result);
  EXPECT_TRUE(r.Close);
  EXPECT_EQ((std::vector<std::pair<int, std::string>>{{name, ""}}), r.Posted);
  EXPECT_EQ("all", ReadRegistryString(HKEY_LOCAL_MACHINE, OwnRegistrationKey(), "User"));
  EXPECT_EQ(ExpandFileName(ProgramPath()), ReadRegistryString(HKEY_LOCAL_MACHINE, OwnRegistrationKey(), "Path"));

  const SwitchRun u = Run({"-U"});
  EXPECT_EQ(0, u.Result);
  EXPECT_TRUE(u.Close);
  EXPECT_EQ(-1, RegistryKeyExists(HKEY_LOCAL_MACHINE, OwnRegistrationKey()));
  const SwitchRun again = Run({"-u"});  // nothing to remove: logged only
  EXPECT_EQ(0, again.Result);
  EXPECT_TRUE(again.Close);
}

TEST_F(CommandLineSwitchesTest, RegistrationIntoAHiveThatCannotBeWrittenFails) {
  std::ofstream(hive + "blocked") << "x";
  setenv("ORVANTA_REGISTRY", (hive + "blocked/").c_str(), 1);
  const SwitchRun r = Run({"-R", "-X", "MaNewProject"});
  EXPECT_EQ(15359, r.Result);
  EXPECT_TRUE(r.Close);
  EXPECT_TRUE(r.Posted.empty());
  // The message names what could not be written and why.
  const AnsiString text = GetMessageText(15359);
  EXPECT_NE(text.find(hive + "blocked"), AnsiString::npos) << text;
  EXPECT_NE(text.find("HKEY_LOCAL_MACHINE\\"), AnsiString::npos) << text;
}

TEST_F(CommandLineSwitchesTest, PortSwitchOfTheCommunicationLayer) {
  struct Case {
    std::vector<AnsiString> Args;
    MessageId Result;
  };
  const Case cases[] = {
      {{"-p"}, 40302},         {{"-p", "0"}, 40302},    {{"-p", "65536"}, 40302}, {{"-p", "word"}, 40302},
      {{"-p", "-1"}, 40302},   {{"-p", "4600"}, 0},     {{"-P", "65535"}, 0},     {{"-g"}, 0},
      {{"-p", "4600x"}, 40302}, {{"-Z"}, 40302},
  };
  // The environment has never been started: the port is that of the server
  // list its first start lays out, laid out for it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.empty() ? "" : c.Args.back());
    EXPECT_EQ(c.Result, Run(c.Args, true).Result);
  }
  std::int32_t error = -1;
  TCommServer* server = GetTransportPool()->GetSelectedServer(error);
  ASSERT_NE(server, nullptr) << error;
  EXPECT_EQ(server->Record().port.get(), 65535);
  bool close = true;
  std::vector<AnsiString> none{"orvanta"};
  TCommandLineCommands commands;
  EXPECT_EQ(0, ProcessCommCommandLine(none, close, nullptr, commands));
  EXPECT_FALSE(close);
}

TEST_F(CommandLineSwitchesTest, MonitorSwitchTurnsTheMonitorRoleOnUnlessTheProgramServesOthers) {
  TAppInfo* info = GetAppInfo();
  const TAppInfo saved = *info;
  struct Case {
    std::vector<AnsiString> Args;
    int ListenEnabled;
    bool ListenMode;
    MessageId Result;
    bool Monitoring;
  };
  const Case cases[] = {
      {{"-g"}, 0, false, 0, false},
      {{"-m"}, 0, false, 0, true},
      {{"-g", "-M"}, 0, false, 0, true},
      // Serving monitor clients and being one exclude each other.
      {{"-m"}, 1, false, 40302, false},
      {{"-m"}, 0, true, 40302, false},
      // A wrong switch after it ends the start before the role is taken.
      {{"-m", "-Z"}, 0, false, 40302, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const AnsiString& a : c.Args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    *info = saved;
    info->ListenMode = c.ListenMode;
    profile->settings.listen_enabled = c.ListenEnabled;
    EXPECT_EQ(c.Result, Run(c.Args, true).Result);
    EXPECT_EQ(c.Monitoring, info->MonitorAllowed);
    EXPECT_EQ(c.Monitoring, info->MonitorMode);
    EXPECT_EQ(c.Monitoring, info->MonitorState);
  }
  *info = saved;
}

}  // namespace
