// The register monitor page offscreen, through its work page and its widgets,
// over the program's polling object talking to a scripted Modbus device:
// pages and their clients, page switches, the panel's window messages, live
// values and read errors, address, value and text edits, the choice menus
// and the stored column widths.
#include "support/Waits.h"
#include "comm/device/VarsMonitor.h"
#include "editors/grid/GridKeyEditing.h"
#include "core/AppSupport.h"
#include "panels/monitor/ui/PanelMonitor.h"
#include "panels/monitor/ui/PanelMonitorEditor.h"
#include "panels/work/WorkPanels.h"
#include "project/DataMonitor.h"
#include "project/ProjectTestSupport.h"
#include "sys/Messages.h"
#include "sys/Waits.h"
#include "sys/WinMessages.h"
#include "vcl/ComCtrls.h"
#include "vcl/DeferredRelease.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/QtTestSupport.h"

#include <QApplication>
#include <QMainWindow>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <chrono>
#include <functional>
#include <map>

namespace {

using namespace ptest;

bool rmg_PumpUntil(const std::function<bool()>& done, int ms = orvtest::kHangMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5);
    ProcessMessages();
    QApplication::processEvents();
  }
  return true;
}

// A Modbus device of holding registers (input registers read the same table)
// and coils; answers arrive later, on the message loop.
class rmg_Device : public IMdbLink {
 public:
  struct Request {
    std::int32_t unit;
    std::uint16_t function;
    std::uint32_t start;
    std::uint16_t quantity;
    std::vector<std::uint8_t> data;
  };
  rmg_Device() {
    m_window.SetHandler([this](UINT msg, WPARAM w, LPARAM) -> LRESULT {
      if (msg == WM_USER) Deliver(static_cast<int>(w));
      return 0;
    });
  }
  int Open() override { return 0; }
  void Close() override {}
  int ConnectDevice(std::int32_t) override { return 0; }
  int Exec(std::int32_t unit, std::uint16_t function, std::uint32_t start, std::uint16_t quantity, const void* data,
           int length, TCommandComplete completion) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    Request r{unit, function, start, quantity, bytes ? std::vector<std::uint8_t>(bytes, bytes + length) : std::vector<std::uint8_t>{}};
    if (!completion.thunk) {
      writes.push_back(r);
      if (function == 16)
        for (int i = 0; i < quantity; ++i)
          registers[start + i] = static_cast<std::uint16_t>(r.data[2 * i] << 8 | r.data[2 * i + 1]);
      return 0;
    }
    reads.push_back(r);
    const int handle = --m_lastHandle;
    m_pending[handle] = {completion, r};
    m_window.Post(WM_USER, static_cast<WPARAM>(handle), 0);
    return handle;
  }

  std::map<std::uint32_t, std::uint16_t> registers;
  std::vector<Request> reads, writes;
  std::int32_t failStatus = 0;

 private:
  void Deliver(int handle) {
    const auto it = m_pending.find(handle);
    if (it == m_pending.end()) return;
    auto [completion, r] = it->second;
    m_pending.erase(it);
    std::vector<std::uint8_t> answer;
    for (int i = 0; i < r.quantity; ++i) {
      answer.push_back(static_cast<std::uint8_t>(registers[r.start + i] >> 8));
      answer.push_back(static_cast<std::uint8_t>(registers[r.start + i]));
    }
    CommandReply reply;
    reply.status = failStatus;
    reply.transactionId = handle;
    reply.data = failStatus || answer.empty() ? nullptr : answer.data();
    reply.length = failStatus ? 0 : static_cast<std::uint32_t>(answer.size());
    completion(reply);
  }
  TWindowTarget m_window;
  int m_lastHandle = -1;
  std::map<int, std::pair<TCommandComplete, Request>> m_pending;
};

struct rmg_Var {
  const char* addr;
  const char* type;
  const char* format;
  std::int32_t access;
  const char* desc;
};

class RegisterMonitorTest : public ModelTest {
 protected:
  rmg_Device* device = nullptr;
  std::unique_ptr<TForm> host;
  TPageControl* work = nullptr;
  std::unique_ptr<TPnPanelMonitor> page;
  TPanelMonitor* frame = nullptr;
  TCustomXItem* resource = nullptr;
  TCustomXItem* monitor = nullptr;

  void SetUp() override {
    orvtest::EnsureQtApplication();
    ModelTest::SetUp();
    auto link = std::make_unique<rmg_Device>();
    device = link.get();
    GetVarsMonitor()->CloseCommResource();
    GetVarsMonitor()->SetLink(std::move(link));
    host = std::make_unique<TForm>(nullptr);
    host->SetBounds(0, 0, 1100, 500);
    work = new TPageControl(host.get());
    work->SetParent(host.get());
    work->SetAlign(alClient);
    TCustomXItem* project = NewRoot(10000, "P");
    resource = project->GetChild(0)->GetChild(0);
    resource->SetName("R1");
    GetAppSupport()->SetCurrentResource("R1");
  }
  void TearDown() override {
    page.reset();
    host.reset();
    rmg_PumpUntil([] { return PendingReleaseCount() == 0; }, orvtest::kHangMs);
    EXPECT_EQ(GetVarsMonitor()->Count(), 0);
    GetAppSupport()->SetCurrentResource("");
    ModelTest::TearDown();
  }

