/*
 * The frame and its memo both align to fill their parents, so the 451 by 304 bounds are only
 * starting sizes.
 */
#include "ui/framework/SimpleMemo.h"

TSimpleMemo::TSimpleMemo(TComponent* AOwner, TPopupMenu* popupMenu) : TFrame(AOwner) {
  SetName("SimpleMemo");
  SetBounds(0, 0, 451, 304);
  SetAlign(alClient);
  Memo1 = new TMemo(this);
  Memo1->SetName("Memo1");
  Memo1->SetParent(this);
  Memo1->SetBounds(0, 0, 451, 304);
  Memo1->SetAlign(alClient);
  Memo1->SetFont(TMemoFont{"Courier New", -13, fpFixed});
  Memo1->SetPopupMenu(popupMenu);
  Memo1->SetScrollBars(ssVertical);
  Memo1->SetReadOnly(true);
  Memo1->SetTracksEnd(true);
}
