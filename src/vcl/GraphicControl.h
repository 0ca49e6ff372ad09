// A light control that paints itself through a canvas; it has no window
// handle of its own.
#pragma once

#include "vcl/Controls.h"

class TCanvas;

class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* AOwner);
  // Asks for a repaint.
  void Invalidate();

 protected:
  friend class TGraphicWidget;
  virtual void Paint(TCanvas& Canvas) {}
};
