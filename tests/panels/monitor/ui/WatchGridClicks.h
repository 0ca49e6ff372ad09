// A watch grid's cell reached as the user reaches it: its model index in the
// tree view, and a click in the middle of it.
#pragma once

#include <QAbstractItemModel>
#include <QTest>
#include <QTreeView>

#include <vector>

#include "panels/monitor/ui/DataWatchEditor.h"

namespace watch_test {

inline QModelIndex IndexOf(TDataWatchEditor* g, PVirtualNode n, int column) {
  QAbstractItemModel* model = g->tvlGrid->View()->model();
  std::vector<int> path;
  for (PVirtualNode p = n; p && p != g->tvlGrid->Root(); p = p->Parent) path.insert(path.begin(), static_cast<int>(p->Index));
  QModelIndex index;
  for (std::size_t i = 0; i < path.size(); ++i) index = model->index(path[i], i + 1 == path.size() ? column : 0, index);
  return index;
}

inline void ClickCell(TDataWatchEditor* g, PVirtualNode n, int column) {
  QTreeView* view = g->tvlGrid->View();
  const QModelIndex index = IndexOf(g, n, column);
  view->scrollTo(index);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
}

}  // namespace watch_test
