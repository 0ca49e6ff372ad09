// The simple table frame through its grid widget: construction, rows, the
// row menu, clipboard rows, keys, sorting, drawing, the mouse and the
// value rules.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <string>
#include <vector>

#include "editors/grid/GridQX.h"
#include "editors/grid/GridQXRows.h"
#include "sys/StringList.h"
#include "sys/UiServices.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

namespace gridqx_test {

void EnsureApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char arg0[] = "test_editors_grid";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

using Rows = std::vector<std::vector<std::string>>;

class TableFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    SetUiServices(&ui);
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 600, 400);
  }
  void TearDown() override {
    CloseMenus();
    form->Free();
    SetUiServices(nullptr);
  }
  TGridQX* Make(int cols, int rows, int fixedCols, int fixedRows, bool editable, bool rowSelect,
                TPopupMenu* popup = nullptr) {
    frame = new TGridQX(form, popup, 0, cols, rows, fixedCols, fixedRows, editable, rowSelect);
    frame->SetParent(form);
    frame->SetAlign(alClient);
    form->Show();
    grid = frame->sgTable;
    return frame;
  }
  // Data rows from row 1, column 0 included; the table then holds data.
  void Fill(const Rows& rows) {
    grid->SetRowCount(static_cast<int>(rows.size()) + 1);
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < rows[r].size(); ++c) grid->SetCells(int(c), int(r) + 1, rows[r][c]);
    frame->FHasData = true;
  }
  std::vector<std::string> Column(int col) {
    std::vector<std::string> out;
    for (int r = 1; r < grid->RowCount(); ++r) out.push_back(grid->Cells(col, r));
    return out;
  }
  QWidget* Viewport() { return static_cast<QAbstractScrollArea*>(grid->Widget())->viewport(); }
  QPoint At(int col, int row) {
    const TRect r = grid->CellRect(col, row);
    return QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
  }
  void Click(int col, int row, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(Viewport(), button, {}, At(col, row));
    CloseMenus();
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = grid->EditorMode() ? static_cast<QWidget*>(grid->InplaceEditor()) : grid->Widget();
    QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
  }
  void CloseMenus() {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }
  // Enabled states of the eight command items, in menu order.
  std::string Items() {
    std::string s;
    for (TMenuItem* i : {frame->FMenuAdd, frame->FMenuRemove, frame->FMenuCopy, frame->FMenuPaste, frame->FMenuMoveUp,
                         frame->FMenuMoveDown, frame->FMenuFirstRow, frame->FMenuLastRow})
      s += i->Enabled() ? '1' : '0';
    return s;
  }
  std::vector<TCanvasCall> Paint() {
    std::vector<TCanvasCall> calls;
    grid->Canvas()->SetRecord(&calls);
    grid->PaintCells();
    grid->Canvas()->SetRecord(nullptr);
    return calls;
  }

  TScriptedUiServices ui;
  TForm* form = nullptr;
  TGridQX* frame = nullptr;
  TStringGrid* grid = nullptr;
};

