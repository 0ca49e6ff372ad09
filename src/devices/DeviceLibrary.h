// The device library's queries over the loaded software and hardware trees.
// None keeps state: each call finds its container again among the loaded
// items, so a reloaded library is seen at once. Every missing container is
// answered as an empty one (null, 0, -1, "" or "?"), never dereferenced.
//
// Names used here for operations other callers know by a second name:
// FindCoreNameBySidAndSuffix is GetCoreNameBySid; GetCoreSidById and
// GetCoreSuffixById are GetCoreSid and GetCoreSufix; GetFirmwareGenerationId and
// GetFirmwareClassId are GetGenIdByName and GetFClassIdByName;
// AddFirmwareGenerationNames and AddFirmwareClassNames are GetGenNames and
// GetFClassNames; FindModuleSpecById is FindFamilyModuleById (whose hook form,
// DeviceLibraryHooks.h, answers through it); PackDeviceSpecFiles is
// PackDeviceLibrary; ChannelClassIndex (DeviceLibraryLookup.h) is
// ChannelClassCode. FindFirmwareSpec and GetFirmwareSpec are one search.
//
// Threads: the trees belong to the GUI thread. A script thread converts a
// firmware name through TThread::Synchronize, never directly.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

class TStrings;
class TDevicesFamilies;
class TDevicesFamily;
class TDeviceModel;
class TDevicesModules;
class TDeviceModule;
class TChannelTypes;
class TChannelType;
class TChannelClasses;
class TChannelClass;
class TDeviceFirmwaresSpec;
class TDeviceFirmwareSpec;

// ---- containers
TDevicesFamilies* GetDevicesFamilies();
// Root items only.
TDevicesModules* FindDevicesModules();
TChannelTypes* FindChannelTypes();
// Any loaded tree.
TDevicesModules* GetDevicesModules();
TChannelTypes* GetChannelTypes();
TChannelClasses* GetChannelClasses();
TDeviceFirmwaresSpec* GetFirmwaresSpec();

TChannelType* FindChannelType(const AnsiString& name);
TChannelClass* FindChannelClass(const AnsiString& name);
TDeviceFirmwareSpec* FindFirmwareSpec(const AnsiString& firmwareName);
inline TDeviceFirmwareSpec* GetFirmwareSpec(const AnsiString& firmwareName) { return FindFirmwareSpec(firmwareName); }

// ---- families and models
TDevicesFamily* FindDevicesFamily(const AnsiString& familyName);
TDeviceModel* FindDeviceModel(const AnsiString& familyName, const AnsiString& modelName);
TDevicesFamily* GetFamilyModelNames(const AnsiString& familyName, TStrings* list);
// Only families named ReleaseFamilyName(): in modes 0 and 1 all of them, in
// any other mode those with prod_state "PROD" and dev_type "PLC".
void GetProductionFamilyNames(TStrings* list);
// The families a project may be built for, in library order: in modes 0 and 1
// every family, in any other mode the PLC families whose prod_state is
// "PROD". The excluded family (a library setting, empty by default) is never
// listed.
void ListProductionFamilies(TStrings* list);
void SetExcludedProductionFamily(const AnsiString& familyName);
const AnsiString& ExcludedProductionFamily();
bool FamilyHasCore(const AnsiString& familyName, const AnsiString& coreName);
// The family the release is built for (the build's ORV_RELEASE_FAMILY).
const char* ReleaseFamilyName();

// ---- device ids: 0, 35109 (no library) or 35110 (no family of the high byte)
int LibraryFamilyNameById(std::uint16_t deviceId, AnsiString& familyName);  // name untouched on failure
int LibraryDeviceNames(std::uint16_t deviceId, AnsiString& familyName, AnsiString& modelName);

// ---- core models
std::int32_t GetCoreIdByName(const AnsiString& coreName);
AnsiString GetCoreFirmwareName(std::int32_t coreId);
AnsiString GetCoreName(std::int32_t coreId);
AnsiString GetCoreSidById(std::int32_t coreId);
AnsiString GetCoreSuffixById(std::int32_t coreId);
AnsiString FindCoreNameBySidAndSuffix(const AnsiString& sid, const AnsiString& suffix);

// ---- modules
TDeviceModule* FindModuleSpec(const AnsiString& moduleName);
TDeviceModule* FindFamilyModule(const AnsiString& familyName, const AnsiString& moduleName);
TDeviceModule* FindModuleSpecById(const AnsiString& familyName, std::int32_t moduleId);
// What a slot of a model offers: the show names and, at the same positions,
// the module names (either list may be null). Local entries below
// device_slots, remote ones above, only modules that exist and pass the
// production filter (prod_state "PROD", or any state in modes 0 and 1). A
// local slot then takes the rules of its first slot reference in child order:
// an exclusion drops the first show name equal to it ignoring case, and the
// inclusions, when there are any, keep only the show names equal to one of
// them exactly. -1 when the model has no list of available modules.
int GetSlotModuleOffer(const TDeviceModel* model, int slot, int appMode, TStrings* shownNames,
                       TStrings* moduleNames);
// The show names of the offer, whatever the modules' production state.
void GetSlotModuleNames(const TDeviceModel* model, int slot, TStrings* list);
// Only an absolute http:// or https:// address or a mailto: address, without
// blanks or control characters, may be opened; anything else is refused (and
// logged).
bool IsDocumentationLink(const AnsiString& text);

// ---- firmware id: generation bits 11-15, class 5-10, core 0-4
std::int32_t GetFirmwareGenerationId(const AnsiString& name);  // 0 when unknown
std::int32_t GetFirmwareClassId(const AnsiString& name);       // 0 when unknown
AnsiString GetGenNameById(std::int32_t id);                     // "?" when unknown
AnsiString GetFClassNameById(std::int32_t id);                  // "?" when unknown
int AddFirmwareGenerationNames(TStrings* list);                 // -1 without a container
int AddFirmwareClassNames(TStrings* list);
std::uint16_t ComposeFirmwareId(const AnsiString& generation, const AnsiString& fclass, const AnsiString& sid,
                                const AnsiString& suffix);
AnsiString LibraryFirmwareIdToName(std::uint16_t id, const AnsiString& separator);
// 0 with the id, or -1 (id 0) for an empty separator or fewer than three items.
int TryFirmwareNameToId(const AnsiString& text, const AnsiString& separator, std::uint16_t& id);
std::uint16_t FirmwareNameToId(const AnsiString& text, const AnsiString& separator);

// ---- checks and maintenance
// 0, or 35117 with message parameter 0 naming the family and module of the
// first include rule whose module is missing or not linked to the family.
int ValidateDevicesLibrary();
// The start-up check: 35119 without a family container, else the models'
// check, then ValidateDevicesLibrary.
int CheckDeviceLibrary();
// Packs Devices/<product>.fil and .wul into .fip and .wux (ids written as 0).
int PackDeviceSpecFiles();

// Registers the library as the answer to IDeviceLibraryLookup and to the
// device-library hooks of the code images and the run information.
void InstallDeviceLibraryLookup();
