#include "code_items/IECResource.h"

#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "core/SharedDialogs.h"
#include "items/FixedText.h"
#include "items/ItemTypes.h"
#include "items/ItemsPlatform.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "model/ModelHooks.h"
#include "sys/SysUtils.h"
#include "sys/WinMessages.h"

#include <string>

namespace {

constexpr int kInvalidNameLength = 35108;
constexpr int kGlobalVariablesType = 10310;
constexpr int kIOMappingType = 10700;
constexpr std::uint32_t kResourceViewColor = 0x908070;

}  // namespace

int CheckProgramName(const AnsiString& name) {
  if (const int format = CheckNameFormat(name)) return format;
  return name.size() > kMaxProgramNameLength ? kInvalidNameLength : 0;
}

// ---------------------------------------------------------------- stored fields

TCustomIECResource::TCustomIECResource(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kIECResourceType);
  ChildNameFormat.clear();
  NameListWithPath = false;
  NameListDepth = 0;
  TCustomIECResource::ResetDefaults(-1);
}

TCustomIECResource::~TCustomIECResource() = default;

void TCustomIECResource::ResetDefaults(int mask) {
  TAppPropertyXItem::ResetDefaults(mask);
  if (mask & 0x10) {
    Data.ProgramVersion = 1000;
    Data.ProgramName = GetMessageText(31026);
  }
}

int TCustomIECResource::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::LoadAttributes(element, mask);
  if (r != 0) return r;
  if (mask & 0x10) {
    XmlReadLongAttr(element, "resource_version", Data.ProgramVersion);
    XmlReadStringAttr(element, "resource_name", Data.ProgramName);
    XmlReadStringAttr(element, "device_passw", Data.DevicePassword);
    // Kept whole; the device reads at most its field's characters, so the
    // build refuses one longer, and the open says so first.
    const std::vector<AnsiString> refused = PeerTextRefused(Name, GetMessageText(kDevicePasswordCaption),
                                                            Data.DevicePassword, kMaxDevicePasswordLength);
    if (!refused.empty()) items_platform::ReportLoadWarning(kPeerFieldOpenedRefused, refused);
    XmlReadIntAttr(element, "dev_security_flags", Data.DeviceSecurityFlags);
    XmlReadIntAttr(element, "access_security", Data.AccessSecurity);
    XmlReadIntAttr(element, "debug.max_vec", Data.DebugMaxVec);
    XmlReadStringAttr(element, "nu_device_family", Data.LegacyDeviceFamily);
    XmlReadStringAttr(element, "nu_device_model", Data.LegacyDeviceModel);
  }
  return 0;
}

int TCustomIECResource::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::SaveAttributes(element, mask);
  if (r != 0) return r;
  if (mask & 0x10) {
    XmlWriteUIntAttr(element, "resource_version", Data.ProgramVersion);
    XmlWriteStringAttr(element, "resource_name", Data.ProgramName);
    XmlWriteStringAttr(element, "device_passw", Data.DevicePassword);
    XmlWriteIntAttr(element, "dev_security_flags", Data.DeviceSecurityFlags);
    XmlWriteIntAttr(element, "access_security", Data.AccessSecurity);
    XmlWriteIntAttr(element, "debug.max_vec", Data.DebugMaxVec);
    XmlWriteStringAttr(element, "nu_device_family", Data.LegacyDeviceFamily);
    XmlWriteStringAttr(element, "nu_device_model", Data.LegacyDeviceModel);
  }
  return 0;
}

void TCustomIECResource::BuildPropertyRows(IPropertyEditor* editor) {
  AddPropertyGroup(rscGeneralGroup, 0);
  AddTextObjectProperty(rscProgramName, &Data.ProgramName, 0);
  // The row edits the version in place; its limits keep it within 16 bits.
  AddIntProperty(rscProgramVersion, 0, 65535, reinterpret_cast<std::int32_t*>(&Data.ProgramVersion), 0);
  TAppPropertyXItem::BuildPropertyRows(editor);
}

// ---------------------------------------------------------------- behaviour

TIECResource::TIECResource(const AnsiString& name, int typeId, int idClass)
    : TCustomIECResource(name, typeId, idClass) {}

TIECResource::~TIECResource() { ClearWatchVars(); }

bool TIECResource::Rename(const AnsiString& name) {
  const bool follows = Parent && ChangeTracking && name != Name;
  if (follows && !model_hooks::TakesRename(this, name)) return false;
  const AnsiString oldName = Name;
  if (!TCustomIECResource::Rename(name)) return false;
  if (follows && oldName != Name) model_hooks::FollowRename(this, oldName);
  return true;
}

