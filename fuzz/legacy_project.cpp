// The earlier tool's project text as the importer reads it from an export:
// every message it makes is one error-file line of a known kind.
#include "FuzzSupport.h"

#include "LegacyProjectText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool full : {false, true}) {
    for (const std::string& line : legacy::ReadProjectText(text, full)) {
      FUZZ_CHECK(line.size() >= 2 && (line[0] == 'W' || line[0] == 'I') && line[1] == ' ');
      FUZZ_CHECK(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos);
    }
  }
  return 0;
}
