// The watch list against the communication server's device model, on the
// program's own connection path (the environment's server, the transport pool
// and the resource manager): rows added through the page's commands, values
// planted with raw device commands, typed values written, the type menu, the
// reading switched by the page's mode command, and a server that goes away.
#include "support/Waits.h"
#include "comm/device/DevicePathTestSupport.h"

#include "code_items/IECResource.h"
#include "commands/DeviceCommands.h"
#include "compiler/iec/IECDataDef.h"
#include "commserver/CommServerTestSupport.h"
#include "comm/device/DataInspComm.h"
#include "comm/device/DisplayFormats.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/device/VarsInspector.h"
#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "panels/monitor/ui/DataVisualizer.h"
#include "panels/monitor/ui/DataWatchEditor.h"
#include "panels/work/InfoPanels.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"
#include "sys/Waits.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/QtTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include "WatchGridClicks.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <unistd.h>

namespace watch_list_e2e {

constexpr int kDevice = 255;
constexpr int kDebuggerModeAction = 0x10000026;
constexpr int kAddVariable = 7;
constexpr int kSetMode = 8;


class WatchListEndToEnd : public devpathtest::DevicePathTest {
 protected:
  void SetUp() override {
    DevicePathTest::SetUp();
    orvtest::EnsureQtApplication();
    previousLanguage_ = GetMessageLanguage();
    SetMessageLanguage(1);
    previousMode_ = GetAppSupport()->Mode;
    GetAppSupport()->Mode = 1;  // full mode: the grids show addresses
    appQueue_ = GetAppActionRegistry()->RegisterGroup(AppCommandTable);
    control_ = (std::filesystem::temp_directory_path() / ("orv-watchlist-" + std::to_string(getpid()) + ".sock")).string();
    StartServer();
    SetDeviceCommAddressHook([] { return kDevice; });
    // As the main window installs it: the page's mode command switches the service.
    SetWatchInspectorSwitch([](bool on) {
      if (TVarsInspector* inspector = on ? GetVarsInspector() : ExistingVarsInspector()) inspector->SetActive(on);
    });
    TCustomXItem* project = NewRoot(10000, "P");
    resource_ = dynamic_cast<TIECResource*>(project->FindDescendantOfType(10600));
    ASSERT_NE(resource_, nullptr);
    resource_->SetName("RES1");
    GetAppSupport()->SetCurrentResource("RES1");
    form_ = new TForm(nullptr);
    form_->SetBounds(0, 0, 1200, 500);
    form_->Show();
    pages_ = new TPageControl(form_);
    pages_->SetParent(form_);
    pages_->SetAlign(alClient);
    auto* sheet = new TTabSheet(pages_);
    sheet->SetPageControl(pages_);
    page_ = new TPnDataVisualizer(sheet, nullptr, resource_->Id, 10600, 1103);
    form_->AlignControls();
    frame_ = DataVisualizerOf(page_);
    ASSERT_NE(frame_, nullptr);
    // As the info dock shows the page: reading follows the debugger mode.
    page_->PageActivated();
    Drain();
  }
  void TearDown() override {
    SetDebugger(false);
    if (page_) page_->Op(kSetMode);
    delete page_;
    delete pages_;
    if (form_) form_->Free();
    Drain();
    FreeVarsInspector();
    SetWatchInspectorSwitch({});
    SetDeviceCommAddressHook(nullptr);
    server_.reset();
    std::filesystem::remove(control_);
    GetAppActionRegistry()->UnregisterGroup(appQueue_);
    GetAppSupport()->Mode = previousMode_;
    SetMessageLanguage(previousLanguage_);
    DevicePathTest::TearDown();
  }
  void StartServer() {
    commserver::ServerOptions options;
    options.control = control_;
    options.log = &logStream_;
    server_ = std::make_unique<commserver_test::ServerThread>(options);
    ASSERT_TRUE(server_->Opened());
    // A server started again listens elsewhere: the environment's record follows it.
    if (!record_) record_ = Servers(server_->Port());
    ASSERT_NE(nullptr, record_);
    record_->Record().port = server_->Port();
  }
  void Drain() {
    for (int i = 0; i < 50; ++i) {
      QApplication::processEvents();
      if (!HasPendingMessages()) break;
      ProcessMessages();
    }
  }
  template <class Pred>
  bool PumpUntil(Pred done, int ms = orvtest::kHangMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 2);
      ProcessMessages();
      QApplication::processEvents();
    }
    return true;
  }
  void SetDebugger(bool on) { GetAppActionRegistry()->SetChecked(kDebuggerModeAction, on); }
  // What the page's mode command runs, as the debugger-mode command posts it.
  void SwitchReading(bool on) {
    SetDebugger(on);
    page_->Op(kSetMode);
    Drain();
  }
  TDataWatchEditor* Grid() { return frame_->GetCurrentView()->Editor; }
  PVirtualNode Top(int index) { return Grid()->tvlGrid->RootChild(static_cast<unsigned>(index)); }
  AnsiString Value(int index) { return Grid()->GetCellText(wcValue, Top(index)); }
  // The row shows the number in its decimal or its hexadecimal format.
  bool Shows(int index, std::uint32_t n) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "16#%08X", n);
    AnsiString v = Value(index);
    std::erase(v, '_');
    return v == std::to_string(n) || v == hex;
  }

  static QModelIndex IndexOf(TDataWatchEditor* g, PVirtualNode n, int column) { return watch_test::IndexOf(g, n, column); }
  void ClickCell(TDataWatchEditor* g, PVirtualNode n, int column) {
    watch_test::ClickCell(g, n, column);
    Drain();
  }
  void TypeIntoCell(TDataWatchEditor* g, PVirtualNode n, int column, const QString& text) {
    ClickCell(g, n, column);
    if (!g->tvlGrid->EditorWidget()) ClickCell(g, n, column);
    auto* edit = qobject_cast<QLineEdit*>(g->tvlGrid->EditorWidget());
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    Drain();
  }
  // Opens the Type cell's menu and clicks the elementary type of that name.
  void PickType(TDataWatchEditor* g, PVirtualNode n, const char* type) {
    ClickCell(g, n, wcType);
    ClickCell(g, n, wcType);
    ASSERT_EQ(g->PickListColumn, wcType);
    ASSERT_GE(g->PickListMenu->Items()->Count(), 1);
    TMenuItem* natives = g->PickListMenu->Items()->Items(0);
    for (int i = 0; i < natives->Count(); ++i)
      if (natives->Items(i)->Caption() == type) {
        natives->Items(i)->Click();
        Drain();
        return;
      }
    FAIL() << "no menu item " << type;
  }
  // A raw device command on the program's connection, beside the watch's own.
  int Raw(int code, const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>* reply = nullptr) {
    std::uint8_t out[MemoryRequestMax] = {};
    int length = sizeof out;
    const int result = devcmd::RunOnDevice(kDevice, [&](TN7ApiModbus& api, int address) {
      return api.ExecRequestSync(address, code, request.data(), static_cast<int>(request.size()), out, &length);
    });
    if (reply) reply->assign(out, out + std::max(0, length));
    return result;
  }
  static std::vector<std::uint8_t> Entry(std::uint32_t address, std::uint8_t length) {
    return {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24), length};
  }
  int WriteRaw(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> request = Entry(address, static_cast<std::uint8_t>(bytes.size()));
    request.insert(request.end(), bytes.begin(), bytes.end());
    return Raw(144, request);
  }
  // What the row shows once a read at its type's size has come back: the
  // device's bytes at its address, in the row's format. A typed value, or
  // one read at the type's size before, looks alike until then.
  AnsiString DeviceValueAsShown(int index, std::uint32_t address) {
    const int size = TIECDataDef::StorageOfName(Grid()->GetCellText(wcType, Top(index))).size;
    std::vector<std::uint8_t> bytes;
    if (size < 1 || Raw(16, Entry(address, static_cast<std::uint8_t>(size)), &bytes) != 0 ||
        bytes.size() != static_cast<std::size_t>(size))
      return "no reading";
    AnsiString text;
    FormatRawValue(bytes.data(), GetFormatId(Grid()->GetCellText(wcFormat, Top(index))), 0, text,
                   static_cast<std::uint8_t>(size));
    return text;
  }
  std::string Control(const std::string& line) {
    commserver_test::ControlSocket socket(control_);
    return socket.Send(line);
  }

  TCommServer* record_ = nullptr;
  commserver_test::LockedLog log_;
  std::ostream logStream_{&log_};
  std::string control_;
  std::unique_ptr<commserver_test::ServerThread> server_;
  TIECResource* resource_ = nullptr;
  TForm* form_ = nullptr;
  TPageControl* pages_ = nullptr;
  TPnDataVisualizer* page_ = nullptr;
  TDataVisualizer* frame_ = nullptr;
  TCommandQueue* appQueue_ = nullptr;
  std::int32_t previousMode_ = -1;
  int previousLanguage_ = 1;
};

