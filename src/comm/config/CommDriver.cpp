/*
 * Holds a driver's settings in one DriverRecord and keeps its channel children in step with it. An
 * edit of the type or sub-type runs through ApplySubType, which resets driver and first channel to
 * matching defaults, and then RefreshSubTypeList, which rebuilds the choices and copies the kind
 * to the channel children. The sub-type row edits a list index, not the sub-type itself, so the
 * two are converted on the way in and out. After an edit the parent server adjusts its time-outs
 * and the main window is notified.
 */
#include "comm/config/CommDriver.h"

#include "comm/config/ChannelText.h"
#include "comm/config/CommChannel.h"
#include "comm/config/CommItemSupport.h"
#include "comm/config/CommServer.h"
#include "core/MessageTexts.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

#define ORV_DRV_INT(key, field) {key, offsetof(DriverRecord, field)}

// Stored after the three type keys that the driver item writes itself.
const CommFieldKey kDriverKeys[] = {
    ORV_DRV_INT("driver.driver_number", driver_number),
    ORV_DRV_INT("driver.driver_enabled", driver_enabled),
    ORV_COMM_TEXT(DriverRecord, driver_name, "driver.driver_name", 38212),
    ORV_COMM_TEXT(DriverRecord, description, "driver.description", 31328),
    ORV_DRV_INT("driver.protocol_type", protocol_type),
    ORV_DRV_INT("driver.protocol_mode", protocol_mode),
    ORV_DRV_INT("driver.frames_retry", frames_retry),
    ORV_DRV_INT("driver.frame_timeout", frame_timeout),
    ORV_DRV_INT("driver.connect_retry", connect_retry),
    ORV_DRV_INT("driver.connect_timeout", connect_timeout),
    ORV_DRV_INT("driver.delay_on_errors", delay_on_errors),
    ORV_DRV_INT("driver.link_restart_timeout", link_restart_timeout),
    ORV_DRV_INT("driver.max_frame_len", max_frame_len),
    ORV_DRV_INT("driver.transmmit_timeout", transmmit_timeout),
    ORV_DRV_INT("driver.link_retry_init_time", link_retry_init_time),
    ORV_DRV_INT("driver.link_retry_step_time", link_retry_step_time),
    ORV_DRV_INT("driver.link_retry_max_time", link_retry_max_time),
    ORV_DRV_INT("driver.link_shutdown_delay", link_shutdown_delay),
    ORV_DRV_INT("driver.close_link_on_limit", close_link_on_limit),
    ORV_DRV_INT("driver.auto_connect", auto_connect),
    ORV_DRV_INT("driver.fast_connection_interval", fast_connection_interval),
    ORV_DRV_INT("driver.msgs_to_switch_connection", msgs_to_switch_connection),
    ORV_DRV_INT("driver.connection_interval", connection_interval),
    ORV_DRV_INT("selected_channel", selected_channel),
};
// As with the channel table, the count guards against a lost row, and driver_name must stay the
// first text entry because Rename reads its limit from there.
static_assert(std::size(kDriverKeys) == 24);

#undef ORV_DRV_INT

// These three rows need more than a plain write into the record: the type can be refused and
// resets other settings, the sub-type is edited as an index, and the close-link switch as a
// one-byte flag.
constexpr int kDriverTypeRow = 31329;
constexpr int kSubTypeRow = 31330;
constexpr int kCloseLinkRow = 31342;

}  // namespace

const std::vector<TRecordTextField>& DriverTextFields() {
  static const std::vector<TRecordTextField> fields = TextFieldsOf(kDriverKeys, std::size(kDriverKeys));
  return fields;
}

TCustomCommDriver::TCustomCommDriver(const AnsiString& name, int typeId, int idClass)
    : TPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(972);
  AllowDuplicateNames = false;
  ChildNameFormat = "_%02d";
  SetNameListWithPath(false);
  SetNameListDepth(0);
  // Zeroes driver_number too, and a number of 0 is how SetParent recognises a driver that has not
  // been numbered yet.
  std::memset(&m_record, 0, sizeof m_record);
  m_driver_type_list = std::make_unique<TStringList>();
  for (int id = 31317; id <= 31319; ++id) m_driver_type_list->Add(GetMessageText(id));
  m_driver_subtype_list = std::make_unique<TStringList>();
  // This first filling has eight entries across both types; RefreshSubTypeList replaces it with
  // the four serial or three Ethernet ones before the rows are shown.
  m_driver_subtype_list->Add(GetMessageText(31074));
  for (int id = 31320; id <= 31326; ++id) m_driver_subtype_list->Add(GetMessageText(id));
  m_channel_list = std::make_unique<TStringList>();
  TCustomCommDriver::ResetDefaults(-1);
}

