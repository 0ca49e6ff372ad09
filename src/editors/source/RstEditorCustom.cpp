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
  LoadText(pou->Description);
  return 0;
}

int TRstEditorCustom::Save() {
  TPOUElement* pou = Pou();
  if (!pou) return -1;
  AnsiString text;
  if (TextDiffersFrom(pou->Description, text)) pou->Description = text;
  pou->SetModified(true);
  SetModified(false);
  return 0;
}
