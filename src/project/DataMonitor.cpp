/*
 * Keeps the tree items of a data monitor and its panels. A panel's state sits in one record,
 * `settings`, which the property rows edit in place through pointers, the XML load and save walk
 * through a key table, and the variable methods index as a list. The current resource's monitor is
 * reached through GetCurrent and an imported one through GetInstance, and some panel rows depend
 * on whether the latter exists. A reset has to come before a load, because attributes that cannot
 * be read leave the fields as they are. Edits to the refresh and address rows are also posted as
 * messages to the register monitor's work page.
 */
#include "project/DataMonitor.h"

#include <cstdio>

#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "core/SeenFiles.h"
#include "items/FileClassTypes.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "project/ItfProfile.h"
#include "project/PasswordHash.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"

namespace {

// The mask bit that covers a panel's own settings. Reset, load and save leave `settings` alone
// when it is absent, so a call for other sections cannot disturb a panel.
constexpr int kOwnAttributes = 0x10;
// Returned by DeletePanel both when there is no current monitor and when no panel has the name, so
// a caller cannot tell the two apart by the code.
constexpr int kResourceNotAvailable = 35216;
constexpr int kRegisterMonitorPanel = 2101;
constexpr int kMonitorFileClass = 6;
// Import's fallback code, for a read that gave no message of its own but also no data monitor.
constexpr int kInvalidFile = 15204;
// Every section but the project view state (0x02, 0x20).
constexpr int kExportMask = -1 & ~0x02 & ~0x20;

enum : int {
  kRowCommAddress = 31117, kRowPresentation = 31118, kRowHideOnExport = 31119, kRowWritePassword = 31120,
  kRowAutoRefresh = 31121, kRowRefreshTime = 31122, kRowUpdateOnSelect = 31123,
};

using P = TMonitorPanelRec;
// Ties an XML attribute name to the record field it fills. Load and save loop over the same table,
// so one new entry adds an integer setting to both directions at once.
struct PanelKey {
  const char* Name;
  std::int32_t P::*Field;
};
// The attributes before write_passw, in the order read and written.
const PanelKey kPanelKeys[] = {
    {"cdim_flags", &P::cdim_flags},         {"cdim_access", &P::cdim_access},   {"cdim_value", &P::cdim_value},
    {"cdim_type", &P::cdim_type},           {"cdim_format", &P::cdim_format},   {"cdim_desc", &P::cdim_desc},
    {"cdim_addr", &P::cdim_addr},           {"cdim_remarks", &P::cdim_remarks}, {"auto_refresh", &P::auto_refresh},
    {"refresh_time", &P::refresh_time},     {"user_mode", &P::user_mode},
    {"update_on_select", &P::update_on_select}, {"hide_on_export", &P::hide_on_export},
};

// The stored record's layout: every field one four-byte slot, the list and
// the text included, whatever the record looks like in memory.
const struct {
  int Row;
  // Counted in four-byte slots over TMonitorPanelRec in declaration order: eight widths take 0 to
  // 28, the variable list 32, auto_refresh 36, refresh_time 40, and so on to comm_id at 60. These
  // are fixed numbers rather than offsetof results, because the list and the text are larger than
  // one slot in memory.
  int Offset;
} kRowOffsets[] = {
    {kRowCommAddress, 60}, {kRowPresentation, 44}, {kRowHideOnExport, 52}, {kRowWritePassword, 56},
    {kRowAutoRefresh, 36}, {kRowRefreshTime, 40},  {kRowUpdateOnSelect, 48},
};

// Numbers start at 0, so the first variable is "MDB_VAR_ITEM_0". Load and save both build the name
// here and must agree on it. The prefix has 13 characters and an int at most 11, so 32 bytes are
// enough.
AnsiString VarElementName(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "MDB_VAR_ITEM_%d", n);
  return name;
}

// A stored write password that is no digest was written in clear.
AnsiString WritePasswordFromFile(const AnsiString& stored) { return PasswordForStorage(stored); }

}  // namespace

// ---- data monitor ----

