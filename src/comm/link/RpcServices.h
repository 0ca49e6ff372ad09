// Named remote calls over a server transport: sending them (waiting for the
// answer or not), handing received ones to the handler registered under
// their name, and the start-up dialogue with the communication server.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "comm/link/ServerTransport.h"
#include "transport/core/RemoteCommands.h"

class TRpcServices : public TServerTransport {
 public:
  using TReadyEvent = std::function<void(TRpcServices* services, std::int32_t code)>;

  TRpcServices(TServerTransportManager* owner, HWND window, const AnsiString& channelName);
  ~TRpcServices() override;

  // The transport's connect, the last connection's greeting forgotten.
  std::int32_t Connect(const ServerRecord* server);
  std::int32_t HandleMessage(PoolMessage* message, bool& handled) override;
  virtual std::int32_t DispatchCall(PoolMessage* message);
  virtual std::int32_t Authenticate(const char* userName, const char* password);

  // With `reply` the call waits; a reply it hands back is the caller's to
  // release (ReleaseReply) whatever the result. Without it the answer goes
  // to `callback`, or arrives later as a call of its own.
  std::int32_t Call(const char* method, const void* params, const void* extData, std::int32_t extLength,
                    PoolMessage** reply, void* context, std::int32_t (*callback)(void*, PoolMessage*),
                    std::int32_t priority);
  // `body` fills the pack from offset 56 to its end (328 bytes). With
  // `returnTransactionId` an accepted asynchronous send returns the request's
  // transaction id.
  std::int32_t SendPack(std::int32_t priority, std::int32_t commandType, const void* body, const void* extData,
                        std::int32_t extLength, PoolMessage** reply, void* context,
                        std::int32_t (*callback)(void*, PoolMessage*), bool returnTransactionId);
  std::int32_t RegisterHandler(const char* method, RemoteCommandHandler handler);
  // Judges every pack SendPack is given before anything of it goes: 0 lets
  // it go, anything else is the send's answer and nothing is sent. Set once,
  // before the connection's first request.
  using TPackGate = std::function<std::int32_t(std::int32_t commandType, const std::uint8_t* body, const void* extData,
                                               std::int32_t extLength)>;
  void SetPackGate(TPackGate gate) { m_packGate = std::move(gate); }

  // The password goes over the wire as the server expects it, unencrypted:
  // only to a server on this computer unless the server item allows it.
  void SetAllowRemoteAuthentication(bool allow) { m_allowRemoteAuth = allow; }

  std::int32_t ReadyParam1() const { return m_readyParam1; }
  std::int32_t ReadyParam2() const { return m_readyParam2; }
  std::int32_t AuthRequired() const { return m_authRequired; }
  // Why the login the server asked for was not sent (the password would
  // leave the computer, or a text has a letter the login cannot carry); 0
  // when it was sent or none was asked. The server refuses every later
  // request for want of it, in words that do not say why.
  std::int32_t LoginNotSent() const { return m_loginNotSent; }
  // The outcome of the server's greeting, as ReportReady gives it: 0 ready,
  // else why not (the login's refusal among them); kGreetingPending before it.
  static constexpr std::int32_t kGreetingPending = -1;
  std::int32_t Greeting() const { return m_greeting; }
  // Handles the link's messages until the greeting is through, `stop` says
  // so, or `timeoutMs` has passed; the greeting then. A server asking for a
  // login refuses every request sent before the login's answer.
  std::int32_t AwaitGreeting(int timeoutMs, const std::function<bool()>& stop = {});
  TRemoteCommands& Commands() { return *m_commands; }

  TReadyEvent OnServerReady;

 protected:
  std::int32_t OnSignalServerReady(TRemoteCommands& commands);
  std::int32_t OnAuthenticationReply(TRemoteCommands& commands);
  void ReportReady(std::int32_t code);
  static std::int32_t CallReceiverCallback(void* context, PoolMessage* message);
  // Whether the pack goes in the process's turn: the gate's judgement, the
  // send and its answer before any other pack in the turn, of any connection.
  virtual bool InTurn(std::int32_t commandType, const void* body, const void* extData, std::int32_t extLength) const {
    return false;
  }
  // Stops the socket thread: no callback of the library runs after this.
  void ReleaseTransport();

  std::int32_t m_readyParam1 = 0;
  std::int32_t m_readyParam2 = 0;
  std::int32_t m_authRequired = 1;
  bool m_allowRemoteAuth = false;
  // Read by the thread that waits for the connection while the window's takes the server's greeting.
  std::atomic<std::int32_t> m_loginNotSent{0};
  std::atomic<std::int32_t> m_greeting{kGreetingPending};
  std::unique_ptr<TRemoteCommands> m_commands;
  TPackGate m_packGate;
};
