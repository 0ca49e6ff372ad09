#include "compiler/target/BuildProcess.h"

#include "code_items/HardwareDevice.h"
#include "code_items/IECConfiguration.h"
#include "code_items/IECResource.h"
#include "compiler/target/BuildInfo.h"
#include "compiler/target/BuildSources.h"
#include "compiler/target/BuildSteps.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/ObjectCache.h"
#include "compiler/target/StackFrames.h"
#include "compiler/target/elf/ElfImageReader.h"
#include "compiler/target/symbols/FirmwareSymbolTables.h"
#include "compiler/target/symbols/MapSymbolFiles.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "core/ProjectOpenFiles.h"
#include "core/ProjectFileManager.h"
#include "devices/AppDeviceCode.h"
#include "devices/CustomDeviceCode.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryItems.h"
#include "devices/DeviceRunInfo.h"
#include "formats/AppImageHeader.h"
#include "formats/LinkedImage.h"
#include "formats/SymbolFiles.h"
#include "items/FileClassTypes.h"
#include "model/ErrorMsgsMan.h"
#include "project/AppProfile.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

constexpr std::uint32_t kMissingSymbol = 0xFFFFFFFF;
constexpr std::uint32_t kHeaderBytes = sizeof(AppImageHeader);
constexpr int kMsgNoAppHeap = 35147;
constexpr int kMsgNoFirmwareEnd = 35150;
constexpr int kMsgRelocation = 35037;
constexpr int kMsgSymbolUndefined = 35038;
constexpr int kFirmwareFileClass = 4;
constexpr int kNoConfiguration = 35177;
constexpr int kNoDevice = 35178;
constexpr int kUnknownModel = 35179;
constexpr int kUnknownModule = 35160;
constexpr int kNoProcessorModule = 35161;

constexpr int kProgramNameCaption = 31028;
static_assert(decltype(AppImageHeader::devicePassword)::kLimit == kMaxDevicePasswordLength);

constexpr std::uint8_t kEmptySlot = 0xFF;
constexpr std::uint8_t kHeaderVersion = 2;

// The lists are sorted by name as the symbol files are; a missing name (and
// the value 0xFFFFFFFF, which cannot be told from it) answers kMissingSymbol.
std::uint32_t FindListSymbol(const TStringList& list, const AnsiString& name) {
  return static_cast<std::uint32_t>(FindSymbolAddress(&list, name));
}

void SplitInto(const AnsiString& text, TStringList& list) {
  list.Clear();
  list.SetText(text);
}

}  // namespace

int InitImageHeader(AppImageHeader& header, const DeviceRunData& run, TCustomXItem* configuration,
                    TCustomXItem* resource, THardwareDevice* device) {
  header.Clear();
  auto* config = dynamic_cast<TCustomIECConfiguration*>(configuration);
  if (!config) return kNoConfiguration;
  header.programId = static_cast<std::uint32_t>(config->Data.ProjectPin);
  // The device belongs to the current resource: none without one.
  auto* res = dynamic_cast<TCustomIECResource*>(resource);
  if (!res || !device) return kNoDevice;
  const TDeviceModel* model = FindDeviceModel(device->Data.DeviceFamily, device->Data.DeviceModel);
  if (!model) return kUnknownModel;

  // The device reads both as they stand: a text that does not fit is
  // refused by name, never cut (the open said it already).
  const auto refuse = [&](int caption, const AnsiString& text, std::size_t limit) {
    SetMessageParam(0, MessageTextWith(kPeerFieldRefused, PeerTextRefused(res->Name, GetMessageText(caption), text, limit)));
    return kRefusalAsParameter;
  };
  if (!header.SetAppName(res->Data.ProgramName))
    return refuse(kProgramNameCaption, res->Data.ProgramName, decltype(header.appName)::kLimit);
  if (!header.SetDevicePassword(res->Data.DevicePassword))
    return refuse(kDevicePasswordCaption, res->Data.DevicePassword, decltype(header.devicePassword)::kLimit);
  header.appVersion = static_cast<std::uint16_t>(res->Data.ProgramVersion);
  header.deviceId = run.deviceId;
  header.firmwareId = run.firmwareId;
  header.firmwareVersion = static_cast<std::uint16_t>(run.firmwareVersion);
  header.vendorId = static_cast<std::uint16_t>(run.vendorId);
  header.deviceSlots = static_cast<std::uint16_t>(model->Data.device_slots);
  const int count = device->GetModuleCount();
  header.moduleCount = static_cast<std::uint16_t>(count);

  int result = 0;
  for (int i = 0; i < count && i < kModuleSlotCount; ++i) {
    const TModuleSlot& slot = device->Data.Modules[static_cast<std::size_t>(i)];
    AppModuleEntry& entry = header.modules[i];
    if (slot.ModuleName.empty()) {
      entry.moduleId = kEmptySlot;
      continue;
    }
    const TDeviceModule* module = FindFamilyModule(device->Data.DeviceFamily, slot.ModuleName);
    if (!module) {
      result = kUnknownModule;
      break;
    }
    entry.moduleId = static_cast<std::uint8_t>(module->Data.mid);
    entry.slotNumber = static_cast<std::uint8_t>(slot.SlotNumber);
    entry.channel = static_cast<std::uint8_t>(slot.Channel);
    entry.deviceAddress = static_cast<std::uint8_t>(slot.DeviceAddress);
  }
  if (result == 0 && header.modules[0].moduleId == kEmptySlot) result = kNoProcessorModule;
  header.headerVersion = kHeaderVersion;
  return result;
}