TEST_F(TableFrameTest, ConstructionSettings) {
  struct Case {
    int rows, fixedCols;
    bool editable, rowSelect;
    int rowCount;
    bool frameEditable, wholeRow;
    std::vector<std::string> numbers;
  } cases[] = {
      {0, 0, false, false, 2, false, false, {""}},
      {1, 0, true, false, 2, false, false, {""}},
      {3, 0, false, true, 3, false, true, {"", ""}},
      {3, 0, true, true, 3, true, false, {"", ""}},
      {4, 1, true, true, 4, true, false, {"001", "002", "003"}},
  };
  for (const Case& c : cases) {
    TPopupMenu given(nullptr);
    Make(3, c.rows, c.fixedCols, 1, c.editable, c.rowSelect, &given);
    const std::string at = std::to_string(c.rows) + "/" + std::to_string(c.editable) + std::to_string(c.rowSelect);
    EXPECT_EQ(grid->RowCount(), c.rowCount) << at;
    EXPECT_EQ(frame->FEditable, c.frameEditable) << at;
    EXPECT_EQ((grid->Options & goRowSelect) != 0, c.wholeRow) << at;
    EXPECT_EQ(Column(0), c.numbers) << at;
    EXPECT_EQ(grid->PopupMenu(), &given) << at;
    EXPECT_EQ(Items(), "10000000") << at;
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(frame->FReadOnlyCols.size(), 3u);
    frame->Free();
  }
  Make(3, 2, 0, 1, true, true);
  TMenuItem* menu = frame->FRowMenu->Items();
  std::vector<std::string> captions;
  for (int i = 0; i < menu->Count(); ++i) captions.push_back(menu->Items(i)->Caption());
  EXPECT_EQ(captions, (std::vector<std::string>{"Adiciona", "Remove", "-", "Copia", "Cola", "-", "Move para cima",
                                                "Move para baixo", "-", "Primeira linha", "\xDAltima linha"}));
  // Fixed counts the grid refuses leave no frame behind.
  EXPECT_THROW(TGridQX(form, nullptr, 0, 2, 2, 2, 1, false, true), EInvalidGridOperation);
  EXPECT_THROW(TGridQX(form, nullptr, 0, 2, 2, 0, 2, false, true), EInvalidGridOperation);
  // Wider tables get a read-only flag for every column.
  Make(30, 2, 0, 1, true, true);
  frame->SetColumnReadOnly(29, true);
  EXPECT_TRUE(frame->ColumnReadOnly(29));
  EXPECT_FALSE(frame->ColumnReadOnly(30));
}

TEST_F(TableFrameTest, EditModeSwitchesTheGridAndKeepsTypedText) {
  Make(3, 3, 0, 1, true, true);
  Fill({{"a", "b", "c"}, {"d", "e", "f"}});
  grid->SetRow(2);
  grid->SetCol(1);
  frame->FEditCol = 1;
  frame->BeginEdit(grid);
  ASSERT_TRUE(grid->EditorMode());
  EXPECT_TRUE(grid->Options & goEditing);
  EXPECT_FALSE(grid->DoubleBuffered);
  grid->InplaceEditor()->setText("typed");
  frame->EndEdit(grid);
  frame->EndEdit(grid);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_FALSE(grid->Options & (goEditing | goAlwaysShowEditor | goRowSelect));
  EXPECT_TRUE(grid->DoubleBuffered);
  EXPECT_EQ(grid->Cells(1, 2), "typed");
  // A read-only column opens no editor.
  frame->SetColumnReadOnly(1, true);
  frame->BeginEdit(grid);
  EXPECT_FALSE(grid->EditorMode());
  // Not editable: whole-row selection stays through EndEdit, BeginEdit does nothing.
  frame->Free();
  Make(3, 3, 0, 1, false, true);
  Fill({{"a", "b", "c"}});
  frame->BeginEdit(grid);
  frame->EndEdit(grid);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_TRUE(grid->Options & goRowSelect);
}

TEST_F(TableFrameTest, ChangesAreReportedWhenEditingEnds) {
  Make(3, 2, 0, 1, true, true);
  int changes = 0;
  frame->FOnContentsChanged = [&](TObject*) { ++changes; };
  Fill({{"a", "b", "c"}, {"d", "e", "f"}});
  frame->EndEdit(grid);
  EXPECT_EQ(changes, 0);
  frame->AddRow(grid, 2);  // even an untouched new row is a change
  frame->EndEdit(grid);
  EXPECT_EQ(changes, 1);
  grid->SetRow(1);
  frame->MenuMoveDownClick(nullptr);
  EXPECT_EQ(changes, 2);
  frame->EndEdit(grid);
  EXPECT_EQ(changes, 2);
}

