#include "comm/link/ZelClientSocket.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdio>
#include <cstring>

#include "core/DebugEventLogger.h"
#include "core/MessageTexts.h"
#include "sys/DateTime.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessageDriver.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/NetAddress.h"

namespace {
// Requests queued to one client and requests it sent that wait for the GUI
// thread share this pool: a client that floods or never reads runs out of
// messages and loses its own traffic, not the program's.
constexpr int kClientMessages = 256;
constexpr int kClientPriorities = 6;
constexpr std::int32_t kIdleCallPeriodMs = 10000;

double NowDays() { return Now().Val; }

std::int32_t Countdown(std::int32_t minutes) { return minutes * 1000 / kIdleCallPeriodMs; }
}  // namespace

ClientSocketPool::ClientSocketPool() : OwnPool(new TMessagesManager) {
  OwnPool->CreatePool(kClientPriorities, kClientMessages, CommandPackSize, "ListenClient");
}
ClientSocketPool::~ClientSocketPool() = default;

TZelClientSocket::TZelClientSocket(HWND window, std::int32_t idleMinutes, std::int32_t maxTransfer,
                                   std::uint32_t peerAddress)
    : TZelCustomClientSocket(OwnPool.get(), "ListenClient"),
      m_window(window),
      m_idle_minutes(idleMinutes),
      m_max_transfer(maxTransfer),
      m_peer(peerAddress),
      m_driver(new TMessageDriver) {
  m_client_id = GetClientId();
  m_driver->SetCallback(&TZelClientSocket::OnPack, this);
  m_last_activity = NowDays();
  m_idle_countdown = Countdown(m_idle_minutes);
  if (m_idle_minutes > 0) {
    TimerHandler = TBoundMethod<void(std::int32_t)>::Bind<&TZelClientSocket::CheckIdle>(this);
    SetTimer(kIdleCallPeriodMs);
  }
}

TZelClientSocket::~TZelClientSocket() {
  m_closing = true;
  // The thread ends before the driver and the pool it uses go.
  Shutdown();
  PostToWindow(ListenMsg::ClientDestroyed, static_cast<WPARAM>(m_client_id), 0);
}

void TZelClientSocket::PostToWindow(UINT msg, WPARAM w, LPARAM l) {
  if (m_window) PostMessage(m_window, msg, w, l);
}

void TZelClientSocket::Touch() { m_last_activity = NowDays(); }

void TZelClientSocket::AgeForTest(int minutes) { m_last_activity = NowDays() - minutes / 1440.0 - 1.0 / 86400.0; }

void TZelClientSocket::Closing() {
  if (m_closing.exchange(true)) return;
  PostToWindow(ListenMsg::ClientDisconnected, 0, static_cast<LPARAM>(m_client_id));
  PostToWindow(ListenMsg::ClientClosed, 0, static_cast<LPARAM>(m_client_id));
}

void TZelClientSocket::OnConnectionEvent(std::int32_t kind, TZelCustomSocket*, std::intptr_t param) {
  if (m_closing) return;
  switch (kind) {
    case SocketEvent::Registered: {
      const std::int32_t slot = static_cast<std::int32_t>(param);
      m_slot = slot;
      std::memset(&m_info, 0, sizeof m_info);
      SocketSlot s{};
      GetSlotInfo(slot, s);
      m_info.remotePort = s.peerPort;
      const AnsiString address = IpToText(s.peerAddress);
      m_info.remoteAddress.Set(address);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(s.peerAddress);
      char host[NI_MAXHOST] = {};
      if (getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD) == 0)
        m_info.hostName.Set(host);
      m_info.connectionTime = m_info.secondStamp = m_info.thirdStamp = s.creationTime;
      m_info.connected = 1;
      Touch();
      SendServerState(1);
      // The socket thread may get here before the server has the connection
      // in its table, where the window's calls look for it.
      ReadyPart();
      break;
    }
    case SocketEvent::PeerClosed:
      Closing();
      break;
    default:
      break;
  }
}

void TZelClientSocket::OnConnectionData(std::int32_t kind, TZelCustomSocket*, std::intptr_t param) {
  if (m_closing || kind != SocketEvent::DataReceived) return;
  auto* r = reinterpret_cast<ReceiveRecord*>(param);
  Touch();
  if (m_driver->Feed(r->slot, r->buffer, r->count) != 0) {
    // A broken stream cannot be resynchronised with a peer that may be hostile.
    Closing();
  }
}

