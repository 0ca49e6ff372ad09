#include "panels/work/ProgressFrame.h"

#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/ProgressBar.h"
#include "vcl/StdCtrls.h"

TProgressPanel::TProgressPanel(TComponent* AOwner, TPopupMenu* popupMenu) : TFrame(AOwner) {
  SetName("ProgressPanel");
  SetBounds(0, 0, 557, 304);
  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetHeight(41);
  Panel1->SetAlign(alTop);
  // Cancel keeps to the right-hand edge and the two lines take what is left
  // beside it, however narrow the dock.
  btCancel = new TBitBtn(Panel1);
  btCancel->SetName("btCancel");
  btCancel->SetParent(Panel1);
  btCancel->SetBounds(464, 0, 93, 38);
  btCancel->SetAlign(alRight);
  btCancel->SetCaption("Cancel");
  btCancel->SetVisible(false);
  btCancel->OnClick = [this](TObject* sender) { btCancelClick(sender); };
  auto* lines = new TPanel(Panel1);
  lines->SetName("pnLines");
  lines->SetParent(Panel1);
  lines->SetBevelOuter(bvNone);
  lines->SetAlign(alClient);
  StatusBar1 = new TStatusBar(lines);
  StatusBar1->SetName("StatusBar1");
  StatusBar1->SetParent(lines);
  StatusBar1->SetHeight(19);
  StatusBar1->SetAlign(alTop);
  StatusBar1->Panels()->Add()->SetWidth(120);
  StatusBar1->Panels()->Add()->SetWidth(100);
  StatusBar2 = new TStatusBar(lines);
  StatusBar2->SetName("StatusBar2");
  StatusBar2->SetParent(lines);
  StatusBar2->SetHeight(19);
  StatusBar2->SetAlign(alTop);
  StatusBar2->Panels()->Add()->SetWidth(120);
  ProgressBar1 = new TProgressBar(this);
  ProgressBar1->SetName("ProgressBar1");
  ProgressBar1->SetParent(this);
  ProgressBar1->SetHeight(20);
  ProgressBar1->SetAlign(alBottom);
  ProgressBar1->SetPosition(100);
  Memo1 = new TMemo(this);
  Memo1->SetName("Memo1");
  Memo1->SetParent(this);
  Memo1->SetAlign(alClient);
  Memo1->SetReadOnly(true);
  Memo1->SetScrollBars(ssVertical);
  Memo1->SetFont({"Courier New", -13, fpFixed});
  Memo1->SetPopupMenu(popupMenu);
}

void TProgressPanel::SetShowCancel(bool show) {
  FOptions = show ? (FOptions | 2u) : (FOptions & ~2u);
  btCancel->SetVisible(show);
}

void TProgressPanel::SetHideStepCount(bool hide) { FOptions = hide ? (FOptions | 1u) : (FOptions & ~1u); }

void TProgressPanel::btCancelClick(TObject*) { FCancelled = true; }
