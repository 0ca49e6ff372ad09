// The data side of a build's C: declaration lines, instance structures and
// constant defines. Every name comes from CNames so that the declarations and
// the POU bodies spell each thing the same way.
#include "compiler/codegen/CNames.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/CLiterals.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/ExportedVarsMan.h"
#include "core/AppSupport.h"
#include "model/PouElementInfo.h"
#include "project/POUElement.h"
#include "sys/StringList.h"
#include "vars/DataTypes.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <cstdio>

namespace {

constexpr int kStringCode = 16;
constexpr int kMsgInvalidString = 35217;
constexpr int kAnyCode = 447;
constexpr int kInvalidStringSize = 35215;
constexpr int kOneDimensionOnly = 35220;
constexpr int kStringOverflow = 35222;
constexpr int kReportedFailures = 35135;
constexpr int kArrayInitUnavailable = 35225;
constexpr std::uint8_t kScopeInput = 0x01, kScopeOutput = 0x02, kScopeInOut = 0x04, kScopeLocal = 0x10;

// The direct address inside a C comment: nothing in it may end the comment
// or leave the line.
AnsiString AddressComment(const AnsiString& address) {
  AnsiString safe;
  char previous = 0;
  for (char c : address) {
    const auto u = static_cast<unsigned char>(c);
    safe += (u < 0x20 || u > 0x7E || (c == '/' && previous == '*')) ? '?' : c;
    previous = c;
  }
  return " /* " + safe + " */";
}

// Element count of a one-range dimension; 35220 for none or several ranges.
int VectorCount(const AnsiString& dimension, int& count) {
  TStringList ranges;
  int error = TIECDataDef::SplitDimension(dimension, &ranges);
  if (error != 0) return error;
  if (ranges.Count() != 1) return kOneDimensionOnly;
  count = TIECDataDef::RangeLength(ranges.Strings(0));
  return 0;
}

}  // namespace

AnsiString TCompBlock::VarTypeToken(const TVarRecord& var) {
  if (!var.HasUserType()) return TIECDataDef::TypeName(var.GetTypeCode());
  const AnsiString cName = UserTypeCName(var.GetUserTypeName());
  if (TCompBlockList* list = TCompBlockList::Current())
    if (TCompBlock* block = list->FindBlock(cName))
      return PouTypeCName(block->FPou->Name, StCodeGenerator::GetLibraryNamespace(block->FPou));
  return DataTypeToken(cName);
}

AnsiString TCompBlock::GetVarDeclaration(const TVarRecord& var, int& error) {
  error = 0;
  if (IsDefinedConstant(var) || var.IsExternal()) return AnsiString();
  const AnsiString name = MemberCName(var.GetName());
  if (var.GetTypeCode() == kStringCode) {
    int length = 0;
    error = TIECDataDef::ParseStringLength(var.GetDimension(), length);
    if (var.IsInOut()) return "  int8_t* " + name + "; // string[" + std::to_string(length) + "]";
    if (var.IsArray()) {
      // An array of strings has no declaration form; say so rather than
      // leave a member out without a word.
      if (error == 0) error = kArrayInitUnavailable;
      return AnsiString();
    }
    return "  __DECLARE_STRING(" + name + ", " + std::to_string(length) + ");";
  }
  const AnsiString type = VarTypeToken(var);
  const AnsiString comment = var.HasAddress() ? AddressComment(var.GetAddress()) : AnsiString();
  if (!var.IsArray()) return "  __DECLARE_VAR(" + type + ", " + name + ")" + comment;
  int count = 0;
  error = VectorCount(var.GetDimension(), count);
  if (error != 0) return AnsiString();
  return "  __DECLARE_VECTOR(" + type + ", " + name + ", " + std::to_string(count) + ");" + comment;
}

AnsiString TCompBlock::WriteVarMembers(const TVarRecordList& vars, int scopeMask, int& error) {
  error = 0;
  AnsiString text;
  for (const TVarRecord* var : vars) {
    if (!var || (var->GetScopeFlags() & scopeMask) == 0) continue;
    if (var->IsExternal() || var->IsTemp() || IsDefinedConstant(*var)) continue;
    int lineError = 0;
    text += GetVarDeclaration(*var, lineError);
    text += '\n';
    if (lineError != 0 && error == 0) error = lineError;
  }
  return text;
}

