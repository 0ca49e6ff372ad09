#include "comm/config/CommServers.h"

#include "comm/config/CommItemSupport.h"
#include "comm/config/CommChannel.h"
#include "comm/config/CommDriver.h"
#include "comm/config/CommServer.h"
#include "core/MessageTexts.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"

#include <memory>

namespace {

constexpr std::int32_t kAnyDevice = 255;

void SetUpList(TCustomCommServers& list, int sortedType) {
  list.AllowDuplicateNames = false;
  list.SortedChildren = ItemTypes().HasSortedChildren(sortedType);
  list.ChildNameFormat = "_%d";
  list.SetNameListWithPath(false);
}

}  // namespace

TCustomCommServers::TCustomCommServers(const AnsiString& name, int typeId, int idClass)
    : TPropertyXItem(name, typeId, idClass), m_serverNameList(std::make_unique<TStringList>()) {
  SetUpList(*this, 970);
  TCustomCommServers::ResetDefaults(-1);
}

TCustomCommServers::~TCustomCommServers() = default;

void TCustomCommServers::ResetDefaults(int mask) {
  TPropertyXItem::ResetDefaults(mask);
  if (AsksOwnAttributes(mask)) {
    m_block.device_com_id = kAnyDevice;
    m_block.selected_server = 0;
  }
}

int TCustomCommServers::LoadAttributes(_xmlNode* element, int mask) {
  if (!AsksOwnAttributes(mask)) return 0;
  std::uint32_t address = static_cast<std::uint32_t>(m_block.device_com_id);
  if (XmlReadLongAttr(element, "device_com_id", address) == 0) m_block.device_com_id = static_cast<std::int32_t>(address);
  XmlReadIntAttr(element, "selected_server", m_block.selected_server);
  return 0;
}

int TCustomCommServers::SaveAttributes(_xmlNode* element, int mask) {
  if (!AsksOwnAttributes(mask)) return 0;
  XmlWriteUIntAttr(element, "device_com_id", static_cast<std::uint32_t>(m_block.device_com_id));
  XmlWriteIntAttr(element, "selected_server", m_block.selected_server);
  return 0;
}

TCommServer* TCustomCommServers::SelectedServer() const {
  const ItemId id = m_block.selected_server;
  TCustomXItem* item = id ? FindItemById(id) : nullptr;
  if (!item || item->Parent != this || !item->IsOfType(971)) return nullptr;
  return dynamic_cast<TCommServer*>(item);
}

void TCustomCommServers::BuildPropertyRows(IPropertyEditor* editor) {
  constexpr DWORD f = pfNoAnnounce;
  AddIntProperty(31117, 1, 65535, &m_block.device_com_id, f);
  SetNameListWithPath(false);
  AnsiString none = "Nenhum||None";
  SetNameListFirstEntry(TextForCurrentLanguage(none));
  SetNameListDepth(1);
  m_serverNameList->Clear();
  if (TStringList* names = GetNameList()) m_serverNameList->Assign(*names);
  if (!SelectedServer()) m_block.selected_server = 0;
  AddItemSelectProperty(31292, m_serverNameList.get(), &m_block.selected_server, f);
}

TCommServers::TCommServers(const AnsiString& name, int typeId, int idClass)
    : TCustomCommServers(name, typeId, idClass) {}

int TCommServers::SetDeviceComId(std::int32_t address) {
  CommServersBlock& b = Block();
  if (b.device_com_id == kAnyDevice || b.device_com_id == address) return 0;
  b.device_com_id = address;
  AppItemServices().ReportText(FormatCommMessage(16290, address), true);
  MarkItemChanged(this);
  return 0;
}

int TCommServers::ApplyDefaultServerSetup() {
  int result = 0;
  for (int i = 0; i < GetChildCount(); ++i) {
    TCustomXItem* child = GetChild(i);
    auto* server = child->TypeId == 971 ? dynamic_cast<TCommServer*>(child) : nullptr;
    if (!server) continue;
    result = server->CreateDefaultDrivers(&server->Record(), 2);
    if (i == 0) Block().selected_server = server->Id;
    if (result != 0) break;
    SetModified(true);
  }
  return result;
}

TCustomCommServersEnv::TCustomCommServersEnv(const AnsiString& name, int typeId, int idClass)
    : TCommServers(name, typeId, idClass) {
  SetUpList(*this, 974);
}

int CreateEnvCommServers(TCustomXItem* profile) {
  if (!profile) return -1;
  std::unique_ptr<TCustomXItem> list(CreateXItem(974, ItemTypes().GetDisplayName(974), 0));
  if (!list) return -1;
  int result = LoadedItems().CreateDefaultChildren(list->Id, false, 0);
  if (result == 0) {
    if (auto* servers = dynamic_cast<TCommServers*>(list.get())) result = servers->ApplyDefaultServerSetup();
  }
  if (result == 0) result = profile->AddItem(list.get());
  if (result == 0) list.release();
  return result;
}

bool TakeCommItemName(TCustomXItem* item) {
  if (auto* channel = dynamic_cast<TCustomCommChannel*>(item)) {
    channel->TakeName();
  } else if (auto* driver = dynamic_cast<TCustomCommDriver*>(item)) {
    driver->TakeName();
  } else if (auto* server = dynamic_cast<TCustomCommServer*>(item)) {
    server->TakeName();
  } else {
    return false;
  }
  return true;
}
