// A failed link's error file and its map, as the build reads them to say by
// how much a region is overrun: the error file, a NUL byte, the map. Every
// line names a region the error file says a section does not fit in, each
// region once, with a positive count of bytes; the same input gives the same
// lines.
#include "FuzzSupport.h"

#include "compiler/target/ToolOutput.h"

#include <regex>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string errors = input.substr(0, split);
  const std::string map = split == std::string::npos ? std::string() : input.substr(split + 1);
  const std::vector<std::string> lines = RegionOverflowLines(errors, map);
  static const std::regex line("region `([^']+)' overflowed by [1-9][0-9]* bytes");
  std::set<std::string> regions;
  for (const std::string& l : lines) {
    std::smatch m;
    FUZZ_CHECK(std::regex_match(l, m, line));
    FUZZ_CHECK(regions.insert(m[1].str()).second);
    FUZZ_CHECK(errors.find("will not fit in region `" + m[1].str() + "'") != std::string::npos);
  }
  FUZZ_CHECK(RegionOverflowLines(errors, map) == lines);
  return 0;
}
