// The controller's commands as a user runs them from the Controller menu of
// the running program, connected to the communication server's device: what
// a question answered No leaves behind, and what a download says about the
// application it replaced.
#include "DeviceLinkSupport.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QTest>

#include <cstring>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <functional>
#include <thread>
#include <initializer_list>
#include <optional>
#include <ostream>

#include "commserver/AppCodeFileSupport.h"
#include "commserver/CommServerTestSupport.h"
#include "code_items/IECResource.h"
#include "code_items/STCode.h"
#include "editors/source/IECCustomEditor.h"
#include "editors/source/SEditor.h"
#include "panels/work/EditorPanels.h"
#include "vcl/SynEdit.h"
#include "code_items/Tasks.h"
#include "code_items/HardwareDevice.h"
#include "project/POUElement.h"
#include "compiler/iec/IECDataDef.h"
#include "devices/AppMatchCheck.h"
#include "project/CCode.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "commands/BuildCommandSupport.h"
#include "comm/device/DataInspComm.h"
#include "comm/link/CommResourceManager.h"
#include "core/AppActionRegistry.h"
#include "core/AppPaths.h"
#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "items/LoadedItems.h"
#include "items/CustomXItem.h"
#include "devices/AppCodeFile.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceRunInfo.h"
#include "panels/work/PanelFactory.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/framework/StateIndicator.h"
#include "vcl/ComCtrls.h"
#include "ui/framework/SimpleMemo.h"
#include "ui/framework/TreePanel.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/WorkViewer.h"
#include <QTreeWidget>
#include "ui/main/InfoViewer.h"
#include "ui/main/MainFormServices.h"
#include "ui/main/ProjectViewer.h"
#include "vcl/Memo.h"
#include "vcl/Menus.h"
#include "support/Waits.h"

