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
