/*
 * Checks the containers under the variable catalogue: the shared instance, its list of item
 * structures and the list of variable entries. Names and paths are matched without regard to case.
 * Lookups have to stay right after a deletion or an in-place path change.
 */
#include "comm/device/GetVarsInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(VarsCatalogueLists, SingletonAndContainerLookups) {
  TGetVarsInfo* first = GetVarsInfo();
  EXPECT_EQ(GetVarsInfo(), first);
  first->Items.AddItem("Res1");
  // Freeing drops the content as well as the instance: the next GetVarsInfo() starts with no
  // items.
  FreeGetVarsInfo();
  EXPECT_EQ(GetVarsInfo()->Items.Count(), 0);

  TItemsStructVarsList items;
  items.AddItem("Res1");
  ItemStructVars* prog = items.AddItem("Prog1");
  EXPECT_EQ(items.FindItem("res1"), items.Get(0));
  EXPECT_EQ(items.FindItem("RES2"), nullptr);
  items.DeleteItem(0);
  // Later items move up one place, and pointers to them stay valid.
  EXPECT_EQ(items.Get(0), prog);
  FreeGetVarsInfo();
}

TEST(VarsCatalogueLists, PathsAndAddressesAreFoundAsAScanWould) {
  TVarsSpecInfoList list;
  VarSpec a;
  a.path = "RES1.MOTOR.SPEED";
  a.direct_address = "%MW10";
  VarSpec b = a;
  b.address = 2;
  VarSpec* first = list.AddCopy(a);
  list.AddCopy(b);
  // Two entries of one path: the first in list order.
  EXPECT_EQ(list.FindSpec("res1.motor.speed"), first);
  EXPECT_EQ(list.IndexOfDirectAddress("%mw10"), 0);
  // A mere prefix of a stored path is no match.
  EXPECT_EQ(list.FindSpec("RES1.MOTOR"), nullptr);
  list.Delete(0);
  EXPECT_EQ(list.FindSpec("RES1.MOTOR.SPEED")->address, 2u);
  // A path changed in place is found again once the list is told.
  list.Get(0)->path = "RES1.OTHER";
  list.Reindex();
  EXPECT_NE(list.FindSpec("res1.other"), nullptr);
  EXPECT_EQ(list.FindSpec("RES1.MOTOR.SPEED"), nullptr);

  VarSpec reset;
  reset.size = 9;
  reset.pos_array = 4;
  reset.path = "x";
  reset.Reset();
  EXPECT_EQ(reset.pos_array, -1);
  EXPECT_EQ(reset.size, 0u);
  EXPECT_TRUE(reset.path.empty());
}

}  // namespace
