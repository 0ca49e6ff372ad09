// The register monitor in the running main window against the communication
// server's device model, through the real transport library: a project whose
// data monitor has a page polling device 255 and a page naming a device the
// server does not have. Registers written by raw requests and inputs set on
// the control socket show in the grid; a typed value reaches the device; the
// page of the missing device counts failed cycles; switching monitoring off
// stops every request; the panel keeps its variables.
#include "support/Waits.h"
#include "ui/main/MainWindowSupport.h"

#include "comm/device/MdbDataMonitorComm.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/device/VarsMonitor.h"
#include "comm/link/DeviceApiTestSupport.h"
#include "comm/link/DriverServices.h"
#include "comm/link/LinkTestSupport.h"
#include "commserver/CommServerTestSupport.h"
#include "core/ProjectFileManager.h"
#include "panels/monitor/ui/PanelMonitor.h"
#include "panels/monitor/ui/PanelMonitorEditor.h"
#include "panels/work/WorkPanels.h"
#include "project/DataMonitor.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "ui/main/WorkViewer.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

namespace register_monitor_e2e {

constexpr int kDevice = 255;
constexpr int kMissingDevice = 7;
constexpr int kRefreshMs = 100;
// Long enough for a poll round on a loaded machine; the waits end on the event.
constexpr int kEventMs = 20000;

bool PumpUntil(const std::function<bool()>& done, int ms = orvtest::kHangMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    mainwindowtest::PumpAll(1);
  }
  return true;
}

class RegisterMonitorEndToEnd : public mainwindowtest::TMainWindowFixture<> {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    log_.open(dir_.filePath("server.log").toStdString());
    log_ << std::unitbuf;
    commserver::ServerOptions o;
    o.devices[0].address = kDevice;
    o.control = dir_.filePath("control").toStdString();
    o.log = &log_;
    server_ = std::make_unique<commserver_test::ServerThread>(std::move(o));
    ASSERT_TRUE(server_->Opened());
    // As the program runs: packed projects opened in a working folder.
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    form->Show();
    TTextPayload payload(pkProjectPath, root + "proj/Plant.dpk");
    const TPayloadToken token = payload_tokens::Lend(&payload);
    SendMessage(form->Handle(), WM_PROJECT_CREATE, 0, TokenToLParam(token));
    payload_tokens::Revoke(token);
    mainwindowtest::PumpAll();
    ASSERT_TRUE(GetProjectFileManager()->ProjectOpen) << GetProjectFileManager()->LastResult;
    // The connection comes after the program's start, which sets up the
    // transport's pool of its own.
    lib_ = std::make_unique<link_test::BoundLibrary>();
    ASSERT_TRUE(lib_->Ok());
    ASSERT_TRUE(link_test::ConnectDeviceApi(*lib_, server_->Port(), "regmon-e2e", {kDevice, kMissingDevice},
                                            services_, api_, dpModbusTcp));
    // The program's polling object talks to the server through this test's connection.
    FreeVarsMonitor();
    GetVarsMonitor()->SetLink(MakeApiMdbLink(api_.get()));
  }
  void TearDown() override {
    SetModalFormHook(nullptr);
    // The pages hand their clients back before the connection goes.
    delete form;
    form = nullptr;
    FreeVarsMonitor();
    api_.reset();
    services_.reset();
    lib_.reset();
    TMainWindowFixture::TearDown();
    server_.reset();
  }

  // The resource's data monitor: one page on device 255 (%MW0..%MW9 as INT,
  // %IX0.0..%IX0.7 as BOOL, %MD20 as DINT; %MW3 read/write) and one on device 7.
  TDataMonitor* MakeMonitor() {
    TCustomXItem* project = GetAppSupport()->GetProjectRoot();
    TCustomXItem* resource = project ? project->FindDescendantOfType(10600) : nullptr;
    if (!resource) return nullptr;
    GetAppSupport()->SetCurrentResource(resource->Name);
    TCustomXItem* m = resource->CreateChild("DataMonitor", kDataMonitorType, 0);
    LoadedItems().CreateDefaultChildren(m->Id, false, 0);
    TDataMonitor::AddPanel();
    auto* monitor = dynamic_cast<TDataMonitor*>(m);
    if (!monitor || monitor->GetChildCount() != 2) return nullptr;
    first_ = dynamic_cast<TDataMonitorGroup*>(monitor->GetChild(0));
    second_ = dynamic_cast<TDataMonitorGroup*>(monitor->GetChild(1));
    for (TDataMonitorGroup* g : {first_, second_}) {
      g->settings.variables.clear();
      g->settings.refresh_time = kRefreshMs;
      g->settings.auto_refresh = 1;
    }
    first_->settings.comm_id = kDevice;
    second_->settings.comm_id = kMissingDevice;
    for (int i = 0; i < 10; ++i)
      first_->InsertVarItem(-1, "Word " + std::to_string(i), "", "INT", "DEC [ +/- ]", "", "%MW" + std::to_string(i),
                            i == 4 ? "f4" : "", i == 3 ? 2 : 0);
    for (int i = 0; i < 8; ++i)
      first_->InsertVarItem(-1, "", "", "BOOL", "BOOLEAN", "", "%IX0." + std::to_string(i), "", 0);
    first_->InsertVarItem(-1, "Total", "", "DINT", "DEC [ +/- ]", "", "%MD20", "", 0);
    second_->InsertVarItem(-1, "", "", "INT", "DEC [ +/- ]", "", "%MW0", "", 0);
    return monitor;
  }
  // The data monitor's page, opened as the project tree opens it.
  TPanelMonitor* OpenPage(TDataMonitor* monitor) {
    PostMessage(form->Handle(), WM_ITEM_OPEN_REQUEST, kDataMonitorType, monitor->Id);
    TWorkViewer* work = form->GetWorkViewer();
    TPanelMonitor* frame = nullptr;
    PumpUntil([&] {
      page_ = work ? dynamic_cast<TPnPanelMonitor*>(work->FindPage(2101, monitor->Id)) : nullptr;
      frame = page_ ? dynamic_cast<TPanelMonitor*>(page_->Frame()) : nullptr;
      return frame != nullptr;
    });
    return frame;
  }
  static AnsiString Value(TPanelMonitorEditor* grid, int row) {
    return grid->GetCellText(grid->ValueColumn, grid->GetNodeByIndex(row));
  }
  std::string Control(const std::string& line) {
    commserver_test::ControlSocket control(dir_.filePath("control").toStdString());
    return control.Send(line);
  }
  int ModbusRequests() { return LogCount(" modbus "); }
  int LogCount(const std::string& text) {
    std::ifstream in(dir_.filePath("server.log").toStdString());
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    return n;
  }
  bool LogHas(const std::string& text) {
    std::ifstream in(dir_.filePath("server.log").toStdString());
    for (std::string line; std::getline(in, line);)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // Types into a cell through the grid's in-place editor and commits it.
  void Type(TPanelMonitorEditor* grid, int row, int column, const AnsiString& text) {
    PVirtualNode node = grid->GetNodeByIndex(row);
    grid->SetCurrentRow(node);
    grid->FocusCell(node, column);
    grid->CurrentColumn = column;
    grid->EditCell(column);
    auto* edit = qobject_cast<QLineEdit*>(grid->tvlGrid->EditorWidget());
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromLatin1(text.c_str()));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    mainwindowtest::PumpAll();
  }

  QTemporaryDir dir_;
  std::ofstream log_;
  std::unique_ptr<link_test::BoundLibrary> lib_;
  std::unique_ptr<commserver_test::ServerThread> server_;
  std::unique_ptr<TDriverServices> services_;
  std::unique_ptr<TN7ApiModbus> api_;
  TDataMonitorGroup* first_ = nullptr;
  TDataMonitorGroup* second_ = nullptr;
  TPnPanelMonitor* page_ = nullptr;
};

