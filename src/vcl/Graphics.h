// Bitmaps, and the canvas that light controls paint through.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sys/Object.h"
#include "sys/WinTypes.h"

class QImage;
class QPainter;
class TCustomImageList;
struct TRect;

using TColor = std::uint32_t;  // 0x00BBGGRR, as the VCL stores it
constexpr TColor clFuchsia = 0x00FF00FF;
constexpr TColor clWhite = 0x00FFFFFF;
constexpr TColor clBlack = 0x00000000;
constexpr TColor clSilver = 0x00C0C0C0;
constexpr TColor clRed = 0x000000FF;
constexpr TColor clBlue = 0x00FF0000;

enum TBrushStyle { bsSolid, bsClear };
enum TPenStyle { psSolid, psClear, psInsideFrame };
enum TFontPitch { fpDefault, fpVariable, fpFixed };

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
  TFontPitch Pitch = fpDefault;
  // The character height in pixels at 96 dots per inch, negative as for a
  // font given in points.
  int Height() const { return -(Size * 96 + 36) / 72; }
  void SetHeight(int Value) { Size = ((Value < 0 ? -Value : Value) * 72 + 48) / 96; }
};

struct TPen {
  TColor Color = clBlack;
  TPenStyle Style = psSolid;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

// Text layout flags of DrawText, with their Windows values.
// DT_PATH_ELLIPSIS shortens a text that does not fit in the middle, keeping
// its start and as much as it can of its last path part; DT_END_ELLIPSIS at
// its end. Either draws one line.
enum : unsigned {
  DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_WORDBREAK = 0x10,
  DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOPREFIX = 0x800, DT_PATH_ELLIPSIS = 0x4000,
  DT_END_ELLIPSIS = 0x8000,
};

// One call a recording canvas kept: what was drawn, where, and with which
// pen, brush and font.
struct TCanvasCall {
  enum Kind { FillRect, Gradient, Rectangle, Line, Text, Polygon, Image } What = FillRect;
  int Left = 0, Top = 0, Right = 0, Bottom = 0;  // lines: from (Left, Top) to (Right, Bottom)
  TColor Color = 0;                              // fill: brush; gradient: top; line, rectangle: pen
  TColor Color2 = 0;                             // gradient: bottom; rectangle: brush
  AnsiString TextValue;  // as drawn: shortened when an ellipsis flag asked for it
  unsigned Flags = 0;  // images: the picture's index
  TFont Font;
  std::vector<int> Points;  // polygons: x, y of each corner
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

// A painting surface. With a painter it draws; with a record list it also
// keeps its calls, so tests read what a control drew instead of pixels.
class TCanvas {
 public:
  explicit TCanvas(QPainter* Painter = nullptr) : FPainter(Painter) {}
  void SetPainter(QPainter* Painter) { FPainter = Painter; }
  // Starts keeping calls into `Record` (null stops).
  void SetRecord(std::vector<TCanvasCall>* Record) { FRecord = Record; }

  TFont Font;
  TPen Pen;
  TBrush Brush;

  void FillRect(const TRect& R);
  // Outline in the pen, inside in the brush; right and bottom exclusive.
  void Rectangle(int X1, int Y1, int X2, int Y2);
  void MoveTo(int X, int Y);
  void LineTo(int X, int Y);
  // A vertical two-colour fill from `Top` at the top edge to `Bottom` at the bottom edge.
  void GradientFillRect(const TRect& R, TColor Top, TColor Bottom);
  // The text in the font, laid out in R by the DT_ flags; as in Windows,
  // DT_VCENTER centres only with DT_SINGLELINE. Brush style bsClear leaves the
  // background.
  void DrawText(const AnsiString& Text, const TRect& R, unsigned Flags);
  // The text's top-left corner at (X, Y), neither measured nor clipped.
  void TextOut(int X, int Y, const AnsiString& Text);
  // Closed outline in the pen, inside in the brush; Points holds x, y pairs.
  void Polygon(const std::vector<int>& Points);
  // Draws a bitmap, its transparent colour left out when it is Transparent.
  void Draw(int X, int Y, const TBitmap* Bitmap);
  // Draws one picture of an image list.
  void Draw(int X, int Y, const TCustomImageList* Images, int Index);
  QPainter* Painter() const { return FPainter; }

 private:
  QPainter* FPainter;
  std::vector<TCanvasCall>* FRecord = nullptr;
  int FPenX = 0, FPenY = 0;
  void Keep(TCanvasCall Call);
};