namespace {

// The window's question about `codeFile` holding the build of `whose`
// before a download or a read: a build of the open project itself is said
// as one, naming the project once; another project's names both.
AnsiString ImageQuestion(bool reading, const AnsiString& codeFile, const AnsiString& whose) {
  const AnsiString& open = GetProjectFileManager()->ProjectFileName;
  // Up to the cause, which each case words for itself.
  if (whose == open) {
    const AnsiString text = MessageTextWith(reading ? 42611 : 42610, {codeFile, open, "\x01"});
    return text.substr(0, text.find('\x01'));
  }
  return MessageTextWith(reading ? 39874 : 39873, {codeFile, whose, open});
}

class ControllerCommandsRunTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Create();
    // A new project as File > New makes it, with its resource and device.
    ASSERT_TRUE(OpenNewProject(root + "proj/Line.dpk"));
    ASSERT_TRUE(ShowActive());
    commserver::ServerOptions options;
    options.log = &logStream_;
    options.control = control_ = root + "server.control";
    ConfigureServer(options);
    server_ = std::make_unique<commserver_test::ServerThread>(options);
    ASSERT_TRUE(server_->Opened());
    ASSERT_TRUE(mainwindowtest::PointSelectedServerAt(server_->Port(), presence_));
    ASSERT_TRUE(mainwindowtest::ConnectToDevice());
    // The connection has said so on the console.
    ASSERT_TRUE(WaitFor([&] { return Idle() && !ConsoleLines().empty(); }));
    ASSERT_TRUE(Settled());
    ui.Clear();
  }
  void TearDown() override {
    server_.reset();
    presence_.reset();
    TMainWindowFixture::TearDown();
  }
  virtual void ConfigureServer(commserver::ServerOptions&) {}
  static bool WaitFor(const std::function<bool()>& done) { return mainwindowtest::PumpUntil(done); }
  // No command runs or waits, and the device commands are back on: those of
  // the application firmware, or of the boot loader.
  static bool Idle(bool loader = false) {
    return GetCommandQueue()->Queue->PendingCountForTest() == 0 &&
           GetAppActionRegistry()->IsEnabled(FindAppCommandId(loader ? "MaSetAppMode" : "MaResetDevice"));
  }
  // Idle, and nothing of the last step still to come: the window has handled
  // what was posted to it (a command's console line is posted) and the
  // project tree's refills, which a new run information brings, are over. A
  // line of one step then cannot turn up in the next.
  bool Settled(bool loader = false) {
    const auto drained = [loader] { return Idle(loader) && !HasPendingMessages(); };
    return WaitFor(drained) && mainwindowtest::SettleTree(form->GetProjectViewer()->Tree()) && WaitFor(drained);
  }
  // The Controller menu's entry of the command, as the user finds it.
  QAction* MenuEntry(const char* command) {
    TMenuItem* item = mainwindowtest::MenuItemOfCommand(form->MainMenu1, command);
    return item ? item->Action() : nullptr;
  }
  // Keys go where the keyboard focus is.
  void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : form->Window(), key, mods);
  }
  // Requests that reached the server's devices so far.
  std::size_t DeviceRequests() { return log_.Count(0, {"request connection "}); }
  // The status bar's device field.
  AnsiString DeviceField() { return form->SbFooter->Panels()->Items(2)->Text(); }
  // What the device field showed, and whether the device's run information
  // was ever missing, as the window's thread took its turns until `over`
  // held: sampled there, where the bar is painted.
  struct TShown {
    std::set<AnsiString> texts;
    bool infoMissing = false;
  };
  bool SampleUntil(const std::function<bool()>& over, TShown& shown, int timeoutMs = 60000) {
    std::atomic<bool> stop{false};
    std::thread sampler([&] {
      while (!stop) {
        QMetaObject::invokeMethod(
            qApp,
            [&] {
              shown.texts.insert(DeviceField());
              int error = 0;
              if (!GetDeviceRunInfo(error)) shown.infoMissing = true;
            },
            Qt::QueuedConnection);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    const bool done = mainwindowtest::PumpUntil(over, timeoutMs);
    stop = true;
    sampler.join();
    // The samples still queued are taken now, while what they fill lives.
    QCoreApplication::processEvents();
    return done;
  }
  // The command run from the queue, sampled until it has answered.
  int RunSampled(const char* command, const AnsiString& params, TShown& shown) {
    std::optional<int> answer;
    TCommandRequest request;
    request.OnDone = [&](int result) { answer = result; };
    GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId(command), params, std::move(request));
    return SampleUntil([&] { return answer.has_value() && Idle(); }, shown) ? *answer : -1000;
  }
  std::vector<std::string> ConsoleLines() {
    std::vector<std::string> out;
    TCustomViewer* page = form->FInfoViewer->FindPage(1106, 0);
    TSimpleMemo* memo = page ? PageMemo(page) : nullptr;
    if (!memo) return out;
    TStrings* lines = memo->Memo1->Lines();
    for (int i = 0; i < lines->Count(); ++i)
      if (!lines->Strings(i).empty()) out.push_back(lines->Strings(i));
    return out;
  }

  commserver_test::LockedLog log_;
  std::ostream logStream_{&log_};
  std::string control_;  // the server's control socket
  std::unique_ptr<commserver_test::ServerThread> server_;
  std::unique_ptr<TProgramPresence> presence_;
};

// Every controller command that asks first, declined in each way a box can
// be: no success box, nothing sent, queued, reported or left busy. The
// boot-loader commands are offered while the device runs its boot loader.
TEST_F(ControllerCommandsRunTest, ADeclinedQuestionEndsTheCommandWithNothingDone) {
  const auto declineEach = [&](bool loader, std::initializer_list<std::pair<const char*, MessageId>> cases) {
    for (const auto& [command, question] : cases) {
      for (int answer : {IDNO, IDCANCEL}) {
        SCOPED_TRACE(std::string(command) + (answer == IDNO ? " No" : " Cancel"));
        QAction* entry = MenuEntry(command);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(WaitFor([&] { return entry->isEnabled(); }));
        ASSERT_TRUE(Settled(loader));
        ui.Clear();
        const std::size_t requests = DeviceRequests();
        const std::vector<std::string> console = ConsoleLines();
        ui.QueueAnswer(answer);
        entry->trigger();
        ASSERT_TRUE(Settled(loader));
        EXPECT_EQ(Boxes(), 1u);
        EXPECT_EQ(BoxesWith(question), 1u);
        EXPECT_EQ(DeviceRequests(), requests);
        EXPECT_EQ(ConsoleLines(), console);
      }
    }
  };
  declineEach(false, {{"MaActiveCtrl", 35098}, {"MaPauseCtrl", 35099}, {"MaResetDevice", 35094},
               {"MaResetStatistics", 35095}, {"MaForceColdWarmup", 35096}, {"MaDeleteApp", 35097}});

  // Into the boot loader, as a script asks for it, and connected again: the
  // switch and the new connection each say so on the console.
  ui.Clear();
  ui.QueueAnswer(IDYES);
  const std::size_t lines = ConsoleLines().size();
  GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaSetLoaderMode"), "");
  int error = 0;
  ASSERT_TRUE(WaitFor([&] {
    TDeviceRunInfo* info = GetDeviceRunInfo(error);
    return info && info->Data.bootloaderActive != 0 && Idle(true) && ConsoleLines().size() >= lines + 2;
  }));
  ASSERT_TRUE(Settled(true));
  declineEach(true, {{"MaSetLoaderMode", 35101}, {"MaSetAppMode", 35100}, {"MaBLCDelApp", 35097},
               {"MaBLCForceColdWarmup", 35096}, {"MaBLCCommDef", 38675}});

  // The same entry answered Yes does reach the device and says so.
  ui.Clear();
  const std::size_t requests = DeviceRequests();
  QAction* entry = MenuEntry("MaBLCDelApp");
  ASSERT_TRUE(WaitFor([&] { return entry->isEnabled(); }));
  entry->trigger();
  ASSERT_TRUE(WaitFor([&] { return Idle(true); }));
  EXPECT_GT(DeviceRequests(), requests);
  EXPECT_EQ(BoxesWith(35091), 1u);
}

// Active Bootloader is there for a firmware update: from the boot loader,
// which tells who the device is and no status, Update firmware asks for the
// image of the loader's family and sends it, and the device comes back in
// its firmware.
TEST_F(ControllerCommandsRunTest, AFirmwareUpdateGoesFromTheBootLoader) {
  int error = 0;
  const auto loaderActive = [&] {
    TDeviceRunInfo* info = GetDeviceRunInfo(error);
    return info && info->Data.bootloaderActive != 0;
  };
  ui.QueueAnswer(IDYES);
  MenuEntry("MaSetLoaderMode")->trigger();
  ASSERT_TRUE(WaitFor([&] { return loaderActive() && Idle(true); }));
  ASSERT_TRUE(Settled(true));

  int folderError = 0;
  ASSERT_FALSE(GetAppPaths()->GetAppDataSubfolder("firmwares/", folderError, true).empty()) << folderError;
  const std::string firmware = (std::filesystem::path(ORV_ORVANTA_EXE).parent_path() /
                                "firmwares/ORVSIM/ORVSIM-1-G1STD_M4_F-0001.dff").string();
  ui.Clear();
  ui.QueueFileName(FromOsPath(firmware));
  const std::size_t flashed = log_.Count(0, {"command 147"});
  const std::size_t lines = ConsoleLines().size();
  QAction* update = MenuEntry("MaUpdateFirmware");
  ASSERT_TRUE(update && update->isEnabled());
  update->trigger();
  ASSERT_TRUE(WaitFor([&] { return GetDeviceRunInfo(error) && !loaderActive() && Idle(); })) << log_.Text();
  ASSERT_TRUE(Settled());
  EXPECT_GT(log_.Count(0, {"command 147"}), flashed);
  std::size_t dialogs = 0;
  for (const TUiCall& call : ui.Calls())
    if (call.Kind == TUiCallKind::OpenFile && call.Text == GetMessageText(38348, -1)) ++dialogs;
  EXPECT_EQ(dialogs, 1u);
  const std::string noStatus = GetMessageText(20596, -1).substr(4);
  const std::vector<std::string> said = ConsoleLines();
  for (std::size_t i = lines; i < said.size(); ++i) EXPECT_EQ(said[i].find(noStatus), std::string::npos) << said[i];
  // The new firmware runs no application, and the user is told so beside
  // the update's success, not left to take the plant for running.
  const std::string gone = GetMessageText(42612, -1);
  std::size_t told = 0;
  for (std::size_t i = lines; i < said.size(); ++i) told += said[i].find(gone) != std::string::npos;
  EXPECT_EQ(told, 1u);
}

// The device's address outside the devices' range (0 is every device's) is
// refused as invalid before anything goes to the server, also on the roads
// that read without a box of their own when nothing was read yet (the
// product selector's clone, the code file's name, the image comparison).
TEST_F(ControllerCommandsRunTest, AReadAtAnAddressOutsideTheDevicesRangeGoesNowhere) {
  ASSERT_TRUE(WaitFor([] { return !GetCommResourceManager()->AnyConnected(); }));
  ASSERT_TRUE(Settled());
  std::int32_t error = 0;
  TCommServer* server = GetTransportPool()->GetSelectedServer(error);
  auto* servers = server ? dynamic_cast<TCommServers*>(server->Parent) : nullptr;
  ASSERT_TRUE(servers);
  ReleaseDeviceRunInfo();
  const auto connections = [&] { return log_.Count(0, {" opened"}); };
  for (const int address : {0, 1024, -5}) {
    SCOPED_TRACE(address);
    servers->Block().device_com_id = address;
    const std::size_t before = connections();
    ui.Clear();
    EXPECT_EQ(DeviceExchange().ReadDeviceInfo(), kMsgInvalidCommAddress);
    EXPECT_TRUE(ui.Calls().empty());
    EXPECT_EQ(connections(), before) << log_.Text();
    EXPECT_FALSE(GetDeviceRunInfo(error));
  }
  servers->Block().device_com_id = 255;
  EXPECT_EQ(DeviceExchange().ReadDeviceInfo(), 0);
}

// A command the boot loader runs hands back only what the boot loader
// offers: the application firmware's entries stay off once it has ended.
TEST_F(ControllerCommandsRunTest, AfterALoaderCommandOnlyTheLoaderEntriesAreOffered) {
  ui.QueueAnswer(IDYES);
  GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaSetLoaderMode"), "");
  int error = 0;
  ASSERT_TRUE(WaitFor([&] {
    TDeviceRunInfo* info = GetDeviceRunInfo(error);
    return info && info->Data.bootloaderActive != 0 && Idle(true);
  }));
  ASSERT_TRUE(Settled(true));
  const auto offered = [&](std::initializer_list<const char*> commands, bool on) {
    for (const char* command : commands) {
      QAction* entry = MenuEntry(command);
      ASSERT_NE(entry, nullptr) << command;
      EXPECT_EQ(entry->isEnabled(), on) << command;
    }
  };
  const std::initializer_list<const char*> application{"MaLoadApp", "MaActiveCtrl", "MaPauseCtrl", "MaDeleteApp",
                                                       "MaDebuggerMode", "MaStepMode"};
  const std::initializer_list<const char*> loader{"MaSetAppMode", "MaBLCDelApp", "MaBLCCommDef", "MaResetDevice"};
  offered(application, false);

  ui.Clear();
  const std::size_t requests = DeviceRequests();
  MenuEntry("MaBLCDelApp")->trigger();
  ASSERT_TRUE(WaitFor([&] { return DeviceRequests() > requests && BoxesWith(35091) == 1u; }));
  ASSERT_TRUE(Settled(true));
  offered(application, false);
  offered(loader, true);
}

// The download stops an application that runs and starts the new one without
// asking: the console says so, and only then.
TEST_F(ControllerCommandsRunTest, LoadingOverARunningApplicationSaysItWasStoppedAndRestarted) {
  ASSERT_NO_FATAL_FAILURE(commserver_test::WriteAppCodeFile(GetAppCodeFileName("")));
  // The project's set-up question has its own test.
  GetMainFormServices()->SetupCheckPending = false;
  const std::string restarted = GetMessageText(38990, -1).substr(4);
  const std::string done = GetMessageText(0, -1).substr(4);
  for (bool running : {false, true}) {
    SCOPED_TRACE(running ? "over a running application" : "into an empty device");
    const std::size_t before = ConsoleLines().size();
    const std::size_t requests = DeviceRequests();
    Press(Qt::Key_F7, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return DeviceRequests() > requests; }));
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<std::string> lines = ConsoleLines();
      return Idle() && lines.size() > before && lines.back().find(done) != std::string::npos;
    }));
    const std::vector<std::string> lines = ConsoleLines();
    const std::vector<std::string> added(lines.begin() + static_cast<long>(before), lines.end());
    std::size_t notes = 0;
    for (const std::string& line : added) notes += line.find(restarted) != std::string::npos;
    EXPECT_EQ(notes, running ? 1u : 0u) << added.back();
    EXPECT_EQ(Boxes(), 0u);
  }
}

// The debugger mode the user had on comes back after Compile and Load
// (Ctrl+F9) as after a download alone: the build and the download each
// leave it, and the download's end enters it again, once.
TEST_F(ControllerCommandsRunTest, CompileAndLoadBringsTheDebuggerModeBack) {
  // What a build of this project writes: its sum is the project's.
  const auto build = [] {
    commserver_test::WriteAppCodeFile(GetAppCodeFileName(""), static_cast<std::uint32_t>(CalcProjectCrc()));
    return 0;
  };
  ASSERT_NO_FATAL_FAILURE(build());
  GetMainFormServices()->SetupCheckPending = false;
  const int debugger = FindAppCommandId("MaDebuggerMode");
  TAppActionRegistry* actions = GetAppActionRegistry();
  const std::string done = GetMessageText(0, -1).substr(4);
  const auto loaded = [&](std::size_t before) {
    const std::vector<std::string> lines = ConsoleLines();
    return Idle() && !HasPendingMessages() && lines.size() > before && lines.back().find(done) != std::string::npos;
  };
  std::size_t before = ConsoleLines().size();
  Press(Qt::Key_F7, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return loaded(before); }));
  MenuEntry("MaDebuggerMode")->trigger();
  ASSERT_TRUE(WaitFor([&] { return Idle() && actions->IsChecked(debugger); }));
  EXPECT_EQ(Boxes(), 0u);
  auto* resource = dynamic_cast<TCustomIECResource*>(GetAppSupport()->GetCurrentResource());
  ASSERT_NE(resource, nullptr);
  ASSERT_EQ(resource->DebugModeState, 1);

  SetBuildRunHooks(build, {});
  for (const char* how : {"Ctrl+F7", "Ctrl+F9"}) {
    SCOPED_TRACE(how);
    before = ConsoleLines().size();
    Press(std::string(how) == "Ctrl+F9" ? Qt::Key_F9 : Qt::Key_F7, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return loaded(before) && GetCommandQueue()->Queue->PendingCountForTest() == 0; }));
    EXPECT_TRUE(actions->IsChecked(debugger)) << "the debugger mode did not come back";
    EXPECT_EQ(resource->DebugModeState, 1);
  }
  SetBuildRunHooks({}, {});
}

