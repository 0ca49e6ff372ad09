// The data-type work page around its editor: its one close command and the
// validation messages it hands to the editor.
#include <gtest/gtest.h>

#include <memory>

#include "composition/ItemTypeRegistration.h"
#include "core/CommandQueue.h"
#include "editors/grid/DataTypeGrids.h"
#include "editors/source/DataTypeEditor.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "panels/work/DataTypePanel.h"
#include "ui/framework/FormContainerSupport.h"
#include "vars/DataType.h"
#include "vcl/ComCtrls.h"

using namespace containertest;

namespace {

// Records the ids of reported messages in the order they come, so a test can compare the whole
// list and notice an extra or a lacking report; the second argument is dropped. The fixture below
// installs it for each test, and the pages built there report into it.
class TDataTypePageServices : public IAppItemServices {
 public:
  std::vector<int> Reported;
  void ReportMessage(int id, int) override { Reported.push_back(id); }
};

class DataTypePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    RegisterItemTypes();
    host = std::make_unique<THostForm>(nullptr);
    pages = new TPageControl(host.get());
    pages->SetParent(host.get());
    SetAppItemServices(&services);
  }
  // The services go first: the global pointer refers to a member of this fixture and must not
  // outlive it.
  void TearDown() override {
    SetAppItemServices(nullptr);
    host.reset();
  }
  // The page control owns the sheet and the host owns the page control, so host.reset() frees both
  // and a test deletes neither.
  TTabSheet* Sheet() {
    auto* s = new TTabSheet(pages);
    s->SetPageControl(pages);
    return s;
  }
  // Needs RegisterItemTypes to have run, since the item is made by its type number. The
  // enumerators stand in a fixed order, "a" at index 0 and "b" at index 1, which the row check of
  // the message test relies on.
  std::unique_ptr<TDataType> NewType(const AnsiString& name) {
    std::unique_ptr<TDataType> t(dynamic_cast<TDataType*>(CreateXItem(10410, name, 0)));
    t->Def.dt_derivation = 2;
    t->Def.EnumItems = {{"a", "0", ""}, {"b", "1", ""}};
    return t;
  }
  TDataTypePageServices services;
  std::unique_ptr<THostForm> host;
  TPageControl* pages = nullptr;
};

TEST_F(DataTypePanelTest, ItsCloseCommandClosesOnlyItsOwnPage) {
  auto one = NewType("One"), two = NewType("Two");
  TPnDataTypeManager first(Sheet(), nullptr, one->Id, one->TypeId);
  TPnDataTypeManager second(Sheet(), nullptr, two->Id, two->TypeId);
  ASSERT_NE(second.Frame(), nullptr);
  EXPECT_EQ(second.Frame()->DataTypeItem, two.get());
  const int base = second.GetCommandBase(second.CommandQueue());
  // The page has one command, at offset 0 from its base; the next offset gives null.
  EXPECT_EQ(second.CreateCommand(base + 1, ""), nullptr);
  std::unique_ptr<ICommand> close(second.CreateCommand(base, ""));
  ASSERT_NE(dynamic_cast<TCmdMaDataTypeManagerClose*>(close.get()), nullptr);
  // Empties the host of what building the two pages posted, so the second Take sees just what
  // Execute caused.
  host->Take();
  EXPECT_EQ(close->Execute(), 0);
  std::vector<Posted> closes;
  for (const Posted& p : host->Take())
    if (p.Msg == WM_CLOSE_PANEL) closes.push_back(p);
  // Both pages are open, so the item id in LPARAM is what tells them apart: exactly one request,
  // carrying the id of "Two".
  EXPECT_EQ(closes, (std::vector<Posted>{{WM_CLOSE_PANEL, 2107, static_cast<LPARAM>(two->Id)}}));
}

TEST_F(DataTypePanelTest, AValidationMessageReachesTheEditor) {
  auto type = NewType("E");
  TPnDataTypeManager page(Sheet(), nullptr, type->Id, type->TypeId);
  ASSERT_NE(page.Frame(), nullptr);
  TEnumeratorEditor* grid = page.Frame()->EnumGrid;
  ASSERT_NE(grid, nullptr);
  // The type declares "b" and the message names "B": the row is found whatever the case, and it is
  // root row 1.
  page.GoToMessage(35255, "B", "");
  EXPECT_EQ(grid->tvlGrid->FocusedNode(), grid->tvlGrid->RootChild(1));
  EXPECT_TRUE(services.Reported.empty());
}

TEST_F(DataTypePanelTest, AnItemThatIsNoDataTypeLeavesAnEmptyEditor) {
  std::unique_ptr<TCustomXItem> pou(CreateXItem(11510, "Main", 0));
  TPnDataTypeManager page(Sheet(), nullptr, pou->Id, pou->TypeId);
  ASSERT_NE(page.Frame(), nullptr);
  EXPECT_EQ(page.Frame()->DataTypeItem, nullptr);
  // The wrong item type is reported once, while the page still gets its frame, with no item in it.
  EXPECT_EQ(services.Reported, (std::vector<int>{35131}));
  // No expectation follows: the test passes if a message to the empty editor simply returns.
  page.GoToMessage(35256, "x", "");
}

}  // namespace
