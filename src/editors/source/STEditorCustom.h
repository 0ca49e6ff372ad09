// The editor of a POU's Structured Text body on the Code page of the POU
// editor: the body's text coloured as ST, opened where the engineer last left
// it, reloaded from and saved into the body. Saving empties the texts derived
// from the body, so the next build translates the new text.
#pragma once

#include "editors/source/DebugEditorCustom.h"
#include "items/CustomXItem.h"

class TCustomSTCode;

class TSTEditorCustom : public TDebugEditorCustom {
 public:
  // Binds to the POU and to its ST body, found depth first; without them
  // the editor stays empty and its Open and Save do nothing.
  TSTEditorCustom(TComponent* AOwner, TCustomViewer* viewer, ItemId pouId, unsigned hiddenCommands);
  ~TSTEditorCustom() override { LeaveTextToItem(); }

  // Both always 0.
  int Open() override;
  int Save() override;
  bool SavesIntoProject() const override { return true; }
  // Marks the body modified; the POU editor calls it at the first change.
  virtual void SetCodeModified();

  // Looked up again at each use, so that a deleted item unbinds the editor.
  TCustomXItem* Pou() const;
  TCustomXItem* WatchPou() const override { return Pou(); }
  TCustomSTCode* CodeItem() const;

 private:
  ItemId FPouId = 0;
  ItemId FCodeId = 0;
};
