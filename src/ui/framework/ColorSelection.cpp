/*
 * Runs a modal colour picker built around one selected colour. Swatch clicks, typed codes and the
 * advanced chooser all end in SetSelectedColor, which repaints the sample, moves the frame to the
 * matching swatch and, when asked, rewrites the edits. FPattern decides how the edits are read and
 * how codes and hints are written. FUpdating keeps text set by the code from coming back as user
 * input. Execute seeds both colours before showing the form.
 */
#include "ui/framework/ColorSelection.h"

#include <QLineEdit>
#include <QMainWindow>

#include <cstdio>

#include "sys/SysUtils.h"
#include "sys/UiServices.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace {

// Red sits in the low byte: 0x000080FF is red 255, green 128, blue 0.
unsigned RedOf(std::uint32_t c) { return c & 0xFF; }
unsigned GreenOf(std::uint32_t c) { return (c >> 8) & 0xFF; }
unsigned BlueOf(std::uint32_t c) { return (c >> 16) & 0xFF; }

// One channel of the HSL conversion: p and q are the ends of the channel's range, t is the hue in
// turns, shifted for that channel. With a hue in 0..1 and a shift of a third, one wrap is enough
// to bring t back into 0..1.
double HueToComponent(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 1.0 / 2) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

// Expects x in 0..1; adding a half makes the cast round to nearest, so 0.5 gives 128.
unsigned ComponentByte(double x) { return static_cast<unsigned>(x * 255 + 0.5); }

template <class T>
T* MakeControl(TForm* form, const char* name, int left, int top, int width, int height) {
  auto* c = new T(form);
  c->SetName(name);
  c->SetParent(form);
  c->SetBounds(left, top, width, height);
  return c;
}

// A framed sample is an outline with nothing inside; an unframed one is a plain fill, which is
// what shows a colour.
TShape* MakeSample(TForm* form, const char* name, int left, int top, int width, int height, bool framed) {
  auto* s = MakeControl<TShape>(form, name, left, top, width, height);
  if (framed) {
    s->BrushStyle = bsClear;
  } else {
    s->PenStyle = psClear;
  }
  return s;
}

}  // namespace

TfmColorSelection::TfmColorSelection(TComponent* AOwner, const AnsiString& caption) : TForm(AOwner) {
  SetName("fmColorSelection");
  SetBorderStyle(bsDialog);
  Position = poOwnerFormCenter;
  if (QMainWindow* w = Window()) w->setFixedSize(393, 353);
  SetCaption(caption.empty() ? AnsiString("Painel de sele\xE7\xE3o de cores") : caption);

  Shape3 = MakeSample(this, "Shape3", 7, 7, 270, 311, true);
  Label2 = MakeControl<TLabel>(this, "Label2", 292, 8, 91, 16);
  Label2->SetCaption("Selecionada");
  Shape4 = MakeSample(this, "Shape4", 289, 29, 95, 86, true);
  Shape1 = MakeSample(this, "Shape1", 292, 32, 90, 41, false);
  Shape2 = MakeSample(this, "Shape2", 292, 72, 90, 41, false);
  Label1 = MakeControl<TLabel>(this, "Label1", 291, 120, 90, 16);
  Label1->SetCaption("Original");
  rgPattern = MakeControl<TRadioGroup>(this, "rgPattern", 289, 147, 94, 69);
  rgPattern->SetCaption("Padr\xE3o");
  rgPattern->Items()->Add("RGB");
  rgPattern->Items()->Add("HTML");
  rgPattern->SetItemIndex(0);
  // Attached after SetItemIndex, so that setting the index cannot reach rgPatternClick while the
  // edits it uses do not exist yet.
  rgPattern->OnClick = [this](TObject*) { rgPatternClick(); };
  btAdvanced = MakeControl<TButton>(this, "btAdvanced", 291, 225, 90, 35);
  // The literal is split because a hex escape swallows every hex digit after it, and the "ad" of
  // "ado" would join \xE7.
  btAdvanced->SetCaption("Avan\xE7" "ado");
  btAdvanced->OnClick = [this](TObject*) { btAdvancedClick(); };
  btCancel = MakeControl<TButton>(this, "btCancel", 291, 268, 90, 35);
  btCancel->SetCaption("Cancela");
  btCancel->ModalResult = mrCancel;
  btCancel->Cancel = true;
  btConfirm = MakeControl<TButton>(this, "btConfirm", 291, 310, 90, 35);
  btConfirm->SetCaption("Confirma");
  btConfirm->ModalResult = mrOk;
  btConfirm->SetDefault(true);
  Label3 = MakeControl<TLabel>(this, "Label3", 42, 329, 90, 16);
  Label3->SetCaption("C\xF3" "digo da cor:");
  edR = MakeControl<TEdit>(this, "edR", 135, 326, 30, 24);
  lbG = MakeControl<TLabel>(this, "lbG", 166, 317, 8, 33);
  lbG->SetCaption(".");
  edG = MakeControl<TEdit>(this, "edG", 177, 326, 30, 24);
  lbB = MakeControl<TLabel>(this, "lbB", 208, 317, 8, 33);
  lbB->SetCaption(".");
  edB = MakeControl<TEdit>(this, "edB", 218, 326, 30, 24);
  // textChanged comes for typed text and for SetText alike, hence the FUpdating check in
  // edGChange.
  for (TEdit* e : {edR, edG, edB})
    QObject::connect(e->Edit(), &QLineEdit::textChanged, e->Edit(), [this, e] { VclGuarded([&] { edGChange(e); }); });

  static const struct {
    int hue, saturation, lightness;
  } kHueColumns[] = {{0, 100, 15},   {30, 100, 15},  {60, 100, 15},  {90, 100, 15},
                     {120, 100, 15}, {160, 100, 15}, {180, 100, 15}, {210, 100, 15},
                     {240, 100, 15}, {270, 100, 15}, {300, 100, 15}, {330, 100, 15}};
  int left = 10;
  for (const auto& c : kHueColumns) {
    AddSwatchColumn(left, 10, c.hue / 360.0, c.saturation / 100.0, c.lightness / 100.0, 0.05, 0.9);
    left += 20;
  }
  AddSwatchColumn(left + 5, 10, 0, 0, 0, 0.0668, 1.0);
  // Runs last because it touches the edits, both samples and every swatch. Both colours are still
  // 0, so the form starts on black.
  rgPatternClick();
}

