// The register grid of one register monitor page: one row per monitored
// variable of a monitoring panel, row i always variable i of the panel, each
// row with an address linked to one variable of the page's client in the
// program's polling object. It shows the values the polling object delivers,
// writes typed values behind the panel's write password, offers the type,
// format and access choices, and keeps every edit in the panel.
//
// Other names in use: RegisterRowVariable is also AddMonitorRow, StoreRows
// StoreRowsInGroup, UnlinkRowVariable DetachRowVariable, ShowVarValue
// ShowPolledValue, ResolveAddress GetAddressDefaults, ColumnResized
// SaveColumnLayout, RequestMoveUp/RequestMoveDown MoveVarRowUp/MoveVarRowDown,
// RequestAddRow AddVarRow, OnGridColumnClick GridColumnClick, the menu click
// handlers OnFormatChosen/OnAccessChosen/OnTypeChosen, ShowRowVariable
// FillRowFromGroup, EnableRowVariable SetRowPolling; FormatColumn is FColFormat
// and the other column fields likewise (ObsColumn FColRemarks).
#pragma once

#include "editors/grid/CustomGridEditor.h"

#include <memory>

class TDataMonitorGroup;
class TMonitorRowView;
class TMonitorRows;
class TTabSheet;

class TPanelMonitorEditor : public TfrCustomGridEditor {
 public:
  // On the page's tab sheet (its owner and parent), for the panel `panelId`,
  // whose rows become variables of client `clientId` of the polling object.
  TPanelMonitorEditor(TTabSheet* tab, TCustomViewer* viewer, void* host, int unused, int panelId, int clientId);
  ~TPanelMonitorEditor() override;

  // ---- state ----
  int ClientId = 0;
  TTabSheet* Tab = nullptr;
  TDataMonitorGroup* Group = nullptr;
  bool Loading = false;
  int DescriptionColumn = -1, ValueColumn = -1, TypeColumn = -1, FormatColumn = -1, AddressColumn = -1,
      ObsColumn = -1, AccessColumn = -1;
  // The presentation mode the columns follow (0, 1 or 2).
  int Layout = 0;

  // ---- the page's client ----
  // Each returns false when the grid went away during a read the call started
  // (a read lets pending messages run first): the caller then touches nothing.
  bool EnableClient(bool on);
  bool RefreshOnce();
  bool SetMonitoring(bool on);
  bool ApplyRefreshTime(int ms);
  bool ApplyAutoRefresh(bool on);
  bool ApplyCommAddress(int address);
  void ShowCounters(int ok, int nok);
  void DeleteCurrentVar();
  // The page's client was released: the rows no longer reach it.
  void ClientReleased();
  // Whether the grid's page is the one its page control shows.
  bool IsFrontPage() const;

  // ---- columns ----
  void ApplyColumnLayout();
  void SetColumnEditable(int column, bool editable) override;
  void ColumnResized(int column) override;

  // ---- rows and variables ----
  void LoadRows() override;
  int RegisterRowVariable(const AnsiString& address, bool addRow);
  int FillRowFromGroup(PVirtualNode row, void* var);
  int SetRowPolling(PVirtualNode row, bool on);
  int UnlinkRowVariable(PVirtualNode row);
  int StoreRowAddress(int index, const AnsiString& address);
  void StoreRows();
  void ShowVarValue(int status, int varId, const AnsiString& text);
  void ClearErrorMarks();
  void OnGridEvent(int event, int rowIndex);
  int UpdateCommands(bool enabled);
  void UpdateCommands() override { UpdateCommands(true); }

  // Ctrl+V: the copied row goes in front of the current one as a copy of its
  // variable, registered anew.
  void KeyDownHook(WORD& key, TShiftState shift) override;
  void PasteVarRow();

  // ---- row commands ----
  void RequestAddRow(int unused);
  void RequestMoveUp(int unused);
  void RequestMoveDown(int unused);

  // ---- choices ----
  void OnGridEdited(PVirtualNode node, int column);
  void OnGridColumnClick(int column);
  // The menu of the current column when it is the Type, Format or Access column.
  void BuildChoiceMenu();
  void BuildTypeMenu(int typeCode);
  void BuildFormatMenu();
  void BuildAccessMenu();
  void TypeMenuItemClick(TObject* sender);
  void FormatMenuItemClick(TObject* sender);
  void AccessMenuItemClick(TObject* sender);

  // ---- the owning viewer's commands, by their code in its table ----
  void ShowCommand(int code, bool visible);
  void EnableCommand(int code, bool enabled);
  void CheckCommand(int code, bool checked);

 private:
  void ReplaceChoiceMenu();
  void CloseChoiceMenu();
  void EditValue(PVirtualNode row);
  void EditAddress(PVirtualNode row);
  // Calls into the polling object that may run pending messages first.
  template <class F>
  bool Pumping(F&& call);
  std::shared_ptr<bool> FAlive;
  std::unique_ptr<TMonitorRowView> FView;
  std::unique_ptr<TMonitorRows> FRows;
  // The column of the in-place edit that just ended; -1 outside one.
  int FEditColumn = -1;
};