TCustomCommDriver::~TCustomCommDriver() = default;

void TCustomCommDriver::ResetDefaults(int mask) { TPropertyXItem::ResetDefaults(mask); }

int TCustomCommDriver::LoadAttributes(_xmlNode* element, int mask) {
  if (AsksOwnAttributes(mask)) LoadCommFields(element, &m_record, kDriverKeys, std::size(kDriverKeys), Name);
  return 0;
}

int TCustomCommDriver::SaveAttributes(_xmlNode* element, int mask) {
  if (AsksOwnAttributes(mask)) SaveCommFields(element, &m_record, kDriverKeys, std::size(kDriverKeys));
  return 0;
}

// The leading :: picks the free function; without it the method would call itself without end.
AnsiString TCustomCommDriver::GetChannelText(const DriverRecord* driver, const ChannelRecord* channel,
                                             bool omitIdRange) {
  return ::GetChannelText(driver, channel, omitIdRange);
}

// Id 0 means no selection and is not looked up. The parent is compared because an id can lead to
// an item outside this driver, and the type is tested before the cast.
TCustomCommChannel* TCustomCommDriver::SelectedChannel() const {
  TCustomXItem* item = m_record.selected_channel ? FindItemById(m_record.selected_channel) : nullptr;
  if (!item || item->Parent != this || !item->IsOfType(973)) return nullptr;
  return dynamic_cast<TCustomCommChannel*>(item);
}

// Does nothing when the selection does not resolve to a channel of this driver, or when the parent
// is not a server.
void TCustomCommDriver::CheckSelectedChannel() {
  if (!SelectedChannel()) return;
  if (auto* server = dynamic_cast<TCommServer*>(Parent)) server->AdjustTimeouts();
}

void TCustomCommDriver::BuildPropertyRows(IPropertyEditor* editor) {
  // The name list settings come before GetNameList, which builds on them: an entry for "none" in
  // front and a depth of 1.
  SetNameListWithPath(false);
  AnsiString none = "Nenhum||None";
  SetNameListFirstEntry(TextForCurrentLanguage(none));
  SetNameListDepth(1);
  m_channel_list->Clear();
  // The names are copied into a list the driver owns, because the row keeps a pointer to it.
  // Without names the list stays empty.
  if (TStringList* names = GetNameList()) m_channel_list->Assign(*names);
  // Drops an id that no longer resolves before the row is bound to it, so building the rows can
  // itself change the record.
  if (!SelectedChannel()) m_record.selected_channel = 0;

  constexpr DWORD f = pfNoAnnounce;
  constexpr DWORD member = f | pfGroupMember;
  DriverRecord& r = m_record;
  AddItemSelectProperty(31327, m_channel_list.get(), &r.selected_channel, f);
  // Read-only because ApplySubType writes this text from the driver and channel settings; a typed
  // value would be replaced at the next change of type.
  AddTextProperty(31328, r.description, f | pfReadOnly);
  AddListProperty(kDriverTypeRow, m_driver_type_list.get(), &r.driver_type, f);
  AddListProperty(kSubTypeRow, m_driver_subtype_list.get(), &m_driver_subtype_index, f);
  AddPropertyGroup(31331, f | pfGroupHead);
  AddIntProperty(31332, 0, 20, &r.frames_retry, member);
  AddIntProperty(31333, 1, 300000, &r.frame_timeout, member);
  AddIntProperty(31334, 0, 20, &r.connect_retry, member);
  AddIntProperty(31335, 1, 300000, &r.connect_timeout, member);
  AddIntProperty(31336, 0, 60000, &r.delay_on_errors, member);
  AddIntProperty(31337, 0, 300, &r.link_restart_timeout, member);
  // Only a TCP driver shows the link retry settings. For other kinds the values stay in the
  // record, unseen.
  if (r.driver_type == kDriverTypeEthernet && r.driver_eth_subtype == kSubTypeTcp) {
    AddPropertyGroup(31338, f | pfGroupHead);
    AddIntProperty(31339, 1, 1000, &r.link_retry_init_time, member);
    AddIntProperty(31340, 1, 1000, &r.link_retry_step_time, member);
    AddIntProperty(31341, 1, 1000, &r.link_retry_max_time, member);
    // Any nonzero value counts as on here, unlike the channel's remap switch, which wants exactly
    // 1. An edit of the row stores 0 or 1.
    m_closeLinkRow = r.close_link_on_limit != 0;
    AddBoolPropertyById(kCloseLinkRow, 31061, 31062, &m_closeLinkRow, member);
    AddIntProperty(31343, 1, 1000, &r.link_shutdown_delay, member);
  }
}

