// Watch expressions and register addresses as the user types them: the
// literal-address reading of the variable watch and the direct-address
// reading of the register monitor. The first input byte picks which; the rest
// is the text. Results are the documented codes, a valid literal block fits
// one read, and a valid register address fits one Modbus request.
#include "FuzzSupport.h"

#include "comm/device/MdbDataMonitor.h"
#include "comm/device/VarsInspector.h"

#include <cctype>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool literal = (data[0] & 1) == 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (literal) {
    bool list = false;
    std::uint16_t count = 0, syntax = 0;
    std::uint32_t address = 0;
    std::int32_t error = 0;
    const bool isLiteral = TVarsInspector::ParseLiteralAddress(text, list, count, syntax, address, error);
    FUZZ_CHECK(isLiteral ? (error == 0 || error == 35309 || error == 35310) : error == -1);
    if (isLiteral && error == 0) FUZZ_CHECK(count <= 240);
    FUZZ_CHECK(syntax <= 2);
    return 0;
  }
  TClientsMDBDataInfo vars;
  int error = 0;
  const TMDBVarInfo* v = vars.AddAddressVar(text, &error);
  FUZZ_CHECK(error == 0 || error == -1 || error == 38620 || error == 38621);
  FUZZ_CHECK((v != nullptr) == (error == 0) && vars.Count() == (v ? 1 : 0));
  if (!v) return 0;
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  FUZZ_CHECK(upper.find(v->AddressText) != std::string::npos);
  FUZZ_CHECK(v->Area <= 3 && v->Count >= 1 && v->StartAddress >= 0);
  const long long quantity = v->Area <= 1 ? v->Count : v->Count * (v->ElementSize / 2);
  FUZZ_CHECK(quantity <= (v->Area <= 1 ? 2000 : 125));
  FUZZ_CHECK(v->StartAddress + quantity - 1 <= 65535);
  return 0;
}
