// The watch list in the running main window: views stored in a project come
// back after the project is saved and opened again through the program's own
// open command, restoring changes nothing, and the page's symbol refresh
// brings the catalogue up to date once before its rows are rebuilt.
#include "ui/main/MainWindowSupport.h"

#include "code_items/IECResource.h"
#include "comm/device/GetVarsInfo.h"
#include "commands/CommandClasses.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "panels/monitor/ui/DataVisualizer.h"
#include "panels/monitor/ui/DataWatchEditor.h"
#include "panels/work/InfoPanels.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/MainFormServices.h"
#include "vcl/ComCtrls.h"

namespace watch_list_project {

constexpr int kWatchPage = 1103;
constexpr int kRefreshAction = 3;

int g_catalogueUpdates = 0;

template <class Command>
int RunCommand(const char* name, const AnsiString& params = "") {
  Command command(FindAppCommandId(name), params);
  const int r = command.Execute();
  mainwindowtest::PumpAll();
  return r;
}

class WatchListProject : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    form->Show();
    path = root + "proj/Plant.dpk";
    TTextPayload payload(pkProjectPath, path);
    const TPayloadToken token = payload_tokens::Lend(&payload);
    SendMessage(form->Handle(), WM_PROJECT_CREATE, 0, TokenToLParam(token));
    payload_tokens::Revoke(token);
    ASSERT_TRUE(mainwindowtest::PumpUntil([] { return GetProjectFileManager()->ProjectOpen; }))
        << GetProjectFileManager()->LastResult;
    // Literal addresses resolve without a build.
    GetAppSupport()->Mode = 1;
  }
  void TearDown() override {
    SetCatalogueChangedHook(nullptr);
    GetAppSupport()->Mode = 0;
    TMainWindowFixture::TearDown();
  }
  static TIECResource* Resource() {
    TCustomXItem* project = GetAppSupport()->GetProjectRoot();
    auto* resource = dynamic_cast<TIECResource*>(project ? project->FindDescendantOfType(10600) : nullptr);
    if (resource) GetAppSupport()->SetCurrentResource(resource->Name);
    return resource;
  }
  // Page 1103 of the information dock for the resource, opened as the
  // program opens it.
  TDataVisualizer* OpenPage(TIECResource* resource) {
    PostToMainWindow(WM_NAVIGATE_ITEM, kWatchPage, static_cast<LPARAM>(resource->Id));
    TDataVisualizer* frame = nullptr;
    mainwindowtest::PumpUntil([&] {
      frame = DataVisualizerOf(Page(resource));
      return frame != nullptr;
    });
    return frame;
  }
  static TCustomViewer* Page(TCustomXItem* resource) {
    TInfoViewer* info = GetMainFormServices()->GetInfoViewer();
    return info ? info->FindPage(kWatchPage, resource->Id) : nullptr;
  }
  static std::vector<AnsiString> PageNames(TDataVisualizer* frame) {
    std::vector<AnsiString> names;
    for (int i = 0; i < frame->ViewList->Count(); ++i) names.push_back(frame->ViewList->Get(i)->Name);
    return names;
  }
  std::string path;
};

