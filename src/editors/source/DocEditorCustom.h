// The base of every text editor shown in a work page: the text-editor frame
// whose creator hides some of the thirteen commands with one mask, and which
// can have its own page closed.
#pragma once

#include "editors/source/SEditor.h"

// Hiding bits of the commands, by command index (ORDER: SynEdCommandTable).
// They do not follow the index order; bit 0x8 and bits above 0x2000 hide nothing.
extern const unsigned kSEditorHidingBits[kSEditorCommandCount];

class TDocEditorCustom : public TfrSEditor {
 public:
  TDocEditorCustom(TComponent* AOwner, TCustomViewer* viewer, unsigned hiddenCommands,
                   const AnsiString& definitionFile);
  // Has the work area close any page that shows the viewer's item, once the
  // caller has returned; always 0. Also called RequestClose.
  virtual int ClosePage();
};
