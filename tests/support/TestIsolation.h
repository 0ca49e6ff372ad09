// Every test runs in folders of its own and ends what it starts: the user's
// home, XDG folders, temporary folder, Orvanta tree and registry are never
// reached, two tests never meet in a shared file, and a process a test leaves
// running (a server on a port, a program holding ctest's pipe) fails that
// test instead of a later one. The test main and the shell-test runner both
// rest on these pieces.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvtest {

// HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME,
// XDG_RUNTIME_DIR, TMPDIR and ORVANTA_ROOT (and with it the registry) below
// `folder`, each created empty. The user's own ORVANTA_* overrides and
// display are dropped: whatever a test needs of them it sets itself.
void UsePrivateFolders(const std::string& folder);

// A new folder below the temporary folder ("<prefix>XXXXXX"); empty when it
// cannot be made.
std::string MakeTempFolder(const std::string& prefix);
// A test program's own folder below the temporary folder, marked with the
// process that made it: each start first removes the folders of that
// prefix whose process is gone (a run killed mid-test, which removed
// nothing), and leaves those of runs still under way.
std::string MakeRunFolder(const std::string& prefix);

// The environment as it stands, and setting it back to that.
class EnvironmentSnapshot {
 public:
  EnvironmentSnapshot();
  void Restore() const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// Orphans of this process's descendants come to it rather than to init, so
// that a program's own child left behind is seen too.
void AdoptOrphans();

// The child processes of this process that still run (ended ones not yet
// reaped are not counted).
std::set<pid_t> RunningChildren();

// Waits up to `grace` for the children not in `before` to end; those still
// running then, and what they started, are killed. One line per process
// killed: its id and command line. Ended children not in `before` are reaped.
std::vector<std::string> EndLeftoverChildren(const std::set<pid_t>& before, std::chrono::milliseconds grace);

// Under the sanitizers, the programs a test starts write what their sanitizer
// reports into files below `folder` rather than onto their stderr: a program's
// exit code does not show a report it gave at its very end or from a thread,
// and nobody reads the stderr of a program started in the background. Nothing
// outside a sanitizer build.
void SendSanitizerReportsTo(const std::string& folder);
// The texts of the reports that arrived below `folder`, one a file.
std::vector<std::string> SanitizerReports(const std::string& folder);

// The running test's own folder, fresh for each test and removed after it:
// HOME, TMPDIR, ORVANTA_ROOT and the rest lie below it. Outside a test, the
// process's own folder.
const std::string& TestFolder();
// The running test's ORVANTA_ROOT.
std::string TestOrvantaRoot();

// Sends `signal` to process `pid` only while it is one the running test
// started (its environment holds the test's ORVANTA_ROOT); true when sent.
// A pid read from a file may name a process that ended long ago, and whose
// number another process of the machine has taken since: another test's
// program, which a SIGTERM then ended in the middle of its work.
bool SignalOwnProcess(pid_t pid, int signal);

// That folder as the fixtures that look into it name it.
class TestRoot {
 public:
  std::string Path() const { return TestOrvantaRoot(); }  // without a trailing '/'
  std::string File(const std::string& name) const { return Path() + "/" + name; }
};

namespace detail {
void SetTestFolder(const std::string& folder);
}

}  // namespace orvtest
