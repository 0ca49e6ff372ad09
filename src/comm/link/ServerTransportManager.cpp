#include "comm/link/ServerTransportManager.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <mutex>
#include <vector>

#include "core/AppPaths.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "comm/link/ServerTransport.h"
#include "core/MessageTexts.h"
#include "transport/library/ZelInterfaces.h"

namespace {
constexpr std::int32_t kLibraryInvalid = 20151;
constexpr std::int32_t kLibraryIncompatible = 20152;
constexpr std::int32_t kLibraryNotAllowed = 38515;

TServerTransportManager* g_manager = nullptr;
IZelTransportManager* g_interface = nullptr;
// Held while the library's manager is asked to cut its waits, and while it
// is let go, so that a cut from another thread never meets a freed manager.
std::mutex g_interfaceLock;
// Read on the transports' socket threads as they post.
std::atomic<std::uint32_t> g_binding{0};

// The library's static objects go at the program's end, after every exit
// handler registered once it was loaded, and the manager it handed out goes
// with them. Registered at each load, this forgets the manager before that,
// once a cut under way on another thread is over: an ending signal during
// the end then cuts nothing.
void ForgetInterfaceAtExit() {
  std::lock_guard<std::mutex> g(g_interfaceLock);
  g_interface = nullptr;
}

std::string FoldedName(const std::string& name) {
  std::string folded = name;
  std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) { return std::tolower(c); });
  return folded;
}

std::string FileNameOf(const AnsiString& path) {
  const std::string p = path;
  const auto slash = p.find_last_of("/\\");
  return slash == std::string::npos ? p : p.substr(slash + 1);
}
}  // namespace

TServerTransportManager::TServerTransportManager() {
  m_allowed.insert(FoldedName(DefaultTransportLibrary));
  std::string text;
  ReadFileBytes(GetExeFolder() + TransportLibraryAllowFile, text, kSettingsFileLimit);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line.erase(std::remove_if(line.begin(), line.end(), [](unsigned char c) { return c == '\r'; }), line.end());
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    AllowLibraryName(line.substr(first, line.find_last_not_of(" \t") - first + 1));
  }
}

TServerTransportManager::~TServerTransportManager() {
  Unload();
  m_postMessageId = 0;
}

void TServerTransportManager::AllowLibraryName(const AnsiString& fileName) {
  // Only bare names: a listed name never reaches outside the program's folder.
  const std::string name = fileName;
  if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") return;
  m_allowed.insert(FoldedName(name));
}

bool TServerTransportManager::IsLibraryAllowed(const AnsiString& path) const {
  const std::string name = FileNameOf(path);
  if (name.empty() || name == "." || name == "..") return false;
  return m_allowed.count(FoldedName(name)) > 0;
}

std::int32_t TServerTransportManager::Load(const AnsiString& path, std::uint32_t postMessageId,
                                           std::int32_t* version) {
  if (version) *version = m_interfaceVersion;
  if (m_library) return 0;
  m_postMessageId = postMessageId;
  std::int32_t result = 0;
  std::int32_t callerVersion = m_interfaceVersion;
  std::error_code ec;
  if (!IsLibraryAllowed(path)) {
    SetMessageParam(0, path);
    result = kLibraryNotAllowed;
  } else if (!std::filesystem::exists(ToOsPath(LibraryFileName(path)), ec)) {
    // The name a server item stores is the Windows one; the user looks for
    // the file the loader wanted.
    SetMessageParam(0, LibraryFileName(path));
    result = TransportLibraryNotFound;
  } else if (!(m_library = LoadLibrary(std::string(path).c_str()))) {
    SetMessageParam(0, path);
    result = kLibraryInvalid;
  } else {
    auto create = reinterpret_cast<CreateInterfaceFunction>(GetProcAddress(m_library, "CreateInterface"));
    if (!create) {
      SetMessageParam(0, path);
      result = kLibraryIncompatible;
    } else {
      callerVersion = TransportInterfaceVersion;
      g_interface = create("IZelTransportManager", &callerVersion, &result);
      std::atexit(ForgetInterfaceAtExit);
    }
  }
  m_interfaceVersion = callerVersion;
  m_lastError = result;
  if (version) *version = callerVersion;
  return result;
}

void TServerTransportManager::Unload() {
  // Objects still bound (a page or a script that has not closed its link yet)
  // outlive the library and this manager: they let their transports go now,
  // while the library's code is there, and keep no pointer to either.
  std::vector<TServerTransport*> bound;
  {
    std::lock_guard<std::mutex> g(m_clientsLock);
    for (TServerTransport*& entry : m_clients) {
      if (entry) bound.push_back(entry);
      entry = nullptr;
    }
  }
  for (TServerTransport* client : bound) client->Unbind();
  if (IZelTransportManager* manager = g_interface) {
    {
      std::lock_guard<std::mutex> g(g_interfaceLock);
      g_interface = nullptr;
    }
    manager->Release();
    // Only now: the transports' last reports, made as they ended, were
    // posted from the pool that has just gone.
    g_binding.fetch_add(1);
  }
  if (m_library) {
    FreeLibrary(m_library);
    m_library = nullptr;
  }
}

TServerTransport* TServerTransportManager::GetClient(int index) const {
  if (index < 0 || index >= ServerTransportClientCount) return nullptr;
  std::lock_guard<std::mutex> g(m_clientsLock);
  return m_clients[index];
}

TServerTransport* TServerTransportManager::EntryOf(int index, std::uint64_t serial) const {
  if (index < 0 || index >= ServerTransportClientCount) return nullptr;
  TServerTransport* client = m_clients[index];
  return client && client->Serial() == serial ? client : nullptr;
}

std::shared_ptr<std::recursive_mutex> TServerTransportManager::DispatchLockOf(int index, std::uint64_t serial) const {
  std::lock_guard<std::mutex> g(m_clientsLock);
  const TServerTransport* client = EntryOf(index, serial);
  return client ? client->DispatchLock() : nullptr;
}

TServerTransport* TServerTransportManager::ClientOf(int index, std::uint64_t serial) const {
  std::lock_guard<std::mutex> g(m_clientsLock);
  return EntryOf(index, serial);
}

int TServerTransportManager::AddClient(TServerTransport* client) {
  std::lock_guard<std::mutex> g(m_clientsLock);
  for (int i = 0; i < ServerTransportClientCount; ++i)
    if (!m_clients[i]) {
      m_clients[i] = client;
      return i;
    }
  return -1;
}

void TServerTransportManager::RemoveClient(TServerTransport* client) {
  std::lock_guard<std::mutex> g(m_clientsLock);
  for (auto& entry : m_clients)
    if (entry == client) {
      entry = nullptr;
      return;
    }
}

TServerTransportManager* GetServerTransportManager() {
  if (!g_manager) g_manager = new TServerTransportManager;
  return g_manager;
}

void FreeServerTransportManager() {
  delete g_manager;
  g_manager = nullptr;
}

IZelTransportManager* GetTransportManagerInterface() { return g_interface; }

void CutTransportWaits() {
  std::lock_guard<std::mutex> g(g_interfaceLock);
  if (!g_interface) return;
  I_Unknown* found = g_interface->QueryInterface("IZelWaitCut");
  if (!found) return;
  static_cast<IZelWaitCut*>(found)->CutWaits();
}

std::uint32_t TransportBinding() { return g_binding.load(); }
