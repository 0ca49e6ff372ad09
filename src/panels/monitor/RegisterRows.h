// The register monitor's rows without the grid: which column shows what in
// each presentation mode, what an address implies, the Type and Format menus'
// contents, and the bookkeeping that keeps row i, the panel's monitored
// variable i and the polling object's record of it together. The grid
// implements TMonitorRowView over its cells and hands every row operation to a
// TMonitorRows, so these rules hold (and are tested) without Qt.
//
// Other names in use: RegisterRowVariable is also AddMonitorRow; StoreRows is
// StoreRowsInGroup; UnlinkRowVariable is DetachRowVariable; ShowVarValue is
// ShowPolledValue; ResolveAddress is GetAddressDefaults; ColumnResized is
// SaveColumnLayout.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <vector>

class TDataMonitorGroup;
class TMDBDataMonitor;
struct TMDBVarInfo;

// Grid column index of each kind of cell; -1 for a kind the mode hides.
struct TMonitorColumns {
  int Address = -1, Description = -1, Value = -1, Type = -1, Format = -1, Access = -1, Obs = -1;
  int Count = 0;
  int Mode = 0;
  // Modes outside 0..2 read as the full layout: a grid without columns would
  // show nothing and store nothing sensible.
  static TMonitorColumns ForMode(int userMode);
};

// The texts an address implies for a new row: the global variable declared
// at it (name into Obs., description, type) or, without one, the size
// letter's type; the format is the type's default. Texts of fewer than three
// characters imply nothing: empty type, format DEFAULT.
int ResolveAddress(const AnsiString& text, AnsiString& name, std::int32_t& access, AnsiString& format,
                   AnsiString& type, AnsiString& description);

// A type chosen from the Type menu resets the row to the type's default format.
std::int32_t TypeChoiceFormatId(const AnsiString& typeName);
// The other elementary types of the same storage width as `typeCode`, in menu
// order; none for an unknown code or one alone in its width.
std::vector<AnsiString> CompatibleTypeNames(int typeCode);
// The Format menu's format ids, in menu order.
const std::vector<std::int32_t>& MonitorFormatMenuIds();
// The Access menu offers Read, Write and Read/Write only.
const std::vector<std::int32_t>& MonitorAccessMenuIds();
// A menu caption without its accelerator marks.
AnsiString StripAccelerators(const AnsiString& caption);
// The Obs. column's caption with the cycle counters.
AnsiString MonitorCounterCaption(std::int32_t ok, std::int32_t nok);

// What the rows need of the grid. Row positions count from 0; a column index
// of -1 reads as empty and ignores writes.
class TMonitorRowView {
public:
  virtual ~TMonitorRowView() = default;
  virtual int RowCount() const = 0;
  // Appends an empty row, makes it current and returns its position.
  virtual int AppendRow() = 0;
  virtual void DeleteAllRows() = 0;
  virtual int CurrentRow() const = 0;
  virtual void SelectRow(int row) = 0;
  virtual AnsiString CellText(int row, int column) const = 0;
  virtual void SetCellText(int row, int column, const AnsiString& text) = 0;
  virtual bool CellError(int row, int column) const = 0;
  virtual void SetCellError(int row, int column, bool error) = 0;
  virtual void SetCellEnabled(int row, int column, bool enabled) = 0;
  virtual void SetRowKey(int row, const AnsiString& key) = 0;
  virtual std::int32_t RowId(int row) const = 0;
  virtual void SetRowId(int row, std::int32_t id) = 0;
  virtual TMDBVarInfo* RowObject(int row) const = 0;
  virtual void SetRowObject(int row, TMDBVarInfo* object) = 0;
  // Row of the given id, -1 when none.
  virtual int FindRowById(std::int32_t id) const = 0;
  virtual int ColumnWidth(int column) const = 0;
  // A load failure for the information panel (38381 with the address).
  virtual void ReportLoadFailure(const AnsiString& text) {}
};

