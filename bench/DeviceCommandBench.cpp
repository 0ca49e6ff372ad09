// The controller commands on the program's own connection path against the
// communication server in-process, each beside a raw 248-byte device read
// on the same path in the same run: every command, like the raw read, opens
// its connection, connects the device, exchanges and closes again, so the
// ratio (raw time over command time, 1.0 = no cost of its own) shows what
// the command's confirmation, bracket and report add.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "../tests/commserver/CommServerTestSupport.h"
#include "TransportRatios.h"
#include "commands/CommandClasses.h"
#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/device/DeviceAccessInstall.h"
#include "comm/link/LinkWindow.h"
#include "comm/link/ServerTransport.h"
#include "comm/link/ServerTransportManager.h"
#include "comm/link/TransportPool.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppActions.h"
#include "core/AppCommandTable.h"
#include "core/InstalledPrograms.h"
#include "core/ProjectFileManager.h"
#include "core/MessageTexts.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceLibrary.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "project/AppProfile.h"
#include "sys/Messages.h"
#include "sys/Encoding.h"
#include "sys/WinMessages.h"
#include "transport/library/ZelInterfaces.h"

namespace {

constexpr int kAddress = 255;
// The device's mailboxes: the one virtual area that holds 248 bytes in a row.
constexpr std::uint32_t kMailboxArea = 0x8B00;

struct YesServices : IAppItemServices {
  int ShowMessageById(int) override { return 0; }
  void ReportMessage(int, int) override {}
};

// The environment's servers pointed at the in-process server, the library
// bound and the device access behind the hooks, as the program sets them up.
struct Link {
  Link() {
    RegisterItemTypes();
    TCustomXItem* profile = CreateXItem(kAppProfileType, "Env", 0);
    LoadedItems().Add(profile->Id);
    CreateEnvCommServers(profile);
    auto* servers = dynamic_cast<TCommServers*>(profile->FindDescendantOfType(974));
    TCommServer* server = servers ? servers->SelectedServer() : nullptr;
    if (!server || !commServer.Opened()) return;
    server->Record().ipHost.Set("127.0.0.1");
    server->Record().port = commServer.Port();
    server->Record().timeout = 3000;
    std::int32_t version = 0;
    const AnsiString library =
        FromOsPath(std::filesystem::path(ORV_TRANSPORT_LIBRARY).parent_path().string()) + "/" + DefaultTransportLibrary;
    // The device library, as the program has it: the commands name the
    // device by it before they do their work.
    for (const char* file : {"Orvanta.fil", "Orvanta.wul"}) {
      const AnsiString path = FromOsPath(std::string(ORV_DEVICE_FILES_DIR) + "/" + file);
      if (GetProjectFileManager()->AddItemFile(path, false, -1) != 0) return;
    }
    InstallDeviceLibraryLookup();
    // An application on the device, so that a start has one to start.
    {
      commserver_test::DeviceClient client(commServer.Port());
      if (!client.Ok()) return;
      client.Register(kAddress);
      if (!commserver_test::WriteFlash(commserver_test::MakeAppImage(512), commserver_test::kAppImageAt,
                                       [&](const std::vector<std::uint8_t>& c) { return client.Command(kAddress, c); }))
        return;
    }
    if (GetServerTransportManager()->Load(library, WM_TRANSPORT_MESSAGE, &version) != 0) return;
    GetTransportManagerInterface()->CreateMessagesManager(6, 2000, "ZelTransport_Pool");
    SetLinkWindow(window.Handle());
    InstallDeviceAccess();
    GetTransportPool();
    RegisterAppCommandClasses();
    SetAppItemServices(&services);
    ok = true;
  }

  commserver_test::ServerThread commServer;
  TProgramPresence presence{"TZEL_RTW"};
  TWindowTarget window{[](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_TRANSPORT_MESSAGE) DispatchTransportMessage(w, l);
    return 0;
  }};
  YesServices services;
  bool ok = false;
};

Link& TheLink() {
  static Link* link = new Link;
  return *link;
}

// A run that fails leaves no figure to print: that is said on stderr with
// the reason, and the program ends with a failure instead of a shorter
// report. Nothing is timed that did not succeed.
bool g_failed = false;

void Failed(benchmark::State& state, const std::string& what, int result) {
  g_failed = true;
  const std::string reason = what + ": " + std::to_string(result) + " " + GetMessageText(result, 1);
  std::fprintf(stderr, "%s\n", reason.c_str());
  state.SkipWithError(reason.c_str());
}

void PeerFailed(benchmark::State& state, const char* what, int result) { Failed(state, std::string("the peer failed, ") + what, result); }

void RunCommand(benchmark::State& state, const char* name) {
  if (!TheLink().ok) return Failed(state, "no link to the server", -1);
  const int id = FindAppCommandId(name);
  for (auto _ : state) {
    std::unique_ptr<ICommand> command(GetAppActions()->CreateCommand(id, ""));
    if (const int r = command->Execute(); r != 0) return Failed(state, std::string(name) + " failed", r);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Connect(benchmark::State& state) { RunCommand(state, "MaConnect"); }
void BM_ActiveCtrl(benchmark::State& state) { RunCommand(state, "MaActiveCtrl"); }

void BM_RawRead248(benchmark::State& state) {
  if (!TheLink().ok) return PeerFailed(state, "no link to the server", -1);
  // As the program reads only from a device its connect found online, the
  // peer waits for the device the same way before it times anything.
  {
    std::unique_ptr<ICommand> connect(GetAppActions()->CreateCommand(FindAppCommandId("MaConnect"), ""));
    if (const int r = connect->Execute(); r != 0) return PeerFailed(state, "the device did not come online", r);
  }
  std::uint8_t buffer[248];
  for (auto _ : state)
    if (const int r = DeviceExchange().ReadVirtualMemory(kAddress, kMailboxArea, 0, buffer, sizeof buffer); r != 0)
      return PeerFailed(state, "a raw 248-byte read failed", r);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Connect)->Apply(transport_bench::Timing);
BENCHMARK(BM_ActiveCtrl)->Apply(transport_bench::Timing);
BENCHMARK(BM_RawRead248)->Apply(transport_bench::Timing);

}  // namespace

int main(int argc, char** argv) {
  if (!bench_report::Initialize(&argc, argv)) return 1;
  transport_bench::RatioReporter reporter({
      {"MaConnect", "BM_Connect", "BM_RawRead248", "raw 248-byte reads", 0},
      {"MaActiveCtrl", "BM_ActiveCtrl", "BM_RawRead248", "raw 248-byte reads", 0},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return g_failed ? 1 : reporter.ExitCode();
}