TEST_F(WatchListEndToEnd, RowsReadWriteAndFollowTheServer) {
  // One row through the page's add command and a typed name, one as the
  // editors' add-watch command adds it.
  ASSERT_EQ(frame_->GetCurrentView()->Name, "VIEW_1");
  page_->Op(kAddVariable);
  Drain();
  ASSERT_GE(Grid()->tvlGrid->RootNodeCount(), 1u);
  TypeIntoCell(Grid(), Top(static_cast<int>(Grid()->tvlGrid->RootNodeCount()) - 1), wcName, "16#20000010");
  frame_->AddWatchVariable("16#20000020");
  ASSERT_EQ(Grid()->GetWatchedNames(), (std::vector<AnsiString>{"16#20000010", "16#20000020"}));
  EXPECT_EQ(Grid()->GetCellText(wcAddress, Top(0)), "536870928 ( 0x20000010 )");
  PickType(Grid(), Top(0), "DINT");
  EXPECT_EQ(Grid()->GetCellText(wcType, Top(0)), "DINT");

  // Outside debugger mode nothing is read.
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(log_.Count(0, {"command 16 "}), 0u) << log_.Text();

  ASSERT_EQ(0, WriteRaw(0x20000010, {0x78, 0x56, 0x34, 0x12}));
  ASSERT_EQ(0, WriteRaw(0x20000020, {0x5A}));
  std::size_t mark = log_.Size();
  SwitchReading(true);
  ASSERT_TRUE(PumpUntil([&] { return Shows(0, 0x12345678) && !Value(1).empty(); })) << Value(0) << " " << Value(1);
  EXPECT_LE(log_.Count(mark, {"command 16 "}), 3u);

  // A value changed while the program reads it shows within three cycles.
  mark = log_.Size();
  ASSERT_EQ("ok", Control("ram 255 0x20000010 0F000000"));
  ASSERT_TRUE(PumpUntil([&] { return Shows(0, 15); })) << Value(0);
  EXPECT_LE(log_.Count(mark, {"command 16 "}), 3u);

  // A typed value is written: the device holds its bytes.
  TypeIntoCell(Grid(), Top(0), wcValue, "1234");
  ASSERT_TRUE(PumpUntil([&] { return Shows(0, 1234); })) << Value(0);
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(0, Raw(16, Entry(0x20000010, 4), &bytes));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xD2, 0x04, 0x00, 0x00}));

  // Picking INT changes what is read, never what the device holds.
  mark = log_.Size();
  const std::size_t writes = log_.Count(0, {"command 144 "});
  PickType(Grid(), Top(0), "INT");
  ASSERT_TRUE(PumpUntil([&] { return log_.Count(mark, {"command 16 ", "20000010 length 2"}) > 0; })) << log_.Text();
  EXPECT_EQ(log_.Count(0, {"command 144 "}), writes);

  // A value its type cannot hold goes nowhere, and the user is told what the
  // type takes; the cell shows what the device holds again.
  {
    TScriptedUiServices ui;
    ui.SetHasDisplay(true);
    SetUiServices(&ui);
    struct Restore {
      ~Restore() { SetUiServices(nullptr); }
    } restore;
    const struct {
      const char* type;
      const char* typed;
      const char* range;
    } refused[] = {{"INT", "40000", "INT: -32768 .. 32767"},
                   {"INT", "-32769", "INT: -32768 .. 32767"},
                   {"DINT", "2147483648", "DINT: -2147483648 .. 2147483647"}};
    for (const auto& r : refused) {
      SCOPED_TRACE(std::string(r.type) + " " + r.typed);
      PickType(Grid(), Top(0), r.type);
      ui.Clear();
      const AnsiString held = DeviceValueAsShown(0, 0x20000010);
      ASSERT_TRUE(PumpUntil([&] { return Value(0) == held; })) << Value(0) << " for " << held;
      const std::size_t before = log_.Count(0, {"command 144 "});
      TypeIntoCell(Grid(), Top(0), wcValue, r.typed);
      Drain();
      std::vector<AnsiString> boxes;
      for (const TUiCall& c : ui.Calls())
        if (c.Kind == TUiCallKind::MessageBox) boxes.push_back(c.Text);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find(r.typed), AnsiString::npos) << boxes[0];
      EXPECT_NE(boxes[0].find(r.range), AnsiString::npos) << boxes[0];
      EXPECT_EQ(log_.Count(0, {"command 144 "}), before) << "a refused value was written";
      EXPECT_TRUE(PumpUntil([&] { return Value(0) == held; })) << Value(0) << " for " << held;
    }
  }

  // Switched off, reading stops.
  SwitchReading(false);
  PumpUntil([] { return false; }, 300);
  mark = log_.Size();
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(log_.Count(mark, {"command 16 "}), 0u);

  // The server goes: each value is marked once; back, the marks go.
  SwitchReading(true);
  ASSERT_TRUE(PumpUntil([&] { return log_.Count(mark, {"command 16 "}) > 0; }));
  server_.reset();
  auto marked = [&](int i) {
    const AnsiString v = Value(i);
    return v.size() >= 2 && v.compare(v.size() - 2, 2, " ?") == 0;
  };
  ASSERT_TRUE(PumpUntil([&] { return marked(0) && marked(1); }, orvtest::kHangMs)) << Value(0) << "|" << Value(1);
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(Value(0).find(" ? ?"), AnsiString::npos) << Value(0);
  StartServer();
  SwitchReading(false);
  SwitchReading(true);
  ASSERT_TRUE(PumpUntil([&] { return !marked(0) && !marked(1); }, orvtest::kHangMs)) << Value(0) << "|" << Value(1);
}

}  // namespace watch_list_e2e