  // A data monitor of the project (or, with `imported`, one loaded on its own)
  // with panels of these names, each polling device 1 and reading only when asked.
  void MakeMonitor(const std::vector<AnsiString>& names, bool imported = false) {
    if (imported) {
      monitor = NewRoot(kDataMonitorType, "DM");
    } else {
      monitor = resource->CreateChild("DataMonitor", kDataMonitorType, 0);
      LoadedItems().CreateDefaultChildren(monitor->Id, false, 0);
    }
    while (monitor->GetChildCount() < static_cast<int>(names.size())) {
      TCustomXItem* g = monitor->CreateChild("G" + std::to_string(monitor->GetChildCount()), kMonitorPanelType, 0);
      ASSERT_NE(g, nullptr);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      Panel(static_cast<int>(i))->SetName(names[i]);
      Panel(static_cast<int>(i))->settings.comm_id = 1;
      Panel(static_cast<int>(i))->settings.update_on_select = 0;
    }
  }
  TDataMonitorGroup* Panel(int i) { return dynamic_cast<TDataMonitorGroup*>(monitor->GetChild(i)); }
  void AddVars(int panel, const std::vector<rmg_Var>& vars) {
    for (const rmg_Var& v : vars) Panel(panel)->InsertVarItem(-1, v.desc, "", v.type, v.format, "", v.addr, "", v.access);
  }
  void Open() {
    auto* sheet = new TTabSheet(work);
    sheet->SetPageControl(work);
    page = std::make_unique<TPnPanelMonitor>(sheet, nullptr, monitor->Id, kDataMonitorType);
    frame = dynamic_cast<TPanelMonitor*>(page->Content);
    ASSERT_NE(frame, nullptr);
    host->Show();
    QApplication::processEvents();
  }
  TPanelMonitorEditor* Grid(int i) { return frame->Pages->Items(i)->Editor; }
  TDMIClientData* Client(int i) { return GetVarsMonitor()->FindClient(frame->Pages->Items(i)->ClientId); }
  static AnsiString Cell(TPanelMonitorEditor* g, int row, int column) {
    return g->GetCellText(column, g->tvlGrid->RootChild(static_cast<unsigned>(row)));
  }
  bool Enabled(int code) {
    bool visible = false, enabled = false, checked = false;
    page->GetActionState(page->CommandQueue(), code, visible, enabled, checked);
    return enabled;
  }
  bool Checked(int code) {
    bool visible = false, enabled = false, checked = false;
    page->GetActionState(page->CommandQueue(), code, visible, enabled, checked);
    return checked;
  }
  // The user clicks a tab of the frame's page control.
  void ClickTab(int index) {
    QTabBar* bar = frame->pgViewers->TabWidget()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    QApplication::processEvents();
  }
  void Click(TPanelMonitorEditor* g, int row, int column) {
    QTreeView* view = g->tvlGrid->View();
    const QRect r = view->visualRect(view->model()->index(row, column));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QApplication::processEvents();
  }
  // Clicks the cell until it edits, types the text and presses Enter.
  void Type(TPanelMonitorEditor* g, int row, int column, const AnsiString& text) {
    Click(g, row, column);
    if (!g->tvlGrid->EditorWidget()) Click(g, row, column);
    auto* edit = qobject_cast<QLineEdit*>(g->tvlGrid->EditorWidget());
    ASSERT_NE(edit, nullptr) << "row " << row << " column " << column;
    edit->setText(QString::fromLatin1(text.c_str()));
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
  }
  // Opens a choice column's menu as the user does: the cell is clicked
  // until the grid pops its menu up.
  TPopupMenu* OpenMenu(TPanelMonitorEditor* g, int row, int column) {
    Click(g, row, column);
    if (!g->PickListMenu || !g->PickListMenu->Menu() || !g->PickListMenu->Menu()->isVisible()) Click(g, row, column);
    return g->PickListMenu;
  }
  static std::vector<AnsiString> Captions(TPopupMenu* menu) {
    std::vector<AnsiString> out;
    for (int i = 0; i < menu->Items()->Count(); ++i) out.push_back(menu->Items()->Items(i)->Caption());
    return out;
  }
  int ShownItems() {
    int n = 0;
    for (const Notice& x : Notices()) n += x.Msg == WM_SHOW_ITEM;
    return n;
  }
};

