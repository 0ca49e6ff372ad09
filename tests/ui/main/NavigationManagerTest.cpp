#include "ui/main/NavigationManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/CommandClasses.h"
#include "core/AppCommandTable.h"
#include "DebugLogTestSupport.h"
#include "sys/PayloadTokens.h"
#include "sys/StringList.h"
#include "ui/framework/FormContainerSupport.h"

namespace {

using containertest::Posted;

class NavigationManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    ReleaseNavigationManager();
    host = std::make_unique<containertest::THostForm>(nullptr);
    nav = GetNavigationManager();
  }
  void TearDown() override {
    ReleaseNavigationManager();
    host.reset();
  }
  // The messages a followed link sent, in the order the main window saw them.
  std::vector<Posted> Sent() { return host->Take(); }
  // The place lent with the last WM_NAVIGATE_POSITION that arrived, or null.
  static const TPagePositionPayload* LentPlace(const std::vector<Posted>& sent) {
    for (const Posted& p : sent)
      if (p.Msg == WM_NAVIGATE_POSITION)
        return static_cast<TPagePositionPayload*>(
            payload_tokens::Borrow(TokenFromParam(p.LParam), pkPagePosition));
    return nullptr;
  }

  std::unique_ptr<containertest::THostForm> host;
  TNavigationManager* nav = nullptr;
};

TEST_F(NavigationManagerTest, HistoryEdgesAsOneTable) {
  struct Case {
    const char* what;
    std::vector<const char*> places;  // recorded one after another, each as item id 7's position
    int count;
    int current;
    bool back;
    bool forward;
  };
  const Case cases[] = {
      {"empty", {}, 0, -1, false, false},
      {"one link", {"1"}, 1, 0, false, false},
      {"A A kept once", {"1", "1"}, 1, 0, false, false},
      {"A B A kept three times", {"1", "2", "1"}, 3, 2, true, false},
  };
  for (const Case& c : cases) {
    nav->Clear();
    for (const char* place : c.places) nav->AddLink(0, 2105, 7, place);
    EXPECT_EQ(nav->Count(), c.count) << c.what;
    EXPECT_EQ(nav->Current(), c.current) << c.what;
    EXPECT_EQ(nav->CanGo(-1), c.back) << c.what;
    EXPECT_EQ(nav->CanGo(1), c.forward) << c.what;
    EXPECT_FALSE(nav->CanGo(0)) << c.what;
    EXPECT_FALSE(nav->CanGo(2)) << c.what;
    if (c.count <= 1) {
      nav->GoBack();
      nav->GoForward();
      EXPECT_TRUE(Sent().empty()) << c.what;
      EXPECT_EQ(nav->Current(), c.current) << c.what;
    }
  }
  // A cleared history is empty and follows nothing either.
  nav->Clear();
  EXPECT_EQ(nav->Count(), 0);
  EXPECT_FALSE(nav->Navigating());
}

TEST_F(NavigationManagerTest, FollowingALinkSendsThePlaceAndSwallowsTheNextRecord) {
  nav->AddLink(0, 2105, 11, "0,1");
  nav->AddLink(0, 2104, 12, "1,2");
  nav->AddLink(1, 1101, 13, "");
  Sent();
  nav->GoBack();
  EXPECT_EQ(nav->Current(), 1);
  // No page shows the item: the open request is posted, so the viewers get the
  // place before the page exists.
  const std::vector<Posted> sent = Sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], (Posted{WM_SHOW_PAGE, 2104, 12}));
  EXPECT_EQ(sent[1], (Posted{WM_SHOW_ITEM, 0, 12}));
  EXPECT_EQ(sent[2].Msg, WM_NAVIGATE_POSITION);
  EXPECT_EQ(sent[3], (Posted{WM_NAVIGATE_ITEM, 2104, 12}));
  const TPagePositionPayload* place = LentPlace(sent);
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(place->Key, 0);
  EXPECT_EQ(place->LinkKey, 2104);
  EXPECT_EQ(place->ItemId, 12);
  EXPECT_EQ(place->Text, "1,2");

  // The page's answer to the place is not recorded, whatever it says.
  nav->AddLink(0, 2104, 12, "9,9");
  EXPECT_EQ(nav->Count(), 3);
  EXPECT_FALSE(nav->Navigating());
  EXPECT_TRUE(nav->CanGo(1));
  nav->AddLink(0, 2105, 14, "3");
  EXPECT_EQ(nav->Count(), 4);
  EXPECT_EQ(nav->Current(), 3);
  EXPECT_EQ(nav->Link(3), "0,2105,14,3");

  // The place stays lent until the next link is followed, then only the new one.
  nav->GoBack();
  const std::vector<Posted> again = Sent();
  EXPECT_EQ(payload_tokens::Borrow(TokenFromParam(sent[2].LParam), pkPagePosition), nullptr);
  const TPagePositionPayload* next = LentPlace(again);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->ItemId, 13);
  EXPECT_EQ(next->Text, "");  // an empty position stays empty
  ReleaseNavigationManager();
  EXPECT_EQ(LentPlace(again), nullptr);
  nav = GetNavigationManager();
  EXPECT_EQ(nav->Count(), 0);
  EXPECT_EQ(nav->Current(), -1);
}

