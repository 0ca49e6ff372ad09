/*
 * Turns the device library's item tree into XML elements and back, and answers the look-ups made
 * on the loaded items. A load calls LoadAttributes on an item, which lets TAppCustomXItem read its
 * part first and then reads plain attributes, numbered table rows or both, as the mask asks;
 * SaveAttributes mirrors it with the same keys. Constructors put defaults in place before a load.
 * The software half holds families, models and firmware specifications, the hardware half modules
 * and their channels. A channel names its type and the type names its class, and the I/O offsets
 * and the pinout drawing follow that chain by name.
 */
#include "devices/DeviceLibraryItems.h"

#include "compiler/iec/IECDataDef.h"
#include "core/MessageTexts.h"
#include "devices/DeviceLibrary.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "items/LibXmlSupport.h"
#include "items/XmlValues.h"
#include "sys/StringList.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Bits of the mask given to ResetDefaults, LoadAttributes and SaveAttributes: this one selects an
// item's plain attributes.
constexpr int kAttrBit = 1;
// Selects what is kept under PrivateData: the numbered tables and the DATA_TYPES list. A mask of
// 0x11 handles both parts, and -1 has every bit set.
constexpr int kTableBit = 0x10;
// Message id whose text gives a new TDevicesModules its version.
constexpr int kMsgDefaultVersion = 31004;

// Builds the name of one numbered entry: "CORE_MODEL" with 0 gives "CORE_MODEL_0". Load and save
// both go through it, so the two cannot disagree on the numbering.
std::string Indexed(const char* key, int index) { return std::string(key) + "_" + std::to_string(index); }

// A number the reader refused is said by the reader, naming the field and
// the item; the field keeps its value.
void ReadInt(_xmlNode* element, const char* key, std::int32_t& value) { XmlReadIntAttr(element, key, value); }

// For the unsigned 32-bit fields such as ids, slot counts, addresses and lengths; the signed ones
// go through ReadInt.
void ReadUInt(_xmlNode* element, const char* key, std::uint32_t& value) { XmlReadLongAttr(element, key, value); }

void ReadText(_xmlNode* element, const char* key, AnsiString& value) { XmlReadStringAttr(element, key, value); }

// Reads key_0, key_1, ... under PrivateData up to the first gap.
template <class Entry, class ReadFn>
void LoadTable(_xmlNode* element, const char* key, std::vector<Entry>& table, ReadFn read) {
  // The table is replaced, not extended, so loading an item twice does not double its rows, and an
  // element without rows leaves the table empty.
  table.clear();
  for (int i = 0;; ++i) {
    // The first missing number ends the table: with CORE_0, CORE_1 and CORE_3 present, two rows
    // are read and CORE_3 is never looked at.
    _xmlNode* row = FindPrivateData(element, Indexed(key, i).c_str());
    if (!row) break;
    // Value-initialised, so a number field without a default of its own starts at 0 instead of an
    // indeterminate value if the reader leaves it alone.
    Entry entry{};
    read(row, entry);
    table.push_back(std::move(entry));
  }
}

// Numbers the rows from 0 by their position in the vector, without gaps, as LoadTable needs to
// find them all again. A row's number is therefore not an identity: removing an entry renumbers
// those behind it.
template <class Entry, class WriteFn>
void SaveTable(_xmlNode* element, const char* key, const std::vector<Entry>& table, WriteFn write) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    _xmlNode* row = GetPrivateData(element, Indexed(key, static_cast<int>(i)).c_str());
    // An entry whose row element could not be had is passed over and the rest are still written;
    // the caller is not told.
    if (row) write(row, table[i]);
  }
}

}  // namespace

// Common set-up of the library's items. The derived classes differ in `allowDuplicates`, which
// each of them passes as a constant.
TDeviceLibraryItem::TDeviceLibraryItem(const AnsiString& name, int typeId, int idClass, bool allowDuplicates)
    : TAppCustomXItem(name, typeId, idClass) {
  // Whether children are kept sorted comes from the registered item type, not from the C++ class.
  // Child order carries meaning here: CalcIoOffset lays out channel classes in the order the
  // children stand in.
  SortedChildren = ItemTypes().HasSortedChildren(typeId);
  AllowDuplicateNames = allowDuplicates;
  ChildNameFormat.clear();
  SetNameListWithPath(false);
  SetNameListDepth(0);
}

// ---------------------------------------------------------------- software

TSoftwareSpec::TSoftwareSpec(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, false) {
  // A virtual call made in a constructor reaches only the class under construction or its bases.
  // That is why the concrete classes below repeat this call instead of relying on a base
  // constructor, which would miss their own ResetDefaults. -1 asks for every part.
  ResetDefaults(-1);
}

TDevicesFamilies::TDevicesFamilies(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, true) {
  ResetDefaults(-1);
}

