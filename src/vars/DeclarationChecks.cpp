// The static checks of declaration names, dimensions and initial values that
// the variable lists and the user data types share.
#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/IECMessages.h"
#include "core/MessageTexts.h"
#include "core/NumberTexts.h"
#include "core/TextHelpers.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/DataTypes.h"
#include "vars/Variables.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace {

constexpr int kMsgInvalidInitialValue = 35051;
constexpr int kStringCode = 16;
constexpr int kWStringCode = 21;
constexpr int kUserCode = 50;
// Values nest one list per structure or array level; a text nested deeper than
// any real type is refused before it can exhaust the stack.
constexpr int kMaxValueNesting = 64;

const char* const kStringDimension =
    R"((\[((\d+)\s*\.\.\s*(\d+))(\s*,\s*((\d+)\s*\.\.\s*(\d+)))*\])(\s*:\s*\d+)?)";
const char* const kStringLengthOnly = R"(\s*:\s*\d+)";
const char* const kArrayDimension = R"(\[((\d+)\s*\.\.\s*(\d+))(\s*,\s*((\d+)\s*\.\.\s*(\d+)))*\])";

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 128; }

// A decimal text with an optional leading "-": its sign and magnitude; false
// for any other character, no digit, or a magnitude beyond 64 bits.
bool ReadDecimal(const AnsiString& text, bool& negative, std::uint64_t& magnitude) {
  std::size_t i = 0;
  negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  if (i >= text.size()) return false;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, magnitude);
  return ec == std::errc() && end == last && std::isdigit(static_cast<unsigned char>(*first));
}

bool SignedInRange(const AnsiString& normalized, std::int64_t low, std::int64_t high) {
  bool negative;
  std::uint64_t m;
  if (!ReadDecimal(normalized, negative, m)) return false;
  std::int64_t value;
  if (negative) {
    if (m > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) return false;
    value = m == 0 ? 0 : static_cast<std::int64_t>(0 - m);
  } else {
    if (m > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    value = static_cast<std::int64_t>(m);
  }
  return value >= low && value <= high;
}

bool UnsignedFits(const AnsiString& normalized) {
  bool negative;
  std::uint64_t m;
  return ReadDecimal(normalized, negative, m) && (!negative || m == 0);
}

bool RealInRange(const AnsiString& normalized, bool single) {
  double value = 0;
  const char* first = normalized.data();
  const char* last = first + normalized.size();
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last || !std::isfinite(value)) return false;
  return !single || FitsSingle(value);
}

thread_local int g_valueNesting = 0;

struct NestingScope {
  NestingScope() { ++g_valueNesting; }
  ~NestingScope() { --g_valueNesting; }
  bool TooDeep() const { return g_valueNesting > kMaxValueNesting; }
};

}  // namespace

bool TVariables::IsValidIdentifier(const AnsiString& name) { return name.size() <= 31 && IsIdentifierForm(name); }

AnsiString TVariables::InvalidNameText(const AnsiString& name) {
  constexpr int kInvalidName = 35052;
  return GetMessageText(kInvalidName) + ": " + IdentifierRuleBroken(name);
}

AnsiString TVariables::IdentifierRuleBroken(const AnsiString& name) {
  constexpr int kNotIecIdentifier = 41101;
  constexpr int kNameTooLong = 41103;
  constexpr std::size_t kLongest = 31;
  const AnsiString quoted = "'" + name + "'";
  return IsIdentifierForm(name)
             ? MessageTextWith(kNameTooLong, {quoted, std::to_string(name.size()), std::to_string(kLongest)})
             : MessageTextWith(kNotIecIdentifier, {quoted});
}

bool TVariables::IsIdentifierForm(const AnsiString& name) {
  if (name.empty()) return false;
  std::size_t i = 0;
  if (name[0] == '_') {
    if (name.size() < 2 || !IsAlnum(name[1])) return false;
    i = 2;
  } else if (std::isalpha(static_cast<unsigned char>(name[0])) && static_cast<unsigned char>(name[0]) < 128) {
    i = 1;
  } else {
    return false;
  }
  while (i < name.size()) {
    if (name[i] == '_') ++i;
    if (i >= name.size() || !IsAlnum(name[i])) return false;
    ++i;
  }
  return true;
}

AnsiString TVariables::TypedDimension(const AnsiString& text) {
  const AnsiString trimmed = Trim(text);
  if (trimmed.empty() || trimmed[0] == '[' || trimmed.find("..") == AnsiString::npos) return text;
  return "[" + trimmed + "]";
}

