// The balloon in which a debug editor shows a value: a title and a text at
// a screen point, shown at once and until it is hidden or freed; it takes no
// focus and no input.
#pragma once

#include "sys/WinTypes.h"

class QLabel;
class TComponent;

class TBalloonHint {
 public:
  explicit TBalloonHint(TComponent* AOwner);
  virtual ~TBalloonHint();
  AnsiString Title;
  AnsiString Description;
  // Milliseconds before the balloon appears; the balloon here never waits.
  int Delay = 500;
  void ShowHint(int ScreenX, int ScreenY);
  void HideHint();
  bool Showing() const;
  // What the balloon shows: the title line (when there is one) over the text.
  AnsiString ShownText() const;

 private:
  QLabel* FLabel = nullptr;
};

// The balloon of a variable's value under the mouse in a debug editor.
class TWatchBalloonHint : public TBalloonHint {
 public:
  explicit TWatchBalloonHint(TComponent* AOwner) : TBalloonHint(AOwner) { Delay = 0; }
};
