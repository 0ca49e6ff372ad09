/*
 * Wraps a flat QToolButton as a control: Qt's clicked signal runs Click, and a changed caption is
 * copied to the button's text.
 */
#include "vcl/Buttons.h"

#include <QToolButton>

#include "vcl/QtText.h"

TSpeedButton::TSpeedButton(TComponent* AOwner) : TControl(AOwner) {
  auto* b = new QToolButton;
  b->setAutoRaise(true);
  SetWidget(b);
  QObject::connect(b, &QToolButton::clicked, b, [this] { Click(); });
}

QToolButton* TSpeedButton::Button() const { return static_cast<QToolButton*>(Widget()); }

void TSpeedButton::CaptionChanged() {
  if (Button()) Button()->setText(AnsiToQString(Caption()));
}
