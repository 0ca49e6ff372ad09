// A horizontal progress bar with the usual range and position.
#pragma once

#include "vcl/Controls.h"

class QProgressBar;

class TProgressBar : public TWinControl {
 public:
  explicit TProgressBar(TComponent* AOwner);
  QProgressBar* Bar() const;
  int Min() const;
  int Max() const;
  void SetMax(int Value);
  // A position outside the range shows as the nearest end.
  int Position() const;
  void SetPosition(int Value);
};
