// The table-editor frame over a small test grid of plain rows: cells, rows,
// row lines, keys, editing through the editor widget, the choice popup, row
// commands with undo on the viewer's queue, sorting, keys and the CSV choosers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/AppActionRegistry.h"
#include "core/Command.h"
#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "editors/grid/CustomGridEditor.h"
#include "editors/grid/GridKeyEditing.h"
#include "editors/grid/GridCommands.h"
#include "editors/grid/GridQXRows.h"
#include "items/ItemHooks.h"
#include "items/ItemsPlatform.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/MenuBuilder.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "support/CsvCases.h"

namespace {

void EnsureQtApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char arg0[] = "test_editors_grid";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

// Plain rows of three editable columns; text widths are 10 pixels a character.
class TTestGrid : public TfrCustomGridEditor {
 public:
  TTestGrid(TComponent* owner, TCustomViewer* viewer, TWinControl* bar, int height = 0, int columns = 3)
      : TfrCustomGridEditor(owner, viewer, nullptr, 0, bar, height) {
    for (int c = 0; c < columns; ++c) AddColumn(std::string(1, static_cast<char>('A' + c)));
  }
  void Setup(GridEditorOptions options) {
    for (int c = 0; c < ColumnCount; ++c) SetColumnEditable(c, true);
    SetEditorOptions(options);
    Initialize();
  }
  int MeasureText(const AnsiString& text) override { return 10 * static_cast<int>(text.size()); }
  TVirtualStringTree* Tree() { return tvlGrid; }
};

class GridEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    SetUiServices(&ui);
    window = new TWindowTarget([](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      TCommandQueue::HandleMessage(msg, w, l);
      return 0;
    });
    SetItemNoticeWindow(window->Handle());
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 400, 300);
    viewer = new TCustomViewer(form, nullptr, 0, 0, 0);
    grid = new TTestGrid(form, viewer, form);
    grid->SetParent(form);
    grid->SetAlign(alClient);
    grid->Setup(geoEditable | geoRowSelect | geoSortable);
    grid->OwnerCallback = [this](int e, int a) { events.push_back({e, a}); };
    form->Show();
    form->AlignControls();
  }
  void TearDown() override {
    delete viewer;
    form->Free();
    SetItemNoticeWindow(nullptr);
    Drain();
    delete window;
    ReleaseAppActionRegistry();
    ReleaseMenuBuilder();
    SetUiServices(nullptr);
  }
  // Qt's queued calls and the window messages they post, until both are quiet.
  void Drain() {
    for (int i = 0; i < 50; ++i) {
      QApplication::processEvents();
      if (!HasPendingMessages()) break;
      ProcessMessages();
    }
  }
  // Rows as "a|b|c" texts, top-level order.
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (PVirtualNode n = grid->Tree()->GetFirst(); n; n = grid->Tree()->GetNext(n)) {
      std::string row;
      for (int c = 0; c < grid->ColumnCount; ++c) row += (c ? "|" : "") + grid->GetCellText(c, n);
      out.push_back(row);
    }
    return out;
  }
  void Fill(const std::vector<std::string>& firstCells) {
    TGridLines lines;
    for (const std::string& s : firstCells) lines.push_back(s + "\tx\ty");
    grid->LoadRowsFromLines(&lines);
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(grid->Tree()->View(), &press);
    Drain();
  }
  bool Enabled(int row) {
    bool v, e, c;
    viewer->GetActionState(grid->CommandQueue, row, v, e, c);
    return e;
  }

  TScriptedUiServices ui;
  TWindowTarget* window = nullptr;
  TForm* form = nullptr;
  TCustomViewer* viewer = nullptr;
  TTestGrid* grid = nullptr;
  std::vector<std::pair<int, int>> events;
};

TEST_F(GridEditorTest, ConstructionAndCellAccess) {
  TForm* other = new TForm(nullptr);
  TTestGrid& bare = *new TTestGrid(other, nullptr, nullptr, 0, 0);
  EXPECT_EQ(bare.ColumnCount, 0);
  EXPECT_EQ(bare.Tree()->RootNodeCount(), 0u);
  EXPECT_EQ(bare.CurrentNode, nullptr);
  EXPECT_EQ(bare.CurrentRowIndex, 1);
  EXPECT_EQ(bare.PickListColumn, -1);
  EXPECT_EQ(bare.ImageColumn, -1);
  EXPECT_EQ(bare.KeyColumn, -1);
  EXPECT_EQ(bare.Tree()->DefaultNodeHeight(), 25);
  EXPECT_EQ(bare.RowHeight, 0);
  for (bool f : bare.CopyOnPaste) EXPECT_TRUE(f);
  // Without a viewer every command request and command state call is safe.
  bare.Initialize();
  bare.RequestAddRow();
  bare.UpdateCommands();
  bare.SetCommandVisible(gcAdd, false);
  EXPECT_EQ(bare.CommandQueue, nullptr);
  EXPECT_EQ(bare.CreateGridCommand(0, ""), nullptr);
  EXPECT_EQ((new TTestGrid(other, nullptr, nullptr, 20, 0))->Tree()->DefaultNodeHeight(), 20);

  const int base = viewer->GetCommandBase(grid->CommandQueue);
  std::unique_ptr<ICommand> edited(grid->CreateGridCommand(base + gcEdited, ""));
  EXPECT_NE(dynamic_cast<TCustomGridICommand*>(edited.get()), nullptr);
  EXPECT_EQ(grid->CreateGridCommand(base + 18, ""), nullptr);
  EXPECT_EQ(grid->CreateGridCommand(base - 1, ""), nullptr);

  Fill({"r0", "r1", "r2", "r3", "r4"});
  PVirtualNode n = grid->Tree()->RootChild(1);
  GridRowData* r = grid->Row(n);
  r->Strings[4] = "four";
  EXPECT_EQ(grid->GetCellPreviousText(3, n), "");
  grid->SetCellPreviousText(3, n, "fourteen");
  EXPECT_EQ(grid->GetCellText(3, n), "four");
  EXPECT_EQ(grid->GetCellPreviousText(3, n), "fourteen");
  for (int bad : {10, -1}) {
    grid->SetCellText(bad, n, "no");
    grid->SetCellPreviousText(bad, n, "no");
    EXPECT_EQ(grid->GetCellText(bad, n), "");
    EXPECT_EQ(grid->GetCellPreviousText(bad, n), "");
  }
  EXPECT_EQ(grid->GetCellText(0, nullptr), "");
  grid->SetRowCellText(1, 3, true, "by index");
  EXPECT_EQ(grid->GetRowCellText(1, 3), "by index");
  Fill({"r0", "r1", "r2"});
  grid->SetRowCellText(1, 3, true, "nowhere");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"r0|x|y", "r1|x|y", "r2|x|y"}));
  // The edit snapshot is the frame's, whichever row is asked.
  grid->ColumnTexts[2] = "snap";
  EXPECT_EQ(grid->GetEditStartText(2, grid->Tree()->RootChild(2)), "snap");
  EXPECT_EQ(grid->GetEditStartText(2, nullptr), "");
  // Every node, also the children of a collapsed row.
  grid->AddRow(grid->Tree()->RootChild(0), 1);
  ASSERT_FALSE(grid->Tree()->Expanded(grid->Tree()->RootChild(0)));
  grid->SetCellTextAllRows(2, "all");
  for (const std::string& row : Rows()) EXPECT_EQ(row.substr(row.size() - 3), "all");
  EXPECT_THROW(grid->GetColumnWidth(7), std::out_of_range);
  other->Free();
}

