#include "lua/LuaRtwServices.h"

#include "comm/config/CommRecords.h"
#include "comm/config/CommServer.h"
#include "comm/device/DeviceFrame.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/device/ProgramGate.h"
#include "comm/link/DriverServices.h"
#include "comm/link/LinkUsers.h"
#include "comm/link/LinkWindow.h"
#include "comm/link/RtwServices.h"
#include "comm/link/TransportPool.h"
#include "core/HeadlessEcho.h"
#include "core/InstalledPrograms.h"
#include "core/MessageTexts.h"
#include "lua/DriverBase.h"
#include "lua/LuaApi.h"
#include "lua/MemorySpec.h"
#include "lua/ScriptReach.h"
#include "lua/ScriptThread.h"
#include "lua/YplRecords.h"
#include "sys/HeldSteps.h"
#include "sys/SysUtils.h"
#include "sys/Thread.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/NetAddress.h"
#include "transport/core/SocketStatus.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>
#include <vector>

struct RtwNotifyRegistry {
  RtwNotifyRegistry();
  ~RtwNotifyRegistry();

  struct Handler {
    AnsiString name;
    // Where the handler runs: the script that stored it, not whichever script
    // happened to be prepared last.
    TScriptThread* thread = nullptr;
    lua_State* state = nullptr;
  };
  std::mutex lock;
  std::map<std::int32_t, Handler> handlers;
  TScriptThread* thread = nullptr;
};

using namespace devcmd;

namespace {

constexpr std::int32_t kNotOpen = -1;
constexpr std::int32_t kGeneralFail = 20001;
constexpr std::int32_t kInvalidParameters = 20006;
constexpr std::int32_t kOpenFailed = 20032;
constexpr std::int32_t kDriverRegistered = 20336;
constexpr std::int32_t kInvalidDataType = 20401;
constexpr std::int32_t kNotInstalled = 20611;
// What the library answers a client the open-files table has no room for.
constexpr std::int32_t kNoDescriptor = static_cast<std::int32_t>(SystemErrorId(4));
constexpr std::int32_t kStateNotOpen = 8;
constexpr int kDataCapacity = 8192;
constexpr int kMemoryCapacity = 248;
// Flash images larger than any device's flash are a script's mistake, not
// something to allocate for.
constexpr std::int32_t kMaxFlashLength = 16 * 1024 * 1024;
constexpr const char* kServerWindowClass = "TZEL_RTW";

// The three spellings scripts have always seen, each for its methods.
constexpr const char* kCountError = "nro de par\xE2metros inv\xE1lidos";
constexpr const char* kCountErrorDot = "nro. de par\xE2metros inv\xE1lidos";
constexpr const char* kCountErrorPlain = "nro. de parametros inv\xE1lidos";
constexpr const char* kBadMemorySpec = "especifica\xE7\xE3o da mem\xF3ria inv\xE1lida";
constexpr const char* kStateMeta = "orv.rtwClientState";
constexpr const char* kSentinelKey = "orv.rtwStateSentinel";

// ---- registries ----

std::mutex gRegistriesLock;
std::set<RtwNotifyRegistry*> gRegistries;
std::mutex gCurrentLock;
std::shared_ptr<RtwNotifyRegistry> gRegistry;
// Held shared while a report is queued on a script thread, exclusively while
// a thread or a state is forgotten: a queued report never reaches a thread
// that is being freed.
std::shared_mutex gDeliveryLock;
std::atomic<int> gOpenClients{0};

std::mutex gSourceLock;
TRtwServerSource gServerSource;

std::shared_ptr<RtwNotifyRegistry> SharedRegistry() {
  std::lock_guard<std::mutex> guard(gCurrentLock);
  if (!gRegistry) gRegistry = std::make_shared<RtwNotifyRegistry>();
  return gRegistry;
}

template <class Pred>
void ForgetHandlers(Pred drop) {
  std::unique_lock<std::shared_mutex> delivery(gDeliveryLock);
  std::lock_guard<std::mutex> guard(gRegistriesLock);
  for (RtwNotifyRegistry* r : gRegistries) {
    std::lock_guard<std::mutex> entries(r->lock);
    for (auto it = r->handlers.begin(); it != r->handlers.end();)
      it = drop(it->second) ? r->handlers.erase(it) : std::next(it);
  }
}

std::int32_t PoolServer(CommServerSettings& settings) {
  std::int32_t error = 0;
  if (TCommServer* server = GetTransportPool()->GetSelectedServer(error)) settings = server->Settings();
  return error;
}

std::int32_t SelectedServer(CommServerSettings& settings) {
  TRtwServerSource source;
  {
    std::lock_guard<std::mutex> guard(gSourceLock);
    source = gServerSource;
  }
  return source ? source(settings) : PoolServer(settings);
}

lua_State* MainState(lua_State* L) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
  lua_State* main = lua_tothread(L, -1);
  lua_pop(L, 1);
  return main;
}

// ---- the client state behind one object's closures ----

struct RtwClientState {
  std::int32_t delay = 0;
  bool created = false;
  std::int32_t driverId = 0;
  std::int32_t priority = 2;
  TRtwServices* client = nullptr;
  // After `destroy`: the closures answer -1 and reach nothing.
  bool dead = false;
  // The context of this client's report callbacks, kept as long as the
  // client lives.
  std::shared_ptr<RtwNotifyRegistry> registry;
};

void CloseClient(RtwClientState* s) {
  if (s->client) {
    // The client's end stops its transport's deliveries before the registry
    // they carry may go.
    delete s->client;
    s->client = nullptr;
    --gOpenClients;
  }
  s->registry.reset();
}

int StateGc(lua_State* L) {
  auto* s = static_cast<RtwClientState*>(luaL_checkudata(L, 1, kStateMeta));
  {
    // Not while the program's end lets the link go; after it, the client
    // goes as an object whose transport went first.
    const TLinkUse use(true);
    CloseClient(s);
  }
  // The methods may still be called: a finalizer of the script's that ran
  // in the same collection may have kept them. They find the object
  // destroyed, as after `destroy`, where one that opened again made a client
  // that nothing closed, its gate holding this memory once Lua freed it.
  s->~RtwClientState();
  new (s) RtwClientState();
  s->dead = true;
  return 0;
}

