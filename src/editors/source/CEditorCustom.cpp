/*
 * Ties a C source editor to the code body beneath one POU by keeping the body's id, through which
 * loading and saving look the body up again.
 */
#include "editors/source/CEditorCustom.h"

#include "project/CCode.h"

TCEditorCustom::TCEditorCustom(TComponent* AOwner, TCustomViewer* viewer, ItemId pouId, unsigned hiddenCommands)
    : TDebugEditorCustom(AOwner, viewer, hiddenCommands, "shl_c.xml") {
  TCustomXItem* pou = FindItemById(pouId);
  auto* body = pou ? dynamic_cast<TCustomCCode*>(pou->FindDescendantOfType(kCCodeType)) : nullptr;
  if (!body) return;
  FCodeId = body->Id;
  // The text must be in place before the stored view is restored, since that refers to its lines.
  Open();
  const TCodeEditorState& view = body->EditorState;
  ShowStoredView(view.TopLine, view.LeftCol, view.CursorLine, view.CursorCol);
}

TCustomCCode* TCEditorCustom::CodeItem() const {
  return FCodeId ? dynamic_cast<TCustomCCode*>(FindItemById(FCodeId)) : nullptr;
}

int TCEditorCustom::Open() { return LoadCodeBody(CodeItem()); }

int TCEditorCustom::Save() { return SaveCodeBody(CodeItem()); }
