// The head of a POU's C function, shared by the header's declarations, the
// ST body's function and a C body's own head line.
#include "compiler/codegen/CNames.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/CompDataTypes.h"
#include "model/PouElementInfo.h"
#include "project/Function.h"
#include "project/POUElement.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

namespace {

constexpr int kStructureCode = 50;
constexpr int kStringCode = 16, kWStringCode = 21;

// The derivation of a user data type of the build (0 direct, 1 subrange, 2
// enumerated, 3 array, 4 structure), -1 for a name the build does not hold.
int UserTypeDerivation(const AnsiString& name) {
  if (TCompDataTypes* type = TCompDataTypes::FindByName(name); type && type->FDataType)
    return type->FDataType->Def.dt_derivation;
  TIECUserTypeInfo info;
  return TIECDataDef::UserTypeInfo(name, info) ? info.Derivation : -1;
}

// A value of the type goes by its address: an array or a structure (or a
// type the build does not know, whatever it is).
bool PassedWhole(const AnsiString& typeName) {
  const int derivation = UserTypeDerivation(typeName);
  return derivation < 0 || derivation == 3 || derivation == 4;
}

// A FUNCTION's parameter of `var` named `name`, as its head declares it.
AnsiString ParameterDeclarator(const TVarRecord& var, const AnsiString& name, const TCustomXItem* pou) {
  if (const int text = TCompBlock::TextBaseOf(var)) return "__IEC_" + TIECDataDef::TypeName(text) + "_t* " + name;
  int base = TVarRecord::GetBaseTypeCode(&var, pou);
  const bool userType = var.HasUserType() && base <= 256;
  // An array, a structure or a named array type is passed by the address
  // of the whole value, so that both sides of a call agree on its extent.
  if (userType) base = kStructureCode;
  bool pointer = var.IsInOut() || var.IsArray() || base == 16 || base == 21;
  AnsiString type = TIECDataDef::TypeName(base);
  if (base == kStructureCode) {
    // Spelt as the instance's and the data type's own declarations spell it.
    type = TCompBlock::VarTypeToken(var);
    // An enumerated or direct value is small and passed as itself.
    pointer = var.IsInOut() || var.IsArray() || PassedWhole(DeclaredTypeName(var.GetUserTypeName()));
  } else if (base > 256) {
    type = TIECDataDef::GenericTypeName(var.GetTypeCode());
    pointer = true;
  }
  const bool wholeArray = var.IsArray() && base != kStringCode && base != kWStringCode && base <= 256;
  if (wholeArray)
    return "__IEC_" + type + "_t (*" + name + ")" + TIECDataDef::DimensionToCArraySuffix(var.GetDimension());
  return "__IEC_" + type + "_t" + (pointer ? "*" : "") + " " + name;
}

// The setter of a FUNCTION input's subrange type, empty for any other input:
// the function keeps what its caller passes within the type's bounds, as a
// store into the input would.
AnsiString SubrangeSetter(const TVarRecord& var) {
  if (!var.HasUserType() || var.IsArray() || var.IsInOut()) return AnsiString();
  const TDataType* subrange = SubrangeOf(FindDataType(DeclaredTypeName(var.GetUserTypeName())));
  return subrange ? "__SET_" + DataTypeToken(subrange->GetCName()) + "_ENUM" : AnsiString();
}

}  // namespace

int TCompBlock::TextBaseOf(const TVarRecord& var) {
  if (!var.HasUserType() || var.IsArray()) return 0;
  const std::int32_t base = ElementaryBaseOf(FindDataType(DeclaredTypeName(var.GetUserTypeName())));
  return base == kStringCode || base == kWStringCode ? base : 0;
}

bool TCompBlock::CopiedFunctionInput(const TVarRecord& var) {
  if (!var.IsInput() || var.IsInOut()) return false;
  if (var.IsArray()) return var.GetTypeCode() != kStringCode && var.GetTypeCode() != kWStringCode;
  if (var.GetTypeCode() == kStringCode || var.GetTypeCode() == kWStringCode || TextBaseOf(var)) return true;
  return var.HasUserType() && PassedWhole(DeclaredTypeName(var.GetUserTypeName()));
}

AnsiString TCompBlock::CBodyParameterName(const AnsiString& declared) {
  // C's keywords (C99's, C11's, C23's and GNU's), which a name may be in
  // IEC: the target's compiler may read the C in any later standard.
  static const char* const kKeywords[] = {
      "asm",      "auto",     "break",    "case",     "char",   "const",    "continue", "default",
      "do",       "double",   "else",     "enum",     "extern", "float",    "for",      "goto",
      "if",       "inline",   "int",      "long",     "register", "restrict", "return", "short",
      "signed",   "sizeof",   "static",   "struct",   "switch", "typedef",  "typeof",   "union",
      "unsigned", "void",     "volatile", "while",    "_Bool",  "_Complex", "_Imaginary",
      "_Alignas", "_Alignof", "_Atomic", "_Generic", "_Noreturn", "_Static_assert", "_Thread_local",
      "alignas", "alignof", "bool", "constexpr", "false", "nullptr", "static_assert", "thread_local", "true",
      "typeof_unqual", "_BitInt", "_Decimal32", "_Decimal64", "_Decimal128",
      "_Float16", "_Float32", "_Float64", "_Float128", "_Float32x", "_Float64x", "_Float128x", "_Accum", "_Fract",
      "_Sat",
      // The count of an extensible function's variadic tail.
      "num"};
  const AnsiString upper = MemberCName(declared);
  if (declared == upper) return upper;
  for (const char* keyword : kKeywords)
    if (declared == keyword) return upper;
  // An underscore and a capital begin the names C keeps for its own
  // operators and later keywords (_Pragma, which the head would apply to
  // what follows it): the parameter is the upper-case name instead.
  if (declared.size() > 1 && declared[0] == '_' && declared[1] >= 'A' && declared[1] <= 'Z') return upper;
  // A name the run-time library gives C at file scope (rtf_Retain, int8_t,
  // pow) is the parameter's own inside the function, which it hides there:
  // a body that read it in upper case would read the library's where it
  // wrote the declared name, and its enumerators compile silently.
  return declared;
}

