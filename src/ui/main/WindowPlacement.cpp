#include "ui/main/WindowPlacement.h"

TWindowPlacement KeepPlacementOnScreen(TWindowPlacement p, int screenWidth, int screenHeight) {
  if (p.Top < 0) {
    p.Height += p.Top;
    p.Top = 0;
  }
  if (p.Left < 0) {
    p.Width += p.Left;
    p.Left = 0;
  }
  if (p.Left + p.Width > screenWidth) p.Width = screenWidth - p.Left;
  if (p.Top + p.Height > screenHeight) p.Height = screenHeight - p.Top;
  return p;
}
