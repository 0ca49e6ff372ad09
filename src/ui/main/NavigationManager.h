// The program-wide history of the places the user visited in the editors: the
// editors record a link after each change of position, the back and forward
// commands step through the history, and following a link asks the main window
// (and through it the viewers) to open the item's page and move to the position.
//
// Other names in use: CanGo is also CanMove.
#pragma once

#include <cstdint>
#include <memory>

#include "sys/WinTypes.h"

class TPagePositionPayload;
class TStringList;

class TNavigationManager {
 public:
  TNavigationManager();
  ~TNavigationManager();
  TNavigationManager(const TNavigationManager&) = delete;
  TNavigationManager& operator=(const TNavigationManager&) = delete;

  void Clear();
  // Records a place as "kind,panel,item,position"; the first call after a
  // followed link is swallowed, and a repeat of the last link is not kept.
  void AddLink(int viewerKind, int panelId, int itemId, const AnsiString& position);
  // -1 back, +1 forward; any other direction false.
  bool CanGo(int direction) const;
  void GoBack();
  void GoForward();
  // Follows one link. A link whose fields do not all convert sends nothing and
  // is logged; false then.
  bool GoTo(const AnsiString& link);

  int Count() const;
  AnsiString Link(int index) const;
  int Current() const { return FCurrent; }
  bool Navigating() const { return FNavigating; }
  // The place last followed, lent with WM_NAVIGATE_POSITION until the next
  // GoTo; null before the first.
  const TPagePositionPayload* Target() const { return FTarget.get(); }

 private:
  std::unique_ptr<TStringList> FLinks;
  int FCurrent = -1;
  bool FNavigating = false;
  std::unique_ptr<TPagePositionPayload> FTarget;
  std::uint64_t FTargetToken = 0;

  void RevokeTarget();
};

// The one manager, created empty on first use; never null.
TNavigationManager* GetNavigationManager();
// Destroys the manager; the next GetNavigationManager starts an empty one.
void ReleaseNavigationManager();
