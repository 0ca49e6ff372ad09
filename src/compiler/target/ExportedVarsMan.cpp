/*
 * Gathers the address ranges of the global variables, lays those variables out by address and
 * writes the C text for the I/O points. CollectExportedVars fills Ranges, which WriteGlobalDefines
 * prints as macros. LayoutAddressSpaces changes the list itself: it drops old padding, brings
 * coils and then registers to the front with SortAreaVars, and has LayoutArea check each area and
 * fill its gaps through AddDummyVar. The I/O methods read the current mapping instead, and
 * ReadGlobalRam needs a reader installed beforehand.
 */
#include "compiler/target/ExportedVarsMan.h"

#include "code_items/IOMapping.h"
#include "compiler/codegen/CNames.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/IecNames.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/SymbolCacheMan.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "model/ErrorMsgsMan.h"
#include "project/LibsCache.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/GlobalVariables.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

namespace {

constexpr int kReported = 35135;
constexpr int kInvalidAddress = 35056;
constexpr int kNoGlobals = 35166;
constexpr int kNoIOMap = 35167;
constexpr int kInvalidIOType = 35277;
constexpr int kBadDimension = 35278;
constexpr int kOverflow = 35279;
constexpr int kOverlap = 35280;
constexpr int kDummyNameTaken = 38422;
constexpr int kAreaM = 0;
// These two are the areas that SortAreaVars and LayoutArea take as sizeClass, and they come from
// AreaClassOf; kVClass below is compared with the sizeClass the parser gives, which is another
// value under the same name.
constexpr int kCoilClass = 1;
constexpr int kRegisterClass = 3;
constexpr int kVClass = 6;
constexpr int kAreaLimit = 9999;

IGlobalRamReader* g_ramReader = nullptr;

std::unique_ptr<TExportedVarsMan>& ManSingleton() {
  static std::unique_ptr<TExportedVarsMan> man;
  return man;
}

struct ParsedAddress {
  std::int32_t sizeClass = 0, area = -1, offset = -1;
  char letter = 0;
  std::uint16_t bits = 0;
};

int Parse(const TVarRecord& var, ParsedAddress& a) {
  return TGlobalVariables::ParseDirectAddress(var.GetAddress(), a.sizeClass, a.area, a.letter, a.bits, a.offset);
}

// Coils take the X addresses and V addresses of bit width 1; every other M
// address is a register.
int AreaClassOf(const ParsedAddress& a) { return a.bits == 1 ? kCoilClass : kRegisterClass; }

TDataType* UserDataTypeOf(const TVarRecord& var) {
  if (!var.HasUserType()) return nullptr;
  // A global's type is read where the globals declare it.
  return ReadItemName(nullptr, var.GetUserTypeName()).type;
}

}  // namespace

TExportedVarsMan* TExportedVarsMan::Instance() {
  auto& p = ManSingleton();
  if (!p) p = std::make_unique<TExportedVarsMan>();
  return p.get();
}

void TExportedVarsMan::FreeInstance() { ManSingleton().reset(); }

ItemId TExportedVarsMan::GlobalsItemId() {
  TAppSupport* support = GetAppSupport();
  TCustomXItem* globals = support ? support->GetCurrentGlobalVariables() : nullptr;
  return globals ? globals->Id : 0;
}

int TExportedVarsMan::GetIOVarInfos(TIOVarInfos& infos) {
  TIOMapping* mapping = TIOMapping::GetCurrent();
  if (!mapping) {
    infos.clear();
    return kNoIOMap;
  }
  if (!mapping->Vars) return 0;
  for (const TVarRecord* var : mapping->Vars->Records) {
    if (!var) continue;
    const char* type = nullptr;
    switch (var->GetTypeCode()) {
      case 1: type = "BOOL"; break;
      case 18: type = "WORD"; break;
      case 19: type = "DWORD"; break;
      case 20: type = "LWORD"; break;
      default: break;
    }
    // Other types cannot be mapped to the raw I/O bytes; the I/O header has
    // already refused them before the link.
    if (!type) continue;
    infos.push_back({IecCName(var->GetName()), type, std::to_string(static_cast<unsigned>(var->GetOffset()))});
  }
  return 0;
}

