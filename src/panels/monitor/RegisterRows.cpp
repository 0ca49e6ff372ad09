#include "panels/monitor/RegisterRows.h"

#include "comm/device/MdbDataMonitor.h"
#include "compiler/iec/IECDataDef.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "project/DataMonitor.h"
#include "sys/SysUtils.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <cstdio>

namespace {

constexpr int kVariableNotFound = 35304;
constexpr int kInvalidPassword = 35133;
constexpr int kLoadFailure = 38381;
constexpr int kObsCaption = 39051;
// The grid has no flags column; its stored width is this constant.
constexpr std::int32_t kFlagsWidth = 100;

// Elementary types by storage width: a row's Type menu offers the others of its list.
const std::vector<std::vector<int>>& TypeGroups() {
  static const std::vector<std::vector<int>> groups = {
      {1}, {2, 6, 17}, {3, 7, 18}, {4, 8, 10, 19}, {5, 9, 11, 12, 13, 14, 15, 20}, {16, 21}};
  return groups;
}

}  // namespace

TMonitorColumns TMonitorColumns::ForMode(int userMode) {
  TMonitorColumns c;
  switch (userMode) {
    case 1:
      c.Mode = 1;
      c.Description = 0, c.Value = 1, c.Obs = 2, c.Count = 3;
      break;
    case 2:
      c.Mode = 2;
      c.Description = 0, c.Value = 1, c.Format = 2, c.Obs = 3, c.Count = 4;
      break;
    default:
      c.Mode = 0;
      c.Address = 0, c.Description = 1, c.Value = 2, c.Type = 3, c.Format = 4, c.Access = 5, c.Obs = 6;
      c.Count = 7;
      break;
  }
  return c;
}

int ResolveAddress(const AnsiString& text, AnsiString& name, std::int32_t& access, AnsiString& format,
                   AnsiString& type, AnsiString& description) {
  name.clear();
  description.clear();
  access = amRead;
  // Too short to be a direct address: no lookup (an empty text would match
  // the first global without an address) and no size letter to read.
  if (text.size() < 3) {
    type.clear();
    format = TMDBDataMonitor::GetFormatName(0);
    return 0;
  }
  int code = 0;
  const TVarRecord* found = nullptr;
  if (TAppSupport* support = GetAppSupport())
    if (auto* globals = dynamic_cast<TCustomVariables*>(support->GetCurrentGlobalVariables()); globals && globals->Vars)
      found = TVarsMan::FindVarByAddress(globals->Vars->Records, text.c_str());
  if (found) {
    name = found->GetName();
    description = found->GetDesc();
    code = found->GetTypeCode();
  } else {
    const char size = text[2];
    code = size == 'X' ? 1 : size == 'D' ? 4 : size == 'L' ? 5 : 3;
  }
  type = TIECDataDef::TypeName(code);
  format = TMDBDataMonitor::GetFormatName(MdbDefaultFormatForType(code));
  return 0;
}

std::int32_t TypeChoiceFormatId(const AnsiString& typeName) {
  return MdbDefaultFormatForType(TIECDataDef::TypeCode(typeName));
}

std::vector<AnsiString> CompatibleTypeNames(int typeCode) {
  std::vector<AnsiString> names;
  for (const auto& group : TypeGroups()) {
    bool holds = false;
    for (int code : group) holds = holds || code == typeCode;
    if (!holds) continue;
    for (int code : group)
      if (code != typeCode) names.push_back(TIECDataDef::TypeName(code));
    break;
  }
  return names;
}

const std::vector<std::int32_t>& MonitorFormatMenuIds() {
  static const std::vector<std::int32_t> ids = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10, 12, 13};
  return ids;
}

const std::vector<std::int32_t>& MonitorAccessMenuIds() {
  static const std::vector<std::int32_t> ids = {amRead, amWrite, amReadWrite};
  return ids;
}

