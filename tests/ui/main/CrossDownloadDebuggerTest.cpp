// A download while the debugger is on, as a user does it in the window: the
// example built by the program itself, the communication server started as
// its own process on a free port, the debugger switched on from the menu,
// then Load application. The download leaves the debugger to load the image
// and comes back to it, with the catalogue of inspectable variables made from
// the image the device now runs. After a restart of the device the module
// page and the watch list still agree on the module's input.
#include "DeviceRunSupport.h"
#include "MainWindowSupport.h"
#include "SpawnSupport.h"

#include <QAction>
#include <QLineEdit>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <deque>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>

#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "code_items/IECConfiguration.h"
#include "code_items/IOMapping.h"
#include "code_items/STCode.h"
#include "project/CCode.h"
#include "project/Function.h"
#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "compiler/target/BuildProcess.h"
#include "comm/device/GetVarsInfo.h"
#include "comm/link/TransportPool.h"
#include "commserver/CommServerTestSupport.h"
#include "core/InstalledPrograms.h"
#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "devices/AppCodeFile.h"
#include "devices/AppDeviceCode.h"
#include "devices/AppMatchCheck.h"
#include "devices/DeviceRunInfo.h"
#include "devices/DeviceStatusInfo.h"
#include "panels/monitor/ui/DataVisualizer.h"
#include "panels/monitor/ui/DataWatchEditor.h"
#include "panels/monitor/ui/ModuleDiagnostic.h"
#include "panels/monitor/ui/ModulePages.h"
#include "panels/monitor/ui/WatchGridClicks.h"
#include "panels/work/PanelFactory.h"
#include "panels/work/PanelFrames.h"
#include "panels/work/WorkPanels.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/framework/DynamicPViewEditor.h"
#include "ui/framework/StateIndicator.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/ModelHandlers.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/PropertyViewer.h"
#include "ui/main/WorkViewer.h"
#include "ui/framework/SimpleMemo.h"
#include "vcl/ComCtrls.h"
#include "vcl/Memo.h"
#include "code_items/Tasks.h"
#include "vars/DataType.h"
#include "vars/VarGridRules.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "ui/main/InfoViewer.h"
#include "sys/PayloadTokens.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"
#include "vcl/QtText.h"

namespace {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
using mainwindowtest::PumpAll;

constexpr int kDebuggerModeCommand = 0x10000026;
constexpr int kCloseProjectCommand = 0x10000006;
constexpr int kDebuggerModeCaption = 31727;
constexpr int kLoadApplicationCaption = 31799;
constexpr int kAskReadByAnEarlierBuild = 42611;
constexpr int kActiveControllerCaption = 31746;
constexpr int kRestartDeviceCaption = 31816;
constexpr int kColdRestartCaption = 31734;
constexpr int kLoadCodeFileCaption = 31715;

class CrossDownloadDebuggerTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    // The window and the server meet where the server announces itself: the
    // same private root for both.
    if (const char* r = std::getenv("ORVANTA_ROOT")) savedRoot = r;
    setenv("ORVANTA_ROOT", (root + "orvanta").c_str(), 1);
    fs::create_directories(root + "run");
    // Scripts run from an installation's scripts folder.
    mainwindowtest::PrepareScriptRoot(root + "orvanta", ORV_ORVANTA_EXE);
  }
  void TearDown() override {
    if (server > 0) mainwindowtest::StopWithin(server, std::chrono::seconds(30));
    TMainWindowFixture::TearDown();
    if (savedRoot.empty())
      unsetenv("ORVANTA_ROOT");
    else
      setenv("ORVANTA_ROOT", savedRoot.c_str(), 1);
  }
  pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& output) {
    return mainwindowtest::SpawnPrivate(program, args, root + "run", root + "home", root + "orvanta",
                                        root + "run/" + output);
  }
  // Bounded by the hang bound alone: a loaded two-core machine's first run
  // takes many times an idle one's for every step.
  static bool WaitFor(const std::function<bool()>& done, int seconds = orvtest::kHangMs / 1000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      PumpAll(1);
    }
    return true;
  }
  // The example built hidden by the program, as a build server does it; the
  // code file lies beside the project afterwards.
  void BuildTheExample(const std::string& project) {
    fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", project);
    BuildHidden(project);
  }
  void BuildHidden(const std::string& project) {
    const std::string results = root + "run/built.txt";
    // A second build must not take the first one's results for its own.
    std::remove(results.c_str());
    std::ofstream(root + "run/build.lua")
        << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
        << "out:write(\"MaLoadProject \", tostring(orv.fireCommandString(\"MaLoadProject\", \"" << project
        << "\")), \"\\n\")\n"
        << "out:write(\"MaCompileApp \", tostring(orv.fireCommand(\"MaCompileApp\")), \"\\n\")\n"
        << "out:write(\"done\\n\") out:close()\n";
    const pid_t pid = Spawn(ORV_ORVANTA_EXE, {"-g", "-S", root + "run/build.lua"}, "build.txt");
    ASSERT_GT(pid, 0);
    const bool built = mainwindowtest::AwaitScriptDone(results, pid, std::chrono::seconds(240));
    EXPECT_EQ(mainwindowtest::StopWithin(pid, std::chrono::seconds(30)), 0);
    ASSERT_TRUE(built) << FileBytes(root + "run/build.txt");
    ASSERT_NE(FileBytes(results).find("MaCompileApp 0"), std::string::npos)
        << FileBytes(results) << FileBytes(root + "run/build.txt");
  }
  // The firmwares and the run-time library the installation keeps in its
  // data folder, as a first start of the program puts them there: the
  // catalogue reads the device firmware's own symbols, and the window is
  // the installation the hidden builds ran in, which reads what they read.
  void SeedFirmwares() {
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    for (const char* part : {"firmwares", "cdef"}) {
      int err = 0;
      const std::string folder = GetAppPaths()->GetAppDataSubfolder(std::string(part) + "/", err, true);
      ASSERT_EQ(err, 0);
      fs::copy(fs::path(ORV_ORVANTA_EXE).parent_path() / part, folder,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
  }
  // The libraries the program ships, in the user's repository as a first
  // start of the program puts them there: the window finds the standard
  // library's blocks where the installed program finds them.
  void SeedLibraries() {
    int err = 0;
    const std::string libraries = GetAppPaths()->GetUserDataSubfolder("libraries", err, true);
    ASSERT_EQ(err, 0);
    fs::copy(fs::path(ORV_ORVANTA_EXE).parent_path() / "libraries", libraries,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  // The server on a free port; its port, or -1.
  // With `run`, the device runs what it is given; `devices` are the ones it models.
  int StartServer(bool run = false, const std::string& devices = "[device]\naddress=255\n") {
    std::ofstream(root + "run/devices") << devices;
    std::vector<std::string> args = {"--port", "0", "--udp-port", "0", "--device-file", root + "run/devices", "--log"};
    if (!run) args.push_back("--no-run");
    server = Spawn(ORV_COMMSERVER_EXE, args, "server.txt");
    if (server <= 0) return -1;
    int port = -1;
    mainwindowtest::UntilOrExit(
        [&] {
          const std::string text = FileBytes(root + "run/server.txt");
          const std::size_t at = text.find("tcp-port ");
          if (at == std::string::npos || text.find("udp-port", at) == std::string::npos) return false;
          port = std::atoi(text.c_str() + at + 9);
          return true;
        },
        server, std::chrono::seconds(60));
    return port;
  }
  // The project's server pointed at `port`, as the user sets it in its rows.
  static bool PointAt(int port) { return mainwindowtest::PointSelectedServerAt(port); }
  // The window shown with `project` opened by File > Open, connected through
  // its server pointed at `port`.
  void OpenConnected(const std::string& project, int port) {
    Create();
    form->Show();
    form->Window()->activateWindow();
    // The open holds the window's commands from the moment the project is
    // there until its load is through; the device's entries follow the link
    // only after that, so the user goes on once File > Close is offered.
    ui.QueueFileName(project);
    GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaSelectAndOpenProject"), "");
    ASSERT_TRUE(WaitFor([] {
      return GetProjectFileManager()->ProjectOpen && GetAppActionRegistry()->IsEnabled(kCloseProjectCommand);
    }));
    ASSERT_TRUE(PointAt(port));
    GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaConnect"), "");
    int error = 0;
    ASSERT_TRUE(WaitFor([&] { return GetDeviceRunInfo(error) != nullptr; })) << FileBytes(root + "run/server.txt");
  }
  void Choose(int caption) {
    QAction* entry = mainwindowtest::MenuBarEntry(form->Window(), AnsiToQString(GetMessageText(caption, -1)));
    ASSERT_NE(entry, nullptr) << caption;
    // While the previous command still works the entries it locks stay
    // disabled; the user waits for them as this does.
    ASSERT_TRUE(WaitFor([&] { return entry->isEnabled(); })) << caption;
    entry->trigger();
  }
  // Entries in the catalogue; `resourceFound` tells whether the current
  // resource's own container was placed at its symbol in the image.
  static int CatalogueEntries(bool& resourceFound) {
    TGetVarsInfo* info = GetVarsInfo();
    TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
    int count = 0;
    resourceFound = false;
    for (int i = 0; i < info->Items.Count(); ++i) {
      const ItemStructVars* item = info->Items.Get(i);
      count += item->specs->Count();
      if (resource && item->name == resource->Name && item->specs->Count() > 0 && item->specs->Get(0)->error == 0)
        resourceFound = true;
    }
    return count;
  }

  // The variables of `pou`, made when it has none.
  static TVarsMan* VarsOfPou(TCustomXItem* pou) {
    TCustomXItem* list = pou->FindChildOfType(kLocalVariablesType);
    if (!list) list = pou->CreateChild("Vars", kLocalVariablesType, 0);
    auto* vars = dynamic_cast<TCustomVariables*>(list);
    return vars ? vars->Vars : nullptr;
  }
  // The example's program body.
  static TSTCode* MainBody() {
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    return programs ? dynamic_cast<TSTCode*>(programs->FindDescendantOfType(kSTCodeType)) : nullptr;
  }
  // `project` opened in a new window, changed by `change` and saved, the
  // window gone; with no change, only opened and closed.
  void Edit(const std::string& project, const std::function<void()>& change = {}) {
    Create();
    ASSERT_EQ(TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, project), 0);
    PumpAll();
    ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
    if (change) {
      ASSERT_NO_FATAL_FAILURE(change());
      GetAppSupport()->GetProjectRoot()->SetModified(true);
    }
    ASSERT_NO_FATAL_FAILURE(SaveCloseAndDropWindow());
  }
  // The project's sum as the window computes it right after opening `project`.
  std::int32_t CrcWhenOpened(const std::string& project) { return IdentityWhenOpened(project).first; }
  // The same, with the identity of its build (CalcBuildDigest).
  std::pair<std::int32_t, AnsiString> IdentityWhenOpened(const std::string& project) {
    Create();
    std::pair<std::int32_t, AnsiString> identity{-1, ""};
    const int opened = static_cast<int>(TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, project));
    EXPECT_EQ(opened, 0) << project << (fs::exists(project) ? " exists" : " missing");
    if (opened == 0) {
      PumpAll();
      if (GetProjectFileManager()->ProjectOpen) identity = {CalcProjectCrc(), CalcBuildDigest()};
      SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
      PumpAll();
    }
    delete form;
    form = nullptr;
    return identity;
  }
  // The code file the build wrote in `folder`; empty when there is none.
  static std::string CodeFileIn(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".dbc") return e.path().string();
    return {};
  }
  // The build identity the build wrote into the code file in `folder`.
  static AnsiString BuiltDigest(const std::string& folder) {
    int error = 0;
    std::unique_ptr<TCustomXItem> saved = LoadDeviceCodeFile(CodeFileIn(folder), true, error);
    auto* image = dynamic_cast<TCustomAppDeviceCode*>(saved.get());
    return image ? image->BuildDigest : AnsiString();
  }
  // The sum and identifier the build wrote into the code file in `folder`.
  static std::pair<std::uint32_t, std::uint16_t> BuiltIdentity(const std::string& folder) {
    int error = 0;
    std::unique_ptr<TCustomXItem> saved = LoadDeviceCodeFile(CodeFileIn(folder), true, error);
    auto* image = dynamic_cast<TCustomDeviceCode*>(saved.get());
    return image ? std::pair<std::uint32_t, std::uint16_t>{image->Header.prj_crc, image->Header.app_id}
                 : std::pair<std::uint32_t, std::uint16_t>{0, 0};
  }
  // Runs `lua` in the hidden program; the script's own output file.
  std::string RunHiddenScript(const std::string& lua) {
    const std::string results = root + "run/script.txt";
    std::remove(results.c_str());
    std::ofstream(root + "run/script.lua") << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
                                           << lua << "out:write(\"done\\n\") out:close()\n";
    const pid_t pid = Spawn(ORV_ORVANTA_EXE, {"-g", "-S", root + "run/script.lua"}, "script-out.txt");
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(mainwindowtest::AwaitScriptDone(results, pid, std::chrono::seconds(120)))
        << FileBytes(root + "run/script-out.txt");
    EXPECT_EQ(mainwindowtest::StopWithin(pid, std::chrono::seconds(30)), 0);
    return FileBytes(results);
  }

  // The watch page with a view, looked up at each call: a page that went
  // away is none rather than the last one seen.
  TDataVisualizer* ShownWatch() {
    TCustomViewer* shown = form->GetInfoViewer()->FindPage(1103, 0);
    TDataVisualizer* v = shown ? DataVisualizerOf(shown) : nullptr;
    return v && v->GetCurrentView() ? v : nullptr;
  }
  // The value the watch's first row shows, none without the page.
  AnsiString FirstWatchedValue() {
    TDataWatchEditor* grid = ShownWatch() ? ShownWatch()->GetCurrentView()->Editor : nullptr;
    PVirtualNode row = grid ? grid->tvlGrid->RootChild(0) : nullptr;
    return row ? grid->GetCellText(wcValue, row) : AnsiString();
  }

  std::string savedRoot;
  pid_t server = -1;
};