TEST_F(RegisterMonitorTest, PagesClientsAndPageSwitches) {
  MakeMonitor({"A", "B"});
  AddVars(0, {{"%MW0", "INT", "DEC [ +/- ]", 0, "a"}});
  AddVars(1, {{"%MW1", "INT", "DEC [ +/- ]", 0, "b"}});
  Open();
  ASSERT_EQ(frame->pgViewers->PageCount(), 2);
  EXPECT_EQ(frame->pgViewers->Pages(1)->Caption(), "B");
  EXPECT_EQ(frame->GetCurrentPage(), frame->Pages->Items(0));
  EXPECT_FALSE(Enabled(2));
  EXPECT_FALSE(Client(0)->IsActive());

  // Monitoring on: the front page's client only, the refresh command follows;
  // a page without its own refresh reads once, so that the switch shows values.
  page->Op(5);
  EXPECT_TRUE(Checked(5));
  EXPECT_TRUE(Client(0)->IsActive());
  EXPECT_FALSE(Client(1)->IsActive());
  EXPECT_TRUE(Enabled(2));
  ASSERT_TRUE(rmg_PumpUntil([&] { return !Client(0)->RequestInFlight; }));
  ASSERT_EQ(device->reads.size(), 1u);
  EXPECT_EQ(device->reads.back().start, 0u);
  device->reads.clear();

  // The user brings B forward: A stops, B polls, the tree is told.
  const int shownBefore = ShownItems();
  ClickTab(1);
  EXPECT_FALSE(Client(0)->IsActive());
  EXPECT_TRUE(Client(1)->IsActive());
  EXPECT_EQ(frame->History, (std::vector<TDataMonitorTab*>{frame->Pages->Items(0)}));
  EXPECT_EQ(ShownItems(), shownBefore + 1);
  EXPECT_TRUE(device->reads.empty());  // B neither auto-refreshes nor reads on selection

  // A panel that reads on selection reads once when the user brings it forward.
  Panel(0)->settings.update_on_select = 1;
  const std::size_t reads = device->reads.size();
  ClickTab(0);
  EXPECT_TRUE(rmg_PumpUntil([&] { return device->reads.size() == reads + 1; }));
  EXPECT_EQ(device->reads.back().start, 0u);
  ClickTab(1);
  // A panel with auto refresh has no refresh command.
  Panel(1)->settings.auto_refresh = 1;
  frame->UpdateRefreshCommand(true);
  EXPECT_FALSE(Enabled(2));

  // Monitoring off: the client stops and the check mark goes.
  page->Op(5);
  EXPECT_FALSE(Checked(5));
  EXPECT_FALSE(Client(1)->IsActive());

  // A panel added while monitoring is on comes to the front idle; the page
  // that was in front goes on polling until the user leaves it.
  page->Op(5);
  EXPECT_TRUE(Client(1)->IsActive());
  page->ItemAdded(Panel(0)->Id);
  ASSERT_EQ(frame->pgViewers->PageCount(), 3);
  EXPECT_EQ(frame->pgViewers->ActivePage(), frame->Pages->Items(2)->TabSheet);
  // Its caption is A's: the current page is the first view of that name.
  EXPECT_EQ(frame->GetCurrentPage(), frame->Pages->Items(0));
  EXPECT_FALSE(Client(2)->IsActive());
  EXPECT_TRUE(Client(1)->IsActive());
}

TEST_F(RegisterMonitorTest, RowCommandsFollowTheCurrentRow) {
  MakeMonitor({"A", "B"});
  AddVars(0, {{"%MW1", "INT", "DEC [ +/- ]", 0, "1"}, {"%MW2", "INT", "DEC [ +/- ]", 0, "2"},
              {"%MW3", "INT", "DEC [ +/- ]", 0, "3"}});
  Open();
  TPanelMonitorEditor* g = Grid(0);
  struct Case {
    int row;
    bool up, down;
  };
  for (const Case& c : std::vector<Case>{{0, false, true}, {1, true, true}, {2, true, false}}) {
    Click(g, c.row, g->DescriptionColumn);
    EXPECT_TRUE(Enabled(1)) << c.row;
    EXPECT_TRUE(Enabled(4)) << c.row;
    EXPECT_EQ(Enabled(8), c.up) << c.row;
    EXPECT_EQ(Enabled(7), c.down) << c.row;
  }
  // The empty page: nothing to delete or move.
  ClickTab(1);
  Grid(1)->UpdateCommands(true);
  EXPECT_FALSE(Enabled(4));
  EXPECT_FALSE(Enabled(7));
  EXPECT_FALSE(Enabled(8));
  // The grid of a page behind switches only the view commands.
  g->UpdateCommands(false);
  EXPECT_FALSE(Enabled(6));
  EXPECT_FALSE(Enabled(3));
  EXPECT_TRUE(Enabled(1));
}

TEST_F(RegisterMonitorTest, PanelSettingMessagesActOnTheFrontPage) {
  MakeMonitor({"A", "B"});
  AddVars(0, {{"%MW0", "INT", "DEC [ +/- ]", 0, "a"}});
  Open();
  page->Op(5);
  PostMessage(frame->Handle(), WM_MONITOR_REFRESH_TIME, 20, 0);
  ProcessMessages();
  EXPECT_EQ(Client(0)->Interval(), 50);
  PostMessage(frame->Handle(), WM_MONITOR_REFRESH_TIME, static_cast<WPARAM>(2147483648u), 0);
  ProcessMessages();
  EXPECT_EQ(Client(0)->Interval(), 50);

  // Auto refresh 2 (any non-zero) starts the periodic reads.
  Panel(0)->settings.auto_refresh = 2;
  PostMessage(frame->Handle(), WM_MONITOR_AUTO_REFRESH, 2, 0);
  ProcessMessages();
  EXPECT_TRUE(rmg_PumpUntil([&] { return device->reads.size() >= 2; }));
  EXPECT_FALSE(Enabled(2));

  for (const auto& [sent, kept] : std::vector<std::pair<WPARAM, int>>{{7, 7}, {static_cast<WPARAM>(-1), 0}, {0, 0}}) {
    PostMessage(frame->Handle(), WM_MONITOR_COMM_ADDRESS, sent, 0);
    ProcessMessages();
    EXPECT_EQ(Client(0)->GetDeviceAddress(), kept);
  }
  // Without a page in front the messages change nothing and do no harm.
  frame->RemoveView(Panel(0)->Id);
  frame->RemoveView(Panel(1)->Id);
  ASSERT_EQ(frame->GetCurrentPage(), nullptr);
  for (UINT m : {WM_MONITOR_REFRESH_TIME, WM_MONITOR_AUTO_REFRESH, WM_MONITOR_COMM_ADDRESS})
    PostMessage(frame->Handle(), m, 5, 0);
  ProcessMessages();
  EXPECT_TRUE(Enabled(2));  // monitoring is on and no panel forbids it
}

