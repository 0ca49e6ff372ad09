#include "project/ItfProfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/AppInfo.h"
#include "core/MessageTexts.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"

namespace {

constexpr int FieldLoadFailed = 15454;
constexpr int LogPanelRow = 28120;
constexpr int UnregisteredWidth = 250;

struct PanelField {
  const char* name;
  std::int32_t TPanelsParms::*field;
};

#define ORV_PANEL(f) {#f, &TPanelsParms::f}
// The order in which the fields are read and written.
const PanelField kPanelFields[] = {
    ORV_PANEL(panel_log_enable), ORV_PANEL(main_left), ORV_PANEL(main_top), ORV_PANEL(main_width),
    ORV_PANEL(main_height), ORV_PANEL(appMaximized), ORV_PANEL(pnPJHeight), ORV_PANEL(pnINHeight),
    ORV_PANEL(pnPPWidth), ORV_PANEL(workVisible), ORV_PANEL(workFloating), ORV_PANEL(workDockWidth),
    ORV_PANEL(workDockHeight), ORV_PANEL(workDockLeft), ORV_PANEL(workDockTop), ORV_PANEL(infoVisible),
    ORV_PANEL(infoFloating), ORV_PANEL(infoDockWidth), ORV_PANEL(infoDockHeight), ORV_PANEL(infoDockLeft),
    ORV_PANEL(infoDockTop), ORV_PANEL(propertyVisible), ORV_PANEL(propertyFloating),
    ORV_PANEL(propertyDockWidth), ORV_PANEL(propertyDockHeight), ORV_PANEL(propertyDockLeft),
    ORV_PANEL(propertyDockTop), ORV_PANEL(projectVisible), ORV_PANEL(projectFloating),
    ORV_PANEL(projectDockWidth), ORV_PANEL(projectDockHeight), ORV_PANEL(projectDockLeft),
    ORV_PANEL(projectDockTop),
};
#undef ORV_PANEL
static_assert(sizeof kPanelFields / sizeof kPanelFields[0] == 33);

AnsiString Key(const AnsiString& className, const char* suffix) { return className + suffix; }

AnsiString IdKey(const AnsiString& className, int index) {
  return className + "_fid_" + std::to_string(index);
}

bool IsPropertyPageType(int typeId) { return ItemTypes().HasFlag3(typeId); }

int StoredCount(const TPropertyParms& e) { return std::clamp(e.ExpandedCount, 0, MaxExpandedFields); }

}  // namespace

bool ReadProfileInt(_xmlNode* node, const char* name, std::int32_t& value, std::int32_t lo, std::int32_t hi) {
  __int128 v = 0;
  switch (XmlReadNumberAttr(node, name, lo, hi, v)) {
    case TNumberRead::Read:
      value = static_cast<std::int32_t>(v);
      return true;
    case TNumberRead::Absent:
      return true;
    default:
      return false;
  }
}

TItfProfile::TItfProfile(const AnsiString& name, int typeId, int idClass) : TPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(typeId);
  SetNameListWithPath(false);
  std::memset(&Panels, 0, sizeof Panels);
  TItfProfile::ResetDefaults(-1);
  NoYesList = std::make_unique<TStringList>();
  NoYesList->Add(GetMessageText(28014, -1));
  NoYesList->Add(GetMessageText(28013, -1));
}

TItfProfile::~TItfProfile() = default;

void TItfProfile::ResetDefaults(int mask) {
  TPropertyXItem::ResetDefaults(mask);
  if (!(mask & 0x10)) return;
  Panels.main_left = 20;
  Panels.main_top = 20;
  Panels.main_width = 1000;
  Panels.main_height = 800;
  Panels.appMaximized = 1;
  Panels.pnPJHeight = 200;
  Panels.pnINHeight = 200;
  Panels.pnPPWidth = 500;
  Panels.workVisible = Panels.infoVisible = Panels.propertyVisible = Panels.projectVisible = 1;
  Panels.workFloating = Panels.infoFloating = Panels.propertyFloating = Panels.projectFloating = 0;
}

int TItfProfile::LoadAttributes(_xmlNode* node, int mask) {
  if (!(mask & 2)) return 0;
  if (!FindXmlChild(node, "LOGGER")) return FieldLoadFailed;
  _xmlNode* panels = FindXmlChild(node, "PANELS");
  if (!panels) return FieldLoadFailed;
  // Read into a copy so that a bad text leaves every field as it was.
  TPanelsParms read = Panels;
  for (const PanelField& f : kPanelFields)
    if (!ReadProfileInt(panels, f.name, read.*(f.field))) return FieldLoadFailed;
  Panels = read;

  _xmlNode* parms = FindXmlChild(node, "PROPERTY_PARMS");
  if (!parms) return 0;
  int result = 0;
  TItemTypes& types = ItemTypes();
  int index = TItemTypes::FirstIndex();
  for (int type = types.NextTypeId(index); type != 0; type = types.NextTypeId(index)) {
    if (!IsPropertyPageType(type)) continue;
    const int ordinal = types.GetOrdinal(type);
    if (ordinal < 0) continue;
    Cover(ordinal);
    TPropertyParms e{};
    const AnsiString cls = types.GetClassName(type);
    bool ok = ReadProfileInt(parms, Key(cls, "_w").c_str(), e.Width);
    if (e.Width == 0) e.Width = types.GetPropertyWidth(type);
    ok = ok && ReadProfileInt(parms, Key(cls, "_f").c_str(), e.SelectedField);
    const AnsiString countKey = Key(cls, "_c");
    ok = ok && ReadProfileInt(parms, countKey.c_str(), e.ExpandedCount);
    if (ok && e.ExpandedCount >= MaxExpandedFields) {
      // The stored list would not fit: said, and the entry keeps no ids (a
      // count below 0 is one the program keeps, and has no ids either).
      SayUnreadNumber(parms, countKey.c_str(), std::to_string(e.ExpandedCount), TNumberRead::PastWidth, INT32_MIN,
                      MaxExpandedFields - 1);
      e.ExpandedCount = 0;
      result = FieldLoadFailed;
    }
    for (int i = 0; ok && i < e.ExpandedCount; ++i) ok = ReadProfileInt(parms, IdKey(cls, i).c_str(), e.ExpandedFields[i]);
    if (!ok) return FieldLoadFailed;
    PropertyParms[static_cast<size_t>(ordinal)] = e;
  }
  return result;
}

