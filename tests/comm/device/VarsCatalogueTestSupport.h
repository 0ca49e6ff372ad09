/*
 * Builds the project, its declarations and its symbols for tests of the catalogue, and gives them
 * short lookups into the result. Declarations and symbols reach the catalogue only through
 * Rebuild(), so a test adds what it needs, rebuilds and then looks up. The catalogue, the symbol
 * cache and the library maps are shared by the whole process, which is why TearDown() empties them
 * before the base fixture ends.
 */
#pragma once
// A project built in memory for the inspection catalogue: resource RES1 with
// its globals, data types and PROGRAMs, and a symbol cache filled by hand.
#include "comm/device/GetVarsInfo.h"
#include "compiler/target/SymbolCacheMan.h"
#include "compiler/target/TargetTestSupport.h"
#include "core/AppSupport.h"
#include "project/LibsCache.h"
#include "vars/DataType.h"

#include <gtest/gtest.h>

namespace cattest {

// Each scope has a bit of its own in the variable's scope byte.
constexpr std::uint8_t kGlobal = 0x40, kInput = 0x01, kOutput = 0x02, kInOut = 0x04, kExternal = 0x08,
                       kLocal = 0x10, kTemp = 0x20;
constexpr int BOOL_ = 1, INT_ = 3, DINT_ = 4, LINT_ = 5, REAL_ = 10, STRING_ = 16, BYTE_ = 17, WORD_ = 18,
              USER = 50, ANY_ = 447;
constexpr std::uint32_t kBase = 0x20000100;

class CatalogueTest : public targettest::TargetModelTest {
 public:
  TCustomXItem* resource = nullptr;
  TVarsMan* globals = nullptr;
  TCustomXItem* types = nullptr;
  TCustomXItem* programs = nullptr;

  void SetUp() override {
    TargetModelTest::SetUp();
    TCustomXItem* project = NewRoot(10000, "P");
    resource = project->FindDescendantOfType(10600);
    resource->SetName("RES1");
    // This has to come before the calls below, which fetch the globals, types and programs of the
    // current resource.
    GetAppSupport()->SetCurrentResource("RES1");
    globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
    types = GetAppSupport()->GetCurrentDataTypes();
    // Programs that the new project brings along are deleted, so a test sees only its own. The
    // loop relies on a deleted child leaving its parent's list.
    programs = GetAppSupport()->GetCurrentPrograms();
    while (programs->GetChildCount()) delete programs->GetChild(0);
    PrepareLibsCache();
    SymbolCacheMan::Instance()->Clear();
    // The symbol is two underscores and the container's name in upper case; its address is the
    // base of the container's variables.
    Symbol("__RES1", kBase);
  }
  void TearDown() override {
    FreeGetVarsInfo();
    SymbolCacheMan::ReleaseInstance();
    TLibsCache::EmptyMaps();
    TargetModelTest::TearDown();
  }

  static void Symbol(const char* name, std::uint32_t address, std::uint16_t size = 4) {
    SymbolCacheMan::Instance()->AppSymbols[name] = {address, size};
  }
  TVarRecord* Global(const char* name, std::int32_t code, const char* dim = "", const char* user = "",
                     std::uint16_t attrs = 0, const char* address = "") {
    return Declare(*globals, {name, kGlobal, code, user, dim, "", attrs, address});
  }
  TDataType* Type(const char* name, int derivation) {
    auto* t = dynamic_cast<TDataType*>(CreateXItem(10410, name, 0));
    types->InsertChild(t);
    // Callers here pass 4 for a structure and 2 for an enumeration.
    t->Def.dt_derivation = derivation;
    return t;
  }
  TDataType* Struct(const char* name, std::vector<TDataTypeMember> members) {
    TDataType* t = Type(name, 4);
    t->Def.Members = std::move(members);
    return t;
  }
  TPOUElement* Pou(int typeId, const char* name) { return NewPou(typeId, name, programs); }
  static TVarRecord* Var(TPOUElement* pou, const char* name, std::uint8_t scope, std::int32_t code,
                         const char* dim = "", const char* user = "", std::uint16_t attrs = 0) {
    return Declare(VarsOf(pou), {name, scope, code, user, dim, "", attrs, ""});
  }

  // The catalogue rebuilt from the project and the symbols as they stand.
  TGetVarsInfo* Rebuild(int* result = nullptr) {
    // The maps are emptied and built again before the catalogue is rebuilt, so types and POUs
    // added since the last call are seen.
    TLibsCache::EmptyMaps();
    TLibsCache::Build();
    TGetVarsInfo* info = GetVarsInfo();
    const int r = info->Rebuild();
    if (result) *result = r;
    return info;
  }
  static const TVarsSpecInfoList* List(const char* container) {
    ItemStructVars* item = GetVarsInfo()->Items.FindItem(container);
    return item ? item->specs.get() : nullptr;
  }
  static const ::VarSpec* Entry(const char* path) {
    TGetVarsInfo* info = GetVarsInfo();
    // The containers are searched in list order, and the first one that knows the path wins.
    for (int i = 0; i < info->Items.Count(); ++i)
      if (const ::VarSpec* s = info->Items.Get(i)->specs->FindSpec(path)) return s;
    return nullptr;
  }
  // Offset of the entry from its block, or -1 when there is no such entry.
  static std::int64_t Offset(const char* path, std::uint32_t base = kBase) {
    const ::VarSpec* s = Entry(path);
    // The subtraction is done in 64 bits, so an address below the base gives a negative offset and
    // does not wrap.
    return s ? static_cast<std::int64_t>(s->address) - base : -1;
  }
  static std::vector<AnsiString> Paths(const TVarsSpecInfoList& list) {
    std::vector<AnsiString> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Get(i)->path);
    return out;
  }
};

}  // namespace cattest
