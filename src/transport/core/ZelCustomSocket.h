// A thread that owns up to 50 TCP/UDP sockets and does all work on them: other
// threads post requests to its plug, and it reports what happens through the
// handlers given with the requests.
#pragma once

#include <cstdint>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "sys/Thread.h"
#include "sys/WinSock.h"
#include "transport/core/BoundMethod.h"

class TMessagesManager;
class TDebugEventLogger;
class TCriticalSection;
class TEvent;
class TZelCustomSocket;
struct MessagePlug;
struct PoolMessage;

// (kind, sender, param): param is a slot index, a packed error and index, or a
// pointer to a record valid during the call.
using SocketEventHandler = TBoundMethod<void(std::int32_t kind, TZelCustomSocket* sender, std::intptr_t param)>;
using SocketReceiveHandler = SocketEventHandler;
using SocketTimerHandler = TBoundMethod<void(std::int32_t tickCount)>;
using SocketOverflowHandler = TBoundMethod<void(std::int32_t slot, bool& flush)>;
using SocketMessageHandler = TBoundMethod<std::int32_t(PoolMessage* message)>;

// A handler that other threads may set while the socket thread calls it: the
// two words of a bound method are copied under a lock, so a call never gets the
// object of one handler with the function of another. A handler being called
// when it is replaced finishes its call.
template <class Sig>
class TGuardedHandler {
public:
  TGuardedHandler() = default;
  TGuardedHandler(const TGuardedHandler&) = delete;
  TGuardedHandler& operator=(const TGuardedHandler&) = delete;
  TGuardedHandler& operator=(const TBoundMethod<Sig>& handler) {
    std::lock_guard<std::mutex> g(m_lock);
    m_handler = handler;
    return *this;
  }
  TBoundMethod<Sig> Get() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_handler;
  }
  explicit operator bool() const { return static_cast<bool>(Get()); }

private:
  mutable std::mutex m_lock;
  TBoundMethod<Sig> m_handler;
};

namespace SocketKind {
enum : std::int32_t { Stream = 0, Datagram = 1, BroadcastDatagram = 2 };
}

// Handler kinds.
namespace SocketEvent {
enum : std::int32_t {
  Error = 0,
  Connected = 1,
  ConnectFailed = 2,
  PeerClosed = 3,
  Listening = 4,
  ListenFailed = 5,
  Accepted = 6,
  Closing = 7,
  Registered = 8,
  DataReceived = 9,
};
}

// Request message types.
namespace SocketRequest {
enum : std::int32_t {
  Abort = 101,
  Connect = 102,
  Close = 103,
  Attach = 104,
  Listen = 105,
  Purge = 106,
  Wake = 107,
  Stop = 108,
  Send = 109,
  QueryListen = 110,
  Nothing = 111,
  Resume = 112,
};
}

// Message ids of the socket threads.
namespace SocketResult {
enum : std::int32_t {
  SyncTimeout = 20002,
  GenericError = 20050,
  InvalidBase = 20051,
  CreateFailed = 20052,
  BaseEmpty = 20053,
  NoBase = 20054,
  ManageFailed = 20055,
  BufferFull = 20057,
  InvalidUrl = 20060,
  NetworkTimeout = 20062,
  Refused = 20063,
  NetworkNotFound = 20064,
  HostNotFound = 20065,
  HostDown = 20066,
  PortNotAvailable = 20067,
  AbortedLocally = 20068,
  ResetByPeer = 20069,
  ThreadStartFailed = 20100,
};
}

constexpr int MaxSocketSlots = 50;

struct SocketSlot {
  std::int32_t status;
  std::int32_t slotIndex;
  std::uint8_t blocked;
  SocketEventHandler eventHandler;
  SocketReceiveHandler receiveHandler;
  std::int32_t handle;  // 0 free, -1 reserved, else the socket
  WSAEVENT eventObject;
  std::int32_t kind;
  std::int32_t peerPort;      // host order
  std::uint32_t peerAddress;  // host order
  SOCKADDR_IN peerSocketAddress;
  SOCKADDR_IN localSocketAddress;
  TEvent* completionEvent;
  std::int32_t receiveCount, receiveBytes;
  std::int32_t sendCount, sendBytes;
  double creationTime;
};

struct SocketEventRecord {
  std::int32_t slot;
  std::int32_t applicationError;
  std::int32_t windowsError;
};

struct ReceiveRecord {
  std::int32_t slot;
  const std::uint8_t* buffer;
  std::int32_t count;
  // The sender of a datagram, so that a receiver can refuse strangers; null
  // on a stream, whose peer is fixed.
  const SOCKADDR_IN* from = nullptr;
};

struct AcceptRecord {
  std::int32_t socket;
  const SOCKADDR_IN* peerAddress;
  const SOCKADDR_IN* localAddress;
  std::uint8_t accepted;
};

