// The command line with which the user's default web browser opens an address.
#pragma once

#include "sys/WinTypes.h"

// On success `command` receives a new[] text that the caller releases with
// delete[]: the browser's command line holding "%1" where the address goes.
// On failure it receives nullptr.
//
// Where the command comes from on Linux:
//  - $BROWSER when set: its first entry (the variable is a ':'-separated list);
//    a "%s" in it, the variable's own place holder, becomes "%1";
//  - otherwise xdg-open, found on $PATH, with its full path (in quotes when it
//    holds a blank).
// A command without "%1" gets " %1" appended. The address must be handed to the
// program as one argument, never through a shell.
bool GetDefaultBrowserCommand(char*& command);

// Opens `address` in that browser, the program started directly with the
// address as one argument in place of "%1": 0 when it was started, else -1.
// With `addressAlone` the browser's program gets the address and nothing else.
// A hidden run opens no window, another program's neither: it names the
// address on stderr instead (OpensNothingHidden) and answers 0.
int StartBrowser(const AnsiString& address, bool addressAlone = false);

// True in a hidden run (-g), after a line on stderr that names `address` as
// not opened: whatever would show it on the screen is not started.
bool OpensNothingHidden(const AnsiString& address);
