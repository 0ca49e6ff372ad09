/*
 * Keeps a channel's settings in one ChannelRecord with a serial, an Ethernet and a UDP broadcast
 * block. A single key table drives loading, saving and the list of length-limited texts, while
 * driver_type and driver_subtype choose which block gets property rows. Most rows edit the record
 * in place through pointers; the remap switches go through m_remapRows and reach the record in
 * UpdatePropertyStates. The derived class adds the stored kind, the default settings and the word
 * to the parent driver after an edit.
 */
#include "comm/config/CommChannel.h"

#include "comm/config/CommDriver.h"
#include "comm/config/CommItemSupport.h"
#include "core/MessageTexts.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"

#include <cstring>
#include <iterator>

namespace {

// An integer entry gives only key and offset, so its TextBytes stays zero, and by that zero the
// load and save loops tell a number from a text. The field must be 32 bits wide, because those
// loops copy exactly four bytes.
#define ORV_CH_INT(key, field) {key, offsetof(ChannelRecord, field)}
// The caption is a message id: its text names the field when a value is over the limit.
#define ORV_CH_TEXT(key, field, caption) ORV_COMM_TEXT(ChannelRecord, field, key, caption)

// The stored order of the record's attributes; the kind fields follow them,
// written by the channel item itself.
const CommFieldKey kChannelKeys[] = {
    ORV_CH_TEXT("channel.channel_name", channel_name, 38212),
    ORV_CH_INT("channel.ser_channel.id_remap.enable_remap", ser_channel.id_remap.enable_remap),
    ORV_CH_INT("channel.ser_channel.id_remap.initial_id", ser_channel.id_remap.initial_id),
    ORV_CH_INT("channel.ser_channel.id_remap.final_id", ser_channel.id_remap.final_id),
    ORV_CH_INT("channel.ser_channel.id_remap.remap_id", ser_channel.id_remap.remap_id),
    ORV_CH_INT("channel.ser_channel.port_number", ser_channel.port_number),
    ORV_CH_INT("channel.ser_channel.baud_rate", ser_channel.baud_rate),
    ORV_CH_INT("channel.ser_channel.parity", ser_channel.parity),
    ORV_CH_INT("channel.ser_channel.stop_bits", ser_channel.stop_bits),
    ORV_CH_INT("channel.ser_channel.data_bits", ser_channel.data_bits),
    ORV_CH_INT("channel.ser_channel.interchar_timeout", ser_channel.interchar_timeout),
    ORV_CH_INT("channel.ser_channel.delay_to_transmmit", ser_channel.delay_to_transmmit),
    ORV_CH_INT("channel.ser_channel.time_to_drop_carrier", ser_channel.time_to_drop_carrier),
    ORV_CH_INT("channel.ser_channel.max_frame_len", ser_channel.max_frame_len),
    ORV_CH_INT("channel.eth_channel.id_remap.enable_remap", eth_channel.id_remap.enable_remap),
    ORV_CH_INT("channel.eth_channel.id_remap.initial_id", eth_channel.id_remap.initial_id),
    ORV_CH_INT("channel.eth_channel.id_remap.final_id", eth_channel.id_remap.final_id),
    ORV_CH_INT("channel.eth_channel.id_remap.remap_id", eth_channel.id_remap.remap_id),
    ORV_CH_INT("channel.eth_channel.port_number", eth_channel.port_number),
    ORV_CH_TEXT("channel.eth_channel.device_ip", eth_channel.device_ip, 31416),
    ORV_CH_TEXT("channel.eth_channel.gateway_ip", eth_channel.gateway_ip, 31417),
    ORV_CH_TEXT("channel.eth_channel.subnet_mask", eth_channel.subnet_mask, 31418),
    ORV_CH_INT("channel.udpb_channel.id_remap.enable_remap", udpb_channel.id_remap.enable_remap),
    ORV_CH_INT("channel.udpb_channel.id_remap.initial_id", udpb_channel.id_remap.initial_id),
    ORV_CH_INT("channel.udpb_channel.id_remap.final_id", udpb_channel.id_remap.final_id),
    ORV_CH_INT("channel.udpb_channel.id_remap.remap_id", udpb_channel.id_remap.remap_id),
    ORV_CH_INT("channel.udpb_channel.port_number", udpb_channel.port_number),
    ORV_CH_TEXT("channel.udpb_channel.device_ip", udpb_channel.device_ip, 31425),
    ORV_CH_TEXT("channel.udpb_channel.gateway_ip", udpb_channel.gateway_ip, 31426),
    ORV_CH_TEXT("channel.udpb_channel.subnet_mask", udpb_channel.subnet_mask, 31427),
};
// A row added or lost by accident stops the build here. The channel name must stay the first text
// entry, since Rename takes its limit from the front of ChannelTextFields.
static_assert(std::size(kChannelKeys) == 30);

#undef ORV_CH_INT
#undef ORV_CH_TEXT

// Both ends are included and the order of the ids is the order of the entries: 31386 to 31393
// gives eight texts, with 31388 at index 2.
std::unique_ptr<TStringList> TextsOf(int first, int last) {
  auto list = std::make_unique<TStringList>();
  for (int id = first; id <= last; ++id) list->Add(GetMessageText(id));
  return list;
}

// The switch rows of the three blocks and the remap rows that follow each.
constexpr int kSerialRemapRow = 31410;
// Must equal the group id that BuildPropertyRows passes to AddEthernetRows plus 5: 31414 + 5 =
// 31419 here, and 31423 + 5 = 31428 for broadcast. Otherwise UpdatePropertyStates would not
// recognise the switch.
constexpr int kEthernetRemapRow = 31419;
constexpr int kBroadcastRemapRow = 31428;

// Serves both address-based blocks, numbering the rows upward from `group`. `remapRow` has to be a
// member of the item and not a local, because the switch row keeps working on it after this call
// returns.
void AddEthernetRows(TCustomCommChannel& item, int group, EthernetChannelBlock& block, bool& remapRow) {
  constexpr DWORD f = pfNoAnnounce;
  item.AddPropertyGroup(group, f);
  item.AddIntProperty(group + 1, 1, 65535, &block.port_number, f);
  item.AddTextProperty(group + 2, block.device_ip, f);
  item.AddTextProperty(group + 3, block.gateway_ip, f);
  item.AddTextProperty(group + 4, block.subnet_mask, f);
  // Only the value 1 counts as on; any other stored number shows the switch as off.
  remapRow = block.id_remap.enable_remap == 1;
  item.AddBoolPropertyById(group + 5, 31061, 31062, &remapRow, f);
  // With remapping off the three rows are still added, but hidden, so that UpdatePropertyStates
  // has rows to make visible when the switch is turned on.
  const DWORD remap = f | (remapRow ? 0 : pfHidden);
  item.AddIntProperty(group + 6, 1, 32255, &block.id_remap.initial_id, remap);
  item.AddIntProperty(group + 7, 1, 32255, &block.id_remap.final_id, remap);
  item.AddIntProperty(group + 8, 1, 255, &block.id_remap.remap_id, remap);
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
const std::vector<TRecordTextField>& ChannelTextFields() {
  static const std::vector<TRecordTextField> fields = TextFieldsOf(kChannelKeys, std::size(kChannelKeys));
  return fields;
}

TCustomCommChannel::TCustomCommChannel(const AnsiString& name, int typeId, int idClass)
    : TPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(973);
  AllowDuplicateNames = false;
  ChildNameFormat = "";
  SetNameListWithPath(false);
  SetNameListDepth(0);
  // Clears the whole record before any default or loaded value goes in, so a field that nobody
  // sets reads as zero.
  std::memset(&m_settings, 0, sizeof m_settings);
  m_port_list = TextsOf(31354, 31385);
  m_baud_rate_list = TextsOf(31386, 31393);
  m_parity_list = TextsOf(31394, 31395);
  // Goes in front of the two texts already there, which move to indexes 1 and 2; the parity row
  // works with these positions.
  m_parity_list->Insert(0, GetMessageText(31064));
  m_stop_bits_list = TextsOf(31396, 31397);
  m_data_bits_list = TextsOf(31398, 31399);
  TCustomCommChannel::ResetDefaults(-1);
}

// Defined here because the header only forward-declares TStringList, and unique_ptr needs the
// complete type to delete it.
TCustomCommChannel::~TCustomCommChannel() = default;

void TCustomCommChannel::ResetDefaults(int mask) { TPropertyXItem::ResetDefaults(mask); }

// Returns 0 even when attributes are absent; the kind fields are left to the derived class. The
// item's name goes along so that a message about an overlong text can say where it was found.
int TCustomCommChannel::LoadAttributes(_xmlNode* element, int mask) {
  if (AsksOwnAttributes(mask)) LoadCommFields(element, &m_settings, kChannelKeys, std::size(kChannelKeys), Name);
  return 0;
}

int TCustomCommChannel::SaveAttributes(_xmlNode* element, int mask) {
  if (AsksOwnAttributes(mask)) SaveCommFields(element, &m_settings, kChannelKeys, std::size(kChannelKeys));
  return 0;
}

// Follows the kind in the record, which the parent driver copies in through RefreshSubTypeList. A
// type that is neither serial nor Ethernet gets no rows here, and a change of kind shows only
// after the rows are built again.
void TCustomCommChannel::BuildPropertyRows(IPropertyEditor* editor) {
  constexpr DWORD f = pfNoAnnounce;
  ChannelRecord& s = m_settings;
  if (s.driver_type == kDriverTypeSerial) {
    SerialChannelBlock& b = s.ser_channel;
    AddPropertyGroup(31400, f);
    AddListProperty(31401, m_port_list.get(), &b.port_number, f);
    AddListProperty(31402, m_baud_rate_list.get(), &b.baud_rate, f);
    AddListProperty(31403, m_parity_list.get(), &b.parity, f);
    AddListProperty(31404, m_stop_bits_list.get(), &b.stop_bits, f);
    AddListProperty(31405, m_data_bits_list.get(), &b.data_bits, f);
    AddIntProperty(31406, 0, 1000, &b.interchar_timeout, f);
    AddIntProperty(31407, 0, 10000, &b.delay_to_transmmit, f);
    AddIntProperty(31408, 0, 10000, &b.time_to_drop_carrier, f);
    AddIntProperty(31409, 10, 256, &b.max_frame_len, f);
    m_remapRows[0] = b.id_remap.enable_remap == 1;
    AddBoolPropertyById(kSerialRemapRow, 31061, 31062, &m_remapRows[0], f);
    const DWORD remap = f | (m_remapRows[0] ? 0 : pfHidden);
    AddIntProperty(31411, 1, 32255, &b.id_remap.initial_id, remap);
    AddIntProperty(31412, 1, 32255, &b.id_remap.final_id, remap);
    AddIntProperty(31413, 1, 255, &b.id_remap.remap_id, remap);
  } else if (s.driver_type == kDriverTypeEthernet && s.driver_subtype != kSubTypeUdpBroadcast) {
    AddEthernetRows(*this, 31414, s.eth_channel, m_remapRows[1]);
  } else if (s.driver_type == kDriverTypeEthernet) {
    AddEthernetRows(*this, 31423, s.udpb_channel, m_remapRows[2]);
  }
}

// The other rows write straight into the record, so only the three remap switches need work: the
// one-byte flag is turned back into the record's 0 or 1.
void TCustomCommChannel::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  IdRemap* remap = nullptr;
  bool shown = false;
  switch (captionId) {
    case kSerialRemapRow: remap = &m_settings.ser_channel.id_remap; shown = m_remapRows[0]; break;
    case kEthernetRemapRow: remap = &m_settings.eth_channel.id_remap; shown = m_remapRows[1]; break;
    case kBroadcastRemapRow: remap = &m_settings.udpb_channel.id_remap; shown = m_remapRows[2]; break;
    default: return;
  }
  remap->enable_remap = shown ? 1 : 0;
  // The initial, final and remap id rows directly follow their switch: switch 31410 controls 31411
  // to 31413. The ids must stay consecutive in all three blocks.
  if (editor)
    for (int row = captionId + 1; row <= captionId + 3; ++row) editor->SetFieldVisible(row, shown);
  response = prfRebuild;
}