AnsiString StripAccelerators(const AnsiString& caption) {
  AnsiString out;
  for (char c : caption)
    if (c != '&') out.push_back(c);
  return out;
}

AnsiString MonitorCounterCaption(std::int32_t ok, std::int32_t nok) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, " [Ok: %4d,   Nok: %4d]", static_cast<int>(ok), static_cast<int>(nok));
  return GetMessageText(kObsCaption) + buffer;
}

// ---- rows ----

TMonitorRows::TMonitorRows(TMonitorRowView& view, const TMonitorColumns& columns) : m_view(view), m_columns(columns) {}

void TMonitorRows::Attach(TDataMonitorGroup* group, TMDBDataMonitor* monitor, std::int32_t clientId) {
  m_group = group;
  m_groupId = group ? group->Id : 0;
  m_monitor = monitor;
  m_clientId = clientId;
}

TDataMonitorGroup* TMonitorRows::LiveGroup() const {
  // The panel may have left the project while its page still shows.
  if (!m_group || FindItemById(m_groupId) != m_group) return nullptr;
  return m_group;
}

void TMonitorRows::LoadRows() {
  TDataMonitorGroup* group = LiveGroup();
  if (!group) return;
  const int remembered = m_view.CurrentRow();
  m_view.DeleteAllRows();
  m_loading = true;
  // Every variable gets its row, so that row i is variable i for every later
  // store; a row without a usable address shows the panel's texts unlinked.
  // A report or a registration may let the panel go; it is looked up anew.
  for (int i = 0; (group = LiveGroup()) != nullptr && i < group->VarCount(); ++i) {
    const AnsiString address = group->GetVarAddr(i);
    const int row = m_view.AppendRow();
    if (address.empty()) {
      FillRowFromGroup(row, nullptr);
      continue;
    }
    const int r = RegisterRowVariable(row, address);
    if (r != 0) m_view.ReportLoadFailure(Format(GetMessageText(kLoadFailure), address.c_str()));
  }
  if (remembered >= 0 && remembered < m_view.RowCount()) m_view.SelectRow(remembered);
  m_loading = false;
}

int TMonitorRows::RegisterRowVariable(int row, const AnsiString& address) {
  if (address.empty()) {
    m_view.SetCellText(row, m_columns.Obs, "");
    m_view.SetCellText(row, m_columns.Description, "");
    m_view.SetCellText(row, m_columns.Type, "");
    m_view.SetCellText(row, m_columns.Format, "");
    m_view.SetCellText(row, m_columns.Access, "");
    return kVariableNotFound;
  }
  TDataMonitorGroup* group = LiveGroup();
  if (!group || !m_monitor) return kVariableNotFound;
  const std::int32_t access = group->GetVarAccess(row);
  const std::int32_t formatId = TMDBDataMonitor::GetFormatId(group->GetVarFormat(row));
  const int typeCode = TIECDataDef::ResolveTypeCode(group->GetVarType(row));
  std::int32_t id = 0;
  const int r = m_monitor->AddVar(m_clientId, address, typeCode, formatId, 0, access, &id);
  if (r != 0) {
    // The row must still read as its variable, or the next store would
    // replace the panel's texts with empty ones.
    FillRowFromGroup(row, nullptr);
    return r;
  }
  TMDBVarInfo* var = m_monitor->GetVar(m_clientId, id);
  if (!var) return 0;
  const int shown = FillRowFromGroup(row, var);
  if (shown == 0) m_monitor->SetVarPolled(m_clientId, id, true);
  StoreRows();
  return shown;
}

