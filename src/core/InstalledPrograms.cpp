#include "core/InstalledPrograms.h"

#include "core/InstallKeys.h"
#include "core/MessageTexts.h"
#include "core/WriteFailures.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/Shell.h"
#include "sys/ShellFolders.h"
#include "sys/Waits.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// A folder the environment names, as the program's own text.
AnsiString EnvText(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? FromOsPath(v) : AnsiString();
}

std::string OsPath(const AnsiString& path) { return ToOsPath(path); }

// 15359, its one parameter naming the program as the registry has it and
// why it is not running, so that a wrong path or a server that could not
// listen reads as what it is.
int Failed(const AnsiString& file, const AnsiString& reason) {
  SetMessageParam(0, NormalizePathDelimiters(file) + ": " + reason, false);
  return 15359;
}

AnsiString StartFailureReason(int error) {
  if (error == ENOENT) return GetMessageText(39388);
  if (error == EACCES) return GetMessageText(39526);
  return OsErrorText(error);
}

std::string ModeText(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The folder `levels` of `base` when it is (or now becomes) a folder of this
// user's that only this user can enter, in a folder nobody else may change,
// opened. Anyone may make that name first, in a folder every user writes:
// such a folder, or a link there, would let its maker keep the server from
// starting or fake its presence.
TOwnFolders OwnPrivateFolder(const AnsiString& base, const std::vector<AnsiString>& levels) {
  TOwnFolders own = OpenOwnFolders(base, levels, true);
  // Ours but not to be closed to others: not taken, and nothing to say of another.
  if (own.folder.IsOpen() || (own.error != 0 && own.error != EACCES && S_ISDIR(own.mode) && own.owner == getuid()))
    return own;
  SayOnce("the presence folder " + OsPath(own.refused) + " is not this user's own folder (" +
             (own.error == ENOTDIR                 ? std::string("not a folder")
              // Only what was looked at: a folder that could not be is told by the reason.
              : own.error == EACCES && own.mode != 0
                  ? "owner " + std::to_string(own.owner) + ", mode " + ModeText(own.mode)
              : own.error == kOthersMayChangeError ? std::string("other users may change it")
                                                   : std::string(std::strerror(own.error))) +
             "): ignored");
  return own;
}

// The presence folder's path, and the folder opened when it is the user's
// own: the files in it are reached only through what was judged, since a
// path would go wherever a link another user put on the way leads.
TOwnFolders PresenceFolder(AnsiString& path) {
  const AnsiString root = EnvText("ORVANTA_ROOT");
  if (!root.empty()) {
    path = root + "/run";
    // A fresh ORVANTA_ROOT may not exist yet: its folders are made on first use.
    ForceDirectories(root);
    return OwnPrivateFolder(root, {"run"});
  }
  // A runtime folder may be shared too (set by hand, or to a common folder):
  // its "orvanta" is taken only when it is the user's own.
  const AnsiString runtime = XdgFolder(TXdgFolder::Runtime);
  if (runtime.empty()) {
    const AnsiString name = "orvanta-" + std::to_string(getuid());
    path = GetTempPath() + name;
    if (TOwnFolders own = OwnPrivateFolder(GetTempPath(), {name}); own.folder.IsOpen()) return own;
  } else {
    path = runtime + "/orvanta";
    if (TOwnFolders own = OwnPrivateFolder(runtime, {"orvanta"}); own.folder.IsOpen()) return own;
  }
  // Under the user's home, where no one else can make names; judged alike,
  // since a state folder may be shared as well.
  const AnsiString state = XdgFolder(TXdgFolder::State);
  ForceDirectories(state);
  path = state + "/orvanta/run";
  return OwnPrivateFolder(state, {"orvanta", "run"});
}

// The presence file's name in its folder.
std::string PresenceName(const AnsiString& windowClass) {
  AnsiString name = windowClass;
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    if (!plain) c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return OsPath(name + ".presence");
}

}  // namespace

AnsiString ProgramPresenceFolder() {
  AnsiString path;
  PresenceFolder(path);
  return path;
}

AnsiString ProgramPresenceFile(const AnsiString& windowClass) {
  return ProgramPresenceFolder() + "/" + FromOsPath(PresenceName(windowClass));
}