// From the application firmware into the boot loader and back, each step
// through its menu entry: Active Bootloader is offered while the firmware
// runs and after every operation ends, a Bootloader entry declined sends
// nothing, and Active Firmware brings the firmware back.
TEST_F(ControllerCommandsRunTest, TheBootLoaderIsEnteredAndLeftThroughTheMenus) {
  int error = 0;
  const auto loaderActive = [&] {
    TDeviceRunInfo* info = GetDeviceRunInfo(error);
    return info && info->Data.bootloaderActive != 0;
  };
  QAction* enter = MenuEntry("MaSetLoaderMode");
  ASSERT_NE(enter, nullptr);
  ASSERT_FALSE(loaderActive());
  EXPECT_TRUE(enter->isEnabled());
  // Another device operation ended: the entry is still offered.
  const std::size_t before = DeviceRequests();
  ui.QueueAnswer(IDYES);
  MenuEntry("MaResetStatistics")->trigger();
  ASSERT_TRUE(WaitFor([&] { return DeviceRequests() > before; }));
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(enter->isEnabled());

  ui.Clear();
  ui.QueueAnswer(IDYES);
  enter->trigger();
  ASSERT_TRUE(WaitFor([&] { return loaderActive() && Idle(true); }));
  ASSERT_TRUE(Settled(true));
  EXPECT_EQ(BoxesWith(35101), 1u);

  ui.Clear();
  QAction* loaderEntry = MenuEntry("MaBLCDelApp");
  ASSERT_TRUE(loaderEntry && loaderEntry->isEnabled());
  const std::size_t requests = DeviceRequests();
  ui.QueueAnswer(IDNO);
  loaderEntry->trigger();
  ASSERT_TRUE(Settled(true));
  EXPECT_EQ(DeviceRequests(), requests);
  EXPECT_EQ(Boxes(), 1u);

  ui.Clear();
  QAction* leave = MenuEntry("MaSetAppMode");
  ASSERT_TRUE(leave && leave->isEnabled());
  ui.QueueAnswer(IDYES);
  leave->trigger();
  ASSERT_TRUE(WaitFor([&] { return !loaderActive() && Idle(); }));
  ASSERT_TRUE(Settled());
  EXPECT_EQ(BoxesWith(35100), 1u);
  EXPECT_TRUE(enter->isEnabled());
}

// A cancel is the user's own answer: the command ends with no box and no
// line on the console or in the info panel, whichever question or dialog
// was cancelled, and a script still learns it was cancelled.
TEST_F(ControllerCommandsRunTest, ACancelEndsItsCommandInSilence) {
  std::filesystem::create_directories(root + "data/firmwares");
  std::vector<AnsiString> reported;
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { reported.push_back(text); });
  struct Case {
    const char* command;
    bool question;  // a box answered Cancel, else a file dialog
  };
  const Case cases[] = {{"MaSelectAndOpenProject", true}, {"MaLoadCodeFile", false},
                        {"MaUpdateBootloader", false},    {"MaPackProject", false},
                        {"MaUnpackProject", false},       {"MaPackLib", false},
                        {"MaUnpackLib", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Something to ask about before another project is opened.
    FindItemById(LoadedItems().FindMainRootId())->SetModified(true);
    QAction* entry = MenuEntry(c.command);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(WaitFor([&] { return entry->isEnabled(); }));
    ASSERT_TRUE(Settled());
    ui.Clear();
    reported.clear();
    const std::vector<std::string> console = ConsoleLines();
    if (c.question)
      ui.QueueAnswer(IDCANCEL);
    else
      ui.QueueCancel();
    entry->trigger();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Boxes(), c.question ? 1u : 0u);
    EXPECT_EQ(ConsoleLines(), console);
    EXPECT_TRUE(reported.empty()) << reported.front();
    EXPECT_TRUE(GetProjectFileManager()->ProjectOpen);
  }
  SetInfoReportHook(nullptr);
  // As a script fires it: the cancel is its answer.
  ui.Clear();
  ui.QueueCancel();
  TCommandQueue* queue = GetCommandQueue()->Queue;
  const int id = queue->EnqueueCommand(FindAppCommandId("MaPackProject"), "");
  int result = 0;
  ASSERT_EQ(queue->WaitResult(id, 10000, result), 0);
  EXPECT_EQ(result, 15010);
}

// The device with a module in its first slot.
class ControllerModulesRunTest : public ControllerCommandsRunTest {
 protected:
  void ConfigureServer(commserver::ServerOptions& options) override { options.devices[0].modules[0] = "ORV-MIX"; }
};

// The device's items under the project tree are made again by Connect and
// Restart device: the nodes the user opened stay open, the selected one stays
// selected and its page stays in front, found again by their names.
TEST_F(ControllerModulesRunTest, ConnectAndRestartKeepTheDevicesItemsAsTheUserLeftThem) {
  TTreePanel* tree = form->GetProjectViewer()->Tree();
  ASSERT_TRUE(mainwindowtest::SettleTree(tree));
  int error = 0;
  const auto pathOf = [](TTreeNode* n) {
    std::string path;
    for (; n; n = n->Parent()) path = "/" + n->Text() + path;
    return path;
  };
  const auto deviceNode = [&]() -> TTreeNode* {
    TDeviceRunInfo* info = GetDeviceRunInfo(error);
    TreeNodeRecord* r = info ? tree->FindNodeRecord(info->Id) : nullptr;
    return r ? r->Node : nullptr;
  };
  const auto nodeAt = [&](const std::string& path) -> TTreeNode* {
    for (int i = 0; i < tree->Items()->Count(); ++i)
      if (pathOf(tree->Items()->Item(i)) == path) return tree->Items()->Item(i);
    return nullptr;
  };
  // Down the device's subtree to its deepest first node, opening each on the way
  // with the keyboard, and selected with a click.
  TTreeNode* node = deviceNode();
  ASSERT_NE(node, nullptr);
  QTreeWidget* widget = tree->TreeWidget();
  widget->setFocus();
  std::vector<std::string> opened;
  while (node) {
    widget->scrollToItem(node->QtItem());
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier, widget->visualItemRect(node->QtItem()).center());
    mainwindowtest::PumpAll();
    ASSERT_EQ(tree->Selected(), node);
    if (!node->HasChildren()) break;
    QTest::keyClick(widget, Qt::Key_Right);
    ASSERT_TRUE(node->Expanded());
    opened.push_back(pathOf(node));
    TTreeNode* next = node->GetFirstChild();
    for (int c = 0; c < node->Count(); ++c)
      if (node->Item(c)->HasChildren()) {
        next = node->Item(c);
        break;
      }
    node = next;
  }
  ASSERT_GE(opened.size(), 2u) << "the device and its modules";
  ASSERT_NE(tree->Selected(), deviceNode());
  const std::string selected = pathOf(tree->Selected());
  // The module's page, opened as a double click opens it.
  QTest::mouseDClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier,
                     widget->visualItemRect(tree->Selected()->QtItem()).center());
  int key = 0, page = 0;
  ASSERT_TRUE(WaitFor([&] {
    form->GetWorkViewer()->GetActivePage(key, page);
    return page == tree->GetSelectedRecord()->ItemId;
  }));
  ASSERT_TRUE(Settled());
  const int pageKey = key;

  // Restart device from its menu entry; and the device's items gone, the tree
  // shown without them a while, and Connect, as a load or a script fires it,
  // reading them again: a restart that takes its time.
  for (const char* command : {"MaResetDevice", "MaConnect"}) {
    SCOPED_TRACE(command);
    const std::size_t requests = DeviceRequests();
    std::size_t mark = 0;
    ui.Clear();
    if (std::string(command) == "MaConnect") {
      GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaRemoveConnectedDevice"), "");
      ASSERT_TRUE(WaitFor([&] {
        return GetDeviceRunInfo(error) == nullptr && GetCommandQueue()->Queue->PendingCountForTest() == 0 &&
               !HasPendingMessages();
      }));
      ASSERT_TRUE(mainwindowtest::SettleTree(tree));
      ASSERT_EQ(deviceNode(), nullptr);
      mark = log_.Size();
      GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId(command), "");
    } else {
      ui.QueueAnswer(IDYES);
      QAction* entry = MenuEntry(command);
      ASSERT_TRUE(entry && entry->isEnabled());
      mark = log_.Size();
      entry->trigger();
    }
    // Until the device is read again: by Connect at once, by the restart's
    // reconnect once the device has had its time, so that the tree is
    // judged after the read it waits for and no reconnect is left to come.
    ASSERT_TRUE(WaitFor([&] {
      return DeviceRequests() > requests && log_.Count(mark, {"command 17 address 0x0000 "}) > 0 &&
             GetDeviceRunInfo(error) != nullptr;
    })) << log_.Text().substr(mark);
    ASSERT_TRUE(Settled());
    for (const std::string& path : opened) {
      TTreeNode* n = nodeAt(path);
      ASSERT_NE(n, nullptr) << path;
      EXPECT_TRUE(n->Expanded()) << path;
    }
    ASSERT_NE(tree->Selected(), nullptr);
    EXPECT_EQ(pathOf(tree->Selected()), selected);
    form->GetWorkViewer()->GetActivePage(key, page);
    EXPECT_EQ(key, pageKey);
    EXPECT_EQ(page, tree->GetSelectedRecord()->ItemId);
  }
}