TEST_F(CrossDownloadDebuggerTest, TheDebuggerComesBackAfterADownloadWithTheNewImagesCatalogue) {
  const std::string project = root + "proj/Plant.dpk";
  ASSERT_NO_FATAL_FAILURE(BuildTheExample(project));
  const int port = StartServer();
  ASSERT_GT(port, 0) << FileBytes(root + "run/server.txt");

  ASSERT_NO_FATAL_FAILURE(SeedFirmwares());
  ASSERT_NO_FATAL_FAILURE(OpenConnected(project, port));
  FreeGetVarsInfo();
  // Once connected, the entry stays offered through any later refresh of the
  // commands, as every item notice makes one.
  QAction* load = mainwindowtest::MenuBarEntry(form->Window(), AnsiToQString(GetMessageText(kLoadApplicationCaption, -1)));
  ASSERT_NE(load, nullptr);
  ASSERT_TRUE(WaitFor([&] { return load->isEnabled(); }));
  PostMessage(form->Handle(), WM_UPDATE_COMMANDS, 0, 0);
  PumpAll();
  EXPECT_TRUE(load->isEnabled());

  // The device runs nothing yet: the user goes on against the warning.
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ASSERT_NO_FATAL_FAILURE(Choose(kDebuggerModeCaption));
  ASSERT_TRUE(WaitFor([] { return GetAppActionRegistry()->IsChecked(kDebuggerModeCommand); }));
  bool found = false;
  ASSERT_EQ(CatalogueEntries(found), 0);

  ASSERT_NO_FATAL_FAILURE(Choose(kLoadApplicationCaption));
  // Going online made a catalogue of the image already; the one after the
  // download follows the flash.
  const bool back = WaitFor([&] {
    return FileBytes(root + "run/server.txt").find("device 255 command 147") != std::string::npos &&
           GetAppActionRegistry()->IsChecked(kDebuggerModeCommand) && CatalogueEntries(found) > 0;
  });
  const std::string log = FileBytes(root + "run/server.txt");
  EXPECT_NE(log.find("device 255 command 147"), std::string::npos) << log;
  ASSERT_TRUE(back) << log;
  EXPECT_TRUE(found) << "the resource's data is not where the downloaded image has it";
  // The on-line reads go by the snapshot of what was downloaded: the image
  // the download read and sent, written again.
  const TImageIdentity snapshot = IdentifyAppImage(GetAppCodeFileName("K"));
  EXPECT_EQ(snapshot.Owner, TImageOwner::OpenProject);
  EXPECT_EQ(snapshot.Content, IdentifyAppImage(GetAppCodeFileName("")).Content);

  // A project changed since the build no longer matches what the device
  // runs: the window asks whether to read by the image all the same, and on
  // its default No neither the debugger nor the catalogue follows.
  ASSERT_NO_FATAL_FAILURE(Choose(kDebuggerModeCaption));
  ASSERT_TRUE(WaitFor([] { return !GetAppActionRegistry()->IsChecked(kDebuggerModeCommand); }));
  auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  ASSERT_TRUE(globals && globals->Vars);
  globals->Vars->AddVar("added_later", "", "", 0, VarScope::Global, TIECDataDef::TypeCode("INT"), "", "", "");
  FreeGetVarsInfo();
  PostMessage(form->Handle(), WM_APP_DOWNLOADED, 0, 0);
  AnsiString asked = MessageTextWith(kAskReadByAnEarlierBuild, {GetAppCodeFileName(""), project, "\x01"});
  asked = asked.substr(0, asked.find('\x01'));
  const auto boxHas = [&] {
    for (const TUiCall& c : ui.Calls())
      if (c.Kind == TUiCallKind::MessageBox && c.Text.find(asked) != AnsiString::npos) return true;
    return false;
  };
  EXPECT_TRUE(WaitFor(boxHas)) << asked;
  PumpAll();
  EXPECT_FALSE(GetAppActionRegistry()->IsChecked(kDebuggerModeCommand));
  EXPECT_EQ(CatalogueEntries(found), 0);
}


// The module page and the watch list agree on an input, before a restart of
// the device and after it: the restart starts the program cold, which clears
// its I/O image, and the program must read again what the module holds.
TEST_F(CrossDownloadDebuggerTest, AfterARestartTheWatchShowsTheInputTheModulePageLights) {
  const std::string project = root + "proj/Plant.dpk";
  fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", project);
  // The example's device with a DI8 in its first slot, whose first input the
  // program copies into a global; saved, then built by the program started
  // hidden.
  ASSERT_NO_FATAL_FAILURE(SeedFirmwares());
  Create();
  TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, project);
  PumpAll();
  ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
  THardware* hardware = THardware::GetCurrent();
  ASSERT_TRUE(hardware && hardware->GetChildCount() > 0);
  auto* device = dynamic_cast<THardwareDevice*>(hardware->GetChild(0));
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->SetModule(0, "ORV-DI8"), 0);
  // The module's variables, as the product selector makes them.
  TIOMapping* mapping = TIOMapping::GetCurrent();
  ASSERT_NE(mapping, nullptr);
  TStringList modules;
  modules.Add("ORV-DI8");
  ASSERT_EQ(mapping->GenerateModuleVars(device->Data.DeviceFamily, device->Data.DeviceModel, modules), 0);
  AnsiString input;
  for (int v = 0; v < mapping->Vars->Count() && input.empty(); ++v) {
    const TVarRecord* rec = mapping->Vars->GetVar(v);
    if (rec->GetSlot() == 0 && rec->GetChannel() == 0 && rec->IsInput()) input = rec->GetName();
  }
  ASSERT_FALSE(input.empty());
  auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  ASSERT_TRUE(globals && globals->Vars);
  globals->Vars->AddVar("door", "", "", 0, VarScope::Global, TIECDataDef::TypeCode("BOOL"), "", "", "");
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  auto* body = programs ? dynamic_cast<TSTCode*>(programs->FindDescendantOfType(kSTCodeType)) : nullptr;
  ASSERT_NE(body, nullptr);
  TCustomXItem* program = body->Parent;
  auto* locals = dynamic_cast<TCustomVariables*>(program->FindChildOfType(kLocalVariablesType));
  if (!locals) locals = dynamic_cast<TCustomVariables*>(program->CreateChild("Vars", kLocalVariablesType, 0));
  ASSERT_TRUE(locals && locals->Vars);
  locals->Vars->AddVar("door", "", "", 0, VarScope::External, TIECDataDef::TypeCode("BOOL"), "", "", "");
  body->SetCodeText(body->GetCodeText() + "\r\ndoor := " + input + ";\r\n");
  GetAppSupport()->GetProjectRoot()->SetModified(true);
  ASSERT_NO_FATAL_FAILURE(SaveCloseAndDropWindow());
  ASSERT_NO_FATAL_FAILURE(BuildHidden(project));

  const std::string control = root + "run/control";
  commserver::ServerOptions options;
  options.control = control;
  commserver_test::LockedLog log;
  std::ostream logStream(&log);
  options.log = &logStream;
  options.devices[0].run = true;
  options.devices[0].modules[0] = "ORV-DI8";
  commserver_test::ServerThread device255(options);
  ASSERT_TRUE(device255.Opened());
  // The window again, on the built project, connected to the server.
  // The server program the environment looks for runs in this process.
  const TProgramPresence presence("TZEL_RTW");
  ASSERT_NO_FATAL_FAILURE(OpenConnected(project, device255.Port()));
  int error = 0;
  ASSERT_NO_FATAL_FAILURE(Choose(kLoadApplicationCaption));
  // The start is asked; the user says Yes.
  ui.QueueAnswer(IDYES);
  ASSERT_NO_FATAL_FAILURE(Choose(kActiveControllerCaption));
  ASSERT_TRUE(WaitFor([&] { return log.Count(0, {"application started cold"}) == 1; })) << log.Text();

  // The module's page as its tree item opens it, on its digital inputs.
  GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaRefreshModules"), "");
  constexpr int kModuleRunInfoType = 60030;
  TCustomXItem* module = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    TDeviceRunInfo* info = GetDeviceRunInfo(error);
    module = info ? info->FindDescendantOfType(kModuleRunInfoType) : nullptr;
    return module != nullptr;
  }));
  const int moduleId = module->Id;
  PostMessage(form->Handle(), WM_ITEM_OPEN_REQUEST, kModuleRunInfoType, moduleId);
  const auto inputs = [&]() -> TfrModDigital* {
    auto* page = dynamic_cast<TPnModuleDiagnostic*>(form->GetWorkViewer()->FindPage(2111, moduleId));
    auto* d = page && page->Frame() ? dynamic_cast<TModuleDiagnostic*>(page->Frame()->Control()) : nullptr;
    return d ? dynamic_cast<TfrModDigital*>(d->Pages[TModuleDiagnostic::kDigitalIn]) : nullptr;
  };
  ASSERT_TRUE(WaitFor([&] { return inputs() != nullptr; }));
  ASSERT_FALSE(inputs()->Rows.empty());
  {
    auto* page = dynamic_cast<TPnModuleDiagnostic*>(form->GetWorkViewer()->FindPage(2111, moduleId));
    auto* d = dynamic_cast<TModuleDiagnostic*>(page->Frame()->Control());
    d->PageControl->SetActivePage(d->Sheets[TModuleDiagnostic::kDigitalIn]);
  }
  constexpr std::uint32_t kLit = 32;
  const auto lamp = [&] { return inputs() ? inputs()->Rows[0].State->State() : 0u; };

  // The debugger mode opens the watch list on the catalogue of what the
  // device runs; the program's global is added to it.
  ASSERT_NO_FATAL_FAILURE(Choose(kDebuggerModeCaption));
  ASSERT_TRUE(WaitFor([] { return GetAppActionRegistry()->IsChecked(kDebuggerModeCommand); }));
  const int watchCommand = FindAppCommandId("MaDataVisualizer");
  const auto watch = [&] { return ShownWatch(); };
  ASSERT_TRUE(WaitFor([&] { return watch() != nullptr && GetAppActionRegistry()->IsChecked(watchCommand); }));
  watch()->AddWatchVariable("door");
  ASSERT_EQ(watch()->GetCurrentView()->Editor->tvlGrid->RootNodeCount(), 1u);
  // Looked up at each read: a page that went away shows no value rather
  // than the last one it had.
  const auto shows = [&] { return FirstWatchedValue(); };
  ASSERT_TRUE(WaitFor([&] { return !shows().empty(); })) << log.Text();
  EXPECT_EQ(shows(), "false");

  commserver_test::ControlSocket socket(control);
  ASSERT_EQ(socket.Send("di 255 0 0 1"), "ok");
  EXPECT_TRUE(WaitFor([&] { return lamp() == kLit && shows() == "true"; })) << "lamp " << lamp() << ", watch " << shows();

  // Controller > Restart device, then the menu's cold restart of the
  // application alone, each answered Yes: the program starts cold, and the
  // watch shows values read after the start-up, not the ones from before it.
  std::size_t coldStarts = 1;
  for (const int caption : {kRestartDeviceCaption, kColdRestartCaption}) {
    ui.QueueAnswer(IDYES);
    ASSERT_NO_FATAL_FAILURE(Choose(caption));
    ++coldStarts;
    ASSERT_TRUE(WaitFor([&] { return log.Count(0, {"application started cold"}) == coldStarts; }))
        << caption << "\n" << log.Text();
    const std::size_t mark = log.Size();
    ASSERT_TRUE(WaitFor([&] { return log.Count(mark, {"command 16 ", " address 0x2"}) >= 3; })) << log.Text();
    EXPECT_TRUE(WaitFor([&] { return lamp() == kLit && shows() == "true"; }))
        << caption << ": lamp " << lamp() << ", watch " << shows() << "\n" << log.Text().substr(mark);
  }

  // The watch list closed by its command while the link it reads over is
  // still there: its readers leave the link before the link goes.
  GetCommandQueue()->Queue->EnqueueCommand(watchCommand, "");
  EXPECT_TRUE(WaitFor([&] { return form->GetInfoViewer()->FindPage(1103, 0) == nullptr; }));
}

