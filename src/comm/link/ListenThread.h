// The program's one TCP server for monitor clients: a server socket with one
// listen port, the policy for incoming connections, the registered monitor
// clients and the calls the program makes on them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "comm/link/ZelServerSocket.h"
#include "sys/LoginLimiter.h"
#include "transport/core/MarshallWriter.h"

class TDebugEventLogger;
struct AcceptInfo;

// What the listen port is opened with (the environment preferences' server
// settings as the main window resolved them).
struct ListenSettings {
  std::uint16_t port = 0;
  std::int32_t shutdownMinutes = 0;  // 0: the program never closes for want of clients
  std::int32_t inactiveMinutes = 0;  // 0: idle connections stay
  std::uint32_t bindAddress = 0x7F000001;  // host order; 0 = every interface
  std::int32_t maxTransfer = 16 * 1024 * 1024;
  LoginLimitPolicy loginLimit;
};

namespace ListenLimits {
constexpr int MaxClients = 64;
constexpr int MaxClientsPerAddress = 8;
}  // namespace ListenLimits

constexpr std::int32_t ClientNotAvailable = 20301;
constexpr std::int32_t AllRegisteredClients = 0xFFFF;
constexpr std::int32_t AllPortClients = 0xFFFE;

class TListenThread : public TZelServerSocket {
 public:
  using ClientFactory = std::function<TZelClientSocket*(const AcceptInfo&)>;

  TListenThread(TMessagesManager* manager, const AnsiString& plugName, HWND window);
  ~TListenThread() override;

  std::int32_t StartListening(const ListenSettings& settings);
  std::int32_t StopListening();
  bool IsListening() const { return m_listening; }
  // The listen port (the system's choice once listening when 0 was asked).
  std::uint16_t Port();
  const ListenSettings& Settings() const { return m_settings; }

  void RegisterClient(std::int32_t id) { m_registered.push_back(id); }
  bool IsRegistered(std::int32_t id) const;
  const std::vector<std::int32_t>& Registered() const { return m_registered; }
  std::int32_t DropClient(std::int32_t id, std::uint16_t port);
  std::int32_t CloseClients(std::uint16_t port);
  void ClearAllClients() override;
  void ClearClients(std::uint16_t port) override;

  std::int32_t CallClient(std::int32_t id, const char* name, int priority, std::int32_t extLen, const void* ext,
                          const std::uint8_t* params);
  std::int32_t SendRequest(TZelClientSocket* client, const char* name, int priority, std::int32_t extLen,
                           const void* ext, const std::uint8_t* params);
  std::int32_t SendToClient(TZelClientSocket* client, PoolMessage* message);
  std::int32_t SignalServerReady(std::int32_t id, std::int32_t a, std::int32_t b, std::int32_t c);
  std::int32_t ReportLoadedProject(std::int32_t id, std::int32_t scrambled);
  std::int32_t SendItemByPath(std::int32_t id, std::int32_t itemId, std::int32_t scrambled);
  std::int32_t SendItemDeleted(std::int32_t id, std::int32_t value);
  std::int32_t SendMonitorCommand(std::int32_t id, std::int32_t value, const char* text);
  // "S": the project was saved; sent in the field changes' order, so that a
  // change sent before the save never marks a monitor's item modified after it.
  std::int32_t SendSavedNotice(std::int32_t id);

  // Failed logins by peer address: a locked-out address is refused at the
  // door, before any greeting, and the served login checks nothing from it.
  TLoginLimiter& Logins() { return m_logins; }

  void OnSocketEvent(std::int32_t event, TZelCustomSocket* sender, std::intptr_t argument);
  void OnIdle(int index);

  // Installed by the constructor; tests may replace or clear it.
  ClientFactory m_on_create_client;
  TDebugEventLogger* m_log = nullptr;
  std::int32_t m_def_priority = 0;

 private:
  TZelClientSocket* CreateClient(const AcceptInfo& info);
  bool Admit(const AcceptInfo& info);
  // Builds the pack with `write` and calls the client(s).
  std::int32_t CallWith(std::int32_t id, const char* name, int priority, std::int32_t extLen, const void* ext,
                        const std::function<void(TMarshallWriter&)>& write);
  void Log(const AnsiString& line, DWORD category);

  ListenSettings m_settings;
  std::atomic<bool> m_listening{false};
  std::atomic<bool> m_close_posted{false};
  std::vector<std::int32_t> m_registered;
  TMarshallWriter m_marshall{nullptr, 276};
  TLoginLimiter m_logins;
};
