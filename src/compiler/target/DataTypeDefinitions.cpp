// The C text of the build's user data types: their typedefs, initial-value
// macros and init functions, and the start values of variables of them.
#include "compiler/codegen/CNames.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/IECMessages.h"
#include "compiler/iec/CLiterals.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/CompDataTypes.h"
#include "core/MessageTexts.h"
#include "core/TextHelpers.h"
#include "model/ErrorMsgsMan.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/DataTypes.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kStructureCode = 50;
constexpr int kInvalidDimension = 35212;
constexpr int kInvalidDerivation = 35251;
constexpr int kBadEnumValue = 38420;
constexpr int kBadInitialValue = 38421;
constexpr int kReported = 35135;
constexpr int kStringLengthOutside = 38486;
constexpr int kStringCode = 16;
constexpr int kWStringCode = 21;

AnsiString Padded33(const AnsiString& text) {
  char buf[48];
  if (text.size() >= 33) return text;
  std::snprintf(buf, sizeof buf, "%-33s", text.c_str());
  return buf;
}

void ReportAgainst(const TDataType* type, int id, const AnsiString& p0 = "", const AnsiString& p1 = "") {
  SetMessageParam(0, p0);
  SetMessageParam(1, p1);
  TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(type ? type->Id : 0), id, "", "",
                                        GetMessageText(id), 0);
}

// A 64-bit bound as C reads it whole.
// A subrange's bound, of a ULINT's or LWORD's upper values too.
AnsiString CInteger(__int128 v) { return CIntegerText(v, v > INT64_MAX ? 9 : 5); }

// Flags tokens of either language, so one project builds the same in every
// session; -1 in `error` for a token of neither.
std::uint16_t MemberFlags(const AnsiString& text, int& error) {
  static const std::pair<std::uint16_t, int> tokens[] = {{0x1, 38237},  {0x2, 38231},  {0x4, 38232},
                                                         {0x8, 38233},  {0x10, 38234}, {0x20, 38235},
                                                         {0x40, 38236}, {0x100, 38238}};
  error = 0;
  std::uint16_t bits = 0;
  TStringList parts;
  SplitString(&parts, text, "-");
  for (int i = 0; i < parts.Count(); ++i) {
    const AnsiString part = Trim(LowerCase(parts.Strings(i)));
    if (part.empty()) continue;
    bool found = false;
    for (const auto& [bit, id] : tokens)
      for (int language : {0, 1})
        if (!found && LowerCase(GetMessageText(id, language)) == part) {
          bits |= bit;
          found = true;
        }
    if (!found) error = -1;
  }
  return bits;
}

// The elementary code a type name reduces to, or 0.
int ElementaryCodeOf(const AnsiString& name) {
  const int code = TDataTypes::GetTypeCode(name, true);
  return code >= 1 && code <= 21 ? code : 0;
}

// An enumeration's item as the bodies name it.
AnsiString EnumeratorCName(const TDataType* type, const AnsiString& item) {
  return StCodeGenerator::EnumeratorCName(type, AsciiUpper(item));
}

// The name a type name written in `type`'s definition reads as: a library's
// own type of the name, where the type is the library's.
AnsiString Used(const TDataType* type, const AnsiString& name) { return ScopedItemName(type, name); }

// The initial value of a plain type in C: an enumeration's item by its
// enumerator, anything else converted as a literal of its elementary type.
// `typeName` is as the type's user reads it (Used, DeclaredTypeName).
bool InitialValueInC(const AnsiString& typeName, const AnsiString& value, AnsiString& out) {
  // Direct types over an enumeration take its items too; a chain longer
  // than any real one is a loop.
  const TDataType* t = FindDataType(typeName);
  for (int hops = 0; t && t->Def.dt_derivation == 0 && hops < 32; ++hops)
    t = FindScopedDataType(t, t->Def.dt_direct_iec);
  if (t && t->Def.dt_derivation == 2) {
    const TDataTypeEnumItem* item = t->FindEnumItem(value);
    if (item) out = EnumeratorCName(t, item->Name);
    return item != nullptr;
  }
  const int code = ElementaryCodeOf(typeName);
  if (code < 1 || code > 21) return false;
  int error = 0;
  out = CLiteralOf(code, value, false, error);
  return error == 0 && !Trim(out).empty();
}

