#include "compiler/iec/IECDataDef.h"

#include "compiler/iec/CLiterals.h"
#include "compiler/iec/FunctionForms.h"
#include "compiler/iec/IECMessages.h"
#include "core/NumberTexts.h"
#include "core/TextHelpers.h"
#include "core/TimeStamps.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"

#include <boost/regex.hpp>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// ---- literal expressions

#define ORV_NUMBER R"((\d[\d_]*(\.[\d_]*)?|\.[_\d]+)([eE][-+]?\d+)?)"

const char kBoolExpr[] = R"((BOOL\043)?(0|1|true|TRUE|false|FALSE))";
// A typed literal (INT#16#7FFF, WORD#255) names its type before any form.
const char kIntExpr[] =
    R"(((SINT|INT|DINT|LINT|USINT|UINT|UDINT|ULINT|BYTE|WORD|DWORD|LWORD)\043)?)"
    R"(((2\043)([01_]+)|(8\043)([0-7_]+)|[+-]?([\d_]+)|(16\043)([a-fA-F0-9_]+)))";
const char kRealExpr[] = R"(((REAL|LREAL)\043)?[+-]?)" ORV_NUMBER;
const char kTimeExpr[] = R"((?i)(TIME|T)(\043)[-]?()" ORV_NUMBER R"((D|d)(_)?)?()" ORV_NUMBER R"((H|h)(_)?)?()" ORV_NUMBER
    R"((m(?!s)|M(?!S))(_)?)?()" ORV_NUMBER R"((S|s)(_)?)?()" ORV_NUMBER R"((MS|ms|Ms|mS))?()" ORV_NUMBER R"((US|us|Us|uS))?)";
const char kDateExpr[] =
    R"((?i)((DATE|D)(\043))([1-9][0-9]{1,3})-([0][1-9]|[1-9]|[1][0-2])-([0-2][0-9]|[1-9]|[3][0-1]))";
const char kTodExpr[] =
    R"((?i)((TIME_OF_DAY|TOD)(\043))([0-9]|[0-1][0-9]|[2][0-3]):([0-9]|[0-5][0-9]):([0-9]|[0-5][0-9])(((.)[0-9]{1,3}){0,1}))";
const char kDtExpr[] =
    R"((?i)((DT|DATE_AND_TIME)(\043))([1-9][0-9]{1,3})-([0][1-9]|[1-9]|[1][0-2])-([0-2][0-9]|[1-9]|[3][0-1])-([0-9]|[0-1][0-9]|[2][0-3]):([0-9]|[0-5][0-9]):([0-9]|[0-5][0-9])(((.)[0-9]{1,3}){0,1}))";

// The string expressions accept any character through the "." of their symbol
// group; the Latin-1 symbols are single bytes.
#define ORV_SYMBOLS "(|!|\xB9|@|\xB2|#|\xB3|$|\xA3|%|\xA2|\xA8|\xAC|&|_|-|=|\xA7|\xAA|~|\xBA|,|<|.|>|;|:|/|\xB0)"
#define ORV_META R"((\+|\*|\^|\||\?|\(|\)|\[|\]|\{|\}))"
#define ORV_ESCAPES R"((\$\$|\$'|\$||\$L|\$l|\$N|\$n|\$P|\$p|\$R|\$r|\$T|\$t))"
#define ORV_STRING_ITEM \
  R"(((\w)|(\s)|(")|)" ORV_SYMBOLS "|" ORV_META "|" R"((\$[a-fA-F0-9]{2}))" "|" ORV_ESCAPES ")"
#define ORV_WSTRING_ITEM \
  R"(((\w)|(\s)|)" ORV_SYMBOLS "|" ORV_META "|" R"((\$[a-fA-F0-9]{4}))" "|" ORV_ESCAPES ")"

const char kStringExpr[] = "(" ORV_STRING_ITEM "*)|('" ORV_STRING_ITEM "*')";
const char kWStringExpr[] = "(" ORV_WSTRING_ITEM "*)|(\"" ORV_WSTRING_ITEM "*\")";

const char kNumberExpr[] = ORV_NUMBER;

// ---- compiled expressions

// Compiling is the dominant cost of a literal check; the expressions are few
// and fixed, so each compiles once. A pattern that fails to compile is never
// stored and throws again on the next call.
std::shared_ptr<const boost::regex> Compiled(const AnsiString& pattern) {
  static std::mutex lock;
  static std::unordered_map<AnsiString, std::shared_ptr<const boost::regex>> cache;
  {
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache.find(pattern);
    if (it != cache.end()) return it->second;
  }
  auto re = std::make_shared<const boost::regex>(pattern, boost::regex::perl);
  std::lock_guard<std::mutex> guard(lock);
  // Program constants are the only patterns; still, keep the cache bounded.
  if (cache.size() > 256) cache.clear();
  cache.emplace(pattern, re);
  return re;
}

// Group `index` of the leftmost match, as RegexGroup gives it, but on the
// compiled-once expressions. A text on which the matcher exceeds its
// backtracking bounds (tens of kilobytes of digits) counts as holding no match.
AnsiString SearchGroup(const AnsiString& text, const char* pattern, int index) {
  const auto re = Compiled(pattern);
  boost::smatch m;
  try {
    if (!boost::regex_search(text, m, *re)) return AnsiString();
  } catch (const std::runtime_error&) {
    return AnsiString();
  }
  if (index < 0 || static_cast<std::size_t>(index) >= m.size() || !m[index].matched) return AnsiString();
  return m.str(index);
}

// Group `index` of the leftmost match of a pattern that begins with a digit
// run, tried position by position. A start inside a run of `runChars` whose
// first digit already failed cannot succeed (every number it could read the
// first digit could read too), so the rest of the run is passed over; this
// keeps a long run of digits linear where a plain search is quadratic.
AnsiString SearchNumberGroup(const AnsiString& text, const char* pattern, int index, const char* runChars) {
  const auto re = Compiled(pattern);
  boost::smatch m;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    bool found = false;
    try {
      found = boost::regex_search(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), m, *re,
                                  boost::match_continuous | boost::match_prev_avail);
    } catch (const std::runtime_error&) {
      found = false;
    }
    if (found) return m[index].matched ? m.str(index) : AnsiString();
    const bool digit = text[i] >= '0' && text[i] <= '9';
    ++i;
    if (digit)
      while (i < n && std::strchr(runChars, text[i]) != nullptr && text[i] != '\0') ++i;
  }
  return AnsiString();
}

std::string_view UpToZero(const AnsiString& text) {
  const std::size_t nul = text.find('\0');
  return std::string_view(text.data(), nul == AnsiString::npos ? text.size() : nul);
}

TIECUserTypeLookup& UserTypeLookup() {
  static TIECUserTypeLookup lookup;
  return lookup;
}

const TIECElementaryType* ElementaryRow(int code) {
  // The rows stand in the order of their codes: the search is for a table
  // that one day does not.
  if (code >= 1 && code <= TIECDataDef::ElementaryTypeCount && TIECDataDef::ElementaryTypes[code - 1].Code == code)
    return &TIECDataDef::ElementaryTypes[code - 1];
  for (const auto& row : TIECDataDef::ElementaryTypes)
    if (row.Code == code) return &row;
  return nullptr;
}

// A name of up to seven bytes as one word: its bytes, and its length in the
// last byte (so that a name with a zero byte inside matches nothing).
std::uint64_t ShortNameKey(const char* name, std::size_t size) {
  unsigned char bytes[sizeof(std::uint64_t)] = {};
  std::memcpy(bytes, name, size);
  bytes[sizeof bytes - 1] = static_cast<unsigned char>(size);
  std::uint64_t key;
  std::memcpy(&key, bytes, sizeof key);
  return key;
}

// Typed literals look their prefix up as they are parsed: one word compared
// per row instead of a string comparison.
const TIECElementaryType* ElementaryRowByName(const AnsiString& name) {
  constexpr std::size_t kLongest = sizeof(std::uint64_t) - 1;
  static const auto keys = [] {
    std::array<std::uint64_t, TIECDataDef::ElementaryTypeCount> k{};
    for (std::size_t i = 0; i < k.size(); ++i) {
      const char* rowName = TIECDataDef::ElementaryTypes[i].Name;
      const std::size_t size = strnlen(rowName, sizeof TIECDataDef::ElementaryTypes[i].Name);
      if (size > kLongest) throw std::logic_error("elementary type name too long for its key");
      k[i] = ShortNameKey(rowName, size);
    }
    return k;
  }();
  if (name.size() > kLongest) return nullptr;
  const std::uint64_t key = ShortNameKey(name.data(), name.size());
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return &TIECDataDef::ElementaryTypes[i];
  return nullptr;
}

const TIECGenericType* GenericRowByName(const AnsiString& name) {
  for (const auto& row : TIECDataDef::GenericTypes)
    if (name == row.Name) return &row;
  return nullptr;
}

const TIECSizeClass* SizeClassRow(int code) {
  for (const auto& row : TIECDataDef::SizeClasses)
    if (row.Code == code) return &row;
  return nullptr;
}