// The base class reads first and its nonzero result is returned at once, so the fields here then
// stay untouched. The other LoadAttributes and SaveAttributes below keep the same order and return
// convention, with 0 for success.
int TDevicesFamilies::LoadAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::LoadAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    ReadText(element, "version", Data.version);
    ReadText(element, "edoc", Data.edoc);
  }
  // One row for each core model, under the keys CORE_MODEL_0, CORE_MODEL_1 and so on. The keys
  // here must match those in SaveAttributes, or a saved library loses the field on its next load.
  if (mask & kTableBit)
    LoadTable(element, "CORE_MODEL", Data.cores, [](_xmlNode* e, TCoreModel& c) {
      ReadText(e, "core_name", c.core_name);
      ReadText(e, "core_sufix", c.core_sufix);
      ReadText(e, "core_sid", c.core_sid);
      ReadText(e, "firmware_name", c.firmware_name);
      ReadInt(e, "core_id", c.core_id);
    });
  return 0;
}

// Writes what LoadAttributes reads, split by the same two mask bits; a new field has to be added
// to both methods.
int TDevicesFamilies::SaveAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::SaveAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    XmlWriteStringAttr(element, "version", Data.version);
    XmlWriteStringAttr(element, "edoc", Data.edoc);
  }
  if (mask & kTableBit)
    SaveTable(element, "CORE_MODEL", Data.cores, [](_xmlNode* e, const TCoreModel& c) {
      XmlWriteStringAttr(e, "core_name", c.core_name);
      XmlWriteStringAttr(e, "core_sufix", c.core_sufix);
      XmlWriteStringAttr(e, "core_sid", c.core_sid);
      XmlWriteStringAttr(e, "firmware_name", c.firmware_name);
      XmlWriteIntAttr(e, "core_id", c.core_id);
    });
  return 0;
}

// Passes the check down the tree: each family checks its own models. The first nonzero result
// stops the walk and is returned, so later families are not checked; children that are not
// families are skipped.
int TDevicesFamilies::CheckModels() {
  for (int i = 0; i < GetChildCount(); ++i)
    if (auto* family = dynamic_cast<TDevicesFamily*>(GetChild(i)))
      if (const int r = family->CheckModels()) return r;
  return 0;
}

TDevicesFamily::TDevicesFamily(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, true) {
  ResetDefaults(-1);
}

// Sets the limits that hold until a load replaces them; a number the reader refuses leaves them in
// force. The texts, family_id and the core table are not reset here, so calling this on a loaded
// item does not empty it.
void TDevicesFamily::ResetDefaults(int mask) {
  TAppCustomXItem::ResetDefaults(mask);
  if (!(mask & kAttrBit)) return;
  Data.max_array_size = 1024;
  Data.max_array_dim = 1;
  Data.max_dbf_blocks = 1;
  Data.mod_iod_size = 0;
  Data.stack_var_size = 0;
  Data.code_swap = true;
}

int TDevicesFamily::LoadAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::LoadAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    ReadText(element, "family_name", Data.family_name);
    ReadInt(element, "family_id", Data.family_id);
    ReadText(element, "prod_state", Data.prod_state);
    ReadText(element, "dev_type", Data.dev_type);
    ReadText(element, "def_core", Data.def_core);
    ReadInt(element, "max_array_size", Data.max_array_size);
    ReadInt(element, "max_array_dim", Data.max_array_dim);
    ReadInt(element, "max_dbf_blocks", Data.max_dbf_blocks);
    ReadInt(element, "mod_iod_size", Data.mod_iod_size);
    ReadInt(element, "stack_var_size", Data.stack_var_size);
    // 1 or 0: any other number is said and the option keeps its value.
    __int128 swap = 0;
    // Read through a wide integer with the range 0 to 1, because the field is a bool and ReadInt
    // would accept other numbers. `swap` is used only when the result is Read.
    if (XmlReadNumberAttr(element, "code_swap", 0, 1, swap) == TNumberRead::Read) Data.code_swap = swap != 0;
    ReadText(element, "description", Data.description);
    ReadText(element, "edoc", Data.edoc);
  }
  // The family's cores are held by name only; the details of a core stand in the CORE_MODEL table
  // of TDevicesFamilies.
  if (mask & kTableBit)
    LoadTable(element, "CORE", Data.cores, [](_xmlNode* e, TFamilyCore& c) { ReadText(e, "core_name", c.core_name); });
  return 0;
}

int TDevicesFamily::SaveAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::SaveAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    XmlWriteStringAttr(element, "family_name", Data.family_name);
    XmlWriteIntAttr(element, "family_id", Data.family_id);
    XmlWriteStringAttr(element, "prod_state", Data.prod_state);
    XmlWriteStringAttr(element, "dev_type", Data.dev_type);
    XmlWriteStringAttr(element, "def_core", Data.def_core);
    XmlWriteIntAttr(element, "max_array_size", Data.max_array_size);
    XmlWriteIntAttr(element, "max_array_dim", Data.max_array_dim);
    XmlWriteIntAttr(element, "max_dbf_blocks", Data.max_dbf_blocks);
    XmlWriteIntAttr(element, "mod_iod_size", Data.mod_iod_size);
    XmlWriteIntAttr(element, "stack_var_size", Data.stack_var_size);
    // Written as 1 or 0, the only two values LoadAttributes accepts for this key.
    XmlWriteIntAttr(element, "code_swap", Data.code_swap ? 1 : 0);
    XmlWriteStringAttr(element, "description", Data.description);
    XmlWriteStringAttr(element, "edoc", Data.edoc);
  }
  if (mask & kTableBit)
    SaveTable(element, "CORE", Data.cores,
              [](_xmlNode* e, const TFamilyCore& c) { XmlWriteStringAttr(e, "core_name", c.core_name); });
  return 0;
}

