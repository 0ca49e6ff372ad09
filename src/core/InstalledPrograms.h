// Starting another program of the installation (the communication server
// program, for one) when it is not running yet.
//
// "The program's window is present" is a presence check on Linux: a running
// program announces itself by holding an exclusive flock(2) on the file
// ProgramPresenceFile(windowClass) for as long as it runs (TProgramPresence).
// The lock goes with the process, so a program that ends or crashes is never
// taken for present.
#pragma once

#include "sys/WinTypes.h"

#include <vector>

// The folder of the presence files: $ORVANTA_ROOT/run when ORVANTA_ROOT is set,
// else $XDG_RUNTIME_DIR/orvanta (an absolute XDG_RUNTIME_DIR only), or without
// one <temporary folder>/orvanta-<uid>, when that is (or is now made) this
// user's own folder, mode 0700; else, because another user took that name
// first, ($XDG_STATE_HOME or ~/.local/state)/orvanta/run, said on stderr.
// A presence file that is not this user's is ignored, and said on stderr.
AnsiString ProgramPresenceFolder();
// The presence file of a window class. Characters other than letters, digits,
// '.', '-' and '_' become '_', so a class name never leaves the folder.
AnsiString ProgramPresenceFile(const AnsiString& windowClass);
// True while some process holds the presence of the window class.
bool IsProgramPresent(const AnsiString& windowClass);
// The close request of a window class (the system's WM_CLOSE to the program's
// main window): SIGTERM to the process that holds its presence. False when no
// process holds it.
bool RequestProgramClose(const AnsiString& windowClass);

// Held by a running program for its lifetime.
class TProgramPresence {
 public:
  explicit TProgramPresence(const AnsiString& windowClass);
  ~TProgramPresence();
  TProgramPresence(const TProgramPresence&) = delete;
  TProgramPresence& operator=(const TProgramPresence&) = delete;
  // False when another process already holds it or the file cannot be made.
  bool Held() const { return fd_ >= 0; }
  // Why the folder or the file could not be made (an errno value); 0 when
  // they were, also when another process holds the presence.
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Makes sure the program of `windowClass` runs: 0 at once when it is present;
// else starts the file named by the "Path" value of `keyPath` below
// HKEY_LOCAL_MACHINE with `parameters` and, when `waitMs` > 0, waits up to that
// long for its presence, polling every 100 ms while the calling thread's
// messages are processed. 15358 when there is no "Path"; 15359 (message
// parameter 0 = the file's path and the reason) when the start fails, the
// program ends without its presence, or the presence does not come in time. The program is started directly, never through a shell.
int RunInstalledProgram(const AnsiString& keyPath, const AnsiString& windowClass, const AnsiString& parameters,
                        int waitMs);

// The arguments of a parameter text, split as a Windows program splits its
// command line: blanks separate, double quotes group, a backslash escapes a
// double quote ("2n backslashes and a quote" rules).
std::vector<AnsiString> SplitParameters(const AnsiString& parameters);

// Starts `file` (a bare name is looked up on $PATH) with `arguments`, each
// one argument with no shell in between, and does not wait for it; the program
// is reaped when it ends. 0, or the error number of the failed start (a
// missing or non-executable file among them). With `ownSession` the program
// runs in a session of its own, detached from the starter's terminal and
// process group. `pid` (optional) gets the program's process id.
int StartProgram(const AnsiString& file, const std::vector<AnsiString>& arguments, bool ownSession = false,
                 int* pid = nullptr);
