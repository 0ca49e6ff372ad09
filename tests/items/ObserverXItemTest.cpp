/*
 * Exercises how an item's events reach the items registered to observe it. Tests register observer
 * ids under an event class, then trigger a delivery through a rename or a direct notify. Each
 * receiving hook appends to one shared log, whose size, order and event types the assertions read.
 * The fixture empties that log before each test, and a test that delivers more than once clears it
 * in between.
 */
#include "items/ObserverXItem.h"

#include "ItemTestSupport.h"

#include <stdexcept>

using namespace itest;

namespace {

struct Received {
  ItemId Observer;
  ItemId Sender;
  // Points at static type information, so an entry stays valid after the event itself is gone.
  const std::type_info* Type;
};

std::vector<Received> g_log;

class TObserved : public TObserverXItem {
 public:
  using TObserverXItem::TObserverXItem;
  void ResetDefaults(int) override {}
  void OnObserverEvent(ItemId sender, TObsEventData* event) override {
    // Logged before the throw below, so a failing hook still leaves its entry.
    g_log.push_back({Id, sender, &typeid(*event)});
    if (Throw) throw std::runtime_error("observer failed");
    if (OnEvent) OnEvent();
  }
  bool Throw = false;
  std::function<void()> OnEvent;
};

class TCustomEvent : public TObserverXItem::TObsEventData {};

class ObserverTest : public ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    g_log.clear();
  }
};

}  // namespace

TEST_F(ObserverTest, EmptyRegistryRenamesWithoutEvents) {
  TObserved item("A", kTypeLeaf, 3);
  EXPECT_TRUE(item.Rename("B"));
  EXPECT_FALSE(item.Rename(""));
  EXPECT_EQ(item.Name, "B");
  EXPECT_TRUE(g_log.empty());
}

TEST_F(ObserverTest, DeliveryOnceInUnsignedOrderToLiveObservables) {
  TObserved sender("S", kTypeLeaf, 3);
  TObserved low("Low", kTypeLeaf, 1);
  TObserved high("High", kTypeLeaf, 40);  // id class 40: top bit set
  auto* gone = new TObserved("Gone", kTypeLeaf, 3);
  const ItemId goneId = gone->Id;
  delete gone;
  TTestItem plain("Plain", kTypeLeaf, 3);  // not an observable item
  ASSERT_LT(high.Id, 0);

  // High is registered first and its id is negative as a signed number, so neither registration
  // order nor a signed comparison would put low first.
  sender.AddObserver<TObserverXItem::TOEItemNameChanged>(high.Id);
  sender.AddObserver<TObserverXItem::TOEItemNameChanged>(low.Id);
  sender.AddObserver<TObserverXItem::TOEAllObservableEvents>(low.Id);  // both keys: once
  sender.AddObserver<TObserverXItem::TOEItemNameChanged>(goneId);
  sender.AddObserver<TObserverXItem::TOEItemNameChanged>(plain.Id);

  ASSERT_TRUE(sender.Rename("S2"));
  ASSERT_EQ(g_log.size(), 2u);
  EXPECT_EQ(g_log[0].Observer, low.Id);
  EXPECT_EQ(g_log[1].Observer, high.Id);
  EXPECT_EQ(g_log[0].Sender, sender.Id);
  EXPECT_EQ(*g_log[0].Type, typeid(TObserverXItem::TOEItemNameChanged));

  // A refused rename sends nothing.
  g_log.clear();
  EXPECT_FALSE(sender.Rename(""));
  EXPECT_TRUE(g_log.empty());
}

TEST_F(ObserverTest, AllEventsKeyAndFailingHooks) {
  TObserved sender("S", kTypeLeaf, 3);
  TObserved first("First", kTypeLeaf, 3);
  TObserved second("Second", kTypeLeaf, 3);
  first.Throw = true;
  sender.AddObserver<TObserverXItem::TOEAllObservableEvents>(first.Id);
  sender.AddObserver<TObserverXItem::TOEAllObservableEvents>(second.Id);
  sender.AddObserver<TObserverXItem::TOEAllObservableEvents>(sender.Id);  // its own observer

  TCustomEvent event;  // a class with no entry of its own
  sender.NotifyObservers(&event);
  ASSERT_EQ(g_log.size(), 3u);
  // Second arrives last although the sender was registered after it, so the order does not follow
  // registration. Three entries also show that the exception from first did not stop the delivery.
  EXPECT_EQ(g_log[2].Observer, second.Id);
  EXPECT_EQ(*g_log[2].Type, typeid(TCustomEvent));
}

TEST_F(ObserverTest, DeliveryRunsOverACopy) {
  TObserved sender("S", kTypeLeaf, 3);
  TObserved a("A", kTypeLeaf, 3);
  auto* b = new TObserved("B", kTypeLeaf, 3);
  TObserved c("C", kTypeLeaf, 3);
  sender.AddObserver<TCustomEvent>(a.Id);
  sender.AddObserver<TCustomEvent>(b->Id);
  a.OnEvent = [&] {
    delete b;  // destroyed by an earlier hook of the same delivery: skipped
    b = nullptr;
    sender.AddObserver<TCustomEvent>(c.Id);  // not part of this delivery
  };
  TCustomEvent event;
  sender.NotifyObservers(&event);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0].Observer, a.Id);
  // If the hook stayed set, the next delivery would run it again and add c a second time.
  a.OnEvent = nullptr;
  g_log.clear();
  sender.NotifyObservers(&event);
  EXPECT_EQ(g_log.size(), 2u);  // a and c; b's id no longer resolves
  sender.RemoveObserver<TCustomEvent>(c.Id);
  g_log.clear();
  sender.NotifyObservers(&event);
  EXPECT_EQ(g_log.size(), 1u);
}