TEST_F(GridEditorTest, RowsAndCellStates) {
  EXPECT_EQ(grid->Tree()->RootNodeCount(), 1u);  // the placeholder
  EXPECT_FALSE(grid->HasRows);
  grid->AddRow(nullptr, 0);
  EXPECT_EQ(events.back(), std::make_pair(0, 0));
  EXPECT_EQ(grid->Tree()->RootNodeCount(), 1u);
  EXPECT_TRUE(grid->HasRows);
  grid->DeleteCurrentRow();
  EXPECT_EQ(grid->Tree()->RootNodeCount(), 1u);
  EXPECT_FALSE(grid->HasRows);
  PVirtualNode placeholder = grid->Tree()->RootChild(0);
  EXPECT_EQ(grid->GetRowId(placeholder), 0);
  grid->AddRow(nullptr, 0);
  EXPECT_EQ(grid->Tree()->RootNodeCount(), 1u);

  struct Case {
    int current;
    int insertedAt;
  } cases[] = {{1, 1}, {2, 3}};
  for (const Case& c : cases) {
    Fill({"a", "b", "c"});
    grid->SetCurrentRow(grid->Tree()->RootChild(static_cast<unsigned>(c.current)));
    PVirtualNode added = grid->AddRow(nullptr, 0);
    EXPECT_EQ(added->Index, static_cast<unsigned>(c.insertedAt)) << c.current;
    EXPECT_EQ(grid->CurrentNode, added);
  }
  Fill({"a", "b", "c"});
  PVirtualNode first = grid->Tree()->RootChild(0);
  grid->SetCurrentRow(grid->Tree()->RootChild(1));
  PVirtualNode child = grid->AddRow(first, 1);
  EXPECT_EQ(child->Parent, first);
  EXPECT_EQ(grid->CurrentNode, grid->Tree()->RootChild(1));
  EXPECT_EQ(grid->CurrentRowIndex, 1);
  EXPECT_EQ(grid->Tree()->FocusedNode(), child);
  grid->SetCurrentRow(first);
  grid->MoveCurrentRowUp();
  EXPECT_EQ(grid->Tree()->RootChild(0), first);
  EXPECT_EQ(grid->CurrentRowIndex, 0);

  PVirtualNode n = grid->Tree()->RootChild(1);
  grid->SetCellError(1, n, true);
  EXPECT_FALSE(grid->IsCellEditable(1, n));
  EXPECT_EQ(grid->GetCellTextColour(1, n), clRed);
  grid->SetCellError(1, n, false);
  EXPECT_TRUE(grid->IsCellEditable(1, n));
  EXPECT_EQ(grid->GetCellTextColour(1, n), clWindowText);
  grid->SetRowTick(n, false);
  EXPECT_FALSE(grid->IsCellEditable(1, n));
  std::vector<TCanvasCall> painted;
  grid->Tree()->SetPaintRecord(&painted);
  grid->Tree()->View()->viewport()->grab();
  grid->Tree()->SetPaintRecord(nullptr);
  bool grey = false;
  for (const TCanvasCall& call : painted)
    if (call.What == TCanvasCall::Text && call.TextValue == "b") grey = call.Font.Color == clGrayText;
  EXPECT_TRUE(grey);
  EXPECT_EQ(grid->GetRowId(nullptr), -1);
  EXPECT_TRUE(grid->IsCellInError(0, nullptr));
}

TEST_F(GridEditorTest, RowLines) {
  grid->AddRow(nullptr, 0);
  grid->SetCellText(0, grid->CurrentNode, "A");
  grid->SetCellText(2, grid->CurrentNode, "C");
  TGridLines lines;
  grid->SaveRowsToLines(&lines);
  EXPECT_EQ(lines, (TGridLines{"A\t\tC"}));
  TGridLines in{"@COLEMPTY@\t\"\"\ta\tb", "x"};
  grid->LoadRowsFromLines(&in);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"@COLEMPTY@||a", "x||"}));
  // The grid takes as many rows as lines, both ways.
  Fill({"1", "2", "3", "4", "5"});
  Fill({"a", "b", "c"});
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a|x|y", "b|x|y", "c|x|y"}));
  Fill({"1", "2", "3", "4", "5"});
  EXPECT_EQ(Rows().size(), 5u);
  EXPECT_EQ(Rows().back(), "5|x|y");
  // Every text survives the round trip: a TAB, a quote, a line break, the
  // words an earlier line form took for an empty cell or a TAB.
  for (const char* text : {"a\tb", "say \"x\"", "\"", "two\r\nlines", "@COLEMPTY@", "a@COLTAB@b", " lead"}) {
    grid->SetCellText(1, grid->Tree()->RootChild(0), text);
    lines.clear();
    grid->SaveRowsToLines(&lines);
    grid->LoadRowsFromLines(&lines);
    EXPECT_EQ(grid->GetCellText(1, grid->Tree()->RootChild(0)), text);
    EXPECT_EQ(grid->GetCellText(2, grid->Tree()->RootChild(0)), "y");
  }
  EXPECT_EQ(lines[0], "1\t\" lead\"\ty");
  TGridLines empty;
  grid->LoadRowsFromLines(&empty);
  EXPECT_EQ(grid->Tree()->RootNodeCount(), 1u);
  EXPECT_FALSE(grid->HasRows);
  TGridLines kept{"kept"};
  grid->SaveRowsToLines(&kept);
  EXPECT_EQ(kept, (TGridLines{"kept"}));  // the placeholder is no row
}

