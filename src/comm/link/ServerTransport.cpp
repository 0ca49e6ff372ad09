#include "comm/link/ServerTransport.h"

#include <cerrno>
#include <cstring>

#include "comm/link/LinkUsers.h"
#include "comm/link/ServerTransportManager.h"
#include "core/MessageTexts.h"
#include "core/DebugEventLogger.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "transport/library/ZelInterfaces.h"

namespace {
constexpr std::int32_t kClientTableFull = 38516;
constexpr std::int32_t kGenericFailure = 1;
// The system's codes, whose texts are the C library's.
constexpr std::uint32_t kTooManyOpenFiles = 4, kNotEnoughMemory = 8;
constexpr std::int32_t kNotProcessed = 15401;
constexpr std::int32_t kCommandInProgress = 20009;
constexpr std::uint32_t kLogInfo = 4;
constexpr std::uint32_t kLogError = 64;
constexpr int kStateOffset = 80;

// A received message on its way to the window's thread. It names its sender
// by serial, not by address, so that a message for an object that went away
// in the meantime (its table entry then empty or reused) is returned rather
// than handed to a stranger: a connection closed and the next one opened get
// the same address and index as often as not, and the new one, given the old
// one's last reports, took them for its own and gave them back to a pool
// that never held them, one message lost at each.
// It also names the binding it was received under: after an unload the
// message's pool is gone with the library, and a later binding's pool must not
// be handed a message it never gave out.
class TTransportMessagePayload : public TPayload {
 public:
  TTransportMessagePayload(std::uint64_t sender, PoolMessage* message, std::uint32_t binding)
      : TPayload(pkTransportMessage), Sender(sender), Message(message), Binding(binding) {}
  std::uint64_t Sender;
  PoolMessage* Message;
  std::uint32_t Binding;
};

std::atomic<std::uint64_t> g_nextSerial{1};

// A message of the window's thread's own, with the delivered one's content and
// extended data; null when the pool has none to spare. The library looks at
// the message it delivered once the callback has returned, to give it back
// when it is still marked for release. Handed on as it is, the window's
// thread could have handled it and given it back by then, and the library
// would give it back a second time, or give back what a new owner holds.
PoolMessage* TakeOver(IZelTransport* transport, PoolMessage* delivered) {
  PoolMessage* own = transport->NewSocketMessage(AsCommandPack(delivered->Payload())->commandType, delivered->priority);
  if (!own) return nullptr;
  std::memcpy(own->Payload(), delivered->Payload(), CommandPackSize);
  own->type = delivered->type;
  own->param = delivered->param;
  own->returnCode = delivered->returnCode;
  own->argument = delivered->argument;
  own->payloadLength = delivered->payloadLength;
  own->extendedData = delivered->extendedData;
  own->extendedLength = delivered->extendedLength;
  delivered->extendedData = nullptr;
  delivered->extendedLength = 0;
  return own;
}

std::int32_t ReportedState(const PoolMessage* message) {
  std::int32_t state;
  std::memcpy(&state, message->Payload() + kStateOffset, sizeof state);
  return state;
}
}  // namespace

TServerTransport::TServerTransport(TServerTransportManager* owner, HWND window, const AnsiString& channelName)
    : m_owner(owner), m_window(window), m_serial(g_nextSerial.fetch_add(1)) {
  IZelTransportManager* manager = GetTransportManagerInterface();
  if (!owner || !manager) return;
  m_clientIndex = owner->AddClient(this);
  if (m_clientIndex < 0) {
    m_constructionError = kClientTableFull;
    return;
  }
  m_logger = manager->GetLogger();
  errno = 0;
  m_transport = manager->CreateTransport(&TServerTransport::TransportCallback, this, channelName.c_str());
  if (!m_transport) {
    // The library says why in errno; a full open-files table is said as such.
    const int error = errno;
    m_constructionError = static_cast<std::int32_t>(error == EMFILE || error == ENFILE ? SystemErrorId(kTooManyOpenFiles)
                                                   : error == ENOMEM                  ? SystemErrorId(kNotEnoughMemory)
                                                                                      : kGenericFailure);
    owner->RemoveClient(this);
    m_clientIndex = -1;
    m_logger = nullptr;
  }
}

