#include "comm/link/LinkUsers.h"

#include "comm/link/ServerTransportManager.h"
#include "sys/HeldSteps.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

enum class TPhase { Open, Releasing, LetGo };

// Never destroyed: a thread the end went on without may leave its use while
// the static objects go.
struct TLinkGate {
  std::mutex lock;
  std::condition_variable changed;
  int inside = 0;
  TPhase phase = TPhase::Open;
};

TLinkGate& Gate() {
  static TLinkGate* gate = new TLinkGate;
  return *gate;
}

// The uses the calling thread is inside: one inside another (a client's
// open closing its last connection first) is part of the outer one, which
// already holds the release off; waiting for it would wait for itself.
thread_local int tUses = 0;
thread_local const char* tHeldStep = nullptr;

}  // namespace

TLinkUse::TLinkUse(bool ownObjects, const char* heldStep) {
  if (tUses > 0) {
    ++tUses;
    FInside = true;
    return;
  }
  TLinkGate& g = Gate();
  std::unique_lock<std::mutex> hold(g.lock);
  if (ownObjects) {
    g.changed.wait(hold, [&] { return g.phase != TPhase::Releasing; });
  } else if (g.phase != TPhase::Open) {
    return;
  }
  ++g.inside;
  ++tUses;
  FInside = true;
  FOuter = true;
  tHeldStep = heldStep;
}

TLinkUse::~TLinkUse() {
  if (!FInside) return;
  if (--tUses > 0) return;
  if (FOuter) tHeldStep = nullptr;
  TLinkGate& g = Gate();
  std::lock_guard<std::mutex> hold(g.lock);
  --g.inside;
  g.changed.notify_all();
}

void PassLibraryStep() {
  if (const char* step = tHeldStep) PassStep(step);
}

bool BeginLinkRelease(int waitMs) {
  TLinkGate& g = Gate();
  std::unique_lock<std::mutex> hold(g.lock);
  g.phase = TPhase::Releasing;
  if (g.inside == 0) return true;
  hold.unlock();
  // A request waiting for the server's answer is what holds a use longest:
  // the end does not wait out its time-out.
  CutTransportWaits();
  hold.lock();
  return g.changed.wait_for(hold, std::chrono::milliseconds(waitMs), [&] { return g.inside == 0; });
}

void EndLinkRelease() {
  TLinkGate& g = Gate();
  std::lock_guard<std::mutex> hold(g.lock);
  g.phase = TPhase::LetGo;
  g.changed.notify_all();
}

int LinkUsesInside() {
  TLinkGate& g = Gate();
  std::lock_guard<std::mutex> hold(g.lock);
  return g.inside;
}

void ReopenLinkForUse() {
  TLinkGate& g = Gate();
  std::lock_guard<std::mutex> hold(g.lock);
  g.phase = TPhase::Open;
  g.changed.notify_all();
}
