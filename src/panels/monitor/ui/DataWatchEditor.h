// The grid of one watch view: one row per watched variable, child rows for
// the elements of arrays and the members of structures, in the columns Ena.,
// Name, Type, Format, Value (and the address in full mode). Each row that
// stands for an elementary value owns one memory block of the view's
// inspection client; the block id is the row id, and delivered values find
// their row through an index kept beside the tree.
//
// Other names in use: SetRowEnabled is also called UpdateRowState,
// UpdateCellEditability UpdateCellEditable, SetRowWatchActive EnableRowBlock,
// LoadWatchRows FillWatchRows, DeleteAllRows RemoveAllRows, AddVariableRow
// AddWatchRows, ReleaseRowWatches/ReleaseChildRows ReleaseRowWatch/
// ReleaseAllRowWatches, NotifyWatchChanged NotifyViewChanged, GridEvent
// HandleGridEvent, SetRowType ApplyRowType, UpdateCommandStates
// UpdatePanelCommands, RequestAddRow/RequestMoveRowUp/RequestMoveRowDown
// AddRowCommand/MoveRowUpCommand/MoveRowDownCommand, GetWatchedNames
// GetTopLevelNames, SuppressChangeNotify FLoadingRows, WatchLists
// FExpressionLists; the cell menu is the base's choice popup (PickListMenu,
// PickListColumn).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editors/grid/CustomGridEditor.h"

class TCustomViewer;
class TDataVisualizer;
class TIECResource;
class TInspectVarSpecList;
class TMenuItem;
class TPopupMenu;
class TTabSheet;
struct InspectVarSpec;
struct WatchStoredGrid;

enum WatchColumn : int { wcEnabled = 0, wcName = 1, wcType = 2, wcFormat = 3, wcValue = 4, wcAddress = 5 };

class TDataWatchEditor : public TfrCustomGridEditor {
 public:
  TDataWatchEditor(TTabSheet* owner, TCustomViewer* panel, TPopupMenu* containerMenu, int itemId, int itemWord,
                   std::int32_t clientId, TIECResource* resource);
  ~TDataWatchEditor() override;

  // While set, row changes neither store the views nor mark the resource.
  bool SuppressChangeNotify = false;
  std::int32_t ClientId;
  TTabSheet* Sheet;
  TIECResource* Resource;
  TCustomViewer* Panel;
  // The watch lists the rows point into; they live as long as the grid.
  std::vector<std::unique_ptr<TInspectVarSpecList>> WatchLists;
  bool ShowAddress = false;
  // How many row changes reached the store (tools and tests watch it).
  int ChangeNotifications = 0;

  // ---- rows and their watches ----
  // 0, or 35304 when the name resolved to nothing (the row then says so).
  int AddVariableRow(const AnsiString& name, bool enabled, bool appendRow);
  // A variable the user adds once more: says so, selects the row that has it
  // and answers true; false when no row but `except` watches `name`.
  bool RefuseDuplicate(const AnsiString& name, PVirtualNode except);
  void LoadWatchRows(TInspectVarSpecList* list, int nameStyle, bool enable);
  void ReleaseRowWatches(PVirtualNode row);
  void ReleaseChildRows(PVirtualNode row);
  void DeleteAllRows();
  void SetRowTexts(PVirtualNode row, const AnsiString& ena, const AnsiString& name, const AnsiString& type,
                   const AnsiString& format, const AnsiString& value);
  int ApplyRowFormat(PVirtualNode row, const AnsiString& formatName, std::int32_t option);
  int SetRowType(PVirtualNode row, const AnsiString& typeName);
  int SetRowEnabled(PVirtualNode row, bool enable, bool switchWatch, bool userChoice, bool showActive);
  int UpdateCellEditability(PVirtualNode row, int column, bool direct, bool value);
  int SetRowWatchActive(PVirtualNode row, bool active);
  void NotifyWatchChanged();
  InspectVarSpec* RowItem(PVirtualNode row);
  // The first row in tree order bearing the id, through the index.
  PVirtualNode FindWatchRow(std::int32_t id);

  // ---- values ----
  void ApplyReadValue(std::int32_t status, std::int32_t watchId, const AnsiString& text);
  // While the device's program stands still (its watchdog, a fault, a stop)
  // the values read are what it left, which look alive: each watched value
  // is marked as not current until it runs again.
  void SetValuesStale(bool stale);
  bool ValuesStale() const { return FValuesStale; }
  // Repaints still owed to delivered values (coalesced to one per batch).
  bool RepaintPending() const { return FRepaintPending; }

  // ---- the view as a whole ----
  int LoadRows(const AnsiString& namesText, const AnsiString& configText);
  // The rows there are replaced by those of the texts (LoadRows).
  int ReloadRows(const AnsiString& namesText, const AnsiString& configText);
  int RebuildRows();
  void SetRowsOnline(bool online);
  std::vector<AnsiString> GetWatchedNames();
  void CollectStoredGrid(WatchStoredGrid& grid);
  AnsiString BuildInsertedVarsName();
  AnsiString BuildInsertedVarsConfig();

  // ---- events, menus and commands ----
  void GridEvent(int code, int rowIndex);
  void GridEdited(PVirtualNode node, int column);
  void GridColumnClick(int column);
  void BuildTypeMenu();
  void BuildFormatMenu();
  void FormatMenuClick(TMenuItem* item);
  int UpdateCommandStates(bool enabled);
  void RequestAddRow();
  void RequestMoveRowUp();
  void RequestMoveRowDown();
  void DeleteWatchRow();
  void SetPanelCommandVisible(int code, bool visible);
  void SetPanelCommandEnabled(int code, bool enabled);

  void LoadRows() override {}

 protected:
  void EditedHook(PVirtualNode node, int column, bool changed) override;

 private:
  TDataVisualizer* OwnerFrame() const;
  void RestorePlaceholderRow();
  bool IsEnableableRow(PVirtualNode row);
  // The item's name for a value of an enumerated type shown in its default
  // format, else `text` itself.
  const AnsiString& EnumItemNameOf(PVirtualNode row, const AnsiString& text);
  void ScheduleRepaint();

  bool FRepaintPending = false;
  bool FValuesStale = false;
  // Set while the rows of one expression are placed: their own adds are no user's.
  bool FFilling = false;
  int FEditedColumn = -1;
  // A row opened for a name the duplicate check refused: it goes once its
  // editor has closed, since the tree still holds it until then.
  PVirtualNode FRefusedRow = nullptr;
};