// Puts the low byte of family_id into the high byte of a 16-bit id and leaves the low byte 0.
// Family 3 gives 0x0300; family 0x102 gives 0x0200, the same as family 2, so ids that differ only
// above the low byte share a base. The conversion to unsigned keeps the shift well defined for a
// negative family_id.
std::uint16_t TDevicesFamily::GetDeviceIdBase() const {
  return static_cast<std::uint16_t>((static_cast<std::uint32_t>(Data.family_id) & 0xFF) << 8);
}

// Looks in the family's CORE table only; def_core is not consulted, so a default core that is
// missing from the table is not found.
bool TDevicesFamily::HasCore(const AnsiString& coreName) const {
  for (const TFamilyCore& c : Data.cores)
    if (c.core_name == coreName) return true;
  return false;
}

// Appends in table order and does not clear `list` first, so a caller that wants only these names
// passes an empty list. A null list is ignored.
void TDevicesFamily::GetCoreNames(TStrings* list) const {
  if (!list) return;
  for (const TFamilyCore& c : Data.cores) list->Add(c.core_name);
}

// The family's step of the check begun in TDevicesFamilies::CheckModels: the first model with a
// nonzero result ends it, and that result travels up unchanged.
int TDevicesFamily::CheckModels() {
  for (int i = 0; i < GetChildCount(); ++i)
    if (auto* model = dynamic_cast<TDeviceModel*>(GetChild(i)))
      if (const int r = model->CheckModel()) return r;
  return 0;
}

TDeviceModel::TDeviceModel(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, true) {
  ResetDefaults(-1);
}

// Only the three slot-related numbers are set; the names, ids and channel names keep what they
// hold.
void TDeviceModel::ResetDefaults(int mask) {
  TAppCustomXItem::ResetDefaults(mask);
  if (!(mask & kAttrBit)) return;
  Data.device_slots = 0;
  Data.virtual_slots = 0;
  Data.modular = 0;
}

int TDeviceModel::LoadAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::LoadAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    ReadText(element, "model_name", Data.model_name);
    ReadUInt(element, "model_id", Data.model_id);
    ReadText(element, "part_number", Data.part_number);
    ReadText(element, "description", Data.description);
    ReadUInt(element, "min_firmware_ver", Data.min_firmware_ver);
    ReadText(element, "edoc", Data.edoc);
    ReadUInt(element, "device_slots", Data.device_slots);
    ReadUInt(element, "virtual_slots", Data.virtual_slots);
    ReadUInt(element, "modular", Data.modular);
  }
  // The rows hold just a channel name. TDeviceFirmwaresSpec uses the same CHAN_SPEC key for rows
  // with other fields, so the two layouts must not be mixed up.
  if (mask & kTableBit)
    LoadTable(element, "CHAN_SPEC", Data.channelNames, [](_xmlNode* e, AnsiString& n) { ReadText(e, "chan_name", n); });
  return 0;
}

int TDeviceModel::SaveAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::SaveAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    XmlWriteStringAttr(element, "model_name", Data.model_name);
    XmlWriteUIntAttr(element, "model_id", Data.model_id);
    XmlWriteStringAttr(element, "part_number", Data.part_number);
    XmlWriteStringAttr(element, "description", Data.description);
    XmlWriteUIntAttr(element, "min_firmware_ver", Data.min_firmware_ver);
    XmlWriteStringAttr(element, "edoc", Data.edoc);
    XmlWriteUIntAttr(element, "device_slots", Data.device_slots);
    XmlWriteUIntAttr(element, "virtual_slots", Data.virtual_slots);
    XmlWriteUIntAttr(element, "modular", Data.modular);
  }
  if (mask & kTableBit)
    SaveTable(element, "CHAN_SPEC", Data.channelNames,
              [](_xmlNode* e, const AnsiString& n) { XmlWriteStringAttr(e, "chan_name", n); });
  return 0;
}

// Adds the names in the order of the CHAN_SPEC rows, after whatever `list` already holds; a null
// list is ignored.
void TDeviceModel::GetChannelNames(TStrings* list) const {
  if (!list) return;
  for (const AnsiString& n : Data.channelNames) list->Add(n);
}

TAvailableModules::TAvailableModules(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, true) {
  ResetDefaults(-1);
}

// This item has no plain attributes of its own: without the table bit only the base class reads
// anything, and Entries keeps its content.
int TAvailableModules::LoadAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::LoadAttributes(element, mask)) return r;
  if (mask & kTableBit)
    LoadTable(element, "AVAIL_MODULE", Entries, [](_xmlNode* e, TAvailModuleEntry& m) {
      ReadText(e, "show_name", m.show_name);
      ReadText(e, "mod_name", m.mod_name);
      ReadText(e, "mod_type", m.mod_type);
    });
  return 0;
}

int TAvailableModules::SaveAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::SaveAttributes(element, mask)) return r;
  if (mask & kTableBit)
    SaveTable(element, "AVAIL_MODULE", Entries, [](_xmlNode* e, const TAvailModuleEntry& m) {
      XmlWriteStringAttr(e, "show_name", m.show_name);
      XmlWriteStringAttr(e, "mod_name", m.mod_name);
      XmlWriteStringAttr(e, "mod_type", m.mod_type);
    });
  return 0;
}

