/*
 * Moves a library's documentation between the library item and the text editor; it keeps only the
 * library's id and finds the item anew for each save, so a deleted library yields null.
 */
#include "panels/work/LibEditorCustom.h"

#include "project/CustomPOULib.h"
#include "ui/framework/CustomViewer.h"

TLibEditorCustom::TLibEditorCustom(TComponent* AOwner, TCustomViewer* viewer, ItemId itemId, unsigned hiddenCommands)
    : TRstEditorCustom(AOwner, viewer, itemId, hiddenCommands) {
  FLibraryId = 0;
  Open();
}

TCustomPOULib* TLibEditorCustom::Library() const {
  return FLibraryId ? dynamic_cast<TCustomPOULib*>(FindItemById(FLibraryId)) : nullptr;
}

int TLibEditorCustom::Open() {
  auto* library = dynamic_cast<TCustomPOULib*>(FindItemById(Viewer->ItemId));
  FLibraryId = library ? library->Id : 0;
  if (library) {
    LoadText(library->lib_desc);
    SetModified(false);
  }
  return 0;
}

int TLibEditorCustom::Save() {
  TCustomPOULib* library = Library();
  if (!library) return 0;
  AnsiString text;
  if (TextDiffersFrom(library->lib_desc, text)) library->lib_desc = text;
  // Reached with unchanged text too: a save marks the library modified in either case.
  library->SetChangeTracking(false)->SetModified(true);
  library->SetChangeTracking(true);
  SetModified(false);
  return 0;
}