TEST_F(TableFrameTest, AddingAndRemovingRows) {
  struct Case {
    const char* what;
    int fixedCols, dataRows;
    bool hasData;
    int at;
    int rowCount, current;
    std::vector<std::string> column0, column1;
    const char* items;
    int col;
  } cases[] = {
      {"empty table", 1, 1, false, 1, 2, 1, {"001"}, {""}, "11100000", 2},
      {"insert at 3 of 5", 1, 5, true, 3, 7, 3, {"001", "002", "003", "004", "005", "006"},
       {"r1", "r2", "", "r3", "r4", "r5"}, "11101111", 2},
      {"append on the last", 0, 2, true, 2, 4, 3, {"", "", ""}, {"r1", "r2", ""}, "11101010", 0},
      {"insert at 2 of 4", 0, 4, true, 2, 6, 2, {"", "", "", "", ""}, {"r1", "", "r2", "r3", "r4"}, "11101111", 0},
      {"one data row", 0, 1, true, 1, 3, 2, {"", ""}, {"r1", ""}, "11101010", 0},
  };
  for (const Case& c : cases) {
    Make(3, 2, c.fixedCols, 1, true, true);
    if (c.hasData) {
      Rows rows;
      for (int r = 1; r <= c.dataRows; ++r)
        rows.push_back({c.fixedCols ? RowNumberText(r) : "", "r" + std::to_string(r), "x"});
      Fill(rows);
    }
    grid->SetRow(c.at);
    frame->MenuAddClick(nullptr);
    EXPECT_EQ(grid->RowCount(), c.rowCount) << c.what;
    EXPECT_EQ(grid->Row(), c.current) << c.what;
    EXPECT_EQ(Column(0), c.column0) << c.what;
    EXPECT_EQ(Column(1), c.column1) << c.what;
    EXPECT_EQ(Items(), c.items) << c.what;
    EXPECT_EQ(grid->Col(), c.col) << c.what;
    EXPECT_TRUE(grid->EditorMode()) << c.what;
    EXPECT_TRUE(frame->FHasData) << c.what;
    frame->Free();
  }
  // Numbers never cut: row 1000.
  Make(2, 2, 1, 1, true, true);
  Rows many(999, {"", "x"});
  Fill(many);
  grid->SetRow(999);
  frame->AddRow(grid, 999);
  EXPECT_EQ(grid->Cells(0, 1000), "1000");
  frame->Free();
  // A first row the user blanked is still a row: the add grows the table.
  Make(3, 2, 0, 1, true, true);
  Fill({{"", "", ""}, {"", "kept", ""}});
  grid->SetRow(1);
  frame->AddRow(grid, 1);
  EXPECT_EQ(Column(1), (std::vector<std::string>{"", "", "kept"}));
  // Removing the only data row empties it, number and all, and no fixed column stays.
  frame->Free();
  Make(3, 2, 1, 1, true, true);
  frame->AddRow(grid, 1);
  grid->SetCells(1, 1, "text");
  frame->MenuRemoveClick(nullptr);
  EXPECT_EQ(grid->RowCount(), 2);
  EXPECT_EQ(Column(0), (std::vector<std::string>{""}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{""}));
  EXPECT_EQ(grid->FixedCols(), 0);
  EXPECT_FALSE(frame->FHasData);
  EXPECT_EQ(Items(), "10000000");
  // Removing one of several renumbers and moves the rows below up.
  Fill({{"001", "a"}, {"002", "b"}, {"003", "c"}});
  grid->SetRow(2);
  frame->RemoveRow(grid, 2);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"001", "002"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"a", "c"}));
}

TEST_F(TableFrameTest, MovingRowsAndGoingToTheEdges) {
  Make(3, 2, 1, 1, true, true);
  Fill({{"001", "a", "1"}, {"002", "b", ""}, {"003", "c", "3"}, {"004", "d", "4"}, {"005", "e", "5"}});
  grid->SetRow(3);
  frame->MenuMoveUpClick(nullptr);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"001", "002", "003", "004", "005"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"a", "c", "b", "d", "e"}));
  EXPECT_EQ(Column(2), (std::vector<std::string>{"1", "3", "", "4", "5"}));
  EXPECT_EQ(grid->Row(), 2);
  EXPECT_EQ(Items().substr(4), "1111");
  frame->MenuFirstRowClick(nullptr);
  EXPECT_EQ(grid->Row(), 1);
  EXPECT_EQ(Items().substr(4), "0101");
  frame->MoveRow(0);  // nothing above row 1
  EXPECT_EQ(grid->Row(), 1);
  EXPECT_EQ(Column(1)[0], "a");
  frame->MenuLastRowClick(nullptr);
  EXPECT_EQ(grid->Row(), 5);
  EXPECT_EQ(Items().substr(4), "1010");
  frame->Free();
  Make(3, 2, 0, 1, true, true);
  Fill({{"", "a"}, {"", "b"}, {"", "c"}});
  frame->MenuLastRowClick(nullptr);
  EXPECT_EQ(grid->Row(), 3);
  frame->MenuFirstRowClick(nullptr);
  EXPECT_EQ(grid->Row(), 1);
}