// `index` is the row number in the file, so 2 stands for AVAIL_MODULE_2. An index outside 0 to
// GetCount() - 1 gives -1 and leaves the three output texts unchanged, so callers must look at the
// result before using them.
int TAvailableModules::GetModule(int index, AnsiString& showName, AnsiString& modName, AnsiString& modType) const {
  if (index < 0 || index >= GetCount()) return -1;
  const TAvailModuleEntry& e = Entries[static_cast<std::size_t>(index)];
  showName = e.show_name;
  modName = e.mod_name;
  modType = e.mod_type;
  return 0;
}

TSlotReference::TSlotReference(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, true) {
  ResetDefaults(-1);
}

// -1 marks a slot reference whose number has not been set, since 0 could be taken for a slot
// number.
void TSlotReference::ResetDefaults(int mask) {
  TAppCustomXItem::ResetDefaults(mask);
  if (mask & kAttrBit) slot_number = -1;
}

int TSlotReference::LoadAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::LoadAttributes(element, mask)) return r;
  if (mask & kAttrBit) ReadInt(element, "slot_number", slot_number);
  return 0;
}

int TSlotReference::SaveAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::SaveAttributes(element, mask)) return r;
  if (mask & kAttrBit) XmlWriteIntAttr(element, "slot_number", slot_number);
  return 0;
}

// Leaves out the ResetDefaults call that the other item constructors make; the two derived classes
// below make it themselves.
TSlotModuleRule::TSlotModuleRule(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, true) {}

// Shared by TIncludeModule and TExcludeModule, which add no attributes here. The stored element
// holds the same ModulesName either way, so the item's type alone tells an inclusion from an
// exclusion.
int TSlotModuleRule::LoadAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::LoadAttributes(element, mask)) return r;
  if (mask & kAttrBit) ReadText(element, "ModulesName", ModulesName);
  return 0;
}

int TSlotModuleRule::SaveAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::SaveAttributes(element, mask)) return r;
  if (mask & kAttrBit) XmlWriteStringAttr(element, "ModulesName", ModulesName);
  return 0;
}

TIncludeModule::TIncludeModule(const AnsiString& name, int typeId, int idClass)
    : TSlotModuleRule(name, typeId, idClass) {
  ResetDefaults(-1);
}

TExcludeModule::TExcludeModule(const AnsiString& name, int typeId, int idClass)
    : TSlotModuleRule(name, typeId, idClass) {
  ResetDefaults(-1);
}

TDeviceFirmwaresSpec::TDeviceFirmwaresSpec(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, true) {
  ResetDefaults(-1);
}

// All the data here is in tables, so a mask without the table bit ends after the base class. Each
// of the three tables is numbered separately from 0, and a gap in one does not shorten the others.
int TDeviceFirmwaresSpec::LoadAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::LoadAttributes(element, mask)) return r;
  if (!(mask & kTableBit)) return 0;
  LoadTable(element, "CHAN_SPEC", Data.channels, [](_xmlNode* e, TChanSpecEntry& c) {
    ReadText(e, "itf_name", c.itf_name);
    ReadText(e, "channel_type", c.channel_type);
    ReadInt(e, "channel_id", c.channel_id);
  });
  LoadTable(element, "FCLASS", Data.fclasses, [](_xmlNode* e, TFClassEntry& c) {
    ReadInt(e, "fclass_id", c.fclass_id);
    ReadText(e, "fclass_name", c.fclass_name);
  });
  LoadTable(element, "FIRM_GEN", Data.generations, [](_xmlNode* e, TFirmGenEntry& g) {
    ReadInt(e, "gen_id", g.gen_id);
    ReadText(e, "gen_name", g.gen_name);
  });
  return 0;
}

// Writes the three tables under the same keys and field names as the load, in the same order.
int TDeviceFirmwaresSpec::SaveAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::SaveAttributes(element, mask)) return r;
  if (!(mask & kTableBit)) return 0;
  SaveTable(element, "CHAN_SPEC", Data.channels, [](_xmlNode* e, const TChanSpecEntry& c) {
    XmlWriteStringAttr(e, "itf_name", c.itf_name);
    XmlWriteStringAttr(e, "channel_type", c.channel_type);
    XmlWriteIntAttr(e, "channel_id", c.channel_id);
  });
  SaveTable(element, "FCLASS", Data.fclasses, [](_xmlNode* e, const TFClassEntry& c) {
    XmlWriteIntAttr(e, "fclass_id", c.fclass_id);
    XmlWriteStringAttr(e, "fclass_name", c.fclass_name);
  });
  SaveTable(element, "FIRM_GEN", Data.generations, [](_xmlNode* e, const TFirmGenEntry& g) {
    XmlWriteIntAttr(e, "gen_id", g.gen_id);
    XmlWriteStringAttr(e, "gen_name", g.gen_name);
  });
  return 0;
}

// Takes the specification as an argument, so a caller may pass null and get the same -1 as for an
// unknown interface name. With several rows of one name the first one counts. A row that itself
// holds -1 cannot be told from a missing one.
std::int32_t TDeviceFirmwaresSpec::GetChannelId(const TDeviceFirmwaresSpec* spec, const AnsiString& itfName) {
  if (!spec) return -1;
  for (const TChanSpecEntry& c : spec->Data.channels)
    if (c.itf_name == itfName) return c.channel_id;
  return -1;
}

