#include "commands/CommandClasses.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppCommandTable.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "model/AppItemServices.h"
#include "sys/UiServices.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct DeleteReports : IAppItemServices {
  std::vector<std::pair<int, int>> reported;
  void ReportMessage(int messageId, int mode) override { reported.emplace_back(messageId, mode); }
};

class DeleteProjectCommandTest : public ::testing::Test {
 protected:
  std::string folder, open, other, savedCwd;
  TScriptedUiServices ui;
  DeleteReports reports;

  void SetUp() override {
    SetMessageLanguage(1);
    RegisterItemTypes();
    char tmpl[] = "/tmp/orv-delprj-XXXXXX";
    folder = std::string(mkdtemp(tmpl)) + "/";
    open = folder + "Plant.dpk";
    other = folder + "Other.dpk";
    std::ofstream(open) << "open";
    std::ofstream(other) << "other";
    fs::create_symlink(open, folder + "link.dpk");
    ui.SetHasDisplay(true);
    SetUiServices(&ui);
    SetAppItemServices(&reports);
    GetProjectFileManager()->ProjectFileName = open;
    savedCwd = fs::current_path().string();
    fs::current_path(folder);
  }
  void TearDown() override {
    fs::current_path(savedCwd);
    GetProjectFileManager()->ProjectFileName.clear();
    SetAppItemServices(nullptr);
    SetUiServices(nullptr);
    fs::remove_all(folder);
    SetMessageLanguage(0);
  }
  int Run() {
    TCmdMaDeleteProject command(FindAppCommandId("MaDeleteProject"), "");
    return command.Execute();
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const TUiCall& c : ui.Calls())
      if (c.Kind == TUiCallKind::MessageBox) out.push_back(c.Text);
    return out;
  }
};

TEST_F(DeleteProjectCommandTest, TheOpenProjectIsNeverDeletedHoweverItIsNamed) {
  for (const std::string& name : {open, std::string("./Plant.dpk"), folder + "sub/../Plant.dpk", folder + "link.dpk"}) {
    SCOPED_TRACE(name);
    ui.Clear();
    reports.reported.clear();
    ui.QueueFileName(name);
    ui.QueueAnswer(IDYES);  // would confirm a deletion if one were asked
    EXPECT_EQ(35085, Run());
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_NE(std::string::npos, boxes[0].find("delete the current project"));
    EXPECT_TRUE(fs::exists(open));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{35085, 1}}), reports.reported);
  }
}

TEST_F(DeleteProjectCommandTest, AnswersDecideTheDeletion) {
  struct Case {
    const char* Name;
    bool Cancel;
    int Answer;
    MessageId Result;
    bool Gone;
  };
  const Case cases[] = {
      {"cancelled dialog", true, 0, 35085, false},
      {"answered No", false, IDNO, 35085, false},
      {"answered Yes", false, IDYES, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::ofstream(other) << "other";
    reports.reported.clear();
    if (c.Cancel) {
      ui.QueueCancel();
    } else {
      ui.QueueFileName(other);
      ui.QueueAnswer(c.Answer);
    }
    EXPECT_EQ(c.Result, Run());
    EXPECT_EQ(!c.Gone, fs::exists(other));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{c.Result, 1}}), reports.reported);
  }
}

TEST_F(DeleteProjectCommandTest, AFailedDeletionReportsTheSystemError) {
  const std::string busy = folder + "Busy.dpk";
  fs::create_directories(busy + "/inside");  // a folder: no file deletion removes it
  ui.QueueFileName(busy);
  ui.QueueAnswer(IDYES);
  const MessageId r = Run();
  EXPECT_NE(0, r);
  EXPECT_NE(0u, static_cast<std::uint32_t>(r) & 0x80000000u);
  EXPECT_TRUE(fs::exists(busy));
}

}  // namespace
