// What a C text looks for (its includes and "__has_include" tests), which the
// object cache keeps beside a unit's entry, and the compiler's list of the
// folders it searches: every name read is whole (no line break, not closed
// early), the same lookups written again as directives read back the same,
// and a search list read holds only folders, each named.
#include "FuzzSupport.h"

#include "compiler/target/ToolOutput.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool computed = false;
  const std::vector<TIncludeLookup> lookups = ReadIncludeLookups(text, computed);
  std::string again;
  bool writable = true;
  for (const TIncludeLookup& lookup : lookups) {
    FUZZ_CHECK(lookup.name.find('\n') == std::string::npos);
    FUZZ_CHECK(lookup.name.find(lookup.angled ? '>' : '"') == std::string::npos);
    // A name holding what a directive's line reads otherwise has no written form.
    writable = writable && lookup.name.find_first_of("\\\r") == std::string::npos;
    again += std::string(lookup.next ? "#include_next " : "#include ") + (lookup.angled ? "<" : "\"") + lookup.name +
             (lookup.angled ? ">" : "\"") + "\n";
  }
  if (writable) {
    bool computedAgain = true;
    FUZZ_CHECK(ReadIncludeLookups(again, computedAgain) == lookups);
    FUZZ_CHECK(!computedAgain);
  }
  TIncludeSearchPath path;
  if (ReadIncludeSearchPath(text, path))
    for (const auto* folders : {&path.quoted, &path.angled, &path.missing})
      for (const std::string& folder : *folders) FUZZ_CHECK(!folder.empty() && folder.find('\n') == std::string::npos);
  return 0;
}
