// The two grids of the data-type editor: the members of a structure and the
// values of an enumeration. They show the item's list and tell their owner of
// every change; the owner writes the rows back into the item. CSV files and
// the documentation text are the item's own business.
#pragma once

#include "editors/grid/CustomGridEditor.h"

class TDataType;
class TfrDataTypeManager;

// The owner-notification codes the grid base sends (the owner reacts to them).
enum TGridNotice : int {
  gnRowAdded = 0, gnRowDeleted = 1, gnRowsPasted = 2, gnRowUp = 3, gnRowDown = 4, gnEditBegin = 5,
  gnCellEdited = 6, gnKey = 7, gnFocus = 8, gnPopupSet = 9,
};

// Shared by both grids: the item looked up by id at every use, so a grid
// outliving its data type finds nothing instead of a dangling pointer.
class TDataTypeGrid : public TfrCustomGridEditor {
 public:
  TDataTypeGrid(TWinControl* host, TCustomViewer* viewer, int itemId, TWinControl* toolBarParent);
  TDataType* DataType() const;
  int ImportCsv() override;
  int ExportCsv() override;
  int GenerateDoc() override;
  // The documentation text of the type; `code` 0 on success.
  AnsiString GetDocText(int& code);
  // Enables or disables editing of every row (grey text when off).
  void SetAllRowsTick(bool tick);
  bool RowsTick = true;
  // Run after a successful import reloaded the rows.
  std::function<void()> OnImported;

 protected:
  // A member or item without a name could be neither saved nor used: a name
  // cleared in its cell is refused (35256) and stays as it was.
  bool AcceptsCellText(PVirtualNode node, int column, AnsiString& text) override;
  int NameColumn = -1;
  // Escape on a row just added, before anything was put into it, takes the
  // add back: the row was never meant as a member or an item.
  void NewRowAdded(PVirtualNode node) override;
  void RowsRestructuring() override;
  // An undo or redo is an edit of the type like any other: the type holds
  // its rows again at once, and what follows a rename follows it back.
  void RowsRestored() override { Notify(gnCellEdited, CurrentRowIndex); }
  void RowsRewritten() override { Notify(gnCellEdited, CurrentRowIndex); }
  void EditCancelledHook(int column, bool) override;
  void KeyDownHook(WORD& key, TShiftState shift) override;
  // Common tail of construction: commands, placement, first load.
  void Finish();
  // Replaces the rows with `count` rows (one empty placeholder for none).
  void ResetRows(int count);

 private:
  // The row the last add made and its cells as the add left them; none once
  // the rows were restructured (a delete, a move, an undo, a load).
  PVirtualNode FNewRow = nullptr;
  AnsiString FNewRowLine;
  void TakeBackUntouchedNewRow();
};

class TStructureEditor : public TDataTypeGrid {
 public:
  enum { ColNumber = 0, ColName = 1, ColType = 2, ColDim = 3, ColInit = 4, ColOptions = 5, ColDescription = 6 };
  TStructureEditor(TWinControl* host, TCustomViewer* viewer, int itemId, TWinControl* toolBarParent);
  ~TStructureEditor() override;
  // Every open member grid whose type has a member of type `typeName` shows
  // its rows again: a renamed POU's instances were retyped under them, and
  // the rows are what the type is rebuilt from at the next edit. Every
  // grid's kept steps follow `renames` (see RetypeKeptLines).
  static void ReloadGridsTyping(const AnsiString& typeName,
                                const std::vector<std::pair<AnsiString, AnsiString>>& renames);
  void LoadRows() override;
  void MouseDownHook(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDownHook(WORD& key, TShiftState shift) override;
  bool IsChoiceColumn(int column) override { return column == ColType || column == ColOptions; }
  // A member's type is typed as a variable's is: the typed name, not the
  // menu entry its first letter would pick.
  bool TakesTypedChoice(int column) override { return column == ColType; }
  int GetTypeColumn() override { return ColType; }
  void PrepareTypePopup();
  void PrepareOptionsPopup();
  void OptionItemClick(TMenuItem* item);
  TPopupMenu* TypePopup = nullptr;
  TPopupMenu* OptionsPopup = nullptr;
  std::int32_t ColumnWidths[7] = {};

 protected:
  // A typed type is taken in the spelling the type list gives it; a name no
  // type bears is refused with a word and the cell keeps its type.
  bool AcceptsCellText(PVirtualNode node, int column, AnsiString& text) override;

 private:
  void DropCellPopup();
};

class TEnumeratorEditor : public TDataTypeGrid {
 public:
  enum { ColName = 0, ColValue = 1, ColDescription = 2 };
  TEnumeratorEditor(TWinControl* host, TCustomViewer* viewer, int itemId, TWinControl* toolBarParent);
  void LoadRows() override;
};

// Options cell tokens. Files always hold the English ones; the Portuguese
// ones of older files are still understood.
bool IsNonRetainToken(const AnsiString& text);
bool IsRetainToken(const AnsiString& text);
AnsiString StoredOptionsToken(const AnsiString& text);
