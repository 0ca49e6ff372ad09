#include "comm/link/RpcServices.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "comm/link/LinkWindow.h"
#include "items/TaskProgress.h"
#include "sys/Encoding.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MarshallWriter.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/NetAddress.h"
#include "transport/library/ZelInterfaces.h"

namespace {
constexpr std::int32_t kInvalidParameters = 20006;
constexpr std::int32_t kNotProcessed = 20004;
constexpr std::int32_t kNotConnected = 20171;
constexpr std::int32_t kNoMessage = 15402;
constexpr std::int32_t kRegisterFailed = 20030;
constexpr std::int32_t kAuthRefused = 20305;
constexpr std::int32_t kAuthFailed = 20306;
constexpr std::int32_t kRemoteAuthNotAllowed = 38517;
// The login carries its texts as Windows-1252: a letter kept as its mark
// would reach the server as the mark's bytes, which no account can match.
constexpr std::int32_t kUserNameNotSendable = 43960;
constexpr std::int32_t kPasswordNotSendable = 43961;
constexpr int kPackBodyOffset = 56;

// One for the process: a gate that judges a pack by a look at the device
// (its own request, through this very sink) and the pack itself go as one
// step against every other pack in the turn.
std::recursive_mutex& Turn() {
  static std::recursive_mutex turn;
  return turn;
}
}  // namespace

TRpcServices::TRpcServices(TServerTransportManager* owner, HWND window, const AnsiString& channelName)
    : TServerTransport(owner, window, channelName), m_commands(std::make_unique<TRemoteCommands>()) {
  m_commands->Register("signalServerReady_",
                       RemoteCommandHandler::Bind<&TRpcServices::OnSignalServerReady>(this));
  m_commands->Register("AS?_", RemoteCommandHandler::Bind<&TRpcServices::OnAuthenticationReply>(this));
  RegisterCallback(sctRemoteCommand, &TRpcServices::CallReceiverCallback, this);
}

TRpcServices::~TRpcServices() {
  // The socket thread must not reach the registry once it is gone.
  ReleaseTransport();
}

void TRpcServices::ReleaseTransport() {
  if (m_transport) {
    m_transport->UnregisterCallback(sctRemoteCommand);
    m_transport->Release();
    m_transport = nullptr;
  }
}

std::int32_t TRpcServices::CallReceiverCallback(void* context, PoolMessage* message) {
  auto* self = static_cast<TRpcServices*>(context);
  const std::int32_t receiver = self->m_commands->FindReceiver(message);
  if (receiver == 0) return kNotProcessed;
  return self->m_transport->PostToReceiver(receiver, message);
}

std::int32_t TRpcServices::DispatchCall(PoolMessage* message) { return m_commands->Dispatch(message); }

std::int32_t TRpcServices::HandleMessage(PoolMessage* message, bool& handled) {
  std::int32_t dispatched = 0;
  if (!handled && AsCommandPack(message->Payload())->commandType == sctRemoteCommand) {
    dispatched = DispatchCall(message);
    if (dispatched != kNotProcessed) handled = true;
  }
  const std::int32_t base = TServerTransport::HandleMessage(message, handled);
  return dispatched != 0 ? dispatched : base;
}

std::int32_t TRpcServices::RegisterHandler(const char* method, RemoteCommandHandler handler) {
  return m_commands->Register(method, handler);
}

std::int32_t TRpcServices::Call(const char* method, const void* params, const void* extData, std::int32_t extLength,
                                PoolMessage** reply, void* context, std::int32_t (*callback)(void*, PoolMessage*),
                                std::int32_t priority) {
  if (reply && callback) return kInvalidParameters;
  if (!m_transport) return kNotConnected;
  if (!method || std::strlen(method) >= CommandTextSize) return kInvalidParameters;
  if (extLength < 0 || (extLength > 0 && !extData)) return kInvalidParameters;
  std::uint8_t body[CommandPackSize - kPackBodyOffset] = {};
  // The body starts at the driver field; name and parameters sit at fixed
  // places inside it.
  std::memcpy(body + (offsetof(TCommandPack, commandText) - kPackBodyOffset), method, std::strlen(method));
  if (params) std::memcpy(body + (offsetof(TCommandPack, params) - kPackBodyOffset), params, CommandParamsSize);
  return SendPack(priority, sctRemoteCommand, body, extData, extLength, reply, context, callback, false);
}

