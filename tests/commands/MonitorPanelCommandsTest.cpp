#include "commands/CommandClasses.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "core/AppCommandTable.h"
#include "core/AppInfo.h"
#include "core/AppSupport.h"
#include "project/DataMonitor.h"
#include "project/ProjectTestSupport.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace ptest;
namespace fs = std::filesystem;

class MonitorPanelCommandsTest : public ModelTest {
 protected:
  TCustomXItem* resource = nullptr;
  std::string folder;
  TAppInfo savedInfo;

  void SetUp() override {
    ModelTest::SetUp();
    savedInfo = *GetAppInfo();
    GetAppInfo()->EnvVersion = 19000;
    char tmpl[] = "/tmp/orv-moncmd-XXXXXX";
    folder = std::string(mkdtemp(tmpl)) + "/";
    TCustomXItem* project = NewRoot(10000, "P");
    resource = project->GetChild(0)->GetChild(0);
    resource->SetName("R1");
    GetAppSupport()->SetCurrentResource("R1");
  }
  void TearDown() override {
    GetAppSupport()->SetCurrentResource("");
    *GetAppInfo() = savedInfo;
    fs::remove_all(folder);
    ModelTest::TearDown();
  }
  // What the command told the console; it answers 0 only when it did its work.
  template <class Command>
  AnsiString Run(const char* name, const AnsiString& params = "") {
    AnsiString told = "(nothing)";
    const TInfoReportFn saved = MainWindowHook().Report;
    MainWindowHook().Report = [&](int, const AnsiString& text, bool, bool) { told = text; };
    Command command(FindAppCommandId(name), params);
    const int answer = command.Execute();
    if (told == Told(0)) {
      EXPECT_EQ(0, answer) << name;
    } else {
      EXPECT_NE(0, answer) << name << ": " << told;
    }
    MainWindowHook().Report = saved;
    return told;
  }
  static AnsiString Told(int id) { return GetMessageText(id); }
  int Monitors() {
    int n = 0;
    for (int i = 0; i < resource->GetChildCount(); ++i) n += resource->GetChild(i)->TypeId == kDataMonitorType;
    return n;
  }
};

TEST_F(MonitorPanelCommandsTest, NewCreatesOnePanelPerResourceAndOpensIt) {
  ASSERT_EQ(Told(0), Run<TCmdMaMDBMonNew>("MaMDBMonNew"));
  TDataMonitor* monitor = TDataMonitor::GetCurrent();
  ASSERT_NE(nullptr, monitor);
  EXPECT_EQ("DataMonitor", monitor->Name);
  ASSERT_EQ(1, monitor->GetChildCount());
  EXPECT_EQ(kMonitorPanelType, monitor->GetChild(0)->TypeId);
  std::vector<std::tuple<UINT, WPARAM, LPARAM>> posted;
  for (const Notice& n : Notices())
    if (n.Msg == WM_NAVIGATE_ITEM || n.Msg == WM_REFRESH_PROJECT_TREE || n.Msg == WM_SHOW_ITEM)
      posted.emplace_back(n.Msg, n.W, n.L);
  const std::vector<std::tuple<UINT, WPARAM, LPARAM>> expected = {
      {WM_NAVIGATE_ITEM, 2101, monitor->Id},
      {WM_REFRESH_PROJECT_TREE, 0, monitor->Id},
      {WM_SHOW_ITEM, 0, monitor->GetChild(0)->Id}};
  EXPECT_EQ(expected, posted);

  EXPECT_EQ(Told(0), Run<TCmdMaMDBMonNew>("MaMDBMonNew"));
  EXPECT_EQ(1, Monitors());
  EXPECT_EQ(monitor, TDataMonitor::GetCurrent());

  GetAppSupport()->SetCurrentResource("");
  EXPECT_EQ(Told(35216), Run<TCmdMaMDBMonNew>("MaMDBMonNew"));
}

TEST_F(MonitorPanelCommandsTest, ExportAndImportKeepTheOldPanelUntilANewOneLoads) {
  // Without a panel the command says so by name and writes nothing,
  // whether the dialog or a script names the file.
  ui.QueueFileName(folder + "none.dmf");
  EXPECT_EQ(Told(43400), Run<TCmdMaMDBMonExport>("MaMDBMonExport"));
  TAnsiMarshallWriter none;
  none.PutString(folder + "none.dmf");
  EXPECT_EQ(Told(43400), Run<TCmdMaMDBMonExport>("MaMDBMonExport", none.Text));
  EXPECT_FALSE(fs::exists(folder + "none.dmf"));

  ASSERT_EQ(Told(0), Run<TCmdMaMDBMonNew>("MaMDBMonNew"));
  TDataMonitor::AddPanel();
  static_cast<TDataMonitorGroup*>(TDataMonitor::GetCurrent()->GetChild(1))->settings.hide_on_export = 1;
  ui.QueueCancel();
  EXPECT_EQ("(nothing)", Run<TCmdMaMDBMonExport>("MaMDBMonExport"));  // a cancelled dialog is silent
  ui.QueueFileName(folder + "panels.dmf");
  ASSERT_EQ(Told(0), Run<TCmdMaMDBMonExport>("MaMDBMonExport"));
  // A script names the file, as it must without a window: no dialog is asked.
  TAnsiMarshallWriter named;
  named.PutString(folder + "named.dmf");
  ui.Clear();
  ASSERT_EQ(Told(0), Run<TCmdMaMDBMonExport>("MaMDBMonExport", named.Text));
  EXPECT_TRUE(fs::exists(folder + "named.dmf"));
  EXPECT_TRUE(ui.Calls().empty());
  TAnsiMarshallWriter nowhere;
  nowhere.PutString(folder + "missing/named.dmf");
  EXPECT_NE(Told(0), Run<TCmdMaMDBMonExport>("MaMDBMonExport", nowhere.Text));

  ui.QueueFileName(folder + "panels.dmf");
  ASSERT_EQ(Told(0), Run<TCmdMaMDBMonImport>("MaMDBMonImport"));
  TDataMonitor* imported = TDataMonitor::GetInstance();
  ASSERT_NE(nullptr, imported);
  EXPECT_EQ(1, imported->GetChildCount());

  // A cancel and a file that is no panel file leave the imported panel as it was.
  ui.QueueCancel();
  EXPECT_EQ(Told(35085), Run<TCmdMaMDBMonImport>("MaMDBMonImport"));
  std::ofstream(folder + "text.dmf") << "no panel";
  ui.QueueFileName(folder + "text.dmf");
  EXPECT_NE(Told(0), Run<TCmdMaMDBMonImport>("MaMDBMonImport"));
  EXPECT_EQ(imported, TDataMonitor::GetInstance());

  // A second import replaces the first; the file still holds the hidden panel.
  ui.QueueFileName(folder + "panels.dmf");
  ASSERT_EQ(Told(0), Run<TCmdMaMDBMonImport>("MaMDBMonImport"));
  EXPECT_EQ(2, LoadedItems().Count());
  EXPECT_EQ(2, TDataMonitor::GetCurrent()->GetChildCount());
}

}  // namespace
