#include "transport/library/ZelClientCallbackBridge.h"

#include <cerrno>
#include <cstring>

#include "sys/SocketOwner.h"
#include "sys/SyncObjs.h"
#include "sys/Thread.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessageDriver.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/SocketStatus.h"
#include "transport/library/SyncMsgControl2.h"
#include "transport/library/ZelManager.h"

namespace {
constexpr std::int32_t SyncTimeout = 20002;
constexpr std::int32_t CommandInProgress = 20009;
constexpr std::int32_t NoSyncSlot = 20013;
// The system error of a full open-files table, as the program says it.
constexpr std::int32_t TooManyOpenFiles = static_cast<std::int32_t>(0x80000004u);
constexpr std::int32_t SocketManageFailed = 20055;
constexpr std::int32_t SocketClosed = 20056;
constexpr std::int32_t ClosedByPeer = 20069;
constexpr std::int32_t NotConnected = 20171;
constexpr std::int32_t StatusIdle = 0;
constexpr std::int32_t StatusError = 2;
constexpr std::int32_t StatusWaitingClose = 5;
constexpr std::int32_t StatusBusy = 6;
constexpr std::int32_t StatusConnected = 7;
}  // namespace

AnsiString ServerHostText(const ServerRecord& server) {
  return server.ipHost.Get();
}

namespace {
// The received message the current dispatch handed to another thread.
thread_local bool t_handedOver = false;
}  // namespace

TZelClientCallbackBridge::TZelClientCallbackBridge(const ServerRecord& server, MessageCallback callback,
                                                   void* callbackData, TMessagesManager* manager,
                                                   const AnsiString& channelName, TDebugEventLogger* logger)
    : TZelCustomClientSocket(manager, channelName), m_server(server), m_callback(callback),
      m_callbackData(callbackData) {
  m_timeoutMs = m_server.timeout.get();
  SetLogger(logger);
  try {
    m_syncSlots = new TSyncMsgControl2();
    m_messageDriver = new TMessageDriver();
  } catch (...) {
    delete m_syncSlots;
    Shutdown();
    throw;
  }
  m_messageDriver->SetCallback(&TZelClientCallbackBridge::OnDriverMessage, this);
}

TZelClientCallbackBridge::~TZelClientCallbackBridge() {
  m_closing = true;
  if (GetSocketStatus() == StatusConnected) Close(m_slotIndex, true);
  // The thread ends before what its handlers use goes away.
  Shutdown();
  if (LeftRunning()) return;
  delete m_syncSlots;
  m_syncSlots = nullptr;
  delete m_messageDriver;
  m_messageDriver = nullptr;
}

std::int32_t TZelClientCallbackBridge::GetSocketStatus() {
  const std::int32_t slot = m_slotIndex;
  if (slot < 0) return StatusIdle;
  SocketSlot info{};
  if (GetSlotInfo(slot, info) != 0) return StatusIdle;
  return info.status;
}

std::int32_t TZelClientCallbackBridge::Connect(const ServerRecord& server) {
  if (GetSocketStatus() == StatusConnected) return -1;
  std::lock_guard<std::mutex> g(m_connectLock);
  // Two connections would feed one driver: a pending connect refuses another.
  if (m_connectPending) return -1;
  std::memcpy(&m_server, &server, sizeof m_server);
  m_timeoutMs = m_server.timeout.get();
  const AnsiString host = ServerHostText(m_server);
  const auto port = static_cast<std::uint16_t>(static_cast<std::uint32_t>(m_server.port.get()) & 0xFFFF);
  std::int32_t slot = -1;
  const std::int32_t rc = ConnectByName(
      host, port, slot, SocketReceiveHandler::Bind<&TZelClientCallbackBridge::OnSocketData>(this),
      SocketEventHandler::Bind<&TZelClientCallbackBridge::OnSocketEvent>(this), SocketKind::Stream);
  if (rc == 0) {
    m_connectSlot = slot;
    m_connectPending = true;
  }
  return rc;
}

std::int32_t TZelClientCallbackBridge::Disconnect() {
  const std::int32_t status = GetSocketStatus();
  if (status == StatusWaitingClose) return CommandInProgress;
  if (status != StatusConnected) return SocketClosed;
  // On the socket thread itself (a refused server state, the connect time-out)
  // nobody else would confirm the close: queue it and go on.
  const bool own = GetCurrentThreadId() == static_cast<DWORD>(ThreadID);
  const std::int32_t rc = Close(m_slotIndex, !own);
  return rc == 0 ? CommandInProgress : rc;
}

bool TZelClientCallbackBridge::IsCurrentSlot(std::int32_t slot) {
  std::lock_guard<std::mutex> g(m_connectLock);
  return slot >= 0 && slot == m_connectSlot;
}