TServerTransport::~TServerTransport() {
  // Off the table first: a message posted now finds no object and goes back
  // to the pool instead of reaching this one.
  StopDispatch();
  if (m_transport) {
    m_transport->Release();
    m_transport = nullptr;
  }
}

void TServerTransport::StopDispatch() {
  if (m_owner && m_clientIndex >= 0) m_owner->RemoveClient(this);
  // A dispatch that found the object before it left the table holds this
  // until its handlers return; none can start after.
  std::lock_guard<std::recursive_mutex> running(*m_dispatching);
}

void TServerTransport::Unbind() {
  if (m_transport) {
    m_transport->Release();
    m_transport = nullptr;
  }
  m_owner = nullptr;
  m_clientIndex = -1;
  m_logger = nullptr;
}

void TServerTransport::OnConnectionState(int, std::int32_t) {}

std::int32_t TServerTransport::Connect(const ServerRecord* server) {
  if (!server || !m_transport) return -1;
  std::memcpy(&m_serverRecord, server, sizeof m_serverRecord);
  m_flags |= fConnectAsked;
  m_refusal = 0;
  m_refusalDetail = 0;
  const std::int32_t result = m_transport->Connect(server);
  if (m_logger) {
    if (result == 0) {
      if (m_logger->IsEnabled(kLogInfo)) m_logger->LogText("Client connected succesfuly", kLogInfo);
    } else if (m_logger->IsEnabled(kLogError)) {
      m_logger->LogMessageId(result, kLogError);
    }
  }
  return result;
}

std::int32_t TServerTransport::Disconnect() {
  if (!(m_flags & fConnectAsked)) return 0;
  // The disconnect is noted before the connect is forgotten: a report read
  // between the two never finds neither and says a lost connection.
  m_flags.fetch_or(fDisconnectAsked);
  m_flags.fetch_and(~fConnectAsked);
  const std::int32_t result = m_transport ? m_transport->Disconnect() : 0;
  if (m_logger) {
    if (result == 0) {
      if (m_logger->IsEnabled(kLogInfo)) m_logger->LogText("Client unconnected sucessfully", kLogInfo);
    } else if (result == kCommandInProgress) {
      if (m_logger->IsEnabled(kLogInfo)) m_logger->LogText("Client in unconnect process", kLogInfo);
    } else if (m_logger->IsEnabled(kLogError)) {
      m_logger->LogMessageId(result, kLogError);
    }
  }
  return result == kCommandInProgress ? 0 : result;
}

std::int32_t TServerTransport::GetConnectionState() const {
  IZelTransport* transport = m_transport;
  if (!transport) return tcsNoTransport;
  PassLibraryStep();
  return transport->GetConnectionState();
}

void TServerTransport::RegisterCallback(std::int32_t commandType, std::int32_t (*callback)(void*, PoolMessage*),
                                        void* context) {
  if (m_transport) m_transport->RegisterCallback(commandType, callback, context);
}

std::int32_t TServerTransport::ReleaseMessage(PoolMessage* message) {
  return m_transport ? m_transport->ReleaseSocketMessage(message) : -1;
}

std::int32_t TServerTransport::ReleaseReply(PoolMessage* message) {
  return m_transport ? m_transport->ReleaseSocketMessage(message) : 0;
}

std::int32_t TServerTransport::TransportCallback(void* context, PoolMessage* message) {
  auto* self = static_cast<TServerTransport*>(context);
  if (AsCommandPack(message->Payload())->commandType == sctConnectionStateReport &&
      ReportedState(message) != tcsConnected)
    self->m_linkBreaks.fetch_add(1);
  const std::uint32_t postId = self->m_owner ? self->m_owner->PostMessageId() : 0;
  if (postId == 0) {
    bool handled = false;
    self->HandleMessage(message, handled);
    return 0;
  }
  // The delivered message stays marked for release and goes back to the pool
  // by the library; only when no copy can be had does it go on itself.
  if (PoolMessage* own = self->m_transport ? TakeOver(self->m_transport, message) : nullptr) message = own;
  message->state = MessageState::Received;
  auto* payload = new TTransportMessagePayload(self->m_serial, message, TransportBinding());
  const TPayloadToken token = payload_tokens::Put(payload);
  if (!PostMessage(self->m_window, postId, static_cast<WPARAM>(self->m_clientIndex), TokenToLParam(token))) {
    // Nobody will ever handle it: back to the pool now, not left in state 3.
    delete payload_tokens::Take(token, pkTransportMessage);
    message->state = MessageState::Processed;
    self->m_transport->ReleaseSocketMessage(message);
  }
  return 0;
}

