// Widths of the main window's status panels: panels 1 to 6 in turn, each
// that fits (needing 4 pixels more than its width), panel 0 taking what is
// left, and panel 7 holding the status indicators when there are any. The
// device's panel (2) grows to its text, as far as the window has room: its
// state is what the user reads there.
#pragma once

#include <vector>

struct TStatusPanelLayout {
  std::vector<int> Widths;          // panels 0..6, and 7 when indicators are on
  std::vector<int> IndicatorLefts;  // left edge of each existing indicator, in order
};

// `indicatorWidths`: the widths of the indicators that exist, in placing order
// (server link, server state, socket); `indicatorsOn`: the indicator options
// are not zero, whether or not any indicator was created.
TStatusPanelLayout LayoutStatusPanels(int formWidth, int footerWidth, bool indicatorsOn,
                                      const std::vector<int>& indicatorWidths, int deviceTextWidth = 0);
