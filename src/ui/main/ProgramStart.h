// The program's start-up as one function, shared by the program and the
// tools that run it (the screenshot tool): application, application
// information, the main window, the event loop, the exit status.
#pragma once

#include <functional>

class TfmMain;

// Runs until the main window has closed. `platformUp` runs once the window
// system's platform is up, before anything of the program's starts (the
// program watches its display there); `started` once the main window
// exists, before the event loop (the program watches its signals there).
// 0 after a clean close, a signal close and -R/-U; 1 after a failed start-up.
int RunMainWindow(int argc, char** argv, bool hidden, const std::function<void(TfmMain*)>& started,
                  const std::function<void()>& platformUp = {});

// The command line judged before anything is shown or the display is looked
// at: an option that is none of the program's, one without its value, a -X
// list that cannot run, refuse the start in the same words whether it is
// hidden, has a display or has none. False after saying why on stderr.
bool CommandLineAccepted(int argc, char** argv);
