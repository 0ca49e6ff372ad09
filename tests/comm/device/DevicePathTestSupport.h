// The program's own connection path for device tests: the environment's
// selected server, the transport pool and the resource manager behind the
// device-access hooks, with a private folder tree and the link window.
#pragma once

#include "comm/config/CommConfigTestSupport.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/device/DeviceAccess.h"
#include "comm/device/DeviceAccessInstall.h"
#include "comm/link/CommResourceManager.h"
#include "comm/link/LinkTestSupport.h"
#include "comm/link/LinkWindow.h"
#include "comm/link/RtwServices.h"
#include "comm/link/ServerTransport.h"
#include "comm/link/ServerTransportManager.h"
#include "comm/link/TransportPool.h"
#include "core/InstalledPrograms.h"
#include "devices/DeviceExchange.h"
#include "project/AppProfile.h"
#include "support/TestIsolation.h"

namespace devpathtest {

// The connection path itself, for fixtures of other bases: Start() in the
// set-up, Stop() in the tear-down, in that order around the model's own.
class ProgramPath {
 public:
  void Start() {
    runRoot_ = orvtest::TestOrvantaRoot();
    link_ = std::make_unique<TWindowTarget>([](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_TRANSPORT_MESSAGE) DispatchTransportMessage(w, l);
      return 0;
    });
    SetLinkWindow(link_->Handle());
    InstallDeviceAccess();
  }
  void Stop() {
    if (!link_) return;
    SetDeviceExchange(nullptr);
    SetDeviceAccessFactory({}, {});
    SetDeviceApiFactory({});
    SetDeviceApiResolver(nullptr);
    FreeTransportPool();
    ReleaseCommResourceManager();
    while (HasPendingMessages()) ProcessMessages();
    SetLinkWindow(nullptr);
    link_.reset();
    FreeServerTransportManager();
    presence_.reset();
    std::filesystem::remove_all(runRoot_);
  }
  // The servers of the environment `profile` (a new root of the profile
  // type), the selected one pointed at `port`.
  TCommServer* Servers(TCustomXItem* profile, int port) {
    EXPECT_EQ(CreateEnvCommServers(profile), 0);
    auto* servers = dynamic_cast<TCommServers*>(profile->FindDescendantOfType(974));
    TCommServer* server = servers ? servers->SelectedServer() : nullptr;
    if (!server) return nullptr;
    server->Record().ipHost.Set("127.0.0.1");
    server->Record().port = port;
    server->Record().timeout = 3000;
    presence_ = std::make_unique<TProgramPresence>("TZEL_RTW");
    return server;
  }

  std::filesystem::path runRoot_;

 private:
  std::unique_ptr<TWindowTarget> link_;
  std::unique_ptr<TProgramPresence> presence_;
};

class DevicePathTest : public commtest::CommConfigTest {
 protected:
  void SetUp() override {
    CommConfigTest::SetUp();
    path_.Start();
    runRoot_ = path_.runRoot_;
  }
  void TearDown() override {
    path_.Stop();
    CommConfigTest::TearDown();
  }
  TCommServer* Servers(int port) { return path_.Servers(NewRoot(kAppProfileType, "Env"), port); }

  ProgramPath path_;
  std::filesystem::path runRoot_;
};

}  // namespace devpathtest
