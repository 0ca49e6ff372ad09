// The dependency lists the compiler and the assembler write for each unit,
// which name the files a C body reaches: every name is whole (not empty, no
// line break), and the names written again as the tools write them read back
// the same.
#include "FuzzSupport.h"

#include "compiler/target/ToolOutput.h"

#include <string>
#include <vector>

namespace {

// A name as the tools write it: a backslash run before a space, a tab or a
// "#" doubled, that character escaped, "$" doubled.
std::string Escaped(const std::string& name) {
  std::string out;
  std::size_t backslashes = 0;
  for (const char c : name) {
    if (c == ' ' || c == '\t' || c == '#') {
      out.append(backslashes, '\\');
      out += '\\';
    }
    if (c == '$') out += '$';
    out += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> names = ReadDependencyList(text);
  std::string again = "unit.o:";
  bool writable = true;
  for (const std::string& name : names) {
    FUZZ_CHECK(!name.empty() && name.find('\n') == std::string::npos);
    // A name ending in a backslash, or holding a CR, has no written form.
    writable = writable && name.back() != '\\' && name.find('\r') == std::string::npos;
    again += " \\\n " + Escaped(name);
  }
  if (writable) FUZZ_CHECK(ReadDependencyList(again + "\n") == names);
  return 0;
}
