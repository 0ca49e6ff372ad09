// The device commands on the program's own connection path against the
// communication server's device model, the server's log telling what
// reached the device.
#include "comm/device/DevicePathTestSupport.h"
#include "commserver/AppCodeFileSupport.h"

#include "commands/CommandClasses.h"
#include "core/AppActions.h"
#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "devices/AppCodeFile.h"
#include "devices/AppMatchCheck.h"
#include "devices/DeviceLibrary.h"
#include "sys/Encoding.h"
#include "ui/main/MainFormServices.h"
#include "devices/DeviceRunInfo.h"
#include "devices/ModulesRunInfo.h"
#include "model/AppItemServices.h"
#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "panels/work/InfoPanels.h"
#include "panels/work/PanelFactory.h"
#include "panels/work/ProgressFrame.h"
#include "ui/framework/FormContainerSupport.h"
#include "ui/main/InfoViewer.h"
#include "vcl/Buttons.h"
#include "vcl/ComCtrls.h"
#include "vcl/Memo.h"
#include "vcl/ProgressBar.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

namespace {


struct YesServices : IAppItemServices {
  std::vector<int> reported;
  HWND main = nullptr;
  // On, a report goes on to the program's info panel as well.
  bool toInfoPanel = false;
  HWND MainWindow() override { return main; }
  int ShowMessageById(int) override { return 0; }
  void ReportMessage(int id, int show) override {
    reported.push_back(id);
    if (toInfoPanel) IAppItemServices::ReportMessage(id, show);
  }
};

class DeviceCommandsServer : public devpathtest::DevicePathTest {
 protected:
  static void SetUpTestSuite() { RegisterAppCommandClasses(); }
  void SetUp() override {
    DevicePathTest::SetUp();
    SetAppItemServices(&services);
    // The device library names the family of the device the server models.
    const std::filesystem::path library = std::filesystem::path(ORV_DEVICE_FILES_DIR);
    for (const char* file : {"Orvanta.fil", "Orvanta.wul"})
      ASSERT_EQ(GetProjectFileManager()->AddItemFile(FromOsPath((library / file).string()), false, -1), 0);
    InstallDeviceLibraryLookup();
  }
  void TearDown() override {
    SetSelectFirmwareHook(nullptr);
    ReleaseAppPaths();
    ReleaseDeviceRunInfo();
    SetAppItemServices(nullptr);
    DevicePathTest::TearDown();
  }
  static int Run(const char* name, const AnsiString& params = "") {
    std::unique_ptr<ICommand> command(GetAppActions()->CreateCommand(FindAppCommandId(name), params));
    return command ? command->Execute() : -2;
  }
  // The environment's servers at `port`, with the device the server models.
  TCommServer* ServersAt(int port) {
    TCommServer* server = Servers(port);
    if (auto* servers = server ? dynamic_cast<TCommServers*>(server->Parent) : nullptr)
      servers->Block().device_com_id = 255;
    GetTransportPool();  // the program makes it at start-up; it answers the device address
    return server;
  }
  // A project with its current resource and the image the build would have
  // written beside it for the connected firmware; the device must answer.
  void BuiltApplication() {
    TCustomXItem* project = NewRoot(10000, "P");
    TCustomXItem* resource = project->GetChild(0)->GetChild(0);
    GetAppSupport()->SetCurrentResource(resource->Name);
    GetProjectFileManager()->ProjectFileName = (runRoot_ / "P.dpk").string();
    ASSERT_EQ(0, Run("MaConnect"));
    ASSERT_NO_FATAL_FAILURE(commserver_test::WriteAppCodeFile(GetAppCodeFileName("")));
  }
  YesServices services;
};

TEST_F(DeviceCommandsServer, ConnectClockAndControllerReachTheDevice) {
  commserver_test::LockedLog log;
  std::ostream logStream(&log);
  commserver::ServerOptions options;
  options.log = &logStream;
  commserver_test::ServerThread server(options);
  ASSERT_TRUE(server.Opened());
  ASSERT_NE(nullptr, ServersAt(server.Port()));

  ASSERT_EQ(0, Run("MaConnect"));
  int error = 0;
  ASSERT_NE(nullptr, GetDeviceRunInfo(error));
  EXPECT_EQ(0, Run("MaDeviceSetClock"));
  EXPECT_NE(std::string::npos, log.Text().find("command 145 address 0x0600 length 8")) << log.Text();
  // Without an application the device refuses to run: its own error, reported.
  const int start = Run("MaActiveCtrl");
  EXPECT_NE(0, start);
  EXPECT_NE(38351, start);
  EXPECT_EQ(start, services.reported.back());
  EXPECT_EQ(0, GetCommResourceManager()->OpenCount());

  // The module refresh at an address outside 1..1023 asks no module.
  ReleaseDeviceRunInfo();
  ASSERT_EQ(0, Run("MaConnect"));
  dynamic_cast<TCommServers*>(GetTransportPool()->GetSelectedServer(error)->Parent)->Block().device_com_id = 0;
  const std::size_t logged = log.Text().size();
  EXPECT_EQ(35022, Run("MaRefreshModules"));
  EXPECT_EQ(35022, services.reported.back());
  EXPECT_EQ(logged, log.Text().size());
}

TEST_F(DeviceCommandsServer, RefreshModulesNamesTheModulesInTheDevicesSlots) {
  commserver::ServerOptions options;
  options.devices[0].modules[0] = "ORV-MIX";
  options.devices[0].modules[1] = "ORV-AI4AO4";
  commserver_test::ServerThread server(options);
  ASSERT_TRUE(server.Opened());
  ASSERT_NE(nullptr, ServersAt(server.Port()));
  ASSERT_EQ(0, Run("MaConnect"));
  ASSERT_EQ(0, Run("MaRefreshModules"));
  int error = 0;
  TDeviceRunInfo* info = GetDeviceRunInfo(error);
  ASSERT_NE(nullptr, info);
  TCustomModulesRunInfo* list = info->GetModulesInfo();
  ASSERT_NE(nullptr, list);
  std::vector<std::pair<int, AnsiString>> modules;
  for (int i = 0; i < list->GetChildCount(); ++i)
    if (auto* m = dynamic_cast<TModuleRunInfo*>(list->GetChild(i))) modules.push_back({m->slot, m->moduleName});
  EXPECT_EQ(modules, (std::vector<std::pair<int, AnsiString>>{{0, "ORV-MIX"}, {1, "ORV-AI4AO4"}}));
}

TEST_F(DeviceCommandsServer, FirmwareUpdateChoosesInTheFamilyFolder) {
  commserver_test::ServerThread server;
  ASSERT_TRUE(server.Opened());
  ASSERT_NE(nullptr, ServersAt(server.Port()));
  const std::filesystem::path data = runRoot_ / "data";
  std::filesystem::create_directories(data);
  ASSERT_EQ(0, GetAppPaths()->SetAppDataFolder(FromOsPath(data.string()) + "/"));
  const AnsiString root = FromOsPath((data / "firmwares").string()) + "/";
  // No firmware folder: the paths' failure, no dialog.
  int asked = 0;
  AnsiString family, folder;
  SetSelectFirmwareHook([&](const AnsiString& f, const AnsiString&, const AnsiString& in, AnsiString& file) {
    ++asked;
    family = f;
    folder = in;
    file.clear();
    return 15010;
  });
  EXPECT_EQ(15343, Run("MaUpdateFirmware"));
  EXPECT_EQ(0, asked);
  // The dialog starts in the connected device's family folder; cancelled.
  std::filesystem::create_directories(ToOsPath(root));
  services.reported.clear();
  EXPECT_EQ(15010, Run("MaUpdateBootloader"));
  ASSERT_EQ(1, asked);
  EXPECT_FALSE(family.empty());
  EXPECT_EQ(root + family + "/", folder);
  EXPECT_TRUE(services.reported.empty()) << "a cancel is told to nobody";
  // An upload of an image that is not there fails inside its brackets and
  // leaves no connection behind.
  const int upload = Run("MaUploadFirmware", ("A" + FromOsPath((runRoot_ / "none.dff").string()) + ";i10;").c_str());
  EXPECT_NE(0, upload);
  EXPECT_NE(38351, upload);
  EXPECT_EQ(0, GetCommResourceManager()->OpenCount());
  // Parameters without their kind: the reader's failure, nothing opened.
  EXPECT_EQ(15322, Run("MaUploadFirmware", "A/x.dff;"));
  EXPECT_EQ(15321, Run("MaUploadFirmware", "i1;"));
}

TEST_F(DeviceCommandsServer, LoadAppDownloadsTheBuiltImage) {
  commserver_test::LockedLog log;
  std::ostream logStream(&log);
  commserver::ServerOptions options;
  options.log = &logStream;
  commserver_test::ServerThread server(options);
  ASSERT_TRUE(server.Opened());
  ASSERT_NE(nullptr, ServersAt(server.Port()));
  ASSERT_NO_FATAL_FAILURE(BuiltApplication());

  GetMainFormServices()->SetupCheckPending = false;
  EXPECT_EQ(0, Run("MaLoadApp")) << log.Text();
  const std::string text = log.Text();
  EXPECT_NE(std::string::npos, text.find("command 146")) << text;
  EXPECT_NE(std::string::npos, text.find("command 147 address 0x8020000")) << text;
  EXPECT_EQ(0, GetCommResourceManager()->OpenCount());
  // The downloaded application stops and starts again.
  EXPECT_EQ(0, Run("MaPauseCtrl"));
  EXPECT_EQ(0, Run("MaActiveCtrl"));
  // Without a project nothing is opened.
  GetAppSupport()->SetCurrentResource("");
  EXPECT_EQ(35064, Run("MaLoadApp"));
}

// A device that refuses a step of the download or the start: the command
// answers, and the info panel shows, a message naming the device, the command
// (not the mailbox write that carried it) and the error,
// whatever word the device sends (a word it has no text for by its number).
TEST_F(DeviceCommandsServer, ARefusedDownloadNamesTheDeviceTheCommandAndTheError) {
  const std::string controlPath =
      (std::filesystem::temp_directory_path() / ("orv-refusal-control-" + std::to_string(getpid()))).string();
  commserver::ServerOptions options;
  options.control = controlPath;
  commserver_test::ServerThread server(options);
  ASSERT_TRUE(server.Opened());
  ASSERT_NE(nullptr, ServersAt(server.Port()));
  ASSERT_NO_FATAL_FAILURE(BuiltApplication());
  GetMainFormServices()->SetupCheckPending = false;
  commserver_test::ControlSocket control(controlPath);
  ASSERT_TRUE(control.Connected());
  std::vector<std::string> panel;
  SetInfoReportHook([&panel](int page, const AnsiString& text, bool, bool) {
    if (page == kInfoPanelPage) panel.push_back(text);
  });
  services.toInfoPanel = true;
  const int language = GetMessageLanguage();
  struct Case {
    int language;
    const char* step;
    int word;
    const char* line;
  } cases[] = {
      {1, "147", 9,
       "Device 255 refused command 147: area the current mode does not write: bootloader and firmware only "
       "through the bootloader, the application only outside them (error 9)"},
      // The image check travels in a mailbox write: the check is what was refused.
      {1, "20", 13, "Device 255 refused command 102: invalid application image (header, CRC or entries outside "
                    "its code) (error 13)"},
      // A word the system itself names keeps that text.
      {1, "147", 10, "Device 255 refused command 147: Command timeout (error 10)"},
      {1, "146", 42, "Device 255 refused command 146 (error 42)"},
      // Past the device's own words stand other texts of the program (the
      // build's settings, a server's loss): none of them is the word's.
      {1, "146", 30, "Device 255 refused command 146 (error 30)"},
      {1, "146", 40, "Device 255 refused command 146 (error 40)"},
      {0, "147", 9,
       "O equipamento 255 recusou o comando 147: \xE1rea que o modo atual n\xE3o grava: bootloader e firmware "
       "s\xF3 pelo bootloader, a aplica\xE7\xE3o s\xF3 fora deles (erro 9)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetMessageLanguage(c.language);
    ASSERT_EQ("ok", control.Send(std::string("err ") + c.step + " " + std::to_string(c.word)));
    panel.clear();
    EXPECT_EQ(39120, Run("MaLoadApp"));
    ASSERT_FALSE(panel.empty());
    EXPECT_EQ(c.line, panel.back());
  }
  SetMessageLanguage(language);
  // A download the device takes is reported as before.
  panel.clear();
  EXPECT_EQ(0, Run("MaLoadApp"));
  ASSERT_FALSE(panel.empty());
  EXPECT_EQ(GetMessageText(0), panel.back());
  // So does every command the mailbox carries: the start, the step mode
  // and a step.
  for (const auto& [command, number] : {std::pair<const char*, const char*>{"MaActiveCtrl", "100"},
                                        {"MaStepMode", "104"}, {"MaStepCycle", "105"}}) {
    SCOPED_TRACE(command);
    ASSERT_EQ("ok", control.Send("err 20 13"));
    panel.clear();
    EXPECT_EQ(39120, Run(command));
    ASSERT_FALSE(panel.empty());
    EXPECT_EQ(panel.back().rfind(std::string("Device 255 refused command ") + number + ": ", 0), 0u) << panel.back();
  }
  SetInfoReportHook(nullptr);
  std::filesystem::remove(controlPath);
}

// The project's image against a device that holds no program: the device
// is said to have none, not to hold another project; once it has the
// project's, nothing is said.
TEST_F(DeviceCommandsServer, ADeviceWithNoProgramIsSaidToHaveNone) {
  commserver_test::ServerThread server;
  ASSERT_TRUE(server.Opened());
  ASSERT_NE(nullptr, ServersAt(server.Port()));
  ASSERT_NO_FATAL_FAILURE(BuiltApplication());
  GetMainFormServices()->SetupCheckPending = false;
  std::int32_t crc = 0;
  EXPECT_EQ(43802, CompareAppCodeWithDevice(GetAppCodeFileName(""), crc));
  EXPECT_EQ(43802, static_cast<int>(ConfirmAppMatchesDevice(GetAppCodeFileName(""), true)));
  ASSERT_EQ(0, Run("MaLoadApp"));
  ASSERT_EQ(0, Run("MaConnect"));
  EXPECT_NE(43802, CompareAppCodeWithDevice(GetAppCodeFileName(""), crc));
}

// A download the device refuses after the program it ran was stopped for it:
// before any sector of the new one is written over it, the earlier program
// runs again and the user is told so; after, the user is told that the
// program stays stopped and what to do, after the device's refusal.
TEST_F(DeviceCommandsServer, ARefusedDownloadSaysWhatBecameOfTheStoppedProgram) {
  const std::string controlPath =
      (std::filesystem::temp_directory_path() / ("orv-stopped-control-" + std::to_string(getpid()))).string();
  commserver::ServerOptions options;
  options.control = controlPath;
  // Sectors small enough that the image takes more than one.
  options.devices[0].transferBuffer = 128;
  commserver_test::ServerThread server(options);
  ASSERT_TRUE(server.Opened());
  ASSERT_NE(nullptr, ServersAt(server.Port()));
  ASSERT_NO_FATAL_FAILURE(BuiltApplication());
  GetMainFormServices()->SetupCheckPending = false;
  commserver_test::ControlSocket control(controlPath);
  ASSERT_TRUE(control.Connected());
  const auto runs = [this] {
    EXPECT_EQ(0, Run("MaConnect"));
    int error = 0;
    TDeviceRunInfo* info = GetDeviceRunInfo(error);
    return info && (info->lastStatusRecord.stateWord() & 3) >= 2;
  };
  struct Case {
    const char* name;
    const char* refusal;  // the control line that makes the device refuse
    int said;             // what is said after the refusal
    bool runsAfter;
  } cases[] = {
      {"the first sector refused", "err 147 9", 43803, true},
      // The first sector of the new program is written over the earlier one.
      {"the second sector refused", "err 147 0x8020080 9", 43804, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, Run("MaLoadApp"));
    ASSERT_TRUE(runs()) << "the program runs before the download";
    ASSERT_EQ("ok", control.Send(c.refusal));
    services.reported.clear();
    EXPECT_EQ(39120, Run("MaLoadApp"));
    ASSERT_GE(services.reported.size(), 2u);
    EXPECT_EQ(39120, services.reported[services.reported.size() - 2]) << "the device's refusal first";
    EXPECT_EQ(c.said, services.reported.back());
    EXPECT_EQ(c.runsAfter, runs());
  }
  // A device whose program was not running is left as it was, with nothing more said.
  ASSERT_EQ("ok", control.Send("err 147 9"));
  services.reported.clear();
  EXPECT_EQ(39120, Run("MaLoadApp"));
  ASSERT_FALSE(services.reported.empty());
  EXPECT_EQ(39120, services.reported.back());
  EXPECT_FALSE(runs());
  std::filesystem::remove(controlPath);
}

// A server that goes away during a download: the download ends as the
// connection closes, with a message that names the server and says what to
// do, not with a time-out of the request it never answers.
TEST_F(DeviceCommandsServer, AServerThatGoesAwayDuringADownloadIsNamed) {
  const std::string controlPath =
      (std::filesystem::temp_directory_path() / ("orv-gone-control-" + std::to_string(getpid()))).string();
  commserver_test::LockedLog log;
  std::ostream logStream(&log);
  commserver::ServerOptions options;
  options.log = &logStream;
  options.control = controlPath;
  auto server = std::make_unique<commserver_test::ServerThread>(options);
  ASSERT_TRUE(server->Opened());
  const int port = server->Port();
  ASSERT_NE(nullptr, ServersAt(port));
  ASSERT_NO_FATAL_FAILURE(BuiltApplication());
  GetMainFormServices()->SetupCheckPending = false;
  {
    commserver_test::ControlSocket control(controlPath);
    ASSERT_TRUE(control.Connected());
    ASSERT_EQ("ok", control.Send("noanswer 146"));
  }
  std::vector<std::string> panel;
  SetInfoReportHook([&panel](int page, const AnsiString& text, bool, bool) {
    if (page == kInfoPanelPage) panel.push_back(text);
  });
  services.toInfoPanel = true;
  // The server ends once the first buffer of the image reached it.
  std::thread end([&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (log.Text().find("command 146") == std::string::npos && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.reset();
  });
  const int language = GetMessageLanguage();
  SetMessageLanguage(1);
  const int result = Run("MaLoadApp");
  end.join();
  EXPECT_EQ(39170, result) << log.Text();
  ASSERT_FALSE(panel.empty());
  EXPECT_EQ("The communication server 127.0.0.1:" + std::to_string(port) +
                " closed the connection; start it again (orv-commserver) and repeat the command",
            panel.back());
  SetMessageLanguage(language);
  SetInfoReportHook(nullptr);
  EXPECT_EQ(0, GetCommResourceManager()->OpenCount());
  std::filesystem::remove(controlPath);
}

// A server that keeps the connection and stops answering mid-download (as a
// stopped one does) is named once the wait for its answer is over.
TEST_F(DeviceCommandsServer, AServerThatStopsAnsweringDuringADownloadIsNamed) {
  const std::string controlPath =
      (std::filesystem::temp_directory_path() / ("orv-silent-control-" + std::to_string(getpid()))).string();
  commserver::ServerOptions options;
  options.control = controlPath;
  commserver_test::ServerThread server(options);
  ASSERT_TRUE(server.Opened());
  ASSERT_NE(nullptr, ServersAt(server.Port()));
  ASSERT_NO_FATAL_FAILURE(BuiltApplication());
  GetMainFormServices()->SetupCheckPending = false;
  {
    commserver_test::ControlSocket control(controlPath);
    ASSERT_TRUE(control.Connected());
    ASSERT_EQ("ok", control.Send("noanswer 146"));
  }
  EXPECT_EQ(39482, Run("MaLoadApp"));
  SetMessageLanguage(1);
  EXPECT_NE(GetMessageText(39482).find("127.0.0.1:" + std::to_string(server.Port())), AnsiString::npos)
      << GetMessageText(39482);
  SetMessageLanguage(0);
  EXPECT_EQ(0, GetCommResourceManager()->OpenCount());
  std::filesystem::remove(controlPath);
}

// A server that went away while the link was idle: the next command says
// at once which server could not be reached and what to do.
TEST_F(DeviceCommandsServer, AServerThatWentAwayWhileIdleIsNamedByTheNextCommand) {
  auto server = std::make_unique<commserver_test::ServerThread>();
  ASSERT_TRUE(server->Opened());
  const int port = server->Port();
  ASSERT_NE(nullptr, ServersAt(port));
  ASSERT_EQ(0, Run("MaConnect"));
  server.reset();
  std::vector<std::string> panel;
  SetInfoReportHook([&panel](int page, const AnsiString& text, bool, bool) {
    if (page == kInfoPanelPage) panel.push_back(text);
  });
  services.toInfoPanel = true;
  const int language = GetMessageLanguage();
  SetMessageLanguage(1);
  EXPECT_EQ(39171, Run("MaDeviceSetClock"));
  ASSERT_FALSE(panel.empty());
  EXPECT_EQ("The communication server 127.0.0.1:" + std::to_string(port) +
                " could not be reached; start it (orv-commserver) or correct its address and repeat the command",
            panel.back());
  SetMessageLanguage(language);
  SetInfoReportHook(nullptr);
  EXPECT_EQ(0, GetCommResourceManager()->OpenCount());
}

// The main window as the progress page sees it: it runs the queued commands,
// hands page requests to the information dock, and keeps the page's close
// request to itself so that the finished page can still be read.
class TDownloadMainForm : public containertest::THostForm {
 public:
  using THostForm::THostForm;
  TInfoViewer* Viewer = nullptr;
  std::function<void()> AfterCommand;
  void WndProc(TMessage& m) override {
    if (TCommandQueue::HandleMessage(m.Msg, m.WParam, m.LParam)) {
      if (m.Msg == WM_CMDQUEUE_PROCESS && AfterCommand) AfterCommand();
      return;
    }
    if (m.Msg == WM_NAVIGATE_ITEM && Viewer) {
      SendMessage(Viewer->Handle(), m.Msg, m.WParam, m.LParam);
      return;
    }
    THostForm::WndProc(m);
  }
};

// The information dock and the program's command queue around one test.
struct ProgressDock {
  explicit ProgressDock(YesServices& services) : services(services) {
    EnsureQtApplication();
    SetMessageLanguage(1);
    RegisterInfoPanels();
    form = std::make_unique<TDownloadMainForm>(nullptr);
    viewer = new TInfoViewer(form.get());
    form->Viewer = viewer;
    services.main = form->Handle();
    SetInfoPageLookup([this](int key, int item) { return viewer->FindPage(key, item); });
    queue = GetAppActionRegistry()->RegisterGroup(AppCommandTable);
    queue->Factory = [](int code, const AnsiString& params) { return GetAppActions()->CreateCommand(code, params); };
    previous = GetCommandQueue()->Queue;
    GetCommandQueue()->Queue = queue;
  }
  ~ProgressDock() {
    Drain();
    GetCommandQueue()->Queue = previous;
    GetAppActionRegistry()->UnregisterGroup(queue);
    SetInfoPageLookup(nullptr);
    services.main = nullptr;
    form.reset();
    for (int id = 1101; id <= 1106; ++id) RegisterPanelCreator(id, nullptr);
    SetMessageLanguage(0);
  }
  void Drain() {
    while (HasPendingMessages()) ProcessMessages();
  }
  TPnProgressPanel* Page() const { return dynamic_cast<TPnProgressPanel*>(viewer->FindPage(1102, 0)); }
  std::vector<std::string> Log() const {
    std::vector<std::string> out;
    if (TPnProgressPanel* page = Page())
      for (int i = 0; i < page->Frame()->Memo1->Lines()->Count(); ++i)
        out.push_back(page->Frame()->Memo1->Lines()->Strings(i));
    return out;
  }
  bool CloseAsked() {
    bool asked = false;
    for (const containertest::Posted& p : form->Take())
      asked |= p.Msg == WM_CLOSE_PANEL && p.WParam == 1102;
    return asked;
  }

  YesServices& services;
  std::unique_ptr<TDownloadMainForm> form;
  TInfoViewer* viewer = nullptr;
  TCommandQueue* queue = nullptr;
  TCommandQueue* previous = nullptr;
};

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(DeviceCommandsServer, DownloadShowsOnTheProgressPageAndItsCancelEndsIt) {
  const std::string controlPath =
      (std::filesystem::temp_directory_path() / ("orv-progress-control-" + std::to_string(getpid()))).string();
  commserver_test::LockedLog log;
  std::ostream logStream(&log);
  commserver::ServerOptions options;
  options.log = &logStream;
  options.control = controlPath;
  commserver_test::ServerThread server(options);
  ASSERT_TRUE(server.Opened());
  ASSERT_NE(nullptr, ServersAt(server.Port()));
  ASSERT_NO_FATAL_FAILURE(BuiltApplication());
  GetMainFormServices()->SetupCheckPending = false;
  ProgressDock dock(services);

  EXPECT_EQ(0, Run("MaLoadApp")) << log.Text();
  dock.Drain();
  TPnProgressPanel* page = dock.Page();
  ASSERT_NE(nullptr, page);
  TProgressPanel* frame = page->Frame();
  const std::string file = std::filesystem::path(GetAppCodeFileName("").c_str()).filename().string();
  EXPECT_EQ("File: " + file, std::string(frame->StatusBar1->Panels()->Items(1)->Text()));
  EXPECT_TRUE(frame->btCancel->Visible());
  EXPECT_EQ(frame->ProgressBar1->Max(), frame->ProgressBar1->Position());
  const std::vector<std::string> lines = dock.Log();
  ASSERT_GE(lines.size(), 2u);
  // Each block step rewrites one line; the last one shows the whole image.
  EXPECT_NE(std::string::npos, lines[0].find("100%")) << lines[0];
  EXPECT_EQ(1u, Count(lines[0], "transfering data"));
  EXPECT_EQ("upload process finished: Process executed successfully", lines[1]);
  EXPECT_TRUE(dock.CloseAsked());
  EXPECT_EQ(1u, Count(log.Text(), "command 147"));

  // A slow device: the page's Cancel, pressed once the first step shows,
  // ends the download before anything is committed.
  commserver_test::ControlSocket control(controlPath);
  ASSERT_TRUE(control.Connected());
  ASSERT_EQ("ok", control.Send("delay 146 150"));
  bool pressed = false;
  dock.form->AfterCommand = [&] {
    TPnProgressPanel* shown = dock.Page();
    if (pressed || !shown || dock.Log().empty()) return;
    pressed = true;
    shown->Frame()->btCancel->Click();
  };
  services.reported.clear();
  EXPECT_EQ(20010, Run("MaLoadApp"));
  dock.form->AfterCommand = nullptr;
  dock.Drain();
  EXPECT_TRUE(pressed);
  // The program the download stopped is whole still, and runs again.
  EXPECT_EQ((std::vector<int>{20010, 43803}), services.reported);
  EXPECT_EQ(1u, Count(log.Text(), "command 147"));
  EXPECT_EQ(0, GetCommResourceManager()->OpenCount());
  EXPECT_TRUE(dock.CloseAsked());
  // Texts that are no step get the reader's answer and leave the page as it is.
  const std::vector<std::string> before = dock.Log();
  const int position = frame->ProgressBar1->Position();
  for (const char* command : {"MaProgressPanel", "MaErrorPanel"}) {
    EXPECT_EQ(15322, Run(command, "")) << command;
    EXPECT_EQ(15321, Run(command, "i1;")) << command;
    EXPECT_EQ(-1, Run(command, "Ajump;")) << command;
  }
  dock.Drain();
  EXPECT_EQ(before, dock.Log());
  EXPECT_EQ(position, frame->ProgressBar1->Position());
  EXPECT_EQ(nullptr, dock.viewer->FindPage(1101, GetAppSupport()->GetCurrentResource()->Id));
  std::filesystem::remove(controlPath);
}

// Step mode and cycle go to the address the run information was read from.
struct StepExchange : IDeviceExchange {
  std::vector<std::pair<int, bool>> modes;
  int cycles = 0;
  int answer = 0;
  int SetStepMode(int address, bool on) override {
    modes.emplace_back(address, on);
    return answer;
  }
  int StepCycle(int) override {
    ++cycles;
    return answer;
  }
};

TEST_F(DeviceCommandsServer, StepModeFollowsTheDevice) {
  commserver_test::ServerThread server;
  ASSERT_TRUE(server.Opened());
  ASSERT_NE(nullptr, ServersAt(server.Port()));
  ASSERT_EQ(0, Run("MaConnect"));
  TAppActionRegistry* actions = GetAppActionRegistry();
  TCommandQueue* queue = actions->RegisterGroup(AppCommandTable);
  StepExchange exchange;
  SetDeviceExchange(&exchange);
  const int stepMode = FindAppCommandId("MaStepMode");
  EXPECT_EQ(0, Run("MaStepMode"));
  EXPECT_TRUE(actions->IsChecked(stepMode));
  EXPECT_EQ(0, Run("MaStepCycle"));
  EXPECT_EQ(0, Run("MaStepMode"));
  EXPECT_FALSE(actions->IsChecked(stepMode));
  EXPECT_EQ((std::vector<std::pair<int, bool>>{{255, true}, {255, false}}), exchange.modes);
  EXPECT_EQ(1, exchange.cycles);
  // A refusal leaves the mode as it was and is reported.
  services.reported.clear();
  exchange.answer = 24;
  EXPECT_EQ(24, Run("MaStepMode"));
  EXPECT_FALSE(actions->IsChecked(stepMode));
  EXPECT_EQ((std::vector<int>{24}), services.reported);
  actions->UnregisterGroup(queue);
}

TEST_F(DeviceCommandsServer, WithoutAServer) {
  // No servers item: no device address either.
  EXPECT_EQ(35022, Run("MaConnect"));
  EXPECT_EQ(35022, Run("MaPauseCtrl"));
  // A server configured but not running.
  int port = 0;
  {
    commserver_test::ServerThread gone;
    port = gone.Port();
  }
  ASSERT_NE(nullptr, ServersAt(port));
  // The server cannot be opened: named, with what to do.
  EXPECT_EQ(39171, Run("MaConnect"));
  EXPECT_EQ(39171, Run("MaPauseCtrl"));
  EXPECT_EQ((std::vector<int>{35022, 35022, 39171, 39171}), services.reported);
  EXPECT_EQ(0, GetCommResourceManager()->OpenCount());
}

// A device slow to come back after a firmware update: the upload is through
// and said so at once; the device is read again while it is silent, and a
// silence that outlasts the bounded wait is told apart from the upload.
TEST_F(DeviceCommandsServer, AFirmwareUploadIsDoneWhateverTheDeviceAnswersAfterIt) {
  const std::string controlPath =
      (std::filesystem::temp_directory_path() / ("orv-back-control-" + std::to_string(getpid()))).string();
  commserver_test::LockedLog log;
  std::ostream logStream(&log);
  commserver::ServerOptions options;
  options.log = &logStream;
  options.control = controlPath;
  auto server = std::make_unique<commserver_test::ServerThread>(options);
  ASSERT_TRUE(server->Opened());
  ASSERT_NE(nullptr, ServersAt(server->Port()));
  ASSERT_EQ(0, Run("MaConnect"));
  // The firmware image staged beside the program, as a user picks it.
  const std::filesystem::path firmware = std::filesystem::path(ORV_TRANSPORT_LIBRARY).parent_path() /
                                         "firmwares/ORVSIM/ORVSIM-1-G1STD_M4_F-0001.dff";
  if (!std::filesystem::exists(firmware)) GTEST_SKIP() << "no firmware image staged at " << firmware;
  TAnsiMarshallWriter upload;
  upload.PutString(FromOsPath(firmware.string()));
  upload.PutInt(10);
  const auto count = [&](int id) { return std::count(services.reported.begin(), services.reported.end(), id); };
  // From the moment the device is told to run its new firmware: reads
  // unanswered past the transfer's own polls, then the device back; or the
  // server gone for good (last: nothing answers after it).
  struct Case {
    const char* name;
    bool back;
  } cases[] = {{"back after the transfer's polls", true}, {"silent past the wait", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.reported.clear();
    const std::size_t from = log.Text().size();
    std::thread silence([&] {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (log.Text().find("command 165", from) == std::string::npos && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!c.back) {
        server.reset();
        return;
      }
      commserver_test::ControlSocket control(controlPath);
      for (int i = 0; i < 12; ++i) control.Send("noanswer 17");
    });
    EXPECT_EQ(0, Run("MaUploadFirmware", upload.Text)) << log.Text().substr(from);
    silence.join();
    // The device back in its new firmware runs no application, and says
    // so, last; a silent one has said nothing of it.
    EXPECT_EQ(c.back ? 1 : 0, count(42612));
    if (c.back && !services.reported.empty() && services.reported.back() == 42612) services.reported.pop_back();
    // The upload is said done once, before what is told of the device.
    EXPECT_EQ(1, count(0));
    ASSERT_FALSE(services.reported.empty());
    EXPECT_EQ(c.back ? 0 : 42110, services.reported.back());
    if (!c.back) {
      EXPECT_EQ(0, services.reported.end()[-2]);
    }
    EXPECT_EQ(c.back ? 0 : 1, count(42110));
    int error = 0;
    EXPECT_EQ(c.back, GetDeviceRunInfo(error) != nullptr);
    if (c.back) {
      EXPECT_NE(log.Text().find("answer dropped", from), std::string::npos) << "the device was silent a while";
    } else {
      EXPECT_GE(count(42112), 1) << "the wait is shown while it lasts";
    }
    EXPECT_EQ(0, GetCommResourceManager()->OpenCount());
  }
  std::filesystem::remove(controlPath);
}

}  // namespace
