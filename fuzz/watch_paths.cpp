// Watch paths and direct addresses as a user types them, placed by the
// inspection catalogue of a small project built once per process: globals of
// a resource (elementary, arrays of one and two ranges, a structure, %M and
// %I variables, a constant), a PROGRAM with locals and externals, and the
// symbols of a build. Each input line is one text. Besides not crashing, the
// path pieces are pieces of the text, a look-up never changes the catalogue,
// an address is only given for a path whose container is found, and a direct
// address either fails with the parser's id and no area or names one area.
#include "FuzzSupport.h"

#include "code_items/Hardware.h"
#include "code_items/STCode.h"
#include "comm/device/GetVarsInfo.h"
#include "composition/ItemFactory.h"
#include "composition/ItemTypeRegistration.h"
#include "compiler/target/SymbolCacheMan.h"
#include "core/AppSupport.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "project/LibsCache.h"
#include "project/POUElement.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <string>

namespace {

constexpr std::uint8_t kGlobal = 0x40, kLocal = 0x10, kExternal = 0x08, kInOut = 0x04;
constexpr std::uint32_t kBase = 0x20000100, kMainBase = 0x20000800;

TCustomXItem* NewRoot(int typeId, const AnsiString& name) {
  TCustomXItem* root = CreateXItem(typeId, name, 0);
  if (!root) std::abort();
  LoadedItems().Add(root->Id);
  if (LoadedItems().CreateDefaultChildren(root->Id, false, 0) != 0) std::abort();
  return root;
}

void Declare(TVarsMan& vars, const char* name, std::uint8_t scope, std::int32_t code, const char* dim = "",
             const char* user = "", std::uint16_t attrs = 0, const char* address = "") {
  if (!vars.AddVar(name, "", address, attrs, scope, code, user, dim, "")) std::abort();
}

int TotalEntries(TGetVarsInfo* info) {
  int n = 0;
  for (int i = 0; i < info->Items.Count(); ++i) n += info->Items.Get(i)->specs->Count();
  return n;
}

TGetVarsInfo* Catalogue() {
  static TGetVarsInfo* const info = [] {
    LoadedItems();
    if (RegisterItemTypes() != 0) std::abort();
    InstallItemFactory();
    TCustomXItem* project = NewRoot(10000, "P");
    TCustomXItem* resource = project->FindDescendantOfType(10600);
    if (!resource) std::abort();
    resource->SetName("RES1");
    GetAppSupport()->SetCurrentResource("RES1");
    THardware* hardware = THardware::GetCurrent();
    if (hardware && hardware->GetChildCount()) hardware->CurrentDevice = hardware->GetChild(0)->Id;
    NewRoot(9900, "External");

    auto* types = GetAppSupport()->GetCurrentDataTypes();
    auto* point = dynamic_cast<TDataType*>(CreateXItem(10410, "POINT_T", 0));
    types->InsertChild(point);
    point->Def.dt_derivation = 4;
    point->Def.Members = {{"x", "INT", "", "", "", ""}, {"y", "INT", "0..3", "", "", ""}};

    TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
    Declare(globals, "Speed", kGlobal, 3);
    Declare(globals, "Table", kGlobal, 4, "0..9");
    Declare(globals, "Grid", kGlobal, 3, "0..1,0..2");
    Declare(globals, "Pos", kGlobal, 50, "", "POINT_T");
    Declare(globals, "Points", kGlobal, 50, "1..3", "POINT_T");
    Declare(globals, "Name", kGlobal, 16, "20");
    Declare(globals, "Limit", kGlobal, 3, "", "", 0x1);
    Declare(globals, "Flag", kGlobal, 1, "", "", 0, "%MX0.1");
    Declare(globals, "Level", kGlobal, 18, "", "", 0, "%MW10");
    Declare(globals, "Input", kGlobal, 18, "", "", 0, "%IW3");

    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    while (programs->GetChildCount()) delete programs->GetChild(0);
    auto* main = dynamic_cast<TPOUElement*>(CreateXItem(kProgramType, "Main", 0));
    programs->InsertChild(main);
    if (!main->GetCodeImplem()) main->InsertChild(CreateXItem(kSTCodeType, "Code", 0));
    if (!main->GetVariables()) main->InsertChild(CreateXItem(kLocalVariablesType, "Vars", 0));
    TVarsMan& locals = *dynamic_cast<TCustomVariables*>(main->GetVariables())->Vars;
    Declare(locals, "Counter", kLocal, 3, "1..4");
    Declare(locals, "Speed", kExternal, 3);
    Declare(locals, "Pos", kExternal, 50, "", "POINT_T");
    Declare(locals, "Ref", kInOut, 4);

    SymbolCacheMan::Instance()->Clear();
    SymbolCacheMan::Instance()->AppSymbols["__RES1"] = {kBase, 4};
    SymbolCacheMan::Instance()->AppSymbols["__MAIN"] = {kMainBase, 4};
    TLibsCache::EmptyMaps();
    TLibsCache::Build();
    TGetVarsInfo* built = GetVarsInfo();
    built->Rebuild();
    if (TotalEntries(built) == 0) std::abort();
    return built;
  }();
  return info;
}

bool Contains(const std::string& text, const AnsiString& piece) {
  return piece.empty() || text.find(piece) != std::string::npos;
}
bool StartsWith(const std::string& text, const AnsiString& piece) { return text.compare(0, piece.size(), piece) == 0; }

void CheckPath(TGetVarsInfo* info, const std::string& text, int entries) {
  FUZZ_CHECK(Contains(text, TGetVarsInfo::ExtractBaseName(text)));
  FUZZ_CHECK(Contains(text, TGetVarsInfo::ExtractParentName(text)));
  FUZZ_CHECK(StartsWith(text, TGetVarsInfo::FirstPathPart(text)));
  FUZZ_CHECK(StartsWith(text, TGetVarsInfo::StripArrayIndex(text)));
  (void)TGetVarsInfo::ReplacePathHead(text, "Main");
  (void)info->QualifyName(text, false);
  (void)info->QualifyName(text, true);

  AnsiString container;
  std::uint32_t base = 0;
  const int found = info->FindContainer(text, container, base);
  std::uint32_t address = 0;
  if (info->GetAddress(text, address) == 0) FUZZ_CHECK(found == 0);

  TVarsSpecInfoList* specs = info->GetVarSpecs(text);
  if (specs) {
    for (int i = 0; i < specs->Count(); ++i) FUZZ_CHECK(specs->Get(i) != nullptr);
    delete specs;
  }
  AnsiString owner, resource;
  (void)info->FindDirectAddressOwner(owner, text);
  (void)info->IsResourceGlobal(text, resource);
  FUZZ_CHECK(TotalEntries(info) == entries);
}

void CheckAddress(const std::string& text) {
  const DirectAddressInfo a = TGetVarsInfo::ParseDirectAddressInfo(text);
  const int marks = int(a.is_memory) + int(a.is_input) + int(a.is_output);
  if (a.error != 0) {
    FUZZ_CHECK(a.error == 35200 || a.error == 35201 || a.error == 35202 || a.error == 35207);
    FUZZ_CHECK(marks == 0 && a.text.empty());
    return;
  }
  FUZZ_CHECK(marks == 1 && a.area >= 0 && a.area <= 2 && a.text == text);
  FUZZ_CHECK((a.area == 0) == a.is_memory && (a.area == 1) == a.is_input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  TGetVarsInfo* info = Catalogue();
  const int entries = TotalEntries(info);
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  for (int lines = 0; start <= input.size() && lines < 32; ++lines) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    start = end + 1;
    CheckPath(info, line, entries);
    CheckAddress(line);
  }
  return 0;
}