TEST_F(RegisterMonitorEndToEnd, PagesPollWriteCountAndStop) {
  TDataMonitor* monitor = MakeMonitor();
  ASSERT_NE(monitor, nullptr);
  first_->SetWritePassword("open sesame");
  const std::vector<TMonitorVarRec> stored = first_->settings.variables;
  TPanelMonitor* frame = OpenPage(monitor);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->pgViewers->PageCount(), 2);
  frame->pgViewers->SetActivePage(frame->pgViewers->Pages(0));
  mainwindowtest::PumpAll();
  TDataMonitorTab* front = frame->GetCurrentPage();
  ASSERT_NE(front, nullptr);
  ASSERT_EQ(front->GroupId, first_->Id);
  TPanelMonitorEditor* grid = front->Editor;

  // Holding registers written by a bare function-16 request.
  std::uint8_t words[20];
  for (int i = 0; i < 10; ++i) words[2 * i] = 0, words[2 * i + 1] = static_cast<std::uint8_t>(100 + i);
  std::uint8_t reply[8];
  int length = sizeof reply;
  ASSERT_EQ(api_->ExecModbusRequest(kDevice, 16, 0, 10, words, sizeof words, reply, length), 0);

  page_->Op(5);  // the tool bar's monitoring switch
  ASSERT_TRUE(PumpUntil([&] { return Value(grid, 9) == "109"; }, kEventMs)) << Value(grid, 9);
  std::int32_t ok = 0, nok = 0;
  GetVarsMonitor()->GetClientCounters(front->ClientId, &ok, &nok);
  EXPECT_LE(ok + nok, 2) << "the values come within two cycles";
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Value(grid, i), std::to_string(100 + i));
  EXPECT_TRUE(LogHas("device 255 modbus 3 start 0 quantity 1"));

  // A discrete input set on the server, at the input the row's address names.
  const TMDBVarInfo* input = static_cast<const TMDBVarInfo*>(grid->GetRowObject(grid->GetNodeByIndex(15)));
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->StartAddress, 5) << "%IX0.5 is input 5";
  const AnsiString off = Value(grid, 15);
  ASSERT_EQ(Control("din 255 " + std::to_string(input->StartAddress) + " 1"), "ok");
  ASSERT_TRUE(PumpUntil([&] { return Value(grid, 15) != off && !Value(grid, 15).empty(); }, kEventMs))
      << "row 15 shows \"" << Value(grid, 15) << "\", before \"" << off << "\"; input reads "
      << LogCount(" modbus 2 ");
  // The other bits of the word stay as they were.
  EXPECT_EQ(Value(grid, 10), off);
  EXPECT_EQ(Value(grid, 16), off);

  // A value typed into %MW3 behind the panel's password reaches the device.
  int dialogs = 0;
  SetModalFormHook([&](TForm* f) {
    ++dialogs;
    auto* edit = dynamic_cast<TEdit*>(f->FindComponent("edValue"));
    auto* ok = dynamic_cast<TButton*>(f->FindComponent("Button1"));
    if (!edit || !ok) return;
    QTest::keyClicks(edit->Widget(), "open sesame");
    ok->Click();
  });
  Type(grid, 3, grid->ValueColumn, "-1234");
  EXPECT_EQ(dialogs, 1);
  length = sizeof reply;
  ASSERT_TRUE(PumpUntil([&] {
    length = sizeof reply;
    return api_->ExecModbusRequest(kDevice, 3, 3, 1, nullptr, 0, reply, length) == 0 && length == 2 &&
           (reply[0] << 8 | reply[1]) == 0xFB2E;
  }));
  EXPECT_TRUE(LogHas("device 255 modbus 16 start 3 quantity 1"));

  // A description edit stores the rows; nothing but that row's text changes.
  Type(grid, 5, grid->DescriptionColumn, "Pump pressure");

  // The page of the device the server does not have counts failed cycles.
  auto* tabs = frame->pgViewers->Widget()->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  ASSERT_TRUE(PumpUntil([&] { return frame->GetCurrentPage() && frame->GetCurrentPage()->GroupId == second_->Id; }, kEventMs));
  TPanelMonitorEditor* missing = frame->GetCurrentPage()->Editor;
  ASSERT_TRUE(PumpUntil([&] { return Value(missing, 0).find(" ?") != AnsiString::npos; }, kEventMs));
  EXPECT_EQ(missing->GetCellText(missing->ObsColumn, missing->GetNodeByIndex(0)), GetMessageText(20385));
  GetVarsMonitor()->GetClientCounters(frame->GetCurrentPage()->ClientId, &ok, &nok);
  EXPECT_GT(nok, 0);
  EXPECT_EQ(ok, 0);

  // Monitoring off: within one refresh interval no request comes any more.
  page_->Op(5);
  PumpUntil([] { return false; }, kRefreshMs);
  const int requests = ModbusRequests();
  EXPECT_FALSE(PumpUntil([&] { return ModbusRequests() != requests; }, 4 * kRefreshMs));

  // What the panel keeps, as its file holds it: every variable as it was but
  // the one edited.
  const std::string file = dir_.filePath("Plant.dmf").toStdString();
  ASSERT_EQ(monitor->ExportFile(file), 0);
  ASSERT_EQ(TDataMonitor::ImportFile(file), 0);
  TDataMonitor* saved = TDataMonitor::GetInstance();
  ASSERT_TRUE(saved && saved->GetChildCount() == 2);
  const std::vector<TMonitorVarRec>& now = dynamic_cast<TDataMonitorGroup*>(saved->GetChild(0))->settings.variables;
  ASSERT_EQ(now.size(), stored.size());
  for (std::size_t i = 0; i < now.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(now[i].addr, stored[i].addr);
    EXPECT_EQ(now[i].type, stored[i].type);
    EXPECT_EQ(now[i].format, stored[i].format);
    EXPECT_EQ(now[i].access, stored[i].access);
    EXPECT_EQ(now[i].flags, stored[i].flags);
    EXPECT_EQ(now[i].remarks, stored[i].remarks);
    EXPECT_EQ(now[i].desc, i == 5 ? AnsiString("Pump pressure") : stored[i].desc);
    EXPECT_EQ(now[i].value, stored[i].value);
  }
}

}  // namespace register_monitor_e2e
