#include "transport/library/ZelTransport.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "sys/Encoding.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "transport/library/RegCallbacks.h"
#include "transport/library/ZelClientCallbackBridge.h"
#include "transport/library/ZelManager.h"

namespace {
std::atomic<std::int32_t> g_instanceCounter{0};
std::mutex g_receiverIdLock;
std::int32_t g_receiverIdCounter = 0;

constexpr std::int32_t ReceiverIdLimit = 60000;
constexpr std::int32_t ConnectTimeoutMs = 8000;
constexpr std::int32_t SweepPeriodMs = 2000;
constexpr std::int32_t SyncTimeout = 20002;
constexpr std::int32_t AlreadyConnected = 20170;
constexpr std::int32_t StatusError = 2;
constexpr std::int32_t StatusWaiting = 4;
constexpr std::int32_t StatusConnected = 7;
constexpr std::int32_t StatusDenied = 8;

TCommandPack& PackOf(PoolMessage* m) { return *AsCommandPack(m->Payload()); }

// No operation lets an exception reach the program.
void LogException(const char* where) {
  try {
    throw;
  } catch (const std::exception& e) {
    ZelLibraryLog((AnsiString("ZelTransport: ") + where + ": " + ExceptionText(e)).c_str());
  } catch (...) {
    ZelLibraryLog((AnsiString("ZelTransport: ") + where + " failed").c_str());
  }
}
}  // namespace

#define ZEL_GUARDED(where, fallback, ...) \
  try {                                   \
    __VA_ARGS__                           \
  } catch (...) {                         \
    LogException(where);                  \
    return fallback;                      \
  }

void TZelTransport::SetReceiverIdCounterForTest(std::int32_t value) {
  std::lock_guard<std::mutex> g(g_receiverIdLock);
  g_receiverIdCounter = value;
}

TZelTransport::TZelTransport(MessageCallback hostCallback, void* hostData, TMessagesManager* manager,
                             const AnsiString& channelName, TTransportList* list, TDebugEventLogger* logger)
    : m_instanceNumber(g_instanceCounter.fetch_add(1)), m_msgMan(manager), m_hostCallback(hostCallback),
      m_hostData(hostData) {
  if (!manager) throw std::invalid_argument("msgMan");
  std::memset(&m_serverRecord, 0, sizeof m_serverRecord);
  try {
    m_codeCallbacks = new TCustomRegCallback();
    m_builtinCallbacks = new TCustomRegCallbackList();
    m_syncTransactions = new TCustomRegCallbackTransactionId();
    m_asyncTransactions = new TCustomRegCallbackTransactionId();
    m_receiverTransactions = new TCustomRegMsgPlug();
    m_builtinCallbacks->Register(sctServerStateReport, 0, &TZelTransport::OnServerStateReport, this);
    m_builtinCallbacks->Register(sctConnectionStateReport, 0, &TZelTransport::OnConnectionStateReport, this);
    m_builtinCallbacks->Register(sctBlockTransferProgressReport, 0, &TZelTransport::OnProgressReport, this);
    SetServerDefaults(&m_serverRecord, 2);
    m_bridge = new TZelClientCallbackBridge(m_serverRecord, &TZelTransport::DispatchThunk, this, manager,
                                            channelName, logger);
    m_bridge->TimerHandler = SocketTimerHandler::Bind<&TZelTransport::OnTimerTick>(this);
    m_plug = manager->AddPlug(false, "ZelTransport");
  } catch (...) {
    delete m_bridge;
    delete m_codeCallbacks;
    delete m_builtinCallbacks;
    delete m_asyncTransactions;
    delete m_syncTransactions;
    delete m_receiverTransactions;
    throw;
  }
  if (list) {
    std::lock_guard<std::mutex> g(list->lock);
    list->items.push_back(this);
    m_transportList = list;
  }
}

