// The tree view's nodes by display order: the order kept with the nodes must
// be the one the widget shows after every change of shape.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QtTestSupport.h"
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

}  // namespace