// A program that its watchdog stops leaves its RAM as it was, and the watch
// reads it on: the window says the stop as it comes, the status bar says it
// while it lasts, and the watched values are marked as not current. The
// program here runs 300 cycles, then one that counts past the device's
// instruction budget.
TEST_F(CrossDownloadDebuggerTest, AStopByTheWatchdogIsSaidAndTheWatchedValuesMarked) {
  const std::string project = root + "proj/Plant.dpk";
  fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", project);
  ASSERT_NO_FATAL_FAILURE(SeedFirmwares());
  Create();
  TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, project);
  PumpAll();
  ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
  auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  ASSERT_TRUE(globals && globals->Vars);
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  auto* body = programs ? dynamic_cast<TSTCode*>(programs->FindDescendantOfType(kSTCodeType)) : nullptr;
  ASSERT_NE(body, nullptr);
  TCustomXItem* program = body->Parent;
  auto* locals = dynamic_cast<TCustomVariables*>(program->FindChildOfType(kLocalVariablesType));
  if (!locals) locals = dynamic_cast<TCustomVariables*>(program->CreateChild("Vars", kLocalVariablesType, 0));
  ASSERT_TRUE(locals && locals->Vars);
  for (const char* name : {"turns", "spin"}) {
    globals->Vars->AddVar(name, "", "", 0, VarScope::Global, TIECDataDef::TypeCode("DINT"), "", "", "");
    locals->Vars->AddVar(name, "", "", 0, VarScope::External, TIECDataDef::TypeCode("DINT"), "", "", "");
  }
  locals->Vars->AddVar("k", "", "", 0, VarScope::Local, TIECDataDef::TypeCode("DINT"), "", "", "");
  body->SetCodeText(body->GetCodeText() +
                    "\r\nturns := turns + 1;\r\nIF turns > 300 THEN\r\n  FOR k := 1 TO 10000000 DO spin := spin + 1; "
                    "END_FOR;\r\nEND_IF;\r\n");
  GetAppSupport()->GetProjectRoot()->SetModified(true);
  ASSERT_NO_FATAL_FAILURE(SaveCloseAndDropWindow());
  ASSERT_NO_FATAL_FAILURE(BuildHidden(project));

  commserver::ServerOptions options;
  commserver_test::LockedLog log;
  std::ostream logStream(&log);
  options.log = &logStream;
  options.devices[0].run = true;
  options.devices[0].budget = 1000000;
  commserver_test::ServerThread device255(options);
  ASSERT_TRUE(device255.Opened());
  const TProgramPresence presence("TZEL_RTW");
  ASSERT_NO_FATAL_FAILURE(OpenConnected(project, device255.Port()));
  ASSERT_NO_FATAL_FAILURE(Choose(kLoadApplicationCaption));
  ui.QueueAnswer(IDYES);
  ASSERT_NO_FATAL_FAILURE(Choose(kActiveControllerCaption));
  ASSERT_TRUE(WaitFor([&] { return log.Count(0, {"application started cold"}) == 1; })) << log.Text();

  ASSERT_NO_FATAL_FAILURE(Choose(kDebuggerModeCaption));
  ASSERT_TRUE(WaitFor([] { return GetAppActionRegistry()->IsChecked(kDebuggerModeCommand); }));
  const int watchCommand = FindAppCommandId("MaDataVisualizer");
  const auto watch = [&] { return ShownWatch(); };
  ASSERT_TRUE(WaitFor([&] { return watch() != nullptr && GetAppActionRegistry()->IsChecked(watchCommand); }));
  watch()->AddWatchVariable("turns");
  const auto row = [&]() -> PVirtualNode {
    TDataWatchEditor* grid = watch() ? watch()->GetCurrentView()->Editor : nullptr;
    return grid ? grid->tvlGrid->RootChild(0) : nullptr;
  };
  const auto shows = [&]() -> AnsiString {
    PVirtualNode r = row();
    return r ? watch()->GetCurrentView()->Editor->GetCellText(wcValue, r) : AnsiString();
  };
  const auto marked = [&] {
    PVirtualNode r = row();
    return r && watch()->GetCurrentView()->Editor->IsCellInError(wcValue, r);
  };
  // Counting, and nothing said of a stop.
  ASSERT_TRUE(WaitFor([&] { return std::atoi(shows().c_str()) > 0; })) << log.Text();
  EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, MessageTextWith(39683, {""}).substr(0, 20)), 0u);
  EXPECT_FALSE(marked());

  ASSERT_TRUE(WaitFor([&] { return log.Count(0, {"application stopped: watchdog"}) == 1; }, 60)) << log.Text();
  // The stop is said in the device's words: the task, and the budget it ran out of.
  const std::string text = log.Text();
  const std::size_t from = text.find("application stopped: ") + 21;
  const AnsiString why = text.substr(from, text.find('\n', from) - from);
  EXPECT_NE(why.find("watchdog in task "), AnsiString::npos) << why;
  EXPECT_NE(why.find("budget of 1000000 instructions"), AnsiString::npos) << why;
  const AnsiString said = MessageTextWith(39683, {why});
  EXPECT_TRUE(WaitFor([&] { return mainwindowtest::ConsoleLinesWith(form, said) == 1; })) << said;
  EXPECT_TRUE(WaitFor(marked)) << "the frozen value " << shows() << " is not marked";
  const AnsiString footer = form->SbFooter->Panels()->Items(2)->Text();
  EXPECT_NE(footer.find(why), AnsiString::npos) << footer;
  // The panel takes its text's width, as far as the window has room; the
  // bar's tip holds the line whole.
  TStatusPanel* devicePanel = form->SbFooter->Panels()->Items(2);
  int othersLeft = 0;
  for (int panel = 3; panel <= 6; ++panel) othersLeft += form->SbFooter->Panels()->Items(panel)->Width();
  EXPECT_GT(devicePanel->Width(), 200) << footer;
  EXPECT_TRUE(devicePanel->Width() >= devicePanel->TextWidth() || othersLeft == 0)
      << devicePanel->Width() << " of " << devicePanel->TextWidth() << " while the others keep " << othersLeft;
  EXPECT_EQ(form->SbFooter->Hint(), footer);
  // Said once, however long it lasts. A read asked before the stop may still
  // bring the device's last value after the mark: the value shown is taken
  // once it has stood for a second (bounded), and must then stand.
  AnsiString frozen = shows();
  auto stoodSince = std::chrono::steady_clock::now();
  WaitFor([&] {
    const AnsiString now = shows();
    if (now != frozen) {
      frozen = now;
      stoodSince = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - stoodSince >= std::chrono::seconds(1);
  }, 20);
  const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  WaitFor([&] { return std::chrono::steady_clock::now() >= later; }, 10);
  EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, said), 1u);
  EXPECT_EQ(shows(), frozen);
  EXPECT_TRUE(marked());
  GetCommandQueue()->Queue->EnqueueCommand(watchCommand, "");
  EXPECT_TRUE(WaitFor([&] { return form->GetInfoViewer()->FindPage(1103, 0) == nullptr; }));
}

// The watch reads the device by the addresses of the program its catalogue
// was built for. When the device comes to run another program, by whichever
// road, nothing is read or written there any more: the window says which
// program runs, the bar says it, the rows are marked, and a value typed
// into a row reaches nothing (the server logs no write). The project's own
// program loaded again, the watch reads it again. A reset of the device
// changes no program, and the watch reads on.
TEST_F(CrossDownloadDebuggerTest, TheWatchReadsAndWritesNothingWhileTheDeviceRunsAnotherProgram) {
  const std::string project = root + "a/Plant.dpk";
  const std::string other = root + "b/Plant.dpk";
  fs::create_directories(root + "a");
  fs::create_directories(root + "b");
  ASSERT_NO_FATAL_FAILURE(BuildTheExample(project));
  ASSERT_NO_FATAL_FAILURE(SeedFirmwares());
  fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", other);
  ASSERT_NO_FATAL_FAILURE(Edit(other, [] {
    TSTCode* body = MainBody();
    ASSERT_NE(body, nullptr);
    body->SetCodeText(body->GetCodeText() + "\r\ncounter := counter + 2;\r\n");
  }));
  // The first build's report must not stand for the second's end.
  fs::remove(root + "run/built.txt");
  ASSERT_NO_FATAL_FAILURE(BuildHidden(other));
  const std::string otherCode = CodeFileIn(root + "b");
  ASSERT_FALSE(otherCode.empty());

  const int port = StartServer(true);
  ASSERT_GT(port, 0) << FileBytes(root + "run/server.txt");
  const auto logged = [&](const char* what) { return mainwindowtest::Occurrences(FileBytes(root + "run/server.txt"), what); };
  ASSERT_NO_FATAL_FAILURE(OpenConnected(project, port));
  const int watchCommand = FindAppCommandId("MaDataVisualizer");
  std::size_t started = 0;
  // The open project's program sent and started from the menu.
  const auto loadOwnProgram = [&] {
    ASSERT_NO_FATAL_FAILURE(Choose(kLoadApplicationCaption));
    ui.QueueAnswer(IDYES);
    ASSERT_NO_FATAL_FAILURE(Choose(kActiveControllerCaption));
    ++started;
    ASSERT_TRUE(WaitFor([&] { return logged("application started cold") >= started; })) << FileBytes(root + "run/server.txt");
  };
  ASSERT_NO_FATAL_FAILURE(loadOwnProgram());
  ASSERT_NO_FATAL_FAILURE(Choose(kDebuggerModeCaption));
  ASSERT_TRUE(WaitFor([] { return GetAppActionRegistry()->IsChecked(kDebuggerModeCommand); }));
  if (!WaitFor([&] { return ShownWatch() != nullptr; }, 5)) GetCommandQueue()->Queue->EnqueueCommand(watchCommand, "");
  ASSERT_TRUE(WaitFor([&] { return ShownWatch() != nullptr && GetAppActionRegistry()->IsChecked(watchCommand); }));
  ShownWatch()->AddWatchVariable("Main.counter");
  const auto grid = [&] { return ShownWatch() ? ShownWatch()->GetCurrentView()->Editor : nullptr; };
  const auto row = [&]() -> PVirtualNode { return grid() ? grid()->tvlGrid->RootChild(0) : nullptr; };
  const auto marked = [&] { return row() && grid()->IsCellInError(wcValue, row()); };
  // Read again and again: the value moves.
  const auto counting = [&] {
    std::vector<AnsiString> seen;
    return WaitFor([&] {
      const AnsiString value = FirstWatchedValue();
      if (!value.empty() && !marked() && (seen.empty() || seen.back() != value)) seen.push_back(value);
      return seen.size() >= 3;
    }, 30);
  };
  // 7 typed into the row's value cell and Enter, as the user writes it;
  // false when the cell takes no typing.
  const auto type7 = [&]() -> bool {
    if (!row()) return false;
    watch_test::ClickCell(grid(), row(), wcValue);
    PumpAll();
    if (!grid()->tvlGrid->EditorWidget()) watch_test::ClickCell(grid(), row(), wcValue);
    PumpAll();
    auto* edit = qobject_cast<QLineEdit*>(grid()->tvlGrid->EditorWidget());
    if (!edit) return false;
    edit->selectAll();
    QTest::keyClicks(edit, "7");
    QTest::keyClick(edit, Qt::Key_Return);
    PumpAll();
    return true;
  };
  ASSERT_TRUE(counting()) << FirstWatchedValue();
  ASSERT_TRUE(type7()) << "the value cell takes no typing";
  ASSERT_TRUE(WaitFor([&] { return logged("command 144 address") == 1; })) << "the project's own program takes no write";

  // Another client of the server, as a second engineer's program is.
  commserver_test::DeviceClient neighbour(port);
  ASSERT_TRUE(neighbour.Ok());
  neighbour.Register(255);
  const AnsiString otherSaid = GetMessageText(41300).substr(0, 30);
  const AnsiString noneSaid = GetMessageText(41301).substr(0, 30);
  struct Road {
    const char* what;
    std::function<void()> change;
    const AnsiString* said;  // null: the program stays
  } roads[] = {
      {"Load code file of another project",
       [&] {
         const std::size_t commits = logged("command 147");
         ui.QueueFileName(otherCode);
         // Another project's image is asked about, and No sends it anyway.
         ui.QueueAnswer(IDNO);
         ASSERT_NO_FATAL_FAILURE(Choose(kLoadCodeFileCaption));
         ASSERT_TRUE(WaitFor([&] {
           return logged("command 147") > commits && GetAppActionRegistry()->IsEnabled(FindAppCommandId("MaLoadApp"));
         }));
         ui.QueueAnswer(IDYES);
         ASSERT_NO_FATAL_FAILURE(Choose(kActiveControllerCaption));
       },
       &otherSaid},
      {"another client's download",
       [&] {
         EXPECT_EQ(neighbour.Short(255, 101), 0);
         const std::vector<std::uint8_t> image = commserver_test::MakeAppImage(4000);
         ASSERT_TRUE(commserver_test::WriteFlash(image, commserver_test::kAppImageAt,
                                                 [&](const std::vector<std::uint8_t>& c) { return neighbour.Command(255, c); }));
         neighbour.Command(255, commserver_test::ActivateCommand(commserver_test::kAppImageAt,
                                                                 static_cast<std::uint32_t>(image.size()),
                                                                 commserver_test::ActivationCrc(image)));
         neighbour.Short(255, 102);
       },
       &otherSaid},
      {"a firmware update that takes the application",
       [&] {
         neighbour.Command(255, commserver_test::DeviceCommand(169, {1, 0, 0, 0, 0, 0, 0, 0}));
         neighbour.Command(255, commserver_test::DeviceCommand(167, {}));
         neighbour.Command(255, commserver_test::DeviceCommand(168, {}));
       },
       &noneSaid},
      {"a reset", [&] { neighbour.Command(255, commserver_test::DeviceCommand(164, {})); }, nullptr},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    const std::size_t saidBefore = road.said ? mainwindowtest::ConsoleLinesWith(form, *road.said) : 0;
    ASSERT_NO_FATAL_FAILURE(road.change());
    if (road.said) {
      // Typed at once, before any periodic status read could have told the
      // window: the write asks the device first, and nothing is written.
      const std::size_t writes = logged("command 144 address");
      type7();
      PumpAll();
      EXPECT_EQ(logged("command 144 address"), writes) << "written at once by the open project's names";
    }
    if (!road.said) {
      // Said of nothing, and read on.
      ASSERT_TRUE(WaitFor([&] { return logged("application started cold") > started; })) << FileBytes(root + "run/server.txt");
      started = logged("application started cold");
      EXPECT_TRUE(counting()) << FirstWatchedValue();
      TSimpleMemo* memo = PageMemo(form->GetInfoViewer()->FindPage(kInfoPanelPage, 0));
      EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, otherSaid) + mainwindowtest::ConsoleLinesWith(form, noneSaid),
                3u)
          << (memo ? memo->Memo1->Lines()->Text() : AnsiString());
      continue;
    }
    EXPECT_TRUE(WaitFor([&] { return mainwindowtest::ConsoleLinesWith(form, *road.said) == saidBefore + 1; }))
        << *road.said;
    // The window sent the other project's file itself: it names that project.
    if (std::string(road.what).rfind("Load code file", 0) == 0) {
      EXPECT_TRUE(WaitFor([&] { return mainwindowtest::ConsoleLinesWith(form, AnsiString(other)) == 1; })) << other;
    }
    EXPECT_TRUE(WaitFor(marked));
    const AnsiString footer = form->SbFooter->Panels()->Items(2)->Text();
    if (road.said == &otherSaid) {
      EXPECT_NE(footer.find("OTHER PROGRAM"), AnsiString::npos) << footer;
    }
    // A device left with no program is stopped, not running another one.
    if (road.said == &noneSaid) {
      EXPECT_EQ(footer.find("OTHER PROGRAM"), AnsiString::npos) << footer;
      EXPECT_NE(footer.find(GetMessageText(39687)), AnsiString::npos) << footer;
    }
    // The gate's line said it: no stop line says it again.
    EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, MessageTextWith(39683, {GetMessageText(39687)})), 0u);
    // Nothing is read at the old addresses from here on, nor written.
    const std::size_t reads = logged("command 16 address");
    const std::size_t statusReads = logged("command 17 address 0x0100");
    ASSERT_TRUE(WaitFor([&] { return logged("command 17 address 0x0100") >= statusReads + 2; }));
    EXPECT_EQ(logged("command 16 address"), reads) << "read by the open project's names";
    const std::size_t writes = logged("command 144 address");
    ui.Clear();
    // The marked row takes no typing; should it, the write is refused in the gate's words.
    const bool typed = type7();
    PumpAll();
    EXPECT_EQ(logged("command 144 address"), writes) << "written by the open project's names";
    std::size_t refusals = 0;
    for (const TUiCall& c : ui.Calls()) refusals += c.Kind == TUiCallKind::MessageBox && c.Text.find(*road.said) != AnsiString::npos;
    EXPECT_EQ(refusals, typed ? 1u : 0u) << "the write's refusal is not said";
    EXPECT_TRUE(marked());
    // Said once, however long it lasts.
    EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, *road.said), saidBefore + 1);

    // The project's own program back: read again, and said.
    const std::size_t backBefore = mainwindowtest::ConsoleLinesWith(form, GetMessageText(41303).substr(0, 30));
    ASSERT_NO_FATAL_FAILURE(loadOwnProgram());
    started = logged("application started cold");
    EXPECT_TRUE(counting()) << FirstWatchedValue();
    // Said as the window reads the device's state: waited for, not counted at once.
    EXPECT_TRUE(WaitFor([&] { return mainwindowtest::ConsoleLinesWith(form, GetMessageText(41303).substr(0, 30)) == backBefore + 1; }));
  }
  GetCommandQueue()->Queue->EnqueueCommand(watchCommand, "");
  EXPECT_TRUE(WaitFor([&] { return form->GetInfoViewer()->FindPage(1103, 0) == nullptr; }));
}

