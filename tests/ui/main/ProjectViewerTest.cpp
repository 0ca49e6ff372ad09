// The project viewer with the project model's items: the tree page's life,
// tab captions by phase, the popup, "Add item" and double clicks.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTreeWidget>
#include <memory>

#include "composition/ItemFactory.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "project/Project.h"
#include "sys/UiServices.h"
#include "ui/framework/FormContainerSupport.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/ModelItemsSupport.h"
#include "ui/main/PnProjectView.h"
#include "ui/main/ProjectViewer.h"
#include "vcl/Menus.h"

using namespace containertest;

namespace {

// The project type, as src/project/Project.h gives it.
constexpr int kProfileType = 100100;

class ProjectViewer : public TModelViewerTest {
 protected:
  void SetUp() override {
    TModelViewerTest::SetUp();
    queue = GetAppActionRegistry()->RegisterGroup(AppCommandTable);
    GetCommandQueue()->Queue = queue;
    viewer = new TProjectViewer(host.get());
    project = Make(kProjectType, "Pump1");
    profile = Make(kProfileType, "Env");
    ASSERT_NE(project, nullptr);
    ASSERT_NE(profile, nullptr);
    LoadedItems().Add(project->Id);
    LoadedItems().Add(profile->Id);
    // A shown type whose items accept a shown child type from "Add item".
    const TItemTypes& types = ItemTypes();
    int outer = TItemTypes::FirstIndex();
    for (int p = types.NextTypeId(outer); p != 0 && !childType; p = types.NextTypeId(outer)) {
      if (!types.HasFlag5(p) || !CreateProbe(p)) continue;
      int inner = TItemTypes::FirstIndex();
      for (int c = types.NextTypeId(inner); c != 0; c = types.NextTypeId(inner)) {
        int kind = 0;
        if (types.IsChildType(p, c, kind) && (kind & 2) && types.HasFlag5(c) && CreateProbe(c)) {
          parentType = p;
          childType = c;
          break;
        }
      }
    }
  }
  void TearDown() override {
    host.reset();
    GetCommandQueue()->Queue = nullptr;
    GetAppActionRegistry()->UnregisterGroup(queue);
    LoadedItems().RemoveType(kProjectType);
    LoadedItems().RemoveType(kProfileType);
    TModelViewerTest::TearDown();
  }
  bool CreateProbe(int type) {
    std::unique_ptr<TCustomXItem> probe(CreateItemByType(type, "probe", 0));
    return probe != nullptr;
  }
  void Send(UINT msg, WPARAM w, LPARAM l = 0) { SendMessage(viewer->Handle(), msg, w, l); }
  AnsiString TabCaption() { return viewer->PageControl()->Pages(0)->Caption(); }
  void Settle() {
    if (viewer->Tree()) viewer->Tree()->FillTimerTick();
    HostReceived();
  }
  std::vector<AnsiString> PopupCaptions() {
    viewer->PopupMenuPopup(nullptr);
    std::vector<AnsiString> out;
    for (int i = 0; i < viewer->PopupMenu()->Items()->Count(); ++i)
      out.push_back(viewer->PopupMenu()->Items()->Items(i)->Caption());
    return out;
  }