bool IsText(int code) { return code == kStringCode || code == kWStringCode; }

// A STRING declared without a length holds the longest a declaration may
// give it, as a variable's and a member's C does (__DECLARE_STRING): a type
// over STRING, and an array type of its elements, declared as the run-time
// library's buffer held more than the same STRING of a variable.
AnsiString PlainStringArray() { return "[" + std::to_string(TIECDataDef::kMaxStringLength + 1) + "]"; }

// The start value of a text type named `typeName` without one of its own:
// the nearest one along its chain of direct types, else the empty text.
AnsiString TextStartValue(const AnsiString& typeName) {
  const TDataType* t = FindDataType(typeName);
  for (int hops = 0; t && t->Def.dt_derivation == 0 && hops < 32; ++hops) {
    if (!t->Def.dt_direct_i_val.empty()) return "__INIT_" + DataTypeToken(t->GetCName());
    t = FindScopedDataType(t, t->Def.dt_direct_iec);
  }
  int error = 0;
  return CLiteralOf(ElementaryCodeOf(typeName), "", true, error);
}

// The statement that starts `target`, of a type that is a STRING or WSTRING
// under another name, from the C text `value`: a text is an array, which no
// assignment fills.
AnsiString TextStart(int code, const AnsiString& target, const AnsiString& value) {
  if (code == kWStringCode) return "  __INIT_VAR_WSTRING(" + target + ", " + value + ")\n";
  return "  __INIT_VAR_STRING(" + target + ", " + value + ", sizeof(" + value + ") - 1, " +
         std::to_string(TIECDataDef::kMaxStringLength) + ")\n";
}

// The statement that starts the member `m` at `access` from its literal:
// a text through the text's own copy, any other plain value assigned. A
// member of a structure or an array has no literal form: false.
bool MemberStart(const TDataType* type, const TDataTypeMember& m, const AnsiString& access, const AnsiString& literal,
                 AnsiString& out) {
  const AnsiString memberType = Used(type, m.Type);
  const int code = ElementaryCodeOf(memberType);
  const AnsiString dimension = Trim(m.Dim);
  const bool lengthOnly = code == kStringCode && !dimension.empty() && dimension.front() == ':';
  if (code == 0 || (!dimension.empty() && !lengthOnly)) return false;
  AnsiString value;
  if (!InitialValueInC(memberType, literal, value)) return false;
  if (code == kStringCode) {
    int length = TIECDataDef::kMaxStringLength, error = 0;
    if (lengthOnly && TIECDataDef::ParseStringLength(dimension, length) != 0) return false;
    if (TIECDataDef::StringLiteralToC(literal, error).size() > static_cast<std::size_t>(length) || error != 0)
      return false;
    out = "  __INIT_VAR_STRING(" + access + ", " + value + ", sizeof(" + value + ") - 1, " + std::to_string(length) +
          ")\n";
    return true;
  }
  if (code == kWStringCode) {
    out = "  __INIT_VAR_WSTRING(" + access + ", " + value + ")\n";
    return true;
  }
  out = "  " + access + " = " + value + ";\n";
  return true;
}

// The statements that start the members a structure's value `initial` names,
// at `access`, after the structure's own start. A member that is a structure
// itself takes its own value, `(inner := (x := 1), z := 3)`, member by member,
// those it leaves out keeping their start values.
bool MembersStart(const TDataType* type, const AnsiString& access, const AnsiString& initial, AnsiString& out) {
  std::vector<std::pair<std::size_t, AnsiString>> given;
  if (!StructureMemberValues(type->Def, initial, given)) return false;
  for (const auto& [index, value] : given) {
    const TDataTypeMember& m = type->Def.Members[index];
    const AnsiString at = access + "." + MemberCName(m.Name);
    const TDataType* inner = FindScopedDataType(type, m.Type);
    if (inner && inner->Def.dt_derivation == 4 && Trim(m.Dim).empty()) {
      if (!MembersStart(inner, at, value, out)) return false;
      continue;
    }
    AnsiString start;
    if (!MemberStart(type, m, at, value, start)) return false;
    out += start;
  }
  return true;
}

