// The work-panel table's look-ups, and the model's panel look-up answering
// from it once installed.
#include <gtest/gtest.h>

#include "model/AppItemServices.h"
#include "panels/work/PanelTables.h"

namespace {

// Checks the free look-up functions row by row, then the same answer through AppItemServices,
// which reaches the table by a hook that has to be installed first. A type, panel or name without
// a row gives 0, an empty string or a null definition.
TEST(PanelTables, LookUpsAnswerFromTheWorkPanelRows) {
  struct TypeCase {
    int type, panel;
  };
  for (TypeCase k : {TypeCase{11670, 2104}, {9900, 2106}, {10500, 2106}, {11620, 0}, {11660, 2105}, {12200, 2108}})
    EXPECT_EQ(WorkPanelIdForItemType(k.type), k.panel) << k.type;
  EXPECT_EQ(ActionNameForPanelId(2105), "MaSrcEditor");
  EXPECT_EQ(ActionNameForPanelId(1101), "");
  EXPECT_EQ(ActionNameForPanelId(0), "");
  EXPECT_EQ(PanelIdForActionName("MaMdbAsciiTerminal"), 2112);
  // Names match by exact case, so the lower-case spelling of a listed name finds nothing.
  EXPECT_EQ(PanelIdForActionName("mamdbasciiterminal"), 0);
  EXPECT_EQ(PanelIdForActionName("MaConsole"), 0);
  EXPECT_EQ(PanelIdForActionName(""), 0);
  ASSERT_NE(FindPanelDef(1105), nullptr);
  EXPECT_STREQ(FindPanelDef(1105)->ActionSet, "MaLogPanel");
  EXPECT_EQ(FindPanelDef(0), nullptr);
}

TEST(PanelTables, ModelLookUpUsesTheTableOnceInstalled) {
  // The hook is shared by every AppItemServices object, so it is cleared before the first look-up
  // and again at the end.
  SetWorkPanelLookup(nullptr);
  EXPECT_EQ(AppItemServices().WorkPanelIdForItemType(11660), 0);
  InstallWorkPanelLookup();
  EXPECT_EQ(AppItemServices().WorkPanelIdForItemType(11660), 2105);
  EXPECT_EQ(AppItemServices().WorkPanelIdForItemType(11620), 0);
  SetWorkPanelLookup(nullptr);
}

}  // namespace
