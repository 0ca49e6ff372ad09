// The simple table frame: one string grid with a title row, optional row
// numbers in column 0, whole-row selection or in-place editing, a picture
// column, sorting by a title click and, for editable tables, a popup of row
// commands (add, remove, copy, paste, move, first and last row) and an
// optional menu of values for one column. The compile-messages list is
// built on it.
//
// Other names in use: FRemoveItem, FCopyItem, FImageColumn, FImageListIndex
// and FSortColumn are the fields FMenuRemove, FMenuCopy, FIconCol, FIconSet
// and FSortCol; BeginCellEdit/EndCellEdit are BeginEdit/EndEdit;
// UpdateRowMenuItems is UpdateRowMoveItems; FRowSelection is FRowSelect;
// FTableMenu is FRowMenu; FRowCopied is FHasCopiedRows.
#pragma once

#include <memory>
#include <vector>

#include "vcl/Grids.h"
#include "vcl/Memo.h"

class QObject;
class TImageList;
class TMenuItem;
class TPopupMenu;
class TStringList;

class TGridQX : public TFrame {
 public:
  // Reserved is ignored. RowCount below 2 becomes 2. FixedCols not below
  // ColCount, or FixedRows not below the row count, raise the grid's
  // EInvalidGridOperation and no frame is made. Editable counts only
  // together with RowSelect.
  TGridQX(TComponent* Owner, TPopupMenu* PopupMenu, int Reserved, int ColCount, int RowCount, int FixedCols,
          int FixedRows, bool Editable, bool RowSelect);
  ~TGridQX() override;

  TStringGrid* sgTable = nullptr;
  TImageList* ImageList1 = nullptr;  // 20 x 20: error, warning
  TImageList* ImageList2 = nullptr;  // 16 x 16: grey tick, green tick