// An array type's initial list, each value in C: its listed elements start
// so, those after them at the element type's start value. False for a type
// without a list or one whose values are not all of the element type.
bool ListedStart(const TDataType* type, int count, std::vector<AnsiString>& out) {
  out.clear();
  std::vector<AnsiString> values;
  if (!InitialListValues(type->Def.dt_array_i_val, count, values)) return false;
  for (const AnsiString& v : values) {
    AnsiString c;
    if (!InitialValueInC(Used(type, type->Def.dt_array_type), Trim(v), c)) return false;
    out.push_back(c);
  }
  return true;
}

// The heads of the functions a type's C defines: declared by the header,
// defined once by the application's C, so that any unit may include the
// header. A subrange's setter takes the value at 64 bits, so that a wider
// one (300 into SINT (-100..100)) is clamped and not first cut to the base
// type (44); it answers the value stored, for a call's argument.
// The value is taken at 64 bits of the base's sign, which hold every bound:
// a ULINT's or an LWORD's unsigned, any other's signed.
AnsiString SubrangeSetHead(const AnsiString& t, std::int32_t base) {
  return "__IEC_" + t + "_t __SET_" + t + "_ENUM(__IEC_" + t + "_t* var, " +
         (base == 9 || base == 20 ? "uint64_t" : "int64_t") + " val)";
}

}  // namespace

const TDataType* ElementArrayType(const TDataType* arrayType) {
  if (!arrayType || arrayType->Def.dt_derivation != 3) return nullptr;
  const TDataType* element = FindScopedDataType(arrayType, arrayType->Def.dt_array_type);
  return element && element->Def.dt_derivation == 3 ? element : nullptr;
}

bool ArrayOfPlainElements(const TDataType* arrayType) {
  // The type code of an array type is its elements', which an array of
  // arrays would take for plain: its elements are no values C assigns.
  return TDataTypes::GetTypeCode(ScopedItemName(arrayType, arrayType->Def.dt_array_type), true) < kStructureCode &&
         !ElementArrayType(arrayType);
}

namespace {

// An array of an elementary (or enumerated) element takes the elements' start
// value; one of structures initialises each element as its type does, one of
// arrays each element as its array type does.
struct ArrayElement {
  AnsiString token;
  bool plain = false;
  int text = 0;  // the element's text code, 0 for another type
};
ArrayElement ArrayElementOf(const TDataType* type) {
  const AnsiString element = Used(type, type->Def.dt_array_type);
  const bool plain = ArrayOfPlainElements(type);
  const int code = ElementaryCodeOf(element);
  return {DataTypeToken(UserTypeCName(element)), plain, plain && IsText(code) ? code : 0};
}
// A text element's start value reaches the function as a pointer to its
// first unit, which may be a literal's.
AnsiString ArrayInitHead(const AnsiString& t, const ArrayElement& e) {
  const AnsiString ival = e.text == kWStringCode ? AnsiString("const uint16_t* ival")
                          : e.text                ? AnsiString("const char* ival")
                                                  : "__IEC_" + e.token + "_t ival";
  return e.plain ? "void __" + t + "_init(__IEC_" + t + "_t data, " + ival + ", retainFlag_t retain)"
                 : "void __" + t + "_init(__IEC_" + t + "_t data, retainFlag_t retain)";
}

AnsiString StructInitHead(const AnsiString& t) {
  return "void __" + t + "_init(__IEC_" + t + "_t* __data, retainFlag_t retain)";
}

}  // namespace

AnsiString TCompDataTypes::TypeToken() const { return DataTypeToken(FDataType->GetCName()); }

std::vector<AnsiString> TCompDataTypes::FileScopeNames() const {
  const TDataTypeDefinition& d = FDataType->Def;
  const AnsiString t = TypeToken();
  std::vector<AnsiString> names{"__IEC_" + t + "_t"};
  switch (d.dt_derivation) {
    case 0: names.push_back("__INIT_" + t); break;
    case 1:
      for (const char* head : {"__MIN_", "__MAX_", "__INIT_"}) names.push_back(head + t);
      names.push_back("__SET_" + t + "_ENUM");
      break;
    case 2:
      names.push_back("__INIT_" + t);
      for (const TDataTypeEnumItem& item : d.EnumItems) names.push_back(EnumeratorCName(FDataType, item.Name));
      names.push_back(EnumeratorCName(FDataType, "MAX_"));
      break;
    case 3:
      if (ArrayElementOf(FDataType).plain) names.push_back("__INIT_" + t);
      names.push_back("__" + t + "_init");
      break;
    case 4: names.push_back("__" + t + "_init"); break;
    default: break;
  }
  return names;
}