// The status bar names the device the program is linked to, and only while
// it is: a closed project takes its device along, and after the project is
// opened again the lamp and the captions say so. Load and Ctrl+F9 are
// offered all the same: each says why it cannot run, or reaches the device.
TEST_F(ControllerCommandsRunTest, AfterACloseAndReopenTheStatusBarFollowsTheLinkAndLoadSaysWhy) {
  constexpr unsigned kGreen = 3;
  const auto panel = [&](int index) { return form->SbFooter->Panels()->Items(index)->Text(); };
  TStateIndicator* lamp = form->ServerLinkIndicator;
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(panel(1), "ORVSIM [255]");
  // What a build left for the download; its name comes from the device read.
  ASSERT_NO_FATAL_FAILURE(commserver_test::WriteAppCodeFile(GetAppCodeFileName("")));
  // The server's last word on the device: online, as while a link holds it.
  SendMessage(form->Handle(), WM_SOCKET_INDICATOR, 255, 0);
  ASSERT_EQ(lamp->State(), kGreen);

  const std::string project = GetProjectFileManager()->ProjectFileName;
  form->FSaveAnswer = 1;
  SendMessage(form->Handle(), WM_PROJECT_SAVE, 4, 0);
  MenuEntry("MaCloseProject")->trigger();
  ASSERT_TRUE(WaitFor([] { return !GetProjectFileManager()->ProjectOpen; }));
  const auto offline = [&] {
    return panel(1).find("ORVSIM") == AnsiString::npos && panel(2) == "OFFLINE" && lamp->State() != kGreen;
  };
  EXPECT_TRUE(WaitFor(offline)) << panel(1) << " / " << panel(2) << " / lamp " << lamp->State();

  ui.QueueFileName(project);
  QAction* open = MenuEntry("MaSelectAndOpenProject");
  ASSERT_TRUE(WaitFor([&] { return open->isEnabled(); }));
  open->trigger();
  ASSERT_TRUE(WaitFor([] { return GetProjectFileManager()->ProjectOpen; }));
  ASSERT_TRUE(WaitFor([&] { return !HasPendingMessages() && GetCommandQueue()->Queue->PendingCountForTest() == 0; }));
  EXPECT_TRUE(offline()) << panel(1) << " / " << panel(2) << " / lamp " << lamp->State();
  int error = 0;
  ASSERT_EQ(GetDeviceRunInfo(error), nullptr);

  // Without the server neither waits in silence: each says why.
  SetBuildRunHooks([] { return 0; }, {});
  GetMainFormServices()->SetupCheckPending = false;
  server_.reset();
  const std::string done = GetMessageText(0, -1).substr(4);
  const auto saysWhy = [&](std::size_t lines, std::size_t boxes) {
    const std::vector<std::string> now = ConsoleLines();
    const bool line = now.size() > lines && now.back().find(done) == std::string::npos;
    return GetCommandQueue()->Queue->PendingCountForTest() == 0 && (line || Boxes() > boxes);
  };
  for (const char* how : {"Controller > Load", "Ctrl+F9"}) {
    SCOPED_TRACE(how);
    const std::size_t lines = ConsoleLines().size();
    const std::size_t boxes = Boxes();
    QAction* load = MenuEntry(std::string(how) == "Ctrl+F9" ? "MaCompileLoadApp" : "MaLoadApp");
    ASSERT_TRUE(WaitFor([&] { return load->isEnabled(); }));
    if (std::string(how) == "Ctrl+F9")
      Press(Qt::Key_F9, Qt::ControlModifier);
    else
      load->trigger();
    EXPECT_TRUE(mainwindowtest::PumpUntil([&] { return saysWhy(lines, boxes); }, orvtest::kHangMs));
    EXPECT_TRUE(offline()) << panel(1) << " / " << panel(2) << " / lamp " << lamp->State();
  }

  // The server back: Load reaches the device, and the status bar names it.
  commserver::ServerOptions options;
  options.log = &logStream_;
  server_ = std::make_unique<commserver_test::ServerThread>(options);
  ASSERT_TRUE(server_->Opened());
  ASSERT_TRUE(mainwindowtest::PointSelectedServerAt(server_->Port()));
  const std::size_t requests = DeviceRequests();
  MenuEntry("MaLoadApp")->trigger();
  EXPECT_TRUE(mainwindowtest::PumpUntil([&] { return DeviceRequests() > requests && GetDeviceRunInfo(error); }, orvtest::kHangMs));
  EXPECT_TRUE(WaitFor([&] { return panel(1) == "ORVSIM [255]"; })) << panel(1);
  SetBuildRunHooks({}, {});
}

