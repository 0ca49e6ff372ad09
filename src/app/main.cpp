// Program entry: creates the application and its main window and runs the
// event loop until the main window closes.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "ui/main/MainWindow.h"
#include "sys/UiServices.h"
#include "ui/main/ProgramStart.h"

namespace {

int gSignalPipe[2] = {-1, -1};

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

// SIGINT and SIGTERM become a close request for the main window, handled in
// the event loop: the handler only writes a byte to a pipe.
bool InstallSignalPipe() {
  if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return sigaction(SIGINT, &sa, nullptr) == 0 && sigaction(SIGTERM, &sa, nullptr) == 0;
}

void WatchSignalPipe() {
  // Owned by the Qt application, which outlives the loop.
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char buf[64];
    while (read(gSignalPipe[0], buf, sizeof buf) > 0) {
    }
    if (fmMain)
      fmMain->SignalClose();
    else
      Application->Terminate();
  });
}

// The switch -g (or -G, alone or with more letters) hides the main window.
bool HasHiddenSwitch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' && (argv[i][1] == 'g' || argv[i][1] == 'G')) return true;
  return false;
}

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Whether the X display `name` accepts a connection. Qt's X platform treats a
// display it cannot open as fatal and aborts, so the program asks first, the
// same way that platform connects (libxcb, which it loads anyway). Without the
// library nothing can be told here, and Qt has the last word.
bool XDisplayOpens(const char* name) {
  void* lib = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return true;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  const auto connect = reinterpret_cast<Connect>(dlsym(lib, "xcb_connect"));
  const auto hasError = reinterpret_cast<HasError>(dlsym(lib, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<Disconnect>(dlsym(lib, "xcb_disconnect"));
  bool opens = true;
  if (connect && hasError && disconnect) {
    void* c = connect(name, nullptr);
    opens = c && hasError(c) == 0;
    // Also right for the error object a failed connect returns.
    if (c) disconnect(c);
  }
  dlclose(lib);
  return opens;
}

// True when Qt will show the windows on the X display: no other platform is
// asked for, and no Wayland session may take precedence.
bool UsesXDisplay() {
  if (!EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY")) return false;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!platform || !*platform) return true;
  return std::strcmp(platform, "xcb") == 0 || std::strncmp(platform, "xcb:", 4) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // First, so that a signal arriving during start-up is kept for the loop.
  if (!InstallSignalPipe()) std::perror("orvanta: signal set-up");

  const bool hidden = HasHiddenSwitch(argc, argv);
  const bool display = EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
  if (!display && !EnvSet("QT_QPA_PLATFORM")) {
    if (!hidden) {
      std::fprintf(stderr, "orvanta: no display (DISPLAY and WAYLAND_DISPLAY are unset); "
                           "start with -g to run without a window\n");
      return 1;
    }
    // A hidden run needs no screen at all.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else if (UsesXDisplay() && !XDisplayOpens(std::getenv("DISPLAY"))) {
    if (!hidden) {
      std::fprintf(stderr, "orvanta: cannot open display \"%s\" (DISPLAY); "
                           "check DISPLAY, or start with -g to run without a window\n",
                   std::getenv("DISPLAY"));
      return 1;
    }
    // A hidden run needs no screen, reachable or not.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  return RunMainWindow(argc, argv, hidden, [](TfmMain*) { WatchSignalPipe(); });
}