void TfmColorSelection::AddSwatch(int left, int top, TColorValue color) {
  auto* s = new TShape(this);
  s->SetParent(this);
  s->SetBounds(left, top, 20, 20);
  s->BrushColor = color;
  s->PenStyle = psClear;
  // The swatch carries its own colour, so the click needs no lookup.
  s->OnMouseDown = [this, s](TObject*, TMouseButton, TShiftState, int, int) { SetSelectedColor(s->BrushColor, true); };
  FSwatches.push_back(s);
}

void TfmColorSelection::AddSwatchColumn(int left, int top, double hue, double saturation, double lightness,
                                        double step, double last) {
  while (lightness <= last) {
    AddSwatch(left, top, HslToColor(hue, saturation, lightness));
    // One less than the swatch height, so neighbours overlap by a pixel.
    top += 19;
    lightness += step;
  }
  // Closes the column on exactly `last` when the steps miss it. In the grey column 14 steps of
  // 0.0668 reach 0.9352 and the 15th passes 1.0, so white comes from here.
  AddSwatch(left, top, HslToColor(hue, saturation, last));
}

TfmColorSelection::TColorValue TfmColorSelection::HslToColor(double h, double s, double l) {
  double r = l, g = l, b = l;
  if (s != 0) {
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    r = HueToComponent(p, q, h + 1.0 / 3);
    g = HueToComponent(p, q, h);
    b = HueToComponent(p, q, h - 1.0 / 3);
  }
  // Hue 0 with s = 1 and l = 0.5 gives q = 1 and p = 0, hence 0xFF0000, which BlueOf reads as 255
  // and RedOf as 0.
  return ComponentByte(r) * 65536u + ComponentByte(g) * 256u + ComponentByte(b);
}

// For 0x000080FF notation 0 gives "(255.128.0)" and notation 1 "(FF8000)"; other notations give an
// empty string.
AnsiString TfmColorSelection::FormatColorCode(TColorValue color, int notation) {
  char buf[32];
  if (notation == 0) {
    std::snprintf(buf, sizeof buf, "(%u.%u.%u)", RedOf(color), GreenOf(color), BlueOf(color));
  } else if (notation == 1) {
    std::snprintf(buf, sizeof buf, "(%02X%02X%02X)", RedOf(color), GreenOf(color), BlueOf(color));
  } else {
    return {};
  }
  return buf;
}

TShape* TfmColorSelection::FindSwatch(TColorValue color) const {
  for (TShape* s : FSwatches)
    if (s->BrushColor == color) return s;
  return nullptr;
}