TEST_F(WatchListProject, StoredViewsComeBackThroughTheProgramsOpen) {
  TIECResource* resource = Resource();
  ASSERT_NE(resource, nullptr);
  resource->AddWatchVar(1, "Motor", "16#20000010\n16#20000020",
                        "1\t16#20000010\tDINT\tHEXA\t0\n0\t16#20000020\tREAL\tREAL\t4");
  resource->AddWatchVar(0, "Pump", "16#20000030", "1\t16#20000030\tINT\tDEC [ +/- ]\t0");
  resource->AddWatchVar(2, "Valves", "16#20000040\n\n16#20000044",
                        "1\t16#20000040\tBOOL\tBOOLEAN\t0\n1\t@COLEMPTY@\t@COLEMPTY@\t@COLEMPTY@\n1\t16#20000044\tWORD\tHEXA\t0");
  resource->OpenedViewName = "Pump";
  resource->SetModified(true);
  std::vector<std::array<AnsiString, 3>> stored;
  for (const auto& e : resource->GetWatchVars()) stored.push_back({e->ViewName, e->InsertedVars, e->ViewConfig});
  EXPECT_EQ(0, RunCommand<TCmdMaSaveProject>("MaSaveProject"));
  EXPECT_EQ(0, RunCommand<TCmdMaCloseProject>("MaCloseProject"));
  ASSERT_FALSE(GetProjectFileManager()->ProjectOpen);

  ASSERT_EQ(0, RunCommand<TCmdMaLoadProject>("MaLoadProject", "A" + path + ";"));
  ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
  resource = Resource();
  ASSERT_NE(resource, nullptr);
  TCustomXItem* project = GetAppSupport()->GetProjectRoot();
  ASSERT_FALSE(project->IsModified());
  TDataVisualizer* frame = OpenPage(resource);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(PageNames(frame), (std::vector<AnsiString>{"Motor", "Pump", "Valves"}));
  EXPECT_EQ(frame->GetCurrentView()->Name, "Pump");
  TDataWatchEditor* motor = frame->FindViewByName("Motor")->Editor;
  EXPECT_EQ(motor->GetWatchedNames(), (std::vector<AnsiString>{"16#20000010", "16#20000020"}));
  PVirtualNode second = motor->tvlGrid->RootChild(1);
  EXPECT_EQ(motor->GetCellText(wcType, motor->tvlGrid->RootChild(0)), "DINT");
  EXPECT_EQ(motor->GetCellText(wcFormat, motor->tvlGrid->RootChild(0)), "HEXA");
  EXPECT_EQ(motor->GetCellText(wcFormat, second), "REAL");
  ASSERT_NE(motor->RowItem(second), nullptr);
  EXPECT_EQ(motor->RowItem(second)->option, 4);
  EXPECT_EQ(motor->CurrentRowIndex, 1);
  TDataWatchEditor* valves = frame->FindViewByName("Valves")->Editor;
  EXPECT_EQ(valves->GetWatchedNames(), (std::vector<AnsiString>{"16#20000040", "", "16#20000044"}));
  EXPECT_EQ(valves->CurrentRowIndex, 2);

  // Restoring wrote nothing back: the stored texts are as they were and
  // nothing is modified.
  mainwindowtest::PumpAll();
  ASSERT_EQ(resource->GetWatchVars().size(), stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(resource->GetWatchVars()[i]->ViewName, stored[i][0]) << i;
    EXPECT_EQ(resource->GetWatchVars()[i]->InsertedVars, stored[i][1]) << i;
    EXPECT_EQ(resource->GetWatchVars()[i]->ViewConfig, stored[i][2]) << i;
  }
  EXPECT_FALSE(resource->IsModified());
  EXPECT_FALSE(project->IsModified());
  // A later edit is a change of the project.
  frame->AddWatchVariable("16#20000050");
  EXPECT_TRUE(mainwindowtest::PumpUntil([&] { return resource->IsModified(); }));
}

TEST_F(WatchListProject, TheSymbolRefreshUpdatesTheCatalogueOnceThenRebuildsTheRows) {
  TIECResource* resource = Resource();
  ASSERT_NE(resource, nullptr);
  TDataVisualizer* frame = OpenPage(resource);
  ASSERT_NE(frame, nullptr);
  frame->AddWatchVariable("16#20000010");
  // A second resource with a watch page of its own.
  auto* other = dynamic_cast<TIECResource*>(resource->Parent->CreateChild("RES2", 10600, 0));
  ASSERT_NE(other, nullptr);
  TDataVisualizer* otherFrame = OpenPage(other);
  ASSERT_NE(otherFrame, nullptr);
  ASSERT_NE(otherFrame, frame);
  otherFrame->AddWatchVariable("16#20000020");
  TDataWatchEditor* grid = frame->GetCurrentView()->Editor;
  TDataWatchEditor* otherGrid = otherFrame->GetCurrentView()->Editor;
  g_catalogueUpdates = 0;
  SetCatalogueChangedHook([] { ++g_catalogueUpdates; });
  const auto markStale = [&] {
    for (TDataWatchEditor* g : {grid, otherGrid}) g->SetCellText(wcValue, g->tvlGrid->RootChild(0), "stale");
  };
  const auto rebuilt = [&] {
    for (TDataWatchEditor* g : {grid, otherGrid})
      if (g->GetCellText(wcValue, g->tvlGrid->RootChild(0)) == "stale") return false;
    return true;
  };

  // The user's refresh on one page: the catalogue first, then the rows of
  // every watch page over it, and no second catalogue update after them.
  markStale();
  Page(other)->ExecuteCommand(kRefreshAction);
  ASSERT_TRUE(mainwindowtest::PumpUntil(rebuilt));
  mainwindowtest::PumpAll(20);
  EXPECT_EQ(g_catalogueUpdates, 1);
  EXPECT_EQ(grid->GetWatchedNames(), std::vector<AnsiString>{"16#20000010"});

  // After a download the program's own update runs the page's refresh, which
  // keeps the catalogue it was given; no build stands behind this one, which
  // the answer says.
  markStale();
  EXPECT_EQ(39629, RunCommand<TCmdMaUpdateDebugInfo>("MaUpdateDebugInfo"));
  ASSERT_TRUE(mainwindowtest::PumpUntil(rebuilt));
  mainwindowtest::PumpAll(20);
  EXPECT_EQ(g_catalogueUpdates, 2);
}

}  // namespace watch_list_project
