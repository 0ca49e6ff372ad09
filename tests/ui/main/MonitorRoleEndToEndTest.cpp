// One program serves its project on its listen port; a second, started as its
// monitor (-m), connects with the server record's login, registers and shows
// the same project. The serving program runs as its own process, started as a
// user starts it; the monitor is this process's main window, so what it shows
// can be looked at.
#include "MainWindowSupport.h"
#include "SpawnSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <regex>
#include <thread>

#include "comm/config/CommServer.h"
#include "core/AppActionRegistry.h"
#include "core/AppActions.h"
#include "core/AppSupport.h"
#include "comm/link/CliServices.h"
#include "comm/link/ServerTransportManager.h"
#include "comm/link/TransportPool.h"
#include "core/ProjectFileManager.h"
#include "items/LoadedItems.h"
#include "project/PasswordHash.h"
#include "project/Project.h"
#include "sys/WinMessages.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "transport/library/ZelInterfaces.h"
#include "vcl/StdCtrls.h"
#include "support/Waits.h"

namespace {

namespace fs = std::filesystem;

using mainwindowtest::Accepts;
using mainwindowtest::FileBytes;
using mainwindowtest::FileWith;
using mainwindowtest::TLoopbackPort;
using mainwindowtest::PumpUntil;
using mainwindowtest::SpawnWithRoot;
using mainwindowtest::StopSpawned;
using mainwindowtest::SwitchListenOn;
using mainwindowtest::UntilOrExit;






class MonitorRoleEndToEndTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    ASSERT_EQ(messages.CreatePool(6, 50, CommandPackSize, "monitor"), 0);
    std::int32_t version = 0;
    ASSERT_EQ(GetServerTransportManager()->Load(GetExeFolder() + DefaultTransportLibrary, WM_TRANSPORT_MESSAGE,
                                                &version),
              0);
    GetTransportManagerInterface()->AttachMessagesManager(&messages);
  }
  void TearDown() override {
    if (form) {
      SendMessage(form->Handle(), WM_TRANSPORT_POOL_CLOSE, 0, 0);
      mainwindowtest::PumpAll();
    }
    delete form;
    form = nullptr;
    FreeServerTransportManager();
    TMainWindowFixture::TearDown();
    if (served > 0) StopSpawned(served);
  }
  TMessagesManager messages;
  pid_t served = -1;
};

