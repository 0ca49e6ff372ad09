#include "transport/library/ZelManager.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "core/DebugEventLogger.h"
#include "core/InstalledPrograms.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/Registry.h"
#include "sys/Waits.h"
#include "sys/WinMessages.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "transport/library/ZelTransport.h"

namespace {
std::atomic<TZelManager*> g_manager{nullptr};

constexpr std::int32_t RemoteAppNotFound = 20031;
constexpr std::int32_t RemoteAppStartFailed = 20032;

AnsiString Text(const char* s) { return s ? AnsiString(s) : AnsiString(); }

// Two descriptors held back for the moment the open-files table is full:
// saying so takes some too (the log's line; a pipe, two, for the
// sanitizers' own checks), and the transport that failed leaves none behind
// when its first one failed.
std::mutex g_reserveLock;
int g_reserve[2] = {-1, -1};
void HoldReserve() {
  std::lock_guard<std::mutex> g(g_reserveLock);
  for (int& fd : g_reserve)
    if (fd < 0) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}
void ReleaseReserve() {
  std::lock_guard<std::mutex> g(g_reserveLock);
  for (int& fd : g_reserve)
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
}
}  // namespace

TZelManager* ZelManagerSingleton() { return g_manager.load(); }
void SetZelManagerSingleton(TZelManager* manager) { g_manager.store(manager); }

void ZelLibraryLog(const char* text) {
  if (TZelManager* m = g_manager.load()) m->LogFailure(text);
}

std::int32_t SetServerDefaults(ServerRecord* server, std::int32_t serverType) {
  return InitServerRecord(server, serverType);
}

TZelManager::TZelManager() : m_transportList(new TTransportList) { HoldReserve(); }

TZelManager::~TZelManager() {
  ReleaseReserve();
  TZelManager* self = this;
  // Whichever way the manager goes, the unload hook must not destroy it again.
  g_manager.compare_exchange_strong(self, nullptr);
  // A transport's socket thread waits on its plug in the messages pool and runs
  // the library's code: the transports still alive end here, their threads
  // joined, before the pool goes and before an unload takes the code away.
  FreeAllTransports();
  if (m_ownsMsgMan) FreeMessagesManager();
  delete m_transportList;
  if (m_logger && !m_loggerBorrowed) delete m_logger;
}

I_Unknown* TZelManager::QueryInterface(const char* name) {
  if (!name) return nullptr;
  if (std::strcmp(name, "IZelTransportManager") == 0 || std::strcmp(name, "I_Unknown") == 0) {
    AddRef();
    return static_cast<IZelTransportManager*>(this);
  }
  // A view of the manager, valid as long as the program holds the manager:
  // not counted, so that asking for it never ends the manager's life.
  if (std::strcmp(name, "IZelWaitCut") == 0) return static_cast<IZelWaitCut*>(this);
  return nullptr;
}

void TZelManager::AddRef() { ++m_refCount; }

void TZelManager::Release() {
  // Below zero is the program's release before unloading. The manager itself
  // stays (a C++ library may be kept loaded after its unload), but a messages
  // manager the program lent goes with the program's hold: a later load would
  // otherwise reach one that no longer exists.
  if (--m_refCount == 0) {
    delete this;
  } else if (m_refCount < 0 && !m_ownsMsgMan) {
    m_msgMan = nullptr;
  }
}

void TZelManager::LogFailure(const char* text) {
  if (m_logger) m_logger->LogText(text, lcErrors);
}

std::int32_t TZelManager::TransportCount() {
  std::lock_guard<std::mutex> g(m_transportList->lock);
  return static_cast<std::int32_t>(m_transportList->items.size());
}

IZelTransport* TZelManager::CreateTransport(MessageCallback callback, void* data, const char* channelName) {
  if (!m_msgMan) {
    LogFailure("ZelManager: CreateTransport without a messages manager");
    return nullptr;
  }
  try {
    TDebugEventLogger* logger = (m_logger && m_logger->m_notify_msg != 0) ? m_logger : nullptr;
    auto* transport = new TZelTransport(callback, data, m_msgMan, Text(channelName), m_transportList, logger);
    transport->AddRef();
    return transport;
  } catch (const std::system_error& e) {
    ReleaseReserve();
    // The caller is told why in errno, as by a C call: the log's own writes
    // must not change it.
    LogFailure((AnsiString("ZelManager: CreateTransport failed: ") + ExceptionText(e)).c_str());
    errno = e.code().category() == std::generic_category() || e.code().category() == std::system_category()
                ? e.code().value()
                : EIO;
  } catch (const std::exception& e) {
    ReleaseReserve();
    LogFailure((AnsiString("ZelManager: CreateTransport failed: ") + ExceptionText(e)).c_str());
    errno = EIO;
  } catch (...) {
    ReleaseReserve();
    LogFailure("ZelManager: CreateTransport failed");
    errno = EIO;
  }
  const int error = errno;
  HoldReserve();
  errno = error;
  return nullptr;
}

