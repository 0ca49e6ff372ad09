// The hardware items', the POUs' and the libraries' answers to the hooks of
// the lower model folders (model/ModelHooks.h). They are installed before main
// in every program that links the model: nothing calls into this file, so
// orv_model's link options name its symbol to keep it in each link.
#include "code_items/HardwareDevice.h"
#include "code_items/RenameUses.h"
#include "code_items/StNameReading.h"
#include "compiler/target/CNameClashes.h"
#include "compiler/target/SymbolCacheMan.h"
#include "model/ModelHooks.h"
#include "project/CustomPOULib.h"
#include "project/ExternalLibraries.h"
#include "project/Libraries.h"
#include "project/LibsCache.h"
#include "project/POUElement.h"

namespace {

TCustomXItem* CurrentHardwareDevice() { return THardwareDevice::GetCurrent(); }

int PouInstanceRecursion(TCustomXItem* item, AnsiString& text1, AnsiString& text2) {
  auto* pou = dynamic_cast<TPOUElement*>(item);
  if (!pou) return -1;
  return TPOUElement::CheckInstanceRecursion(pou, text1, text2) ? 1 : 0;
}

TCustomXItem* FindPou(const AnsiString& name) { return FindLibsCachePou(name); }

AnsiString LibraryNamespace(TCustomXItem* item) {
  auto* library = dynamic_cast<TCustomPOULib*>(item);
  return library ? library->Attributes().lib_namespace : AnsiString();
}

void RefreshSymbolCaches() { SymbolCacheMan::Instance()->RebuildForReading(); }

TModelHooks Answers() {
  TModelHooks hooks;
  hooks.CurrentHardwareDevice = &CurrentHardwareDevice;
  hooks.PouInstanceRecursion = &PouInstanceRecursion;
  hooks.FindPou = &FindPou;
  hooks.LibraryNamespace = &LibraryNamespace;
  hooks.CollectProjectLibraryDataTypes = &TLibraries::CollectProjectDataTypes;
  hooks.CollectRepositoryDataTypes = &TExternalLibraries::CollectRepositoryDataTypes;
  hooks.ImportLibraryDataType = &::ImportLibraryDataType;
  hooks.ExportDataTypeToLibrary = &::ExportDataTypeToLibrary;
  hooks.DiscardLibrariesCache = &TLibsCache::DiscardCurrent;
  hooks.RenameRefusal = &RefuseItemRename;
  hooks.FollowRename = &FollowItemRename;
  return hooks;
}

}  // namespace

extern "C" const bool orv_model_hooks_installed = (SetModelHooks(Answers()), SetBuildNameCheck(&BuildRefusesName),
                                                  SetSymbolCacheRefresh(&RefreshSymbolCaches), true);