// The reverse of GetChannelId: the first row with this id gives the name. Several interfaces may
// share an id, in which case going from name to id and back can end at a different name. A null
// specification or an unknown id gives an empty text.
AnsiString TDeviceFirmwaresSpec::GetChannelItfName(const TDeviceFirmwaresSpec* spec, std::int32_t channelId) {
  if (!spec) return AnsiString();
  for (const TChanSpecEntry& c : spec->Data.channels)
    if (c.channel_id == channelId) return c.itf_name;
  return AnsiString();
}

TDeviceFirmwareSpec::TDeviceFirmwareSpec(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, false) {
  ResetDefaults(-1);
}

// One task and one priority level are the starting values, so a specification is not left with
// zero of either before a load. The other numbers and the texts are not touched here.
void TDeviceFirmwareSpec::ResetDefaults(int mask) {
  TAppCustomXItem::ResetDefaults(mask);
  if (!(mask & kAttrBit)) return;
  Data.app_tasks = 1;
  Data.task_priorities = 1;
}

namespace {

// Ties an attribute name to the record field it fills. Load and save both loop over the table
// built from it, so a further 32-bit unsigned number needs one new row and no change in either
// method.
struct TSpecNumber {
  const char* key;
  // A pointer to member: it names a field without an object and is applied to the item's own
  // record as `Data.*n.field`.
  std::uint32_t FirmwareSpecRecord::*field;
};

// In the file's attribute order, between arm and ld_fname.
constexpr TSpecNumber kSpecNumbers[] = {
    {"dual_prog_area", &FirmwareSpecRecord::dual_prog_area},
    {"max_array_size", &FirmwareSpecRecord::max_array_size},
    {"max_array_dim", &FirmwareSpecRecord::max_array_dim},
    {"app_tasks", &FirmwareSpecRecord::app_tasks},
    {"task_priorities", &FirmwareSpecRecord::task_priorities},
    {"sector", &FirmwareSpecRecord::sector},
    {"flash_start_addr", &FirmwareSpecRecord::flash_start_addr},
    {"flash_len", &FirmwareSpecRecord::flash_len},
    {"firmw_load_iaddr", &FirmwareSpecRecord::firmw_load_iaddr},
    {"flash_reserved_area", &FirmwareSpecRecord::flash_reserved_area},
    {"ram_start_addr", &FirmwareSpecRecord::ram_start_addr},
    {"ram_len", &FirmwareSpecRecord::ram_len},
};

}  // namespace

int TDeviceFirmwareSpec::LoadAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::LoadAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    ReadText(element, "firmware_name", Data.firmware_name);
    ReadText(element, "processor", Data.processor);
    ReadText(element, "arm", Data.arm);
    // Reads the numbers in table order. Each goes through ReadUInt on its own, so one refused
    // value does not keep the following ones from being read.
    for (const TSpecNumber& n : kSpecNumbers) ReadUInt(element, n.key, Data.*n.field);
    ReadText(element, "ld_fname", Data.ld_fname);
    ReadText(element, "CFLAGS", Data.CFLAGS);
    ReadText(element, "LDFLAGS", Data.LDFLAGS);
  }
  if (mask & kTableBit) {
    // Loading only adds types: a second load keeps what the first set.
    if (_xmlNode* types = FindPrivateData(element, "DATA_TYPES"))
      for (_xmlNode* c = types->children; c; c = c->next) {
        // The child list of a libxml2 node also holds text nodes, such as the line breaks of an
        // indented file, and comments; only elements name a data type.
        if (c->type != XML_ELEMENT_NODE) continue;
        const int code = TIECDataDef::TypeCode(reinterpret_cast<const char*>(c->name));
        // The element's name is the type's name. Codes of 0 or below are ignored, and the upper
        // bound keeps a code beyond the array from being written outside it, so a name without a
        // usable code is skipped without failing the load.
        if (code > 0 && code < static_cast<int>(SupportedTypes.size())) SupportedTypes[code] = true;
      }
  }
  return 0;
}

int TDeviceFirmwareSpec::SaveAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::SaveAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    XmlWriteStringAttr(element, "firmware_name", Data.firmware_name);
    XmlWriteStringAttr(element, "processor", Data.processor);
    XmlWriteStringAttr(element, "arm", Data.arm);
    // Walks the same table as the load, which puts the numbers between arm and ld_fname.
    for (const TSpecNumber& n : kSpecNumbers) XmlWriteUIntAttr(element, n.key, Data.*n.field);
    XmlWriteStringAttr(element, "ld_fname", Data.ld_fname);
    XmlWriteStringAttr(element, "CFLAGS", Data.CFLAGS);
    XmlWriteStringAttr(element, "LDFLAGS", Data.LDFLAGS);
  }
  if (mask & kTableBit) {
    // Each supported type becomes an empty child element with the type's name, in ascending code
    // order, which is the form LoadAttributes turns back into codes. The loop starts at 1, as the
    // load never sets code 0, and stops at the last elementary type or at 21, whichever comes
    // first.
    if (_xmlNode* types = GetPrivateData(element, "DATA_TYPES"))
      for (int code = 1; code <= TIECDataDef::ElementaryTypeCount && code < 22; ++code)
        if (SupportedTypes[static_cast<std::size_t>(code)]) NewXmlChild(types, TIECDataDef::TypeName(code).c_str());
  }
  return 0;
}