int ComputeAppPlacement(const FirmwareSpecRecord& spec, std::uint32_t sappHeap, std::uint32_t eappHeap,
                        std::uint32_t srelocate, std::uint32_t erelocate, std::uint32_t etext, AppPlacement& out) {
  if (sappHeap == kMissingSymbol || eappHeap == kMissingSymbol) return kMsgNoAppHeap;
  if (erelocate == kMissingSymbol || srelocate == kMissingSymbol || etext == kMissingSymbol) return kMsgNoFirmwareEnd;
  AppPlacement p;
  p.appRamStart = sappHeap;
  p.appRamSize = eappHeap - sappHeap;
  p.areaCount = spec.dual_prog_area != 0 ? 2 : 1;
  // The unit of placement must exist, and nothing may wrap: a wrapped firmware
  // end or area would hand the linker limits far beyond the flash.
  if (spec.sector == 0) return kMsgNoFirmwareEnd;
  const std::uint64_t unrounded = std::uint64_t{etext} + std::uint32_t(erelocate - srelocate);
  const std::uint64_t firmwareEnd = (unrounded + spec.sector - 1) / spec.sector * spec.sector;
  const std::int64_t areaEnd = std::int64_t{spec.flash_start_addr} + spec.flash_len - spec.flash_reserved_area;
  if (firmwareEnd > 0xFFFFFFFFull || areaEnd <= static_cast<std::int64_t>(firmwareEnd) || areaEnd > 0xFFFFFFFFll)
    return kMsgNoFirmwareEnd;
  // The firmware the image describes must lie where the family places it,
  // behind the bootloader: one that ends before its load address belongs to
  // another memory map, and its application would overlap it.
  if (spec.firmw_load_iaddr < spec.flash_start_addr || firmwareEnd < spec.firmw_load_iaddr) return kMsgNoFirmwareEnd;
  p.firmwareEnd = static_cast<std::uint32_t>(firmwareEnd);
  p.areaEnd = static_cast<std::uint32_t>(areaEnd);
  p.appArea = p.areaEnd - p.firmwareEnd;
  p.appAreaSize = p.areaCount == 2 ? p.appArea / spec.sector / 2 * spec.sector : p.appArea;
  if (p.appAreaSize <= kHeaderBytes) return kMsgNoFirmwareEnd;
  out = p;
  return 0;
}

int TCplProcessN7::InitImageHeader(AppImageHeader& header) {
  TAppSupport* support = GetAppSupport();
  static const DeviceRunData none;
  return ::InitImageHeader(header, m_run_info ? m_run_info->Data : none, support->GetConfiguration(),
                           support->GetCurrentResource(), THardwareDevice::GetCurrent());
}

int TCplProcessN7::LoadFirmwareSymbols(TStringList& functions, TStringList& objects) {
  // Through the one loader of images, which bounds them.
  int rc = 0;
  const std::unique_ptr<TCustomXItem> root =
      LoadDeviceCodeFile(m_firmware_file, FileClassTypes().HasFlag3(kFirmwareFileClass), rc);
  if (rc != 0) return rc;
  // Another kind of file gives no lists: the heap symbols are then missing.
  if (auto* image = dynamic_cast<TCustomDeviceCode*>(root.get())) {
    SplitInto(image->Header.blocks[0].FUN_SYM_BLOCK, functions);
    SplitInto(image->Header.blocks[0].OBJ_SYM_BLOCK, objects);
  }
  return 0;
}