// Values a value write can give besides the polling object's results.
constexpr int kMonitorNoWriteAccess = 35134;
constexpr int kMonitorNoRecord = 35291;

class TMonitorRows {
public:
  TMonitorRows(TMonitorRowView& view, const TMonitorColumns& columns);

  // The panel (null: none) and the page's client of the polling object.
  void Attach(TDataMonitorGroup* group, TMDBDataMonitor* monitor, std::int32_t clientId);
  TDataMonitorGroup* Group() const { return m_group; }
  std::int32_t ClientId() const { return m_clientId; }
  // The page's client was released (the page or the frame went): its
  // records are gone, so nothing may reach the polling object any more.
  void Detach();
  bool Detached() const { return m_detached; }
  const TMonitorColumns& Columns() const { return m_columns; }
  bool Loading() const { return m_loading; }

  // One row per monitored variable, in order: row i is variable i. Rows with
  // an address are registered; empty addresses and failed registrations stay
  // unlinked with the panel's texts. The panel is not changed.
  void LoadRows();
  // Registers `address` for the existing row and links it; 35304 for an empty
  // address, the polling object's error when it refuses (row left unlinked
  // and filled from the panel), -1 when the panel has no variable there.
  int RegisterRowVariable(int row, const AnsiString& address);
  // Shows variable `row` of the panel in the row (not the Value cell) and,
  // with a record, links the row to it. -1 when the panel has no such variable.
  int FillRowFromGroup(int row, TMDBVarInfo* var);
  // Polling of the row's variable on or off; 0 for an unlinked row.
  int SetRowPolling(int row, bool active);
  // Releases the row's variable in the polling object; the row keeps its
  // texts and loses its id and record.
  int UnlinkRowVariable(int row);
  // Points variable `row` of the panel at `address` with what it implies.
  int StoreRowAddress(int row, const AnsiString& address);
  // Writes every row into the panel's variable of the same position. Fields
  // of columns the layout hides, and the flags, keep the panel's values.
  void StoreRows();

  // The grid's reactions that involve the panel or the polling object.
  // A row was inserted at `row` / the row at `row` was deleted.
  void RowInserted(int row);
  void RowDeleted(int row);
  // The address cell changed from `before`; the cell is stored upper case.
  void AddressEdited(int row, const AnsiString& before);
  // A value was typed into the row's Value cell (`before`: its text before
  // the edit). Asks for the panel's write password unless the panel is
  // unlocked, then writes. 0 when written, else the message to report: 35133
  // (wrong password) and 35134 (no write access) restore the cell; a row
  // without its own record restores it and shows 35291 in Obs.; a failed
  // write leaves the typed text.
  int ValueEdited(int row, const AnsiString& before);
  // The write alone, for a panel already unlocked.
  int WriteValue(int row, const AnsiString& before);
  // The Obs. cell was edited: the record keeps the text for after read errors.
  void ObsEdited(int row);
  // A choice from the Type, Format or Access menu for the row.
  void TypeChosen(int row, const AnsiString& typeName);
  void FormatChosen(int row, const AnsiString& formatName);
  void AccessChosen(int row, std::int32_t access);

  // A value the polling object read for variable `varId`: the text, or with
  // a status other than 0 a " ?" mark and the error in Obs.
  void ShowVarValue(std::int32_t varId, std::int32_t status, const AnsiString& text);
  // Monitoring went off: error marks go, Obs. texts come back.
  void ClearErrorMarks();
  // The user resized a column: the widths the layout shows go to the panel;
  // true when one changed (the rows are then stored as well).
  bool ColumnResized();

private:
  void StoreRowInto(TDataMonitorGroup* group, int row);
  TDataMonitorGroup* LiveGroup() const;

  TMonitorRowView& m_view;
  TMonitorColumns m_columns;
  TDataMonitorGroup* m_group = nullptr;
  std::int32_t m_groupId = 0;
  TMDBDataMonitor* m_monitor = nullptr;
  std::int32_t m_clientId = 0;
  bool m_loading = false;
  bool m_detached = false;
};