AnsiString TCompBlock::BuildCPrototype(TCustomXItem* variables, const AnsiString& cName, THeadNames names) {
  if (!FPou) return AnsiString();
  const AnsiString ns = StCodeGenerator::GetLibraryNamespace(FPou);
  // The function name is the one the bodies call (upper case); cName, which
  // callers pass as the POU's C name, must agree with it.
  const AnsiString functionName = AsciiUpper(cName);
  if (FPou->TypeId != kFunctionType) {
    // One text at its size: the header and every unit ask each block's.
    const AnsiString type = PouTypeCName(FPou->Name, ns);
    AnsiString out;
    out.reserve(functionName.size() + type.size() + 24);
    out.append("void ").append(functionName).append("(__IEC_").append(type).append("_t* __data)");
    return out;
  }

  auto* function = dynamic_cast<TCustomFunction*>(FPou);
  AnsiString returnType = "void", params, separator;
  bool written = false;
  if (function && function->RetVal != 0) {
    returnType = TIECDataDef::TypeName(function->RetVal);
    if (function->RetVal == kStringCode || function->RetVal == kWStringCode) {
      // C returns no arrays: the caller lends the result's place and is
      // answered its address.
      returnType = "__IEC_" + returnType + "_t*";
      params = "__IEC_" + TIECDataDef::TypeName(function->RetVal) + "_t* __result";
      separator = ", ";
      written = true;
    } else if (returnType.empty()) {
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
      params.append(separator).append(" int num, ...");
      written = true;
      continue;
    }
    // Parameters are named as the body reads them; the definition of an ST
    // body names those it copies apart, as the body reads its own copy.
    const AnsiString name = names == kHeadCBody   ? CBodyParameterName(var->GetName())
                            : names == kHeadStBody && CopiedFunctionInput(*var) ? "__arg_" + MemberCName(var->GetName())
                                                                                : MemberCName(var->GetName());
    params.append(separator).append(ParameterDeclarator(*var, name, FPou));
    separator = ", ";
    written = true;
  }
  if (!written) params = "void";
  AnsiString out;
  out.reserve(head.size() + params.size() + 1);
  out.append(head).append(params).append(1, ')');
  return out;
}

AnsiString TCompBlock::WriteParameterAliases() {
  const TDeclaringScope scope(FPou);
  AnsiString text;
  if (!FPou || FPou->TypeId != kFunctionType) return text;
  TVarRecordList inputs;
  if (auto* list = dynamic_cast<TCustomVariables*>(FVariables); list && list->Vars)
    list->Vars->GetVars(0, 0xFF, 0x05, inputs);
  if (FPou->Extensible != 0 && !inputs.empty()) inputs.pop_back();
  for (const TVarRecord* var : inputs) {
    if (!var) continue;
    const AnsiString name = CBodyParameterName(var->GetName());
    if (const AnsiString setter = SubrangeSetter(*var); !setter.empty())
      text += "  " + setter + "(&" + name + ", " + name + ");\n";
  }
  for (const TVarRecord* var : inputs) {
    if (!var) continue;
    const AnsiString name = CBodyParameterName(var->GetName());
    const AnsiString upper = MemberCName(var->GetName());
    if (name != upper) text += "  " + ParameterDeclarator(*var, upper, FPou) + " __attribute__((unused)) = " + name + ";\n";
  }
  return text;
}

AnsiString TCompBlock::WriteInputCopies(int& error) {
  const TDeclaringScope scope(FPou);
  error = 0;
  AnsiString text;
  if (!FPou || FPou->TypeId != kFunctionType) return text;
  auto* list = dynamic_cast<TCustomVariables*>(FVariables);
  if (!list || !list->Vars) return text;
  TVarRecordList inputs;
  list->Vars->GetVars(0, 0xFF, 0x01, inputs);
  // An extensible function's last input is its variadic tail, no parameter.
  if (FPou->Extensible != 0 && !inputs.empty()) inputs.pop_back();
  for (const TVarRecord* var : inputs) {
    if (!var || CopiedFunctionInput(*var)) continue;
    if (const AnsiString setter = SubrangeSetter(*var); !setter.empty())
      text += "\t" + setter + "(&" + MemberCName(var->GetName()) + ", " + MemberCName(var->GetName()) + ");\n";
  }
  for (const TVarRecord* var : inputs) {
    if (!var || !CopiedFunctionInput(*var)) continue;
    const AnsiString name = MemberCName(var->GetName());
    int lineError = 0;
    const AnsiString declaration = GetVarDeclaration(*var, lineError);
    if (lineError != 0) {
      error = lineError;
      return AnsiString();
    }
    text += declaration + (declaration.ends_with(";") ? "" : ";") + "\n";
    // A string is read up to its end, which may come before the place's.
    const int textBase = TextBaseOf(*var);
    if (var->GetTypeCode() == kStringCode || textBase == kStringCode)
      text += "\t__SAFE_COPY_STRING(&(" + name + "), __arg_" + name + ");\n";
    else if ((var->GetTypeCode() == kWStringCode && !var->IsArray()) || textBase == kWStringCode)
      text += "\t__SAFE_COPY_WSTRING(&(" + name + "), __arg_" + name + ");\n";
    else
      text += "\tmemcpy(&(" + name + "), __arg_" + name + ", sizeof(" + name + "));\n";
  }
  return text;
}
