/*
 * Opens a service from the communication manager, connects it and takes its Modbus API. A failed
 * step gives back what was opened, and the destructor undoes a successful connection in reverse
 * order.
 */
#include "panels/monitor/ui/SetupDeviceLink.h"

#include "comm/device/N7ApiModbus.h"
#include "comm/link/CommResourceManager.h"
#include "comm/link/RtwServices.h"

namespace {

TSetupLinkHook& Hook() {
  static TSetupLinkHook hook;
  return hook;
}
int openCount = 0;

}  // namespace

void SetSetupLinkHook(TSetupLinkHook hook) { Hook() = std::move(hook); }
int SetupLinkOpenCount() { return openCount; }

TSetupDeviceLink::TSetupDeviceLink(std::int32_t address) : FAddress(address) {
  if (address < 1) return;
  // Counts attempts, so a connection that fails later and one served by the hook are both
  // included.
  ++openCount;
  if (Hook()) {
    FApi = Hook()(address);
    return;
  }
  TCommResourceManager* manager = GetCommResourceManager();
  if (manager->Open(FServices, nullptr) != 0 || !FServices) {
    FServices = nullptr;
    return;
  }
  if (manager->Connect(FServices, address) != 0) {
    manager->Close(FServices);
    FServices = nullptr;
    return;
  }
  FApi = dynamic_cast<TN7ApiModbus*>(FServices->Api());
  if (FApi) FApi->FunctionCode = manager->N4RMode ? 105 : 28;
}

TSetupDeviceLink::~TSetupDeviceLink() {
  // Null after a failed open or connect and also when the hook supplied the API, which is
  // therefore left untouched.
  if (!FServices) return;
  if (FApi) FApi->FunctionCode = 28;
  TCommResourceManager* manager = GetCommResourceManager();
  manager->Disconnect(FServices);
  manager->Close(FServices);
}