std::vector<TUnitLines> TCplProcessN7::CompileUnits(const AnsiString& cFile) const {
  if (!m_units.empty()) return m_units;
  return {{ExtractFileName(cFile), {{1, 1}}}};
}

int TCplProcessN7::BuildJobs() const {
  if (m_jobs > 0) return m_jobs;
  const TAppProfile* profile = LoadedAppProfile();
  return profile && profile->settings.build_jobs > 0 ? profile->settings.build_jobs : DefaultBuildJobs();
}

int TCplProcessN7::CompileStep(const AnsiString& cFile) {
  std::unique_ptr<TUnitCompiles> begun = std::move(m_compiles);
  if (const int missing = CheckToolInputs(m_firmware_spec->Data)) return missing;
  const std::vector<TUnitLines> units = CompileUnits(cFile);
  // The entries this build took or made are newer than this, and stay.
  const std::time_t started = std::time(nullptr) - 2;
  int result;
  // What began beside the generation serves when it compiled these units
  // against the headers as they stand.
  m_outside_inputs.reset();
  if (begun && ExtractFilePath(cFile) == BuildFolder() && begun->SharedInputsUnchanged()) {
    result = begun->Finish(units);
    if (std::string lines; result == 0 && begun->InputsOutsideFolder(lines)) m_outside_inputs = std::move(lines);
  } else {
    begun.reset();
    result = CompileCUnits(ExtractFilePath(cFile), units, m_firmware_spec->Data, BuildJobs(), ObjectCache(),
                           [this](int p) { OnBatchProgress(p); }, m_unit_includes, &m_outside_inputs);
  }
  // A warning about the build's own C joined the messages as an error
  // (ToolOutput.h): every object was made, and the program is still refused.
  if (result == 0 && TErrorMsgsMan::Instance()->GetErrorCount() != 0) result = kMsgCompileFailRegistered;
  if (const std::shared_ptr<const TObjectCache> cache = ObjectCache(); result == 0 && cache)
    cache->Prune(ObjectCacheBound(), started);
  // The frames the compiler measured against the stack the family gives its devices.
  if (result == 0 && m_family)
    result = CheckStackFrames(ExtractFilePath(cFile), units, m_family->Data.stack_var_size, *TCompBlockList::Instance());
  return result;
}

std::uint64_t TCplProcessN7::ObjectCacheBound() const {
  const TAppProfile* profile = LoadedAppProfile();
  const std::int32_t mib = profile && profile->settings.object_cache_mib > 0 ? profile->settings.object_cache_mib
                                                                              : kDefaultObjectCacheMib;
  return static_cast<std::uint64_t>(std::max<std::int32_t>(mib, 16)) << 20;
}

int TCplProcessN7::LinkerScriptStep(const AnsiString& cFile, std::uint32_t romStart, std::uint32_t romSize,
                                    std::uint32_t ramStart, std::uint32_t ramSize) {
  return CompleteLinkerScript(cFile, romStart, romSize, ramStart, ramSize, m_firmware_spec->Data);
}

int TCplProcessN7::LinkStep(const AnsiString& cFile) {
  return LinkImage(cFile, UnitObjects(CompileUnits(cFile)), m_firmware_spec->Data,
                   [this](int p) { OnLinkProgress(p); });
}

int TCplProcessN7::ReadBackStep(const AnsiString& cFile, std::uint32_t codeStart, std::uint32_t ramStart,
                                const FirmwareSymbolTables* firmware, AppImageHeader& header,
                                std::vector<std::uint8_t>& image, std::int32_t& dataUse) {
  ElfImageReader reader;
  bool named = false;
  reader.OnUndefinedSymbol = [&named](const AnsiString& name) {
    TErrorMsgsMan::Instance()->AddMessage(0, kMsgSymbolUndefined, "[" + name + "]", AnsiString(),
                                          MessageTextWith(kMsgSymbolUndefined, {name}), 0);
    named = true;
  };
  TMapSymbolFiles map;
  const int r =
      LoadLinkedImage(cFile, codeStart, ramStart, firmware, header, image, dataUse, reader, map, &m_map_symbols);
  // Each missing symbol was told by its name: told again as the build's
  // failure, the text would name whatever a step before left as its subject
  // (the build folder).
  return r == kMsgSymbolUndefined && named ? kMsgCompileFailRegistered : r;
}