// A row keeps its texts packed, a long one (255 bytes on) marked apart: each
// length is set between neighbours that must come through unchanged.
TEST_F(GridEditorTest, CellTextsOfAnyLengthKeepTheirNeighbours) {
  Fill({"a"});
  PVirtualNode n = grid->Tree()->RootChild(0);
  grid->SetRowKey(n, "key");
  for (std::size_t len : {0u, 1u, 254u, 255u, 256u, 70000u}) {
    const std::string text(len, 'z');
    grid->SetCellText(1, n, text);
    EXPECT_EQ(grid->GetCellText(1, n), text) << len;
    EXPECT_EQ(grid->GetCellText(0, n), "a") << len;
    EXPECT_EQ(grid->GetCellText(2, n), "y") << len;
    EXPECT_EQ(grid->GetRowKey(n), "key") << len;
    TGridLines lines;
    grid->SaveRowsToLines(&lines);
    grid->LoadRowsFromLines(&lines);
    EXPECT_EQ(grid->GetCellText(1, n), text) << len;
    EXPECT_EQ(grid->GetRowKey(n), "key") << len;
  }
  // A cell copied from a cell of its own row, and every text emptied.
  GridRowData* r = grid->Row(n);
  r->Strings[3] = r->Strings[2];
  EXPECT_TRUE(grid->GetCellText(2, n) == std::string(70000, 'z'));
  EXPECT_TRUE(grid->GetCellText(1, n) == grid->GetCellText(2, n));
  EXPECT_EQ(grid->GetCellText(0, n), "a");
  for (int c = 0; c < GridCellCount; ++c) grid->SetCellText(c, n, "");
  grid->SetRowKey(n, "");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"||"}));
  grid->SetCellText(9, n, "last");
  EXPECT_EQ(grid->GetCellText(9, n), "last");
  EXPECT_EQ(grid->GetCellText(8, n), "");
}

TEST_F(GridEditorTest, UniqueKeys) {
  grid->KeyColumn = 0;
  struct Case {
    std::vector<std::string> others;
    std::string base;
    std::string expected;
  } cases[] = {
      {{}, "F_", "F_0"},          {{"F_0"}, "F_", "F_1"},   {{}, "Var12", "Var13"}, {{}, "A007", "A8"},
      {{}, "123", "124"},         {{}, "T1_1", "T1_2"},     {{}, "Var1 ", "Var1 0"}, {{}, "", "0"},
      {{"f_0"}, "F_", "F_0"},     {{}, "X2147483647", "X2147483648"},
  };
  for (const Case& c : cases) {
    Fill(c.others.empty() ? std::vector<std::string>{"zz"} : c.others);
    grid->SetCurrentRow(nullptr);
    EXPECT_EQ(grid->MakeUniqueKeyText(c.base, 0), c.expected) << c.base;
  }
  // A new row takes the next free key after the row above it.
  grid->KeyTextBase = "F_";
  TGridLines none;
  grid->LoadRowsFromLines(&none);
  grid->AddRow(nullptr, 0);
  grid->AddRow(nullptr, 0);
  grid->AddRow(nullptr, 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"F_0||", "F_1||", "F_2||"}));
}

TEST_F(GridEditorTest, EditingPostsTheEditedRowCommand) {
  Fill({"abc"});
  grid->SetCurrentRow(grid->Tree()->RootChild(0));
  grid->FocusCell(grid->CurrentNode, 0);
  grid->CurrentColumn = 0;
  grid->UnsortedRows = {"pending"};
  events.clear();
  grid->EditCell(0);
  auto* edit = qobject_cast<QLineEdit*>(grid->Tree()->EditorWidget());
  ASSERT_NE(edit, nullptr);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(edit, &enter);
  Drain();
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{5, 0}}));
  EXPECT_EQ(grid->CommandQueue->UndoCount(), 0);
  events.clear();
  grid->EditCell(0);
  edit = qobject_cast<QLineEdit*>(grid->Tree()->EditorWidget());
  ASSERT_NE(edit, nullptr);
  edit->setText("ABC");
  QApplication::sendEvent(edit, &enter);
  Drain();
  EXPECT_EQ(events[0], std::make_pair(5, 0));
  EXPECT_EQ(events[1], std::make_pair(6, 0));
  EXPECT_TRUE(grid->UnsortedRows.empty());
  EXPECT_EQ(grid->CommandQueue->UndoCount(), 1);
  // Undo brings the row back as the edit began; redo the edit.
  viewer->Undo(grid->CommandQueue);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"abc|x|y"}));
  viewer->Redo(grid->CommandQueue);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"ABC|x|y"}));
  // A cancelled edit changes nothing.
  grid->EditCell(0);
  edit = qobject_cast<QLineEdit*>(grid->Tree()->EditorWidget());
  ASSERT_NE(edit, nullptr);
  edit->setText("zzz");
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(edit, &escape);
  Drain();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"ABC|x|y"}));
  EXPECT_EQ(grid->CommandQueue->UndoCount(), 1);
}