AnsiString TCompBlock::WriteVarMembers(int scopeMask, int& error) {
  error = 0;
  auto* list = dynamic_cast<TCustomVariables*>(FVariables);
  if (!list || !list->Vars) return AnsiString();
  TVarRecordList vars;
  list->Vars->GetVars(0, 0xFF, static_cast<std::uint16_t>(scopeMask), vars);
  // Temporaries are never members: the ST body declares them itself through
  // the VAR_TEMP writers, so asking for them here gives nothing.
  return WriteVarMembers(vars, scopeMask, error);
}

AnsiString TCompBlock::WriteDataStructure(int& error) {
  AnsiString text;
  WriteDataStructure(text, error);
  return text;
}

void TCompBlock::WriteDataStructure(AnsiString& text, int& error) {
  error = 0;
  if (!FPou) return;
  const TDeclaringScope scope(FPou);
  const AnsiString ns = StCodeGenerator::GetLibraryNamespace(FPou);
  auto* list = dynamic_cast<TCustomVariables*>(FVariables);
  static const TVarRecordList none;
  const TVarRecordList& vars = list && list->Vars ? list->Vars->Records : none;

  const std::size_t start = text.size();
  for (std::size_t i = 0; i < vars.size(); ++i) {
    PrefetchAhead(vars, i);
    const TVarRecord* var = vars[i];
    if (!var || var->IsExternal() || !var->IsConstant()) continue;
    text += WriteConstantDefine(*var, FPou->Name, ns, error);
    if (error != 0) {
      ReportDeclarationFailure(list->Vars->OwnerId, *var, error);
      error = kReportedFailures;
      return;
    }
  }
  if (text.size() > start) text += "\n";
  if (FPou->TypeId != kFunctionBlockType && FPou->TypeId != kProgramType) return;

  text += "typedef struct {\n";
  for (const TVarRecord* var : vars) {
    if (!var || IsDefinedConstant(*var) || var->IsExternal()) continue;
    if ((var->GetScopeFlags() & (kScopeLocal | kScopeInput | kScopeOutput | kScopeInOut)) == 0) continue;
    const AnsiString name = MemberCName(AnsiString(var->NameView()));
    const AnsiString type = VarTypeToken(*var);
    // Each line goes straight into the text: a line of its own made a string
    // of each + for every declaration of the build.
    if (var->IsInOut()) {
      if (var->GetTypeCode() == kAnyCode)
        text.append("  __DECLARE_ANY_VAR(").append(name).append(")\n");
      else if (var->IsArray() && var->GetTypeCode() != kStringCode) {
        int count = 0;
        error = VectorCount(var->GetDimension(), count);
        if (error != 0) break;
        text.append("  __DECLARE_INOUT_ARRAY(")
            .append(type)
            .append(", ")
            .append(name)
            .append(", ")
            .append(std::to_string(count))
            .append(")\n");
      } else if (var->IsArray() || var->GetTypeCode() == kStringCode)
        text.append("  __DECLARE_INOUT_VECTOR(").append(type).append(", ").append(name).append(")\n");
      else if (TextBaseOf(*var) == kStringCode)
        // Lent a whole STRING by every caller, as an in-out STRING is.
        text.append("  __DECLARE_INOUT_VECTOR(STRING, ").append(name).append(")\n");
      else
        text.append("  __DECLARE_INOUT_VAR(").append(type).append(", ").append(name).append(")\n");
    } else if (var->GetTypeCode() == kStringCode) {
      int length = 0;
      error = TIECDataDef::ParseStringLength(var->GetDimension(), length);
      if (error == 0 && var->IsArray()) error = kArrayInitUnavailable;
      if (error != 0) break;
      text.append("  __DECLARE_STRING(").append(name).append(", ").append(std::to_string(length)).append(");\n");
    } else if (var->IsArray()) {
      int count = 0;
      error = VectorCount(var->GetDimension(), count);
      if (error != 0) break;
      text.append("  __DECLARE_VECTOR(")
          .append(type)
          .append(", ")
          .append(name)
          .append(", ")
          .append(std::to_string(count))
          .append(");\n");
    } else {
      text.append("  __DECLARE_VAR(").append(type).append(", ").append(name).append(")\n");
    }
  }
  text.append("} __IEC_").append(PouTypeCName(FPou->Name, ns)).append("_t;\n\n");
}

