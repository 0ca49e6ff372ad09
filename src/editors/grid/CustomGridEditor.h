// The table editor every declaration grid is built on (variables, I/O
// mapping, structure and enumeration members, library grids, watch list,
// register monitor): a virtual string tree whose rows carry a fixed record of
// cell texts, previous texts, flags and colours; one in-place editor at a
// time; a choice popup under a cell; row commands on the hosting viewer's tool
// bar whose undo and redo swap row snapshots; a row clipboard; header-click
// sorting; and the CSV file choosers. Concrete grids add columns and rules.
//
// Construction is two-phase: the constructor calls no virtual operation, and
// each concrete grid calls Initialize() once its own construction is done, so
// that overridden hooks answer from the start.
//
// Other names in use: SaveRowsToLines and LoadRowsFromLines are also called
// GetRowsText and SetRowsText; CurrentColumn is the clicked column,
// PickListColumn the choice column, UnsortedRows the pending-change list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/CommandTable.h"
#include "sys/PayloadTokens.h"
#include "vcl/Memo.h"
#include "vcl/VirtualTrees.h"

class ICommand;
class TCommandQueue;
class TCustomViewer;
class TCustomXItem;
class TImageList;
class TMenuItem;
class TPopupMenu;
class TStringList;

constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clHighlightSys = 0xFF00000D;
constexpr TColor clGrayText = 0x00808080;
constexpr TColor kEditSelectionColor = 0xF0CAA6;
constexpr TColor kStripeColor = 0xF5F5F5;

constexpr int GridCellCount = 10;

// A row's key and cell texts in one block of its own: each text is its length
// (a byte, or 0xFF and four bytes for a long one) followed by its bytes. A
// large grid's load is mostly the first touch of fresh memory, and eleven
// inline strings were most of a row; here a short text costs one byte more
// than itself and a row with no text costs no block at all.
class GridRowTexts {
 public:
  static constexpr int Count = GridCellCount + 1;

  std::string_view View(int i) const;
  AnsiString Get(int i) const { return AnsiString(View(i)); }
  void Set(int i, std::string_view text);
  // Every text at once, in one block (texts[i] may point into this row).
  void Assign(const std::string_view (&texts)[Count]);
  void Views(std::string_view (&texts)[Count]) const;

  // Reads and writes through r->Strings[i], as on an array of strings.
  class Ref {
   public:
    Ref& operator=(std::string_view text) {
      FTexts->Set(FIndex, text);
      return *this;
    }
    Ref& operator=(const Ref& other) { return *this = other.View(); }
    operator AnsiString() const { return FTexts->Get(FIndex); }
    std::string_view View() const { return FTexts->View(FIndex); }
    bool empty() const { return View().empty(); }
    void clear() { FTexts->Set(FIndex, std::string_view()); }
    friend bool operator==(const Ref& a, std::string_view b) { return a.View() == b; }
    friend bool operator!=(const Ref& a, std::string_view b) { return a.View() != b; }

   private:
    friend class GridRowTexts;
    Ref(GridRowTexts* texts, int index) : FTexts(texts), FIndex(index) {}
    GridRowTexts* FTexts;
    int FIndex;
  };
  Ref operator[](int i) { return Ref(this, i); }
  AnsiString operator[](int i) const { return Get(i); }

 private:
  std::unique_ptr<unsigned char[]> FBlock;
};

// The record every row carries. String 0 is the key, 1..10 the cell texts.
// A grid may hold tens of thousands of rows, and a row's memory is most of
// what a large grid costs to load: the flags are bits, and each cell's
// previous text and colours are kept aside, made only for a row that has
// them, since most rows never do.
struct GridRowData {
  bool Tick = true;
  std::uint16_t EditableBits = 0x3FF;  // bit c: cell c may be edited
  std::uint16_t ErrorBits = 0;         // bit c: cell c holds an error
  std::int32_t RowId = 0;
  GridRowTexts Strings;
  std::unique_ptr<AnsiString[]> Previous;  // GridCellCount texts, or none
  // GridCellCount colours, then as many saved colours; none: all clWindowText.
  std::unique_ptr<TColor[]> Colours;
  void* Object = nullptr;  // not owned
};