TCustomDataMonitor::TCustomDataMonitor(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kDataMonitorType);
  AllowDuplicateNames = false;
  ChildNameFormat = "_%d";
  SetNameListWithPath(false);
  SetNameListDepth(0);
  TPropertyXItem::ResetDefaults(-1);
}

TCustomDataMonitor::~TCustomDataMonitor() = default;

bool TCustomDataMonitor::IsOfType(int typeId) {
  return typeId == kDataMonitorType || TCustomXItem::IsOfType(typeId);
}

TDataMonitor::TDataMonitor(const AnsiString& name, int typeId, int idClass)
    : TCustomDataMonitor(name, typeId, idClass) {}

TDataMonitor::~TDataMonitor() = default;

// Null when no resource is current, when the resource has no monitor, or when the child found is
// not a TDataMonitor; callers have to test for it.
TDataMonitor* TDataMonitor::GetCurrent() {
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  // Only a resource holds a data monitor, as its direct child; the command
  // refresh asks after every item notice, so no walk of the whole resource.
  return resource ? dynamic_cast<TDataMonitor*>(resource->FindChildOfType(kDataMonitorType)) : nullptr;
}

// Looks among the loaded root items instead of under a resource, so it does not find the project's
// own monitor by way of the current resource. An id of 0 means that none is loaded.
TDataMonitor* TDataMonitor::GetInstance() {
  const ItemId id = LoadedItems().FindRootIdOfType(kDataMonitorType);
  return id == 0 ? nullptr : dynamic_cast<TDataMonitor*>(FindItemById(id));
}

int TDataMonitor::AddPanel() {
  if (TDataMonitor* m = GetCurrent()) LoadedItems().CreateDefaultChildren(m->Id, false, 15);
  return 0;
}

int TDataMonitor::DeletePanel(const AnsiString& name) {
  TDataMonitor* m = GetCurrent();
  if (!m) return kResourceNotAvailable;
  for (int i = 0; i < m->GetChildCount(); ++i) {
    TCustomXItem* child = m->GetChild(i);
    // Returns straight after the deletion, so the loop never goes on over a child list that has
    // just changed.
    if (child && child->Name == name) return LoadedItems().DeleteItem(child->Id);
  }
  return kResourceNotAvailable;
}

// The user's own file, picked or named: the version imported or exported is
// the one a later export over it may replace unasked. The item-file reader
// and writer themselves note nothing, since the program's own artifacts
// (the code file, its snapshots) go through them too.
int TDataMonitor::ExportFile(const AnsiString& fileName) {
  // Asks before anything is written. A refusal ends with kFailureReported and leaves the file
  // untouched.
  if (!MayWriteOver(fileName, {})) return kFailureReported;
  const int result = GetProjectFileManager()->SaveItemFile(fileName, kMonitorFileClass, this,
                                                           FileClassTypes().HasFlag3(kMonitorFileClass), kExportMask);
  // Noted only after a successful save; a failed one must not count as a version that may be
  // replaced unasked.
  if (result == 0) NoteWritten(fileName);
  return result;
}

int TDataMonitor::ImportFile(const AnsiString& fileName) {
  MessageId result = 0;
  // Created before the load and completed only when an item came back with code 0, so a failed
  // read is not noted as seen.
  const TSeenRead read(fileName);
  TCustomXItem* item =
      GetProjectFileManager()->LoadItemFile(fileName, FileClassTypes().HasFlag3(kMonitorFileClass), -1, result);
  if (item && result == 0) read.Done();
  // The reader can return an item of another type. Such an item is owned here and must be deleted;
  // deleting null, when nothing was read, does no harm.
  auto* monitor = dynamic_cast<TDataMonitor*>(item);
  if (!monitor) {
    delete item;
    return result != 0 ? result : kInvalidFile;
  }
  // The earlier import is given up only now that the new item has proved to be a data monitor. The
  // new one is not yet added, so GetInstance still finds the old one. Its entry leaves the loaded
  // items before the object is deleted, so no entry is left for a dead item.
  if (TDataMonitor* previous = GetInstance()) {
    LoadedItems().RemoveType(kDataMonitorType);
    delete previous;
  }
  // Runs from the last child down, so a panel that leaves the list on deletion does not shift
  // those still to be visited. With panels 0, 1, 2 and 1 marked, the visits are 2, 1, 0; counting
  // up would step over the old panel 2.
  for (int i = monitor->GetChildCount() - 1; i >= 0; --i) {
    auto* panel = dynamic_cast<TCustomDataMonitorGroup*>(monitor->GetChild(i));
    if (panel && panel->settings.hide_on_export != 0) delete panel;
  }
  // Added last, so the loaded items receive the monitor with the marked panels already gone.
  LoadedItems().Add(monitor->Id);
  return 0;
}

