// What each function a script can call reaches beyond the script's own state,
// and so which of the program's judgements it passes on the way. The tables
// that register the functions say it beside each one; ScriptFunctions()
// gathers them, so that a test can hold every function a prepared state
// offers against its row, and a function added later without one is seen.
#pragma once

#include <string>
#include <vector>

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
};

// Every function of a state that AcquireScriptRun prepares, from the tables
// that register them: Lua's own libraries (a library whose functions all
// reach nothing by a row "string.*"; the metamethods of a kind have rows of
// their own, "file:__gc"), the host's globals and tables, the methods and
// metamethods of the values the host makes (an rtwServices object and its
// client's state, a DateTime value, a structure object), and the user
// panels' functions where the window registers them.
std::vector<TScriptFunction> ScriptFunctions();
