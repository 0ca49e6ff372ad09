// The virtual string tree: lazy node records, structure and walks, sorting,
// in-place editing through the real editor widget, silent state changes and
// the private clipboard format.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeView>

#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "sys/UiServices.h"
#include "vcl/Forms.h"
#include "vcl/TreeClipboard.h"
#include "vcl/VirtualTrees.h"

namespace {

struct Rec {
  int Value;
  int Inits;
  char Text[16];
};

class VirtualTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvtest::EnsureQtApplication();
    SetUiServices(&ui);
    form = new TForm(nullptr);
    tree = new TVirtualStringTree(form);
    tree->SetParent(form);
    tree->SetBounds(0, 0, 400, 300);
    tree->NodeDataSize = sizeof(Rec);
    for (int i = 0; i < 2; ++i) tree->Header.Columns.Add()->Text = "C" + std::to_string(i);
    tree->Header.Columns.Items(0)->Options |= coEditable;
    tree->Options |= toEditable;
    tree->OnInitNode = [this](TVirtualStringTree* t, PVirtualNode, PVirtualNode n) {
      auto* r = static_cast<Rec*>(static_cast<void*>(n->Data.get()));
      const int inits = r->Inits;
      *r = Rec{};
      r->Inits = inits + 1;
      ++initCalls;
    };
    tree->OnGetText = [](TVirtualStringTree* t, PVirtualNode n, TColumnIndex c, AnsiString& text) {
      auto* r = static_cast<Rec*>(t->GetNodeData(n));
      text = c == 0 ? AnsiString(r->Text) : std::to_string(r->Value);
    };
    tree->OnNewText = [this](TVirtualStringTree* t, PVirtualNode n, TColumnIndex, const AnsiString& text) {
      events.push_back("new:" + text);
      std::snprintf(static_cast<Rec*>(t->GetNodeData(n))->Text, 16, "%s", text.c_str());
    };
    tree->OnEdited = [this](TVirtualStringTree*, PVirtualNode, TColumnIndex) { events.push_back("edited"); };
    tree->OnEditCancelled = [this](TVirtualStringTree*, PVirtualNode, TColumnIndex) { events.push_back("cancelled"); };
    form->Show();
  }
  void TearDown() override {
    form->Free();
    SetUiServices(nullptr);
  }
  Rec* R(PVirtualNode n) { return static_cast<Rec*>(tree->GetNodeData(n)); }
  PVirtualNode Add(PVirtualNode at, TVTNodeAttachMode mode, int value) {
    PVirtualNode n = tree->InsertNode(at, mode);
    R(n)->Value = value;
    return n;
  }
  std::vector<int> Order() {
    std::vector<int> v;
    for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n)) v.push_back(R(n)->Value);
    return v;
  }
  void Key(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::processEvents();
  }

  TScriptedUiServices ui;
  TForm* form = nullptr;
  TVirtualStringTree* tree = nullptr;
  int initCalls = 0;
  std::vector<std::string> events;
};

TEST_F(VirtualTreeTest, RecordsAreInitialisedOnceAndLazily) {
  tree->SetRootNodeCount(3);
  EXPECT_EQ(tree->RootNodeCount(), 3u);
  PVirtualNode first = tree->Root()->Children[0];
  // Written before the tree handed the node out: the first initialisation resets it.
  reinterpret_cast<Rec*>(first->Data.get())->Value = 99;
  EXPECT_FALSE(first->Initialized);
  EXPECT_EQ(R(first)->Value, 0);
  R(first)->Value = 5;
  tree->GetFirst();
  tree->SetFocusedNode(first);
  EXPECT_EQ(R(first)->Value, 5);  // never a second time
  EXPECT_EQ(R(first)->Inits, 1);
  tree->SetRootNodeCount(1);
  EXPECT_EQ(tree->RootNodeCount(), 1u);
  EXPECT_EQ(tree->GetFirst(), first);
}