std::int32_t TServerTransport::HandleMessage(PoolMessage* message, bool& handled) {
  std::int32_t result = 0;
  message->state = MessageState::Processed;
  if (!handled) {
    if (AsCommandPack(message->Payload())->commandType == sctConnectionStateReport) {
      const std::int32_t state = ReportedState(message);
      if (state == tcsConnected) m_flags |= fReachedConnected;
      // Known before anyone hears of the state: a waiter that sees the
      // error finds why with it.
      if (state == tcsError) {
        const TCommandPack& report = *AsCommandPack(message->Payload());
        m_refusalDetail = PackStateValue(report, 3);
        m_refusal = PackStateValue(report, 2);
      }
      m_lastReported = state;
      OnConnectionState(m_clientIndex, state);
      if (OnStateChange) OnStateChange(m_clientIndex, state);
      const std::uint32_t flags = m_flags.load();
      const bool lost = (flags & fReachedConnected) && !(flags & fDisconnectAsked);
      if (state == tcsIdle) {
        if (lost && OnConnectionLost) OnConnectionLost(m_clientIndex);
        m_flags = 0;
      } else if (state == tcsError) {
        if (lost) {
          if (OnConnectionLost) OnConnectionLost(m_clientIndex);
        } else if (OnConnectionError) {
          OnConnectionError(m_clientIndex);
        }
        m_flags = 0;
      }
    } else if (OnMessage) {
      OnMessage(m_clientIndex, message);
    }
  }
  if (m_transport && message->state == MessageState::Processed) {
    const std::int32_t released = m_transport->ReleaseSocketMessage(message);
    if (result == 0) result = released;
  } else if (m_logger && m_logger->IsEnabled(kLogError)) {
    m_logger->LogText(m_transport ? "ERW: Menssage still in Processing state. Message not released!!!"
                                  : "ERW: Interface IZelTransport removed. Message not released!!!",
                      kLogError);
  }
  if (!m_transport) result = kNotProcessed;
  return result;
}

bool DispatchTransportMessage(WPARAM clientIndex, LPARAM token) {
  TPayload* taken = payload_tokens::Take(TokenFromParam(token), pkTransportMessage);
  if (!taken) return false;
  auto* payload = static_cast<TTransportMessagePayload*>(taken);
  PoolMessage* message = payload->Message;
  const std::uint64_t sender = payload->Sender;
  const std::uint32_t binding = payload->Binding;
  delete payload;
  if (binding != TransportBinding()) return false;
  TServerTransportManager* manager = GetServerTransportManager();
  const int index = static_cast<int>(static_cast<std::intptr_t>(clientIndex));
  // The object may be freed on a script's thread meanwhile: its lock is taken
  // first, and the table asked again under it, so that it stays until its
  // handlers return (TServerTransport::StopDispatch).
  const std::shared_ptr<std::recursive_mutex> lock = manager->DispatchLockOf(index, sender);
  std::unique_lock<std::recursive_mutex> dispatching;
  if (lock) dispatching = std::unique_lock<std::recursive_mutex>(*lock);
  // Another client may hold the entry by now, freed on its own thread
  // without this lock: its serial is only read under the table's.
  TServerTransport* client = lock ? manager->ClientOf(index, sender) : nullptr;
  if (!client) {
    message->state = MessageState::Processed;
    if (IZelTransportManager* library = GetTransportManagerInterface()) library->ReleaseMessage(message);
    return false;
  }
  bool handled = false;
  client->HandleMessage(message, handled);
  return true;
}