// Editor options, as bits (each grid passes its set once).
using GridEditorOptions = std::uint32_t;
enum : GridEditorOptions {
  geoShowRoot = 0x1, geoHideRoot = 0x2, geoGridLines = 0x4, geoNoGridLines = 0x8, geoColumnMenu = 0x10,
  geoNoColumnMenu = 0x20, geoEditable = 0x40, geoReadOnly = 0x80, geoRowSelect = 0x100, geoHiddenSelection = 0x200,
  geoMultiSelect = 0x400, geoSingleSelect = 0x800, geoSortable = 0x1000, geoNotSortable = 0x2000,
  geoTickImages = 0x4000, geoErrorImages = 0x8000, geoSelectionImages = 0x10000, geoThemedRowNumbers = 0x20000,
  geoFlatRowNumbers = 0x40000, geoStripedRows = 0x80000, geoRowNumbers = 0x100000, geoNoRowNumbers = 0x200000,
  geoSortAscending = 0x400000, geoSortDescending = 0x800000, geoTopLevelImages = 0x1000000,
  geoRestoreScroll = 0x2000000,
};

// Rows of the frame's command table (the edited-row command has none).
enum TGridCommandRow : int {
  gcSelectLast = 0, gcMoveDown = 1, gcPaste = 2, gcCopy = 3, gcMoveUp = 4, gcDelete = 5, gcSelectFirst = 6,
  gcCut = 7, gcAdd = 8, gcClose = 9, gcExpVarsDoc = 10, gcGenVarDoc = 11, gcGenPouLayout = 12, gcAddWatch = 13,
  gcTypeHelp = 14, gcImportCsv = 15, gcExportCsv = 16, gcEdited = 17,
};

// Row operation codes of ExecuteRowCommand.
enum TGridRowOperation : int {
  groAdd = 0, groDelete = 1, groMoveUp = 2, groMoveDown = 3, groCopy = 4, groPaste = 5, groCut = 6,
  groSelectFirst = 7, groSelectLast = 8, groEdited = 9,
};

using TGridOwnerCallback = std::function<void(int Event, int RowIndex)>;
using TGridLines = std::vector<AnsiString>;

// The frame's rows, message and command tables (grep TABLE-ORDER: the command
// table and its texts in resources/strings/messages.tsv change together).
const CommandTableRow* GridCommandTable();

class TfrCustomGridEditor : public TFrame {
 public:
  // A null toolBarParent registers no commands; nodeHeight <= 0 keeps 25.
  TfrCustomGridEditor(TComponent* owner, TCustomViewer* viewer, void* ownerData, int ownerItemId,
                      TWinControl* toolBarParent, int nodeHeight);
  ~TfrCustomGridEditor() override;
  // The second step of construction; concrete grids call it last.
  virtual void Initialize();

  // The live frame a command's token names; null once it is gone.
  static TfrCustomGridEditor* FromToken(TPayloadToken token);
  TPayloadToken Token() const { return FToken; }

  TVirtualStringTree* tvlGrid = nullptr;
  // The tree shows one of them (the editor options choose): the tick column's
  // check boxes ("0", "1"), 20 x 20 error pictures, the current-row marker.
  TImageList* ImageListTick = nullptr;
  TImageList* ImageListErrors = nullptr;
  TImageList* ImageListSelection = nullptr;

  // ---- fields subclasses and commands use ----
  int OwnerItemId;
  void* OwnerData;
  TCommandQueue* CommandQueue = nullptr;
  TCustomXItem* OwnerItem = nullptr;
  int RowHeight = 0;
  AnsiString KeyTextBase;
  AnsiString ChoiceStartText;
  PVirtualNode CurrentNode = nullptr;
  PVirtualNode CurrentTopNode = nullptr;
  PVirtualNode PreviousNode = nullptr;
  PVirtualNode CopySourceNode = nullptr;
  bool PickListPending = false;
  bool Editable = true;
  bool CutPending = false;
  bool SortEnabled = true;
  bool CopyOnPaste[GridCellCount] = {true, true, true, true, true, true, true, true, true, true};
  bool InEditMode = false;
  bool HasRows = false;
  bool EditStarting = false;
  bool HoldCurrentRow = false;
  bool ShowRowNumbers = false;
  bool ColumnResizing = false;
  bool StripedRows = false;
  bool NoRowMenu = false;
  bool ImagesTopLevelOnly = false;
  bool CommandsRegistered = false;
  int CurrentRowIndex = 1;
  int CurrentColumn = 0;
  int IndexedLevel = 0;
  int ClickColumn = 0;
  int PickCellBottom = 0;
  int ColumnCount = 0;
  int RowCount = 0;
  int BoldColumn = -1;
  int RowNumberStyle = 1;
  int KeyColumn = -1;
  int SortFlags = 0;
  int SortColumn = -1;
  int CutRowIndex = -1;
  int CurrentTopIndex = 1;
  int MinLastColumnWidth = 300;
  int FirstDataColumn = 1;
  int PickListColumn = -1;
  int ImageColumn = -1;  // the tick column
  // The column that numbers the top-level rows by their place ("001"), or -1.
  // It shows a row's number as soon as the row is there and is kept wide
  // enough for the largest one.
  int NumberColumn = -1;
  // False where the grid numbers its rows itself (the number column's texts
  // stand as they were set).
  bool NumbersFollowPlace = true;
  int EditRowIndex = -1;
  TPopupMenu* PickListMenu = nullptr;
  TPopupMenu* CommandPopupMenu = nullptr;
  TCustomViewer* Viewer;
  TGridLines RowsBeforeEdit, UnsortedRows;
  AnsiString ColumnTexts[GridCellCount];
  TGridOwnerCallback OwnerCallback;
  // Paint results the choice popup and the tests read.
  int LastColumnPaintWidth = 0;
  int PickCellLeft = 0;
  int CurrentCellLeft = 0;
  int ImageTopOffset = 0;
  // The last flat row-number cell painted at the grid's left edge; the strip
  // below the rows continues it once per paint (its left is -1 after that).
  TRect RowNumberCellRect{};

