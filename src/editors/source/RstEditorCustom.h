// The editor of a POU's free-text documentation (reStructuredText) on the
// Documentation page of the POU editor; the library manager derives its own
// documentation editor from it. It edits the POU that its viewer serves.
#pragma once

#include "editors/source/DocEditorCustom.h"
#include "items/CustomXItem.h"

class TPOUElement;

class TRstEditorCustom : public TDocEditorCustom {
 public:
  // The POU comes from the viewer, not from `pouId`, which the page's other
  // editors take as well.
  TRstEditorCustom(TComponent* AOwner, TCustomViewer* viewer, ItemId pouId, unsigned hiddenCommands);
  ~TRstEditorCustom() override { LeaveTextToItem(); }

  // Looks the POU up again through the viewer and loads its documentation;
  // -1, with the POU forgotten, when the viewer serves no POU.
  int Open() override;
  // Stores the text as the POU's documentation and marks the POU modified;
  // -1 without a POU.
  int Save() override;
  bool SavesIntoProject() const override { return true; }

  // Null before a successful Open, and once the POU is gone.
  TPOUElement* Pou() const;

 private:
  ItemId FPouId = 0;
};
