// orv-screenshot [--<scene>] <out.png>: starts the program as ./run.sh does,
// waits until its start-up (the first message loop and the deferred tree
// fill) is over, sets up the scene, writes a picture of the main window and
// closes it again. Scenes:
//   (none)          a project "Plant" created in ORVANTA_ROOT as File > New
//                   does, selected so its properties fill the grid;
//   --driver-rows   the property panel on the environment's TCP-IP_DRIVER;
//   --device-search the device search page listing the device of a
//                   communication server run in this process.
// Run it with ORVANTA_ROOT naming a fresh folder tree, as tools/screenshot.sh
// does, so the picture shows the first-start layout and no user's preferences.
//
// orv-screenshot --table <out.png>: the same start and project, then the
// compile-messages page of the resource with sample errors and warnings,
// sorted by a click on the description title.
// orv-screenshot --variables <out.png> [--types-menu]: the same start and
// project, a few sample declarations in the current resource's global
// variables, and the Global variables page (panel 2103) open on them; with
// --types-menu the Type cell of the third row opens its types menu (Space).
//
// orv-screenshot --editor <out.png> [--st <file>] [--goto-first-message]: the
// same start and project, then the program's ST body gets the file's text (by
// default a short sample whose line 7 holds a syntax error) and opens in its
// ST page as the tree's Open does; with --goto-first-message the application
// is compiled, the first row of the compile-messages list is double-clicked
// and the ST page's caret panels ("L: ...", "C: ...") are printed.
//
// orv-screenshot --new-project <out.png> --location <dir> --name <N>
// --folder <F> --description <D> --responsible <R>: the same start, then
// File > New: the dialog proposes <dir> as the preferences' projects folder,
// gets its fields by control name (printing "confirm=<0|1>" before and after
// the responsible field), is pictured and confirmed; once the project is open
// "project=<path>" and "info=<author>|<description>|<version>" are printed.
//
// orv-screenshot --product-selector <out.png> --project <root>/Plant.lsp
// --modules <m0>,<m1>,...: creates the project as File > New does, opens the
// product selector as View > Product selector does, picks family ORVSIM and
// model ORVSIM-1 in its combos and each listed module in its slot through the
// add tab and the module list (an empty entry leaves its slot empty), saves
// the project with MaSaveProject and prints "tabs=<captions joined by |>".
//
// With --type <text> the text is typed at the caret of the ST page, and with
// --save the page and the project are saved by their commands (MaSyEdSave,
// MaSaveProject); "saved=<project file>" is printed, the project is opened
// again from that file and "reopened=yes" printed when its ST body holds the
// typed text ("reopened=no" otherwise).
//
// orv-screenshot --datatype <out.png> [--subrange LO HI] [--save]: the same
// start and project, then a new data type added to the resource's data types
// as the tree's Add item does and opened as a double click does; its
// derivation is set to subrange and the two bounds (by default 0 and
// 2147483647) are typed key by key into the page. With --save the project is
// saved by MaSaveProject, "saved=<project file>" printed, the project opened
// again from that file and the type's "dt_derivation=", "dt_sub_min_val=" and
// "dt_sub_max_val=" printed as it holds them.
//
// orv-screenshot --module-analog <out.png>: the same start and project, a
// communication server of this process with an analog-input module in slot 0
// as the selected server; Connect and Refresh modules run, the module's
// diagnostic page opened from its tree item on its analog inputs with every
// channel in the trend, grabbed once the trend has drawn a few seconds.
//
// orv-screenshot --register-monitor <out.png>: the same start and project, the
// communication server of this process as the selected server with a few
// holding registers and inputs set; Connect runs, the resource gets a data
// monitor whose first panel lists registers and inputs of the server's
// device, its page is opened from the tree item and monitoring switched on as
// its tool bar does; grabbed once the page has shown a few polled cycles.
// orv-screenshot --watch-list <out.png>: the same start and project, a
// communication server of this process as the selected server; the watch
// list opened for the resource, four variables of the server's RAM added to
// its view with their types picked, known values written there, the page's
// mode command switching the reading on, grabbed once every value shows.
// orv-screenshot --setup-sockets <out.png>: the same start and project, a
// communication server of this process whose device has two serial ports and
// eight sockets as the selected server; Connect runs, the communication
// set-up page opens as its menu item opens it, reads the device's running
// set-up and shows its Ethernet sockets.
// orv-screenshot --ascii-terminal <out.png>: the same, the device forwarding
// to a cluster of modules; the Modbus ASCII terminal page opens and sends a
// few lines to the module at address 2, which answers each.
// orv-screenshot --road-watch <out.png>: the same start; a copy of the
// example project beside the program opened, a communication server of this
// process whose device runs what it is given on its emulated core as the
// selected server; the project built, connected, downloaded and started by
// the commands of the menu, the watch list of its resource opened with
// `counter` read, grabbed once the value has changed twice. Exits with 77 and
// says why where the cross toolchain or the emulator is missing.
//
// Anywhere: --highlighters <dir> searches that folder first for the editors'
// language definitions; --count-colour <#RRGGBB> (repeatable) prints how many
// pixels of the picture have that colour, one "#RRGGBB count" line each.
#include <QApplication>
#include <QBuffer>
#include <functional>
#include <QComboBox>
#include <QTabBar>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QImage>
#include <QPainter>
#include <QTreeView>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "code_items/HardwareDevice.h"
#include "code_items/IOMapping.h"
#include "code_items/STCode.h"
#include "compiler/iec/IECDataDef.h"
#include "core/AppActionRegistry.h"
#include "core/AppSupport.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "core/CommandQueue.h"
#include "editors/grid/GlobalVarEditor.h"
#include "editors/grid/GridQX.h"
#include "editors/source/CompileMessages.h"
#include "editors/source/DataTypeEditor.h"
#include "editors/source/IECCustomEditor.h"
#include "editors/source/SEditor.h"
#include "comm/config/CommDriver.h"
#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/device/ui/SearchPanel.h"
#include "comm/link/TransportPool.h"
#include "core/InstalledPrograms.h"
#include "devices/DeviceRunInfo.h"
#include "comm/config/DeviceSetupBase.h"
#include "items/Checksums.h"
#include "panels/monitor/SetupBaseFields.h"
#include "panels/monitor/ui/DevCommSetup.h"
#include "panels/monitor/ui/MdbAsciiTerminal.h"
#include "panels/monitor/ui/ModuleDiagnostic.h"
#include "vcl/KeyCodes.h"
#include "panels/monitor/ui/ModulePages.h"
#include "panels/monitor/ui/PanelMonitor.h"
#include "panels/monitor/ui/PanelMonitorEditor.h"
#include "project/DataMonitor.h"
#include "comm/device/VarsMonitor.h"
#include "panels/monitor/ui/DataVisualizer.h"
#include "panels/monitor/ui/DataWatchEditor.h"
#include "panels/work/InfoPanels.h"
#include "commands/DeviceCommands.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/device/VarsInspector.h"
#include "vcl/PerformanceGraph.h"
#include "panels/work/PanelFrames.h"
#include "panels/work/WorkPanels.h"
#include "commserver/DeviceCpu.h"
#include "commserver/Server.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "highlighter/SourceHighlighter.h"
#include "panels/work/DataTypePanel.h"
#include "panels/work/ProductSelector.h"
#include "panels/work/ProductSelectorPanel.h"
#include "panels/work/SearchDevicePanel.h"
#include "panels/work/SourcePanels.h"
#include "ui/main/EnvironmentContext.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/NewProjectDialog.h"
#include "ui/main/NewProjectRecord.h"
#include "project/AppProfile.h"
#include "project/Project.h"
#include "ui/main/WorkViewer.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Grids.h"
#include "vcl/StdCtrls.h"
#include "core/ProjectFileManager.h"
#include "items/CustomXItem.h"
#include "items/LoadedItems.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProjectViewer.h"
#include "vcl/TreeView.h"
#include "vcl/SynEdit.h"
#include "ui/framework/CustomViewer.h"
#include "ui/main/ProgramStart.h"

namespace {

constexpr int kPollMs = 100;
constexpr int kSettleMs = 800;
constexpr int kGiveUpMs = 30000;
// What tools/screenshot.sh reads as a scene skipped for a missing tool.
constexpr int kSkipped = 77;

// The program's own folder, where the build stages its tools and the example.
std::filesystem::path ProgramFolder() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}
std::filesystem::path ExampleProject() { return ProgramFolder() / "examples" / "Plant.dpk"; }
// The cross compiler and linker where the build looks for them, beside the program.
bool ArmToolchainStaged() {
  const std::filesystem::path bin = ProgramFolder() / "ARM_GCC" / "BIN";
  return std::filesystem::exists(bin / "arm-none-eabi-gcc.exe") && std::filesystem::exists(bin / "arm-none-eabi-ld.exe");
}

