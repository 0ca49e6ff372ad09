#include "editors/source/RstEditorCustom.h"

#include "project/POUElement.h"
#include "ui/framework/CustomViewer.h"

TRstEditorCustom::TRstEditorCustom(TComponent* AOwner, TCustomViewer* viewer, ItemId, unsigned hiddenCommands)
    : TDocEditorCustom(AOwner, viewer, hiddenCommands, "shl_rst.xml") {
  // The virtual call reaches this class only: a derived editor restores its
  // own view once it is built.
  Open();
  if (TPOUElement* pou = Pou()) {
    const TPOUEditorState& view = pou->EditorState;
    ShowStoredView(view.TopLine, view.LeftCol, view.CaretLine, view.CaretCol);
  }
}

TPOUElement* TRstEditorCustom::Pou() const {
  return FPouId ? dynamic_cast<TPOUElement*>(FindItemById(FPouId)) : nullptr;
}

int TRstEditorCustom::Open() {
  auto* pou = dynamic_cast<TPOUElement*>(FindItemById(Viewer->ItemId));
  FPouId = pou ? pou->Id : 0;
  if (!pou) return -1;
  // Every change of the POU opens its pages again, its help address typed
  // on this very page among them.
  ReloadItemText(pou->Description, pou->Name, [this] { return Save() == 0 && !GetModified(); });
  return 0;
}

int TRstEditorCustom::Save() {
  TPOUElement* pou = Pou();
  if (!pou) return -1;
  AnsiString text;
  if (TextDiffersFrom(pou->Description, text)) pou->Description = text;
  StoredItemText(pou->Description);
  pou->SetModified(true);
  SetModified(false);
  return 0;
}