TEST_F(TableFrameTest, ClipboardRows) {
  Make(4, 2, 1, 1, true, true);
  Fill({{"001", "Motor", "", "12"}, {"002", "x", "y", "z"}});
  grid->SetRow(1);
  frame->MenuCopyClick(nullptr);
  EXPECT_EQ(ui.GetClipboardText(), "Motor\t\t12");
  EXPECT_TRUE(frame->FMenuPaste->Enabled());
  grid->SetRow(2);
  frame->MenuPasteClick(nullptr);
  EXPECT_EQ(grid->Rows(2), (TGridRowCells{"002", "Motor", "", "12"}));
  struct Case {
    const char* clip;
    TGridRowCells after;
  } pastes[] = {
      {"a\tb", {"002", "a", "b", "12"}},
      {"a|b||c", {"002", "a|b||c", "", "12"}},
      {"", {"002", "Motor", "", "12"}},
      {"1\t2\t3\t4\t5", {"002", "1", "2", "3"}},  // past the last column: dropped
      {"whole text", {"002", "whole text", "", "12"}},
      {"from\ta sheet\r\nnext\trow\r\n", {"002", "from", "a sheet", "12"}},
      {"\"two\r\nlines\"\t\"say \"\"hi\"\"\"", {"002", "two\r\nlines", "say \"hi\"", "12"}},
  };
  for (const Case& c : pastes) {
    grid->Rows(2) = {"002", "Motor", "", "12"};
    ui.SetClipboardText(c.clip);
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(grid->Rows(2), c.after) << c.clip;
  }
  // Read-only columns keep their texts; Ctrl+D takes the cell above.
  grid->Rows(2) = {"002", "whole text", "", "12"};
  frame->SetColumnReadOnly(2, true);
  ui.SetClipboardText("p\tq\tr");
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(grid->Rows(2), (TGridRowCells{"002", "p", "", "r"}));
  grid->SetCol(3);
  Key(Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(grid->Cells(3, 2), "12");
  // A read-only frame copies but takes nothing in.
  frame->Free();
  Make(3, 2, 0, 1, false, true);
  Fill({{"0", "kept", "too"}});
  ui.SetClipboardText("new\ttext");
  Key(Qt::Key_V, Qt::ControlModifier);
  grid->SetCol(2);
  Key(Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(grid->Rows(1), (TGridRowCells{"0", "kept", "too"}));
  Key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(ui.GetClipboardText(), "kept\ttoo");
}

TEST_F(TableFrameTest, Keys) {
  Make(3, 2, 0, 1, true, true);
  Key(Qt::Key_Space);  // no data: nothing
  EXPECT_FALSE(grid->EditorMode());
  Fill({{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}});
  grid->SetRow(2);
  grid->SetCol(0);
  for (int key : {Qt::Key_F2, Qt::Key_Return, Qt::Key_X, Qt::Key_Insert}) {
    Key(key);
    EXPECT_FALSE(grid->EditorMode()) << key;
  }
  EXPECT_EQ(grid->RowCount(), 4);
  Key(Qt::Key_Space);
  ASSERT_TRUE(grid->EditorMode());
  grid->InplaceEditor()->setText("typed");
  Key(Qt::Key_Escape);  // closes, keeps the text
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(grid->Cells(0, 2), "typed");
  Key(Qt::Key_Space);
  Key(Qt::Key_Return);
  EXPECT_FALSE(grid->EditorMode());
  Key(Qt::Key_Space);
  Key(Qt::Key_Down);  // the menu follows the row the grid goes to
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(grid->Row(), 3);
  EXPECT_EQ(Items().substr(6), "10");
  Key(Qt::Key_Up);
  EXPECT_EQ(grid->Row(), 2);
  EXPECT_EQ(Items().substr(4), "1111");
  Key(Qt::Key_Home);
  EXPECT_EQ(grid->Row(), 1);
  Key(Qt::Key_End);
  EXPECT_EQ(grid->Row(), 3);
  // After an arrow key, the next move to another column ends editing.
  grid->SetCol(0);
  Key(Qt::Key_Space);
  ASSERT_TRUE(grid->EditorMode());
  Key(Qt::Key_Right);  // the editor keeps the caret keys
  EXPECT_TRUE(grid->EditorMode());
  Key(Qt::Key_Tab);
  EXPECT_EQ(grid->Col(), 1);
  EXPECT_FALSE(grid->EditorMode());
}

TEST_F(TableFrameTest, SortingByTitleClicks) {
  Make(3, 2, 1, 1, false, true);
  Fill({{"001", "b", "9"}, {"002", "a@b", "10"}, {"003", "", "100"}, {"004", "B", "10"}});
  grid->Options |= goFixedRowClick;
  Click(2, 0);
  EXPECT_EQ(frame->FSortState, 1);
  EXPECT_EQ(Column(2), (std::vector<std::string>{"10", "10", "100", "9"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"a@b", "B", "", "b"}));  // equal keys keep their order
  EXPECT_EQ(Column(0), (std::vector<std::string>{"001", "002", "003", "004"}));
  Click(2, 0);
  EXPECT_EQ(frame->FSortState, 2);
  EXPECT_EQ(Column(2), (std::vector<std::string>{"9", "100", "10", "10"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"b", "", "a@b", "B"}));
  Click(2, 0);
  EXPECT_EQ(frame->FSortState, 0);
  EXPECT_EQ(Column(2), (std::vector<std::string>{"9", "100", "10", "10"}));
  Click(1, 0);
  EXPECT_EQ(frame->FSortCol, 1);
  EXPECT_EQ(frame->FSortState, 1);
  EXPECT_EQ(Column(1), (std::vector<std::string>{"", "a@b", "b", "B"}));  // letter case does not count
  Click(0, 0);  // the row-number column does not sort
  EXPECT_EQ(frame->FSortCol, 1);
  EXPECT_EQ(frame->FSortState, 1);
  frame->Free();
  Make(2, 2, 0, 1, false, true);
  Fill({{"Item2", "x"}, {"Item", ""}, {"item1", "y"}});
  frame->SortByColumn(grid, 0);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"Item", "item1", "Item2"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"", "y", "x"}));
}

