// What each function a script can call reaches beyond the script's own state,
// and so which of the program's judgements it passes on the way. The tables
// that register the functions say it beside each one; ScriptFunctions()
// gathers them, so that a test can hold every function a prepared state
// offers against its row, and a function added later without one is seen.
#pragma once

#include <string>
#include <vector>

#include "sys/WinTypes.h"

struct lua_State;

enum class TScriptReach {
  Nothing,   // its arguments and the state alone (string, math, a file already open)
  Files,     // opens, creates, removes or renames a file a script names: OpenNamedFile and the rest
  Code,      // runs code it looks for by a path of templates: the module owner's check
  Device,    // sends to a device: the program gate (ScriptSendRefusal)
  Programs,  // starts another program, which meets the system as the user does
  Program,   // the program itself: its commands, messages, window and settings, each by its own road
};

struct TScriptFunction {
  std::string Name;  // as a script calls it: "io.open", "orv.makeFolder", "rtwServices:zelProcessCommand"
  TScriptReach Reach;
  // Takes descriptors of the system on the script's behalf (a file or the
  // folders on its way, a program's pipes, a connection, a request's event),
  // and so asks ScriptDescriptorsLeft before it does: what reaches files,
  // code, programs or a device does, and a few that reach the program only.
  bool Descriptors = Reach != TScriptReach::Nothing && Reach != TScriptReach::Program;
};

// Every function of a state that AcquireScriptRun prepares, from the tables
// that register them: Lua's own libraries (a library whose functions all
// reach nothing by a row "string.*"; the metamethods of a kind have rows of
// their own, "file:__gc"), the host's globals and tables, the methods and
// metamethods of the values the host makes (an rtwServices object and its
// client's state, a DateTime value, a structure object), and the user
// panels' functions where the window registers them.
std::vector<TScriptFunction> ScriptFunctions();

// The gate of every function whose row says it takes descriptors: whether
// `count` more leave the program's own reserve free (sys/OpenFilesReserve.h).
// False with errno kNoDescriptorLeftError otherwise.
bool ScriptDescriptorsLeft(int count);
// What such a function says of its refusal, or of a system's EMFILE or
// ENFILE: the limit and the road by its name ("io.open"), never a bare code.
AnsiString ScriptDescriptorText(int error, const std::string& road);
// The same said once a run of the script, on stderr, for a function that
// answers the script a code alone (a client's, orv.makeFolder's).
void SayScriptDescriptorRefusal(lua_State* L, int error, const std::string& road);
// Whether `error` is one of those.
bool IsDescriptorShortage(int error);
// Lua's answer of a failed open for one of those: nil, the text (after
// "`named`: " when given) and the number, EMFILE or ENFILE.
int PushDescriptorFailure(lua_State* L, const char* named, int error, const std::string& road);