void TZelClientCallbackBridge::Report(std::int32_t status, std::int32_t refusal, std::int32_t owner) {
  if (!m_callback) return;
  PoolMessage* m = NewPackMessage(0, 0, sctConnectionStateReport);
  if (!m) return;
  m->state = MessageState::Processed;
  SetPackStateValue(*AsCommandPack(m->Payload()), 1, status);
  SetPackStateValue(*AsCommandPack(m->Payload()), 2, refusal);
  SetPackStateValue(*AsCommandPack(m->Payload()), 3, owner);
  m_callback(m_callbackData, m);
  if (m->state == MessageState::Processed) ReleaseSocketMessage(m);
}

void TZelClientCallbackBridge::OnSocketEvent(std::int32_t kind, TZelCustomSocket*, std::intptr_t param) {
  if (m_closing) return;
  std::int32_t slot = -1;
  switch (kind) {
    case SocketEvent::Error:
      slot = param ? reinterpret_cast<const SocketEventRecord*>(param)->slot : -1;
      break;
    case SocketEvent::Connected:
    case SocketEvent::PeerClosed:
      slot = static_cast<std::int32_t>(param);
      break;
    case SocketEvent::ConnectFailed:
      slot = static_cast<std::int32_t>(param & 0xFFFF);
      break;
    default:
      return;
  }
  if (!IsCurrentSlot(slot)) return;
  if (kind == SocketEvent::Connected && RefusedAsOthers(slot)) return;
  std::int32_t status = StatusError;
  {
    std::lock_guard<std::mutex> g(m_connectLock);
    if (kind == SocketEvent::Connected) {
      m_slotIndex = slot;
      status = StatusConnected;
    } else if (kind == SocketEvent::PeerClosed) {
      m_slotIndex = -1;
      m_connectSlot = -1;
      ++m_connectionsEnded;
      status = StatusIdle;
    } else {
      m_connectSlot = -1;
    }
    m_connectPending = false;
  }
  if (kind == SocketEvent::PeerClosed && m_messageDriver) m_messageDriver->Reset();
  // The requests still waiting learn it now, not at their time-out.
  if (kind == SocketEvent::PeerClosed && m_syncSlots) m_syncSlots->WakeAll();
  Report(status);
}

// Any local user may listen on the server's port before the user's own
// server does: the kernel says who made the socket at the other end, and a
// connection to another user's is cut before a byte goes either way. A
// server on another computer is out of any local user's reach.
bool TZelClientCallbackBridge::RefusedAsOthers(std::int32_t slot) {
  SocketSlot info{};
  const TSocketOwner owner =
      GetSlotInfo(slot, info) == 0 && info.handle > 0 ? PeerSocketOwner(info.handle) : TSocketOwner{};
  if (owner.Own() || owner.kind == TSocketOwner::Elsewhere) return false;
  {
    std::lock_guard<std::mutex> g(m_connectLock);
    m_connectSlot = -1;
    m_connectPending = false;
  }
  // Its end comes back as a close of a slot no longer this connection's,
  // which the socket thread then frees; what arrives meanwhile is dropped.
  if (info.handle > 0) ::shutdown(info.handle, SHUT_RDWR);
  Report(StatusError, owner.Others() ? kHeldByAnotherUser : kOwnerNotKnown,
         owner.Others() ? static_cast<std::int32_t>(owner.uid) : owner.error);
  return true;
}

void TZelClientCallbackBridge::OnSocketData(std::int32_t kind, TZelCustomSocket*, std::intptr_t param) {
  if (m_closing || kind != SocketEvent::DataReceived || !param) return;
  const auto* block = reinterpret_cast<const ReceiveRecord*>(param);
  if (!IsCurrentSlot(block->slot)) return;
  m_messageDriver->Feed(block->slot, block->buffer, block->count);
}

std::int32_t TZelClientCallbackBridge::OnDriverMessage(void* data, std::int32_t, TCommandPack* pack) {
  auto* self = static_cast<TZelClientCallbackBridge*>(data);
  if (self->m_closing) return -1;
  PoolMessage* m = self->m_messageDriver->MessageFromPack(pack, self->Plug());
  if (!m) return MessageResult::MessageMissing;
  m->state = MessageState::Processed;
  m->returnCode = 0;
  const bool outer = t_handedOver;
  t_handedOver = false;
  if (self->m_callback) self->m_callback(self->m_callbackData, m);
  const bool handedOver = t_handedOver;
  t_handedOver = outer;
  if (!handedOver && m->state == MessageState::Processed) TMessagesManager::ReleaseMessage(self->Plug(), m);
  return 0;
}

void TZelClientCallbackBridge::NoteHandedOver(bool handedOver) { t_handedOver = handedOver; }

