// What the tests of the pages over project items share: the Qt application
// and a child item made by its type.
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

#include "items/CustomXItem.h"
#include "items/ItemHooks.h"

namespace itempanels {

inline void EnsureQtApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char arg0[] = "test_panels_work";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

// A new last child of `parent`, of the registered class of `type`.
inline TCustomXItem* AddChild(TCustomXItem* parent, int type, const char* name) {
  TCustomXItem* item = CreateXItem(type, name, 0);
  EXPECT_NE(item, nullptr) << type;
  if (item) parent->InsertChild(item);
  return item;
}

}  // namespace itempanels
