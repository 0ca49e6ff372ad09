// The tree view's nodes by display order: the order kept with the nodes must
// be the one the widget shows after every change of shape; and the selection,
// changed click by click, as the nodes, the list and the widget each tell it.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OnePictureSupport.h"
#include "QtTestSupport.h"
#include "vcl/Graphics.h"
#include "vcl/ImgList.h"
#include "vcl/TreeView.h"

namespace {

class TreeViewOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    orvtest::EnsureQtApplication();
    tree = std::make_unique<TCustomTreeView>(nullptr);
  }

  // The texts in the widget's own order, and what the nodes answer by index.
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    for (QTreeWidgetItemIterator it(view().TreeWidget()); *it; ++it) out.push_back((*it)->text(0).toStdString());
    return out;
  }
  std::vector<std::string> ByIndex() {
    std::vector<std::string> out;
    TTreeNodes* nodes = view().Items();
    for (int i = 0; i < nodes->Count(); ++i) {
      TTreeNode* n = nodes->Item(i);
      EXPECT_EQ(n->AbsoluteIndex(), i) << n->Text();
      // Each node's place among its siblings, and the sibling after it.
      const int at = n->Index();
      TTreeNode* next = n->GetNextSibling();
      if (n->Parent()) {
        EXPECT_EQ(n->Parent()->Item(at), n) << n->Text();
        EXPECT_EQ(next, n->Parent()->Item(at + 1)) << n->Text();
      } else {
        EXPECT_EQ(nodes->Root(at), n) << n->Text();
        EXPECT_EQ(next, nodes->Root(at + 1)) << n->Text();
      }
      out.push_back(n->Text());
    }
    EXPECT_EQ(nodes->Item(-1), nullptr);
    EXPECT_EQ(nodes->Item(nodes->Count()), nullptr);
    return out;
  }
  TTreeNode* Find(const std::string& text) {
    for (int i = 0; i < view().Items()->Count(); ++i)
      if (view().Items()->Item(i)->Text() == text) return view().Items()->Item(i);
    return nullptr;
  }

  std::unique_ptr<TCustomTreeView> tree;
  TCustomTreeView& view() { return *tree; }
};

TEST_F(TreeViewOrder, IndexesFollowEveryChangeOfShape) {
  TTreeNodes* nodes = view().Items();
  TTreeNode* a = nodes->AddChildObject(nullptr, "a", nullptr);
  TTreeNode* b = nodes->AddChildObject(nullptr, "b", nullptr);
  for (const char* t : {"a3", "a1", "a2"}) nodes->AddChildObject(a, t, nullptr);
  nodes->AddChildObject(b, "b1", nullptr);
  // Asked between adds, as a fill that looks nodes up while it adds them.
  EXPECT_EQ(ByIndex(), Shown());
  nodes->AddChildObject(Find("a1"), "a1x", nullptr);
  nodes->AddChildObject(nullptr, "c", nullptr);

  const struct {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> expected;
  } steps[] = {
      {"adds", [] {}, {"a", "a3", "a1", "a1x", "a2", "b", "b1", "c"}},
      {"sort", [&] { a->AlphaSort(); }, {"a", "a1", "a1x", "a2", "a3", "b", "b1", "c"}},
      {"move before", [&] { Find("c")->MoveTo(Find("a2"), TTreeNode::naInsert); },
       {"a", "a1", "a1x", "c", "a2", "a3", "b", "b1"}},
      {"move under", [&] { Find("a1")->MoveTo(b, TTreeNode::naAddChild); },
       {"a", "c", "a2", "a3", "b", "b1", "a1", "a1x"}},
      {"delete subtree", [&] { Find("a1")->Delete(); }, {"a", "c", "a2", "a3", "b", "b1"}},
      {"delete first root", [&] { a->Delete(); }, {"b", "b1"}},
      {"clear", [&] { nodes->Clear(); }, {}},
      {"refill", [&] { nodes->AddChildObject(nodes->AddChildObject(nullptr, "r", nullptr), "r1", nullptr); },
       {"r", "r1"}},
  };
  for (const auto& s : steps) {
    s.change();
    EXPECT_EQ(ByIndex(), s.expected) << s.what;
    EXPECT_EQ(Shown(), s.expected) << s.what;
  }
}