bool TCompDataTypes::ElementValueInC(const AnsiString& value, AnsiString& out) const {
  return InitialValueInC(GetTypeName(), value, out);
}

bool TCompDataTypes::ArrayElementValueInC(const AnsiString& value, AnsiString& out) const {
  return InitialValueInC(Used(FDataType, FDataType->Def.dt_array_type), value, out);
}

AnsiString TCompDataTypes::GetDefinition(int& error) {
  error = 0;
  const TDataTypeDefinition& d = FDataType->Def;
  const AnsiString t = TypeToken();
  AnsiString text;
  switch (d.dt_derivation) {
    case 0: {
      const AnsiString base = Used(FDataType, d.dt_direct_iec);
      const AnsiString b = DataTypeToken(UserTypeCName(base));
      text = "// " + t + " direct type definition\n" +
             (TIECDataDef::TypeCode(base) == kStringCode ? "typedef char          __IEC_" + t + "_t" + PlainStringArray()
                                                          : "typedef __IEC_" + b + "_t          __IEC_" + t + "_t") +
             ";\n";
      // A text's start value is an expression its copy reads, never the
      // WSTRING's brace list.
      AnsiString init = IsText(ElementaryCodeOf(GetTypeName())) ? TextStartValue(base) : "__INIT_" + b;
      if (!d.dt_direct_i_val.empty() && !InitialValueInC(base, d.dt_direct_i_val, init)) {
        ReportAgainst(FDataType, error = kBadInitialValue, FDataType->Name, d.dt_direct_i_val);
        return AnsiString();
      }
      return text + "#define __INIT_" + Padded33(t) + " " + init + "\n";
    }
    case 1: {
      const AnsiString b = TIECDataDef::TypeName(d.dt_sub_iec);
      text = "// " + t + " subrange type definition\n";
      text += "typedef __IEC_" + b + "_t          __IEC_" + t + "_t;\n#define __MIN_" + t + "     " +
              CInteger(d.dt_sub_min_val) + "\n#define __MAX_" + t + "      " + CInteger(d.dt_sub_max_val) + "\n";
      AnsiString init = "__MIN_" + t;
      if (!d.dt_sub_i_val.empty()) {
        int e = 0;
        init = CLiteralOf(d.dt_sub_iec, d.dt_sub_i_val, false, e);
        if (e != 0 || Trim(init).empty() || !SubrangeLiteralHolds(d, d.dt_sub_i_val)) {
          ReportAgainst(FDataType, error = kBadInitialValue, FDataType->Name, d.dt_sub_i_val);
          return AnsiString();
        }
      }
      text += "#define __INIT_" + Padded33(t) + "     " + init + "\n";
      return text + "\n" + SubrangeSetHead(t, d.dt_sub_iec) + ";\n";
    }
    case 2: {
      text = "// " + t + " enum type definition\ntypedef enum __attribute__ ((packed)) {\n";
      AnsiString first;
      // Every value within the base type, whose width the watch reads.
      const std::int32_t base = EnumBaseCode(d);
      __int128 lowest = INT32_MIN, highest = INT32_MAX;
      IntegerTypeRange(base, lowest, highest);
      for (const TDataTypeEnumItem& item : d.EnumItems) {
        const AnsiString n = EnumeratorCName(FDataType, item.Name);
        if (first.empty()) first = n;
        const AnsiString v = Trim(item.Value);
        if (v.empty()) {
          text += "  " + n + ",\n";
          continue;
        }
        std::int64_t number = 0;
        if (!ReadEnumItemValue(v, number) || number < INT32_MIN || number > INT32_MAX || number < lowest ||
            number > highest) {
          ReportAgainst(FDataType, error = kBadEnumValue, FDataType->Name, item.Value);
          return AnsiString();
        }
        text += "  " + n + " = " + std::to_string(number) + ",\n";
      }
      // A packed enumeration takes the fewest bytes its values need: the
      // base type's largest value makes it as wide as the base, whatever
      // values the items have.
      const char* size = nullptr;
      switch (base) {
        case 2: case 6: size = "0x7F"; break;
        case 3: case 7: size = "0x7FFF"; break;
        case 4: case 8: size = "0x7FFFFFFF"; break;
        case 5: case 9: size = "0x7FFFFFFFFFFFFFFFLL"; break;
        default: break;
      }
      // Spelled as an item no enumeration can have (a name ends in no '_'),
      // so that no POU or other item takes the enumerator's name.
      if (size) text += "  " + EnumeratorCName(FDataType, "MAX_") + " = " + size + ", // force type size\n";
      text += "} __IEC_" + t + "_t;\n";
      // Named as a declaration's start value may name it (Mode#Idle, Drv.Idle).
      if (const TDataTypeEnumItem* item = d.dt_enun_i_val.empty() ? nullptr : FDataType->FindEnumItem(d.dt_enun_i_val))
        first = EnumeratorCName(FDataType, item->Name);
      return text + "#define __INIT_" + Padded33(t) + "  " + first + "\n";
    }
    case 3: {
      const ArrayElement element = ArrayElementOf(FDataType);
      const AnsiString& e = element.token;
      const AnsiString elementType = Used(FDataType, d.dt_array_type);
      const int count = TIECDataDef::ArrayElementCount(d.dt_array_dim);
      int lower = 0, upper = 0;
      if (TIECDataDef::ParseSubrange(d.dt_array_dim, lower, upper) != 0 || count <= 0) {
        ReportAgainst(FDataType, error = kInvalidDimension);
        return AnsiString();
      }
      const bool plainStrings = TIECDataDef::TypeCode(elementType) == kStringCode;
      text = "// " + t + " array type definition\ntypedef " + (plainStrings ? AnsiString("char") : "__IEC_" + e + "_t") +
             "          __IEC_" + t + "_t" + TIECDataDef::DimensionToCArraySuffix(d.dt_array_dim) +
             (plainStrings ? PlainStringArray() : AnsiString()) + ";\n";
      if (element.plain) {
        // A text's start value is an expression its copy reads, never the
        // WSTRING's brace list.
        AnsiString init = element.text ? TextStartValue(elementType) : "__INIT_" + e;
        // A list is the init function's to copy (ListedStart); the value an
        // instance starts from is then the element type's.
        std::vector<AnsiString> listed;
        if (!d.dt_array_i_val.empty() && !ListedStart(FDataType, count, listed) &&
            !InitialValueInC(elementType, d.dt_array_i_val, init)) {
          ReportAgainst(FDataType, error = kBadInitialValue, FDataType->Name, d.dt_array_i_val);
          return AnsiString();
        }
        text += "#define __INIT_" + Padded33(t) + " " + init + "\n";
      } else if (ElementArrayType(FDataType) && !d.dt_array_i_val.empty()) {
        // Each row starts as its own type says; a list over the rows would
        // be read one way or another in silence.
        ReportAgainst(FDataType, error = kBadInitialValue, FDataType->Name, d.dt_array_i_val);
        return AnsiString();
      }
      return text + "\n" + ArrayInitHead(t, element) + ";\n";
    }
    case 4: {
      text = "// " + t + " struct type definition\ntypedef struct __IEC_" + t + "_STRUCT {\n";
      for (const TDataTypeMember& m : d.Members) {
        int flagsError = 0;
        const std::uint16_t attributes = MemberFlags(Trim(m.Flags), flagsError);
        if (flagsError != 0) {
          // A member that cannot be declared as written fails the type,
          // wherever it stands, rather than vanish from the structure.
          if (error == 0) error = kInvalidDerivation;
          continue;
        }
        int code = TIECDataDef::TypeCode(m.Type);
        const AnsiString userType = code == 0 ? Used(FDataType, m.Type) : AnsiString();
        if (code == 0) code = kStructureCode;
        std::unique_ptr<TVarRecord> rec(TVarsMan::NewVar(m.Name, "", "", attributes, 0, code, userType,
                                                         Trim(m.Dim), Trim(m.Init)));
        int lineError = 0;
        const AnsiString line = rec ? TCompBlock::GetVarDeclaration(*rec, lineError) : AnsiString();
        text += line + "\n";
        if (lineError == kMsgInvalidStringSize && code == kStringCode) {
          // Said with the member, its structure and the limit, as a
          // variable's length is: the bare id leaves the user to search.
          TErrorMsgsMan::Instance()->AddMessage(
              static_cast<std::uint32_t>(FDataType->Id), kStringLengthOutside, "", "",
              MessageTextWith(kStringLengthOutside,
                              {m.Name, FDataType->Name, std::to_string(TIECDataDef::kMaxStringLength)}),
              0);
          error = kReported;
          break;
        }
        if (lineError != 0) {
          error = lineError;
          break;
        }
      }
      if (error == kInvalidDerivation) ReportAgainst(FDataType, error);
      text += "} __IEC_" + t + "_t;\n";
      return text + "\n" + StructInitHead(t) + ";\n";
    }
    default:
      return AnsiString();
  }
}