int TItfProfile::SaveAttributes(_xmlNode* node, int mask) {
  if (!(mask & 2)) return 0;
  _xmlNode* panels = NewXmlChild(node, "PANELS");
  for (const PanelField& f : kPanelFields) XmlWriteIntAttr(panels, f.name, Panels.*(f.field));
  _xmlNode* parms = NewXmlChild(node, "PROPERTY_PARMS");
  TItemTypes& types = ItemTypes();
  int index = TItemTypes::FirstIndex();
  for (int type = types.NextTypeId(index); type != 0; type = types.NextTypeId(index)) {
    if (!IsPropertyPageType(type)) continue;
    // A load without PROPERTY_PARMS left the table short: the type gets its
    // entry rather than stopping the save half-way.
    const TPropertyParms* e = Entry(type);
    if (!e) continue;
    const AnsiString cls = types.GetClassName(type);
    XmlWriteIntAttr(parms, Key(cls, "_w").c_str(), e->Width);
    XmlWriteIntAttr(parms, Key(cls, "_f").c_str(), e->SelectedField);
    XmlWriteIntAttr(parms, Key(cls, "_c").c_str(), e->ExpandedCount);
    for (int i = 0; i < StoredCount(*e); ++i) XmlWriteIntAttr(parms, IdKey(cls, i).c_str(), e->ExpandedFields[i]);
  }
  return 0;
}

void TItfProfile::UpdatePropertyStates(int captionId, DWORD&, IPropertyEditor*) {
  if (captionId == LogPanelRow) PostToMainWindow(WM_SHOW_LOG_PANEL, static_cast<WPARAM>(Panels.panel_log_enable), 0);
}

void TItfProfile::BuildPropertyRows(IPropertyEditor*) {
  if (GetAppInfo()->GuiMode) AddListProperty(LogPanelRow, NoYesList.get(), &Panels.panel_log_enable);
}

void TItfProfile::Cover(int ordinal) {
  if (ordinal >= 0 && static_cast<size_t>(ordinal) >= PropertyParms.size())
    PropertyParms.resize(static_cast<size_t>(ordinal) + 1, TPropertyParms{});
}

TPropertyParms* TItfProfile::Entry(int typeId) {
  TItemTypes& types = ItemTypes();
  const int ordinal = types.GetOrdinal(typeId);
  if (ordinal < 0) return nullptr;
  if (static_cast<size_t>(ordinal) >= PropertyParms.size()) {
    // Grown as InitPropertyParms grows it: new entries zero, a property-page
    // type's width its registered width.
    const size_t from = PropertyParms.size();
    Cover(ordinal);
    int index = TItemTypes::FirstIndex();
    for (int type = types.NextTypeId(index); type != 0; type = types.NextTypeId(index)) {
      const int o = types.GetOrdinal(type);
      if (o >= 0 && static_cast<size_t>(o) >= from && static_cast<size_t>(o) < PropertyParms.size() &&
          IsPropertyPageType(type))
        PropertyParms[static_cast<size_t>(o)].Width = types.GetPropertyWidth(type);
    }
  }
  return &PropertyParms[static_cast<size_t>(ordinal)];
}

void TItfProfile::InitPropertyParms() {
  TItemTypes& types = ItemTypes();
  int index = TItemTypes::FirstIndex();
  for (int type = types.NextTypeId(index); type != 0; type = types.NextTypeId(index)) {
    if (!IsPropertyPageType(type)) continue;
    const int ordinal = types.GetOrdinal(type);
    if (ordinal < 0 || static_cast<size_t>(ordinal) < PropertyParms.size()) continue;
    Cover(ordinal);
    SetPropertyWidth(type, types.GetPropertyWidth(type));
  }
}

int TItfProfile::GetPropertyWidth(int typeId) {
  const TPropertyParms* e = Entry(typeId);
  return e ? e->Width : UnregisteredWidth;
}

int TItfProfile::GetSelectedField(int typeId) {
  const TPropertyParms* e = Entry(typeId);
  return e ? e->SelectedField : 0;
}

void TItfProfile::SetPropertyWidth(int typeId, int width) {
  if (TPropertyParms* e = Entry(typeId)) e->Width = width;
}

void TItfProfile::SetSelectedField(int typeId, int fieldId) {
  if (TPropertyParms* e = Entry(typeId)) e->SelectedField = fieldId;
}

int TItfProfile::GetExpandedCount(int typeId) {
  const TPropertyParms* e = Entry(typeId);
  return e ? e->ExpandedCount : 0;
}

void TItfProfile::SetExpandedCount(int typeId, int count) {
  if (TPropertyParms* e = Entry(typeId)) e->ExpandedCount = count;
}

std::int32_t* TItfProfile::GetExpandedFields(int typeId) {
  TPropertyParms* e = Entry(typeId);
  return e ? e->ExpandedFields : nullptr;
}