void TCustomCommDriver::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  if (captionId == kCloseLinkRow) m_record.close_link_on_limit = m_closeLinkRow ? 1 : 0;
}

void TCustomCommDriver::TakeName() { Record().driver_name.Set(Name); }

bool TCustomCommDriver::Rename(const AnsiString& name) {
  return NameFitsRecord(*this, name, DriverTextFields().front()) && TPropertyXItem::Rename(name);
}

TCommDriver::TCommDriver(const AnsiString& name, int typeId, int idClass)
    : TCustomCommDriver(name, typeId, idClass) {
  // Only the name is filled in; the sub-type defaults come when TCommDriver::ResetDefaults is
  // called, which the base constructor cannot do.
  TakeName();
}

// Adding one driver renumbers every driver under the parent by its position, so numbers set
// earlier are overwritten: the child at index 2 gets 3000. A child of another kind is skipped but
// still uses up its position, so a driver right after one at index 0 gets 2000.
void TCommDriver::SetParent(TCustomXItem* parent) {
  TCustomCommDriver::SetParent(parent);
  // A file brings its own numbers; only a driver added by hand is numbered.
  if (!parent || Record().driver_number != 0 || ItemTreeLoading()) return;
  for (int i = 0; i < parent->GetChildCount(); ++i) {
    auto* driver = dynamic_cast<TCustomCommDriver*>(parent->GetChild(i));
    if (!driver) continue;
    driver->Record().driver_number = (i + 1) * 1000;
    driver->SetModified(true);
  }
}

int TCommDriver::LoadAttributes(_xmlNode* element, int mask) {
  if (AsksOwnAttributes(mask)) {
    // The zeros are what a missing attribute leaves behind. This differs from the integers of the
    // key table, which keep the value already in the record.
    std::int32_t type = 0, serial = 0, ethernet = 0;
    XmlReadIntAttr(element, "driver.driver_type", type);
    XmlReadIntAttr(element, "driver.driver_ser_subtype", serial);
    XmlReadIntAttr(element, "driver.driver_eth_subtype", ethernet);
    Record().driver_type = type;
    Record().driver_ser_subtype = serial;
    Record().driver_eth_subtype = ethernet;
  }
  return TCustomCommDriver::LoadAttributes(element, mask);
}

int TCommDriver::SaveAttributes(_xmlNode* element, int mask) {
  if (AsksOwnAttributes(mask)) {
    XmlWriteIntAttr(element, "driver.driver_type", Record().driver_type);
    XmlWriteIntAttr(element, "driver.driver_ser_subtype", Record().driver_ser_subtype);
    XmlWriteIntAttr(element, "driver.driver_eth_subtype", Record().driver_eth_subtype);
  }
  return TCustomCommDriver::SaveAttributes(element, mask);
}

void TCommDriver::ResetDefaults(int mask) {
  TCustomCommDriver::ResetDefaults(mask);
  // Reaches beyond the driver: if it already has a channel as first child, that channel's settings
  // are reset to the TCP defaults as well.
  if (AsksOwnAttributes(mask)) ApplySubType(&Record(), kSubTypeTcp);
}

