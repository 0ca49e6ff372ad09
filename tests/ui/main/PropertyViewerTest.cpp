// The property panel's tabs and the property viewer: which item it shows
// after each message and phase, and the grid settings it keeps per item type
// in the environment profile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <map>

#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "core/MessageTexts.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "items/PropertyXItem.h"
#include "project/ItfProfile.h"
#include "sys/WinMessages.h"
#include "ui/framework/DynamicPViewEditor.h"
#include "ui/framework/PropInPlaceEditors.h"
#include "ui/framework/PropertyPanel.h"
#include "model/AppItemServices.h"
#include "ui/framework/PropertyGridSupport.h"
#include "ui/main/ModelItemsSupport.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/PropertyViewer.h"
#include "vcl/ComCtrls.h"

using namespace containertest;

namespace {

constexpr int kPvPageType = 99901;     // a property-page type of these tests
constexpr int kPvPlainType = 99902;    // registered without property pages
constexpr int kViewerProjectType = 10000;
constexpr int kPvFirst = 301, kPvHead = 310, kPvMember = 311, kPvLast = 320;

// A property item with a group and some rows; `heads` more group heads on request.
class TPageProps : public TPropertyXItem {
 public:
  TPageProps(const char* name, int type, int heads = 0) : TPropertyXItem(name, type, 0), heads_(heads) {
    ChangeTracking = false;
  }
  void BuildPropertyRows(IPropertyEditor*) override {
    AddIntProperty(kPvFirst, 0, 0, &a, 0, 0, "First");
    AddPropertyGroup(kPvHead, pfGroupHead, "Group");
    AddIntProperty(kPvMember, 0, 0, &b, pfGroupMember, 0, "Member");
    AddIntProperty(kPvLast, 0, 0, &c, 0, 0, "Last");
    for (int i = 0; i < heads_; ++i) AddPropertyGroup(400 + i, pfGroupHead | pfExpanded, "More");
  }
  std::int32_t a = 1, b = 2, c = 3;

 private:
  int heads_;
};

struct PropertyViewerFixture : TModelViewerTest {
  void SetUp() override {
    TModelViewerTest::SetUp();
    ItemTypes().Register(kPvPageType, PropertyViewerCaptionId, "TPageProps", 0x8, 0);
    ItemTypes().Register(kPvPlainType, PropertyViewerCaptionId, "TPlainProps", 0, 0);
    profile = Make(EnvironmentProfileTypeId, "Env");
    ASSERT_NE(profile, nullptr);
    LoadedItems().Add(profile->Id);
    viewer = new TPropertyViewer(host.get(), &LoadedItems());
    viewer->SetBounds(0, 0, 400, 300);
    viewer->Show();
  }
  void TearDown() override {
    host.reset();
    owned.clear();
    LoadedItems().RemoveType(EnvironmentProfileTypeId);
    LoadedItems().RemoveType(kViewerProjectType);
    SetDockFormHelpHook(nullptr);
    TModelViewerTest::TearDown();
  }
  TPageProps* MakeProps(const char* name, int type = kPvPageType, int heads = 0) {
    owned.push_back(std::make_unique<TPageProps>(name, type, heads));
    return owned.back().get();
  }
  TItfProfile* Profile() { return dynamic_cast<TItfProfile*>(profile); }
  void Send(UINT msg, WPARAM w, LPARAM l) { SendMessage(viewer->Handle(), msg, w, l); }
  TDynamicPViewEditor* Grid() { return viewer->ActiveEditor(); }
  AnsiString TabCaption() { return viewer->Panel()->PageControl()->ActivePage()->Caption(); }

