#pragma once

#include <QPointer>
#include <QWidget>

// Held while a box or a modal form is up. When it ends, the keys go back where
// they were: the window the user came from is active again with the control
// that had the focus, also where no window manager hands the activation back
// (a window that is not active gets no menu letters or shortcuts).
class TModalScope {
 public:
  TModalScope();
  ~TModalScope();
  TModalScope(const TModalScope&) = delete;
  TModalScope& operator=(const TModalScope&) = delete;

  // The window that was active when the scope began (the box's parent).
  QWidget* CameFrom() const { return FWindow; }

 private:
  QPointer<QWidget> FWindow;
  QPointer<QWidget> FFocus;
};