// The status page names the program the device runs as the build gave it:
// read when the page opens and again on "Update status information".
TEST_F(CrossDownloadDebuggerTest, TheStatusPageShowsTheProgramTheBuildMade) {
  const std::string project = root + "proj/Plant.dpk";
  ASSERT_NO_FATAL_FAILURE(BuildTheExample(project));
  // The build's own report of what it made.
  const std::string report = FileBytes(root + "run/build.txt");
  std::smatch id, crc, made;
  ASSERT_TRUE(std::regex_search(report, id, std::regex("Program identifier: *([0-9]+)"))) << report;
  ASSERT_TRUE(std::regex_search(report, crc, std::regex("Program CRC *: *([0-9]+)"))) << report;
  ASSERT_TRUE(std::regex_search(report, made, std::regex("Compiled application ([^,]+), ver: ([0-9]+)"))) << report;
  const int port = StartServer();
  ASSERT_GT(port, 0) << FileBytes(root + "run/server.txt");
  ASSERT_NO_FATAL_FAILURE(SeedFirmwares());
  ASSERT_NO_FATAL_FAILURE(OpenConnected(project, port));

  int error = 0;
  TTreeviewPanel* tree = form->FProjectViewer->Tree();
  QTreeWidget* widget = tree->TreeWidget();
  const auto statusItem = [&]() -> TCustomXItem* {
    TDeviceRunInfo* info = GetDeviceRunInfo(error);
    return info ? info->GetStatusInfo() : nullptr;
  };
  const auto rowOf = [&](TCustomXItem* item) -> QTreeWidgetItem* {
    TreeNodeRecord* record = item ? tree->FindNodeRecord(item->Id) : nullptr;
    if (!record || !record->Node) return nullptr;
    QTreeWidgetItem* row = record->Node->QtItem();
    for (QTreeWidgetItem* p = row->parent(); p; p = p->parent()) p->setExpanded(true);
    widget->scrollToItem(row);
    return row;
  };
  const auto click = [&](TCustomXItem* item, Qt::MouseButton button) {
    QTreeWidgetItem* row = rowOf(item);
    ASSERT_NE(row, nullptr);
    const QPoint at = widget->visualItemRect(row).center();
    if (button == Qt::RightButton) QTest::mousePress(widget->viewport(), button, {}, at);
    else QTest::mouseClick(widget->viewport(), button, {}, at);
    PumpAll();
  };
  auto* properties = static_cast<TPropertyModelViewer*>(form->FPropertyViewer);
  const auto shown = [&](int caption) -> std::string {
    TDynamicPViewEditor* grid = properties->ActiveEditor();
    TCustomXItem* status = statusItem();
    if (!grid || !status || !grid->Item() || grid->Item()->Id != status->Id) return "<no page>";
    int index = 0;
    TPropEditorField* field = grid->FindField(caption, index);
    if (!field) return "<no row>";
    return field->IsVisible() ? field->GetDisplayText() : "<hidden>";
  };
  const auto showsTheBuild = [&] {
    return shown(dscProgramName) == made[1].str() && shown(dscProgramVersion) == made[2].str() &&
           shown(dscProgramId) == id[1].str() && shown(dscProgramCrc) == crc[1].str();
  };
  const auto page = [&] {
    return "name " + shown(dscProgramName) + ", version " + shown(dscProgramVersion) + ", id " +
           shown(dscProgramId) + ", CRC " + shown(dscProgramCrc);
  };

  // Before the download the page opens on a device without a program.
  ASSERT_TRUE(WaitFor([&] { return rowOf(statusItem()) != nullptr; }));
  ASSERT_NO_FATAL_FAILURE(click(statusItem(), Qt::LeftButton));
  ASSERT_TRUE(WaitFor([&] { return shown(dscCondition) != "<no page>"; }));
  EXPECT_EQ(shown(dscProgramName), "<hidden>");

  // The download, then "Update status information" from the item's popup.
  ui.QueueAnswer(IDYES);
  ASSERT_NO_FATAL_FAILURE(Choose(kLoadApplicationCaption));
  ASSERT_TRUE(WaitFor([&] { return FileBytes(root + "run/server.txt").find("device 255 command 147") != std::string::npos; }));
  ASSERT_TRUE(WaitFor([&] { return GetAppActionRegistry()->IsEnabled(FindAppCommandId("MaLoadApp")); }, 60));
  ASSERT_NO_FATAL_FAILURE(click(statusItem(), Qt::RightButton));
  QMenu* menu = form->FProjectViewer->PopupMenu()->Menu();
  QAction* refresh = nullptr;
  for (QAction* action : menu->actions())
    if (action->isVisible() && QString(action->text()).remove('&') == AnsiToQString(GetMessageText(31750)))
      refresh = action;
  ASSERT_NE(refresh, nullptr) << "no Update status information on the status item";
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(refresh).center());
  QTest::mouseRelease(widget->viewport(), Qt::RightButton);
  EXPECT_TRUE(WaitFor(showsTheBuild)) << page();

  // Opened afresh, the page reads the device again.
  TCustomXItem* status = statusItem();
  ASSERT_NE(status, nullptr);
  if (TDeviceStatusInfo* info = dynamic_cast<TDeviceStatusInfo*>(status)) info->Status = DeviceStatusRecord{};
  ASSERT_NO_FATAL_FAILURE(click(GetAppSupport()->GetCurrentResource(), Qt::LeftButton));
  ASSERT_NO_FATAL_FAILURE(click(statusItem(), Qt::LeftButton));
  EXPECT_TRUE(WaitFor(showsTheBuild)) << page();
}

// The next morning: the example built, downloaded and started, the program
// ended. Started again, the project opened and connected, the debugger mode
// on and the watch page open, the program's counter is read from the device
// as it runs and goes on changing, with no download in between.
TEST_F(CrossDownloadDebuggerTest, AfterARestartGoingOnlineReadsTheRunningDeviceWithoutADownload) {
  const std::string project = root + "proj/Plant.dpk";
  ASSERT_NO_FATAL_FAILURE(BuildTheExample(project));
  const int port = StartServer(true);
  ASSERT_GT(port, 0) << FileBytes(root + "run/server.txt");
  const auto logged = [&](const char* what) { return mainwindowtest::Occurrences(FileBytes(root + "run/server.txt"), what); };
  ASSERT_NO_FATAL_FAILURE(SeedFirmwares());
  const int watchCommand = FindAppCommandId("MaDataVisualizer");
  const auto watch = [&] { return ShownWatch(); };
  const auto shows = [&] { return FirstWatchedValue(); };
  // Debugger mode, the watch page open, its first row counting. The first
  // day the page opens by its own command when the mode does not open it,
  // which makes the catalogue the rows read by; the next morning by a
  // variable grid's Add watch, which opens it on the rows the project kept
  // and makes none: the mode must have made it, or the rows show their
  // types and never a value.
  const auto online = [&](bool addRow) {
    SCOPED_TRACE(addRow ? "the first day" : "the next morning");
    ASSERT_NO_FATAL_FAILURE(Choose(kDebuggerModeCaption));
    ASSERT_TRUE(WaitFor([] { return GetAppActionRegistry()->IsChecked(kDebuggerModeCommand); }));
    if (!addRow) {
      TAnsiMarshallWriter name;
      name.PutString("Main.counter");
      GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaAddWatch"), name.Text);
    } else if (!WaitFor([&] { return watch() != nullptr; }, 5)) {
      GetCommandQueue()->Queue->EnqueueCommand(watchCommand, "");
    }
    ASSERT_TRUE(WaitFor([&] { return watch() != nullptr && GetAppActionRegistry()->IsChecked(watchCommand); }));
    if (addRow) watch()->AddWatchVariable("Main.counter");
    std::vector<AnsiString> seen;
    const bool counting = WaitFor([&] {
      const AnsiString value = shows();
      if (!value.empty() && (seen.empty() || seen.back() != value)) seen.push_back(value);
      return seen.size() >= 3;
    }, 60);
    std::string values;
    for (const AnsiString& v : seen) values += " [" + v + "]";
    TSimpleMemo* memo = PageMemo(form->GetInfoViewer()->FindPage(kInfoPanelPage, 0));
    EXPECT_TRUE(counting) << "the watch showed" << values << "\n"
                          << (memo ? memo->Memo1->Lines()->Text() : AnsiString());
  };

  // The first day: downloaded, started, watched; the program then ends with
  // the watch list kept in the project.
  ASSERT_NO_FATAL_FAILURE(OpenConnected(project, port));
  ASSERT_NO_FATAL_FAILURE(Choose(kLoadApplicationCaption));
  ui.QueueAnswer(IDYES);
  ASSERT_NO_FATAL_FAILURE(Choose(kActiveControllerCaption));
  ASSERT_TRUE(WaitFor([&] { return logged("application started cold") == 1; })) << FileBytes(root + "run/server.txt");
  ASSERT_NO_FATAL_FAILURE(online(true));
  GetAppSupport()->GetProjectRoot()->SetModified(true);
  ASSERT_NO_FATAL_FAILURE(SaveCloseAndDropWindow());
  // What the program knew of the device and its image goes with it, and a
  // new start shows its commands unchecked.
  FreeGetVarsInfo();
  ReleaseDeviceRunInfo();
  GetAppActionRegistry()->SetChecked(kDebuggerModeCommand, false);
  const std::size_t flashed = logged("command 147");

  // The next morning.
  ui.Clear();
  ASSERT_NO_FATAL_FAILURE(OpenConnected(project, port));
  ASSERT_NO_FATAL_FAILURE(online(false));
  EXPECT_EQ(logged("command 147"), flashed) << "went online by a download";
  EXPECT_EQ(logged("application started cold"), 1u);
  // Nothing was asked: the image is the one the device runs, of the project as it stands.
  EXPECT_EQ(BoxesWith(38074), 0u);
  EXPECT_EQ(BoxesWith(35175), 0u);
  // One watch page, with the one view the project kept: the page's making
  // opens the device's link for its rows, which lets the queued Add watch
  // run, and that must wait for the page rather than make a second one.
  int watchPages = 0;
  for (int i = 0; i < form->GetInfoViewer()->PageCount(); ++i)
    if (TCustomViewer* p = form->GetInfoViewer()->Pages(i); p && p->Kind == 1103) ++watchPages;
  EXPECT_EQ(watchPages, 1);
  ASSERT_NE(watch(), nullptr);
  EXPECT_EQ(watch()->ViewList->Count(), 1);
}

// The project's sum is a function of what its build compiles: the sum the
// hidden build wrote is the one the window computes after a save and a
// reopen, after unpacking and packing the project again, and after a comment
// in a body; what runs changed changes it. The example grown by a block of
// its own that runs a library timer: the sum follows the build through the uses.
TEST_F(CrossDownloadDebuggerTest, TheProjectCrcOfTheBuildHoldsAfterSaveReopenPackAndUnpack) {
  const std::string project = root + "proj/Plant.dpk";
  fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", project);
  ASSERT_NO_FATAL_FAILURE(SeedFirmwares());
  ASSERT_NO_FATAL_FAILURE(SeedLibraries());
  ASSERT_NO_FATAL_FAILURE(Edit(project, [] {
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    ASSERT_NE(programs, nullptr);
    TCustomXItem* pulse = programs->CreateChild("Pulse", 11620, 0);
    TVarsMan* vars = VarsOfPou(pulse);
    ASSERT_NE(vars, nullptr);
    vars->AddVar("IN", "", "", 0, VarScope::Input, TIECDataDef::TypeCode("BOOL"), "", "", "");
    vars->AddVar("Q", "", "", 0, VarScope::Output, TIECDataDef::TypeCode("BOOL"), "", "", "");
    vars->AddVar("t", "", "", 0, VarScope::Local, kUserTypeCode, "TON", "", "");
    dynamic_cast<TSTCode*>(pulse->CreateChild("Body", kSTCodeType, 0))
        ->SetCodeText("t(IN := IN, PT := T#100ms);\r\nQ := t.Q;\r\n");
    TSTCode* body = MainBody();
    ASSERT_NE(body, nullptr);
    TVarsMan* locals = VarsOfPou(body->Parent);
    ASSERT_NE(locals, nullptr);
    locals->AddVar("p", "", "", 0, VarScope::Local, kUserTypeCode, "Pulse", "", "");
    body->SetCodeText(body->GetCodeText() + "\r\np(IN := TRUE);\r\n");
  }));
  ASSERT_NO_FATAL_FAILURE(BuildHidden(project));
  const auto built = static_cast<std::int32_t>(BuiltIdentity(root + "proj").first);
  ASSERT_NE(built, 0);
  const AnsiString builtDigest = BuiltDigest(root + "proj");
  ASSERT_EQ(builtDigest.size(), 64u);

  const std::string plain = root + "proj/Plant.lsp";
  const std::function<void()> unchanged = [] {};
  struct Row {
    const char* step;
    std::function<void()> before;
    std::string opened;
    bool same;
  };
  const std::vector<Row> rows = {
      {"reopened after the build", {}, project, true},
      {"saved unchanged", [&] { Edit(project, unchanged); }, project, true},
      {"unpacked and packed again", [&] {
         const std::string said = RunHiddenScript(
             "out:write(\"unpack \", tostring(orv.fireCommandString(\"MaUnpackProject\", \"" + project + "\")), \"\\n\")\n"
             "out:write(\"pack \", tostring(orv.fireCommandString(\"MaPackProject\", \"" + plain + "\")), \"\\n\")\n");
         EXPECT_NE(said.find("unpack 0\npack 0"), std::string::npos) << said;
       }, project, true},
      {"a comment and blank lines in a body", [&] {
         Edit(project, [] { MainBody()->SetCodeText("(* the line's own count *)\r\n\r\n" + MainBody()->GetCodeText() + "\r\n"); });
       }, project, true},
      {"a statement more", [&] {
         Edit(project, [] { MainBody()->SetCodeText(MainBody()->GetCodeText() + "counter := counter + 1000;\r\n"); });
       }, project, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.step);
    if (row.before) {
      ASSERT_NO_FATAL_FAILURE(row.before());
    }
    const auto [crc, digest] = IdentityWhenOpened(row.opened);
    if (row.same) {
      EXPECT_EQ(crc, built);
      EXPECT_EQ(digest, builtDigest);
    } else {
      EXPECT_NE(crc, built);
      EXPECT_NE(digest, builtDigest);
    }
  }
}

