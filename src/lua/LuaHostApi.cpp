#include "lua/LuaHostApi.h"

#include "comm/config/CommChannel.h"
#include "comm/config/CommDriver.h"
#include "comm/config/CommRecords.h"
#include "comm/config/CommServer.h"
#include "comm/link/LinkUsers.h"
#include "comm/link/TransportPool.h"
#include "compiler/iec/IECDataDef.h"
#include "core/AppActions.h"
#include "core/AppCommandTable.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/FirmwareVendorTable.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "core/TimeStamps.h"
#include "core/UserPath.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryItems.h"
#include "lua/CommCodeNames.h"
#include "lua/LuaApi.h"
#include "lua/ScriptPaths.h"
#include "lua/ScriptReach.h"
#include "lua/ScriptThread.h"
#include "sys/FileUtils.h"
#include "sys/Encoding.h"
#include "sys/Messages.h"
#include "sys/Thread.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "transport/core/ServerRecord.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <cerrno>
#include <mutex>

namespace {

constexpr int kInvalidCommandName = 35067;
constexpr MessageId kExitNotEnded = 39480;
constexpr int kInvalidDriverSubType = 20369;

std::atomic<int> gCommandTimeoutMs{30000};
std::atomic<int> gLongCommandTimeoutMs{60000};

std::mutex gSelectionLock;
TCommSelectionSource gSelection;

// The transport pool's selection among the configuration items; the records
// are copied, so a later change of the items on the GUI thread cannot tear
// what one call returns. Each look is a use of the link, which the
// program's end lets go only once no script is inside one; after that,
// there are no servers to select.
constexpr int kNoServers = 20605;

TCommSelectionSource PoolSelection() {
  TCommSelectionSource s;
  s.DeviceComId = [](int& address) {
    const TLinkUse use;
    if (!use) return kNoServers;
    std::int32_t a = 0;
    const std::int32_t error = GetTransportPool()->GetDeviceComId(a);
    address = a;
    return static_cast<int>(error);
  };
  s.SelectedServer = [](ServerRecord& server) {
    const TLinkUse use;
    if (!use) return kNoServers;
    std::int32_t error = 0;
    if (TCommServer* item = GetTransportPool()->GetSelectedServer(error)) server = item->Record();
    return static_cast<int>(error);
  };
  s.SelectedDriver = [](DriverRecord& driver) {
    const TLinkUse use;
    if (!use) return kNoServers;
    std::int32_t error = 0;
    if (TCustomCommDriver* item = GetTransportPool()->GetSelectedDriver(error)) driver = item->Record();
    return static_cast<int>(error);
  };
  s.SelectedChannel = [](ChannelRecord& channel) {
    const TLinkUse use;
    if (!use) return kNoServers;
    std::int32_t error = 0;
    if (TCustomCommChannel* item = GetTransportPool()->GetSelectedChannel(error)) channel = item->Settings();
    return static_cast<int>(error);
  };
  return s;
}

TCommSelectionSource Selection() {
  std::lock_guard<std::mutex> lock(gSelectionLock);
  return gSelection.SelectedDriver ? gSelection : PoolSelection();
}

// Lua's integer conversion; 0 for anything without one.
std::int32_t IntArg(lua_State* L, int index) {
  int isnum = 0;
  const lua_Integer v = lua_tointegerx(L, index, &isnum);
  return isnum ? static_cast<std::int32_t>(v) : 0;
}

AnsiString TextArg(lua_State* L, int index) { return LuaText(L, index); }

void PushText(lua_State* L, const AnsiString& text) { PushLuaText(L, text); }

AnsiString WithSeparator(AnsiString folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// ---- command firing ----

int FireQueued(const AnsiString& name, const AnsiString& params, int timeoutMs) {
  const int id = GetAppActions()->GetCommandId(name);
  if (id == -1) return kInvalidCommandName;
  TCommandQueue* queue = GetCommandQueue()->Queue;
  if (!queue) return -1;
  TCommandRequest request;
  request.Scripted = true;
  request.Awaited = true;
  const int number = queue->EnqueueCommand(id, params, std::move(request));
  // No command was built: nothing would ever record a result.
  if (number == 0) return -1;
  int result = 0;
  if (queue->WaitResult(number, timeoutMs, result) != 0) return -1;
  return result;
}

// The letter of the `index`th value the named command reads (see
// CommandValues), 0 past its values or for a name no command has: the
// script's values are written as a command list writes them, so that a
// number reaches a command that reads one as a number.
char ValueKind(const AnsiString& name, std::size_t index) {
  const CommandValues values = GetCommandValues(GetAppActions()->GetCommandId(name));
  return index < std::strlen(values.Kinds) ? values.Kinds[index] : 0;
}

int FireCommand(lua_State* L) {
  const AnsiString name = TextArg(L, 1);
  const int delay = lua_gettop(L) >= 2 ? IntArg(L, 2) : 0;
  if (delay == 0) {
    lua_pushinteger(L, FireQueued(name, AnsiString(), gCommandTimeoutMs));
    return 1;
  }
  const int id = GetAppActions()->GetCommandId(name);
  if (id == -1) {
    lua_pushinteger(L, kInvalidCommandName);
    return 1;
  }
  PostMessage(GetProjectFileManager()->MainWindow, WM_CMDQUEUE_FIRE, static_cast<WPARAM>(id),
              static_cast<LPARAM>(delay));
  lua_pushinteger(L, 0);
  return 1;
}

// A command's text the program's texts cannot hold would reach it with "?"
// in its letters' places: a path would name another file, which the same
// path on the command line never does. Said naming the command and the text
// as the script wrote it, in the user's language.
void CheckHeldText(lua_State* L, int index) {
  if (!LuaTextUnheld(L, index)) return;
  size_t length = 0;
  const char* given = lua_tolstring(L, index, &length);
  luaL_where(L, 1);
  const std::string said =
      AnsiToShownUtf8(MessageTextWith(kUnheldLetters, UnheldLettersParams(TTextRoad::Command,
                                                                           ShownOsText(std::string(given, length)),
                                                                           TextArg(L, 1))));
  lua_pushlstring(L, said.data(), said.size());
  lua_concat(L, 2);
  lua_error(L);
}

int FireCommandString(lua_State* L) {
  CheckHeldText(L, 2);
  const AnsiString name = TextArg(L, 1);
  TAnsiMarshallWriter writer;
  writer.PutCommandValue(ValueKind(name, 0), TextArg(L, 2));
  lua_pushinteger(L, FireQueued(name, writer.Text, gCommandTimeoutMs));
  return 1;
}

int FireCommandStringInt(lua_State* L) {
  CheckHeldText(L, 2);
  const AnsiString name = TextArg(L, 1);
  TAnsiMarshallWriter writer;
  writer.PutCommandValue(ValueKind(name, 0), TextArg(L, 2));
  writer.PutInt(IntArg(L, 3));
  lua_pushinteger(L, FireQueued(name, writer.Text, gLongCommandTimeoutMs));
  return 1;
}

int FireCommandInt(lua_State* L) {
  // A value that is no whole number, or one beyond the command's integers,
  // would reach the command as some other number (2.5 as 0, 2^32 + 3 as 3):
  // an exit status or a setting the script never gave.
  const lua_Integer value = luaL_checkinteger(L, 2);
  luaL_argcheck(L, value >= INT32_MIN && value <= INT32_MAX, 2, "out of the range of a 32-bit integer");
  const AnsiString name = TextArg(L, 1);
  TAnsiMarshallWriter writer;
  writer.PutCommandValue(ValueKind(name, 0), std::to_string(value));
  lua_pushinteger(L, FireQueued(name, writer.Text, gCommandTimeoutMs));
  return 1;
}

// Lua's own os.exit ends the process from the script's thread, past the
// program's close: the project stays marked as open by a run that is gone,
// its unsaved changes are neither asked about nor kept, and the window is
// torn down under its own thread. A script's exit is the program's close
// instead, with the status it names (true 0, false 1, as Lua has them), and
// the script ends there. A close that does not happen (a status beyond
// 0..255, a close turned down in the window) is the script's error.
int OsExit(lua_State* L) {
  lua_Integer status = EXIT_SUCCESS;
  if (lua_isboolean(L, 1))
    status = lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
  else if (!lua_isnoneornil(L, 1))
    status = luaL_checkinteger(L, 1);
  TAnsiMarshallWriter writer;
  writer.PutCommandValue(ValueKind("MaCloseApp", 0), std::to_string(status));
  const int result = FireQueued("MaCloseApp", writer.Text, gCommandTimeoutMs);
  if (result != 0) RaiseLuaError(L, MessageTextWith(kExitNotEnded, {std::to_string(status), std::to_string(result)}));
  EndScriptRun(L);
}

// ---- window messages, project and device identity ----

// Integers only: a handler that takes an object reads it as a payload token,
// which no 32-bit value a script can pass ever is.
int PostMessageFn(lua_State* L) {
  PostMessage(GetProjectFileManager()->MainWindow, static_cast<UINT>(IntArg(L, 1)),
              static_cast<WPARAM>(static_cast<std::uint32_t>(IntArg(L, 2))),
              static_cast<LPARAM>(IntArg(L, 3)));
  return 0;
}

int SendMessageFn(lua_State* L) {
  const LRESULT r = SendMessage(GetProjectFileManager()->MainWindow, static_cast<UINT>(IntArg(L, 1)),
                                static_cast<WPARAM>(static_cast<std::uint32_t>(IntArg(L, 2))),
                                static_cast<LPARAM>(IntArg(L, 3)));
  lua_pushinteger(L, static_cast<lua_Integer>(static_cast<std::int32_t>(r)));
  return 1;
}

int GetProjectNameFn(lua_State* L) {
  PushText(L, GetProjectName());
  return 1;
}

int GetProjectFileNameFn(lua_State* L) {
  PushText(L, GetProjectFileManager()->ProjectFileName);
  return 1;
}

int GetDeviceCommAddr(lua_State* L) {
  // The box of an invalid address belongs on the GUI thread; the script waits.
  int address = -1;
  TThread::Synchronize(nullptr, [&address] { address = GetAppSupport()->GetDeviceCommAddress(true); });
  lua_pushinteger(L, address);
  return 1;
}

int GetVendorIdFromName(lua_State* L) {
  const int code = FindVendorByName(TextArg(L, 1));
  lua_pushinteger(L, code == VendorNotIdentified ? -1 : code);
  return 1;
}

int GetFirmwareIdFromName(lua_State* L) {
  const std::uint16_t id = FirmwareNameToId(TextArg(L, 1), "_");
  lua_pushinteger(L, id == 0 ? -1 : id);
  return 1;
}

int GetDeviceIdFromName(lua_State* L) {
  std::uint16_t id = 0xFF00;
  if (TDevicesFamily* family = FindDevicesFamily(TextArg(L, 1))) id = family->GetDeviceIdBase();
  lua_pushinteger(L, (id >> 8) == 0xFF ? -1 : id);
  return 1;
}

// ---- IEC time values ----

int GetIecSysTime(lua_State* L) {
  const AnsiString text = TextArg(L, 1);
  std::int64_t value = 0;
  // A prefix alone names no value, though the parser reads it as zero.
  if (text.empty() || text.back() == '#' || TIECDataDef::TemporalLiteralToMicroseconds(text, value) != 0)
    RaiseLuaError(L, "invalid IEC string [ " + text + " ]");
  std::int32_t low, high;
  SplitMicroseconds(value, low, high);
  lua_pushinteger(L, low);
  lua_pushinteger(L, high);
  return 2;
}

// The parts are 16-bit fields to scripts.
void PushPart(lua_State* L, std::int32_t part) { lua_pushinteger(L, static_cast<std::int16_t>(part)); }

int DecodeDateTime(lua_State* L) {
  DateTimeParts p{};
  MicrosecondsToDateTime(JoinMicroseconds(IntArg(L, 1), IntArg(L, 2)), p);
  for (std::int32_t v : {p.Microsecond, p.Millisecond, p.Second, p.Minute, p.Hour, p.Day, p.Month, p.Year})
    PushPart(L, v);
  return 8;
}

int DecodeTime(lua_State* L) {
  const std::int64_t value = JoinMicroseconds(IntArg(L, 1), IntArg(L, 2));
  const int sign = value < 0 ? -1 : 1;
  // The most negative value has no positive twin; its magnitude still fits unsigned.
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const std::uint64_t days = magnitude / 86400000000ULL;
  DateTimeParts p{};
  MicrosecondsToDuration(static_cast<std::int64_t>(magnitude % 86400000000ULL), p);
  for (std::int32_t v : {p.Microsecond, p.Millisecond, p.Second, p.Minute, p.Hour}) PushPart(L, v);
  PushPart(L, static_cast<std::int32_t>(days & 0xFFFF));
  lua_pushinteger(L, sign);
  return 7;
}

// ---- communication settings ----

int SelectDriver(const TCommSelectionSource& s, DriverRecord& driver) { return s.SelectedDriver(driver); }

int SelectChannel(const TCommSelectionSource& s, ChannelRecord& channel) { return s.SelectedChannel(channel); }

int GetCommResourceType(lua_State* L) {
  const TCommSelectionSource s = Selection();
  AnsiString type, subType, addressText;
  int address = 0;
  int error = s.DeviceComId(address);
  if (error == 0) {
    addressText = std::to_string(address);
    DriverRecord driver{};
    error = SelectDriver(s, driver);
    if (error == 0) {
      type = CommCodeName(driver.driver_type, ccgDriverKind);
      subType = CommCodeName(driver.driver_type == kDriverTypeEthernet ? driver.driver_eth_subtype
                                                                       : driver.driver_ser_subtype,
                             ccgChannelMedium);
    }
  }
  lua_pushinteger(L, error);
  PushText(L, type);
  PushText(L, subType);
  PushText(L, addressText);
  return 4;
}

int GetCommMainSerialParms(lua_State* L) {
  const TCommSelectionSource s = Selection();
  AnsiString port, baud;
  DriverRecord driver{};
  int error = SelectDriver(s, driver);
  if (error == 0) {
    if (driver.driver_type != kDriverTypeSerial) {
      error = kInvalidDriverSubType;
    } else {
      ChannelRecord channel{};
      error = SelectChannel(s, channel);
      if (error == 0) {
        baud = CommCodeName(channel.ser_channel.baud_rate, ccgBaudRate);
        port = "com" + std::to_string(static_cast<long long>(channel.ser_channel.port_number) + 1);
      }
    }
  }
  lua_pushinteger(L, error);
  PushText(L, port);
  PushText(L, baud);
  return 3;
}

int GetCommMainEthernetParms(lua_State* L) {
  const TCommSelectionSource s = Selection();
  AnsiString port, ip, mask, gateway;
  DriverRecord driver{};
  int error = SelectDriver(s, driver);
  if (error == 0) {
    if (driver.driver_type != kDriverTypeEthernet) {
      error = kInvalidDriverSubType;
    } else {
      ChannelRecord channel{};
      error = SelectChannel(s, channel);
      if (error == 0) {
        port = std::to_string(channel.eth_channel.port_number);
        ip = channel.eth_channel.device_ip.Get();
        mask = channel.eth_channel.subnet_mask.Get();
        gateway = channel.eth_channel.gateway_ip.Get();
      }
    }
  }
  lua_pushinteger(L, error);
  PushText(L, port);
  PushText(L, ip);
  PushText(L, mask);
  PushText(L, gateway);
  return 5;
}

int GetCommServerParms(lua_State* L) {
  const TCommSelectionSource s = Selection();
  ServerRecord server{};
  const int error = s.SelectedServer(server);
  AnsiString host;
  std::int32_t port = 0, timeout = 0;
  if (error == 0) {
    host = server.ipHost.Get();
    port = server.port;
    timeout = server.timeout;
  }
  lua_pushinteger(L, error);
  PushText(L, host);
  lua_pushinteger(L, port);
  lua_pushinteger(L, timeout);
  return 4;
}

// ---- folders ----

int GetEnvBinDirectory(lua_State* L) {
  PushText(L, WithSeparator(GetExeFolder()));
  return 1;
}

// Asked without creating it: a folder that is not there reads empty.
AnsiString ExistingFolder(AnsiString folder) {
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(std::filesystem::path(ToOsPath(folder)), ec)) return AnsiString();
  return WithSeparator(folder);
}

int GetEnvAppDirectory(lua_State* L) {
  int err = 0;
  PushText(L, ExistingFolder(GetAppPaths()->GetAppDataFolder(err, false)));
  return 1;
}

int GetEnvUserDirectory(lua_State* L) {
  int err = 0;
  PushText(L, ExistingFolder(GetAppPaths()->GetUserDataFolder(err, false)));
  return 1;
}

// A folder made without a shell, so that a script never hands a path to one:
// 0 when made, else the errno (EEXIST when something already has the name,
// so that a script can try the next name).
// Made in its folder as walked, as every path a script names is reached: a
// link another user put on the way would have it made in their folder.
int MakeFolder(lua_State* L) {
  int error = 0;
  // The answer is a number alone: the words go where the one who runs the
  // script reads.
  if (!ScriptDescriptorsLeft(3)) {
    error = errno;
    SayScriptDescriptorRefusal(L, error, "orv.makeFolder");
    lua_pushinteger(L, EMFILE);
    return 1;
  }
  if (TextArg(L, 1).empty())
    error = ENOENT;
  else if (LuaTextUnheld(L, 1))
    // Made with "?" in those letters' places, it would be another folder.
    error = EILSEQ;
  // A backslash that is part of a name on the disk is the script's error,
  // naming it: the folder would be made below another.
  else if (!CreateDir(LuaPath(L, 1).Path(), 0700))
    error = errno == kOthersMayChangeError ? EACCES : errno != 0 ? errno : EIO;
  if (IsDescriptorShortage(error)) SayScriptDescriptorRefusal(L, error, "orv.makeFolder");
  lua_pushinteger(L, error);
  return 1;
}

struct THostFunction {
  const char* Name;
  lua_CFunction Function;
  TScriptReach Reach = TScriptReach::Program;
};

// The order in which scripts have always found them (pairs() shows it).
const THostFunction kHostFunctions[] = {
    {"fireCommand", &LuaGuard<FireCommand>},
    {"fireCommandString", &LuaGuard<FireCommandString>},
    {"fireCommandStringInt", &LuaGuard<FireCommandStringInt>},
    {"fireCommandInt", &LuaGuard<FireCommandInt>},
    {"postMessage", &LuaGuard<PostMessageFn>},
    {"sendMessage", &LuaGuard<SendMessageFn>},
    {"getProjectName", &LuaGuard<GetProjectNameFn>},
    {"getProjectFileName", &LuaGuard<GetProjectFileNameFn>},
    {"getDeviceCommAddr", &LuaGuard<GetDeviceCommAddr>},
    {"getVendorIdFromName", &LuaGuard<GetVendorIdFromName>},
    {"getFirmwareIdFromName", &LuaGuard<GetFirmwareIdFromName>},
    {"getDeviceIdFromName", &LuaGuard<GetDeviceIdFromName>},
    {"getIECSysTime", &LuaGuard<GetIecSysTime>},
    {"decodeToIEC_Time", &LuaGuard<DecodeTime>},
    {"decodeToIEC_DateTime", &LuaGuard<DecodeDateTime>},
    {"getCommResourceType", &LuaGuard<GetCommResourceType>},
    {"getCommMainSerialParms", &LuaGuard<GetCommMainSerialParms>},
    {"getCommMainEthernetParms", &LuaGuard<GetCommMainEthernetParms>},
    {"getCommServerParms", &LuaGuard<GetCommServerParms>},
    {"getEnvBinDirectory", &LuaGuard<GetEnvBinDirectory>},
    {"getEnvAppDirectory", &LuaGuard<GetEnvAppDirectory>},
    {"getEnvUserDirectory", &LuaGuard<GetEnvUserDirectory>},
    {"makeFolder", &LuaGuard<MakeFolder>, TScriptReach::Files},
};

}  // namespace

