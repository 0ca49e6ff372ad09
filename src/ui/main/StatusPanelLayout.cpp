#include "ui/main/StatusPanelLayout.h"

#include <algorithm>

TStatusPanelLayout LayoutStatusPanels(int formWidth, int footerWidth, bool indicatorsOn,
                                      const std::vector<int>& indicatorWidths, int deviceTextWidth) {
  static const int kPanelWidths[7] = {0, 150, 200, 300, 200, 100, 50};
  TStatusPanelLayout layout;
  layout.Widths.assign(indicatorsOn ? 8 : 7, 0);
  int avail = formWidth;
  if (indicatorsOn) {
    int x = footerWidth - 2;
    int used = 2;
    for (int w : indicatorWidths) {
      const int left = x - (w + 3);
      layout.IndicatorLefts.push_back(left);
      x = left - 3;
      used += w + 6;
    }
    used += 2;
    layout.Widths[7] = used;
    avail = formWidth - used;
  }
  // The device and its link come first: on a narrow window the company and
  // the version give way, never the panels that say what the program is
  // connected to.
  int rest = 0;
  for (int panel = 1; panel <= 6; ++panel) {
    int width = kPanelWidths[panel];
    // Past its own width the device's text takes what the others would get,
    // but never the link's panel, which came first; on a narrow window it
    // shows as much of its state as there is room for.
    if (panel == 2 && deviceTextWidth > width) width = std::min(deviceTextWidth, avail - 5);
    if (avail - (width + 4) <= 0) continue;
    avail -= width + 4;
    layout.Widths[panel] = width;
    rest = avail;
  }
  layout.Widths[0] = rest;
  return layout;
}
