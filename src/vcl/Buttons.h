// Speed buttons: flat buttons that are no window of their own.
#pragma once

#include "vcl/Controls.h"
#include "vcl/Hints.h"

class QToolButton;

class TSpeedButton : public TControl, public THintProperty {
 public:
  explicit TSpeedButton(TComponent* AOwner);
  QToolButton* Button() const;

 protected:
  void CaptionChanged() override;
  void HintChanged() override { ApplyToolTip(Widget()); }
};
