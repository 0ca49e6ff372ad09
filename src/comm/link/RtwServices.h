// The program's client of the communication server for one driver: starts the
// server program when it runs on this computer, connects, creates and
// registers the driver of a driver item, registers device addresses and waits
// for the server to report them online, and takes all of it back again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sys/WinTypes.h"
#include "transport/core/ServerRecord.h"

class TCustomCommDriver;
class TCustomXItem;
class TDriverServices;
class TMarshallReader;
class TRtwCustom;
struct CommServerSettings;
struct PoolMessage;

// What the client posts to the link's window: the connection's state (7, or
// another in lParam) and a device's state (wParam the address, lParam the state).
constexpr unsigned WM_RTW_CONNECTED = 51563;
constexpr unsigned WM_RTW_STATE = 51564;
constexpr unsigned WM_RTW_DEVICE_ONLINE = 51565;
constexpr unsigned WM_RTW_DEVICE_STATE = 51566;

// The states are the server's reports, noted on the window's thread while
// the owner's thread (a script's) waits on them.
struct RtwDeviceEntry {
  std::int32_t address = 0;
  std::atomic<std::int32_t> state{0};
};

// The devices registered under one driver.
class TRtwDevices {
 public:
  RtwDeviceEntry* Find(std::int32_t address);
  RtwDeviceEntry* Add(std::int32_t address);
  void Remove(std::int32_t address);
  RtwDeviceEntry* GetAt(int index);
  int Count() const { return static_cast<int>(m_entries.size()); }
  void Clear() { m_entries.clear(); }

 private:
  std::vector<std::unique_ptr<RtwDeviceEntry>> m_entries;
};

struct RtwDriverEntry {
  std::int32_t handle = 0;
  std::atomic<std::int32_t> state{0};
  TRtwDevices devices;
};

// The drivers this object created on the server.
class TRtwDrivers {
 public:
  RtwDriverEntry* Find(std::int32_t handle);
  RtwDriverEntry* Add(std::int32_t handle);
  void Remove(std::int32_t handle);
  RtwDeviceEntry* FindDevice(std::int32_t handle, std::int32_t address);
  RtwDriverEntry* GetAt(int index);
  int Count() const { return static_cast<int>(m_entries.size()); }
  void Clear() { m_entries.clear(); }

 private:
  std::vector<std::unique_ptr<RtwDriverEntry>> m_entries;
};

class TRtwServices {
 public:
  using TStateEvent = std::function<void(int clientIndex, std::int32_t state)>;
  using TLostEvent = std::function<void(int clientIndex)>;

  // `server` may be null (then 20610 in InitError()); `owner` is kept for the
  // owner's own use.
  TRtwServices(const CommServerSettings* server, void* owner);
  virtual ~TRtwServices();
  TRtwServices(const TRtwServices&) = delete;
  TRtwServices& operator=(const TRtwServices&) = delete;

  // Connects and creates, passes the channel to and registers the driver of
  // the item. A failure after the server created the driver takes it back.
  std::int32_t Connect(TCustomCommDriver* driver, TCustomXItem* channel = nullptr);
  std::int32_t RegisterDevice(std::int32_t address);
  std::int32_t UnregisterDevice(std::int32_t address);
  std::int32_t Disconnect();
  int GetClientIndex() const;
  std::int32_t GetDeviceState(std::int32_t handle, std::int32_t address);

  std::int32_t InitError() const { return m_init_error; }
  TDriverServices* Transport() const { return m_transport.get(); }
  TRtwCustom* Api() const { return m_api.get(); }
  std::int32_t DriverHandle() const { return m_driver; }
  std::int32_t LibraryVersion() const { return m_lib_version; }
  TRtwDrivers& Drivers() { return m_driver_list; }
  void* Owner() const { return m_owner; }

  // Whether Connect starts the installed server program when the server is
  // on this computer and not running; a check of the link leaves it off.
  bool StartServer = true;
  // The four timing values of the connection (the resource manager's).
  std::int32_t Timing[4] = {};

  TStateEvent OnState;
  TLostEvent OnLost;

 protected:
  std::int32_t OpenTransport(const CommServerSettings* server);
  std::int32_t StartServerProgram();
  void OnTransportState(int clientIndex, std::int32_t state);
  void OnConnectionLost(int clientIndex);
  void OnTransportMessage(int clientIndex, PoolMessage* message);
  std::int32_t OnDriverStateNotify(PoolMessage* message);
  std::int32_t OnDeviceStateNotify(PoolMessage* message);

 private:
  std::int32_t CreateAndRegisterDriver(TCustomCommDriver* driver);

  std::int32_t m_init_error = 0;
  ServerRecord m_server{};
  std::unique_ptr<TDriverServices> m_transport;
  std::unique_ptr<TRtwCustom> m_api;
  std::int32_t m_driver = 0;
  std::int32_t m_lib_version = 0;
  // Noted on the window's thread, waited on by the owner's (a script's).
  std::atomic<std::int32_t> m_reported{-1};
  std::unique_ptr<TMarshallReader> m_unmarshall;
  bool m_allowRemoteAuth = false;
  void* m_owner = nullptr;
  TRtwDrivers m_driver_list;
  // Only the owner's thread adds and removes entries; the window's thread
  // looks them up to note a report. Held for both.
  std::mutex m_listLock;
};

// What a connection to `server` that the library cut before a byte went
// (`refusal`: 39563 with the holder's uid, 39564 with errno) is told by:
// the port, whose it is, and what to do instead.
AnsiString RefusedConnectionText(const ServerRecord& server, std::int32_t refusal, std::int32_t detail);

// The device command API object of a new connection. The device-access layer
// installs its own; without one a plain command object carries framed device
// commands unchanged.
using TDeviceApiFactory = std::function<TRtwCustom*(TDriverServices* transport)>;
void SetDeviceApiFactory(TDeviceApiFactory factory);

// Finds the registry key of the installed server program. The main window
// installs the selection that asks the user among several installations;
// without it the last listed version and installation are taken
// (FindInstallationKey). `saidGone` is a key whose missing program the
// caller tells of: the selection does not name it again.
using TServerKeySelector =
    std::function<AnsiString(const AnsiString& company, const AnsiString& package, const AnsiString& subName,
                             int& error, const AnsiString& saidGone)>;
void SetServerKeySelector(TServerKeySelector selector);
// The registry key of the installed server program: the one kept
// (KeepServerProgramKey, or found before in this run) while its program is
// there, else through the installed selection, which is then kept: the key,
// or empty with the error (15011 or 15351 when none is installed). A key
// taken with its program gone (every registered one's is) is told once a
// run, hidden, with the command that registers the server beside the
// program (39651), or how to register one (39652): nothing is registered or
// started unasked.
AnsiString FindServerProgramKey(int& error);
// The installation the user chose, from the preferences; "" forgets it.
void KeepServerProgramKey(const AnsiString& key);
// The arguments the server program is started with for `server`: it listens
// where the environment looks (the server's port; its address when that is
// not loopback), answers device searches where they ask (DeviceSearchPort),
// and ends when the process `ownerPid` ends, so that a server the program
// started never outlives it.
AnsiString ServerProgramArguments(const ServerRecord& server, int ownerPid);