void SplitMicroseconds(std::int64_t value, std::int32_t& low, std::int32_t& high) {
  const auto u = static_cast<std::uint64_t>(value);
  low = static_cast<std::int32_t>(static_cast<std::uint32_t>(u));
  high = static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 32));
}

std::int64_t JoinMicroseconds(std::int32_t low, std::int32_t high) {
  const std::uint64_t u =
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32 | static_cast<std::uint32_t>(low);
  return static_cast<std::int64_t>(u);
}

void SetScriptCommandTimeouts(int normalMs, int longMs) {
  gCommandTimeoutMs = normalMs;
  gLongCommandTimeoutMs = longMs;
}

void SetCommSelectionSource(TCommSelectionSource source) {
  std::lock_guard<std::mutex> lock(gSelectionLock);
  gSelection = std::move(source);
}

std::vector<TScriptFunction> HostFunctionTableFunctions() {
  std::vector<TScriptFunction> rows;
  for (const THostFunction& f : kHostFunctions) rows.push_back({std::string("orv.") + f.Name, f.Reach});
  // The program's own end in the place of Lua's.
  rows.push_back({"os.exit", TScriptReach::Program});
  return rows;
}

int RegisterHostFunctionTable(TScriptThread* thread, lua_State* L) {
  lua_createtable(L, 0, 23);
  lua_pushlightuserdata(L, thread);
  lua_setfield(L, -2, "_thread_");
  for (const THostFunction& f : kHostFunctions) {
    lua_pushlightuserdata(L, thread);
    lua_pushcclosure(L, f.Function, 1);
    lua_setfield(L, -2, f.Name);
  }
  lua_setglobal(L, "orv");
  if (lua_getglobal(L, "os") == LUA_TTABLE) {
    lua_pushcfunction(L, &LuaGuard<OsExit>);
    lua_setfield(L, -2, "exit");
  }
  lua_pop(L, 1);
  return 0;
}