// ---- panel: settings ----

TCustomDataMonitorGroup::TCustomDataMonitorGroup(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kMonitorPanelType);
  AllowDuplicateNames = false;
  ChildNameFormat = "_%d";
  SetNameListWithPath(false);
  SetNameListDepth(0);
  write_unlocked = 0;
  // BuildPropertyRows hands out raw pointers to this list and to `noYes_`, while the panel keeps
  // ownership of both.
  presentation_names = std::make_unique<TStringList>();
  presentation_names->Add(GetMessageText(31114));
  presentation_names->Add(GetMessageText(31115));
  presentation_names->Add(GetMessageText(31116));
  noYes_ = std::make_unique<TStringList>();
  noYes_->Add(GetMessageText(31061));
  noYes_->Add(GetMessageText(31062));
  // Named with its class because virtual dispatch does not reach a derived override from a
  // constructor. A TDataMonitorGroup therefore runs its own reset again in its own constructor.
  TCustomDataMonitorGroup::ResetDefaults(-1);
}

// Defined here, where the string list's header is included: the unique_ptr members need the
// complete type to delete their lists.
TCustomDataMonitorGroup::~TCustomDataMonitorGroup() = default;

void TCustomDataMonitorGroup::ResetDefaults(int mask) {
  TPropertyXItem::ResetDefaults(mask);
  // Without the own-attribute bit only the base part is reset, and widths, refresh settings and
  // address keep their values.
  if (!(mask & kOwnAttributes)) return;
  write_unlocked = 0;
  P& s = settings;
  s.cdim_flags = 100;
  s.cdim_access = 100;
  s.cdim_value = 150;
  s.cdim_type = 100;
  s.cdim_format = 100;
  s.cdim_desc = 300;
  s.cdim_addr = 100;
  s.cdim_remarks = 200;
  s.auto_refresh = 0;
  s.refresh_time = 2000;
  s.user_mode = 0;
  s.update_on_select = 1;
  s.hide_on_export = 0;
  // A starting value for the plain panel; TDataMonitorGroup replaces it with the device's address
  // right after this reset.
  s.comm_id = 1;
}

// A failure of the base class is passed on before any setting is read. This method resets nothing
// itself and counts on ResetDefaults having run with the same bit.
int TCustomDataMonitorGroup::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::LoadAttributes(element, mask);
  if (r != 0 || !(mask & kOwnAttributes)) return r;
  // A malformed value keeps the default the loader's reset just set.
  for (const PanelKey& k : kPanelKeys) ReadProfileInt(element, k.Name, settings.*(k.Field));
  AnsiString stored;
  // The password is replaced only when the attribute could be read; otherwise the value already in
  // the record stays.
  if (XmlReadStringAttr(element, "write_passw", stored) == 0) settings.write_passw = WritePasswordFromFile(stored);
  ReadProfileInt(element, "comm_id", settings.comm_id);
  return r;
}

int TCustomDataMonitorGroup::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::SaveAttributes(element, mask);
  if (r != 0 || !(mask & kOwnAttributes)) return r;
  for (const PanelKey& k : kPanelKeys) XmlWriteIntAttr(element, k.Name, settings.*(k.Field));
  // Passes through the same helper as on reading, so both directions keep to one stored form.
  XmlWriteStringAttr(element, "write_passw", PasswordForStorage(settings.write_passw));
  XmlWriteIntAttr(element, "comm_id", settings.comm_id);
  return r;
}

