#include "devices/BuildHooks.h"

#include "core/ContentDigest.h"

#include <algorithm>

#include "core/AppSupport.h"
#include "formats/SymbolFiles.h"
#include "items/CustomXItem.h"
#include "model/PouElementInfo.h"
#include "project/CustomPOULib.h"

#include <utility>

namespace {

constexpr int kMsgIoMapNotDefined = 35167;

TCollectAppPousAndTypesHook& CollectHook() {
  static TCollectAppPousAndTypesHook hook;
  return hook;
}

TIOVarInfosHook& IoVarInfosHook() {
  static TIOVarInfosHook hook;
  return hook;
}

TExtractMapSymbolsHook& MapSymbolsHook() {
  static TExtractMapSymbolsHook hook;
  return hook;
}

TBuildInputsStandHook& InputsStandHook() {
  static TBuildInputsStandHook hook;
  return hook;
}

void CollectPousAndTypesUnder(TCustomXItem* item, std::vector<TCustomXItem*>& pous,
                              std::vector<TCustomXItem*>& types) {
  for (int i = 0; i < item->GetChildCount(); ++i) {
    TCustomXItem* child = item->GetChild(i);
    if (!child) continue;
    if (child->IsOfType(kPouElementType))
      pous.push_back(child);
    else if (child->IsOfType(kDataTypeType))
      types.push_back(child);
    CollectPousAndTypesUnder(child, pous, types);
  }
}

// Without the build's own selection: everything the resource and the
// project's libraries hold. The project CRC sums are order-free, so only the
// set matters.
int DefaultCollectAppPousAndTypes(std::vector<TCustomXItem*>& pous, std::vector<TCustomXItem*>& types) {
  TAppSupport* support = GetAppSupport();
  if (!support) return 0;
  if (TCustomXItem* resource = support->GetCurrentResource()) CollectPousAndTypesUnder(resource, pous, types);
  if (TCustomXItem* root = support->GetProjectRoot())
    if (TCustomXItem* libraries = root->FindDescendantOfType(kLibrariesType))
      CollectPousAndTypesUnder(libraries, pous, types);
  return 0;
}

}  // namespace

void SetCollectAppPousAndTypesHook(TCollectAppPousAndTypesHook hook) { CollectHook() = std::move(hook); }

int CollectAppPousAndTypes(std::vector<TCustomXItem*>& pous, std::vector<TCustomXItem*>& types) {
  if (CollectHook()) return CollectHook()(pous, types);
  return DefaultCollectAppPousAndTypes(pous, types);
}

void SetIOVarInfosHook(TIOVarInfosHook hook) { IoVarInfosHook() = std::move(hook); }

int GetIOVarInfos(TIOVarInfos& infos) {
  if (IoVarInfosHook()) return IoVarInfosHook()(infos);
  return kMsgIoMapNotDefined;
}

void SetExtractMapSymbolsHook(TExtractMapSymbolsHook hook) { MapSymbolsHook() = std::move(hook); }

int ExtractMapSymbols(const AnsiString& mapFile, TStringList& functions, TStringList& objects) {
  if (MapSymbolsHook()) return MapSymbolsHook()(mapFile, functions, objects);
  return ExtractMapSymbols(mapFile, &functions, &objects);
}

namespace {
TBuildPartsNowHook& PartsNowHook() {
  static TBuildPartsNowHook hook;
  return hook;
}
TChangedOutsideInputHook& OutsideHook() {
  static TChangedOutsideInputHook hook;
  return hook;
}
}  // namespace

void SetBuildPartsNowHook(TBuildPartsNowHook hook) { PartsNowHook() = std::move(hook); }
AnsiString BuildPartsNow() { return PartsNowHook() ? PartsNowHook()() : AnsiString(); }
void SetChangedOutsideInputHook(TChangedOutsideInputHook hook) { OutsideHook() = std::move(hook); }
AnsiString ChangedOutsideInput(const AnsiString& outside) {
  return OutsideHook() && !outside.empty() ? OutsideHook()(outside) : AnsiString();
}

void AddBuildPart(AnsiString& lines, const char* kind, const AnsiString& name, const std::string& text) {
  // A name is the line's rest: one with a line break in it would end it.
  AnsiString shown = name;
  std::replace(shown.begin(), shown.end(), '\n', ' ');
  lines += AnsiString(kind) + "\t" + AnsiString(DigestHex(ContentDigest(text))) + "\t" + shown + "\n";
}

void SetBuildInputsStandHook(TBuildInputsStandHook hook) { InputsStandHook() = std::move(hook); }

bool BuildInputsStand(const AnsiString& inputs, const AnsiString& outside) {
  return InputsStandHook() && InputsStandHook()(inputs, outside);
}
