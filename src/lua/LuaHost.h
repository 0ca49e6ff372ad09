// The one Lua host of the process: the registry of named scripts, the pool of
// script threads and the Lua log. A thread handed out by the host carries a
// Lua state with the standard libraries and the program's globals.
#pragma once

#include "lua/ScriptReach.h"
#include "lua/ScriptThread.h"
#include "sys/SyncObjs.h"
#include "sys/WinTypes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>

class TDebugEventLogger;
struct lua_State;

class TLuaHost {
 public:
  TLuaHost();
  ~TLuaHost();
  TLuaHost(const TLuaHost&) = delete;
  TLuaHost& operator=(const TLuaHost&) = delete;

  void RegisterScript(const AnsiString& name, const AnsiString& body);
  // The text a registered script runs as: its body as the function `name`,
  // its lines where they were. The body's bytes are kept as they are (a
  // program text or a file's UTF-8).
  static std::string ScriptFunctionText(const std::string& name, const std::string& body);
  void GetScript(const AnsiString& name, AnsiString& text);
  // The body a script was registered with, which its runs compile as their
  // function (ScriptBodyChunk); the function text above is what the
  // registry shows.
  void GetScriptBody(const AnsiString& name, AnsiString& body);
  bool IsRegistered(const AnsiString& name);
  // A thread with `state` (or a fresh state when null) prepared for a run, or
  // null when every thread is busy; a given state then stays untouched.
  TScriptThread* AcquireScriptThread(lua_State* state);
  // A thread for one script run on a fresh state that has every table a
  // script of the program has, whoever starts it (the script command, -S, the
  // Lua editor, a background Scripts.Run): the standard libraries, `globals`,
  // the program's globals, the host functions `orv` and the Sender table
  // named `sender`. Null, with nothing kept, when every thread is busy.
  TScriptThread* AcquireScriptRun(const AnsiString& sender);
  void RegisterGlobals(TScriptThread* thread);
  void RegisterScriptsTable(TScriptThread* thread);
  std::vector<std::pair<AnsiString, AnsiString>> ListScripts();

  TScriptThreadList* Pool() { return ThreadPool.get(); }
  TDebugEventLogger* Log() { return LuaLog.get(); }
  // A script asked for the program's end: at the end, the scripts that run
  // are given a moment to end by themselves before they are stopped. Off
  // again when that end was turned down.
  void LetScriptsEnd(bool on) { ScriptsMayEnd = on; }
  bool ScriptsMayEndThemselves() const { return ScriptsMayEnd; }

 private:
  std::unordered_map<AnsiString, AnsiString> ScriptMap;
  std::unordered_map<AnsiString, AnsiString> BodyMap;
  TCriticalSection LuaHostLock;
  std::unique_ptr<TScriptThreadList> ThreadPool;
  std::unique_ptr<TDebugEventLogger> LuaLog;
  std::atomic<bool> ScriptsMayEnd{false};
};

TLuaHost* GetLuaHost();
void FreeLuaHost();
// The host if one exists; never creates it.
TLuaHost* CurrentLuaHost();
// The globals and the Scripts table the host puts in every state, by the
// names a script calls them, with what they reach.
std::vector<TScriptFunction> HostGlobalFunctions();

// The text a script's ShellExecute gives beside false for the shell's return
// value (32 or below).
AnsiString ShellFailureText(int code);

// Finish callback of background runs: closes the run's state.
void CloseScriptState(int result, void* data, TScriptThread* thread);

// The globals that another part of the program adds to every script state
// (the host-function table, the user panels, the communication services),
// registered after the host's own.
using TLuaGlobalsExtension = std::function<void(TScriptThread* thread, lua_State* L)>;
void SetLuaGlobalsExtension(TLuaGlobalsExtension extension);
// The host-function table `orv`, which the program's starters add to a state.
void SetLuaHostApiRegistrar(TLuaGlobalsExtension registrar);
void RegisterLuaHostApi(TScriptThread* thread);

// The clamped pool sizes from the profile's values.
void LuaPoolCounts(int initThreads, int maxThreads, int& initial, int& maximum);

// A script's print: one line of the Lua output page, and of stdout in a run
// without a window (where no page is seen) or with ORV_LUA_STDOUT=1.
void PostLuaOutput(const AnsiString& text);