constexpr std::int64_t kMs = 1000;
constexpr std::int64_t kSecond = 1000 * kMs;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// Sum of parts times their unit, or false when it leaves the signed 64-bit range.
bool Compose(std::int64_t days, std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
             std::int64_t milliseconds, bool negative, std::int64_t& value) {
  __int128 v = static_cast<__int128>(days) * kDay + static_cast<__int128>(hours) * kHour +
               static_cast<__int128>(minutes) * kMinute + static_cast<__int128>(seconds) * kSecond +
               static_cast<__int128>(milliseconds) * kMs;
  if (negative) v = -v;
  if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min()) return false;
  value = static_cast<std::int64_t>(v);
  return true;
}

// A duration of whole milliseconds and `micro` further microseconds (the
// unit US: the other units resolve to whole milliseconds).
bool ComposeDuration(std::int64_t days, std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
                     std::int64_t milliseconds, double micro, bool negative, std::int64_t& value) {
  micro = std::round(micro);
  constexpr double kBeyond = 9223372036854775808.0;  // 2^63
  if (!Compose(days, hours, minutes, seconds, milliseconds, false, value) || !(micro >= 0 && micro < kBeyond) ||
      __builtin_add_overflow(value, static_cast<std::int64_t>(micro), &value))
    return false;
  if (negative) value = -value;
  return true;
}

// The microseconds of a duration's amounts, each unit's as its text gives
// it and `micro` further microseconds: 0, or the message id, 35209 for a
// duration TIME's 64 bits do not hold.
int DurationValue(double days, double hours, double minutes, double seconds, double milliseconds, double micro,
                  bool negative, std::int64_t& value) {
  std::int64_t d, h, m, s, ms;
  double fraction;
  if (const int r = TIECDataDef::NormalizeDurationParts(days, hours, minutes, seconds, milliseconds, d, h, m, s, ms,
                                                        &fraction))
    return r;
  return ComposeDuration(d, h, m, s, ms, micro + fraction, negative, value) ? 0 : kMsgInvalidTime;
}

// The amount a duration's text gives in microseconds; 0 without one.
double MicrosecondsOf(const AnsiString& text) {
  const AnsiString number =
      ReplaceAll(SearchNumberGroup(text, "(" ORV_NUMBER ")(US|us|Us|uS)", 1, "0123456789_"), "_", "");
  if (number.empty()) return 0;
  int error;
  const double v = TryTextToDouble(number, error);
  return error != 0 ? std::numeric_limits<double>::infinity() : v;
}

// A calendar field is handed on as a 16-bit number; a field outside that range
// would wrap into another, valid-looking date, so it counts as a rejected date.
std::int64_t DateValue(int day, int month, int year) {
  if (day < 0 || day > 0xFFFF || month < 0 || month > 0xFFFF || year < 0 || year > 0xFFFF) return -1;
  return DateToMicroseconds(static_cast<std::uint16_t>(day), static_cast<std::uint16_t>(month),
                            static_cast<std::uint16_t>(year));
}

// Why a date's fields give no value: a calendar date before the first one
// the device counts, or none at all.
int DateRefusal(int day, int month, int year) {
  // The Gregorian calendar repeats every 400 years: the same day and month
  // of a year 2000 and more later is a date exactly when this one is.
  const int shifted = year >= 0 && year < 2000 ? 2000 + year % 400 : -1;
  return shifted >= 2000 && DateValue(day, month, shifted) >= 0 ? kMsgDateBeforeFirst : kMsgInvalidDate;
}


// Reads a based digit run; false when it does not fit the selected 64-bit range.
bool ReadBased(const AnsiString& digits, int base, bool isSigned, AnsiString& out) {
  std::uint64_t v = 0;
  const std::uint64_t limit =
      isSigned ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) : ~std::uint64_t(0);
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    if (d >= base) return false;
    if (v > (limit - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) return false;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  out = std::to_string(v);
  return true;
}

// StrToInt as the literal fields use it: false for anything that is no 32-bit integer.
bool Field(const AnsiString& text, int& out) {
  if (text.empty()) return true;
  int v;
  if (!TryStrToInt(text, v)) return false;
  out = v;
  return true;
}

}  // namespace

// ---- tables

const TIECSizeClass TIECDataDef::SizeClasses[SizeClassRowCount] = {
    {0, '?', 0}, {1, 'X', 1}, {2, 'B', 8}, {3, 'W', 16}, {4, 'D', 32}, {5, 'L', 64}, {6, 'V', 0},
};

const TIECElementaryType TIECDataDef::ElementaryTypes[ElementaryTypeCount] = {
    {1, "BOOL", "BOOL", 'X', 1, 0x04, "uint8_t", 1, "__BIT_STRING", kBoolExpr, 0, 0},
    {2, "SINT", "SINT", 'B', 2, 0x10, "int8_t", 1, "__INTEGER", kIntExpr, 2, 6},
    {3, "INT", "INT", 'W', 3, 0x10, "int16_t", 2, "__INTEGER", kIntExpr, 3, 7},
    {4, "DINT", "DINT", 'D', 4, 0x10, "int32_t", 4, "__INTEGER", kIntExpr, 4, 8},
    {5, "LINT", "LINT", 'L', 5, 0x10, "int64_t", 8, "__INTEGER", kIntExpr, 5, 9},
    {6, "USINT", "USINT", 'B', 2, 0x10, "uint8_t", 1, "__INTEGER", kIntExpr, 2, 6},
    {7, "UINT", "UINT", 'W', 3, 0x10, "uint16_t", 2, "__INTEGER", kIntExpr, 3, 7},
    {8, "UDINT", "UDINT", 'D', 4, 0x10, "uint32_t", 4, "__INTEGER", kIntExpr, 4, 8},
    {9, "ULINT", "ULINT", 'L', 5, 0x10, "uint64_t", 8, "__INTEGER", kIntExpr, 5, 9},
    {10, "REAL", "REAL", 'D', 4, 0x08, "float", 4, "__FLOAT", kRealExpr, 0, 0},
    {11, "LREAL", "LREAL", 'L', 5, 0x08, "double", 8, "__FLOAT", kRealExpr, 0, 0},
    {12, "TIME", "LINT", 'L', 5, 0x20, "IEC_TIME", 8, "__DURATION", kTimeExpr, 0, 0},
    {13, "DATE", "LINT", 'L', 5, 0x01, "IEC_DATE", 8, "__DATETIME", kDateExpr, 0, 0},
    {14, "TOD", "LINT", 'L', 5, 0x01, "IEC_TOD", 8, "__DATETIME", kTodExpr, 0, 0},
    {15, "DT", "LINT", 'L', 5, 0x01, "IEC_DT", 8, "__DATETIME", kDtExpr, 0, 0},
    {16, "STRING", "STRING", 'V', 6, 0x02, "char", 248, "__STRING", kStringExpr, 0, 0},
    {17, "BYTE", "USINT", 'B', 2, 0x04, "uint8_t", 1, "__BIT_STRING", kIntExpr, 0, 0},
    {18, "WORD", "UINT", 'W', 3, 0x04, "uint16_t", 2, "__BIT_STRING", kIntExpr, 0, 0},
    {19, "DWORD", "UDINT", 'D', 4, 0x04, "uint32_t", 4, "__BIT_STRING", kIntExpr, 0, 0},
    {20, "LWORD", "ULINT", 'L', 5, 0x04, "uint64_t", 8, "__BIT_STRING", kIntExpr, 0, 0},
    {21, "WSTRING", "WSTRING", 'V', 6, 0x02, "", 65535, "__STRING", kWStringExpr, 0, 0},
};

const TIECGenericType TIECDataDef::GenericTypes[GenericTypeCount] = {
    {0x101, "ANY_DATE", 0, 0},    {0x102, "ANY_STRING", 0, 0},     {0x104, "ANY_BIT", 0, 0},
    {0x108, "ANY_REAL", 0, 0},    {0x110, "ANY_INT", 0, 0},        {0x120, "ANY_TIME", 0, 0},
    {0x180, "ANY_DERIVED", 0, 0}, {0x118, "ANY_NUM", 0, 0},        {0x138, "ANY_MAGNITUDE", 0, 0},
    {0x13F, "ANY_ELEMENTARY", 0, 0}, {0x1BF, "ANY", 8, 4},
};

// ---- lookups

AnsiString TIECDataDef::TypeName(int code) { return AnsiString(TypeNameView(code)); }

std::string_view TIECDataDef::TypeNameView(int code) {
  const auto* row = ElementaryRow(code);
  return row ? std::string_view(row->Name, strnlen(row->Name, sizeof row->Name)) : std::string_view();
}

AnsiString TIECDataDef::CTypeName(int code) {
  const auto* row = ElementaryRow(code);
  return row ? AnsiString(row->CType) : AnsiString();
}

AnsiString TIECDataDef::LiteralRegex(int code) {
  const auto* row = ElementaryRow(code);
  return row ? AnsiString(row->LiteralExpression) : AnsiString();
}

int TIECDataDef::TypeByteSize(int code) {
  const auto* row = ElementaryRow(code);
  return row ? row->ByteSize : 0;
}

