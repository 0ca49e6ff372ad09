// A running window's controller as the tests reach it: the environment's
// selected server pointed at an in-process communication server, and the
// application image a build would have written for the connected firmware.
#pragma once

#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/link/TransportPool.h"
#include "commserver/AppCodeFileSupport.h"
#include "commserver/CommServerTestSupport.h"
#include "core/InstalledPrograms.h"
#include "devices/AppCodeFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace mainwindowtest {

// The selected server at 127.0.0.1:`port` with device 255, as its rows are
// set once; whether there was a selected server.
inline bool PointSelectedServerAt(int port) {
  std::int32_t error = 0;
  TCommServer* server = GetTransportPool()->GetSelectedServer(error);
  auto* servers = server ? dynamic_cast<TCommServers*>(server->Parent) : nullptr;
  if (!servers) return false;
  server->Record().ipHost.Set("127.0.0.1");
  server->Record().port = port;
  servers->Block().device_com_id = 255;
  return true;
}

// The same for a server of this process: `presence` stands for the server
// program the environment looks for; it must live as long as the link.
inline bool PointSelectedServerAt(int port, std::unique_ptr<TProgramPresence>& presence) {
  if (!PointSelectedServerAt(port)) return false;
  presence = std::make_unique<TProgramPresence>("TZEL_RTW");
  return true;
}

// The code file of a small application for the connected device's firmware.
inline void WriteBuiltApplication() { commserver_test::WriteAppCodeFile(GetAppCodeFileName("")); }

}  // namespace mainwindowtest