int TExportedVarsMan::CollectExportedVars() {
  auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport() ? GetAppSupport()->GetCurrentGlobalVariables()
                                                                  : nullptr);
  if (!globals || !globals->Vars) {
    TErrorMsgsMan::Instance()->AddMessage(globals ? globals->Id : 0, kNoGlobals, "", "", "", 0);
    return kNoGlobals;
  }
  TVarRecordList vars;
  globals->Vars->GetVars(0, 0xFF, 0x40, vars);
  // Min starts high and Max at 0, so the first widen sets both; a Min still at 0x10000 after the
  // loop marks a space that got no variable, and it is then turned into 0.
  for (ExportedAddressRange& r : Ranges) r = {0x10000u, 0u};
  int failure = 0;
  AnsiString failingName;
  // Max is one past the end: 10 elements of 16 bits at register 100 take 10 * 2 / 2 = 10
  // registers, which gives Min 100 and Max 110.
  auto widen = [](ExportedAddressRange& r, std::uint32_t number, std::uint32_t extent) {
    r.Max = std::max(r.Max, number + extent);
    r.Min = std::min(r.Min, number);
  };
  for (const TVarRecord* var : vars) {
    if (!var || !var->HasAddress()) continue;
    const std::uint32_t elements =
        var->IsArray() ? static_cast<std::uint32_t>(TIECDataDef::ArrayElementCount(var->GetDimension())) : 1u;
    ParsedAddress a;
    failure = Parse(*var, a);
    if (failure != 0) break;
    const auto number = static_cast<std::uint32_t>(a.offset);
    // Index into Ranges for registers, by the start address alone: 9999 goes to 1, 10000 to 2 and
    // 20000 to 3, while 0 is kept for coils.
    const int space = number >= 20000 ? 3 : number >= 10000 ? 2 : 1;
    std::uint32_t unit = a.bits == 1 ? 1u : a.bits / 8u;
    char letter = a.letter;
    // A V address takes its unit from the size of the user type and is filed as a coil or a
    // register by its width. Without a resolved type the letter stays 0, which leads to
    // kInvalidAddress below.
    if (a.sizeClass == kVClass) {
      letter = 0;
      if (TDataType* type = UserDataTypeOf(*var)) {
        std::uint16_t alignment = 0;
        unit = static_cast<std::uint32_t>(type->CalcSize(false, false, alignment));
        letter = a.bits == 1 ? 'X' : 'W';
      }
    }
    if (letter == 'X') {
      widen(Ranges[0], number, elements * unit);
      continue;
    }
    // A D value must start at an even register and an L value at a multiple of 4: L at 8 passes,
    // at 10 it fails.
    if ((letter == 'D' && number % 2 != 0) || (letter == 'L' && number % 4 != 0)) {
      failure = -1;
      break;
    }
    if (letter == 'W' || letter == 'D' || letter == 'L') {
      widen(Ranges[space], number, elements * unit / 2);
      continue;
    }
    failure = kInvalidAddress;
    failingName = var->GetName();
    break;
  }
  for (ExportedAddressRange& r : Ranges)
    if (r.Min == 0x10000u) r.Min = 0;
  if (failure != 0)
    TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(globals->Id), failure, failingName, "0", "", 0);
  return failure;
}

int TExportedVarsMan::WriteGlobalDefines() {
  const int result = CollectExportedVars();
  if (result != 0) return result;
  TCompBlockList* out = TCompBlockList::Instance();
  out->WriteText("/* Orvanta - global application defines */\n\n");
  static const char* const names[] = {"__MIN_00K_COILS", "__MAX_00K_COILS", "__MIN_00K_HREGS", "__MAX_00K_HREGS",
                                      "__MIN_10K_HREGS", "__MAX_10K_HREGS", "__MIN_20K_HREGS", "__MAX_20K_HREGS"};
  AnsiString text;
  for (int i = 0; i < 8; ++i) {
    const ExportedAddressRange& r = Ranges[i / 2];
    text += AnsiString("#define ") + names[i] + "  " +
            std::to_string(static_cast<std::int32_t>(i % 2 ? r.Max : r.Min)) + "\n";
  }
  out->WriteText(text);
  return 0;
}

int TExportedVarsMan::RemoveDummyVars(TVarsMan& vars) {
  for (int i = 0; i < vars.Count();) {
    TVarRecord* var = vars.GetVar(i);
    if (var && var->IsDummy()) {
      if (const int r = vars.DeleteVar(var)) return r;
      continue;
    }
    ++i;
  }
  return 0;
}

// Moves the variables of one area to `position` and onwards in address order, and leaves
// `position` just past them. A failed move does not stop the others; the first failure is what is
// returned.
int TExportedVarsMan::SortAreaVars(TVarsMan& vars, int sizeClass, int& position) {
  struct Entry {
    std::int32_t offset;
    TVarRecord* var;
  };
  // The pointers are collected before the first move, since MoveVar changes the order of the list
  // being walked.
  std::vector<Entry> entries;
  for (TVarRecord* var : vars.Records) {
    if (!var || !var->HasAddress() || var->IsExternal()) continue;
    ParsedAddress a;
    if (Parse(*var, a) != 0 || a.area != kAreaM || AreaClassOf(a) != sizeClass) continue;
    entries.push_back({a.offset, var});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) { return x.offset < y.offset; });
  int result = 0;
  for (const Entry& e : entries) {
    const int r = vars.MoveVar(e.var, position);
    if (r != 0) {
      if (result == 0) result = r;
      continue;
    }
    ++position;
  }
  return result;
}

