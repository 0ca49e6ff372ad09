// The items of the device library: the software tree (families, cores, models,
// slot rules, available modules, firmware specifications) and the hardware tree
// (modules, channels, channel classes, channel types, signals), as the two
// device-family files store them.
//
// Each class is the one the item factory creates for its type; the stored
// record and its persistence live in the same class (no separate "custom"
// half). Other names the library's callers use for the same operations:
// TChannelTypes::GetClassOfType is the channel types' GetChannelClassName,
// TDeviceModule::CalcIoOffset is CalcIoSize, TDevicesModules::FindModuleId is
// GetModuleId.
//
// Loading never stops at an unreadable number: the field keeps its value, the
// load goes on and the attribute is logged, since a later save writes the
// kept value in its place.
#pragma once

#include "compiler/codegen/StCodeGenerator.h"
#include "model/AppCustomXItem.h"
#include "sys/WinTypes.h"

#include <array>
#include <cstdint>
#include <vector>

class TStrings;

// Shared kernel settings of every library item: sorted flag from the type,
// the duplicate-names flag, no counter for new child names, plain names at
// depth 0. Each class calls ResetDefaults(-1) at the end of its own constructor.
class TDeviceLibraryItem : public TAppCustomXItem {
 public:
  TDeviceLibraryItem(const AnsiString& name, int typeId, int idClass, bool allowDuplicates);
  void ResetDefaults(int mask) override { TAppCustomXItem::ResetDefaults(mask); }
};

// ---------------------------------------------------------------- software

class TSoftwareSpec : public TDeviceLibraryItem {
 public:
  TSoftwareSpec(const AnsiString& name, int typeId, int idClass);
  bool IsOfType(int typeId) override { return typeId == 50000 || TCustomXItem::IsOfType(typeId); }
};

struct TCoreModel {
  std::int32_t core_id = 0;
  AnsiString core_name, core_sid, core_sufix, firmware_name;
};

struct TDevicesFamiliesData {
  AnsiString version;
  AnsiString edoc;  // bilingual
  std::vector<TCoreModel> cores;
};

class TDevicesFamilies : public TDeviceLibraryItem {
 public:
  TDevicesFamilies(const AnsiString& name, int typeId, int idClass);
  TDevicesFamiliesData Data;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &Data; }
  bool IsOfType(int typeId) override { return typeId == 50100 || TCustomXItem::IsOfType(typeId); }
  // The first non-zero result of the families' checks, else 0.
  int CheckModels();
};

struct TFamilyCore {
  AnsiString core_name;
};

struct TDevicesFamilyData {
  AnsiString family_name;
  std::int32_t family_id = 0;
  AnsiString prod_state, dev_type, def_core;
  std::int32_t max_array_size = 0, max_array_dim = 0, max_dbf_blocks = 0, mod_iod_size = 0, stack_var_size = 0;
  bool code_swap = false;
  AnsiString description, edoc;  // bilingual
  std::vector<TFamilyCore> cores;
};

class TDevicesFamily : public TDeviceLibraryItem {
 public:
  TDevicesFamily(const AnsiString& name, int typeId, int idClass);
  TDevicesFamilyData Data;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &Data; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == 50200 || TCustomXItem::IsOfType(typeId); }
  // The high byte of the family's device ids: family_id's low byte shifted by 8.
  std::uint16_t GetDeviceIdBase() const;
  bool HasCore(const AnsiString& coreName) const;
  void GetCoreNames(TStrings* list) const;
  int CheckModels();
};

struct TDeviceModelData {
  AnsiString model_name;
  std::uint32_t model_id = 0;
  AnsiString part_number, description;  // description bilingual
  std::uint32_t min_firmware_ver = 0;
  AnsiString edoc;  // bilingual
  std::uint32_t device_slots = 0, virtual_slots = 0, modular = 0;
  std::vector<AnsiString> channelNames;
};

class TDeviceModel : public TDeviceLibraryItem {
 public:
  TDeviceModel(const AnsiString& name, int typeId, int idClass);
  TDeviceModelData Data;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &Data; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == 50300 || TCustomXItem::IsOfType(typeId); }
  void GetChannelNames(TStrings* list) const;
  int CheckModel() { return 0; }
};

struct TAvailModuleEntry {
  AnsiString show_name, mod_name, mod_type;
};