void TZelManager::CutWaits() {
  // Under the list's lock: a transport leaves the list before its bridge goes.
  std::lock_guard<std::mutex> g(m_transportList->lock);
  for (TZelTransport* transport : m_transportList->items) transport->CutWaits();
}

void TZelManager::FreeAllTransports() {
  for (;;) {
    TZelTransport* first = nullptr;
    {
      std::lock_guard<std::mutex> g(m_transportList->lock);
      if (m_transportList->items.empty()) return;
      first = m_transportList->items.front();
    }
    delete first;  // leaves the list in its destructor
  }
}

std::int32_t TZelManager::StartServerApp(const char* registryKey, const char* windowClass, const char* parameters,
                                         std::int32_t waitMs) {
  try {
    const AnsiString cls = Text(windowClass);
    if (IsProgramPresent(cls)) return 0;
    AnsiString path;
    {
      TRegistry reg(KEY_READ);
      reg.RootKey = HKEY_LOCAL_MACHINE;
      if (!reg.OpenKeyReadOnly(Text(registryKey))) return RemoteAppNotFound;
      try {
        path = reg.ReadString("Path");
      } catch (...) {
        reg.CloseKey();
        return RemoteAppNotFound;
      }
      reg.CloseKey();
    }
    if (!FileExists(path)) return RemoteAppNotFound;
    if (StartProgram(path, SplitParameters(Text(parameters)), true) != 0) return RemoteAppStartFailed;
    if (waitMs == 0) return 0;
    const std::uint64_t start = GetTickCount64();
    const std::uint64_t limit = waitMs > 0 ? static_cast<std::uint64_t>(waitMs) : 0;
    bool found = false;
    while (GetTickCount64() - start < limit) {
      if ((found = IsProgramPresent(cls))) break;
      ProcessMessages();
      // Wake for the thread's messages, else look again within 10 ms.
      const std::uint64_t left = limit - std::min(limit, GetTickCount64() - start);
      pollfd p{MessageQueueFd(), POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::min<std::uint64_t>(left, 10)));
    }
    return found ? 0 : RemoteAppNotFound;
  } catch (...) {
    LogFailure("ZelManager: StartServerApp failed");
    return RemoteAppNotFound;
  }
}

std::int32_t TZelManager::CloseServerApp(const char* windowClass) {
  try {
    RequestProgramClose(Text(windowClass));
  } catch (...) {
  }
  return 0;
}

void TZelManager::AttachMessagesManager(TMessagesManager* manager) {
  if (m_msgMan) {
    LogFailure("ZelManager: a messages manager is set already (m_msgMan == NULL)");
    return;
  }
  m_msgMan = manager;
}

void TZelManager::CreateMessagesManager(std::int32_t priorities, std::int32_t messages, const char* poolName) {
  if (m_msgMan) {
    LogFailure("ZelManager: a messages manager is set already (m_msgMan == NULL)");
    return;
  }
  try {
    TMessagesManager* mm = MessagesManager();
    if (mm->CreatePool(priorities, messages, CommandPackSize, Text(poolName)) != 0) {
      LogFailure("ZelManager: the messages pool cannot be created");
      FreeMessagesManager();
      return;
    }
    m_msgMan = mm;
    m_ownsMsgMan = true;
  } catch (...) {
    LogFailure("ZelManager: CreateMessagesManager failed");
  }
}

void TZelManager::ReleaseMessage(PoolMessage* message) {
  if (m_msgMan && message) m_msgMan->FreeMessage(message);
}

void TZelManager::SetLogger(TDebugEventLogger* logger) {
  if (m_logger) return;
  m_loggerBorrowed = true;
  m_logger = logger;
}

void TZelManager::OpenLog(const char* fileName, HWND window, std::int32_t append) {
  if (m_logger || m_loggerBorrowed) return;
  try {
    m_logger = new TDebugEventLogger();
    if (window) m_logger->SetNotifyWindow(window, WM_LOG_PENDING);
    if (fileName && *fileName) {
      m_logger->OpenFile(fileName, "Transport Layer DLL - Log File", append != 0);
      m_logger->SetFileOutput(true);
    } else {
      m_logger->CloseFile();
    }
  } catch (...) {
  }
}

void TZelManager::WriteLog(const char* text) {
  if (m_logger && text) m_logger->LogText(text, lcAll);
}

void TZelManager::EnableLogEvent(std::uint32_t categories, bool enable) {
  if (m_logger) m_logger->SetMaskBits(categories, enable);
}

TDebugEventLogger* TZelManager::GetLogger() { return m_logger; }