// A close asked for while a download waits on the device reaches the window
// then, not at the end: it says the program closes once the transfer is
// over, and the transfer goes on to its end.
TEST_F(ControllerCommandsRunTest, ACloseDuringADownloadIsAnsweredWhileItRuns) {
  ASSERT_NO_FATAL_FAILURE(commserver_test::WriteAppCodeFile(GetAppCodeFileName("")));
  GetMainFormServices()->SetupCheckPending = false;
  const std::string answer = GetMessageText(39403, -1).substr(4);
  const std::string done = GetMessageText(0, -1).substr(4);
  const std::size_t requests = DeviceRequests();
  // Once the download talks to the device, a close comes as the window
  // system hands one over: queued, for the loop to deliver.
  QWidget* window = form->Window();
  std::thread closer([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (DeviceRequests() <= requests && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QCoreApplication::postEvent(window, new QCloseEvent());
  });
  const std::size_t before = ConsoleLines().size();
  Press(Qt::Key_F7, Qt::ControlModifier);
  // The console as it stood last, kept while the window that shows it lives.
  std::vector<std::string> seen;
  const bool closed = mainwindowtest::PumpUntil([&] {
    if (form->CloseUnderWay() && !form->FCloseWhenIdle) return true;
    if (!form->FInfoViewer) return true;
    seen = ConsoleLines();
    return false;
  }, 60000);
  closer.join();
  ASSERT_TRUE(closed) << "the close asked for was never carried out";
  EXPECT_GT(DeviceRequests(), requests);
  bool said = false;
  for (std::size_t i = before; i < seen.size(); ++i) said = said || seen[i].find(answer) != std::string::npos;
  EXPECT_TRUE(said) << "the close was not answered";
  // The transfer went on to its end before the program closed.
  EXPECT_GE(log_.Count(0, {"command 147"}), 1u) << log_.Text();
}

// What stands at the code file's name goes to the device, and the device is
// read by it, only as the open project's build as it stands: every project
// made from the template names its file alike. Anything else is asked about
// in the window, naming whose build it is; a damaged file or none is said.
// Compile and Load builds first, so it sends the new image whatever stood. An
// image sent anyway is read by without a further question.
TEST_F(ControllerCommandsRunTest, OnlyTheOpenProjectsImageIsSentOrReadWithoutAQuestion) {
  GetMainFormServices()->SetupCheckPending = false;
  const AnsiString codeFile = GetAppCodeFileName("");
  const AnsiString snapshot = GetAppCodeFileName("K");
  const commserver_test::BuiltProject current = commserver_test::OpenProjectsBuild();
  ASSERT_TRUE(current.projectCrc && current.programId);
  // This project's build from before a declaration changed, and the build of
  // a copy beside it with another program.
  commserver_test::BuiltProject older = current;
  older.projectCrc = *current.projectCrc + 1;
  older.buildDigest = AnsiString(64, 'e');
  commserver_test::BuiltProject other = current;
  other.projectCrc = *current.projectCrc + 7;
  other.buildDigest = AnsiString(64, '0');
  other.programId = static_cast<std::uint16_t>(*current.programId ^ 0x5a5a);
  other.file = root + "proj/Copy of Line.dpk";
  const auto write = [&](const commserver_test::BuiltProject& whose) {
    return [&, whose] { commserver_test::WriteAppCodeFile(codeFile, std::nullopt, whose); };
  };
  SetBuildRunHooks([&] {
    commserver_test::WriteAppCodeFile(codeFile);
    return 0;
  }, {});

  enum Outcome { Sent, Asked, Said };
  struct State {
    const char* name;
    std::function<void()> place;
    Outcome download, reads;
    AnsiString says;  // what the refusal or the question names
  };
  const std::vector<State> states = {
      {"this project's current build", write(current), Sent, Sent, ""},
      {"its older build", write(older), Asked, Asked, current.file},
      {"another project's build", write(other), Asked, Asked, other.file},
      {"a damaged file", [&] { std::ofstream(codeFile.c_str()) << "PK\x03\x04 not an image"; }, Said, Said, ""},
      {"no file", [&] { std::remove(codeFile.c_str()); }, Said, Said, ""},
  };
  const auto flashed = [&] { return log_.Count(0, {"command 147"}); };
  const int watchCommand = FindAppCommandId("MaDataVisualizer");
  const int debuggerCommand = FindAppCommandId("MaDebuggerMode");
  const auto boxesNaming = [&](MessageId question, const AnsiString& name) {
    const AnsiString text = ImageQuestion(question == 39874, codeFile, name);
    std::size_t n = 0;
    for (const TUiCall& c : ui.Calls()) n += c.Kind == TUiCallKind::MessageBox && c.Text.find(text) != AnsiString::npos;
    return n;
  };
  const auto saidAnything = [&](std::size_t lines) { return Boxes() > 0 || ConsoleLines().size() > lines; };

  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    // The catalogue, and the snapshot the watch page and the debugger take,
    // read by the image only as the open project's, or once the user says
    // so; here they say No, and neither the page nor the mode comes on.
    for (const char* command : {"MaUpdateDebugInfo", "MaDataVisualizer", "MaDebuggerMode"}) {
      SCOPED_TRACE(command);
      for (const int on : {watchCommand, debuggerCommand})
        if (GetAppActionRegistry()->IsChecked(on)) {
          GetCommandQueue()->Queue->EnqueueCommand(on, "");
          ASSERT_TRUE(Settled());
        }
      ASSERT_TRUE(WaitFor([&] { return !GetAppActionRegistry()->IsChecked(watchCommand); }));
      state.place();
      std::remove(snapshot.c_str());
      ASSERT_TRUE(Settled());
      ui.Clear();
      if (state.reads == Asked) ui.QueueAnswer(IDNO);
      const std::size_t lines = ConsoleLines().size();
      GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId(command), "");
      ASSERT_TRUE(Settled());
      EXPECT_EQ(boxesNaming(39874, state.says), state.reads == Asked ? 1u : 0u);
      if (state.reads == Said) {
        EXPECT_TRUE(saidAnything(lines));
      }
      if (std::string(command) != "MaUpdateDebugInfo") {
        EXPECT_EQ(FileExists(snapshot), state.reads == Sent);
      }
      if (state.reads == Asked) {
        EXPECT_FALSE(GetAppActionRegistry()->IsChecked(watchCommand) || GetAppActionRegistry()->IsChecked(debuggerCommand))
            << "reads by an image the user declined";
      }
    }
    // Controller > Load: an image asked about is sent on No, kept on Cancel.
    for (int answer : state.download == Asked ? std::vector<int>{IDCANCEL, IDNO} : std::vector<int>{0}) {
      SCOPED_TRACE(answer == IDNO ? "No: sent anyway" : answer == IDCANCEL ? "Cancel" : "download");
      state.place();
      ASSERT_TRUE(Settled());
      ui.Clear();
      if (answer) ui.QueueAnswer(answer);
      const std::size_t before = flashed(), lines = ConsoleLines().size();
      MenuEntry("MaLoadApp")->trigger();
      ASSERT_TRUE(Settled());
      const bool sent = state.download == Sent || answer == IDNO;
      if (sent) {
        EXPECT_TRUE(WaitFor([&] { return flashed() > before; })) << log_.Text();
      } else {
        EXPECT_EQ(flashed(), before);
      }
      EXPECT_EQ(boxesNaming(39873, state.says), state.download == Asked ? 1u : 0u);
      if (state.download == Said) {
        EXPECT_TRUE(saidAnything(lines));
      }
    }
    // Its Yes builds first and sends the new image, and a script's Load
    // answers once both are over: 0 with the image on the device, else the
    // build's failure with nothing sent.
    if (state.download == Asked) {
      for (const int built : {0, 35135}) {
        SCOPED_TRACE(built ? "the build fails" : "built");
        SetBuildRunHooks([&, built] {
          if (built == 0) commserver_test::WriteAppCodeFile(codeFile);
          return built;
        }, {});
        state.place();
        ASSERT_TRUE(Settled());
        ui.Clear();
        ui.QueueAnswer(IDYES);
        const std::size_t before = flashed();
        std::optional<int> answer;
        std::size_t flashedAtAnswer = 0;
        TCommandRequest request;
        request.Scripted = true;
        request.OnDone = [&](int result) {
          answer = result;
          flashedAtAnswer = flashed();
        };
        GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaLoadApp"), "", std::move(request));
        ASSERT_TRUE(WaitFor([&] { return answer.has_value() && Idle(); })) << log_.Text();
        ASSERT_TRUE(Settled());
        EXPECT_EQ(*answer, built);
        if (built == 0) {
          EXPECT_GT(flashedAtAnswer, before) << "answered before the download";
          EXPECT_EQ(commserver_test::OpenProjectsBuild().projectCrc, current.projectCrc);
          EXPECT_EQ(Boxes(), 1u);
        } else {
          EXPECT_EQ(flashed(), before);
        }
        EXPECT_EQ(boxesNaming(39873, state.says), 1u);
      }
      SetBuildRunHooks([&] {
        commserver_test::WriteAppCodeFile(codeFile);
        return 0;
      }, {});
    }
    // Compile and Load: the build's image goes, no question.
    {
      state.place();
      ASSERT_TRUE(Settled());
      ui.Clear();
      const std::size_t before = flashed();
      Press(Qt::Key_F9, Qt::ControlModifier);
      EXPECT_TRUE(WaitFor([&] { return flashed() > before && Idle(); })) << log_.Text();
      ASSERT_TRUE(Settled());
      EXPECT_EQ(boxesNaming(39873, state.says), 0u);
    }
  }
  SetBuildRunHooks({}, {});
}

// Text typed into an open code page and not stored yet is an unbuilt change
// for whoever reads the device by the image, as for whoever sends it: the
// watch page, the debugger and the catalogue ask of the build as the
// download does, naming it the open project's earlier build, and with the
// typing taken back the build goes and is read by without a word.
TEST_F(ControllerCommandsRunTest, TextTypedAndNotStoredMakesTheBuildEarlierForTheReadsAsForTheDownload) {
  GetMainFormServices()->SetupCheckPending = false;
  const AnsiString codeFile = GetAppCodeFileName("");
  const AnsiString snapshot = GetAppCodeFileName("K");
  TAppSupport* app = GetAppSupport();
  auto* body = dynamic_cast<TSTCode*>(app->GetCurrentPrograms()->FindDescendantOfType(kSTCodeType));
  ASSERT_NE(body, nullptr);
  auto* pou = dynamic_cast<TPOUElement*>(body->Parent);
  ASSERT_NE(pou, nullptr);
  commserver_test::WriteAppCodeFile(codeFile);
  SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2105, static_cast<LPARAM>(pou->Id));
  mainwindowtest::PumpAll();
  auto* page = dynamic_cast<TPnSTEditor*>(form->GetWorkViewer()->FindPage(2105, pou->Id));
  TfrIECCustomEditor* frame = page ? page->Frame() : nullptr;
  ASSERT_TRUE(frame && frame->STEditor);
  frame->SelectPage(ppCode);
  mainwindowtest::PumpAll();
  TfrSEditor* editor = frame->STEditor;
  const char* const typed = "counter := counter + 7;";
  editor->SetCaretPos(TCaretPos{1, editor->SynEdit1->LineCount()});
  editor->SynEdit1->SetFocus();
  QTest::keyClicks(editor->SynEdit1->Edit(), typed);
  mainwindowtest::PumpAll();

  const int watchCommand = FindAppCommandId("MaDataVisualizer");
  const int debuggerCommand = FindAppCommandId("MaDebuggerMode");
  const auto boxesNaming = [&](MessageId question) {
    const AnsiString text = ImageQuestion(question == 39874, codeFile, GetProjectFileManager()->ProjectFileName);
    std::size_t n = 0;
    for (const TUiCall& c : ui.Calls()) n += c.Kind == TUiCallKind::MessageBox && c.Text.find(text) != AnsiString::npos;
    return n;
  };
  const auto flashed = [&] { return log_.Count(0, {"command 147"}); };
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "the typing taken back" : "typed, not stored");
    if (stored) {
      editor->SynEdit1->SetFocus();
      for (std::size_t i = 0; i < std::strlen(typed); ++i) QTest::keyClick(editor->SynEdit1->Edit(), Qt::Key_Backspace);
      mainwindowtest::PumpAll();
    }
    for (const char* command : {"MaDebuggerMode", "MaDataVisualizer", "MaUpdateDebugInfo"}) {
      SCOPED_TRACE(command);
      for (const int on : {watchCommand, debuggerCommand})
        if (GetAppActionRegistry()->IsChecked(on)) {
          GetCommandQueue()->Queue->EnqueueCommand(on, "");
          ASSERT_TRUE(Settled());
        }
      std::remove(snapshot.c_str());
      ui.Clear();
      if (!stored) ui.QueueAnswer(IDNO);
      GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId(command), "");
      ASSERT_TRUE(Settled());
      EXPECT_EQ(boxesNaming(39874), stored ? 0u : 1u);
      if (std::string(command) != "MaUpdateDebugInfo") {
        EXPECT_EQ(FileExists(snapshot), stored);
      }
    }
    for (const int on : {watchCommand, debuggerCommand})
      if (GetAppActionRegistry()->IsChecked(on)) {
        GetCommandQueue()->Queue->EnqueueCommand(on, "");
        ASSERT_TRUE(Settled());
      }
    ui.Clear();
    if (!stored) ui.QueueAnswer(IDCANCEL);
    const std::size_t before = flashed();
    MenuEntry("MaLoadApp")->trigger();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(boxesNaming(39873), stored ? 0u : 1u);
    if (stored) {
      EXPECT_TRUE(WaitFor([&] { return flashed() > before; })) << log_.Text();
    } else {
      EXPECT_EQ(flashed(), before);
    }
  }
}

