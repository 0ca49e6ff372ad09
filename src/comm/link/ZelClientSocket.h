// One connection accepted on the program's listen port: its own socket thread
// and message pool, the greeting, the sends queued for it, and the cutting of
// what it receives into requests for the main window.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "items/FixedText.h"
#include "sys/LoginLimiter.h"
#include "sys/PayloadTokens.h"
#include "transport/core/ZelCustomClientSocket.h"

class TMessageDriver;
class TMessagesManager;
struct TCommandPack;

// The window messages of the listen port's connections and of the listen
// thread. Some numbers carry older names in sys/WinMessages.h; these say what
// each one means here.
namespace ListenMsg {
constexpr UINT ClientDestroyed = 51452;     // wParam client id
constexpr UINT ClientDisconnected = 51453;  // lParam client id
constexpr UINT ClientClosed = 51454;        // lParam client id: drop it
constexpr UINT ClientConnected = 51455;     // wParam client id
constexpr UINT ClientPack = 51456;          // wParam: token of a TServedRequest
constexpr UINT ListenState = 51457;         // wParam port, lParam failure code
constexpr UINT ListenRefresh = 51460;
}  // namespace ListenMsg

// Plug-message types of a connection.
namespace ClientPlug {
constexpr std::int32_t SendPack = 300;
constexpr std::int32_t InfoQuery = 301;
}  // namespace ClientPlug

struct ClientInfo {
  std::int32_t connected;
  std::int32_t remotePort;
  double connectionTime;
  double secondStamp;
  double thirdStamp;
  TFixedText<32> remoteAddress;
  TFixedText<64> hostName;  // as the name service gave it, whole
  std::int32_t queueCounter1;
  std::int32_t queueCounter2;
};

// A received request on its way to the GUI thread. The message belongs to the
// connection's own pool: whoever takes it must find the connection alive
// (the GUI thread is the only one that frees connections) before touching it.
class TServedRequest : public TPayload {
 public:
  TServedRequest(PoolMessage* message, std::int32_t clientId, std::uint32_t peer)
      : TPayload(pkServedRequest), Message(message), ClientId(clientId), PeerAddress(peer) {}
  PoolMessage* const Message;
  const std::int32_t ClientId;
  const std::uint32_t PeerAddress;
};

// The connection's own pool comes before the socket thread that uses it.
struct ClientSocketPool {
  ClientSocketPool();
  ~ClientSocketPool();
  std::unique_ptr<TMessagesManager> OwnPool;
};

class TZelClientSocket : private ClientSocketPool, public TZelCustomClientSocket {
 public:
  // `window` receives the connection's notices and requests; a request whose
  // extended data exceeds `maxTransfer` bytes closes the connection.
  TZelClientSocket(HWND window, std::int32_t idleMinutes, std::int32_t maxTransfer, std::uint32_t peerAddress);
  ~TZelClientSocket() override;

  std::int32_t GetClientId() const { return static_cast<std::int32_t>(static_cast<DWORD>(ThreadID)); }
  std::uint32_t PeerAddress() const { return m_peer; }
  // Whom the connection's failed logins count against (TLoginLimiter).
  TLoginPeer LoginPeer() const { return m_loginPeer; }
  void SetLoginPeer(TLoginPeer peer) { m_loginPeer = peer; }
  std::int32_t Slot() const { return m_slot.load(); }
  TDebugEventLogger* Log() const { return m_log; }
  // Requests that arrived when the pool had no message to hold them: never
  // served, and said in the log.
  std::int32_t UnservedRequests() const { return m_unserved_requests; }
  void SetLog(TDebugEventLogger* log) { m_log = log; }

  // Connection handlers, bound into the accept record.
  void OnConnectionEvent(std::int32_t kind, TZelCustomSocket* sender, std::intptr_t param);
  void OnConnectionData(std::int32_t kind, TZelCustomSocket* sender, std::intptr_t param);

  virtual std::int32_t HandleCommand(std::int32_t, std::int32_t) { return 20005; }
  virtual void SendServerState(std::int32_t value);
  virtual void CheckIdle(std::int32_t);
  virtual void AfterSend(std::int32_t, const TCommandPack&) {}
  virtual std::int32_t HandleTextCommand(const AnsiString&, const AnsiString&) { return 0; }

  // Sends a message of this connection's pool (pack and extended data) and
  // gives it back to the pool; callable from any thread.
  std::int32_t SendOwnMessage(PoolMessage* message);
  // A copy of the connection's information, taken on its socket thread.
  bool QueryInfo(ClientInfo& info);
  void Touch();
  // Half of what makes the connection ready for the window's calls: its
  // socket thread took the connection (and greeted the peer), and the server
  // entered it in its port's table. The second half tells the window.
  void ReadyPart();
  // Test support: pretend the last activity was `minutes` ago.
  void AgeForTest(int minutes);
  std::int32_t IdleCountdown() const { return m_idle_countdown; }

 protected:
  std::int32_t ProcessMessage(PoolMessage* message) override;

 private:
  static std::int32_t OnPack(void* self, std::int32_t index, TCommandPack* pack);
  void PostToWindow(UINT msg, WPARAM w, LPARAM l);
  void Closing();

  HWND m_window;
  std::int32_t m_idle_minutes;
  std::int32_t m_max_transfer;
  std::uint32_t m_peer;
  TLoginPeer m_loginPeer = 0;
  std::atomic<std::int32_t> m_idle_countdown{0};
  TDebugEventLogger* m_log = nullptr;
  ClientInfo m_info{};
  std::unique_ptr<TMessageDriver> m_driver;
  std::atomic<std::int32_t> m_slot{-1};
  std::atomic<double> m_last_activity{0};
  std::atomic<bool> m_closing{false};
  std::int32_t m_client_id = 0;
  std::atomic<int> m_ready_parts{0};
  std::atomic<std::int32_t> m_unserved_requests{0};
};
