#include "comm/device/VarsMonitor.h"

namespace {
TVarsMonitor* g_varsMonitor = nullptr;
}

TVarsMonitor::TVarsMonitor() = default;
TVarsMonitor::~TVarsMonitor() = default;

void TVarsMonitor::SetClientAddress(std::int32_t clientId, std::int32_t address) {
  if (TDMIClientData* client = FindClient(clientId)) client->SetDeviceAddress(address);
}

TVarsMonitor* GetVarsMonitor() {
  if (!g_varsMonitor) g_varsMonitor = new TVarsMonitor();
  return g_varsMonitor;
}

TVarsMonitor* ExistingVarsMonitor() { return g_varsMonitor; }

void FreeVarsMonitor() {
  delete g_varsMonitor;
  g_varsMonitor = nullptr;
}