// Items made in the window hold settings the project file leaves out or
// reads back defaulted (an enumeration has no base type until the project is
// read again, which gives it INT; a variable imported with a start value
// lacks the mark of one, which the file sets by the value): the identity
// the window takes of its build
// in that run is the one a build after a reopen writes, and the one the
// window takes after a save, a reopen and a pack and unpack. A change of
// the base the build reads is another build.
TEST_F(CrossDownloadDebuggerTest, TheIdentityOfABuildHoldsForItemsOfEveryKindMadeInTheSameRun) {
  const std::string project = root + "proj/Plant.dpk";
  fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", project);
  ASSERT_NO_FATAL_FAILURE(SeedFirmwares());
  ASSERT_NO_FATAL_FAILURE(SeedLibraries());
  AnsiString inTheRun;
  ASSERT_NO_FATAL_FAILURE(Edit(project, [&] {
    TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
    ASSERT_NE(types, nullptr);
    auto* duty = dynamic_cast<TCustomDataType*>(types->CreateChild("Duty", 10410, 0));
    ASSERT_NE(duty, nullptr);
    duty->Def.dt_derivation = 2;
    duty->Def.EnumItems.push_back({"Running", "", ""});
    duty->Def.EnumItems.push_back({"Standby", "", ""});
    ASSERT_EQ(duty->Def.dt_enum_iec, 0);
    TSTCode* body = MainBody();
    ASSERT_NE(body, nullptr);
    TVarsMan* locals = VarsOfPou(body->Parent);
    ASSERT_NE(locals, nullptr);
    locals->AddVar("pump", "", "", 0, VarScope::Local, kUserTypeCode, "Duty", "", "");
    body->SetCodeText(body->GetCodeText() + "\r\npump := Standby;\r\n");
    body->Parent->SetModified(true);
    // An item of every other kind the build reads, made in the same run.
    auto* level = dynamic_cast<TCustomDataType*>(types->CreateChild("Level", 10410, 0));
    ASSERT_NE(level, nullptr);
    level->Def.dt_derivation = 1;
    level->Def.dt_sub_iec = TIECDataDef::TypeCode("INT");
    level->Def.dt_sub_max_val = 1000;
    auto* recipe = dynamic_cast<TCustomDataType*>(types->CreateChild("Recipe", 10410, 0));
    ASSERT_NE(recipe, nullptr);
    recipe->Def.dt_derivation = 3;
    recipe->Def.dt_array_type = "REAL";
    recipe->Def.dt_array_dim = "[1..8]";
    auto* step = dynamic_cast<TCustomDataType*>(types->CreateChild("Step", 10410, 0));
    ASSERT_NE(step, nullptr);
    step->Def.dt_derivation = 4;
    step->Def.Members.push_back({"Speed", "REAL", "", "", "", ""});
    step->Def.Members.push_back({"Mode", "Duty", "", "", "", ""});
    locals->AddVar("steps", "", "", 0, VarScope::Local, kUserTypeCode, "Step", "", "");
    locals->AddVar("table", "", "", 0, VarScope::Local, kUserTypeCode, "Recipe", "", "");
    locals->AddVar("height", "", "", 0, VarScope::Local, kUserTypeCode, "Level", "", "");
    auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
    ASSERT_NE(globals, nullptr);
    globals->Vars->AddVar("gHours", "", "", 0, VarScope::Global, TIECDataDef::TypeCode("LREAL"), "", "", "");
    // One with a start value, imported from a variable list's CSV file.
    TVarRecord* typed = globals->Vars->AddVar("gFill", "", "", VarAttr::HasInitValue, VarScope::Global,
                                              TIECDataDef::TypeCode("INT"), "", "", "5");
    const AnsiString line = vargrid::CsvLine(typed);
    globals->Vars->DeleteVar(typed);
    std::vector<TVarRecord*> imported{vargrid::RecordFromCsvLine(line)};
    ASSERT_NE(imported.front(), nullptr);
    globals->Vars->Records.push_back(imported.front());
    globals->SetModified(true);
    TCustomXItem* tasks = GetAppSupport()->GetCurrentTaskConfig();
    ASSERT_NE(tasks, nullptr);
    auto* slow = dynamic_cast<TCustomTask*>(tasks->CreateChild("Slow", kTaskType, 0));
    ASSERT_NE(slow, nullptr);
    slow->Data.task_type = 1;
    slow->Data.task_interval = 100;
    slow->Data.interval_unit = 1;
    tasks->SetModified(true);
    inTheRun = CalcBuildDigest();
  }));
  ASSERT_EQ(inTheRun.size(), 64u);
  ASSERT_NO_FATAL_FAILURE(BuildHidden(project));
  EXPECT_EQ(BuiltDigest(root + "proj"), inTheRun);
  EXPECT_EQ(IdentityWhenOpened(project).second, inTheRun);
  const std::string plain = root + "proj/Plant.lsp";
  const std::string said = RunHiddenScript(
      "out:write(\"unpack \", tostring(orv.fireCommandString(\"MaUnpackProject\", \"" + project + "\")), \"\\n\")\n"
      "out:write(\"pack \", tostring(orv.fireCommandString(\"MaPackProject\", \"" + plain + "\")), \"\\n\")\n");
  EXPECT_NE(said.find("unpack 0\npack 0"), std::string::npos) << said;
  EXPECT_EQ(IdentityWhenOpened(project).second, inTheRun);
  ASSERT_NO_FATAL_FAILURE(Edit(project, [] {
    auto* duty = dynamic_cast<TCustomDataType*>(GetAppSupport()->GetCurrentDataTypes()->FindChildByName("Duty"));
    ASSERT_NE(duty, nullptr);
    duty->Def.dt_enum_iec = TIECDataDef::TypeCode("DINT");
    duty->SetModified(true);
  }));
  EXPECT_NE(IdentityWhenOpened(project).second, inTheRun);
}

// The identity of the project as it stands changes exactly when a build of
// it would make another image: each edit of the example's body, saved
// without a build, is judged by the window, then built; the image's blocks
// and the identity change together. A subscript's check carries the line of
// the body it stands on, so lines above it count, while comment lines above a
// body without one and lines after the last statement leave the image as it
// was and must not make it an earlier build; so does a task's instance
// renamed, or a cyclic task's period given in another unit, while the
// program taken off its task and put on it again is another image each time.
TEST_F(CrossDownloadDebuggerTest, TheIdentityOfABuildChangesExactlyWhenItsImageDoes) {
  const std::string project = root + "proj/Plant.dpk";
  fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", project);
  ASSERT_NO_FATAL_FAILURE(SeedFirmwares());
  ASSERT_NO_FATAL_FAILURE(SeedLibraries());
  // The checks of every block the code file holds.
  const auto blocks = [&] {
    std::string checks;
    for (const auto& e : fs::directory_iterator(root + "proj"))
      if (e.path().extension() == ".dbc") {
        int error = 0;
        std::unique_ptr<TCustomXItem> saved = LoadDeviceCodeFile(e.path().string(), true, error);
        if (auto* image = dynamic_cast<TCustomDeviceCode*>(saved.get()))
          for (int k = 0; k < image->Header.used_blocks; ++k)
            checks += std::to_string(image->Header.blocks[k].block_crc) + "/" +
                      std::to_string(image->Header.blocks[k].block_len) + " ";
      }
    return checks;
  };
  const auto prepend = [](const AnsiString& text) {
    return [text] { MainBody()->SetCodeText(text + MainBody()->GetCodeText()); };
  };
  const auto append = [](const AnsiString& text) {
    return [text] { MainBody()->SetCodeText(MainBody()->GetCodeText() + text); };
  };
  // The instance that runs the example's program, the task it is on.
  const auto mainInstance = []() -> TCustomTaskInstance* {
    TCustomXItem* tasks = GetAppSupport()->GetCurrentTaskConfig();
    for (int i = 0; tasks && i < tasks->GetChildCount(); ++i)
      for (int j = 0; j < tasks->GetChild(i)->GetChildCount(); ++j)
        if (auto* instance = dynamic_cast<TCustomTaskInstance*>(tasks->GetChild(i)->GetChild(j));
            instance && instance->task_prog == MainBody()->Parent->Id)
          return instance;
    return nullptr;
  };
  AnsiString taskOfMain;
  struct Row {
    const char* edit;
    std::function<void()> change;
    bool another;  // another image, and so another identity
  };
  const std::vector<Row> rows = {
      {"comment lines above a body without a subscript", prepend("(* the pump's line *)\r\n\r\n"), false},
      {"a subscript", [] {
         TVarsMan* locals = VarsOfPou(MainBody()->Parent);
         ASSERT_NE(locals, nullptr);
         locals->AddVar("recipe", "", "", 0, VarScope::Local, TIECDataDef::TypeCode("INT"), "", "[0..3]", "");
         locals->AddVar("step", "", "", 0, VarScope::Local, TIECDataDef::TypeCode("INT"), "", "", "");
         MainBody()->SetCodeText(MainBody()->GetCodeText() + "\r\nrecipe[step] := 1;\r\n");
       }, true},
      {"a comment line above the subscript", prepend("(* the recipe's step *)\r\n"), true},
      {"comment and blank lines after the last statement", append("\r\n(* end *)\r\n\r\n"), false},
      // The entry code calls the programs in the tasks' order; the names of
      // the task's instances are nowhere in it.
      {"the program's instance on its task renamed", [&] {
         TCustomTaskInstance* instance = mainInstance();
         ASSERT_NE(instance, nullptr);
         instance->SetName("Renamed");
         instance->SetModified(true);
       }, false},
      // The entry code counts a cyclic task's period in ticks of 10 ms.
      {"the program's task made cyclic every 3000 ms", [&] {
         TCustomTaskInstance* instance = mainInstance();
         ASSERT_NE(instance, nullptr);
         auto* task = dynamic_cast<TCustomTask*>(instance->Parent);
         ASSERT_NE(task, nullptr);
         task->Data.task_type = 1;
         task->Data.task_interval = 3000;
         task->Data.interval_unit = 1;
         task->SetModified(true);
       }, true},
      {"the same period given as 3 s", [&] {
         auto* task = dynamic_cast<TCustomTask*>(mainInstance()->Parent);
         task->Data.task_interval = 3;
         task->Data.interval_unit = 2;
         task->SetModified(true);
       }, false},
      {"a period of 4 s", [&] {
         auto* task = dynamic_cast<TCustomTask*>(mainInstance()->Parent);
         task->Data.task_interval = 4;
         task->SetModified(true);
       }, true},
      {"the program taken off its task", [&] {
         TCustomTaskInstance* instance = mainInstance();
         ASSERT_NE(instance, nullptr);
         taskOfMain = instance->Parent->Name;
         ASSERT_EQ(instance->Parent->DeleteChild(instance), 0);
       }, true},
      {"the program put on its task again", [&] {
         TCustomXItem* task = GetAppSupport()->GetCurrentTaskConfig()->FindChildByName(taskOfMain);
         ASSERT_NE(task, nullptr);
         auto* instance = dynamic_cast<TCustomTaskInstance*>(task->CreateChild("Again", kTaskInstanceType, 0));
         ASSERT_NE(instance, nullptr);
         instance->task_prog = MainBody()->Parent->Id;
         task->SetModified(true);
       }, true},
  };
  ASSERT_NO_FATAL_FAILURE(Edit(project, [] {}));
  ASSERT_NO_FATAL_FAILURE(BuildHidden(project));
  std::string image = blocks();
  AnsiString identity = BuiltDigest(root + "proj");
  ASSERT_FALSE(image.empty());
  ASSERT_EQ(identity.size(), 64u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.edit);
    ASSERT_NO_FATAL_FAILURE(Edit(project, row.change));
    const AnsiString judged = IdentityWhenOpened(project).second;
    ASSERT_NO_FATAL_FAILURE(BuildHidden(project));
    const std::string built = blocks();
    EXPECT_EQ(built != image, row.another) << image << "-> " << built;
    EXPECT_EQ(judged != identity, row.another);
    // What the window judged is what the build then wrote.
    EXPECT_EQ(BuiltDigest(root + "proj"), judged);
    image = built;
    identity = judged;
  }
}