struct ConnectPayload {
  SocketEventHandler eventHandler;
  SocketReceiveHandler receiveHandler;
  std::uint32_t address;
  std::uint16_t port;
  std::int32_t kind;
  std::int32_t slot;
};

struct AttachPayload {
  SocketEventHandler eventHandler;
  SocketReceiveHandler receiveHandler;
  std::int32_t handle;
  SOCKADDR_IN localAddress;
  SOCKADDR_IN peerAddress;
  std::int32_t slot;
};

struct ListenPayload {
  std::uint16_t port;
  SocketEventHandler eventHandler;
  SocketReceiveHandler receiveHandler;
  std::uint32_t bindAddress;  // host order; 0 listens on every interface
};

class TZelCustomSocket : public TThread {
public:
  TZelCustomSocket(TMessagesManager* manager, const AnsiString& plugName);
  ~TZelCustomSocket() override;

  // Both start the thread when it has not run yet: a socket thread runs from
  // its first use, once the whole object exists.
  std::int32_t StartResult() const {
    EnsureRunning();
    return m_startResult;
  }
  MessagePlug* Plug() const {
    EnsureRunning();
    return m_plug;
  }
  TMessagesManager* Manager() const { return m_manager; }
  bool Stopped() const { return m_stopped; }

  void SetTimer(std::int32_t periodMs);
  void SetTimerOnce(std::int32_t delayMs);
  void SetLogger(TDebugEventLogger* logger);
  void SetStopped(bool stop);
  std::int32_t GetSlotInfo(std::int32_t slot, SocketSlot& info);
  std::int32_t FindFreeSlot(std::int32_t& slot);
  std::int32_t FindSlotBySocket(std::int32_t handle);
  bool IsListeningOnPort(std::int32_t port);
  std::int32_t PostSend(PoolMessage* message);
  // Sends a pack (and its extended data) on a stream slot. On a slot with
  // nothing queued, cached or blocked it leaves at once from the calling
  // thread (packs that follow it closely are gathered for the socket thread);
  // otherwise it is queued at its priority, as PostSend does.
  std::int32_t SendPack(int priority, std::int32_t slot, const void* data, std::int32_t length,
                        const void* extendedData, std::int32_t extendedLength);
  std::int32_t WaitCount();
  // Waits for `event` (true once it is signalled, false after the time-out)
  // while reading the connected stream `slot` on the calling thread: the
  // answer a caller waits for then reaches it without a hand-over from the
  // socket thread. Whatever arrives meanwhile goes to the slot's receive
  // handler on the calling thread, in order with what the socket thread reads.
  // On the socket thread, or for a slot that is not a connected stream, it is
  // a plain wait for the event. A connection that ends during the wait ends
  // it too, with *ended set (when given): no answer can come any more.
  bool WaitReceiving(std::int32_t slot, TEvent& event, DWORD timeoutMs, bool* ended = nullptr);

  // Handlers the deriving classes set before they are needed.
  TGuardedHandler<void(std::int32_t)> TimerHandler;
  // Asked when a blocked stream's send finds the pool past OverflowThreshold
  // (percent in use): setting the flag drops the slot's backlog. Without it
  // the backlog is kept; new sends on that slot are refused meanwhile.
  SocketOverflowHandler OverflowHandler;
  SocketMessageHandler MessageHandler;
  std::int32_t OverflowThreshold = 90;

protected:
  void Execute() override;
  virtual void ReceiveDatagram(std::int32_t slot);
  // Request types outside 101..112: 0 handled, a MessageId on failure, -1 unknown.
  virtual std::int32_t ProcessMessage(PoolMessage* message);
  // Closes every socket and ends the thread; derived destructors call it first so
  // that the thread never runs into a half-destroyed object. Idempotent.
  void Shutdown();
  // After Shutdown: the thread did not end, and what its handlers use must stay.
  bool LeftRunning() const { return m_leftRunning; }

  // A request posted to the own plug and waited for on the completion event;
  // callers that wait are serialised. The answer, or null after the time-out.
  PoolMessage* WaitingRequest(std::int32_t type, std::int32_t argument, DWORD timeoutMs);
  void ReleaseAnswer(PoolMessage* message);
  // True in the socket thread's own handlers: a request it waits for there
  // could only be carried out after the wait ends.
  bool OnSocketThread() const;
  void FreeReservedSlot(std::int32_t slot);

