#include "lua/ScriptChildren.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "lua/LuaApi.h"
#include "lua/ScriptReach.h"
#include "sys/Shell.h"
#include "sys/Thread.h"
#include "sys/UiServices.h"

extern char** environ;

namespace {

// What a stopped program's group gets between SIGTERM and SIGKILL: the end
// that asked must be over within its bound, whatever the program does.
constexpr int kEndGraceMs = 500;
constexpr const char* kShell = "/bin/sh";

// Every program a script starts runs below a keeper of its own: a forked
// copy of this process that does nothing but wait, a subreaper (whatever
// its shell starts and leaves, in a session of its own too, becomes its
// child), and holds one end of a socket whose other end this program alone
// holds. It hands the shell's pid and its status across, and once the socket
// closes with no word, which is this program's end however it came, kill -9
// included, or a stop's last step, it kills every process below it and
// ends. With nothing left below it, it ends by itself.
//
// The keeper runs in the forked copy of a program whose other threads may
// hold any lock: from the fork on it calls only the system, on its stack.
struct TKeeperReport {
  std::int32_t pid;    // the shell's, or 0
  std::int32_t error;  // why it did not start; 0 when it did
};

// `value` in decimal at `at`, which it ends; no formatting of the C
// library's, which may take a lock.
char* Decimal(char* at, long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) *at++ = digits[--n];
  *at = 0;
  return at;
}

// The pids of the keeper's children, at most `most`; -1 when neither the
// kernel's list of them nor /proc can be read.
int KeeperChildren(pid_t self, pid_t* pids, int most) {
  char path[64];
  char* at = path;
  for (const char* part = "/proc/"; *part;) *at++ = *part++;
  at = Decimal(at, self);
  for (const char* part = "/task/"; *part;) *at++ = *part++;
  at = Decimal(at, self);
  for (const char* part = "/children"; *part;) *at++ = *part++;
  *at = 0;
  int n = 0;
  if (const int fd = ::open(path, O_RDONLY | O_CLOEXEC); fd >= 0) {
    char text[4096];
    long value = -1;
    for (ssize_t got; (got = ::read(fd, text, sizeof text)) > 0;) {
      for (ssize_t i = 0; i < got; ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
          value = (value < 0 ? 0 : value * 10) + (text[i] - '0');
        } else if (value >= 0) {
          if (n < most) pids[n++] = static_cast<pid_t>(value);
          value = -1;
        }
      }
    }
    if (value >= 0 && n < most) pids[n++] = static_cast<pid_t>(value);
    ::close(fd);
    return n;
  }
  // Without the kernel's list: every process whose parent is the keeper.
  const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  alignas(8) char buffer[8192];
  for (long got; (got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer)) > 0;) {
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
      std::size_t length = std::strlen(entry->d_name);
      if (length > sizeof path - 6) continue;
      std::memcpy(path, entry->d_name, length);
      std::memcpy(path + length, "/stat", 6);
      const int fd = ::openat(dir, path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      char stat[512];
      const ssize_t len = ::read(fd, stat, sizeof stat - 1);
      ::close(fd);
      if (len <= 0) continue;
      stat[len] = 0;
      // "pid (name) state ppid ...": the name may hold anything but ends
      // at the last parenthesis.
      const char* after = std::strrchr(stat, ')');
      if (!after || after[1] == 0 || after[2] == 0) continue;
      long ppid = 0;
      const char* at2 = after + 4;
      while (*at2 >= '0' && *at2 <= '9') ppid = ppid * 10 + (*at2++ - '0');
      if (ppid != self || n >= most) continue;
      long pid = 0;
      for (const char* d = entry->d_name; *d; ++d) pid = pid * 10 + (*d - '0');
      pids[n++] = static_cast<pid_t>(pid);
    }
  }
  ::close(dir);
  return n;
}