// Opens the project, its configuration and its first resource in the tree,
// so the picture shows what a project is made of.
void ExpandProjectTop(TfmMain* form) {
  TTreeviewPanel* tree = form->FProjectViewer ? form->FProjectViewer->Tree() : nullptr;
  TCustomXItem* item = GetAppSupport()->GetProjectRoot();
  for (int depth = 0; tree && item && depth < 3; ++depth) {
    if (TTreeNode* node = tree->FindItemNode(nullptr, item->Id)) node->SetExpanded(true);
    item = item->GetChildCount() > 0 ? item->GetChild(0) : nullptr;
  }
}

struct TEditorScene {
  bool On = false;
  std::string StFile;
  bool GotoFirstMessage = false;
  std::string Type;
  bool Save = false;
  std::vector<QRgb> CountColours;
  bool TypesMenu = false;
};
TEditorScene gScene;

struct TNewProjectScene {
  std::string Location, Name, Folder, Description, Responsible;
  bool Refused = false;  // the dialog said no to its fields
};
TNewProjectScene gNewProject;

struct TDataTypeScene {
  std::string Low = "0", High = "2147483647";
  bool Save = false;
};
TDataTypeScene gDataType;
struct TProductScene {
  std::string Project;
  std::vector<std::string> Modules;
};
TProductScene gProduct;

// The environment's TCP/IP driver in the property panel.
bool ShowDriverRows(TfmMain* form) {
  constexpr int kEnvironmentProfileType = 100100, kEnvironmentServersType = 974;
  TCustomXItem* profile = FindItemById(LoadedItems().FindRootIdOfType(kEnvironmentProfileType));
  TCustomXItem* servers = profile ? profile->FindDescendantOfType(kEnvironmentServersType) : nullptr;
  TCustomXItem* server = servers && servers->GetChildCount() > 0 ? servers->GetChild(0) : nullptr;
  TCustomXItem* driver = server ? server->FindChildByName("TCP-IP_DRIVER") : nullptr;
  if (!driver) return false;
  PostMessage(form->Handle(), WM_SHOW_ITEM, 0, static_cast<LPARAM>(driver->Id));
  return true;
}

// The search answers from a server of this process on a port of its own.
std::unique_ptr<commserver::Server> gSearchServer;
std::thread gSearchServerThread;

// The module scene's device carries an analog-input module in slot 0; the
// register monitor's has registers and inputs worth showing.
// A set-up base that fills the pages: a name, an address, the Ethernet
// globals, eight sockets on Modbus TCP from port 502 (socket 3 a client that
// connects by itself), and LINK 1 forwarding to the cluster 2-10.
std::vector<std::uint8_t> SceneSetupBase() {
  DeviceSetupBase b{};
  b.revision = b.revision_copy = 1;
  b.comm_addr = 1;
  b.delay_to_offline = 14400;
  (void)WriteSetupName(b, "Filling line 2");
  const std::uint8_t ip[4] = {192, 168, 0, 10}, mask[4] = {255, 255, 255, 0}, gateway[4] = {192, 168, 0, 1};
  std::memcpy(&b.comm_eth_glob_nip_addr, ip, 4);
  std::memcpy(&b.comm_eth_glob_nsubnet_mask, mask, 4);
  std::memcpy(&b.comm_eth_glob_gateway_nip_addr, gateway, 4);
  for (int s = 0; s < 8; ++s) {
    SocketSetup& socket = b.comm_eth_sockets[s];
    socket.comm_eth_sockets_eth_nport = Swap16(static_cast<std::uint16_t>(502 + s));
    socket.comm_eth_sockets_flags = WithSetupBits(socket.comm_eth_sockets_flags, SetupBit::SockProtType, 9);
    socket.comm_eth_sockets_max_cache_len = 300;
  }
  b.comm_eth_sockets[3].comm_eth_sockets_flags =
      WithSetupBits(b.comm_eth_sockets[3].comm_eth_sockets_flags, SetupBit::SockTransport, 1);
  b.comm_eth_sockets[3].comm_eth_sockets_flags =
      WithSetupBits(b.comm_eth_sockets[3].comm_eth_sockets_flags, SetupBit::SockAutoConnect, 1);
  for (auto& port : b.comm_ser_port) port.comm_ser_port_max_cache_len = 300;
  for (auto& link : b.comm_forward_group_connection) {
    std::memset(link.comm_forward_group_connection_a_channel, kNoChannel, 7);
    link.comm_forward_group_connection_b_channel = kNoChannel;
  }
  b.comm_forward_group_connection[0].comm_forward_group_connection_flags =
      WithSetupBits(b.comm_forward_group_connection[0].comm_forward_group_connection_flags, SetupBit::LinkEnabled, 1);
  b.comm_forward_group_start_cluster_addr = 2;
  b.comm_forward_group_end_cluster_addr = 10;
  return std::vector<std::uint8_t>(b.Bytes(), b.Bytes() + sizeof b);
}

void StartSearchServer(bool withModule = false, bool withRegisters = false, bool withSetup = false,
                       bool running = false) {
  commserver::ServerOptions options;
  options.port = 0;
  options.udpPort = 0;
  options.devices[0].run = running;
  if (withModule) options.devices[0].modules[0] = "ORV-AI4";
  if (withSetup) {
    options.devices[0].serialPorts = 0x5;  // COM 1 and COM 3
    options.devices[0].sockets = 8;
    options.devices[0].setupBase = SceneSetupBase();
  }
  gSearchServer = std::make_unique<commserver::Server>(std::move(options));
  std::string error;
  if (!gSearchServer->Open(error)) {
    std::fprintf(stderr, "orv-screenshot: no communication server: %s\n", error.c_str());
    gSearchServer.reset();
    return;
  }
  // Before Run: the control lines are the server thread's otherwise.
  if (withRegisters) {
    const int words[] = {1480, 72, 65436, 3, 21500, 0, 4096, 1};
    for (int i = 0; i < 8; ++i) gSearchServer->Control("hreg 255 " + std::to_string(i) + " " + std::to_string(words[i]));
    gSearchServer->Control("hreg 255 20 34464");
    gSearchServer->Control("hreg 255 21 1");
    for (int i : {0, 2, 3}) gSearchServer->Control("din 255 " + std::to_string(i) + " 1");
  }
  const std::string target = "127.0.0.1:" + std::to_string(gSearchServer->UdpPort());
  setenv("ORVANTA_SEARCH_TARGET", target.c_str(), 1);
  gSearchServerThread = std::thread([] { gSearchServer->Run(); });
}

void StopSearchServer() {
  if (!gSearchServer) return;
  gSearchServer->Stop();
  if (gSearchServerThread.joinable()) gSearchServerThread.join();
  gSearchServer.reset();
}

// The search page once its search is over, or null while it runs.
TfrSearchPanel* FinishedSearchPage(TfmMain* form) {
  TWorkViewer* viewer = form->FWorkViewer;
  auto* page = viewer ? dynamic_cast<TPnSearchDevicePanel*>(viewer->FindPage(2109, 0)) : nullptr;
  if (!page || !page->Frame || page->Frame->Searching() || page->Frame->Devices().empty()) return nullptr;
  return page->Frame;
}

void Grab(TfmMain* form, const char* out, int& status);

void GrabSearchWhenDone(TfmMain* form, const char* out, int waited, int& status) {
  if (!FinishedSearchPage(form) && waited < kGiveUpMs) {
    QTimer::singleShot(kPollMs, [=, &status] { GrabSearchWhenDone(form, out, waited + kPollMs, status); });
    return;
  }
  if (!FinishedSearchPage(form)) {
    std::fprintf(stderr, "orv-screenshot: the search page lists no device\n");
    status = 1;
  }
  Grab(form, out, status);
}

// A picture as PNG through the program's replacing writer.
bool SavePicture(const QPixmap& picture, const char* out) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (picture.isNull() || !buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) return false;
  return ReplaceFileContents(HeldOsPath(out, "--out"), bytes.constData(), static_cast<std::size_t>(bytes.size())) ==
         TReplaceError::None;
}

