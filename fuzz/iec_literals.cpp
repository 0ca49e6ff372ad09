// Literal, length and dimension texts of declarations the user types or a
// project file carries, as the code generation reads them into C
// initialisers and array sizes.
#include "FuzzSupport.h"

#include "compiler/iec/IECDataDef.h"
#include "sys/StringList.h"

#include <algorithm>
#include <cstdint>

namespace {

bool DecimalInteger(const AnsiString& s) {
  std::size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Literals are short; long inputs only slow the regular expressions down.
  if (size > 512) return 0;
  fuzz::Reader in(data, size);
  const int code = in.Byte() % 23;
  const AnsiString text = in.Rest();

  TIECDataDef::RegexFullMatch(text, TIECDataDef::LiteralRegex(code));

  int error = -1;
  const AnsiString def = TIECDataDef::LiteralToCInit(code, text, true, error);
  FUZZ_CHECK(error == 0);
  FUZZ_CHECK(def.empty() == (code < 1 || code > 20));
  TIECDataDef::LiteralToCInit(code, text, false, error);

  std::int64_t micro = 0;
  const int temporal = TIECDataDef::TemporalLiteralToMicroseconds(text, micro);
  if (temporal != 0) FUZZ_CHECK(micro == 0);
  // The direct reader of the common forms agrees with the pattern-based one everywhere.
  std::int64_t byPattern = 0;
  FUZZ_CHECK(TIECDataDef::TemporalLiteralToMicrosecondsByPattern(text, byPattern) == temporal);
  FUZZ_CHECK(byPattern == micro);
  TIECDataDef::CheckTimeLiteral(text, code);

  // An accepted STRING literal shrinks: every escape stands for at most two bytes.
  const AnsiString c = TIECDataDef::StringLiteralToC(text, error);
  if (error == 0) FUZZ_CHECK(c.size() + 2 <= text.size());
  // So does an accepted WSTRING literal: each character or escape is one unit, or two ($N).
  std::u16string units;
  if (TIECDataDef::WStringLiteralUnits(text, units, error)) FUZZ_CHECK(error == 0 && units.size() + 2 <= text.size());
  else FUZZ_CHECK(error != 0);
  int length = -1;
  if (TIECDataDef::ParseStringLength(text, length) == 0) FUZZ_CHECK(length > 0 && length <= 246);
  else FUZZ_CHECK(length == 0);

  int day, month, year, hour, minute, second, ms;
  TIECDataDef::ParseDateLiteral(text, day, month, year);
  TIECDataDef::ParseTimeOfDayLiteral(text, hour, minute, second, ms);
  TIECDataDef::ParseDateAndTimeLiteral(text, day, month, year, hour, minute, second, ms);
  double d, h, m, s, msec;
  int sign;
  TIECDataDef::ParseTimeLiteral(text, d, h, m, s, msec, sign);
  std::int64_t D, H, M, S, MS;
  if (TIECDataDef::NormalizeDurationParts(d, h, m, s, msec, D, H, M, S, MS) == 0)
    FUZZ_CHECK(D >= 0 && H >= 0 && M >= 0 && S >= 0 && MS >= 0);

  // What lands in a C initialiser is a plain decimal constant or nothing.
  for (bool isSigned : {true, false}) {
    const AnsiString n = TIECDataDef::NormalizeIntegerLiteral(text, isSigned);
    FUZZ_CHECK(n.empty() || DecimalInteger(n));
  }
  // Literals alone fold to one literal of the type: an integer's a decimal
  // within 64 bits, a duration's one the duration reader takes.
  AnsiString folded;
  bool beyond = false;
  if (TIECDataDef::FoldedConstantLiteral(code, text, folded, &beyond)) {
    FUZZ_CHECK(!beyond);
    if (code == 12) {
      std::int64_t us = 0;
      FUZZ_CHECK(TIECDataDef::TemporalLiteralValue(12, folded, us) == 0);
    } else if (code == 10 || code == 11) {
      FUZZ_CHECK(folded.size() > 2 && folded.substr(folded.size() - 2) == ".0" &&
                 DecimalInteger(folded.substr(0, folded.size() - 2)));
    } else {
      FUZZ_CHECK(DecimalInteger(folded) && folded.size() <= 20);
    }
  }
  const AnsiString b = TIECDataDef::NormalizeBoolLiteral(text);
  FUZZ_CHECK(b.empty() || b == "0" || b == "1" || b == "TRUE" || b == "FALSE");
  TIECDataDef::NormalizeRealLiteral(text);

  TStringList ranges;
  TIECDataDef::SplitDimension(text, &ranges);
  int lower = -1, upper = -1;
  const int subrange = TIECDataDef::ParseSubrange(text, lower, upper);
  if (subrange == 0) FUZZ_CHECK(lower >= 0 && upper >= 0);
  // The direct reading of ranges agrees with the range expression, bounds included.
  int patternLower = -1, patternUpper = -1;
  FUZZ_CHECK(TIECDataDef::ParseSubrangeByPattern(text, patternLower, patternUpper) == subrange);
  FUZZ_CHECK(patternLower == lower && patternUpper == upper);
  TIECDataDef::RangeLength(text);
  TIECDataDef::ArrayElementCount(text);
  // One C bound per readable range, never more.
  const AnsiString suffix = TIECDataDef::DimensionToCArraySuffix(text);
  FUZZ_CHECK(static_cast<int>(std::count(suffix.begin(), suffix.end(), '[')) <= ranges.Count());
  return 0;
}