// Every command that sends an application image asks the one question of
// it: the code file at the project's name by Load application, and any file
// by Load code file (every project names its code file alike). The build of
// the project as it stands goes without a word; after an unbuilt change of
// anything the build reads, the file is an earlier build and is asked about
// as another project's is, and the edit taken back makes it this build
// again; an edit of what the build does not read leaves it this build; a
// damaged file or none is said, and nothing goes.
TEST_F(ControllerCommandsRunTest, EveryCommandThatSendsAnImageAsksOneQuestionOfIt) {
  GetMainFormServices()->SetupCheckPending = false;
  const AnsiString codeFile = GetAppCodeFileName("");
  ASSERT_FALSE(codeFile.empty());
  TAppSupport* app = GetAppSupport();
  TCustomXItem* programs = app->GetCurrentPrograms();
  ASSERT_NE(programs, nullptr);
  auto* mainBody = dynamic_cast<TSTCode*>(programs->FindDescendantOfType(kSTCodeType));
  ASSERT_NE(mainBody, nullptr);
  // A C function the program calls, so that its body is part of the build.
  TCustomXItem* scale = programs->CreateChild("Scale", 11610, 0);
  auto* cBody = dynamic_cast<TCCode*>(scale->CreateChild("Body", kCCodeType, 0));
  ASSERT_NE(cBody, nullptr);
  cBody->SetCodeText("return 2;\n");
  mainBody->SetCodeText(mainBody->GetCodeText() + "\r\nScale();\r\n");
  const auto varsOf = [](TCustomXItem* list) {
    auto* vars = dynamic_cast<TCustomVariables*>(list);
    return vars ? vars->Vars : nullptr;
  };
  // Items whose fields a digest of run-together text would take for others
  // (a global's address and start value, a subrange's bounds), and a
  // subscript whose line the build hands its check.
  TVarsMan* locals = varsOf(mainBody->Parent->FindChildOfType(kLocalVariablesType));
  ASSERT_NE(locals, nullptr);
  TCustomXItem* globalList = app->GetCurrentGlobalVariables();
  ASSERT_NE(varsOf(globalList), nullptr);
  TVarRecord* level = varsOf(globalList)->AddVar("gLevel", "", "%MW1", 0, VarScope::Global,
                                                 TIECDataDef::TypeCode("INT"), "", "", "23");
  auto* band = dynamic_cast<TCustomDataType*>(app->GetCurrentDataTypes()->CreateChild("Band", 10410, 0));
  ASSERT_NE(band, nullptr);
  band->Def.dt_derivation = 1;
  band->Def.dt_sub_iec = TIECDataDef::TypeCode("INT");
  band->Def.dt_sub_min_val = -1;
  band->Def.dt_sub_max_val = 23;
  locals->AddVar("band", "", "", 0, VarScope::Local, kUserTypeCode, "Band", "", "");
  locals->AddVar("recipe", "", "", 0, VarScope::Local, TIECDataDef::TypeCode("INT"), "", "[0..3]", "");
  mainBody->SetCodeText(mainBody->GetCodeText() + "\r\nrecipe[band] := 1;\r\n");
  mainBody->Parent->SetModified(true);
  // Each change as the user's editors make it, marking what they change,
  // and the edit that takes it back to what was built.
  const auto changed = [](TCustomXItem* item) { item->SetModified(true); };
  struct Change {
    const char* what;
    std::function<void()> make, undo;
  };
  AnsiString mainText, cText, defines;
  TVarRecord* added = nullptr;
  const auto task = [&] {
    TCustomXItem* tasks = app->GetCurrentTaskConfig();
    return tasks ? dynamic_cast<TCustomTask*>(tasks->FindDescendantOfType(kTaskType)) : nullptr;
  };
  const auto resource = [&] { return dynamic_cast<TCustomIECResource*>(app->GetCurrentResource()); };
  const auto pou = [&] { return dynamic_cast<TPOUElement*>(mainBody->Parent); };
  ASSERT_NE(task(), nullptr);
  ASSERT_NE(resource(), nullptr);
  ASSERT_NE(pou(), nullptr);
  const char* const typed = "counter := counter + 7;";
  // The program's code page as the user opens it from the tree, looked up
  // at each call.
  const auto codePage = [&]() -> TfrSEditor* {
    SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2105, static_cast<LPARAM>(pou()->Id));
    mainwindowtest::PumpAll();
    auto* page = dynamic_cast<TPnSTEditor*>(form->GetWorkViewer()->FindPage(2105, pou()->Id));
    TfrIECCustomEditor* frame = page ? page->Frame() : nullptr;
    if (!frame || !frame->STEditor) return nullptr;
    frame->SelectPage(ppCode);
    mainwindowtest::PumpAll();
    return frame->STEditor;
  };
  const std::vector<Change> changes = {
      {"an ST body", [&] {
         mainText = mainBody->GetCodeText();
         mainBody->SetCodeText(mainText + "\r\n;\r\nScale();\r\n");
       }, [&] { mainBody->SetCodeText(mainText); }},
      // Typed into the program's code page and not stored yet, as a build
      // stores it before it reads the items.
      {"text typed into the program's code page", [&] {
         TfrSEditor* editor = codePage();
         ASSERT_NE(editor, nullptr);
         editor->SetCaretPos(TCaretPos{1, editor->SynEdit1->LineCount()});
         editor->SynEdit1->SetFocus();
         QTest::keyClicks(editor->SynEdit1->Edit(), typed);
       }, [&] {
         TfrSEditor* editor = codePage();
         ASSERT_NE(editor, nullptr);
         editor->SynEdit1->SetFocus();
         for (std::size_t i = 0; i < std::strlen(typed); ++i) QTest::keyClick(editor->SynEdit1->Edit(), Qt::Key_Backspace);
         ASSERT_EQ(app->SaveOpenPOUEditors(), 0);
       }},
      {"a comment line above a subscript", [&] {
         mainText = mainBody->GetCodeText();
         mainBody->SetCodeText("(* the recipe's step *)\r\n" + mainText);
       }, [&] { mainBody->SetCodeText(mainText); }},
      {"a C body", [&] {
         cText = cBody->GetCodeText();
         cBody->SetCodeText(";\n" + cText);
       }, [&] { cBody->SetCodeText(cText); }},
      // Declared only, its code the firmware's: the build calls it but
      // generates nothing of it.
      {"a function made declared only", [&] {
         auto* function = dynamic_cast<TPOUElement*>(scale);
         ASSERT_NE(function, nullptr);
         function->DummyPou = 1;
         changed(function);
       }, [&] {
         dynamic_cast<TPOUElement*>(scale)->DummyPou = 0;
         changed(scale);
       }},
      {"a task", [&] {
         task()->Data.task_priority += 1;
         changed(task());
       }, [&] {
         task()->Data.task_priority -= 1;
         changed(task());
       }},
      {"an I/O point", [&] {
         TCustomXItem* mapping = TIECResource::FindIOMapping();
         ASSERT_NE(mapping, nullptr);
         ASSERT_NE(varsOf(mapping), nullptr);
         added = varsOf(mapping)->AddVar("lamp", "", "%QX0.0", 0, VarScope::IOVar, TIECDataDef::TypeCode("BOOL"), "", "", "");
         changed(mapping);
       }, [&] {
         TCustomXItem* mapping = TIECResource::FindIOMapping();
         varsOf(mapping)->DeleteVar(added);
         changed(mapping);
       }},
      {"a global", [&] {
         added = varsOf(globalList)->AddVar("gSetpoint", "", "", 0, VarScope::Global, TIECDataDef::TypeCode("REAL"), "", "", "");
         changed(globalList);
       }, [&] {
         varsOf(globalList)->DeleteVar(added);
         changed(globalList);
       }},
      {"a global's address and start value", [&] {
         level->SetAddress("%MW12");
         level->SetInitialValue("3");
         changed(globalList);
       }, [&] {
         level->SetAddress("%MW1");
         level->SetInitialValue("23");
         changed(globalList);
       }},
      {"a type", [&] {
         TCustomXItem* types = app->GetCurrentDataTypes();
         ASSERT_NE(types, nullptr);
         auto* duty = dynamic_cast<TCustomDataType*>(types->CreateChild("Duty", 10410, 0));
         ASSERT_NE(duty, nullptr);
         duty->Def.dt_derivation = 2;
         duty->Def.EnumItems.push_back({"Duty", "", ""});
         duty->Def.EnumItems.push_back({"Standby", "", ""});
         added = locals->AddVar("mode", "", "", 0, VarScope::Local, kUserTypeCode, "Duty", "", "");
         changed(mainBody->Parent);
       }, [&] {
         locals->DeleteVar(added);
         ASSERT_EQ(app->GetCurrentDataTypes()->DeleteChildByName("Duty"), 0);
         changed(mainBody->Parent);
       }},
      {"a subrange's bounds", [&] {
         band->Def.dt_sub_min_val = -12;
         band->Def.dt_sub_max_val = 3;
         changed(band);
       }, [&] {
         band->Def.dt_sub_min_val = -1;
         band->Def.dt_sub_max_val = 23;
         changed(band);
       }},
      // The symbols the device defines for the ST bodies' conditional parts.
      {"a build option", [&] {
         THardwareDevice* device = THardwareDevice::GetCurrent();
         ASSERT_NE(device, nullptr);
         defines = device->Data.Defines;
         device->Data.Defines = defines.empty() ? AnsiString("SPARE_PUMP") : defines + ",SPARE_PUMP";
         changed(device);
       }, [&] {
         THardwareDevice::GetCurrent()->Data.Defines = defines;
         changed(THardwareDevice::GetCurrent());
       }},
      {"an option", [&] {
         resource()->Data.DebugMaxVec += 8;
         changed(resource());
       }, [&] {
         resource()->Data.DebugMaxVec -= 8;
         changed(resource());
       }},
  };
  // What the build does not read: each goes as the build it was.
  const std::vector<Change> unread = {
      {"a POU's documentation", [&] {
         pou()->Description = "Fills the tank to the level set";
         changed(pou());
       }, {}},
      {"a global's description", [&] {
         level->SetDesc("tank level, raw");
         changed(globalList);
       }, {}},
      {"a watch list", [&] {
         resource()->WatchVars.push_back(std::make_unique<TWatchVarEntry>());
         resource()->WatchVars.back()->ViewName = "Tank";
         changed(resource());
       }, {}},
  };
  commserver_test::BuiltProject other = commserver_test::OpenProjectsBuild();
  other.programId = static_cast<std::uint16_t>(*other.programId ^ 0x5a5a);
  other.buildDigest = AnsiString(64, '0');
  other.file = root + "proj/Copy of Line.dpk";

  enum Outcome { Sent, Asked, Said };
  struct State {
    std::string name;
    std::function<void()> place;
    Outcome outcome;
    AnsiString whose;  // whose build the question names
    MessageId said;    // what is said of a file that does not go
    std::function<void()> after = {};  // puts the project back as it was built
  };
  const auto build = [&] { commserver_test::WriteAppCodeFile(codeFile); };
  std::vector<State> states = {
      {"this build", build, Sent, "", 0},
      {"another project's build", [&] { commserver_test::WriteAppCodeFile(codeFile, std::nullopt, other); }, Asked,
       other.file, 0},
      {"a damaged file", [&] { std::ofstream(codeFile.c_str()) << "PK\x03\x04 not an image"; }, Said, "", 39872},
      {"no file", [&] { std::remove(codeFile.c_str()); }, Said, "", 39629},
  };
  for (const Change& change : changes) {
    states.push_back({std::string("built, then ") + change.what, [&, change] {
                        build();
                        change.make();
                      },
                      Asked, GetProjectFileManager()->ProjectFileName, 0, change.undo});
    states.push_back({std::string("built, then ") + change.what + " and back", [&, change] {
                        build();
                        change.make();
                        change.undo();
                      },
                      Sent, "", 0});
  }
  for (const Change& change : unread)
    states.push_back({std::string("built, then ") + change.what, [&, change] {
                        build();
                        change.make();
                      },
                      Sent, "", 0});

  const auto flashed = [&] { return log_.Count(0, {"command 147"}); };
  const auto boxesWith = [&](const AnsiString& text) {
    std::size_t n = 0;
    for (const TUiCall& c : ui.Calls()) n += c.Kind == TUiCallKind::MessageBox && c.Text.find(text) != AnsiString::npos;
    return n;
  };
  const auto shown = [&] {
    std::string text;
    for (const TUiCall& c : ui.Calls()) text += c.Text + "\n";
    for (const std::string& line : ConsoleLines()) text += line + "\n";
    return text;
  };
  struct Command {
    const char* name;
    bool picksTheFile;  // in the file dialog, before any question
    std::function<void()> run;
  };
  const std::vector<Command> commands = {
      {"Load application", false, [&] { MenuEntry("MaLoadApp")->trigger(); }},
      {"Load code file", true, [&] { MenuEntry("MaLoadCodeFile")->trigger(); }},
      {"a script's Load code file", false, [&] {
         TAnsiMarshallWriter params;
         params.PutString(codeFile);
         TCommandRequest request;
         request.Scripted = true;
         GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaLoadCodeFile"), params.Text, std::move(request));
       }},
  };
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    for (const Command& command : commands) {
      SCOPED_TRACE(command.name);
      ASSERT_NO_FATAL_FAILURE(state.place());
      ASSERT_TRUE(Settled());
      ui.Clear();
      if (command.picksTheFile) ui.QueueFileName(codeFile);
      // Asked about, the answer Cancel sends nothing.
      if (state.outcome == Asked) ui.QueueAnswer(IDCANCEL);
      const std::size_t before = flashed(), lines = ConsoleLines().size();
      command.run();
      ASSERT_TRUE(Settled());
      // The file dialog starts where the builds put the project's code file.
      for (const TUiCall& c : ui.Calls()) {
        if (c.Kind == TUiCallKind::OpenFile) {
          EXPECT_EQ(c.Options.InitialDir, ExtractFilePath(codeFile));
        }
      }
      if (state.outcome == Sent) {
        EXPECT_TRUE(WaitFor([&] { return flashed() > before; })) << log_.Text();
        EXPECT_EQ(Boxes(), 0u);
        // One piece of work, said done once: the device's read after the
        // download is part of it, not a command of its own.
        ASSERT_TRUE(Settled());
        const std::vector<std::string> now = ConsoleLines();
        std::size_t done = 0;
        for (std::size_t i = lines; i < now.size(); ++i) done += now[i].find(GetMessageText(0)) != std::string::npos;
        EXPECT_EQ(done, 1u) << shown();
      } else {
        EXPECT_EQ(flashed(), before);
      }
      const AnsiString question = ImageQuestion(false, codeFile, state.whose);
      EXPECT_EQ(boxesWith(question), state.outcome == Asked ? 1u : 0u) << shown();
      if (state.outcome == Said) {
        // Said once, on the console or in a box, in its one wording.
        const AnsiString words = GetMessageText(state.said).substr(0, 12);
        std::size_t said = boxesWith(words);
        const std::vector<std::string> now = ConsoleLines();
        for (std::size_t i = lines; i < now.size(); ++i) said += now[i].find(words) != std::string::npos;
        EXPECT_GE(said, 1u) << words;
      }
      if (state.after) {
        ASSERT_NO_FATAL_FAILURE(state.after());
      }
    }
  }
  // The firmware's and the boot loader's updates take no application image,
  // the project's own build least of all: it would go over the firmware.
  states.front().place();
  for (const int kind : {10, 30}) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(Settled());
    TAnsiMarshallWriter params;
    params.PutString(codeFile);
    params.PutInt(kind);
    std::optional<int> answer;
    TCommandRequest request;
    request.Scripted = true;
    request.OnDone = [&](int result) { answer = result; };
    const std::size_t before = flashed();
    GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaUploadFirmware"), params.Text, std::move(request));
    ASSERT_TRUE(WaitFor([&] { return answer.has_value() && Idle(); }));
    EXPECT_EQ(*answer, 41205);
    EXPECT_EQ(flashed(), before);
  }
}

