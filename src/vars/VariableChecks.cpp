// The declaration checks of a variable list and its validation run.
#include "vars/Variables.h"

#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/IECMessages.h"
#include "compiler/iec/IecNames.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "core/TextHelpers.h"
#include "model/AppItemServices.h"
#include "model/ModelHooks.h"
#include "model/PouElementInfo.h"
#include "items/ItemTypes.h"
#include "items/PropagationStop.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/DataTypes.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

struct TVarCheckRun {
  // The upper-case names declared more than once, sorted; most lists have none.
  std::vector<AnsiString> Duplicated;
  const std::vector<AnsiString>* ClassTexts = nullptr;  // of kClassNames, in order
  // The class text of each scope value met and the flags text of each
  // attribute value met, which are made of message texts: looked up once a
  // value, not once a declaration.
  std::vector<std::pair<std::uint8_t, AnsiString>> ScopeTexts;
  std::vector<std::pair<std::uint16_t, AnsiString>> FlagsTexts;

  const AnsiString& ScopeText(const TVarRecord* rec) {
    const auto scope = static_cast<std::uint8_t>(rec->GetScopeFlags());
    for (const auto& [value, text] : ScopeTexts)
      if (value == scope) return text;
    return ScopeTexts.emplace_back(scope, TVarsMan::ScopeText(rec)).second;
  }
  const AnsiString& FlagsText(const TVarRecord* rec) {
    const std::uint16_t flags = rec->GetAttributeFlags();
    for (const auto& [value, text] : FlagsTexts)
      if (value == flags) return text;
    return FlagsTexts.emplace_back(flags, TVarsMan::AttrFlagsText(rec)).second;
  }
  // The other list's upper-case names, sorted, read at the first name of
  // the run that asks: every name of a list is checked against them.
  bool OtherNamesRead = false;
  std::vector<AnsiString> OtherNames;
  bool IsDuplicated(const AnsiString& name) const {
    return !Duplicated.empty() && std::binary_search(Duplicated.begin(), Duplicated.end(), AnsiUpperCase(name));
  }
  // The names are upper-cased side by side in fixed-size keys and sorted: a
  // map of counts made a node for every declaration of every list each build.
  static constexpr std::size_t kWholeAhead = 32;
  void FindDuplicated(const TVarList& records) {
    using Key = std::array<char, sizeof(TVarRecord::Name)>;
    std::vector<Key> keys;
    keys.reserve(records.size());
    // A short list's checks follow at once: its records are asked for whole
    // here, where a long one's would leave the cache before the checks.
    const bool whole = records.size() <= kWholeAhead;
    // Tens of thousands of globals: the window paints meanwhile.
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (i % 256 == 255) PaintWhileBusy();
      if (whole)
        PrefetchAhead(records, i);
      else
        PrefetchNameAhead(records, i);
      const TVarRecord* rec = records[i];
      if (!rec) continue;
      const std::string_view name = rec->NameView();
      // A name whose letters are held as marks may be longer in bytes than
      // the field (it is held outside the record): it fits no key, and is no
      // identifier, so the check of its name refuses it before asking here.
      if (name.size() >= std::tuple_size_v<Key>) continue;
      Key& key = keys.emplace_back();
      key.fill(0);
      for (std::size_t k = 0; k < name.size(); ++k) key[k] = AnsiUpperChar(name[k]);
    }
    const auto less = [](const Key& a, const Key& b) { return std::memcmp(a.data(), b.data(), a.size()) < 0; };
    std::sort(keys.begin(), keys.end(), less);
    PaintWhileBusy();
    for (std::size_t i = 1; i < keys.size(); ++i)
      if (keys[i] == keys[i - 1] && (i < 2 || keys[i - 1] != keys[i - 2]))
        Duplicated.emplace_back(keys[i].data(), strnlen(keys[i].data(), keys[i].size()));
  }
};