// An image goes, and is read by, only while it is what the project builds
// now. A private installation of the program builds the example and sends
// it; then each input the build reads beside the project, as the build's
// own list names them, is changed in that installation (the device, the
// device library's options, the tools, the run-time library, the linker
// template, the firmware image), and neither road sends the image nor reads
// by it: the hidden run ends 1 and the server flashes nothing. Put back, the
// image goes again. The project's own header around another build's code
// goes nowhere either, nor does the project's build made with other options
// (another installation's, with -O2 for -Os).
TEST_F(CrossDownloadDebuggerTest, AnImageGoesOnlyWhileEveryInputItsBuildReadReadsAsItDid) {
  const fs::path staged = fs::path(ORV_ORVANTA_EXE).parent_path();
  // The installation: the program and its library copied, so that it is
  // where it lies (its folder is its installation's), the tools as links,
  // the rest shared with the staged one.
  const std::string install = root + "inst/Pendrel/Orvanta_Pack/19.0/DEV_INSTALL/Orvanta/";
  fs::create_directories(install + "ARM_GCC/BIN");
  for (const auto& e : fs::directory_iterator(staged)) {
    const std::string name = e.path().filename().string();
    if (name == "ARM_GCC") continue;
    if (name == "orvanta" || name == "orvsim.ld" || e.path().extension() == ".so")
      fs::copy_file(e.path(), install + name);
    else
      fs::create_symlink(e.path(), install + name);
  }
  for (const auto& e : fs::directory_iterator(staged / "ARM_GCC/BIN"))
    fs::create_symlink(fs::canonical(e.path()), install + "ARM_GCC/BIN/" + e.path().filename().string());
  const std::string program = install + "orvanta", dataRoot = root + "inst-root";
  const std::string data = dataRoot + "/CommonAppData/Pendrel/Orvanta_Pack/19.0/DEV_INSTALL/Orvanta/";
  const auto run = [&](const std::vector<std::string>& args, const std::string& output) {
    const pid_t pid = mainwindowtest::SpawnPrivate(program, args, root + "run", root + "inst-home", dataRoot,
                                                   root + "run/" + output);
    EXPECT_GT(pid, 0);
    return pid > 0 ? mainwindowtest::AwaitExit(pid, std::chrono::seconds(180)) : -1;
  };

  // The device the project talks to at 255, and another at 254 of another
  // firmware version.
  const int port = StartServer(false, "[device]\naddress=255\n[device]\naddress=254\nversion=2\n");
  ASSERT_GT(port, 0) << FileBytes(root + "run/server.txt");
  const auto at = [](int address) {
    return [address] {
      std::int32_t error = 0;
      TCommServer* selected = GetTransportPool()->GetSelectedServer(error);
      auto* servers = selected ? dynamic_cast<TCommServers*>(selected->Parent) : nullptr;
      ASSERT_NE(servers, nullptr);
      servers->Block().device_com_id = address;
    };
  };
  const std::string a = root + "proj/A.dpk", b = root + "proj/B.dpk";
  fs::copy_file(staged / "examples/Plant.dpk", a);
  ASSERT_NO_FATAL_FAILURE(SeedFirmwares());
  ASSERT_NO_FATAL_FAILURE(Edit(a, [&] {
    ASSERT_TRUE(PointAt(port));
    at(255)();
  }));
  fs::copy_file(a, b);
  ASSERT_NO_FATAL_FAILURE(Edit(b, [] { MainBody()->SetCodeText(MainBody()->GetCodeText() + "counter := counter + 7;\r\n"); }));
  const auto build = [&](const std::string& project) {
    EXPECT_EQ(run({"-g", "-X", "MaLoadProject:" + project + ";", "-X", "MaCompileApp"}, "build.txt"), 0)
        << FileBytes(root + "run/build.txt");
  };
  ASSERT_NO_FATAL_FAILURE(build(b));
  const std::string codeFile = CodeFileIn(root + "proj");
  ASSERT_FALSE(codeFile.empty());
  const std::string othersBuild = FileBytes(codeFile);
  ASSERT_NO_FATAL_FAILURE(build(a));
  const std::string ownBuild = FileBytes(codeFile);
  ASSERT_NE(ownBuild, othersBuild);
  const auto place = [&](const std::string& bytes) { std::ofstream(codeFile, std::ios::binary | std::ios::trunc) << bytes; };
  // A's own header (its identity, its record of its build) around B's code;
  // with `sealed`, sealed again by another user's program (this one's, whose
  // key is another folder's than the installation's runs), as anybody who
  // edits a code file can.
  const auto forge = [&](bool sealed) {
    int error = 0;
    place(othersBuild);
    std::unique_ptr<TCustomXItem> theirs = LoadDeviceCodeFile(codeFile, true, error);
    place(ownBuild);
    std::unique_ptr<TCustomXItem> ours = LoadDeviceCodeFile(codeFile, true, error);
    auto* code = dynamic_cast<TAppDeviceCode*>(ours.get());
    auto* other = dynamic_cast<TAppDeviceCode*>(theirs.get());
    if (!code || !other) return std::string();
    for (std::size_t i = 0; i < std::size(code->Header.blocks); ++i) {
      code->Header.blocks[i].HEX_BLOCK = other->Header.blocks[i].HEX_BLOCK;
      code->Header.blocks[i].block_len = other->Header.blocks[i].block_len;
      code->Header.blocks[i].block_crc = other->Header.blocks[i].block_crc;
    }
    if (sealed) code->BuildSeal = AppImageSeal(*code);
    const std::string file = root + "forged.dbc";
    if (code->SaveToFile(file, true) != 0) return std::string();
    return FileBytes(file);
  };
  const std::string forged = forge(false), resealed = forge(true);
  ASSERT_FALSE(forged.empty());
  ASSERT_FALSE(resealed.empty());

  const auto flashes = [&] { return mainwindowtest::Occurrences(FileBytes(root + "run/server.txt"), "command 147"); };
  const auto edit = [](const std::string& file, const std::string& from, const std::string& to) {
    std::string text = FileBytes(file);
    const std::size_t found = text.find(from);
    ASSERT_NE(found, std::string::npos) << from << " in " << file;
    text.replace(found, from.size(), to);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  };
  const auto files = [](const std::string& folder, const std::string& holding) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file() && FileBytes(e.path().string()).find(holding) != std::string::npos)
        found.push_back(e.path().string());
    return found;
  };
  // The roads that send or read by the image, each in a hidden run of its own.
  const std::vector<std::pair<std::string, std::vector<std::string>>> roads = {
      {"Load application", {"-X", "MaLoadApp"}},
      {"Load code file", {"-X", "MaLoadCodeFile:" + codeFile + ";"}},
      {"Debugger mode", {"-X", "MaDebuggerMode"}},
  };
  const auto judged = [&](bool goes) {
    for (const auto& [road, command] : roads) {
      SCOPED_TRACE(road);
      const std::size_t before = flashes();
      std::vector<std::string> args = {"-g", "-X", "MaLoadProject:" + a + ";", "-X", "MaConnect"};
      args.insert(args.end(), command.begin(), command.end());
      const int exit = run(args, "road.txt");
      const std::string said = FileBytes(root + "run/road.txt");
      if (goes) {
        EXPECT_EQ(exit, 0) << said;
      } else {
        EXPECT_EQ(exit, 1) << said;
        EXPECT_EQ(flashes(), before) << said;
      }
    }
  };
  SCOPED_TRACE("the installation's own build");
  ASSERT_NO_FATAL_FAILURE(judged(true));
  ASSERT_TRUE(fs::exists(data + "cdef") && fs::exists(data + "Devices")) << data;

  // What changes each input the build reads, and puts it back.
  struct Change {
    std::function<void()> make, undo;
  };
  std::map<std::string, std::string> kept;
  const auto keep = [&](const std::string& file) { kept[file] = FileBytes(file); };
  const auto restore = [&] {
    for (const auto& [file, bytes] : kept) {
      fs::remove(file);
      std::ofstream(file, std::ios::binary) << bytes;
    }
    kept.clear();
  };
  const std::string compiler = install + "ARM_GCC/BIN/arm-none-eabi-gcc.exe";
  const fs::path compilerTarget = fs::read_symlink(compiler);
  std::map<std::string, Change> changes = {
      {"device", {[&] { Edit(a, at(254)); }, [&] { Edit(a, at(255)); }}},
      {"device library", {[&] {
         for (const std::string& file : files(data + "Devices", "CFLAGS=")) {
           keep(file);
           edit(file, " -Os ", " -O2 ");
         }
       }, restore}},
      {"tools", {[&] {
         fs::remove(compiler);
         std::ofstream(compiler) << "#!/bin/sh\nexec " << compilerTarget.string() << " \"$@\"\n";
         fs::permissions(compiler, fs::perms::owner_all);
       }, [&] {
         fs::remove(compiler);
         fs::create_symlink(compilerTarget, compiler);
       }}},
      {"run-time library", {[&] {
         keep(data + "cdef/orvanta_lib.h");
         std::ofstream(data + "cdef/orvanta_lib.h", std::ios::app) << "\n/* another release */\n";
       }, restore}},
      {"linker template", {[&] {
         keep(install + "orvsim.ld");
         std::ofstream(install + "orvsim.ld", std::ios::app) << "\n/* another release */\n";
       }, restore}},
      {"firmware image", {[&] {
         for (const auto& e : fs::directory_iterator(data + "firmwares/ORVSIM")) {
           keep(e.path().string());
           std::ofstream(e.path(), std::ios::binary | std::ios::app) << "\n";
         }
       }, restore}},
  };
  for (const AnsiString& kind : BuildInputKinds()) {
    SCOPED_TRACE(std::string("a change of the ") + kind);
    ASSERT_TRUE(changes.count(kind)) << "no row changes the build's input \"" << kind << "\"";
    ASSERT_NO_FATAL_FAILURE(changes[kind].make());
    ASSERT_NO_FATAL_FAILURE(judged(false));
    ASSERT_NO_FATAL_FAILURE(changes[kind].undo());
  }
  {
    SCOPED_TRACE("its header around another build's code");
    place(forged);
    ASSERT_NO_FATAL_FAILURE(judged(false));
  }
  {
    SCOPED_TRACE("its header around another build's code, sealed again by another user's program");
    place(resealed);
    ASSERT_NO_FATAL_FAILURE(judged(false));
  }
  {
    SCOPED_TRACE("its build where the device library compiles with -O2");
    ASSERT_NO_FATAL_FAILURE(changes["device library"].make());
    ASSERT_NO_FATAL_FAILURE(build(a));
    const std::string optimised = FileBytes(codeFile);
    ASSERT_NO_FATAL_FAILURE(changes["device library"].undo());
    EXPECT_NE(optimised, ownBuild);
    ASSERT_NO_FATAL_FAILURE(judged(false));
  }
  SCOPED_TRACE("everything put back");
  place(ownBuild);
  ASSERT_NO_FATAL_FAILURE(judged(true));
}

// The next morning, for a project with a body of each kind: built and its
// program ended the day before, the project opened again from its file is
// the one the image was built of, also where the build rewrote a C body's
// declaration line in memory without a save, and where its folder was
// moved meanwhile. Sent hidden and from the window's menu, and read by in
// the debugger, it goes with no question.
TEST_F(CrossDownloadDebuggerTest, AProjectWithABodyOfEachKindIsItsBuildTheNextMorning) {
  const int port = StartServer();
  ASSERT_GT(port, 0) << FileBytes(root + "run/server.txt");
  ASSERT_NO_FATAL_FAILURE(SeedFirmwares());
  struct Kind {
    const char* name;
    std::function<void()> add;
  };
  const std::vector<Kind> kinds = {
      {"ST", [] {}},
      {"a C FUNCTION", [] {
         TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
         auto* twice = dynamic_cast<TCustomFunction*>(programs->CreateChild("Twice", 11610, 0));
         ASSERT_NE(twice, nullptr);
         twice->RetVal = TIECDataDef::TypeCode("INT");
         VarsOfPou(twice)->AddVar("num", "", "", 0, VarScope::Input, TIECDataDef::TypeCode("INT"), "", "", "");
         dynamic_cast<TCCode*>(twice->CreateChild("Code", kCCodeType, 0))->SetCodeText("return NUM * 2;\r\n");
         VarsOfPou(MainBody()->Parent)->AddVar("doubled", "", "", 0, VarScope::Local, TIECDataDef::TypeCode("INT"),
                                               "", "", "");
         MainBody()->SetCodeText(MainBody()->GetCodeText() + "\r\ndoubled := Twice(num := 3);\r\n");
       }},
      {"a C FUNCTION_BLOCK", [] {
         TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
         TCustomXItem* flag = programs->CreateChild("Flag", 11620, 0);
         VarsOfPou(flag)->AddVar("q", "", "", 0, VarScope::Output, TIECDataDef::TypeCode("BOOL"), "", "", "");
         dynamic_cast<TCCode*>(flag->CreateChild("Code", kCCodeType, 0))->SetCodeText("__data->Q = 1;\r\n");
         VarsOfPou(MainBody()->Parent)->AddVar("fl", "", "", 0, VarScope::Local, kUserTypeCode, "Flag", "", "");
         MainBody()->SetCodeText(MainBody()->GetCodeText() + "\r\nfl();\r\n");
       }},
  };
  const auto flashes = [&] { return mainwindowtest::Occurrences(FileBytes(root + "run/server.txt"), "command 147"); };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::string built = root + "proj-" + std::to_string(&kind - kinds.data()) + "/Plant.dpk";
    fs::create_directories(fs::path(built).parent_path());
    fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", built);
    ASSERT_NO_FATAL_FAILURE(Edit(built, [&] {
      ASSERT_TRUE(PointAt(port));
      kind.add();
    }));
    ASSERT_NO_FATAL_FAILURE(BuildHidden(built));
    // The morning's runs, each a start of its own on the file as it stands;
    // after the first, the folder moved whole (mv), as a user tidies up.
    std::string project = built;
    for (const char* road : {"MaLoadApp", "MaDebuggerMode"}) {
      SCOPED_TRACE(road);
      if (std::string(road) != "MaLoadApp") {
        const fs::path folder = fs::path(project).parent_path();
        fs::rename(folder, folder.string() + "-moved");
        project = folder.string() + "-moved/Plant.dpk";
      }
      const std::size_t before = flashes();
      const pid_t pid =
          Spawn(ORV_ORVANTA_EXE, {"-g", "-X", "MaLoadProject:" + project + ";", "-X", "MaConnect", "-X", road}, "morning.txt");
      ASSERT_GT(pid, 0);
      EXPECT_EQ(mainwindowtest::AwaitExit(pid, std::chrono::seconds(120)), 0) << FileBytes(root + "run/morning.txt");
      if (std::string(road) == "MaLoadApp") {
        EXPECT_GT(flashes(), before);
      }
    }
    // And in the window, from the menu: sent with no box at all.
    ASSERT_NO_FATAL_FAILURE(OpenConnected(project, port));
    ui.Clear();
    const std::size_t before = flashes();
    ASSERT_NO_FATAL_FAILURE(Choose(kLoadApplicationCaption));
    EXPECT_TRUE(WaitFor([&] { return flashes() > before; })) << FileBytes(root + "run/server.txt");
    for (const TUiCall& c : ui.Calls()) EXPECT_NE(c.Kind, TUiCallKind::MessageBox) << c.Text;
    ASSERT_NO_FATAL_FAILURE(SaveCloseAndDropWindow());
  }
}

