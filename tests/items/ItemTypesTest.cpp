#include "items/ItemTypes.h"

#include <gtest/gtest.h>

namespace {

class ItemTypesTest : public ::testing::Test {
 protected:
  void SetUp() override { ReleaseItemTypes(); }
  void TearDown() override {
    SetItemTypeHelpRegistrar(nullptr);
    ReleaseItemTypes();
  }
};

}  // namespace

TEST_F(ItemTypesTest, RegistrationOrdinalsAndDuplicates) {
  TItemTypes& t = ItemTypes();
  EXPECT_EQ(t.Register(10000, 1, "TProject", 2603, 4), 0);
  EXPECT_EQ(t.Register(10100, 2, "TConfigurationItem", 0x120, 5), 0);
  EXPECT_EQ(t.Register(10000, 3, "TOther", 0, 9), 15455);
  EXPECT_EQ(t.Register(10200, 4, "TThird", 0, 0), 0);
  EXPECT_EQ(t.GetOrdinal(10000), 0);
  EXPECT_EQ(t.GetOrdinal(10200), 2);  // the rejected call used no ordinal
  EXPECT_EQ(t.GetOrdinal(1), -1);
  EXPECT_EQ(t.GetClassName(10000), "TProject");
  EXPECT_EQ(t.GetImageIndex(10000), 4);
  EXPECT_EQ(t.GetImageIndex(1), -1);
  EXPECT_EQ(t.GetPropertyWidth(10000), 150);
  EXPECT_EQ(t.GetPropertyWidth(1), 0);
  t.SetPropertyWidth(10000, 220);
  t.SetPropertyWidth(1, 220);
  EXPECT_EQ(t.GetPropertyWidth(10000), 220);
  t.SetImageIndex(10100, 12);
  EXPECT_EQ(t.GetImageIndex(10100), 12);

  // 2603 sets bits 0, 1, 3, 5, 9 and 11.
  EXPECT_TRUE(t.HasFlag0(10000));
  EXPECT_TRUE(t.IsMainRootType(10000));
  EXPECT_TRUE(t.HasFlag3(10000));
  EXPECT_TRUE(t.HasFlag5(10000));
  EXPECT_FALSE(t.HasFlag6(10000));
  EXPECT_TRUE(t.HasFlag9(10000));
  EXPECT_TRUE(t.HasSortedChildren(10100));
  EXPECT_FALSE(t.HasFlag0(1));
  EXPECT_EQ(t.GetFlags(1), 0u);
  EXPECT_EQ(t.GetDisplayName(1), "");
  EXPECT_EQ(t.GetClassName(1), "");

  int index = -1;
  EXPECT_EQ(t.NextTypeId(index), 0);
  EXPECT_EQ(index, -1);
  index = TItemTypes::FirstIndex();
  std::vector<int> order;
  while (int id = t.NextTypeId(index)) order.push_back(id);
  EXPECT_EQ(order, (std::vector<int>{10000, 10100, 10200}));
  EXPECT_EQ(index, 3);
  EXPECT_EQ(t.NextTypeId(index), 0);
  EXPECT_EQ(index, 3);

  ReleaseItemTypes();
  index = 0;
  EXPECT_EQ(ItemTypes().NextTypeId(index), 0);
  EXPECT_EQ(ItemTypes().GetClassName(10000), "");
}

TEST_F(ItemTypesTest, ClassNamesAndResolver) {
  TItemTypes& t = ItemTypes();
  t.Register(1, 0, "TShared", 0, 0);
  t.Register(2, 0, "TShared", 0, 0);
  EXPECT_EQ(t.TypeIdOfClassName("TShared"), 2);  // the later registration wins the name
  EXPECT_EQ(t.GetClassName(1), "TShared");
  EXPECT_EQ(t.TypeIdOfClassName("tshared"), 0);
  t.OnUnknownClassName = [](const AnsiString& name) {
    return name == "TConfiguration" ? 10000 : name == "TPLCResource" ? 10100 : 0;
  };
  EXPECT_EQ(t.TypeIdOfClassName("TConfiguration"), 10000);
  EXPECT_EQ(t.TypeIdOfClassName("TPLCResource"), 10100);
  EXPECT_EQ(t.TypeIdOfClassName("TNothing"), 0);
}

TEST_F(ItemTypesTest, ContainmentRules) {
  TItemTypes& t = ItemTypes();
  EXPECT_EQ(t.AllowChildType(1, 2, 1), 15455);
  t.Register(1, 0, "TParent", 0, 0);
  EXPECT_EQ(t.AllowChildType(1, 2, 1), 15455);  // child not registered yet
  t.Register(2, 0, "TChild", 0x20, 0);
  t.Register(3, 0, "TOther", 0, 0);
  int kind = 77;
  EXPECT_FALSE(t.IsChildType(1, 2, kind));  // the refused rule is not revived
  EXPECT_EQ(kind, 77);
  EXPECT_FALSE(t.HasChildTypes(1));
  EXPECT_EQ(t.AllowChildType(1, 2, 2), 0);
  EXPECT_EQ(t.AllowChildType(1, 2, 1), 0);
  EXPECT_EQ(t.AllowChildType(1, 3, 0), 0);
  EXPECT_TRUE(t.IsChildType(1, 2, kind));
  EXPECT_EQ(kind, 2);  // the first rule answers
  EXPECT_TRUE(t.IsChildType(1, 3, kind));
  EXPECT_EQ(kind, 0);
  EXPECT_FALSE(t.IsChildType(2, 1, kind));
  EXPECT_TRUE(t.HasChildTypes(1));
  EXPECT_TRUE(t.HasChildTypeWithFlag5(1));
  t.SetFlag5(2, false);  // seen through the rule at once
  EXPECT_FALSE(t.HasChildTypeWithFlag5(1));
  t.SetFlag5(3, true);
  EXPECT_TRUE(t.HasChildTypeWithFlag5(1));
  EXPECT_TRUE(t.HasFlag5(3));
}

TEST_F(ItemTypesTest, HelpTopicsOnlyWhileTheHelpServiceExists) {
  std::vector<AnsiString> topics;
  ItemTypes().Register(1, 0, "TBefore", 0x800, 0);
  SetItemTypeHelpRegistrar([&](const AnsiString& key) { topics.push_back(key); });
  ItemTypes().Register(2, 0, "TWithHelp", 0x800, 0);
  ItemTypes().Register(3, 0, "TNoHelp", 0, 0);
  EXPECT_EQ(topics, std::vector<AnsiString>{"TWithHelp"});
}
