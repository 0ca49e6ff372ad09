// The running program's link to a communication server of a test, made as
// a user makes it: the environment's selected server pointed at the test's
// port with the device at address 255, then Controller > Connect.
#pragma once

#include "DeviceRunSupport.h"
#include "MainWindowSupport.h"

#include <cstring>
#include <memory>

#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/link/TransportPool.h"
#include "core/InstalledPrograms.h"
#include "devices/DeviceRunInfo.h"
#include "support/Waits.h"

namespace mainwindowtest {

// Connect as the Controller menu queues it; whether the device's run
// information came.
inline bool ConnectToDevice() {
  GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaConnect"), "");
  int error = 0;
  return PumpUntil([&] { return GetDeviceRunInfo(error) != nullptr; }, orvtest::kHangMs);
}

}  // namespace mainwindowtest