int TMonitorRows::FillRowFromGroup(int row, TMDBVarInfo* var) {
  AnsiString desc, remarks, type, format, value, addr, flags;
  std::int32_t access = 0;
  TDataMonitorGroup* group = LiveGroup();
  if (!group || group->GetVarItem(row, desc, remarks, type, format, value, addr, flags, access) != 0) return -1;
  m_view.SetCellText(row, m_columns.Address, addr);
  m_view.SetCellText(row, m_columns.Obs, remarks);
  m_view.SetCellText(row, m_columns.Description, desc);
  m_view.SetCellText(row, m_columns.Type, type);
  m_view.SetCellText(row, m_columns.Format, format);
  m_view.SetCellText(row, m_columns.Access, TMDBDataMonitor::GetAccessName(access));
  m_view.SetRowKey(row, addr);
  if (var) {
    var->AuxText = remarks;
    m_view.SetRowId(row, var->VarId);
    m_view.SetRowObject(row, var);
  }
  return 0;
}

int TMonitorRows::SetRowPolling(int row, bool active) {
  const std::int32_t id = m_view.RowId(row);
  if (id == 0 || !m_monitor) return 0;
  return m_monitor->SetVarPolled(m_clientId, id, active);
}

int TMonitorRows::UnlinkRowVariable(int row) {
  const std::int32_t id = m_view.RowId(row);
  int r = 0;
  if (id != 0 && m_monitor) {
    SetRowPolling(row, false);
    r = m_monitor->UnregisterVar(m_clientId, id);
  }
  // The record is gone with its variable: the row must not hand it out.
  m_view.SetRowId(row, 0);
  m_view.SetRowObject(row, nullptr);
  return r;
}

int TMonitorRows::StoreRowAddress(int row, const AnsiString& address) {
  TDataMonitorGroup* group = LiveGroup();
  if (!group) return -1;
  AnsiString name, format, type, desc;
  std::int32_t access = 0;
  ResolveAddress(address, name, access, format, type, desc);
  AnsiString oDesc, oRemarks, oType, oFormat, oValue, oAddr, flags;
  std::int32_t oAccess = 0;
  if (group->GetVarItem(row, oDesc, oRemarks, oType, oFormat, oValue, oAddr, flags, oAccess) != 0) return -1;
  return group->SetVarItem(row, desc, name, type, format, "", address, flags, access);
}

void TMonitorRows::StoreRows() {
  TDataMonitorGroup* group = LiveGroup();
  if (m_loading || !group) return;
  for (int i = 0; i < m_view.RowCount(); ++i) StoreRowInto(group, i);
  group->SetModified(true);
}

void TMonitorRows::StoreRowInto(TDataMonitorGroup* group, int row) {
  AnsiString desc, remarks, type, format, value, addr, flags;
  std::int32_t access = 0;
  const bool stored = group->GetVarItem(row, desc, remarks, type, format, value, addr, flags, access) == 0;
  // A column the layout hides reads as empty: its field keeps the panel's value.
  const auto take = [&](int column, AnsiString& field) {
    if (column >= 0) field = m_view.CellText(row, column);
  };
  take(m_columns.Description, desc);
  take(m_columns.Type, type);
  take(m_columns.Format, format);
  take(m_columns.Address, addr);
  if (m_columns.Obs >= 0) {
    // While a read error shows in Obs., the user's text waits in the record.
    if (!m_view.CellError(row, m_columns.Obs))
      remarks = m_view.CellText(row, m_columns.Obs);
    else if (const TMDBVarInfo* var = m_view.RowObject(row))
      remarks = var->AuxText;
  }
  if (m_columns.Value >= 0 && !m_view.CellError(row, m_columns.Value)) {
    const AnsiString shown = m_view.CellText(row, m_columns.Value);
    if (!shown.empty() || !stored) value = shown;
  }
  if (m_columns.Access >= 0) {
    // An access the table does not name shows as "?" and stays as it was.
    const AnsiString shown = m_view.CellText(row, m_columns.Access);
    if (!stored || shown != TMDBDataMonitor::GetAccessName(access)) access = TMDBDataMonitor::GetAccessId(shown);
  }
  if (!stored) flags.clear();
  if (stored)
    // A panel without a parent refuses the replacement; inserting instead
    // would double its list.
    group->SetVarItem(row, desc, remarks, type, format, value, addr, flags, access);
  else
    group->InsertVarItem(row, desc, remarks, type, format, value, addr, flags, access);
}