// While the question about another build is open, another user puts a
// build with the same numbers but another program at the name: No, the
// answer about the first, does not send the second.
TEST_F(ControllerCommandsRunTest, AnImageSwappedDuringTheQuestionIsNotSentForTheOneAskedAbout) {
  GetMainFormServices()->SetupCheckPending = false;
  const AnsiString codeFile = GetAppCodeFileName("");
  commserver_test::BuiltProject other = commserver_test::OpenProjectsBuild();
  other.buildDigest = AnsiString(64, '0');
  other.file = root + "proj/Copy of Line.dpk";
  struct SwapDuringBox : TScriptedUiServices {
    std::function<void()> swap;
    int MessageBox(const AnsiString& text, const AnsiString& caption, UINT style) override {
      if (swap) std::exchange(swap, nullptr)();
      return TScriptedUiServices::MessageBox(text, caption, style);
    }
  } swapping;
  swapping.SetHasDisplay(true);
  SetUiServices(&swapping);
  const auto flashed = [&] { return log_.Count(0, {"command 147"}); };
  for (const char* command : {"MaLoadApp", "MaLoadCodeFile"}) {
    SCOPED_TRACE(command);
    commserver_test::WriteAppCodeFile(codeFile, std::nullopt, other);
    ASSERT_TRUE(Settled());
    swapping.swap = [&] {
      // The same header's numbers, another program in the block.
      int error = 0;
      std::unique_ptr<TCustomXItem> item = LoadDeviceCodeFile(codeFile, FileClassTypes().HasFlag3(5), error);
      auto* image = dynamic_cast<TAppDeviceCode*>(item.get());
      ASSERT_NE(image, nullptr);
      image->Header.blocks[0].block_crc ^= 0x0101;
      ASSERT_EQ(image->SaveToFile(codeFile, FileClassTypes().HasFlag3(5)), 0);
    };
    if (std::string(command) == "MaLoadCodeFile") swapping.QueueFileName(codeFile);
    swapping.QueueAnswer(IDNO);
    const std::size_t before = flashed();
    MenuEntry(command)->trigger();
    ASSERT_TRUE(Settled());
    EXPECT_FALSE(swapping.swap) << "no question was asked";
    EXPECT_EQ(flashed(), before);
    const AnsiString changedSince = MessageTextWith(39877, {codeFile});
    std::size_t said = 0;
    for (const std::string& line : ConsoleLines()) said += line.find(changedSince.substr(changedSince.size() - 20)) != std::string::npos;
    for (const TUiCall& c : swapping.Calls())
      said += c.Kind == TUiCallKind::MessageBox && c.Text.find(changedSince.substr(changedSince.size() - 20)) != AnsiString::npos;
    EXPECT_GE(said, 1u);
  }
  SetUiServices(&ui);
}

