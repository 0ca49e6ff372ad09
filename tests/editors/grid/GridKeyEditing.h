// The keys that edit a grid cell, pressed where the keyboard focus is, as a
// user presses them: F2 opens the current cell on its text, a typed
// character opens it on that character, Escape gives the text back and
// Enter keeps what was typed. Every grid runs the same cases.
#pragma once

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editors/grid/CustomGridEditor.h"
#include "vcl/QtText.h"
#include "vcl/VirtualTrees.h"

namespace gridkeys {

inline QModelIndex IndexOf(TfrCustomGridEditor* grid, PVirtualNode node, int column) {
  QAbstractItemModel* model = grid->tvlGrid->View()->model();
  std::vector<int> path;
  for (PVirtualNode p = node; p && p != grid->tvlGrid->Root(); p = p->Parent)
    path.insert(path.begin(), static_cast<int>(p->Index));
  QModelIndex index;
  for (std::size_t i = 0; i < path.size(); ++i) index = model->index(path[i], i + 1 == path.size() ? column : 0, index);
  return index;
}

inline QLineEdit* Editor(TfrCustomGridEditor* grid) { return qobject_cast<QLineEdit*>(grid->tvlGrid->EditorWidget()); }

inline void Press(Qt::Key key, const std::function<void()>& pump) {
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QTest::keyClick(focus, key);
  pump();
}

inline void Type(const QString& text, const std::function<void()>& pump) {
  for (QChar c : text) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, QString(c));
  }
  pump();
}

// Each letter to whatever holds the focus once the one before has been
// taken: a first letter that opens an edit hands the next to it.
inline void TypeKeyByKey(const char* text, const std::function<void()>& pump) {
  for (const char* k = text; *k; ++k) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, QString(QChar(*k)));
    pump();
  }
}

// The cell scrolled to and clicked as the user clicks it.
inline void ClickCell(TfrCustomGridEditor* grid, PVirtualNode node, int column, const std::function<void()>& pump) {
  QTreeView* view = grid->tvlGrid->View();
  const QModelIndex index = IndexOf(grid, node, column);
  view->scrollTo(index);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
  pump();
}

// `row` and `column` name the cell to edit; `read` gives its text as the
// grid's owner keeps it; `typed` is a text the cell takes, other than its
// own. The cell is made current with a click.
inline void ExpectKeysEditTheCell(TfrCustomGridEditor* grid, const std::function<PVirtualNode()>& row, int column,
                                  const QString& typed, const std::function<AnsiString()>& read,
                                  const std::function<void()>& pump) {
  const AnsiString before = read();
  ASSERT_NE(QStringToAnsi(typed), before);
  QTreeView* view = grid->tvlGrid->View();
  const QModelIndex index = IndexOf(grid, row(), column);
  view->scrollTo(index);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
  pump();
  // A click on the cell that was current already opens it, as a second click does.
  if (Editor(grid)) Press(Qt::Key_Escape, pump);
  ASSERT_EQ(Editor(grid), nullptr);
  ASSERT_EQ(read(), before);
  ASSERT_EQ(QApplication::focusWidget(), view);

  struct Case {
    const char* what;
    bool f2;          // F2 first, else the first character opens the cell
    Qt::Key end;      // Escape or Enter
    bool kept;        // the typed text is the cell's afterwards
  } cases[] = {
      {"F2 then Escape", true, Qt::Key_Escape, false},
      {"a character then Escape", false, Qt::Key_Escape, false},
      {"a character then Enter", false, Qt::Key_Return, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.f2) {
      Press(Qt::Key_F2, pump);
      QLineEdit* edit = Editor(grid);
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(QStringToAnsi(edit->text()), grid->GetCellText(column, row()));
      edit->selectAll();
      Type(typed, pump);
    } else {
      Type(typed.left(1), pump);
      QLineEdit* edit = Editor(grid);
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->text(), typed.left(1));
      Type(typed.mid(1), pump);
    }
    ASSERT_NE(Editor(grid), nullptr);
    EXPECT_EQ(Editor(grid)->text(), typed);
    Press(c.end, pump);
    EXPECT_EQ(Editor(grid), nullptr);
    EXPECT_EQ(read(), c.kept ? QStringToAnsi(typed) : before);
    EXPECT_EQ(QApplication::focusWidget(), view);
  }
}

}  // namespace gridkeys