TIECDataDef::Storage TIECDataDef::StorageOf(int code, const AnsiString& dimension) {
  constexpr int kStringTypeCode = 16, kWStringTypeCode = 21;
  if (code == kStringTypeCode) {
    int length = 0;
    if (ParseStringLength(Trim(dimension).rfind(':', 0) == 0 ? dimension : AnsiString(), length) != 0) return {};
    return {length + 1, 1};
  }
  if (code == kWStringTypeCode) return {2 * (kMaxWStringLength + 1), 2};
  const int size = TypeByteSize(code);
  return {size, size};
}

int TIECDataDef::SizeClassOfType(int code) {
  const auto* row = ElementaryRow(code);
  return row ? row->SizeClass : 0;
}

char TIECDataDef::SizeLetterOfType(int code) {
  const auto* row = ElementaryRow(code);
  return row ? row->SizeLetter : '?';
}

AnsiString TIECDataDef::GenericTypeName(int code) {
  for (const auto& row : GenericTypes)
    if (row.Code == code) return row.Name;
  return AnsiString();
}

AnsiString TIECDataDef::ElementaryTypeName(const AnsiString& typed) {
  const AnsiString upper = AnsiUpperCase(typed);
  if (upper == "TIME_OF_DAY") return "TOD";
  if (upper == "DATE_AND_TIME") return "DT";
  if (TypeCode(upper) != 0 || GenericTypeCode(upper) != 0) return upper;
  return typed;
}

int TIECDataDef::TypeCode(const AnsiString& name) {
  const auto* row = ElementaryRowByName(name);
  return row ? row->Code : 0;
}

int TIECDataDef::TypeByteSizeOfName(const AnsiString& name) {
  const auto* row = ElementaryRowByName(name);
  return row ? row->ByteSize : 0;
}

int TIECDataDef::GenericTypeCode(const AnsiString& name) {
  const auto* row = GenericRowByName(name);
  return row ? row->Code : 0;
}

int TIECDataDef::GenericByteSizeOfName(const AnsiString& name) {
  const auto* row = GenericRowByName(name);
  return row ? row->ByteSize : 0;
}

int TIECDataDef::GenericAlignmentOfName(const AnsiString& name) {
  const auto* row = GenericRowByName(name);
  return row ? row->Alignment : 0;
}

int TIECDataDef::SizeClassCount() { return SizeClassRowCount; }

int TIECDataDef::SizeClassAt(int index) {
  return index >= 1 && index < SizeClassRowCount ? SizeClasses[index].Code : 0;
}

int TIECDataDef::SizeClassBits(int sizeClass) {
  const auto* row = SizeClassRow(sizeClass);
  return row ? row->Bits : 0;
}

int TIECDataDef::SizeClassBytes(int sizeClass) {
  const int bits = SizeClassBits(sizeClass);
  return bits < 8 ? 1 : bits / 8;
}

char TIECDataDef::SizeLetter(int sizeClass) {
  const auto* row = SizeClassRow(sizeClass);
  return row ? row->Letter : '?';
}

int TIECDataDef::SizeClassOfLetter(char letter) {
  for (const auto& row : SizeClasses)
    if (row.Letter == letter) return row.Code;
  return 0;
}

void TIECDataDef::ListTypesInClass(TStrings* list, int classMask) {
  if (!list) return;
  for (const auto& row : ElementaryTypes)
    if (row.ClassMask & classMask) list->Add(row.Name);
}

void TIECDataDef::ListGenericTypes(TStrings* list) {
  if (!list) return;
  for (const auto& row : GenericTypes) list->Add(row.Name);
}

void TIECDataDef::SetUserTypeLookup(TIECUserTypeLookup lookup) { UserTypeLookup() = std::move(lookup); }

bool TIECDataDef::UserTypeInfo(const AnsiString& name, TIECUserTypeInfo& info) {
  const auto& lookup = UserTypeLookup();
  return lookup && lookup(name, info);
}

int TIECDataDef::ResolveTypeCode(const AnsiString& name) {
  const int code = TypeCode(name);
  if (code != 0) return code;
  const auto& lookup = UserTypeLookup();
  if (!lookup) return 0;
  TIECUserTypeInfo info;
  if (!lookup(name, info)) return 0;
  switch (info.Derivation) {
    case 0: return TypeCode(info.DirectIec);
    case 1: return info.SubIec;
    case 2: return 3;
    case 3: return TypeCode(info.ArrayType);
    case 4: return 50;
    default: return 0;
  }
}

// The matcher gives up on a text whose backtracking exceeds its limits (a
// string expression against tens of kilobytes); such a text is not accepted
// rather than raising through callers that only ask yes or no.
bool TIECDataDef::RegexFullMatch(const AnsiString& text, const AnsiString& pattern) {
  const auto re = Compiled(pattern);
  const std::string_view t = UpToZero(text);
  try {
    return boost::regex_match(t.begin(), t.end(), *re);
  } catch (const std::runtime_error&) {
    return false;
  }
}

bool TIECDataDef::RegexSearch(const AnsiString& text, const AnsiString& pattern) {
  const auto re = Compiled(pattern);
  const std::string_view t = UpToZero(text);
  try {
    return boost::regex_search(t.begin(), t.end(), *re);
  } catch (const std::runtime_error&) {
    return false;
  }
}

float TIECDataDef::TextToReal(const AnsiString& text) { return static_cast<float>(::TextToReal(text)); }

// ---- STRING literals

namespace {

// A STRING literal's bytes, each escape resolved.
AnsiString DecodedStringLiteral(AnsiString literal, int& errorId) {
  AnsiString value;
  errorId = kMsgInvalidString;
  AnsiString text = Trim(literal);
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return value;
  text = text.substr(1, text.size() - 2);
  errorId = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t dollar = text.find('$', pos);
    if (dollar == AnsiString::npos) {
      value.append(text, pos, AnsiString::npos);
      return value;
    }
    value.append(text, pos, dollar - pos);
    pos = dollar + 1;
    if (pos >= text.size()) {
      errorId = kMsgInvalidString;
      return value;
    }
    const char c = text[pos];
    switch (c) {
      case '$': case '\'': value += c; ++pos; break;
      case 'L': case 'l': value += '\x0A'; ++pos; break;
      case 'N': case 'n': value += "\x0D\x0A"; ++pos; break;
      case 'P': case 'p': value += '\x0C'; ++pos; break;
      case 'R': case 'r': value += '\x0D'; ++pos; break;
      case 'T': case 't': value += '\x09'; ++pos; break;
      default:
        // A byte is one or two hex digits. A second character that is none
        // is refused: taken with the digit it would be lost ('$4G' read as
        // 0x04 alone), where the writer surely meant it.
        if (std::isxdigit(static_cast<unsigned char>(c)) &&
            (pos + 1 == text.size() || std::isxdigit(static_cast<unsigned char>(text[pos + 1])))) {
          const std::size_t end = std::min<std::size_t>(pos + 2, text.size());
          unsigned byte = 0;
          for (; pos < end; ++pos) {
            const char h = text[pos];
            byte = byte * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          }
          value += static_cast<char>(byte);
        } else {
          errorId = kMsgInvalidString;
          value.append(text, pos, AnsiString::npos);
          return value;
        }
    }
  }
  return value;
}

}  // namespace

