#include "HeldSteps.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Plain atomics only: steps are passed while static objects are destroyed,
// and on threads that outlive them.
std::atomic<unsigned> gEndingSignals{0};
std::atomic<bool> gExitUnderWay{false};
constexpr int kMostHeld = 32;
std::atomic<bool> gHeld[kMostHeld];

// The index of `name` in the comma-separated `list`, or -1.
int StepIndex(const char* list, const char* name) {
  const std::size_t length = std::strlen(name);
  int index = 0;
  for (const char* at = list; *at && index < kMostHeld; ++index) {
    const char* end = std::strchr(at, ',');
    const std::size_t n = end ? static_cast<std::size_t>(end - at) : std::strlen(at);
    if (n == length && std::strncmp(at, name, n) == 0) return index;
    if (!end) break;
    at = end + 1;
  }
  return -1;
}

long long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

void PassStep(const char* name) {
  const char* steps = std::getenv("ORV_TEST_HOLD_AT");
  const char* file = std::getenv("ORV_TEST_HOLD_FILE");
  if (!steps || !*steps || !file || !*file) return;
  const int index = StepIndex(steps, name);
  if (index < 0 || gHeld[index].exchange(true)) return;
  // Counted before the test can learn of the step, so that a signal sent as
  // soon as it does is never missed.
  const unsigned before = gEndingSignals.load();
  const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const std::size_t length = std::strlen(name);
    char line[128];
    const std::size_t n = length < sizeof line - 1 ? length : sizeof line - 2;
    std::memcpy(line, name, n);
    line[n] = '\n';
    ssize_t ignored = ::write(fd, line, n + 1);
    (void)ignored;
    ::close(fd);
  }
  char go[4096];
  const int n = std::snprintf(go, sizeof go, "%s.%s.go", file, name);
  const bool canGo = n > 0 && static_cast<std::size_t>(n) < sizeof go;
  const long long end = NowMs() + 60000;
  while (gEndingSignals.load() == before && NowMs() < end && !(canGo && ::access(go, F_OK) == 0)) {
    const timespec pause{0, 2000000};
    nanosleep(&pause, nullptr);
  }
}

void CountEndingSignal() { gEndingSignals.fetch_add(1); }

bool EndingSignalCame() { return gEndingSignals.load() != 0; }

void MarkExitUnderWay() { gExitUnderWay.store(true); }

bool ExitUnderWay() { return gExitUnderWay.load(); }