void Grab(TfmMain* form, const char* out, int& status) {
  QTimer::singleShot(kSettleMs, [=, &status] {
    QPixmap picture = form->Widget()->grab();
    // A popup menu is a window of its own: drawn over the picture where it stands.
    if (QWidget* popup = QApplication::activePopupWidget(); popup && !picture.isNull()) {
      QPainter painter(&picture);
      painter.drawPixmap(popup->mapToGlobal(QPoint(0, 0)) - form->Widget()->mapToGlobal(QPoint(0, 0)), popup->grab());
    }
    if (!SavePicture(picture, out)) {
      std::fprintf(stderr, "orv-screenshot: cannot write %s\n", out);
      status = 1;
    }
    if (!gScene.CountColours.empty()) {
      const QImage image = picture.toImage().convertToFormat(QImage::Format_RGB32);
      for (QRgb colour : gScene.CountColours) {
        long count = 0;
        for (int y = 0; y < image.height(); ++y) {
          const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
          for (int x = 0; x < image.width(); ++x) count += (row[x] & 0xFFFFFF) == (colour & 0xFFFFFF);
        }
        std::printf("#%06X %ld\n", static_cast<unsigned>(colour & 0xFFFFFF), count);
      }
      std::fflush(stdout);
    }
    // A scene's edits are not the user's: nothing to ask about at the close.
    if (gScene.On)
      if (TCustomXItem* top = GetAppSupport()->GetProjectRoot()) top->SetModified(false);
    form->Close();
  });
}


const char* kSample =
    "(* A counter that wraps at its limit. *)\r\n"
    "IF Reset THEN\r\n"
    "  Count := 0;\r\n"
    "ELSIF Count < Limit THEN\r\n"
    "  Count := Count + 1;\r\n"
    "ELSE\r\n"
    "  Count := := 0;\r\n"
    "END_IF;\r\n";

void Pump(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    while (HasPendingMessages()) ProcessMessages();
  }
}

// Pumps until `done` holds or the bound passes; whether it held. A loaded
// machine runs posted work late: a scene waits for what it needs, not a while.
bool PumpUntil(const std::function<bool()>& done, int boundMs = kGiveUpMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    Pump(20);
  }
  return true;
}

// An application command by name, as its menu item runs it, waited for;
// with `text`, the parameter a script's fireCommandString passes.
int RunAppCommand(const char* name, const char* text = nullptr, int boundMs = 60000) {
  TCustomAppAction* action = GetAppActionRegistry()->FindActionByName(name);
  TCommandQueue* queue = GetCommandQueue()->Queue;
  TAnsiMarshallWriter parameter;
  if (text) parameter.PutString(text);
  const int id = action && queue ? queue->EnqueueCommand(action->CommandId, parameter.Text) : 0;
  int result = -1;
  if (id) queue->WaitResult(id, boundMs, result);
  return result;
}

// The text typed into the ST page, key by key as a user types it; then the
// page and the project saved by their commands and the project opened again.
void TypeAndSave(TfmMain* form, TSTCode* body, int& status) {
  const ItemId pouId = body->Parent->Id;
  TWorkViewer* work = form->GetWorkViewer();
  TfrIECCustomEditor* page = work ? PouEditorOf(work->FindPage(2105, pouId)) : nullptr;
  if (!page || !page->STEditor) {
    std::fprintf(stderr, "orv-screenshot: the ST page did not open\n");
    status = 1;
    return;
  }
  TfrSEditor* editor = page->STEditor;
  editor->SynEdit1->SetFocus();
  for (unsigned char c : gScene.Type) {
    const QString ch(QChar(static_cast<char16_t>(c)));
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, ch);
    QApplication::sendEvent(editor->SynEdit1->Edit(), &press);
  }
  Pump(200);
  if (!gScene.Save) return;
  // As the page's Save button posts it.
  if (editor->CommandQueue) editor->Viewer->PostActionCommand(editor->CommandQueue, cmdSyEdSave, "");
  Pump(300);
  RunAppCommand("MaSaveProject");
  Pump(500);
  const AnsiString file = GetProjectFileManager()->ProjectFileName;
  if (GetProjectFileManager()->LastResult != 0 || file.empty()) {
    std::fprintf(stderr, "orv-screenshot: the project was not saved\n");
    status = 1;
    return;
  }
  std::printf("saved=%s\n", file.c_str());
  std::fflush(stdout);
  if (TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, file) != 0) {
    std::fprintf(stderr, "orv-screenshot: the project did not open again\n");
    status = 1;
    return;
  }
  Pump(500);
  TCustomXItem* root = GetAppSupport()->GetProjectRoot();
  auto* again = root ? dynamic_cast<TSTCode*>(root->FindDescendantOfType(11660)) : nullptr;
  const bool found = again && again->GetCodeText().find(gScene.Type) != AnsiString::npos;
  std::printf("reopened=%s\n", found ? "yes" : "no");
  std::fflush(stdout);
  if (!found) status = 1;
}

// The ST body's text replaced, the body opened in its page, and with
// --goto-first-message the compile and the double click on its first message.
void RunEditorScene(TfmMain* form, int& status) {
  TCustomXItem* root = GetAppSupport()->GetProjectRoot();
  auto* body = root ? dynamic_cast<TSTCode*>(root->FindDescendantOfType(11660)) : nullptr;
  if (!body || !body->Parent) {
    std::fprintf(stderr, "orv-screenshot: the project has no ST body\n");
    status = 1;
    return;
  }
  std::string text = kSample;
  if (!gScene.StFile.empty()) {
    int osError = 0;
    const TInputFailure failure = ReadOsInputFile(gScene.StFile, text, osError);
    if (failure != TInputFailure::None) {
      std::fprintf(stderr, "orv-screenshot: %s %s\n", gScene.StFile.c_str(), InputFailureText(failure, osError).c_str());
      status = 1;
      return;
    }
  }
  body->SetCodeText(text);
  body->SetModified(true);
  body->OpenInWorkPanel(nullptr);
  Pump(300);
  if (!gScene.Type.empty() || gScene.Save) TypeAndSave(form, body, status);
  if (!gScene.GotoFirstMessage) return;
  // The compile-messages page is open before the build, as the error panel is
  // on a user's screen.
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  if (resource) PostMessage(form->Handle(), WM_NAVIGATE_ITEM, 1101, static_cast<LPARAM>(resource->Id));
  Pump(300);
  RunAppCommand("MaCompileApp");
  Pump(500);
  TfrCompileMessages* list = CompileMessagesOf(
      form->GetInfoViewer() && resource ? form->GetInfoViewer()->FindPage(1101, resource->Id) : nullptr);
  if (!list || list->RowItemIds.empty()) {
    std::fprintf(stderr, "orv-screenshot: the compile gave no message\n");
    status = 1;
    return;
  }
  // The first message about the ST body, else the first row.
  int row = 1;
  for (std::size_t i = 0; i < list->RowItemIds.size(); ++i)
    if (list->RowItemIds[i] == body->Id) {
      row = static_cast<int>(i) + 1;
      break;
    }
  list->sgTable->SetRow(row);
  list->OpenSelectedMessage();
  Pump(500);
  TWorkViewer* work = form->GetWorkViewer();
  TfrIECCustomEditor* page = work ? PouEditorOf(work->FindPage(2105, body->Parent->Id)) : nullptr;
  if (!page || !page->STEditor) {
    std::fprintf(stderr, "orv-screenshot: the ST page did not open\n");
    status = 1;
    return;
  }
  std::printf("%s\n%s\n", page->STEditor->StatusBar1->Panels()->Items(0)->Text().c_str(),
              page->STEditor->StatusBar1->Panels()->Items(1)->Text().c_str());
  std::fflush(stdout);
}

// Errors and warnings as a build reports them, in no particular order.
void RunTableScene(TfmMain* form, int& status) {
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  if (resource) PostMessage(form->Handle(), WM_NAVIGATE_ITEM, 1101, static_cast<LPARAM>(resource->Id));
  Pump(300);
  TfrCompileMessages* list = CompileMessagesOf(
      form->GetInfoViewer() && resource ? form->GetInfoViewer()->FindPage(1101, resource->Id) : nullptr);
  if (!list) {
    std::fprintf(stderr, "orv-screenshot: the compile-messages page did not open\n");
    status = 1;
    return;
  }
  static const char* const kRecords[] = {
      "0@!Main@!ST@!0@!7@!3@!0@!undeclared variable 'Speed'",
      "0@!Main@!ST@!1@!12@!1@!0@!implicit conversion from INT to BYTE",
      "0@!Conveyor@!ST@!0@!4@!9@!0@!missing ';' after END_IF",
      "0@!Conveyor@!ST@!1@!20@!5@!0@!variable 'Count' is never read",
      "0@!Pump@!ST@!0@!2@!1@!0@!type 'MOTOR_T' not found",
  };
  list->ClearMessages();
  for (const char* record : kRecords) list->AddMessage(record);
  list->Table->sgTableFixedCellClick(list->sgTable, 3, 0);
  Pump(300);
}

