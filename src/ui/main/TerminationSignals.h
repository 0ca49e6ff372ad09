// SIGINT and SIGTERM as the program takes them: the handler only notes the
// request (TerminationRequested, which long work polls) and writes a byte to
// a pipe; the event loop reads it and closes the main window as a signal
// closes it (TfmMain::SignalClose), or ends the application before the
// window exists.
#pragma once

// Installs the handlers; false (errno set) when the pipe or a handler could
// not be made. First thing at start, so that a signal during the start-up
// waits for the loop.
bool InstallTerminationSignals();
// Watches the pipe from the running Qt application.
void WatchTerminationSignals();
// Puts back the handlers found at the install and lets the pipe go.
void ReleaseTerminationSignals();