// A box a hidden run cannot answer takes its default: where that declines
// the command, the command did not do its work, and every hidden road says
// so by a non-zero answer and the reason. With the device running another
// project's program, the debugger and the watch page ask whether to read all
// the same (38076) and take the default No, answered 39634 on the command
// line (-X) and to a script's fireCommand (-S); with it running another
// build of this project's program they refuse it, naming both programs
// (41300). Then every command of the command table alone, as a hidden run
// gives it with the project open and the device connected: each that met a
// question whose default declines ends with 1.
TEST_F(CrossDownloadDebuggerTest, EveryCommandABoxDeclinesAnswersNonZeroOnEveryHiddenRoad) {
  // The device the project talks to, and one of its own for each command of
  // the sweep: a default Yes there (the boot loader, a restart) reaches no
  // other command's device.
  const std::vector<std::pair<std::string, std::string>> commands = mainwindowtest::EachCommandAlone(root + "absent");
  ASSERT_GT(commands.size(), 100u);
  ASSERT_LT(commands.size(), 250u);
  std::string devices = "[device]\naddress=255\n";
  for (std::size_t i = 1; i <= commands.size(); ++i) devices += "[device]\naddress=" + std::to_string(i) + "\n";
  const int port = StartServer(true, devices);
  ASSERT_GT(port, 0) << FileBytes(root + "run/server.txt");
  ASSERT_NO_FATAL_FAILURE(SeedFirmwares());
  const std::string a = root + "proj/A.dpk", sibling = root + "sibling/Plant.dpk", other = root + "other/Plant.dpk";
  fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", a);
  ASSERT_NO_FATAL_FAILURE(Edit(a, [port] { ASSERT_TRUE(PointAt(port)); }));
  fs::create_directories(root + "sibling");
  fs::create_directories(root + "other");
  fs::copy_file(a, sibling);
  fs::copy_file(a, other);
  // Another build of the project's program, and another project's.
  ASSERT_NO_FATAL_FAILURE(
      Edit(sibling, [] { MainBody()->SetCodeText(MainBody()->GetCodeText() + "counter := counter + 7;\r\n"); }));
  ASSERT_NO_FATAL_FAILURE(Edit(other, [] {
    auto* config = dynamic_cast<TCustomIECConfiguration*>(GetAppSupport()->GetConfiguration());
    ASSERT_NE(config, nullptr);
    config->Data.ProjectPin ^= 0x5a5a;
  }));
  for (const std::string& project : {a, sibling, other}) ASSERT_NO_FATAL_FAILURE(BuildHidden(project));
  const auto sendFrom = [&](const std::string& project) {
    const pid_t pid = Spawn(ORV_ORVANTA_EXE, {"-g", "-X", "MaLoadProject:" + project + ";", "-X", "MaConnect", "-X",
                                              "MaLoadApp"},
                            "send.txt");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(mainwindowtest::AwaitExit(pid, std::chrono::seconds(120)), 0) << FileBytes(root + "run/send.txt");
  };
  // A script's answers, whatever the run ends with (a failure said ends it with 1).
  const auto runScript = [&](const std::string& lua) {
    const std::string results = root + "run/script.txt";
    std::remove(results.c_str());
    std::ofstream(root + "run/script.lua") << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
                                           << lua << "out:write(\"done\\n\") out:close()\n";
    const pid_t pid = Spawn(ORV_ORVANTA_EXE, {"-g", "-S", root + "run/script.lua"}, "script-out.txt");
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(mainwindowtest::AwaitScriptDone(results, pid, std::chrono::seconds(120)))
        << FileBytes(root + "run/script-out.txt");
    mainwindowtest::StopWithin(pid, std::chrono::seconds(30));
    return FileBytes(results);
  };
  const std::string defaultNo = GetMessageText(39634, 1);
  const std::string otherProgram = GetMessageText(41300, 1).substr(0, GetMessageText(41300, 1).find('('));
  struct Runs {
    const char* name;
    std::string sent;  // the project whose program the device runs
    int answer;
    std::string says;
  };
  const std::vector<Runs> states = {{"another project's program", other, 39634, defaultNo},
                                    {"another build of the project's program", sibling, 41300, otherProgram}};
  for (const Runs& state : states) {
    SCOPED_TRACE(state.name);
    ASSERT_NO_FATAL_FAILURE(sendFrom(state.sent));
    for (const char* command : {"MaDebuggerMode", "MaDataVisualizer"}) {
      SCOPED_TRACE(command);
      const pid_t pid =
          Spawn(ORV_ORVANTA_EXE, {"-g", "-X", "MaLoadProject:" + a + ";", "-X", "MaConnect", "-X", command}, "x.txt");
      ASSERT_GT(pid, 0);
      EXPECT_EQ(mainwindowtest::AwaitExit(pid, std::chrono::seconds(120)), 1) << FileBytes(root + "run/x.txt");
      EXPECT_NE(FileBytes(root + "run/x.txt").find(state.says), std::string::npos) << FileBytes(root + "run/x.txt");
      const std::string said = runScript(
          "out:write(\"open \", tostring(orv.fireCommandString(\"MaLoadProject\", \"" + a + "\")), \"\\n\")\n"
          "out:write(\"connect \", tostring(orv.fireCommand(\"MaConnect\")), \"\\n\")\n"
          "out:write(\"answer \", tostring(orv.fireCommand(\"" + command + "\")), \"\\n\")\n");
      EXPECT_NE(said.find("open 0\nconnect 0\nanswer " + std::to_string(state.answer) + "\n"), std::string::npos)
          << said << FileBytes(root + "run/script-out.txt");
      EXPECT_NE(FileBytes(root + "run/script-out.txt").find(state.says), std::string::npos)
          << FileBytes(root + "run/script-out.txt");
    }
  }

  // Every command alone, four at a time, each on a copy of the project of
  // its own that talks to a device of its own.
  const std::regex declined("Message box \\[[^\\]]*\\]: [^\\n]* -> (No|Cancel)\\n");
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::string folder = root + "sweep/" + commands[i].first + "/";
    fs::create_directories(folder + "home");
    fs::copy_file(a, folder + "A.dpk");
    // Its build beside it: the same bytes are the same build, wherever they lie.
    for (const auto& e : fs::directory_iterator(root + "proj"))
      if (e.path().extension() == ".dbc") fs::copy_file(e.path(), folder + e.path().filename().string());
    ASSERT_NO_FATAL_FAILURE(Edit(folder + "A.dpk", [&] {
      std::int32_t error = 0;
      TCommServer* selected = GetTransportPool()->GetSelectedServer(error);
      auto* servers = selected ? dynamic_cast<TCommServers*>(selected->Parent) : nullptr;
      ASSERT_NE(servers, nullptr);
      servers->Block().device_com_id = static_cast<std::int32_t>(i + 1);
    }));
    // The user's environment as the runs before left it, each run a copy.
    for (const auto& e : fs::directory_iterator(root + "home"))
      if (e.path().filename() != ".cache")
        fs::copy(e.path(), folder + "home/" + e.path().filename().string(), fs::copy_options::recursive);
  }
  std::deque<std::pair<std::string, std::string>> waiting(commands.begin(), commands.end());
  struct Started {
    std::string name;
    pid_t pid;
  };
  std::vector<Started> running;
  std::size_t declines = 0;
  std::vector<std::string> declining;
  while (!waiting.empty() || !running.empty()) {
    while (running.size() < 4 && !waiting.empty()) {
      const auto [name, list] = waiting.front();
      waiting.pop_front();
      const std::string folder = root + "sweep/" + name + "/";
      const pid_t pid = mainwindowtest::SpawnPrivate(
          ORV_ORVANTA_EXE, {"-g", "-X", "MaLoadProject:" + folder + "A.dpk;", "-X", "MaConnect", "-X", list}, folder,
          folder + "home", root + "orvanta", folder + "out.txt");
      ASSERT_GT(pid, 0) << name;
      running.push_back({name, pid});
    }
    const Started first = running.front();
    running.erase(running.begin());
    SCOPED_TRACE(first.name);
    const int status = mainwindowtest::AwaitExit(first.pid, std::chrono::seconds(90));
    const std::string output = FileBytes(root + "sweep/" + first.name + "/out.txt");
    if (std::regex_search(output, declined)) {
      ++declines;
      EXPECT_EQ(status, 1) << output;
      declining.push_back(first.name);
    }
  }
  // Each command the sweep found declined answers a script so too.
  for (const std::string& name : declining) {
    SCOPED_TRACE(name + " from a script");
    const std::string folder = root + "sweep/" + name + "/";
    const std::string said = runScript(
        "out:write(\"open \", tostring(orv.fireCommandString(\"MaLoadProject\", \"" + folder + "A.dpk\")), \"\\n\")\n"
        "out:write(\"connect \", tostring(orv.fireCommand(\"MaConnect\")), \"\\n\")\n"
        "out:write(\"answer \", tostring(orv.fireCommand(\"" + name + "\")), \"\\n\")\n");
    EXPECT_NE(said.find("open 0\nconnect 0\nanswer "), std::string::npos) << said;
    EXPECT_EQ(said.find("answer 0\n"), std::string::npos) << said << FileBytes(root + "run/script-out.txt");
  }
  // The sweep met the questions it is about.
  EXPECT_GT(declines, 0u);
}

