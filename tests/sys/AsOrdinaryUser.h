// Runs part of a test as the unprivileged user "nobody", or in a fresh process.
//
// Root passes every permission check, and CI runs as root, so what an ordinary
// user meets (a read-only file, a folder of someone else's) only shows in a
// process without root's rights. The test runs its checks once in-process, then,
// when it is root, runs the same test binary again through setpriv(1) as nobody
// with the current test as the only one; the child sees ChildFolder() set and
// runs only the checks.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/Facilities.h"

extern char** environ;

namespace as_ordinary_user {

constexpr const char* kFolderVar = "ORV_TEST_NOBODY_FOLDER";
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// In the child: the folder the parent prepared for it; "" in the parent.
inline std::string ChildFolder() {
  const char* v = std::getenv(kFolderVar);
  return v ? v : "";
}

// setpriv comes with util-linux, which Debian always installs; a machine
// without it cannot run the child.
inline bool HaveSetpriv() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/setpriv";
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Hands a folder tree to nobody, so the child can work in it.
inline void GiveToNobody(const std::filesystem::path& root) {
  ::lchown(root.c_str(), kNobody, kNoGroup);
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    ::lchown(e.path().c_str(), kNobody, kNoGroup);
}

// Runs the current test again in a child process with `extraEnv` ("NAME=value")
// added, started through `prefix` (a program and its words before the test
// program's own: setpriv with the rights it drops). Returns "" when the
// child's checks passed, else what it printed (or why it could not run).
// Waits at most `timeout`.
inline std::string RunCurrentTestUnder(const std::vector<std::string>& prefix, const std::vector<std::string>& extraEnv,
                                       std::chrono::seconds timeout = std::chrono::seconds(60)) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = prefix;
  args.insert(args.end(), {self, filter});
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    bool replaced = false;
    for (const auto& x : extraEnv) replaced |= var.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replaced) env.push_back(var);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::string(argv[0]) + " could not be started";
  }
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) return "the child did not end in time:\n" + output;
  // A filter that matched nothing would pass too: the one test must have run.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && output.find("[  PASSED  ] 1 test.") != std::string::npos)
    return "";
  return "the child failed:\n" + output;
}

// The same as nobody when asNobody is set.
inline std::string RunCurrentTestWith(const std::vector<std::string>& extraEnv, bool asNobody,
                                      std::chrono::seconds timeout = std::chrono::seconds(60)) {
  std::vector<std::string> prefix;
  if (asNobody) prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  return RunCurrentTestUnder(prefix, extraEnv, timeout);
}

// Runs the current test in a child process as nobody with `folder` handed over.
// This test's private folders are root's: the child makes its own in /tmp.
inline std::string RunCurrentTest(const std::string& folder) {
  return RunCurrentTestWith({std::string(kFolderVar).append("=").append(folder), "TMPDIR=/tmp"}, true);
}

// A uid no account of this machine has, for another user who owns nothing
// of the test's; 0 when this process cannot be another user (not root, or
// root without the rights: orvtest::Missing(TFacility::OtherUser) says why).
inline uid_t UnusedUid() {
  if (!orvtest::Have(orvtest::TFacility::OtherUser)) return 0;
  for (uid_t uid = 54321; uid < 64000; ++uid)
    if (!::getpwuid(uid) && !::getgrgid(static_cast<gid_t>(uid))) return uid;
  return 0;
}

// Another user on the same machine: `plant` runs in a child process that has
// dropped to UnusedUid() (group too, no supplementary groups) with setresuid,
// and the child ends with it. The child reaches the test's folders only
// through descriptors the test opened (openat, symlinkat, renameat with
// them), since the folders above are root's own. True when `plant` said so.
// In a child just forked: becomes `uid` (from UnusedUid(), looked up before
// the fork, since a child of a process with threads may take no lock of the
// C library), its group the same number, no supplementary groups.
inline bool DropToOtherUser(uid_t uid) {
  const gid_t gid = static_cast<gid_t>(uid);
  return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

inline bool AsOtherUser(const std::function<bool()>& plant) {
  const uid_t uid = UnusedUid();
  if (uid == 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (!DropToOtherUser(uid)) ::_exit(2);
    ::_exit(plant() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Hands a folder tree to another user (UnusedUid()), group and all.
inline void GiveToOther(const std::filesystem::path& root, uid_t uid) {
  ::lchown(root.c_str(), uid, static_cast<gid_t>(uid));
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    ::lchown(e.path().c_str(), uid, static_cast<gid_t>(uid));
}

// One byte over a socket pair with room beside it for the one descriptor
// it hands over; the message points into the object, which therefore stays put.
struct FdMessage {
  FdMessage() {
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
  }
  FdMessage(const FdMessage&) = delete;
  FdMessage& operator=(const FdMessage&) = delete;
  char byte = 0;
  iovec io{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
};

// A socket another user (UnusedUid()) made, handed to this process: the
// kernel counts it theirs, so what connects or listens through it is their
// program to everyone on the machine. -1 when this process cannot be another
// user.
inline int OthersSocket(int domain = AF_INET, int type = SOCK_STREAM) {
  const uid_t uid = UnusedUid();
  int pair[2];
  if (uid == 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::close(pair[0]);
    const int fd = DropToOtherUser(uid) ? ::socket(domain, type | SOCK_CLOEXEC, 0) : -1;
    if (fd < 0) ::_exit(1);
    FdMessage sent;
    cmsghdr* c = CMSG_FIRSTHDR(&sent.message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    ::_exit(::sendmsg(pair[1], &sent.message, 0) == 1 ? 0 : 1);
  }
  ::close(pair[1]);
  FdMessage received;
  int fd = -1;
  if (::recvmsg(pair[0], &received.message, MSG_CMSG_CLOEXEC) == 1)
    if (cmsghdr* c = CMSG_FIRSTHDR(&received.message); c && c->cmsg_type == SCM_RIGHTS)
      std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
  ::close(pair[0]);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return fd;
}

}  // namespace as_ordinary_user