TEST_F(TableFrameTest, Drawing) {
  Make(4, 2, 0, 1, false, true);
  grid->SetAlign(alNone);
  grid->SetBounds(0, 0, 500, 300);
  for (int c = 0; c < 3; ++c) grid->SetColWidths(c, std::vector<int>{40, 150, 110}[c]);
  Fill({{"0", "a", "", "text"}, {"1", "b", "c", "d"}, {"x", "", "", ""}});
  frame->FIconCol = 0;
  std::vector<TCanvasCall> calls = Paint();
  EXPECT_EQ(grid->ColWidths(3), 193);
  std::vector<TColor> fills[4];
  std::vector<TCanvasCall> images;
  for (const TCanvasCall& c : calls) {
    if (c.What == TCanvasCall::Image) images.push_back(c);
    if (c.What != TCanvasCall::FillRect) continue;
    for (int r = 1; r <= 3; ++r)
      if (c.Top == grid->CellRect(1, r).Top && c.Left == grid->CellRect(1, r).Left - 3) fills[r].push_back(c.Color);
  }
  // Striped rows; the current one (the first) shows where the keys are.
  ASSERT_EQ(grid->Row(), 1);
  EXPECT_EQ(fills[1], std::vector<TColor>{0x00F0CAA6});
  EXPECT_EQ(fills[2], std::vector<TColor>{0x00EFEFEF});
  EXPECT_EQ(fills[3], std::vector<TColor>{clWhite});
  // Error and warning pictures, centred, 3 pixels down; "x" draws none.
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].Flags, 0u);
  EXPECT_EQ(images[1].Flags, 1u);
  const TRect cell = grid->CellRect(0, 2);
  EXPECT_EQ(images[1].Left, cell.Left + cell.Width() / 2 - 10);
  EXPECT_EQ(images[1].Top, cell.Top + 3);
  // The sorted title shows a triangle, up then down; none with the state back at 0.
  const auto triangle = [&]() -> std::vector<int> {
    for (const TCanvasCall& c : Paint())
      if (c.What == TCanvasCall::Polygon) return c.Points;
    return {};
  };
  frame->SortByColumn(grid, 2);
  const TRect title = grid->CellRect(2, 0);
  const int m = (title.Left + title.Right) / 2;
  EXPECT_EQ(triangle(), (std::vector<int>{m, 7, m - 8, 7, m - 4, 0}));
  frame->SortByColumn(grid, 2);
  EXPECT_EQ(triangle(), (std::vector<int>{m - 1, 0, m - 8, 0, m - 4, 7}));
  frame->SortByColumn(grid, 2);
  EXPECT_TRUE(triangle().empty());
  // A single column takes the grid's width less 1; it never gets narrower than 20.
  frame->Free();
  Make(1, 2, 0, 1, false, true);
  grid->SetAlign(alNone);
  grid->SetBounds(0, 0, 300, 200);
  Paint();
  EXPECT_EQ(grid->ColWidths(0), 299);
  frame->Free();
  Make(3, 2, 0, 1, false, true);
  grid->SetAlign(alNone);
  grid->SetBounds(0, 0, 100, 200);
  Paint();
  EXPECT_EQ(grid->ColWidths(2), 20);
}

