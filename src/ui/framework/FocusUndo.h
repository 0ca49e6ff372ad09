// Undo and Redo where the focus is, for the Edit menu: the menu's items press
// the same keys the user would (Ctrl+Z, Ctrl+Y) on the focused widget, so a
// code editor, a grid and the tree each take back what their own keys do,
// by the one road their keys take.
#pragma once

#include <functional>

class QWidget;

// Whether the widget's Ctrl+Z (redo false) or Ctrl+Y (redo true) has
// something to take back. Widgets whose undo Qt knows (text editors, line
// edits) need none; the answer is dropped with the widget.
using TUndoQuery = std::function<bool(bool redo)>;
void SetUndoQuery(QWidget* widget, TUndoQuery query);

// From now on the widget the user works in is known while the menu bar has
// the focus (its menus gone through by the keys).
void FollowFocusForUndo();

// The focused widget's answer, asked of it or the nearest of its parents
// that has one; false where nothing has the focus or nothing can undo.
bool CanUndoAtFocus(bool redo);
// Presses Ctrl+Z or Ctrl+Y on the focused widget; false when it had nothing
// to take back.
bool UndoAtFocus(bool redo);