  TEvent* m_completionEvent = nullptr;
  TCriticalSection* m_lock = nullptr;
  // Set from any thread, read by the socket thread.
  std::atomic<TDebugEventLogger*> m_logger{nullptr};

private:
  std::int32_t DispatchRequest(PoolMessage* message);
  void DrainRequests();
  bool Gatherable(const PoolMessage* message);
  void SendsDone(std::int32_t slot, int count);
  void SendRun(std::int32_t slot, PoolMessage** run, int count);
  // One gathered send of the messages' bytes; the bytes taken, with the error
  // that stopped it (0, WSAEWOULDBLOCK or another).
  std::size_t GatherSend(std::int32_t slot, PoolMessage** run, int count, int& error);
  static void DropSentBytes(PoolMessage* message, std::size_t sent);
  // False when the slot blocked again.
  bool ResendGathered(std::int32_t slot);
  std::int32_t HandleNetworkEvents(std::int32_t slot, SocketEventRecord& record);
  std::int32_t CreateSocket(SocketEventRecord& record, std::int32_t kind, std::int32_t slot, std::uint16_t localPort,
                            SocketReceiveHandler receiveHandler, SocketEventHandler eventHandler);
  std::int32_t OpenSocketSlot(SocketEventRecord& record, std::int32_t kind, std::uint16_t port,
                              SocketReceiveHandler receiveHandler, SocketEventHandler eventHandler);
  std::int32_t RegisterSocket(SocketEventRecord& record, SOCKET socket, std::int32_t slot, const SOCKADDR_IN& peer,
                              const SOCKADDR_IN& local, std::int32_t kind, SocketReceiveHandler receiveHandler,
                              SocketEventHandler eventHandler);
  std::int32_t CloseSlot(std::int32_t slot);
  std::int32_t ProcessClose(std::int32_t slot);
  std::int32_t SendOnSlot(std::int32_t slot, PoolMessage* message);
  // Reads what the slot holds on a waiting caller's thread; false when the
  // caller should stop watching the socket (closed, failed, or another one).
  bool ReadLent(std::int32_t slot, SOCKET handle, std::uint32_t generation);
  // A slot with waiting callers is left to them unless `evenIfWaited`.
  void ReadSlot(std::int32_t slot, SocketEventRecord& record, bool evenIfWaited = false);
  void ReclaimLentSlots();
  std::int32_t SendRaw(std::int32_t slot, const std::uint8_t* bytes, std::int32_t length, std::int32_t& sent);
  void CacheMessage(std::int32_t slot, PoolMessage* message, bool atFront);
  void FlushPending(std::int32_t slot);
  void ResumeSlot(std::int32_t slot);
  void SetBlocked(std::int32_t slot, std::uint8_t blocked);
  void SetStatus(std::int32_t slot, std::int32_t status);
  void FailureLog(std::int32_t result);
  void CloseAllSockets();
  void CloseWaitHandler(std::int32_t kind, TZelCustomSocket* sender, std::intptr_t param);
  // False when the socket could not take everything (the slot is then blocked),
  // or, asked whether something was sent, when nothing was.
  bool FlushOutput(std::int32_t slot, bool sentSomething = false);
  bool FlushMarkedOutputs();
  // Whether a send that would queue on the slot is refused (under the slot's output lock).
  bool RefusesBacklog(std::int32_t slot) const;
  void AllowDirectSends(std::int32_t slot, bool allow);
  bool HasCached(std::int32_t slot) const;
  // Starts the thread once and waits up to 200 ms for its start-up.
  void EnsureRunning() const;
  bool LogEnabled(std::int32_t category);
  void Report(const SocketEventHandler& handler, std::int32_t kind, std::intptr_t param);

  TMessagesManager* m_manager;
  MessagePlug* m_plug = nullptr;
  std::unique_ptr<std::uint8_t[]> m_receiveBuffer;
  struct SlotOutput;
  std::unique_ptr<SlotOutput[]> m_outputs;
  struct SlotInput;
  std::unique_ptr<SlotInput[]> m_inputs;
  std::uint64_t m_lentSlots = 0;  // slots whose reads the thread left to waiting callers
  // Slots whose output buffer or gathering mark the thread must look at.
  alignas(64) std::atomic<std::uint64_t> m_outputMarks{0};
  std::atomic<std::int32_t> m_startResult{0};
  std::atomic<bool> m_stopped{false};
  std::int32_t m_lastReportedError = 0;
  std::int32_t m_repeatCount = 0;
  std::atomic<HANDLE> m_timer{nullptr};
  std::int32_t m_timerPeriod = 0;
  std::int64_t m_dueTime = 0;
  std::deque<PoolMessage*> m_transmitCache;
  SocketSlot m_slots[MaxSocketSlots];
  SocketEventRecord m_record{};
  std::int32_t m_lastWindowsError = 0;
  HANDLE m_waitList[MaxSocketSlots + 2] = {};
  std::int32_t m_waitCount = 2;
  std::int32_t m_positionMap[MaxSocketSlots];
  std::int32_t m_tickCount = 0;
  // The address the next listening socket binds to (socket thread only).
  std::uint32_t m_bindAddress = 0;
  std::mutex m_requestLock;
  bool m_shutDown = false;
  // Shutdown waited its bound and the thread still ran.
  bool m_leftRunning = false;
  mutable std::once_flag m_startOnce;
  // Set once the start has run: every send asks, and std::call_once costs a
  // few thread-local stores per call even when it has nothing to do.
  mutable std::atomic<bool> m_started{false};
  std::atomic<bool> m_running{false};
};
