// The Qt application the GUI tests of this folder share.
#pragma once

#include <QApplication>

inline void EnsureQtApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char arg0[] = "test_ui_framework";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}