bool TCustomDataMonitorGroup::IsOfType(int typeId) {
  return typeId == kMonitorPanelType || TCustomXItem::IsOfType(typeId);
}

// The rows point straight into `settings`, so an edit changes the record without a copy step. The
// address is limited to 1..1023 and the refresh time to 50..3600000.
void TCustomDataMonitorGroup::BuildPropertyRows(IPropertyEditor* editor) {
  P& s = settings;
  AddIntProperty(kRowCommAddress, 1, 1023, &s.comm_id);
  AddListProperty(kRowPresentation, presentation_names.get(), &s.user_mode);
  AddListProperty(kRowHideOnExport, noYes_.get(), &s.hide_on_export);
  AddTextObjectProperty(kRowWritePassword, &s.write_passw, pfMasked);
  AddListProperty(kRowAutoRefresh, noYes_.get(), &s.auto_refresh);
  // Refresh time and update-on-select exclude each other: with auto_refresh 0 only
  // update-on-select shows, with any other value only the refresh time. UpdatePropertyStates
  // repeats this rule when the setting is edited, so a change here has to be made there too.
  AddIntProperty(kRowRefreshTime, 50, 3600000, &s.refresh_time, s.auto_refresh == 0 ? pfHidden : 0);
  AddListProperty(kRowUpdateOnSelect, noYes_.get(), &s.update_on_select, s.auto_refresh != 0 ? pfHidden : 0);
  TPropertyXItem::BuildPropertyRows(editor);
}

// Runs after a row has written its field. The password step works without an editor; the
// visibility step needs one and is skipped when it is null.
void TCustomDataMonitorGroup::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  TPropertyXItem::UpdatePropertyStates(captionId, response, editor);
  // The row stored what was typed; only its digest is kept.
  if (captionId == kRowWritePassword && settings.write_passw == KeptText())
    settings.write_passw = MakePasswordDigest(KeptText());
  if (captionId == kRowAutoRefresh && editor) {
    editor->SetFieldVisible(kRowRefreshTime, settings.auto_refresh != 0);
    editor->SetFieldVisible(kRowUpdateOnSelect, settings.auto_refresh == 0);
  }
}

// For example, the auto-refresh row gives 36. A row without an entry in the table gives -1, which
// AnnounceFieldChange takes as "do not report".
int TCustomDataMonitorGroup::StoredOffset(int captionId) {
  for (const auto& r : kRowOffsets)
    if (r.Row == captionId) return r.Offset;
  return -1;
}

int TCustomDataMonitorGroup::AnnounceFieldChange(int captionId, const char* value) {
  const PropertyRow* row = FindProperty(captionId);
  const int offset = StoredOffset(captionId);
  // Nothing is posted for an unknown row, a row without a stored offset, or one flagged against
  // announcing.
  if (!row || offset < 0 || (row->Flags & pfNoAnnounce)) return -1;
  // Sends the field's content in place of the text passed in. It is the digest once
  // UpdatePropertyStates has replaced what was typed, so that step belongs before this one. The
  // pointer stays valid during the call because the string lives in `settings`.
  if (captionId == kRowWritePassword) value = settings.write_passw.c_str();
  return PostFieldChange(this, row, offset, value);
}

// ---- panel: variables ----

TDataMonitorGroup::TDataMonitorGroup(const AnsiString& name, int typeId, int idClass)
    : TCustomDataMonitorGroup(name, typeId, idClass) {
  // The base constructor could only run its own reset; this one adds the device address.
  TDataMonitorGroup::ResetDefaults(-1);
}

TDataMonitorGroup::~TDataMonitorGroup() = default;

void TDataMonitorGroup::PropagatePath(const AnsiString& path) { TAppPropertyXItem::PropagatePath(path); }

