#include "ui/main/StatusPanelLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(StatusPanelLayout, TheDevicePanelsFitFirst) {
  struct Case {
    int FormWidth;
    bool Indicators;
    std::vector<int> IndicatorWidths;
    std::vector<int> Widths;
  };
  const Case cases[] = {
      // The company and the version give way to the device and its link.
      {900, false, {}, {34, 150, 200, 300, 200, 0, 0}},
      {1000, true, {16, 16}, {32, 150, 200, 300, 200, 0, 50, 48}},
      {1200, false, {}, {176, 150, 200, 300, 200, 100, 50}},
      {1204, true, {}, {176, 150, 200, 300, 200, 100, 50, 4}},
      {40, false, {}, {0, 0, 0, 0, 0, 0, 0}},
      {1240, true, {10, 10}, {180, 150, 200, 300, 200, 100, 50, 36}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.Widths, LayoutStatusPanels(c.FormWidth, c.FormWidth, c.Indicators, c.IndicatorWidths).Widths)
        << c.FormWidth;
  }
}

// The device's panel grows to its state's text, taking the room of the
// panels after it first, and never the link's panel before it.
TEST(StatusPanelLayout, TheDevicePanelGrowsToItsText) {
  struct Case {
    int FormWidth;
    int TextWidth;
    std::vector<int> Widths;
  };
  const Case cases[] = {
      {1200, 150, {176, 150, 200, 300, 200, 100, 50}},  // a short state keeps the panel's own width
      {1200, 500, {34, 150, 500, 300, 200, 0, 0}},
      {1200, 2000, {1, 150, 1041, 0, 0, 0, 0}},  // as far as the window has room
      {300, 600, {1, 150, 141, 0, 0, 0, 0}},
      {300, 0, {42, 150, 0, 0, 0, 100, 0}},      // no text: the panel's own width or nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.Widths, LayoutStatusPanels(c.FormWidth, c.FormWidth, false, {}, c.TextWidth).Widths)
        << c.FormWidth << " " << c.TextWidth;
}

TEST(StatusPanelLayout, IndicatorsArePlacedLeftwardsFromTheRightEnd) {
  const TStatusPanelLayout l = LayoutStatusPanels(1000, 990, true, {16, 12});
  EXPECT_EQ((std::vector<int>{969, 951}), l.IndicatorLefts);  // 988-19, then 966-15
}

}  // namespace