void TMonitorRows::RowInserted(int row) {
  TDataMonitorGroup* group = LiveGroup();
  if (m_loading || !group) return;
  group->InsertVarItem(row, "", "", "", "", "", "", "", 0);
}

void TMonitorRows::RowDeleted(int row) {
  TDataMonitorGroup* group = LiveGroup();
  if (m_loading || !group) return;
  group->DeleteVarItem(row);
}

void TMonitorRows::AddressEdited(int row, const AnsiString& before) {
  if (row < 0 || m_columns.Address < 0) return;
  const AnsiString text = m_view.CellText(row, m_columns.Address);
  if (text == before) return;
  if (m_view.RowId(row) != 0) UnlinkRowVariable(row);
  const AnsiString upper = AnsiUpperCase(text);
  m_view.SetCellText(row, m_columns.Address, upper);
  if (StoreRowAddress(row, upper) != 0) return;
  RegisterRowVariable(row, upper);
  StoreRows();
}

void TMonitorRows::Detach() {
  m_detached = true;
  m_monitor = nullptr;
}

int TMonitorRows::ValueEdited(int row, const AnsiString& before) {
  TDataMonitorGroup* group = LiveGroup();
  if (row < 0 || !group || m_detached) return 0;
  if (!group->write_unlocked) {
    const bool accepted = group->CheckWritePassword();
    // The prompt lets messages run: the page may have closed meanwhile, and
    // with it went the records the write would use.
    if (m_detached) return 0;
    if (!accepted) {
      m_view.SetCellText(row, m_columns.Value, before);
      return kInvalidPassword;
    }
    if ((group = LiveGroup()) != nullptr) group->write_unlocked = 1;
  }
  return WriteValue(row, before);
}

int TMonitorRows::WriteValue(int row, const AnsiString& before) {
  if (m_detached) return 0;
  TMDBVarInfo* var = m_view.RowObject(row);
  const std::int32_t id = m_view.RowId(row);
  if (id == 0 || !var || !m_monitor) {
    // Without its own record a write could only reach another row's address.
    m_view.SetCellText(row, m_columns.Value, before);
    if (!m_view.CellError(row, m_columns.Obs)) {
      m_view.SetCellText(row, m_columns.Obs, GetMessageText(kMonitorNoRecord));
      m_view.SetCellError(row, m_columns.Obs, true);
      m_view.SetCellEnabled(row, m_columns.Obs, false);
    }
    return kMonitorNoRecord;
  }
  if (var->Access == amWrite || var->Access == amReadWrite)
    return m_monitor->WriteVarFromText(m_clientId, id, m_view.CellText(row, m_columns.Value), *var);
  m_view.SetCellText(row, m_columns.Value, before);
  return kMonitorNoWriteAccess;
}

void TMonitorRows::ObsEdited(int row) {
  if (row < 0) return;
  if (TMDBVarInfo* var = m_view.RowObject(row)) var->AuxText = m_view.CellText(row, m_columns.Obs);
  StoreRows();
}

void TMonitorRows::TypeChosen(int row, const AnsiString& typeName) {
  if (row < 0) return;
  m_view.SetCellText(row, m_columns.Type, typeName);
  if (TMDBVarInfo* var = m_view.RowObject(row)) {
    const AnsiString format = TMDBDataMonitor::GetFormatName(TypeChoiceFormatId(typeName));
    m_view.SetCellText(row, m_columns.Format, format);
    if (m_monitor) m_monitor->SetVarFormat(m_clientId, m_view.RowId(row), var->Options, format);
  }
  StoreRows();
}