int TIECResource::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TCustomIECResource::LoadAttributes(element, mask);
  if (r != 0) return r;
  if (mask & 0x10) {
    // Older files name the device selection without the prefix; theirs wins.
    XmlReadStringAttr(element, "device_family", Data.LegacyDeviceFamily);
    XmlReadStringAttr(element, "device_model", Data.LegacyDeviceModel);
  }
  if (mask & 0x20) {
    const int ignored = ReadModuleSlots(FindPrivateData(element, "MODULES"), Data.LegacyModules);
    if (ignored > 0)
      AppItemServices().LogEvent("Resource " + Name + ": " + std::to_string(ignored) +
                                 " module element(s) beyond the last slot ignored");
    if (_xmlNode* watch = FindPrivateData(element, "WATCH")) {
      XmlReadStringAttr(watch, "view_opened_name", OpenedViewName);
      XmlReadByteAttr(watch, "debug_mode_state", DebugModeState);
      for (int i = 0;; ++i) {
        _xmlNode* e = XmlFindChildElement(watch, ("E" + std::to_string(i)).c_str());
        if (!e) break;
        auto entry = std::make_unique<TWatchVarEntry>();
        XmlReadShortAttr(e, "selected_view_line", entry->SelectedLine);
        XmlReadStringAttr(e, "view_name", entry->ViewName);
        XmlReadStringAttr(e, "inserted_vars_name", entry->InsertedVars);
        XmlReadStringAttr(e, "inserted_vars_config", entry->ViewConfig);
        WatchVars.push_back(std::move(entry));
      }
    }
  }
  return r;
}

int TIECResource::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TCustomIECResource::SaveAttributes(element, mask);
  if (r != 0 || !(mask & 0x20)) return r;
  _xmlNode* watch = GetPrivateData(element, "WATCH");
  if (!watch) return r;
  XmlWriteStringAttr(watch, "view_opened_name", OpenedViewName);
  XmlWriteByteAttr(watch, "debug_mode_state", DebugModeState);
  for (std::size_t i = 0; i < WatchVars.size(); ++i) {
    _xmlNode* e = NewXmlChild(watch, ("E" + std::to_string(i)).c_str());
    if (!e) continue;
    const TWatchVarEntry& entry = *WatchVars[i];
    XmlWriteUShortAttr(e, "selected_view_line", entry.SelectedLine);
    XmlWriteStringAttr(e, "view_name", entry.ViewName);
    XmlWriteStringAttr(e, "inserted_vars_name", entry.InsertedVars);
    XmlWriteStringAttr(e, "inserted_vars_config", entry.ViewConfig);
  }
  return r;
}

void TIECResource::PropertyText(int captionId, AnsiString& text, bool& accepted, DWORD& response) {
  TCustomIECResource::PropertyText(captionId, text, accepted, response);
  if (captionId != rscProgramName) return;
  const int check = CheckProgramName(text);
  if (check == 0) return;
  accepted = false;
  GetAppSupport()->ReportMessage(check, -1);
}

void TIECResource::CustomizeView(IPropertyEditor* editor) {
  if (editor) editor->SetReadOnlyTextColor(kResourceViewColor);
  TCustomIECResource::CustomizeView(editor);
}

void TIECResource::OpenInWorkPanel(const TItemEvent* event) {
  TCustomIECResource::OpenInWorkPanel(event);
  IAppItemServices& services = AppItemServices();
  if (!services.HasWorkViewer()) return;
  SendToMainWindow(WM_SHOW_PAGE, kProductSelectorPanel, static_cast<LPARAM>(Id));
  ProcessAppMessages();
  if (event) services.GoToPageMessage(kProductSelectorPanel, Id, *event);
}

int TIECResource::GetWatchVar(int index, std::uint16_t& selectedLine, AnsiString& viewName, AnsiString& insertedVars,
                              AnsiString& viewConfig) const {
  if (index < 0 || index >= static_cast<int>(WatchVars.size())) return -1;
  const TWatchVarEntry& entry = *WatchVars[index];
  selectedLine = entry.SelectedLine;
  viewName = entry.ViewName;
  insertedVars = entry.InsertedVars;
  viewConfig = entry.ViewConfig;
  return 0;
}

int TIECResource::AddWatchVar(std::uint16_t selectedLine, const AnsiString& viewName, const AnsiString& insertedVars,
                              const AnsiString& viewConfig) {
  WatchVars.push_back(std::make_unique<TWatchVarEntry>(TWatchVarEntry{viewName, insertedVars, viewConfig, selectedLine}));
  return 0;
}

TCustomXItem* TIECResource::GetGlobalVariables() const { return FindChildOfType(kGlobalVariablesType); }

TCustomXItem* TIECResource::FindIOMapping() {
  THardwareDevice* device = THardwareDevice::GetCurrent();
  return device ? device->FindChildOfType(kIOMappingType) : nullptr;
}

TIECResource* TIECResource::FindByName(const AnsiString& name) {
  if (name.empty()) return nullptr;
  TCustomXItem* configuration = GetAppSupport()->GetConfiguration();
  if (!configuration) return nullptr;
  const AnsiString wanted = UpperCase(name);
  for (int i = 0; i < configuration->GetChildCount(); ++i) {
    TCustomXItem* child = configuration->GetChild(i);
    if (child && child->TypeId == kIECResourceType && UpperCase(child->Name) == wanted)
      return dynamic_cast<TIECResource*>(child);
  }
  return nullptr;
}
