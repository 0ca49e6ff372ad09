/*
 * Shows the title and text in one parentless label, made at the first ShowHint and reused after
 * that; HideHint keeps it, and the destructor frees it.
 */
#include "vcl/BalloonHint.h"

#include <QLabel>

#include "vcl/QtText.h"

TBalloonHint::TBalloonHint(TComponent*) {}

TBalloonHint::~TBalloonHint() { delete FLabel; }

AnsiString TBalloonHint::ShownText() const {
  return Title.empty() ? Description : Title + "\n" + Description;
}

void TBalloonHint::ShowHint(int ScreenX, int ScreenY) {
  if (!FLabel) {
    FLabel = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    FLabel->setAttribute(Qt::WA_ShowWithoutActivating);
    // A value such as "<b>" must appear as typed, not as markup.
    FLabel->setTextFormat(Qt::PlainText);
    FLabel->setMargin(4);
    FLabel->setStyleSheet("QLabel { background: #ffffe1; border: 1px solid #767676; }");
  }
  FLabel->setText(AnsiToQString(ShownText()));
  // The reused label would otherwise keep the previous text's size.
  FLabel->adjustSize();
  FLabel->move(ScreenX, ScreenY);
  FLabel->show();
}

void TBalloonHint::HideHint() {
  if (FLabel) FLabel->hide();
}

bool TBalloonHint::Showing() const { return FLabel && FLabel->isVisible(); }
