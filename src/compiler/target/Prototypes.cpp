// The head of a POU's C function, shared by the header's declarations, the
// ST body's function and a C body's own head line.
#include "compiler/codegen/CNames.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/target/CompBlockList.h"
#include "model/PouElementInfo.h"
#include "project/Function.h"
#include "project/POUElement.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

namespace {

constexpr int kStructureCode = 50;

}  // namespace

AnsiString TCompBlock::BuildCPrototype(TCustomXItem* variables, const AnsiString& cName) {
  if (!FPou) return AnsiString();
  const AnsiString ns = StCodeGenerator::GetLibraryNamespace(FPou);
  // The function name is the one the bodies call (upper case); cName, which
  // callers pass as the POU's C name, must agree with it.
  const AnsiString functionName = AsciiUpper(cName);
  if (FPou->TypeId != kFunctionType)
    return "void " + functionName + "(__IEC_" + PouTypeCName(FPou->Name, ns) + "_t* __data)";

  auto* function = dynamic_cast<TCustomFunction*>(FPou);
  AnsiString returnType = "void", params, separator;
  bool written = false;
  if (function && function->RetVal != 0) {
    returnType = TIECDataDef::TypeName(function->RetVal);
    if (returnType.empty()) {
      returnType = "void";
      params = "void* __result";
      separator = ", ";
      written = true;
    }
  }
  const AnsiString head = returnType + " " + functionName + "(";
  TVarRecordList inputs;
  if (auto* list = dynamic_cast<TCustomVariables*>(variables); list && list->Vars)
    list->Vars->GetVars(0, 0xFF, 0x05, inputs);
  const bool extensible = FPou->Extensible != 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const TVarRecord* var = inputs[i];
    if (!var) continue;
    if (i + 1 == inputs.size() && extensible) {
      params += separator + " int num, ...";
      written = true;
      continue;
    }
    const int base = TVarRecord::GetBaseTypeCode(var);
    bool pointer = var->IsInOut() || var->IsArray() || base == 16 || base == 21;
    AnsiString type = TIECDataDef::TypeName(base);
    if (base == kStructureCode) {
      type = DataTypeToken(UserTypeCName(var->GetUserTypeName()));
      pointer = true;
    } else if (base > 256) {
      type = TIECDataDef::GenericTypeName(var->GetTypeCode());
      pointer = true;
    }
    // Parameters are named as the body reads them.
    params += separator + "__IEC_" + type + "_t" + (pointer ? "*" : "") + " " + MemberCName(var->GetName());
    separator = ", ";
    written = true;
  }
  if (!written) params = "void";
  return head + params + ")";
}