// What the owner changes while an edit is stored goes with the edit: its undo
// gives every row back as it was, its redo every row as the edit left it.
TEST_F(GridEditorTest, AnEditsUndoCoversWhatItsOwnerChangedMeanwhile) {
  auto node = [this](unsigned row) { return grid->Tree()->RootChild(row); };
  struct Case {
    const char* What;
    std::function<void()> Owner;  // on the edited-cell event
  } cases[] = {
      {"nothing else", [] {}},
      {"a row above and one below",
       [&] {
         grid->SetCellText(2, node(0), "above");
         grid->SetCellText(2, node(5), "below");
       }},
      {"every row",
       [&] {
         for (PVirtualNode n = grid->Tree()->GetFirst(); n; n = grid->Tree()->GetNext(n)) grid->SetCellText(1, n, "all");
       }},
      {"a row inserted",
       [&] { grid->SetCellText(0, grid->Tree()->InsertNode(node(3), amInsertAfter), "new"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<std::string> first;
    for (int i = 0; i < 80; ++i) first.push_back("r" + std::to_string(i));
    Fill(first);
    const auto before = Rows();
    grid->OwnerCallback = [&](int event, int) {
      if (event == 6) c.Owner();
    };
    grid->SetCurrentRow(node(2));
    grid->FocusCell(grid->CurrentNode, 0);
    grid->CurrentColumn = 0;
    const int undo = grid->CommandQueue->UndoCount();
    grid->EditCell(0);
    auto* edit = qobject_cast<QLineEdit*>(grid->Tree()->EditorWidget());
    ASSERT_NE(edit, nullptr);
    edit->setText("edited");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    Drain();
    ASSERT_EQ(grid->CommandQueue->UndoCount(), undo + 1);
    const auto after = Rows();
    EXPECT_EQ(after[2].substr(0, 7), "edited|");
    viewer->Undo(grid->CommandQueue);
    EXPECT_EQ(Rows(), before);
    viewer->Redo(grid->CommandQueue);
    EXPECT_EQ(Rows(), after);
  }
}

// Changes whose commands run only after the next change has begun, as when
// one handler makes two: each undo gives back one change, the last first. A
// change posted twice is undone by the first of its two steps.
TEST_F(GridEditorTest, ChangesPostedBeforeTheirCommandsRunAreUndoneOneByOne) {
  Fill({"a", "b", "c"});
  auto change = [&](unsigned row, const char* text, int posts) {
    grid->BeginRowsChange();
    grid->SetCellText(0, grid->Tree()->RootChild(row), text);
    for (int i = 0; i < posts; ++i) grid->PostRowCommand(gcEdited);
  };
  const int undo = grid->CommandQueue->UndoCount();
  change(0, "A", 1);
  change(2, "C", 1);
  change(1, "B", 2);
  Drain();
  ASSERT_EQ(grid->CommandQueue->UndoCount(), undo + 4);
  const std::vector<std::vector<std::string>> states = {
      {"a|x|y", "b|x|y", "c|x|y"}, {"A|x|y", "b|x|y", "c|x|y"}, {"A|x|y", "b|x|y", "C|x|y"}, {"A|x|y", "B|x|y", "C|x|y"}};
  EXPECT_EQ(Rows(), states[3]);
  viewer->Undo(grid->CommandQueue);
  EXPECT_EQ(Rows(), states[2]);
  viewer->Undo(grid->CommandQueue);
  EXPECT_EQ(Rows(), states[2]);
  viewer->Undo(grid->CommandQueue);
  EXPECT_EQ(Rows(), states[1]);
  viewer->Undo(grid->CommandQueue);
  EXPECT_EQ(Rows(), states[0]);
  for (int i = 0; i < 4; ++i) viewer->Redo(grid->CommandQueue);
  EXPECT_EQ(Rows(), states[3]);
}

// The grids' tables of the one CSV form, each text in the cells around an
// edit: a row line kept for the edit's undo, retyped by a rename meanwhile,
// gives every other cell back byte for byte; and the table frame's row on
// the clipboard reads back to its cells.
TEST_F(GridEditorTest, TheGridsTablesGiveEveryTextBack) {
  const std::map<TCsvRoad, std::function<void(const AnsiString&)>> drivers = {
      {TCsvRoad::GridRows,
       [&](const AnsiString& text) {
         const auto typed = [&](const char* type) {
           return TGridLines{CsvRecordText({"a", type, "y"}, '\t'), CsvRecordText({text, type, text}, '\t')};
         };
         const TGridLines old = typed("Motor");
         grid->LoadRowsFromLines(&old);
         const int undo = grid->CommandQueue->UndoCount();
         grid->BeginRowsChange();
         grid->SetCellText(0, grid->Tree()->RootChild(0), "A");
         grid->PostRowCommand(gcEdited);
         grid->RetypeKeptLines(1, {{"MOTOR", "Pump"}});
         const TGridLines renamed = typed("Pump");
         grid->LoadRowsFromLines(&renamed);
         grid->SetCellText(0, grid->Tree()->RootChild(0), "A");
         Drain();
         ASSERT_EQ(grid->CommandQueue->UndoCount(), undo + 1);
         viewer->Undo(grid->CommandQueue);
         PVirtualNode row = grid->Tree()->RootChild(1);
         EXPECT_EQ(grid->GetCellText(0, grid->Tree()->RootChild(0)), "a");
         EXPECT_EQ((std::vector<AnsiString>{grid->GetCellText(0, row), grid->GetCellText(1, row),
                                            grid->GetCellText(2, row)}),
                   (std::vector<AnsiString>{text, "Pump", text}));
       }},
      {TCsvRoad::TableRows,
       [](const AnsiString& text) {
         EXPECT_EQ(RowClipboardPieces(RowClipboardText({"001", text, "x", text})),
                   (std::vector<AnsiString>{text, "x", text}));
       }},
  };
  for (const TCsvRoadInfo& road : CsvRoads()) {
    SCOPED_TRACE(road.Name);
    if (std::string(csvcases::DrivingProgram(road.Road)) != "test_editors_grid") {
      EXPECT_NE(std::string(csvcases::DrivingProgram(road.Road)), "") << "a road no table drives";
      continue;
    }
    const auto driver = drivers.find(road.Road);
    ASSERT_NE(driver, drivers.end()) << "a road of this program without rows";
    for (const AnsiString& text : csvcases::HardTexts()) {
      SCOPED_TRACE(AnsiToUtf8(text));
      driver->second(text);
    }
  }
}

// A type renamed after an edit ended and before its command ran, the grid
// then shown again with the new name as a rename's reload shows it: the undo
// step the command keeps takes back the edit alone, typed with the new name.
TEST_F(GridEditorTest, ARenameBeforeAnEditsCommandRunsRetypesItsUndoStep) {
  const auto typed = [](const char* type) {
    TGridLines lines;
    for (const char* first : {"a", "b", "c"}) lines.push_back(std::string(first) + "\t" + type + "\ty");
    return lines;
  };
  const TGridLines old = typed("Motor");
  grid->LoadRowsFromLines(&old);
  const int undo = grid->CommandQueue->UndoCount();
  grid->BeginRowsChange();
  grid->SetCellText(0, grid->Tree()->RootChild(1), "B");
  grid->PostRowCommand(gcEdited);
  grid->RetypeKeptLines(1, {{"MOTOR", "Pump"}});
  const TGridLines renamed = typed("Pump");
  grid->LoadRowsFromLines(&renamed);
  grid->SetCellText(0, grid->Tree()->RootChild(1), "B");
  Drain();
  ASSERT_EQ(grid->CommandQueue->UndoCount(), undo + 1);
  viewer->Undo(grid->CommandQueue);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a|Pump|y", "b|Pump|y", "c|Pump|y"}));
  viewer->Redo(grid->CommandQueue);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a|Pump|y", "B|Pump|y", "c|Pump|y"}));
}

// Ctrl+Z and Ctrl+Shift+Z on the focused grid, after edits typed into cells
// far apart in a long grid: each undo gives back one edit, the last first,
// and the keyboard stays on the grid.
TEST_F(GridEditorTest, KeysUndoAndRedoTypedEditsOneByOne) {
  form->Window()->activateWindow();
  for (int i = 0; i < 200 && QApplication::activeWindow() != form->Window(); ++i) Drain();
  ASSERT_EQ(QApplication::activeWindow(), form->Window());
  std::vector<std::string> first;
  for (int i = 0; i < 200; ++i) first.push_back("r" + std::to_string(i));
  Fill(first);
  QTreeView* view = grid->Tree()->View();
  auto pump = [this] { Drain(); };
  auto type = [&](unsigned row, int column, const char* text) {
    const QModelIndex index = gridkeys::IndexOf(grid, grid->Tree()->RootChild(row), column);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    Drain();
    if (gridkeys::Editor(grid)) gridkeys::Press(Qt::Key_Escape, pump);
    gridkeys::Type(text, pump);
    gridkeys::Press(Qt::Key_Return, pump);
  };
  auto press = [&](Qt::KeyboardModifiers mods, Qt::Key key = Qt::Key_Z) {
    ASSERT_EQ(QApplication::focusWidget(), view);
    QTest::keyClick(view, key, mods);
    Drain();
  };
  std::vector<std::vector<std::string>> states{Rows()};
  type(3, 1, "three");
  states.push_back(Rows());
  type(150, 0, "far");
  states.push_back(Rows());
  type(3, 2, "again");
  states.push_back(Rows());
  ASSERT_EQ(states[3][3], "r3|three|again");
  ASSERT_EQ(states[3][150], "far|x|y");
  for (int k = 2; k >= 0; --k) {
    press(Qt::ControlModifier);
    EXPECT_EQ(Rows(), states[static_cast<std::size_t>(k)]) << "undo to " << k;
  }
  // Redo by either key, as in the text editors.
  for (std::size_t k = 1; k < states.size(); ++k) {
    if (k % 2) press(Qt::ControlModifier | Qt::ShiftModifier);
    else press(Qt::ControlModifier, Qt::Key_Y);
    EXPECT_EQ(Rows(), states[k]) << "redo to " << k;
  }
  EXPECT_EQ(QApplication::focusWidget(), view);
}

TEST_F(GridEditorTest, ChoicePopup) {
  grid->SetColumnWidth(0, 40);
  grid->SetColumnWidth(1, 120);
  grid->SetColumnWidth(2, 80);
  grid->PickListColumn = 2;
  Fill({"a", "b", "c"});
  grid->PickListMenu->Items()->Add(new TMenuItem(grid->PickListMenu));
  TMenuItem* item = grid->PickListMenu->Items()->Items(0);
  item->SetCaption("&HEADERBOOL&HEADER");
  item->OnClick = [this](TObject* s) { grid->PickListItemClick(static_cast<TMenuItem*>(s)); };
  grid->SetCurrentRow(grid->Tree()->RootChild(2));
  grid->CurrentColumn = 2;
  grid->ShowPickList(grid->CurrentNode);
  EXPECT_EQ(grid->LastPickListPoint.X, 160);
  EXPECT_EQ(grid->LastPickListPoint.Y, 75);
  EXPECT_EQ(grid->ChoiceStartText, "y");
  grid->PickListMenu->Menu()->hide();
  events.clear();
  item->Click();
  EXPECT_EQ(grid->GetCellText(2, grid->CurrentNode), "BOOL");
  EXPECT_EQ(grid->GetCellPreviousText(2, grid->CurrentNode), "y");
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{9, 2}}));
  // A hidden first row: the count stops at the first row with what it met.
  grid->Tree()->SetVisible(grid->Tree()->RootChild(0), false);
  EXPECT_EQ(grid->CountVisibleRowsAbove(grid->Tree()->RootChild(2), 0), 1);
  grid->SetRowTick(grid->CurrentNode, false);
  grid->LastPickListPoint = TPoint{-1, -1};
  grid->ShowPickList(grid->CurrentNode);
  EXPECT_EQ(grid->LastPickListPoint.X, -1);
  grid->SetRowTick(grid->CurrentNode, true);
  // The keys that open a combo's list open the choice column's, and only there.
  const std::pair<int, Qt::KeyboardModifiers> opening[] = {
      {Qt::Key_Down, Qt::AltModifier}, {Qt::Key_Up, Qt::AltModifier}, {Qt::Key_F4, Qt::NoModifier}};
  for (const auto& [key, mods] : opening) {
    for (const int column : {2, 1}) {
      SCOPED_TRACE(std::to_string(key) + " in column " + std::to_string(column));
      grid->SetCurrentRow(grid->Tree()->RootChild(2));
      grid->FocusCell(grid->CurrentNode, column);
      grid->CurrentColumn = column;
      grid->LastPickListPoint = TPoint{-1, -1};
      Key(key, mods);
      EXPECT_EQ(grid->LastPickListPoint.X != -1, column == 2);
      grid->PickListMenu->Menu()->hide();
      Drain();
    }
  }
}