void TCustomCommChannel::TakeName() { Settings().channel_name.Set(Name); }

// The length check runs first, so a refused name never reaches the base class and the item keeps
// its old one.
bool TCustomCommChannel::Rename(const AnsiString& name) {
  return NameFitsRecord(*this, name, ChannelTextFields().front()) && TPropertyXItem::Rename(name);
}

TCommChannel::TCommChannel(const AnsiString& name, int typeId, int idClass)
    : TCustomCommChannel(name, typeId, idClass) {
  // The base constructor could only run its own version of the reset, as a virtual call made there
  // does not reach this class. This call adds the name and the TCP defaults.
  TCommChannel::ResetDefaults(-1);
}

void TCommChannel::ResetDefaults(int mask) {
  // The name is taken whatever the mask says, while the channel defaults are set only when the
  // mask asks for the item's own attributes.
  TCustomCommChannel::ResetDefaults(mask);
  TakeName();
  if (AsksOwnAttributes(mask)) SetChannelDefaults(&Settings(), kSubTypeTcp);
}

int TCommChannel::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TCustomCommChannel::LoadAttributes(element, mask);
  if (r == 0 && AsksOwnAttributes(mask)) {
    // The kind fields fall back to "not defined", not to the new item's kind.
    std::int32_t type = 0, subType = 0;
    XmlReadIntAttr(element, "channel.driver_type", type);
    XmlReadIntAttr(element, "channel.driver_subtype", subType);
    Settings().driver_type = type;
    Settings().driver_subtype = subType;
  }
  return r;
}

int TCommChannel::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TCustomCommChannel::SaveAttributes(element, mask);
  if (r == 0 && AsksOwnAttributes(mask)) {
    XmlWriteIntAttr(element, "channel.driver_type", Settings().driver_type);
    XmlWriteIntAttr(element, "channel.driver_subtype", Settings().driver_subtype);
  }
  return r;
}

// The base class runs first so that a remap switch is already in the record when the driver has
// the server check its time-outs. A channel whose parent is not a driver skips that check, but the
// main window is told in either case.
void TCommChannel::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  TCustomCommChannel::UpdatePropertyStates(captionId, response, editor);
  if (auto* driver = dynamic_cast<TCustomCommDriver*>(Parent)) driver->CheckSelectedChannel();
  PostToMainWindow(WM_COMM_STATUS_CHANGED, 0, 0);
}
