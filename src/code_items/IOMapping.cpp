/*
 * Builds the variables of an I/O mapping from the device library's description of its modules, and
 * lists them again slot by slot. Generation reads the old Vars and Target to find what the user
 * named, builds the new records and target aside, and replaces both members together once no check
 * can fail any more. The slot, channel and start channel stored in each record then are what the
 * listing filters and prints. The listing works on the current device's mapping, while generation
 * works on the object it is called on.
 */
#include "code_items/IOMapping.h"

#include "code_items/HardwareDevice.h"
#include "compiler/iec/IECDataDef.h"
#include "core/MessageTexts.h"
#include "model/AppItemServices.h"
#include "model/DeviceLibraryLookup.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kNoFamily = 35269;
constexpr int kNoIoData = 35267;
constexpr int kNoModule = 35270;
constexpr int kNoChannelType = 35272;
constexpr int kBadChannelClass = 35273;
constexpr int kNoSignals = 35274;
constexpr int kBadSignalType = 35275;
constexpr int kOffsetTooLarge = 38440;
constexpr int kNoMapping = 35167;
constexpr int kBadVarType = 35277;

constexpr int kBool = 1;
constexpr int kWord = 18;
constexpr int kDword = 19;
constexpr int kClassCount = 9;
constexpr int kProductSelectorPanel = 2102;

// Puts the offending name into message parameter 0 and hands the id back, so a check can report
// and return in one statement.
int Fail(int id, const AnsiString& text) {
  AppItemServices().SetMessageParam(0, text, false);
  return id;
}

// Records built aside; freed unless handed over.
struct TPendingRecords {
  TVarList Records;
  ~TPendingRecords() { TVarsMan::Clear(&Records); }
};

// Used marks an entry already given to a new variable, so two variables at one address cannot both
// take the same name.
struct TKeptVar {
  AnsiString Name, Desc, Address;
  bool Used = false;
};

}  // namespace

TIOMapping::TIOMapping(const AnsiString& name, int typeId, int idClass) : TCustomIOMapping(name, typeId, idClass) {}
TIOMapping::~TIOMapping() = default;

void TIOMapping::OpenInWorkPanel(const TItemEvent* event) {
  TCustomIOMapping::OpenInWorkPanel(event);
  IAppItemServices& services = AppItemServices();
  if (!services.HasWorkViewer()) return;
  // The mapping is edited on its device's product selector page.
  const ItemId device = Parent ? Parent->Id : 0;
  SendToMainWindow(WM_SHOW_PAGE, kProductSelectorPanel, static_cast<LPARAM>(static_cast<std::uint32_t>(device)));
  ProcessAppMessages();
  if (event) services.GoToPageMessage(kProductSelectorPanel, device, *event);
}

