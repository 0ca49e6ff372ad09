#include "ProjectTestSupport.h"

#include "code_items/IECConfiguration.h"
#include "core/AppInfo.h"
#include "core/AppSupport.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/ProjectFileManager.h"
#include "model/ErrorMsgsMan.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace ptest;

namespace {

class AppSupportProjectTest : public ModelTest {
 protected:
  TAppSupport* s = GetAppSupport();

  // A project with resources R1 (current) and R2.
  TCustomXItem* Project() {
    TCustomXItem* project = NewRoot(10000, "P");
    TCustomXItem* configuration = project->GetChild(0);
    configuration->GetChild(0)->SetName("R1");
    TCustomXItem* r2 = configuration->CreateChild("R2", 10600, 0);
    LoadedItems().CreateDefaultChildren(r2->Id, false, 0);
    s->SetCurrentResource("R1");
    return project;
  }
};

TEST_F(AppSupportProjectTest, WithoutAProjectEveryAnswerIsEmpty) {
  EXPECT_EQ(s->GetProjectRoot(), nullptr);
  EXPECT_EQ(s->GetConfiguration(), nullptr);
  EXPECT_EQ(s->FindResource("R1"), nullptr);
  EXPECT_EQ(s->GetCurrentResource(), nullptr);
  EXPECT_EQ(s->SetCurrentResource("R1"), nullptr);
  EXPECT_EQ(s->GetCurrentPrograms(), nullptr);
  EXPECT_EQ(s->GetCurrentProgram(), nullptr);
  EXPECT_EQ(s->GetCurrentTaskConfig(), nullptr);
  EXPECT_EQ(s->GetCurrentDataView(), nullptr);
  EXPECT_EQ(s->GetCurrentDataTypes(), nullptr);
  EXPECT_EQ(s->GetCurrentGlobalVariables(), nullptr);
  GetProjectFileManager()->ProjectFileName.clear();
  GetProjectFileManager()->WorkFolder.clear();
  EXPECT_EQ(s->GetProjectFolder(), "");
}

TEST_F(AppSupportProjectTest, CurrentResourceAndItsFolders) {
  TCustomXItem* project = Project();
  EXPECT_EQ(s->GetProjectRoot(), project);
  TCustomXItem* configuration = s->GetConfiguration();
  auto* holder = dynamic_cast<TIECConfiguration*>(configuration);
  ASSERT_NE(holder, nullptr);
  configuration->SetModified(false);
  TCustomXItem* r2 = s->SetCurrentResource("R2");
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(s->GetCurrentResource(), r2);
  EXPECT_EQ(holder->Data.CurrentResource, "R2");
  EXPECT_FALSE(configuration->Modified);
  TAppSupport* sup = s;
  const std::vector<std::pair<TCustomXItem*, int>> folders = {
      {sup->GetCurrentPrograms(), 11500},    {sup->GetCurrentProgram(), 11510},
      {sup->GetCurrentTaskConfig(), 11800},  {sup->GetCurrentDataView(), 10800},
      {sup->GetCurrentDataTypes(), 10400},   {sup->GetCurrentGlobalVariables(), 10310}};
  for (const auto& [item, type] : folders) {
    ASSERT_NE(item, nullptr) << type;
    EXPECT_EQ(item->TypeId, type);
    EXPECT_TRUE(item->FindParentOfType(10600) == r2) << type;
  }
  EXPECT_EQ(AppItemServices().GetCurrentPrograms(), services.Programs);  // the fake answers its own
  SetAppItemServices(nullptr);
  EXPECT_EQ(AppItemServices().GetCurrentPrograms(), s->GetCurrentPrograms());
  SetAppItemServices(&services);

  // Names are exact: a case variant selects nothing and empties the stored name.
  EXPECT_EQ(s->FindResource("r2"), nullptr);
  EXPECT_EQ(s->SetCurrentResource("r2"), nullptr);
  EXPECT_EQ(holder->Data.CurrentResource, "");
  EXPECT_EQ(s->GetCurrentResource(), nullptr);
  EXPECT_EQ(s->GetCurrentPrograms(), nullptr);
}

TEST_F(AppSupportProjectTest, DataTypesComeOnlyFromTheResourceItself) {
  Project();
  TCustomXItem* resource = s->GetCurrentResource();
  TCustomXItem* own = resource->FindChildOfType(10400);
  ASSERT_EQ(LoadedItems().DeleteItem(own->Id), 0);
  TCustomXItem* libraries = resource->FindChildOfType(10500);
  TCustomXItem* library = libraries->CreateChild("LIB", 11100, 0);
  LoadedItems().CreateDefaultChildren(library->Id, false, 0);
  ASSERT_NE(library->FindChildOfType(10400), nullptr);
  EXPECT_EQ(s->GetCurrentDataTypes(), nullptr);
}

TEST_F(AppSupportProjectTest, ProjectFolderFollowsTheWorkingFolderOption) {
  TProjectFileManager* files = GetProjectFileManager();
  files->ProjectFileName = "/home/u/plants/Plant.lsp";
  files->WorkFolder = "/tmp/work/";
  const bool saved = GetAppInfo()->UseWorkFolder;
  GetAppInfo()->UseWorkFolder = false;
  EXPECT_EQ(s->GetProjectFolder(), "/home/u/plants/");
  GetAppInfo()->UseWorkFolder = true;
  EXPECT_EQ(s->GetProjectFolder(), "/tmp/work/");
  GetAppInfo()->UseWorkFolder = saved;
  files->ProjectFileName.clear();
  files->WorkFolder.clear();
}

TEST_F(AppSupportProjectTest, ListFolderFilesMatchesTheExactExtension) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("orv_list_" + std::to_string(::getpid()));
  fs::create_directories(dir / "f.slb");
  for (const char* name : {"a.slb", "B.SLB", "c.slb.bak", "d.tar.slb", ".slb", "e"}) std::ofstream(dir / name) << "x";
  std::ofstream(dir / "f.slb" / "g.slb") << "x";
  fs::create_symlink(dir / "missing.slb", dir / "dangling.slb");

