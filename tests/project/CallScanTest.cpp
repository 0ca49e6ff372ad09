// The dependency scan's reading of calls: the names a code text calls, as the
// call expression of the scan defines them.
#include "project/CallScan.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Names(const std::string& text) {
  std::vector<TCallSite> sites;
  ScanCalls(text, sites);
  std::vector<std::string> names;
  for (const TCallSite& s : sites) names.push_back(text.substr(s.offset, s.length));
  return names;
}

// The call expression itself, searched again from the end of each name.
std::vector<TCallSite> ByExpression(const std::string& text) {
  static const boost::regex expression(
      "((([A-Za-z]|(_[A-Za-z0-9]))(_?[A-Za-z0-9])*)?\\.?(([A-Za-z]|(_[A-Za-z0-9]))(_?[A-Za-z0-9])*))([ \\n\\r\\t])*\\(");
  std::vector<TCallSite> sites;
  auto from = text.cbegin();
  boost::smatch match;
  while (from != text.cend() && boost::regex_search(from, text.cend(), match, expression)) {
    sites.push_back({static_cast<std::size_t>(match[1].first - text.cbegin()), static_cast<std::size_t>(match[1].length())});
    from = match[1].second;
  }
  return sites;
}

TEST(CallScan, NamesBeforeAParenthesis) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"x := TON(a); y := Fb_1 (b);", {"TON", "Fb_1"}},
      {"Math.Add \r\n\t(1, 2)", {"Math.Add"}},
      {"IF (a) THEN f((b)); END_IF;", {"IF", "f"}},
      {"_Math_Add(1); _1x(2); __(3); a_(4);", {"_Math_Add", "_1x"}},
      // A run that is no name as a whole calls its longest ending that is one.
      {"9Foo(); a.b.c(); x__y(); ab_.c(); .abc();", {"Foo", "b.c", "_y", ".c", ".abc"}},
      {"a.(); 1.5(); 12(); x.9();", {}},
      // Only spaces, tabs, CRs and LFs stand between; only ASCII letters count.
      {"f\f(); g\v(); caf\xE9(); \xE9x();", {"x"}},
      {"s := 'Go(' + \"Run (\";", {"Go", "Run"}},
      {"(x)", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.text), c.names) << c.text;
}

// The identifiers of a C text as the C compiler's tokens hold them: those a
// rename may follow, and none that only looks like one.
TEST(CallScan, CIdentifiersAreTheCompilersTokens) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"y = SCALE(x) + MYSCALE(SCALE_2);", {"y", "SCALE", "x", "MYSCALE", "SCALE_2"}},
      // Comments, strings and characters hold no names, escapes and all.
      {"a /* SCALE */ b // SCALE\\\n SCALE\nc \"SC\\\"ALE\" 'S' '\\'' d", {"a", "b", "c", "d"}},
      {"s = \"unclosed SCALE\nnext;", {"s", "next"}},
      // A member stays a member, blanks and comments between or not.
      {"p->SCALE; s . /* m */ SCALE; __data->M1.RUN; (f)(a, ...) SCALE", {"p", "s", "__data", "f", "a", "SCALE"}},
      {"struct T t = {.SCALE = 1};", {"struct", "T", "t"}},
      // Numbers with their suffixes and exponents are no names.
      {"0x1Fu + 1.5e-3f + .5SCALE + 12ULL + x1", {"x1"}},
      // A header's name is a path; the directive's word is no name.
      {"#include <SCALE.h>\n# include \"SCALE.h\"\n#include_next <x/SCALE>\nSCALE", {"SCALE"}},
      {"#if __has_include(<SCALE.h>) && A < B\n#define CALL(x) SCALE(x)\n#endif",
       {"A", "B", "CALL", "x", "SCALE", "x"}},
      {"x < SCALE > y", {"x", "SCALE", "y"}},
      // A spliced directive goes on past its line's end.
      {"#define F \\\n SCALE\n", {"F", "SCALE"}},
      // Bytes past ASCII belong to the identifier they touch.
      {"SCALE\xE9 + \xE9SCALE + L\"SCALE\"", {"SCALE\xE9", "\xE9SCALE", "L"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<TCallSite> sites;
    ScanCIdentifiers(c.text, sites);
    std::vector<std::string> names;
    for (const TCallSite& site : sites) names.push_back(std::string(c.text).substr(site.offset, site.length));
    EXPECT_EQ(names, c.names) << c.text;
  }
}

// Calls through an instance a path reaches: its names, the subscripts left out.
TEST(CallScan, PathsCalledThrough) {
  struct Case {
    const char* text;
    std::vector<std::vector<std::string>> paths;
  };
  const std::vector<Case> cases = {
      {"fbs[i](); s.fb (x := 1); a[1].b[j, k].c();", {{"fbs"}, {"s", "fb"}, {"a", "b", "c"}}},
      // Subscripts that nest or call, and blanks around points and brackets.
      {"m[f(x[2])][k] (); p . q [1]\r\n();", {{"m"}, {"p", "q"}}},
      {"x := fb(); f(a[1]); IF (b[1]) THEN", {}},
      // No identifier, or subscripts that do not close.
      {"9a[1](); x__y[1](); [1](); a.(); a]1]();", {}},
  };
  for (const Case& c : cases) {
    std::vector<TPathCall> calls;
    ScanPathCalls(c.text, calls);
    std::vector<std::vector<std::string>> paths;
    for (const TPathCall& call : calls) {
      paths.emplace_back(call.names.begin(), call.names.end());
      EXPECT_EQ(std::string_view(c.text).substr(call.offset, call.names.front().size()), call.names.front()) << c.text;
    }
    EXPECT_EQ(paths, c.paths) << c.text;
  }
}

// Random texts of the characters that matter, read as the expression reads them.
TEST(CallScan, FindsWhatTheCallExpressionFinds) {
  static const char alphabet[] = {'a', 'Z', 'q', '0', '7', '_', '_', '.', '.', '(', '(', ' ', '\n', '\r',
                                  '\t', ')', ';', '\f', '\'', static_cast<char>(0xE9)};
  std::mt19937 random(20260311u);
  for (int n = 0; n < 20000; ++n) {
    std::string text(random() % 24, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    std::vector<TCallSite> sites;
    ScanCalls(text, sites);
    ASSERT_EQ(sites, ByExpression(text)) << "text: \"" << text << "\"";
  }
}

}  // namespace
