#include "comm/config/CommServer.h"

#include "comm/config/CommChannel.h"
#include "comm/config/CommDriver.h"
#include "comm/config/CommItemSupport.h"
#include "comm/config/ServerPassword.h"
#include "core/MessageTexts.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"
#include "transport/core/NetAddress.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kSelectedDriverRow = 31299;
constexpr int kServerTypeRow = 31302;
constexpr int kPortRow = 31308;
constexpr int kTimeoutRow = 31309;
constexpr int kReopenRow = 31310;
constexpr int kUseNativeRow = 31311;
constexpr int kNativeNumberRow = 31312;
constexpr int kNativeListRow = 31313;
constexpr int kDefaultLibraryText = 31297;
// The limits of the response time-out row; a computed time-out stays within them.
constexpr std::int64_t kMinTimeout = 1000;
constexpr std::int64_t kMaxTimeout = 1000000;

void ReadLe(_xmlNode* element, const char* key, LeInt32& field) {
  std::int32_t value = field;
  XmlReadIntAttr(element, key, value);
  field = value;
}

bool EndsWithNoCase(const AnsiString& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  return std::equal(text.end() - n, text.end(), suffix,
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

void Report(int messageId) { AppItemServices().ReportText(GetMessageText(messageId), true); }

}  // namespace

bool IsPlainLibraryName(const AnsiString& name) {
  if (name.empty() || name.find_first_of("/\\:") != AnsiString::npos || name.find("..") != AnsiString::npos)
    return false;
  return EndsWithNoCase(name, ".dll") || EndsWithNoCase(name, ".so");
}

void MarkItemChanged(TCustomXItem* item) {
  if (!item) return;
  item->SetModified(true);
  PostToMainWindow(WM_ITEM_CHANGED, 0, static_cast<LPARAM>(static_cast<std::uint32_t>(item->Id)));
}

TCustomCommServer::TCustomCommServer(const AnsiString& name, int typeId, int idClass)
    : TPropertyXItem(name, typeId, idClass) {
  AllowDuplicateNames = false;
  SortedChildren = ItemTypes().HasSortedChildren(971);
  ChildNameFormat = "_%d000";
  SetNameListWithPath(false);
  SetNameListDepth(0);
  m_serverKindList = std::make_unique<TStringList>();
  for (int id = 31293; id <= 31295; ++id) m_serverKindList->Add(GetMessageText(id));
  m_driverNameList = std::make_unique<TStringList>();
  TCustomCommServer::ResetDefaults(-1);
}

TCustomCommServer::~TCustomCommServer() = default;

void TCustomCommServer::ResetDefaults(int mask) {
  TPropertyXItem::ResetDefaults(mask);
  if (mask & 1) m_actionText = GetMessageText(31296);
  if (AsksOwnAttributes(mask)) {
    m_settings.dll_name = GetMessageText(kDefaultLibraryText);
    m_settings.native_driver_number = 1000;
    m_settings.allow_remote_auth = 0;
  }
}

int TCustomCommServer::LoadAttributes(_xmlNode* element, int mask) {
  if (!AsksOwnAttributes(mask)) return 0;
  CommServerSettings& s = m_settings;
  ServerRecord& r = s.record;
  AnsiString library;
  if (XmlReadPathAttr(element, "dll_name", library) == 0) {
    if (IsPlainLibraryName(library)) {
      s.dll_name = library;
    } else {
      s.dll_name = GetMessageText(kDefaultLibraryText);
      AppItemServices().ReportText(FormatCommMessage(38502, library), false);
    }
  }
  XmlReadIntAttr(element, "selected_driver", s.selected_driver);
  XmlReadIntAttr(element, "auto_search", s.auto_search);
  const std::vector<TRecordTextField>& texts = ServerTextFields();
  ReadCommTextField(element, texts[0].Key, r.serverName, Name, texts[0].Caption);
  ReadLe(element, "server.enabled", r.enabled);
  ReadLe(element, "server.dynamic_driver", r.dynamicDriver);
  ReadCommTextField(element, texts[1].Key, r.ipHost, Name, texts[1].Caption);
  ReadLe(element, "server.port", r.port);
  ReadLe(element, "server.timeout", r.timeout);
  ReadLe(element, "server.reopen_time", r.reopenTime);
  ReadCommTextField(element, texts[2].Key, r.userName, Name, texts[2].Caption);
  r.password.Set("");
  AnsiString stored, password;
  if (XmlReadStringAttr(element, texts[3].Key, stored) == 0) {
    const int recovered = RecoverServerPassword(stored, password);
    if (recovered == kServerKeyOpenToOthers)
      AppItemServices().ReportText(FormatCommMessage(recovered, ServerKeyFile()), true);
    else if (recovered != 0)
      AppItemServices().ReportText(FormatCommMessage(38501, r.serverName.Get()), true);
    r.password.Set(password);
    SayTextOverLimit(Name, texts[3].Caption, r.password);
  }
  ReadLe(element, "server.save_password", r.savePassword);
  XmlReadIntAttr(element, "use_native_driver", s.use_native_driver);
  XmlReadIntAttr(element, "native_driver_number", s.native_driver_number);
  s.allow_remote_auth = 0;
  XmlReadIntAttr(element, "allow_remote_auth", s.allow_remote_auth);
  return 0;
}

int TCustomCommServer::SaveAttributes(_xmlNode* element, int mask) {
  if (!AsksOwnAttributes(mask)) return 0;
  const CommServerSettings& s = m_settings;
  const ServerRecord& r = s.record;
  XmlWriteStringAttr(element, "dll_name", s.dll_name);
  XmlWriteIntAttr(element, "selected_driver", s.selected_driver);
  XmlWriteIntAttr(element, "auto_search", s.auto_search);
  const std::vector<TRecordTextField>& texts = ServerTextFields();
  XmlWriteStringAttr(element, texts[0].Key, r.serverName.Get());
  XmlWriteIntAttr(element, "server.enabled", r.enabled);
  XmlWriteIntAttr(element, "server.dynamic_driver", r.dynamicDriver);
  XmlWriteStringAttr(element, texts[1].Key, r.ipHost.Get());
  XmlWriteIntAttr(element, "server.port", r.port);
  XmlWriteIntAttr(element, "server.timeout", r.timeout);
  XmlWriteIntAttr(element, "server.reopen_time", r.reopenTime);
  XmlWriteStringAttr(element, texts[2].Key, r.userName.Get());
  // A user who does not keep the password keeps no secret in the file; one
  // whose key is refused keeps none either, and is told why.
  int keyError = 0;
  XmlWriteStringAttr(element, texts[3].Key,
                     r.savePassword != 0 ? ProtectServerPassword(r.password.Get(), &keyError) : AnsiString());
  if (keyError == kServerKeyOpenToOthers)
    AppItemServices().ReportText(FormatCommMessage(keyError, ServerKeyFile()), true);
  XmlWriteIntAttr(element, "server.save_password", r.savePassword);
  XmlWriteIntAttr(element, "use_native_driver", s.use_native_driver);
  XmlWriteIntAttr(element, "native_driver_number", s.native_driver_number);
  // Files of servers that never allowed it stay as they were.
  if (s.allow_remote_auth) XmlWriteIntAttr(element, "allow_remote_auth", s.allow_remote_auth);
  return 0;
}

TCustomCommDriver* TCustomCommServer::SelectedDriver() const {
  const ItemId id = m_settings.selected_driver;
  TCustomXItem* item = id ? FindItemById(id) : nullptr;
  if (!item || item->Parent != this || !item->IsOfType(972)) return nullptr;
  return dynamic_cast<TCustomCommDriver*>(item);
}

void TCustomCommServer::LoadRowValues() {
  const ServerRecord& r = m_settings.record;
  m_rowServerType = r.serverType;
  m_rowPort = r.port;
  m_rowTimeout = r.timeout;
  m_rowReopenTime = r.reopenTime;
  m_rowNative = m_settings.use_native_driver == 1;
}

void TCustomCommServer::StoreRowValue(int captionId) {
  ServerRecord& r = m_settings.record;
  switch (captionId) {
    case kServerTypeRow: r.serverType = m_rowServerType; break;
    case kPortRow: r.port = m_rowPort; break;
    case kTimeoutRow: r.timeout = m_rowTimeout; break;
    case kReopenRow: r.reopenTime = m_rowReopenTime; break;
    case kUseNativeRow: m_settings.use_native_driver = m_rowNative ? 1 : 0; break;
    default: break;
  }
}

void TCustomCommServer::BuildPropertyRows(IPropertyEditor* editor) {
  SetNameListWithPath(false);
  SetNameListDepth(1);
  AnsiString none = "Nenhum||None";
  SetNameListFirstEntry(TextForCurrentLanguage(none));
  m_driverNameList->Clear();
  if (TStringList* names = GetNameList()) m_driverNameList->Assign(*names);
  if (!SelectedDriver()) m_settings.selected_driver = 0;
  LoadRowValues();

  constexpr DWORD f = pfNoAnnounce;
  constexpr DWORD head = f | pfGroupHead;
  constexpr DWORD member = f | pfGroupMember;
  ServerRecord& r = m_settings.record;
  const DWORD native = member | (m_rowNative ? 0 : pfHidden);
  AddPropertyGroup(31298, head);
  AddItemSelectProperty(kSelectedDriverRow, m_driverNameList.get(), &m_settings.selected_driver, member);
  AddPropertyGroup(31300, head);
  AddTextObjectProperty(31301, &m_settings.dll_name, member | pfReadOnly);
  AddListProperty(kServerTypeRow, m_serverKindList.get(), &m_rowServerType, member | pfReadOnly);
  AddPropertyGroup(31303, head);
  AddTextProperty(31304, r.userName, member);
  AddTextProperty(31305, r.password, member | pfMasked);
  AddPropertyGroup(31306, head);
  AddTextProperty(31307, r.ipHost, member);
  AddIntProperty(kPortRow, 1, 65535, &m_rowPort, member);
  AddIntProperty(kTimeoutRow, kMinTimeout, kMaxTimeout, &m_rowTimeout, member);
  AddIntProperty(kReopenRow, 1000, 1000000, &m_rowReopenTime, member);
  AddBoolPropertyById(kUseNativeRow, 31061, 31062, &m_rowNative, member);
  AddIntProperty(kNativeNumberRow, 1000, 32000, &m_settings.native_driver_number, native);
  AddActionProperty(kNativeListRow, &m_actionText, native);
}

void TCustomCommServer::PropertyText(int captionId, AnsiString& text, bool& accepted, DWORD& response) {
  if (captionId == 31301 && accepted && !IsPlainLibraryName(text)) {
    AppItemServices().ReportText(FormatCommMessage(38502, text), true);
    accepted = false;
  }
}

void TCustomCommServer::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  StoreRowValue(captionId);
  if (captionId != kUseNativeRow) return;
  const bool shown = m_settings.use_native_driver == 1;
  if (editor) {
    editor->SetFieldVisible(kNativeNumberRow, shown);
    editor->SetFieldVisible(kNativeListRow, shown);
  }
  response |= prfRebuild;
}

