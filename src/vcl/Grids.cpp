#include "vcl/Grids.h"

#include <QTableWidget>

#include "vcl/QtText.h"

TStringGrid::TStringGrid(TComponent* AOwner) : TWinControl(AOwner) { SetWidget(new QTableWidget(5, 5)); }

QTableWidget* TStringGrid::Grid() const { return static_cast<QTableWidget*>(Widget()); }

int TStringGrid::ColCount() const { return Grid() ? Grid()->columnCount() : 0; }

void TStringGrid::SetColCount(int Value) {
  if (Grid() && Value >= 0) Grid()->setColumnCount(Value);
}

int TStringGrid::RowCount() const { return Grid() ? Grid()->rowCount() : 0; }

void TStringGrid::SetRowCount(int Value) {
  if (Grid() && Value >= 0) Grid()->setRowCount(Value);
}

AnsiString TStringGrid::Cells(int ACol, int ARow) const {
  const QTableWidgetItem* item = Grid() ? Grid()->item(ARow, ACol) : nullptr;
  return item ? QStringToAnsi(item->text()) : AnsiString();
}

void TStringGrid::SetCells(int ACol, int ARow, const AnsiString& Value) {
  if (!Grid() || ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount()) return;
  if (QTableWidgetItem* item = Grid()->item(ARow, ACol))
    item->setText(AnsiToQString(Value));
  else
    Grid()->setItem(ARow, ACol, new QTableWidgetItem(AnsiToQString(Value)));
}