  // ---- subclass hooks (empty or neutral here) ----
  virtual int CopyTextToClipboard(const AnsiString& text);
  virtual void ColumnResized(int column) {}
  virtual AnsiString ChooseImportFile(const AnsiString& defaultName, const AnsiString& folder);
  virtual AnsiString ChooseExportFile(const AnsiString& defaultName, const AnsiString& folder);
  virtual void LoadRows() {}
  virtual int ImportCsv() { return 35216; }
  virtual int ExportCsv() { return 35216; }
  virtual int GenerateExportedDoc() { return 35130; }
  virtual int GenerateDoc() { return 35130; }
  virtual int GeneratePouLayout() { return 35130; }
  virtual void MouseUpHook(TMouseButton, TShiftState, int, int) {}
  virtual void MouseDownHook(TMouseButton, TShiftState, int, int) {}
  virtual void EditingHook(PVirtualNode, int, bool&) {}
  virtual void EditedHook(PVirtualNode, int, bool) {}
  // Whether `text`, typed into the cell, may stand there; a refused text
  // leaves the cell as it was (the editor says why). An accepted text may be
  // put as the grid spells it.
  virtual bool AcceptsCellText(PVirtualNode, int, AnsiString&) { return true; }
  virtual void EditCancelledHook(int, bool) {}
  virtual void KeyDownHook(WORD&, TShiftState) {}
  // After the user's add made `node`, its generated cells in place.
  virtual void NewRowAdded(PVirtualNode) {}
  // After a paste put a copied row's cells into `node`: a row from a grid of
  // other columns may lack a cell this grid's rows need.
  virtual void RowPasted(PVirtualNode) {}
  // Whether the column's cells are chosen from a menu, whichever column's
  // menu was made last.
  virtual bool IsChoiceColumn(int column) { return column == PickListColumn; }
  // A choice column whose cell also takes a typed name: a character typed on
  // it, or into its open menu, starts the cell's edit with that text.
  virtual bool TakesTypedChoice(int) { return false; }
  void StartTypedEdit(const AnsiString& text);
  virtual int GetTypeColumn() { return 3; }
  // After an undo or redo has put back rows from their lines.
  virtual void RowsRestored() {}
  // After an undo or redo has put lines back into rows in place (RestoreRowLines).
  virtual void RowsRewritten() {}

  // ---- command requests (post to the viewer's queue; nothing without one) ----
  void RequestAddRow() { PostRowCommand(gcAdd); }
  // Whether the page offers its Add row command (the keys that add a row
  // follow it: a grid whose rows come from elsewhere adds none).
  bool AddRowOffered();
  // Whether the page offers the row command (shown and enabled).
  bool RowCommandOffered(int row);
  // The grid's own popup, opened by a key at the current cell.
  void PopupCommandsAtCell();
  void RequestDeleteRow() { PostRowCommand(gcDelete); }
  void RequestCopyRow() { PostRowCommand(gcCopy); }
  void RequestPasteRow() { PostRowCommand(gcPaste); }
  void RequestCutRow() { PostRowCommand(gcCut); }
  void RequestMoveRowUp() { PostRowCommand(gcMoveUp); }
  void RequestMoveRowDown() { PostRowCommand(gcMoveDown); }
  void RequestSelectFirstRow() { PostRowCommand(gcSelectFirst); }
  void RequestSelectLastRow() { PostRowCommand(gcSelectLast); }
  void RequestAddWatch() { PostRowCommand(gcAddWatch); }
  void RequestTypeHelp() { PostRowCommand(gcTypeHelp); }
  void PostRowCommand(int row);
  // The factory the frame's queue uses; null for a code outside rows 0 to 17.
  ICommand* CreateGridCommand(int code, const AnsiString& text);
  virtual void SetCommandVisible(int row, bool visible);
  virtual void SetCommandEnabled(int row, bool enabled);
  virtual void UpdateCommands();

