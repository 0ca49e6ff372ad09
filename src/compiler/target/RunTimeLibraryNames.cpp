#include "compiler/target/RunTimeLibraryNames.h"

#include "compiler/codegen/CNames.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "model/ErrorMsgsMan.h"
#include "project/POUElement.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int kLibraryNameClash = 38481;

// Sorted, each once (orv-libnames).
constexpr std::string_view kNames[] = {
#include "RunTimeLibraryNames.inc"
};

void ReportClash(const TCustomXItem* item, const AnsiString& name, const AnsiString& cName, int& reported) {
  const AnsiString text = MessageTextWith(kLibraryNameClash, {name, cName});
  TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(item ? item->Id : 0), kLibraryNameClash, name, "",
                                        text, 0);
  ++reported;
}

void CheckList(TCustomXItem* listItem, int& reported) {
  auto* list = dynamic_cast<TCustomVariables*>(listItem);
  if (!list || !list->Vars) return;
  for (const TVarRecord* var : list->Vars->Records) {
    if (!var) continue;
    const AnsiString name = var->GetName();
    const AnsiString cName = MemberCName(name);
    if (IsRunTimeLibraryName(cName)) ReportClash(listItem, name, cName, reported);
  }
}

}  // namespace

bool IsRunTimeLibraryName(std::string_view cName) {
  return std::binary_search(std::begin(kNames), std::end(kNames), cName);
}

int ReportRunTimeLibraryNameClashes(const std::vector<TCustomXItem*>& pous, const std::vector<TCustomXItem*>& types) {
  int reported = 0;
  for (TCustomXItem* item : pous) {
    auto* pou = dynamic_cast<TPOUElement*>(item);
    if (!pou) continue;
    const AnsiString cName = PouCName(pou->Name, StCodeGenerator::GetLibraryNamespace(pou));
    if (IsRunTimeLibraryName(cName)) ReportClash(pou, pou->Name, cName, reported);
    CheckList(pou->GetVariables(), reported);
  }
  if (TAppSupport* support = GetAppSupport()) CheckList(support->GetCurrentGlobalVariables(), reported);
  for (TCustomXItem* item : types) {
    auto* type = dynamic_cast<TDataType*>(item);
    if (!type || type->Def.dt_derivation != 4) continue;
    for (const TDataTypeMember& m : type->Def.Members) {
      const AnsiString cName = MemberCName(m.Name);
      if (IsRunTimeLibraryName(cName)) ReportClash(type, m.Name, cName, reported);
    }
  }
  return reported;
}