  TCustomXItem* profile = nullptr;
  TPropertyViewer* viewer = nullptr;
  std::vector<std::unique_ptr<TPageProps>> owned;
};

// ---- the panel ----------------------------------------------------------------

TEST_F(PropertyViewerFixture, PanelTabs) {
  TPropertyPanel panel(host.get(), host.get());
  std::vector<std::pair<TDynamicPViewEditor*, int>> removed;
  EXPECT_EQ(panel.Clear(), 0);
  EXPECT_EQ(panel.GetActiveEditor(), nullptr);
  panel.SelectField(kPvFirst);  // nothing to select in
  EXPECT_FALSE(panel.IsPropertyPageItem(123456));

  TPageProps* a = MakeProps("A");
  TPageProps* b = MakeProps("B");
  EXPECT_EQ(panel.AddTab(kPvPageType, a->Id), 0);  // no editor maker: no tab
  EXPECT_FALSE(panel.HasTab(kPvPageType));

  panel.OnCreateEditor = [](TTabSheet* sheet, ItemId) { return new TDynamicPViewEditor(sheet); };
  panel.OnRemoveEditor = [&](TDynamicPViewEditor* e, int type) { removed.push_back({e, type}); };
  panel.AddTab(kPvPageType, a->Id);
  panel.AddTab(kPvPageType, a->Id);
  EXPECT_EQ(panel.Count(), 1);
  EXPECT_FALSE(panel.Entry(0).Sheet->Visible());
  EXPECT_EQ(panel.Entry(0).Sheet->Caption(), "Properties Panel [ A ]");
  EXPECT_EQ(panel.Show(b->Id), -1);  // its type has a tab, but for A
  EXPECT_EQ(panel.Show(123456), -1);
  EXPECT_EQ(panel.Show(a->Id), 0);
  EXPECT_TRUE(panel.Entry(0).Sheet->Visible());
  EXPECT_EQ(panel.GetActiveEditor()->Item(), a);
  EXPECT_TRUE(panel.IsPropertyPageItem(a->Id));

  panel.AddTab(kPvPageType, b->Id);
  panel.AddTab(kPvPageType, 123456);  // not loaded: the type's name alone
  EXPECT_EQ(panel.Entry(2).Sheet->Caption(), "Properties Panel");
  panel.SetCaption(kPvPageType, "first only");
  EXPECT_EQ(panel.Entry(0).Sheet->Caption(), "first only");
  EXPECT_EQ(panel.Entry(1).Sheet->Caption(), "Properties Panel [ B ]");

  TDynamicPViewEditor* first = panel.Entry(0).Editor;
  EXPECT_EQ(panel.Remove(kPvPageType, 0), 0);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].first, first);
  EXPECT_EQ(removed[0].second, kPvPageType);
  EXPECT_EQ(panel.Remove(kPvPlainType, 0), -1);
  EXPECT_EQ(panel.Clear(), 0);
  EXPECT_EQ(panel.Count(), 0);
  EXPECT_EQ(removed.size(), 3u);
}

// ---- the viewer -----------------------------------------------------------------

TEST_F(PropertyViewerFixture, SettingsOfATypeCarryOverToItsNextItem) {
  TPageProps* a = MakeProps("A");
  TPageProps* b = MakeProps("B");
  EXPECT_EQ(viewer->Caption(), "Properties Panel");
  Send(WM_SHOW_ITEM, 0, a->Id);
  ASSERT_TRUE(viewer->IsShowingItem(a->Id));
  EXPECT_EQ(TabCaption(), "Properties Panel [ A ]");
  Grid()->SetNameColumnWidth(140);
  Grid()->SetFieldExpanded(kPvHead, true);
  Grid()->SelectFieldById(kPvLast);

  Send(WM_SHOW_ITEM, 0, b->Id);
  ASSERT_TRUE(viewer->IsShowingItem(b->Id));
  EXPECT_FALSE(viewer->IsShowingItem(a->Id));
  EXPECT_EQ(Profile()->GetPropertyWidth(kPvPageType), 140);
  EXPECT_EQ(Profile()->GetSelectedField(kPvPageType), kPvLast);
  EXPECT_EQ(Profile()->GetExpandedCount(kPvPageType), 1);
  EXPECT_EQ(Grid()->GetNameColumnWidth(), 140);
  EXPECT_EQ(Grid()->GetSelectedFieldId(), kPvLast);
  int index = 0;
  EXPECT_TRUE(Grid()->FindField(kPvHead, index)->FFlags & pfExpanded);
  EXPECT_EQ(viewer->Panel()->Count(), 1);

  // The same item again: rebuilt, with its settings.
  Grid()->SelectFieldById(kPvMember);
  Send(WM_SHOW_ITEM, 0, b->Id);
  EXPECT_EQ(Grid()->GetSelectedFieldId(), kPvMember);
  EXPECT_EQ(Grid()->GetNameColumnWidth(), 140);

  // A message for no loaded item changes nothing.
  Send(WM_SHOW_ITEM, 0, 123456);
  EXPECT_TRUE(viewer->IsShowingItem(b->Id));
}

