// The running program's link to a communication server of a test, made as
// a user makes it: the environment's selected server pointed at the test's
// port with the device at address 255, then Controller > Connect.
#pragma once

#include "MainWindowSupport.h"

#include <cstring>
#include <memory>

#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/link/TransportPool.h"
#include "core/InstalledPrograms.h"
#include "devices/DeviceRunInfo.h"

namespace mainwindowtest {

// `presence` stands for the server program the environment looks for; it
// must live as long as the link. Whether there was a selected server.
inline bool PointSelectedServerAt(int port, std::unique_ptr<TProgramPresence>& presence) {
  int error = 0;
  TCommServer* server = GetTransportPool()->GetSelectedServer(error);
  auto* servers = server ? dynamic_cast<TCommServers*>(server->Parent) : nullptr;
  if (!servers) return false;
  std::strcpy(server->Record().ipHost, "127.0.0.1");
  server->Record().port = port;
  servers->Block().device_com_id = 255;
  presence = std::make_unique<TProgramPresence>("TZEL_RTW");
  return true;
}

// Connect as the Controller menu queues it; whether the device's run
// information came.
inline bool ConnectToDevice() {
  GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaConnect"), "");
  int error = 0;
  return PumpUntil([&] { return GetDeviceRunInfo(error) != nullptr; }, 10000);
}

}  // namespace mainwindowtest
