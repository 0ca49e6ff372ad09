#pragma once
#include <QApplication>

namespace orvtest {

// Widgets need one application object per process; tests create it on first use.
inline void EnsureQtApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char arg0[] = "test_vcl";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

}  // namespace orvtest