// Kills everything below the keeper, level by level: a process killed
// leaves its children to the keeper, which kills them in turn. Without
// /proc (a chroot that mounts none) nothing tells them: the shell's group
// is killed, which is what a group's end always reached.
void KillEverythingBelow(pid_t self, pid_t shell) {
  pid_t pids[512];
  for (;;) {
    const int n = KeeperChildren(self, pids, 512);
    if (n < 0) {
      if (shell > 0) ::kill(-shell, SIGKILL);
      for (int round = 0; round < 100; ++round) {
        int status = 0;
        const pid_t r = ::waitpid(-1, &status, WNOHANG);
        if (r < 0 && errno == ECHILD) return;
        if (r == 0) ::poll(nullptr, 0, 10);
      }
      return;
    }
    for (int i = 0; i < n; ++i) ::kill(pids[i], SIGKILL);
    int status = 0;
    const pid_t r = ::waitpid(-1, &status, 0);
    if (r < 0 && errno == ECHILD) return;
  }
}

void WriteAll(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Closes every descriptor but those named (in ascending order).
void CloseAllBut(const int* kept, int count) {
  unsigned from = 0;
  for (int i = 0; i <= count; ++i) {
    const unsigned to = i < count ? static_cast<unsigned>(kept[i]) : ~0u;
    if (from < to && ::syscall(SYS_close_range, from, to - 1, 0u) != 0) {
      rlimit limit{};
      const unsigned last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                                ? static_cast<unsigned>(limit.rlim_cur) : 65536u;
      for (unsigned fd = from; fd < to && fd < last; ++fd) ::close(static_cast<int>(fd));
    }
    if (i == count) break;
    from = to + 1;
  }
}

[[noreturn]] void RunKeeper(int control, const char* command, int childEnd, int childFd) {
  const pid_t self = ::getpid();
  // Its own group: a terminal's Ctrl+C, or a stop's signal to the shell's
  // group, never reaches it.
  ::setpgid(0, 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  // The program's handlers are no keeper's; every request to end is the
  // socket's, and SIGCHLD is read from a descriptor.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP && s != SIGCHLD) ::sigaction(s, &ignore, nullptr);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGCHLD, &fallback, nullptr);
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  ::sigprocmask(SIG_SETMASK, &child, nullptr);
  int sorted[5] = {0, 1, 2, control, childEnd};
  int count = childEnd >= 0 ? 5 : 4;
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j)
      if (sorted[j] < sorted[i]) std::swap(sorted[i], sorted[j]);
  CloseAllBut(sorted, count);
  const int childSignals = ::signalfd(-1, &child, SFD_CLOEXEC | SFD_NONBLOCK);
  int started[2] = {-1, -1};
  TKeeperReport report{0, 0};
  if (childSignals < 0 || ::pipe2(started, O_CLOEXEC) != 0) {
    report.error = errno;
    WriteAll(control, &report, sizeof report);
    ::_exit(127);
  }
  const pid_t shell = ::fork();
  if (shell == 0) {
    ::setpgid(0, 0);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int s = 1; s < NSIG; ++s)
      if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (childEnd >= 0) {
      ::dup2(childEnd, childFd);
      if (childEnd != childFd) ::close(childEnd);
    }
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command), nullptr};
    ::execve(kShell, argv, environ);
    const int error = errno;
    WriteAll(started[1], &error, sizeof error);
    ::_exit(127);
  }
  if (shell < 0) {
    report.error = errno;
    WriteAll(control, &report, sizeof report);
    ::_exit(127);
  }
  // Before the shell can start anything: its group is the one a stop ends.
  ::setpgid(shell, shell);
  ::close(started[1]);
  int error = 0;
  while (::read(started[0], &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::close(started[0]);
  if (childEnd >= 0) ::close(childEnd);
  // The program's standard files are the shell's, not the keeper's: one
  // that outlives the program must not hold a pipe its reader waits on.
  if (const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    if (null > 2) ::close(null);
  }
  report.pid = shell;
  report.error = error;
  WriteAll(control, &report, sizeof report);
  bool shellEnded = false;
  for (;;) {
    pollfd p[2] = {{control, POLLIN, 0}, {childSignals, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[0].revents) {
      // No word comes from the program: its end, or a stop that is over.
      KillEverythingBelow(self, shellEnded ? 0 : shell);
      ::_exit(0);
    }
    signalfd_siginfo info;
    while (::read(childSignals, &info, sizeof info) == sizeof info) {
    }
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(-1, &status, WNOHANG);
      if (r == shell) {
        shellEnded = true;
        const std::int32_t word = status;
        WriteAll(control, &word, sizeof word);
        continue;
      }
      if (r > 0) continue;
      if (r < 0 && errno == ECHILD && shellEnded) ::_exit(0);
      break;
    }
  }
}

struct TChild {
  unsigned long owner = 0;
  bool ending = false;
  pid_t keeper = 0;
  int control = -1;
  // The shell is done: only what it left behind keeps its keeper.
  bool ended = false;
};

std::mutex gLock;
std::map<pid_t, TChild> gChildren;

// Under gLock: the keepers of programs that ended whose leftovers have gone
// too, and so have ended themselves.
void DropEndedKeepers() {
  for (auto it = gChildren.begin(); it != gChildren.end();) {
    pollfd p{it->second.control, POLLIN, 0};
    if (it->second.ended && ::poll(&p, 1, 0) > 0) {
      ::close(it->second.control);
      it = gChildren.erase(it);
    } else {
      ++it;
    }
  }
}

void Note(pid_t pid, pid_t keeper, int control) {
  std::lock_guard<std::mutex> guard(gLock);
  DropEndedKeepers();
  gChildren[pid] = {static_cast<unsigned long>(pthread_self()), false, keeper, control, false};
}

// The shell is done. What it left running (a job in the background, a
// program in a session of its own) stays until it ends, or the program
// does; the keeper says neither.
void Forget(pid_t pid) {
  std::lock_guard<std::mutex> guard(gLock);
  const auto it = gChildren.find(pid);
  if (it != gChildren.end()) it->second.ended = true;
  DropEndedKeepers();
}

// Under gLock: lets the keeper of `pid` kill everything below it.
void EndBelow(TChild& child) {
  if (child.control >= 0) ::shutdown(child.control, SHUT_RDWR);
  child.ended = true;
}

bool Ending(pid_t pid) {
  if (TerminationRequested()) return true;
  std::lock_guard<std::mutex> guard(gLock);
  const auto it = gChildren.find(pid);
  return it != gChildren.end() && it->second.ending;
}

int ControlOf(pid_t pid) {
  std::lock_guard<std::mutex> guard(gLock);
  const auto it = gChildren.find(pid);
  return it == gChildren.end() ? -1 : it->second.control;
}

bool StopAsked() {
  const int fd = ThreadStopFd();
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// What the keeper of a program took descriptors of: its socket's two ends,
// and a pipe's two for io.popen.
constexpr int kProgramDescriptors = 4;

// `/bin/sh -c command` as the leader of a group of its own, below a keeper,
// with the default signals (the program's handlers and blocked signals are
// not the child's). `childEnd`, when not -1, becomes the child's stdin or
// stdout. 0, or the errno of the failed start.
int Spawn(const char* command, pid_t& pid, int childEnd, int childFd) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
  const pid_t keeper = ::fork();
  if (keeper == 0) RunKeeper(ends[1], command, childEnd, childFd);
  const int forkError = errno;
  ::close(ends[1]);
  if (keeper < 0) {
    ::close(ends[0]);
    return forkError;
  }
  TKeeperReport report{0, EIO};
  std::size_t got = 0;
  while (got < sizeof report) {
    const ssize_t n = ::read(ends[0], reinterpret_cast<char*>(&report) + got, sizeof report - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof report || report.error != 0 || report.pid <= 0) {
    ::close(ends[0]);
    ReapWhenItEnds(keeper);
    return got < sizeof report ? EIO : report.error != 0 ? report.error : EIO;
  }
  ReapWhenItEnds(keeper);
  pid = report.pid;
  Note(pid, keeper, ends[0]);
  return 0;
}

// The shell's status as its keeper tells it, once it ended; false while it
// runs (`waitMs` at most, -1 for as long as it takes).
bool Reaped(int control, int& status, int waitMs) {
  pollfd p{control, POLLIN, 0};
  if (::poll(&p, 1, waitMs) <= 0) return false;
  std::int32_t word = 0;
  const ssize_t n = ::recv(control, &word, sizeof word, MSG_WAITALL);
  // A keeper gone without a word (killed by hand): as a shell killed.
  status = n == sizeof word ? word : SIGKILL;
  return true;
}

// Ends the group: politely, then for good once the grace is over, and with
// it whatever the shell started anywhere. Its status, as waitpid gives it.
int EndGroup(pid_t pid) {
  kill(-pid, SIGTERM);
  int status = 0;
  const int control = ControlOf(pid);
  if (control < 0 || !Reaped(control, status, kEndGraceMs)) {
    kill(-pid, SIGKILL);
    if (control >= 0) Reaped(control, status, -1);
  }
  {
    std::lock_guard<std::mutex> guard(gLock);
    const auto it = gChildren.find(pid);
    if (it != gChildren.end()) EndBelow(it->second);
  }
  Forget(pid);
  return status;
}

// Waits for the program, and ends it as soon as its script is asked to stop.
int Await(pid_t pid) {
  const int control = ControlOf(pid);
  const int stopFd = ThreadStopFd();
  int status = 0;
  for (;;) {
    if (control < 0 || Reaped(control, status, 0)) break;
    if (StopAsked() || Ending(pid)) {
      status = EndGroup(pid);
      break;
    }
    pollfd p[2] = {{control, POLLIN, 0}, {stopFd, POLLIN, 0}};
    ::poll(p, stopFd < 0 ? 1 : 2, stopFd < 0 ? 50 : 1000);
  }
  Forget(pid);
  return status;
}

int OsExecute(lua_State* L) {
  const char* command = luaL_optstring(L, 1, nullptr);
  if (!command) {
    lua_pushboolean(L, access(kShell, X_OK) == 0);
    return 1;
  }
  if (!ScriptDescriptorsLeft(kProgramDescriptors)) return PushDescriptorFailure(L, nullptr, errno, "os.execute");
  pid_t pid = 0;
  if (const int rc = Spawn(command, pid, -1, -1); rc != 0) {
    if (IsDescriptorShortage(rc)) return PushDescriptorFailure(L, nullptr, rc, "os.execute");
    errno = rc;
    return luaL_execresult(L, -1);
  }
  return luaL_execresult(L, Await(pid));
}

std::map<FILE*, pid_t> gStreams;

int ClosePipe(lua_State* L) {
  auto* stream = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
  pid_t pid = 0;
  {
    std::lock_guard<std::mutex> guard(gLock);
    const auto it = gStreams.find(stream->f);
    if (it != gStreams.end()) {
      pid = it->second;
      gStreams.erase(it);
    }
  }
  std::fclose(stream->f);
  if (pid <= 0) return luaL_execresult(L, -1);
  // A stream closed as its script stops (or left to the collector then)
  // must not wait for a program that may never end by itself.
  int status = 0;
  if (Ending(pid) || StopAsked()) {
    status = EndGroup(pid);
  } else {
    const int control = ControlOf(pid);
    while (control >= 0 && !Reaped(control, status, 1000)) {
      if (Ending(pid)) {
        status = EndGroup(pid);
        break;
      }
    }
    Forget(pid);
  }
  return luaL_execresult(L, status);
}

int IoPopen(lua_State* L) {
  const char* command = luaL_checkstring(L, 1);
  const char* mode = luaL_optstring(L, 2, "r");
  luaL_argcheck(L, (mode[0] == 'r' || mode[0] == 'w') && mode[1] == '\0', 2, "invalid mode");
  auto* stream = static_cast<luaL_Stream*>(lua_newuserdata(L, sizeof(luaL_Stream)));
  stream->f = nullptr;
  stream->closef = nullptr;
  luaL_setmetatable(L, LUA_FILEHANDLE);
  if (!ScriptDescriptorsLeft(kProgramDescriptors)) return PushDescriptorFailure(L, command, errno, "io.popen");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    if (IsDescriptorShortage(errno)) return PushDescriptorFailure(L, command, errno, "io.popen");
    return luaL_fileresult(L, 0, command);
  }
  const bool reading = mode[0] == 'r';
  const int ours = reading ? fds[0] : fds[1], theirs = reading ? fds[1] : fds[0];
  pid_t pid = 0;
  const int rc = Spawn(command, pid, theirs, reading ? 1 : 0);
  ::close(theirs);
  if (rc != 0) {
    ::close(ours);
    if (IsDescriptorShortage(rc)) return PushDescriptorFailure(L, command, rc, "io.popen");
    errno = rc;
    return luaL_fileresult(L, 0, command);
  }
  stream->f = fdopen(ours, mode);
  if (!stream->f) {
    const int error = errno;
    ::close(ours);
    EndGroup(pid);
    errno = error;
    return luaL_fileresult(L, 0, command);
  }
  {
    std::lock_guard<std::mutex> guard(gLock);
    gStreams[stream->f] = pid;
  }
  stream->closef = &ClosePipe;
  return 1;
}

// The locale is the process's, which every script and the program share: a
// script that set one changed the numbers of every other (a decimal comma in
// what tostring gives and what tonumber takes) and the collation and letter
// classes their patterns use. A script asks and is told; a change is not
// honoured (nil, as Lua answers a locale it cannot set), unless it names the
// locale that stands.
int OsSetlocale(lua_State* L) {
  static const int kCategories[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
  static const char* const kNames[] = {"all", "collate", "ctype", "monetary", "numeric", "time", nullptr};
  const char* wanted = luaL_optstring(L, 1, nullptr);
  const int category = kCategories[luaL_checkoption(L, 2, "all", kNames)];
  const char* standing = std::setlocale(category, nullptr);
  const bool same = wanted && standing &&
                    (std::strcmp(wanted, standing) == 0 || (std::strcmp(wanted, "POSIX") == 0 && std::strcmp(standing, "C") == 0));
  if (wanted && !same) lua_pushnil(L);
  else lua_pushstring(L, standing);
  return 1;
}

}  // namespace

void InstallScriptProcessFunctions(lua_State* L) {
  if (lua_getglobal(L, "os") == LUA_TTABLE) {
    lua_pushcfunction(L, LuaGuard<OsExecute>);
    lua_setfield(L, -2, "execute");
    lua_pushcfunction(L, LuaGuard<OsSetlocale>);
    lua_setfield(L, -2, "setlocale");
  }
  lua_pop(L, 1);
  if (lua_getglobal(L, "io") == LUA_TTABLE) {
    lua_pushcfunction(L, LuaGuard<IoPopen>);
    lua_setfield(L, -2, "popen");
  }
  lua_pop(L, 1);
}

void EndScriptChildrenOf(unsigned long owner) {
  std::lock_guard<std::mutex> guard(gLock);
  for (auto& [pid, child] : gChildren) {
    if (child.owner != owner || child.ended) continue;
    child.ending = true;
    kill(-pid, SIGTERM);
  }
}

void EndScriptChildren() {
  std::lock_guard<std::mutex> guard(gLock);
  for (auto& [pid, child] : gChildren) {
    child.ending = true;
    if (!child.ended) kill(-pid, SIGKILL);
    EndBelow(child);
  }
}
