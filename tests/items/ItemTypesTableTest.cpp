#include "items/ItemTypes.h"

#include "core/MessageTexts.h"

#include <gtest/gtest.h>

// Every flag test against its bit: a type carrying only that bit answers true
// for its own test and false for all others; an unregistered type answers false.
TEST(ItemTypesTable, EachFlagTestReadsItsOwnBit) {
  ReleaseItemTypes();
  using Test = bool (TItemTypes::*)(int) const;
  const struct {
    int bit;
    Test test;
  } tests[] = {
      {0, &TItemTypes::HasFlag0}, {1, &TItemTypes::HasFlag1},  {3, &TItemTypes::HasFlag3},
      {5, &TItemTypes::HasFlag5}, {6, &TItemTypes::HasFlag6},  {7, &TItemTypes::HasFlag7},
      {8, &TItemTypes::HasSortedChildren}, {9, &TItemTypes::HasFlag9}, {10, &TItemTypes::HasFlag10},
  };
  TItemTypes& t = ItemTypes();
  for (const auto& carrier : tests) ASSERT_EQ(t.Register(100 + carrier.bit, 0, "T", 1u << carrier.bit, 0), 0);
  for (const auto& carrier : tests) {
    for (const auto& probe : tests) {
      SCOPED_TRACE(testing::Message() << "type bit " << carrier.bit << ", test bit " << probe.bit);
      EXPECT_EQ((t.*probe.test)(100 + carrier.bit), carrier.bit == probe.bit);
      EXPECT_FALSE((t.*probe.test)(99));
    }
    EXPECT_EQ(t.GetFlags(100 + carrier.bit), 1u << carrier.bit);
    EXPECT_EQ(t.GetOrdinal(100 + carrier.bit), static_cast<int>(&carrier - tests));
  }
  // The later registration owns the shared class name.
  EXPECT_EQ(t.TypeIdOfClassName("T"), 110);
  ReleaseItemTypes();
}

// Display names are read at each request, so they follow the language.
TEST(ItemTypesTable, DisplayNamesFollowTheLanguage) {
  ReleaseItemTypes();
  ItemTypes().Register(11100, 31527, "TPOULib", 0, 0);
  SetMessageLanguage(1);
  EXPECT_EQ(ItemTypes().GetDisplayName(11100), "LIBRARY");
  SetMessageLanguage(0);
  EXPECT_EQ(ItemTypes().GetDisplayName(11100), "BIBLIOTECA");
  EXPECT_EQ(ItemTypes().GetDisplayName(1), "");
  ReleaseItemTypes();
}
