#include "support/Facilities.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

extern char** environ;

namespace orvtest {
namespace {

// A scratch folder of the probe's own below the temporary folder, gone after it.
class TScratch {
 public:
  TScratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvt-probe-XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TScratch() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Runs `args` with stdout and stderr in one pipe; its status (-1 when it
// could not start) and what it said, the last line break dropped.
int Run(std::vector<std::string> args, std::string& said) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    said = args[0] + " cannot be started: " + std::strerror(spawned);
    return -1;
  }
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  while (!said.empty() && said.back() == '\n') said.pop_back();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TryNamespace(const char* flags) {
  TScratch scratch;
  if (scratch.Path().empty()) return "no scratch folder for the probe";
  std::string said;
  const int rc = Run({"unshare", flags, "sh", "-c", "mount -t tmpfs tmpfs \"$0\"", scratch.Path()}, said);
  if (rc == 0) return "";
  if (said.rfind("unshare: ", 0) == 0) said.erase(0, 9);
  return std::string("no mount namespace can be made here (unshare ") + flags + ": " +
         (said.empty() ? "status " + std::to_string(rc) : said) + ")";
}

std::string TryMount() {
  if (::geteuid() != 0) return "only root mounts a file system";
  TScratch scratch;
  if (scratch.Path().empty()) return "no scratch folder for the probe";
  if (::mount("tmpfs", scratch.Path().c_str(), "tmpfs", 0, "size=16k") != 0)
    return std::string("no file system may be mounted here (mount: ") + std::strerror(errno) + ")";
  ::umount2(scratch.Path().c_str(), MNT_DETACH);
  return "";
}

// Becoming `uid` in a child, as the tests' children do.
bool Becomes(uid_t uid) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const gid_t gid = static_cast<gid_t>(uid);
    const bool dropped =
        ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
    ::_exit(dropped && ::geteuid() == uid ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string TryOtherUser() {
  if (::geteuid() != 0) return "only root can be another user";
  // The ids the tests give files to: nobody, and one no account has (a user
  // namespace maps only some ids, and lchown to any other fails).
  uid_t unused = 0;
  for (uid_t uid = 54321; uid < 64000 && !unused; ++uid)
    if (!::getpwuid(uid) && !::getgrgid(static_cast<gid_t>(uid))) unused = uid;
  if (!unused) return "no user id without an account is free";
  TScratch scratch;
  if (scratch.Path().empty()) return "no scratch folder for the probe";
  // Given back at the end: a root whose rights do not pass over modes could
  // not remove another user's folder, nor the test's folder around it.
  struct TGivenBack {
    const std::string& path;
    ~TGivenBack() { (void)::lchown(path.c_str(), ::geteuid(), ::getegid()); }
  } givenBack{scratch.Path()};
  for (const uid_t uid : {uid_t{65534}, unused}) {
    if (::lchown(scratch.Path().c_str(), uid, static_cast<gid_t>(uid)) != 0)
      return "files cannot be given to user " + std::to_string(uid) + " here (chown: " + std::strerror(errno) + ")";
    if (!Becomes(uid)) return "this process cannot become user " + std::to_string(uid) + " here (setresuid)";
  }
  std::string said;
  if (Run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", "true"}, said) != 0)
    return "setpriv cannot make nobody here (" + said + ")";
  return "";
}

// Root may lack the rights that pass over a file's mode (a container's
// root keeps them, one run with setpriv may not), and a user may have been
// given them: what decides is whether a file of mode 000 and a folder of
// mode 0500 stop this process.
std::string TryModesDeny() {
  TScratch scratch;
  if (scratch.Path().empty()) return "no scratch folder for the probe";
  const std::string file = scratch.Path() + "/locked", folder = scratch.Path() + "/shut";
  const int made = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
  if (made < 0) return "no file for the probe";
  ::close(made);
  if (::mkdir(folder.c_str(), 0500) != 0) return "no folder for the probe";
  const int read = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const int written = ::open((folder + "/new").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool passed = read >= 0 || written >= 0;
  if (read >= 0) ::close(read);
  if (written >= 0) ::close(written);
  ::chmod(folder.c_str(), 0700);
  if (passed) return "a file's mode does not deny this process (its rights pass over modes, as root's do)";
  return "";
}

// Xvfb started as the tests start it, on a display number it picks, and
// stopped again: installed is not enough (a container may give it no
// socket folder, a chroot no /tmp/.X11-unix it may make). A number another
// test's server took at the same moment is tried again with another.
std::string TryXServerOn(int number) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe for the probe";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{"Xvfb", ":" + std::to_string(number), "-displayfd", "3", "-nolisten", "tcp",
                                "-screen", "0", "64x64x24"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string shown;
  char c = 0;
  pollfd p{fds[0], POLLIN, 0};
  while (spawned == 0 && ::poll(&p, 1, 30000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') shown += c;
  ::close(fds[0]);
  if (spawned != 0) return std::string("no X server can be started here (Xvfb: ") + std::strerror(spawned) + ")";
  ::kill(pid, SIGTERM);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (shown.empty()) return "no X server can be started here (Xvfb ended without a display)";
  return "";
}

std::string TryXServer() {
  std::string why;
  for (int attempt = 0; attempt < 5; ++attempt)
    if ((why = TryXServerOn(200 + (::getpid() * 7 + attempt * 131 + 3) % 700)).empty()) return "";
  return why;
}

}  // namespace

std::string Missing(TFacility facility) {
  static std::mutex guard;
  static std::map<TFacility, std::string> known;
  const std::lock_guard<std::mutex> lock(guard);
  if (const auto it = known.find(facility); it != known.end()) return it->second;
  std::string why;
  switch (facility) {
    case TFacility::MountNamespace: why = TryNamespace("-m"); break;
    case TFacility::UserMountNamespace: why = TryNamespace("-rm"); break;
    case TFacility::Mount: why = TryMount(); break;
    case TFacility::OtherUser:
      why = TryOtherUser();
      // A test that gives another user files looks into them afterwards,
      // and removes them, as root whose rights pass over modes does.
      if (why.empty() && TryModesDeny().empty())
        why = "another user's files can be made here, but this process's rights do not pass over their modes "
              "(root without the right to override file modes) to look into and remove them";
      break;
    case TFacility::XServer: why = TryXServer(); break;
    case TFacility::ModesDeny: why = TryModesDeny(); break;
  }
  return known[facility] = why;
}

}  // namespace orvtest