std::int32_t TZelClientCallbackBridge::Send(TCommandPack* pack, const void* extendedData) {
  const std::int32_t extended = extendedData ? pack->extendedLength.get() : 0;
  return TZelCustomClientSocket::Send(pack->priority, m_slotIndex, extended < 0 ? 0 : extended, extendedData,
                                      CommandPackSize, pack);
}

std::int32_t TZelClientCallbackBridge::SyncSend(TCommandPack* pack, const void* extendedData, std::int32_t timeoutMs,
                                                PoolMessage** answer) {
  if (m_waitsCut) return ZelWaitCutResult;
  const std::int32_t status = GetSocketStatus();
  if (status != StatusConnected && status != StatusBusy) return NotConnected;
  *answer = nullptr;
  errno = 0;
  FifoPack* slotPack = m_syncSlots->TakeSlot(pack->transactionId, answer);
  if (!slotPack) {
    // The caller is told the system's reason: the library's log is not where
    // a user reads the answer of a download.
    if (errno == EMFILE || errno == ENFILE) {
      ZelLibraryLog("ZelTransport: a synchronous request has no event to wait on: the open-files table is full");
      return TooManyOpenFiles;
    }
    return NoSyncSlot;
  }
  SyncSlot* slot = TSyncMsgControl2::SlotOf(slotPack);
  const std::uint32_t endedBefore = m_connectionsEnded;
  std::int32_t rc = Send(pack, extendedData);
  if (rc == 0) {
    const std::int32_t period = timeoutMs > 0 ? timeoutMs : m_timeoutMs.load();
    const DWORD wait = period > 0 ? static_cast<DWORD>(period) : 0;
    // The wait reads the connection itself: the answer needs no hand-over
    // from the socket thread.
    const std::int32_t connection = m_slotIndex;
    bool ended = false;
    bool signalled = WaitReceiving(connection, *slot->event, wait, &ended);
    std::int32_t seen = 0;
    while (!signalled && !ended && seen < slot->signalCount) {
      seen = slot->signalCount;
      signalled = WaitReceiving(connection, *slot->event, wait, &ended);
    }
    rc = signalled ? 0 : SyncTimeout;
    const std::int32_t answered = m_syncSlots->ReleaseSlot(slotPack);
    if (rc == 0) {
      rc = answered;
      pack->returnCode = answered;
    }
    // No answer because the server closed the connection: that is what the
    // caller is told, at once, not a time-out.
    if (rc == SyncTimeout && (ended || m_slotIndex != connection || m_connectionsEnded != endedBefore))
      rc = ClosedByPeer;
    if (rc != 0 && m_waitsCut) rc = ZelWaitCutResult;
    return rc;
  }
  const std::int32_t answered = m_syncSlots->ReleaseSlot(slotPack);
  if (rc == 0) {
    rc = answered;
    pack->returnCode = answered;
  }
  return rc;
}

void TZelClientCallbackBridge::CutSyncWaits() {
  m_waitsCut = true;
  if (m_syncSlots) m_syncSlots->WakeAll();
}

std::int32_t TZelClientCallbackBridge::AsyncSend(TCommandPack* pack, const void* extendedData) {
  const std::int32_t status = GetSocketStatus();
  if (status != StatusConnected && status != StatusBusy) return SocketManageFailed;
  return Send(pack, extendedData);
}

PoolMessage* TZelClientCallbackBridge::NewPackMessage(std::int32_t priority, std::int32_t returnCode,
                                                      std::int32_t commandType) {
  MessagePlug* plug = Plug();
  // A pool of an attached manager may hold messages too small for a pack.
  if (!plug || plug->manager->MessageSize() < CommandPackSize) return nullptr;
  PoolMessage* m = TMessagesManager::NewMessage(plug, priority, 0);
  if (!m) return nullptr;
  TCommandPack* pack = AsCommandPack(m->Payload());
  std::memset(pack, 0, sizeof *pack);
  InitCommandPack(*pack, NextTransactionId(), commandType, priority);
  pack->returnCode = returnCode;
  return m;
}

PoolMessage* TZelClientCallbackBridge::NewSocketMessage(std::int32_t commandType, std::int32_t priority) {
  return NewPackMessage(priority, 20004, commandType);
}

std::int32_t TZelClientCallbackBridge::ReleaseSocketMessage(PoolMessage* message) {
  return TMessagesManager::ReleaseMessage(Plug(), message);
}

std::int32_t TZelClientCallbackBridge::SendToSocket(PoolMessage* message) {
  return TMessagesManager::SendMessage(Plug(), message);
}

std::int32_t TZelClientCallbackBridge::SignalSyncSlot(std::int32_t transactionId, PoolMessage* answer) {
  return m_syncSlots->SignalSlot(transactionId, answer);
}