TEST_F(NavigationManagerTest, PositionsArriveAsNumbersCutTo255) {
  std::string longPosition;
  for (int i = 0; i < 100; ++i) longPosition += (i ? ",12" : "12");  // 299 characters
  struct Case {
    const char* what;
    std::string position;
    std::string arrives;
  };
  const Case cases[] = {
      {"leading zeros", "03,0004", "3,4"},
      {"signs", "-5,+6", "-5,6"},
      {"long", longPosition, longPosition.substr(0, 255)},
  };
  for (const Case& c : cases) {
    nav->Clear();
    nav->AddLink(0, 2105, 21, "0");
    nav->AddLink(0, 2105, 22, c.position);
    nav->AddLink(0, 2105, 23, "0");
    nav->GoBack();
    const TPagePositionPayload* place = LentPlace(Sent());
    ASSERT_NE(place, nullptr) << c.what;
    EXPECT_EQ(place->Text, c.arrives) << c.what;
  }
}

TEST_F(NavigationManagerTest, ALinkWithAFieldThatIsNoNumberSendsNothingAndIsLogged) {
  nav->AddLink(0, 2105, 31, "1");
  nav->AddLink(0, 2105, 32, "2");
  nav->GoBack();  // a good place first: it must stay lent
  std::vector<Posted> lastGood = Sent();
  nav->AddLink(0, 2105, 32, "2");  // the page's answer, swallowed
  const char* bad[] = {"1,x", "1,,2", "99999999999", " 4"};
  for (const char* position : bad) {
    nav->AddLink(0, 2105, 33, position);
    nav->AddLink(0, 2105, 34, "0");
    const int before = nav->Current();
    std::vector<AnsiString> logged = LoggedLines([&] { nav->GoBack(); });
    EXPECT_TRUE(Sent().empty()) << position;
    EXPECT_EQ(nav->Current(), before - 1) << position;  // the step itself stands
    EXPECT_FALSE(nav->Navigating()) << position;
    ASSERT_EQ(logged.size(), 1u) << position;
    EXPECT_NE(logged[0].find(",33," + std::string(position)), AnsiString::npos) << logged[0];
    // The place followed last stays lent and unchanged.
    const TPagePositionPayload* kept = LentPlace(lastGood);
    ASSERT_NE(kept, nullptr) << position;
    EXPECT_NE(kept->ItemId, 33);
    nav->GoForward();
    lastGood = Sent();
    nav->AddLink(0, 0, 0, "swallowed");
  }
}

TEST_F(NavigationManagerTest, NavigationCommandsStepThroughTheHistory) {
  auto run = [](const char* name) {
    std::unique_ptr<ICommand> command;
    if (std::string(name) == "MaBackwardNav")
      command = std::make_unique<TCmdMaBackwardNav>(FindAppCommandId(name), "");
    else
      command = std::make_unique<TCmdMaForwardNav>(FindAppCommandId(name), "");
    return command->Execute();
  };
  // Nothing to step through: both do nothing and succeed.
  EXPECT_EQ(0, run("MaBackwardNav"));
  EXPECT_EQ(0, run("MaForwardNav"));
  EXPECT_TRUE(Sent().empty());

  for (int item : {41, 42, 43}) nav->AddLink(0, 2105, item, "0");
  std::vector<int> opened;
  auto step = [&](const char* name) {
    EXPECT_EQ(0, run(name));
    const TPagePositionPayload* place = LentPlace(Sent());
    opened.push_back(place ? place->ItemId : 0);
    if (place) nav->AddLink(0, 2105, place->ItemId, "0");  // the page answers
  };
  step("MaBackwardNav");
  step("MaBackwardNav");
  step("MaBackwardNav");
  step("MaForwardNav");
  EXPECT_EQ(opened, (std::vector<int>{42, 41, 0, 42}));
}

}  // namespace