// Clicks that add one node show only that one anew on the widget; the list,
// each node's own answer and the widget's selection must still agree after
// every kind of change.
TEST_F(TreeViewOrder, EveryChangeOfSelectionReachesTheWidget) {
  TTreeNodes* nodes = view().Items();
  TTreeNode* a = nodes->AddChildObject(nullptr, "a", nullptr);
  TTreeNode* b = nodes->AddChildObject(nullptr, "b", nullptr);
  for (const char* t : {"a1", "a2", "a3", "a4"}) nodes->AddChildObject(a, t, nullptr);
  nodes->AddChildObject(b, "b1", nullptr);
  a->SetExpanded(true);
  b->SetExpanded(true);
  view().SetMultiSelect(true);
  view().MultiSelectStyle = msControlSelect | msShiftSelect | msSiblingOnly;

  const auto listed = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < view().SelectionCount(); ++i) out.push_back(view().Selections(i)->Text());
    return out;
  };
  const auto check = [&](const std::string& what, std::vector<std::string> expected) {
    EXPECT_EQ(listed(), expected) << what;
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> marked, shown;
    for (int i = 0; i < nodes->Count(); ++i)
      if (nodes->Item(i)->Selected()) marked.push_back(nodes->Item(i)->Text());
    for (QTreeWidgetItem* item : view().TreeWidget()->selectedItems()) shown.push_back(item->text(0).toStdString());
    std::sort(marked.begin(), marked.end());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(marked, expected) << what;
    EXPECT_EQ(shown, expected) << what;
    if (!expected.empty()) {
      ASSERT_NE(view().Selected(), nullptr) << what;
      EXPECT_EQ(view().TreeWidget()->currentItem(), view().Selected()->QtItem()) << what;
    }
  };

  const struct {
    const char* what;
    const char* node;
    TShiftState shift;
    std::vector<std::string> expected;
  } clicks[] = {
      {"a plain click", "a1", 0, {"a1"}},
      {"Ctrl adds", "a2", ssCtrl, {"a1", "a2"}},
      {"Ctrl adds again", "a4", ssCtrl, {"a1", "a2", "a4"}},
      {"Ctrl on a selected one takes it out", "a2", ssCtrl, {"a1", "a4"}},
      {"Ctrl on it again puts it back at the end", "a2", ssCtrl, {"a1", "a4", "a2"}},
      {"another parent's node replaces the siblings", "b1", ssCtrl, {"b1"}},
      {"a plain click replaces", "a1", 0, {"a1"}},
      {"Shift takes the rows between", "a3", ssShift, {"a1", "a2", "a3"}},
      {"Ctrl after Shift adds", "a4", ssCtrl, {"a1", "a2", "a3", "a4"}},
      {"a plain click on one of many keeps it alone", "a3", 0, {"a3"}},
  };
  for (const auto& c : clicks) {
    view().Select(Find(c.node), c.shift);
    check(c.what, c.expected);
  }

  view().Select(Find("a1"), 0);
  view().Select(Find("a2"), ssCtrl);
  view().Select(Find("a4"), ssCtrl);
  Find("a2")->Delete();
  check("a selected node deleted", {"a1", "a4"});
  // A move takes the widget's items out and back: the selection is shown again.
  Find("a4")->MoveTo(Find("a1"), TTreeNode::naInsert);
  check("a selected node moved", {"a1", "a4"});
  a->AlphaSort();
  check("the children sorted", {"a1", "a4"});
  view().Deselect(Find("a1"));
  check("a node deselected", {"a4"});
  view().Select(Find("a3"), ssCtrl);
  view().SetMultiSelect(false);
  check("a single selection again", {"a3"});
}

// The widget's rows lead back to their nodes, and a row that no node made
// leads to none.
TEST_F(TreeViewOrder, RowsOfTheWidgetLeadBackToTheirNodes) {
  TTreeNode* a = view().Items()->AddChildObject(nullptr, "a", nullptr);
  TTreeNode* b = view().Items()->AddChildObject(a, "b", nullptr);
  TTreeNode* c = view().Items()->AddChildObject(nullptr, "c", nullptr);
  QTreeWidget* w = view().TreeWidget();
  auto* stranger = new QTreeWidgetItem(w, QStringList{"not a node"});
  w->resize(200, 200);
  w->show();
  a->SetExpanded(true);
  for (TTreeNode* n : {a, b, c}) {
    const QRect row = w->visualItemRect(n->QtItem());
    ASSERT_FALSE(row.isEmpty()) << n->Text();
    EXPECT_EQ(view().GetNodeAt(row.center().x(), row.center().y()), n) << n->Text();
  }
  const QRect row = w->visualItemRect(stranger);
  EXPECT_EQ(view().GetNodeAt(row.center().x(), row.center().y()), nullptr);
  delete stranger;
}

// A node's icon is the list's picture at its index, none outside the list or
// without a list, whatever it showed before.
TEST_F(TreeViewOrder, IconFollowsTheImageIndexAndTheList) {
  TImageList images(nullptr);
  ASSERT_EQ(orvtest::AddOnePicture(images), 0);
  TTreeNode* node = view().Items()->AddChildObject(nullptr, "n", nullptr);
  auto shows = [&] { return !node->QtItem()->icon(0).isNull(); };
  EXPECT_FALSE(shows());
  struct Step {
    const char* what;
    std::function<void()> act;
    bool icon;
  };
  const Step steps[] = {
      {"an index without a list", [&] { node->SetImageIndex(0); }, false},
      {"the list given", [&] { view().SetImages(&images); }, true},
      {"an index outside the list", [&] { node->SetImageIndex(5); }, false},
      {"an index inside it again", [&] { node->SetImageIndex(0); }, true},
      {"the list taken away", [&] { view().SetImages(nullptr); }, false},
      {"a node added under a list", [&] {
         view().SetImages(&images);
         node = view().Items()->AddChildObject(nullptr, "m", nullptr);
         node->SetImageIndex(0);
       }, true},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(shows(), step.icon) << step.what;
  }
  view().SetImages(nullptr);
}

}  // namespace