  TStringList list;
  list.Add("kept");
  s->ListFolderFiles(dir.string() + "\\", ".slb", &list);
  std::set<AnsiString> names;
  for (int i = 1; i < list.Count(); ++i) names.insert(list.Strings(i));
  EXPECT_EQ(list.Strings(0), "kept");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(names, (std::set<AnsiString>{"a.slb", "d.tar.slb", ".slb"}));

  TStringList none;
  s->ListFolderFiles(dir.string(), "slb", &none);
  EXPECT_EQ(none.Count(), 0);
  s->ListFolderFiles(dir.string(), "", &none);
  EXPECT_EQ(none.Count(), 1);
  EXPECT_EQ(none.Strings(0), "e");
  TStringList missing;
  s->ListFolderFiles((dir / "nothing").string(), ".slb", &missing);
  s->ListFolderFiles((dir / "a.slb").string(), ".slb", &missing);
  EXPECT_EQ(missing.Count(), 0);
  fs::remove_all(dir);
}

TEST_F(AppSupportProjectTest, ReportsGoToTheHookOrElseToTheEventLog) {
  TDebugEventLogger* logger = GetDebugLog()->Logger;
  ASSERT_NE(logger, nullptr);
  TWindowTarget sink([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  logger->SetNotifyWindow(sink.Handle(), WM_USER + 1);
  s->ReportText("first line", true);
  TStringList logged;
  logger->FlushQueue(&logged);
  logger->SetNotifyWindow(nullptr, 0);
  ASSERT_EQ(logged.Count(), 1);
  EXPECT_NE(logged.Strings(0).find("first line"), AnsiString::npos);

  struct Line { int page; AnsiString text; bool stamped, activate; };
  std::vector<Line> lines;
  SetInfoReportHook([&](int page, const AnsiString& t, bool st, bool act) { lines.push_back({page, t, st, act}); });
  SetAppItemServices(nullptr);  // the services' reports take the same route
  AppItemServices().ReportText("from an item", false);
  s->ReportMessage(0, -1);
  s->ReportMessage(35107, -1);
  s->PostText("script output", kLuaOutputPage);
  SetInfoReportHook(nullptr);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "from an item");
  EXPECT_FALSE(lines[1].activate);  // success is recorded, not brought forward
  EXPECT_EQ(lines[1].text, GetMessageText(0));
  EXPECT_TRUE(lines[2].activate);
  EXPECT_EQ(lines[3].page, kLuaOutputPage);
  EXPECT_FALSE(lines[3].stamped);
  EXPECT_EQ(lines[0].page, kInfoPanelPage);
}

TEST_F(AppSupportProjectTest, LoadedItemsDump) {
  TCustomXItem* project = Project();
  // A file for people: its names in UTF-8.
  TCustomXItem* child = project->GetChild(0);
  ASSERT_NE(child, nullptr);
  child->Name = "Configura\xE7\xE3o";
  const std::string file = (std::filesystem::temp_directory_path() / ("orv_dump_" + std::to_string(::getpid()))).string();
  std::vector<AnsiString> lines;
  SetInfoReportHook([&](int, const AnsiString& t, bool, bool) { lines.push_back(t); });
  s->ReportLoadedItems(file);
  SetInfoReportHook(nullptr);
  SetMessageParam(0, file);
  EXPECT_EQ(lines, (std::vector<AnsiString>{GetMessageText(38595)}));
  TStringList dumped;
  dumped.LoadFromFile(file);
  ASSERT_GT(dumped.Count(), 3);
  EXPECT_EQ(dumped.Strings(0), "");
  EXPECT_EQ(dumped.Strings(1), "------- [ P ] --------");
  EXPECT_EQ(dumped.Strings(2).substr(0, 14), "- P [tp: 10000");
  EXPECT_NE(dumped.Text().find("Configura\xC3\xA7\xC3\xA3o"), AnsiString::npos) << dumped.Text();
  EXPECT_EQ(dumped.Text().find("Configura\xE7"), AnsiString::npos);
  std::remove(file.c_str());
  lines.clear();
  SetInfoReportHook([&](int, const AnsiString& t, bool, bool) { lines.push_back(t); });
  EXPECT_NO_THROW(s->ReportLoadedItems("/nonexistent-folder/dump.txt"));
  SetInfoReportHook(nullptr);
  EXPECT_EQ(lines, (std::vector<AnsiString>{"Fail to write the file /nonexistent-folder/dump.txt: the folder does not exist"}));
  (void)project;
}

// ---------------------------------------------------------------- compile messages

class CompileMessagesTest : public ModelTest {
 protected:
  void TearDown() override {
    TErrorMsgsMan::FreeInstance();
    ModelTest::TearDown();
  }
};

TEST_F(CompileMessagesTest, RecordsAreStoredOnceAndCountedEveryTime) {
  TErrorMsgsMan::FreeInstance();
  TErrorMsgsMan* m = TErrorMsgsMan::Instance();
  m->AddMessage(0, 35146, "", "", "", 0);
  ASSERT_EQ(m->Messages->Count(), 1);
  EXPECT_EQ(m->Messages->Strings(0), "@!---------@!---------@!0@!@!@!35146@!");

  TCustomXItem* project = NewRoot(10000, "P");
  TCustomXItem* unnamed = CreateItemByType(10800, "", 0);
  project->InsertChild(unnamed);
  const std::string pid = std::to_string(static_cast<std::uint32_t>(project->Id));
  m->AddMessage(project->Id, 38055, "12", "0", "text", 1);
  m->AddMessage(project->Id, 38055, "12", "0", "text", 1);
  m->AddMessage(project->Id, 38055, "12", "0", "Text", 1);
  m->AddMessage(unnamed->Id, 1, "", "", "a@!b", 2);
  m->AddMessage(project->Id, 2, "", "", "", 7);
  ASSERT_EQ(m->Messages->Count(), 5);
  EXPECT_EQ(m->Messages->Strings(1), pid + "@!P@!Project@!1@!12@!0@!38055@!text");
  EXPECT_EQ(m->Messages->Strings(3).substr(m->Messages->Strings(3).find("@!"), 28), "@!---------@!DataView@!2@!@!");
  EXPECT_EQ(m->Messages->Strings(4), pid + "@!P@!Project@!7@!@!@!2@!");
  EXPECT_EQ(m->GetErrorCount(), 1);
  EXPECT_EQ(m->GetWarningCount(), 3);
  EXPECT_EQ(m->GetMessageCount(), 1);
  TErrorMsgsMan::FreeInstance();
  TErrorMsgsMan::FreeInstance();
  EXPECT_EQ(TErrorMsgsMan::Instance()->Messages->Count(), 0);
  EXPECT_EQ(TErrorMsgsMan::Instance()->GetWarningCount(), 0);
}

TEST_F(CompileMessagesTest, PendingMessagesReachTheListAndShowPanelResetsTheResourcesPage) {
  struct Services : TFakeServices {
    std::vector<ItemId> resets;
    void ResetCompileMessagesPage(ItemId id) override { resets.push_back(id); }
  } fake;
  SetAppItemServices(&fake);
  TErrorMsgsMan::ShowPanel();
  EXPECT_TRUE(fake.resets.empty());
  TCustomXItem* project = NewRoot(10000, "P");
  TCustomXItem* resource = project->GetChild(0)->GetChild(0);
  GetAppSupport()->SetCurrentResource(resource->Name);
  TErrorMsgsMan::ShowPanel();
  EXPECT_EQ(fake.resets, (std::vector<ItemId>{resource->Id}));
  SetAppItemServices(nullptr);
  TErrorMsgsMan::FreeInstance();
  auto* item = dynamic_cast<TAppPropertyXItem*>(project);
  item->AddPendingMessage(35107, "3", "4");
  item->PostPendingMessages("");
  ASSERT_EQ(TErrorMsgsMan::Instance()->Messages->Count(), 1);
  EXPECT_NE(TErrorMsgsMan::Instance()->Messages->Strings(0).find("@!0@!3@!4@!35107@!"), AnsiString::npos);
  SetAppItemServices(&services);
}

}  // namespace