namespace {

// The first character of a '...' literal's text that the project's file held
// and no STRING can: kept as its mark, which no escape makes.
char32_t KeptCharacterIn(const AnsiString& text) {
  for (std::size_t at = text.find(kUnheldMark); at != AnsiString::npos; at = text.find(kUnheldMark, at + 1))
    if (const char32_t cp = UnheldMarkAt(text.data(), text.size(), at)) return cp;
  return 0;
}

// A "..." literal's characters: its $ escapes resolved ($hhhh one character
// of that code), each kept character its own. False, with the message in
// `errorId`, for no such literal.
bool DoubleQuotedCharacters(const AnsiString& text, std::u32string& out, int& errorId) {
  out.clear();
  errorId = kMsgInvalidString;
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  const std::size_t last = text.size() - 1;
  for (std::size_t pos = 1; pos < last;) {
    const char c = text[pos];
    if (c == kUnheldMark) {
      if (const char32_t cp = UnheldMarkAt(text.data(), last, pos)) {
        out += cp;
        pos += kUnheldMarkSize;
        continue;
      }
    }
    ++pos;
    if (c != '$') {
      out += AnsiCharToUnicode(static_cast<unsigned char>(c));
      continue;
    }
    if (pos >= last) return false;
    const char e = text[pos];
    switch (e) {
      case '$': case '\'': case '"': out += static_cast<char32_t>(e); ++pos; continue;
      case 'L': case 'l': out += U'\x0A'; ++pos; continue;
      case 'N': case 'n': out += U"\x0D\x0A"; ++pos; continue;
      case 'P': case 'p': out += U'\x0C'; ++pos; continue;
      case 'R': case 'r': out += U'\x0D'; ++pos; continue;
      case 'T': case 't': out += U'\x09'; ++pos; continue;
      default: break;
    }
    char32_t unit = 0;
    for (int i = 0; i < 4; ++i, ++pos) {
      const char h = pos < last ? text[pos] : '\0';
      if (!std::isxdigit(static_cast<unsigned char>(h))) return false;
      unit = unit * 16 + static_cast<char32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    out += unit;
  }
  // A text ends at its first zero on the device, a WSTRING as a STRING.
  if (out.find(U'\0') != std::u32string::npos) {
    errorId = kMsgZeroInText;
    return false;
  }
  errorId = 0;
  return true;
}

}  // namespace

AnsiString TIECDataDef::StringLiteralToC(AnsiString literal, int& errorId, char32_t* character) {
  if (character) *character = 0;
  const AnsiString text = Trim(literal);
  if (!text.empty() && text.front() == '"') {
    // One character a $hhhh, as where a WSTRING goes: the STRING holds its
    // Windows-1252 byte, and a character 1252 has none for is said.
    std::u32string characters;
    if (!DoubleQuotedCharacters(text, characters, errorId)) return AnsiString();
    AnsiString bytes;
    for (const char32_t c : characters) {
      const int b = UnicodeToAnsiChar(c);
      if (b < 0) {
        errorId = kMsgNoStringCharacter;
        if (character) *character = c;
        return AnsiString();
      }
      bytes += static_cast<char>(b);
    }
    return bytes;
  }
  if (const char32_t kept = KeptCharacterIn(text)) {
    errorId = kMsgNoStringCharacter;
    if (character) *character = kept;
    return AnsiString();
  }
  AnsiString value = DecodedStringLiteral(std::move(literal), errorId);
  // A STRING ends at its first zero byte on the device: what followed it
  // would be lost from every copy, comparison and length.
  if (errorId == 0 && value.find('\0') != AnsiString::npos) {
    errorId = kMsgZeroInText;
    value.erase(value.find('\0'));
  }
  return value;
}

bool TIECDataDef::WStringLiteralUnits(AnsiString literal, std::u16string& units, int& errorId,
                                      char32_t* character) {
  units.clear();
  if (character) *character = 0;
  const AnsiString text = Trim(literal);
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    const AnsiString bytes = StringLiteralToC(text, errorId, character);
    if (errorId != 0) return false;
    for (const char c : bytes) units += static_cast<char16_t>(AnsiCharToUnicode(static_cast<unsigned char>(c)));
    return true;
  }
  std::u32string characters;
  if (!DoubleQuotedCharacters(text, characters, errorId)) return false;
  for (const char32_t c : characters) {
    // A WSTRING holds one 16-bit unit a character: one beyond them would
    // be two units, and two characters to LEN, FIND and the device.
    if (c > 0xFFFF) {
      units.clear();
      errorId = kMsgBeyondWString;
      if (character) *character = c;
      return false;
    }
    units += static_cast<char16_t>(c);
  }
  return true;
}

std::vector<AnsiString> TIECDataDef::LiteralFaultParams(const AnsiString& literal, char32_t character) {
  if (!character) return {literal};
  char hex[16];
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(character));
  return {literal, UnheldMark(character), hex};
}

int TIECDataDef::ParseStringLength(AnsiString dimension, int& length) {
  length = kMaxStringLength;
  if (dimension.empty()) return 0;
  const std::size_t colon = dimension.find(':');
  length = 0;
  if (colon == AnsiString::npos) return kMsgInvalidStringSize;
  int v;
  if (!TryStrToInt(dimension.substr(colon + 1), v)) v = 0;
  // A negative length would size a negative buffer in the generated C.
  if (v > kMaxStringLength || v < 0) v = 0;
  length = v;
  return length == 0 ? kMsgInvalidStringSize : 0;
}

// ---- C initialisers

AnsiString TIECDataDef::NormalizeBoolLiteral(AnsiString literal) {
  return UpperCase(SearchGroup(literal, "(0|1|true|TRUE|false|FALSE)", 1));
}

AnsiString TIECDataDef::NormalizeIntegerLiteral(AnsiString literal, bool isSigned) {
  // The checks below read up to the first zero byte; the digits and the sign
  // must come from the same text, not from bytes past it.
  literal = AnsiString(UpToZero(literal));
  // A typed literal's number follows its type's name.
  if (const std::size_t hash = literal.find('#'); hash != AnsiString::npos) {
    const int code = TypeCode(literal.substr(0, hash));
    if ((code >= 2 && code <= 9) || (code >= 17 && code <= 20)) literal.erase(0, hash + 1);
  }
  const AnsiString cleaned = ReplaceAll(literal, "_", "");
  AnsiString out;
  if (RegexFullMatch(literal, R"((2\043)([01_]+))")) {
    if (!ReadBased(SearchGroup(cleaned, "([01_]+)", 1), 2, isSigned, out)) return AnsiString();
    return out;
  }
  if (RegexFullMatch(literal, R"(8\043[0-7_]+)")) {
    if (!ReadBased(SearchGroup(ReplaceAll(cleaned, "8#", ""), "([0-7]+)", 1), 8, isSigned, out)) return AnsiString();
    return out;
  }
  if (RegexFullMatch(literal, R"(((SINT|INT|DINT|LINT|USINT|UINT|UDINT|ULINT)\043)?[+-]?[\d_]+)")) {
    const AnsiString sign = SearchGroup(cleaned, "([-])", 1);
    AnsiString digits = SearchGroup(cleaned, R"(([\d_]+))", 1);
    // Separators alone ("_", "-_") are no number; a lone sign is no C constant.
    if (digits.empty()) return AnsiString();
    // C reads a leading zero as the start of an octal constant.
    const std::size_t first = digits.find_first_not_of('0');
    if (first == AnsiString::npos) {
      digits = "0";
    } else {
      digits.erase(0, first);
    }
    return sign + digits;
  }
  if (RegexFullMatch(literal, R"((16\043)([a-fA-F0-9_]+))")) {
    if (!ReadBased(SearchGroup(ReplaceAll(cleaned, "16#", ""), "([a-fA-F0-9_]+)", 1), 16, isSigned, out))
      return AnsiString();
    return out;
  }
  return AnsiString();
}

AnsiString TIECDataDef::NormalizeRealLiteral(AnsiString literal) {
  const AnsiString cleaned = ReplaceAll(literal, "_", "");
  const auto re = Compiled(kNumberExpr);
  boost::smatch m;
  bool found;
  try {
    found = boost::regex_search(cleaned, m, *re);
  } catch (const std::runtime_error&) {
    found = false;
  }
  if (!found) return cleaned.find('-') != AnsiString::npos ? "-" : "";
  const AnsiString before = cleaned.substr(0, static_cast<std::size_t>(m.position(std::size_t(0))));
  const AnsiString sign = before.find('-') != AnsiString::npos ? "-" : "";
  return sign + m.str(1) + (m[3].matched ? m.str(3) : AnsiString());
}

namespace {

// Reads integer literals alone under the operators a body folds them with,
// computed exactly; every step stays within [-2^63, 2^64 - 1], as the body's
// widest constant does.
class ConstantReader {
 public:
  explicit ConstantReader(std::string_view text) : text_(text) {}

  // The whole text's value; `operators` whether anything but a literal and
  // its sign was read.
  bool Whole(__int128& value, bool& operators) {
    if (!Sum(value)) return false;
    Blanks();
    operators = operators_;
    return at_ == text_.size();
  }