// Sample globals of the resource, then its Global variables page.
void RunVariablesScene(TfmMain* form, int& status) {
  auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  if (!globals || !globals->Vars) {
    std::fprintf(stderr, "orv-screenshot: the project has no global variables\n");
    status = 1;
    return;
  }
  struct Sample {
    const char* Name; const char* Type; const char* Address; const char* Dim; const char* Init; std::uint16_t Attr;
    const char* Desc;
  };
  const Sample samples[] = {
      {"StartButton", "BOOL", "%MX0", "", "", 0, "Operator start push button"},
      {"StopButton", "BOOL", "%MX1", "", "", 0, "Operator stop push button"},
      {"MotorSpeed", "INT", "%MW10", "", "1500", VarAttr::Retain | VarAttr::HasInitValue, "Set point, rpm"},
      {"TankLevels", "REAL", "%MD20", "[0..7]", "", VarAttr::Retain, "Level of each tank, mm"},
      {"MaxPressure", "REAL", "%MD40", "", "250", VarAttr::Constant | VarAttr::HasInitValue, "Relief limit, kPa"},
      {"AlarmCount", "DINT", "%MD42", "", "", VarAttr::NonRetain, "Alarms since power-up"},
  };
  for (const Sample& v : samples)
    globals->Vars->AddVar(v.Name, v.Desc, v.Address, v.Attr, VarScope::Global, TIECDataDef::TypeCode(v.Type), "",
                          v.Dim, v.Init);
  // Sample data only: closing the window must not ask to save it.
  globals->SetModified(false);
  PostMessage(form->Handle(), WM_NAVIGATE_ITEM, 2103, static_cast<LPARAM>(globals->Id));
  Pump(500);
  if (!gScene.TypesMenu) return;
  int key = 0;
  TCustomViewer* page = form->GetWorkViewer()->FindPageOfItem(globals->Id, key);
  auto* grid = page ? dynamic_cast<TGlobalVarEditor*>(page->Content) : nullptr;
  if (!grid) {
    std::fprintf(stderr, "orv-screenshot: the Global variables page shows no grid\n");
    status = 1;
    return;
  }
  // As the user does it: the third row's Type cell current, then Space.
  PVirtualNode node = grid->tvlGrid->RootChild(2);
  grid->SetCurrentRow(node);
  grid->FocusCell(node, grid->ColType);
  grid->CurrentColumn = grid->ColType;
  grid->tvlGrid->SetFocus();
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  QApplication::sendEvent(grid->tvlGrid->View(), &space);
  if (!PumpUntil([] { return QApplication::activePopupWidget() != nullptr; })) {
    std::fprintf(stderr, "orv-screenshot: the types menu did not open\n");
    status = 1;
  }
}

// An entry of a drop-down list chosen as the user chooses it.
bool PickEntry(TComboBox* box, const std::string& text) {
  const int i = box->Items()->IndexOf(text);
  if (i < 0) return false;
  box->ComboBox()->setCurrentIndex(i);
  emit box->ComboBox()->activated(i);
  Pump(200);
  return true;
}

TProductSelector* OpenProductSelector(TfmMain* form) {
  RunAppCommand("MaProductSelector");
  Pump(500);
  if (TWorkViewer* work = form->GetWorkViewer())
    for (int i = 0; i < work->PageCount(); ++i)
      if (auto* page = dynamic_cast<TPnProductSelector*>(work->Pages(i))) return page->Frame();
  return nullptr;
}

void RunProductSelectorScene(TfmMain* form, int& status) {
  TProductSelector* frame = OpenProductSelector(form);
  if (!frame || !PickEntry(frame->cbFamilies, "ORVSIM") || !PickEntry(frame->cbModels, "ORVSIM-1")) {
    std::fprintf(stderr, "orv-screenshot: no product selector with family ORVSIM and model ORVSIM-1\n");
    status = 1;
    return;
  }
  for (std::size_t k = 0; k < gProduct.Modules.size(); ++k) {
    // Slot 0's tab is there; every further slot comes through the add tab.
    if (k > 0) {
      frame->tcModulos->TabBar()->setCurrentIndex(static_cast<int>(k));
      Pump(300);
    }
    const std::string& name = gProduct.Modules[k];
    if (name.empty()) continue;
    if (frame->tcModulos->TabIndex() != static_cast<int>(k) || !PickEntry(frame->cbModName, name)) {
      std::fprintf(stderr, "orv-screenshot: slot %zu does not take %s\n", k, name.c_str());
      status = 1;
    }
  }
  RunAppCommand("MaSaveProject");
  Pump(300);
  // What the save wrote: the device's slots and its mapping's modules, both
  // unmodified once the save went through.
  THardwareDevice* device = frame->m_device_item;
  auto* mapping = device ? dynamic_cast<TIOMapping*>(device->FindDescendantOfType(10700)) : nullptr;
  if (GetProjectFileManager()->LastResult != 0 || !device || !mapping || device->IsModified() ||
      mapping->IsModified()) {
    std::fprintf(stderr, "orv-screenshot: the project was not saved\n");
    status = 1;
  } else {
    std::string modules, mapped;
    for (int k = 0; k < kModuleSlotCount; ++k) {
      modules += (k ? "," : "") + device->Data.Modules[k].ModuleName;
      mapped += (k ? "," : "") + mapping->Target.ModuleNames[k];
    }
    std::printf("saved=%s\nmodules=%s\nmapping=%s vars=%d\n", GetProjectFileManager()->ProjectFileName.c_str(),
                modules.c_str(), mapped.c_str(), mapping->Vars ? mapping->Vars->Count() : 0);
  }
  std::string tabs;
  for (int i = 0; i < frame->tcModulos->Tabs()->Count(); ++i)
    tabs += (i ? "|" : "") + frame->tcModulos->Tabs()->Strings(i);
  std::printf("tabs=%s\n", tabs.c_str());
  std::fflush(stdout);
}

void SetEditText(TForm* form, const char* name, const std::string& text) {
  if (auto* edit = dynamic_cast<TEdit*>(form->FindComponent(name))) edit->SetText(text);
}

bool ConfirmEnabled(TForm* form) {
  auto* confirm = dynamic_cast<TButton*>(form->FindComponent("btConfirm"));
  return confirm && confirm->Enabled();
}

// The dialog filled in as a user would, pictured, then confirmed.
void FillNewProjectDialog(TForm* form, const char* out, int& status) {
  if (!dynamic_cast<TfmNewProject*>(form)) return;
  SetEditText(form, "edName", gNewProject.Name);
  SetEditText(form, "edFolder", gNewProject.Folder);
  SetEditText(form, "edDesc", gNewProject.Description);
  std::printf("confirm=%d\n", ConfirmEnabled(form) ? 1 : 0);
  SetEditText(form, "edResponsable", gNewProject.Responsible);
  std::printf("confirm=%d\n", ConfirmEnabled(form) ? 1 : 0);
  std::fflush(stdout);
  Pump(300);
  const QPixmap picture = form->Widget()->grab();
  if (!SavePicture(picture, out)) {
    std::fprintf(stderr, "orv-screenshot: cannot write %s\n", out);
    status = 1;
  }
  auto* confirm = dynamic_cast<TButton*>(form->FindComponent("btConfirm"));
  if (!confirm) return;
  // A field the dialog refuses brings a box nobody is there to answer: it is
  // said and closed, and the dialog with it, rather than waited out.
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    std::fprintf(stderr, "orv-screenshot: the new project's dialog refused its fields: \"%s\"\n",
                 box->text().toUtf8().constData());
    gNewProject.Refused = true;
    if (QPushButton* button = box->defaultButton())
      button->click();
    else
      box->accept();
  });
  answerer.start(100);
  confirm->Click();
  answerer.stop();
  // Without a display the box answers itself (its line is on stderr): the
  // dialog left open is the refusal then.
  if (form->ModalResult() == mrNone) {
    std::fprintf(stderr, "orv-screenshot: the new project's dialog did not take --name %s --folder %s\n",
                 gNewProject.Name.c_str(), gNewProject.Folder.c_str());
    gNewProject.Refused = true;
  }
  if (gNewProject.Refused) {
    status = 1;
    form->SetModalResult(mrCancel);
  }
}

void ReportNewProjectWhenOpen(TfmMain* form, int waited, int& status) {
  TProjectFileManager* files = GetProjectFileManager();
  // The creation pumps messages while it runs: the project is open before
  // the dialog's parameters reach it, and done once their record is gone.
  const bool done = files->ProjectOpen && !HasNewProjectRecord();
  if (!done && !gNewProject.Refused && waited < kGiveUpMs) {
    QTimer::singleShot(kPollMs, [=, &status] { ReportNewProjectWhenOpen(form, waited + kPollMs, status); });
    return;
  }
  auto* project = dynamic_cast<TProject*>(GetAppSupport()->GetProjectRoot());
  if (gNewProject.Refused) {
    status = 1;
  } else if (!files->ProjectOpen || !project) {
    std::fprintf(stderr, "orv-screenshot: no project was created (%d)\n", files->LastResult);
    status = 1;
  } else {
    // Read by scripts: the OS's name of the file and the texts in UTF-8.
    std::printf("project=%s\ninfo=%s|%s|%s\n", ToOsPath(files->ProjectFileName).c_str(),
                AnsiToShownUtf8(project->Info.author).c_str(), AnsiToShownUtf8(project->Info.description).c_str(),
                AnsiToShownUtf8(project->Info.project_version).c_str());
    std::fflush(stdout);
    // The picture's project, not the user's: nothing to ask about at the close.
    project->SetModified(false);
  }
  QTimer::singleShot(kSettleMs, [form] { form->Close(); });
}