TZelTransport::~TZelTransport() {
  try {
    Disconnect();
  } catch (...) {
  }
  m_destroying = true;
  if (TTransportList* list = m_transportList.load()) {
    std::lock_guard<std::mutex> g(list->lock);
    auto it = std::find(list->items.begin(), list->items.end(), this);
    if (it != list->items.end()) list->items.erase(it);
  }
  // The socket thread ends here: no handler runs on the tables after this.
  delete m_bridge;
  m_bridge = nullptr;
  delete m_codeCallbacks;
  delete m_builtinCallbacks;
  delete m_asyncTransactions;
  delete m_syncTransactions;
  delete m_receiverTransactions;
  if (m_plug) m_msgMan->RemovePlug(m_plug);
}

I_Unknown* TZelTransport::QueryInterface(const char* name) {
  if (!name) return nullptr;
  if (std::strcmp(name, "IZelTransport") == 0 || std::strcmp(name, "I_Unknown") == 0) {
    AddRef();
    return this;
  }
  return nullptr;
}

void TZelTransport::AddRef() { ++m_refCount; }

void TZelTransport::Release() {
  if (--m_refCount == 0) delete this;
}

void TZelTransport::GetCounters(std::int32_t, std::int32_t* a, std::int32_t* b, std::int32_t* c) {
  if (a) *a = 0;
  if (b) *b = 0;
  if (c) *c = 0;
}

std::int32_t TZelTransport::SendToSocket(PoolMessage* message) {
  if (message) message->type = 111;
  return m_bridge->SendToSocket(message);
}

std::int32_t TZelTransport::ReleaseSocketMessage(PoolMessage* message) {
  return m_bridge->ReleaseSocketMessage(message);
}

PoolMessage* TZelTransport::NewSocketMessage(std::int32_t commandType, std::int32_t priority) {
  ZEL_GUARDED("NewSocketMessage", nullptr, return m_bridge->NewSocketMessage(commandType, priority);)
}

std::int32_t TZelTransport::SendMessage(PoolMessage* message) { return TMessagesManager::SendMessage(m_plug, message); }

PoolMessage* TZelTransport::ReceiveMessage() { return TMessagesManager::ReceiveMessage(m_plug); }

std::int32_t TZelTransport::ReleaseMessage(PoolMessage* message) {
  return TMessagesManager::ReleaseMessage(m_plug, message);
}

std::int32_t TZelTransport::FreeExtendedData(PoolMessage* message) {
  if (message && message->extendedData) {
    delete[] message->extendedData;
    message->extendedData = nullptr;
    message->extendedLength = 0;
  }
  return 0;
}

std::int32_t TZelTransport::Connect(const ServerRecord* server) {
  if (!server) return InvalidParameters;
  const std::int32_t reported = GetConnectionState();
  if (reported == StatusConnected || reported == StatusWaiting) return AlreadyConnected;
  ZEL_GUARDED("Connect", -1, {
    std::memcpy(&m_serverRecord, server, sizeof m_serverRecord);
    m_state = TransportState::Idle;
    // A reconnection without Disconnect is supervised like the first one.
    m_timerMode = TimerConnectTimeout;
    m_bridge->SetTimer(0);
    return m_bridge->Connect(m_serverRecord);
  })
}

std::int32_t TZelTransport::Disconnect() {
  std::int32_t result = 0;
  if (m_state != TransportState::Idle) result = m_bridge->Disconnect();
  m_timerMode = TimerConnectTimeout;
  m_bridge->SetTimer(0);
  m_state = TransportState::Idle;
  return result;
}

std::int32_t TZelTransport::GetConnectionState() {
  const std::int32_t state = m_state.load();
  switch (state) {
    case TransportState::AwaitingServer:
      return StatusWaiting;
    case TransportState::Failed:
      return StatusError;
    case TransportState::Held:
      return StatusDenied;
    default: {
      // A socket just connected is not a link yet: its report, which the
      // socket thread is still to make, turns it into a wait for the
      // server's answer. Told as connected meanwhile, a caller did its work
      // (a driver registered) ahead of a report that then undid it.
      const std::int32_t socket = m_bridge->GetSocketStatus();
      if (socket == StatusConnected && state == TransportState::Idle) return StatusWaiting;
      return socket;
    }
  }
}