namespace {
bool CheckDimensionText(const AnsiString& dimension, int typeCode, int maxRanges, int maxElements);
}  // namespace

bool TVariables::CheckDimension(const AnsiString& dimension, int typeCode, int maxRanges, int maxElements) {
  // A validation checks the same few dimension texts for thousands of
  // declarations, each check a handful of pattern matches: the answers are
  // kept (a project holds few distinct texts; a run-away number is dropped).
  struct Key {
    AnsiString dimension;
    int typeCode, maxRanges, maxElements;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<AnsiString>()(k.dimension) ^ (static_cast<std::size_t>(k.typeCode) * 0x9E3779B9u) ^
             (static_cast<std::size_t>(k.maxRanges) << 20) ^ static_cast<std::size_t>(k.maxElements);
    }
  };
  thread_local std::unordered_map<Key, bool, KeyHash> answers;
  Key key{dimension, typeCode, maxRanges, maxElements};
  if (const auto found = answers.find(key); found != answers.end()) return found->second;
  if (answers.size() > 4096) answers.clear();
  const bool valid = CheckDimensionText(dimension, typeCode, maxRanges, maxElements);
  answers.emplace(std::move(key), valid);
  return valid;
}

namespace {

bool CheckDimensionText(const AnsiString& dimension, int typeCode, int maxRanges, int maxElements) {
  if (typeCode == kStringCode) {
    if (!TIECDataDef::RegexFullMatch(dimension, kStringDimension))
      return TIECDataDef::RegexFullMatch(dimension, kStringLengthOnly);
  } else if (!TIECDataDef::RegexFullMatch(dimension, kArrayDimension)) {
    return false;
  }
  TStringList ranges;
  if (TIECDataDef::SplitDimension(dimension, &ranges) != 0) return false;
  if (ranges.Count() == 0 || ranges.Count() > maxRanges) return false;
  for (int i = 0; i < ranges.Count(); ++i) {
    // A bound beyond 32 bits is refused by the reading, not raised.
    int lower = 0, upper = 0;
    if (TIECDataDef::ParseSubrange(ranges[i], lower, upper) != 0) return false;
    if (lower > upper) return false;
    if (static_cast<std::int64_t>(upper) - lower + 1 > maxElements) return false;
  }
  return true;
}

}  // namespace

bool TVariables::CheckValue(const AnsiString& typeName, const AnsiString& value, const AnsiString& dimension) {
  return CheckTypedValue(typeName, TDataTypes::GetTypeCode(typeName, false), value, dimension);
}

