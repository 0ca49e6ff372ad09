// Program entry: creates the application and its main window and runs the
// event loop until the main window closes.
#include <dlfcn.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sys/HeldSteps.h"
#include "sys/ShellFolders.h"
#include "sys/SysUtils.h"
#include "ui/main/ProgramStart.h"
#include "ui/main/TerminationSignals.h"

namespace {

// The switch -g (or -G) hides the main window.
bool HasHiddenSwitch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' && (argv[i][1] == 'g' || argv[i][1] == 'G') && argv[i][2] == 0) return true;
  return false;
}

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// The connection that asked whether the display opens, held until Qt's own
// is up: an X server that nobody else uses (Xvfb, xvfb-run) resets once its
// last client leaves, and refuses the connections that come meanwhile.
void* gProbe = nullptr;
void (*gProbeDisconnect)(void*) = nullptr;

void EndDisplayProbe() {
  if (gProbe && gProbeDisconnect) gProbeDisconnect(gProbe);
  gProbe = nullptr;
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
    // Also right for the error object a failed connect returns. The library
    // stays loaded while the probe is held.
    if (opens) {
      gProbe = c;
      gProbeDisconnect = disconnect;
      return true;
    }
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

std::string ShownVariable(const char* name) {
  const char* v = std::getenv(name);
  return std::string(name) + (v && *v ? "=" + std::string(v) : " unset");
}

// What Qt's platforms said while the application started: a window start
// whose platforms all fail ends in a fatal message (an abort) after a few
// lines of their own. It is told in one line instead, and ends with 1.
std::string gPlatformNotes;
QtMessageHandler gBeforeStart = nullptr;

void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  std::string line = text.simplified().toStdString();
  while (!line.empty() && line.back() == '.') line.pop_back();
  if (type == QtFatalMsg) {
    std::fprintf(stderr,
                 "orvanta: no window can be shown (%s, %s, %s): %s; start with -g to run without a window\n",
                 ShownVariable("DISPLAY").c_str(), ShownVariable("WAYLAND_DISPLAY").c_str(),
                 ShownVariable("QT_QPA_PLATFORM").c_str(),
                 gPlatformNotes.empty() ? line.c_str() : gPlatformNotes.c_str());
    std::fflush(stderr);
    _exit(1);
  }
  if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) {
    if (!gPlatformNotes.empty()) gPlatformNotes += "; ";
    gPlatformNotes += line;
    return;
  }
  if (gBeforeStart)
    gBeforeStart(type, context, text);
  else
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: a descriptor the program was started without
  // would be the first file's.
  HoldStandardDescriptors();
  TuneHeap();
  // Before any thread reads the environment: a relative TMPDIR would lead
  // each tool, in its own folder, somewhere else.
  AnchorFolderVariables();
  // Then, so that a signal arriving during start-up is kept for the loop.
  if (!InstallTerminationSignals()) std::perror("orvanta: signal set-up");
  // The program's own run: every ending is bounded from here, whatever the
  // window's thread waits for.
  WatchEndingBound();
  // Run after the static objects made from here on are gone (the transport
  // library's among them), before those made earlier.
  std::atexit([] { PassStep("static-objects"); });

  // First: a refused option is said the same way whatever the display, and
  // before a window or a box could wait for someone.
  if (!CommandLineAccepted(argc, argv)) return 1;
  const bool hidden = HasHiddenSwitch(argc, argv);
  if (hidden) {
    // A hidden run shows nothing on any screen, whatever the session offers:
    // a box or a form on a desktop's display would wait for a click nobody
    // expects, and a display that cannot be reached must not stop it.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else if (!EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY") && !EnvSet("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "orvanta: no display (DISPLAY and WAYLAND_DISPLAY are unset); "
                         "start with -g to run without a window\n");
    return 1;
  } else if (UsesXDisplay() && !XDisplayOpens(std::getenv("DISPLAY"))) {
    std::fprintf(stderr, "orvanta: cannot open display \"%s\" (DISPLAY); "
                         "check DISPLAY, or start with -g to run without a window\n",
                 std::getenv("DISPLAY"));
    return 1;
  }

  gBeforeStart = qInstallMessageHandler(OnStartMessage);
  return RunMainWindow(
      argc, argv, hidden, [](TfmMain*) { WatchTerminationSignals(); },
      [] {
        // The platform is up: its later messages are the program's to
        // handle, and the display's loss is watched from here on, through
        // the start-up's own work (a start script's build among it).
        qInstallMessageHandler(gBeforeStart);
        EndDisplayProbe();
        WatchDisplayLoss();
      });
}