TEST_F(MonitorRoleEndToEndTest, TheMonitorRegistersAndShowsTheServedProject) {
  const std::string folder = root + "served";
  const std::string orvantaRoot = root + "orvanta-served";
  fs::create_directories(folder);
  fs::create_directories(orvantaRoot);
  fs::copy_file(ORV_EXAMPLE_PROJECT, folder + "/Plant.dpk");

  served = SpawnWithRoot(ORV_ORVANTA_EXE, {"-g"}, folder, orvantaRoot, folder + "/first.txt");
  ASSERT_GT(served, 0);
  std::string context;
  ASSERT_TRUE(UntilOrExit([&] { return !(context = FileWith(orvantaRoot, "listen_enabled=\"")).empty(); }, served,
                       std::chrono::seconds(120)))
      << FileBytes(folder + "/first.txt");
  // The start may still be writing it, through a temporary file of another
  // name: the file is looked for again once the program is gone.
  EXPECT_EQ(StopSpawned(served), 0);
  served = -1;
  context = FileWith(orvantaRoot, "listen_enabled=\"");
  const TLoopbackPort portHeld;
  const int port = portHeld.port;
  ASSERT_TRUE(SwitchListenOn(context, port, "monitor", "s3cret")) << FileBytes(context);
  served = SpawnWithRoot(ORV_ORVANTA_EXE, {"-g", folder + "/Plant.dpk"}, folder, orvantaRoot, folder + "/out.txt");
  ASSERT_GT(served, 0);
  ASSERT_TRUE(UntilOrExit([&] { return Accepts(port); }, served, std::chrono::seconds(120)))
      << FileBytes(folder + "/out.txt");

  // This window starts as a monitor, its server record naming the serving program.
  TModelHandlers::StartupArguments() = {"orvanta", "-m"};
  Create();
  ASSERT_FALSE(form->FStartupFailed);
  ASSERT_TRUE(GetAppInfo()->MonitorState);
  std::int32_t error = 0;
  TCommServer* server = GetTransportPool()->GetSelectedServer(error);
  ASSERT_NE(server, nullptr) << error;
  server->Record().ipHost.Set("127.0.0.1");
  server->Record().port = static_cast<std::uint16_t>(port);
  server->Record().userName.Set("monitor");
  server->Record().password.Set("s3cret");
  SendMessage(form->Handle(), WM_SERVER_LINK, 1, 0);

  // Registered, it is sent the project that the serving program has open.
  ASSERT_TRUE(PumpUntil(
      [] {
        TProjectFileManager* files = GetProjectFileManager();
        return files->ProjectOpen && files->ProjectFileName.find("Plant.dpk") != AnsiString::npos;
      },
      60000))
      << FileBytes(folder + "/out.txt");
  TItemList roots;
  LoadedItems().CollectProjectRoots(roots);
  EXPECT_FALSE(roots.empty());
  // Its load completes as every open's does: the resource selector lists the
  // served project's resource, and the window no longer holds its commands
  // for the load.
  ASSERT_NE(GetAppSupport()->GetCurrentResource(), nullptr);
  const AnsiString resource = GetAppSupport()->GetCurrentResource()->Name;
  EXPECT_TRUE(PumpUntil(
      [&] {
        return form->FCommandsBusy == 0 && form->cbResourceList->ItemIndex() >= 0 &&
               form->cbResourceList->Items()->Strings(form->cbResourceList->ItemIndex()) == resource;
      },
      30000));
  // A monitor shows the project; working on it stays with the serving program.
  EXPECT_TRUE(GetAppInfo()->MonitorState);
  form->Perform(WM_UPDATE_COMMANDS, 0, 0);
  EXPECT_EQ(form->FMonitorState, 1);
  EXPECT_FALSE(GetAppActionRegistry()->IsEnabled(GetAppActions()->GetCommandId("MaCompileApp")));

  // A field changed in the serving program reaches this one through its
  // monitor notice. The change is asked for through the link, so the value
  // can only arrive here the way every monitor receives it.
  auto* project = dynamic_cast<TCustomProject*>(FindItemById(LoadedItems().FindIdOfType(kProjectType)));
  ASSERT_NE(project, nullptr);
  project->SetModified(false);
  AnsiString notice;
  {
    project->BeginPropertyTable();
    project->BuildPropertyRows(nullptr);
    const PropertyRow* row = project->FindProperty(prcAuthor);
    ASSERT_NE(row, nullptr);
    const std::ptrdiff_t offset =
        static_cast<const char*>(row->Variable) - static_cast<const char*>(project->GetDataBlock(prcAuthor));
    ASSERT_TRUE(project->FormatFieldChange(row, offset, "Remote author", notice));
    project->ClearPropertyTable();
  }
  TCliServices* client = GetTransportPool()->ClientServices();
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->NotifyItemFieldChange(project->Id, notice.c_str()), 0);
  ASSERT_TRUE(PumpUntil([&] { return project->Info.author == "Remote author"; }, orvtest::kHangMs))
      << notice << "\n" << FileBytes(folder + "/out.txt");
  EXPECT_TRUE(project->IsModified());

  // Saved there, nothing is left modified here.
  ASSERT_EQ(client->ProcessMonitorCommand('S', 0, 0, nullptr), 0);
  ASSERT_TRUE(PumpUntil([&] { return !project->IsModified(); }, orvtest::kHangMs)) << FileBytes(folder + "/out.txt");
  // The notice comes after the save: the served project's file is written anew.
  EXPECT_NE(FileBytes(folder + "/Plant.dpk"), FileBytes(ORV_EXAMPLE_PROJECT));
}

}  // namespace