AnsiString WriteConstantDefine(const TVarRecord& var, const AnsiString& owner, const AnsiString& libNamespace,
                               int& error) {
  if (var.IsExternal()) return AnsiString();
  // A constant of a user type or an array is a variable of its own.
  error = 0;
  if (!IsDefinedConstant(var)) return AnsiString();
  const AnsiString name = ConstantCName(owner, libNamespace, MemberCName(var.GetName()));
  const int code = var.GetTypeCode();
  const AnsiString initial = var.GetInitialValue();
  char head[64];
  std::snprintf(head, sizeof head, "%-40s ", name.c_str());
  // A long name is written whole; the padding only applies below 40.
  const AnsiString padded = name.size() >= 40 ? name + " " : AnsiString(head);
  // A STRING constant without a value has none to be.
  if (code == kStringCode && initial.empty()) {
    error = kMsgInvalidString;
    return AnsiString();
  }
  if (code == kStringCode) {
    // A constant holds no more of its text than a variable of its length,
    // whose start value the same text would overflow.
    int length = 0;
    error = TIECDataDef::ParseStringLength(var.GetDimension(), length);
    if (error == 0 && TIECDataDef::StringLiteralToC(initial, error).size() > static_cast<std::size_t>(length) &&
        error == 0)
      error = kStringOverflow;
    if (error != 0) return AnsiString();
  }
  const AnsiString value = CLiteralOf(code, initial, initial.empty(), error);
  if (error != 0) return AnsiString();
  if (code >= 1 && code <= 21 && !TIECDataDef::TypeNameView(code).empty()) return "#define " + padded + value + "\n";
  error = -1;
  return AnsiString();
}

AnsiString WriteConstantDefines(const TVarRecordList& vars, int scopeMask, const AnsiString& owner,
                                const AnsiString& libNamespace, int& error) {
  error = 0;
  AnsiString text;
  for (const TVarRecord* var : vars) {
    if (!var || (var->GetScopeFlags() & scopeMask) == 0 || var->IsExternal() || !var->IsConstant()) continue;
    const AnsiString line = WriteConstantDefine(*var, owner, libNamespace, error);
    if (error != 0) return text;
    text += line;
  }
  return text;
}

namespace {

// The globals that are members of the resource's structure, as
// WriteVarMembers takes them (the layout's fillers too, which their units
// start as the others).
std::vector<const TVarRecord*> GlobalMembers(const TVarRecordList& vars) {
  std::vector<const TVarRecord*> members;
  for (const TVarRecord* var : vars)
    if (var && (var->GetScopeFlags() & 0x40) != 0 && !var->IsExternal() && !var->IsTemp() && !IsDefinedConstant(*var))
      members.push_back(var);
  return members;
}

// The declaration of the object a global is reached by, of its member's type.
AnsiString GlobalObjectDeclaration(const TVarRecord& var, const AnsiString& globalsCName, int& error) {
  error = 0;
  const AnsiString object = GlobalCName(globalsCName, MemberCName(var.GetName()));
  if (var.GetTypeCode() == kStringCode) {
    int length = 0;
    error = TIECDataDef::ParseStringLength(var.GetDimension(), length);
    return "extern char " + object + "[(" + std::to_string(length) + ") + 1];";
  }
  const AnsiString type = "__IEC_" + TCompBlock::VarTypeToken(var) + "_t ";
  if (!var.IsArray()) return "extern " + type + object + ";";
  int count = 0;
  error = VectorCount(var.GetDimension(), count);
  return "extern " + type + object + "[" + std::to_string(count) + "];";
}

// `text` without its block comments.
AnsiString WithoutComments(const AnsiString& text) {
  AnsiString out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t open = text.find("/*", at);
    if (open == AnsiString::npos) {
      out.append(text, at, AnsiString::npos);
      break;
    }
    std::size_t from = open;
    while (from > at && text[from - 1] == ' ') --from;
    out.append(text, at, from - at);
    const std::size_t close = text.find("*/", open + 2);
    at = close == AnsiString::npos ? text.size() : close + 2;
  }
  return out;
}

TVarsMan* CurrentGlobals(TCustomXItem*& resource) {
  TAppSupport* support = GetAppSupport();
  resource = support ? support->GetCurrentResource() : nullptr;
  auto* globals = dynamic_cast<TCustomVariables*>(support ? support->GetCurrentGlobalVariables() : nullptr);
  return resource && globals ? globals->Vars : nullptr;
}

}  // namespace