// As the File menu's entry does: MaNewProject on the command queue.
void RunNewProjectScene(TfmMain* form, const char* out, int& status) {
  if (TAppProfileModel* preferences = EnvironmentPreferences())
    preferences->settings.project_folder = HeldOsPath(gNewProject.Location);
  SetModalFormHook([out, &status](TForm* dialog) { FillNewProjectDialog(dialog, out, status); });
  TCustomAppAction* entry = GetAppActionRegistry()->FindActionByName("MaNewProject");
  TCommandQueue* queue = GetCommandQueue()->Queue;
  if (!entry || !queue || !queue->EnqueueCommand(entry->CommandId, "")) {
    std::fprintf(stderr, "orv-screenshot: MaNewProject cannot be run\n");
    status = 1;
  }
  ReportNewProjectWhenOpen(form, 0, status);
}

// Keys typed into an edit as a user types them, after selecting its text.
void TypeKeys(TEdit* edit, const std::string& text) {
  edit->SetFocus();
  edit->SelectAll();
  QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(edit->Edit(), &erase);
  for (unsigned char c : text) {
    const QString ch(QChar(static_cast<char16_t>(c)));
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, ch);
    QApplication::sendEvent(edit->Edit(), &press);
  }
}

// A new data type of the project, made a subrange with typed bounds.
void RunDataTypeScene(TfmMain* form, int& status) {
  constexpr int kDataTypesType = 10400, kDataTypeType = 10410;
  TCustomXItem* root = GetAppSupport()->GetProjectRoot();
  TCustomXItem* types = root ? root->FindDescendantOfType(kDataTypesType) : nullptr;
  if (!types) {
    std::fprintf(stderr, "orv-screenshot: the project has no data types folder\n");
    status = 1;
    return;
  }
  const int before = types->GetChildCount();
  PostMessage(form->Handle(), WM_ADD_ITEM, static_cast<WPARAM>(types->Id), kDataTypeType);
  PumpUntil([&] { return types->GetChildCount() > before; });
  TCustomXItem* added = types->GetChildCount() > before ? types->GetChild(types->GetChildCount() - 1) : nullptr;
  if (!added) {
    std::fprintf(stderr, "orv-screenshot: no data type was added\n");
    status = 1;
    return;
  }
  PostMessage(form->Handle(), WM_ITEM_OPEN_REQUEST, static_cast<WPARAM>(added->TypeId), added->Id);
  TWorkViewer* work = form->GetWorkViewer();
  const auto findPage = [&] {
    return work ? dynamic_cast<TPnDataTypeManager*>(work->FindPage(2107, added->Id)) : nullptr;
  };
  PumpUntil([&] { return findPage() != nullptr; });
  Pump(200);  // the page lays itself out
  auto* page = findPage();
  TfrDataTypeManager* editor = page ? page->Frame() : nullptr;
  if (!editor || !editor->DataTypeItem) {
    std::fprintf(stderr, "orv-screenshot: the data-type page did not open\n");
    status = 1;
    return;
  }
  // The derivation list as a user picks an entry.
  QComboBox* derivation = editor->cbDevType->ComboBox();
  derivation->setCurrentIndex(1);
  emit derivation->activated(1);
  Pump(200);
  TypeKeys(editor->edSubrangeMin, gDataType.Low);
  TypeKeys(editor->edSubrangeMax, gDataType.High);
  editor->edSubInit->SetFocus();
  Pump(300);
  if (!gDataType.Save) {
    // The picture's edits, not the user's: nothing to ask about at the close.
    root->SetModified(false);
    return;
  }
  RunAppCommand("MaSaveProject");
  Pump(500);
  const AnsiString file = GetProjectFileManager()->ProjectFileName;
  if (GetProjectFileManager()->LastResult != 0 || file.empty()) {
    std::fprintf(stderr, "orv-screenshot: the project was not saved\n");
    status = 1;
    return;
  }
  std::printf("saved=%s\n", file.c_str());
  std::fflush(stdout);
  // What the file holds, as the program reads it back.
  const AnsiString name = editor->DataTypeItem->Name;
  if (TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, file) != 0) {
    std::fprintf(stderr, "orv-screenshot: the project did not open again\n");
    status = 1;
    return;
  }
  Pump(500);
  TCustomXItem* again = GetAppSupport()->GetProjectRoot();
  TCustomXItem* folder = again ? again->FindDescendantOfType(kDataTypesType) : nullptr;
  auto* type = folder ? dynamic_cast<TDataType*>(folder->FindChildByName(name)) : nullptr;
  if (!type) {
    std::fprintf(stderr, "orv-screenshot: the saved project lacks the data type %s\n", name.c_str());
    status = 1;
    return;
  }
  std::printf("dt_derivation=%d\ndt_sub_min_val=%lld\ndt_sub_max_val=%lld\n", type->Def.dt_derivation,
              static_cast<long long>(type->Def.dt_sub_min_val), static_cast<long long>(type->Def.dt_sub_max_val));
  std::fflush(stdout);
}


// The selected server pointed at this process's server, as the user sets it
// in the environment; then Connect and Refresh modules as their menu items run
// them, and the module's page opened from its tree item on its analog inputs,
// the trend drawing every channel.
std::unique_ptr<TProgramPresence> gServerPresence;

// The selected communication server pointed at this process's server and its
// device (the address the server models); the server program the link would
// start is this process's server. Null, or why it could not be done.
const char* PointAtThisServer() {
  if (!gSearchServer) return "no communication server";
  int error = 0;
  TCommServer* server = GetTransportPool()->GetSelectedServer(error);
  auto* servers = server ? dynamic_cast<TCommServers*>(server->Parent) : nullptr;
  if (!servers) return "no selected communication server";
  server->Record().ipHost.Set("127.0.0.1");
  server->Record().port = gSearchServer->TcpPort();
  servers->Block().device_com_id = 255;
  gServerPresence = std::make_unique<TProgramPresence>("TZEL_RTW");
  return nullptr;
}

void RunModuleAnalogScene(TfmMain* form, int& status) {
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "orv-screenshot: %s\n", what);
    status = 1;
  };
  if (const char* why = PointAtThisServer()) return fail(why);
  int error = 0;
  if (RunAppCommand("MaConnect") != 0) return fail("the device did not connect");
  if (RunAppCommand("MaRefreshModules") != 0) return fail("the module refresh failed");
  constexpr int kModuleRunInfoType = 60030;
  TDeviceRunInfo* info = GetDeviceRunInfo(error);
  TCustomXItem* module = info ? info->FindDescendantOfType(kModuleRunInfoType) : nullptr;
  if (!module) return fail("the refresh found no module");
  PostMessage(form->Handle(), WM_ITEM_OPEN_REQUEST, kModuleRunInfoType, module->Id);
  TWorkViewer* work = form->GetWorkViewer();
  const auto diagnostic = [&]() -> TModuleDiagnostic* {
    auto* page = work ? dynamic_cast<TPnModuleDiagnostic*>(work->FindPage(2111, module->Id)) : nullptr;
    return page && page->Frame() ? dynamic_cast<TModuleDiagnostic*>(page->Frame()->Control()) : nullptr;
  };
  PumpUntil([&] { return diagnostic() != nullptr; });
  TModuleDiagnostic* d = diagnostic();
  auto* analog = d ? dynamic_cast<TfrModAnalog*>(d->Pages[TModuleDiagnostic::kAnalogIn]) : nullptr;
  if (!analog) return fail("the module page shows no analog inputs");
  d->PageControl->SetActivePage(d->Sheets[TModuleDiagnostic::kAnalogIn]);
  for (auto& row : analog->Rows)
    if (row.TrendCheck) row.TrendCheck->SetChecked(true);
  // A trend of some seconds of ticks, long enough to read as a line.
  if (!PumpUntil([&] { return analog->Graph && analog->Graph->Steps() >= 75; }))
    return fail("the trend drew no points");
}

