// Start values of variables: the initialiser of one variable and the init
// functions that apply them under the retain flag.
#include "compiler/codegen/CNames.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/CLiterals.h"
#include "compiler/iec/IECMessages.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/CompDataTypes.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "items/ItemCast.h"
#include "model/AppItemServices.h"
#include "model/PouElementInfo.h"
#include "project/POUElement.h"
#include "vars/DataType.h"
#include "vars/DataTypes.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace {

constexpr int kStringCode = 16;
constexpr int kWStringCode = 21;
constexpr std::size_t kWStringUnits = 255;
constexpr int kAnyCode = 447;
constexpr int kStructureCode = 50;
constexpr int kInvalidInitialValue = 35051;
constexpr int kReportedFailures = 35135;
constexpr int kStringOverflow = 35222;
constexpr int kNotAllowedHere = 35223;
constexpr int kArrayInitUnavailable = 35225;
constexpr int kNoValueForArrayOfBlocks = 38416;
constexpr int kBadInitialValue = 38421;
constexpr int kDerivationArray = 3, kDerivationStructure = 4;
// Deeper nesting than any hand-written list; keeps the reader off the stack's end.
constexpr int kMaxListDepth = 64;
// No controller's memory holds an initial list longer than this; a longer
// repetition is refused rather than spelled out.
constexpr std::size_t kMaxListValues = std::size_t(1) << 20;

AnsiString TrimBlanks(const AnsiString& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Flattens an initial list ("[1, 2]", "[[1, 2], [3, 4]]", "3(0)", "2(1, 2)")
// into its values in element order; false for an empty element, a malformed
// list or more values than `limit`.
bool ExpandList(const AnsiString& text, std::size_t limit, int depth, std::vector<AnsiString>& values) {
  if (depth > kMaxListDepth) return false;
  std::vector<AnsiString> parts;
  if (!SplitTopLevel(text, parts)) return false;
  for (const AnsiString& raw : parts) {
    const AnsiString part = TrimBlanks(raw);
    if (part.empty()) return false;
    if (part.front() == '[') {
      if (part.back() != ']' || !ExpandList(part.substr(1, part.size() - 2), limit, depth + 1, values)) return false;
      continue;
    }
    std::size_t digits = 0;
    while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') ++digits;
    std::size_t open = digits;
    while (open < part.size() && part[open] == ' ') ++open;
    if (digits > 0 && open < part.size() && part[open] == '(' && part.back() == ')') {
      if (digits > 10) return false;
      const unsigned long long times = std::stoull(part.substr(0, digits));
      std::vector<AnsiString> once;
      if (!ExpandList(part.substr(open + 1, part.size() - open - 2), limit, depth + 1, once)) return false;
      if (times > limit || (!once.empty() && times * once.size() > limit - values.size())) return false;
      for (unsigned long long t = 0; t < times; ++t) values.insert(values.end(), once.begin(), once.end());
      continue;
    }
    if (values.size() >= limit) return false;
    values.push_back(part);
  }
  return true;
}

// A literal in C; a value the converter gives no text for (no literal of the
// type at all) is refused rather than leave an empty argument in the C.
AnsiString CInitValue(int typeCode, const AnsiString& literal, int& error) {
  AnsiString value = CLiteralOf(typeCode, literal, false, error);
  if (error == 0 && TrimBlanks(value).empty()) error = kInvalidInitialValue;
  return error == 0 ? value : AnsiString();
}

AnsiString StripOuterBrackets(const AnsiString& text) {
  const AnsiString t = TrimBlanks(text);
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') return t.substr(1, t.size() - 2);
  return t;
}

// The initialiser of an instance of a POU of the build, or null.
TCompBlock* BuildBlockOf(const TVarRecord& var) {
  TCompBlockList* list = TCompBlockList::Current();
  return list ? list->FindBlock(UserTypeCName(var.GetUserTypeName())) : nullptr;
}

AnsiString StringInit(const TVarRecord& var, const AnsiString& access, int& error) {
  int length = 0;
  error = TIECDataDef::ParseStringLength(var.GetDimension(), length);
  if (error != 0) return AnsiString();
  if (!var.HasInitialValue()) return "  __INIT_DEF_VAR_STRING(" + access + ", " + std::to_string(length) + ")";
  const AnsiString bytes = TIECDataDef::StringLiteralToC(var.GetInitialValue(), error);
  if (error == 0 && bytes.size() > static_cast<std::size_t>(length)) error = kStringOverflow;
  if (error != 0) return AnsiString();
  // A STRING is a zero-terminated text; a literal with a $00 stops there,
  // as it would in any copy (the octal escapes keep the bytes after it).
  return "  __INIT_VAR_STRING(" + access + ", " + CStringLiteral(bytes) + ", " + std::to_string(bytes.size()) + ", " +
         std::to_string(length) + ")";
}

}  // namespace

