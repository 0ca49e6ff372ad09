#include "vcl/Graphics.h"

#include <QBitmap>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "sys/Encoding.h"
#include "vcl/ImgList.h"

namespace {
TColor ToColor(QRgb rgb) {
  return static_cast<TColor>(qRed(rgb)) | (static_cast<TColor>(qGreen(rgb)) << 8) |
         (static_cast<TColor>(qBlue(rgb)) << 16);
}
QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
}  // namespace

TBitmap::TBitmap() : FImage(std::make_unique<QImage>()) {}
TBitmap::~TBitmap() = default;

bool TBitmap::LoadFromFile(const AnsiString& FileName) {
  QImage image;
  if (!image.load(QString::fromStdString(AnsiToUtf8(FileName)), "BMP")) {
    *FImage = QImage();
    return false;
  }
  *FImage = image.convertToFormat(QImage::Format_RGB32);
  return true;
}

int TBitmap::Width() const { return FImage->width(); }
int TBitmap::Height() const { return FImage->height(); }

TColor TBitmap::Pixel(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= Width() || Y >= Height()) return clBlack;
  return ToColor(FImage->pixel(X, Y));
}

void TBitmap::SetImage(const QImage& Image) { *FImage = Image.convertToFormat(QImage::Format_RGB32); }

// A pixmap whose pixels of `color` are transparent.
static QPixmap MaskedPixmap(const QImage& image, TColor color) {
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(ToQColor(color).rgb(), Qt::MaskInColor)));
  return pixmap;
}

void TCanvas::Draw(int X, int Y, const TBitmap* Bitmap) {
  if (!Bitmap || Bitmap->Empty()) return;
  if (Bitmap->Transparent)
    FPainter->drawPixmap(X, Y, MaskedPixmap(Bitmap->Image(), Bitmap->TransparentColor()));
  else
    FPainter->drawImage(X, Y, Bitmap->Image());
}

void TCanvas::Draw(int X, int Y, const TCustomImageList* Images, int Index) {
  if (const QPixmap* p = Images ? Images->Pixmap(Index) : nullptr) FPainter->drawPixmap(X, Y, *p);
}

// ---- image lists ----

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}
TCustomImageList::~TCustomImageList() { Clear(); }

void TCustomImageList::Clear() {
  for (QPixmap* p : FImages) delete p;
  FImages.clear();
}

int TCustomImageList::AddMasked(const TBitmap* Bitmap, TColor MaskColor) {
  if (!Bitmap || Bitmap->Empty() || Bitmap->Width() != Width || Bitmap->Height() != Height) return -1;
  FImages.push_back(new QPixmap(Masked ? MaskedPixmap(Bitmap->Image(), MaskColor) : QPixmap::fromImage(Bitmap->Image())));
  return Count() - 1;
}

const QPixmap* TCustomImageList::Pixmap(int Index) const {
  return Index >= 0 && Index < Count() ? FImages[static_cast<size_t>(Index)] : nullptr;
}

QIcon TCustomImageList::GetIcon(int Index) const {
  const QPixmap* p = Pixmap(Index);
  return p ? QIcon(*p) : QIcon();
}