std::int32_t TRpcServices::SendPack(std::int32_t priority, std::int32_t commandType, const void* body,
                                    const void* extData, std::int32_t extLength, PoolMessage** reply, void* context,
                                    std::int32_t (*callback)(void*, PoolMessage*), bool returnTransactionId) {
  if (reply && callback) return kInvalidParameters;
  if (!m_transport) return kNotConnected;
  if (extLength < 0 || (extLength > 0 && !extData)) return kInvalidParameters;
  std::unique_lock<std::recursive_mutex> turn(Turn(), std::defer_lock);
  if (InTurn(commandType, body, extData, extLength)) turn.lock();
  if (m_packGate)
    if (const std::int32_t refused = m_packGate(commandType, static_cast<const std::uint8_t*>(body), extData, extLength))
      return refused;
  PoolMessage* message = m_transport->NewSocketMessage(commandType, priority);
  if (!message) return kNoMessage;
  TCommandPack& pack = *AsCommandPack(message->Payload());
  std::memcpy(message->Payload() + kPackBodyOffset, body, CommandPackSize - kPackBodyOffset);
  pack.returnCode = kNotProcessed;
  if (extLength > 0) {
    pack.extendedLength = extLength;
    message->extendedLength = extLength;
    // Lent, not given: cleared again before the message goes back.
    message->extendedData = static_cast<std::uint8_t*>(const_cast<void*>(extData));
  }
  std::int32_t result;
  if (reply) {
    *reply = nullptr;
    // A device that answers late holds the request for seconds: the window,
    // busy with the operation, paints and hears a close meanwhile. The
    // request touches nothing but the transport.
    RunAside([&] { result = m_transport->SyncRequest(message, reply); });
    if (result == 0 && *reply) result = AsCommandPack((*reply)->Payload())->returnCode;
  } else {
    result = m_transport->AsyncRequest(message, callback, context, 0);
    if (returnTransactionId && result == 0) result = pack.transactionId;
  }
  if (message->extendedData == extData) {
    message->extendedData = nullptr;
    message->extendedLength = 0;
  }
  const std::int32_t released = m_transport->ReleaseSocketMessage(message);
  return result != 0 ? result : released;
}

std::int32_t TRpcServices::Connect(const ServerRecord* server) {
  m_greeting = kGreetingPending;
  m_loginNotSent = 0;
  return TServerTransport::Connect(server);
}

std::int32_t TRpcServices::AwaitGreeting(int timeoutMs, const std::function<bool()>& stop) {
  WaitLinkMessages(std::max(timeoutMs, 0), [&] { return m_greeting != kGreetingPending || (stop && stop()); });
  return m_greeting;
}

void TRpcServices::ReportReady(std::int32_t code) {
  m_greeting = code;
  if (OnServerReady)
    OnServerReady(this, code);
  else
    // The object travels as its client index, never as an address.
    PostMessage(m_window, WM_SERVER_READY, static_cast<WPARAM>(code), static_cast<LPARAM>(m_clientIndex));
}

std::int32_t TRpcServices::OnSignalServerReady(TRemoteCommands& commands) {
  std::int32_t result = kRegisterFailed;
  try {
    TMarshallReader reader(commands.m_params, commands.m_paramsSize);
    reader.GetInt(m_readyParam1);
    reader.GetInt(m_readyParam2);
    result = 0;
    m_authRequired = 0;
    reader.GetInt(m_authRequired);
  } catch (const MarshallException&) {
  }
  m_loginNotSent = 0;
  if (result == 0 && m_authRequired != 0) {
    result = Authenticate(m_serverRecord.userName.Get().c_str(), m_serverRecord.password.Get().c_str());
    if (result == 0) return 0;
    if (result == kRemoteAuthNotAllowed || result == kUserNameNotSendable || result == kPasswordNotSendable)
      m_loginNotSent = result;
  }
  ReportReady(result);
  return result;
}

std::int32_t TRpcServices::Authenticate(const char* userName, const char* password) {
  if (!m_allowRemoteAuth && !IsLocalHost(m_serverRecord.ipHost.Get().c_str())) return kRemoteAuthNotAllowed;
  if (HoldsUnheldMark(userName ? userName : "")) return kUserNameNotSendable;
  if (HoldsUnheldMark(password ? password : "")) return kPasswordNotSendable;
  std::uint8_t params[CommandParamsSize] = {};
  try {
    TMarshallWriter writer(params, CommandParamsSize);
    writer.PutString(userName);
    writer.PutString(password);
  } catch (const MarshallException& e) {
    return e.Code;
  }
  const std::int32_t result = Call("AS?:1", params, nullptr, 0, nullptr, nullptr, nullptr, 1);
  // The clear text has no business lingering on the stack.
  volatile std::uint8_t* wipe = params;
  for (std::int32_t i = 0; i < CommandParamsSize; ++i) wipe[i] = 0;
  return result;
}

std::int32_t TRpcServices::OnAuthenticationReply(TRemoteCommands& commands) {
  const std::int32_t code = AsCommandPack(commands.m_message->Payload())->returnCode;
  if ((code == kAuthRefused || code == kAuthFailed) && m_transport) m_transport->OnStateEvent(tcsDenied);
  ReportReady(code);
  return code;
}
