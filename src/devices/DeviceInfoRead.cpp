#include "core/AppSupport.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceRunInfo.h"

// The address is checked here, before any connection is opened, so that an
// invalid one costs the user one box and the server nothing.
int TAppSupport::ReadDeviceInfo() {
  if (GetDeviceCommAddress(true) == -1) return kMsgInvalidCommAddress;
  return DeviceExchange().ReadDeviceInfo();
}