// A code outside the array, negative ones included, counts as unsupported, so callers can ask
// about any code without checking its range first.
bool TDeviceFirmwareSpec::SupportsDataType(std::int32_t typeCode) const {
  if (typeCode < 0 || typeCode >= static_cast<std::int32_t>(SupportedTypes.size())) return false;
  return SupportedTypes[static_cast<std::size_t>(typeCode)];
}

// ---------------------------------------------------------------- hardware

THardwareSpec::THardwareSpec(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, false) {
  ResetDefaults(-1);
}

TDevicesModules::TDevicesModules(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, true) {
  ResetDefaults(-1);
}

// The default version is taken from the message texts; the fixed "1.0.00" stands in when that text
// is empty, so a new item does not start without a version.
void TDevicesModules::ResetDefaults(int mask) {
  TAppCustomXItem::ResetDefaults(mask);
  if (mask & kAttrBit) {
    version = GetMessageText(kMsgDefaultVersion);
    if (version.empty()) version = "1.0.00";
  }
}

int TDevicesModules::LoadAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::LoadAttributes(element, mask)) return r;
  if (mask & kAttrBit) ReadText(element, "version", version);
  return 0;
}

int TDevicesModules::SaveAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::SaveAttributes(element, mask)) return r;
  if (mask & kAttrBit) XmlWriteStringAttr(element, "version", version);
  return 0;
}

// Compares the module_name attribute, not the item's own Name, which may differ. The first match
// wins, children of other classes are skipped, and null means no match. The result is the child in
// the tree, not a copy.
TDeviceModule* TDevicesModules::FindModule(const AnsiString& moduleName) const {
  for (int i = 0; i < GetChildCount(); ++i) {
    auto* module = dynamic_cast<TDeviceModule*>(GetChild(i));
    if (module && module->Data.module_name == moduleName) return module;
  }
  return nullptr;
}

// Gives 0 when there is no such module, so a module whose mid is 0 looks the same as a missing
// one; FindModule tells the two apart.
std::int32_t TDevicesModules::FindModuleId(const AnsiString& moduleName) const {
  const TDeviceModule* module = FindModule(moduleName);
  return module ? module->Data.mid : 0;
}

TDeviceModule::TDeviceModule(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, true) {
  ResetDefaults(-1);
}

int TDeviceModule::LoadAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::LoadAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    ReadText(element, "module_name", Data.module_name);
    ReadText(element, "prod_state", Data.prod_state);
    ReadText(element, "part_number", Data.part_number);
    ReadText(element, "description", Data.description);
    ReadInt(element, "mid", Data.mid);
    // The families are five separate attributes on the element itself, linked_families_0 to
    // linked_families_4, and not rows under PrivateData. A gap therefore does not end the reading:
    // with only 0 and 3 filled, both are read into their own places.
    for (int i = 0; i < 5; ++i)
      ReadText(element, Indexed("linked_families", i).c_str(), Data.linked_families[static_cast<std::size_t>(i)]);
    ReadText(element, "edoc", Data.edoc);
  }
  return 0;
}

int TDeviceModule::SaveAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::SaveAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    XmlWriteStringAttr(element, "module_name", Data.module_name);
    XmlWriteStringAttr(element, "prod_state", Data.prod_state);
    XmlWriteStringAttr(element, "part_number", Data.part_number);
    XmlWriteStringAttr(element, "description", Data.description);
    XmlWriteIntAttr(element, "mid", Data.mid);
    // The five places are written by position, empty ones included, so each family returns to the
    // same place on the next load. The count here and in LoadAttributes must stay in step with the
    // size of linked_families.
    for (int i = 0; i < 5; ++i)
      XmlWriteStringAttr(element, Indexed("linked_families", i).c_str(),
                         Data.linked_families[static_cast<std::size_t>(i)]);
    XmlWriteStringAttr(element, "edoc", Data.edoc);
  }
  return 0;
}

// Pass a family's real name: an empty text would match a place that holds no family.
bool TDeviceModule::IsLinkedTo(const AnsiString& familyName) const {
  for (const AnsiString& f : Data.linked_families)
    if (f == familyName) return true;
  return false;
}

// `className` is a channel class, not a channel type: each channel's type is first turned into its
// class through the library's channel types. If those are not available, or a type is unknown, the
// class is an empty text and the channel does not count towards any named class.
int TDeviceModule::CountChannelsOfType(const AnsiString& className) const {
  const TChannelTypes* types = GetChannelTypes();
  int count = 0;
  for (int i = 0; i < GetChildCount(); ++i) {
    const auto* channel = dynamic_cast<const TDeviceChannel*>(GetChild(i));
    if (!channel) continue;
    const AnsiString cls = types ? types->GetClassOfType(channel->Data.channel_type) : AnsiString();
    if (cls == className) ++count;
  }
  return count;
}