TEST_F(TableFrameTest, EditableCurrentRowColours) {
  Make(3, 2, 0, 1, true, true);
  Fill({{"a", "b", "c"}, {"d", "e", "f"}});
  grid->SetRow(2);
  const auto rowFill = [&]() {
    for (const TCanvasCall& c : Paint())
      if (c.What == TCanvasCall::FillRect && c.Top == grid->CellRect(1, 2).Top && c.Left == grid->CellRect(1, 2).Left - 4)
        return c.Color;
    return TColor(0xFFFFFFFF);
  };
  EXPECT_EQ(rowFill(), 0x00F0CAA6u);
  frame->FEditCol = 1;
  frame->BeginEdit(grid);
  EXPECT_EQ(rowFill(), 0x00F0F0F0u);
}

TEST_F(TableFrameTest, ResizeStretchesTheLastColumnWhenRoomIsLeft) {
  Make(3, 2, 0, 1, false, true);
  for (int c = 0; c < 3; ++c) grid->SetColWidths(c, 64);
  grid->SetAlign(alNone);
  grid->SetBounds(0, 0, 400, 200);
  frame->FrameResize(frame);
  EXPECT_EQ(grid->ColWidths(2), 267);
  grid->SetColWidths(2, 64);
  grid->SetBounds(0, 0, 200, 200);
  grid->SetColWidths(2, 64);
  frame->FrameResize(frame);
  EXPECT_EQ(grid->ColWidths(2), 64);
}

TEST_F(TableFrameTest, MouseActivationEditsAndRightClicksPickTheRow) {
  Make(3, 2, 0, 1, true, true);
  Fill({{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}, {"j", "k", "l"}, {"m", "n", "o"}});
  grid->SetRow(2);
  grid->SetCol(1);
  Click(1, 2);  // the current cell
  EXPECT_TRUE(grid->EditorMode());
  EXPECT_TRUE(grid->InplaceEditor()->isVisible());
  Click(1, 4);  // another row: editing ends, the grid moves there
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(grid->Row(), 4);
  Click(1, 0);  // the title row
  EXPECT_FALSE(grid->EditorMode());
  Click(1, 3, Qt::RightButton);
  EXPECT_EQ(grid->Row(), 3);
  EXPECT_EQ(grid->PopupMenu(), frame->FRowMenu);
  EXPECT_EQ(Items(), "10101111");
  frame->CopyToClipboard();
  Click(1, 3, Qt::RightButton);
  EXPECT_EQ(Items(), "10111111");
  // Below the rows: the row stays, first and last go off.
  QTest::mouseClick(Viewport(), Qt::RightButton, {}, QPoint(20, grid->CellRect(0, 5).Bottom + 40));
  CloseMenus();
  EXPECT_EQ(grid->Row(), 3);
  EXPECT_EQ(Items().substr(6), "00");
  // A read-only frame keeps its own popup for good.
  frame->Free();
  TPopupMenu own(nullptr);
  Make(3, 2, 0, 1, false, true, &own);
  Fill({{"a", "b", "c"}, {"d", "e", "f"}});
  Click(1, 2, Qt::RightButton);
  EXPECT_EQ(grid->PopupMenu(), &own);
  Click(1, 2);
  EXPECT_FALSE(grid->EditorMode());
}

