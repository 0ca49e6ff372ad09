// The visible part of the progress page: the log of a run, its bar with the
// step counter, title and status lines, and a Cancel button whose click a
// running transfer polls.
#pragma once

#include <cstdint>

#include "vcl/Memo.h"

class TBitBtn;
class TMemo;
class TPanel;
class TPopupMenu;
class TProgressBar;
class TStatusBar;

class TProgressPanel : public TFrame {
 public:
  TProgressPanel(TComponent* AOwner, TPopupMenu* popupMenu);
  bool IsCancelled() const { return FCancelled; }
  void SetShowCancel(bool show);
  void SetHideStepCount(bool hide);
  // A new run starts uncancelled.
  void ClearCancelled() { FCancelled = false; }
  void btCancelClick(TObject* Sender);

  TPanel* Panel1 = nullptr;
  TStatusBar* StatusBar1 = nullptr;  // 0: step counter, 1: title
  TStatusBar* StatusBar2 = nullptr;  // 0: status
  TBitBtn* btCancel = nullptr;
  TMemo* Memo1 = nullptr;
  TProgressBar* ProgressBar1 = nullptr;

  bool FCancelled = false;
  // Bit 0: no step counter; bit 1: Cancel shown; the rest kept as given.
  std::uint32_t FOptions = 0;
};