class TAvailableModules : public TDeviceLibraryItem {
 public:
  TAvailableModules(const AnsiString& name, int typeId, int idClass);
  std::vector<TAvailModuleEntry> Entries;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &Entries; }
  bool IsOfType(int typeId) override { return typeId == 50401 || TCustomXItem::IsOfType(typeId); }
  int GetCount() const { return static_cast<int>(Entries.size()); }
  // 0 with the entry's texts, or -1 with the texts untouched.
  int GetModule(int index, AnsiString& showName, AnsiString& modName, AnsiString& modType) const;
};

class TSlotReference : public TDeviceLibraryItem {
 public:
  TSlotReference(const AnsiString& name, int typeId, int idClass);
  std::int32_t slot_number = 0;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &slot_number; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == 50402 || TCustomXItem::IsOfType(typeId); }
};

// An include (50501) or exclude (50502) rule of a slot reference.
class TSlotModuleRule : public TDeviceLibraryItem {
 public:
  TSlotModuleRule(const AnsiString& name, int typeId, int idClass);
  AnsiString ModulesName;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &ModulesName; }
};

class TIncludeModule : public TSlotModuleRule {
 public:
  TIncludeModule(const AnsiString& name, int typeId, int idClass);
  bool IsOfType(int typeId) override { return typeId == 50501 || TCustomXItem::IsOfType(typeId); }
};

class TExcludeModule : public TSlotModuleRule {
 public:
  TExcludeModule(const AnsiString& name, int typeId, int idClass);
  bool IsOfType(int typeId) override { return typeId == 50502 || TCustomXItem::IsOfType(typeId); }
};

struct TFClassEntry {
  std::int32_t fclass_id = 0;
  AnsiString fclass_name;
};
struct TFirmGenEntry {
  std::int32_t gen_id = 0;
  AnsiString gen_name;
};
struct TChanSpecEntry {
  AnsiString itf_name, channel_type;
  std::int32_t channel_id = 0;
};

struct TDeviceFirmwaresSpecData {
  std::vector<TFClassEntry> fclasses;
  std::vector<TFirmGenEntry> generations;
  std::vector<TChanSpecEntry> channels;
};

class TDeviceFirmwaresSpec : public TDeviceLibraryItem {
 public:
  TDeviceFirmwaresSpec(const AnsiString& name, int typeId, int idClass);
  TDeviceFirmwaresSpecData Data;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &Data; }
  bool IsOfType(int typeId) override { return typeId == 50900 || TCustomXItem::IsOfType(typeId); }
  // A null container answers -1 and the empty text.
  static std::int32_t GetChannelId(const TDeviceFirmwaresSpec* spec, const AnsiString& itfName);
  static AnsiString GetChannelItfName(const TDeviceFirmwaresSpec* spec, std::int32_t channelId);
};

struct FirmwareSpecRecord {
  AnsiString firmware_name, processor, arm;
  std::uint32_t dual_prog_area = 0, max_array_size = 0, max_array_dim = 0, app_tasks = 0, task_priorities = 0,
                sector = 0, flash_start_addr = 0, flash_len = 0, firmw_load_iaddr = 0, flash_reserved_area = 0,
                ram_start_addr = 0, ram_len = 0;
  AnsiString ld_fname, CFLAGS, LDFLAGS;
};

class TDeviceFirmwareSpec : public TDeviceLibraryItem, public ITypeSupport {
 public:
  TDeviceFirmwareSpec(const AnsiString& name, int typeId, int idClass);
  FirmwareSpecRecord Data;
  std::array<bool, 22> SupportedTypes{};
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &Data; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == 50910 || TCustomXItem::IsOfType(typeId); }
  // The flag of an elementary type code; false outside 0..21.
  bool SupportsDataType(std::int32_t typeCode) const override;
  bool SupportsType(std::int32_t typeCode) const { return SupportsDataType(typeCode); }
  std::int32_t GetWidestSignedIntType() const { return WidestSignedIntType(this); }
  std::int32_t GetWidestUnsignedIntType() const { return WidestUnsignedIntType(this); }
  std::int32_t GetWidestRealType() const { return WidestRealType(this); }
};

// ---------------------------------------------------------------- hardware

