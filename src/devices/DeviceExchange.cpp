#include "devices/DeviceExchange.h"

int IDeviceExchange::ReadRunInfoRecords(int, DeviceIdentRecord&, ModuleTableRecord&, StatusReply&) {
  return kMsgNoTransport;
}

int IDeviceExchange::ReadVirtualMemory(int, std::uint32_t, std::uint32_t, std::uint8_t*, std::uint32_t) {
  return kMsgNoTransport;
}

int IDeviceExchange::SetStepMode(int, bool) { return kMsgNoTransport; }

int IDeviceExchange::StepCycle(int) { return kMsgNoTransport; }

int IDeviceExchange::ReadDeviceInfo() { return kMsgNoTransport; }

TDeviceRunInfo* IDeviceExchange::GetTargetFirmware(int& error) {
  error = kMsgTargetFirmwareCancelled;
  return nullptr;
}

namespace {
IDeviceExchange g_noDevice;
IDeviceExchange* g_exchange = &g_noDevice;
}  // namespace

IDeviceExchange& DeviceExchange() { return *g_exchange; }

void SetDeviceExchange(IDeviceExchange* exchange) { g_exchange = exchange ? exchange : &g_noDevice; }
