// The main window's display of a long operation (opening or saving a large
// project): a bar over the first panel of the status bar, shown once the
// operation has run for a while and gone when it ends, and the windows
// repainting meanwhile, though the operation holds the GUI thread.
#pragma once

#include "items/TaskProgress.h"

class TProgressBar;
class TStatusBar;

class TTaskProgressBar : public ITaskProgressDisplay {
 public:
  // Installs itself as the GUI thread's display until destroyed. The bar is
  // a control of `footer`'s owner.
  explicit TTaskProgressBar(TStatusBar* footer);
  ~TTaskProgressBar() override;
  TTaskProgressBar(const TTaskProgressBar&) = delete;
  TTaskProgressBar& operator=(const TTaskProgressBar&) = delete;

  void UpdateTaskProgress(bool shown, int permille) override;
  void EndTaskProgress() override;

  TProgressBar* Bar() const { return bar_; }

 private:
  TStatusBar* footer_;
  TProgressBar* bar_;
};