void TZelTransport::OnStateEvent(std::int32_t event) {
  std::int32_t expected = event == 8 ? TransportState::Ready : TransportState::Held;
  if (event == 8)
    m_state.compare_exchange_strong(expected, TransportState::Held);
  else if (event == 7)
    m_state.compare_exchange_strong(expected, TransportState::Ready);
}

void TZelTransport::DetachExtendedData(PoolMessage* message) {
  message->extendedData = nullptr;
  message->extendedLength = 0;
  PackOf(message).extendedLength = 0;
}

void TZelTransport::CutWaits() {
  if (m_bridge) m_bridge->CutSyncWaits();
}

std::int32_t TZelTransport::SyncRequest(PoolMessage* message, PoolMessage** answer) {
  if (!message) return MessageResult::MessageMissing;
  if (!answer) return InvalidParameters;
  ZEL_GUARDED("SyncRequest", -1, {
    const std::int32_t tid = PackOf(message).transactionId;
    m_syncTransactions->Register(tid, 0, &TZelTransport::OnSyncAnswer, this);
    const std::int32_t rc = m_bridge->SyncSend(&PackOf(message), message->extendedData, 0, answer);
    DetachExtendedData(message);
    m_syncTransactions->Remove(tid);
    return rc;
  })
}

std::int32_t TZelTransport::AsyncRequest(PoolMessage* message, MessageCallback callback, void* context,
                                         std::int32_t timeoutMs) {
  if (!message) return MessageResult::MessageMissing;
  ZEL_GUARDED("AsyncRequest", -1, {
    TCommandPack& pack = PackOf(message);
    // The list guards itself. The transport lock pairs a reply's delivery
    // with its removal against the sweep; taking it here as well would make
    // a caller that sends from a reply's completion wait for the socket
    // thread to finish handing over that very reply.
    if (callback) {
      m_asyncTransactions->RegisterRequest(pack.transactionId, timeoutMs ? timeoutMs : m_defaultTimeout.load(),
                                           callback, context, pack.commandType);
    }
    const std::int32_t rc = m_bridge->AsyncSend(&pack, message->extendedData);
    DetachExtendedData(message);
    return rc;
  })
}

std::int32_t TZelTransport::RequestForReceiver(PoolMessage* message, std::int32_t receiverId, std::int32_t timeoutMs) {
  if (!message) return MessageResult::MessageMissing;
  ZEL_GUARDED("RequestForReceiver", -1, {
    TCommandPack& pack = PackOf(message);
    if (receiverId != 0)
      m_receiverTransactions->Register(pack.transactionId, receiverId, message->type,
                                       timeoutMs ? timeoutMs : m_defaultTimeout.load(), pack.commandType);
    const std::int32_t rc = m_bridge->AsyncSend(&pack, message->extendedData);
    DetachExtendedData(message);
    return rc;
  })
}

std::int32_t TZelTransport::SetDefaultTimeout(std::int32_t timeoutMs) {
  m_defaultTimeout = timeoutMs;
  return 0;
}

std::int32_t TZelTransport::RegisterCallback(std::int32_t commandType, MessageCallback callback, void* context) {
  ZEL_GUARDED("RegisterCallback", -1, return m_codeCallbacks->Register(commandType, 0, callback, context);)
}

std::int32_t TZelTransport::UnregisterCallback(std::int32_t commandType) {
  return m_codeCallbacks->Remove(commandType);
}

std::int32_t TZelTransport::NextReceiverId() {
  std::lock_guard<std::mutex> g(g_receiverIdLock);
  for (std::int32_t tries = 0; tries < ReceiverIdLimit - 1; ++tries) {
    if (++g_receiverIdCounter >= ReceiverIdLimit) g_receiverIdCounter = 1;
    auto it = m_receivers.find(g_receiverIdCounter);
    if (it == m_receivers.end() || it->second == nullptr) return g_receiverIdCounter;
  }
  return -1;
}