AnsiString TCompDataTypes::GetFunctions() {
  const TDataTypeDefinition& d = FDataType->Def;
  const AnsiString t = TypeToken();
  switch (d.dt_derivation) {
    case 1: {
      // An unsigned value is never below a bound of 0, and -Wextra says so.
      const bool lowTest = d.dt_sub_min_val != 0 || (d.dt_sub_iec != 9 && d.dt_sub_iec != 20);
      return "\n" + SubrangeSetHead(t, d.dt_sub_iec) + " {\n  " +
             (lowTest ? "if (val < __MIN_" + t + ") *var = __MIN_" + t + ";\n  else " : AnsiString()) + "if (val > __MAX_" +
             t + ") *var = __MAX_" + t + ";\n  else *var = (__IEC_" + t + "_t)val;\n  return *var;\n}\n";
    }
    case 3: {
      // The definition refused a dimension without elements.
      const int count = TIECDataDef::ArrayElementCount(d.dt_array_dim);
      if (count <= 0) return AnsiString();
      const ArrayElement element = ArrayElementOf(FDataType);
      const AnsiString& e = element.token;
      // Every element of every dimension, through a pointer to the first.
      AnsiString text = "\n" + ArrayInitHead(t, element) + " {\n";
      const AnsiString elementType = TIECDataDef::TypeCode(Used(FDataType, d.dt_array_type)) == kStringCode
                                         ? "char (*)" + PlainStringArray()
                                         : "__IEC_" + e + "_t*";
      const AnsiString declared = TIECDataDef::TypeCode(Used(FDataType, d.dt_array_type)) == kStringCode
                                      ? "char (*element)" + PlainStringArray()
                                      : "__IEC_" + e + "_t* element";
      text += "  if (retain < rtf_Retain) {\n    " + declared + " = (" + elementType + ")data;\n";
      text += "    for(int i = 0; i < " + std::to_string(count) + "; i++){\n";
      // A text is an array, which no assignment fills: it is copied, within
      // the element's own size.
      auto copy = [&](const AnsiString& index, const AnsiString& value) {
        return AnsiString(element.text == kWStringCode ? "__SAFE_COPY_WSTRING" : "__SAFE_COPY_STRING") +
               "(&element[" + index + "], " + value + ");\n";
      };
      const TDataType* inner = ElementArrayType(FDataType);
      text += element.text    ? "      " + copy("i", "ival")
              : element.plain ? AnsiString("      element[i] = ival;\n")
              : !inner        ? "      __" + e + "_init(&element[i], retain);\n"
              : ArrayOfPlainElements(inner) ? "      __" + e + "_init(element[i], __INIT_" + e + ", retain);\n"
                                            : "      __" + e + "_init(element[i], retain);\n";
      text += "    }\n";
      std::vector<AnsiString> listed;
      if (element.text && ListedStart(FDataType, count, listed)) {
        for (std::size_t i = 0; i < listed.size(); ++i) text += "    " + copy(std::to_string(i), listed[i]);
      } else if (element.plain && ListedStart(FDataType, count, listed)) {
        AnsiString values;
        for (const AnsiString& v : listed) values += (values.empty() ? "" : ", ") + v;
        text += "    static const __IEC_" + e + "_t listed[" + std::to_string(listed.size()) + "] = { " + values +
                " };\n    memcpy(element, listed, sizeof(listed));\n";
      }
      return text + "  }\n}\n";
    }
    case 4:
      return GetStructInitFunction(FDataType);
    default:
      return AnsiString();
  }
}

