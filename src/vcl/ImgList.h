// Image lists: numbered pictures of one size, each with a mask.
#pragma once

#include <memory>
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
  // Expires with the list: a control that shows its pictures may outlive it
  // (a panel whose release is deferred), and then shows none.
  std::weak_ptr<const bool> Life() const { return FLife; }

 private:
  std::vector<QPixmap*> FImages;
  std::shared_ptr<const bool> FLife = std::make_shared<const bool>(true);
};

class TImageList : public TCustomImageList {
 public:
  using TCustomImageList::TCustomImageList;
};