TEST_F(GridEditorTest, RowCommandsUndoAndRedo) {
  Fill({"a"});
  grid->SetCurrentRow(grid->Tree()->RootChild(0));
  grid->UpdateCommands();
  for (int row : {gcCopy, gcCut, gcDelete, gcAddWatch, gcTypeHelp}) EXPECT_TRUE(Enabled(row)) << row;
  for (int row : {gcSelectFirst, gcSelectLast, gcMoveUp, gcMoveDown}) EXPECT_FALSE(Enabled(row)) << row;
  EXPECT_EQ(GetMessageText(38780, 1), "Select first row");
  EXPECT_EQ(GridCommandTable()[gcSelectFirst].CaptionId, 38780);
  EXPECT_EQ(GridCommandTable()[gcSelectFirst].HintId, 38781);

  grid->RequestAddRow();
  Drain();
  EXPECT_EQ(Rows().size(), 2u);
  const auto after = Rows();
  viewer->Undo(grid->CommandQueue);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a|x|y"}));
  viewer->Redo(grid->CommandQueue);
  EXPECT_EQ(Rows(), after);
  viewer->Undo(grid->CommandQueue);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a|x|y"}));

  // An import of five rows into two: undo gives the two back exactly, redo the five.
  Fill({"p", "q"});
  grid->RequestAddRow();
  Drain();
  auto* cmd = new TCustomGridICommand(0, WriteFrameToken(grid->Token()));
  cmd->Operation = groEdited;
  grid->RowsBeforeEdit = {"p\tx\ty", "q\tx\ty"};
  Fill({"1", "2", "3", "4", "5"});
  grid->CommandQueue->Push(cmd);
  Drain();
  viewer->Undo(grid->CommandQueue);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"p|x|y", "q|x|y"}));
  viewer->Redo(grid->CommandQueue);
  EXPECT_EQ(Rows().size(), 5u);

  // Bad parameter texts never build a command; a dead frame makes it do nothing.
  EXPECT_THROW(std::make_unique<TCustomGridICommand>(0, "i12;"), AnsiMarshallException);
  EXPECT_THROW(std::make_unique<TCustomGridICommand>(0, "Lxyz;"), AnsiMarshallException);
  std::unique_ptr<TCustomGridICommand> orphan(new TCustomGridICommand(0, WriteFrameToken(grid->Token())));
  orphan->Operation = groAdd;
  TForm* other = new TForm(nullptr);
  auto* gone = new TTestGrid(other, nullptr, nullptr);
  std::unique_ptr<TCustomGridICommand> late(new TCustomGridICommand(0, WriteFrameToken(gone->Token())));
  other->Free();
  EXPECT_EQ(late->Execute(), 0);
  EXPECT_EQ(late->Undo(), 0);

  EXPECT_EQ(grid->CopyTextToClipboard(""), 0);
  ASSERT_FALSE(ui.Calls().empty());
  EXPECT_EQ(ui.Calls().back().Kind, TUiCallKind::SetClipboard);
  EXPECT_EQ(ui.Calls().back().Text, "");
}