  // ---- the grid's events
  void sgTableDrawCell(TObject* Sender, int ACol, int ARow, const TRect& Rect, TGridDrawState State);
  void sgTableExit(TObject* Sender);
  void sgTableFixedCellClick(TObject* Sender, int ACol, int ARow);
  void sgTableGetEditText(TObject* Sender, int ACol, int ARow, AnsiString& Value);
  void sgTableKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void sgTableMouseActivate(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void sgTableMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void sgTableMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void sgTableMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void sgTableMouseWheelDown(TObject* Sender, TShiftState Shift, int X, int Y, bool& Handled);
  void sgTableMouseWheelUp(TObject* Sender, TShiftState Shift, int X, int Y, bool& Handled);
  void sgTableSelectCell(TObject* Sender, int ACol, int ARow, bool& CanSelect);
  void TableMenuPopup(TObject* Sender);
  void FrameResize(TObject* Sender);

  // ---- the row menu's commands
  void MenuAddClick(TObject* Sender);
  void MenuRemoveClick(TObject* Sender);
  void MenuCopyClick(TObject* Sender);
  void MenuPasteClick(TObject* Sender);
  void MenuMoveUpClick(TObject* Sender);
  void MenuMoveDownClick(TObject* Sender);
  void MenuFirstRowClick(TObject* Sender);
  void MenuLastRowClick(TObject* Sender);

  // ---- operations; Grid is always sgTable
  // Browsing: no editor, the typed text kept in its cell; in an editable
  // frame a changed table raises OnContentsChanged.
  void EndEdit(TStringGrid* Grid);
  // Editing in the current cell, when the frame is editable and FEditCol is
  // not read-only.
  void BeginEdit(TStringGrid* Grid);
  // An empty row at Position (appended after the last row), or the empty
  // placeholder row taken as the first while the table holds no data.
  void AddRow(TStringGrid* Grid, int Position);
  // Removes data row Position; the only data row is emptied instead.
  void RemoveRow(TStringGrid* Grid, int Position);
  // Direction 1 down, any other up: the data columns change places with the
  // neighbouring row's, which becomes current.
  void MoveRow(int Direction);
  // Kind 1 the first data row, 2 the last.
  void GoToEdgeRow(int Kind);
  void CopyToClipboard();
  // Nothing in a frame that is not editable; read-only columns and pieces
  // beyond the last column are left out.
  void PasteFromClipboard();
  void CopyCellFromAbove();
  // Title click: ascending, descending, none on the same column; another
  // column starts ascending. Rows move as whole records, equal keys in the
  // order they had.
  void SortByColumn(TStringGrid* Grid, int Column);
  // The value-choice menu: a click, Space or a Tab into the column pops up
  // the values under the cell; the one picked becomes the cell's text.
  // Column 0 or no values switch the menu off.
  void SetChoiceMenu(int Column, const std::vector<AnsiString>& Values);
  // Pops the menu up under the choice column's cell of Row, when armed.
  void ShowChoiceMenuAtCell(int Row);
  bool IsValueRepeated(const AnsiString& Value, int Column) const;
  AnsiString NextFreeValue(const AnsiString& Base, int Column) const;
  static bool SameStringLists(const TStrings* First, const TStrings* Second);
  // One entry per data row (its cells, each followed by a line break); does
  // nothing while the table holds no data.
  void SnapshotCells(TStringList* List);
  bool ValidateCurrentCell();
  void UpdateRowMoveItems(TStringGrid* Grid, int Row);
  void InvalidateGrid();
  void RowAdded() {}
  bool ColumnReadOnly(int Column) const;
  void SetColumnReadOnly(int Column, bool Value);

  // ---- state
  bool FHasCopiedRows = false;
  bool FLeaveEditPending = false;  // an arrow key may take the selection to another column
  int FLeaveEditCol = 0;
  int FSortArrowX = 0;
  int FOtherColsWidth = 0;
  TColor FSavedPenColor = 0;
  TColor FSavedBrushColor = 0;
  TColor FCurRowEditColor = 0;
  TColor FCurRowBrowseColor = 0;
  TColor FCurRowColor = 0;
  TRect FCurRowRect;
  TRect FSortHeaderRect;
  bool FEditable = false;
  bool FRowSelect = false;
  AnsiString FRowNumberFormat = "%03d";
  int FFixedCols = 0;
  int FFixedRows = 0;
  TPopupMenu* FRowMenu = nullptr;
  TMenuItem* FMenuAdd = nullptr;
  TMenuItem* FMenuRemove = nullptr;
  TMenuItem* FMenuCopy = nullptr;
  TMenuItem* FMenuPaste = nullptr;
  TMenuItem* FMenuMoveUp = nullptr;
  TMenuItem* FMenuMoveDown = nullptr;
  TMenuItem* FMenuFirstRow = nullptr;
  TMenuItem* FMenuLastRow = nullptr;
  int FSortState = 0;
  int FSortCol = 0;
  int FIconCol = -1;
  int FIconSet = 0;
  bool FHasData = false;
  int FEditCol = 0;
  int FEditRow = 0;
  std::unique_ptr<TStringList> FBeforeCells;
  std::unique_ptr<TStringList> FAfterCells;
  // One flag per column: never edited in place.
  std::vector<int> FReadOnlyCols;
  bool FHideAddItem = false, FHideRemoveItem = false, FHideMoveUpItem = false, FHideMoveDownItem = false,
       FHideCopyItem = false, FHidePasteItem = false, FHideFirstRowItem = false, FHideLastRowItem = false;
  bool FMouseLocked = false;
  bool FTabPressed = false;
  int FTabCol = 0;
  TPopupMenu* FChoiceMenu = nullptr;
  int FChoiceMenuCol = 0;  // a column index; 0 none
  bool FChoiceMenuEnabled = false;
  bool FChoiceMenuShown = false;
  int FChoiceMenuRow = 0;
  // Where the menu last popped up, in screen coordinates.
  TPoint FChoiceMenuPoint{-1, -1};
  bool FCheckUnique = false;
  int FUniqueCol = -1;
  AnsiString FUniqueBase;
  bool FShowSortMark = true;
  TNotifyEvent FOnContentsChanged;

  // The same fields under the names the row operations use.
  TMenuItem*& FRemoveItem = FMenuRemove;
  TMenuItem*& FCopyItem = FMenuCopy;
  int& FImageColumn = FIconCol;
  int& FImageListIndex = FIconSet;
  int& FSortColumn = FSortCol;

 private:
  void CreateRowMenu(TComponent* Owner);
  TMenuItem* AddMenuItem(const char* Caption, bool Enabled, void (TGridQX::*Click)(TObject*));
  void NumberRows(TStringGrid* Grid, int From);
  bool Editing() const;
  void EditClosingStep();
  void ChoiceMenuClick(TObject* Sender);
  void ShowChoiceMenuFromKey();
  QObject* FResizeWatcher = nullptr;
};
