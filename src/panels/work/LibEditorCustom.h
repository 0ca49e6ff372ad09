// The documentation editor of a library on the library manager's library
// page: it edits the library that its viewer names, not a POU.
#pragma once

#include "editors/source/RstEditorCustom.h"

class TCustomPOULib;

class TLibEditorCustom : public TRstEditorCustom {
 public:
  // The arguments are those of the POU documentation editor; the viewer's
  // item id names the library.
  TLibEditorCustom(TComponent* AOwner, TCustomViewer* viewer, ItemId itemId, unsigned hiddenCommands);
  ~TLibEditorCustom() override { LeaveTextToItem(); }

  // Loads the library's documentation; with no library the text stays. 0.
  int Open() override;
  // Stores the text as the library's documentation and marks the library
  // modified without an item-changed message, so the tree is not rebuilt
  // under the user. 0, also without a library.
  int Save() override;

  // Null when the viewer names no library, or the library is gone.
  TCustomPOULib* Library() const;

 private:
  int FLibraryId = 0;
};