void TDataMonitorGroup::ResetDefaults(int mask) {
  // The base comes first: it sets comm_id to 1, and the last line here then overwrites that. In
  // the other order the device address would be lost.
  TCustomDataMonitorGroup::ResetDefaults(mask);
  if (!(mask & kOwnAttributes)) return;
  settings.variables.clear();
  // While a stored tree is read the stored comm_id follows at once: no box then.
  settings.comm_id = GetAppSupport()->GetDeviceCommAddress(!ItemTreeLoading());
}

int TDataMonitorGroup::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TCustomDataMonitorGroup::LoadAttributes(element, mask);
  if (r != 0 || !(mask & kOwnAttributes)) return r;
  std::vector<TMonitorVarRec>& list = settings.variables;
  // Emptied first, so loading into a panel that already has variables replaces them instead of
  // adding to them.
  list.clear();
  for (int n = 0;; ++n) {
    _xmlNode* e = FindPrivateData(element, VarElementName(n).c_str());
    // The first missing number ends the list, so the elements must be numbered without gaps: with
    // 0, 1 and 3 present, two variables are loaded.
    if (!e) break;
    // A fresh record for each element, so nothing carries over from the variable before.
    TMonitorVarRec v;
    XmlReadStringAttr(e, "v_remarks", v.remarks);
    XmlReadStringAttr(e, "v_addr", v.addr);
    XmlReadStringAttr(e, "v_desc", v.desc);
    XmlReadStringAttr(e, "v_format", v.format);
    XmlReadStringAttr(e, "v_flags", v.flags);
    XmlReadStringAttr(e, "v_type", v.type);
    XmlReadStringAttr(e, "v_value", v.value);
    // An access that cannot be read falls back to 0, plain reading.
    if (!ReadProfileInt(e, "v_access", v.access)) v.access = 0;
    list.push_back(std::move(v));
  }
  return 0;
}

int TDataMonitorGroup::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TCustomDataMonitorGroup::SaveAttributes(element, mask);
  if (r != 0 || !(mask & kOwnAttributes)) return r;
  for (int n = 0; n < VarCount(); ++n) {
    _xmlNode* e = GetPrivateData(element, VarElementName(n).c_str());
    if (!e) continue;
    const TMonitorVarRec& v = settings.variables[static_cast<std::size_t>(n)];
    XmlWriteStringAttr(e, "v_remarks", v.remarks);
    XmlWriteStringAttr(e, "v_addr", v.addr);
    XmlWriteStringAttr(e, "v_desc", v.desc);
    XmlWriteStringAttr(e, "v_format", v.format);
    XmlWriteStringAttr(e, "v_flags", v.flags);
    XmlWriteStringAttr(e, "v_type", v.type);
    // Only a variable with access 1 (write) keeps its value in the file. A read/write variable,
    // access 2, that shows "5" is stored with an empty value and comes back empty.
    XmlWriteStringAttr(e, "v_value", v.access == 1 ? v.value : AnsiString());
    XmlWriteIntAttr(e, "v_access", v.access);
  }
  return 0;
}

void TDataMonitorGroup::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  // The base runs first, so the editor's rows are already adjusted when the work page is told.
  TCustomDataMonitorGroup::UpdatePropertyStates(captionId, response, editor);
  UINT msg = 0;
  std::int32_t value = 0;
  switch (captionId) {
    case kRowRefreshTime: msg = WM_MONITOR_REFRESH_TIME, value = settings.refresh_time; break;
    case kRowAutoRefresh: msg = WM_MONITOR_AUTO_REFRESH, value = settings.auto_refresh; break;
    case kRowCommAddress: msg = WM_MONITOR_COMM_ADDRESS, value = settings.comm_id; break;
    // Other rows end here, so no message with number 0 is ever posted.
    default: return;
  }
  // The new value travels in the message itself: a refresh time changed to 500 arrives as
  // WM_MONITOR_REFRESH_TIME with 500 as its WPARAM.
  AppItemServices().PostToWorkPage(kRegisterMonitorPanel, 0, msg, static_cast<WPARAM>(value), 0);
}