namespace {

// The presence file of `windowClass` opened for reading (-1 when there is
// none) and whether a holder keeps it.
int OpenPresence(const AnsiString& windowClass, bool& held) {
  held = false;
  AnsiString folder;
  const TOwnFolders own = PresenceFolder(folder);
  if (!own.folder.IsOpen()) return -1;
  const std::string name = PresenceName(windowClass);
  const std::string file = OsPath(folder) + "/" + name;
  const int fd = openat(own.folder.Descriptor(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  // Only a presence of this user's own counts: another's could name a
  // program of theirs, or hold its lock for one of ours that never ran.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    SayOnce("the presence file " + file +
               (S_ISREG(st.st_mode) ? " is not this user's own (owner " + std::to_string(st.st_uid) + ")"
                                    : std::string(" is no regular file")) +
               ": ignored");
    close(fd);
    return -1;
  }
  if (flock(fd, LOCK_SH | LOCK_NB) != 0)
    held = errno == EWOULDBLOCK;
  else
    flock(fd, LOCK_UN);
  return fd;
}

}  // namespace

bool IsProgramPresent(const AnsiString& windowClass) {
  bool present = false;
  const int fd = OpenPresence(windowClass, present);
  if (fd >= 0) close(fd);
  return present;
}

namespace {

enum class TCloseAsked { Asked, Refused, NotTheHolder };

// SIGTERM to `pid` when it holds the presence file `presence` open. The id
// in the file is the holder's only once it has written it; until then it is
// the one before's, which the system may have given to any process since (a
// loaded machine reuses ids within seconds), and that process was ended.
// The process is taken by a descriptor first, so the one looked at is the
// one signalled. Without /proc the check cannot be made, and the id is taken
// as it stands.
TCloseAsked AskToClose(pid_t pid, const struct stat& presence) {
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (process < 0) {
    if (errno == ESRCH) return TCloseAsked::NotTheHolder;
    return kill(pid, SIGTERM) == 0 ? TCloseAsked::Asked : TCloseAsked::Refused;
  }
  bool holds = false, looked = false;
  if (DIR* fds = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    looked = true;
    while (const dirent* entry = readdir(fds)) {
      struct stat opened {};
      if (entry->d_name[0] != '.' && fstatat(dirfd(fds), entry->d_name, &opened, 0) == 0 &&
          opened.st_dev == presence.st_dev && opened.st_ino == presence.st_ino) {
        holds = true;
        break;
      }
    }
    closedir(fds);
  }
  TCloseAsked asked = TCloseAsked::NotTheHolder;
  if ((holds || !looked) && ::syscall(SYS_pidfd_send_signal, process, SIGTERM, nullptr, 0) != 0)
    asked = errno == ESRCH ? TCloseAsked::NotTheHolder : TCloseAsked::Refused;
  else if (holds || !looked)
    asked = TCloseAsked::Asked;
  close(process);
  return asked;
}

}  // namespace

bool RequestProgramClose(const AnsiString& windowClass) {
  // A new holder takes the lock first and writes its id just after: a close
  // asked for in between waits for the id rather than being lost.
  const std::uint64_t deadline = GetTickCount64() + 2000;
  for (;;) {
    bool held = false;
    const int fd = OpenPresence(windowClass, held);
    if (fd < 0) return false;
    char text[32] = {};
    const ssize_t n = held ? pread(fd, text, sizeof text - 1, 0) : 0;
    struct stat presence {};
    const bool known = fstat(fd, &presence) == 0;
    close(fd);
    if (!held) return false;
    if (n > 0) {
      const long pid = std::strtol(text, nullptr, 10);
      // Only a real process of this user is asked; never a process group.
      if (pid <= 1) return false;
      if (!known) return false;
      switch (AskToClose(static_cast<pid_t>(pid), presence)) {
        case TCloseAsked::Asked: return true;
        case TCloseAsked::Refused: return false;
        case TCloseAsked::NotTheHolder: break;
      }
    }
    if (GetTickCount64() >= deadline) return false;
    Sleep(5);
  }
}

