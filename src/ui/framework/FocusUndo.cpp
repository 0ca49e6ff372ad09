#include "ui/framework/FocusUndo.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <unordered_map>

namespace {
std::unordered_map<QWidget*, TUndoQuery>& Queries() {
  static std::unordered_map<QWidget*, TUndoQuery> queries;
  return queries;
}

// The widget the user works in: the menu bar holds the focus while its menus
// are gone through by the keys, and gives it back to this one.
QPointer<QWidget>& Worked() {
  static QPointer<QWidget> worked;
  return worked;
}

QWidget* Target() {
  QWidget* focus = QApplication::focusWidget();
  if (focus && !qobject_cast<QMenuBar*>(focus) && !qobject_cast<QMenu*>(focus)) return focus;
  return Worked();
}

bool Answer(QWidget* widget, bool redo) {
  if (!widget) return false;
  if (auto* line = qobject_cast<QLineEdit*>(widget))
    return !line->isReadOnly() && (redo ? line->isRedoAvailable() : line->isUndoAvailable());
  if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
    // An editor's own keys may take over its undo (a rename's change is
    // taken back as the rename), so its query comes before the document's.
    if (auto it = Queries().find(widget); it != Queries().end()) return it->second(redo);
    return !text->isReadOnly() && (redo ? text->document()->isRedoAvailable() : text->document()->isUndoAvailable());
  }
  if (auto* text = qobject_cast<QTextEdit*>(widget))
    return !text->isReadOnly() && (redo ? text->document()->isRedoAvailable() : text->document()->isUndoAvailable());
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto it = Queries().find(w); it != Queries().end()) return it->second(redo);
  return false;
}
}  // namespace

void SetUndoQuery(QWidget* widget, TUndoQuery query) {
  if (!widget) return;
  const bool known = Queries().count(widget) > 0;
  Queries()[widget] = std::move(query);
  if (!known) QObject::connect(widget, &QObject::destroyed, [widget] { Queries().erase(widget); });
}

void FollowFocusForUndo() {
  static bool following = false;
  if (following || !qApp) return;
  following = true;
  QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
    if (now && !qobject_cast<QMenuBar*>(now) && !qobject_cast<QMenu*>(now)) Worked() = now;
  });
  Worked() = Target();
}

bool CanUndoAtFocus(bool redo) { return Answer(Target(), redo); }

bool UndoAtFocus(bool redo) {
  QWidget* focus = Target();
  if (!Answer(focus, redo)) return false;
  const int key = redo ? Qt::Key_Y : Qt::Key_Z;
  QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, redo ? QStringLiteral("\x19") : QStringLiteral("\x1a"));
  QApplication::sendEvent(focus, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier);
  QApplication::sendEvent(focus, &release);
  return true;
}
