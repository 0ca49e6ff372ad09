// The host-function table `orv` of a script thread: application commands by
// name, window messages to the main form, project and device identity, IEC
// time values, the communication settings and the program's folders.
#pragma once

#include "lua/ScriptReach.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <functional>
#include <vector>

class TScriptThread;
struct lua_State;
struct DriverRecord;
struct ChannelRecord;
struct ServerRecord;

// Builds the table on the thread's state and sets it as the global `orv`.
int RegisterHostFunctionTable(TScriptThread* thread, lua_State* L);
// Its functions by the names a script calls them, with what they reach.
std::vector<TScriptFunction> HostFunctionTableFunctions();

// A microsecond value as the two 32-bit halves of its two's complement, and back.
void SplitMicroseconds(std::int64_t value, std::int32_t& low, std::int32_t& high);
std::int64_t JoinMicroseconds(std::int32_t low, std::int32_t high);

// How long a script waits for a fired command's result: the normal wait and
// the one of fireCommandStringInt. Tests shorten them.
void SetScriptCommandTimeouts(int normalMs, int longMs);

// Where the communication queries find the server, driver and channel in use
// and the device address; each answers 0 or its message id. Without a source
// (tests install one) the transport pool's selection answers.
struct TCommSelectionSource {
  std::function<int(int& address)> DeviceComId;
  std::function<int(ServerRecord& server)> SelectedServer;
  std::function<int(DriverRecord& driver)> SelectedDriver;
  std::function<int(ChannelRecord& channel)> SelectedChannel;
};
void SetCommSelectionSource(TCommSelectionSource source);
