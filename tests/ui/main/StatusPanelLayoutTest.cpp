#include "ui/main/StatusPanelLayout.h"

#include "MainWindowSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QStatusBar>

#include <string>
#include <vector>

#include "core/MessageTexts.h"
#include "ui/main/DevicePanelText.h"
#include "vcl/ComCtrls.h"
#include "vcl/QtText.h"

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

// The running window's bar draws every panel in its own place, whatever the
// device's panel says: each state's text from the panel's own table (a stop
// with each reason and with long words of the device's), at the moment it
// is set, before the bar is laid out again (as during a download, which
// keeps the window busy), and after, from a narrow window to a wide one.
class StatusBarPanelsTest : public mainwindowtest::TMainWindowFixture<> {};

TEST_F(StatusBarPanelsTest, EveryStatesTextIsDrawnWithinItsPanel) {
  Create();
  form->Show();
  mainwindowtest::PumpAll();
  const AnsiString device = "ORVSIM_FW [1.2.3]";
  std::vector<AnsiString> texts;
  for (TDevicePanelState state : DevicePanelStates()) {
    if (state != TDevicePanelState::Stopped) {
      texts.push_back(DevicePanelText(state, device));
      continue;
    }
    for (int reason : ProgramStopReasons()) texts.push_back(DevicePanelText(state, device, GetMessageText(reason)));
    texts.push_back(DevicePanelText(state, device, "task MAIN, POU Counter, line 1234: " + std::string(200, 'w')));
  }
  form->SetFooterText(1, "ORVSIM [1]");
  form->SetFooterText(3, "ZEL SERVER [127.0.0.1:4500] ");
  TStatusPanels* panels = form->SbFooter->Panels();
  const auto expectApart = [&](const std::string& when) {
    const QRect bar = form->SbFooter->StatusBar()->rect();
    std::vector<std::pair<int, QRect>> shown;
    for (int i = 0; i < panels->Count(); ++i) {
      QLabel* label = panels->Items(i)->Label();
      if (!label || label->isHidden()) continue;
      const QRect at = label->geometry();
      EXPECT_TRUE(bar.contains(at)) << when << ": panel " << i << " leaves the bar";
      for (const auto& [other, there] : shown)
        EXPECT_FALSE(there.intersects(at)) << when << ": panel " << i << " over panel " << other;
      shown.emplace_back(i, at);
      EXPECT_LE(label->fontMetrics().horizontalAdvance(panels->Items(i)->ShownText()), label->contentsRect().width())
          << when << ": panel " << i << " draws past its edge";
    }
  };
  for (int width : {640, 1024, 1920}) {
    form->Window()->resize(width, 700);
    mainwindowtest::PumpAll();
    for (const AnsiString& text : texts) {
      SCOPED_TRACE(std::to_string(width) + " " + text);
      form->SetFooterText(2, "");
      mainwindowtest::PumpAll();
      form->SetFooterText(2, text);
      expectApart("at once");
      mainwindowtest::PumpAll();
      expectApart("laid out");
      // With room for it the state is whole; the bar's tip always holds it.
      if (width == 1920 && text.size() < 100) {
        EXPECT_EQ(panels->Items(2)->ShownText(), AnsiToQString(text));
      }
      EXPECT_EQ(form->SbFooter->Hint(), text);
    }
  }
  form->Hide();
}

}  // namespace
