// The start-up switches of the main window, walked once at the start phase.
// Each layer walks the whole argument list for its own switches and hands on
// to the layer below only when it found nothing wrong, so the model layer's
// walk runs last. `args[0]` is the program and is never examined.
#pragma once

#include "core/MessageTexts.h"

#include <string>
#include <vector>

class TDebugEventLogger;

// A command given with -X: its code and its parameter text as the command
// queue takes them.
struct TCommandLineCommand {
  int Code = 0;
  AnsiString Text;
  bool operator==(const TCommandLineCommand&) const = default;
};
using TCommandLineCommands = std::vector<TCommandLineCommand>;

// The program's arguments as the program's texts hold them: each one arrives
// in the locale's encoding (UTF-8) and is converted to Windows-1252 once,
// here, so that no later step decodes it again. An argument that holds a
// character Windows-1252 has no byte for, or bytes that are no UTF-8, would
// name another file than the user's: kUnheldLetters names it and `args` is
// left empty. The message's parameters hold the road and the argument as
// Windows-1252 can (its unknown characters as '?'); `told`, when given, gets the message's line in
// UTF-8 with the argument as it was given, for stderr. `args[0]` is the
// program's file as the system names it (ProgramPath), whatever argv[0] says.
MessageId ReadCommandLineArguments(int argc, const char* const* argv, std::vector<AnsiString>& args,
                                   std::string* told = nullptr);
// The same judgement of the folders the environment names for the program
// (HOME, the XDG folders, TMPDIR, ORVANTA_ROOT, ...): one whose name the
// program's texts cannot hold would be reached under another name, its
// settings and files written into a folder named "??". 39561 with the folder
// and its variable, `told` as above; 0 when each can be held. The program's
// own folder is judged first (39627). A folder so long that the names made
// below it would pass the system's limit for a path is 39637; a TMPDIR that
// names no folder (blank, or relative and not there) is 39663, a blank or
// relative HOME or ORVANTA_ROOT 39832. `said` gets the
// message's text for a box, every placeholder filled: 39637 has four, more
// than the message parameters hold, so none is left set for a later text.
MessageId CheckFolderVariables(AnsiString& said, std::string* told = nullptr);

// Which switches take the argument after them: -S (a script), -X (a list of
// commands) and -P (a port) need one, -R may have one. An argument that is
// itself a switch ("-" and a letter) is never a switch's value.
enum class TSwitchValue { None, Required, Optional };
TSwitchValue SwitchValueKind(const AnsiString& arg);
// True when args[i] is the value of the switch args[i - 1], which is itself
// no switch's value. Every layer's walk skips the values so.
bool IsSwitchValue(const std::vector<AnsiString>& args, std::size_t i);
// Whether `arg` is one of the program's switches (-g, -m, -p, -r, -s, -u, -x,
// in either case), spelt exactly so: "-usage" or "-p4600" is none. Another
// argument that begins with "-" is no project name either: the walks that
// look for a project stop at it.
bool IsKnownSwitch(const AnsiString& arg);
// The first switch that is none of the program's, or that needs a value and
// has none: the last argument, one followed by another switch, or by an
// empty or blank argument (a CI job's empty variable), or a -P whose value
// is no port number, or a second -S or -P (-X may be given again: its lists
// run one after the other). 40302, with `failure` the line that names the
// switch, what it needs and what it got; 0 when every switch is known and has
// its value.
MessageId CheckSwitchValues(const std::vector<AnsiString>& args, AnsiString& failure);
// The whole command line judged before anything starts (a window, a box, the
// environment): CheckSwitchValues, then every -X list read as
// ProcessModelCommandLine reads it, nothing carried out. The error and its
// line as those give them; 0 when the start may go on.
MessageId JudgeCommandLine(const std::vector<AnsiString>& args, AnsiString& failure);
// The text that refuses a command line: message `id`, then `failure` (when
// given) on a line of its own, each ended as a sentence so that the two read
// whole also on the one line a hidden start writes.
AnsiString CommandLineRefusal(MessageId id, const AnsiString& failure);

// The model layer: -R registers this installation, -U removes the
// registration (both set `closeAfterStart`), -S names the start-up script of
// the preferences, -X adds a list of commands to `commands` (the walk runs
// none: they wait for the start-up to complete), -G, -M and -P pass; any
// other switch is 40302. The first error ends the walk and is logged in the
// errors category; `commands` then holds those read before it.
//
// Before anything is carried out, the switches' values are judged
// (CheckSwitchValues): a missing one ends the walk with nothing done.
//
// A -X list is "Name: v1; v2; Name2; Name3: v;": each command takes the
// values it declares (GetCommandValues), its required ones whatever they
// say but a command's name ("MaLoadProject;MaCloseApp;" lacks the path: the
// next command is never taken as one) or nothing ("MaLoadProject:;"), and an optional one written after a colon
// may not be empty either ("MaCloseApp:;", or "MaCloseApp:" at the list's
// end: a variable left unset); a further piece must name a command, exactly as the command table
// spells it ("Name" or "Name: v"), unless the command still takes an optional
// value and was written with its colon ("Name: v1; v2;"), and the piece has
// no command name's shape ("MaCompilApp" is refused, never taken as a value).
// A value ends with ";" (a last command name needs none); ";;" within
// a value stands for one ";" of it. A piece that names no command where one
// must stand is 40304, a missing, unended or malformed value 40302; then
// `failure` (when given) receives a line of its own that names the piece and
// the cause, to be shown after the message.
MessageId ProcessModelCommandLine(const std::vector<AnsiString>& args, bool& closeAfterStart,
                                  TDebugEventLogger* log, TCommandLineCommands& commands,
                                  AnsiString* failure = nullptr);

// The communication layer: "-p <port>" with a port of 1..65535 moves the
// listen port while the program serves others, and the selected server's port
// (of the environment's server list, laid out first when the environment has
// never been started); without the listen role it needs a selected server:
// 20605 without a communication servers item, 20606 without a server
// selected in it. A
// missing, non-numeric or out-of-range port is 40302. "-m" starts the monitor role
// (monitoring allowed and on), 40302 while the listen port is switched on.
// Clears `closeAfterStart` and runs
// the model layer's walk when it has nothing to report.
MessageId ProcessCommCommandLine(const std::vector<AnsiString>& args, bool& closeAfterStart,
                                 TDebugEventLogger* log, TCommandLineCommands& commands,
                                 AnsiString* failure = nullptr);
