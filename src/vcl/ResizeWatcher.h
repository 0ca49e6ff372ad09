// Runs a callable each time a widget is resized, for frames that lay out
// their own children (a column that takes the width left over).
#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <functional>
#include <utility>

class TResizeWatcher : public QObject {
 public:
  // Owned by the widget: it goes with it.
  TResizeWatcher(QWidget* w, std::function<void()> f) : QObject(w), FOn(std::move(f)) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize) FOn();
    return false;
  }

 private:
  std::function<void()> FOn;
};
