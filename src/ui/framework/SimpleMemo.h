// A frame with one read-only, fixed-pitch memo: the output, log and
// information pages show their text in it. Everything that reads or writes
// the text goes through Memo1.
#pragma once

#include "vcl/Memo.h"

class TPopupMenu;

class TSimpleMemo : public TFrame {
 public:
  // `popupMenu` (may be null) shows on a right click in the memo.
  TSimpleMemo(TComponent* AOwner, TPopupMenu* popupMenu);
  TMemo* Memo1 = nullptr;
};