struct StateSentinel {
  lua_State* state;
};

int SentinelGc(lua_State* L) {
  auto* sentinel = static_cast<StateSentinel*>(lua_touserdata(L, 1));
  lua_State* closing = sentinel->state;
  ForgetHandlers([closing](const RtwNotifyRegistry::Handler& h) { return h.state == closing; });
  return 0;
}

TScriptThread* Thread(lua_State* L) { return static_cast<TScriptThread*>(lua_touserdata(L, lua_upvalueindex(1))); }
RtwClientState* State(lua_State* L) { return static_cast<RtwClientState*>(lua_touserdata(L, lua_upvalueindex(2))); }

bool IsOpen(const RtwClientState* s) { return s->client && s->client->Transport(); }
TDriverServices* Services(const RtwClientState* s) { return s->client->Transport(); }

// The device command API of the client, with the object's request settings.
TN7ApiModbus* Api(RtwClientState* s, bool copySettings) {
  auto* api = dynamic_cast<TN7ApiModbus*>(s->client->Api());
  if (api && copySettings) {
    api->priority = s->priority;
    api->driverId = s->driverId;
  }
  return api;
}

// ---- arguments ----

std::int32_t IntAt(lua_State* L, int index) {
  if (index < 1 || index > lua_gettop(L)) return 0;
  int isnum = 0;
  const lua_Integer i = lua_tointegerx(L, index, &isnum);
  if (isnum) return static_cast<std::int32_t>(i);
  const lua_Number n = lua_tonumberx(L, index, &isnum);
  if (!isnum || !(n > -2147483649.0 && n < 2147483648.0)) return 0;
  return static_cast<std::int32_t>(std::trunc(n));
}

bool HasText(lua_State* L, int index) {
  return index >= 1 && index <= lua_gettop(L) &&
         (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER);
}

AnsiString TextAt(lua_State* L, int index) { return HasText(L, index) ? LuaText(L, index) : AnsiString(); }
// A text bound for a record's text field, its letters kept as the script
// wrote them: "?" would change the text the record holds.
AnsiString KeptTextAt(lua_State* L, int index) { return HasText(L, index) ? LuaKeptText(L, index) : AnsiString(); }

// Where the arguments of an object-aware method start: after the object of
// a colon call.
int Base(lua_State* L) { return lua_istable(L, 1) ? 2 : 1; }

void CheckCount(lua_State* L, bool ok, const char* error) {
  if (!ok) RaiseLuaError(L, error);
}

int PushCode(lua_State* L, std::int32_t code) {
  lua_pushinteger(L, code);
  return 1;
}

int PushNilCode(lua_State* L, std::int32_t code) {
  lua_pushnil(L);
  lua_pushinteger(L, code);
  return 2;
}

