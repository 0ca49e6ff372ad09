#include "compiler/target/CLiterals.h"

#include "compiler/iec/IECDataDef.h"

namespace {

bool IsDecimal(const AnsiString& s, std::size_t from) {
  if (s.size() <= from) return false;
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

AnsiString CLiteralOf(int typeCode, const AnsiString& literal, bool useDefault, int& error) {
  AnsiString value = TIECDataDef::LiteralToCInit(typeCode, literal, useDefault, error);
  if (error != 0 || useDefault) return value;
  const bool wide = typeCode == 5 || typeCode == 9 || typeCode == 20;
  if (!wide) return value;
  if (value == "-9223372036854775808") return "(-9223372036854775807LL-1)";
  const bool negative = !value.empty() && value[0] == '-';
  if (!IsDecimal(value, negative ? 1 : 0)) return value;
  return value + (typeCode == 5 ? "LL" : "ULL");
}
