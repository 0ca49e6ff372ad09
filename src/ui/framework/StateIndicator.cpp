/*
 * Maps a state index to a picture name, loads that bitmap from the lamps resource and paints it at
 * the control's origin. SetState does the loading and resizing, so Paint only draws what is
 * already held. The tool tip is kept apart from the state and follows the hint and ShowHint.
 */
#include "ui/framework/StateIndicator.h"

#include <QFile>
#include <QImage>
#include <QWidget>

#include "vcl/QtText.h"

// The lamps are a resource of a static library: referencing its initialiser
// keeps the linker from dropping it.
static void InitLampResources() { Q_INIT_RESOURCE(lamps); }

namespace {
// The position in this table is the state index, and SetState's size split relies on the 16-pixel
// names ending at 28.
const char* const kNames[TStateIndicator::StateCount] = {
    "S16_WHITE", "S16_BLACK", "S16_GRAY", "S16_GREEN", "S16_RED", "S16_YELLOW", "S16_BLUE",
    "D16_WHITE", "D16_BLACK", "D16_GRAY", "D16_GREEN", "D16_RED", "D16_YELLOW", "D16_BLUE",
    "C16_WHITE", "C16_BLACK", "C16_GRAY", "C16_GREEN", "C16_RED", "C16_YELLOW", "C16_BLUE",
    "Q16_WHITE", "Q16_BLACK", "Q16_GRAY", "Q16_GREEN", "Q16_RED", "Q16_YELLOW", "Q16_BLUE", "Q16_NONE",
    "S20_WHITE", "S20_BLACK", "S20_GRAY", "S20_GREEN", "S20_RED", "S20_YELLOW", "S20_BLUE",
    "D20_WHITE", "D20_BLACK", "D20_GRAY", "D20_GREEN", "D20_RED", "D20_YELLOW", "D20_BLUE",
    "C20_WHITE", "C20_BLACK", "C20_GRAY", "C20_GREEN", "C20_RED", "C20_YELLOW", "C20_BLUE",
    "Q20_WHITE", "Q20_BLACK", "Q20_GRAY", "Q20_GREEN", "Q20_RED", "Q20_YELLOW", "Q20_BLUE", "Q20_NONE",
};
}  // namespace

const char* TStateIndicator::StateName(unsigned index) { return index < StateCount ? kNames[index] : ""; }

TStateIndicator::TStateIndicator(TComponent* AOwner)
    : TGraphicControl(AOwner), FPicture(std::make_unique<TBitmap>()) {
  // A static local, so the resource is registered once, before the first SetState looks for a
  // picture.
  static const bool loaded = (InitLampResources(), true);
  (void)loaded;
  FPicture->Transparent = true;
  SetState(28);
}

TStateIndicator::~TStateIndicator() = default;

void TStateIndicator::SetState(unsigned index) {
  if (index >= StateCount) return;
  FState = index;
  // For example, 33 is S20_RED: the control becomes 20 pixels square and loads
  // :/lamps/S20_RED.bmp.
  const int size = index <= 28 ? 16 : 20;
  SetBounds(Left(), Top(), size, size);
  // The lamps live in the lamps resource of orv_gui; a state without a picture
  // shows nothing.
  QImage image;
  const QString path = QString(":/lamps/%1.bmp").arg(kNames[index]);
  if (QFile::exists(path)) image.load(path, "BMP");
  // Set even when nothing was loaded, so the previous state's lamp does not stay.
  FPicture->SetImage(image);
  Invalidate();
}

void TStateIndicator::Paint(TCanvas& Canvas) { Canvas.Draw(0, 0, FPicture.get()); }

void TStateIndicator::SetShowHint(bool Value) {
  FShowHint = Value;
  HintChanged();
}

void TStateIndicator::HintChanged() {
  // An empty text removes the tool tip; FHint itself is left unchanged.
  if (Widget()) Widget()->setToolTip(FShowHint ? AnsiToQString(FHint) : QString());
}
