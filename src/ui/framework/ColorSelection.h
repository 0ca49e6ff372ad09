// The colour picker of colour rows: a fixed palette, the selected and the
// original colour, and a colour code in RGB or HTML notation.
#pragma once

#include <cstdint>
#include <vector>

#include "vcl/Forms.h"

class TButton;
class TEdit;
class TLabel;
class TRadioGroup;
class TShape;

class TfmColorSelection : public TForm {
 public:
  using TColorValue = std::uint32_t;
  TfmColorSelection(TComponent* AOwner, const AnsiString& caption);

  // True with the chosen colour in `color` when confirmed; untouched otherwise.
  bool Execute(TColorValue& color);

  void SetSelectedColor(TColorValue color, bool updateEdits);
  void ShowInitialColor(TColorValue color);
  static AnsiString FormatColorCode(TColorValue color, int notation);
  TShape* FindSwatch(TColorValue color) const;
  void MarkSwatch(TShape* swatch, bool on);
  void UpdateSwatchHints(int notation);
  // 0x00BBGGRR of an HSL triple, with the components packed red-high as the
  // palette has always done (so the palette's hues run from blue to red).
  static TColorValue HslToColor(double h, double s, double l);

  TColorValue SelectedColor() const { return FSelectedColor; }
  const std::vector<TShape*>& Swatches() const { return FSwatches; }
  TShape* MarkedSwatch() const { return FMarkedSwatch; }

  TShape *Shape1, *Shape2, *Shape3, *Shape4;
  TLabel *Label1, *Label2, *Label3, *lbG, *lbB;
  TRadioGroup* rgPattern;
  TButton *btAdvanced, *btCancel, *btConfirm;
  TEdit *edR, *edG, *edB;

 private:
  void AddSwatchColumn(int left, int top, double hue, double saturation, double lightness, double step,
                       double last);
  void AddSwatch(int left, int top, TColorValue color);
  void rgPatternClick();
  void edGChange(TEdit* edit);
  void btAdvancedClick();

  TColorValue FInitialColor = 0;
  TColorValue FSelectedColor = 0;
  std::vector<TShape*> FSwatches;
  TShape* FMarkedSwatch = nullptr;
  bool FUpdating = false;
  int FPattern = 0;
};