void TMonitorRows::FormatChosen(int row, const AnsiString& formatName) {
  if (row < 0) return;
  m_view.SetCellText(row, m_columns.Format, formatName);
  if (TMDBVarInfo* var = m_view.RowObject(row))
    if (m_monitor) m_monitor->SetVarFormat(m_clientId, m_view.RowId(row), var->Options, formatName);
  StoreRows();
}

void TMonitorRows::AccessChosen(int row, std::int32_t access) {
  if (row < 0) return;
  if (TMDBVarInfo* var = m_view.RowObject(row)) var->Access = access;
  if (TDataMonitorGroup* group = LiveGroup()) group->SetVarAccess(row, access);
  m_view.SetCellText(row, m_columns.Access, TMDBDataMonitor::GetAccessName(access));
  StoreRows();
}

void TMonitorRows::ShowVarValue(std::int32_t varId, std::int32_t status, const AnsiString& text) {
  const int row = varId != 0 ? m_view.FindRowById(varId) : -1;
  if (row < 0) return;
  TMDBVarInfo* var = m_view.RowObject(row);
  const bool marked = m_view.CellError(row, m_columns.Value);
  if (status == 0) {
    m_view.SetCellText(row, m_columns.Value, text);
    if (marked) {
      m_view.SetCellError(row, m_columns.Value, false);
      m_view.SetCellError(row, m_columns.Obs, false);
      m_view.SetCellEnabled(row, m_columns.Obs, true);
      if (var) m_view.SetCellText(row, m_columns.Obs, var->AuxText);
    }
    return;
  }
  // The first error of a run stays on show; later ones change nothing.
  if (marked) return;
  m_view.SetCellText(row, m_columns.Value, m_view.CellText(row, m_columns.Value) + " ?");
  if (var) var->AuxText = m_view.CellText(row, m_columns.Obs);
  m_view.SetCellText(row, m_columns.Obs, GetMessageText(status));
  m_view.SetCellError(row, m_columns.Value, true);
  m_view.SetCellError(row, m_columns.Obs, true);
  m_view.SetCellEnabled(row, m_columns.Obs, false);
}

void TMonitorRows::ClearErrorMarks() {
  for (int row = 0; row < m_view.RowCount(); ++row) {
    TMDBVarInfo* var = m_view.RowObject(row);
    if (m_view.CellError(row, m_columns.Value)) {
      if (var) m_view.SetCellText(row, m_columns.Obs, var->AuxText);
      m_view.SetCellText(row, m_columns.Value, "");
      m_view.SetCellError(row, m_columns.Value, false);
      m_view.SetCellError(row, m_columns.Obs, false);
      m_view.SetCellEnabled(row, m_columns.Obs, true);
    } else if (m_view.CellError(row, m_columns.Obs)) {
      // A refused write marked only Obs.: the panel still holds its text.
      AnsiString desc, remarks, type, format, value, addr, flags;
      std::int32_t access = 0;
      if (TDataMonitorGroup* group = LiveGroup();
          group && group->GetVarItem(row, desc, remarks, type, format, value, addr, flags, access) == 0)
        m_view.SetCellText(row, m_columns.Obs, var ? var->AuxText : remarks);
      m_view.SetCellError(row, m_columns.Obs, false);
      m_view.SetCellEnabled(row, m_columns.Obs, true);
    }
  }
}

bool TMonitorRows::ColumnResized() {
  TDataMonitorGroup* group = LiveGroup();
  if (!group) return false;
  const auto width = [&](int column) { return column >= 0 ? m_view.ColumnWidth(column) : 0; };
  const bool full = m_columns.Mode == 0;
  const bool changed = group->SetColumnWidths(width(m_columns.Description), width(m_columns.Obs),
                                                width(m_columns.Type), width(m_columns.Format), width(m_columns.Value),
                                                width(m_columns.Address), full ? kFlagsWidth : 0,
                                                width(m_columns.Access));
  if (changed) StoreRows();
  return changed;
}