// The selected server pointed at this process's server and Connect run, then
// a data monitor for the resource whose first panel polls the server's
// device; its page opened from its tree item, monitoring switched on by the
// page's command, grabbed once a few cycles have shown their values.
void RunRegisterMonitorScene(TfmMain* form, int& status) {
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "orv-screenshot: %s\n", what);
    status = 1;
  };
  if (const char* why = PointAtThisServer()) return fail(why);
  int error = 0;
  if (RunAppCommand("MaConnect") != 0) return fail("the device did not connect");
  TCustomXItem* project = GetAppSupport()->GetProjectRoot();
  TCustomXItem* resource = project ? project->FindDescendantOfType(10600) : nullptr;
  if (!resource) return fail("the project has no resource");
  TCustomXItem* monitor = resource->CreateChild("DataMonitor", kDataMonitorType, 0);
  LoadedItems().CreateDefaultChildren(monitor->Id, false, 0);
  auto* panel = monitor->GetChildCount() ? dynamic_cast<TDataMonitorGroup*>(monitor->GetChild(0)) : nullptr;
  if (!panel) return fail("the data monitor has no panel");
  panel->settings.variables.clear();
  panel->settings.comm_id = 255;
  panel->settings.refresh_time = 250;
  panel->settings.auto_refresh = 1;
  // Every column in the work area's width.
  panel->SetColumnWidths(140, 110, 60, 95, 115, 80, 100, 75);
  struct Row {
    const char* addr;
    const char* desc;
    const char* type;
    const char* format;
    int access;
  } rows[] = {
      {"%MW0", "Tank level (mm)", "INT", "DEC [ +/- ]", 0},  {"%MW1", "Pump speed (%)", "INT", "DEC [ +/- ]", 2},
      {"%MW2", "Flow offset", "INT", "DEC [ +/- ]", 0},      {"%MW3", "Recipe", "UINT", "DEC [ + ]", 2},
      {"%MW4", "Cycle counter", "WORD", "HEXA", 0},          {"%MW6", "Alarm word", "WORD", "BINARY", 0},
      {"%MD20", "Bottles today", "DINT", "DEC [ +/- ]", 0},  {"%IX0.0", "Door closed", "BOOL", "BOOLEAN", 0},
      {"%IX2.0", "Level high", "BOOL", "BOOLEAN", 0},         {"%MW7", "Setpoint", "INT", "DEC [ +/- ]", 1},
  };
  for (const Row& r : rows) panel->InsertVarItem(-1, r.desc, "", r.type, r.format, "", r.addr, "", r.access);
  PostMessage(form->Handle(), WM_ITEM_OPEN_REQUEST, kDataMonitorType, monitor->Id);
  TWorkViewer* work = form->GetWorkViewer();
  TPnPanelMonitor* page = nullptr;
  const auto frame = [&]() -> TPanelMonitor* {
    page = work ? dynamic_cast<TPnPanelMonitor*>(work->FindPage(2101, monitor->Id)) : nullptr;
    return page ? dynamic_cast<TPanelMonitor*>(page->Frame()) : nullptr;
  };
  PumpUntil([&] { return frame() != nullptr; });
  TPanelMonitor* f = frame();
  if (!f || !f->GetCurrentPage()) return fail("the data monitor's page did not open");
  // The register monitor speaks bare Modbus: its connection's driver is set
  // to Modbus TCP, as the user sets it in the environment.
  if (TCustomCommDriver* driver = GetTransportPool()->GetSelectedDriver(error)) driver->Record().protocol_type = 9;
  page->Op(5);  // the page's monitoring switch, as its tool bar button runs it
  const std::int32_t client = f->GetCurrentPage()->ClientId;
  std::int32_t ok = 0, nok = 0;
  if (!PumpUntil([&] {
        GetVarsMonitor()->GetClientCounters(client, &ok, &nok);
        return ok >= 3;
      })) {
    std::fprintf(stderr, "orv-screenshot: cycles %d ok, %d failed\n", ok, nok);
    return fail("the page polled no cycle");
  }
  // Saved, so that closing the program asks nothing.
  if (RunAppCommand("MaSaveProject") != 0) fail("the project was not saved");
}

// The watch list reading the server's RAM: what a user sees after adding a
// few addresses to the view and switching the debugger mode on.
// The watch list of `resource` opened as its tree item's menu opens it, or
// with `built` as its command does, reading the catalogue of the last build;
// null when it did not open.
TDataVisualizer* OpenWatchList(TfmMain* form, TCustomXItem* resource, bool built = false) {
  int result = 0;
  if (built)
    result = RunAppCommand("MaDataVisualizer");
  else
    PostMessage(form->Handle(), WM_NAVIGATE_ITEM, 1103, static_cast<LPARAM>(resource->Id));
  if (result != 0) return nullptr;
  TInfoViewer* info = form->GetInfoViewer();
  const auto frame = [&]() -> TDataVisualizer* {
    TCustomViewer* page = info ? info->FindPage(1103, 0) : nullptr;
    return page ? DataVisualizerOf(page) : nullptr;
  };
  PumpUntil([&] { return frame() != nullptr; });
  TDataVisualizer* watch = frame();
  return watch && watch->GetCurrentView() ? watch : nullptr;
}

// The debugger mode on and the page's mode command run: the rows are read.
void SwitchWatchReadingOn(TfmMain* form) {
  GetAppActionRegistry()->SetChecked(0x10000026, true);
  SetWatchInspectorSwitch([](bool on) {
    if (TVarsInspector* inspector = on ? GetVarsInspector() : ExistingVarsInspector()) inspector->SetActive(on);
  });
  if (auto* page = dynamic_cast<TPnDataVisualizer*>(form->GetInfoViewer()->FindPage(1103, 0))) page->ExecuteCommand(8);
}

// Room for the rows and every column of the watch list in the picture.
void WidenWatchList(TfmMain* form, TDataWatchEditor* grid) {
  if (form->pnIN) form->pnIN->SetHeight(300);
  const int widths[] = {40, 130, 70, 80, 150, 200};
  for (int c = 0; c < grid->tvlGrid->Header.Columns.Count() && c < 6; ++c)
    grid->tvlGrid->Header.Columns.Items(c)->SetWidth(widths[c]);
}

void RunWatchListScene(TfmMain* form, int& status) {
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "orv-screenshot: %s\n", what);
    status = 1;
  };
  if (const char* why = PointAtThisServer()) return fail(why);
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  if (!resource) return fail("the project has no resource");
  TDataVisualizer* watch = OpenWatchList(form, resource);
  if (!watch) return fail("the watch list did not open");
  // Known values in the RAM window, written as a device command would.
  const std::uint8_t values[] = {0x10, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00,
                                 0x00, 0x00, 0x48, 0x42};
  const int written = devcmd::RunOnDevice(255, [&](TN7ApiModbus& api, int address) {
    std::uint8_t request[5 + sizeof values] = {0x00, 0x01, 0x00, 0x20, sizeof values};
    std::memcpy(request + 5, values, sizeof values);
    std::uint8_t reply[16];
    int length = sizeof reply;
    return api.ExecRequestSync(address, 144, request, sizeof request, reply, &length);
  });
  if (written != 0) return fail("the values were not written");
  TDataWatchEditor* grid = watch->GetCurrentView()->Editor;
  const struct {
    const char* name;
    const char* type;
  } rows[] = {{"16#20000100", "UDINT"}, {"16#20000104", "BOOL"}, {"16#20000108", "DINT"}, {"16#2000010C", "REAL"}};
  for (unsigned i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    watch->AddWatchVariable(rows[i].name);
    PVirtualNode row = grid->tvlGrid->RootChild(i);
    if (!row || grid->SetRowType(row, rows[i].type) != 0) return fail("a type was refused");
    grid->SetCellText(wcType, row, rows[i].type);
  }
  WidenWatchList(form, grid);
  grid->SelectRowByIndex(0);
  SwitchWatchReadingOn(form);
  const auto shown = [&] {
    for (unsigned i = 0; i < sizeof rows / sizeof rows[0]; ++i)
      if (grid->GetCellText(wcValue, grid->tvlGrid->RootChild(i)).empty()) return false;
    return true;
  };
  if (!PumpUntil(shown)) return fail("the watch list shows no values");
  // The rows are the scene's, not the user's: nothing to ask about at the close.
  if (TCustomXItem* top = GetAppSupport()->GetProjectRoot()) top->SetModified(false);
  resource->SetModified(false);
}