int TCplProcessN7::CompileAndLink(int, AppImageHeader& header, std::uint32_t& imageSize,
                                  std::vector<std::uint8_t>& imageBuffer) {
  m_project_crc.reset();
  m_build_digest.reset();
  const FirmwareSpecRecord& spec = m_firmware_spec->Data;
  TStringList functions, objects;
  int r = LoadFirmwareSymbols(functions, objects);

  AppPlacement place;
  if (r == 0)
    r = ComputeAppPlacement(spec, FindListSymbol(objects, "_sapp_heap"), FindListSymbol(objects, "_eapp_heap"),
                            FindListSymbol(objects, "_srelocate"), FindListSymbol(objects, "_erelocate"),
                            FindListSymbol(objects, "_etext"), place);
  if (r == 0) r = InitImageHeader(header);
  header.appRamStart = place.appRamStart;
  header.appRamSize = place.appRamSize;
  header.appAreaStart = place.firmwareEnd;
  header.appAreaSize = place.appAreaSize;
  AppImageHeader copies[2] = {header, header};

  FirmwareSymbolTables* tables = nullptr;
  if (r == 0) tables = CreateFirmwareSymbolTables(&functions, &objects, r);

  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  const auto* res = dynamic_cast<const TIECResource*>(resource);
  const AnsiString cFile = BuildFolder() + (res ? res->Data.ProgramName : AnsiString()) + ".c";
  // The tools write the objects, the image, the map and the symbol lists
  // beside the C file, under its name.
  if (r == 0) r = CheckFileInsideFolder(cFile, BuildFolder());

  bool compiled = false;
  std::vector<std::uint8_t> images[2];
  std::int32_t dataUse = 0;
  // The project's sum reads the items alone: taken while the units compile.
  const std::int32_t projectCrc = r == 0 ? CalcProjectCrc() : 0;
  const AnsiString buildDigest = r == 0 ? CalcBuildDigest() : AnsiString();
  if (r == 0) {
    r = CompileStep(cFile);
    compiled = r == 0;
  }
  for (int area = 0; compiled && r == 0 && area < place.areaCount; ++area) {
    // Both areas are linked from the same objects into the same files, so
    // area 1 follows only once area 0 has been read back.
    const std::uint32_t codeStart = place.firmwareEnd + static_cast<std::uint32_t>(area) * place.appAreaSize + kHeaderBytes;
    r = LinkerScriptStep(cFile, codeStart, place.appAreaSize - kHeaderBytes, place.appRamStart, place.appRamSize);
    if (r == 0) r = LinkStep(cFile);
    if (r == 0) r = ReadBackStep(cFile, codeStart, place.appRamStart, tables, copies[area], images[area], dataUse);
  }
  // The device finds the second area at half the image.
  const bool unequal = place.areaCount == 2 && r == 0 && images[0].size() != images[1].size();
  if (unequal) r = kMsgRelocation;

  if (compiled && !unequal) {
    std::vector<std::uint8_t> buffer;
    for (int area = 0; area < place.areaCount; ++area) {
      buffer.insert(buffer.end(), copies[area].Bytes(), copies[area].Bytes() + kHeaderBytes);
      buffer.insert(buffer.end(), images[area].begin(), images[area].end());
    }
    imageSize = static_cast<std::uint32_t>(buffer.size());
    imageBuffer = std::move(buffer);
    header = copies[0];
  }

  if (r == 0) {
    TCompilerInfo* info = GetCompilerInfo();
    info->flashStartAddr = spec.flash_start_addr;
    info->flashLen = spec.flash_len;
    info->ramStartAddr = spec.ram_start_addr;
    info->ramLen = spec.ram_len;
    info->flashReservedArea = spec.flash_reserved_area;
    info->bootloader.addr = spec.flash_start_addr;
    info->bootloader.avail = spec.firmw_load_iaddr - spec.flash_start_addr;
    info->firmware.addr = spec.firmw_load_iaddr;
    info->firmware.avail = spec.flash_len - spec.flash_reserved_area - info->bootloader.avail;
    info->firmware.used = place.firmwareEnd - spec.firmw_load_iaddr;
    info->appData.addr = place.appRamStart;
    info->appData.avail = place.appRamSize;
    info->appData.used = static_cast<std::uint32_t>(dataUse);
    info->appCode.addr = place.firmwareEnd + kHeaderBytes;
    info->appCode.avail = place.appAreaSize - kHeaderBytes;
    info->appCode.used = static_cast<std::uint32_t>(images[0].size());
    info->appHeader = copies[0];
    info->projectCrc = projectCrc;
    m_project_crc = info->projectCrc;
    m_build_digest = buildDigest;
  }

  FreeFirmwareSymbolTables(tables);
  if (r != 0) {
    AddBuildFailureMessage(r);
    r = kMsgCompileFailRegistered;
  }
  return r;
}
