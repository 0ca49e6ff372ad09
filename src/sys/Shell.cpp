#include "sys/Shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sys/Encoding.h"
#include "sys/Thread.h"

extern char** environ;

namespace {

constexpr int kShellFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
constexpr int kShellNoAssociation = 31;  // SE_ERR_NOASSOC
constexpr int kShellStarted = 42;

TShellSpawnHook g_shellSpawnHook;

// Reaps every started program when it ends, so that none is left as a zombie
// of the program that started it. One thread waits on the children's process
// descriptors (sleeping while they run) and on a wake-up; the program's end
// stops it, and children still running then are left to the system.
class TChildReaper {
 public:
  void Watch(pid_t pid) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    std::lock_guard<std::mutex> g(lock_);
    // Once reaped, a process id may be given to a later child.
    ended_.erase(pid);
    children_.push_back({pid, fd});
    if (wake_ < 0) wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!thread_.joinable()) {
      try {
        thread_ = StartThread([this] { Run(); });
      } catch (...) {
        // Without a thread the child is reaped when this process ends.
      }
    }
    Wake();
  }

  bool Ended(pid_t pid) {
    std::lock_guard<std::mutex> g(lock_);
    return ended_.count(pid) != 0;
  }

  void Stop() {
    std::thread thread;
    {
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
      thread.swap(thread_);
      Wake();
    }
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> g(lock_);
    stop_ = false;
  }

 private:
  struct Child {
    pid_t pid;
    int fd;  // its process descriptor, or -1 where the system gives none
  };

  void Wake() {
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
  }

  void Run() {
    std::vector<pollfd> fds;
    for (;;) {
      bool polled = true;
      {
        std::lock_guard<std::mutex> g(lock_);
        if (stop_) return;
        fds.assign(1, pollfd{wake_, POLLIN, 0});
        for (const Child& c : children_) {
          if (c.fd >= 0) fds.push_back({c.fd, POLLIN, 0});
          else polled = false;
        }
      }
      poll(fds.data(), fds.size(), polled ? -1 : 100);
      std::uint64_t drained;
      (void)!read(wake_, &drained, sizeof drained);
      std::lock_guard<std::mutex> g(lock_);
      for (auto it = children_.begin(); it != children_.end();) {
        int status = 0;
        const pid_t r = waitpid(it->pid, &status, WNOHANG);
        if (r == it->pid || (r < 0 && errno == ECHILD)) {
          ended_.insert(it->pid);
          if (it->fd >= 0) close(it->fd);
          it = children_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

  std::mutex lock_;
  std::vector<Child> children_;
  std::set<pid_t> ended_;
  int wake_ = -1;
  bool stop_ = false;
  std::thread thread_;
};

// Never destroyed: a child may end while static objects go.
TChildReaper& Reaper() {
  static auto* reaper = new TChildReaper;
  return *reaper;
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
  if (started) *started = pid;
  Reaper().Watch(pid);
  return 0;
}

bool HasSpawnedProgramEnded(int pid) { return Reaper().Ended(pid); }

void ReapWhenItEnds(int pid) { Reaper().Watch(pid); }

void StopChildReaper() { Reaper().Stop(); }

int ShellExecute(HWND, const AnsiString& operation, const AnsiString& file, const AnsiString&, const AnsiString&,
                 int) {
  if (!operation.empty() && operation != "open") return kShellNoAssociation;
  if (file.empty()) return kShellFileNotFound;
  const std::vector<AnsiString> args{file};
  const int rc = g_shellSpawnHook ? g_shellSpawnHook("xdg-open", args) : SpawnProgram("xdg-open", args, true);
  return rc == 0 ? kShellStarted : kShellFileNotFound;
}

void SetShellSpawnHook(TShellSpawnHook hook) { g_shellSpawnHook = std::move(hook); }

void SetOwnGroupWithDefaultSignals(posix_spawnattr_t& attr) {
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = 0;
  posix_spawnattr_getflags(&attr, &flags);
  posix_spawnattr_setflags(&attr, flags | POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}