int TExportedVarsMan::AddDummyVar(TVarsMan& vars, const AnsiString& baseName, int position, int byteCount) {
  // The cut takes the suffix first: a base name of 28 characters ends in __D. During a layout the
  // insert below both tests the name and claims it, so a later padding variable cannot take it
  // again.
  AnsiString name = baseName + "__DUM";
  if (name.size() > 31) name.resize(31);
  // A padding variable of a name the list already holds would declare one
  // member twice; the C compiler would name no variable for it.
  const bool taken = takenNames_ ? !takenNames_->insert(AnsiUpperCase(name)).second
                                 : vars.FindVar(name.c_str(), true) != nullptr;
  if (taken) {
    SetMessageParam(0, name);
    TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(GlobalsItemId()), kDummyNameTaken, name, "",
                                          GetMessageText(kDummyNameTaken), 0);
    return kReported;
  }
  const AnsiString dimension = byteCount > 1 ? "[0.." + std::to_string(byteCount - 1) + "]" : AnsiString();
  TVarRecord* var = vars.AddVar(name, "", "", 0x108, 0x40, 17, "", dimension, "");
  if (!var) return kReported;
  return vars.MoveVar(var, position);
}

// Walks `count` variables from `position`, which must already be sorted by address. `limit` comes
// in as the highest start address allowed and goes out as the last address taken, on failure too;
// `position` ends past the area, with its padding counted in.
int TExportedVarsMan::LayoutArea(TVarsMan& vars, int sizeClass, int& dummyCount, int& firstAddress, int& limit,
                                 int& position, int count) {
  const int areaLimit = limit;
  // Last address taken so far; -1 until the first variable is placed, so no padding goes ahead of
  // that one and the area begins at its address.
  int last = -1;
  firstAddress = -1;
  dummyCount = 0;
  int end = position + count;
  auto report = [&](int id, const TVarRecord& var) {
    SetMessageParam(0, var.GetAddress());
    const AnsiString text = GetMessageText(id);
    TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(GlobalsItemId()), id, var.GetName(), "", text,
                                          0);
    limit = last;
    return kReported;
  };
  while (position < end) {
    TVarRecord* var = vars.GetVar(position);
    if (!var) break;
    ParsedAddress a;
    if (const int r = Parse(*var, a)) {
      limit = last;
      return r;
    }
    std::int64_t bytes = a.bits == 1 ? 1 : a.bits / 8;
    if (a.offset > areaLimit) return report(kOverflow, *var);
    if (last != -1 && a.offset <= last) return report(kOverlap, *var);
    if (firstAddress == -1) firstAddress = a.offset;
    if (last != -1 && a.offset != last + 1) {
      // Addresses left free between the two, turned into bytes: after register 101 a variable at
      // 105 leaves 3 registers and so needs 6 bytes. Coils take one byte each.
      std::int64_t gap = static_cast<std::int64_t>(a.offset) - last - 1;
      if (a.bits != 1) gap *= 2;
      if (const int r = AddDummyVar(vars, var->GetName(), position, static_cast<int>(gap))) {
        limit = last;
        return r;
      }
      // The padding now stands at `position` and the variable one place on. `end` grows with it,
      // or the last variables of the area would not be reached.
      ++position;
      ++end;
      ++dummyCount;
    }
    if (a.sizeClass == kVClass && var->GetTypeCode() == 50)
      if (TDataType* type = UserDataTypeOf(*var)) {
        std::uint16_t alignment = 0;
        bytes = type->CalcSize(false, false, alignment);
      }
    if (var->IsArray()) {
      const int elements = TIECDataDef::ArrayElementCount(var->GetDimension());
      if (elements == 0) return report(kBadDimension, *var);
      bytes *= elements;
    }
    // A coil address is one byte, a register address two: 10 elements of 2 bytes at register 100
    // give 20 bytes, 10 units and a reach of 109.
    const std::int64_t units = sizeClass == kCoilClass ? bytes : bytes / 2;
    // An extent beyond any address counts as reaching past the area.
    const std::int64_t reach = a.offset + units - 1;
    last = static_cast<int>(std::min<std::int64_t>(reach, INT32_MAX));
    ++position;
  }
  limit = last;
  return 0;
}

