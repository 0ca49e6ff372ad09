#include "ui/main/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "sys/UiServices.h"
#include "ui/main/MainWindow.h"

namespace {

int gSignalPipe[2] = {-1, -1};
struct sigaction gPrevious[2];
bool gInstalled = false;
QPointer<QSocketNotifier> gNotifier;

extern "C" void OnTerminationSignal(int) {
  int saved = errno;
  // A lock-free store: work that runs long without the event loop (a build)
  // sees it at its next step and ends.
  SetTerminationRequested(true);
  char byte = 1;
  // A full pipe already holds a pending close request; nothing is lost.
  ssize_t ignored = write(gSignalPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

}  // namespace

bool InstallTerminationSignals() {
  if (gInstalled) return true;
  if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(SIGINT, &sa, &gPrevious[0]) != 0) return false;
  if (sigaction(SIGTERM, &sa, &gPrevious[1]) != 0) {
    sigaction(SIGINT, &gPrevious[0], nullptr);
    return false;
  }
  gInstalled = true;
  return true;
}

void WatchTerminationSignals() {
  if (gSignalPipe[0] < 0 || gNotifier) return;
  // Owned by the Qt application, which outlives the loop.
  gNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(gNotifier, &QSocketNotifier::activated, gNotifier, [] {
    char buf[64];
    while (read(gSignalPipe[0], buf, sizeof buf) > 0) {
    }
    if (fmMain)
      fmMain->SignalClose();
    else if (Application)
      Application->Terminate();
  });
}

void ReleaseTerminationSignals() {
  if (gInstalled) {
    sigaction(SIGINT, &gPrevious[0], nullptr);
    sigaction(SIGTERM, &gPrevious[1], nullptr);
    gInstalled = false;
  }
  delete gNotifier;
  for (int& fd : gSignalPipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}
