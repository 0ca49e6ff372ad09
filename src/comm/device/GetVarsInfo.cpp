#include "comm/device/GetVarsInfo.h"

#include "code_items/IECResource.h"
#include "compiler/target/SymbolCacheMan.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "project/LibsCache.h"
#include "sys/SysUtils.h"

#include <cstdio>

namespace {

constexpr int kProgramItem = 11510;
constexpr int kDebugInfoUpdated = 38583;

TGetVarsInfo* g_instance = nullptr;
TCatalogueChangedHook g_changed = nullptr;

}  // namespace

TGetVarsInfo::TGetVarsInfo() = default;

TGetVarsInfo::~TGetVarsInfo() {
  while (Items.Count() > 0) Items.DeleteItem(0);
}

TGetVarsInfo* GetVarsInfo() {
  if (!g_instance) g_instance = new TGetVarsInfo();
  return g_instance;
}

TGetVarsInfo* ExistingVarsInfo() { return g_instance; }

void FreeGetVarsInfo() {
  delete g_instance;
  g_instance = nullptr;
}

int TGetVarsInfo::Update(const AnsiString& codeFile) {
  if (codeFile.empty())
    ReloadSymbolCache();
  else
    SymbolCacheMan::Instance()->Load(codeFile);
  return Rebuild();
}

int TGetVarsInfo::Rebuild() {
  while (Items.Count() > 0) Items.DeleteItem(0);
  if (const SymbolsProgram& symbols = SymbolCacheMan::Instance()->AppProgram; symbols.Loaded) Program = symbols;
  expanding_.clear();
  following_.clear();
  // Programs are found through the libraries cache, which only a build fills.
  if (!TLibsCache::IsBuilt()) TLibsCache::Build();
  int result = 0;
  TAppSupport* app = GetAppSupport();
  TCustomXItem* res = app ? app->GetCurrentResource() : nullptr;
  auto resolveAndLayOut = [&](const AnsiString& name) {
    ItemStructVars* item = Items.AddItem(name);
    result = ResolveItemVariables(*item->specs, item->name, item->base_address, false);
    if (result == 0) result = AssignAddresses(item->base_address, *item->specs);
  };
  if (res) {
    resolveAndLayOut(res->Name);
    if (TCustomXItem* mapping = TIECResource::FindIOMapping()) {
      ItemStructVars* item = Items.AddItem(mapping->Name);
      result = ResolveItemVariables(*item->specs, item->name, item->base_address, true);
    }
  }
  TCustomXItem* programs = app && res ? app->GetCurrentPrograms() : nullptr;
  if (programs) {
    for (int i = 0; i < programs->GetChildCount(); ++i) {
      TCustomXItem* child = programs->GetChild(i);
      if (child && child->TypeId == kProgramItem) resolveAndLayOut(child->Name);
    }
  }
  return result;
}

int TGetVarsInfo::ResolveItemVariables(TVarsSpecInfoList& list, const AnsiString& name, std::uint32_t& baseAddress,
                                       bool io) {
  AnsiString container;
  VarSpec tmpl;
  int r = FindContainer(name, container, baseAddress);
  if ((r != 0 && container.empty()) || io) {
    if (io || IsIOVariable(name)) r = BuildIOEntries(list);
    return r;
  }
  const int lookupError = r;
  r = AddTypeEntries(list, name, nullptr, tmpl, AnsiString(), container);
  if (lookupError != 0) {
    for (int i = 0; i < list.Count(); ++i) list.Get(i)->error = lookupError;
    // Laid out from 0, so no address of another block is ever implied.
    baseAddress = 0;
  }
  return r;
}

void SetCatalogueChangedHook(TCatalogueChangedHook hook) { g_changed = hook; }

int UpdateDebugInfo(void (*echo)(const AnsiString& line), const AnsiString& codeFile, bool ofABuild) {
  TGetVarsInfo* info = GetVarsInfo();
  const int result = info->Update(codeFile);
  int count = 0;
  std::vector<AnsiString> missing;
  for (int i = 0; i < info->Items.Count(); ++i) {
    const ItemStructVars* item = info->Items.Get(i);
    count += item->specs->Count();
    if (item->specs->Count() > 0 && item->specs->Get(0)->error != 0 && !item->specs->Get(0)->is_io)
      missing.push_back(item->name + ": __" + AnsiUpperCase(item->name) + " - " +
                        GetMessageText(item->specs->Get(0)->error, -1));
  }
  SetMessageParam(0, IntToStr(count));
  const AnsiString summary = GetMessageText(kDebugInfoUpdated, -1);
  TAppSupport* app = GetAppSupport();
  // No success line for a catalogue that failed, or that no build made.
  if (result == 0 && ofABuild) missing.insert(missing.begin(), summary);
  for (const AnsiString& line : missing) {
    if (app) app->ReportText(line, false);
    if (echo) echo(line);
  }
  if (g_changed) g_changed();
  return result;
}
