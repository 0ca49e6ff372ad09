// How far a long operation has come while the user waits for it on the GUI
// thread (opening or saving a project), for the display that the program
// installs: a bar in the main window's status bar, and the window repainting
// meanwhile.
//
// The operation opens a TTaskProgress. The work it calls maps its own
// progress into its part of the whole with TProgressShare and reports with
// ReportProgress or a TProgressSteps count; long steps that touch no item run
// aside (RunAside) while the display keeps going. Reports are cheap: the
// display is called at most every 50 ms, and it shows the bar only once the
// operation has run for a second, so short operations show nothing. Without a
// display, or on another thread than the display's, reports do nothing.
#pragma once

#include <cstdint>
#include <functional>

#include "sys/Messages.h"

class ITaskProgressDisplay {
 public:
  virtual ~ITaskProgressDisplay() = default;
  // The running operation has done `permille` of its work. `shown` is false
  // while it is young: the display then only lets the window repaint.
  virtual void UpdateTaskProgress(bool shown, int permille) = 0;
  // The operation that had been shown ended.
  virtual void EndTaskProgress() = 0;
};

// Installed for the calling thread, or removed with null; not owned.
void SetTaskProgressDisplay(ITaskProgressDisplay* display);
// How long an operation runs before it is shown and how often the display is
// called, in milliseconds: 1000 and 50 unless set. Tests set 0 and 0, so that
// every report reaches the display whatever the machine's speed.
void SetTaskProgressTiming(int showAfterMs, int everyMs);

// One operation, from construction to destruction. An operation opened while
// another runs is part of it. What is typed while it runs is kept for where
// it was typed (TLongWorkKeys). It walks the tree (the open or save of a
// project): what would change the tree waits for its end (TTreeWalk).
class TTaskProgress {
 public:
  TTaskProgress();
  ~TTaskProgress();
  TTaskProgress(const TTaskProgress&) = delete;
  TTaskProgress& operator=(const TTaskProgress&) = delete;

 private:
  TLongWorkKeys keys_;
  TTreeWalk walk_;
  bool outer_;
};

// Whether an operation is running on this thread and a display follows it:
// work that must count its steps before it can report them asks first.
bool TaskProgressFollowed();
// Whether an operation is running on this thread at all. Qt's glib event
// dispatcher hands out socket notifiers (a signal's pipe among them) while
// the display repaints, whatever the flags ask: what they start must not
// free what the operation goes on working on.
bool TaskProgressRunning();

// The part from `from` to `to` (0 to 1) of the enclosing share, or of the
// whole operation: reports made while it is open fill that range, and it
// ends at `to`.
class TProgressShare {
 public:
  TProgressShare(double from, double to);
  ~TProgressShare();
  TProgressShare(const TProgressShare&) = delete;
  TProgressShare& operator=(const TProgressShare&) = delete;

 private:
  double lo_, hi_;  // the enclosing share's, given back at the end
  bool open_;
};

// The innermost share is `fraction` (0 to 1) done.
void ReportProgress(double fraction);
// For work that cannot tell how far it has come (a walk over every item): the
// display keeps going, the bar where it is. Cheap enough for every few
// thousand steps.
void KeepProgressGoing();

// A known number of steps filling the innermost share, counted where one
// step cannot tell how many it is of (an element of a tree being read): the
// work calls ProgressStep, which reaches the innermost count on this thread
// and is a step of the walk (TreeWalkStep).
// A total of 0 counts without reporting.
class TProgressSteps {
 public:
  explicit TProgressSteps(std::int64_t total);
  ~TProgressSteps();
  TProgressSteps(const TProgressSteps&) = delete;
  TProgressSteps& operator=(const TProgressSteps&) = delete;

  void Step(std::int64_t count = 1) {
    done_ += count;
    if (done_ >= next_) Report();
  }

 private:
  void Report();
  std::int64_t total_, done_ = 0, next_;
  TProgressSteps* outer_;
};

void ProgressStep();

// Runs `work` on a thread of its own while this thread keeps the display
// going (the windows repaint meanwhile), when a display follows the running
// operation or the window paints while it is busy (PaintWhileBusy); at once
// on this thread otherwise. For work that touches no item
// and no window: reading, unpacking and parsing a file, writing one, freeing
// a document, compressing a project, a request that waits for a device. The
// work's own reports fill the innermost share; what it throws is thrown here.
void RunAside(const std::function<void()>& work);

// Hands `release` to a thread of its own and returns at once: for freeing
// what nobody refers to any more (the document of a large file), which would
// otherwise hold the window, or the operation, for a good part of a second.
// What is handed over runs in that order, one after the other, once no
// operation runs (TTaskProgress); the end of the program waits for what is
// left.
void ReleaseAside(std::function<void()> release);
// ReleaseAside while an operation runs or an earlier release still waits;
// otherwise runs `release` here at once. Outside an operation nobody waits
// for the free, and handing it over cost a thread's start and frees that
// contend with the caller's next allocations (a document read or served
// after another).
void ReleaseNowOrAside(std::function<void()> release);
// Waits until nothing handed over waits or runs (the frees and the memory's
// return to the system after them); false when `timeoutMs` passed first.
bool WaitForReleases(int timeoutMs);
// On the window's thread before a command of its own starts: what the work
// before it handed over (the document an open read) is freed and its memory
// returned now, this thread's part too, so that none of it runs into the
// command and lengthens it (a build right after an open, as a script or a
// command list asks for it). Inside an operation or while the window is
// busy it does nothing: the releases wait for that to end. At most
// `timeoutMs`, an ending signal cutting it short; false when something
// handed over is still left then.
bool SettleReleases(int timeoutMs);
