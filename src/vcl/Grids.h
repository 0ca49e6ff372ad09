// Grids: the draw grid, whose owner paints every cell and decides which cell
// may be selected, and the string grid, a table of texts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/Graphics.h"
#include "vcl/Hints.h"
#include "vcl/KeyCodes.h"

class QLineEdit;
class QObject;
class TGridWidget;
class TPopupMenu;

// Grid options, as a set of bits.
using TGridOptions = unsigned;
constexpr TGridOptions goFixedVertLine = 0x1;
constexpr TGridOptions goFixedHorzLine = 0x2;
constexpr TGridOptions goVertLine = 0x4;
constexpr TGridOptions goHorzLine = 0x8;
constexpr TGridOptions goDrawFocusSelected = 0x20;
constexpr TGridOptions goColSizing = 0x80;
constexpr TGridOptions goTabs = 0x200;
constexpr TGridOptions goEditing = 0x400;
constexpr TGridOptions goAlwaysShowEditor = 0x800;
constexpr TGridOptions goRowSelect = 0x1000;
constexpr TGridOptions goFixedRowClick = 0x2000;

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
using TGetEditEvent = std::function<void(TObject* Sender, int ACol, int ARow, AnsiString& Value)>;
using TFixedCellClickEvent = std::function<void(TObject* Sender, int ACol, int ARow)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
// Handled left false lets the grid scroll as usual.
using TMouseWheelUpDownEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y, bool& Handled)>;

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
  // The canvas starts every cell in this font; the in-place editor types in it.
  TFont Font;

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
  // A point of the cells' coordinates on the screen.
  TPoint ClientToScreen(const TPoint& P) const;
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
  // The rest of a click, after the press: activation comes before MouseDown,
  // the release after it, and a right release may show a popup menu.
  virtual void MouseActivate(TMouseButton Button, TShiftState Shift, int X, int Y) {}
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {}
  virtual void MouseMove(TShiftState Shift, int X, int Y) {}
  // True when the wheel step was taken and the grid must not scroll.
  virtual bool MouseWheel(TShiftState Shift, int Delta, int X, int Y) { return false; }
  virtual void DblClick() {}
  // The focus left the grid for another control.
  virtual void DoExit() {}

 protected:
  virtual bool SelectCell(int ACol, int ARow);
  virtual void DrawCell(int ACol, int ARow, const TRect& Rect, TGridDrawState State);
  // A row drawn as one band over every column (a heading): no column line
  // crosses it.
  virtual bool RowSpansColumns(int ARow) { return false; }
  virtual void ColWidthsChanged() { Invalidate(); }
  virtual void TopLeftChanged();
  // After every change of the selection.
  virtual void SelectionMoved() {}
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

// One row's cell texts, column 0 first.
using TGridRowCells = std::vector<AnsiString>;

class EInvalidGridOperation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A grid of texts: one row record per row, so inserting, moving and sorting
// rows moves whole records. Editing is in place: while EditorMode is on, a
// line editor covers the current cell and writes its text back when it closes
// or moves on.
class TStringGrid : public TCustomGrid, public THintProperty {
 public:
  explicit TStringGrid(TComponent* AOwner);
  ~TStringGrid() override;

  void SetColCount(int Value);
  // The current row stays inside the rows when they shrink.
  void SetRowCount(int Value);
  // Counts not below ColCount / RowCount raise EInvalidGridOperation.
  void SetFixedCols(int Value);
  void SetFixedRows(int Value);
  // The text of a cell; empty outside the grid.
  AnsiString Cells(int ACol, int ARow) const;
  void SetCells(int ACol, int ARow, const AnsiString& Value);
  // A row's cells, ColCount of them; the grid's own record, so assigning one
  // row to another copies every cell.
  TGridRowCells& Rows(int ARow);
  // Exchanges the two rows' records without copying their texts.
  void SwapRows(int A, int B);
  // An empty row at ARow, the rows from it on one lower; RowCount grows by one.
  void InsertRow(int ARow);
  // Row ARow goes, the rows below it one higher; RowCount drops by one.
  void DeleteRow(int ARow);
  // Rows First.. take the records that stood at Order[0], Order[1], ...
  // (indexes into the same rows), texts moved, not copied.
  void ReorderRows(int First, const std::vector<int>& Order);
  void SetRow(int ARow);
  void SetCol(int ACol);
  // A number the owner keeps with a row; it moves with the row's record when
  // rows are inserted, deleted or reordered. 0 for new rows.
  std::intptr_t RowTag(int ARow) const;
  void SetRowTag(int ARow, std::intptr_t Value);

  bool EditorMode() const { return FEditorShown; }
  // Opens the editor on the current cell (when goEditing is on) or closes it,
  // keeping its text in the cell.
  void SetEditorMode(bool Value);
  QLineEdit* InplaceEditor() const { return FEditor; }
  // Kept for the owner's drawing choices; the widget paints buffered anyway.
  bool DoubleBuffered = true;
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* Value) { FPopupMenu = Value; }

  TGetEditEvent OnGetEditText;
  TFixedCellClickEvent OnFixedCellClick;
  TMouseEvent OnMouseActivate;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TMouseWheelUpDownEvent OnMouseWheelDown;
  TMouseWheelUpDownEvent OnMouseWheelUp;
  TKeyEvent OnKeyDown;
  TNotifyEvent OnExit;
  TNotifyEvent OnDblClick;

  // OnKeyDown first; the grid moves unless the handler cleared Key.
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseActivate(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  bool MouseWheel(TShiftState Shift, int Delta, int X, int Y) override;
  void DblClick() override;
  void DoExit() override;
  // The open editor's text goes into its cell, and the grid is left.
  void CommitPendingEdit() override;
  // Keys typed into the editor: the grid's own keys go to the grid.
  bool EditorKey(WORD Key, TShiftState Shift);

 protected:
  void DrawCell(int ACol, int ARow, const TRect& Rect, TGridDrawState State) override;
  void ColWidthsChanged() override;
  void TopLeftChanged() override;
  void HintChanged() override;
  void SelectionMoved() override;

 private:
  void EnsureShape();
  void PlaceEditor();
  void StoreEditorText();

  std::vector<TGridRowCells> FCells;
  std::vector<std::intptr_t> FRowTags;
  QLineEdit* FEditor = nullptr;
  QObject* FEditorKeys = nullptr;
  bool FEditorShown = false;
  int FEditCol = -1;
  int FEditRow = -1;
  TPopupMenu* FPopupMenu = nullptr;
  int FPressCol = -1;
  int FPressRow = -1;
};