TEST_F(TableFrameTest, ValueChoiceMenuByClickSpaceAndTab) {
  Make(3, 2, 0, 1, true, true);
  Fill({{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}});
  frame->SetChoiceMenu(2, {"INT", "BOOL"});
  int changes = 0;
  frame->FOnContentsChanged = [&](TObject*) { ++changes; };
  QMenu* menu = frame->FChoiceMenu->Menu();
  auto shownAt = [&](int row) {
    const bool open = menu->isVisible() && frame->FChoiceMenuRow == row;
    const TRect r = grid->CellRect(2, row);
    const TPoint p = grid->ClientToScreen(TPoint{r.Left + 1, r.Bottom});
    const bool placed = frame->FChoiceMenuPoint.X == p.X && frame->FChoiceMenuPoint.Y == p.Y;
    menu->hide();
    return open && placed;
  };

  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At(2, 2));
  EXPECT_TRUE(shownAt(2));
  EXPECT_FALSE(grid->EditorMode());
  frame->FChoiceMenu->Items()->Items(1)->Click();
  EXPECT_EQ(grid->Cells(2, 2), "BOOL");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(grid->PopupMenu(), nullptr);  // the grid's own menu is back

  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At(1, 3));  // another column: no menu
  EXPECT_FALSE(menu->isVisible());
  grid->SetCol(2);
  Key(Qt::Key_Space);
  EXPECT_TRUE(shownAt(3));
  EXPECT_FALSE(grid->EditorMode());
  // As a combo's list opens.
  for (const auto& [key, mods] : {std::pair{Qt::Key_Down, Qt::AltModifier}, std::pair{Qt::Key_Up, Qt::AltModifier},
                                  std::pair{Qt::Key_F4, Qt::NoModifier}}) {
    SCOPED_TRACE(key);
    Key(key, mods);
    EXPECT_TRUE(shownAt(3));
    EXPECT_EQ(grid->Row(), 3);
  }
  // Tab from the column before it: the grid moves in and the menu opens there.
  grid->SetRow(1);
  grid->SetCol(1);
  Key(Qt::Key_Space);
  ASSERT_TRUE(grid->EditorMode());
  Key(Qt::Key_Tab);
  EXPECT_TRUE(shownAt(1));
  EXPECT_EQ(grid->Col(), 2);
  EXPECT_FALSE(grid->EditorMode());

  // Switched off, or in a table that is not edited in place: no menu.
  frame->SetChoiceMenu(0, {"INT"});
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At(2, 2));
  EXPECT_FALSE(menu->isVisible());
  frame->Free();
  Make(3, 2, 0, 1, false, true);
  Fill({{"a", "b", "c"}});
  frame->SetChoiceMenu(2, {"INT"});
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At(2, 1));
  EXPECT_FALSE(frame->FChoiceMenu->Menu()->isVisible());
}

