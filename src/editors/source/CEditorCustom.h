// The editor of a POU's C body on the Code page of the POU editor: the body's
// text coloured as C, opened where the engineer last left it, reloaded from
// and saved into the body by the frame's Open and Save commands.
#pragma once

#include "editors/source/DebugEditorCustom.h"
#include "items/CustomXItem.h"

class TCustomCCode;

class TCEditorCustom : public TDebugEditorCustom {
 public:
  // Binds to the POU's C body; without one the editor stays empty and its
  // Open and Save do nothing.
  TCEditorCustom(TComponent* AOwner, TCustomViewer* viewer, ItemId pouId, unsigned hiddenCommands);
  ~TCEditorCustom() override { LeaveTextToItem(); }

  // Both always 0.
  int Open() override;
  int Save() override;
  bool SavesIntoProject() const override { return true; }

  // The body, looked up again at each use: a body deleted while its page is
  // open leaves an unbound editor rather than a dangling one.
  TCustomCCode* CodeItem() const;

 private:
  ItemId FCodeId = 0;
};