bool TVariables::CheckTypedValue(const AnsiString& typeName, int typeCode, const AnsiString& value,
                                 const AnsiString& dimension) {
  if (value.empty()) return true;
  NestingScope nesting;
  if (nesting.TooDeep()) return false;
  const AnsiString dim = ReplaceAll(dimension, " ", "");
  // A STRING length alone declares no array: the value is one string.
  const bool lengthOnly = typeCode == kStringCode && TIECDataDef::RegexFullMatch(dimension, kStringLengthOnly);
  if (!dim.empty() && !lengthOnly) return CheckArrayInitialValues(typeName, value, dim);
  if (typeCode == kStringCode) {
    int error = 0;
    const std::size_t characters = TIECDataDef::StringLiteralToC(value, error).size();
    if (error != 0) return false;
    // No longer than the declaration's length, or than any STRING holds
    // where none is given: a type over STRING and an array type's element
    // hold what a STRING variable holds.
    int length = 0;
    if (TIECDataDef::ParseStringLength(lengthOnly ? dimension : AnsiString(), length) != 0 ||
        characters > static_cast<std::size_t>(length))
      return false;
    return CheckElementaryLiteral(kStringCode, value);
  }
  // A WSTRING's units as the build reads them: one its C cannot hold (a
  // zero unit, an escape of fewer than four hex digits) is no value of it.
  if (typeCode == kWStringCode) {
    int error = 0;
    std::u16string units;
    if (!TIECDataDef::WStringLiteralUnits(value, units, error)) return false;
    return CheckElementaryLiteral(kWStringCode, value);
  }
  const TDataType* type = nullptr;
  // A type is read by its name down to what it is made of, as the C
  // generation reads it, not by the integer code it is stored in: an
  // enumeration takes its own items alone (a number would pass as the
  // integer the items are stored in, and name no item), and a type over one,
  // or an array of one, takes them too.
  if (TIECDataDef::TypeCode(typeName) == 0)
    if (const TDataType* named = FindDataType(typeName)) {
      const TDataTypeDefinition& d = named->Def;
      // The names inside a library's type are the library's own.
      const AnsiString element = ScopedItemName(named, d.dt_array_type);
      if (d.dt_derivation == 2) return named->FindEnumItem(value) != nullptr;
      if (d.dt_derivation == 0) return CheckValue(ScopedItemName(named, d.dt_direct_iec), value, AnsiString());
      // A subrange takes its base type's literals within its bounds.
      if (d.dt_derivation == 1)
        return CheckValue(TIECDataDef::TypeName(d.dt_sub_iec), value, AnsiString()) && SubrangeLiteralHolds(d, value);
      if (d.dt_derivation == 3) {
        // A list gives the elements one by one; a single value gives every element.
        if (!Trim(value).empty() && Trim(value)[0] == '[')
          return CheckArrayInitialValues(element, value, ReplaceAll(d.dt_array_dim, " ", ""));
        return CheckValue(element, value, AnsiString());
      }
    }
  if (typeCode == kUserCode && (type = FindDataType(typeName)) != nullptr) {
    const TDataTypeDefinition& d = type->Def;
    switch (d.dt_derivation) {
      case 0: typeCode = TIECDataDef::TypeCode(d.dt_direct_iec); break;
      case 1: typeCode = TIECDataDef::TypeCode(TIECDataDef::TypeName(d.dt_sub_iec)); break;
      case 2: typeCode = 3; break;
      case 3:
        // A list gives the elements one by one; a single value gives every element.
        if (!Trim(value).empty() && Trim(value)[0] == '[')
          return CheckArrayInitialValues(d.dt_array_type, value, ReplaceAll(d.dt_array_dim, " ", ""));
        typeCode = TIECDataDef::TypeCode(d.dt_array_type);
        break;
      default: break;
    }
  }
  if (typeCode != kUserCode) {
    const AnsiString pattern = TIECDataDef::LiteralRegex(typeCode);
    if (pattern.empty()) return false;
    // Integer literals alone are one constant, judged by its exact value.
    const AnsiString literal = TIECDataDef::StartValueText(typeCode, value);
    if (!TIECDataDef::RegexFullMatch(literal, pattern)) return false;
    return CheckElementaryLiteral(typeCode, literal);
  }
  if (!type) return false;
  // Read as the build reads it: by name or in the members' order.
  std::vector<std::pair<std::size_t, AnsiString>> given;
  if (!StructureMemberValues(type->Def, value, given)) return false;
  for (const auto& [index, literal] : given) {
    // A member STRING's own length is its value's bound.
    const AnsiString& dim = type->Def.Members[index].Dim;
    const AnsiString memberType = ScopedItemName(type, type->GetMemberType(static_cast<int>(index)));
    const bool length = TIECDataDef::TypeCode(memberType) == kStringCode && Trim(dim).rfind(':', 0) == 0;
    if (!CheckValue(memberType, literal, length ? dim : AnsiString())) return false;
  }
  return true;
}

AnsiString TVariables::LiteralProblem(int typeCode, const AnsiString& literal) {
  const AnsiString value = Trim(literal);
  std::int64_t microseconds = 0;
  if ((typeCode == 13 || typeCode == 15) &&
      TIECDataDef::TemporalLiteralValue(typeCode, value, microseconds) == kMsgDateBeforeFirst)
    return MessageTextWith(kMsgDateBeforeFirst, {value});
  int error = 0;
  char32_t character = 0;
  std::u16string units;
  if (typeCode == kStringCode) TIECDataDef::StringLiteralToC(value, error, &character);
  if (typeCode == 21) TIECDataDef::WStringLiteralUnits(value, units, error, &character);
  if (error == kMsgZeroInText || error == kMsgNoStringCharacter || error == kMsgBeyondWString)
    return MessageTextWith(error, TIECDataDef::LiteralFaultParams(value, character));
  return AnsiString();
}

