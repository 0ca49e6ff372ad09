// Program entry: creates the application and its main window and runs the
// event loop until the main window closes.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/main/ProgramStart.h"
#include "ui/main/TerminationSignals.h"

namespace {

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
  if (!InstallTerminationSignals()) std::perror("orvanta: signal set-up");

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

  return RunMainWindow(argc, argv, hidden, [](TfmMain*) { WatchTerminationSignals(); });
}
