#include "HeldSteps.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>

namespace {

// Plain atomics only: steps are passed while static objects are destroyed,
// and on threads that outlive them.
std::atomic<unsigned> gEndingSignals{0};
std::atomic<bool> gExitUnderWay{false};
// How many threads a held step holds now.
std::atomic<int> gHolding{0};
constexpr int kMostHeld = 32;
// The steps held so far, by name: each is held the first time only, however
// the list that names it changes (a test process holds at one step, then at
// another named first in its list).
std::atomic<const char*> gHeld[kMostHeld];

// Whether `name` is in the comma-separated `list`.
bool Listed(const char* list, const char* name) {
  const std::size_t length = std::strlen(name);
  for (const char* at = list; *at;) {
    const char* end = std::strchr(at, ',');
    const std::size_t n = end ? static_cast<std::size_t>(end - at) : std::strlen(at);
    if (n == length && std::strncmp(at, name, n) == 0) return true;
    if (!end) break;
    at = end + 1;
  }
  return false;
}

// True the first time `name` comes.
bool FirstTime(const char* name) {
  for (std::atomic<const char*>& slot : gHeld) {
    const char* taken = slot.load();
    while (!taken)
      if (slot.compare_exchange_weak(taken, name)) return true;
    if (std::strcmp(taken, name) == 0) return false;
  }
  return false;
}

long long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Takes every descriptor the limit leaves, and keeps them.
void FillOpenFiles() {
  while (::fcntl(0, F_DUPFD_CLOEXEC, 0) >= 0 || errno == EINTR) {
  }
}

double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void NoteStepTime(const char* name) {
  const char* file = std::getenv("ORV_TEST_STEP_TIMES");
  if (!file || !*file) return;
  char line[160];
  const int n = std::snprintf(line, sizeof line, "%.60s %.6f %.6f\n", name, Seconds(CLOCK_PROCESS_CPUTIME_ID),
                              Seconds(CLOCK_MONOTONIC));
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof line) return;
  const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, line, static_cast<std::size_t>(n));
  (void)ignored;
  ::close(fd);
}

}  // namespace

void PassStep(const char* name) {
  NoteStepTime(name);
  const char* fill = std::getenv("ORV_TEST_FILL_AT");
  const bool fills = fill && *fill && Listed(fill, name);
  const char* held = std::getenv("ORV_TEST_HOLD_AT");
  const char* stuck = std::getenv("ORV_TEST_STUCK_AT");
  const char* file = std::getenv("ORV_TEST_HOLD_FILE");
  const bool stops = stuck && *stuck && Listed(stuck, name);
  if (!file || !*file || (!stops && (!held || !*held || !Listed(held, name)))) {
    if (fills) FillOpenFiles();
    return;
  }
  if (!FirstTime(name)) return;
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
  // Full once the test can learn of the step: its note needs a descriptor.
  if (fills) FillOpenFiles();
  char go[4096];
  const int n = std::snprintf(go, sizeof go, "%s.%s.go", file, name);
  const bool canGo = n > 0 && static_cast<std::size_t>(n) < sizeof go;
  const long long end = NowMs() + 60000;
  if (!stops) gHolding.fetch_add(1);
  // A stuck step stands for a wait that never comes back (a reply, a lock),
  // which the system does not wake: looked at seldom, so that on a loaded
  // machine it is seldom seen waiting for the processor.
  const timespec pause{0, stops ? 20000000 : 2000000};
  while ((stops || gEndingSignals.load() == before) && NowMs() < end && !(canGo && ::access(go, F_OK) == 0)) {
    nanosleep(&pause, nullptr);
  }
  if (!stops) gHolding.fetch_sub(1);
}

bool StepHeld() { return gHolding.load() != 0; }

void ArmHeldSteps() {
  for (std::atomic<const char*>& slot : gHeld) slot.store(nullptr);
}

void CountEndingSignal() { gEndingSignals.fetch_add(1); }

bool EndingSignalCame() { return gEndingSignals.load() != 0; }

unsigned EndingSignalCount() { return gEndingSignals.load(); }

void MarkExitUnderWay() { gExitUnderWay.store(true); }

bool ExitUnderWay() { return gExitUnderWay.load(); }