  // A duration literal where the text goes on with * or /: its extent.
  std::size_t DurationEnd() {
    Blanks();
    const std::size_t start = at_;
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '#' ||
                                  text_[at_] == '_' || text_[at_] == '.' ||
                                  (text_[at_] == '-' && at_ > start && text_[at_ - 1] == '#')))
      ++at_;
    return at_;
  }
  std::size_t At() const { return at_; }
  // Whether the text stopped at a step beyond the range, not at a token.
  bool Beyond() const { return beyond_; }
  // Whether it stopped at a division or remainder by zero, which the body
  // refuses as well.
  bool ByZero() const { return byZero_; }
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Factor(__int128& value) { return Unary(value); }
  bool AtEnd() {
    Blanks();
    return at_ == text_.size();
  }

 private:
  static constexpr __int128 kLowest = INT64_MIN, kHighest = static_cast<__int128>(UINT64_MAX);
  bool Within(__int128 v) {
    if (v >= kLowest && v <= kHighest) return true;
    beyond_ = true;
    return false;
  }

  void Blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  bool Sum(__int128& value) {
    if (!Product(value)) return false;
    for (;;) {
      Blanks();
      if (at_ >= text_.size() || (text_[at_] != '+' && text_[at_] != '-')) return true;
      const char op = text_[at_++];
      __int128 right = 0;
      if (!Product(right)) return false;
      value = op == '+' ? value + right : value - right;
      operators_ = true;
      if (!Within(value)) return false;
    }
  }
  bool Product(__int128& value) {
    if (!Unary(value)) return false;
    for (;;) {
      Blanks();
      int op = 0;
      if (at_ < text_.size() && (text_[at_] == '*' || text_[at_] == '/')) {
        // A power is no operation of these.
        if (text_[at_] == '*' && at_ + 1 < text_.size() && text_[at_ + 1] == '*') return false;
        op = text_[at_++];
      } else if (at_ + 3 <= text_.size() && std::toupper(static_cast<unsigned char>(text_[at_])) == 'M' &&
                 std::toupper(static_cast<unsigned char>(text_[at_ + 1])) == 'O' &&
                 std::toupper(static_cast<unsigned char>(text_[at_ + 2])) == 'D' &&
                 (at_ + 3 == text_.size() || !std::isalnum(static_cast<unsigned char>(text_[at_ + 3])))) {
        op = 'M';
        at_ += 3;
      } else {
        return true;
      }
      __int128 right = 0;
      if (!Unary(right) || !Apply(op, value, right)) return false;
    }
  }
  // One step of an operator, as the sums and products and their functions
  // take it.
  bool Apply(int op, __int128& value, __int128 right) {
    operators_ = true;
    switch (op) {
      case '+': value += right; break;
      case '-': value -= right; break;
      case '*':
        if (__builtin_mul_overflow(value, right, &value)) return Within(kHighest + 1);
        break;
      default:
        if (right == 0) {
          byZero_ = true;
          return false;
        }
        value = op == '/' ? value / right : value % right;
        break;
    }
    return Within(value);
  }
  // A standard function that is one of these operators, written as a call
  // (ADD(2, 3) is 2 + 3, MOVE(7) is 7), by position: the body reads it so.
  bool Call(__int128& value) {
    std::size_t end = at_;
    while (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_')) ++end;
    std::string upper;
    for (std::size_t i = at_; i < end; ++i) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(text_[i])));
    const FunctionForm* form = FunctionFormOf(upper);
    if (!form) return false;
    at_ = end;
    if (!Take('(')) return false;
    std::vector<__int128> inputs;
    do {
      __int128 input = 0;
      if (!Sum(input)) return false;
      inputs.push_back(input);
    } while (Take(','));
    if (!Take(')')) return false;
    const std::string_view op = form->operatorText;
    const int step = op == "+" ? '+' : op == "-" ? '-' : op == "*" ? '*' : op == "/" ? '/' : op == "MOD" ? 'M' : 0;
    switch (form->shape) {
      case FormShape::Same:
        if (inputs.size() != 1) return false;
        operators_ = true;
        value = inputs[0];
        return true;
      case FormShape::Binary:
      case FormShape::Chain:
        if (step == 0 || inputs.size() < 2 || (form->shape == FormShape::Binary && inputs.size() != 2)) return false;
        value = inputs[0];
        for (std::size_t i = 1; i < inputs.size(); ++i)
          if (!Apply(step, value, inputs[i])) return false;
        return true;
      default:
        return false;
    }
  }
  bool Unary(__int128& value) {
    Blanks();
    if (at_ < text_.size() && (text_[at_] == '-' || text_[at_] == '+')) {
      const bool minus = text_[at_++] == '-';
      if (!Unary(value)) return false;
      if (minus) value = -value;
      return Within(value);
    }
    if (at_ < text_.size() && text_[at_] == '(') {
      ++at_;
      operators_ = true;
      if (!Sum(value)) return false;
      Blanks();
      if (at_ >= text_.size() || text_[at_] != ')') return false;
      ++at_;
      return true;
    }
    if (at_ < text_.size() && (std::isalpha(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_'))
      return Call(value);
    return Literal(value);
  }
  // An untyped integer literal: decimal, or 2#, 8# or 16# digits, with
  // separators between digits.
  bool Literal(__int128& value) {
    std::size_t end = at_;
    while (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_' ||
                                  text_[end] == '#'))
      ++end;
    std::string_view token = text_.substr(at_, end - at_);
    if (token.empty() || !std::isdigit(static_cast<unsigned char>(token[0]))) return false;
    int base = 10;
    if (const std::size_t hash = token.find('#'); hash != std::string_view::npos) {
      const std::string_view prefix = token.substr(0, hash);
      base = prefix == "2" ? 2 : prefix == "8" ? 8 : prefix == "16" ? 16 : 0;
      if (base == 0) return false;
      token.remove_prefix(hash + 1);
    }
    value = 0;
    bool digit = false;
    for (std::size_t i = 0; i < token.size(); ++i) {
      const char c = token[i];
      if (c == '_') {
        if (!digit || i + 1 == token.size() || token[i + 1] == '_') return false;
        continue;
      }
      const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : std::isxdigit(static_cast<unsigned char>(c)) ? (std::toupper(static_cast<unsigned char>(c)) - 'A' + 10)
                                                                   : 99;
      if (d >= base) return false;
      value = value * base + d;
      if (!Within(value)) return false;
      digit = true;
    }
    if (!digit) return false;
    at_ = end;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  bool operators_ = false;
  bool beyond_ = false;
  bool byZero_ = false;
};

AnsiString DecimalText(__int128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  auto magnitude = static_cast<unsigned __int128>(negative ? -v : v);
  AnsiString digits;
  while (magnitude != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  return negative ? "-" + digits : digits;
}

}  // namespace

bool TIECDataDef::FoldedConstantLiteral(int typeCode, const AnsiString& text, AnsiString& literal, bool* beyond,
                                        bool* byZero) {
  if (beyond) *beyond = false;
  if (byZero) *byZero = false;
  const AnsiString trimmed = Trim(text);
  std::string_view view(trimmed);
  if (view.empty() || view[0] == '\'' || view[0] == '"' || view[0] == '[') return false;
  if (typeCode == 12) {
    // A duration literal times (either side) or divided by a constant, or
    // the function of that operator with the duration first (MUL_TIME(t, 2),
    // DIV(t, 2)), as the body reads one.
    // Parentheses around the whole are none of its steps.
    std::string unwrapped;
    while (view.size() >= 2 && view.front() == '(' && view.back() == ')') {
      int depth = 0;
      std::size_t close = 0;
      for (std::size_t i = 0; i < view.size() && close == 0; ++i)
        if (view[i] == '(') ++depth;
        else if (view[i] == ')' && --depth == 0) close = i;
      if (close + 1 != view.size()) break;
      std::string inner(Trim(AnsiString(view.substr(1, view.size() - 2))));
      unwrapped = std::move(inner);
      view = unwrapped;
    }
    std::string written;
    const std::size_t open = view.find('('), comma = view.find(',');
    if (std::isalpha(static_cast<unsigned char>(view[0])) && open != std::string_view::npos && comma != std::string_view::npos &&
        comma > open && view.back() == ')' && view.find(',', comma + 1) == std::string_view::npos) {
      std::string upper;
      for (const char c : Trim(AnsiString(view.substr(0, open))))
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // MUL_TIME(t, k) reads as t * (k).
      if (const FunctionForm* form = FunctionFormOf(upper); form && (form->operatorText == "*" || form->operatorText == "/")) {
        written = std::string(Trim(AnsiString(view.substr(open + 1, comma - open - 1)))) + " " +
                  std::string(form->operatorText) + " (" + std::string(view.substr(comma + 1, view.size() - comma - 2)) +
                  ")";
        view = written;
      }
    }
    ConstantReader reader(view);
    __int128 factor = 0;
    std::int64_t microseconds = 0;
    bool divide = false;
    if (std::isdigit(static_cast<unsigned char>(view[0])) || view[0] == '(' || view[0] == '-' || view[0] == '+') {
      if (!reader.Factor(factor) || !reader.Take('*')) {
        if (beyond) *beyond = reader.Beyond();
        if (byZero) *byZero = reader.ByZero();
        return false;
      }
      const std::size_t from = reader.At(), to = reader.DurationEnd();
      if (!reader.AtEnd() || TemporalLiteralValue(12, AnsiString(view.substr(from, to - from)), microseconds) != 0)
        return false;
    } else {
      const std::size_t to = reader.DurationEnd();
      if (TemporalLiteralValue(12, AnsiString(view.substr(0, to)), microseconds) != 0) return false;
      divide = !reader.Take('*');
      if (divide && !reader.Take('/')) return false;
      if (!reader.Factor(factor) || !reader.AtEnd()) {
        if (beyond) *beyond = reader.Beyond();
        if (byZero) *byZero = reader.ByZero();
        return false;
      }
    }
    if (divide && factor == 0) {
      if (byZero) *byZero = true;
      return false;
    }
    __int128 value = 0;
    if (divide) value = microseconds / factor;
    const bool wrapped = !divide && __builtin_mul_overflow(static_cast<__int128>(microseconds), factor, &value);
    if (wrapped || value < INT64_MIN || value > INT64_MAX) {
      if (beyond) *beyond = true;
      return false;
    }
    literal = value < 0 ? "T#-" + DecimalText(-value) + "us" : "T#" + DecimalText(value) + "us";
    return true;
  }
  ConstantReader reader(view);
  __int128 value = 0;
  bool operators = false;
  if (!reader.Whole(value, operators) || !operators) {
    if (beyond) *beyond = reader.Beyond();
    if (byZero) *byZero = reader.ByZero();
    return false;
  }
  // A real takes the one nearest the exact value, rounded once.
  if (typeCode == 10) value = static_cast<__int128>(static_cast<float>(value));
  if (typeCode == 11) value = static_cast<__int128>(static_cast<double>(value));
  literal = DecimalText(value);
  if (typeCode == 10 || typeCode == 11) literal += ".0";
  return true;
}

AnsiString TIECDataDef::StartValueText(int typeCode, const AnsiString& text) {
  // The numbers, bit strings and durations; no date is a sum of numbers.
  const bool folds = (typeCode >= 2 && typeCode <= 12) || (typeCode >= 17 && typeCode <= 20);
  if (AnsiString folded; folds && FoldedConstantLiteral(typeCode, text, folded)) return folded;
  return text;
}

AnsiString TIECDataDef::LiteralToCInit(int typeCode, AnsiString literal, bool useDefault, int& errorId) {
  errorId = 0;
  if (typeCode < 1 || typeCode > 20) return AnsiString();
  if (!useDefault) literal = StartValueText(typeCode, literal);
  if (useDefault) {
    // LREAL has its own macro in the target's run-time header; an empty text
    // would leave an empty #define behind.
    if (typeCode == 11) return "__INIT_LREAL";
    return AnsiString("__INIT_") + ElementaryRow(typeCode)->Name;
  }
  switch (typeCode) {
    case 1: return NormalizeBoolLiteral(literal);
    case 2: case 3: case 4: case 5: return NormalizeIntegerLiteral(literal, true);
    case 6: case 7: case 8: case 9: case 17: case 18: case 19: case 20:
      return NormalizeIntegerLiteral(literal, false);
    case 10: case 11: return NormalizeRealLiteral(literal);
    case 12: case 13: case 14: case 15: {
      std::int64_t value = 0;
      errorId = TemporalLiteralValue(typeCode, literal, value);
      if (errorId != 0) return AnsiString();
      // Written as every value of its type is: a 64-bit constant.
      return CIntegerText(value, typeCode);
    }
    case 16: return literal;
  }
  return AnsiString();
}

namespace {
bool ExactWholeDuration(const AnsiString& text, int& result, std::int64_t& value);
}  // namespace

int TIECDataDef::TemporalLiteralValue(int typeCode, AnsiString literal, std::int64_t& value) {
  value = 0;
  switch (typeCode) {
    case 12: {
      if (int exact = 0; ExactWholeDuration(literal, exact, value)) return exact;
      double d, h, m, s, ms;
      int sign;
      ParseTimeLiteral(literal, d, h, m, s, ms, sign);
      return DurationValue(d, h, m, s, ms, MicrosecondsOf(literal), sign == -1, value);
    }
    case 13: {
      int day, month, year;
      if (const int r = ParseDateLiteral(literal, day, month, year)) return r;
      value = DateValue(day, month, year);
      return value < 0 ? DateRefusal(day, month, year) : 0;
    }
    case 14: {
      int hour, minute, second, ms;
      if (const int r = ParseTimeOfDayLiteral(literal, hour, minute, second, ms)) return r;
      return Compose(0, hour, minute, second, ms, false, value) ? 0 : kMsgNotTemporal;
    }
    case 15: {
      int day, month, year, hour, minute, second, ms;
      if (const int r = ParseDateAndTimeLiteral(literal, day, month, year, hour, minute, second, ms)) return r;
      const std::int64_t date = DateValue(day, month, year);
      if (date < 0) return DateRefusal(day, month, year);
      std::int64_t time;
      if (!Compose(0, hour, minute, second, ms, false, time) || __builtin_add_overflow(date, time, &value))
        return kMsgNotTemporal;
      return 0;
    }
    default: return kMsgNotTemporal;
  }
}

// ---- temporal literals

int TIECDataDef::ParseTimeLiteral(AnsiString text, double& days, double& hours, double& minutes, double& seconds,
                                  double& milliseconds, int& sign) {
  days = hours = minutes = seconds = milliseconds = 0;
  sign = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '-' && (i == 0 || (text[i - 1] != 'e' && text[i - 1] != 'E'))) {
      sign = -1;
      break;
    }
  static const char* const kUnits[] = {"(D|d)", "(H|h)", "(m(?![sS])|M(?![sS]))", "(S|s)", "(MS|ms|Ms|mS)"};
  double* const amounts[] = {&days, &hours, &minutes, &seconds, &milliseconds};
  for (int u = 0; u < 5; ++u) {
    const AnsiString number = ReplaceAll(SearchNumberGroup(text, (AnsiString("(" ORV_NUMBER ")") + kUnits[u]).c_str(), 1, "0123456789_"), "_", "");
    if (number.empty()) continue;
    int error;
    double v = TryTextToDouble(number, error);
    if (error != 0) {
      // The expression admits only numbers, so an unreadable one is beyond the
      // double range: huge unless its exponent is negative.
      const bool tiny = number.find("e-") != AnsiString::npos || number.find("E-") != AnsiString::npos;
      const bool hasDigit = number.find_first_of("0123456789") != AnsiString::npos;
      v = (hasDigit && !tiny) ? std::numeric_limits<double>::infinity() : 0;
    }
    *amounts[u] = v;
  }
  return 0;
}

int TIECDataDef::NormalizeDurationParts(double days, double hours, double minutes, double seconds,
                                        double milliseconds, std::int64_t& d, std::int64_t& h, std::int64_t& m,
                                        std::int64_t& s, std::int64_t& ms, double* microseconds) {
  d = h = m = s = ms = 0;
  if (microseconds) *microseconds = 0;
  double amounts[5] = {days, hours, minutes, seconds, milliseconds};
  static const double kFactors[4] = {24, 60, 60, 1000};
  bool carried = false;
  // An amount the reading found no double for is beyond every one: huge.
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(amounts[i])) return kMsgInvalidTime;
    const double whole = std::floor(amounts[i]);
    const double fraction = amounts[i] - whole;
    if (fraction != 0) {
      carried = true;
      amounts[i + 1] += fraction * kFactors[i];
      amounts[i] = whole;
    }
  }
  // Rounded to the microsecond first, so a decimal fraction of a second such as
  // .7 is not cut one millisecond short by its binary representation.
  // A fraction of a millisecond (T#1.5ms) is kept as microseconds for a
  // caller that takes them: TIME counts microseconds.
  if (!std::isfinite(amounts[4])) return kMsgInvalidTime;
  const double totalMicroseconds = std::round(amounts[4] * 1000);
  amounts[4] = std::floor(totalMicroseconds / 1000);
  if (microseconds && amounts[4] >= 0) *microseconds = totalMicroseconds - amounts[4] * 1000;
  // Any unit may hold more than the next one up (T#3000000000ms is some
  // 35 days): TIME's bound is its 64 bits of microseconds, which the
  // composition judges; an amount past them is judged here.
  constexpr double kBeyond = 9223372036854775808.0;  // 2^63
  std::int64_t parts[5];
  for (int i = 0; i < 5; ++i) {
    if (amounts[i] < 0) return kMsgNotTemporal;
    if (amounts[i] >= kBeyond) return kMsgInvalidTime;
    parts[i] = static_cast<std::int64_t>(amounts[i]);
  }
  if (carried) {
    static const std::int64_t kDivisors[4] = {24, 60, 60, 1000};
    for (int i = 4; i > 0; --i) {
      const std::int64_t q = parts[i] / kDivisors[i - 1];
      if (q != 0) {
        parts[i] -= q * kDivisors[i - 1];
        if (__builtin_add_overflow(parts[i - 1], q, &parts[i - 1])) return kMsgInvalidTime;
      }
    }
  }
  d = parts[0];
  h = parts[1];
  m = parts[2];
  s = parts[3];
  ms = parts[4];
  return 0;
}