void TDataMonitorGroup::BuildPropertyRows(IPropertyEditor* editor) {
  // The rows must exist before they can be hidden, so the base builds them first.
  TCustomDataMonitorGroup::BuildPropertyRows(editor);
  // The test is for any imported root monitor, not for whether this panel belongs to it. While one
  // is loaded, the communication address stays visible, and the refresh time too if auto_refresh
  // is on.
  if (!TDataMonitor::GetInstance()) return;
  for (int row : {kRowPresentation, kRowHideOnExport, kRowWritePassword, kRowUpdateOnSelect, kRowAutoRefresh})
    if (PropertyRow* r = FindProperty(row)) r->Flags |= pfHidden;
}

namespace {
// The common bounds check of the variable methods. It also rejects negative numbers, which makes
// the later casts to size_t valid. With an empty list it is false for every index.
bool InList(int index, int count) { return index >= 0 && index < count; }
}  // namespace

AnsiString TDataMonitorGroup::GetVarAddr(int index) const {
  return InList(index, VarCount()) ? settings.variables[static_cast<std::size_t>(index)].addr : AnsiString();
}

AnsiString TDataMonitorGroup::GetVarFormat(int index) const {
  return InList(index, VarCount()) ? settings.variables[static_cast<std::size_t>(index)].format : AnsiString();
}

AnsiString TDataMonitorGroup::GetVarType(int index) const {
  return InList(index, VarCount()) ? settings.variables[static_cast<std::size_t>(index)].type : AnsiString();
}

// An index outside the list gives 0, the same number as read access, so check against VarCount()
// where the difference matters.
std::int32_t TDataMonitorGroup::GetVarAccess(int index) const {
  return InList(index, VarCount()) ? settings.variables[static_cast<std::size_t>(index)].access : 0;
}

// Changes the record only, and ignores an index outside the list. Unlike SetVarItem it does not
// set the modified mark; the same holds for SetVarAccess.
void TDataMonitorGroup::SetVarFormat(int index, const AnsiString& format) {
  if (InList(index, VarCount())) settings.variables[static_cast<std::size_t>(index)].format = format;
}

void TDataMonitorGroup::SetVarAccess(int index, std::int32_t access) {
  if (InList(index, VarCount())) settings.variables[static_cast<std::size_t>(index)].access = access;
}

namespace {

// Assigns by name because the parameters follow a different order from the struct's fields. Seven
// of them are strings, so swapped arguments would still compile; keep to the order desc, remarks,
// type, format, value, addr, flags, access.
TMonitorVarRec MonitorVarRec(const AnsiString& desc, const AnsiString& remarks, const AnsiString& type,
                             const AnsiString& format, const AnsiString& value, const AnsiString& addr,
                             const AnsiString& flags, std::int32_t access) {
  TMonitorVarRec v;
  v.desc = desc;
  v.remarks = remarks;
  v.type = type;
  v.format = format;
  v.value = value;
  v.addr = addr;
  v.flags = flags;
  v.access = access;
  return v;
}

}  // namespace

int TDataMonitorGroup::SetVarItem(int index, const AnsiString& desc, const AnsiString& remarks,
                                  const AnsiString& type, const AnsiString& format, const AnsiString& value,
                                  const AnsiString& addr, const AnsiString& flags, std::int32_t access) {
  // Besides a valid index this needs a parent: a panel outside the tree returns -1 and stays
  // unchanged. Inserting and deleting do not ask for one.
  if (!InList(index, VarCount()) || !Parent) return -1;
  settings.variables[static_cast<std::size_t>(index)] =
      MonitorVarRec(desc, remarks, type, format, value, addr, flags, access);
  SetModified(true);
  return 0;
}

int TDataMonitorGroup::GetVarItem(int index, AnsiString& desc, AnsiString& remarks, AnsiString& type,
                                  AnsiString& format, AnsiString& value, AnsiString& addr, AnsiString& flags,
                                  std::int32_t& access) const {
  // On -1 the output arguments are left as the caller passed them.
  if (!InList(index, VarCount())) return -1;
  const TMonitorVarRec& v = settings.variables[static_cast<std::size_t>(index)];
  desc = v.desc;
  remarks = v.remarks;
  type = v.type;
  format = v.format;
  value = v.value;
  addr = v.addr;
  flags = v.flags;
  access = v.access;
  return 0;
}

