// Keeping the main window's stored placement on the screen: sizes shrink so
// the window ends inside the screen; a position is never moved left or up.
#pragma once

struct TWindowPlacement {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TWindowPlacement&) const = default;
};

TWindowPlacement KeepPlacementOnScreen(TWindowPlacement p, int screenWidth, int screenHeight);