std::int32_t TZelTransport::AddReceiver(std::int32_t* id, MessagePlug* receiver) {
  if (!id) return -1;
  ZEL_GUARDED("AddReceiver", -1, {
    std::lock_guard<std::recursive_mutex> g(m_receiverLock);
    const std::int32_t next = NextReceiverId();
    if (next < 0) return -1;
    *id = next;
    m_receivers[next] = receiver;
    return 0;
  })
}

std::int32_t TZelTransport::RemoveReceiver(std::int32_t id) {
  std::lock_guard<std::recursive_mutex> g(m_receiverLock);
  return m_receivers.erase(id) ? 0 : -1;
}

std::int32_t TZelTransport::PostToReceiver(std::int32_t id, PoolMessage* message) {
  std::lock_guard<std::recursive_mutex> g(m_receiverLock);
  auto it = m_receivers.find(id);
  if (it == m_receivers.end() || !it->second) return NotHandled;
  TZelClientCallbackBridge::NoteHandedOver(true);
  const std::int32_t r = TMessagesManager::SendMessage(it->second, message);
  if (r != 0) TZelClientCallbackBridge::NoteHandedOver(false);
  return r;
}

std::int32_t TZelTransport::DispatchThunk(void* self, PoolMessage* message) {
  return static_cast<TZelTransport*>(self)->ReceiveDispatch(message);
}

std::int32_t TZelTransport::ReceiveDispatch(PoolMessage* message) {
  if (!message) return NotHandled;
  try {
    std::int32_t result = m_builtinCallbacks->Dispatch(message);
    if (result == NotHandled) result = m_syncTransactions->Dispatch(message);
    if (result == NotHandled) {
      if (PlugRecord* r = m_receiverTransactions->Take(PackOf(message).transactionId)) {
        message->type = r->messageType;
        const std::int32_t receiverId = r->receiverId;
        delete r;
        result = PostToReceiver(receiverId, message);
      }
    }
    if (result == NotHandled) {
      std::lock_guard<std::recursive_mutex> g(m_asyncLock);
      result = m_asyncTransactions->Dispatch(message);
      if (result != NotHandled) m_asyncTransactions->Remove(PackOf(message).transactionId);
    }
    if (result == NotHandled) result = m_codeCallbacks->Dispatch(message);
    if (result == NotHandled && m_hostCallback) result = m_hostCallback(m_hostData, message);
    return result;
  } catch (...) {
    LogException("ReceiveDispatch");
    return -1;
  }
}

std::int32_t TZelTransport::OnServerStateReport(void* context, PoolMessage* message) {
  auto* self = static_cast<TZelTransport*>(context);
  if (!message || PackOf(message).commandType != sctServerStateReport) return NotHandled;
  TCommandPack& pack = PackOf(message);
  pack.commandType = sctConnectionStateReport;
  if (PackStateValue(pack, 0) == 1) {
    SetPackStateValue(pack, 1, StatusConnected);
    SetPackStateValue(pack, 0, self->m_instanceNumber);
    self->m_state = TransportState::Ready;
    self->m_bridge->SetTimerOnce(0);
    self->m_bridge->SetTimer(SweepPeriodMs);
    self->m_timerMode = TimerSweep;
  } else {
    SetPackStateValue(pack, 1, StatusError);
    SetPackStateValue(pack, 0, self->m_instanceNumber);
    self->Disconnect();
  }
  return NotHandled;
}

std::int32_t TZelTransport::OnConnectionStateReport(void* context, PoolMessage* message) {
  auto* self = static_cast<TZelTransport*>(context);
  if (!message || PackOf(message).commandType != sctConnectionStateReport) return NotHandled;
  TCommandPack& pack = PackOf(message);
  SetPackStateValue(pack, 0, self->m_instanceNumber);
  // A connection the bridge cut (another user's socket) stays an error until
  // the next connect, for whoever asks the state instead of reading reports.
  if (PackStateValue(pack, 1) == StatusError && PackStateValue(pack, 2) != 0) self->m_state = TransportState::Failed;
  if (PackStateValue(pack, 1) == StatusConnected) {
    if (self->m_state == TransportState::Ready) return 0;
    self->m_state = TransportState::AwaitingServer;
    self->m_bridge->SetTimerOnce(ConnectTimeoutMs);
    SetPackStateValue(pack, 1, StatusWaiting);
  }
  return NotHandled;
}

