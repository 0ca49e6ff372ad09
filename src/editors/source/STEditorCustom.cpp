/*
 * Ties a Structured Text editor to a POU and its code body through item ids, and loads, saves and
 * marks the body by way of them.
 */
#include "editors/source/STEditorCustom.h"

#include "code_items/STCode.h"

TSTEditorCustom::TSTEditorCustom(TComponent* AOwner, TCustomViewer* viewer, ItemId pouId, unsigned hiddenCommands)
    : TDebugEditorCustom(AOwner, viewer, hiddenCommands, "shl_st.xml") {
  TCustomXItem* pou = FindItemById(pouId);
  if (!pou) return;
  FPouId = pouId;
  auto* body = dynamic_cast<TCustomSTCode*>(pou->FindDescendantOfType(kSTCodeType));
  if (!body) return;
  FCodeId = body->Id;
  // Needs FCodeId set, since Open finds the body through it; the stored view follows once the text
  // is loaded.
  Open();
  const TCodeEditorState& view = body->EditorState;
  ShowStoredView(view.TopLine, view.LeftCol, view.CursorLine, view.CursorCol);
}

TCustomXItem* TSTEditorCustom::Pou() const { return FPouId ? FindItemById(FPouId) : nullptr; }

TCustomSTCode* TSTEditorCustom::CodeItem() const {
  return FCodeId ? dynamic_cast<TCustomSTCode*>(FindItemById(FCodeId)) : nullptr;
}

int TSTEditorCustom::Open() { return LoadCodeBody(CodeItem()); }

int TSTEditorCustom::Save() { return SaveCodeBody(CodeItem()); }

void TSTEditorCustom::SetCodeModified() {
  if (TCustomSTCode* body = CodeItem()) body->SetModified(true);
}
