// Preloaded into the program, it kills the process (SIGKILL, as kill -9)
// as the chosen call that changes a file begins: a rename, an unlink or a
// sync, counted over every thread from the moment a rename names the word
// ORV_TEST_KILL_ARM (the test's script marks so where the work it breaks
// begins) until one names ORV_TEST_KILL_DISARM. ORV_TEST_KILL_AT=<n> kills
// at the n-th such call; ORV_TEST_KILL_LOG=<file> has each call written
// there, a line each, so that a first run learns how many there are.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> armed{false};
std::atomic<int> counted{0};

const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

void Note(const char* call, const char* path) {
  static const char* const log = Setting("ORV_TEST_KILL_LOG");
  if (!log) return;
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[4096];
  const int n = std::snprintf(line, sizeof line, "%s %s\n", call, path ? path : "");
  if (n > 0) ::write(fd, line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
  ::close(fd);
}

// Called as a counted call begins: the kill comes here, before the call.
void Step(const char* call, const char* path) {
  if (!armed.load()) return;
  const int n = ++counted;
  Note(call, path);
  static const char* const at = Setting("ORV_TEST_KILL_AT");
  if (at && n == std::atoi(at)) ::kill(::getpid(), SIGKILL);
}

// A rename's new name may arm or disarm the count.
void Renaming(const char* call, const char* to) {
  static const char* const arm = Setting("ORV_TEST_KILL_ARM");
  static const char* const disarm = Setting("ORV_TEST_KILL_DISARM");
  if (to && arm && std::strstr(to, arm)) {
    armed = true;
    return;
  }
  if (to && disarm && std::strstr(to, disarm)) {
    armed = false;
    return;
  }
  Step(call, to);
}

template <typename T>
T Real(const char* name) {
  return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  Renaming("rename", to);
  return real(from, to);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
  Renaming("renameat", to);
  return real(fromFolder, from, toFolder, to);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  Renaming("renameat2", to);
  return real(fromFolder, from, toFolder, to, flags);
}

extern "C" int unlink(const char* path) {
  static const auto real = Real<int (*)(const char*)>("unlink");
  Step("unlink", path);
  return real(path);
}

extern "C" int unlinkat(int folder, const char* path, int flags) {
  static const auto real = Real<int (*)(int, const char*, int)>("unlinkat");
  Step("unlinkat", path);
  return real(folder, path, flags);
}

extern "C" int fsync(int fd) {
  static const auto real = Real<int (*)(int)>("fsync");
  Step("fsync", "");
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto real = Real<int (*)(int)>("fdatasync");
  Step("fdatasync", "");
  return real(fd);
}