void TDataMonitorGroup::DeleteVarItem(int index) {
  // In an empty list -1 becomes 0 - 1 = -1 again, which the next check rejects, so the call does
  // nothing.
  if (index == -1) index = VarCount() - 1;
  if (!InList(index, VarCount())) return;
  settings.variables.erase(settings.variables.begin() + index);
  SetModified(true);
}

void TDataMonitorGroup::InsertVarItem(int index, const AnsiString& desc, const AnsiString& remarks,
                                      const AnsiString& type, const AnsiString& format, const AnsiString& value,
                                      const AnsiString& addr, const AnsiString& flags, std::int32_t access) {
  // Built before the list is touched. The arguments are references and may point into a record of
  // this very list, whose strings can move when the insertion shifts or reallocates it.
  TMonitorVarRec v = MonitorVarRec(desc, remarks, type, format, value, addr, flags, access);
  std::vector<TMonitorVarRec>& list = settings.variables;
  // An index outside 0..count appends, as -1 does, rather than writing past the list.
  if (index < 0 || index > VarCount()) index = VarCount();
  list.insert(list.begin() + index, std::move(v));
  SetModified(true);
}

int TDataMonitorGroup::GetColumnWidths(std::int32_t& desc, std::int32_t& remarks, std::int32_t& type,
                                       std::int32_t& format, std::int32_t& value, std::int32_t& addr,
                                       std::int32_t& flags, std::int32_t& access) const {
  const P& s = settings;
  desc = s.cdim_desc;
  remarks = s.cdim_remarks;
  type = s.cdim_type;
  format = s.cdim_format;
  value = s.cdim_value;
  addr = s.cdim_addr;
  flags = s.cdim_flags;
  access = s.cdim_access;
  return 0;
}

// Takes the widths in the same order as GetColumnWidths returns them, so one call's results can be
// passed to the other.
bool TDataMonitorGroup::SetColumnWidths(std::int32_t desc, std::int32_t remarks, std::int32_t type,
                                        std::int32_t format, std::int32_t value, std::int32_t addr,
                                        std::int32_t flags, std::int32_t access) {
  P& s = settings;
  // Pairs each new width with the address of its field, so that one loop applies the same rule to
  // all eight.
  const std::pair<std::int32_t, std::int32_t*> widths[] = {
      {desc, &s.cdim_desc},   {remarks, &s.cdim_remarks}, {type, &s.cdim_type},   {format, &s.cdim_format},
      {value, &s.cdim_value}, {addr, &s.cdim_addr},       {flags, &s.cdim_flags}, {access, &s.cdim_access},
  };
  bool changed = false;
  for (const auto& w : widths) {
    // From the default description width of 300, passing 0 or 300 changes nothing, while 250 is
    // stored and counts as a change.
    if (w.first != 0 && w.first != *w.second) {
      *w.second = w.first;
      changed = true;
    }
  }
  // The mark is set once after the loop, and only for a real difference, so passing the present
  // widths again leaves the project unmodified.
  if (changed) SetModified(true);
  return changed;
}

bool TDataMonitorGroup::CheckWritePassword() {
  // Without a password the answer is yes and no dialog appears.
  if (settings.write_passw.empty()) return true;
  AnsiString entered;
  // Closing the dialog without confirming counts as a refusal, just like a wrong password. The
  // result is only returned; `write_unlocked` is not changed here.
  if (!AppItemServices().ShowEntryDialog(GetMessageText(38078), GetMessageText(38079), 2, entered)) return false;
  return PasswordMatches(settings.write_passw, entered);
}

// Takes clear text. Do not pass a value read from `write_passw`, which already is a digest.
void TDataMonitorGroup::SetWritePassword(const AnsiString& password) {
  settings.write_passw = MakePasswordDigest(password);
}