  // ---- columns and cells ----
  virtual void AddColumn(const AnsiString& caption);
  virtual void SetColumnCaption(int column, const AnsiString& caption);
  virtual int GetColumnWidth(int column);
  virtual void SetColumnWidth(int column, int width);
  virtual AnsiString GetCellPreviousText(int column, PVirtualNode node);
  virtual AnsiString GetCellText(int column, PVirtualNode node);
  virtual AnsiString GetRowCellText(int column, int rowIndex);
  virtual AnsiString GetEditStartText(int column, PVirtualNode node);
  virtual void SetCellPreviousText(int column, PVirtualNode node, const AnsiString& text);
  virtual void SetCellText(int column, PVirtualNode node, const AnsiString& text);
  virtual void SetRowCellText(int column, int rowIndex, bool byIndex, const AnsiString& text);
  virtual void SetCellTextAllRows(int column, const AnsiString& text);
  PVirtualNode FindRowByIndex(int index, int level);
  GridRowData* Row(PVirtualNode node);

  // ---- row record and cell states ----
  void SetRowKey(PVirtualNode node, const AnsiString& key);
  AnsiString GetRowKey(PVirtualNode node);
  void SetRowId(PVirtualNode node, int id);
  int GetRowId(PVirtualNode node);
  // The first row in tree order with that id. Values arrive by id many times
  // a second: an index of the ids that name one row each answers them.
  PVirtualNode FindRowById(int id);
  void SetRowObject(PVirtualNode node, void* object);
  void* GetRowObject(PVirtualNode node);
  void SetRowTick(PVirtualNode node, bool tick);
  bool GetRowTick(PVirtualNode node);
  virtual void SetCellEditable(int column, PVirtualNode node, bool editable);
  virtual void SetRowEditable(PVirtualNode node, bool editable);
  virtual bool IsCellEditable(int column, PVirtualNode node);
  virtual void SetCellError(int column, PVirtualNode node, bool error);
  virtual bool IsCellInError(int column, PVirtualNode node);
  void SetCellTextColour(int column, PVirtualNode node, TColor colour);
  TColor GetCellTextColour(int column, PVirtualNode node);
  void UpdateCellColour(int column, PVirtualNode node);
  void CopyCellEditableFlags(PVirtualNode from, PVirtualNode to);

  // ---- options and edit mode ----
  void SetEditorOptions(GridEditorOptions options);
  // Widens the number column to hold the largest row number as it is drawn.
  void FitNumberColumn();
  std::size_t FittedNumberDigits = 0;
  int FittedNumberWidth = 0;
  virtual void EditCell(int column);
  virtual bool IsColumnEditable(int column);
  virtual void SetMainColumn(int column);
  void BeginEditMode();
  void EndEditMode();
  virtual void SetColumnEditable(int column, bool editable);
  virtual void SetColumnEditing(int column, bool editable);

  // ---- rows ----
  PVirtualNode AddRow(PVirtualNode node, int mode);
  int GetRowIndex(PVirtualNode node, bool sameLevel);
  PVirtualNode GetTopLevelRow(PVirtualNode node);
  void DeleteCurrentRow();
  void ClearRowCells(int rowIndex);
  void MoveCurrentRowUp();
  void MoveCurrentRowDown();
  void SetCurrentRow(PVirtualNode node);
  void FocusCell(PVirtualNode node, int column);
  void InvalidateGrid();
  int CountVisibleRowsAbove(PVirtualNode node, int count);
  PVirtualNode GetNodeByIndex(int position);
  void SelectRowByIndex(int position);
  PVirtualNode FindPreviousAtLevel(PVirtualNode node, unsigned level);
  void SetSortColumn(bool enable, int column, int flags);
  // The first row in tree order whose cell matches the text without case; null when none.
  PVirtualNode FindRowByCellText(int column, const AnsiString& text);
  void SelectRowByCellText(int column, const AnsiString& text);

