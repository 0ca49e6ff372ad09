// The declaration grid of a variable list: one row per variable, checked cell
// by cell, written back to the list after every change. Its kinds (globals of
// the current resource, the variables of one POU, an I/O mapping) answer a
// few hooks; the rules that need no widget live in vars/VarGridRules.
//
// Each row carries the record it was loaded from, so a store after a sort, a
// filter or a paste updates the variable the row came from and keeps what the
// row cannot show.
//
// Other names in use: CheckCell is also ValidateCell, UpdateVarDeclList is
// StoreRows / SaveRowsToVarList / StoreRowsToVars, UpdateExternalDeclarations
// is PropagateToExternals, GridNotify is HandleGridEvent / OnGridEvent,
// GetColumnIndex is FindColumnByCaption / GetColumnByCaption,
// GetDefaultColumnWidth is GetColumnWidth, GetVariablesItem is FindVarItem.
#pragma once

#include <functional>

#include "editors/grid/CustomGridEditor.h"
#include "editors/grid/VarGridIndex.h"
#include "vars/VarGridRules.h"

#include <vector>

class TCustomVariables;
class TVarsMan;
enum class TRenamedKind;
struct TVarRecord;

class TVarEditor : public TfrCustomGridEditor {
 public:
  TVarEditor(TComponent* owner, TCustomViewer* viewer, int ownerItemId, TWinControl* toolBarParent);
  ~TVarEditor() override;
  // Settles the list, builds the columns and loads the rows; kinds call it last.
  void Initialize() override;

  // ---- kind hooks ----
  virtual vargrid::Kind GridKind() const = 0;
  virtual TCustomXItem* GetVariablesItem(int ownerItemId);
  virtual int GetColumnCount() { return vargrid::ColumnCount(GridKind()); }
  virtual int GetColumnIndex(int columnId) { return vargrid::ColumnIndex(GridKind(), columnId); }
  virtual AnsiString GetColumnCaption(int position);
  virtual int GetDefaultColumnWidth(int position) { return vargrid::DefaultColumnWidth(GridKind(), position); }
  virtual int GetOptionCount() { return vargrid::OptionCount(GridKind()); }
  virtual int GetOptionCaptionId(int index) { return vargrid::OptionCaptionId(GridKind(), index); }
  virtual int GetClassCount() { return vargrid::ClassCount(GridKind()); }
  virtual int GetClassCaptionId(int index) { return vargrid::ClassCaptionId(GridKind(), index); }
  // The text a record shows in a column position.
  virtual AnsiString GetVarCellText(const TVarRecord* rec, int position);
  // A new record for a row's texts; `previous` is the row's own record or null.
  virtual TVarRecord* AddVarFromRow(const std::vector<AnsiString>& cells, const TVarRecord* previous, int& result);
  virtual AnsiString GetVarDocText(int& code);
  virtual AnsiString GetPouLayoutText(int& code);
  virtual bool IsGlobalEditor() const { return false; }

  using TfrCustomGridEditor::GetCellText;
  void SetCellText(int column, PVirtualNode node, const AnsiString& text) override;

  // ---- rows and the list ----
  // Every open grid whose list types a declaration `typeName` shows its
  // rows again: a renamed POU's instances were retyped under them. Every
  // grid's kept steps follow `renames` (see RetypeKeptLines).
  static void ReloadGridsTyping(const AnsiString& typeName,
                                const std::vector<std::pair<AnsiString, AnsiString>>& renames);
  TCustomVariables* VarItem() const { return FVarItem; }
  TVarsMan* Vars() const;
  void LoadRows() override;
  // Rebuilds the list from every row (hidden ones included); nothing while loading.
  virtual void UpdateVarDeclList();
  // Stores what changed since the last store: only the rows written since,
  // while the list stands in the rows' order and no row was added, removed,
  // moved or reloaded; every row otherwise (UpdateVarDeclList).
  virtual void StoreEditedRows();
  // Checks one cell of a row. While loading a failing cell keeps its text and
  // is shown in error; after an edit it gets its pre-edit text back. Each
  // failure is reported once on the info panel.
  bool CheckCell(int column, PVirtualNode node, bool loading);
  // Carries the current row of the global grid to the External declarations
  // of the POUs; `oldName` is the name the row had before the change.
  void UpdateExternalDeclarations(int column, const AnsiString& oldName);
  void GridNotify(int event, int rowIndex);
  // Hides the rows whose name and address do not contain the pattern (any
  // case); the empty pattern shows every row. Stores still see hidden rows.
  void FilterRows(const AnsiString& pattern);
  // "row,col" of the navigation history: both parts convert or nothing changes.
  bool SetPositionText(const AnsiString& text);
  AnsiString PositionText() const;
  // Positions on the row and column a validation message of the list names.
  bool GotoVarError(int messageId, const AnsiString& varName);
  // The input focus came to the grid; with the PositionText of that moment.
  std::function<void(const AnsiString& position)> OnGridEnter;

