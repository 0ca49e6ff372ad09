// The library's entry: the manager lives from the library's load to its
// unload, and CreateInterface hands it out after checking name and version.
#include <cstring>

#include "core/DebugEventLogger.h"
#include "sys/FileUtils.h"
#include "transport/library/ZelManager.h"

namespace {
constexpr std::int32_t InterfaceOlder = 20160;
constexpr std::int32_t InterfaceNewer = 20161;
constexpr std::int32_t InterfaceNotFound = 20162;

void LoadHook() {
  TZelManager* manager = nullptr;
  try {
    manager = new TZelManager();
  } catch (...) {
    return;
  }
  SetZelManagerSingleton(manager);
  try {
    const AnsiString logPath = ExtractFilePath(ProgramPath()) + "ZelTransport.log";
    // The library keeps a log only where someone has asked for one by creating the file.
    if (!FileExists(logPath)) return;
    manager->OpenLog(logPath.c_str(), nullptr, 1);
    TDebugEventLogger* logger = manager->GetLogger();
    if (!logger) return;
    logger->SetFileOutput(true);
    logger->ClearMask();
    for (DWORD bit : {0x0001u, 0x0002u, 0x0004u, 0x0040u, 0x0010u, 0x0008u, 0x0020u, 0x0080u, 0x0100u, 0x0200u,
                      0x0400u, 0x0800u, 0x1000u, 0x2000u, 0x4000u, 0x8000u})
      logger->SetMaskBits(bit, true);
    logger->LogText("ZelTransport Dll started...", 0x0001);
  } catch (...) {
  }
}

void UnloadHook() {
  // A manager already destroyed by its last Release has forgotten itself.
  if (TZelManager* manager = ZelManagerSingleton()) delete manager;
}

struct LibraryLifetime {
  LibraryLifetime() { LoadHook(); }
  ~LibraryLifetime() { UnloadHook(); }
};
LibraryLifetime g_lifetime;
}  // namespace

extern "C" __attribute__((visibility("default"))) IZelTransportManager* CreateInterface(const char* name,
                                                                                      std::int32_t* version,
                                                                                      std::int32_t* error) {
  std::int32_t dummyVersion = 0, dummyError = 0;
  if (!version) version = &dummyVersion;
  if (!error) error = &dummyError;
  const std::int32_t major = *version / 1000;
  *error = InterfaceNotFound;
  if (!name || std::strcmp(name, "IZelTransportManager") != 0) return nullptr;
  *version = ZelInterfaceVersion;
  if (major > 1) {
    *error = InterfaceOlder;
    return nullptr;
  }
  if (major < 1) {
    *error = InterfaceNewer;
    return nullptr;
  }
  *error = 0;
  return ZelManagerSingleton();
}