void TCustomCommServer::TakeName() { Record().serverName.Set(Name); }

bool TCustomCommServer::Rename(const AnsiString& name) {
  return NameFitsRecord(*this, name, ServerTextFields().front()) && TPropertyXItem::Rename(name);
}

TCommServer::TCommServer(const AnsiString& name, int typeId, int idClass)
    : TCustomCommServer(name, typeId, idClass) {
  TakeName();
}

int TCommServer::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TCustomCommServer::LoadAttributes(element, mask);
  if (r == 0 && AsksOwnAttributes(mask)) ReadLe(element, "server.server_type", Record().serverType);
  return r;
}

int TCommServer::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TCustomCommServer::SaveAttributes(element, mask);
  if (r == 0 && AsksOwnAttributes(mask)) XmlWriteIntAttr(element, "server.server_type", Record().serverType);
  return r;
}

void TCommServer::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  if (captionId == kSelectedDriverRow || captionId == kTimeoutRow) {
    StoreRowValue(captionId);
    AdjustTimeouts();
    LoadRowValues();
    response |= prfRefresh;
  }
  TCustomCommServer::UpdatePropertyStates(captionId, response, editor);
  PostToMainWindow(WM_COMM_SETTINGS_CHANGED, 0, 0);
}

void TCommServer::AdjustTimeouts() {
  TCustomCommDriver* driver = SelectedDriver();
  if (!driver) return;
  DriverRecord& d = driver->Record();
  if (d.connect_timeout > d.frame_timeout) {
    d.connect_timeout = d.frame_timeout;
    MarkItemChanged(this);
    Report(16295);
  }
  // Values read from a file may lie outside the rows' ranges: the product is
  // taken wide and kept within the time-out row's limits, never wrapped.
  const std::int64_t wide = std::int64_t(d.frame_timeout) * (std::int64_t(d.frames_retry) + 1) + 2000;
  const auto t = static_cast<std::int32_t>(std::clamp(wide, kMinTimeout, kMaxTimeout));
  if (t != Record().timeout) {
    Record().timeout = t;
    MarkItemChanged(this);
    Report(16296);
  }
}