namespace {

constexpr int kInvalidName = 35052;
constexpr int kDuplicatedName = 35053;
constexpr int kOneIecName = 38558;
constexpr int kInvalidType = 35054;
constexpr int kUndefinedTypeNamed = 39881;
constexpr int kTypeNotSupported = 41100;
constexpr int kInvalidClass = 35057;
constexpr int kInvalidGlobalRef = 35058;
constexpr int kDataRecursion = 35060;
constexpr int kGlobalNamesIoVar = 35061;
constexpr int kRetentiveTemp = 35062;
constexpr int kClassNames[] = {38239, 38240, 38241, 38242, 38243, 38244, 38245, 38246};
constexpr int kExternalClass = 38242;
constexpr int kTemporaryClass = 38244;

constexpr int kInvalidInitialValue = 35051;
constexpr int kInvalidInitialFor = 38421;
constexpr int kInvalidDimension = 35055;
constexpr int kInvalidAddress = 35056;
constexpr int kInvalidFlags = 35059;
constexpr int kStringLengthOutside = 38486;
constexpr int kExternalUnlikeGlobal = 38496;
constexpr std::int32_t kStringTypeCode = 16;
constexpr std::int32_t kWStringTypeCode = 21;

// The other list of the pair whose names must not meet: global variables and
// the current device's I/O mapping.
TCustomXItem* ClashingList(int typeId) {
  if (typeId == kGlobalVariablesType) {
    TCustomXItem* device = model_hooks::CurrentHardwareDevice();
    return device ? device->FindChildOfType(kIOMappingType) : nullptr;
  }
  if (typeId == kIOMappingType) return GetAppSupport()->GetCurrentGlobalVariables();
  return nullptr;
}

thread_local TVariables::TValidationTexts* g_validationTexts = nullptr;

// A declaration's type as ST writes it: "BigBlock", "ARRAY [1..2] OF INT",
// "STRING[80]" (a STRING's length follows the colon of its dimension).
AnsiString DeclaredTypeText(std::int32_t code, const AnsiString& userType, AnsiString dimension) {
  AnsiString type = code == kUserTypeCode ? userType : AnsiString(TIECDataDef::TypeNameView(code));
  if (code == kStringTypeCode) {
    const std::size_t colon = dimension.find(':');
    if (colon != AnsiString::npos) {
      type += "[" + Trim(dimension.substr(colon + 1)) + "]";
      dimension = Trim(dimension.substr(0, colon));
    }
  }
  return dimension.empty() ? type : "ARRAY " + dimension + " OF " + type;
}

AnsiString DeclaredTypeText(const TVarRecord& rec) {
  return DeclaredTypeText(rec.GetTypeCode(), rec.GetUserTypeName(), rec.GetDimension());
}

}  // namespace