// A copied row travels whole on the clipboard: it pastes after its source row
// went, into another grid of other columns by caption, and into an empty grid
// in place of its blank line. Paste is offered by what the clipboard holds,
// in every grid, and the keys run the commands, which undo.
TEST_F(GridEditorTest, ACopiedRowPastesWholeFromTheClipboardIntoAnyGrid) {
  Fill({"a", "b"});
  grid->SetCellText(1, grid->Tree()->RootChild(0), "");
  grid->SetCurrentRow(grid->Tree()->RootChild(0));
  grid->FocusCell(grid->CurrentNode, 1);
  ui.SetClipboardText("text");
  grid->UpdateCommands();
  EXPECT_FALSE(Enabled(gcPaste));
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(Enabled(gcPaste));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a||y", "b|x|y"}));  // empty cells travel as empty cells
  grid->DeleteCurrentRow();
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a||y", "b|x|y"}));
  viewer->Undo(grid->CommandQueue);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"b|x|y"}));

  TForm* host = new TForm(nullptr);
  host->SetBounds(0, 0, 400, 300);
  auto* hostViewer = new TCustomViewer(host, nullptr, 0, 0, 0);
  auto* second = new TTestGrid(host, hostViewer, host, 0, 0);
  for (const char* caption : {"C", "A", "D"}) second->AddColumn(caption);
  second->SetParent(host);
  second->SetAlign(alClient);
  second->Setup(geoEditable | geoRowSelect);
  host->Show();
  bool visible = false, enabled = false, checked = false;
  hostViewer->GetActionState(second->CommandQueue, gcPaste, visible, enabled, checked);
  EXPECT_TRUE(enabled) << "a grid that copied nothing offers the clipboard's rows";
  ASSERT_FALSE(second->HasRows);
  second->RequestPasteRow();
  Drain();
  ASSERT_TRUE(second->HasRows);
  ASSERT_EQ(second->Tree()->RootNodeCount(), 1u);
  PVirtualNode pasted = second->Tree()->RootChild(0);
  EXPECT_EQ(second->GetCellText(0, pasted) + "|" + second->GetCellText(1, pasted) + "|" +
                second->GetCellText(2, pasted),
            "y|a|");

  // A grid without commands (a watch panel's) takes only rows it copied itself.
  auto* bare = new TTestGrid(host, nullptr, nullptr);
  bare->SetParent(host);
  bare->Setup(geoEditable | geoRowSelect);
  EXPECT_FALSE(bare->CanPaste());
  const TGridLines one{"q\tr\ts"};
  bare->LoadRowsFromLines(&one);
  bare->SetCurrentRow(bare->Tree()->RootChild(0));
  bare->CopyRow();
  EXPECT_TRUE(bare->CanPaste());
  EXPECT_TRUE(grid->CanPaste());
  // A read-only grid takes none, by keys or command.
  second->SetEditorOptions(geoReadOnly);
  EXPECT_FALSE(second->CanPaste());
  second->PasteRow();
  EXPECT_EQ(second->Tree()->RootNodeCount(), 1u);
  delete hostViewer;
  host->Free();
}