int TCommServer::CreateDefaultDrivers(ServerRecord* record, std::int32_t serverKind) {
  int result = InitServerRecord(record, serverKind);
  if (result != 0) return result;
  int n = GetChildCount() + 1;
  while (GetChildCount() < 3 && result == 0) {
    char name[32];
    std::snprintf(name, sizeof name, "Driver_%04d", n * 1000);
    ++n;
    TCustomXItem* driver = CreateXItem(972, name, 0);
    if (!driver) continue;
    result = LoadedItems().CreateDefaultChildren(driver->Id, false, 0);
    if (result == 0) result = AddItem(driver);
    if (result != 0) delete driver;
  }
  static const char* const kNames[] = {"UDP_DRIVER", "TCP-IP_DRIVER", "SERIAL_DRIVER"};
  static const std::int32_t kSubTypes[] = {kSubTypeUdp, kSubTypeTcp, kSubTypeRs485};
  for (int i = 0; i < 3 && result == 0; ++i) {
    auto* driver = dynamic_cast<TCommDriver*>(GetChild(i));
    if (!driver) continue;
    driver->SetName(kNames[i]);
    driver->TakeName();
    result = driver->ApplySubType(&driver->Record(), kSubTypes[i]);
    if (result == 0 && i == 0) Settings().selected_driver = driver->Id;
  }
  if (result == 0) SetModified(true);
  return result;
}