// The whole road in one picture: the shipped example project opened from a
// copy, built with the cross toolchain, downloaded to this process's server,
// whose device runs it on its emulated core, started, and its `counter`
// watched until the value has changed twice.
void RunRoadWatchScene(TfmMain* form, int& status) {
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "orv-screenshot: %s\n", what.c_str());
    status = 1;
  };
  const char* root = std::getenv("ORVANTA_ROOT");
  const std::filesystem::path folder = std::filesystem::path(root && *root ? root : "/tmp") / "Road";
  const std::filesystem::path project = folder / "Plant.dpk";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!CopyFile(HeldOsPath(ExampleProject().string()), HeldOsPath(project.string()), false))
    return fail("cannot copy the example project: " + std::string(std::strerror(LastWriteFailure().Error)));
  if (RunAppCommand("MaLoadProject", HeldOsPath(project.string()).c_str()) != 0)
    return fail("the example project did not open");
  // The project is the scene's: nothing to ask about at the close, however the scene ends.
  struct Unmodified {
    ~Unmodified() {
      if (TCustomXItem* top = GetAppSupport()->GetProjectRoot()) top->SetModified(false);
      if (TCustomXItem* resource = GetAppSupport()->GetCurrentResource()) resource->SetModified(false);
    }
  } unmodified;
  // The questions of the commands (start the device? ...) get the default
  // button, as a user pressing Enter gives it: the scene shows the road, not
  // the boxes on it.
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    std::fprintf(stderr, "orv-screenshot: answered \"%s\"\n", box->text().toUtf8().constData());
    if (QPushButton* button = box->defaultButton())
      button->click();
    else
      box->accept();
  });
  answerer.start(200);
  if (const char* why = PointAtThisServer()) return fail(why);
  // The program's ST body in the work panel, as the user wrote it.
  TCustomXItem* top = GetAppSupport()->GetProjectRoot();
  if (auto* body = top ? dynamic_cast<TSTCode*>(top->FindDescendantOfType(11660)) : nullptr) {
    body->OpenInWorkPanel(nullptr);
    Pump(300);
  }
  // A build of the cross toolchain takes its time on a loaded machine.
  for (const char* command : {"MaCompileApp", "MaConnect", "MaLoadApp", "MaActiveCtrl"})
    if (const int result = RunAppCommand(command, nullptr, 240000); result != 0)
      return fail(std::string(command) + " answered " + std::to_string(result));
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  if (!resource) return fail("the project has no resource");
  TDataVisualizer* watch = OpenWatchList(form, resource, true);
  if (!watch) return fail("the watch list did not open");
  TDataWatchEditor* grid = watch->GetCurrentView()->Editor;
  SwitchWatchReadingOn(form);
  Pump(500);
  TDataVisualizer* reading = OpenWatchList(form, resource);
  if (!reading) return fail("the watch list did not open");
  grid = reading->GetCurrentView()->Editor;
  reading->AddWatchVariable("counter");
  PVirtualNode row = grid->tvlGrid->RootChild(0);
  if (!row) return fail("the watch list took no row for counter");
  WidenWatchList(form, grid);
  grid->SelectRowByIndex(0);
  // Three values in turn: the first read and two changes after it.
  std::vector<AnsiString> seen;
  // A symbol refresh rebuilds the rows, and a new view may take the page's
  // place: both are found again at each look.
  const auto firstValue = [&]() -> AnsiString {
    TCustomViewer* page = form->GetInfoViewer() ? form->GetInfoViewer()->FindPage(1103, 0) : nullptr;
    TDataVisualizer* shown = page ? DataVisualizerOf(page) : nullptr;
    TDataWatchEditor* editor = shown && shown->GetCurrentView() ? shown->GetCurrentView()->Editor : nullptr;
    PVirtualNode first = editor ? editor->tvlGrid->RootChild(0) : nullptr;
    return first ? editor->GetCellText(wcValue, first) : AnsiString();
  };
  const bool changing = PumpUntil([&] {
    const AnsiString value = firstValue();
    if (!value.empty() && (seen.empty() || seen.back() != value)) seen.push_back(value);
    return seen.size() >= 3;
  });
  if (!changing) {
    std::string values;
    for (const AnsiString& v : seen) values += " [" + v + "]";
    return fail("the watch list shows no changing counter; it showed" + (values.empty() ? std::string(" nothing") : values));
  }
}

// The work page of `kind` once it is there, or null.
TCustomViewer* AwaitWorkPage(TfmMain* form, int kind) {
  TWorkViewer* work = form->GetWorkViewer();
  TCustomViewer* found = nullptr;
  PumpUntil([&] {
    for (int i = 0; work && i < work->PageCount(); ++i)
      if (work->Pages(i)->Kind == kind) found = work->Pages(i);
    return found != nullptr;
  });
  return found;
}

// Controller > Communication set-up on the connected device: its running
// set-up read into the pages, the Ethernet sockets in front.
void RunSetupSocketsScene(TfmMain* form, int& status) {
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "orv-screenshot: %s\n", what);
    status = 1;
  };
  if (const char* why = PointAtThisServer()) return fail(why);
  if (RunAppCommand("MaConnect") != 0) return fail("the device did not connect");
  // The project keeps the device's set-up already, so that the read offers
  // no box to attach it (the picture is of the pages).
  if (StoreDeviceSetupBase(SceneSetupBase().data()) != 0) return fail("the project took no set-up");
  if (RunAppCommand("MaDevCommSetupPanel") != 0) return fail("the set-up page did not open");
  auto* page = dynamic_cast<TPnDevCommSetupPanel*>(AwaitWorkPage(form, 2110));
  auto* setup = page && page->Frame() ? dynamic_cast<TDevCommSetup*>(page->Frame()->Control()) : nullptr;
  if (!setup) return fail("the set-up page has no editor");
  if (setup->ReadCurrentSetup(255) != 0) return fail("the running set-up was not read");
  setup->PageControl1->SetActivePage(setup->tsETHERNET);
  setup->pcSockets->SetActivePage(setup->tsSockets);
  // Saved, so that closing the program asks nothing.
  if (RunAppCommand("MaSaveProject") != 0) return fail("the project was not saved");
  Pump(200);
}

// Controller > Modbus ASCII terminal talking to the module at address 2
// behind the connected device: each line and its answer with their times.
void RunAsciiTerminalScene(TfmMain* form, int& status) {
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "orv-screenshot: %s\n", what);
    status = 1;
  };
  if (const char* why = PointAtThisServer()) return fail(why);
  if (RunAppCommand("MaConnect") != 0) return fail("the device did not connect");
  if (RunAppCommand("MaMdbAsciiTerminal") != 0) return fail("the terminal page did not open");
  auto* page = dynamic_cast<TPnMdbAsciiTerminal*>(AwaitWorkPage(form, 2112));
  auto* terminal = page && page->Frame() ? dynamic_cast<TMdbAsciiTerminal*>(page->Frame()->Control()) : nullptr;
  if (!terminal) return fail("the terminal page has no terminal");
  terminal->edAddr->SetText("2");
  for (const char* line : {"AT", "AT+VERSION?", "AT+RELAY=1"}) {
    terminal->edSend->SetText(line);
    WORD key = VK_RETURN;
    terminal->edSendKeyDown(terminal->edSend, key, 0);
  }
  if (terminal->meRec->Text().find("< OK") == AnsiString::npos) return fail("the module did not answer");
  Pump(200);
}

