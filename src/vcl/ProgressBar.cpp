/*
 * Range and position are held only in the QProgressBar, which the accessors reach through Bar().
 */
#include "vcl/ProgressBar.h"

#include <QProgressBar>

#include <algorithm>

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner) {
  auto* bar = new QProgressBar;
  bar->setRange(0, 100);
  bar->setValue(100);
  bar->setTextVisible(false);
  SetWidget(bar);
}

QProgressBar* TProgressBar::Bar() const { return static_cast<QProgressBar*>(Widget()); }
int TProgressBar::Min() const { return Bar()->minimum(); }
int TProgressBar::Max() const { return Bar()->maximum(); }
// Never below the minimum: std::clamp in SetPosition needs ordered bounds.
void TProgressBar::SetMax(int Value) { Bar()->setMaximum(std::max(Value, Bar()->minimum())); }
int TProgressBar::Position() const { return Bar()->value(); }
// QProgressBar ignores a value outside its range, so 150 on a 0 to 100 bar is first clamped to
// 100.
void TProgressBar::SetPosition(int Value) { Bar()->setValue(std::clamp(Value, Bar()->minimum(), Bar()->maximum())); }
