#include "sys/Shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "sys/Encoding.h"

extern char** environ;

namespace {

constexpr int kShellFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
constexpr int kShellNoAssociation = 31;  // SE_ERR_NOASSOC
constexpr int kShellStarted = 42;

TShellSpawnHook g_shellSpawnHook;

// The started programs that have ended. Once reaped, a process id may be
// given to a later child, so a new start takes its id off the list.
std::mutex g_endedLock;
std::set<pid_t> g_ended;

// Started programs are reaped when they end, so none is left as a zombie of
// the program that started it.
void ReapChildWhenItEnds(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      std::lock_guard<std::mutex> g(g_endedLock);
      g_ended.insert(pid);
    }).detach();
  } catch (...) {
    // Without a thread the child is reaped when this process ends.
  }
}

}  // namespace

int SpawnProgram(const AnsiString& file, const std::vector<AnsiString>& arguments, bool ownSession, int* started) {
  const std::string path = ToOsPath(file);
  std::vector<std::string> args{path};
  for (const AnsiString& a : arguments) args.push_back(AnsiToUtf8(a));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (ownSession) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  // The program's standard output is its scripts' (what a script prints, the
  // answers a hidden run gives): what a started program says goes to the
  // error output beside the program's own messages.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Without an error output (a closed one) the program's output goes nowhere.
  if (fcntl(2, F_GETFD) != -1)
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // A bare program name (a browser named in $BROWSER) is looked up on $PATH.
  const int rc = path.find('/') == std::string::npos
                     ? posix_spawnp(&pid, path.c_str(), &actions, &attr, argv.data(), environ)
                     : posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return rc;
  {
    std::lock_guard<std::mutex> g(g_endedLock);
    g_ended.erase(pid);
  }
  if (started) *started = pid;
  ReapChildWhenItEnds(pid);
  return 0;
}

bool HasSpawnedProgramEnded(int pid) {
  std::lock_guard<std::mutex> g(g_endedLock);
  return g_ended.count(pid) != 0;
}

int ShellExecute(HWND, const AnsiString& operation, const AnsiString& file, const AnsiString&, const AnsiString&,
                 int) {
  if (!operation.empty() && operation != "open") return kShellNoAssociation;
  if (file.empty()) return kShellFileNotFound;
  const std::vector<AnsiString> args{file};
  const int rc = g_shellSpawnHook ? g_shellSpawnHook("xdg-open", args) : SpawnProgram("xdg-open", args, true);
  return rc == 0 ? kShellStarted : kShellFileNotFound;
}

void SetShellSpawnHook(TShellSpawnHook hook) { g_shellSpawnHook = std::move(hook); }
