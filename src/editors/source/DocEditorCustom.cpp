#include "editors/source/DocEditorCustom.h"

#include "model/AppItemServices.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"

const unsigned kSEditorHidingBits[kSEditorCommandCount] = {0x1,   0x2,   0x4,   0x10,  0x40,   0x100, 0x80,
                                                           0x200, 0x400, 0x800, 0x2000, 0x1000, 0x20};

TDocEditorCustom::TDocEditorCustom(TComponent* AOwner, TCustomViewer* viewer, unsigned hiddenCommands,
                                   const AnsiString& definitionFile)
    : TfrSEditor(AOwner, definitionFile, viewer) {
  for (int i = 0; i < kSEditorCommandCount; ++i) SetCommandVisible(i, (hiddenCommands & kSEditorHidingBits[i]) == 0);
}

int TDocEditorCustom::ClosePage() {
  // Posted, not sent: the page and this frame go after the caller returned.
  PostToMainWindow(WM_CLOSE_PAGE, 0, static_cast<LPARAM>(Viewer->ItemId));
  return 0;
}