// What a start value the check refuses is, in the words of the build's
// message: the holder, its type and why, never the dialog's bare title.
AnsiString TVariables::StartValueProblem(const AnsiString& name, std::int32_t declaredCode, const AnsiString& declaredType,
                                         const AnsiString& declaredDimension, const AnsiString& initial) {
  constexpr int kStartNoExpression = 38566, kStartOutside = 38568, kStartNoLiteral = 38569, kStartTooLong = 43950,
                kNoItem = 38421, kStartByZero = 38697;
  std::int32_t declared = declaredCode;
  AnsiString userType = declaredType, dimension = declaredDimension, value = Trim(initial);
  // An array's elements, of a dimension or of an array type, are each a
  // value of the element type: the first one refused is said as such (an
  // array type's elements may be of one again, a few levels deep).
  const TDataType* named = nullptr;
  for (int depth = 0;; ++depth) {
    named = declared == kUserTypeCode ? FindDataType(userType) : nullptr;
    const bool arrayType = named && named->Def.dt_derivation == 3;
    const bool lengthOnly = declared == kStringTypeCode && TIECDataDef::RegexFullMatch(dimension, R"(\s*:\s*\d+)");
    if ((dimension.empty() || lengthOnly) && !arrayType) break;
    const AnsiString whole = DeclaredTypeText(declared, userType, dimension);
    const AnsiString element = arrayType ? ScopedItemName(named, named->Def.dt_array_type)
                               : declared == kUserTypeCode ? userType
                                                           : AnsiString(TIECDataDef::TypeNameView(declared));
    AnsiString refused = value;
    if (!value.empty() && value[0] == '[') {
      refused.clear();
      CheckArrayInitialValues(element, value, ReplaceAll(arrayType ? named->Def.dt_array_dim : dimension, " ", ""),
                              &refused);
    }
    if (refused.empty() || depth == 8) return MessageTextWith(kStartNoLiteral, {value, name, whole});
    const std::int32_t code = TIECDataDef::TypeCode(element);
    declared = code != 0 ? code : kUserTypeCode;
    userType = code != 0 ? AnsiString() : element;
    dimension.clear();
    value = refused;
  }
  const AnsiString type = DeclaredTypeText(declared, userType, dimension);
  // An enumeration takes its items alone: the value is none of them.
  if (EnumerationOf(named) && dimension.empty()) return MessageTextWith(kNoItem, {type, value});
  // A direct type's value is one of its base, outside the base's range by
  // the same value; the message still names the type as declared.
  if (const std::int32_t base = named && named->Def.dt_derivation == 0 && !SubrangeOf(named) ? ElementaryBaseOf(named) : 0)
    declared = base;
  // The values of the integer types, by their codes.
  struct Range {
    std::int32_t code;
    const char* text;
  };
  constexpr Range kRanges[] = {{2, "-128..127"},   {3, "-32768..32767"}, {4, "-2147483648..2147483647"},
                               {5, "-9223372036854775808..9223372036854775807"},
                               {6, "0..255"},      {7, "0..65535"},      {8, "0..4294967295"},
                               {9, "0..18446744073709551615"},           {17, "0..255"},
                               {12, "T#-9223372036854775808us..T#9223372036854775807us"},
                               {18, "0..65535"},   {19, "0..4294967295"}, {20, "0..18446744073709551615"}};
  // A date the device cannot count, and a text a zero would cut, are said
  // for what they are.
  const int code = named ? TDataTypes::GetTypeCode(userType, true) : declared;
  if (const AnsiString problem = LiteralProblem(code, value); !problem.empty()) return problem;
  // ... as is a text longer than its type holds, with the type's length:
  // its declaration's, or the most any STRING holds.
  const auto tooLong = [&](int textCode, const AnsiString& literal, const AnsiString& length, const AnsiString& holder,
                           const AnsiString& holderType) {
    if (textCode != kStringTypeCode && textCode != kWStringTypeCode) return AnsiString();
    int error = 0, most = 0;
    std::u16string units;
    const std::size_t count = textCode == kWStringTypeCode
                                  ? (TIECDataDef::WStringLiteralUnits(literal, units, error) ? units.size() : 0)
                                  : TIECDataDef::StringLiteralToC(literal, error).size();
    if (textCode == kWStringTypeCode) most = TIECDataDef::kMaxWStringLength;
    else if (TIECDataDef::ParseStringLength(length, most) != 0) most = 0;
    if (error != 0 || most <= 0 || count <= static_cast<std::size_t>(most)) return AnsiString();
    return MessageTextWith(kStartTooLong, {literal, holder, holderType, std::to_string(count), std::to_string(most)});
  };
  if (const AnsiString problem = tooLong(code, value, named ? AnsiString() : dimension, name, type); !problem.empty())
    return problem;
  // ... also as a structure's member: said of that member's literal.
  std::vector<std::pair<std::size_t, AnsiString>> given;
  if (named && named->Def.dt_derivation == 4 && StructureMemberValues(named->Def, value, given))
    for (const auto& [index, literal] : given) {
      const TDataTypeMember& member = named->Def.Members[index];
      const AnsiString memberType = ScopedItemName(named, member.Type);
      const int memberCode = TDataTypes::GetTypeCode(memberType, true);
      if (const AnsiString problem = LiteralProblem(memberCode, literal); !problem.empty()) return problem;
      const bool ownLength = TIECDataDef::TypeCode(memberType) == kStringTypeCode && Trim(member.Dim).rfind(':', 0) == 0;
      if (const AnsiString problem =
              tooLong(memberCode, literal, ownLength ? member.Dim : AnsiString(), name + "." + member.Name,
                      DeclaredTypeText(TIECDataDef::TypeCode(memberType) != 0 ? TIECDataDef::TypeCode(memberType)
                                                                               : kUserTypeCode,
                                       TIECDataDef::TypeCode(memberType) != 0 ? AnsiString() : memberType,
                                       ownLength ? member.Dim : AnsiString()));
          !problem.empty())
        return problem;
    }
  // Integer literals alone are one constant: outside the type by its value.
  const AnsiString constant = TIECDataDef::StartValueText(declared, value);
  bool number = !constant.empty();
  for (std::size_t i = 0; i < constant.size(); ++i)
    if (!(std::isdigit(static_cast<unsigned char>(constant[i])) || constant[i] == '_' ||
          (i == 0 && (constant[i] == '-' || constant[i] == '+'))))
      number = false;
  // ... as are literals alone whose steps leave every integer's.
  AnsiString unused;
  bool beyond = false, byZero = false;
  TIECDataDef::FoldedConstantLiteral(declared, value, unused, &beyond, &byZero);
  // ... and one that divides by zero is none, as in a body.
  if (byZero) return MessageTextWith(kStartByZero, {value});
  // ... as is a duration literal of more microseconds than TIME's 64 bits.
  double days = 0, hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
  int sign = 0;
  std::int64_t microseconds = 0;
  if (declared == 12 && !beyond &&
      TIECDataDef::ParseTimeLiteral(value, days, hours, minutes, seconds, milliseconds, sign) == 0 &&
      TIECDataDef::TemporalLiteralValue(12, value, microseconds) != 0)
    beyond = true;
  if (number || beyond)
    for (const Range& r : kRanges)
      if (r.code == declared) return MessageTextWith(kStartOutside, {value, name, type, r.text});
  // A subrange's are its bounds.
  if (const TDataType* subrange = SubrangeOf(named);
      subrange && CheckValue(TIECDataDef::TypeName(subrange->Def.dt_sub_iec), value, AnsiString()))
    return MessageTextWith(kStartOutside, {value, name, type, SubrangeValuesText(subrange->Def)});
  // An operator between two operands, outside a text: a constant
  // expression, which a start value is not.
  bool operand = false;
  const bool text = !value.empty() && (value.front() == '\'' || value.front() == '"');
  for (const char c : text ? AnsiString() : value) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ')' || c == '.' || c == '#') {
      operand = true;
    } else if ((c == '*' || c == '/' || c == '+' || c == '-') && operand) {
      return MessageTextWith(kStartNoExpression, {value, name, type});
    } else if (c != ' ') {
      operand = false;
    }
  }
  return MessageTextWith(kStartNoLiteral, {value, name, type});
}