TEST_F(RegisterMonitorTest, RemovingViewsBringsBackTheLastPageLeft) {
  MakeMonitor({"B", "C", "D"});
  Open();
  const int b = Panel(0)->Id, c = Panel(1)->Id, d = Panel(2)->Id;
  TDataMonitorTab* pageB = frame->Pages->Items(0);
  ClickTab(1);  // B left
  frame->RemoveView(c);
  EXPECT_EQ(frame->GetCurrentPage(), pageB);
  EXPECT_EQ(frame->RestoredPage, pageB);
  ClickTab(1);  // B left again: D now at index 1
  EXPECT_EQ(frame->History.size(), 2u);
  frame->RemoveView(b);
  EXPECT_TRUE(frame->History.empty());
  EXPECT_EQ(frame->RestoredPage, nullptr);
  ASSERT_NE(frame->GetCurrentPage(), nullptr);
  EXPECT_EQ(frame->GetCurrentPage()->GroupId, d);
  // The only view left goes: no page, the refresh command follows monitoring.
  page->Op(5);
  frame->RemoveView(d);
  EXPECT_EQ(frame->GetCurrentPage(), nullptr);
  EXPECT_EQ(frame->pgViewers->PageCount(), 0);
  EXPECT_TRUE(Enabled(2));
  // A panel added twice gets two views; operations by id take the first.
  frame->AddPanelView(b);
  frame->AddPanelView(b);
  EXPECT_EQ(frame->pgViewers->PageCount(), 2);
  frame->MoveView(b, 1);
  EXPECT_EQ(frame->Pages->Items(0)->TabSheet->PageIndex(), 1);
  frame->MoveView(b, -7);
  EXPECT_EQ(frame->Pages->Items(0)->TabSheet->PageIndex(), 0);
  // A renamed panel renames its (first) view; unknown ids change nothing.
  Panel(0)->SetName("B2");
  page->ItemRefreshed(b);
  EXPECT_EQ(frame->Pages->Items(0)->TabSheet->Caption(), "B2");
  EXPECT_EQ(frame->Pages->Items(1)->TabSheet->Caption(), "B");
  for (int unknown : {0, -1, 99999}) {
    frame->RenameView(unknown);
    frame->MoveView(unknown, 1);
    frame->ActivateView(unknown);
    frame->AddPanelView(unknown);
    frame->RemoveView(unknown);
  }
  EXPECT_EQ(frame->pgViewers->PageCount(), 2);
  frame->RemoveView(b);
  EXPECT_EQ(frame->pgViewers->PageCount(), 1);
  EXPECT_EQ(GetVarsMonitor()->Count(), 1);
}

TEST_F(RegisterMonitorTest, ColumnsFollowThePresentationMode) {
  MakeMonitor({"M0", "M1", "M2", "M9"}, true);
  for (int i = 0; i < 4; ++i) Panel(i)->settings.user_mode = std::vector<int>{0, 1, 2, 9}[i];
  AddVars(1, {{"%MW0", "INT", "DEC [ +/- ]", 0, "one"}});
  Open();
  struct Case {
    int page, columns, address, desc, value, type, format, access, obs;
  };
  for (const Case& k : std::vector<Case>{{0, 7, 0, 1, 2, 3, 4, 5, 6}, {1, 3, -1, 0, 1, -1, -1, -1, 2},
                                         {2, 4, -1, 0, 1, -1, 2, -1, 3}, {3, 7, 0, 1, 2, 3, 4, 5, 6}}) {
    TPanelMonitorEditor* g = Grid(k.page);
    EXPECT_EQ(g->ColumnCount, k.columns) << k.page;
    EXPECT_EQ(std::vector<int>({g->AddressColumn, g->DescriptionColumn, g->ValueColumn, g->TypeColumn,
                                g->FormatColumn, g->AccessColumn, g->ObsColumn}),
              std::vector<int>({k.address, k.desc, k.value, k.type, k.format, k.access, k.obs}))
        << k.page;
  }
  EXPECT_EQ(Grid(1)->CurrentColumn, -1);
  EXPECT_EQ(Cell(Grid(1), 0, 0), "one");
  // An imported monitor is only looked at.
  for (int code : {1, 3, 4, 6, 7, 8}) EXPECT_FALSE(Enabled(code)) << code;
}