int TIOMapping::GenerateModuleVars(AnsiString family, AnsiString model, const TStrings& modules) {
  IDeviceLibraryLookup& library = DeviceLibraryLookup();
  std::int32_t modIodSize = 0;
  if (!library.FindDevicesFamily(family, modIodSize)) return Fail(kNoFamily, family);
  // The size is the distance between the offsets of two slots: with 0 every slot would start at
  // the same offset.
  if (modIodSize == 0) return Fail(kNoIoData, family);
  if (!library.FindDeviceModel(family, model)) return Fail(kNoFamily, family + ":" + model);
  // The mapping has 24 slots: a module named beyond them cannot be placed.
  for (int j = kIOMappingSlotCount; j < modules.Count(); ++j)
    if (!modules.Strings(j).empty()) return Fail(kNoModule, modules.Strings(j));
  // Any entry past the limit is empty by now, so the cut loses no module.
  const int slots = std::min(modules.Count(), kIOMappingSlotCount);

  // Names and descriptions the user gave the variables of slots whose module
  // stays, until an earlier slot newly receives a module.
  std::array<std::vector<TKeptVar>, kIOMappingSlotCount> kept;
  TVarsMan* vars = Vars;
  // Only a slot going from empty to filled clears this. With old slots A, empty, B and new ones A,
  // C, B, slot 0 keeps its names, slot 1 ends the keeping, and slot 2 starts afresh although B
  // stayed.
  bool keep = true;
  for (int i = 0; i < slots && vars; ++i) {
    const AnsiString& old = Target.ModuleNames[i];
    const AnsiString entry = modules.Strings(i);
    if (old.empty()) {
      if (!entry.empty()) keep = false;
    } else if (keep && old == StripRemPrefix(entry)) {
      for (int v = 0; v < vars->Count(); ++v) {
        const TVarRecord* rec = vars->GetVar(v);
        if (rec && rec->GetSlot() == i) kept[i].push_back({rec->GetName(), rec->GetDesc(), rec->GetAddress()});
      }
    }
  }

  TPendingRecords fresh;
  TIOMappingTarget target;
  target.FamilyName = family;
  target.ModelName = model;
  // One running channel number per channel class, carried across the slots, so numbering continues
  // from one module to the next.
  std::array<int, kClassCount> counters{};
  for (int j = 0; j < slots; ++j) {
    const AnsiString entry = modules.Strings(j);
    if (entry.empty()) continue;
    TFamilyModuleSpec module;
    if (!library.FindFamilyModule(family, entry, module)) return Fail(kNoModule, entry);
    target.ModuleNames[j] = module.ModuleName;
    // The numbers as they stood before this module; the difference to them gives a channel's place
    // within the module.
    const std::array<int, kClassCount> start = counters;
    // Address units used so far in this module: bit inputs, bit outputs, word inputs, word
    // outputs. Each pair is summed for the base below, so inputs and outputs of one width continue
    // a single count.
    std::array<int, 4> unitTotals{};
    int moduleBytes = 0;
    for (std::size_t c = 0; c < module.ChannelTypes.size(); ++c) {
      const AnsiString& channelType = module.ChannelTypes[c];
      TChannelTypeSpec type;
      if (!library.FindChannelType(channelType, type)) return Fail(kNoChannelType, channelType);
      if (type.Signals.empty()) return Fail(kNoSignals, channelType);
      TChannelClassSpec cls;
      // 9 stands for a class the library does not have; the next check refuses it together with
      // any index that would run past the counters.
      const int classIndex = library.FindChannelClass(type.ClassChannel, cls) ? ChannelClassIndex(type.ClassChannel) : 9;
      if (classIndex >= kClassCount) return Fail(kBadChannelClass, type.ClassChannel);
      // A class without I/O data yields no variable and uses up no channel number.
      if (cls.IoDim == 0) continue;
      const bool input = cls.Dir == 1;
      // Taken once per channel, not per signal: the signals of a channel share the number and
      // differ by suffix.
      const int channelNumber = counters[classIndex]++;
      int bytePos = moduleBytes;
      int unitPos = 0;
      // Declared outside the signal loop because the channel's size is added to this group's total
      // after it.
      int group = 0;
      for (const TChannelSignalSpec& signal : type.Signals) {
        const int code = TIECDataDef::TypeCode(signal.IecVar);
        int base = 0;
        if (code == kBool) {
          group = input ? 0 : 1;
          base = unitTotals[0] + unitTotals[1];
        } else if (code == kWord || code == kDword) {
          group = input ? 2 : 3;
          base = unitTotals[2] + unitTotals[3];
        } else {
          return Fail(kBadSignalType, signal.IecVar);
        }
        // The record keeps the offset in one byte: a larger one would address
        // another module's I/O.
        const int offset = j * modIodSize + bytePos;
        // With 16 bytes per slot, slot 15 reaches 240 to 255 and still fits; slot 16 starts at 256
        // and is refused.
        if (offset > 255) {
          AppItemServices().SetMessageParam(1, std::to_string(j), false);
          return Fail(kOffsetTooLarge, std::to_string(offset));
        }
        char number[16];
        std::snprintf(number, sizeof number, "%02d", channelNumber);
        // Prefix P, channel 7 and suffix S give P07_S.
        AnsiString name = type.Prefix + number;
        if (!signal.NameSufix.empty()) name += "_" + signal.NameSufix;
        // Each slot starts 100 further on. In slot 2, with one unit already used by an earlier
        // channel of the same width, the next signal gets 10000 + 200 + 1 + 0 = 10201.
        const AnsiString address = "%" + signal.AddrPrefix + std::to_string(10000 + 100 * j + base + unitPos);
        const AnsiString desc = TextForLanguage(signal.Desc.empty() ? type.Desc : signal.Desc);
        const auto scope = static_cast<std::uint8_t>(0xC0 | (input ? 0x1 : 0x2));
        // The place in the list is made before the record, so a failure to grow the list cannot
        // leave a record without an owner.
        fresh.Records.push_back(nullptr);
        TVarRecord* rec = TVarsMan::NewVar(name, desc, address, 0x8, scope, code, "", "", "");
        fresh.Records.back() = rec;
        rec->SetSlot(static_cast<std::uint8_t>(j));
        // The counter has already moved past this channel, hence the - 1. If the class stood at 8
        // before the module, its third channel finds the counter at 11 and stores 11 - 8 - 1 = 2.
        rec->SetChannel(static_cast<std::uint8_t>(counters[classIndex] - start[classIndex] - 1));
        // Counts all channels of the module, whatever their class, including those skipped for
        // having no I/O data.
        rec->SetChannelMod(static_cast<std::uint8_t>(c));
        rec->SetOffset(static_cast<std::uint8_t>(offset));
        rec->SetIOType(static_cast<std::uint32_t>(TIECDataDef::TypeCode(signal.IIecVar)));
        rec->SetStartChannel(static_cast<std::uint16_t>(start[classIndex]));
        rec->SetChannelClass(type.ClassChannel);
        rec->SetModule(module.ModuleName);
        const int size = TIECDataDef::StorageOfName(signal.IIecVar).size;
        bytePos += size;
        // Word addresses count in units of two bytes, so a signal of four bytes moves the next one
        // on by 2; bit addresses move by the full size.
        unitPos += group < 2 ? size : size / 2;
      }
      // The next channel starts after the size its class declares, not after the sum of the
      // signals' sizes.
      moduleBytes += cls.IoDim;
      unitTotals[group] += group < 2 ? cls.IoDim : cls.IoDim / 2;
    }
  }

  // A kept slot gives each new variable the name of the old one at the same
  // address, so a variable added by hand moves no name onto another channel.
  for (TVarRecord* rec : fresh.Records) {
    std::vector<TKeptVar>& slotKept = kept[rec->GetSlot()];
    const AnsiString address = rec->GetAddress();
    for (TKeptVar& old : slotKept) {
      if (old.Used || old.Address != address) continue;
      rec->SetName(old.Name);
      rec->SetDesc(old.Desc);
      old.Used = true;
      break;
    }
  }

  // No error return follows, and the kept names are copies, so the old records can be freed here.
  // The swap passes the new ones to Vars and leaves the old list to be cleaned up with fresh.
  if (!Vars) Vars = new TVarsMan();
  TVarsMan::Clear(&Vars->Records);
  Vars->Records.swap(fresh.Records);
  NoteVarNamesChanged();
  Target = target;
  SetModified(true);
  return 0;
}

