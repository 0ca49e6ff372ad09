// Tab controls: a tab chosen by the user asks OnChanging (which may veto)
// and fires OnChange; tabs and the selection changed in code fire nothing.
#include <gtest/gtest.h>

#include <QTabBar>
#include <memory>
#include <vector>

#include "vcl/ComCtrls.h"
#include "vcl/QtTestSupport.h"

namespace {

TEST(TabControlTest, OnlyTheUsersChoiceFiresAndAVetoKeepsTheTab) {
  orvtest::EnsureQtApplication();
  std::unique_ptr<TTabControl> tabs(new TTabControl(nullptr));
  std::vector<std::string> events;
  bool allow = true;
  tabs->OnChanging = [&](TObject*, bool& a) {
    events.push_back("changing " + std::to_string(tabs->TabIndex()));
    a = allow;
  };
  tabs->OnChange = [&](TObject*) { events.push_back("change " + std::to_string(tabs->TabIndex())); };

  for (const char* caption : {"A", "B", "C"}) tabs->Tabs()->Add(caption);
  tabs->SetTabIndex(2);
  tabs->Tabs()->Delete(0);
  tabs->Tabs()->SetStrings(0, "B2");
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(tabs->TabIndex(), 1);
  EXPECT_EQ(tabs->Tabs()->Strings(0), "B2");

  tabs->TabBar()->setCurrentIndex(0);
  EXPECT_EQ(events, (std::vector<std::string>{"changing 1", "change 0"}));
  events.clear();
  allow = false;
  tabs->TabBar()->setCurrentIndex(1);
  EXPECT_EQ(events, (std::vector<std::string>{"changing 0"}));
  EXPECT_EQ(tabs->TabIndex(), 0);
  EXPECT_EQ(tabs->TabBar()->currentIndex(), 0);

  // A handler that adds a tab while the change is under way.
  allow = true;
  tabs->OnChange = [&](TObject*) { tabs->Tabs()->Add("new"); };
  tabs->TabBar()->setCurrentIndex(1);
  EXPECT_EQ(tabs->Tabs()->Count(), 3);
  EXPECT_EQ(tabs->TabIndex(), 1);
}

}  // namespace
