// Controls that must go while a call that lets pending messages run (a
// device read waiting for its turn) is still under way below them on the
// stack: they are taken off the screen at once and freed once the outermost
// such call has returned, from the message loop.
#pragma once

class TComponent;

// Marks a call that may run pending messages; scopes nest.
class TReleaseScope {
 public:
  TReleaseScope();
  ~TReleaseScope();
  TReleaseScope(const TReleaseScope&) = delete;
  TReleaseScope& operator=(const TReleaseScope&) = delete;
};

// True inside at least one TReleaseScope.
bool InReleaseScope();

// Frees the component now outside every scope; inside one, takes it from its
// owner and parent and frees it after the outermost scope has ended.
void ReleaseLater(TComponent* component);

// Components waiting to be freed (for tests).
int PendingReleaseCount();