// Finds where a class's channels begin in the module's I/O area by adding up the classes that
// stand before it. Take class A with io_base 1, io_dim 1 and 3 channels, then B with io_base 2,
// io_dim 2 and 2 channels, then C. A ends at 3; B has another base, so 3 becomes 4, and its 4
// units bring the offset of C to 8. The order of the library's classes therefore decides the
// offsets.
int TDeviceModule::CalcIoOffset(const AnsiString& className) const {
  // -1 says that the module has no channel of this class, which keeps it apart from 0, the offset
  // of a class that comes first.
  if (CountChannelsOfType(className) == 0) return -1;
  int position = 0;
  std::int32_t previousBase = 1;
  const TChannelClasses* classes = GetChannelClasses();
  for (int i = 0; classes && i < classes->GetChildCount(); ++i) {
    const auto* cls = dynamic_cast<const TChannelClass*>(classes->GetChild(i));
    if (!cls) continue;
    // The sum ends before the asked class adds anything, so the result holds the room and the
    // rounding of the earlier classes only.
    if (cls->Name == className) return position;
    // Classes with io_base 0 take no room, and neither do classes without channels in this module.
    // Both leave previousBase alone, so they do not cause a rounding either.
    if (cls->Data.io_base == 0) continue;
    const int count = CountChannelsOfType(cls->Name);
    if (count == 0) continue;
    // An odd position is raised to the next even one only where the base changes; neighbouring
    // classes with the same base are packed without a gap. Since previousBase starts at 1, the
    // check also works for the first class, where position 0 is even anyway.
    if (cls->Data.io_base != previousBase && (position & 1)) ++position;
    position += count * cls->Data.io_dim;
    previousBase = cls->Data.io_base;
  }
  // Reached when the class is not among the library's classes: the end of all counted classes, or
  // 0 when there is no class list.
  return position;
}

namespace {

// The attribute lets the compiler check the arguments against the format string, as it does for
// printf.
AnsiString PrintfText(const char* format, ...) __attribute__((format(printf, 1, 2)));
AnsiString PrintfText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass writes nothing and only returns the length. It works on a copy because
  // vsnprintf uses up its argument list, and the second pass needs the list from the start.
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  AnsiString out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  // The size passed is one more than the text's length because vsnprintf counts the closing zero,
  // which falls on the string's own terminator. A failed measurement gives a negative size and so
  // an empty text.
  if (size > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}

}  // namespace

// Draws the module as a text box with the channels of direction 1 on the left and the others on
// the right, each side in child order. Channels whose type or class the library does not know are
// left out. Lines end in CR LF, and `indent` spaces go before each one; a negative indent counts
// as 0.
AnsiString TDeviceModule::GetPinoutText(int indent) const {
  const AnsiString pad(indent > 0 ? static_cast<std::size_t>(indent) : 0, ' ');
  std::vector<const TDeviceChannel*> left, right;
  for (int i = 0; i < GetChildCount(); ++i) {
    const auto* channel = dynamic_cast<const TDeviceChannel*>(GetChild(i));
    if (!channel) continue;
    const TChannelType* type = FindChannelType(channel->Data.channel_type);
    if (!type) continue;
    // A class the library lacks cannot say which side: the channel is left
    // out as one of an unknown type is.
    const TChannelClass* cls = FindChannelClass(type->Data.class_channel);
    if (!cls) continue;
    (cls->Data.dir == 1 ? left : right).push_back(channel);
  }
  // The frame starts after 16 blanks and has 30 dashes between its corners; the channel rows below
  // are formatted to these measures.
  AnsiString text = PrintfText("%s                             %s\r\n%s                +------------------------------+\r\n",
                           pad.c_str(), Data.module_name.c_str(), pad.c_str());
  std::size_t li = 0, ri = 0;
  AnsiString leftType, rightType;
  // The sides advance independently, and a row is written as long as either has channels left; the
  // side that has run out stays blank.
  while (li < left.size() || ri < right.size()) {
    AnsiString lPin, lLead, lLabel, rLabel, rLead, rPin;
    if (li < left.size()) {
      const TDeviceChannel* c = left[li];
      // A channel is placed only if its type equals that of the row before, or if there was none.
      // Otherwise this side stays blank for one row and `li` does not move. With types X, X, Y the
      // left side shows X, X, a blank, then Y, which sets the groups apart.
      if (leftType.empty() || leftType == c->Data.channel_type) {
        lPin = c->Data.c_pin;
        lLead = "---";
        lLabel = c->Data.chan_id;
        ++li;
      }
      // Set even when nothing was placed. Without this the type would still differ on the next
      // row, `li` would never advance and the loop would not end.
      leftType = c->Data.channel_type;
    }
    if (ri < right.size()) {
      const TDeviceChannel* c = right[ri];
      // The same rule for the right side with its own type memory, so a blank on one side does not
      // hold up the other.
      if (rightType.empty() || rightType == c->Data.channel_type) {
        rPin = c->Data.c_pin;
        rLead = "---";
        rLabel = c->Data.chan_id;
        ++ri;
      }
      rightType = c->Data.channel_type;
    }
    // Pin, blank and lead take 12 + 1 + 3 = 16 columns, which puts the bar under the frame's
    // corner; inside, 1 + 14 + 14 + 1 = 30 matches the dashes. The widths are minimums: a longer
    // pin or label is not cut but pushes the rest of its row to the right.
    text += PrintfText("%s%12s %3s| %-14s%14s |%3s %-12s\r\n", pad.c_str(), lPin.c_str(), lLead.c_str(), lLabel.c_str(),
                   rLabel.c_str(), rLead.c_str(), rPin.c_str());
  }
  text += PrintfText("%s                +------------------------------+\r\n", pad.c_str());
  return text;
}