std::int32_t TZelClientSocket::OnPack(void* data, std::int32_t, TCommandPack* pack) {
  auto* self = static_cast<TZelClientSocket*>(data);
  if (self->m_closing) return 1;
  if (pack->extendedLength < 0 || pack->extendedLength > self->m_max_transfer) {
    self->Closing();
    return 1;  // not taken: the driver frees the block
  }
  if (pack->commandType != sctRemoteCommand) return self->HandleCommand(pack->commandType, 0);
  PoolMessage* m = self->m_driver->MessageFromPack(pack, self->Plug());
  if (!m) {
    // The peer waits for an answer that never comes: said, not passed over.
    ++self->m_unserved_requests;
    if (self->m_log) {
      char line[300];
      std::snprintf(line, sizeof line, "Request not served - Client: %d, %.*s: %s", self->m_client_id,
                    static_cast<int>(CommandTextSize), pack->commandText,
                    GetMessageText(MessageResult::NoMessage).c_str());
      self->m_log->Log(line, 2);
    }
    return MessageResult::NoMessage;
  }
  m->type = ClientPlug::SendPack;
  m->argument = self->m_client_id;
  m->param = self->m_slot;
  auto* request = new TServedRequest(m, self->m_client_id, self->m_peer);
  const TPayloadToken token = payload_tokens::Put(request);
  if (!self->m_window || !PostMessage(self->m_window, ListenMsg::ClientPack, TokenToWParam(token), 0)) {
    delete static_cast<TServedRequest*>(payload_tokens::Take(token, pkServedRequest));
    TMessagesManager::ReleaseMessage(self->Plug(), m);
  }
  return 0;
}

void TZelClientSocket::ReadyPart() {
  if (m_ready_parts.fetch_add(1) + 1 == 2) PostToWindow(ListenMsg::ClientConnected, static_cast<WPARAM>(m_client_id), 0);
}

void TZelClientSocket::SendServerState(std::int32_t value) {
  // Sent at once rather than queued: the greeting must reach the peer before
  // anything the GUI thread sends in answer to the connection.
  const std::int32_t slot = m_slot;
  if (slot >= 0) {
    alignas(8) std::uint8_t bytes[CommandPackSize] = {};
    TCommandPack& p = *AsCommandPack(bytes);
    InitCommandPack(p, NextTransactionId(), sctServerStateReport, 0);
    p.returnCode = 0;
    SetPackStateValue(p, 0, value);
    // A greeting the transport refused leaves the peer waiting for it: said.
    const std::int32_t sent = SendPack(0, slot, bytes, CommandPackSize, nullptr, 0);
    if (sent != 0 && m_log) {
      char line[300];
      std::snprintf(line, sizeof line, "Server state not sent - Client: %d, %s", m_client_id,
                    GetMessageText(sent).c_str());
      m_log->Log(line, 2);
    }
  }
  PostToWindow(ListenMsg::ListenRefresh, 0, 0);
}

std::int32_t TZelClientSocket::SendOwnMessage(PoolMessage* message) {
  if (!message) return MessageResult::MessageMissing;
  const std::int32_t slot = m_slot;
  std::int32_t r = SocketResult::GenericError;
  if (!m_closing && slot >= 0) {
    r = SendPack(0, slot, message->Payload(), CommandPackSize, message->extendedData, message->extendedLength);
    if (r == 0) Touch();
  }
  TMessagesManager::ReleaseMessage(Plug(), message);
  return r;
}

std::int32_t TZelClientSocket::ProcessMessage(PoolMessage* message) {
  if (m_closing) return 0;
  if (message->type == ClientPlug::InfoQuery) {
    m_info.queueCounter1 = WaitCount();
    m_info.queueCounter2 = 0;
    static_assert(sizeof m_info <= CommandPackSize, "the answer travels in the message's own payload");
    std::memcpy(message->Payload(), &m_info, sizeof m_info);
    return 0;
  }
  if (message->type != ClientPlug::SendPack) return -1;
  const std::int32_t slot = m_slot;
  if (slot < 0) return SocketResult::GenericError;
  const TCommandPack& pack = *AsCommandPack(message->Payload());
  const std::int32_t r =
      SendPack(0, slot, message->Payload(), CommandPackSize, message->extendedData, message->extendedLength);
  if (r == 0) {
    Touch();
    AfterSend(slot, pack);
    if (m_log && m_log->IsEnabled(0x2000)) {
      AnsiString text;
      CommandPackToText(pack, text);
      char line[512];
      std::snprintf(line, sizeof line, "Sent data - Client: %d, %s", m_client_id, text.c_str());
      m_log->Log(line, 0x2000);
    }
  }
  return r;
}

bool TZelClientSocket::QueryInfo(ClientInfo& info) {
  PoolMessage* m = WaitingRequest(ClientPlug::InfoQuery, 0, 1000);
  if (!m) return false;
  std::memcpy(&info, m->Payload(), sizeof info);
  ReleaseAnswer(m);
  return true;
}

void TZelClientSocket::CheckIdle(std::int32_t) {
  if (m_closing) return;
  if (--m_idle_countdown > 0) return;
  const double minutes = (NowDays() - m_last_activity.load()) * 1440.0;
  if (m_idle_minutes > 0 && static_cast<std::int32_t>(minutes) >= m_idle_minutes) {
    PostToWindow(ListenMsg::ClientClosed, 0, static_cast<LPARAM>(m_client_id));
    if (m_log) {
      char line[256];
      std::snprintf(line, sizeof line, GetMessageText(28201).c_str(), m_client_id);
      m_log->Log(line, 2);
    }
  }
  m_idle_countdown = Countdown(m_idle_minutes);
}