TProgramPresence::TProgramPresence(const AnsiString& windowClass) {
  // The folder is the user's own: other users can neither see nor fake a presence.
  AnsiString folder;
  const TOwnFolders own = PresenceFolder(folder);
  if (!own.folder.IsOpen()) {
    error_ = own.error == kOthersMayChangeError ? EPERM : own.error != 0 ? own.error : ENOENT;
    return;
  }
  const int at = own.folder.Descriptor();
  const std::string name = PresenceName(windowClass);
  int fd = openat(at, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  struct stat fileStat {};
  if (fd >= 0 && (fstat(fd, &fileStat) != 0 || !S_ISREG(fileStat.st_mode) || fileStat.st_uid != getuid() ||
                  fileStat.st_nlink != 1)) {
    // Not ours, in our own folder (left by root, say), or another name of
    // someone's file: checkers ignore it, so it gives way to a file of our own.
    close(fd);
    fd = unlinkat(at, name.c_str(), 0) == 0
             ? openat(at, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)
             : -1;
  }
  if (fd < 0) {
    error_ = errno;
    return;
  }
  // Checkers hold a shared lock for an instant, but a checker descheduled on a
  // loaded machine holds it for longer: as long as only shared locks are in
  // the way the presence is free and worth waiting for; an exclusive one is
  // another process's presence. The bound keeps a checker in a tight loop
  // from holding up the program's start for ever.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // The holder's process id, for a close request.
      const std::string pid = std::to_string(getpid()) + "\n";
      if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, pid.data(), pid.size(), 0);
      fd_ = fd;
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      error_ = errno;
      break;
    }
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) break;
      if (errno != EINTR) {
        error_ = errno;
        break;
      }
    } else {
      flock(fd, LOCK_UN);
    }
    if (std::chrono::steady_clock::now() > until) break;
    Sleep(5);
  }
  close(fd);
}

TProgramPresence::~TProgramPresence() {
  if (fd_ >= 0) close(fd_);
}

int RunInstalledProgram(const AnsiString& keyPath, const AnsiString& windowClass, const AnsiString& parameters,
                        int waitMs) {
  if (IsProgramPresent(windowClass)) return 0;
  const AnsiString file = ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, "Path");
  if (file.empty()) return 15358;
  int pid = 0;
  if (const int error = StartProgram(file, SplitParameters(parameters), false, &pid))
    return Failed(file, StartFailureReason(error));
  if (waitMs <= 0) return 0;
  // A 64-bit clock: the deadline never wraps around.
  const std::uint64_t deadline = GetTickCount64() + static_cast<std::uint64_t>(waitMs);
  bool present = false;
  bool ended = false;
  while (GetTickCount64() < deadline) {
    present = IsProgramPresent(windowClass);
    if (present) break;
    // One that ended without its presence (its port taken, say) will not show
    // it later: the caller hears so now rather than after the whole wait.
    ended = HasSpawnedProgramEnded(pid);
    if (ended) break;
    Sleep(100);
    ProcessMessages();
  }
  if (present) return 0;
  return Failed(file, ended ? GetMessageText(39524) : MessageTextWith(39525, {std::to_string(waitMs)}));
}

std::vector<AnsiString> SplitParameters(const AnsiString& parameters) {
  std::vector<AnsiString> args;
  AnsiString current;
  bool inArg = false, quoted = false;
  for (std::size_t i = 0; i < parameters.size();) {
    const char c = parameters[i];
    if (c == '\\') {
      std::size_t n = 0;
      while (i < parameters.size() && parameters[i] == '\\') ++n, ++i;
      if (i < parameters.size() && parameters[i] == '"') {
        current.append(n / 2, '\\');
        if (n % 2) {
          current += '"';
          ++i;
        }
      } else {
        current.append(n, '\\');
      }
      inArg = true;
    } else if (c == '"') {
      quoted = !quoted;
      inArg = true;
      ++i;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) args.push_back(current);
      current.clear();
      inArg = false;
      ++i;
    } else {
      current += c;
      inArg = true;
      ++i;
    }
  }
  if (inArg) args.push_back(current);
  return args;
}

int StartProgram(const AnsiString& file, const std::vector<AnsiString>& arguments, bool ownSession, int* pid) {
  return SpawnProgram(file, arguments, ownSession, pid);
}
