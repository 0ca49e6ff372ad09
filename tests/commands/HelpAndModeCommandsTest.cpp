// The help topic command, the application mode command, the commands that
// have nothing to do, the placeholders and the project-tree dump, driven
// through their command classes with the console's lines recorded.
#include "commands/CommandClasses.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "core/BrowserHelp.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "sys/Shell.h"
#include "sys/StringList.h"
#include "sys/UiServices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

struct ConsoleLine {
  int page;
  AnsiString text;
  bool activate;
  bool operator==(const ConsoleLine&) const = default;
};

class HelpAndModeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageLanguage(1);
    RegisterAppCommandClasses();
    ui.SetHasDisplay(true);
    SetUiServices(&ui);
    SetInfoReportHook([this](int page, const AnsiString& text, bool, bool activate) {
      lines.push_back({page, text, activate});
    });
  }
  void TearDown() override {
    SetInfoReportHook(nullptr);
    SetUiServices(nullptr);
    ReleaseBrowserHelp();
    SetMessageLanguage(0);
  }
  int Run(const char* name, const AnsiString& params = "") {
    std::unique_ptr<ICommand> command(GetAppActions()->CreateCommand(FindAppCommandId(name), params));
    return command ? command->Execute() : -99;
  }
  static ConsoleLine Console(int id, bool activate) { return {kInfoPanelPage, GetMessageText(id), activate}; }

  TScriptedUiServices ui;
  std::vector<ConsoleLine> lines;
};

TEST_F(HelpAndModeCommands, HelpTopicReportsWhetherTheHelpCouldBeAsked) {
  // Asking must not create the help.
  EXPECT_EQ(Run("MaHelpTopic", "AMaCompileApp;"), 35066);
  EXPECT_FALSE(TBrowserHelp::Exists());
  EXPECT_EQ(lines, std::vector<ConsoleLine>{Console(35066, true)});

  // With the help: a key it knows opens its page and is reported quietly; a
  // malformed parameter text is the reader's failure and opens nothing.
  char tmpl[] = "/tmp/orv-topics-XXXXXX";
  const std::string folder = std::string(mkdtemp(tmpl)) + "/";
  const std::string map = folder + "map.txt";
  std::ofstream(map) << "MaCompileApp build.html\n";
  // The pages go to the desktop's opener; what it would be given is kept.
  std::vector<AnsiString> opened;
  SetShellSpawnHook([&](const AnsiString&, const std::vector<AnsiString>& args) {
    opened.insert(opened.end(), args.begin(), args.end());
    return 0;
  });
  TBrowserHelp* help = GetBrowserHelp();
  help->HelpMode = 1;
  help->OnlineBaseUrl = "https://docs.example/";
  help->AddMapFile(map);
  struct Case {
    const char* params;
    int result;
  } cases[] = {{"AMaCompileApp;", 0}, {"", 15322}, {"i5;", 15321}, {"AMaCompileApp", 15320}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    lines.clear();
    EXPECT_EQ(Run("MaHelpTopic", c.params), c.result);
    EXPECT_EQ(lines, std::vector<ConsoleLine>{Console(c.result, c.result != 0)});
  }
  EXPECT_EQ(opened, std::vector<AnsiString>{"https://docs.example/build.html"});
  SetShellSpawnHook(nullptr);
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(ui.Calls().empty());
}