// The order matters: the description is composed from both records, so it is written only after
// the driver and channel defaults are in. An unknown sub-type returns before the selection or the
// channel is touched.
int TCommDriver::ApplySubType(DriverRecord* record, std::int32_t subType) {
  int result = SetDriverSubTypeDefaults(record, subType);
  if (result != 0) return result;
  TCustomXItem* first = GetChild(0);
  // Only child 0 is considered. Further channels keep their settings and receive just the kind,
  // from RefreshSubTypeList.
  auto* channel = first && first->IsOfType(973) ? dynamic_cast<TCustomCommChannel*>(first) : nullptr;
  if (channel) {
    // The selection moves to the first channel even if another one was selected before.
    record->selected_channel = channel->Id;
    result = SetChannelDefaults(&channel->Settings(), subType);
    if (result == 0) record->description.Set(GetChannelText(record, &channel->Settings(), false));
  }
  if (result == 0) SetModified(true);
  return result;
}

// Relies on the sub-type constants being consecutive and in the order of the message ids:
// kSubTypeCable + 2 gives index 2, which is text 31322. A sub-type outside the range shows the
// first entry, but the record is not corrected. Every type other than serial is treated as
// Ethernet.
void TCommDriver::RefreshSubTypeList() {
  TStringList* list = SubTypeList();
  list->Clear();
  DriverRecord& r = Record();
  const bool serial = r.driver_type == kDriverTypeSerial;
  if (serial) {
    for (int id = 31320; id <= 31323; ++id) list->Add(GetMessageText(id));
    const std::int32_t s = r.driver_ser_subtype;
    SetSubTypeIndex(s >= kSubTypeCable && s <= kSubTypeRs485 ? s - kSubTypeCable : 0);
  } else {
    for (int id = 31324; id <= 31326; ++id) list->Add(GetMessageText(id));
    const std::int32_t e = r.driver_eth_subtype;
    SetSubTypeIndex(e >= kSubTypeTcp && e <= kSubTypeUdpBroadcast ? e - kSubTypeTcp : 0);
  }
  // All channel children take the driver's kind, selected or not, because their own property rows
  // are chosen by it.
  for (int i = 0; i < GetChildCount(); ++i) {
    auto* channel = dynamic_cast<TCustomCommChannel*>(GetChild(i));
    if (!channel) continue;
    channel->Settings().driver_type = r.driver_type;
    channel->Settings().driver_subtype = serial ? r.driver_ser_subtype : r.driver_eth_subtype;
  }
}

void TCommDriver::BuildPropertyRows(IPropertyEditor* editor) {
  // Must come first: the base class binds the sub-type row to this list and index.
  RefreshSubTypeList();
  TCustomCommDriver::BuildPropertyRows(editor);
}

// Refuses a change to serial while the driver has more than one child, since a serial driver is
// limited to a single channel. The text carries the type as a number. Setting `accepted` to false
// turns the edit down, and an edit already refused is left alone.
void TCommDriver::PropertyText(int captionId, AnsiString& text, bool& accepted, DWORD& response) {
  TCustomCommDriver::PropertyText(captionId, text, accepted, response);
  if (!accepted || captionId != kDriverTypeRow) return;
  if (std::atoi(text.c_str()) == kDriverTypeSerial && GetChildCount() > 1) {
    AppItemServices().ShowMessageById(38500);
    accepted = false;
  }
}

void TCommDriver::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  TCustomCommDriver::UpdatePropertyStates(captionId, response, editor);
  const bool serial = Record().driver_type == kDriverTypeSerial;
  if (captionId == kSubTypeRow) {
    const std::int32_t index = SubTypeIndex();
    // Has to match the number of entries that RefreshSubTypeList adds for each type; an index
    // outside it changes nothing.
    const std::int32_t count = serial ? 4 : 3;
    if (index >= 0 && index < count) {
      ApplySubType(&Record(), (serial ? kSubTypeCable : kSubTypeTcp) + index);
      RefreshSubTypeList();
    }
  } else if (captionId == kDriverTypeRow) {
    // The old sub-type belongs to the other type, so a fixed one takes its place: RS-485 for
    // serial, TCP otherwise. The rows are then rebuilt, as the set shown depends on the type.
    ApplySubType(&Record(), serial ? kSubTypeRs485 : kSubTypeTcp);
    RefreshSubTypeList();
    response |= prfRebuild;
  }
  // Runs for every edited row, whether or not a channel is selected, unlike CheckSelectedChannel.
  if (auto* server = dynamic_cast<TCommServer*>(Parent)) server->AdjustTimeouts();
  PostToMainWindow(WM_COMM_STATUS_CHANGED, 0, 0);
}