int WriteGlobalPlaces(TCompBlockList& list) {
  TCustomXItem* resource = nullptr;
  TVarsMan* globals = CurrentGlobals(resource);
  if (!globals) return 35020;
  TVarRecordList vars;
  globals->GetVars(0, 0xFF, 0x57, vars);
  const std::vector<const TVarRecord*> members = GlobalMembers(vars);
  if (members.empty()) return 0;
  const AnsiString res = AsciiUpper(resource->Name);
  const AnsiString data = GlobalsCName(res);
  // Never called: its statements only hand the assembler the offsets, which
  // only a function's assembly can take from the compiler.
  const AnsiString function = res + "__places";
  list.WriteText("\nvoid " + function + "(void);\nvoid " + function + "(void)\n{");
  for (const TVarRecord* var : members) {
    const AnsiString member = MemberCName(var->GetName());
    const AnsiString object = GlobalCName(data, member);
    list.WriteText("  __asm__(\".globl " + object + "\\n\\t.set " + object + ", " + data +
                   " + %c0\" : : \"i\"(__builtin_offsetof(__IEC_" + res + "_t, " + member + ")));");
  }
  list.WriteText("}");
  return 0;
}

int WriteGlobalVarsBase(const std::function<void(const AnsiString&, const AnsiString&)>& declared) {
  TAppSupport* support = GetAppSupport();
  TCustomXItem* resource = support ? support->GetCurrentResource() : nullptr;
  auto* globals = dynamic_cast<TCustomVariables*>(support ? support->GetCurrentGlobalVariables() : nullptr);
  if (!resource || !globals || !globals->Vars) return 35020;
  struct Release {
    ~Release() { TExportedVarsMan::FreeInstance(); }
  } release;
  if (const int r = TExportedVarsMan::Instance()->LayoutAddressSpaces(*globals->Vars)) return r;
  TVarRecordList vars;
  globals->Vars->GetVars(0, 0xFF, 0x57, vars);
  TCompBlockList* out = TCompBlockList::Instance();
  const auto write = [&](const AnsiString& text) {
    out->WriteText(text);
    if (declared) declared(text + "\n", AnsiString());
  };
  out->WriteText("\n// __ Global vars base definition");
  // Each constant apart: a unit that names one is given that one alone. A
  // failing one writes none of them.
  std::vector<AnsiString> defines;
  for (const TVarRecord* var : vars) {
    if (!var || (var->GetScopeFlags() & 0x40) == 0 || var->IsExternal() || !var->IsConstant()) continue;
    int error = 0;
    AnsiString define = WriteConstantDefine(*var, resource->Name, "", error);
    if (error != 0) {
      ReportDeclarationFailure(globals->Vars->OwnerId, *var, error);
      return kReportedFailures;
    }
    if (define.empty()) continue;
    if (define.back() == '\n') define.pop_back();
    defines.push_back(std::move(define));
  }
  for (const AnsiString& define : defines) write(define);
  // The entry code and the resource's data object spell the type with the
  // upper-case name; the structure must match them.
  int error = 0;
  const AnsiString res = AsciiUpper(resource->Name);
  const AnsiString members = TCompBlock::WriteVarMembers(vars, 0x40, error);
  if (error != 0) return error;
  const AnsiString data = GlobalsCName(res);
  const std::vector<const TVarRecord*> objects = GlobalMembers(vars);
  for (const TVarRecord* var : objects) {
    const AnsiString object = GlobalObjectDeclaration(*var, data, error);
    if (error != 0) return error;
    write(object);
  }
  const AnsiString structure = "\ntypedef struct __" + res + "Struct {\n" + members + "\n} __IEC_" + res +
                               "_t;\n\nextern __IEC_" + res + "_t  " + data + ";\n";
  AnsiString byMember;
  for (const TVarRecord* var : objects) {
    const AnsiString member = MemberCName(var->GetName());
    byMember += "#define " + GlobalCName(data, member) + " (" + data + "." + member + ")\n";
  }
  out->WriteText(structure + byMember);
  if (declared) declared(WithoutComments(structure) + byMember + "\n", WithoutComments(structure));
  return 0;
}