TEST_F(HelpAndModeCommands, FullModeSetsTheModeAndABadTextChangesNothing) {
  using namespace app_commands;
  const int base[] = {MaImportProject, MaPackScript, MaPackScriptLib, MaExecuteScript, MaScriptLuaEditor};
  const int full[] = {MaGenFirmware, MaPackProject, MaUnpackProject, MaPackLib, MaUnpackLib, MaPackDeviceSpec, MaDumpTree};
  TAppActionRegistry* registry = GetAppActionRegistry();
  TCommandQueue* queue = registry->RegisterGroup(AppCommandTable);
  ReleaseItemTypes();
  RegisterItemTypes();
  TAppSupport* support = GetAppSupport();
  const int savedMode = support->Mode;

  struct Case {
    const char* params;
    int result;
    int mode;  // in force afterwards
  } cases[] = {{"i0;", 0, 0},       {"i1;", 0, 1},       {"i1;i0;", 0, 1},  {"i2;", 0, 2},  {"i-1;", 0, -1},
               {"i1;", 0, 1},       {"", 15322, 1},      {"A1;", 15321, 1}, {"i1", 15320, 1}, {"iX;", 15321, 1},
               {"i0;", 0, 0},       {"A1;", 15321, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    lines.clear();
    EXPECT_EQ(Run("MaFullMode", c.params), c.result);
    EXPECT_EQ(support->Mode, c.mode);
    const bool showsBase = c.mode == 0 || c.mode == 1, showsFull = c.mode == 1;
    for (int id : base) EXPECT_EQ(registry->IsVisible(id), showsBase) << GetCommandName(id);
    for (int id : full) EXPECT_EQ(registry->IsVisible(id), showsFull) << GetCommandName(id);
    // The tree panels show the maintenance folder only with the script tools.
    EXPECT_EQ(ItemTypes().HasFlag5(MaintenanceFolderItemType), showsBase);
    if (c.result == 0)
      EXPECT_TRUE(lines.empty());
    else
      EXPECT_EQ(lines, std::vector<ConsoleLine>{Console(c.result, true)});
  }
  support->SetMode(savedMode);
  registry->UnregisterGroup(queue);
  ReleaseItemTypes();
}

TEST_F(HelpAndModeCommands, DummiesDoNothingAndPlaceholdersSayNotImplementedEveryTime) {
  for (const char* name : {"MaMonitorMode", "MaRestoreApp", "MaInsertAppItem", "MaRemoveAppItem", "MaDummyAction"})
    EXPECT_EQ(Run(name, "i1;"), 0) << name;
  EXPECT_TRUE(lines.empty());

  const ConsoleLine notYet{kInfoPanelPage, "Command not implemented yet", true};
  for (const char* name : {"MaLoadAndSaveApp", "MaRecoverApp", "MaReportConfig", "MaFileSystem"}) {
    SCOPED_TRACE(name);
    lines.clear();
    EXPECT_EQ(Run(name), 38351);
    EXPECT_EQ(Run(name), 38351);
    EXPECT_EQ(lines, (std::vector<ConsoleLine>{notYet, notYet}));
  }
  SetMessageLanguage(0);
  lines.clear();
  EXPECT_EQ(Run("MaRecoverApp"), 38351);
  EXPECT_EQ(lines.at(0).text, GetMessageText(38351, 0));
  EXPECT_TRUE(ui.Calls().empty());
}

class TreeDumpCommand : public HelpAndModeCommands {
 protected:
  void SetUp() override {
    HelpAndModeCommands::SetUp();
    ReleaseItemTypes();
    RegisterItemTypes();
    char tmpl[] = "/tmp/orv-dump-XXXXXX";
    folder = std::string(mkdtemp(tmpl)) + "/";
    savedCwd = std::filesystem::current_path().string();
    std::filesystem::current_path(folder);
  }
  void TearDown() override {
    std::filesystem::current_path(savedCwd);
    std::filesystem::remove_all(folder);
    FreeLoadedItems();
    ReleaseItemTypes();
    HelpAndModeCommands::TearDown();
  }
  std::string folder, savedCwd;
};

// The dump goes beside the open project, or into the user's documents
// folder without one, never into the folder the program runs in; the line
// that reports it names the file, and only once it is on disk.
TEST_F(TreeDumpCommand, WritesBesideTheProjectOrInTheDocumentsFolderAndNamesTheFile) {
  const std::string documents = folder + "Documents/";
  setenv("ORVANTA_DOCUMENTS", documents.c_str(), 1);
  auto written = [](const std::string& file) {
    SetMessageParam(0, file);
    return ConsoleLine{kInfoPanelPage, GetMessageText(38595), false};
  };
  // Nothing open: an empty file, and still a success.
  EXPECT_EQ(Run("MaDumpTree"), 0);
  EXPECT_EQ(std::filesystem::file_size(documents + "orvanta_prj_tree.txt"), 0u);
  EXPECT_EQ(lines, std::vector<ConsoleLine>{written(documents + "orvanta_prj_tree.txt")});

  TCustomXItem* root = CreateXItem(10000, "Plant", 0);
  ASSERT_NE(root, nullptr);
  LoadedItems().Add(root->Id);
  root->SetModified(false);
  std::filesystem::create_directory(folder + "proj");
  GetProjectFileManager()->ProjectFileName = folder + "proj/Plant.dpk";
  lines.clear();
  EXPECT_EQ(Run("MaDumpTree"), 0);
  TStringList dumped;
  dumped.LoadFromFile(folder + "proj/orvanta_prj_tree.txt");
  ASSERT_EQ(dumped.Count(), 3);
  EXPECT_EQ(dumped.Strings(0), "");
  EXPECT_EQ(dumped.Strings(1), "------- [ Plant ] --------");
  EXPECT_EQ(dumped.Strings(2).substr(0, 20), "- Plant [tp: 10000] ");
  EXPECT_EQ(lines, std::vector<ConsoleLine>{written(folder + "proj/orvanta_prj_tree.txt")});
  EXPECT_FALSE(std::filesystem::exists(folder + "orvanta_prj_tree.txt")) << "the current folder";

  // A file that cannot be written (a folder in its place) is the command's
  // failure, named with its reason, and no success is claimed for it.
  std::filesystem::create_directory(folder + "proj/orvanta_prj_tree.txt.d");
  std::filesystem::remove(folder + "proj/orvanta_prj_tree.txt");
  std::filesystem::rename(folder + "proj/orvanta_prj_tree.txt.d", folder + "proj/orvanta_prj_tree.txt");
  lines.clear();
  EXPECT_EQ(Run("MaDumpTree"), 39200);
  EXPECT_EQ(lines, (std::vector<ConsoleLine>{{kInfoPanelPage,
                                              "Fail to write the file " + folder +
                                                  "proj/orvanta_prj_tree.txt: the name is a folder's",
                                              true}}));
  GetProjectFileManager()->ProjectFileName.clear();
  unsetenv("ORVANTA_DOCUMENTS");
}

}  // namespace