void GrabWhenStarted(TfmMain* form, const std::string& scene, const char* out, int waited, int& status) {
  // Phase 100 writes the version into the footer; after it the tree fills deferred.
  if (form->VersionText.empty() && waited < kGiveUpMs) {
    QTimer::singleShot(kPollMs, [=, &status] { GrabWhenStarted(form, scene, out, waited + kPollMs, status); });
    return;
  }
  if (scene == "device-search") {
    // As CTRL+F11 does: the page opens, then its search starts.
    PostMessage(form->Handle(), WM_NAVIGATE_ITEM, 2109, 0);
    PostMessage(form->Handle(), WM_START_DEVICE_SEARCH, 0, 0);
    GrabSearchWhenDone(form, out, 0, status);
    return;
  }
  if (scene == "new-project") {
    RunNewProjectScene(form, out, status);
    return;
  }
  if (scene == "road-watch") {
    RunRoadWatchScene(form, status);
    Grab(form, out, status);
    return;
  }
  if (scene == "driver-rows") {
    if (!ShowDriverRows(form)) {
      std::fprintf(stderr, "orv-screenshot: the environment has no TCP-IP_DRIVER\n");
      status = 1;
    }
    Grab(form, out, status);
    return;
  }
  // The project is created where the user's other files are not: in the
  // tool's own folder tree.
  const char* root = std::getenv("ORVANTA_ROOT");
  const std::string project =
      !gProduct.Project.empty() ? gProduct.Project : std::string(root && *root ? root : "/tmp") + "/Plant.dpk";
  if (TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, HeldOsPath(project)) != 0 ||
      GetProjectFileManager()->LastResult != 0) {
    std::fprintf(stderr, "orv-screenshot: cannot create the project %s\n", project.c_str());
    status = 1;
  }
  if (TCustomXItem* top = GetAppSupport()->GetProjectRoot())
    PostMessage(form->Handle(), WM_SHOW_ITEM, 0, static_cast<LPARAM>(top->Id));
  QTimer::singleShot(kSettleMs, [=, &status] {
    ExpandProjectTop(form);
    if (gScene.On) RunEditorScene(form, status);
    if (scene == "table") RunTableScene(form, status);
    if (scene == "variables") RunVariablesScene(form, status);
    if (scene == "datatype") RunDataTypeScene(form, status);
    if (scene == "product-selector") RunProductSelectorScene(form, status);
    if (scene == "module-analog") RunModuleAnalogScene(form, status);
    if (scene == "register-monitor") RunRegisterMonitorScene(form, status);
    if (scene == "watch-list") RunWatchListScene(form, status);
    if (scene == "setup-sockets") RunSetupSocketsScene(form, status);
    if (scene == "ascii-terminal") RunAsciiTerminalScene(form, status);
    Grab(form, out, status);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = nullptr;
  std::string scene;
  const char* const kUsage =
      "usage: orv-screenshot <out.png> | --driver-rows <out.png> | --device-search <out.png> | "
      "--table <out.png> | --variables <out.png> [--types-menu] | --editor <out.png> [--st <file>] [--type <text>] "
      "[--save] [--goto-first-message] | --new-project <out.png> --location <dir> --name <N> "
      "--folder <F> --description <D> --responsible <R> | --datatype <out.png> [--subrange LO HI] [--save] "
      "| --product-selector <out.png> --project <file> --modules <m0>,<m1>,... | --module-analog <out.png> | --register-monitor <out.png> | --watch-list <out.png> "
      "| --setup-sockets <out.png> | --ascii-terminal <out.png> | --road-watch <out.png>; "
      "anywhere [--highlighters <dir>] "
      "[--count-colour <#RRGGBB>]...\n";
  const auto refuse = [&](const std::string& why) {
    std::fprintf(stderr, "orv-screenshot: %s\n%s", why.c_str(), kUsage);
    return 2;
  };
  // Every value is judged here, before the window's platform starts: without
  // a display Qt ends the process before a word is said, and an empty or
  // blank value (a script's unset variable) or the next option would be
  // taken for a file or a field.
  std::string why;
  std::string highlighters;
  // A file's name never begins with "-": there it is the next option,
  // mistyped ("-g") or not, and would be written as a file so named. A text
  // or a number ("--subrange -5 5") may.
  const auto take = [&](int& i, const std::string& option, const char* optionPrefix = "--") -> const char* {
    why = ToolOptionValueProblem(option, i + 1 < argc ? argv[i + 1] : nullptr, optionPrefix);
    return why.empty() ? argv[++i] : nullptr;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* value = nullptr;
    if (a == "--editor" || a == "--driver-rows" || a == "--device-search" || a == "--table" ||
        a == "--variables" || a == "--new-project" || a == "--datatype" || a == "--product-selector" ||
        a == "--module-analog" || a == "--register-monitor" || a == "--watch-list" || a == "--setup-sockets" ||
        a == "--ascii-terminal" || a == "--road-watch") {
      if (out) return refuse(a + " names a second picture; one run takes one");
      if (!(value = take(i, a, "-"))) return refuse(why);
      scene = a.substr(2);
      gScene.On = a == "--editor";
      out = value;
    } else if (a == "--location" || a == "--name" || a == "--folder" || a == "--description" ||
               a == "--responsible") {
      // The location is a folder's name, which never begins with "-".
      if (!(value = take(i, a, a == "--location" ? "-" : "--"))) return refuse(why);
      std::string& field = a == "--location" ? gNewProject.Location
                           : a == "--name"   ? gNewProject.Name
                           : a == "--folder" ? gNewProject.Folder
                           : a == "--description" ? gNewProject.Description
                                                  : gNewProject.Responsible;
      field = value;
    } else if (a == "--project") {
      if (!(value = take(i, a, "-"))) return refuse(why);
      gProduct.Project = value;
    } else if (a == "--modules") {
      if (!(value = take(i, a))) return refuse(why);
      const std::string list = value;
      for (std::size_t from = 0;;) {
        const std::size_t comma = list.find(',', from);
        gProduct.Modules.push_back(list.substr(from, comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
    } else if (a == "--st") {
      if (!(value = take(i, a, "-"))) return refuse(why);
      gScene.StFile = value;
    } else if (a == "--highlighters") {
      if (!(value = take(i, a, "-"))) return refuse(why);
      highlighters = value;
    } else if (a == "--count-colour") {
      if (!(value = take(i, a))) return refuse(why);
      char* end = nullptr;
      const unsigned long colour = value[0] == '#' ? std::strtoul(value + 1, &end, 16) : 0;
      if (value[0] != '#' || std::strlen(value) != 7 || *end) return refuse(a + " needs #RRGGBB, not " + value);
      gScene.CountColours.push_back(static_cast<QRgb>(colour));
    } else if (a == "--type") {
      if (!(value = take(i, a))) return refuse(why);
      gScene.Type = value;
    } else if (a == "--save") {
      gScene.Save = true;
      gDataType.Save = true;
    } else if (a == "--subrange") {
      // Whole numbers, a negative one among them; any other word ("-x") is
      // a mistyped option or bound, which the dialog would be typed.
      for (std::string* bound : {&gDataType.Low, &gDataType.High}) {
        if (!(value = take(i, a))) return refuse(why);
        char* end = nullptr;
        errno = 0;
        (void)std::strtoll(value, &end, 10);
        if (end == value || *end || errno == ERANGE)
          return refuse(a + " needs two whole numbers, not " + QuotedForDisplay(value));
        *bound = value;
      }
    } else if (a == "--types-menu") {
      gScene.TypesMenu = true;
    } else if (a == "--goto-first-message") {
      gScene.GotoFirstMessage = true;
    } else if (a.size() > 1 && a[0] == '-') {
      // "-g" too: a one-dash word is a mistyped option, never a picture's name.
      return refuse("unknown option " + QuotedForDisplay(a));
    } else if (out) {
      return refuse("not an option: " + QuotedForDisplay(a));
    } else if (const std::string problem = ToolOptionValueProblem("<out.png>", argv[i]); !problem.empty()) {
      return refuse(problem);
    } else {
      out = argv[i];
    }
  }
  if (!out) return refuse("no picture is named");
  // Judged before the window starts: a name the program's texts cannot hold
  // ends the run here, not inside a callback of the window.
  try {
    HeldOsPath(out, "--out");
    if (!gProduct.Project.empty()) HeldOsPath(gProduct.Project, "--project");
    if (!gNewProject.Location.empty()) HeldOsPath(gNewProject.Location, "--location");
    if (!highlighters.empty()) SetHighlighterFolder(HeldOsPath(highlighters, "--highlighters"));
    if (const char* root = std::getenv("ORVANTA_ROOT"); root && *root) HeldOsPath(root, "ORVANTA_ROOT");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orv-screenshot: %s\n", e.what());
    return 2;
  }
  // Qt ends the process by an abort when it finds no display to open.
  const auto given = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  if (!given("DISPLAY") && !given("WAYLAND_DISPLAY") && !given("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "orv-screenshot: no display: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset "
                         "(QT_QPA_PLATFORM=offscreen draws without one)\n");
    return 2;
  }
  if (scene == "road-watch") {
    // Without the cross toolchain or the emulator there is no road to show.
    const char* missing = !ArmToolchainStaged()              ? "no ARM cross toolchain"
                          : !commserver::DeviceCpu::Available() ? "no emulator in this build"
                          : !std::filesystem::exists(ExampleProject()) ? "no staged example project"
                                                                       : nullptr;
    if (missing) {
      std::fprintf(stderr, "orv-screenshot: skipped: %s\n", missing);
      return kSkipped;
    }
  }
  const bool withSetup = scene == "setup-sockets" || scene == "ascii-terminal";
  if (scene == "device-search" || scene == "module-analog" || scene == "register-monitor" || scene == "watch-list" ||
      withSetup || scene == "road-watch")
    StartSearchServer(scene == "module-analog", scene == "register-monitor", withSetup, scene == "road-watch");
  int programArgc = 1;
  char* programArgv[] = {argv[0], nullptr};
  int status = 0;
  const int exitStatus = RunMainWindow(programArgc, programArgv, false, [&](TfmMain* form) {
    form->SetBounds(40, 40, 1200, 720);
    GrabWhenStarted(form, scene, out, 0, status);
  });
  StopSearchServer();
  gServerPresence.reset();
  return exitStatus != 0 ? exitStatus : status;
}
