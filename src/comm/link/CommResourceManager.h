// The keeper of the device connections opened for device access: each one a
// communication-server client for the server and driver selected in the
// configuration, opened, prepared and connected to a device address here, and
// closed here again.
#pragma once

#include <cstdint>

#include "comm/link/ServerProbe.h"
#include "sys/WinTypes.h"
#include <vector>

class TCustomXItem;
class TRtwCustom;
class TRtwServices;
class TServerTransport;

class TCommResourceManager {
 public:
  TCommResourceManager() = default;
  ~TCommResourceManager();
  TCommResourceManager(const TCommResourceManager&) = delete;
  TCommResourceManager& operator=(const TCommResourceManager&) = delete;

  // A new connection for the selected server and driver; on failure
  // `services` is null and nothing is kept. The four values are the
  // connection's timing settings.
  std::int32_t Open(TRtwServices*& services, TCustomXItem* deviceItem, std::int32_t timing0 = 0,
                    std::int32_t timing1 = 0, std::int32_t timing2 = 0, std::int32_t timing3 = 0);
  // Deletes the connection; null is ignored.
  void Close(TRtwServices* services);
  // Creates, sets up and registers the selected driver on the connection's
  // server. A failure is also posted (51564, the failure, 3).
  std::int32_t PrepareDriver(TRtwServices* services);
  // The driver, then the device address.
  std::int32_t Connect(TRtwServices* services, std::int32_t address);
  std::int32_t Disconnect(TRtwServices* services);
  TServerTransport* FindTransportByClientIndex(int clientIndex) const;

  // "<kind> [<host>:<port>] " of the selected server, or the text of what is
  // missing; the kind is "KW3J SERVER" (type 1), "ZEL SERVER" (type 2) or
  // "SERVER <type>".
  AnsiString GetServerText() const;
  // The selected driver's channel text, "Driver: <n>" for a native driver,
  // or the text of what is missing.
  AnsiString GetDriverText() const;

  TCustomXItem* CurrentDeviceItem() const { return m_deviceItem; }
  // Devices of the N4R_N7 family take function code 105 instead of 28. Set
  // by the device search page's check box, read by the device commands; kept
  // for the run only.
  bool N4RMode = false;
  int OpenCount() const { return static_cast<int>(m_apis.size()); }
  // Whether a device connection stands now (a command's, the watch's, a
  // script's), as its transport last reported.
  bool AnyConnected() const;
  // Whether the server the last connection reached still stands as reached:
  // no connection to it was lost and no connect failed since. Each command
  // closes its own connection, so between commands this is what says the
  // device is on line.
  bool ServerOnLine() const { return m_onLine.Aimed(); }
  // A request's answer over one of the connections: a failure of the
  // transport (no answer in its whole wait, the connection closed under it
  // or never opened) says the server no longer stands as reached; an error
  // the device answered came over a standing connection and changes nothing.
  void NoteAnswer(std::int32_t result);
  static bool IsTransportFailure(std::int32_t result);
  // Nothing answered the request, the server or the device behind it (as a
  // device restarting into a new image does), as opposed to an error the
  // device answered.
  static bool IsDeviceSilent(std::int32_t result);
  // The connection itself is gone (closed, reset, never opened, or no longer
  // standing): asking again over it cannot succeed.
  static bool IsConnectionGone(std::int32_t result);
  // While no connection stands, nothing would tell a server that went away:
  // each call takes one step of a connect to it that sends nothing, and an
  // answer of refusal (or none within a few steps) ends ServerOnLine. Called
  // on the window's timer; never waits.
  void CheckOnLineServer();

 private:
  // A connection the server dropped (not one the program closed): the
  // console says once which server was lost, however many connections went
  // with it, until a connection to that server stands again.
  void ServerLost(const TRtwServices& services);
  void ServerReached(const TRtwServices& services);
  std::vector<AnsiString> m_lostServers;
  void NoteOffLine();
  // The server of ServerOnLine, as the last connection reached it; not
  // aimed when none.
  TServerProbe m_onLine;
  // The open connections that have stood at least once.
  std::vector<const TRtwServices*> m_reached;
  // Device command objects of the open connections, not owned.
  std::vector<TRtwCustom*> m_apis;
  // The services that own them, in the same order.
  std::vector<TRtwServices*> m_services;
  TCustomXItem* m_deviceItem = nullptr;
};

TCommResourceManager* GetCommResourceManager();
void ReleaseCommResourceManager();
