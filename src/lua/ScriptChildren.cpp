#include "lua/ScriptChildren.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "lua/LuaApi.h"
#include "sys/Shell.h"
#include "sys/Thread.h"
#include "sys/UiServices.h"

extern char** environ;

namespace {

// What a stopped program's group gets between SIGTERM and SIGKILL: the end
// that asked must be over within its bound, whatever the program does.
constexpr int kEndGraceMs = 500;
constexpr const char* kShell = "/bin/sh";

struct TChild {
  unsigned long owner = 0;
  bool ending = false;
};

std::mutex gLock;
std::map<pid_t, TChild> gChildren;

// A program killed outright (SIGKILL, the OOM killer) ends none of its
// scripts' programs, which then ran on as orphans. While any runs, a small
// shell of its own group waits at the other end of a socket this program
// alone holds; told each group as it starts and as it goes, it ends those
// still told when the socket closes with no word, which is this program's
// end, however it came. It ends with the last group, so that nothing is
// left running between scripts. Under gLock.
struct TGuard {
  int fd = -1;
};
TGuard gGuard;

constexpr const char* kGuardScript =
    "g=' '\n"
    "while read -r op p; do\n"
    "  case $op in\n"
    "    +) g=\"$g$p \" ;;\n"
    "    -) n=' '; for x in $g; do [ \"$x\" = \"$p\" ] || n=\"$n$x \"; done; g=$n ;;\n"
    "  esac\n"
    "done\n"
    "for x in $g; do kill -9 \"-$x\" 2>/dev/null; done\n";

void TellGuard(char op, pid_t group) {
  if (gGuard.fd < 0) return;
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%c %d\n", op, static_cast<int>(group));
  if (::send(gGuard.fd, line, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) {
    ::close(gGuard.fd);
    gGuard.fd = -1;
  }
}

// Under gLock, before the first group is told.
void StartGuard() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
  SetOwnGroupWithDefaultSignals(attr);
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(kGuardScript), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, kShell, &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(ends[1]);
  if (rc != 0) {
    ::close(ends[0]);
    return;
  }
  ReapWhenItEnds(pid);
  gGuard.fd = ends[0];
}

// Under gLock: with no group left the guard, told nothing more, ends at once.
void CloseIdleGuard() {
  if (!gChildren.empty() || gGuard.fd < 0) return;
  ::close(gGuard.fd);
  gGuard.fd = -1;
}

void DropIdleGuard() {
  std::lock_guard<std::mutex> guard(gLock);
  CloseIdleGuard();
}

void Note(pid_t pid) {
  std::lock_guard<std::mutex> guard(gLock);
  if (gGuard.fd < 0) StartGuard();
  gChildren[pid] = {static_cast<unsigned long>(pthread_self()), false};
  TellGuard('+', pid);
}

void Forget(pid_t pid) {
  std::lock_guard<std::mutex> guard(gLock);
  if (gChildren.erase(pid) == 0) return;
  TellGuard('-', pid);
  CloseIdleGuard();
}

bool Ending(pid_t pid) {
  if (TerminationRequested()) return true;
  std::lock_guard<std::mutex> guard(gLock);
  const auto it = gChildren.find(pid);
  return it != gChildren.end() && it->second.ending;
}

bool StopAsked() {
  const int fd = ThreadStopFd();
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// `/bin/sh -c command` as the leader of a group of its own, with the default
// signals (the program's handlers and blocked signals are not the child's).
// `childEnd`, when not -1, becomes the child's stdin or stdout.
int Spawn(const char* command, pid_t& pid, int childEnd, int childFd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (childEnd >= 0) posix_spawn_file_actions_adddup2(&actions, childEnd, childFd);
  SetOwnGroupWithDefaultSignals(attr);
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command), nullptr};
  // The guard is there before the child, which it is told of at once.
  {
    std::lock_guard<std::mutex> guard(gLock);
    if (gGuard.fd < 0) StartGuard();
  }
  const int rc = posix_spawn(&pid, kShell, &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc == 0) Note(pid);
  else DropIdleGuard();
  return rc;
}

bool Reaped(pid_t pid, int& status) {
  const pid_t r = waitpid(pid, &status, WNOHANG);
  return r == pid || (r < 0 && errno != EINTR);
}

// Ends the group: politely, then for good once the grace is over; the
// leader is reaped. Its status, as waitpid gives it.
int EndGroup(pid_t pid) {
  kill(-pid, SIGTERM);
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndGraceMs);
  while (!Reaped(pid, status)) {
    if (std::chrono::steady_clock::now() >= end) {
      kill(-pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    ::poll(nullptr, 0, 10);
  }
  // Whatever else the group started goes with it.
  kill(-pid, SIGKILL);
  Forget(pid);
  return status;
}

// Waits for the program, and ends it as soon as its script is asked to stop.
int Await(pid_t pid) {
  const int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const int stopFd = ThreadStopFd();
  int status = 0;
  for (;;) {
    if (Reaped(pid, status)) break;
    if (StopAsked() || Ending(pid)) {
      status = EndGroup(pid);
      break;
    }
    pollfd p[2] = {{exitFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    // Without descriptors, a look every 50 ms.
    ::poll(p, 2, exitFd < 0 || stopFd < 0 ? 50 : 1000);
  }
  if (exitFd >= 0) ::close(exitFd);
  Forget(pid);
  return status;
}

int OsExecute(lua_State* L) {
  const char* command = luaL_optstring(L, 1, nullptr);
  if (!command) {
    lua_pushboolean(L, access(kShell, X_OK) == 0);
    return 1;
  }
  pid_t pid = 0;
  if (const int rc = Spawn(command, pid, -1, -1); rc != 0) {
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
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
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
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return luaL_fileresult(L, 0, command);
  const bool reading = mode[0] == 'r';
  const int ours = reading ? fds[0] : fds[1], theirs = reading ? fds[1] : fds[0];
  pid_t pid = 0;
  const int rc = Spawn(command, pid, theirs, reading ? 1 : 0);
  ::close(theirs);
  if (rc != 0) {
    ::close(ours);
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
    if (child.owner != owner) continue;
    child.ending = true;
    kill(-pid, SIGTERM);
  }
}

void EndScriptChildren() {
  std::lock_guard<std::mutex> guard(gLock);
  for (auto& [pid, child] : gChildren) {
    child.ending = true;
    kill(-pid, SIGKILL);
  }
}