int TExportedVarsMan::LayoutAddressSpaces(TVarsMan& vars) {
  // Padding of an earlier layout goes first, so that it is neither doubled nor found among the
  // taken names gathered next.
  if (const int r = RemoveDummyVars(vars)) return r;
  std::unordered_set<AnsiString> names;
  for (const TVarRecord* var : vars.Records)
    if (var) names.insert(var->GetUpperName());
  // Clears takenNames_ on every way out, as the set it points to is a local of this call.
  struct Scope {
    std::unordered_set<AnsiString>*& slot;
    ~Scope() { slot = nullptr; }
  } scope{takenNames_};
  takenNames_ = &names;
  int counter = 0;
  if (const int r = SortAreaVars(vars, kCoilClass, counter)) return r;
  const int coils = counter;
  if (const int r = SortAreaVars(vars, kRegisterClass, counter)) return r;
  const int registers = counter - coils;
  int position = 0;
  if (coils > 0) {
    int dummies = 0, first = -1, limit = kAreaLimit;
    if (const int r = LayoutArea(vars, kCoilClass, dummies, first, limit, position, coils)) return r;
    if (registers > 0) {
      // Coils take one byte per address, so the span is their length in bytes. Coils from 10 to 20
      // make 11, and 8 - 3 = 5 bytes of padding bring the registers to a multiple of 8 from the
      // start of the coils.
      const int span = limit - first + 1;
      if (span % 8 != 0) {
        if (const int r = AddDummyVar(vars, "_X_ALIGN", position, 8 - span % 8)) return r;
        ++position;
      }
    }
  }
  if (registers > 0) {
    int dummies = 0, first = -1, limit = kAreaLimit;
    if (const int r = LayoutArea(vars, kRegisterClass, dummies, first, limit, position, registers)) return r;
  }
  return 0;
}

int TExportedVarsMan::WriteIOHeader() {
  TCompBlockList* out = TCompBlockList::Instance();
  out->WriteText("/* Orvanta - Application I/O definition */\n\n");
  TIOMapping* mapping = TIOMapping::GetCurrent();
  if (!mapping) return kNoIOMap;
  if (!mapping->Vars) return 0;
  // Each point is reached through a function of its own whose name no other
  // name of the program can take: a macro of the point's name would replace
  // every member, variable or parameter of that name in every unit. A word
  // of the image may start at any byte, hence the types of byte alignment.
  std::vector<AnsiString> wordTypes;
  // Gathered apart while the typedefs are written at once, so that each word type is declared
  // ahead of the accessors that use it.
  AnsiString accessors;
  for (const TVarRecord* var : mapping->Vars->Records) {
    if (!var) continue;
    const AnsiString accessor = IoPointCName(var->GetName());
    const AnsiString place = "&__p_raw_io_data[" + std::to_string(var->GetOffset()) + "]";
    switch (var->GetTypeCode()) {
      case 1:
        accessors += "static inline BOOL* " + accessor + "(void) { return " + place + "; }\n";
        break;
      case 18:
      case 19: {
        const AnsiString cType = TIECDataDef::CTypeName(static_cast<int>(var->GetIOType()));
        if (cType.empty()) return kInvalidIOType;
        const AnsiString word = "__io_" + cType;
        if (std::find(wordTypes.begin(), wordTypes.end(), cType) == wordTypes.end()) {
          wordTypes.push_back(cType);
          // may_alias lets the generated code reach the byte image through a wider type, which the
          // C aliasing rules would otherwise leave undefined.
          out->WriteText("typedef " + cType + " __attribute__((aligned(1), may_alias)) " + word + ";");
        }
        accessors += "static inline " + word + "* " + accessor + "(void) { return (" + word + "*)" + place + "; }\n";
        break;
      }
      default:
        if (!accessors.empty()) out->WriteText(accessors);
        return kInvalidIOType;
    }
  }
  if (!accessors.empty()) out->WriteText(accessors);
  return 0;
}

void SetGlobalRamReader(IGlobalRamReader* reader) { g_ramReader = reader; }

int TExportedVarsMan::ReadGlobalRam() {
  std::uint32_t address = 0;
  std::uint16_t size = 0;
  if (const int r = SymbolCacheMan::Instance()->LookupSymbol("__glob_ram", address, size)) return r;
  // The symbol must have exactly the length of GlobalRamImage, so the read below asks for neither
  // more nor less than the block holds.
  if (size != sizeof GlobalRamImage) return 35229;
  if (!g_ramReader) return 35230;
  return g_ramReader->Read(address, GlobalRamImage, sizeof GlobalRamImage);
}