TEST_F(RegisterMonitorTest, ValuesErrorsAndCounters) {
  MakeMonitor({"A"});
  AddVars(0, {{"%MW0", "INT", "DEC [ +/- ]", 0, "w"}, {"%MW10:3", "INT", "DEC [ +/- ]", 0, "array"}});
  Panel(0)->SetVarItem(0, "w", "my note", "INT", "DEC [ +/- ]", "", "%MW0", "", 0);
  device->registers[0] = 42;
  device->registers[10] = 1, device->registers[11] = 2, device->registers[12] = 3;
  Open();
  TPanelMonitorEditor* g = Grid(0);
  page->Op(5);
  page->Op(2);  // one read
  ASSERT_TRUE(rmg_PumpUntil([&] { return Cell(g, 1, g->ValueColumn) == "1, 2, 3"; }));
  EXPECT_EQ(Cell(g, 0, g->ValueColumn), "42");
  EXPECT_EQ(g->tvlGrid->Header.Columns.Items(g->ObsColumn)->Text, "Obs. [Ok:    1,   Nok:    0]");

  // Two failed reads: one " ?", the first error stays, the note waits.
  device->failStatus = 20385;
  page->Op(2);
  ASSERT_TRUE(rmg_PumpUntil([&] { return g->tvlGrid->Header.Columns.Items(g->ObsColumn)->Text.find("Nok:    1") != AnsiString::npos; }));
  page->Op(2);
  ASSERT_TRUE(rmg_PumpUntil([&] { return g->tvlGrid->Header.Columns.Items(g->ObsColumn)->Text.find("Nok:    2") != AnsiString::npos; }));
  EXPECT_EQ(Cell(g, 0, g->ValueColumn), "42 ?");
  EXPECT_EQ(Cell(g, 0, g->ObsColumn), GetMessageText(20385));
  EXPECT_TRUE(g->IsCellInError(g->ValueColumn, g->tvlGrid->RootChild(0)));
  // A good read puts the note back.
  device->failStatus = 0;
  device->registers[0] = 43;
  page->Op(2);
  ASSERT_TRUE(rmg_PumpUntil([&] { return Cell(g, 0, g->ValueColumn) == "43"; }));
  EXPECT_EQ(Cell(g, 0, g->ObsColumn), "my note");
  EXPECT_FALSE(g->IsCellInError(g->ObsColumn, g->tvlGrid->RootChild(0)));
  // Monitoring off clears what an error left.
  device->failStatus = 20385;
  page->Op(2);
  ASSERT_TRUE(rmg_PumpUntil([&] { return Cell(g, 0, g->ValueColumn) == "43 ?"; }));
  page->Op(5);
  EXPECT_EQ(Cell(g, 0, g->ValueColumn), "");
  EXPECT_EQ(Cell(g, 0, g->ObsColumn), "my note");
  // A report for a variable no row has changes nothing.
  g->ShowVarValue(0, 99999, "x");
  EXPECT_EQ(Cell(g, 0, g->ValueColumn), "");
}

TEST_F(RegisterMonitorTest, KeysOpenCommitAndCancelADescriptionCell) {
  MakeMonitor({"A"});
  AddVars(0, {{"%MW1", "INT", "DEC [ +/- ]", 0, "level"}});
  Open();
  host->Window()->activateWindow();
  ASSERT_TRUE(rmg_PumpUntil([&] { return QApplication::activeWindow() == host->Window(); }));
  TPanelMonitorEditor* g = Grid(0);
  const auto description = [&] {
    AnsiString desc, remarks, type, format, value, addr, flags;
    std::int32_t access = 0;
    Panel(0)->GetVarItem(0, desc, remarks, type, format, value, addr, flags, access);
    return desc;
  };
  gridkeys::ExpectKeysEditTheCell(
      g, [&] { return g->tvlGrid->RootChild(0); }, g->DescriptionColumn, "tank", description,
      [] { QApplication::processEvents(); });
}

TEST_F(RegisterMonitorTest, AddressEditsKeepRowAndVariableTogether) {
  MakeMonitor({"A"});
  AddVars(0, {{"%MW1", "INT", "DEC [ +/- ]", 0, "a"}, {"", "INT", "HEXA", 0, "blank"}, {"%MW3", "INT", "DEC [ +/- ]", 0, "b"}});
  Open();
  TPanelMonitorEditor* g = Grid(0);
  TDataMonitorGroup* p = Panel(0);
  // Every variable has its row: the empty address one unlinked.
  ASSERT_EQ(static_cast<int>(g->tvlGrid->RootNodeCount()), 3);
  EXPECT_EQ(Cell(g, 1, g->DescriptionColumn), "blank");
  EXPECT_EQ(g->GetRowId(g->tvlGrid->RootChild(1)), 0);
  EXPECT_NE(g->GetRowId(g->tvlGrid->RootChild(2)), 0);

  // Retyping the same address does nothing; lower case is stored upper.
  p->SetModified(false);
  Type(g, 0, g->AddressColumn, "%MW1");
  EXPECT_FALSE(p->Modified);
  Type(g, 1, g->AddressColumn, "%md20");
  EXPECT_EQ(p->GetVarAddr(1), "%MD20");
  EXPECT_EQ(p->GetVarType(1), "DINT");
  EXPECT_EQ(Cell(g, 1, g->TypeColumn), "DINT");
  EXPECT_NE(g->GetRowId(g->tvlGrid->RootChild(1)), 0);
  EXPECT_EQ(p->GetVarAddr(2), "%MW3");

  // Clearing an address unlinks the row and stores the empty address.
  const int clients = GetVarsMonitor()->FindClientInfo(frame->Pages->Items(0)->ClientId)->Count();
  Type(g, 0, g->AddressColumn, "");
  EXPECT_EQ(p->GetVarAddr(0), "");
  EXPECT_EQ(g->GetRowId(g->tvlGrid->RootChild(0)), 0);
  EXPECT_EQ(g->GetRowObject(g->tvlGrid->RootChild(0)), nullptr);
  EXPECT_EQ(GetVarsMonitor()->FindClientInfo(frame->Pages->Items(0)->ClientId)->Count(), clients - 1);
  EXPECT_EQ(Cell(g, 0, g->DescriptionColumn), "");

  // Rows added and deleted change the panel's list at their place: a new
  // row goes in front of the current one.
  page->Op(1);
  ASSERT_EQ(p->VarCount(), 4);
  ASSERT_EQ(g->CurrentRowIndex, 0);
  Type(g, 0, g->AddressColumn, "%MX0.1");
  EXPECT_EQ(p->GetVarType(0), "BOOL");
  EXPECT_EQ(p->GetVarAddr(2), "%MD20");
  g->SelectRowByIndex(2);
  page->Op(4);
  ASSERT_EQ(p->VarCount(), 3);
  EXPECT_EQ((std::vector<AnsiString>{p->GetVarAddr(0), p->GetVarAddr(1), p->GetVarAddr(2)}),
            (std::vector<AnsiString>{"%MX0.1", "", "%MW3"}));
  // Moving a row stores the rows in their new order.
  g->SelectRowByIndex(2);
  page->Op(8);
  EXPECT_EQ((std::vector<AnsiString>{p->GetVarAddr(0), p->GetVarAddr(1), p->GetVarAddr(2)}),
            (std::vector<AnsiString>{"%MX0.1", "%MW3", ""}));
  EXPECT_EQ(Cell(g, 1, g->AddressColumn), "%MW3");

  // A copied row pasted in front of another is a variable of its own.
  Click(g, 1, g->DescriptionColumn);
  QTest::keyClick(g->tvlGrid->View(), Qt::Key_C, Qt::ControlModifier);
  Click(g, 0, g->DescriptionColumn);
  QTest::keyClick(g->tvlGrid->View(), Qt::Key_V, Qt::ControlModifier);
  QApplication::processEvents();
  ASSERT_EQ(p->VarCount(), 4);
  EXPECT_EQ((std::vector<AnsiString>{p->GetVarAddr(0), p->GetVarAddr(1), p->GetVarAddr(2), p->GetVarAddr(3)}),
            (std::vector<AnsiString>{"%MW3", "%MX0.1", "%MW3", ""}));
  const int pasted = g->GetRowId(g->tvlGrid->RootChild(0)), original = g->GetRowId(g->tvlGrid->RootChild(2));
  EXPECT_NE(pasted, 0);
  EXPECT_NE(pasted, original);
  EXPECT_NE(g->GetRowObject(g->tvlGrid->RootChild(0)), g->GetRowObject(g->tvlGrid->RootChild(2)));
}

