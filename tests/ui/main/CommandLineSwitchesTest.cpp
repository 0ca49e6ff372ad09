#include "ui/main/CommandLineSwitches.h"

#include "composition/ItemTypeRegistration.h"
#include "core/AppActions.h"
#include "core/AppInfo.h"
#include "core/CommandQueue.h"
#include "core/InstallKeys.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"
#include "support/TestIsolation.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
  const int name = GetAppActions()->GetCommandId("MaNewProject");
  const int load = GetAppActions()->GetCommandId("MaLoadProject");
  const int compile = GetAppActions()->GetCommandId("MaCompileApp");
  const int close = GetAppActions()->GetCommandId("MaCloseApp");
  const int clock = GetAppActions()->GetCommandId("MaDeviceSetClock");
  ASSERT_NE(-1, name);
  ASSERT_TRUE(load != -1 && compile != -1 && close != -1 && clock != -1);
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
      {{"-X", "MaNewProject"}, 40302, {}},
      {{"-X", "NoSuchCommand:"}, 40304, {}},
      {{"-x", "MaNewProject:"}, 0, {{name, ""}}},
      {{"-X", "MaNewProject:a;b"}, 40302, {}},
      {{"-X", " MaNewProject : a ; b ; "}, 0, {{name, "Aa;Ab;"}}},
      {{"-X", "MaNewProject:C:\\x;"}, 0, {{name, "AC:\\x;"}}},
      {{"-X", "\"MaNewProject: q;\""}, 0, {{name, "Aq;"}}},
      {{"-X", "-Z:"}, 40304, {}},
      {{"-Z", "x", "-X", "MaNewProject:"}, 40302, {}},
      {{"-"}, 40302, {}},
      {{"-X", "MaNewProject:", "-Q", "-X", "MaNewProject:"}, 40302, {{name, ""}}},
      // One switch, a list of commands: a value that names a command begins the next.
      {{"-X", "MaLoadProject:/p/f.dpk;MaCompileApp;MaCloseApp;"}, 0, {{load, "A/p/f.dpk;"}, {compile, ""}, {close, ""}}},
      {{"-X", "MaLoadProject: C:\\p.dpk ; MaDeviceSetClock: 1; 2;"}, 0, {{load, "AC:\\p.dpk;"}, {clock, "A1;A2;"}}},
      {{"-X", "MaLoadProject:MaNoSuch;"}, 0, {{load, "AMaNoSuch;"}}},
      {{"-X", "MaLoadProject:f;MaCompileApp"}, 40302, {}},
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

// The arguments arrive in UTF-8 and are the program's texts in Windows-1252,
// converted once; one that Windows-1252 cannot hold is refused by name.
TEST_F(CommandLineSwitchesTest, ArgumentsAreConvertedOnceAndAnUnrepresentableOneIsRefused) {
  struct Case {
    std::vector<const char*> Argv;
    MessageId Result;
    std::vector<AnsiString> Args;
  };
  const Case cases[] = {
      {{"orvanta", "-g", "Plant.dpk"}, 0, {"orvanta", "-g", "Plant.dpk"}},
      {{"orvanta", "-S", "/t/a\xc3\xa7\xc3\xa3o.lua", "Usina a\xc3\xa7\xc3\xa3o.dpk"},
       0,
       {"orvanta", "-S", "/t/a\xe7\xe3o.lua", "Usina a\xe7\xe3o.dpk"}},
      {{"orvanta", "-X", "MaLoadProject:/t/\xe2\x82\xac.dpk;"}, 0, {"orvanta", "-X", "MaLoadProject:/t/\x80.dpk;"}},
      {{"orvanta", "-S", "/t/\xe6\x97\xa5.lua"}, 39360, {}},
      {{"orvanta", "/t/caf\xe9.dpk"}, 39360, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Argv.back());
    std::vector<AnsiString> args{"left over"};
    EXPECT_EQ(c.Result, ReadCommandLineArguments(static_cast<int>(c.Argv.size()), c.Argv.data(), args));
    EXPECT_EQ(c.Args, args);
    if (c.Result != 0) {
      const AnsiString text = GetMessageText(c.Result);
      EXPECT_NE(text.find("/t/"), AnsiString::npos) << text;
    }
  }
}

TEST_F(CommandLineSwitchesTest, StartupScriptIsTakenFromTheNextArgument) {
  EXPECT_EQ(0, Run({"-S", "-start.lua"}).Result);
  EXPECT_EQ("-start.lua", profile->StartupScript);
  EXPECT_EQ(0, Run({"-s"}).Result);
  EXPECT_EQ("", profile->StartupScript);
}

TEST_F(CommandLineSwitchesTest, RegistrationWritesTheVersionKeyAndEndsTheRun) {
  const int name = GetAppActions()->GetCommandId("MaNewProject");
  const SwitchRun r = Run({"-Register", "anything", "-X", "MaNewProject:"});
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
  const SwitchRun r = Run({"-R", "-X", "MaNewProject:"});
  EXPECT_EQ(15359, r.Result);
  EXPECT_TRUE(r.Close);
  EXPECT_TRUE(r.Posted.empty());
}

TEST_F(CommandLineSwitchesTest, PortSwitchOfTheCommunicationLayer) {
  struct Case {
    std::vector<AnsiString> Args;
    MessageId Result;
  };
  const Case cases[] = {
      {{"-p"}, 40302},         {{"-p", "0"}, 40302},    {{"-p", "65536"}, 40302}, {{"-p", "word"}, 40302},
      {{"-p", "-1"}, 40302},   {{"-p", "4600"}, 20605}, {{"-P", "65535"}, 20605}, {{"-g"}, 0},
      {{"-p", "4600x"}, 40302}, {{"-Z"}, 40302},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.empty() ? "" : c.Args.back());
    EXPECT_EQ(c.Result, Run(c.Args, true).Result);
  }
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
      // A wrong switch after it still ends the start.
      {{"-m", "-Z"}, 0, false, 40302, true},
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
