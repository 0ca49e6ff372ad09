#pragma once
#include <QImage>

#include "vcl/Graphics.h"
#include "vcl/ImgList.h"

namespace orvtest {

// A list holding one plain picture at index 0: enough for a widget to show an
// icon where its index names it and none where it names nothing. Returns the
// index the list gave, which a caller asserts is 0.
inline int AddOnePicture(TImageList& images) {
  TBitmap bitmap;
  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(Qt::white);
  bitmap.SetImage(picture);
  return images.AddMasked(&bitmap, clFuchsia);
}

}  // namespace orvtest