bool InitialListValues(const AnsiString& text, int count, std::vector<AnsiString>& values) {
  const AnsiString initial = TrimBlanks(text);
  return !initial.empty() && initial.front() == '[' &&
         ExpandList(StripOuterBrackets(initial),
                    std::min<std::size_t>(static_cast<std::size_t>(count > 0 ? count : 0), kMaxListValues), 0, values) &&
         !values.empty();
}

namespace {

// The values of an array's bracketed initial list in element order, at most
// one per element; false, with 35051 in `error`, for anything else.
bool InitialList(const TVarRecord& var, int count, std::vector<AnsiString>& values, int& error) {
  if (!InitialListValues(var.GetInitialValue(), count, values)) {
    error = kInvalidInitialValue;
    return false;
  }
  return true;
}

AnsiString ElementaryArrayInit(const TVarRecord& var, const AnsiString& type, const AnsiString& access, int count,
                               int& error) {
  const AnsiString counted = std::to_string(count);
  if (!var.HasInitialValue()) return "  __INIT_VECTOR(" + type + ", " + access + ", " + counted + ")\n";
  // Each element in C syntax: IEC literals such as 16#FF or TRUE, and a
  // repetition 3(0), are no C.
  std::vector<AnsiString> values;
  if (!InitialList(var, count, values, error)) return AnsiString();
  AnsiString list;
  for (const AnsiString& v : values) {
    const AnsiString c = CInitValue(var.GetTypeCode(), v, error);
    if (error != 0) return AnsiString();
    list += (list.empty() ? "" : ", ") + c;
  }
  const AnsiString name = MemberCName(var.GetName());
  const std::size_t n = values.size();
  if (static_cast<std::size_t>(count) < n + 10)
    return "    static const " + type + " __" + name + "[" + counted + "] = { " + list + " };\n    memcpy(" + access +
           ", __" + name + ", sizeof(" + access + "));\n";
  return "  __INIT_VECTOR(" + type + ", " + access + ", " + counted + ")\n" + "    static const " + type + " __" +
         name + "[" + std::to_string(n) + "] = { " + list + " };\n    memcpy(" + access + ", __" + name +
         ", sizeof(__" + name + "));\n";
}

// The lines that copy the values a declaration lists, in element order, over
// the first elements of `access` (of the C type token `element`), each
// value in C by `inC`; empty, with 35051 in `error`, for a list or a value
// that is none.
// A text (`code` a STRING's or a WSTRING's) is copied element by element: its
// literal is no value of a C list.
template <class InC>
AnsiString ListedElements(const TVarRecord& var, int count, const AnsiString& element, int code,
                          const AnsiString& access, const InC& inC, int& error) {
  std::vector<AnsiString> values;
  if (!InitialList(var, count, values, error)) return AnsiString();
  AnsiString list, copies;
  for (std::size_t i = 0; i < values.size(); ++i) {
    AnsiString c;
    if (!inC(TrimBlanks(values[i]), c)) {
      error = kInvalidInitialValue;
      return AnsiString();
    }
    list += (list.empty() ? "" : ", ") + c;
    copies += AnsiString(code == kWStringCode ? "    __SAFE_COPY_WSTRING(&" : "    __SAFE_COPY_STRING(&") + access +
              "[" + std::to_string(i) + "], " + c + ");\n";
  }
  if (code == kStringCode || code == kWStringCode) return copies;
  const AnsiString name = MemberCName(var.GetName());
  return "    static const __IEC_" + element + "_t __" + name + "[" + std::to_string(values.size()) + "] = { " + list +
         " };\n    memcpy(" + access + ", __" + name + ", sizeof(__" + name + "));\n";
}

// The retain flag a variable's init function is given: a temporary starts
// afresh at each call of its body, where the init functions' own flag is no
// name, as a cold restart starts everything.
AnsiString InitRetainFlag(const TVarRecord& var) { return var.IsTemp() ? "rtf_NonRetain" : "retain"; }

// An array of a user data type, declared as the type's named array form
// declares it: each element started as a variable of the type alone. An
// element of a plain type may take its value from the declaration's list; a
// structure or an array has no literal form in C to list.
AnsiString UserTypeArrayInit(const TCompDataTypes& emitter, const TVarRecord& var, const AnsiString& access,
                             int& error) {
  const int count = TIECDataDef::ArrayElementCount(var.GetDimension());
  // The variable is of the emitter's type, and its element type is named
  // in that type's own definition.
  const AnsiString t = emitter.TypeToken();
  const AnsiString retain = InitRetainFlag(var);
  const AnsiString loop = "  for (int i = 0; i < " + std::to_string(count) + "; i++) ";
  const TDataTypeDefinition& d = emitter.FDataType->Def;
  if (d.dt_derivation == kDerivationStructure || d.dt_derivation == kDerivationArray) {
    if (var.HasInitialValue()) {
      error = kNoValueForArrayOfBlocks;
      return AnsiString();
    }
    if (d.dt_derivation == kDerivationStructure) return loop + "__" + t + "_init(&" + access + "[i], " + retain + ");\n";
    if (ArrayOfPlainElements(emitter.FDataType))
      return loop + "__" + t + "_init(" + access + "[i], __INIT_" + t + ", " + retain + ");\n";
    return loop + "__" + t + "_init(" + access + "[i], " + retain + ");\n";
  }
  const AnsiString each = loop + TrimBlanks(emitter.StartFrom(access + "[i]", "__INIT_" + t)) + "\n";
  if (!var.HasInitialValue()) return each;
  // The elements not listed take the type's own start value.
  const AnsiString listed = ListedElements(
      var, count, t, TDataTypes::GetTypeCode(emitter.GetTypeName(), true), access,
      [&](const AnsiString& v, AnsiString& c) { return emitter.ElementValueInC(v, c); }, error);
  return error != 0 ? AnsiString() : each + listed;
}

// A variable of a named array type of plain elements started from a list:
// every element at the type's start value, then the listed ones in order.
AnsiString NamedArrayListInit(const TCompDataTypes& emitter, const TVarRecord& var, const AnsiString& access,
                              int& error) {
  const TDataTypeDefinition& d = emitter.FDataType->Def;
  const AnsiString t = emitter.TypeToken();
  const AnsiString element = ScopedItemName(emitter.FDataType, d.dt_array_type);
  const AnsiString listed =
      ListedElements(var, TIECDataDef::ArrayElementCount(d.dt_array_dim), DataTypeToken(UserTypeCName(element)),
                     TDataTypes::GetTypeCode(element, true), access,
                     [&](const AnsiString& v, AnsiString& c) { return emitter.ArrayElementValueInC(v, c); }, error);
  if (error != 0) return AnsiString();
  return "  __" + t + "_init(" + access + ", __INIT_" + t + ", " + InitRetainFlag(var) + ");\n" +
         listed;
}

// Whether a variable of the emitter's type starts from a list of its
// elements: an array type of plain elements, given a bracketed value.
bool StartsFromList(const TCompDataTypes& emitter, const TVarRecord& var) {
  const TDataTypeDefinition& d = emitter.FDataType->Def;
  const AnsiString initial = TrimBlanks(var.GetInitialValue());
  return d.dt_derivation == kDerivationArray && ArrayOfPlainElements(emitter.FDataType) && !initial.empty() &&
         initial.front() == '[';
}

}  // namespace

