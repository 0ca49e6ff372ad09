// The string grid: row records, fixed counts, whole-row highlight, the
// in-place editor and the order of a click's events, through the widget.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QTest>

#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "vcl/Forms.h"
#include "vcl/Grids.h"

namespace stringgrid_test {

class StringGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvtest::EnsureQtApplication();
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 400, 300);
    grid = new TStringGrid(form);
    grid->SetParent(form);
    grid->SetAlign(alClient);
    grid->SetColCount(3);
    grid->SetRowCount(4);
    grid->SetFixedCols(0);
    form->Show();
  }
  void TearDown() override { form->Free(); }
  QWidget* Viewport() { return static_cast<QAbstractScrollArea*>(grid->Widget())->viewport(); }
  QPoint At(int col, int row) {
    const TRect r = grid->CellRect(col, row);
    return QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
  }
  std::vector<std::string> Column(int col) {
    std::vector<std::string> out;
    for (int r = 1; r < grid->RowCount(); ++r) out.push_back(grid->Cells(col, r));
    return out;
  }
  TForm* form = nullptr;
  TStringGrid* grid = nullptr;
};

TEST_F(StringGridTest, RowsAreRecordsAndFixedCountsStayBelowTheCounts) {
  for (int r = 1; r < 4; ++r) grid->SetCells(1, r, "r" + std::to_string(r));
  grid->SetCells(5, 1, "outside");  // ignored
  EXPECT_EQ(grid->Cells(5, 1), "");
  grid->Rows(3) = grid->Rows(1);
  EXPECT_EQ(Column(1), (std::vector<std::string>{"r1", "r2", "r1"}));
  grid->InsertRow(2);
  EXPECT_EQ(grid->RowCount(), 5);
  EXPECT_EQ(Column(1), (std::vector<std::string>{"r1", "", "r2", "r1"}));
  grid->DeleteRow(1);
  grid->ReorderRows(1, {3, 1, 2});
  EXPECT_EQ(Column(1), (std::vector<std::string>{"r1", "", "r2"}));
  // A shrinking grid keeps its current row inside the rows.
  grid->SetRow(3);
  grid->SetRowCount(3);
  EXPECT_EQ(grid->Row(), 2);
  EXPECT_THROW(grid->SetFixedCols(3), EInvalidGridOperation);
  EXPECT_THROW(grid->SetFixedRows(3), EInvalidGridOperation);
  grid->SetFixedCols(1);
  EXPECT_EQ(grid->Col(), 1);  // the current cell leaves the fixed column
}

TEST_F(StringGridTest, RowSelectHighlightsTheWholeCurrentRow) {
  grid->Options |= goRowSelect;
  grid->SetRow(2);
  std::vector<TCanvasCall> calls;
  grid->Canvas()->SetRecord(&calls);
  grid->PaintCells();
  grid->Canvas()->SetRecord(nullptr);
  std::vector<TColor> row2;
  for (const TCanvasCall& c : calls)
    if (c.What == TCanvasCall::FillRect && c.Top == grid->CellRect(0, 2).Top) row2.push_back(c.Color);
  ASSERT_EQ(row2.size(), 3u);
  EXPECT_EQ(row2[0], row2[2]);
  EXPECT_NE(row2[0], clWhite);
}

TEST_F(StringGridTest, TheEditorOpensInTheCurrentCellAndKeepsItsText) {
  grid->SetCells(1, 2, "old");
  grid->SetRow(2);
  grid->SetCol(1);
  grid->SetEditorMode(true);  // no goEditing: stays closed
  EXPECT_FALSE(grid->EditorMode());
  int fetched = -1;
  grid->OnGetEditText = [&](TObject*, int, int row, AnsiString&) { fetched = row; };
  grid->Options |= goEditing | goAlwaysShowEditor;
  grid->SetEditorMode(true);
  ASSERT_TRUE(grid->EditorMode());
  QLineEdit* editor = grid->InplaceEditor();
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(fetched, 2);
  EXPECT_EQ(editor->text(), "old");
  const TRect cell = grid->CellRect(1, 2);
  EXPECT_EQ(editor->geometry(), QRect(cell.Left, cell.Top, cell.Width(), cell.Height()));
  editor->setText("typed");
  // Moving on writes the text back and takes the next cell's.
  grid->SetRow(3);
  EXPECT_EQ(grid->Cells(1, 2), "typed");
  EXPECT_EQ(fetched, 3);
  editor->setText("kept");
  grid->SetEditorMode(false);
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(grid->Cells(1, 3), "kept");
}

TEST_F(StringGridTest, AClickActivatesThenPressesThenReleasesThenShowsNoMenu) {
  std::vector<std::string> order;
  grid->OnMouseActivate = [&](TObject*, TMouseButton, TShiftState, int, int) {
    order.push_back("activate row " + std::to_string(grid->Row()));
  };
  grid->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) {
    order.push_back("down row " + std::to_string(grid->Row()));
  };
  grid->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { order.push_back("up"); };
  int fixedClicks = 0;
  grid->OnFixedCellClick = [&](TObject*, int col, int row) { fixedClicks += col == 2 && row == 0; };
  int doubles = 0;
  grid->OnDblClick = [&](TObject*) { ++doubles; };
  grid->SetRow(1);
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At(1, 3));
  EXPECT_EQ(order, (std::vector<std::string>{"activate row 1", "down row 3", "up"}));
  // A right click does not move the current cell.
  QTest::mouseClick(Viewport(), Qt::RightButton, {}, At(1, 2));
  EXPECT_EQ(grid->Row(), 3);
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At(2, 0));
  EXPECT_EQ(fixedClicks, 0);  // only with goFixedRowClick
  grid->Options |= goFixedRowClick;
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At(2, 0));
  EXPECT_EQ(fixedClicks, 1);
  QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, At(1, 2));
  EXPECT_EQ(doubles, 1);
}

}  // namespace stringgrid_test