TCustomCommDriver* TCommServer::FindDriver(std::int32_t driverType, std::int32_t subType) {
  for (int i = 0; i < GetChildCount(); ++i) {
    TCustomXItem* child = GetChild(i);
    auto* driver = child->IsOfType(972) ? dynamic_cast<TCustomCommDriver*>(child) : nullptr;
    if (!driver) continue;
    const DriverRecord& r = driver->Record();
    if (r.driver_type != driverType) continue;
    if (driverType == kDriverTypeEthernet && r.driver_eth_subtype == subType) return driver;
    if (driverType == kDriverTypeSerial && r.driver_ser_subtype == subType) return driver;
  }
  return nullptr;
}

int TCommServer::CheckDriverSubnet(TCustomCommDriver* driver, const AnsiString& deviceIp) {
  TCustomCommChannel* channel = driver ? driver->SelectedChannel() : nullptr;
  if (!channel) return -1;
  const EthernetChannelBlock& e = channel->Settings().eth_channel;
  std::uint32_t device = 0, mask = 0, gateway = 0;
  if (int r = TextToIp(deviceIp, device)) return r;
  if (int r = TextToIp(e.subnet_mask.Get(), mask)) return r;
  if (int r = TextToIp(e.gateway_ip.Get(), gateway)) return r;
  if ((device & mask) != (gateway & mask)) {
    Report(16291);
    return -1;
  }
  return 0;
}

void TCommServer::Selected(TCustomCommDriver* driver) {
  Settings().selected_driver = driver->Id;
  SetModified(true);
  PostToMainWindow(WM_COMM_SETTINGS_CHANGED, 0, 0);
}

int TCommServer::SelectEthernetDriver(std::int32_t subType, int missingMessage, const AnsiString& deviceIp,
                                      std::uint16_t port) {
  TCustomCommDriver* driver = FindDriver(kDriverTypeEthernet, subType);
  if (!driver) {
    Report(missingMessage);
    return 20607;
  }
  TCustomCommChannel* channel = driver->SelectedChannel();
  if (!channel) return 20607;
  if (int r = CheckDriverSubnet(driver, deviceIp)) return r;
  EthernetChannelBlock& e = channel->Settings().eth_channel;
  e.device_ip.Set(deviceIp);
  e.port_number = port;
  Selected(driver);
  return 0;
}

int TCommServer::SelectUdpDriver(const AnsiString& deviceIp, std::uint16_t port) {
  return SelectEthernetDriver(kSubTypeUdp, 16294, deviceIp, port);
}

int TCommServer::SelectTcpDriver(const AnsiString& deviceIp, std::uint16_t port) {
  return SelectEthernetDriver(kSubTypeTcp, 16292, deviceIp, port);
}

int TCommServer::SelectSerialDriver(std::int32_t baudRate, std::int32_t parity, std::int32_t dataBits,
                                    std::int32_t stopBits) {
  TCustomCommDriver* driver = FindDriver(kDriverTypeSerial, kSubTypeRs485);
  if (!driver) driver = FindDriver(kDriverTypeSerial, kSubTypeCable);
  if (!driver) {
    Report(16293);
    return 20607;
  }
  TCustomCommChannel* channel = driver->SelectedChannel();
  if (!channel) return 20607;
  SerialChannelBlock& s = channel->Settings().ser_channel;
  s.baud_rate = baudRate;
  s.parity = parity;
  s.data_bits = dataBits;
  s.stop_bits = stopBits;
  Selected(driver);
  return 0;
}
