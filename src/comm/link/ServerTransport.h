// One channel of the program to the communication server: a transport of the
// library, its connection state turned into events, and received messages
// brought to the window's thread and returned to the library's pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "sys/WinTypes.h"
#include "transport/core/ServerRecord.h"

class IZelTransport;
class TDebugEventLogger;
class TServerTransportManager;
struct PoolMessage;

// The transport's connection states as the library reports them, plus 9 for
// an object that has no transport.
enum : std::int32_t {
  tcsIdle = 0,
  tcsError = 2,
  tcsWaiting = 4,
  tcsBusy = 6,
  tcsConnected = 7,
  tcsDenied = 8,
  tcsNoTransport = 9,
};

class TServerTransport {
 public:
  using TStateEvent = std::function<void(int clientIndex, std::int32_t state)>;
  using TClientEvent = std::function<void(int clientIndex)>;
  using TMessageEvent = std::function<void(int clientIndex, PoolMessage* message)>;

  enum : std::uint32_t { fReachedConnected = 0x2, fDisconnectAsked = 0x100, fConnectAsked = 0x200 };

  // Without a bound library, or with a full client table, the object has no
  // transport: a transport whose messages could not be routed back would keep
  // them out of the library's pool for good.
  TServerTransport(TServerTransportManager* owner, HWND window, const AnsiString& channelName);
  virtual ~TServerTransport();
  TServerTransport(const TServerTransport&) = delete;
  TServerTransport& operator=(const TServerTransport&) = delete;

  virtual void OnConnectionState(int clientIndex, std::int32_t state);
  // Handles one received message on the window's thread and returns it to the
  // pool unless a handler kept it (changed its state from 4).
  virtual std::int32_t HandleMessage(PoolMessage* message, bool& handled);
  virtual std::int32_t ReleaseMessage(PoolMessage* message);

  // The binding's library is going: the library's transport ends here (its
  // socket thread joined) and the object forgets it, its logger and the
  // manager, so that it can still be used and destroyed as an object without
  // a transport after both are gone.
  void Unbind();

  // Takes the object off the manager's table and waits for a dispatch of its
  // messages on another thread to end: one that owns it on a thread of its
  // own (a script's) calls this before it frees what the handlers reach.
  // Messages still posted for it go back to the pool.
  void StopDispatch();
  // Held for each dispatch of a posted message (DispatchTransportMessage). A
  // shared one, so that a handler that frees the object on its own thread
  // leaves the dispatch a lock to release.
  const std::shared_ptr<std::recursive_mutex>& DispatchLock() const { return m_dispatching; }

  std::int32_t Connect(const ServerRecord* server);
  std::int32_t Disconnect();
  std::int32_t GetConnectionState() const;
  void RegisterCallback(std::int32_t commandType, std::int32_t (*callback)(void*, PoolMessage*), void* context);
  std::int32_t ReleaseReply(PoolMessage* message);

  // The library's callback, on its socket thread.
  static std::int32_t TransportCallback(void* context, PoolMessage* message);

  int ClientIndex() const { return m_clientIndex; }
  // Unique for the program's life: the object a posted message was meant for
  // is told from a later one made at the same address with the same index.
  std::uint64_t Serial() const { return m_serial; }
  std::uint32_t Flags() const { return m_flags; }
  IZelTransport* Transport() const { return m_transport; }
  const ServerRecord& Server() const { return m_serverRecord; }
  // 38516 when the client table was full at construction, else 0.
  std::int32_t ConstructionError() const { return m_constructionError; }
  // How many reports of a state other than connected the transport has made,
  // counted on its socket thread as it makes them. The window's thread sees a
  // report only later, after whatever was done on the connection that
  // followed it; what was set up on the server since the last of them is
  // still there, whenever its report is handled.
  std::uint32_t LinkBreaks() const { return m_linkBreaks.load(); }
  // Why the library cut the last connection before it began (kHeldByAnotherUser
  // or kOwnerNotKnown), with the socket's owner or the errno; 0 when it did not.
  std::int32_t Refusal() const { return m_refusal; }
  // The connection state the last report the window's thread took gave; -1 before any.
  std::int32_t LastReportedState() const { return m_lastReported; }
  std::int32_t RefusalDetail() const { return m_refusalDetail; }

  TStateEvent OnStateChange;
  TClientEvent OnConnectionLost;
  TMessageEvent OnMessage;
  TClientEvent OnConnectionError;

 protected:
  int m_clientIndex = -1;
  TServerTransportManager* m_owner = nullptr;
  // Set by the owner's thread (a connect, a disconnect) while the window's
  // notes the reports in it: each change is one step, so that neither
  // thread's bit is lost to the other's.
  std::atomic<std::uint32_t> m_flags{0};
  HWND m_window = nullptr;
  IZelTransport* m_transport = nullptr;
  ServerRecord m_serverRecord{};
  TDebugEventLogger* m_logger = nullptr;
  std::int32_t m_constructionError = 0;
  std::atomic<std::uint32_t> m_linkBreaks{0};
  // Read by a script's thread while the window's thread takes the report.
  std::atomic<std::int32_t> m_refusal{0};
  std::atomic<std::int32_t> m_refusalDetail{0};
  std::atomic<std::int32_t> m_lastReported{-1};

 private:
  const std::uint64_t m_serial;
  const std::shared_ptr<std::recursive_mutex> m_dispatching = std::make_shared<std::recursive_mutex>();
};

// The receiving side of WM_TRANSPORT_MESSAGE: resolves the payload token and
// the client index and hands the message to its object. A token that does not
// name a transport message is ignored; a message whose object is gone goes
// back to the library's pool. True when an object handled it.
bool DispatchTransportMessage(WPARAM clientIndex, LPARAM token);