  // ---- row lines (the one snapshot form of the rows) ----
  void SaveRowsToLines(TGridLines* lines);
  // One row's line, as SaveRowsToLines writes it.
  AnsiString RowLine(PVirtualNode node);
  void LoadRowsFromLines(const TGridLines* lines);
  // Puts `lines` into the rows from `first` on, in place, through
  // SetCellText, then RowsRewritten: the undo or redo of a change that kept
  // the number of rows. False, with nothing done, unless the grid has
  // exactly `first` + the lines + `after` rows.
  bool RestoreRowLines(std::size_t first, std::size_t after, const TGridLines& lines);
  static bool LinesEqual(const TGridLines& a, const TGridLines& b);
  // A type renamed underneath the grid: each line its undo and redo steps,
  // its unsorted order and an ended edit whose command is still to run keep
  // spells, in `column`, the new name where it spelled an old one in any
  // letter case, so that none of them puts back a name no type bears. The
  // renames apply in turn.
  void RetypeKeptLines(int column, const std::vector<std::pair<AnsiString, AnsiString>>& renames);
  // The run of lines that differs between two states of the rows: how many
  // lines before it and after it the two have in common, and its lines in each.
  static void DiffLines(const TGridLines& before, const TGridLines& after, std::size_t& head, std::size_t& tail,
                        TGridLines& beforeMiddle, TGridLines& afterMiddle);

  // ---- unique keys ----
  bool EnsureKeyCell();
  AnsiString MakeUniqueKeyText(const AnsiString& base, int column);
  // Whether a row other than the current one has exactly `text` in `column`.
  virtual bool IsTextInColumn(const AnsiString& text, int column);

  // ---- row clipboard and operations ----
  // Whether a paste here takes rows: the grid is editable and the clipboard
  // holds rows a grid of this program copied, from whichever grid or project
  // (for a grid without commands: itself). The Paste command is offered by
  // it, and a paste takes nothing without it.
  bool CanPaste() const;
  void CopyRow();
  void CutRow();
  void PasteRow();
  void AddNewRow();
  void SelectFirstRow();
  void SelectLastRow();
  // Runs a row operation; `lines` gets every row's line as it was before,
  // but for an add, whose row alone is all it changes (AddedRowLine).
  int ExecuteRowCommand(TGridLines& lines, int code);
  // After an add: the added (current) row's place in tree order, the rows
  // after it and its line; false when there is no such row.
  bool AddedRowLine(std::size_t& head, std::size_t& tail, AnsiString& line);
  int UndoRowsFromLines(TGridLines& saved, TGridLines& scratch);
  // From here to the edit command the frame keeps the line each row had
  // before its first change, so that telling whether an edit changed
  // anything, and keeping its undo step, cost the rows it touched rather than
  // every row. A change of the tree's structure, a rewrite of all rows or a
  // change of many rows takes every row's line instead, into RowsBeforeEdit.
  // An edit command made meanwhile claims the change; the next
  // BeginRowsChange ends the change for a command that has not run yet.
  void BeginRowsChange();
  // The change an edit command made now takes when it runs: the last one
  // begun; 0 before any.
  unsigned ClaimRowsChange();
  // The run of rows the claimed change altered, as the edit command keeps
  // it: how many rows before and after it stayed, and its lines before and
  // now. False for the serial 0: the rows' lines in RowsBeforeEdit tell.
  bool TakeRowsChange(unsigned serial, std::size_t& head, std::size_t& tail, TGridLines& before, TGridLines& after);
  int RedoRowsFromLines(TGridLines& saved, TGridLines& scratch);
  void AddCurrentRowToWatch();
  void ShowTypeHelp();

  // ---- choice popup ----
  // Opened by a key (not a click), the menu stands on the cell's own choice,
  // or its first, for the arrows and Enter.
  void ShowPickList(PVirtualNode node, bool byKeyboard = true);
  void PickListItemClick(TMenuItem* item);
  // Where the choice popup last opened, in the tree's client coordinates.
  TPoint LastPickListPoint;

  // ---- layout ----
  // Widens (or narrows) the column to its widest text plus 10 when that text is
  // wider than the column or than the reference width.
  virtual int FitColumnWidth(int column, int referenceWidth);
  // A text's width in the tree's font.
  virtual int MeasureText(const AnsiString& text);
  void StretchLastColumn();
  // Compares as the header sort does: a-z folded to A-Z, nothing else.
  static int CompareCellTexts(std::string_view a, std::string_view b);