namespace {

// The pieces of one line of C in one buffer: the lines of the init functions
// are written for every declaration of every build, and each + of a line made
// a string of its own.
AnsiString Joined(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  AnsiString out;
  out.reserve(size);
  for (const std::string_view piece : pieces) out.append(piece);
  return out;
}

}  // namespace

namespace {

// While the globals' statements are written, the C name of their structure:
// each global is started through its own object (GlobalCName), as the units
// naming it reach it, so that the units starting the globals hold only the
// globals they start.
thread_local const AnsiString* tGlobalsCName = nullptr;

}  // namespace

AnsiString TCompBlock::WriteVarInit(const TVarRecord& var, int& error) {
  error = 0;
  if (IsDefinedConstant(var) || var.IsExternal()) return AnsiString();
  const std::string_view type = var.HasUserType() ? std::string_view() : TIECDataDef::TypeNameView(var.GetTypeCode());
  AnsiString access;
  if (tGlobalsCName && !var.IsTemp()) {
    access = GlobalCName(*tGlobalsCName, MemberCName(AnsiString(var.NameView())));
  } else {
    access = var.IsTemp() ? AnsiString() : AnsiString("__data->");
    access += MemberCName(AnsiString(var.NameView()));
  }

  if (var.IsInOut())
    return Joined({var.GetTypeCode() == kAnyCode ? "  __INIT_ANY_VAR(" : "  __INIT_INOUT_VAR(", access, ")"});

  if (type.empty()) {
    TCompBlock* block = BuildBlockOf(var);
    if (!block)
      if (TCompDataTypes* emitter = TCompDataTypes::FindByName(DeclaredTypeName(var.GetUserTypeName())))
        return var.IsArray()                     ? UserTypeArrayInit(*emitter, var, access, error)
               : StartsFromList(*emitter, var) ? NamedArrayListInit(*emitter, var, access, error)
                                               : emitter->GetVarInitCode(access, var, var.IsTemp(), error);
    if (!block || block->FPou->TypeId != kFunctionBlockType) {
      error = kNotAllowedHere;
      return AnsiString();
    }
    const AnsiString token = PouTypeCName(block->FPou->Name, StCodeGenerator::GetLibraryNamespace(block->FPou));
    if (!var.IsArray()) return Joined({"  __", token, "_init(&", access, ", ", InitRetainFlag(var), ");"});
    const int count = TIECDataDef::ArrayElementCount(var.GetDimension());
    if (!var.HasInitialValue())
      return "  for (int i = 0; i < " + std::to_string(count) + "; i++) __" + token + "_init(&" + access + "[i], " +
             InitRetainFlag(var) + ");\n";
    // An instance has no literal form in C.
    error = kInvalidInitialValue;
    return AnsiString();
  }

  if (var.GetTypeCode() == kStringCode) {
    if (var.IsArray()) {
      error = kArrayInitUnavailable;
      return AnsiString();
    }
    return StringInit(var, access, error);
  }
  if (var.GetTypeCode() == kWStringCode) {
    if (var.IsArray()) {
      error = kArrayInitUnavailable;
      return AnsiString();
    }
    if (!var.HasInitialValue()) return Joined({"  __INIT_DEF_VAR_WSTRING(", access, ")\n"});
    std::u16string units;
    if (!TIECDataDef::WStringLiteralUnits(var.GetInitialValue(), units, error)) return AnsiString();
    if (units.size() > kWStringUnits) {
      error = kStringOverflow;
      return AnsiString();
    }
    return "  __INIT_VAR_WSTRING(" + access + ", " + CWStringLiteral(units) + ")\n";
  }
  if (var.IsArray())
    return ElementaryArrayInit(var, AnsiString(type), access, TIECDataDef::ArrayElementCount(var.GetDimension()),
                               error);
  if (!var.HasInitialValue()) return Joined({"  __INIT_VAR(", type, ", ", access, ", __INIT_", type, ")\n"});
  const AnsiString value = CInitValue(var.GetTypeCode(), var.GetInitialValue(), error);
  if (error != 0) return AnsiString();
  return Joined({"  __INIT_VAR(", type, ", ", access, ", ", value, ")\n"});
}

