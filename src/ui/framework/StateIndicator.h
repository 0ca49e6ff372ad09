// A small lamp picture chosen by index: seven colours in four styles (sphere,
// disc, cross, question mark), 16 pixels (0..28) or 20 pixels (29..57). States
// without a picture (28, 36..57 but the 20-pixel spheres) show nothing.
#pragma once

#include <memory>

#include "vcl/Graphics.h"
#include "vcl/GraphicControl.h"
#include "vcl/Hints.h"

class TStateIndicator : public TGraphicControl, public THintProperty {
 public:
  static constexpr int StateCount = 58;
  explicit TStateIndicator(TComponent* AOwner);
  ~TStateIndicator() override;
  // An index above 57 (a negative one too) changes nothing.
  void SetState(unsigned index);
  const TBitmap* Picture() const { return FPicture.get(); }
  unsigned State() const { return FState; }
  // The picture's name of an index; "" outside the table.
  static const char* StateName(unsigned index);
  // The hint explains the state the picture shows; it is kept whatever
  // ShowHint says, and shown as a tool tip only while ShowHint is set.
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value);

 protected:
  void Paint(TCanvas& Canvas) override;
  void HintChanged() override;

 private:
  std::unique_ptr<TBitmap> FPicture;
  bool FShowHint = false;
  unsigned FState = 28;
};