  // The window procedure's part: WM_GRID_EDIT_CELL (wParam row, lParam column).
  void WndProc(TMessage& Message) override;

 protected:
  // Tree event handlers.
  void tvlGridInitNode(PVirtualNode node);
  void tvlGridFreeNode(PVirtualNode node);
  void tvlGridGetText(PVirtualNode node, TColumnIndex column, AnsiString& text);
  void tvlGridNewText(PVirtualNode node, TColumnIndex column, const AnsiString& text);
  // A row a paste made, with the copied row's cells in this grid's columns.
  void tvlGridPasteRow(PVirtualNode node, const std::vector<AnsiString>& cells);
  void tvlGridEditing(PVirtualNode node, TColumnIndex column, bool& allowed);
  void tvlGridEdited(PVirtualNode node, TColumnIndex column);
  void tvlGridEditCancelled(TColumnIndex column);
  void tvlGridKeyDown(WORD& key, TShiftState shift);
  void tvlGridKeyPress(char& key);
  // A typed character, one byte or one letter's mark.
  void tvlGridTyped(const AnsiString& key);
  void tvlGridFocusChanging(PVirtualNode oldNode, PVirtualNode newNode, TColumnIndex oldColumn,
                            TColumnIndex newColumn, bool& allowed);
  void tvlGridFocusChanged(PVirtualNode node, TColumnIndex column);
  void tvlGridColumnClick(TColumnIndex column);
  void tvlGridNodeClick(PVirtualNode node);
  void tvlGridMouseDown(TMouseButton button, TShiftState shift, int x, int y);
  void tvlGridMouseUp(TMouseButton button, TShiftState shift, int x, int y);
  void tvlGridDblClick();
  void tvlGridHeaderClick(TColumnIndex column);
  void tvlGridCompareNodes(PVirtualNode a, PVirtualNode b, TColumnIndex column, int& result);
  void tvlGridBeforeCellPaint(TCanvas* canvas, PVirtualNode node, TColumnIndex column, const TRect& rect);
  void tvlGridPaintText(TCanvas* canvas, PVirtualNode node, TColumnIndex column);
  void tvlGridAfterCellPaint(TCanvas* canvas, PVirtualNode node, TColumnIndex column, const TRect& rect);
  void tvlGridAfterPaint(TCanvas* canvas);
  void tvlGridAfterColumnWidthTracking(TColumnIndex column);
  void Notify(int event, int argument);
  // Rows are about to be inserted, deleted, moved, sorted or all rewritten.
  virtual void RowsRestructuring() {}
  // One empty row is about to be added by the add command: a frame that
  // keeps what it knows of the rows in step says so; the others take it as
  // any restructuring.
  virtual void RowAdding() { RowsRestructuring(); }

 private:
  bool FAddingRow = false;  // AddRow's insert of its one empty row
  enum class TRowsJournal { Closed, Rows, Whole };
  struct TRowsChange {
    std::size_t Head = 0, Tail = 0;
    TGridLines Before, After;
  };
  // Before a row's texts change.
  void NoteRowChange(PVirtualNode node);
  // The lines of every row as they were at BeginRowsChange, into RowsBeforeEdit.
  void JournalWholeRows();
  bool RowsChangedSinceBegin();
  // What the open change altered, from the rows as they stand now.
  TRowsChange OpenRowsChange();
  void CloseRowsChange();
  // The node's place in tree order, as SaveRowsToLines counts it.
  std::size_t LinePosition(PVirtualNode node);
  TRowsJournal FJournal = TRowsJournal::Closed;
  std::vector<std::pair<PVirtualNode, AnsiString>> FJournalLines;
  unsigned FJournalSerial = 0;  // of the open change
  int FJournalClaims = 0;       // edit commands of the open change still to run
  // Changes that a later edit ended before their commands ran.
  struct TEndedChange {
    unsigned Serial = 0;
    int Claims = 0;
    TRowsChange Change;
  };
  std::vector<TEndedChange> FEndedChanges;
  TEndedChange FLastTaken;  // the open change as its first command took it
  void DropNode(PVirtualNode node);
  // Row id to node, for ids that name exactly one row (null for a repeated
  // one); rebuilt after any row is freed or given another id.
  std::unordered_map<int, PVirtualNode> FRowIndex;
  bool FRowIndexValid = false;
  std::unique_ptr<TPayload> FPayload;
  TPayloadToken FToken = 0;
  bool FInitialized = false;
};