  // ---- popups of the Options and Class columns ----
  // Built once; headings, the scope line, then the kind's access and option items.
  void BuildOptionsMenu();
  // Rebuilt before every popup: the kind's classes, External with the globals
  // it may refer to.
  void BuildClassMenu();
  void PrepareOptionsPopup(int rowIndex);
  void UncheckOptionItems();
  void PrepareClassPopup(int rowIndex);
  void UncheckClassItems();
  // The Type column's menu, built anew before every popup so that it lists the
  // types, blocks and libraries that exist at that moment; the type groups
  // only for a row of a parameter's class (`rowIndex`; -1 for none).
  void BuildTypesMenu(int rowIndex = -1);
  void PrepareTypesPopup(int rowIndex);
  virtual void OptionsMenuClick(TMenuItem* item);
  virtual void ClassMenuClick(TMenuItem* item);
  virtual void TypesMenuClick(TMenuItem* item);
  void MouseDownHook(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDownHook(WORD& key, TShiftState shift) override;
  bool IsChoiceColumn(int column) override;
  bool TakesTypedChoice(int column) override;
  bool AcceptsCellText(PVirtualNode node, int column, AnsiString& text) override;
  bool RefusesTypeGroup(PVirtualNode node, const AnsiString& type);
  // A typed name that names no type the menu offers, no data type and no
  // function block is refused with a word, where it is typed.
  bool RefusesUnknownType(const AnsiString& type);
  // Whether the row's class is one of a parameter, which alone takes a type group.
  bool ParameterRow(PVirtualNode node);
  TPopupMenu* OptionsMenu = nullptr;
  TPopupMenu* ClassMenu = nullptr;
  TPopupMenu* TypesMenu = nullptr;

  int ImportCsv() override;
  int ExportCsv() override;
  int GenerateDoc() override;
  int GeneratePouLayout() override;
  void UpdateCommands() override;
  void EditingHook(PVirtualNode node, int column, bool& allowed) override;
  void RowsRestored() override;
  // A row given its other name back by an undo or redo: the uses follow as
  // they followed the rename. The name the row came to, or empty.
  AnsiString FollowRestoredRename();
  // The other grids that show External rows of the global `name`, read
  // again: once the rows that renamed it are stored, so that they never
  // show an External row whose global is not there yet.
  void ReloadExternalsOf(const AnsiString& name);
  // What a row's name names to the uses that follow it: a global, an I/O
  // point, a POU's variable.
  TRenamedKind RenamedKind() const;
  void RowsRewritten() override {
    const AnsiString came = HasRows ? FollowRestoredRename() : AnsiString();
    StoreEditedRows();
    ReloadExternalsOf(came);
  }
  void RowsRestructuring() override;
  void RowAdding() override;
  bool IsTextInColumn(const AnsiString& text, int column) override;
  // The sort the profile kept, applied to the rows; and the header's sort now.
  void ApplyStoredSort(int column, int flags);
  void CurrentSort(int& column, int& flags) const;

  // Column positions (0: the kind has no such column, or Num).
  int ColName = 0, ColClass = 0, ColType = 0, ColAddress = 0, ColDimension = 0, ColInitValue = 0, ColOptions = 0,
      ColDescription = 0;
  AnsiString NamePrefix = "LV_";
  AnsiString DefaultType = "BOOL";
  bool IsFunction = false;
  // The CSV commands are offered: the list is no library's POU's, or the
  // window is in full mode (the global list offers them always).
  bool OffersCsv = false;
  bool Loading = false;
  int VarCount = 0;

 protected:
  // The grid's layout kept in the preferences: the widths of the columns that
  // `widths` names and the column sorted by.
  // Restoring takes only the widths stored as positive.
  void RestoreLayout(const std::vector<std::int32_t*>& widths, std::int32_t sortedColumn, std::int32_t typeOrder);
  // True when something differed (and was written).
  bool StoreLayout(const std::vector<std::int32_t*>& widths, std::int32_t& sortedColumn, std::int32_t& typeOrder);
  std::vector<AnsiString> RowCells(PVirtualNode node);
  TVarRecord* RowRecord(PVirtualNode node) const;
  void MarkListModified();
  void FillRowDefaults(PVirtualNode node);
  // The class an added row at `node` takes: the row's above it, or the
  // kind's first.
  AnsiString NewRowClassText(PVirtualNode node);
  void RowPasted(PVirtualNode node) override;
  // Shows an External row's cells from its global, read-only; another class
  // makes them editable again.
  void FillExternalRow(bool external, PVirtualNode node);
  // Stores, carries the change to the externals and tells the viewer, as an
  // in-place edit does.
  void CommitPopupChange(int column);
  // Texts of the row being edited before the edit began.
  AnsiString PreEditText(int column) const;
  AnsiString FEditStartName;
  // The stored variable of a name (any case); the load's index while loading.
  TVarRecord* FindStored(const AnsiString& name) const;
  // Whether a row other than `node` has the name (trimmed, case counts).
  bool NameInOtherRow(PVirtualNode node, const AnsiString& name);
  // Stores the row just added alone, its record put in its place, while the
  // list stands in the rows' order; false (nothing done) otherwise.
  bool StoreAddedRow(PVirtualNode node);

 private:
  TCustomVariables* FVarItem = nullptr;
  std::vector<TVarRecord*> FLoaded;  // the records the rows were loaded from
  vargrid::TPointerSet FLoadedSet;
  void SetLoaded(std::vector<TVarRecord*> records);
  // Whether the list stands as a store of every row would leave it: row k's
  // record at k, and in a global list its name at k of the names.
  bool ListInRowOrder() const;
  // The rows' names, so that the check of an edited name does not read
  // every row; rebuilt when rows come, go or are reloaded.
  vargrid::TNameCounts FNameCounts;
  bool FNameCountsValid = false;
  void CountRowNames();
  // True from a store or a load that left the list in the rows' order until
  // rows are added, removed, moved or reloaded: a store then need only
  // write the rows written since the last one.
  bool FListInStep = false;
  std::vector<PVirtualNode> FUnstored;
  // Built once per load, so that checking every row does not scan the lists.
  struct TLoadIndex;
  TLoadIndex* FIndex = nullptr;
};