TEST_F(RegisterMonitorTest, ValueEditsBehindTheWritePassword) {
  MakeMonitor({"A"});
  AddVars(0, {{"%MW3", "INT", "DEC [ +/- ]", 2, "rw"},
              {"%MW5", "INT", "DEC [ +/- ]", 1, "w1"},
              {"%MW6", "INT", "DEC [ +/- ]", 1, "w2"},
              {"%MW7", "INT", "DEC [ +/- ]", 4, "once"}});
  Panel(0)->SetWritePassword("secret");
  Panel(0)->write_unlocked = 0;
  Open();
  TPanelMonitorEditor* g = Grid(0);
  page->Op(5);

  // A wrong password restores the cell and says so; the right one writes.
  services.Entries = {"nope"};
  Type(g, 0, g->ValueColumn, "77");
  EXPECT_EQ(Cell(g, 0, g->ValueColumn), "");
  EXPECT_EQ(services.ReportedIds.back(), 35133);
  EXPECT_TRUE(device->writes.empty());
  services.Entries = {"secret"};
  Type(g, 0, g->ValueColumn, "77");
  ASSERT_EQ(device->writes.size(), 1u);
  EXPECT_EQ(device->registers[3], 77);
  // Unlocked for the session: no more questions.
  const int asked = services.EntryDialogs;
  // Each write-only row writes its own address.
  Type(g, 2, g->ValueColumn, "9");
  EXPECT_EQ(services.EntryDialogs, asked);
  ASSERT_EQ(device->writes.size(), 2u);
  EXPECT_EQ(device->writes.back().start, 6u);
  EXPECT_EQ(device->registers[5], 0);
  // Read once/Write is refused like Read.
  Type(g, 3, g->ValueColumn, "1");
  EXPECT_EQ(services.ReportedIds.back(), 35134);
  EXPECT_EQ(Cell(g, 3, g->ValueColumn), "");
  EXPECT_EQ(device->writes.size(), 2u);
  // Not a value of the type: the write's error, the text stays.
  Type(g, 0, g->ValueColumn, "1e400");
  EXPECT_EQ(services.ReportedIds.back(), 35307);
  EXPECT_EQ(Cell(g, 0, g->ValueColumn), "1e400");
}

TEST_F(RegisterMonitorTest, APageClosedWhileThePasswordIsAskedWritesNothing) {
  MakeMonitor({"A", "B"});
  AddVars(0, {{"%MW3", "INT", "DEC [ +/- ]", 2, "rw"}});
  AddVars(1, {{"%MW4", "INT", "DEC [ +/- ]", 2, "rw"}});
  Panel(0)->SetWritePassword("secret");
  Panel(0)->write_unlocked = 0;
  Open();
  page->Op(5);
  // The view goes while the prompt is open, then the right password comes.
  services.Entries = {"secret"};
  const int panelA = Panel(0)->Id;
  services.WhileEntryDialog = [&] { frame->RemoveView(panelA); };
  Type(Grid(0), 0, Grid(0)->ValueColumn, "77");
  EXPECT_TRUE(device->writes.empty());
  EXPECT_TRUE(services.ReportedIds.empty());
  EXPECT_TRUE(rmg_PumpUntil([] { return PendingReleaseCount() == 0; }));

  // The whole work page goes the same way.
  Panel(1)->SetWritePassword("secret");
  Panel(1)->write_unlocked = 0;
  services.Entries = {"secret"};
  services.WhileEntryDialog = [&] { page.reset(); };
  Type(Grid(0), 0, Grid(0)->ValueColumn, "5");
  services.WhileEntryDialog = nullptr;
  EXPECT_EQ(page, nullptr);
  EXPECT_TRUE(device->writes.empty());
  EXPECT_TRUE(services.ReportedIds.empty());
  EXPECT_TRUE(rmg_PumpUntil([] { return PendingReleaseCount() == 0; }));
  EXPECT_EQ(GetVarsMonitor()->Count(), 0);
}