int TCompDataTypes::AddMemberVars(TDataType* type, TVarsMan& vars) {
  // Either language's token: the same project builds the same retain
  // behaviour whatever the session's language.
  const AnsiString retain[] = {GetMessageText(38232, 0), GetMessageText(38232, 1)};
  const AnsiString nonRetain[] = {GetMessageText(38231, 0), GetMessageText(38231, 1)};
  for (const TDataTypeMember& m : type->Def.Members) {
    const AnsiString memberType = Used(type, m.Type);
    const int code = TDataTypes::GetTypeCode(memberType, false);
    std::uint16_t attributes = m.Init.empty() ? 0 : 0x80;
    for (int language : {0, 1}) {
      if (m.Flags == retain[language]) attributes |= 0x4;
      if (m.Flags == nonRetain[language]) attributes |= 0x2;
    }
    // A constant member has no place in the structure, so it gets no start
    // value either.
    int flagsError = 0;
    attributes |= MemberFlags(Trim(m.Flags), flagsError) & 0x1;
    // A member of a user type keeps its type's name, so that it starts as a
    // variable of the type does: a subrange's at its lower bound, a derived
    // type's at that type's own start value, an enumeration's at its item.
    // Reduced to its base type it would start at the base's zero.
    const bool keepsName = code == kStructureCode || FindDataType(memberType) != nullptr;
    if (!vars.AddVar(m.Name, "", "", attributes, 0x10, code, keepsName ? memberType : AnsiString(), m.Dim, m.Init))
      return -1;
  }
  return 0;
}

