// Starting programs and opening documents, without a shell in between: every
// argument reaches the started program as it stands, blanks and ";" included.
#pragma once

#include <spawn.h>

#include <functional>
#include <vector>

#include "sys/WinTypes.h"

// Starts `file` (a bare name is looked up on $PATH) with `arguments`; the
// child is reaped when it ends. Its standard output is this process's error
// output. 0, or the errno of the failed start; `pid` (optional) gets the
// child's process id.
int SpawnProgram(const AnsiString& file, const std::vector<AnsiString>& arguments, bool ownSession = false,
                 int* pid = nullptr);
// Whether a program that SpawnProgram started as `pid` has ended.
bool HasSpawnedProgramEnded(int pid);
// Reaps a child started otherwise once it ends (SpawnProgram's children are
// reaped so already).
void ReapWhenItEnds(int pid);
// The program's end: the reaping stops; children still running are left to
// the system.
void StopChildReaper();

// Makes the child a process group's leader, so that it and whatever it starts
// end together, and starts it with every signal's default action and none
// blocked, whatever this program ignores, catches or blocks.
void SetOwnGroupWithDefaultSignals(posix_spawnattr_t& attr);

// "open" (or an empty operation) hands `file` to the desktop's opener
// (xdg-open) as one argument. As on Windows the answer is greater than 32 on
// success and 32 or less on failure; other operations are not supported (31).
int ShellExecute(HWND window, const AnsiString& operation, const AnsiString& file, const AnsiString& parameters,
                 const AnsiString& directory, int showCommand);

// For tests: replaces the spawn that ShellExecute uses (nullptr restores it).
using TShellSpawnHook = std::function<int(const AnsiString& file, const std::vector<AnsiString>& arguments)>;
void SetShellSpawnHook(TShellSpawnHook hook);
