/*
 * Keeps each property twice: in a field, which the getters read, and in an owned QAction, which
 * Qt's widgets follow. A trigger of the QAction comes back through Execute to OnExecute.
 */
#include "vcl/ActnList.h"

#include <QAction>
#include <QKeySequence>

#include "vcl/Menus.h"
#include "vcl/QtText.h"

TCustomAction::TCustomAction(TComponent* AOwner) : TComponent(AOwner), FAction(new QAction) {
  QObject::connect(FAction, &QAction::triggered, FAction, [this] { Execute(); });
}

// The QAction has no Qt parent to free it; deleting it also ends the connection that holds this.
TCustomAction::~TCustomAction() { delete FAction; }

void TCustomAction::SetCaption(const AnsiString& Value) {
  FCaption = Value;
  FAction->setText(AnsiToQString(Value));
}

void TCustomAction::HintChanged() {
  FAction->setStatusTip(AnsiToQString(Hint()));
  FAction->setToolTip(AnsiToQString(Hint()));
}

void TCustomAction::SetEnabled(bool Value) {
  FEnabled = Value;
  FAction->setEnabled(Value);
}

void TCustomAction::SetVisible(bool Value) {
  FVisible = Value;
  FAction->setVisible(Value);
}

void TCustomAction::SetChecked(bool Value) {
  FChecked = Value;
  // Qt shows a check only on a checkable action.
  if (Value) FAction->setCheckable(true);
  FAction->setChecked(Value);
}

void TCustomAction::SetShortCut(TShortCut Value) {
  FShortCut = Value;
  FAction->setShortcut(ShortCutToKeySequence(Value));
}

bool TCustomAction::Execute() {
  if (!FEnabled || !OnExecute) return false;
  OnExecute(this);
  return true;
}
