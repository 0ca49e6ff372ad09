// A small lamp picture chosen by index: seven colours in four styles (sphere,
// disc, cross, question mark), 16 pixels (0..28) or 20 pixels (29..57). States
// without a picture (28, 36..57 but the 20-pixel spheres) show nothing.
#pragma once

#include <memory>

#include "vcl/Graphics.h"
#include "vcl/GraphicControl.h"

class TStateIndicator : public TGraphicControl {
 public:
  static constexpr int StateCount = 58;
  explicit TStateIndicator(TComponent* AOwner);
  ~TStateIndicator() override;
  // An index above 57 (a negative one too) changes nothing.
  void SetState(unsigned index);
  const TBitmap* Picture() const { return FPicture.get(); }
  // The picture's name of an index; "" outside the table.
  static const char* StateName(unsigned index);

 protected:
  void Paint(TCanvas& Canvas) override;

 private:
  std::unique_ptr<TBitmap> FPicture;
};