namespace {

// Why a dimension the check refuses is none, where the reason is one a user
// would not guess: a bound below 0, a WSTRING given a length.
AnsiString DimensionProblem(const AnsiString& name, std::int32_t code, const AnsiString& dimension) {
  constexpr int kBoundBelowZero = 38732, kWStringLength = 38733;
  if (code == 21 && dimension.find(':') != AnsiString::npos)
    return MessageTextWith(kWStringLength, {name, Trim(dimension.substr(dimension.find(':') + 1))});
  for (std::size_t at = dimension.find('-'); at != AnsiString::npos; at = dimension.find('-', at + 1)) {
    std::size_t end = at + 1;
    while (end < dimension.size() && std::isdigit(static_cast<unsigned char>(dimension[end]))) ++end;
    if (end > at + 1) return MessageTextWith(kBoundBelowZero, {name, dimension.substr(at, end - at)});
  }
  return AnsiString();
}

AnsiString WithoutBlanks(const AnsiString& text) {
  AnsiString out;
  for (const char c : text)
    if (c != ' ' && c != '\t') out += AnsiUpperChar(c);
  return out;
}

// An External row is the global itself in the POU's C, whatever the row
// says: a row of another type or dimension would type the POU's code by a
// declaration its C does not have. Each name is read in its own list's
// scope: a library's bare `Pt` is the global's `Drv.Pt`, and not the
// project's `Pt`.
bool ExternalLikeGlobal(const TCustomXItem* externalWhere, const TVarRecord& external, const TCustomXItem* globalWhere,
                        const TVarRecord& global) {
  if (external.GetTypeCode() != global.GetTypeCode()) return false;
  // A CONSTANT global is a value the C defines, no place: an External of it
  // must read it as that constant, and one of a variable as the variable.
  if (external.IsConstant() != global.IsConstant()) return false;
  if (external.GetTypeCode() == kUserTypeCode) {
    const TNamedItem own = ReadItemName(externalWhere, external.GetUserTypeName());
    const TNamedItem theirs = ReadItemName(globalWhere, global.GetUserTypeName());
    // Two names of one item are one type; a name of nothing is judged by its
    // text, said by the type check.
    if (own.item || theirs.item ? own.item != theirs.item
                                 : UpperCase(Trim(own.name)) != UpperCase(Trim(theirs.name)))
      return false;
  }
  return WithoutBlanks(external.GetDimension()) == WithoutBlanks(global.GetDimension());
}

// A type's text as the External's message says it: a bare name read as
// another scope's type is said qualified, or "Pt" and "Pt" would differ.
AnsiString ExternalTypeText(const TCustomXItem* where, const TVarRecord& rec) {
  const AnsiString constant = rec.IsConstant() ? "CONSTANT " : "";
  if (rec.GetTypeCode() != kUserTypeCode) return constant + DeclaredTypeText(rec);
  return constant +
         DeclaredTypeText(kUserTypeCode, Trim(ReadItemName(where, rec.GetUserTypeName()).name), rec.GetDimension());
}

}  // namespace