std::int32_t TZelTransport::OnProgressReport(void* context, PoolMessage* message) {
  auto* self = static_cast<TZelTransport*>(context);
  if (!message) return NotHandled;
  self->m_bridge->SignalSyncSlot(PackOf(message).transactionId, nullptr);
  if (self->m_codeCallbacks->Dispatch(message) == NotHandled && self->m_hostCallback)
    self->m_hostCallback(self->m_hostData, message);
  return 0;
}

std::int32_t TZelTransport::OnSyncAnswer(void* context, PoolMessage* message) {
  auto* self = static_cast<TZelTransport*>(context);
  if (!message) return 0;
  // An answer whose waiter has already let its slot go is nobody's: it goes on
  // through the dispatch and back to the pool instead of being kept for no one.
  // Marked before the waiter is signalled: it may give the answer back at once,
  // and nothing may be written into a message after that.
  const std::int32_t before = message->state;
  message->state = MessageState::Received;
  TZelClientCallbackBridge::NoteHandedOver(true);
  if (self->m_bridge->SignalSyncSlot(PackOf(message).transactionId, message) != 0) {
    TZelClientCallbackBridge::NoteHandedOver(false);
    message->state = before;
    return NotHandled;
  }
  return 0;
}

void TZelTransport::OnTimerTick(std::int32_t) {
  if (m_destroying) return;
  try {
    if (m_timerMode == TimerSweep)
      OnSweepTimer();
    else
      OnConnectTimeout();
  } catch (...) {
    LogException("timer");
  }
}

void TZelTransport::OnConnectTimeout() {
  m_bridge->SetTimerOnce(0);
  if (m_state != TransportState::AwaitingServer) return;
  Disconnect();
  m_state = TransportState::Failed;
  PoolMessage* m = NewSocketMessage(sctConnectionStateReport, 0);
  if (!m) return;
  SetPackStateValue(PackOf(m), 1, StatusError);
  m->state = MessageState::Processed;
  ReceiveDispatch(m);
  if (m->state == MessageState::Processed) ReleaseSocketMessage(m);
}

PoolMessage* TZelTransport::TimeoutAnswer(std::int32_t transactionId, std::int32_t commandType) {
  PoolMessage* m = m_bridge->NewPackMessage(0, SyncTimeout, commandType);
  if (!m) return nullptr;
  PackOf(m).transactionId = transactionId;
  m->returnCode = SyncTimeout;
  m->state = MessageState::Processed;
  return m;
}

void TZelTransport::OnSweepTimer() {
  {
    std::lock_guard<std::recursive_mutex> g(m_asyncLock);
    m_asyncTransactions->Tick(SweepPeriodMs);
    // An expired request is answered with a time-out, so its caller does not
    // wait for ever; the program's callback never sees that answer.
    for (const CallbackRecord& r : m_asyncTransactions->Expire()) {
      if (!r.function) continue;
      PoolMessage* m = TimeoutAnswer(r.key, r.commandType);
      if (!m) continue;
      r.function(r.context, m);
      if (m->state == MessageState::Processed) ReleaseSocketMessage(m);
    }
  }
  std::vector<PlugRecord> expired;
  {
    std::lock_guard<std::recursive_mutex> g(m_receiverLock);
    m_receiverTransactions->Tick(SweepPeriodMs);
    expired = m_receiverTransactions->Expire();
  }
  for (const PlugRecord& r : expired) {
    PoolMessage* m = TimeoutAnswer(r.transactionId, r.commandType);
    if (!m) continue;
    m->type = r.messageType;
    if (PostToReceiver(r.receiverId, m) != 0) ReleaseSocketMessage(m);
  }
}