TDeviceChannel::TDeviceChannel(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, false) {
  ResetDefaults(-1);
}

// channel_type is the name that leads to the channel's class; c_pin and chan_id are the texts
// GetPinoutText prints outside and inside the box.
int TDeviceChannel::LoadAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::LoadAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    ReadText(element, "channel_type", Data.channel_type);
    ReadInt(element, "order", Data.order);
    ReadText(element, "chan_id", Data.chan_id);
    ReadText(element, "c_pin", Data.c_pin);
  }
  return 0;
}

int TDeviceChannel::SaveAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::SaveAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    XmlWriteStringAttr(element, "channel_type", Data.channel_type);
    XmlWriteIntAttr(element, "order", Data.order);
    XmlWriteStringAttr(element, "chan_id", Data.chan_id);
    XmlWriteStringAttr(element, "c_pin", Data.c_pin);
  }
  return 0;
}

TChannelClasses::TChannelClasses(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, false) {
  ResetDefaults(-1);
}

// Looks the class up by item name. Null means there is no such child or that the child found is of
// another class, so callers must check the result.
TChannelClass* TChannelClasses::FindChannelClass(const AnsiString& name) const {
  return dynamic_cast<TChannelClass*>(FindChildByName(name));
}

TChannelClass::TChannelClass(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, false) {
  ResetDefaults(-1);
}

// These numbers steer the layouts: dir 1 puts a channel on the left of the pinout, io_dim is the
// room one channel takes in CalcIoOffset, and io_base 0 keeps the class out of that sum. A changed
// value moves the offsets of the classes behind it.
int TChannelClass::LoadAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::LoadAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    ReadInt(element, "dir", Data.dir);
    ReadInt(element, "io_dim", Data.io_dim);
    ReadInt(element, "io_base", Data.io_base);
  }
  return 0;
}

int TChannelClass::SaveAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::SaveAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    XmlWriteIntAttr(element, "dir", Data.dir);
    XmlWriteIntAttr(element, "io_dim", Data.io_dim);
    XmlWriteIntAttr(element, "io_base", Data.io_base);
  }
  return 0;
}

TChannelTypes::TChannelTypes(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, false) {
  ResetDefaults(-1);
}

// Matches the type's item Name and returns its class_channel; the first match counts. An empty
// text means an unknown type, or a type that names no class, and CountChannelsOfType relies on
// getting it instead of an error.
AnsiString TChannelTypes::GetClassOfType(const AnsiString& typeName) const {
  for (int i = 0; i < GetChildCount(); ++i) {
    const auto* type = dynamic_cast<const TChannelType*>(GetChild(i));
    if (type && type->Name == typeName) return type->Data.class_channel;
  }
  return AnsiString();
}

TChannelType::TChannelType(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, true) {
  ResetDefaults(-1);
}

// class_channel must equal the Name of a TChannelClass: it is the only link between the two, and
// nothing here checks that the class exists.
int TChannelType::LoadAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::LoadAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    ReadText(element, "class_channel", Data.class_channel);
    ReadText(element, "prefix", Data.prefix);
    ReadText(element, "desc", Data.desc);
  }
  return 0;
}

int TChannelType::SaveAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::SaveAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    XmlWriteStringAttr(element, "class_channel", Data.class_channel);
    XmlWriteStringAttr(element, "prefix", Data.prefix);
    XmlWriteStringAttr(element, "desc", Data.desc);
  }
  return 0;
}

TChannelSignal::TChannelSignal(const AnsiString& name, int typeId, int idClass)
    : TDeviceLibraryItem(name, typeId, idClass, false) {
  ResetDefaults(-1);
}

// `pins` is the only number among these fields; the others are kept as the texts the file holds
// and are not interpreted here.
int TChannelSignal::LoadAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::LoadAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    ReadText(element, "name_sufix", Data.name_sufix);
    ReadText(element, "iecvar", Data.iecvar);
    ReadText(element, "i_iecvar", Data.i_iecvar);
    ReadText(element, "desc", Data.desc);
    ReadText(element, "addr_prefix", Data.addr_prefix);
    ReadInt(element, "pins", Data.pins);
  }
  return 0;
}

// Uses the keys of LoadAttributes letter for letter, including "name_sufix"; a respelled key would
// no longer match libraries already stored.
int TChannelSignal::SaveAttributes(_xmlNode* element, int mask) {
  if (const int r = TAppCustomXItem::SaveAttributes(element, mask)) return r;
  if (mask & kAttrBit) {
    XmlWriteStringAttr(element, "name_sufix", Data.name_sufix);
    XmlWriteStringAttr(element, "iecvar", Data.iecvar);
    XmlWriteStringAttr(element, "i_iecvar", Data.i_iecvar);
    XmlWriteStringAttr(element, "desc", Data.desc);
    XmlWriteStringAttr(element, "addr_prefix", Data.addr_prefix);
    XmlWriteIntAttr(element, "pins", Data.pins);
  }
  return 0;
}