TVariables::TValidationTexts::TValidationTexts() : outer_(g_validationTexts) { g_validationTexts = this; }

TVariables::TValidationTexts::~TValidationTexts() { g_validationTexts = outer_; }

const std::vector<AnsiString>& TVariables::TValidationTexts::ClassTexts() {
  if (classTexts_.empty())
    for (int id : kClassNames) classTexts_.push_back(AppItemServices().MessageText(id));
  return classTexts_;
}

int TVariables::CheckVarName(const AnsiString& name) {
  if (!IsValidIdentifier(name)) return kInvalidName;
  if (CheckRun) {
    if (CheckRun->IsDuplicated(name)) return kDuplicatedName;
  } else if (Vars && Vars->IsNameDuplicated(name, -1)) {
    return kDuplicatedName;
  }
  return NameClashesWithOtherList(name) ? kGlobalNamesIoVar : 0;
}

bool TVariables::NameClashesWithOtherList(const AnsiString& name) {
  if (CheckRun && CheckRun->OtherNamesRead) {
    const std::vector<AnsiString>& names = CheckRun->OtherNames;
    return !names.empty() && std::binary_search(names.begin(), names.end(), UpperCase(name));
  }
  auto* other = dynamic_cast<TVariables*>(ClashingList(TypeId));
  if (!other) {
    if (CheckRun) CheckRun->OtherNamesRead = true;
    return false;
  }
  TStringList names;
  other->AddVarNames(&names);
  const AnsiString upper = UpperCase(name);
  if (CheckRun) {
    // A run checks every name of its list: the other list is read once.
    CheckRun->OtherNamesRead = true;
    std::vector<AnsiString>& sorted = CheckRun->OtherNames;
    sorted.reserve(static_cast<std::size_t>(names.Count()));
    for (int i = 0; i < names.Count(); ++i) sorted.push_back(names.Strings(i));
    std::sort(sorted.begin(), sorted.end());
    return std::binary_search(sorted.begin(), sorted.end(), upper);
  }
  for (int i = 0; i < names.Count(); ++i)
    if (names.Strings(i) == upper) return true;
  return false;
}

