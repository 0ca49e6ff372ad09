#include "vcl/Graphics.h"

#include <QGuiApplication>
#include <QPalette>
#include <cstdint>

#include <QBitmap>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "sys/Encoding.h"
#include "vcl/Controls.h"
#include "vcl/ImgList.h"
#include "vcl/QtFont.h"

namespace {
TColor ToColor(QRgb rgb) {
  return static_cast<TColor>(qRed(rgb)) | (static_cast<TColor>(qGreen(rgb)) << 8) |
         (static_cast<TColor>(qBlue(rgb)) << 16);
}
// A system colour (high byte 0xFF, the low byte its index) is the palette's
// colour of that role; anything else is red, green and blue bytes.
QColor ToQColor(TColor c) {
  if ((static_cast<std::uint32_t>(c) & 0xFF000000u) == 0xFF000000u) {
    const QPalette palette = QGuiApplication::palette();
    switch (c & 0xFF) {
      case 5: return palette.color(QPalette::Base);             // window
      case 8: return palette.color(QPalette::WindowText);       // window text
      case 13: return palette.color(QPalette::Highlight);       // highlight
      case 14: return palette.color(QPalette::HighlightedText); // highlight text
      case 15: return palette.color(QPalette::Button);          // button face
      case 16: return palette.color(QPalette::Mid);             // button shadow
      case 17: return palette.color(QPalette::Disabled, QPalette::Text);  // grey text
      case 18: return palette.color(QPalette::ButtonText);      // button text
      default: return palette.color(QPalette::Window);
    }
  }
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

constexpr QChar kEllipsis(0x2026);

// The path's start, an ellipsis and its last part ("/home/…/libraries/"),
// the start cut to what fits; the middle of the text is cut instead when the
// last part alone is too wide.
QString ElidePath(const QString& text, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  const qsizetype lastChar = text.size() - 2;  // a trailing separator belongs to the last part
  const qsizetype cut =
      std::max(text.lastIndexOf(QLatin1Char('/'), lastChar), text.lastIndexOf(QLatin1Char('\\'), lastChar));
  if (cut > 0) {
    const QString tail = text.mid(cut);
    const int room = width - metrics.horizontalAdvance(QString(kEllipsis) + tail);
    if (room >= 0) {
      qsizetype keep = cut;
      while (keep > 0 && metrics.horizontalAdvance(text.left(keep)) > room) --keep;
      if (keep > 0) return text.left(keep) + kEllipsis + tail;
    }
  }
  return metrics.elidedText(text, Qt::ElideMiddle, width);
}
}  // namespace

TBitmap::TBitmap() : FImage(std::make_unique<QImage>()) {}
TBitmap::~TBitmap() = default;

bool TBitmap::LoadFromFile(const AnsiString& FileName) {
  QImage image;
  // The program names its files with either delimiter, as on Windows.
  if (!image.load(QString::fromStdString(ToOsPath(FileName)), "BMP")) {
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
  const QPixmap* p = Images ? Images->Pixmap(Index) : nullptr;
  if (!p) return;
  TCanvasCall c;
  c.What = TCanvasCall::Image;
  c.Left = X, c.Top = Y, c.Right = X + Images->Width, c.Bottom = Y + Images->Height;
  c.Flags = static_cast<unsigned>(Index);
  Keep(c);
  if (FPainter) FPainter->drawPixmap(X, Y, *p);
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

// ---- canvas drawing ------------------------------------------------------------

QFont ToQFont(const TFont& f) {
  QFont q(QString::fromStdString(AnsiToUtf8(f.Name)));
  q.setPointSize(f.Size > 0 ? f.Size : 8);
  q.setBold(f.Style & fsBold);
  q.setItalic(f.Style & fsItalic);
  q.setUnderline(f.Style & fsUnderline);
  q.setStrikeOut(f.Style & fsStrikeOut);
  if (f.Pitch == fpFixed) q.setFixedPitch(true);
  return q;
}

void TCanvas::Keep(TCanvasCall Call) {
  if (!FRecord) return;
  Call.Font = Font;
  FRecord->push_back(std::move(Call));
}

void TCanvas::FillRect(const TRect& R) {
  TCanvasCall c;
  c.What = TCanvasCall::FillRect;
  c.Left = R.Left, c.Top = R.Top, c.Right = R.Right, c.Bottom = R.Bottom;
  c.Color = Brush.Color;
  Keep(c);
  if (FPainter && Brush.Style != bsClear)
    FPainter->fillRect(QRect(R.Left, R.Top, R.Width(), R.Height()), ToQColor(Brush.Color));
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  TCanvasCall c;
  c.What = TCanvasCall::Rectangle;
  c.Left = X1, c.Top = Y1, c.Right = X2, c.Bottom = Y2;
  c.Color = Pen.Color;
  c.Color2 = Brush.Color;
  Keep(c);
  if (!FPainter) return;
  if (Brush.Style != bsClear) FPainter->fillRect(QRect(X1, Y1, X2 - X1, Y2 - Y1), ToQColor(Brush.Color));
  if (Pen.Style != psClear) {
    FPainter->setPen(ToQColor(Pen.Color));
    FPainter->setBrush(Qt::NoBrush);
    FPainter->drawRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1);
  }
}

void TCanvas::MoveTo(int X, int Y) {
  FPenX = X;
  FPenY = Y;
}

void TCanvas::LineTo(int X, int Y) {
  TCanvasCall c;
  c.What = TCanvasCall::Line;
  c.Left = FPenX, c.Top = FPenY, c.Right = X, c.Bottom = Y;
  c.Color = Pen.Color;
  Keep(c);
  if (FPainter && Pen.Style != psClear) {
    FPainter->setPen(ToQColor(Pen.Color));
    FPainter->drawLine(FPenX, FPenY, X, Y);
  }
  MoveTo(X, Y);
}

void TCanvas::GradientFillRect(const TRect& R, TColor Top, TColor Bottom) {
  TCanvasCall c;
  c.What = TCanvasCall::Gradient;
  c.Left = R.Left, c.Top = R.Top, c.Right = R.Right, c.Bottom = R.Bottom;
  c.Color = Top;
  c.Color2 = Bottom;
  Keep(c);
  if (!FPainter || R.Width() <= 0 || R.Height() <= 0) return;
  QLinearGradient g(0, R.Top, 0, R.Bottom);
  g.setColorAt(0, ToQColor(Top));
  g.setColorAt(1, ToQColor(Bottom));
  FPainter->fillRect(QRect(R.Left, R.Top, R.Width(), R.Height()), QBrush(g));
}

void TCanvas::DrawText(const AnsiString& Text, const TRect& R, unsigned Flags) {
  if (Flags & (DT_PATH_ELLIPSIS | DT_END_ELLIPSIS)) Flags |= DT_SINGLELINE;
  const QFont font = ToQFont(Font);
  QString text = QString::fromStdString(AnsiToUtf8(Text));
  if (!(Flags & DT_NOPREFIX)) text.remove(QLatin1Char('&'));
  AnsiString drawn = Text;
  if (Flags & (DT_PATH_ELLIPSIS | DT_END_ELLIPSIS)) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
    const QFontMetrics metrics = FPainter ? QFontMetrics(font, FPainter->device()) : QFontMetrics(font);
    const int width = std::max(0, R.Width());
    text = (Flags & DT_PATH_ELLIPSIS) ? ElidePath(text, metrics, width)
                                      : metrics.elidedText(text, Qt::ElideRight, width);
    drawn = Utf8ToAnsi(text.toStdString());
  }
  TCanvasCall c;
  c.What = TCanvasCall::Text;
  c.Left = R.Left, c.Top = R.Top, c.Right = R.Right, c.Bottom = R.Bottom;
  c.Color = Font.Color;
  c.TextValue = drawn;
  c.Flags = Flags;
  Keep(c);
  if (!FPainter) return;
  int align = (Flags & DT_CENTER) ? Qt::AlignHCenter : (Flags & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  align |= ((Flags & DT_VCENTER) && (Flags & DT_SINGLELINE)) ? Qt::AlignVCenter : Qt::AlignTop;
  if (Flags & DT_SINGLELINE)
    align |= Qt::TextSingleLine;
  else if (Flags & DT_WORDBREAK)
    align |= Qt::TextWordWrap;
  if (Brush.Style != bsClear)
    FPainter->fillRect(QRect(R.Left, R.Top, R.Width(), R.Height()), ToQColor(Brush.Color));
  FPainter->setFont(font);
  FPainter->setPen(ToQColor(Font.Color));
  FPainter->drawText(QRect(R.Left, R.Top, R.Width(), R.Height()), align, text);
}

void TCanvas::TextOut(int X, int Y, const AnsiString& Text) {
  TCanvasCall c;
  c.What = TCanvasCall::Text;
  c.Left = X, c.Top = Y, c.Right = X, c.Bottom = Y;
  c.Color = Font.Color;
  c.TextValue = Text;
  Keep(c);
  if (!FPainter) return;
  FPainter->setFont(ToQFont(Font));
  FPainter->setPen(ToQColor(Font.Color));
  const QFontMetrics m(FPainter->font());
  FPainter->drawText(X, Y + m.ascent(), QString::fromStdString(AnsiToUtf8(Text)));
}

void TCanvas::Polygon(const std::vector<int>& Points) {
  TCanvasCall c;
  c.What = TCanvasCall::Polygon;
  c.Color = Pen.Color;
  c.Color2 = Brush.Color;
  c.Points = Points;
  Keep(c);
  if (!FPainter || Points.size() < 6) return;
  QPolygon poly;
  for (std::size_t i = 0; i + 1 < Points.size(); i += 2) poly << QPoint(Points[i], Points[i + 1]);
  FPainter->setPen(Pen.Style == psClear ? QPen(Qt::NoPen) : QPen(ToQColor(Pen.Color)));
  FPainter->setBrush(Brush.Style == bsClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(Brush.Color)));
  FPainter->drawPolygon(poly);
  FPainter->setBrush(Qt::NoBrush);
}
