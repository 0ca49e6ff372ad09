/*
 * Runs the project pack and unpack commands on real files in a temporary folder, with scripted
 * answers standing in for the user's dialogs. Each test saves a project, queues the file name,
 * cancel or answer the command will ask for, runs it, then compares the result code and the
 * folder's contents. Answers must be queued before the run, because the command asks for them
 * while it executes.
 */
#include "commands/CommandClasses.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppCommandTable.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "items/CustomXItem.h"
#include "items/ItemHooks.h"
#include "sys/UiServices.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

class ProjectPackCommandsTest : public ::testing::Test {
 protected:
  std::string folder;
  TScriptedUiServices ui;

  void SetUp() override {
    SetMessageLanguage(1);
    RegisterItemTypes();
    char tmpl[] = "/tmp/orv-packcmd-XXXXXX";
    // mkdtemp fills in the X's in place, so the template is a writable array. The added slash lets
    // tests append bare file names.
    folder = std::string(mkdtemp(tmpl)) + "/";
    ui.SetHasDisplay(true);
    SetUiServices(&ui);
  }
  void TearDown() override {
    // The global pointer must be cleared before the fixture, and ui with it, is destroyed.
    SetUiServices(nullptr);
    fs::remove_all(folder);
    SetMessageLanguage(0);
  }
  void WriteProject(const std::string& base) {
    std::unique_ptr<TCustomXItem> root(CreateXItem(10000, base, 0));
    ASSERT_TRUE(root);
    ASSERT_EQ(0, GetProjectFileManager()->SaveItemFile(folder + base + ".lsp", 8, root.get(), false, -1));
  }
  template <class Command>
  int Run(const char* name, const std::string& params = "") {
    // Empty params make the command ask for a file; "A<path>;" passes the path as a marshalled
    // string, with no dialog.
    Command command(FindAppCommandId(name), params);
    return command.Execute();
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }
  std::string Text(const std::string& name) const {
    std::ifstream in(folder + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ProjectPackCommandsTest, PacksTheChosenOrNamedProjectBesideItself) {
  WriteProject("pump");
  ui.QueueFileName(folder + "pump.lsp");
  EXPECT_EQ(0, Run<TCmdMaPackProject>("MaPackProject"));
  EXPECT_EQ((std::set<std::string>{"pump.dpk", "pump.lspUPK"}), Names());

  WriteProject("tank");
  EXPECT_EQ(0, Run<TCmdMaPackProject>("MaPackProject", "A" + folder + "tank.lsp;"));
  EXPECT_TRUE(fs::exists(folder + "tank.dpk"));
  EXPECT_FALSE(fs::exists(folder + "tank.lsp"));
}

TEST_F(ProjectPackCommandsTest, CancelBadNamesAndMissingFilesPackNothing) {
  WriteProject("pump");
  ui.QueueCancel();
  EXPECT_EQ(15010, Run<TCmdMaPackProject>("MaPackProject"));
  // This file does not exist either, yet the code differs from the 15202 for typed.lsp below: the
  // name is judged before the file is looked for.
  ui.QueueFileName(folder + "my-lib.lsp");
  EXPECT_EQ(35107, Run<TCmdMaPackProject>("MaPackProject"));
  ui.QueueFileName(folder + "typed.lsp");
  EXPECT_EQ(15202, Run<TCmdMaPackProject>("MaPackProject"));
  ui.QueueCancel();
  EXPECT_EQ(15010, Run<TCmdMaUnpackProject>("MaUnpackProject"));
  EXPECT_EQ((std::set<std::string>{"pump.lsp"}), Names());
}

TEST_F(ProjectPackCommandsTest, UnpackingOverTheProjectAsksAndNoKeepsIt) {
  WriteProject("pump");
  ASSERT_EQ(0, Run<TCmdMaPackProject>("MaPackProject", "A" + folder + "pump.lsp;"));
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // command runs.
  std::ofstream(folder + "pump.lsp") << "working copy";

  ui.QueueAnswer(IDNO);
  EXPECT_EQ(15010, Run<TCmdMaUnpackProject>("MaUnpackProject", "A" + folder + "pump.dpk;"));
  EXPECT_EQ("working copy", Text("pump.lsp"));
  // The question names the file it would delete.
  const std::vector<TUiCall> calls = ui.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(std::string::npos, calls.back().Text.find(folder + "pump.lsp")) << calls.back().Text;

  ui.QueueFileName(folder + "pump.dpk");
  ui.QueueAnswer(IDYES);
  EXPECT_EQ(0, Run<TCmdMaUnpackProject>("MaUnpackProject"));
  const std::string unpacked = Text("pump.lsp");
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(0u, unpacked.rfind("<?xml", 0));
  EXPECT_NE(std::string::npos, unpacked.find("name=\"pump\""));
  // Nothing left in the queue shows that the chooser route asked for confirmation too.
  EXPECT_EQ(0u, ui.PendingAnswers());
}

}  // namespace