// Nodes of a tree share blocks of memory: one freed and made again holds a
// zeroed record, and a record size changed after the first node still gets
// room of its own.
TEST_F(VirtualTreeTest, NodesMadeAgainStartZeroedWhateverTheRecordSize) {
  tree->SetRootNodeCount(200);
  for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n)) R(n)->Value = 7;
  tree->SetRootNodeCount(0);
  tree->SetRootNodeCount(200);
  // Read before the tree hands a node out, that is before its initialisation.
  int dirty = 0;
  for (PVirtualNode n : tree->Root()->Children) dirty += reinterpret_cast<Rec*>(n->Data.get())->Value != 0;
  EXPECT_EQ(dirty, 0);
  tree->NodeDataSize = 4096;
  PVirtualNode big = Add(nullptr, amAddChildLast, 1);
  std::memset(big->Data.get(), 0x5A, 4096);
  EXPECT_EQ(tree->TotalCount(), 201u);
  tree->DeleteNode(big);
  tree->Clear();
  EXPECT_EQ(tree->TotalCount(), 0u);
}

TEST_F(VirtualTreeTest, InsertsWalksAndLevels) {
  PVirtualNode b = Add(nullptr, amAddChildLast, 2);
  Add(b, amInsertBefore, 1);
  PVirtualNode d = Add(b, amInsertAfter, 4);
  PVirtualNode c = Add(b, amAddChildLast, 3);
  EXPECT_EQ(Order(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(tree->GetNodeLevel(c), 1);
  EXPECT_EQ(c->Index, 0u);
  EXPECT_EQ(d->Index, 2u);
  EXPECT_EQ(tree->GetPrevious(d), c);
  EXPECT_EQ(tree->GetPrevious(c), b);
  EXPECT_EQ(tree->GetLast(), d);
  EXPECT_EQ(tree->GetFirstLevel(1), c);
  EXPECT_EQ(tree->GetNextLevel(b, 0), d);
  EXPECT_EQ(tree->GetPreviousLevel(d, 0), b);  // not b's child
  // A collapsed parent hides its child from the visible walk, not from the full one.
  EXPECT_EQ(tree->GetNextVisible(b), d);
  tree->SetExpanded(b, true);
  EXPECT_EQ(tree->GetNextVisible(b), c);
  tree->SetVisible(c, false);
  EXPECT_EQ(tree->GetNextVisible(b), d);
  EXPECT_EQ(tree->GetPreviousVisible(d), b);
  tree->MoveTo(d, b, amInsertBefore);
  EXPECT_EQ(Order(), (std::vector<int>{1, 4, 2, 3}));
  tree->DeleteNode(b);
  EXPECT_EQ(Order(), (std::vector<int>{1, 4}));
  EXPECT_EQ(tree->TotalCount(), 2u);
}

TEST_F(VirtualTreeTest, SortIsStableBothWays) {
  // Values with equal keys (key = value / 10) keep their order in either direction.
  for (int v : {21, 10, 22, 11, 30}) Add(nullptr, amAddChildLast, v);
  tree->OnCompareNodes = [this](TVirtualStringTree*, PVirtualNode a, PVirtualNode b, TColumnIndex, int& r) {
    r = R(a)->Value / 10 - R(b)->Value / 10;
  };
  tree->SortTree(0, sdAscending);
  EXPECT_EQ(Order(), (std::vector<int>{10, 11, 21, 22, 30}));
  tree->SortTree(0, sdDescending);
  EXPECT_EQ(Order(), (std::vector<int>{30, 21, 22, 10, 11}));
  EXPECT_EQ(tree->RootChild(0)->Index, 0u);
}

TEST_F(VirtualTreeTest, EditingThroughTheEditorWidget) {
  PVirtualNode n = Add(nullptr, amAddChildLast, 1);
  bool allow = false;
  tree->OnEditing = [&](TVirtualStringTree*, PVirtualNode, TColumnIndex, bool& a) { a = allow; };
  EXPECT_FALSE(tree->EditNode(n, 0));
  EXPECT_EQ(tree->EditorWidget(), nullptr);
  allow = true;
  EXPECT_FALSE(tree->EditNode(n, 1));  // the column is not editable
  ASSERT_TRUE(tree->EditNode(n, 0));
  auto* edit = qobject_cast<QLineEdit*>(tree->EditorWidget());
  ASSERT_NE(edit, nullptr);
  edit->setText("abc");
  Key(edit, Qt::Key_Return);
  EXPECT_EQ(events, (std::vector<std::string>{"new:abc", "edited"}));
  EXPECT_STREQ(R(n)->Text, "abc");
  events.clear();
  ASSERT_TRUE(tree->EditNode(n, 0));
  qobject_cast<QLineEdit*>(tree->EditorWidget())->setText("xyz");
  Key(tree->EditorWidget(), Qt::Key_Escape);
  EXPECT_EQ(events, (std::vector<std::string>{"cancelled"}));
  EXPECT_STREQ(R(n)->Text, "abc");
  EXPECT_FALSE(tree->IsEditing());
}

TEST_F(VirtualTreeTest, ExpandAndVisibleChangeWithoutFocusEvents) {
  PVirtualNode p = Add(nullptr, amAddChildLast, 1);
  Add(p, amAddChildLast, 2);
  int focusEvents = 0;
  tree->OnFocusChanged = [&](TVirtualStringTree*, PVirtualNode, TColumnIndex) { ++focusEvents; };
  tree->SetExpanded(p, true);
  EXPECT_TRUE(tree->View()->isExpanded(tree->View()->model()->index(0, 0)));
  tree->SetVisible(p, false);
  EXPECT_TRUE(tree->View()->isRowHidden(0, QModelIndex()));
  EXPECT_EQ(focusEvents, 0);
  EXPECT_EQ(tree->GetFirstVisible(), nullptr);
}

// Clipboard rows are read whole or not at all, whatever another program put there.
TEST(TreeClipboardText, ReadsWholeRowsOrNothing) {
  TTreeClipboard clip;
  clip.Pid = 77;
  clip.Serial = 5;
  clip.Cut = true;
  clip.Columns = {"Name", "", "Type"};
  clip.Rows = {{"x", "", "12:3"}, {"y"}};
  TTreeClipboard back;
  ASSERT_TRUE(ReadTreeClipboard(WriteTreeClipboard(clip), back));
  EXPECT_TRUE(back.Pid == 77 && back.Serial == 5 && back.Cut && back.Columns == clip.Columns &&
              back.Rows == clip.Rows);
  TTreeClipboard header;
  ASSERT_TRUE(ReadTreeClipboardHeader(WriteTreeClipboard(clip), header));
  EXPECT_TRUE(header.Pid == 77 && header.Serial == 5 && header.Cut && header.Rows.empty());
  const char* refused[] = {
      "ORVVT2 77 5 0 2\n1:11:C1:11:x",           // fewer rows than the header says
      "ORVVT2 77 5 0 1\n1:11:C1:19:abc",         // a text longer than what is left
      "ORVVT2 77 5 0 1\n1:11:C1:0",              // a row of no columns
      "ORVVT2 77 5 0 1\n1:0",                    // no column captions
      "ORVVT2 77 5 0 1\n1:11:C4:10011:a",        // more columns than any tree has
      "ORVVT2 77 5 0 9999999\n1:11:C1:11:a",     // a row count past the limit
      "ORVVT2 77 5 0 1\n1:11:C1:1-1:a",          // a length that is not a number
      "ORVVT1 77 5 0 1\n1:11:a",                 // the form before captions
      "ORVVT3 77 5 0 1\n1:11:C1:11:a",           // another format
      "ORVVT2 77 5 0 1\n1:11:C99999999999:1",    // a length of more digits than any size
  };
  for (const char* text : refused) EXPECT_FALSE(ReadTreeClipboard(text, back)) << text;
}

// A copied row lands in a tree of other columns cell by caption, in one of
// the same columns by place.
TEST(TreeClipboardText, CellsGoToTheColumnsOfTheirCaptions) {
  struct Case {
    const char* what;
    std::vector<AnsiString> copied, row, columns, cells;
  };
  const Case cases[] = {
      {"the same columns, by place", {"", ""}, {"a", "b", "extra"}, {"", ""}, {"a", "b"}},
      {"the same columns, a short row", {"N", "T"}, {"a"}, {"N", "T"}, {"a", ""}},
      {"a column more", {"N", "T"}, {"n", "t"}, {"N", "Class", "T"}, {"n", "", "t"}},
      {"a column less", {"N", "Class", "T"}, {"n", "c", "t"}, {"N", "T"}, {"n", "t"}},
      {"the n-th caption takes the n-th cell", {"", "N", ""}, {"a", "n", "b"}, {"N", "", "", ""}, {"n", "a", "b", ""}},
      {"no caption shared", {"X"}, {"x"}, {"Y", "Z"}, {"", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(CellsForColumns(c.copied, c.row, c.columns), c.cells) << c.what;
}

TEST_F(VirtualTreeTest, ClipboardRoundTripsARowAndRefusesForeignData) {
  PVirtualNode a = Add(nullptr, amAddChildLast, 1);
  std::snprintf(R(a)->Text, 16, "row");
  EXPECT_FALSE(tree->CopyToClipboard());  // nothing selected
  tree->SetSelected(a, true);
  ASSERT_TRUE(tree->CopyToClipboard());
  tree->SetFocusedNode(a);
  events.clear();
  ASSERT_TRUE(tree->PasteFromClipboard());
  EXPECT_EQ(tree->RootNodeCount(), 2u);
  EXPECT_STREQ(R(tree->RootChild(0))->Text, "row");
  EXPECT_EQ(events, (std::vector<std::string>{"new:row"}));
  // A cut moves the node itself; once it is deleted, the paste has nothing.
  PVirtualNode b = Add(nullptr, amAddChildLast, 7);
  tree->ClearSelection();
  tree->SetSelected(b, true);
  ASSERT_TRUE(tree->CutToClipboard());
  tree->SetFocusedNode(tree->RootChild(0));
  ASSERT_TRUE(tree->PasteFromClipboard());
  EXPECT_EQ(tree->RootChild(0), b);
  EXPECT_EQ(tree->RootNodeCount(), 3u);
  tree->ClearSelection();
  tree->SetSelected(b, true);
  ASSERT_TRUE(tree->CutToClipboard());
  tree->DeleteNode(b);
  EXPECT_FALSE(tree->PasteFromClipboard());
  TTreeClipboard other;
  other.Pid = static_cast<long>(getpid()) + 1;
  other.Columns = {"C0", "C1"};
  other.Rows = {{"theirs", "1"}};
  for (const std::string& foreign :
       {std::string("garbage"), std::string("ORVVT1 1 1 0 1\n1:1"), WriteTreeClipboard(other)}) {
    ui.SetClipboardData("application/x-orvanta-virtual-tree", foreign);
    EXPECT_FALSE(tree->CanPasteFromClipboard()) << foreign;
    EXPECT_FALSE(tree->PasteFromClipboard()) << foreign;
  }
  EXPECT_EQ(tree->RootNodeCount(), 2u);
}

// Another tree of the process takes the rows whole, each cell into its column
// of the same caption, and the cut of another tree as a copy: its nodes are
// that tree's.
TEST_F(VirtualTreeTest, AnotherTreeTakesTheRowsCellsByCaptionAndACutAsACopy) {
  auto* second = new TVirtualStringTree(form);
  for (const char* caption : {"C1", "Other", "C0"}) second->Header.Columns.Add()->Text = caption;
  std::vector<std::vector<AnsiString>> pasted;
  second->OnPasteRow = [&](TVirtualStringTree*, PVirtualNode, std::vector<AnsiString>& cells) {
    pasted.push_back(cells);
  };
  // What a row holds may stand in for what it shows.
  tree->OnCopyRowCells = [](TVirtualStringTree*, PVirtualNode, std::vector<AnsiString>& cells) { cells[1] += "!"; };
  PVirtualNode a = Add(nullptr, amAddChildLast, 4);
  std::snprintf(R(a)->Text, 16, "pump");
  tree->SetSelected(a, true);
  ui.SetClipboardText("text");
  EXPECT_FALSE(second->CanPasteFromClipboard());
  ASSERT_TRUE(tree->CutToClipboard());
  EXPECT_TRUE(second->CanPasteFromClipboard());
  EXPECT_FALSE(second->CanPasteFromClipboard(true));
  EXPECT_TRUE(tree->CanPasteFromClipboard(true));
  ASSERT_TRUE(second->PasteFromClipboard());
  EXPECT_EQ(pasted, (std::vector<std::vector<AnsiString>>{{"4!", "", "pump"}}));
  EXPECT_EQ(second->RootNodeCount(), 1u);
  EXPECT_EQ(tree->RootChild(0), a);
  EXPECT_TRUE(events.empty());
}

}  // namespace