TEST_F(RegisterMonitorTest, EmptyPasswordAndTextEditsInAReducedLayout) {
  MakeMonitor({"A"}, true);
  Panel(0)->settings.user_mode = 1;
  AddVars(0, {{"%MW1", "INT", "HEXA", 2, "x"}, {"%MD2", "DINT", "DEC [ +/- ]", 1, "y"}, {"%MX3.0", "BOOL", "BOLEANO", 0, "z"}});
  Open();
  TPanelMonitorEditor* g = Grid(0);
  TDataMonitorGroup* p = Panel(0);
  Type(g, 1, g->DescriptionColumn, "new y");
  // Hidden columns keep the panel's fields.
  const std::vector<std::vector<AnsiString>> expected = {
      {"%MW1", "INT", "HEXA", "x"}, {"%MD2", "DINT", "DEC [ +/- ]", "new y"}, {"%MX3.0", "BOOL", "BOLEANO", "z"}};
  for (int i = 0; i < 3; ++i) {
    AnsiString desc, remarks, type, format, value, addr, flags;
    std::int32_t access = 0;
    ASSERT_EQ(p->GetVarItem(i, desc, remarks, type, format, value, addr, flags, access), 0);
    EXPECT_EQ((std::vector<AnsiString>{addr, type, format, desc}), expected[static_cast<std::size_t>(i)]);
    EXPECT_EQ(access, std::vector<int>({2, 1, 0})[static_cast<std::size_t>(i)]);
  }
  // An Obs. edit reaches the panel and the variable's record.
  Type(g, 0, g->ObsColumn, "note");
  EXPECT_EQ(p->settings.variables[0].remarks, "note");
  // No password set: the first value edit asks nothing.
  Type(g, 1, g->ValueColumn, "5");
  EXPECT_EQ(services.EntryDialogs, 0);
  EXPECT_EQ(p->write_unlocked, 1);
}

TEST_F(RegisterMonitorTest, ChoiceMenus) {
  MakeMonitor({"A"});
  AddVars(0, {{"%MW1", "INT", "HEXA", 0, "x"}, {"", "", "", 0, "unlinked"}});
  Open();
  TPanelMonitorEditor* g = Grid(0);
  TDataMonitorGroup* p = Panel(0);
  auto* var = static_cast<TMdbMonitorVar*>(g->GetRowObject(g->tvlGrid->RootChild(0)));
  ASSERT_NE(var, nullptr);

  TPopupMenu* formats = OpenMenu(g, 0, g->FormatColumn);
  ASSERT_NE(formats, nullptr);
  const std::vector<AnsiString> names = Captions(formats);
  ASSERT_EQ(names.size(), 14u);
  EXPECT_EQ(names[10], "TIME");
  EXPECT_EQ(names[11], "DATE");
  EXPECT_EQ(names[12], "HORA");
  formats->Items()->Items(10)->SetCaption("&TI&ME");
  formats->Items()->Items(10)->Click();
  EXPECT_EQ(Cell(g, 0, g->FormatColumn), "TIME");
  EXPECT_EQ(var->FormatId, 11);
  EXPECT_EQ(p->GetVarFormat(0), "TIME");
  EXPECT_EQ(g->tvlGrid->PopupMenu, nullptr);

  TPopupMenu* access = OpenMenu(g, 0, g->AccessColumn);
  EXPECT_EQ(Captions(access), (std::vector<AnsiString>{"Read", "Write", "Read/Write"}));
  access->Items()->Items(1)->Click();
  EXPECT_EQ(var->Access, 1);
  EXPECT_EQ(p->GetVarAccess(0), 1);
  EXPECT_EQ(Cell(g, 0, g->AccessColumn), "Write");

  // A type choice resets the format to the type's default.
  TPopupMenu* types = OpenMenu(g, 0, g->TypeColumn);
  EXPECT_EQ(Captions(types), (std::vector<AnsiString>{"UINT", "WORD"}));
  types->Items()->Items(1)->Click();
  EXPECT_EQ(Cell(g, 0, g->TypeColumn), "WORD");
  EXPECT_EQ(Cell(g, 0, g->FormatColumn), "HEXA");
  EXPECT_EQ(var->FormatId, 4);
  EXPECT_EQ(p->GetVarType(0), "WORD");

  // The keyboard reaches the menus too: arrows to the Format cell, then Space.
  Click(g, 0, g->DescriptionColumn);
  for (int i = 0; i < 3; ++i) QTest::keyClick(g->tvlGrid->View(), Qt::Key_Right);
  ASSERT_EQ(g->CurrentColumn, g->FormatColumn);
  QTest::keyClick(g->tvlGrid->View(), Qt::Key_Space);
  ASSERT_NE(g->PickListMenu, nullptr);
  EXPECT_EQ(Captions(g->PickListMenu).size(), 14u);
  ASSERT_NE(g->PickListMenu->Menu(), nullptr);
  EXPECT_TRUE(g->PickListMenu->Menu()->isVisible());
  g->PickListMenu->Menu()->hide();

  // A row without a variable: its type changes, its format stays, the rows are stored.
  TPopupMenu* none = OpenMenu(g, 1, g->TypeColumn);
  EXPECT_TRUE(Captions(none).empty());
  g->TypeMenuItemClick(nullptr);
  EXPECT_EQ(p->VarCount(), 2);
}