TEST_F(TableFrameTest, TabKeepsARepeatedValueAndWrapsAtTheRowEnd) {
  Make(3, 2, 0, 1, true, true);
  Fill({{"Item1", "x", "y"}, {"Item2", "x", "y"}});
  frame->FCheckUnique = true;
  frame->FUniqueCol = 0;
  grid->SetRow(2);
  grid->SetCol(0);
  Key(Qt::Key_Space);
  ASSERT_TRUE(grid->EditorMode());
  grid->InplaceEditor()->setText("Item1");
  Key(Qt::Key_Tab);
  EXPECT_EQ(grid->Col(), 0);
  EXPECT_TRUE(grid->EditorMode());
  EXPECT_EQ(grid->InplaceEditor()->text(), "");
  EXPECT_EQ(grid->Cells(1, 2), "x");
  grid->InplaceEditor()->setText("Item3");
  Key(Qt::Key_Tab);
  EXPECT_EQ(grid->Cells(0, 2), "Item3");
  EXPECT_EQ(grid->Col(), 1);
  // Tab on the last cell goes on to the next row's first.
  grid->SetRow(1);
  grid->SetCol(2);
  Key(Qt::Key_Tab);
  EXPECT_EQ(grid->Row(), 2);
  EXPECT_EQ(grid->Col(), 0);
}

TEST_F(TableFrameTest, TheFramesOwnFontForCellsAndEditor) {
  Make(3, 2, 0, 1, true, true);
  Fill({{"a", "b", "c"}});
  int drawn = 0;
  for (const TCanvasCall& c : Paint())
    if (c.What == TCanvasCall::Text && c.TextValue == "b") {
      ++drawn;
      EXPECT_EQ(c.Font.Name, "Tahoma");
      EXPECT_EQ(c.Font.Height(), -13);
    }
  EXPECT_GT(drawn, 0);
  grid->SetRow(1);
  grid->SetCol(1);
  Key(Qt::Key_Space);
  ASSERT_TRUE(grid->EditorMode());
  EXPECT_EQ(grid->InplaceEditor()->font().family(), "Tahoma");
  EXPECT_EQ(grid->InplaceEditor()->font().pointSize(), grid->Font.Size);
}

TEST_F(TableFrameTest, FreeValuesAndRepeats) {
  struct Case {
    const char* base;
    const char* next;
  } cases[] = {{"Item", "Item0"}, {"Item7", "Item8"}, {"Item9", "Item10"}, {"Item19", "Item20"},
               {"007", "008"},    {"099", "100"},     {"2.5", "2.6"},      {"", "0"},
               {"5", "6"}};
  Make(2, 2, 0, 1, true, true);
  Fill({{"", "x"}});
  for (const Case& c : cases) EXPECT_EQ(frame->NextFreeValue(c.base, 0), c.next) << c.base;
  Fill({{"Item8", "Title"}, {"Item9", "abc"}, {"edited", "abc "}});
  frame->FEditRow = 3;
  EXPECT_EQ(frame->NextFreeValue("Item7", 0), "Item10");
  EXPECT_TRUE(frame->IsValueRepeated("Item9", 0));
  EXPECT_FALSE(frame->IsValueRepeated("edited", 0));  // the edited row itself
  EXPECT_FALSE(frame->IsValueRepeated("ABC", 1));
  EXPECT_FALSE(frame->IsValueRepeated("", 1));
  grid->SetCells(0, 0, "Head");
  EXPECT_FALSE(frame->IsValueRepeated("Head", 0));  // the title row is no data

  TStringList a, b;
  EXPECT_TRUE(TGridQX::SameStringLists(&a, &b));
  EXPECT_TRUE(TGridQX::SameStringLists(&a, nullptr));
  a.Add("x");
  a.Add("y");
  b.Add("y");
  EXPECT_FALSE(TGridQX::SameStringLists(&a, &b));
  b.Add("x");
  EXPECT_FALSE(TGridQX::SameStringLists(&a, &b));
  b.Clear();
  b.Add("X");
  b.Add("y");
  EXPECT_FALSE(TGridQX::SameStringLists(&a, &b));
}

TEST(TableRowTexts, ClipboardPieces) {
  EXPECT_EQ(RowClipboardText({"001", "Motor", "", "12"}), "Motor\t\t12");
  EXPECT_EQ(RowClipboardText({"only"}), "");
  EXPECT_EQ(RowClipboardPieces("Motor\t\t12"), (std::vector<AnsiString>{"Motor", "", "12"}));
  EXPECT_TRUE(RowClipboardPieces("").empty());
  EXPECT_EQ(RowClipboardPieces("\"line\r\nbreak\"\r\n"), (std::vector<AnsiString>{"line\r\nbreak"}));
}

}  // namespace gridqx_test
