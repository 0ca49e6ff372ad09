// The hint (tool tip) of a component. Controls that show one derive from
// THintProperty as well as from their VCL base, so that code handling hints
// (form translation) reaches every kind of control the same way.
#pragma once

#include "sys/WinTypes.h"

class QWidget;

class THintProperty {
 public:
  virtual ~THintProperty() = default;
  const AnsiString& Hint() const { return FHint; }
  void SetHint(const AnsiString& Value) {
    FHint = Value;
    HintChanged();
  }

 protected:
  virtual void HintChanged() {}
  // Shows the hint as the widget's tool tip.
  void ApplyToolTip(QWidget* W) const;

  AnsiString FHint;
};

class QLabel;
class TComponent;

// A balloon that shows a title and a text at a screen point, at once and
// until it is hidden or freed; it takes no focus and no input.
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
