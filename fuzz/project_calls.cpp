// The calls the dependency scan reads in a code body's text, which a project
// file brings. Whatever the text, the scan finds what the call expression
// that defines a call finds, searched again from the end of each name, where
// a backtracking engine can search the text at all. The paths called through
// are names of the text, each path's in the text's order. The identifiers a
// rename reads in a C body are whole identifiers of the text, in its order.
#include "FuzzSupport.h"

#include "project/CallScan.h"

#include <boost/regex.hpp>

#include <cctype>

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

  // A call's path comes with its parenthesis: one nested in another's
  // subscript comes first, though its names stand after the other's first.
  std::vector<TPathCall> paths;
  ScanPathCalls(text, paths);
  for (const TPathCall& call : paths) {
    FUZZ_CHECK(!call.names.empty() && call.offset < text.size());
    FUZZ_CHECK(call.names.front().data() == text.data() + call.offset);
    const char* last = text.data() + call.offset;
    for (const std::string_view name : call.names) {
      FUZZ_CHECK(!name.empty() && name.data() >= last && name.data() + name.size() <= text.data() + text.size());
      last = name.data() + name.size();
    }
  }

  std::vector<TCallSite> identifiers;
  ScanCIdentifiers(text, identifiers);
  const auto nameChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
  };
  std::size_t after = 0;
  for (const TCallSite& id : identifiers) {
    FUZZ_CHECK(id.length > 0 && id.offset >= after && id.offset + id.length <= text.size());
    FUZZ_CHECK(!std::isdigit(static_cast<unsigned char>(text[id.offset])));
    for (std::size_t k = id.offset; k < id.offset + id.length; ++k) FUZZ_CHECK(nameChar(text[k]));
    FUZZ_CHECK(id.offset == 0 || !nameChar(text[id.offset - 1]));
    FUZZ_CHECK(id.offset + id.length == text.size() || !nameChar(text[id.offset + id.length]));
    after = id.offset + id.length;
  }
  return 0;
}