// The server goes while an image goes to the device (killed): the download
// ends, says the connection was lost and gives the window back, instead of
// trying the dead connection again and again while the window takes no input.
TEST_F(ControllerCommandsRunTest, AServerGoneDuringADownloadEndsItAndGivesTheWindowBack) {
  ASSERT_NO_FATAL_FAILURE(commserver_test::WriteAppCodeFile(GetAppCodeFileName("")));
  GetMainFormServices()->SetupCheckPending = false;
  {
    commserver_test::ControlSocket controls(control_);
    ASSERT_EQ(controls.Send("delay 147 3000"), "ok");
  }
  const std::size_t flashes = log_.Count(0, {"command 147"});
  std::optional<int> answer;
  TCommandRequest request;
  request.OnDone = [&](int result) { answer = result; };
  // The download runs on the window's thread: the server goes from another
  // one once the first block is being written.
  std::atomic<bool> killed{false};
  std::thread killer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (log_.Count(0, {"command 147"}) == flashes && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server_.reset();
    killed = true;
  });
  GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaLoadApp"), "", std::move(request));
  const bool ended = mainwindowtest::PumpUntil([&] { return answer.has_value() && killed; }, 60000);
  killer.join();
  EXPECT_TRUE(ended) << "the download never ended";
  if (!answer) return;
  EXPECT_NE(*answer, 0) << log_.Text().substr(log_.Text().size() > 3000 ? log_.Text().size() - 3000 : 0);
  EXPECT_TRUE(WaitFor([&] { return Idle(); }));
  // The bar hears of the lost connection as its notice arrives, which may
  // be after the command has answered.
  const auto panel = [&] { return DeviceField(); };
  const AnsiString offline = MessageTextWith(39767, {"\x01"}).substr(0, 8);
  EXPECT_TRUE(WaitFor([&] { return panel().rfind(offline, 0) == 0; })) << panel();
}

// The status bar says what the device's connection does while it does it:
// the download while its image goes, the reads while the watch reads, and
// in between that the device is on line, though each command's connection
// has closed. Once the server is gone it names the device of the last
// connection as off line.
TEST_F(ControllerCommandsRunTest, TheStatusBarSaysTheDownloadAndTheReadsWhileTheyRun) {
  const auto panel = [&] { return DeviceField(); };
  // The connect's own connection closes in its time.
  ASSERT_TRUE(WaitFor([] { return !GetCommResourceManager()->AnyConnected(); }));
  ASSERT_TRUE(Settled());
  const AnsiString online = panel();
  const AnsiString offline = MessageTextWith(39767, {online});
  const AnsiString downloading = MessageTextWith(39771, {online});
  const AnsiString reading = MessageTextWith(39772, {online});
  ASSERT_NE(online.find('['), AnsiString::npos) << online;
  const AnsiString offlineHead = MessageTextWith(39767, {"\x01"}).substr(0, MessageTextWith(39767, {"\x01"}).find('\x01'));
  ASSERT_FALSE(offlineHead.empty());
  EXPECT_NE(online.compare(0, offlineHead.size(), offlineHead), 0) << online;

  ASSERT_NO_FATAL_FAILURE(commserver_test::WriteAppCodeFile(GetAppCodeFileName("")));
  GetMainFormServices()->SetupCheckPending = false;
  // The application's download, and a firmware update (below): each says
  // the download while its image goes, and on line around it.
  const auto saysTheDownload = [&](const char* command, const AnsiString& params) {
    SCOPED_TRACE(command);
    TShown shown;
    EXPECT_EQ(RunSampled(command, params, shown), 0) << log_.Text();
    EXPECT_EQ(shown.texts.count(downloading), 1u);
    for (const AnsiString& allowed : {online, downloading}) shown.texts.erase(allowed);
    EXPECT_TRUE(shown.texts.empty()) << *shown.texts.begin();
    EXPECT_TRUE(WaitFor([&] { return panel() == online && Idle(); })) << panel();
    EXPECT_TRUE(Settled());
  };
  saysTheDownload("MaLoadApp", "");

  // The bar goes by what a command's answer means: a device that answers an
  // error over the connection is on line; a server that keeps its
  // connection and answers nothing is not, until a command reaches it again.
  commserver_test::ControlSocket controls(control_);
  ASSERT_TRUE(controls.Connected());
  struct Answer {
    const char* control;
    bool online;
  } answers[] = {{"", true}, {"err 20 5", true}, {"noanswer 20", false}, {"", true}};
  for (const Answer& a : answers) {
    SCOPED_TRACE(*a.control ? a.control : "answered");
    if (*a.control) {
      ASSERT_EQ(controls.Send(a.control), "ok");
    }
    ui.QueueAnswer(IDYES);
    TShown shown;
    const int result = RunSampled("MaPauseCtrl", "", shown);
    EXPECT_EQ(result == 0, !*a.control) << result;
    EXPECT_TRUE(WaitFor([&] { return panel() == (a.online ? online : offline); })) << panel() << ", " << result;
    ASSERT_TRUE(Settled());
    EXPECT_EQ(panel(), a.online ? online : offline);
  }
  const std::string firmware = (std::filesystem::path(ORV_ORVANTA_EXE).parent_path() /
                                "firmwares/ORVSIM/ORVSIM-1-G1STD_M4_F-0001.dff").string();
  TAnsiMarshallWriter upload;
  upload.PutString(FromOsPath(firmware));
  upload.PutInt(10);
  saysTheDownload("MaUploadFirmware", upload.Text);

  // The watch's engine: a connection of its own, open while a block is read.
  TDataInspComm engine;
  engine.SetCyclePause(10);
  std::int32_t client = 0, block = 0;
  ASSERT_EQ(0, engine.AddClient(client, {}));
  ASSERT_EQ(0, engine.AddBlock(client, 0, 4, block));
  ASSERT_EQ(0, engine.EnableBlock(client, block, true));
  EXPECT_TRUE(WaitFor([&] { return panel() == reading; })) << panel();
  ASSERT_EQ(0, engine.EnableBlock(client, block, false));
  EXPECT_TRUE(WaitFor([&] { return panel() == online; })) << panel();

  // With no connection standing, the server's end is still found out.
  server_.reset();
  EXPECT_TRUE(WaitFor([&] { return panel() == offline; })) << panel();
}


// Every command that reads the device again keeps what was read before until
// its read replaces it: while the device answers, the bar never says it off
// line and the device's items never leave the tree, whether the read runs
// in the command, is queued behind it or comes after a restart. A read the
// device refuses drops what was read, and the bar says so.
TEST_F(ControllerCommandsRunTest, EveryReadOfTheDeviceAgainKeepsTheDeviceUntilTheReadReplacesIt) {
  ASSERT_TRUE(WaitFor([] { return !GetCommResourceManager()->AnyConnected(); }));
  ASSERT_TRUE(Settled());
  const AnsiString online = DeviceField();
  ASSERT_NE(online.find('['), AnsiString::npos) << online;
  struct Road {
    const char* command;
    bool asks;         // answered Yes
    std::size_t reads;  // connections the command and what it leaves queued open
  } roads[] = {
      {"MaConnect", false, 1},     {"MaReconnect", false, 1},  {"MaLinkToDevice", false, 1},
      {"MaRefreshStatus", false, 1}, {"MaResetDevice", true, 2},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.command);
    const std::size_t before = DeviceRequests();
    if (road.asks) ui.QueueAnswer(IDYES);
    GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId(road.command), "");
    TShown shown;
    ASSERT_TRUE(SampleUntil(
        [&] {
          return DeviceRequests() >= before + road.reads && !GetCommResourceManager()->AnyConnected() && Idle() &&
                 !HasPendingMessages();
        },
        shown))
        << DeviceRequests() - before << " reads";
    ASSERT_TRUE(Settled());
    EXPECT_FALSE(shown.infoMissing);
    for (const AnsiString& text : shown.texts) EXPECT_EQ(text, online);
  }

  commserver_test::ControlSocket controls(control_);
  ASSERT_TRUE(controls.Connected());
  ASSERT_EQ(controls.Send("err 17 5"), "ok");
  GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaConnect"), "");
  int error = 0;
  // Without a device the device commands are off: Idle() cannot hold.
  EXPECT_TRUE(WaitFor([&] {
    return !GetDeviceRunInfo(error) && GetCommandQueue()->Queue->PendingCountForTest() == 0 && !HasPendingMessages();
  }));
  EXPECT_TRUE(WaitFor([&] { return DeviceField() != online; })) << DeviceField();
}

}  // namespace
