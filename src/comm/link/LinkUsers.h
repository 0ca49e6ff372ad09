// The link layer (the transport pool, the transport library, its manager and
// their transports) as threads other than the window's use it: a script's
// client calls into it on the script's own thread, and the program's end
// frees it on the window's. A script the end went on without (one still in a
// call that did not see the stop) keeps running beneath that release; so
// every such use is counted here, and the end frees the layer only once none
// is inside and none can come in, or leaves it to the process's exit.
#pragma once

// One use of the layer by another thread, for as long as the object lives.
// A use that finds the layer let go (or being let go, once that is over) is
// refused: the caller answers as without a connection and touches nothing.
// `ownObjects`: the use only lets the caller's own objects go (a client's
// close), which a layer already let go takes, as its objects are made to
// outlive it; such a use waits while the release runs, and is never refused.
class TLinkUse {
 public:
  // `heldStep`: the step a test holds the use at inside the library's own
  // call (PassLibraryStep), for as long as this outermost use lives.
  explicit TLinkUse(bool ownObjects = false, const char* heldStep = nullptr);
  ~TLinkUse();
  TLinkUse(const TLinkUse&) = delete;
  TLinkUse& operator=(const TLinkUse&) = delete;
  explicit operator bool() const { return FInside; }

 private:
  bool FInside = false;
  bool FOuter = false;
};

// Inside a call of the library's object, with the object in hand: where a
// test holds a script's use of the link (its TLinkUse's step), so that the
// program's end comes exactly while the library's code runs for it.
void PassLibraryStep();

// The end, on the window's thread, before it frees the layer: from now on no
// use comes in; waits at most `waitMs` for those inside to leave. True when
// none is left inside: the caller frees the layer and then says so
// (EndLinkRelease). False: one is still inside, the layer must stay as it is,
// left to the process's exit (EndLinkRelease too).
bool BeginLinkRelease(int waitMs);
void EndLinkRelease();
// How many uses are inside right now (for tests and the release's wait).
int LinkUsesInside();
// The link open for use again, as at the program's start: for a process
// that makes its window again (tests), once the last one's end is over.
void ReopenLinkForUse();
