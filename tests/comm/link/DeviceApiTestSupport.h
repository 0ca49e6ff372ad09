// A device API on the real transport library, connected to a server on this
// machine through a TCP driver with the given device addresses registered:
// what the end-to-end tests and benchmarks of the device pages start from.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "comm/config/CommRecords.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/link/DriverServices.h"
#include "comm/link/LinkTestSupport.h"

namespace link_test {

// Makes `services` and `api` and connects them; false at the first step that
// fails (the two are then made, but not usable).
// `protocol`: the driver's application protocol (dpModbusTcp for bare Modbus requests).
inline bool ConnectDeviceApi(BoundLibrary& lib, int port, const char* name, std::initializer_list<std::int32_t> devices,
                             std::unique_ptr<TDriverServices>& services, std::unique_ptr<TN7ApiModbus>& api,
                             std::uint8_t protocol = dpWlpQx) {
  services = std::make_unique<TDriverServices>(lib.Manager(), lib.Window(), name);
  api = std::make_unique<TN7ApiModbus>(services.get());
  TN7ApiModbus* a = api.get();
  services->OnMessage = [a](int index, PoolMessage* m) { a->Complete(index, m); };
  ServerRecord record = Loopback(port);
  if (services->Connect(&record) != 0) return false;
  TDriverServices* s = services.get();
  if (!Pump([s] { return s->GetConnectionState() == tcsConnected; })) return false;
  DriverRecord driver{};
  driver.driver_type = kDriverTypeEthernet;
  driver.driver_eth_subtype = kSubTypeTcp;
  driver.protocol_type = protocol;
  std::int32_t id = 0;
  if (services->CreateDriver(driver, id) != 0 || services->RegisterDriver(id, {}, {}) != 0) return false;
  for (std::int32_t device : devices)
    if (services->RegisterDevice(id, device) != 0) return false;
  api->driverId = id;
  return true;
}

}  // namespace link_test