void Pause(lua_State* L, std::int32_t ms) {
  if (ms <= 0) return;
  if (TScriptThread* thread = Thread(L)) thread->SleepUnlessStopped(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TNoticeCallback NoticeCallback(RtwClientState* s) {
  return TNoticeCallback::Function(&DispatchRtwNotification, s->registry.get());
}

// ---- connection ----

int Rtw_registerCallback(lua_State* L) {
  RtwClientState* s = State(L);
  const int top = lua_gettop(L);
  const std::int32_t code = IntAt(L, top - 1);
  const AnsiString name = TextAt(L, top);
  if (!IsOpen(s)) return PushCode(L, kNotOpen);
  {
    std::lock_guard<std::mutex> guard(s->registry->lock);
    s->registry->handlers[code] = {name, Thread(L), MainState(L)};
  }
  Services(s)->RegisterCallback(code, &DispatchRtwNotification, s->registry.get());
  return PushCode(L, 0);
}

int Rtw_open(lua_State* L) {
  RtwClientState* s = State(L);
  const int top = lua_gettop(L);
  CheckCount(L, top == 4 || top == 6, kCountErrorDot);
  ServerRecord record{};
  record.enabled = 1;
  SetScriptText(L, record.ipHost, "host", KeptTextAt(L, 1));
  record.port = IntAt(L, 2);
  record.reopenTime = IntAt(L, 3);
  record.timeout = IntAt(L, 4);
  if (top == 6 && HasText(L, 5)) {
    // In the form the server items hold them, which the login sends as it
    // finds them: a scrambled form matched no account, and "?" for a letter
    // would have been another name.
    SetScriptText(L, record.userName, "user_name", KeptTextAt(L, 5));
    SetScriptText(L, record.password, "password", KeptTextAt(L, 6));
  }
  CommServerSettings settings;
  std::int32_t result = SelectedServer(settings);
  if (result != 0) return PushCode(L, result);
  CloseClient(s);
  s->registry = SharedRegistry();
  s->client = new TRtwServices(&settings, nullptr);
  ++gOpenClients;
  result = s->client->InitError();
  // The number alone says nothing a user can act on.
  if (result == kNoDescriptor) SayScriptDescriptorRefusal(L, EMFILE, "rtwServices:open");
  if (result == 0 && !Services(s)) result = kNotInstalled;
  // Every request the object sends, by any of its methods and whatever
  // function carries it, passes the program gate first: an application
  // goes to the device by the download alone.
  PutModeRequestsInTurn();
  if (Services(s))
    Services(s)->SetRequestGate([s](std::int32_t device, std::int32_t function, const std::uint8_t* data,
                                    std::int32_t length) {
      return ScriptRequestRefusal(Api(s, false), device, function, data, length);
    });
  if (result == 0) result = Services(s)->Connect(&record);
  if (result == 0) {
    // The connection is made on the transport's own thread; a script goes
    // on with requests at once, so the object answers when the server has
    // greeted it (or refused it), not before.
    TDriverServices* services = Services(s);
    const int waitMs = std::clamp<std::int32_t>(record.timeout, 1000, 10000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
      const std::int32_t state = services->GetConnectionState();
      if (state == tcsConnected) break;
      if (state == tcsError || state == tcsDenied || state == tcsNoTransport ||
          std::chrono::steady_clock::now() >= deadline) {
        result = kOpenFailed;
        break;
      }
      if (TScriptThread* thread = Thread(L); thread && thread->SleepUnlessStopped(10)) {
        result = kOpenFailed;
        break;
      }
      if (!Thread(L)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A server that asks for a login answers every request before the
    // login's answer with a refusal: the object is open once the greeting is
    // through, the login's answer with it. A server that never greets is
    // taken as it was, at the end of the wait.
    const TScriptThread* waiting = Thread(L);
    if (result == 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const std::int32_t greeting = services->AwaitGreeting(
          static_cast<int>(left.count()), [&] { return waiting && waiting->StopRequested(); });
      if (greeting > 0) {
        result = greeting;
        WriteStderrLine(GetMessageText(greeting));
      }
    }
    // A script answers only the code; the port and whose it is go where the
    // one who runs the script reads, as the window's own connection says them.
    // The library's state turns before its report, which says why, is taken.
    const TScriptThread* thread = Thread(L);
    if (result == kOpenFailed && !(thread && thread->StopRequested()) && services->GetConnectionState() == tcsError)
      WaitLinkMessages(1000, [&] { return services->LastReportedState() == tcsError; });
    if (result == kOpenFailed && services->Refusal() != 0)
      WriteStderrLine(RefusedConnectionText(record, services->Refusal(), services->RefusalDetail()));
  }
  return PushCode(L, result);
}

int Rtw_close(lua_State* L) {
  RtwClientState* s = State(L);
  std::int32_t result = kNotOpen;
  if (s->client && Services(s)) {
    result = Services(s)->Disconnect();
    if (result == 0) {
      result = kGeneralFail;
      for (int poll = 1; poll < 500; ++poll) {
        const std::int32_t state = Services(s)->GetConnectionState();
        if (state == tcsIdle || state == tcsError || state == tcsNoTransport) {
          result = 0;
          break;
        }
        // A stop ends the wait: the run ends, and its state's end closes
        // the client.
        if (TScriptThread* thread = Thread(L)) {
          if (thread->SleepUnlessStopped(10)) break;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
    }
  }
  if (s->client && result != kGeneralFail) CloseClient(s);
  return PushCode(L, result);
}

int Rtw_destroy(lua_State* L) {
  RtwClientState* s = State(L);
  CloseClient(s);
  s->dead = true;
  return 0;
}

int Rtw_getServerState(lua_State* L) {
  RtwClientState* s = State(L);
  if (!s->client) return PushCode(L, kStateNotOpen);
  return PushCode(L, Services(s) ? Services(s)->GetConnectionState() : tcsNoTransport);
}

int Rtw_getMsgsPriority(lua_State* L) { return PushCode(L, State(L)->priority); }

int Rtw_setMsgsPriority(lua_State* L) {
  State(L)->priority = std::clamp<std::int32_t>(IntAt(L, 1), 0, 5);
  return 0;
}

int Rtw_isLocalHost(lua_State* L) {
  CheckCount(L, lua_gettop(L) == 1, kCountError);
  return PushCode(L, IsLocalHost(TextAt(L, 1).c_str()) ? 1 : 0);
}

// Reaches the protected start of the server program, which selects the
// installation (asking the user among several) before it runs it.
class TServerStarter : public TRtwServices {
 public:
  TServerStarter() : TRtwServices(nullptr, nullptr) {}
  std::int32_t Start() { return StartServerProgram(); }
};

int Rtw_startLocalServer(lua_State* L) {
  if (IsProgramPresent(kServerWindowClass)) return PushCode(L, 0);
  std::int32_t result = 0;
  // The installation choice may show a dialog: GUI work, on the GUI thread.
  TThread::Synchronize(Thread(L), [&result] {
    TServerStarter starter;
    result = starter.Start();
  });
  return PushCode(L, result);
}

// ---- drivers ----

int Rtw_createDriverBase(lua_State* L) {
  CheckCount(L, lua_gettop(L) == 5, kCountError);
  const AnsiString names[3] = {TextAt(L, 1), TextAt(L, 2), TextAt(L, 3)};
  auto name = [&](int i) { return HasText(L, i + 1) ? names[i].c_str() : nullptr; };
  PushDriverBase(L, name(0), name(1), name(2), KeptTextAt(L, 4), IntAt(L, 5));
  return 1;
}

// The driver base record at the top of the stack; anything else is refused
// before a byte of it is read.
const DriverBaseRecord* DriverBaseAtTop(lua_State* L) {
  std::uint8_t* bytes = GetStructRecord(L);
  lua_getfield(L, -1, "_obj_");
  const auto* header = static_cast<const TStructObjectHeader*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (!header || header->Fields != DriverBaseSchema.Fields || header->Size < sizeof(DriverBaseRecord))
    RaiseLuaError(L, "par\xE2metro inv\xE1lido");
  return reinterpret_cast<const DriverBaseRecord*>(bytes);
}

int Rtw_createDriver(lua_State* L) {
  RtwClientState* s = State(L);
  if (s->driverId != 0) {
    lua_pushinteger(L, s->driverId);
    lua_pushinteger(L, kDriverRegistered);
    return 2;
  }
  DriverBaseRecord base;
  std::memcpy(&base, DriverBaseAtTop(L), sizeof base);
  Pause(L, s->delay);
  if (!IsOpen(s)) {
    lua_pushinteger(L, 0);
    lua_pushinteger(L, kNotOpen);
    return 2;
  }
  TDriverServices* services = Services(s);
  services->protocol = static_cast<std::uint8_t>(base.protocol & 0xFF);
  std::int32_t id = 0;
  std::int32_t result = services->CreateDriver(base.drv, id);
  if (result == 0) {
    Pause(L, s->delay);
    result = services->CreateDriverChannelParameters(id, base.chn);
  }
  if (result == 0) {
    s->driverId = id;
    s->created = true;
    if (TRtwCustom* api = s->client->Api()) api->driverId = id;
    Pause(L, s->delay);
    result = services->RegisterDriver(id, NoticeCallback(s), NoticeCallback(s));
  }
  lua_pushinteger(L, result == 0 ? id : 0);
  lua_pushinteger(L, result);
  return 2;
}

int Rtw_removeDriver(lua_State* L) {
  RtwClientState* s = State(L);
  CheckCount(L, lua_gettop(L) == 0, kCountErrorPlain);
  if (!IsOpen(s)) return PushCode(L, kNotOpen);
  std::int32_t result = Services(s)->UnregisterDriver(s->driverId);
  if (s->created) {
    const std::int32_t removed = Services(s)->RemoveDriver(s->driverId);
    if (result == 0) result = removed;
  }
  return PushCode(L, result);
}

int Rtw_registerDriver(lua_State* L) {
  RtwClientState* s = State(L);
  if (s->driverId != 0) return PushCode(L, kDriverRegistered);
  if (!IsOpen(s)) return PushCode(L, kNotOpen);
  const std::int32_t id = IntAt(L, lua_gettop(L));
  Pause(L, s->delay);
  DriverRecord record{};
  std::int32_t result = Services(s)->GetDriverParameters(id, record);
  if (result == 0) {
    Pause(L, s->delay);
    result = Services(s)->RegisterDriver(id, NoticeCallback(s), NoticeCallback(s));
  }
  if (result == 0) {
    Services(s)->protocol = static_cast<std::uint8_t>(record.protocol_type & 0xFF);
    if (TRtwCustom* api = s->client->Api()) api->driverId = id;
    s->created = false;
    s->driverId = id;
  }
  return PushCode(L, result);
}

int Rtw_unregisterDriver(lua_State* L) {
  RtwClientState* s = State(L);
  if (!IsOpen(s)) return PushCode(L, kNotOpen);
  return PushCode(L, Services(s)->UnregisterDriver(IntAt(L, lua_gettop(L))));
}

int Rtw_registerDevice(lua_State* L) {
  RtwClientState* s = State(L);
  CheckCount(L, lua_gettop(L) == 1, kCountErrorDot);
  if (!IsOpen(s)) return PushCode(L, kNotOpen);
  return PushCode(L, Services(s)->RegisterDevice(s->driverId, IntAt(L, 1)));
}

int Rtw_unregisterDevice(lua_State* L) {
  RtwClientState* s = State(L);
  CheckCount(L, lua_gettop(L) == 1, kCountErrorDot);
  if (!IsOpen(s)) return PushCode(L, kNotOpen);
  return PushCode(L, Services(s)->UnregisterDevice(s->driverId, IntAt(L, 1)));
}

int Rtw_setDelayToCreateDriver(lua_State* L) {
  State(L)->delay = IntAt(L, 1);
  return 0;
}

// ---- driver requests ----

// How the values of a data area cross: the element kind, or -1 where the
// direction refuses the area.
int ReadKind(std::uint32_t area) {
  switch (area) {
    case 5: case 6: return sfBits;
    case 13: case 45: case 77: case 14: return sfInt16;
    case 17: case 49: case 81: return sfInt32;
    case 113: return sfFloat;
    case 21: case 53: case 85: return sfInt64;
    case 201: return sfInt8;
    default: return -1;
  }
}

int WriteKind(std::uint32_t area) {
  switch (area) {
    case 5: return sfBits;
    case 13: case 45: case 77: return sfInt16;
    case 17: case 49: case 81: return sfInt32;
    case 113: return sfFloat;
    case 21: case 53: case 85: return sfInt64;
    case 201: return sfUInt8;
    default: return -1;
  }
}

int Width(int kind) {
  switch (kind) {
    case sfInt16: return 2;
    case sfInt32: case sfFloat: return 4;
    case sfInt64: return 8;
    default: return 1;
  }
}

int Rtw_zelLinkTest(lua_State* L) {
  RtwClientState* s = State(L);
  const std::int32_t address = IntAt(L, Base(L));
  if (!IsOpen(s)) return PushCode(L, kNotOpen);
  PoolMessage* reply = nullptr;
  std::int32_t result = Services(s)->LinkTest(s->priority, s->driverId, address, &reply);
  if (result == 0 && reply) result = AsCommandPack(reply->Payload())->returnCode;
  if (reply) {
    const std::int32_t released = Services(s)->ReleaseReply(reply);
    if (result == 0) result = released;
  }
  return PushCode(L, result);
}

int Rtw_zelProcessCommand(lua_State* L) {
  RtwClientState* s = State(L);
  CheckCount(L, lua_gettop(L) >= 3, kCountErrorDot);
  const int base = Base(L);
  const std::int32_t address = IntAt(L, base);
  const std::int32_t command = IntAt(L, base + 1);
  std::uint8_t data[255];
  std::uint16_t n = sizeof data;
  ReadValueArray(L, data, sfUInt8, &n);
  if (!IsOpen(s)) return PushNilCode(L, kNotOpen);
  std::uint8_t reply[255] = {};
  std::int32_t length = sizeof reply;
  const std::int32_t result = Services(s)->ProcessCommand(s->priority, s->driverId, address, command,
                                                          n ? data : nullptr, n, reply, &length);
  if (result == 0) PushValueArray(L, reply, sfInt8, static_cast<std::uint16_t>(std::clamp(length, 0, 255)));
  else lua_pushnil(L);
  lua_pushinteger(L, result);
  return 2;
}

int Rtw_zelReadData(lua_State* L) {
  RtwClientState* s = State(L);
  CheckCount(L, lua_gettop(L) >= 2, kCountErrorPlain);
  const int base = Base(L);
  const std::int32_t address = IntAt(L, base);
  std::uint32_t area = 0;
  std::int32_t reg = 0, count = 0;
  if (const int r = ParseDataOperand(L, TextAt(L, base + 1), area, reg, count); r != 0) return PushNilCode(L, r);
  if (!IsOpen(s)) return PushNilCode(L, kNotOpen);
  if (count == 0) count = 1;
  const int kind = ReadKind(area);
  if (kind < 0) return PushNilCode(L, kInvalidDataType);
  // What one array can carry back.
  if (count > 65535) return PushNilCode(L, kInvalidParameters);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count) * 8, 0);
  std::int32_t length = static_cast<std::int32_t>(buffer.size());
  const std::int32_t result = Services(s)->ReadData(s->priority, s->driverId, address, static_cast<std::int32_t>(area),
                                                    reg, count, buffer.data(), &length);
  if (result != 0) return PushNilCode(L, result);
  length = std::clamp<std::int32_t>(length, 0, static_cast<std::int32_t>(buffer.size()));
  std::int32_t elements = kind == sfBits ? std::min(count, length * 8) : length / Width(kind);
  PushValueArray(L, buffer.data(), static_cast<std::uint16_t>(kind), static_cast<std::uint16_t>(elements));
  lua_pushinteger(L, 0);
  return 2;
}

int Rtw_zelWriteData(lua_State* L) {
  RtwClientState* s = State(L);
  CheckCount(L, lua_gettop(L) >= 3, kCountErrorDot);
  const int base = Base(L);
  const std::int32_t address = IntAt(L, base);
  std::uint32_t area = 0;
  std::int32_t reg = 0, count = 0;
  if (const int r = ParseDataOperand(L, TextAt(L, base + 1), area, reg, count); r != 0) return PushCode(L, r);
  if (!IsOpen(s)) return PushCode(L, kNotOpen);
  if (count == 0) count = 1;
  const int kind = WriteKind(area);
  if (kind < 0) return PushCode(L, kInvalidDataType);
  std::uint8_t buffer[kDataCapacity] = {};
  std::uint16_t n = kDataCapacity;
  ReadValueArray(L, buffer, static_cast<std::uint16_t>(kind), &n);
  const std::int32_t elements = kind == sfBits ? n : n / Width(kind);
  count = std::min(count, elements);
  const std::int32_t length = kind == sfBits ? (count + 7) / 8 : count * Width(kind);
  if (length == 0) return PushCode(L, 0);
  return PushCode(L, Services(s)->WriteData(s->priority, s->driverId, address, static_cast<std::int32_t>(area), reg,
                                            count, buffer, length));
}

// ---- device commands ----

using TParseSpec = int (*)(const AnsiString&, std::uint8_t*, int, int&);
using TReadSpec = int (TN7ApiModbus::*)(std::int32_t, const void*, int, std::uint8_t*, int&);
using TWriteSpec = int (TN7ApiModbus::*)(std::int32_t, const void*, int);

int ReadMemoryBlocks(lua_State* L, TParseSpec parse, TReadSpec read) {
  RtwClientState* s = State(L);
  CheckCount(L, lua_gettop(L) >= 2, kCountErrorPlain);
  const int base = Base(L);
  const std::int32_t address = IntAt(L, base);
  std::uint8_t entries[kMemoryCapacity];
  int bytes = 0;
  if (const int r = parse(TextAt(L, base + 1), entries, kMemoryCapacity, bytes); r != 0) return PushNilCode(L, r);
  if (!IsOpen(s)) return PushNilCode(L, kNotOpen);
  TN7ApiModbus* api = Api(s, false);
  if (!api) return PushNilCode(L, kNotInstalled);
  std::uint8_t reply[kMemoryCapacity] = {};
  int length = kMemoryCapacity;
  const int result = (api->*read)(address, entries, bytes, reply, length);
  if (result != 0) return PushNilCode(L, result);
  PushValueArray(L, reply, sfUInt8, static_cast<std::uint16_t>(std::clamp(length, 0, kMemoryCapacity)));
  lua_pushinteger(L, 0);
  return 2;
}

int WriteMemoryBlock(lua_State* L, TParseSpec parse, int entrySize, TWriteSpec write) {
  RtwClientState* s = State(L);
  CheckCount(L, lua_gettop(L) >= 3, kCountErrorPlain);
  const int base = Base(L);
  const std::int32_t address = IntAt(L, base);
  std::uint8_t request[kMemoryCapacity] = {};
  int bytes = 0;
  if (const int r = parse(TextAt(L, base + 1), request, kMemoryCapacity, bytes); r != 0) return PushCode(L, r);
  if (bytes != entrySize) RaiseLuaError(L, kBadMemorySpec);
  std::uint16_t n = static_cast<std::uint16_t>(kMemoryCapacity - entrySize);
  ReadValueArray(L, request + entrySize, sfUInt8, &n);
  if (!IsOpen(s)) return PushCode(L, kNotOpen);
  TN7ApiModbus* api = Api(s, false);
  if (!api) return PushCode(L, kNotInstalled);
  return PushCode(L, (api->*write)(address, request, entrySize + n));
}

int Rtw_mdbReadMemory(lua_State* L) { return ReadMemoryBlocks(L, &ParseMemorySpec, &TN7ApiModbus::ReadMemory); }
int Rtw_mdbReadVirtualMemory(lua_State* L) {
  return ReadMemoryBlocks(L, &ParseVirtualMemorySpec, &TN7ApiModbus::ReadVirtualMemory);
}
int Rtw_mdbWriteMemory(lua_State* L) {
  return WriteMemoryBlock(L, &ParseMemorySpec, 5, &TN7ApiModbus::WriteMemory);
}
int Rtw_mdbWriteVirtualMemory(lua_State* L) {
  return WriteMemoryBlock(L, &ParseVirtualMemorySpec, 3, &TN7ApiModbus::WriteVirtualMemory);
}

int Rtw_mdbWriteFlashMemory(lua_State* L) {
  RtwClientState* s = State(L);
  CheckCount(L, lua_gettop(L) >= 4, kCountErrorPlain);
  const int base = Base(L);
  const std::int32_t address = IntAt(L, base);
  const auto flashAddress = static_cast<std::uint32_t>(IntAt(L, base + 1));
  const std::int32_t length = IntAt(L, base + 2);
  if (length < 0 || length > kMaxFlashLength) return PushCode(L, kInvalidParameters);
  // Bytes the array does not give are sent as zeros, never as whatever the
  // buffer held.
  std::vector<std::uint8_t> image(static_cast<std::size_t>(length), 0);
  std::uint16_t n = static_cast<std::uint16_t>(std::min<std::int32_t>(length, 65535));
  if (n > 0) ReadValueArray(L, image.data(), sfUInt8, &n);
  if (!IsOpen(s)) return PushCode(L, kNotOpen);
  if (length == 0) return PushCode(L, 0);
  TN7ApiModbus* api = Api(s, false);
  if (!api) return PushCode(L, kNotInstalled);
  // Judged as its commits are, once before the first sector: a refused
  // transfer would otherwise be tried again by the transfer's own retry.
  std::uint8_t commit[8] = {};
  for (int i = 0; i < 4; ++i) commit[i] = static_cast<std::uint8_t>(flashAddress >> (8 * i));
  if (const int refused = ScriptCommandRefusal(api, address, kCmdCommit, commit, sizeof commit))
    return PushCode(L, refused);
  return PushCode(L, api->WriteFlashSectors(address, image.data(), static_cast<std::uint32_t>(length), flashAddress,
                                            nullptr, nullptr));
}

int Rtw_mdbSendText(lua_State* L) {
  RtwClientState* s = State(L);
  const int base = Base(L);
  const std::int32_t address = IntAt(L, base);
  AnsiString text = TextAt(L, base + 1);
  const bool answer = IntAt(L, base + 2) != 0;
  if (!IsOpen(s)) return PushNilCode(L, kNotOpen);
  TN7ApiModbus* api = Api(s, true);
  if (!api) return PushNilCode(L, kNotInstalled);
  const int result = api->SendText(address, text, answer);
  if (result != 0) return PushNilCode(L, result);
  PushLuaText(L, text);
  lua_pushinteger(L, 0);
  return 2;
}

int Rtw_mdbSetModbusCommandMode(lua_State* L) {
  RtwClientState* s = State(L);
  const AnsiString name = UpperCase(TextAt(L, Base(L)));
  const int code = name == "N7" ? 28 : name == "N4R_N7" ? 105 : 0;
  if (code != 0 && IsOpen(s))
    if (TN7ApiModbus* api = Api(s, false)) api->FunctionCode = code;
  return PushCode(L, 0);
}

using TDeviceCall = int (TN7ApiModbus::*)(std::int32_t, TCommandComplete);

int DeviceCall(lua_State* L, TDeviceCall call) {
  RtwClientState* s = State(L);
  const std::int32_t address = IntAt(L, Base(L));
  if (!IsOpen(s)) return PushCode(L, kNotOpen);
  TN7ApiModbus* api = Api(s, true);
  if (!api) return PushCode(L, kNotInstalled);
  return PushCode(L, (api->*call)(address, {}));
}

int Rtw_mdbLinkTest(lua_State* L) { return DeviceCall(L, &TN7ApiModbus::LinkTest); }
int Rtw_mdbSignalDevice(lua_State* L) { return DeviceCall(L, &TN7ApiModbus::SignalDevice); }
int Rtw_mdbResetDevice(lua_State* L) { return DeviceCall(L, &TN7ApiModbus::ResetDevice); }

int Rtw_mdbSwitchToBootloader(lua_State* L) {
  RtwClientState* s = State(L);
  const std::int32_t address = IntAt(L, Base(L));
  if (!IsOpen(s)) return PushCode(L, kNotOpen);
  TN7ApiModbus* api = Api(s, true);
  return PushCode(L, api ? api->SwitchToBootloader(address) : kNotInstalled);
}

int Rtw_mdbSwitchToFirmware(lua_State* L) {
  RtwClientState* s = State(L);
  const std::int32_t address = IntAt(L, Base(L));
  if (!IsOpen(s)) return PushCode(L, kNotOpen);
  TN7ApiModbus* api = Api(s, true);
  return PushCode(L, api ? api->SwitchToFirmware(address) : kNotInstalled);
}

TDeviceRecordRequest RecordRequest(TN7ApiModbus* api, std::int32_t address) {
  return [api, address](int command, std::uint8_t* reply, int replyLength, const std::uint8_t* params,
                        int paramLength) {
    int length = replyLength;
    return api->ExecRequestSync(address, static_cast<std::uint8_t>(command), params, paramLength, reply,
                                reply ? &length : nullptr);
  };
}

int GetRecord(lua_State* L, int command, const TStructMapping* schema) {
  RtwClientState* s = State(L);
  const std::int32_t address = IntAt(L, Base(L));
  if (!IsOpen(s)) return PushNilCode(L, kNotOpen);
  TN7ApiModbus* api = Api(s, true);
  if (!api) return PushNilCode(L, kNotInstalled);
  return ReadDeviceRecord(L, RecordRequest(api, address), command, schema);
}

int SetRecord(lua_State* L, int command, const TStructMapping* schema) {
  RtwClientState* s = State(L);
  const std::int32_t address = IntAt(L, Base(L));
  if (!IsOpen(s)) return PushCode(L, kNotOpen);
  TN7ApiModbus* api = Api(s, true);
  if (!api) return PushCode(L, kNotInstalled);
  return WriteDeviceRecord(L, RecordRequest(api, address), command, schema);
}

int Rtw_mdbGetYPLSetupBase(lua_State* L) { return GetRecord(L, kYplConfigReadCommand, &YplConfigSchema); }
int Rtw_mdbSetYPLSetupBase(lua_State* L) { return SetRecord(L, kYplConfigReadCommand, &YplConfigSchema); }
int Rtw_mdbGetYPLFactoryBase(lua_State* L) { return GetRecord(L, kYplIdentReadCommand, &YplIdentSchema); }
int Rtw_mdbSetYPLFactoryBase(lua_State* L) { return SetRecord(L, kYplIdentReadCommand, &YplIdentSchema); }

// ---- the object ----

// What a method answers once its object was destroyed: nothing, a code, or
// nil and a code; kAlways for the methods that need no client state.
// kIdCode: a driver id of 0 and a code, as createDriver answers when not open.
enum TDeadAnswer { kNone = 0, kCode = 1, kNilCode = 2, kIdCode = 3, kAlways = -1 };

// What a call that opens for its client takes at most: the connection's
// socket and its events, or a request's event.
constexpr int kClientDescriptors = 4;

// The answer of a method whose client could not get a descriptor: the code
// the library gives a full table, in the shape the method answers.
int NoDescriptorAnswer(lua_State* L, int dead, const char* step) {
  // "client-<method>": the method as a script calls it.
  SayScriptDescriptorRefusal(L, errno, std::string("rtwServices:") + (step + 7));
  if (dead == kNone) return 0;
  if (dead == kNilCode) lua_pushnil(L);
  if (dead == kIdCode) lua_pushinteger(L, 0);
  lua_pushinteger(L, kNoDescriptor);
  return dead == kNilCode || dead == kIdCode ? 2 : 1;
}

template <lua_CFunction F, int Dead, bool Opens>
int Method(lua_State* L) {
  if constexpr (Opens) {
    if (!ScriptDescriptorsLeft(kClientDescriptors))
      return NoDescriptorAnswer(L, Dead, static_cast<const char*>(lua_touserdata(L, lua_upvalueindex(3))));
  }
  if constexpr (Dead != kAlways) {
    // Held for the whole call, whatever it waits for: the program's end
    // frees the link only once no call is inside, and none starts after.
    // `destroy` lets go of the object's own client alone, which a link
    // already let go takes.
    const TLinkUse use(F == &Rtw_destroy, static_cast<const char*>(lua_touserdata(L, lua_upvalueindex(5))));
    if (State(L)->dead || !use) {
      if (Dead == kNilCode) lua_pushnil(L);
      if (Dead == kIdCode) lua_pushinteger(L, 0);
      if (Dead != kNone) lua_pushinteger(L, kNotOpen);
      return Dead == kIdCode ? 2 : Dead;
    }
    // A test holds the script here, inside its call, while the end comes.
    PassStep(static_cast<const char*>(lua_touserdata(L, lua_upvalueindex(3))));
    const int answers = F(L);
    PassStep(static_cast<const char*>(lua_touserdata(L, lua_upvalueindex(4))));
    return answers;
  }
  return F(L);
}

struct TMethodEntry {
  const char* name;
  lua_CFunction fn;
  // The held steps inside the call, as it begins and as it ends, and
  // inside the library's code for it.
  const char* inside;
  const char* leaving;
  const char* inLibrary;
  // Device: the method sends requests to a device (the program gate judges
  // each); Program: the server alone, or the client's own settings.
  TScriptReach reach;
  // Takes descriptors for its client: a connection, or a request's event.
  bool opens;
};

constexpr TScriptReach kDevice = TScriptReach::Device;
constexpr TScriptReach kServer = TScriptReach::Program;

#define RTW_ROAD(name, dead, reach, opens) \
  {#name, &LuaGuard<&Method<&Rtw_##name, dead, opens>>, "client-" #name, "client-" #name "-returned", \
   "client-" #name "-in-library", reach, opens}
#define RTW_METHOD(name, dead, reach) \
  RTW_ROAD(name, dead, reach, reach != TScriptReach::Nothing && reach != TScriptReach::Program)

const TMethodEntry kMethods[] = {
    RTW_METHOD(registerCallback, kCode, kServer),
    // The connection to the server.
    RTW_ROAD(open, kCode, kServer, true),
    RTW_METHOD(createDriverBase, kAlways, kServer),
    RTW_METHOD(createDriver, kIdCode, kServer),
    RTW_METHOD(removeDriver, kCode, kServer),
    RTW_METHOD(registerDriver, kCode, kServer),
    RTW_METHOD(unregisterDriver, kCode, kServer),
    RTW_METHOD(registerDevice, kCode, kServer),
    RTW_METHOD(unregisterDevice, kCode, kServer),
    RTW_METHOD(getServerState, kCode, kServer),
    RTW_METHOD(close, kCode, kServer),
    RTW_METHOD(isLocalHost, kAlways, kServer),
    RTW_METHOD(startLocalServer, kAlways, TScriptReach::Programs),
    RTW_METHOD(destroy, kNone, kServer),
    RTW_METHOD(getMsgsPriority, kCode, kServer),
    RTW_METHOD(setMsgsPriority, kNone, kServer),
    RTW_METHOD(zelLinkTest, kCode, kDevice),
    RTW_METHOD(zelProcessCommand, kNilCode, kDevice),
    RTW_METHOD(zelReadData, kNilCode, kDevice),
    RTW_METHOD(zelWriteData, kCode, kDevice),
    RTW_METHOD(mdbReadMemory, kNilCode, kDevice),
    RTW_METHOD(mdbWriteMemory, kCode, kDevice),
    RTW_METHOD(mdbWriteFlashMemory, kCode, kDevice),
    RTW_METHOD(mdbReadVirtualMemory, kNilCode, kDevice),
    RTW_METHOD(mdbWriteVirtualMemory, kCode, kDevice),
    RTW_METHOD(mdbSendText, kNilCode, kDevice),
    RTW_METHOD(mdbLinkTest, kCode, kDevice),
    RTW_METHOD(mdbSetModbusCommandMode, kCode, kServer),
    RTW_METHOD(mdbSignalDevice, kCode, kDevice),
    RTW_METHOD(mdbResetDevice, kCode, kDevice),
    RTW_METHOD(mdbSwitchToBootloader, kCode, kDevice),
    RTW_METHOD(mdbSwitchToFirmware, kCode, kDevice),
    RTW_METHOD(mdbGetYPLSetupBase, kNilCode, kDevice),
    RTW_METHOD(mdbSetYPLSetupBase, kCode, kDevice),
    RTW_METHOD(mdbGetYPLFactoryBase, kNilCode, kDevice),
    RTW_METHOD(mdbSetYPLFactoryBase, kCode, kDevice),
    RTW_METHOD(setDelayToCreateDriver, kNone, kServer),
};
#undef RTW_METHOD
#undef RTW_ROAD
static_assert(sizeof kMethods / sizeof kMethods[0] == 37);

int Rtw_new(lua_State* L) {
  void* thread = lua_touserdata(L, lua_upvalueindex(1));
  // A full userdata, so that an object the script drops closes its client
  // when the collector takes it, and every closure keeps it alive till then.
  void* memory = lua_newuserdata(L, sizeof(RtwClientState));
  new (memory) RtwClientState();
  if (luaL_newmetatable(L, kStateMeta)) {
    lua_pushcfunction(L, &LuaGuard<&StateGc>);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  const int state = lua_gettop(L);
  lua_createtable(L, 0, 37);
  for (const TMethodEntry& m : kMethods) {
    lua_pushlightuserdata(L, thread);
    lua_pushvalue(L, state);
    lua_pushlightuserdata(L, const_cast<char*>(m.inside));
    lua_pushlightuserdata(L, const_cast<char*>(m.leaving));
    lua_pushlightuserdata(L, const_cast<char*>(m.inLibrary));
    lua_pushcclosure(L, m.fn, 5);
    lua_setfield(L, -2, m.name);
  }
  return 1;
}

void AppendEscaped(AnsiString& out, const AnsiString& text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\%03u", b);
      out += code;
    } else {
      out += c;
    }
  }
}

}  // namespace

RtwNotifyRegistry::RtwNotifyRegistry() {
  std::lock_guard<std::mutex> guard(gRegistriesLock);
  gRegistries.insert(this);
}

RtwNotifyRegistry::~RtwNotifyRegistry() {
  std::lock_guard<std::mutex> guard(gRegistriesLock);
  gRegistries.erase(this);
}

RtwNotifyRegistry* GetRtwNotifyRegistry() { return SharedRegistry().get(); }

std::vector<TScriptFunction> RtwServicesFunctions() {
  std::vector<TScriptFunction> rows{{"rtwServices.new", TScriptReach::Nothing}};
  for (const TMethodEntry& m : kMethods) rows.push_back({std::string("rtwServices:") + m.name, m.reach, m.opens});
  // The collector's close of a client a script dropped, as its close does.
  std::string collected = kStateMeta;
  collected.append(":__gc");
  rows.push_back({collected, kServer});
  return rows;
}

void RegisterRtwServices(RtwNotifyRegistry* registry, TScriptThread* thread) {
  lua_State* L = thread->FLuaState;
  if (!L) return;
  {
    std::lock_guard<std::mutex> guard(registry->lock);
    registry->thread = thread;
  }
  // Once per state: its end forgets the handlers its scripts stored.
  lua_getfield(L, LUA_REGISTRYINDEX, kSentinelKey);
  const bool hasSentinel = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (!hasSentinel) {
    auto* sentinel = static_cast<StateSentinel*>(lua_newuserdata(L, sizeof(StateSentinel)));
    sentinel->state = MainState(L);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &LuaGuard<&SentinelGc>);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kSentinelKey);
  }
  lua_createtable(L, 0, 3);
  lua_pushlightuserdata(L, thread);
  lua_setfield(L, -2, "_thread_");
  lua_pushlightuserdata(L, registry);
  lua_setfield(L, -2, "_obj_");
  lua_pushlightuserdata(L, thread);
  lua_pushcclosure(L, &LuaGuard<&Rtw_new>, 1);
  lua_setfield(L, -2, "new");
  lua_setglobal(L, "rtwServices");
}

void FreeRtwNotifyRegistry() {
  std::shared_ptr<RtwNotifyRegistry> last;
  {
    std::lock_guard<std::mutex> guard(gCurrentLock);
    last.swap(gRegistry);
  }
  if (!last) return;
  std::lock_guard<std::mutex> guard(last->lock);
  last->thread = nullptr;
}

void ForgetRtwNotifyThread(TScriptThread* thread) {
  ForgetHandlers([thread](const RtwNotifyRegistry::Handler& h) { return h.thread == thread; });
  std::lock_guard<std::mutex> guard(gRegistriesLock);
  for (RtwNotifyRegistry* r : gRegistries) {
    std::lock_guard<std::mutex> entries(r->lock);
    if (r->thread == thread) r->thread = nullptr;
  }
}

AnsiString RtwNotificationChunk(const AnsiString& name, std::int32_t value, const AnsiString& text) {
  AnsiString chunk = name + "(" + std::to_string(value) + ",\"";
  AppendEscaped(chunk, text);
  chunk += "\")";
  return chunk;
}

std::int32_t DispatchRtwNotification(void* context, PoolMessage* message) {
  if (!message || !context) return 0;
  auto* registry = static_cast<RtwNotifyRegistry*>(context);
  const TCommandPack& pack = *AsCommandPack(message->Payload());
  const auto type = static_cast<std::int32_t>(pack.commandType);
  std::shared_lock<std::shared_mutex> delivery(gDeliveryLock);
  RtwNotifyRegistry::Handler handler;
  {
    std::lock_guard<std::mutex> guard(registry->lock);
    const auto it = registry->handlers.find(type);
    if (it == registry->handlers.end()) return 0;
    handler = it->second;
  }
  if (!handler.thread) return 0;
  const std::int32_t value = PackStateValue(pack, 0);
  AnsiString text;
  if (type == sctServerStateReport) ServerStateText(value, text);
  else if (type == sctConnectionStateReport) SocketStatusText(PackStateValue(pack, 1), text);
  else return 0;
  handler.thread->QueueChunk(RtwNotificationChunk(handler.name, value, text));
  return 0;
}

void SetRtwServerSource(TRtwServerSource source) {
  std::lock_guard<std::mutex> guard(gSourceLock);
  gServerSource = std::move(source);
}

int RtwOpenClientCount() { return gOpenClients.load(); }