void TfmColorSelection::MarkSwatch(TShape* swatch, bool on) {
  if (!swatch) return;
  swatch->PenStyle = on ? psInsideFrame : psClear;
  swatch->SetBounds(swatch->Left(), swatch->Top(), on ? 19 : 20, on ? 19 : 20);
  swatch->Changed();
  // Set even when the frame is taken off, so SetSelectedColor clears the field itself when no
  // swatch matches.
  FMarkedSwatch = swatch;
}

void TfmColorSelection::UpdateSwatchHints(int notation) {
  for (TShape* s : FSwatches) s->SetHint(FormatColorCode(s->BrushColor, notation));
}

void TfmColorSelection::ShowInitialColor(TColorValue color) {
  Shape2->BrushColor = color;
  Shape2->SetHint(FormatColorCode(color, FPattern));
  Shape2->Changed();
}

void TfmColorSelection::SetSelectedColor(TColorValue color, bool updateEdits) {
  FSelectedColor = color;
  Shape1->BrushColor = color;
  Shape1->SetHint(FormatColorCode(color, FPattern));
  Shape1->Changed();
  TShape* found = FindSwatch(color);
  // The old frame goes before the new one is drawn, so choosing the marked swatch again leaves it
  // framed.
  MarkSwatch(FMarkedSwatch, false);
  if (found) {
    MarkSwatch(found, true);
  } else {
    FMarkedSwatch = nullptr;
  }
  if (!updateEdits) return;
  // Without the flag these writes would re-enter SetSelectedColor through edGChange.
  FUpdating = true;
  if (FPattern == 0) {
    edB->SetText(IntToStr(static_cast<int>(BlueOf(color))));
    edG->SetText(IntToStr(static_cast<int>(GreenOf(color))));
    edR->SetText(IntToStr(static_cast<int>(RedOf(color))));
  } else if (FPattern == 1) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X", RedOf(color), GreenOf(color), BlueOf(color));
    edR->SetText(buf);
  }
  FUpdating = false;
}

void TfmColorSelection::rgPatternClick() {
  // Stored first, since the calls below format by FPattern. In HTML notation edR alone holds the
  // whole code, so it is widened and the other edits are hidden.
  FPattern = rgPattern->ItemIndex();
  const bool rgb = FPattern != 1;
  for (TControl* c : {static_cast<TControl*>(edG), static_cast<TControl*>(edB), static_cast<TControl*>(lbG),
                      static_cast<TControl*>(lbB)})
    c->SetVisible(rgb);
  edR->SetWidth(rgb ? 30 : 60);
  ShowInitialColor(FInitialColor);
  UpdateSwatchHints(FPattern);
  SetSelectedColor(FSelectedColor, true);
}

void TfmColorSelection::edGChange(TEdit* edit) {
  if (FUpdating) return;
  TColorValue color = 0;
  if (FPattern == 0) {
    const unsigned shift = edit == edR ? 0 : edit == edG ? 8 : 16;
    // Text that is no number counts as 0, and larger numbers keep their low byte: 300 becomes 44.
    const auto byte = static_cast<TColorValue>(StrToIntDef(edit->Text(), 0)) & 0xFF;
    // Replaces only the edited channel: 255 typed in edG turns 0x00332211 into 0x0033FF11.
    color = (FSelectedColor & ~(0xFFu << shift)) | (byte << shift);
  } else if (FPattern == 1) {
    // Stays 0 when the text has no hex digits. The typed code has red first, so the outer bytes
    // swap: "FF8000" becomes 0x000080FF.
    unsigned code = 0;
    std::sscanf(edR->Text().c_str(), "%x", &code);
    color = ((code >> 16) & 0xFF) | (code & 0xFF00) | ((code & 0xFF) << 16);
  }
  // The edits are left alone so that the text is not rewritten while the user types.
  SetSelectedColor(color, false);
}

void TfmColorSelection::btAdvancedClick() {
  std::uint32_t color = FSelectedColor;
  if (UiServices().ChooseColor(color)) SetSelectedColor(color, true);
}

bool TfmColorSelection::Execute(TColorValue& color) {
  // Kept in a field because a change of notation redraws the original sample from it.
  FInitialColor = color;
  SetSelectedColor(color, true);
  ShowInitialColor(FInitialColor);
  if (ShowModal() != mrOk) return false;
  color = FSelectedColor;
  return true;
}
