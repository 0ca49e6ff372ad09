// Bitmaps, and the canvas that light controls paint through.
#pragma once

#include <cstdint>
#include <memory>

#include "sys/Object.h"
#include "sys/WinTypes.h"

class QImage;
class QPainter;
class TCustomImageList;

using TColor = std::uint32_t;  // 0x00BBGGRR, as the VCL stores it
constexpr TColor clFuchsia = 0x00FF00FF;
constexpr TColor clWhite = 0x00FFFFFF;
constexpr TColor clBlack = 0x00000000;

// Font styles, as a set of bits.
using TFontStyles = unsigned;
constexpr TFontStyles fsBold = 0x1;
constexpr TFontStyles fsItalic = 0x2;
constexpr TFontStyles fsUnderline = 0x4;
constexpr TFontStyles fsStrikeOut = 0x8;

// A font description; controls and the canvas turn it into the toolkit's font.
class TFont {
 public:
  AnsiString Name = "Tahoma";
  int Size = 8;  // points
  TColor Color = clBlack;
  TFontStyles Style = 0;
};

class TBitmap : public TObject {
 public:
  TBitmap();
  ~TBitmap() override;
  // Reads a .bmp file; false (bitmap emptied) when it cannot be read as one.
  bool LoadFromFile(const AnsiString& FileName);
  int Width() const;
  int Height() const;
  bool Empty() const { return Width() == 0 || Height() == 0; }
  // The colour of a pixel; clBlack outside the bitmap.
  TColor Pixel(int X, int Y) const;
  // Drawn with its transparent colour left out: the bottom-left pixel's colour.
  bool Transparent = false;
  TColor TransparentColor() const { return Pixel(0, Height() - 1); }
  const QImage& Image() const { return *FImage; }
  void SetImage(const QImage& Image);

 private:
  std::unique_ptr<QImage> FImage;
};

// A light control's painting surface for one paint pass.
class TCanvas {
 public:
  explicit TCanvas(QPainter* Painter) : FPainter(Painter) {}
  // Draws a bitmap, its transparent colour left out when it is Transparent.
  void Draw(int X, int Y, const TBitmap* Bitmap);
  // Draws one picture of an image list.
  void Draw(int X, int Y, const TCustomImageList* Images, int Index);
  QPainter* Painter() const { return FPainter; }

 private:
  QPainter* FPainter;
};
