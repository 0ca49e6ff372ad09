// The calls the dependency scan reads in a code body's text, which a project
// file brings. Whatever the text, the scan finds what the call expression
// that defines a call finds, searched again from the end of each name, where
// a backtracking engine can search the text at all. The paths called through
// are names of the text, in its order, each an identifier.
#include "FuzzSupport.h"

#include "project/CallScan.h"

#include <boost/regex.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The expression backtracks: long texts only slow the search down.
  if (size > (1u << 12)) return 0;
  fuzz::Reader in(data, size);
  const std::string text = in.Rest();
  std::vector<TCallSite> sites;
  ScanCalls(text, sites);

  static const boost::regex expression(
      "((([A-Za-z]|(_[A-Za-z0-9]))(_?[A-Za-z0-9])*)?\\.?(([A-Za-z]|(_[A-Za-z0-9]))(_?[A-Za-z0-9])*))([ \\n\\r\\t])*\\(");
  std::vector<TCallSite> expected;
  auto from = text.cbegin();
  boost::smatch match;
  try {
    while (from != text.cend() && boost::regex_search(from, text.cend(), match, expression)) {
      expected.push_back({static_cast<std::size_t>(match[1].first - text.cbegin()),
                          static_cast<std::size_t>(match[1].length())});
      from = match[1].second;
    }
  } catch (const std::runtime_error&) {
    // The engine gives up on a long run of name characters without a
    // parenthesis: no answer to compare with.
    return 0;
  }
  FUZZ_CHECK(sites == expected);

  std::vector<TPathCall> paths;
  ScanPathCalls(text, paths);
  std::size_t after = 0;
  for (const TPathCall& call : paths) {
    FUZZ_CHECK(!call.names.empty() && call.offset >= after);
    FUZZ_CHECK(text.compare(call.offset, call.names.front().size(), call.names.front()) == 0);
    const char* last = call.offset == 0 ? nullptr : text.data() + call.offset;
    for (const std::string_view name : call.names) {
      FUZZ_CHECK(!name.empty() && name.data() >= text.data() && name.data() + name.size() <= text.data() + text.size());
      FUZZ_CHECK(!last || name.data() >= last);
      last = name.data() + name.size();
    }
    after = call.offset + 1;
  }
  return 0;
}
