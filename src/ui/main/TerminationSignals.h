// How the program ends when it is told to from outside. Every signal that a
// user or the system sends to end a program (the table in
// TerminationSignals.cpp) only notes the request (TerminationRequested, which
// long work polls) and writes a byte to a pipe; the event loop reads it and
// closes the main window as a signal closes it (TfmMain::SignalClose), or
// ends the application before the window exists. The loss of the display
// connection takes the same ending as far as a program without its display
// can: the open editors' text and the unsaved changes are kept for recovery,
// a build's tools are ended, and the program ends with kDisplayLostStatus.
//
// The ending is bounded by a thread of its own, which reads the signals'
// pipe too: the window's thread may be the one that waits (for a reply of
// the display, in a box, a save, a build). Once an ending has begun, the
// window's thread is to have begun keeping the work within a few seconds;
// if it has not, the ending's thread stops it where it waits, keeps the
// work itself, as the display's loss keeps it, and ends the program with
// the status the ending gives. Once the work is kept, or the window's close
// is past its questions, the rest of the end is bounded the same way.
#pragma once

#include <vector>

// The exit status of a run whose display went away: its work was kept, but
// it did not end as asked.
constexpr int kDisplayLostStatus = 3;

// Installs the handlers; false (errno set) when the pipe or a handler could
// not be made. First thing at start, so that a signal during the start-up
// waits for the loop.
// stdout and stderr flushed, without waiting for a stream another thread
// holds: a script left inside io.write to a pipe nobody reads, or inside
// io.read on the standard input, keeps its stream locked for ever, and a
// flush of every stream (fflush(NULL), exit) would wait for it.
void FlushStandardStreams();

bool InstallTerminationSignals();
// Watches the pipe from the running Qt application, and the display
// connection when the windows are on an X display.
void WatchTerminationSignals();
// The display connection alone, as soon as the platform is up: the start-up
// runs a script and its build before the loop, and the display may go
// meanwhile. Once; WatchTerminationSignals does it too.
void WatchDisplayLoss();
// The event loop has returned: whatever follows is the end the program was
// told to take, and the display connection, which Qt closes next, is no
// longer looked at. `status` is the program's; what it ends with comes back
// (the display's, should its loss have started the ending).
int EndDisplayWatch(int status);
// Puts back the handlers found at the install and lets the pipe go.
void ReleaseTerminationSignals();
// The signals that end the program by the one ending path.
std::vector<int> EndingSignals();

// The program's own run (not a test's process): its endings are bounded by
// the ending's thread, and a few descriptors are held for its keep.
void WatchEndingBound();
// The window's thread is about to keep the work at an ending: false when
// the ending's own thread keeps it (the window's did not answer in time);
// the caller must then touch nothing more (HoldForTheEnding).
bool ClaimEndingKeep();
// The keep is over: its status and what it did (a TfmMain::TKept).
void EndingKeepDone(int status, int work);
// Holds the calling thread until the process ends.
[[noreturn]] void HoldForTheEnding();
// The close is past its questions, with the status it decided: the rest of
// the end is bounded from here.
void EndUnderWay(int status);