TEST_F(RegisterMonitorTest, ResizedColumnsAreStoredByLayout) {
  MakeMonitor({"A"});
  Open();
  TPanelMonitorEditor* g = Grid(0);
  TDataMonitorGroup* p = Panel(0);
  p->settings.cdim_flags = 7;
  QHeaderView* header = g->tvlGrid->View()->header();
  header->resizeSection(g->TypeColumn, 133);
  EXPECT_EQ(p->settings.cdim_type, 133);
  EXPECT_EQ(p->settings.cdim_flags, 100);
  EXPECT_EQ(p->settings.cdim_addr, g->GetColumnWidth(g->AddressColumn));
  p->SetModified(false);
  header->resizeSection(g->TypeColumn, 133);
  EXPECT_FALSE(p->Modified);
}

TEST_F(RegisterMonitorTest, AReducedLayoutStoresOnlyTheWidthsItShows) {
  MakeMonitor({"A"}, true);
  Panel(0)->settings.user_mode = 1;
  Open();
  TPanelMonitorEditor* g = Grid(0);
  TDataMonitorGroup* p = Panel(0);
  const TMonitorPanelRec before = p->settings;
  g->tvlGrid->View()->header()->resizeSection(g->DescriptionColumn, 222);
  EXPECT_EQ(p->settings.cdim_desc, 222);
  EXPECT_EQ(std::vector<int>({p->settings.cdim_type, p->settings.cdim_format, p->settings.cdim_addr,
                              p->settings.cdim_access, p->settings.cdim_flags}),
            std::vector<int>({before.cdim_type, before.cdim_format, before.cdim_addr, before.cdim_access,
                              before.cdim_flags}));
}

TEST_F(RegisterMonitorTest, DamagedPanelsStillShow) {
  MakeMonitor({"big", "odd"});
  for (int i = 0; i < 10000; ++i)
    Panel(0)->InsertVarItem(-1, "", "", "INT", "DEC [ +/- ]", "", "%MW" + std::to_string(i % 200), "", 0);
  AddVars(1, {{"%", "", "", 7, "a"}, {"%MW99999999999", "INT", "", -1, "b"}, {"%IX0.9", "BOOL", "?", 3, "c"}});
  Panel(1)->settings.cdim_desc = 0;
  Panel(1)->settings.cdim_value = -5;
  Panel(1)->settings.cdim_remarks = 100000;
  Open();
  EXPECT_EQ(static_cast<int>(Grid(0)->tvlGrid->RootNodeCount()), 10000);
  TPanelMonitorEditor* g = Grid(1);
  ASSERT_EQ(static_cast<int>(g->tvlGrid->RootNodeCount()), 3);
  EXPECT_EQ(g->GetColumnWidth(g->DescriptionColumn), 300);
  EXPECT_EQ(g->GetColumnWidth(g->ValueColumn), 150);
  EXPECT_EQ(Cell(g, 0, g->AccessColumn), "?");
  // The refused addresses were reported, and the panel is untouched.
  EXPECT_GE(services.Reports.size(), 2u);
  EXPECT_EQ(Panel(1)->settings.variables[1].access, -1);
  EXPECT_EQ(Panel(1)->settings.variables[0].addr, "%");
}

TEST_F(RegisterMonitorTest, AWorkPageClosedDuringAReadLeavesNothingBehind) {
  MakeMonitor({"A"});
  AddVars(0, {{"%MW0", "INT", "DEC [ +/- ]", 0, "a"}});
  Open();
  page->Op(5);
  // The read that the switch starts is over before the one under test.
  ASSERT_TRUE(rmg_PumpUntil([&] { return !Client(0)->RequestInFlight; }));
  TWindowTarget closer([&](UINT, WPARAM, LPARAM) -> LRESULT {
    page.reset();
    return 0;
  });
  closer.Post(WM_USER, 0, 0);
  TPnPanelMonitor* running = page.get();
  running->Op(2);
  EXPECT_EQ(page, nullptr);
  EXPECT_EQ(GetVarsMonitor()->Count(), 0);
  // The grid that asked for the read stayed until it had returned.
  EXPECT_TRUE(rmg_PumpUntil([] { return PendingReleaseCount() == 0; }));
}

TEST_F(RegisterMonitorTest, AViewRemovedDuringARefreshGoesAfterIt) {
  MakeMonitor({"A", "B"});
  AddVars(0, {{"%MW0", "INT", "DEC [ +/- ]", 0, "a"}});
  Open();
  page->Op(5);
  // The read that the switch starts is over before the one under test.
  ASSERT_TRUE(rmg_PumpUntil([&] { return !Client(0)->RequestInFlight; }));
  // The read lets pending messages run first: the view goes meanwhile.
  const int panelA = Panel(0)->Id;
  TWindowTarget remover([&](UINT, WPARAM, LPARAM) -> LRESULT {
    frame->RemoveView(panelA);
    return 0;
  });
  remover.Post(WM_USER, 0, 0);
  page->Op(2);
  EXPECT_EQ(frame->pgViewers->PageCount(), 1);
  EXPECT_TRUE(rmg_PumpUntil([] { return PendingReleaseCount() == 0; }));
  // The page's client went with it.
  EXPECT_EQ(GetVarsMonitor()->Count(), 1);
}

}  // namespace
