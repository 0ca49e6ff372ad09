// Image lists: numbered pictures of one size, each with a mask.
#pragma once

#include <vector>

#include "vcl/Classes.h"
#include "vcl/Graphics.h"

class QIcon;
class QPixmap;

enum TDrawingStyle { dsFocus, dsSelected, dsNormal, dsTransparent };

class TCustomImageList : public TComponent {
 public:
  explicit TCustomImageList(TComponent* AOwner);
  ~TCustomImageList() override;
  int Width = 16;
  int Height = 16;
  bool Masked = true;
  TDrawingStyle DrawingStyle = dsNormal;

  // Adds the bitmap with every pixel of `MaskColor` transparent; its index,
  // or -1 when the bitmap is empty or not the list's size.
  int AddMasked(const TBitmap* Bitmap, TColor MaskColor);
  int Count() const { return static_cast<int>(FImages.size()); }
  void Clear();
  // A null icon for an index outside the list.
  QIcon GetIcon(int Index) const;
  const QPixmap* Pixmap(int Index) const;

 private:
  std::vector<QPixmap*> FImages;
};

class TImageList : public TCustomImageList {
 public:
  using TCustomImageList::TCustomImageList;
};