int TVariables::CheckVarType(TVarRecord* record, AnsiString& text1, AnsiString& text2) {
  if (!record) return kInvalidType;
  const std::int32_t code = record->GetTypeCode();
  if (code == 0) return kInvalidType;
  if (code < kUserTypeCode) return TIECDataDef::TypeNameView(code).empty() ? kInvalidType : 0;
  if (code == kUserTypeCode) {
    const TNamedItem named = ReadItemName(this, record->GetUserTypeName());
    if (named.type) return named.type->HasDataRecursion(text1, text2) ? kDataRecursion : 0;
    const int recursion = model_hooks::PouInstanceRecursion(named.item, text1, text2);
    if (recursion >= 0) return recursion ? kDataRecursion : 0;
    return kInvalidType;
  }
  // Generic classes stand only for parameters.
  return record->IsInput() || record->IsOutput() || record->IsInOut() ? 0 : kInvalidType;
}

int TVariables::CheckVarClass(const AnsiString& name, const AnsiString& classText, std::uint16_t attributes) {
  IAppItemServices& s = AppItemServices();
  int matched = 0;
  for (std::size_t i = 0; i < std::size(kClassNames) && matched == 0; ++i) {
    const bool same = CheckRun ? classText == (*CheckRun->ClassTexts)[i] : classText == s.MessageText(kClassNames[i]);
    if (same) matched = kClassNames[i];
  }
  if (matched == 0) return kInvalidClass;
  if (matched == kExternalClass) {
    // Without a global list there is nothing an external could refer to.
    auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
    if (!globals || !globals->Vars || !globals->Vars->FindVar(name.c_str(), true)) return kInvalidGlobalRef;
  }
  if (matched == kTemporaryClass && (attributes & VarAttr::Retain)) return kRetentiveTemp;
  return 0;
}