TIOMapping* TIOMapping::GetCurrent() {
  THardwareDevice* device = THardwareDevice::GetCurrent();
  return device ? dynamic_cast<TIOMapping*>(device->FindDescendantOfType(kIOMappingType)) : nullptr;
}

int TIOMapping::GetSlotChannelVars(TStrings* list, int kind, int slot) {
  TIOMapping* mapping = GetCurrent();
  if (!mapping) return kNoMapping;
  if (!mapping->Vars || !list) return 0;
  for (int v = 0; v < mapping->Vars->Count(); ++v) {
    const TVarRecord* rec = mapping->Vars->GetVar(v);
    if (!rec || rec->GetSlot() != slot) continue;
    // Stays so for a variable with neither direction, which is then listed only when that kind is
    // asked for. Where both flags are set, the output test comes last and wins.
    int varKind = ickNoDirection;
    const int code = rec->GetTypeCode();
    if (code == kBool) {
      if (rec->IsInput()) varKind = ickBitInput;
      if (rec->IsOutput()) varKind = ickBitOutput;
    } else if (code == kWord || code == kDword) {
      if (rec->IsInput()) varKind = ickWordInput;
      if (rec->IsOutput()) varKind = ickWordOutput;
    } else {
      // The type is judged before the kind is compared, so such a variable ends the listing
      // whichever kind was asked for.
      return kBadVarType;
    }
    if (varKind != kind) continue;
    // Channel 2 of a module whose class started at 8 is listed with 2 and 10, the second being the
    // number generation put in its default name.
    list->Add(rec->GetUpperName() + "," + std::to_string(rec->GetChannel()) + "," +
              std::to_string(rec->GetStartChannel() + rec->GetChannel()) + "," + rec->GetDesc());
  }
  return 0;
}