namespace {

// A cursor over a temporal literal for the plain forms that literals take in
// practice. Compiling and running the literal expressions costs microseconds
// per literal, which dominated parsing bodies full of timers; the plain forms
// are read here directly and everything else goes to the expressions.
struct TemporalCursor {
  const char* at;
  const char* end;

  bool Done() const { return at == end; }
  char Upper() const { return (*at >= 'a' && *at <= 'z') ? static_cast<char>(*at - 'a' + 'A') : *at; }
  bool IsDigit() const { return at != end && *at >= '0' && *at <= '9'; }
  // One of the alternative prefixes, each ending in '#', in any letter case.
  bool Prefix(std::initializer_list<const char*> words) {
    for (const char* word : words) {
      const char* p = at;
      const char* w = word;
      for (; *w && p != end; ++w, ++p) {
        const char c = (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
        if (c != *w) break;
      }
      if (*w == 0) {
        at = p;
        return true;
      }
    }
    return false;
  }
  // A duration's unit, taken: 0 days, 1 hours, 2 minutes, 3 seconds,
  // 4 milliseconds, 5 microseconds; false for any other letter.
  bool DurationUnit(int& unit) {
    const char u = Upper();
    ++at;
    if ((u == 'M' || u == 'U') && !Done() && Upper() == 'S') {
      ++at;
      unit = u == 'M' ? 4 : 5;
      return true;
    }
    const char* const units = "DHMS";
    for (int i = 0; i < 4; ++i)
      if (u == units[i]) {
        unit = i;
        return true;
      }
    return false;
  }
  // A run of digits of minDigits to maxDigits; its value in `out`.
  bool Digits(std::size_t minDigits, std::size_t maxDigits, int& out) {
    const char* start = at;
    int v = 0;
    while (IsDigit() && static_cast<std::size_t>(at - start) < maxDigits) v = v * 10 + (*at++ - '0');
    if (static_cast<std::size_t>(at - start) < minDigits || IsDigit()) return false;
    out = v;
    return true;
  }
  bool Take(char c) {
    if (at == end || *at != c) return false;
    ++at;
    return true;
  }
};

// h:m:s with an optional .fff, within the bounds the expressions accept.
bool ReadPlainTimeOfDay(TemporalCursor& c, int& hour, int& minute, int& second, int& ms) {
  const char* h = c.at;
  if (!c.Digits(1, 2, hour) || (c.at - h == 2 && hour > 23) || !c.Take(':')) return false;
  const char* m = c.at;
  if (!c.Digits(1, 2, minute) || (c.at - m == 2 && minute > 59) || !c.Take(':')) return false;
  const char* s = c.at;
  if (!c.Digits(1, 2, second) || (c.at - s == 2 && second > 59)) return false;
  ms = 0;
  if (c.Take('.')) {
    // A fraction of a second, as IEC reads it: .5 is 500 ms, .05 is 50.
    const char* fraction = c.at;
    if (!c.Digits(1, 3, ms)) return false;
    for (auto digits = c.at - fraction; digits < 3; ++digits) ms *= 10;
  }
  return c.Done();
}

// y-m-d, within the bounds the expressions accept (a two-digit day may be 00).
bool ReadPlainDate(TemporalCursor& c, int& year, int& month, int& day) {
  if (!c.IsDigit() || *c.at == '0' || !c.Digits(2, 4, year) || !c.Take('-')) return false;
  const char* m = c.at;
  if (!c.Digits(1, 2, month) || month > 12 || month == 0 || (c.at - m == 1 && month == 0) || !c.Take('-'))
    return false;
  const char* d = c.at;
  if (!c.Digits(1, 2, day) || (c.at - d == 1 && day == 0) || day > 31) return false;
  return true;
}

// Reads the plain forms; false leaves the literal to the expressions.
bool PlainTemporalLiteral(const AnsiString& text, int& result, std::int64_t& value) {
  TemporalCursor c{text.data(), text.data() + text.size()};
  if (c.Prefix({"TIME_OF_DAY#", "TOD#"})) {
    int hour, minute, second, ms;
    if (!ReadPlainTimeOfDay(c, hour, minute, second, ms)) return false;
    std::int64_t v;
    result = Compose(0, hour, minute, second, ms, false, v) ? 0 : kMsgNotTemporal;
    if (result == 0) value = v;
    return true;
  }
  if (c.Prefix({"DATE_AND_TIME#", "DT#"})) {
    int year, month, day, hour, minute, second, ms;
    if (!ReadPlainDate(c, year, month, day) || !c.Take('-') || !ReadPlainTimeOfDay(c, hour, minute, second, ms))
      return false;
    const std::int64_t date = DateValue(day, month, year);
    std::int64_t time, v;
    if (date < 0) result = DateRefusal(day, month, year);
    else if (!Compose(0, hour, minute, second, ms, false, time) || __builtin_add_overflow(date, time, &v))
      result = kMsgNotTemporal;
    else {
      result = 0;
      value = v;
    }
    return true;
  }
  if (c.Prefix({"DATE#", "D#"})) {
    int year, month, day;
    if (!ReadPlainDate(c, year, month, day) || !c.Done()) return false;
    const std::int64_t v = DateValue(day, month, year);
    result = v < 0 ? DateRefusal(day, month, year) : 0;
    if (result == 0) value = v;
    return true;
  }
  if (!c.Prefix({"TIME#", "T#"})) return false;
  const bool negative = c.Take('-');
  // Units in the only order the expression admits, each at most once, each
  // amount plain digits with an optional fraction; microseconds last, kept
  // apart since the other parts resolve to whole milliseconds.
  double amounts[6] = {0, 0, 0, 0, 0, 0};
  int next = 0;
  bool any = false;
  // An amount of at most 15 characters has at most 15 digits: its value is
  // read from them without a text of its own.
  while (!c.Done()) {
    const char* start = c.at;
    std::uint64_t digits = 0;
    while (c.IsDigit()) digits = digits * 10 + static_cast<std::uint64_t>(*c.at++ - '0');
    if (c.at == start || c.at - start > 15) return false;
    int fractionDigits = 0;
    if (c.Take('.')) {
      if (!PointIsDecimalMark()) return false;
      const char* fraction = c.at;
      while (c.IsDigit()) digits = digits * 10 + static_cast<std::uint64_t>(*c.at++ - '0');
      if (c.at == fraction || c.at - start > 15) return false;
      fractionDigits = static_cast<int>(c.at - fraction);
    }
    if (c.Done()) return false;
    int unit;
    if (!c.DurationUnit(unit)) return false;
    if (unit < next) return false;
    next = unit + 1;
    if (!ShortDecimalValue(digits, -fractionDigits, amounts[unit])) return false;
    any = true;
  }
  if (!any) return false;
  std::int64_t v;
  result = DurationValue(amounts[0], amounts[1], amounts[2], amounts[3], amounts[4], amounts[5], negative, v);
  if (result == 0) value = v;
  return true;
}

// A duration of whole amounts alone (T#9223372036854775807us,
// T#106751991d_4h), computed exactly: read as doubles, an amount past 2^53
// lost its low digits, and TIME's last microseconds were beyond it. False
// for any other text (a fraction, an exponent), which the other readers
// take; else `result` is 0, or 35209 for a value TIME's 64 bits do not hold.
bool ExactWholeDuration(const AnsiString& text, int& result, std::int64_t& value) {
  TemporalCursor c{text.data(), text.data() + text.size()};
  if (!c.Prefix({"TIME#", "T#"})) return false;
  const bool negative = c.Take('-');
  static constexpr std::int64_t kUnit[6] = {86400000000LL, 3600000000LL, 60000000LL, 1000000LL, 1000LL, 1LL};
  const __int128 beyond = static_cast<__int128>(1) << 64;
  __int128 total = 0;
  int next = 0;
  bool any = false;
  while (!c.Done()) {
    if (any && c.Take('_') && c.Done()) return false;
    __int128 amount = 0;
    bool digit = false;
    while (c.IsDigit() || (digit && !c.Done() && *c.at == '_')) {
      if (*c.at == '_') {
        ++c.at;
        if (!c.IsDigit()) return false;
        continue;
      }
      amount = std::min(amount * 10 + (*c.at++ - '0'), beyond);
      digit = true;
    }
    if (!digit || c.Done()) return false;
    int unit;
    if (!c.DurationUnit(unit)) return false;
    if (unit < next) return false;
    next = unit + 1;
    total = std::min(total + amount * kUnit[unit], beyond);
    any = true;
  }
  if (!any) return false;
  if (negative) total = -total;
  if (total < INT64_MIN || total > INT64_MAX) {
    result = kMsgInvalidTime;
    return true;
  }
  result = 0;
  value = static_cast<std::int64_t>(total);
  return true;
}

}  // namespace

int TIECDataDef::TemporalLiteralToMicroseconds(AnsiString text, std::int64_t& value) {
  value = 0;
  int result;
  if (ExactWholeDuration(text, result, value)) return result;
  if (PlainTemporalLiteral(text, result, value)) return result;
  return TemporalLiteralToMicrosecondsByPattern(std::move(text), value);
}

int TIECDataDef::TemporalLiteralToMicrosecondsByPattern(AnsiString text, std::int64_t& value) {
  value = 0;
  const AnsiString upper = UpperCase(text);
  if (RegexFullMatch(upper, kTimeExpr)) {
    if (int exact = 0; ExactWholeDuration(upper, exact, value)) return exact;
    double d, h, m, s, ms;
    int sign;
    ParseTimeLiteral(upper, d, h, m, s, ms, sign);
    std::int64_t v;
    if (const int r = DurationValue(d, h, m, s, ms, MicrosecondsOf(upper), sign == -1, v)) return r;
    value = v;
    return 0;
  }
  if (RegexFullMatch(upper, kTodExpr)) {
    int hour, minute, second, ms;
    const int r = ParseTimeOfDayLiteral(upper, hour, minute, second, ms);
    if (r != 0) return r;
    std::int64_t v;
    if (!Compose(0, hour, minute, second, ms, false, v)) return kMsgNotTemporal;
    value = v;
    return 0;
  }
  if (RegexFullMatch(upper, kDateExpr)) {
    int day, month, year;
    const int r = ParseDateLiteral(upper, day, month, year);
    if (r != 0) return r;
    const std::int64_t v = DateValue(day, month, year);
    if (v < 0) return DateRefusal(day, month, year);
    value = v;
    return 0;
  }
  if (RegexFullMatch(upper, kDtExpr)) {
    int day, month, year, hour, minute, second, ms;
    const int r = ParseDateAndTimeLiteral(upper, day, month, year, hour, minute, second, ms);
    if (r != 0) return r;
    const std::int64_t date = DateValue(day, month, year);
    if (date < 0) return DateRefusal(day, month, year);
    std::int64_t time, v;
    if (!Compose(0, hour, minute, second, ms, false, time) || __builtin_add_overflow(date, time, &v))
      return kMsgNotTemporal;
    value = v;
    return 0;
  }
  return kMsgNotTemporal;
}

bool TIECDataDef::CheckTimeLiteral(AnsiString text, int typeCode) {
  if (typeCode == 13) {
    int day, month, year;
    if (ParseDateLiteral(text, day, month, year) != 0) return true;
    return DateValue(day, month, year) >= 0;
  }
  if (typeCode == 15) {
    int day, month, year, hour, minute, second, ms;
    if (ParseDateAndTimeLiteral(text, day, month, year, hour, minute, second, ms) != 0) return true;
    return DateValue(day, month, year) >= 0;
  }
  return true;
}

int TIECDataDef::ParseDateLiteral(AnsiString text, int& day, int& month, int& year) {
  TStringList pieces;
  RegexSplit(&pieces, text, R"((?i)((DATE|D)(\043)))");
  if (pieces.Count() != 2) return kMsgInvalidDate;
  const AnsiString date = pieces[1];
  pieces.Clear();
  RegexSplit(&pieces, date, "(-)");
  AnsiString y, m, d;
  if (pieces.Count() == 3) {
    y = pieces[0];
    m = pieces[1];
    d = pieces[2];
  }
  day = month = year = 1;
  if (!Field(d, day) || !Field(m, month) || !Field(y, year)) return kMsgInvalidDate;
  return 0;
}

namespace {

// The time part shared by TIME_OF_DAY and DATE_AND_TIME literals.
bool ReadTimeFields(const AnsiString& timeText, int& hour, int& minute, int& second, int& millisecond) {
  TStringList pieces;
  RegexSplit(&pieces, timeText, "[:]|[.]");
  AnsiString h, m, s, ms;
  if (pieces.Count() >= 3) {
    h = pieces[0];
    m = pieces[1];
    s = pieces[2];
    if (pieces.Count() == 4) ms = pieces[3];
  }
  if (!Field(h, hour) || !Field(m, minute) || !Field(s, second) || !Field(ms, millisecond)) return false;
  // The digits after the point are a fraction of a second: .5 is 500 ms.
  for (std::size_t digits = ms.size(); digits > 0 && digits < 3; ++digits) millisecond *= 10;
  return true;
}

}  // namespace

int TIECDataDef::ParseTimeOfDayLiteral(AnsiString text, int& hour, int& minute, int& second, int& millisecond) {
  TStringList pieces;
  RegexSplit(&pieces, text, R"((?i)((TIME_OF_DAY|TOD)(\043)))");
  if (pieces.Count() != 2) return kMsgInvalidTime;
  const AnsiString timeText = pieces[1];
  hour = minute = second = millisecond = 0;
  return ReadTimeFields(timeText, hour, minute, second, millisecond) ? 0 : kMsgInvalidTime;
}

int TIECDataDef::ParseDateAndTimeLiteral(AnsiString text, int& day, int& month, int& year, int& hour, int& minute,
                                         int& second, int& millisecond) {
  const AnsiString prefix = SearchGroup(text, R"((?i)((DT|DATE_AND_TIME)(\043)))", 1);
  const AnsiString rest = ReplaceAll(text, prefix, "");
  if (rest.empty()) return kMsgNotTemporal;
  TStringList pieces;
  RegexSplit(&pieces, rest, "(-)");
  AnsiString y, m, d, t;
  if (pieces.Count() == 4) {
    y = pieces[0];
    m = pieces[1];
    d = pieces[2];
    t = pieces[3];
  }
  day = month = 1;
  year = 2000;
  hour = minute = second = millisecond = 0;
  if (!Field(d, day) || !Field(m, month) || !Field(y, year)) return kMsgInvalidTime;
  return ReadTimeFields(t, hour, minute, second, millisecond) ? 0 : kMsgInvalidTime;
}

// ---- dimensions

namespace {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
// What the range expressions took for white space between a bound and its dots.
bool IsRangeSpace(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

// Calls `each` with every range of a dimension, as SplitDimension lists them:
// up to the first colon, without blanks and brackets, cut at the commas; a
// last range left empty by a trailing comma is no range.
template <class Each>
void ForEachRange(std::string_view dimension, Each each) {
  dimension = dimension.substr(0, dimension.find(':'));
  std::string text;
  text.reserve(dimension.size());
  for (const char c : dimension)
    if (c != ' ' && c != '[' && c != ']') text += c;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t comma = text.find(',', from);
    if (comma == std::string::npos) {
      each(std::string_view(text).substr(from));
      return;
    }
    each(std::string_view(text).substr(from, comma - from));
    from = comma + 1;
  }
}

// A run of decimal digits whose value fits a 32-bit signed integer.
bool ReadBound(std::string_view digits, int& value) {
  std::int64_t v = 0;
  for (const char c : digits) {
    v = v * 10 + (c - '0');
    if (v > std::numeric_limits<std::int32_t>::max()) return false;
  }
  value = static_cast<int>(v);
  return true;
}

// The first "<digits>..<digits>" of a text without blanks. Spaces of other
// kinds may stand around the dots and still make it the first range, but no
// bound with one next to it reads as a number; the lower bound is taken
// before the upper one is read.
int ReadSubrange(std::string_view s, int& lower, int& upper) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    if (!IsDecimalDigit(s[i])) {
      ++i;
      continue;
    }
    // A range that starts inside a run of digits would start at its first
    // digit too: only the first digit of each run is tried.
    std::size_t j = i;
    while (j < n && IsDecimalDigit(s[j])) ++j;
    std::size_t k = j;
    while (k < n && IsRangeSpace(s[k])) ++k;
    if (k + 1 < n && s[k] == '.' && s[k + 1] == '.') {
      std::size_t m = k + 2;
      while (m < n && IsRangeSpace(s[m])) ++m;
      if (m < n && IsDecimalDigit(s[m])) {
        std::size_t e = m;
        while (e < n && IsDecimalDigit(s[e])) ++e;
        int lo = 0, hi = 0;
        if (k != j || !ReadBound(s.substr(i, j - i), lo)) return kMsgInvalidDimension;
        lower = lo;
        if (m != k + 2 || !ReadBound(s.substr(m, e - m), hi)) return kMsgInvalidDimension;
        upper = hi;
        return 0;
      }
    }
    i = j;
  }
  return kMsgInvalidDimension;
}