// Every declaration gets every check that applies, so one run collects all
// problems; a failed type or dimension check only switches off the checks
// that rely on it for the declarations after it.
int TVariables::ValidateVariables() {
  if (!Vars) return 0;
  const bool ioMapping = TypeId == kIOMappingType;
  bool nameOk = true, classOk = true, addressOk = true, typeOk = true, dimensionOk = true, valueOk = true,
       flagsOk = true;
  IAppItemServices& s = AppItemServices();
  TVarCheckRun names;
  // The first pass reads only the names; the second asks ahead for all a
  // record's checks read.
  names.FindDuplicated(Vars->Records);
  // A list validated on its own looks the texts up for itself.
  std::optional<TValidationTexts> ownTexts;
  if (!g_validationTexts) ownTexts.emplace();
  names.ClassTexts = &g_validationTexts->ClassTexts();
  CheckRun = &names;
  struct Reset {
    TVarCheckRun*& slot;
    ~Reset() { slot = nullptr; }
  } reset{CheckRun};
  auto report = [&](int messageId, const AnsiString& varName, const AnsiString& position,
                    const AnsiString& description) {
    s.AddCompileMessage(Id, messageId, varName, position, description, 0);
  };
  const bool function = Parent && Parent->TypeId == kFunctionType;
  const AnsiString functionShown =
      function ? Parent->Name + " (" + ItemTypes().GetDisplayName(Parent->TypeId) + ")" : AnsiString();
  for (int i = 0; i < Vars->Count(); ++i) {
    // A list of tens of thousands takes a noticeable part of a second: the
    // window paints meanwhile, and a close ends the walk it is part of.
    if (i % 64 == 63) {
      if (PropagationStopped()) break;
      PaintWhileBusy();
    }
    PrefetchAhead(Vars->Records, static_cast<std::size_t>(i));
    TVarRecord* rec = Vars->GetVar(i);
    if (!rec || (rec->AttributeFlags & VarAttr::Dummy)) continue;
    const AnsiString name = rec->GetName();
    const AnsiString dimension = rec->GetDimension();
    const AnsiString address = rec->GetAddress();
    const AnsiString initial = rec->GetInitialValue();
    const AnsiString userType = rec->GetUserTypeName();
    if (int r = CheckVarName(name)) {
      // A name that is no identifier is said with the rule it breaks.
      report(r, name, "0", r == kInvalidName ? InvalidNameText(name) : AnsiString());
      nameOk = false;
    } else if (function && SameIecName(name, Parent->Name)) {
      // Inside a FUNCTION its name is its result: a variable of that name
      // would take the reads while the stores went to the result.
      report(kOneIecName, name, "0", MessageTextWith(kOneIecName, {functionShown, name}));
      nameOk = false;
    }
    if (!ioMapping) {
      if (int r = CheckVarClass(name, names.ScopeText(rec), rec->AttributeFlags)) {
        report(r, name, "0", "");
        classOk = false;
      } else if (rec->IsExternal()) {
        auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
        const TVarRecord* global = globals && globals->Vars ? globals->Vars->FindVar(name.c_str(), true) : nullptr;
        if (global && !ExternalLikeGlobal(this, *rec, globals, *global)) {
          report(kExternalUnlikeGlobal, name, "0",
                 MessageTextWith(kExternalUnlikeGlobal, {name, Parent ? Parent->Name : Name, ExternalTypeText(this, *rec),
                                                         ExternalTypeText(globals, *global)}));
          classOk = false;
        }
      }
    }
    if (!address.empty() && !ioMapping && !rec->IsExternal()) {
      AnsiString description;
      if (!CheckVarAddress(Vars->Records, name, TVarRecord::GetBaseTypeCode(rec, this), userType, dimension, address,
                           description)) {
        report(kInvalidAddress, name, "", description);
        addressOk = false;
      }
    }
    if (ioMapping) continue;
    AnsiString text1, text2;
    if (int r = CheckVarType(rec, text1, text2)) {
      // A type the project lacks is said by its name: after a rename or a
      // typing slip the user must know which one to look for.
      const AnsiString missing = rec->GetTypeCode() == kUserTypeCode ? Trim(userType) : AnsiString();
      const AnsiString instead = r == kInvalidType ? TDataTypes::TextTypeInsteadOf(missing) : AnsiString();
      if (!instead.empty())
        report(kTypeNotSupported, name, "0", MessageTextWith(kTypeNotSupported, {UpperCase(missing), instead}));
      else
        report(r, name, "0",
               r == kInvalidType && !missing.empty() ? MessageTextWith(kUndefinedTypeNamed, {missing}) : AnsiString());
      typeOk = false;
    }
    if (typeOk && !dimension.empty() && !CheckDimension(dimension, rec->GetTypeCode(), 8, 10000)) {
      report(kInvalidDimension, name, "0", DimensionProblem(name, rec->GetTypeCode(), dimension));
      dimensionOk = false;
    } else if (typeOk && !dimension.empty() && rec->GetTypeCode() == kStringTypeCode) {
      // A length the product cannot hold is said with the variable, its
      // owner and the limit, before any C is written for it.
      int length = 0;
      if (TIECDataDef::ParseStringLength(dimension, length) != 0) {
        report(kStringLengthOutside, name, "0",
               MessageTextWith(kStringLengthOutside, {name, Parent ? Parent->Name : Name,
                                                      std::to_string(TIECDataDef::kMaxStringLength)}));
        dimensionOk = false;
      }
    }
    // An elementary declaration keeps no type name of its own, and an array
    // value's elements are checked by that name.
    // Inside a library its own type of the name is the one the value is of
    // (a look-up up the tree: asked only of a declaration with a value).
    const AnsiString valueType =
        typeOk && dimensionOk && !initial.empty() ? ScopedItemName(this, userType) : AnsiString();
    if (typeOk && dimensionOk && !initial.empty() &&
        !CheckTypedValue(rec->GetTypeCode() == kUserTypeCode ? valueType : TIECDataDef::TypeName(rec->GetTypeCode()),
                         rec->GetTypeCode(), initial, dimension)) {
      // An enumeration's value, or a value of a type over one, is said with
      // the type it is no item of.
      const TDataType* type = rec->GetTypeCode() == kUserTypeCode ? FindDataType(valueType) : nullptr;
      report(type && EnumerationOf(type) && dimension.empty() ? kInvalidInitialFor : kInvalidInitialValue, name, "0",
             StartValueProblem(name, rec->GetTypeCode(), valueType, dimension, initial));
      valueOk = false;
    }
    if (!CheckVarFlags(names.FlagsText(rec))) {
      report(kInvalidFlags, name, "0", "");
      flagsOk = false;
    }
  }
  return nameOk && classOk && addressOk && typeOk && dimensionOk && valueOk && flagsOk ? 0 : -1;
}