AnsiString TCompDataTypes::GetStructInitFunction(TDataType* type) {
  const AnsiString t = DataTypeToken(type->GetCName());
  AnsiString text = "\n" + StructInitHead(t) + " {\n";
  TVarsMan vars;
  vars.OwnerId = type->Id;
  int code = AddMemberVars(type, vars);
  if (code == 0) {
    text += "  if (retain == rtf_NonRetain)\n    memset(__data, 0x00, sizeof(__IEC_" + t + "_t));\n";
    text += TCompBlock::WriteInitBody(vars, code);
  }
  if (code != 0 && code != kReported)
    TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(type->Id), code, "", "", "", 0);
  return text + "}\n";
}

AnsiString TCompDataTypes::StartFrom(const AnsiString& target, const AnsiString& value) const {
  if (const int code = ElementaryCodeOf(GetTypeName()); IsText(code)) return TextStart(code, target, value);
  return "  __INIT_USER_VAR(" + target + ", " + value + ")\n";
}

AnsiString TCompDataTypes::GetVarInitCode(const AnsiString& target, const TVarRecord& var, bool nonRetain,
                                          int& error) {
  error = 0;
  // The variable is of this emitter's type, whatever name its scope gave it.
  const AnsiString t = TypeToken();
  const AnsiString r = nonRetain ? "rtf_NonRetain" : "retain";
  const AnsiString initial = var.GetInitialValue();
  const TDataTypeDefinition& d = FDataType->Def;
  const AnsiString elementType = Used(FDataType, d.dt_array_type);
  auto literal = [&](AnsiString& out) {
    if (InitialValueInC(GetTypeName(), initial, out)) return true;
    error = kBadInitialValue;
    return false;
  };
  switch (d.dt_derivation) {
    case 0: case 1: case 2: {
      AnsiString value = "__INIT_" + t;
      if (!initial.empty() && !literal(value)) return AnsiString();
      return StartFrom(target, value);
    }
    case 3: {
      if (ArrayOfPlainElements(FDataType)) {
        AnsiString value = "__INIT_" + t;
        if (!initial.empty() && !InitialValueInC(elementType, initial, value)) {
          error = kBadInitialValue;
          return AnsiString();
        }
        return "  __" + t + "_init(" + target + ", " + value + ", " + r + ");\n";
      }
      if (var.IsArray()) return AnsiString();
      if (ElementArrayType(FDataType) && !initial.empty()) {
        error = kBadInitialValue;
        return AnsiString();
      }
      return "  __" + t + "_init(" + target + ", " + r + ");\n";
    }
    case 4: {
      if (var.IsArray()) return AnsiString();
      // The type's own start first: a member the value leaves out keeps its
      // start value, as an element a list leaves out does.
      AnsiString text = "  __" + t + "_init(&" + target + ", " + r + ");\n";
      if (initial.empty()) return text;
      if (!MembersStart(FDataType, target, initial, text)) {
        error = kBadInitialValue;
        return AnsiString();
      }
      return text;
    }
    default:
      return AnsiString();
  }
}