class THardwareSpec : public TDeviceLibraryItem {
 public:
  THardwareSpec(const AnsiString& name, int typeId, int idClass);
  bool IsOfType(int typeId) override { return typeId == 51000 || TCustomXItem::IsOfType(typeId); }
};

class TDeviceModule;

class TDevicesModules : public TDeviceLibraryItem {
 public:
  TDevicesModules(const AnsiString& name, int typeId, int idClass);
  AnsiString version;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &version; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == 51100 || TCustomXItem::IsOfType(typeId); }
  TDeviceModule* FindModule(const AnsiString& moduleName) const;
  // The mid of the first module of that name; 0 when none.
  std::int32_t FindModuleId(const AnsiString& moduleName) const;
};

struct TDeviceModuleData {
  AnsiString module_name, prod_state, part_number, description;  // description bilingual
  std::int32_t mid = 0;
  std::array<AnsiString, 5> linked_families;
  AnsiString edoc;  // bilingual
};

class TDeviceModule : public TDeviceLibraryItem {
 public:
  TDeviceModule(const AnsiString& name, int typeId, int idClass);
  TDeviceModuleData Data;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &Data; }
  bool IsOfType(int typeId) override { return typeId == 51200 || TCustomXItem::IsOfType(typeId); }
  bool IsLinkedTo(const AnsiString& familyName) const;
  // Channels whose type's class is `className`; without a type container every
  // channel counts as one of the empty class.
  int CountChannelsOfType(const AnsiString& className) const;
  // Offset of the class's data in the module's I/O image; -1 when the module
  // has no channel of that class.
  int CalcIoOffset(const AnsiString& className) const;
  // The terminal-block picture; lines end with CR LF.
  AnsiString GetPinoutText(int indent) const;
};

struct DeviceChannelRecord {
  AnsiString channel_type;
  std::int32_t order = 0;
  AnsiString chan_id, c_pin;
};

class TDeviceChannel : public TDeviceLibraryItem {
 public:
  TDeviceChannel(const AnsiString& name, int typeId, int idClass);
  DeviceChannelRecord Data;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &Data; }
  bool IsOfType(int typeId) override { return typeId == 51300 || TCustomXItem::IsOfType(typeId); }
};

class TChannelClass;

class TChannelClasses : public TDeviceLibraryItem {
 public:
  TChannelClasses(const AnsiString& name, int typeId, int idClass);
  bool IsOfType(int typeId) override { return typeId == 51400 || TCustomXItem::IsOfType(typeId); }
  TChannelClass* FindChannelClass(const AnsiString& name) const;
};

struct ChannelClassRecord {
  std::int32_t dir = 0;  // 1 input, anything else output
  std::int32_t io_dim = 0;
  std::int32_t io_base = 0;
};

class TChannelClass : public TDeviceLibraryItem {
 public:
  TChannelClass(const AnsiString& name, int typeId, int idClass);
  ChannelClassRecord Data;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &Data; }
  bool IsOfType(int typeId) override { return typeId == 51500 || TCustomXItem::IsOfType(typeId); }
};

class TChannelTypes : public TDeviceLibraryItem {
 public:
  TChannelTypes(const AnsiString& name, int typeId, int idClass);
  bool IsOfType(int typeId) override { return typeId == 52000 || TCustomXItem::IsOfType(typeId); }
  // class_channel of the first type of that item name; empty when none.
  AnsiString GetClassOfType(const AnsiString& typeName) const;
};

struct ChannelTypeRecord {
  AnsiString class_channel, prefix, desc;  // desc bilingual
};

class TChannelType : public TDeviceLibraryItem {
 public:
  TChannelType(const AnsiString& name, int typeId, int idClass);
  ChannelTypeRecord Data;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &Data; }
  bool IsOfType(int typeId) override { return typeId == 52100 || TCustomXItem::IsOfType(typeId); }
};

struct ChannelSignalRecord {
  AnsiString name_sufix, iecvar, i_iecvar, desc, addr_prefix;
  std::int32_t pins = 0;
};

class TChannelSignal : public TDeviceLibraryItem {
 public:
  TChannelSignal(const AnsiString& name, int typeId, int idClass);
  ChannelSignalRecord Data;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &Data; }
  bool IsOfType(int typeId) override { return typeId == 52200 || TCustomXItem::IsOfType(typeId); }
};