bool TVariables::CheckElementaryLiteral(int typeCode, const AnsiString& literal) {
  constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
  switch (typeCode) {
    case 1: return !TIECDataDef::NormalizeBoolLiteral(literal).empty();
    case 2: return SignedInRange(TIECDataDef::NormalizeIntegerLiteral(literal, true), -128, 127);
    case 3: return SignedInRange(TIECDataDef::NormalizeIntegerLiteral(literal, true), -32768, 32767);
    case 4: return SignedInRange(TIECDataDef::NormalizeIntegerLiteral(literal, true), -2147483648LL, 2147483647LL);
    case 5: return SignedInRange(TIECDataDef::NormalizeIntegerLiteral(literal, true), kMin64, kMax64);
    case 6:
    case 17: return SignedInRange(TIECDataDef::NormalizeIntegerLiteral(literal, false), 0, 255);
    case 7:
    case 18: return SignedInRange(TIECDataDef::NormalizeIntegerLiteral(literal, false), 0, 65535);
    case 8:
    case 19: return SignedInRange(TIECDataDef::NormalizeIntegerLiteral(literal, false), 0, 4294967295LL);
    // A 64-bit bit string holds every unsigned 64-bit value, as ULINT does.
    case 9:
    case 20: return UnsignedFits(TIECDataDef::NormalizeIntegerLiteral(literal, false));
    case 10: return RealInRange(TIECDataDef::NormalizeRealLiteral(literal), true);
    case 11: return RealInRange(TIECDataDef::NormalizeRealLiteral(literal), false);
    // A duration is read as the build reads it, within TIME's 64 bits.
    case 12: {
      std::int64_t microseconds = 0;
      return TIECDataDef::TemporalLiteralValue(typeCode, literal, microseconds) == 0;
    }
    case 13:
    case 14:
    case 15: return TIECDataDef::CheckTimeLiteral(literal, typeCode);
    // The field's limit is in characters: a WSTRING's letter without an
    // 8-bit form takes a mark of several bytes, and is one character still.
    case 16:
    case 21: return TextCharacterCount(literal) <= 255;
    default: return false;
  }
}

bool TVariables::CheckArrayInitialValues(const AnsiString& typeName, const AnsiString& value,
                                         const AnsiString& dimension, AnsiString* refused) {
  if (value.empty()) return false;
  const int count = TIECDataDef::ArrayElementCount(dimension);
  TStringList elements;
  if (SplitInitList(value, count, &elements) != 0) return false;
  const int code = TIECDataDef::ResolveTypeCode(typeName);
  // A repeated element, n(value) or n(), stands for n of them.
  std::int64_t given = 0;
  for (int i = 0; i < elements.Count(); ++i) {
    AnsiString element = elements[i];
    std::int64_t times = 1;
    if (const std::size_t open = element.find('(');
        open != std::string::npos && open > 0 && element.back() == ')' &&
        std::all_of(element.begin(), element.begin() + static_cast<std::ptrdiff_t>(open),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == ' '; })) {
      times = 0;
      for (std::size_t k = 0; k < open && times <= count; ++k)
        if (element[k] != ' ') times = times * 10 + (element[k] - '0');
      element = Trim(element.substr(open + 1, element.size() - open - 2));
      if (element.empty()) {
        given += times;
        continue;
      }
    }
    given += times;
    if (given > count) return false;
    if (!CheckTypedValue(typeName, code, element, AnsiString())) {
      if (refused) *refused = element;
      return false;
    }
  }
  return given <= count;
}

int TVariables::SplitInitList(const AnsiString& value, int maximum, TStrings* list) {
  if (value.empty()) return 0;
  AnsiString rest = value;
  int count = 0;
  for (;;) {
    rest = Trim(rest);
    if (rest == "[") return 0;
    const AnsiString element = FirstListElement(rest);
    if (element.empty()) return kMsgInvalidInitialValue;
    rest = "[" + rest.substr(std::min(rest.size(), element.size() + 2));
    list->Add(Trim(element));
    if (++count > maximum) return kMsgInvalidInitialValue;
  }
}

AnsiString TVariables::FirstListElement(const AnsiString& text) {
  const AnsiString t = Trim(text);
  if (t.empty() || t[0] != '[') return AnsiString();
  int level = 0, parentheses = 0;
  for (std::size_t i = 1; i < t.size(); ++i) {
    const char c = t[i];
    // Inner lists end at their matching bracket, at any depth, and a
    // call's or a repetition's inputs at their parenthesis (ADD(1, 2)).
    if (c == '[') {
      ++level;
    } else if (c == ']' && level > 0) {
      --level;
    } else if (c == '(') {
      ++parentheses;
    } else if (c == ')' && parentheses > 0) {
      --parentheses;
    } else if (level == 0 && (c == ']' || (c == ',' && parentheses == 0))) {
      return t.substr(1, i - 1);
    }
  }
  return AnsiString();
}