namespace {

// Whether the variable is in an init function's list, and given statements there.
bool InInitList(const TVarRecord* var) { return var && (var->GetScopeFlags() & 0x57) != 0; }
bool Started(const TVarRecord* var) { return InInitList(var) && !var->IsExternal() && !IsDefinedConstant(*var); }

}  // namespace

void ReportDeclarationFailure(ItemId ownerId, const TVarRecord& var, int error) {
  // What the declaration asks and the C cannot hold is said of it by name.
  AnsiString text;
  if (error == kNoValueForArrayOfBlocks) {
    SetMessageParam(0, var.GetName());
    text = GetMessageText(error);
  } else if (error == kBadInitialValue) {
    SetMessageParam(0, var.HasUserType() ? var.GetUserTypeName() : TIECDataDef::TypeName(var.GetTypeCode()));
    SetMessageParam(1, var.GetInitialValue());
    text = GetMessageText(error);
  } else if (error == kMsgZeroInText || error == kMsgDateBeforeFirst) {
    text = MessageTextWith(error, {var.GetInitialValue()});
  } else if (error == kMsgNoStringCharacter || error == kMsgBeyondWString) {
    // The character at fault, read again as the failed reading read it.
    char32_t character = 0;
    int again = 0;
    std::u16string units;
    if (var.GetTypeCode() == kWStringCode)
      TIECDataDef::WStringLiteralUnits(var.GetInitialValue(), units, again, &character);
    else
      TIECDataDef::StringLiteralToC(var.GetInitialValue(), again, &character);
    text = MessageTextWith(error, TIECDataDef::LiteralFaultParams(var.GetInitialValue(), character));
  } else if (error == kInvalidInitialValue) {
    constexpr int kStartNoLiteral = 38569;
    text = MessageTextWith(kStartNoLiteral, {var.GetInitialValue(), var.GetName(),
                                             var.HasUserType() ? var.GetUserTypeName()
                                                               : TIECDataDef::TypeName(var.GetTypeCode())});
  }
  AppItemServices().AddCompileMessage(ownerId, error, var.GetName(), AnsiString(), text, 0);
}

