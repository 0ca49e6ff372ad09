// The Lua class `rtwServices`: a script's own client of the communication
// server, with its driver, its devices and the server's reports delivered as
// calls of the script's functions.
#pragma once

#include "lua/ScriptReach.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <functional>
#include <vector>

class TScriptThread;
struct lua_State;
struct PoolMessage;
struct CommServerSettings;
struct RtwNotifyRegistry;

// The process's registry of report handlers, made on first use.
RtwNotifyRegistry* GetRtwNotifyRegistry();
// Sets the global `rtwServices` in the thread's state.
void RegisterRtwServices(RtwNotifyRegistry* registry, TScriptThread* thread);
// Lets the process's registry go. Connections that scripts still hold keep
// their own reference, so a late report never reaches freed memory.
void FreeRtwNotifyRegistry();
// The transports' report callback; the context is the registry. Always 0.
std::int32_t DispatchRtwNotification(void* context, PoolMessage* message);
// A script thread goes away: no report is queued for it any more.
void ForgetRtwNotifyThread(TScriptThread* thread);

// `name(n,"text")` with the text as a Lua string literal.
AnsiString RtwNotificationChunk(const AnsiString& name, std::int32_t value, const AnsiString& text);

// Where `open` finds the settings of the server in use: 0 or 20605/20606.
// Without a source (tests install one) the transport pool's selection answers.
using TRtwServerSource = std::function<std::int32_t(CommServerSettings& settings)>;
void SetRtwServerSource(TRtwServerSource source);
// Clients that scripts hold open right now.
int RtwOpenClientCount();
// The functions of the class and of its objects, by the names a script
// calls them ("rtwServices:zelProcessCommand"), with what they reach.
std::vector<TScriptFunction> RtwServicesFunctions();