TEST_F(PropertyViewerFixture, ATypeWithoutSettingsOpensAtTheDefaultWidth) {
  TPageProps* plain = MakeProps("P", kPvPlainType);
  Send(WM_SHOW_ITEM, 0, plain->Id);
  ASSERT_NE(Grid(), nullptr);
  EXPECT_EQ(Grid()->GetNameColumnWidth(), 250);
  EXPECT_EQ(Grid()->GetSelectedFieldId(), 0);
  // No property page: a tab with its caption, but no rows, and deletion keeps it.
  EXPECT_EQ(TabCaption(), "Properties Panel [ P ]");
  Send(WM_ITEM_DELETING, 0, plain->Id);
  EXPECT_EQ(viewer->Panel()->Count(), 1);
}

TEST_F(PropertyViewerFixture, AtMostFiftyOpenGroupsAreKept) {
  TPageProps* many = MakeProps("Many", kPvPageType, 60);
  Send(WM_SHOW_ITEM, 0, many->Id);
  int ids[64];
  EXPECT_EQ(Grid()->GetExpandedFieldIds(ids, 64), 60);
  Send(WM_ITEM_DELETING, 0, many->Id);
  EXPECT_EQ(viewer->Panel()->Count(), 0);
  EXPECT_EQ(Profile()->GetExpandedCount(kPvPageType), MaxExpandedFields);
  EXPECT_EQ(Profile()->GetExpandedFields(kPvPageType)[49], 400 + 49);
}

TEST_F(PropertyViewerFixture, RenamesRetitleOnlyTheShownItem) {
  TPageProps* a = MakeProps("A");
  TPageProps* other = MakeProps("Other");
  Send(WM_SHOW_ITEM, 0, a->Id);
  other->Name = "Renamed other";
  Send(WM_ITEM_RENAMED, 0, other->Id);
  EXPECT_EQ(TabCaption(), "Properties Panel [ A ]");
  a->Name = "A2";
  Send(WM_ITEM_RENAMED, 0, a->Id);
  EXPECT_EQ(TabCaption(), "Properties Panel [ A2 ]");
}

// An item deleted with the ones below it (a device's run information with its
// modules'): a tab that shows one of those goes too, before its grid could
// read the freed item at the next notice or paint.
TEST_F(PropertyViewerFixture, DeletingAnItemTakesTheTabsOfTheItemsBelowIt) {
  auto* parent = new TPageProps("Parent", kPvPlainType);
  auto* child = new TPageProps("Child", kPvPageType);
  parent->InsertChild(child);
  TPageProps* other = MakeProps("Other", kPvPlainType);
  Send(WM_SHOW_ITEM, 0, child->Id);
  ASSERT_TRUE(viewer->IsShowingItem(child->Id));
  const ItemId childId = child->Id;
  // As the main window passes on the notice a deletion sends first.
  Send(WM_ITEM_DELETING, 0, parent->Id);
  delete parent;
  EXPECT_EQ(viewer->Panel()->Count(), 0);
  EXPECT_FALSE(viewer->IsShowingItem(childId));
  Send(WM_ITEM_MODIFIED, 0, other->Id);
  QApplication::processEvents();
}

TEST_F(PropertyViewerFixture, AltPageKeysAskTheMainWindowToStepThroughTheHistory) {
  TPageProps* a = MakeProps("A");
  Send(WM_SHOW_ITEM, 0, a->Id);
  Grid()->SelectFieldById(kPvFirst);
  HostReceived();
  QWidget* edit = Grid()->TextEditor()->Edit();
  auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(edit, &e);
    return HostReceived();
  };
  EXPECT_TRUE(press(Qt::Key_PageUp, Qt::NoModifier).empty());
  const auto back = press(Qt::Key_PageUp, Qt::AltModifier);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].Msg, WM_PREVIOUS_PAGE);
  EXPECT_EQ(back[0].LParam, 0);
  const auto forth = press(Qt::Key_PageDown, Qt::AltModifier);
  ASSERT_EQ(forth.size(), 1u);
  EXPECT_EQ(forth[0].Msg, WM_NEXT_PAGE);
  EXPECT_EQ(Grid()->GetSelectedFieldId(), kPvFirst);
}

