// A small host program for the transport library's tests: it loads the
// library as the program does, or plays a server program that holds its
// presence until it is asked to close.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/DebugEventLogger.h"
#include "core/InstalledPrograms.h"
#include "sys/Encoding.h"
#include "sys/Library.h"
#include "transport/library/ZelInterfaces.h"

namespace {
int LoadMode(const char* library) {
  // Named by the OS, loaded by the program's text of the name, as the
  // program loads it.
  HMODULE module = LoadLibrary(FromOsPath(library).c_str());
  if (!module) {
    std::printf("load failed: %s\n", LibraryLoadError().c_str());
    return 2;
  }
  auto create = reinterpret_cast<CreateInterfaceFunction>(GetProcAddress(module, "CreateInterface"));
  std::int32_t version = ZelInterfaceVersion, error = -1;
  IZelTransportManager* manager = create ? create("IZelTransportManager", &version, &error) : nullptr;
  TDebugEventLogger* logger = manager ? manager->GetLogger() : nullptr;
  std::printf("manager=%d logger=%d c8000=%d c10000=%d\n", manager != nullptr, logger != nullptr,
              logger ? logger->IsEnabled(0x8000) : 0, logger ? logger->IsEnabled(0x10000) : 0);
  if (manager) manager->Release();
  FreeLibrary(module);
  return 0;
}

volatile std::sig_atomic_t g_closeRequested = 0;
void OnTerm(int) { g_closeRequested = 1; }

// Holds the presence of `windowClass` after `delayMs` (never for a negative
// delay) until SIGTERM, and ends on its own after `lifetimeMs` so no test
// leaves it behind.
int PresenceMode(const char* windowClass, int delayMs, int lifetimeMs) {
  std::signal(SIGTERM, OnTerm);
  TProgramPresence* presence = nullptr;
  for (int waited = 0; waited < lifetimeMs && !g_closeRequested; waited += 10) {
    if (!presence && delayMs >= 0 && waited >= delayMs) presence = new TProgramPresence(windowClass);
    usleep(10000);
  }
  delete presence;
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "load") == 0) return LoadMode(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "presence") == 0)
    return PresenceMode(argv[2], std::atoi(argv[3]), argc >= 5 ? std::atoi(argv[4]) : 30000);
  std::fprintf(stderr, "usage: %s load <library> | presence <class> <delay ms> [lifetime ms]\n", argv[0]);
  return 1;
}
