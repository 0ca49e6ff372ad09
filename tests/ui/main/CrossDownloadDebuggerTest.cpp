// A download while the debugger is on, as a user does it in the window: the
// example built by the program itself, the communication server started as
// its own process on a free port, the debugger switched on from the menu,
// then Load application. The download leaves the debugger to load the image
// and comes back to it, with the catalogue of inspectable variables made from
// the image the device now runs.
#include "MainWindowSupport.h"
#include "SpawnSupport.h"

#include <QAction>
#include <QApplication>

#include <chrono>
#include <cstring>
#include <functional>

#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/device/GetVarsInfo.h"
#include "comm/link/TransportPool.h"
#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "devices/AppCodeFile.h"
#include "devices/DeviceRunInfo.h"
#include "panels/work/PanelFactory.h"
#include "ui/framework/SimpleMemo.h"
#include "vcl/Memo.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "ui/main/InfoViewer.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "vcl/QtText.h"

namespace {

namespace fs = std::filesystem;
using mainwindowtest::FileBytes;
using mainwindowtest::PumpAll;

constexpr int kDebuggerModeCommand = 0x10000026;
constexpr int kDebuggerModeCaption = 31727;
constexpr int kLoadApplicationCaption = 31799;
constexpr int kProjectChangedSinceBuild = 35175;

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
  static bool WaitFor(const std::function<bool()>& done, int seconds = 60) {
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
    const std::string results = root + "run/built.txt";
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
  // The server on a free port; its port, or -1.
  int StartServer() {
    std::ofstream(root + "run/devices") << "[device]\naddress=255\n";
    server = Spawn(ORV_COMMSERVER_EXE,
                   {"--port", "0", "--udp-port", "0", "--device-file", root + "run/devices", "--no-run", "--log"},
                   "server.txt");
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
  static bool PointAt(int port) {
    int error = 0;
    TCommServer* selected = GetTransportPool()->GetSelectedServer(error);
    auto* servers = selected ? dynamic_cast<TCommServers*>(selected->Parent) : nullptr;
    if (!servers) return false;
    std::strcpy(selected->Record().ipHost, "127.0.0.1");
    selected->Record().port = port;
    servers->Block().device_com_id = 255;
    return true;
  }
  void Choose(int caption) {
    QAction* entry = mainwindowtest::MenuBarEntry(form->Window(), AnsiToQString(GetMessageText(caption, -1)));
    ASSERT_NE(entry, nullptr) << caption;
    // While the previous command still works the entries it locks stay
    // disabled; the user waits for them as this does.
    ASSERT_TRUE(WaitFor([&] { return entry->isEnabled(); }, 30)) << caption;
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

  std::string savedRoot;
  pid_t server = -1;
};

TEST_F(CrossDownloadDebuggerTest, TheDebuggerComesBackAfterADownloadWithTheNewImagesCatalogue) {
  const std::string project = root + "proj/Plant.dpk";
  ASSERT_NO_FATAL_FAILURE(BuildTheExample(project));
  const int port = StartServer();
  ASSERT_GT(port, 0) << FileBytes(root + "run/server.txt");

  GetAppInfo()->PackedProjects = true;
  GetAppInfo()->UseWorkFolder = true;
  // The firmwares the installation keeps in its data folder, as a first
  // start of the program puts them there: the catalogue reads the device
  // firmware's own symbols.
  int err = 0;
  const std::string firmwares = GetAppPaths()->GetAppDataSubfolder("firmwares/", err, true);
  ASSERT_EQ(err, 0);
  fs::copy(fs::path(ORV_ORVANTA_EXE).parent_path() / "firmwares", firmwares,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  Create();
  form->Show();
  form->Window()->activateWindow();
  TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, project);
  PumpAll();
  ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
  ASSERT_TRUE(PointAt(port));
  GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaConnect"), "");
  int error = 0;
  ASSERT_TRUE(WaitFor([&] { return GetDeviceRunInfo(error) != nullptr; })) << FileBytes(root + "run/server.txt");
  FreeGetVarsInfo();

  // The device runs nothing yet: the user goes on against the warning.
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ASSERT_NO_FATAL_FAILURE(Choose(kDebuggerModeCaption));
  ASSERT_TRUE(WaitFor([] { return GetAppActionRegistry()->IsChecked(kDebuggerModeCommand); }, 10));
  bool found = false;
  ASSERT_EQ(CatalogueEntries(found), 0);

  ASSERT_NO_FATAL_FAILURE(Choose(kLoadApplicationCaption));
  const bool back = WaitFor([&] {
    return GetAppActionRegistry()->IsChecked(kDebuggerModeCommand) && CatalogueEntries(found) > 0;
  });
  const std::string log = FileBytes(root + "run/server.txt");
  EXPECT_NE(log.find("device 255 command 147"), std::string::npos) << log;
  ASSERT_TRUE(back) << log;
  EXPECT_TRUE(found) << "the resource's data is not where the downloaded image has it";
  // The on-line reads go by the snapshot of what was downloaded.
  EXPECT_TRUE(FileBytes(GetAppCodeFileName("K")) == FileBytes(GetAppCodeFileName("")));

  // A project changed since the build no longer matches what the device
  // runs: the message says so on the console, and neither the debugger nor
  // the catalogue follows.
  ASSERT_NO_FATAL_FAILURE(Choose(kDebuggerModeCaption));
  ASSERT_TRUE(WaitFor([] { return !GetAppActionRegistry()->IsChecked(kDebuggerModeCommand); }, 10));
  auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  ASSERT_TRUE(globals && globals->Vars);
  globals->Vars->AddVar("added_later", "", "", 0, VarScope::Global, TIECDataDef::TypeCode("INT"), "", "", "");
  FreeGetVarsInfo();
  PostMessage(form->Handle(), WM_APP_DOWNLOADED, 0, 0);
  const AnsiString changed = GetMessageText(kProjectChangedSinceBuild, -1);
  auto consoleHas = [&] {
    TSimpleMemo* memo = PageMemo(form->GetInfoViewer()->FindPage(kInfoPanelPage, 0));
    return memo && memo->Memo1->Lines()->Text().find(changed) != AnsiString::npos;
  };
  EXPECT_TRUE(WaitFor(consoleHas, 10)) << changed;
  PumpAll();
  EXPECT_FALSE(GetAppActionRegistry()->IsChecked(kDebuggerModeCommand));
  EXPECT_EQ(CatalogueEntries(found), 0);
}

}  // namespace
