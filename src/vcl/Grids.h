// Grids: the draw grid, whose owner paints every cell and decides which cell
// may be selected, and the string grid, a table of texts.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/Graphics.h"
#include "vcl/Hints.h"
#include "vcl/KeyCodes.h"

class QTableWidget;
class TGridWidget;

// Grid options, as a set of bits.
using TGridOptions = unsigned;
constexpr TGridOptions goFixedVertLine = 0x1;
constexpr TGridOptions goFixedHorzLine = 0x2;
constexpr TGridOptions goVertLine = 0x4;
constexpr TGridOptions goHorzLine = 0x8;
constexpr TGridOptions goColSizing = 0x80;
constexpr TGridOptions goTabs = 0x200;

// Cell states of OnDrawCell.
using TGridDrawState = unsigned;
constexpr TGridDrawState gdSelected = 0x1;
constexpr TGridDrawState gdFocused = 0x2;
constexpr TGridDrawState gdFixed = 0x4;

struct TGridRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

using TDrawCellEvent =
    std::function<void(TObject* Sender, int ACol, int ARow, const TRect& Rect, TGridDrawState State)>;
using TSelectCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;

// A grid of cells in client coordinates: fixed rows at the top, the other rows
// scrolled by whole rows under them, one-pixel grid lines after every cell.
// Rows have one height; columns have their own widths, which the user can drag
// (goColSizing). A vertical scroll bar shows only when the rows do not fit.
class TCustomGrid : public TWinControl {
 public:
  explicit TCustomGrid(TComponent* AOwner);
  ~TCustomGrid() override;

  int ColCount() const { return static_cast<int>(FColWidths.size()); }
  void SetColCount(int Value);
  int RowCount() const { return FRowCount; }
  void SetRowCount(int Value);
  int FixedRows() const { return FFixedRows; }
  void SetFixedRows(int Value);
  int FixedCols() const { return FFixedCols; }
  void SetFixedCols(int Value) { FFixedCols = Value; }
  int ColWidths(int Col) const;
  // Runs ColWidthsChanged.
  void SetColWidths(int Col, int Width);
  int DefaultRowHeight() const { return FDefaultRowHeight; }
  void SetDefaultRowHeight(int Value);
  TGridOptions Options = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine;
  bool DefaultDrawing = true;

  const TGridRect& Selection() const { return FSelection; }
  // Scrolls the selection's top row into view.
  void SetSelection(const TGridRect& Value);
  int Row() const { return FSelection.Top; }
  int Col() const { return FSelection.Left; }
  int TopRow() const { return FTopRow; }
  // Fires OnTopLeftChanged when the row changes.
  void SetTopRow(int Value);
  // Whole scrolled rows that fit below the fixed rows (at least 1 while any exists).
  int VisibleRowCount() const;
  // Grid lines excluded; an empty rectangle for a row scrolled out of view.
  TRect CellRect(int ACol, int ARow) const;
  // False (and -1, -1) outside every cell.
  bool MouseToCell(int X, int Y, int& ACol, int& ARow) const;
  int ClientWidth() const;
  int ClientHeight() const;
  bool ScrollBarShown() const;
  void Invalidate();

  TCanvas* Canvas() { return &FCanvas; }
  // Paints every cell in view on the canvas (recording when it records).
  void PaintCells();

  TDrawCellEvent OnDrawCell;
  TSelectCellEvent OnSelectCell;
  TNotifyEvent OnTopLeftChanged;
  TMouseEvent OnMouseDown;
  TNotifyEvent OnEnter;

  // The key handling: the navigation keys move the selection, each move asked
  // of SelectCell; Up and Down by one row.
  virtual void KeyDown(WORD& Key, TShiftState Shift);
  // Selects the cell when it is no fixed cell and SelectCell agrees, then fires OnMouseDown.
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  // The user's column-border drag; X in client coordinates.
  void BeginColSizing(int Col);
  void ColSizingTo(int X);
  void EndColSizing();
  // WM_SIZE when the widget's size changed.
  void WndProc(TMessage& Message) override;
  // The tool tip of a cell under the mouse; empty for none.
  virtual AnsiString CellHint(int ACol, int ARow) { return AnsiString(); }

 protected:
  virtual bool SelectCell(int ACol, int ARow);
  virtual void DrawCell(int ACol, int ARow, const TRect& Rect, TGridDrawState State);
  virtual void ColWidthsChanged() { Invalidate(); }
  virtual void TopLeftChanged();
  // Column whose right border lies within two pixels of X; -1 for none.
  int ColBorderAt(int X) const;

 private:
  friend class TGridWidget;
  TGridWidget* GridWidget() const;
  void UpdateScrollBar();
  bool MoveTo(int ACol, int ARow);
  int RowPitch() const { return FDefaultRowHeight + 1; }

  std::vector<int> FColWidths;
  int FRowCount = 5;
  int FFixedRows = 1;
  int FFixedCols = 1;
  int FDefaultRowHeight = 24;
  int FTopRow = 1;
  TGridRect FSelection{1, 1, 1, 1};
  TCanvas FCanvas;
  int FSizingCol = -1;
  bool FUpdatingScroll = false;
};

class TDrawGrid : public TCustomGrid {
 public:
  using TCustomGrid::TCustomGrid;
};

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
  // Row 0 as a fixed caption row instead of Qt's own headers.
  void SetFixedRow(bool Value);
  // The user reads but does not edit; a click selects the whole row.
  void SetReadOnly(bool Value);
  void SetRowSelect(bool Value);
  // The top row of the selection, -1 when none; SetRow selects a row's first cell.
  int Row() const;
  void SetRow(int ARow);
  int ColWidths(int ACol) const;
  void SetColWidths(int ACol, int Value);
  // Column `ACol` shows the picture of its cell's number (0 error, 1 warning,
  // 2 information) in place of the number; -1 for none. Cells keeps the number.
  void SetImageColumn(int ACol);
  TNotifyEvent OnDblClick;

 private:
  void ShowCell(int ACol, int ARow, const AnsiString& Value);
  int FImageColumn = -1;

 protected:
  void HintChanged() override { ApplyToolTip(Widget()); }
};