TEST_F(PropertyViewerFixture, PhasesShowTheProjectOrThePreferences) {
  TCustomXItem* project = Make(kViewerProjectType, "Pump");
  ASSERT_NE(project, nullptr);
  LoadedItems().Add(project->Id);
  Send(WM_PROJECT_STATE, 300, 0);
  EXPECT_EQ(viewer->Panel()->Entry(0).Item, project->Id);
  Send(WM_PROJECT_STATE, 600, 0);
  ASSERT_EQ(viewer->Panel()->Count(), 1);
  EXPECT_EQ(viewer->Panel()->Entry(0).Item, profile->Id);
  EXPECT_TRUE(viewer->IsShowingItem(profile->Id));
  Send(WM_PROJECT_STATE, 200, 0);
  EXPECT_EQ(viewer->Panel()->Count(), 0);
}

TEST_F(PropertyViewerFixture, HelpKeywords) {
  std::vector<AnsiString> opened;
  SetDockFormHelpHook([&](const AnsiString& key) { opened.push_back(key); });
  Send(WM_HELP, 0, 0);
  TPageProps* a = MakeProps("A");
  Send(WM_SHOW_ITEM, 0, a->Id);
  Send(WM_HELP, 0, 0);
  SetItemHelpKeywordHook([](int) { return AnsiString("own_topic"); });
  Send(WM_HELP, 0, 0);
  SetItemHelpKeywordHook(nullptr);
  EXPECT_EQ(opened, (std::vector<AnsiString>{"home", "TPageProps", "own_topic"}));
}

TEST_F(PropertyViewerFixture, SelectFieldAndRefresh) {
  TPageProps* a = MakeProps("A");
  viewer->SelectField(kPvFirst);  // nothing shown: nothing happens
  Send(WM_SHOW_ITEM, 0, a->Id);
  viewer->SelectField(kPvLast);
  EXPECT_EQ(Grid()->GetSelectedFieldId(), kPvLast);
  viewer->SelectField(999);
  EXPECT_EQ(Grid()->GetSelectedFieldId(), kPvLast);
  a->c = 42;
  viewer->RefreshEditor(false);
  EXPECT_EQ(Grid()->TextEditor()->Text(), "42");
  viewer->RefreshEditor(true);
  EXPECT_EQ(Grid()->FieldCount(), 4);
}

// The environment's default server as the user sees it in the panel: the
// drivers' rows, and a frame time-out typed into its row that resets the
// server's response time-out with a note in the info panel.
struct TReportRecorder : IAppItemServices {
  std::vector<AnsiString> Reports;
  void ReportText(const AnsiString& text, bool) override { Reports.push_back(text); }
};

TEST_F(PropertyViewerFixture, EnvironmentDriverRowsAndTheFrameTimeout) {
  TReportRecorder reports;
  SetAppItemServices(&reports);
  ASSERT_EQ(CreateEnvCommServers(profile), 0);
  auto* server = dynamic_cast<TCommServer*>(profile->FindDescendantOfType(974)->GetChild(0));
  ASSERT_NE(server, nullptr);
  TCustomXItem* udp = server->FindChildByName("UDP_DRIVER");
  TCustomXItem* tcp = server->FindChildByName("TCP-IP_DRIVER");
  ASSERT_TRUE(udp && tcp);
  Send(WM_SHOW_ITEM, 0, tcp->Id);
  EXPECT_EQ(Grid()->FieldCount(), 17);
  Send(WM_SHOW_ITEM, 0, udp->Id);
  EXPECT_EQ(Grid()->FieldCount(), 11);
  Grid()->SetFieldExpanded(31331, true);
  // The user goes to the row: its editor comes up there.
  viewer->SelectField(31333);
  gridtest::TypeAndEnter(Grid()->TextEditor(), "700");
  EXPECT_EQ(server->Record().timeout, 700 * 2 + 2000);
  EXPECT_NE(std::find(reports.Reports.begin(), reports.Reports.end(), GetMessageText(16296)), reports.Reports.end());
  SetAppItemServices(nullptr);
}

}  // namespace