void TCompBlock::AddVarListInits(ItemId ownerId, const TVarRecordList& vars, int group,
                                 std::vector<TVarInitStatement>& out, int& error) {
  for (const TVarRecord* var : vars) {
    if (!Started(var)) continue;
    int varError = 0;
    const AnsiString init = WriteVarInit(*var, varError);
    if (varError != 0) {
      ReportDeclarationFailure(ownerId, *var, varError);
      error = kReportedFailures;
      continue;
    }
    out.push_back({group, init});
  }
}

std::size_t TCompBlock::GlobalVarsInitCount() {
  TAppSupport* support = GetAppSupport();
  auto* globals = dynamic_cast<TCustomVariables*>(support ? support->GetCurrentGlobalVariables() : nullptr);
  if (!globals || !globals->Vars) return 0;
  return static_cast<std::size_t>(std::count_if(globals->Vars->Records.begin(), globals->Vars->Records.end(), Started));
}

void TCompBlock::InitGroups(TVarsMan& vars, TVarRecordList (&groups)[4]) {
  // Most variables start with the defaults: their group is made at its
  // largest at once, where it grew a block at a time for every POU.
  groups[kInitDefault].reserve(vars.Records.size());
  for (std::size_t i = 0; i < vars.Records.size(); ++i) {
    PrefetchAhead(vars.Records, i);
    TVarRecord* var = vars.Records[i];
    if (!InInitList(var)) continue;
    if (var->HasUserType() && TDataTypes::GetTypeCode(DeclaredTypeName(var->GetUserTypeName()), true) == kStructureCode)
      groups[kInitStructures].push_back(var);
    else if (var->IsRetain())
      groups[kInitRetained].push_back(var);
    else if (var->IsNonRetain())
      groups[kInitNonRetained].push_back(var);
    else
      groups[kInitDefault].push_back(var);
  }
}

std::vector<TVarInitStatement> TCompBlock::InitStatements(TVarsMan& vars, int& error) {
  error = 0;
  TVarRecordList groups[4];
  InitGroups(vars, groups);
  // A group that fails ends the list: the groups after it are not reported.
  std::vector<TVarInitStatement> out;
  out.reserve(vars.Records.size() + 4);
  for (int group = 0; group < 4 && error == 0; ++group) {
    const std::size_t before = out.size();
    AddVarListInits(vars.OwnerId, groups[group], group, out, error);
    // A group of constants alone still stands under its guard, empty.
    if (out.size() == before && !groups[group].empty()) out.push_back({group, AnsiString(), false});
  }
  return out;
}

namespace {

// A group's guard, and its end.
constexpr std::string_view kClose = "  }\n";
std::string_view GroupOpening(int group) {
  switch (group) {
    case kInitRetained: return "  if (retain == rtf_NonRetain) {  // retain vars\n";
    case kInitDefault: return "  if (retain < rtf_Retain) {  // default vars\n";
    case kInitNonRetained: return "  // non retain vars\n";
    default: return {};
  }
}
bool GroupCloses(int group) { return group == kInitRetained || group == kInitDefault; }

// Appends the statements [from, to) to `text`, each group under its guard.
// Written into the one text, at its size: each group and guard was a string
// of its own, joined into one more, for every POU of every build.
void AppendInitStatements(AnsiString& text, const std::vector<TVarInitStatement>& statements, std::size_t from,
                          std::size_t to) {
  const auto opening = GroupOpening;
  const auto closes = GroupCloses;
  std::size_t size = text.size();
  for (std::size_t i = from; i < to; ++i) {
    size += statements[i].text.size();
    if (i == from || statements[i].group != statements[i - 1].group)
      size += opening(statements[i].group).size() + (closes(statements[i].group) ? kClose.size() : 0);
  }
  text.reserve(size);
  for (std::size_t i = from; i < to;) {
    const int group = statements[i].group;
    text += opening(group);
    for (; i < to && statements[i].group == group; ++i) text += statements[i].text;
    if (closes(group)) text += kClose;
  }
}

}  // namespace

