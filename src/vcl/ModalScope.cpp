#include "vcl/ModalScope.h"

#include <QApplication>

TModalScope::TModalScope() : FWindow(QApplication::activeWindow()), FFocus(QApplication::focusWidget()) {
  if (FFocus && FWindow && FFocus->window() != FWindow) FFocus = nullptr;
}

TModalScope::~TModalScope() {
  if (!FWindow || !FWindow->isVisible()) return;
  // A modal window still up above ours keeps the keys (a box shown from a
  // modal form returns to that form, not past it).
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != FWindow && modal->isVisible()) return;
  if (QApplication::activeWindow() != FWindow) FWindow->activateWindow();
  // What the box's owner did meanwhile (focused another control of the
  // window) stands; only a focus left nowhere in the window comes back.
  QWidget* now = QApplication::focusWidget();
  const bool lost = !now || now->window() != FWindow || !now->isVisible();
  if (lost && FFocus && FFocus->isVisible() && FFocus->isEnabled()) FFocus->setFocus(Qt::ActiveWindowFocusReason);
}
