// The program's binding to the transport library: loads it at run time, holds
// the library's manager interface and the table that routes a posted message
// back to the transport object it belongs to.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "sys/Library.h"
#include "sys/WinTypes.h"

class IZelTransportManager;
class TServerTransport;

constexpr int ServerTransportClientCount = 32;
// The interface the program asks the library for; the library accepts any
// caller of the same major version (version / 1000).
constexpr std::int32_t TransportInterfaceVersion = 1003;
constexpr const char* DefaultTransportLibrary = "KV7ZelTransportN7.dll";
// The installation's own list of further library names, one a line, beside
// the program. Read-only to the program: a project never adds to it.
constexpr const char* TransportLibraryAllowFile = "transport-libraries.allow";
// The answer while no library is bound because its file is not there; the
// message names the file the loader looked for (libKV7ZelTransportN7.so).
constexpr std::int32_t TransportLibraryNotFound = 39181;

class TServerTransportManager {
 public:
  TServerTransportManager();
  ~TServerTransportManager();
  TServerTransportManager(const TServerTransportManager&) = delete;
  TServerTransportManager& operator=(const TServerTransportManager&) = delete;

  // Binds the library at `path`. Only a file name on the allow-list is
  // loaded: the path comes from a server item, which a project file can carry,
  // and a project must not choose code for the program to run. 0 or a message
  // id (38515, TransportLibraryNotFound, 20151, 20152, or the library's
  // 20160-20162); message parameter 0 then holds the path, the file's own
  // name when it is missing. `version` receives the interface version.
  std::int32_t Load(const AnsiString& path, std::uint32_t postMessageId, std::int32_t* version);
  void Unload();

  TServerTransport* GetClient(int index) const;
  // The dispatch lock of the client at `index` when it is the one of that
  // serial, else null: read under the table's lock, while the client stands.
  std::shared_ptr<std::recursive_mutex> DispatchLockOf(int index, std::uint64_t serial) const;
  // The client at `index` when it is the one of that serial, else null. The
  // serial is read under the table's lock: an entry that left the table may
  // be freed on its owner's thread at any moment.
  TServerTransport* ClientOf(int index, std::uint64_t serial) const;
  // The first free entry, or -1 when the table is full.
  int AddClient(TServerTransport* client);
  void RemoveClient(TServerTransport* client);

  // Adds names to the allow-list (the installation's setting file and tests).
  void AllowLibraryName(const AnsiString& fileName);
  bool IsLibraryAllowed(const AnsiString& path) const;

  HMODULE LibraryHandle() const { return m_library; }
  std::int32_t InterfaceVersion() const { return m_interfaceVersion; }
  std::int32_t LastError() const { return m_lastError; }
  std::uint32_t PostMessageId() const { return m_postMessageId; }

 private:
  // The entry at `index` when it holds the client of that serial; under m_clientsLock.
  TServerTransport* EntryOf(int index, std::uint64_t serial) const;

  HMODULE m_library = nullptr;
  std::int32_t m_interfaceVersion = 0;
  std::int32_t m_lastError = TransportLibraryNotFound;
  // Script threads create and destroy transports while the GUI thread routes
  // posted messages through the table.
  mutable std::mutex m_clientsLock;
  TServerTransport* m_clients[ServerTransportClientCount] = {};
  std::uint32_t m_postMessageId = 0;
  std::set<std::string> m_allowed;
};

TServerTransportManager* GetServerTransportManager();
void FreeServerTransportManager();
// The library's manager interface while bound, else null.
IZelTransportManager* GetTransportManagerInterface();
// The program's end: every request waiting for its answer through the
// library, and every later one, ends at once (39404). From any thread.
void CutTransportWaits();
// Changes at every unload of the library: what was received under one
// binding (its messages, from its pool) is not handed on under another.
std::uint32_t TransportBinding();