AnsiString TCompBlock::JoinInitStatements(const std::vector<TVarInitStatement>& statements, std::size_t from,
                                          std::size_t to) {
  AnsiString text;
  AppendInitStatements(text, statements, from, std::min(to, statements.size()));
  return text;
}

AnsiString TCompBlock::WriteInitBody(TVarsMan& vars, int& error) {
  const std::vector<TVarInitStatement> statements = InitStatements(vars, error);
  return JoinInitStatements(statements, 0, statements.size());
}

void TCompBlock::AppendInitBody(TVarsMan& vars, AnsiString& text, int& error) {
  error = 0;
  TVarRecordList groups[4];
  InitGroups(vars, groups);
  // As InitStatements lists them and AppendInitStatements joins them: a
  // group that fails ends the body, and a group of constants alone still
  // stands under its guard, empty.
  for (int group = 0; group < 4 && error == 0; ++group) {
    if (groups[group].empty()) continue;
    text += GroupOpening(group);
    for (const TVarRecord* var : groups[group]) {
      if (!Started(var)) continue;
      int varError = 0;
      const AnsiString init = WriteVarInit(*var, varError);
      if (varError != 0) {
        ReportDeclarationFailure(vars.OwnerId, *var, varError);
        error = kReportedFailures;
        continue;
      }
      text += init;
    }
    if (GroupCloses(group)) text += kClose;
  }
}

AnsiString TCompBlock::WriteInitFunction(int& error) {
  const TDeclaringScope scope(FPou);
  error = 0;
  if (!FPou || (FPou->TypeId != kProgramType && FPou->TypeId != kFunctionBlockType)) return AnsiString();
  const AnsiString token = PouTypeCName(FPou->Name, StCodeGenerator::GetLibraryNamespace(FPou));
  // The qualified name stands in a comment: nothing in it may end the comment.
  AnsiString banner = FPou->GetQualifiedName();
  for (std::size_t at; (at = banner.find("*/")) != AnsiString::npos;) banner[at] = '?';
  AnsiString text = Joined({"/* = = = = = = = = [ ", banner, " ] = = = = = = = = = = = */\n", "void __", token,
                            "_init(__IEC_", token, "_t* __data, retainFlag_t retain)\n{\n"});
  // The statements go straight into the function's text: listed first, each
  // was a string of its own in a list made for every POU, joined after.
  if (auto* list = ItemAs<TCustomVariables>(FVariables); list && list->Vars) {
    const std::size_t head = text.size();
    AppendInitBody(*list->Vars, text, error);
    // A body that fails is left out, as what it reports says why.
    if (error != 0) text.resize(head);
  }
  text += "}\n\n";
  return text;
}

std::vector<TVarInitStatement> TCompBlock::GlobalVarsInitStatements(int& error) {
  error = 35020;
  TAppSupport* support = GetAppSupport();
  auto* globals = dynamic_cast<TCustomVariables*>(support ? support->GetCurrentGlobalVariables() : nullptr);
  if (!globals || !globals->Vars) return {};
  TCustomXItem* resource = support->GetCurrentResource();
  const AnsiString globalsCName = GlobalsCName(resource ? resource->Name : AnsiString());
  struct Scope {
    explicit Scope(const AnsiString* name) { tGlobalsCName = name; }
    ~Scope() { tGlobalsCName = nullptr; }
  } scope(&globalsCName);
  return InitStatements(*globals->Vars, error);
}

std::vector<const TVarRecord*> TCompBlock::GlobalVarsInitOrder() {
  TAppSupport* support = GetAppSupport();
  auto* globals = dynamic_cast<TCustomVariables*>(support ? support->GetCurrentGlobalVariables() : nullptr);
  if (!globals || !globals->Vars) return {};
  TVarRecordList groups[4];
  InitGroups(*globals->Vars, groups);
  std::vector<const TVarRecord*> order;
  for (const TVarRecordList& group : groups)
    for (const TVarRecord* var : group)
      if (Started(var)) order.push_back(var);
  return order;
}

AnsiString TCompBlock::WriteGlobalVarsInit(int& error) {
  const std::vector<TVarInitStatement> statements = GlobalVarsInitStatements(error);
  return JoinInitStatements(statements, 0, statements.size());
}