TEST_F(GridEditorTest, SortingCyclesAndIsStable) {
  auto firsts = [this] {
    std::vector<std::string> v;
    for (PVirtualNode n = grid->Tree()->GetFirst(); n; n = grid->Tree()->GetNext(n))
      v.push_back(grid->GetCellText(0, n));
    return v;
  };
  Fill({"b", "A", "c"});
  grid->Tree()->View()->header()->sectionClicked(0);
  EXPECT_EQ(firsts(), (std::vector<std::string>{"A", "b", "c"}));
  grid->Tree()->View()->header()->sectionClicked(0);
  EXPECT_EQ(firsts(), (std::vector<std::string>{"c", "b", "A"}));
  grid->Tree()->View()->header()->sectionClicked(0);
  EXPECT_EQ(firsts(), (std::vector<std::string>{"b", "A", "c"}));
  Fill({"Item10", "Item9", "item2", ""});
  grid->Tree()->View()->header()->sectionClicked(0);
  EXPECT_EQ(firsts(), (std::vector<std::string>{"", "Item10", "item2", "Item9"}));
  // Equal texts keep their order in both directions.
  TGridLines same{"k\t1\ty", "K\t2\ty", "k\t3\ty"};
  grid->LoadRowsFromLines(&same);
  grid->Tree()->SortTree(0, sdAscending);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"k|1|y", "K|2|y", "k|3|y"}));
  grid->Tree()->SortTree(0, sdDescending);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"k|1|y", "K|2|y", "k|3|y"}));
  EXPECT_EQ(TfrCustomGridEditor::CompareCellTexts("a", "B"), 'A' - 'B');
  EXPECT_EQ(TfrCustomGridEditor::CompareCellTexts("ab", "a"), 1);
}

