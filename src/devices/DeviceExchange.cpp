#include "devices/DeviceExchange.h"

#include "core/AppSupport.h"
#include "devices/DeviceRunInfo.h"

int IDeviceExchange::ReadRunInfoRecords(int, DeviceIdentRecord&, ModuleTableRecord&, StatusReply&) {
  return kMsgNoTransport;
}

int IDeviceExchange::ReadVirtualMemory(int, std::uint32_t, std::uint32_t, std::uint8_t*, std::uint32_t) {
  return kMsgNoTransport;
}

int IDeviceExchange::SetStepMode(int, bool) { return kMsgNoTransport; }

int IDeviceExchange::StepCycle(int) { return kMsgNoTransport; }

int IDeviceExchange::ReadSetupBase(int, std::uint8_t*, bool) { return kMsgNoTransport; }

int IDeviceExchange::WriteSetupBase(int, const std::uint8_t*) { return kMsgNoTransport; }

int IDeviceExchange::ReadDeviceInfo() { return kMsgNoTransport; }

// The application support makes a new item at every call; the last one is
// kept here so that callers of the exchange borrow it as they borrow a
// connected device's.
TDeviceRunInfo* IDeviceExchange::GetTargetFirmware(int& error) {
  // Not freed at exit: the item must not outlive the item framework's statics.
  static TDeviceRunInfo* last = nullptr;
  delete last;
  last = GetAppSupport()->GetTargetFirmware(error);
  return last;
}

namespace {
IDeviceExchange g_noDevice;
IDeviceExchange* g_exchange = &g_noDevice;
}  // namespace

IDeviceExchange& DeviceExchange() { return *g_exchange; }

void SetDeviceExchange(IDeviceExchange* exchange) { g_exchange = exchange ? exchange : &g_noDevice; }
