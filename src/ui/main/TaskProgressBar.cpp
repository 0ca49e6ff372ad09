#include "ui/main/TaskProgressBar.h"

#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/ProgressBar.h"

#include <QProgressBar>

#include <algorithm>

TTaskProgressBar::TTaskProgressBar(TStatusBar* footer) : footer_(footer), bar_(new TProgressBar(footer->Owner())) {
  bar_->SetName("pbTaskProgress");
  bar_->SetParent(footer_);
  bar_->SetMax(1000);
  bar_->SetPosition(0);
  bar_->SetVisible(false);
  SetTaskProgressDisplay(this);
}

TTaskProgressBar::~TTaskProgressBar() { SetTaskProgressDisplay(nullptr); }

void TTaskProgressBar::UpdateTaskProgress(bool shown, int permille) {
  if (shown) {
    if (!bar_->Visible()) {
      // Over the first panel, the one whose width follows the window's.
      const int panel = footer_->Panels()->Count() > 0 ? footer_->Panels()->Items(0)->Width() : 0;
      bar_->SetBounds(2, 3, std::clamp(panel - 4, 120, 300), std::max(footer_->Height() - 6, 8));
      bar_->SetPosition(0);
      bar_->SetVisible(true);
      bar_->Bar()->raise();
    }
    bar_->SetPosition(permille);
  }
  RepaintWindowsWhileBusy();
}

void TTaskProgressBar::EndTaskProgress() { bar_->SetVisible(false); }
