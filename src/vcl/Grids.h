// String grids: a table of texts.
#pragma once

#include "vcl/Controls.h"
#include "vcl/Hints.h"

class QTableWidget;

class TStringGrid : public TWinControl, public THintProperty {
 public:
  explicit TStringGrid(TComponent* AOwner);
  int ColCount() const;
  void SetColCount(int Value);
  int RowCount() const;
  void SetRowCount(int Value);
  // The text of a cell; empty outside the grid.
  AnsiString Cells(int ACol, int ARow) const;
  void SetCells(int ACol, int ARow, const AnsiString& Value);
  QTableWidget* Grid() const;

 protected:
  void HintChanged() override { ApplyToolTip(Widget()); }
};