  TCommandQueue* queue = nullptr;
  TProjectViewer* viewer = nullptr;
  TCustomXItem* project = nullptr;
  TCustomXItem* profile = nullptr;
  int parentType = 0;
  int childType = 0;
};

TEST_F(ProjectViewer, TreePageLivesFromStartUpToClosingAndTitlesByPhase) {
  Send(WM_PROJECT_TREE_REFRESH, 0, 0);
  Send(WM_ITEM_ADDED, 0, project->Id);
  EXPECT_EQ(viewer->GetSelectedIds(), nullptr);
  EXPECT_EQ(viewer->GetSelectedTypeId(), 0);
  EXPECT_EQ(viewer->PageCount(), 0);

  Send(WM_PROJECT_STATE, 100);
  ASSERT_NE(viewer->Tree(), nullptr);
  EXPECT_EQ(TabCaption(), "Project Hierarchy");
  EXPECT_EQ(viewer->PageControl()->TabPosition(), tpTop);
  EXPECT_EQ(viewer->TreeView->FindCommand("MaCopy"), 0);
  EXPECT_EQ(viewer->Tree()->Parent(), viewer->PageControl()->Pages(0));
  EXPECT_EQ(viewer->Tree()->Align(), alClient);

  GetProjectFileManager()->ProjectFileName = "C:\\work\\plant\\Pump1.lsp";
  Send(WM_PROJECT_STATE, 300);
  EXPECT_EQ(TabCaption(), "[ Pump1 ]");
  Settle();
  EXPECT_EQ(viewer->GetSelectedItemIndex(), project->Id);

  Send(WM_PROJECT_STATE, 600);
  EXPECT_EQ(TabCaption(), "Project Hierarchy");
  Settle();
  EXPECT_EQ(viewer->GetSelectedItemIndex(), profile->Id);
  GetProjectFileManager()->ProjectFileName.clear();

  Send(WM_PROJECT_STATE, 200);
  EXPECT_EQ(viewer->PageCount(), 0);
  EXPECT_EQ(viewer->TreeView, nullptr);
  Send(WM_PREVIOUS_PAGE, 0, 0);
  Send(WM_ITEM_DELETING, 0, project->Id);
  EXPECT_EQ(viewer->GetSelectedIds(), nullptr);
}

TEST_F(ProjectViewer, PopupOffersAddItemThenTheItemCommands) {
  ASSERT_NE(childType, 0);
  TCustomXItem* parent = Make(parentType, "Parent", project);
  Send(WM_PROJECT_STATE, 100);
  Send(WM_PROJECT_TREE_REFRESH, 0, parent->Id);
  Settle();
  ASSERT_EQ(viewer->GetSelectedItemIndex(), parent->Id);
  const std::vector<AnsiString> captions = PopupCaptions();
  ASSERT_EQ(captions.size(), 22u);
  EXPECT_EQ(captions[0], GetMessageText(31782));
  // Opening again rebuilds rather than adds.
  EXPECT_EQ(PopupCaptions().size(), 22u);
  TMenuItem* addItem = viewer->PopupMenu()->Items()->Items(0);
  ASSERT_GT(addItem->Count(), 0);
  TMenuItem* entry = nullptr;
  for (int i = 0; i < addItem->Count(); ++i)
    if (addItem->Items(i)->Tag == childType) entry = addItem->Items(i);
  ASSERT_NE(entry, nullptr);
  entry->Click();
  EXPECT_EQ(HostReceived(), (std::vector<Posted>{{WM_ADD_ITEM, static_cast<WPARAM>(parent->Id), childType}}));
  // The main window makes the child; its notice selects it.
  TCustomXItem* child = Make(childType, "Child", parent);
  Send(WM_ITEM_ADDED, 0, child->Id);
  EXPECT_EQ(viewer->GetSelectedItemIndex(), child->Id);
  EXPECT_FALSE(viewer->SelectNewItem);

  // Without a selected item the click reports "Invalid item" and posts nothing.
  viewer->Tree()->SetSelected(nullptr);
  HostReceived();
  entry->Click();
  EXPECT_TRUE(HostReceived().empty());
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text, GetMessageText(15443));
}

TEST_F(ProjectViewer, TreeGesturesBecomeRequests) {
  Send(WM_PROJECT_STATE, 100);
  Send(WM_PROJECT_TREE_REFRESH, 0, 0);
  Settle();
  viewer->Tree()->SetSelected(nullptr);
  HostReceived();
  viewer->OnTreeDblClick(nullptr);
  EXPECT_TRUE(HostReceived().empty());
  Send(WM_SHOW_ITEM, 0, project->Id);
  EXPECT_EQ(viewer->GetSelectedItemIndex(), project->Id);
  HostReceived();
  viewer->OnTreeDblClick(nullptr);
  EXPECT_EQ(HostReceived(), (std::vector<Posted>{{WM_ITEM_OPEN_REQUEST, kProjectType, project->Id}}));

  Send(WM_ITEM_IMAGE_CHANGED, 9, project->Id);
  EXPECT_EQ(viewer->Tree()->FindNodeRecord(project->Id)->Node->ImageIndex(), 9);

  // A right click selects the node under the mouse and opens the page's popup.
  viewer->Tree()->Widget()->resize(200, 200);
  viewer->Tree()->Widget()->show();
  const QRect r = viewer->Tree()->TreeWidget()->visualItemRect(viewer->Tree()->FindNodeRecord(profile->Id)->Node->QtItem());
  viewer->Tree()->MouseDown(mbRight, 0, r.center().x(), r.center().y());
  EXPECT_EQ(viewer->GetSelectedItemIndex(), profile->Id);
  EXPECT_EQ(viewer->Tree()->PopupMenu, viewer->PopupMenu());
  EXPECT_GT(viewer->PopupMenu()->Items()->Count(), 0);
  viewer->PopupMenu()->Menu()->hide();

  AnsiString keyword;
  viewer->GetHelpKeyword(keyword);
  EXPECT_EQ(keyword, ItemTypes().GetClassName(kProfileType));
  SetItemHelpKeywordHook([](int) { return AnsiString("OwnTopic"); });
  viewer->GetHelpKeyword(keyword);
  EXPECT_EQ(keyword, "OwnTopic");
  SetItemHelpKeywordHook(nullptr);
}

}  // namespace