int Subrange(std::string_view text, int& lower, int& upper) {
  text = text.substr(0, text.find(':'));
  if (text.find(' ') == std::string_view::npos) return ReadSubrange(text, lower, upper);
  std::string compact;
  compact.reserve(text.size());
  for (const char c : text)
    if (c != ' ') compact += c;
  return ReadSubrange(compact, lower, upper);
}

enum class RangeRead { Valid, Unreadable, TooLong };

// upper - lower + 1 of the first range of the text.
RangeRead Length(std::string_view text, std::int64_t& length) {
  length = 0;
  int lower = 0, upper = 0;
  if (Subrange(text, lower, upper) != 0) return RangeRead::Unreadable;
  length = static_cast<std::int64_t>(upper) - lower + 1;
  if (length > std::numeric_limits<std::int32_t>::max()) return RangeRead::TooLong;
  return RangeRead::Valid;
}

}  // namespace

int TIECDataDef::SplitDimension(const AnsiString& dimension, TStrings* ranges) {
  if (!ranges) return 0;
  ForEachRange(dimension, [&](std::string_view range) { ranges->Add(AnsiString(range)); });
  return 0;
}

int TIECDataDef::ParseSubrange(const AnsiString& text, int& lower, int& upper) {
  return Subrange(text, lower, upper);
}