// Every writer of a project file, with nothing open before it and with
// another project opened first (by the run's own script, or as the start
// project a run opened last): the file it writes, opened again, builds the
// image the project built before it was written. A hidden run whose first
// command packs or unpacks a named file opens no start project.
TEST_F(CrossDownloadDebuggerTest, EveryWriterOfAProjectFileKeepsItsReferencesWhateverElseIsOpen) {
  // The window's item types read the code files.
  Create();
  ASSERT_NO_FATAL_FAILURE(SeedFirmwares());
  const fs::path example = fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk";
  // What a project's build puts in the device: the blocks of its code file;
  // without `whole`, the project's sum alone (a copy saved under another
  // name is another program, with an identifier of its own).
  const auto builtBlocks = [&](const std::string& project, bool whole = true) {
    BuildHidden(project);
    for (const auto& e : fs::directory_iterator(fs::path(project).parent_path()))
      if (e.path().extension() == ".dbc") {
        int error = 0;
        std::unique_ptr<TCustomXItem> item = LoadDeviceCodeFile(e.path().string(), true, error);
        auto* image = dynamic_cast<TCustomAppDeviceCode*>(item.get());
        if (!image) break;
        std::string blocks = std::to_string(image->Header.prj_crc) + "\n";
        for (const DeviceCodeBlock& b : image->Header.blocks)
          if (whole) blocks += b.HEX_BLOCK + "|" + std::to_string(b.block_crc) + "\n";
        fs::remove(e.path());
        return blocks;
      }
    return std::string();
  };
  fs::create_directories(root + "original");
  fs::copy_file(example, root + "original/Plant.dpk");
  const std::string built = builtBlocks(root + "original/Plant.dpk");
  ASSERT_FALSE(built.empty());
  const std::string builtSum = built.substr(0, built.find('\n') + 1);
  const std::string other = root + "other/Plant.dpk";
  fs::create_directories(root + "other");
  fs::copy_file(example, other);
  const auto script = [&](const std::string& lua, const std::vector<std::string>& args = {}) {
    const std::string results = root + "run/script.txt";
    std::remove(results.c_str());
    std::ofstream(root + "run/script.lua") << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
                                           << lua << "out:write(\"done\\n\") out:close()\n";
    std::vector<std::string> all = {"-g"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"-S", root + "run/script.lua"});
    const pid_t pid = Spawn(ORV_ORVANTA_EXE, all, "script-out.txt");
    EXPECT_TRUE(mainwindowtest::AwaitScriptDone(results, pid, std::chrono::seconds(120)))
        << FileBytes(root + "run/script-out.txt");
    EXPECT_EQ(mainwindowtest::StopWithin(pid, std::chrono::seconds(30)), 0) << FileBytes(root + "run/script-out.txt");
    return FileBytes(results);
  };
  const auto fire = [](const std::string& command, const std::string& value = {}) {
    const std::string call = value.empty() ? "orv.fireCommand(\"" + command + "\")"
                                           : "orv.fireCommandString(\"" + command + "\", \"" + value + "\")";
    return "out:write(\"" + command + " \", tostring(" + call + "), \"\\n\")\n";
  };
  const auto hidden = [&](const std::vector<std::string>& args) {
    const pid_t pid = Spawn(ORV_ORVANTA_EXE, args, "hidden.txt");
    EXPECT_EQ(mainwindowtest::AwaitExit(pid, std::chrono::seconds(120)), 0) << FileBytes(root + "run/hidden.txt");
    return FileBytes(root + "run/hidden.txt");
  };
  // A project's packed file unpacked into its plain files, in a run of its own.
  const auto unpacked = [&](const std::string& folder) {
    fs::create_directories(folder);
    fs::copy_file(example, folder + "Plant.dpk");
    hidden({"-g", "-X", "MaUnpackProject:" + folder + "Plant.dpk;"});
    fs::remove(folder + "Plant.dpk");
    return folder + "Plant.lsp";
  };
  enum Before { Nothing, Opened, StartProject };
  struct Writer {
    const char* name;
    // Writes the project in `folder` and answers the packed file to open again.
    std::function<std::string(const std::string& folder, Before before)> write;
  };
  const auto opened = [&](Before before) { return before == Opened ? fire("MaLoadProject", other) : std::string(); };
  // What a hidden start says when it opens the project the last run opened.
  const std::string lastProject = [] {
    SetMessageLanguage(1);
    const std::string text = MessageTextWith(39361, {"\x01"});
    SetMessageLanguage(0);
    return text.substr(text.find('\x01') + 1);
  }();
  const std::vector<Writer> writers = {
      {"save", [&](const std::string& folder, Before before) {
         fs::create_directories(folder);
         fs::copy_file(example, folder + "Plant.dpk");
         const std::string said = script(opened(before) + fire("MaLoadProject", folder + "Plant.dpk") + fire("MaSaveProject"));
         EXPECT_NE(said.find("MaSaveProject 0"), std::string::npos) << said;
         return folder + "Plant.dpk";
       }},
      {"Save As", [&](const std::string& folder, Before before) {
         fs::create_directories(folder + "as");
         fs::copy_file(example, folder + "Plant.dpk");
         const std::string said = script(opened(before) + fire("MaLoadProject", folder + "Plant.dpk") +
                                         fire("MaSaveAsProject", folder + "as/Saved.dpk"));
         EXPECT_NE(said.find("MaSaveAsProject 0"), std::string::npos) << said;
         return folder + "as/Saved.dpk";
       }},
      {"pack", [&](const std::string& folder, Before before) {
         const std::string plain = unpacked(folder);
         if (before == StartProject) {
           const std::string said = hidden({"-g", "-X", "MaPackProject:" + plain + ";"});
           EXPECT_EQ(said.find(lastProject), std::string::npos) << said;
         } else {
           const std::string said = script(opened(before) + fire("MaPackProject", plain));
           EXPECT_NE(said.find("MaPackProject 0"), std::string::npos) << said;
         }
         return folder + "Plant.dpk";
       }},
      {"unpack", [&](const std::string& folder, Before before) {
         fs::create_directories(folder);
         fs::copy_file(example, folder + "Plant.dpk");
         if (before == StartProject) {
           const std::string said = hidden({"-g", "-X", "MaUnpackProject:" + folder + "Plant.dpk;"});
           EXPECT_EQ(said.find(lastProject), std::string::npos) << said;
         } else {
           const std::string said = script(opened(before) + fire("MaUnpackProject", folder + "Plant.dpk"));
           EXPECT_NE(said.find("MaUnpackProject 0"), std::string::npos) << said;
         }
         // Packed again in a run with nothing open, to be opened as the user opens it.
         fs::remove(folder + "Plant.dpk");
         hidden({"-g", "-X", "MaPackProject:" + folder + "Plant.lsp;"});
         return folder + "Plant.dpk";
       }},
      // A packed file renamed, as a user keeps a copy: its members keep the
      // names they were packed with, and are written plain all the same.
      {"unpack of a renamed copy", [&](const std::string& folder, Before before) {
         fs::create_directories(folder);
         fs::copy_file(example, folder + "Tank.dpk");
         const std::string said = script(opened(before) + fire("MaUnpackProject", folder + "Tank.dpk"));
         EXPECT_NE(said.find("MaUnpackProject 0"), std::string::npos) << said;
         fs::remove(folder + "Tank.dpk");
         hidden({"-g", "-X", "MaPackProject:" + folder + "Plant.lsp;"});
         return folder + "Plant.dpk";
       }},
  };
  int n = 0;
  for (const Writer& writer : writers) {
    for (const Before before : {Nothing, Opened, StartProject}) {
      // The start project matters to the runs whose first command names their file.
      if (before == StartProject && std::string(writer.name) != "pack" && std::string(writer.name) != "unpack") continue;
      SCOPED_TRACE(std::string(writer.name) + (before == Nothing ? ", nothing open" : before == Opened ? ", another opened first" : ", the last run's start project"));
      // The other project opened by a run of its own, as the user opens one: the next run's start project.
      if (before == StartProject) hidden({"-g", other, "-X", "MaSaveProject"});
      const std::string written = writer.write(root + "w" + std::to_string(n++) + "/", before);
      ASSERT_TRUE(fs::exists(written)) << written;
      const bool copy = std::string(writer.name) == "Save As";
      EXPECT_EQ(builtBlocks(written, !copy), copy ? builtSum : built);
    }
  }
}

// A build with nothing changed since the last one, run hidden right after
// it: it says once that the build is up to date, and does not say again
// that it generated the code file it did not write.
TEST_F(CrossDownloadDebuggerTest, AHiddenBuildUpToDateSaysSoOnceAndGeneratesNothing) {
  ASSERT_NO_FATAL_FAILURE(SeedFirmwares());
  const std::string project = root + "proj/Plant.dpk";
  fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", project);
  const pid_t pid = Spawn(ORV_ORVANTA_EXE, {"-g", "-X", "MaLoadProject:" + project + ";", "-X", "MaCompileApp", "-X",
                                            "MaCompileApp"},
                          "twice.txt");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(mainwindowtest::AwaitExit(pid, std::chrono::seconds(180)), 0) << FileBytes(root + "run/twice.txt");
  const std::string said = FileBytes(root + "run/twice.txt");
  SetMessageLanguage(1);
  const std::string upToDate = MessageTextWith(42600, {"\x01"}).substr(0, MessageTextWith(42600, {"\x01"}).find('\x01'));
  AnsiString generated = GetMessageText(38366);
  SetMessageLanguage(0);
  generated = generated.substr(0, generated.find('['));
  EXPECT_EQ(mainwindowtest::Occurrences(said, upToDate), 1u) << said;
  EXPECT_EQ(mainwindowtest::Occurrences(said, std::string(generated)), 1u) << said;
}

// Two projects in one folder share the code file's name: B built, A opened
// in a hidden run, connected and told to download. Nothing is flashed, the
// refusal names B, and the run ends with 1.
TEST_F(CrossDownloadDebuggerTest, AHiddenDownloadRefusesTheImageOfAnotherProjectInTheFolder) {
  const std::string a = root + "proj/A.dpk", b = root + "proj/B.dpk";
  const int port = StartServer();
  ASSERT_GT(port, 0) << FileBytes(root + "run/server.txt");
  fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", a);
  ASSERT_NO_FATAL_FAILURE(SeedFirmwares());
  ASSERT_NO_FATAL_FAILURE(Edit(a, [port] { ASSERT_TRUE(PointAt(port)); }));
  fs::copy_file(a, b);
  ASSERT_NO_FATAL_FAILURE(Edit(b, [] { MainBody()->SetCodeText(MainBody()->GetCodeText() + "counter := counter + 1000;\r\n"); }));
  ASSERT_NO_FATAL_FAILURE(BuildHidden(b));
  const std::size_t flashed = [&] {
    const std::string log = FileBytes(root + "run/server.txt");
    std::size_t n = 0;
    for (std::size_t at = log.find("command 147"); at != std::string::npos; at = log.find("command 147", at + 1)) ++n;
    return n;
  }();
  const pid_t pid = Spawn(ORV_ORVANTA_EXE, {"-g", "-X", "MaLoadProject:" + a + ";", "-X", "MaConnect", "-X", "MaLoadApp"},
                          "load.txt");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(mainwindowtest::AwaitExit(pid, std::chrono::seconds(120)), 1);
  const std::string said = FileBytes(root + "run/load.txt");
  EXPECT_NE(said.find(b), std::string::npos) << said;
  const std::string log = FileBytes(root + "run/server.txt");
  std::size_t now = 0;
  for (std::size_t at = log.find("command 147"); at != std::string::npos; at = log.find("command 147", at + 1)) ++now;
  EXPECT_EQ(now, flashed) << said;
}

// The hidden road of every command that sends an image, one program run a
// command: the project's own build goes and the run ends with 0; anything
// else at the name, or named to Load code file, is refused by its words,
// nothing is flashed, and the run ends with 1. Reads without a code file
// end so too, with no line that says the catalogue was made.
TEST_F(CrossDownloadDebuggerTest, EveryHiddenCommandThatSendsAnImageJudgesItAsTheWindowDoes) {
  const std::string a = root + "proj/A.dpk", b = root + "proj/B.dpk", kept = root + "kept.dpk";
  const int port = StartServer();
  ASSERT_GT(port, 0) << FileBytes(root + "run/server.txt");
  fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", a);
  ASSERT_NO_FATAL_FAILURE(SeedFirmwares());
  ASSERT_NO_FATAL_FAILURE(Edit(a, [port] { ASSERT_TRUE(PointAt(port)); }));
  fs::copy_file(a, b);
  ASSERT_NO_FATAL_FAILURE(Edit(b, [] { MainBody()->SetCodeText(MainBody()->GetCodeText() + "counter := counter + 1000;\r\n"); }));
  ASSERT_NO_FATAL_FAILURE(BuildHidden(b));
  const std::string codeFile = CodeFileIn(root + "proj");
  ASSERT_FALSE(codeFile.empty());
  const std::string othersBuild = FileBytes(codeFile);
  ASSERT_NO_FATAL_FAILURE(BuildHidden(a));
  const std::string ownBuild = FileBytes(codeFile);
  fs::copy_file(a, kept);
  const auto place = [&](const std::string& bytes) {
    fs::remove(codeFile);
    if (!bytes.empty()) std::ofstream(codeFile, std::ios::binary) << bytes;
  };
  // The words of a refusal that name no file, in the language the hidden
  // run speaks: what follows its first parameter (the file), up to the next.
  const auto wordsOf = [](MessageId id) {
    AnsiString text = GetMessageText(id, 1);
    text = text.substr(0, text.find_first_of(",("));
    return std::string(text.substr(text.find_first_not_of(' ')));
  };
  const auto flashes = [&] {
    const std::string log = FileBytes(root + "run/server.txt");
    std::size_t n = 0;
    for (std::size_t at = log.find("command 147"); at != std::string::npos; at = log.find("command 147", at + 1)) ++n;
    return n;
  };
  struct State {
    const char* name;
    std::function<void()> make;
    int exit;
    std::string says;
  };
  const std::vector<State> states = {
      {"this build", [&] { place(ownBuild); }, 0, ""},
      {"an unbuilt change of a task", [&] {
         place(ownBuild);
         Edit(a, [] {
           auto* task = dynamic_cast<TCustomTask*>(GetAppSupport()->GetCurrentTaskConfig()->FindDescendantOfType(kTaskType));
           ASSERT_NE(task, nullptr);
           task->Data.task_priority += 1;
           task->SetModified(true);
         });
       }, 1, wordsOf(39871)},
      {"another project's build", [&] { place(othersBuild); }, 1, b},
      {"a damaged file", [&] { place("PK\x03\x04 not an image"); }, 1, wordsOf(39872)},
      {"no file", [&] { place(""); }, 1, codeFile},
  };
  const std::vector<std::pair<const char*, std::string>> commands = {
      {"MaLoadApp", "MaLoadApp"}, {"MaLoadCodeFile", "MaLoadCodeFile:" + codeFile + ";"}};
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    for (const auto& [name, command] : commands) {
      SCOPED_TRACE(name);
      fs::copy_file(kept, a, fs::copy_options::overwrite_existing);
      ASSERT_NO_FATAL_FAILURE(state.make());
      const std::size_t before = flashes();
      const pid_t pid = Spawn(ORV_ORVANTA_EXE, {"-g", "-X", "MaLoadProject:" + a + ";", "-X", "MaConnect", "-X", command},
                              "load.txt");
      ASSERT_GT(pid, 0);
      EXPECT_EQ(mainwindowtest::AwaitExit(pid, std::chrono::seconds(120)), state.exit);
      const std::string said = FileBytes(root + "run/load.txt");
      if (state.exit == 0) {
        EXPECT_TRUE(WaitFor([&] { return flashes() > before; })) << said;
      } else {
        EXPECT_EQ(flashes(), before) << said;
        EXPECT_NE(said.find(state.says), std::string::npos) << "[" << state.says << "] " << said;
      }
    }
  }
  // Without a code file the reads have nothing to go by: neither says it made a catalogue.
  fs::copy_file(kept, a, fs::copy_options::overwrite_existing);
  place("");
  const std::string updated = GetMessageText(38583, 1).substr(0, GetMessageText(38583, 1).find("@0@"));
  for (const char* command : {"MaDebuggerMode", "MaUpdateDebugInfo"}) {
    SCOPED_TRACE(command);
    const pid_t pid = Spawn(ORV_ORVANTA_EXE, {"-g", "-X", "MaLoadProject:" + a + ";", "-X", "MaConnect", "-X", command},
                            "read.txt");
    ASSERT_GT(pid, 0);
    EXPECT_NE(mainwindowtest::AwaitExit(pid, std::chrono::seconds(120)), 0);
    const std::string said = FileBytes(root + "run/read.txt");
    EXPECT_EQ(said.find(updated), std::string::npos) << said;
    EXPECT_NE(said.find(codeFile), std::string::npos) << said;
  }
  // The build's own file with a second name to it, which another user may
  // have made to put other bytes under it: refused, by the reads as by the
  // sends, and no reader says it went on.
  place(ownBuild);
  fs::create_hard_link(codeFile, root + "proj/second-name.dbc");
  for (const char* command : {"MaLoadApp", "MaDebuggerMode", "MaDataVisualizer", "MaUpdateDebugInfo"}) {
    SCOPED_TRACE(command);
    const std::size_t before = flashes();
    const pid_t pid = Spawn(ORV_ORVANTA_EXE, {"-g", "-X", "MaLoadProject:" + a + ";", "-X", "MaConnect", "-X", command},
                            "linked.txt");
    ASSERT_GT(pid, 0);
    EXPECT_NE(mainwindowtest::AwaitExit(pid, std::chrono::seconds(120)), 0) << FileBytes(root + "run/linked.txt");
    const std::string said = FileBytes(root + "run/linked.txt");
    EXPECT_EQ(said.find(updated), std::string::npos) << said;
    EXPECT_NE(said.find(codeFile), std::string::npos) << said;
    EXPECT_EQ(flashes(), before) << said;
  }
}

}  // namespace
