/*
 * Checks that a data view keeps its lists of watched variables when it is saved to XML and loaded
 * back, both alone and inside a resource. Views and their variables are stored as numbered
 * elements with counts, under mask bit 0x20. The tests compare what was loaded with what was
 * added, and also load a text in which some entries are missing.
 */
#include "code_items/CodeItemsTestSupport.h"

#include "core/AppSupport.h"

using namespace citest;

namespace {

class DataViewTest : public CodeItemsTest {};

TEST_F(DataViewTest, NewItemStoresAnEmptyCount) {
  TDataView v("DV", kDataViewType, 3);
  const std::string xml = Saved(&v, 0x20);
  // The element closes right after the count, so an item without views writes no child elements.
  EXPECT_TRUE(Has(xml, "count=\"0\"/>"));
  EXPECT_FALSE(Has(Saved(&v, 0x10), "count"));
  TDataView back("DV", kDataViewType, 3);
  EXPECT_EQ(LoadInto(&back, xml, 0x20), 0);
  EXPECT_TRUE(back.Views.empty());
}

TEST_F(DataViewTest, ViewsRoundTripAndGapsAreReported) {
  TDataView v("DV", kDataViewType, 3);
  TVarWatchList* view = v.AddView();
  // Ids are given out from 1, so "b" gets 2, the id checked after loading.
  v.AddViewVar(view)->Name = "a";
  v.AddViewVar(view)->Name = "b";
  v.AddView();
  TDataView back("DV", kDataViewType, 3);
  ASSERT_EQ(LoadInto(&back, Saved(&v, 0x20), 0x20), 0);
  ASSERT_EQ(back.Views.size(), 2u);
  ASSERT_EQ(back.Views[0]->Vars.size(), 2u);
  EXPECT_EQ(back.Views[0]->Vars[1]->Id, 2);
  EXPECT_EQ(back.Views[0]->Vars[1]->Name, "b");

  // A count that says more views than the file holds is said; the views it
  // holds are read, a gap among their entries an entry without a name.
  std::vector<AnsiString> said;
  // The hook writes into a local vector, so it is removed below before `said` goes out of scope.
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { said.push_back(text); });
  TDataView gap("DV", kDataViewType, 3);
  EXPECT_EQ(LoadInto(&gap,
                     "<TDataView name=\"DV\" type=\"10800\" id=\"0\" count=\"2\"><VIEW_TAG_0 count=\"3\">"
                     "<VAR_TAG_0 id=\"5\" v_name=\"x\"/><VAR_TAG_2 id=\"9\" v_name=\"z\"/></VIEW_TAG_0></TDataView>",
                     0x20),
            0);
  SetInfoReportHook(nullptr);
  // The one message is for the view count, which says 2 where one view follows. The missing
  // VAR_TAG_1 adds no message of its own.
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("DV"), AnsiString::npos) << said[0];
  EXPECT_NE(said[0].find("count"), AnsiString::npos) << said[0];
  ASSERT_EQ(gap.Views.size(), 1u);
  ASSERT_EQ(gap.Views[0]->Vars.size(), 3u);
  EXPECT_EQ(gap.Views[0]->Vars[0]->Id, 5);
  EXPECT_EQ(gap.Views[0]->Vars[1]->Name, "");
  EXPECT_EQ(gap.Views[0]->Vars[1]->Id, 2);  // NewId after the first took 1
  EXPECT_EQ(gap.Views[0]->Vars[2]->Name, "z");
}

TEST_F(DataViewTest, NewIdSkipsTakenIds) {
  TVarWatchList view;
  // The ids are set by hand, not through NewId, so it must look at the list to get past 1, 2 and
  // 3.
  for (int id : {1, 2, 3}) view.Vars.push_back(std::make_unique<TDataViewVar>(TDataViewVar{id, ""}));
  EXPECT_EQ(view.NewId(), 4);
}

TEST_F(DataViewTest, ViewElementsAreNotTakenForChildItemsInAProject) {
  TIECResource* resource = NewProjectWithCurrentResource();
  TCustomXItem* view = GetAppSupport()->GetCurrentDataView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Parent, resource);
  auto* dv = dynamic_cast<TDataView*>(view);
  dv->AddViewVar(dv->AddView())->Name = "v";
  _xmlNode* holder = doc_.NewElement("H");
  // With false the children are saved too, so the data view travels inside its resource's element.
  ASSERT_EQ(resource->SaveToXml(holder, 0x30, false), 0);
  TIECResource back("R", kIECResourceType, 3);
  ASSERT_EQ(back.LoadFromXml(holder->children, 0x30), 0);
  auto* loaded = dynamic_cast<TDataView*>(back.FindChildOfType(kDataViewType));
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->Views.size(), 1u);
  EXPECT_EQ(loaded->Views[0]->Vars[0]->Name, "v");
  // The elements of the views are the data view's own content and must not turn into child items.
  EXPECT_EQ(loaded->GetChildCount(), 0);
}

}  // namespace
