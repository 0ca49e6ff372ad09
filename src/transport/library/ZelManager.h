// The one object the transport library hands to the program: it holds the
// library's messages manager and logger and creates the transports.
#pragma once

#include <atomic>
#include <cstdint>

#include "transport/library/ZelInterfaces.h"

struct TTransportList;

class TZelManager final : public IZelTransportManager, public IZelWaitCut {
public:
  TZelManager();
  virtual ~TZelManager();

  I_Unknown* QueryInterface(const char* name) override;
  void AddRef() override;
  void Release() override;
  IZelTransport* CreateTransport(MessageCallback callback, void* data, const char* channelName) override;
  void FreeAllTransports() override;
  std::int32_t StartServerApp(const char* registryKey, const char* windowClass, const char* parameters,
                              std::int32_t waitMs) override;
  std::int32_t CloseServerApp(const char* windowClass) override;
  void AttachMessagesManager(TMessagesManager* manager) override;
  void CreateMessagesManager(std::int32_t priorities, std::int32_t messages, const char* poolName) override;
  void ReleaseMessage(PoolMessage* message) override;
  void SetLogger(TDebugEventLogger* logger) override;
  void OpenLog(const char* fileName, HWND window, std::int32_t append) override;
  void WriteLog(const char* text) override;
  void EnableLogEvent(std::uint32_t categories, bool enable) override;
  TDebugEventLogger* GetLogger() override;
  void CutWaits() override;

  std::int32_t RefCount() const { return m_refCount; }
  TMessagesManager* MessagesManagerInUse() const { return m_msgMan; }
  std::int32_t TransportCount();
  // Writes a failure line to the manager's logger, when it has one.
  void LogFailure(const char* text);

private:
  std::atomic<std::int32_t> m_refCount{0};
  bool m_loggerBorrowed = false;
  bool m_ownsMsgMan = false;
  TDebugEventLogger* m_logger = nullptr;
  TTransportList* m_transportList;
  TMessagesManager* m_msgMan = nullptr;
};

// Fills a Server record with the defaults of its server type: 0 for type 2,
// -1 (only the type stored) for any other.
std::int32_t SetServerDefaults(ServerRecord* server, std::int32_t serverType);

// The library's manager while it is loaded; forgotten when it is destroyed.
TZelManager* ZelManagerSingleton();
void SetZelManagerSingleton(TZelManager* manager);
// A failure line for the library's log (the singleton's logger), if any.
void ZelLibraryLog(const char* text);