TEST_F(GridEditorTest, LayoutFitsColumns) {
  Fill({"12345678", "1234"});
  grid->SetColumnWidth(0, 120);
  EXPECT_EQ(grid->FitColumnWidth(0, 60), 90);
  TForm* host = new TForm(nullptr);
  host->SetBounds(0, 0, 400, 300);
  TTestGrid& g = *new TTestGrid(host, nullptr, nullptr);
  g.SetParent(host);
  g.SetAlign(alClient);
  host->Show();
  host->AlignControls();
  ASSERT_EQ(g.Tree()->Width(), 400);
  g.SetColumnWidth(0, 100);
  g.SetColumnWidth(1, 60);
  g.SetColumnWidth(2, 50);
  g.StretchLastColumn();
  EXPECT_EQ(g.GetColumnWidth(2), 225);
  EXPECT_EQ(g.Tree()->View()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(g.Tree()->View()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  // Wider than the control: the last column stays, both bars show.
  g.SetColumnWidth(2, 240);
  g.StretchLastColumn();
  EXPECT_EQ(g.GetColumnWidth(2), 240);
  EXPECT_EQ(g.Tree()->View()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(g.Tree()->View()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  host->Free();
}

// A grid of its own, 25-pixel rows, painted once into a record.
struct PaintedGrid {
  explicit PaintedGrid(GridEditorOptions options) {
    host = new TForm(nullptr);
    host->SetBounds(0, 0, 400, 300);
    grid = new TTestGrid(host, nullptr, nullptr, 25);
    grid->SetParent(host);
    grid->SetAlign(alClient);
    grid->Setup(options);
    host->Show();
    host->AlignControls();
  }
  ~PaintedGrid() { host->Free(); }
  std::vector<TCanvasCall> Paint() {
    std::vector<TCanvasCall> painted;
    grid->Tree()->SetPaintRecord(&painted);
    grid->Tree()->View()->viewport()->grab();
    grid->Tree()->SetPaintRecord(nullptr);
    return painted;
  }
  static std::vector<const TCanvasCall*> Of(const std::vector<TCanvasCall>& calls, TCanvasCall::Kind kind) {
    std::vector<const TCanvasCall*> out;
    for (const TCanvasCall& c : calls)
      if (c.What == kind) out.push_back(&c);
    return out;
  }
  TForm* host;
  TTestGrid* grid;
};

TEST_F(GridEditorTest, FlatRowNumbersMarkTheCurrentRowAndRunOnBelowTheRows) {
  PaintedGrid p(geoHideRoot | geoEditable | geoRowSelect | geoRowNumbers | geoFlatRowNumbers | geoSelectionImages);
  TTestGrid& g = *p.grid;
  const int right = g.GetColumnWidth(0);

  // Only the placeholder row: its cell is drawn, with no number and no marker.
  std::vector<TCanvasCall> painted = p.Paint();
  EXPECT_TRUE(PaintedGrid::Of(painted, TCanvasCall::Image).empty());
  for (const TCanvasCall* t : PaintedGrid::Of(painted, TCanvasCall::Text)) EXPECT_TRUE(t->TextValue.empty());

  TGridLines lines{"\tx\ty", "\tx\ty", "\tx\ty"};
  g.LoadRowsFromLines(&lines);
  g.SetCurrentRow(g.Tree()->RootChild(1));
  painted = p.Paint();
  std::vector<std::pair<std::string, TColor>> numbers;
  for (const TCanvasCall* t : PaintedGrid::Of(painted, TCanvasCall::Text))
    if (!t->TextValue.empty() && t->TextValue != "x" && t->TextValue != "y")
      numbers.push_back({t->TextValue, t->Color});
  const std::vector<std::pair<std::string, TColor>> expected{{"1", clBlack}, {"2", 0x00D77800}, {"3", clBlack}};
  EXPECT_EQ(numbers, expected);
  // The marker sits in the grey strip of row 2, centred in its 25 pixels.
  const auto images = PaintedGrid::Of(painted, TCanvasCall::Image);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->Flags, 0u);
  EXPECT_EQ(images[0]->Left, right - 18 + 1);
  EXPECT_EQ(images[0]->Top, 25 + 4);
  // Separator and strip go on from the last row's bottom to the grid's.
  bool separator = false, strip = false;
  for (const TCanvasCall* f : PaintedGrid::Of(painted, TCanvasCall::FillRect)) {
    if (f->Top != 75) continue;
    separator |= f->Color == 0x808040 && f->Left == right - 20 && f->Right == right;
    strip |= f->Color == kStripeColor && f->Left == right - 18 && f->Right == right;
  }
  EXPECT_TRUE(separator);
  EXPECT_TRUE(strip);
}

TEST_F(GridEditorTest, ImageColumnAndThemedRowNumbers) {
  struct Case {
    GridEditorOptions extra;
    std::vector<unsigned> pictures;  // image indexes in row order
  };
  // Row texts "1", "x", "" and "7": a number picks its picture, anything else
  // the first; 7 has none. A child row shows one only without the top-level rule.
  const Case cases[] = {
      {0, {1, 0, 0, 0}},
      {geoTopLevelImages, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    PaintedGrid p(geoEditable | geoRowSelect | geoTickImages | geoThemedRowNumbers | geoRowNumbers | c.extra);
    TTestGrid& g = *p.grid;
    g.ImageColumn = 1;
    TGridLines lines{"\t1\t", "\tx\t", "\t\t", "\t7\t"};
    g.LoadRowsFromLines(&lines);
    PVirtualNode child = g.Tree()->AddChild(g.Tree()->RootChild(0));
    g.SetCellText(1, child, "0");
    g.Tree()->SetExpanded(g.Tree()->RootChild(0), true);
    const std::vector<TCanvasCall> painted = p.Paint();
    std::vector<unsigned> pictures;
    std::vector<int> tops;
    for (const TCanvasCall* i : PaintedGrid::Of(painted, TCanvasCall::Image)) {
      pictures.push_back(i->Flags);
      tops.push_back(i->Top % 25);
    }
    EXPECT_EQ(pictures, c.pictures) << c.extra;
    // Centred on a 25-pixel row: 4 below the top either way.
    for (int t : tops) EXPECT_EQ(t, 4);
    // Themed numbers: top-level rows only, black at size 10, no marker.
    std::vector<std::string> numbers;
    for (const TCanvasCall* t : PaintedGrid::Of(painted, TCanvasCall::Text))
      if (t->Font.Size == 10) numbers.push_back(t->TextValue);
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "", "2", "3", "4"}));
  }
}

TEST_F(GridEditorTest, KeysAndFocusEvents) {
  // Space on an empty editable grid adds a row and edits it.
  grid->CurrentColumn = 1;
  grid->FocusCell(grid->Tree()->RootChild(0), 1);
  events.clear();
  Key(Qt::Key_Space);
  EXPECT_TRUE(grid->HasRows);
  EXPECT_NE(grid->Tree()->EditorWidget(), nullptr);
  grid->Tree()->CancelEditNode();
  Fill({"a", "b"});
  grid->SetCurrentRow(grid->Tree()->RootChild(0));
  grid->FocusCell(grid->CurrentNode, 2);
  grid->CurrentColumn = 2;
  Key(Qt::Key_Right);
  EXPECT_EQ(grid->CurrentColumn, 2);
  grid->CurrentColumn = 0;
  Key(Qt::Key_Left);
  EXPECT_EQ(grid->CurrentColumn, 0);
  events.clear();
  grid->Tree()->ChangeFocus(grid->Tree()->RootChild(1), 0);
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{12, 1}, {13, 1}, {8, 1}}));
  events.clear();
  grid->Tree()->ChangeFocus(grid->Tree()->RootChild(1), 1);
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{12, 1}, {8, 1}}));
  // A read-only grid: Space only reports the key.
  grid->SetEditorOptions(geoReadOnly);
  events.clear();
  Key(Qt::Key_Space);
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{7, 1}}));
  // A posted cell edit naming no row does nothing.
  grid->Perform(WM_GRID_EDIT_CELL, 1, 99);
  EXPECT_EQ(grid->Tree()->EditorWidget(), nullptr);
}

TEST_F(GridEditorTest, ASecondClickOnTheCurrentCellEdits) {
  Fill({"a", "b"});
  QTreeView* view = grid->Tree()->View();
  auto click = [&](int row, int column) {
    const QRect r = view->visualRect(view->model()->index(row, column));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    Drain();
  };
  click(1, 1);
  EXPECT_EQ(grid->CurrentNode, grid->Tree()->RootChild(1));
  EXPECT_EQ(grid->CurrentColumn, 1);
  EXPECT_EQ(grid->Tree()->EditorWidget(), nullptr);
  click(1, 1);
  ASSERT_NE(grid->Tree()->EditorWidget(), nullptr);
  EXPECT_TRUE(grid->InEditMode || grid->Tree()->IsEditing());
}

TEST_F(GridEditorTest, CsvChoosers) {
  ui.QueueCancel();
  EXPECT_EQ(grid->ChooseImportFile("x.csv", ""), "");
  ui.QueueFileName("/tmp/in.csv");
  EXPECT_EQ(grid->ChooseImportFile("x.csv", ""), "/tmp/in.csv");
  ui.QueueFileName("/tmp/out.csv");
  EXPECT_EQ(grid->ChooseExportFile("vars.csv", ""), "/tmp/out.csv");
  const auto calls = ui.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[1].Options.FileName, "");
  EXPECT_EQ(calls[1].Text, GetMessageText(38086));
  EXPECT_EQ(calls[2].Options.FileName, "vars.csv");
  EXPECT_EQ(calls[2].Text, GetMessageText(38085));
}

}  // namespace