int TIECDataDef::ParseSubrangeByPattern(const AnsiString& text, int& lower, int& upper) {
  const AnsiString t = ReplaceAll(text.substr(0, text.find(':')), " ", "");
  const AnsiString range = SearchNumberGroup(t, R"(((\d+)\s*\.\.\s*(\d+)))", 1, "0123456789");
  TStringList bounds;
  SplitString(&bounds, range, "..");
  if (bounds.Count() != 2) return kMsgInvalidDimension;
  int lo, hi;
  if (!TryStrToInt(bounds[0], lo)) return kMsgInvalidDimension;
  lower = lo;
  if (!TryStrToInt(bounds[1], hi)) return kMsgInvalidDimension;
  upper = hi;
  return 0;
}

int TIECDataDef::RangeLength(const AnsiString& text) {
  std::int64_t length;
  return Length(text, length) == RangeRead::Valid ? static_cast<int>(length) : 0;
}

int TIECDataDef::ArrayElementCount(const AnsiString& dimension) {
  std::int64_t count = 0;
  bool fits = true;
  ForEachRange(dimension, [&](std::string_view range) {
    if (!fits) return;
    std::int64_t length;
    if (Length(range, length) == RangeRead::TooLong) {
      fits = false;
      return;
    }
    count = count == 0 ? length : count * length;
    // No array of more than 32 bits of elements can be laid out; a wrapped
    // count would look like a small valid one.
    if (count > std::numeric_limits<std::int32_t>::max() || count < std::numeric_limits<std::int32_t>::min())
      fits = false;
  });
  return fits ? static_cast<int>(count) : 0;
}

AnsiString TIECDataDef::DimensionToCArraySuffix(const AnsiString& dimension) {
  AnsiString suffix;
  ForEachRange(dimension, [&](std::string_view range) {
    std::int64_t length;
    if (Length(range, length) == RangeRead::Valid) suffix += "[" + std::to_string(length) + "]";
  });
  return suffix;
}
