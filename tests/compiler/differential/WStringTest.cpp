// WSTRING variables start at their declared texts, take texts by assignment
// and through the inputs, outputs, in-outs and results of blocks and
// functions, and compare as texts, code unit by code unit; a STRING and a
// WSTRING meet only as literals, which take the type of their place.
#include "HostRun.h"

#include <gtest/gtest.h>

namespace {

using hostrun::Program;

class WString : public hostrun::HostRunTest {
 protected:
  // a = "abc", b = "abc" (another variable), c = "abd", e = "", rec.t starts
  // at "init"; fb.q is the block's copy of its input, and its in-out takes
  // that input; F answers its input, or "d" for its declared "dflt"; G sets
  // its in-out to "set".
  static Program Make(const std::string& name, const std::string& body) {
    Program p{name,
              {{"R", 1, false, 0, 0, {0}},
               {"N", 3, false, 0, 0, {0}},
               {"A", 21, false, 0, 0, {}, "", {{"[0]", 7, 0, false}, {"[1]", 7, 0, false}, {"[2]", 7, 0, false}, {"[3]", 7, 0, false}}},
               {"B", 21},
               {"C", 21},
               {"E", 21},
               {"S", 16},
               {"REC", 0, false, 0, 0, {}, name + "_REC", {{".K", 3, 0, false}}},
               {"FB", 0, false, 0, 0, {}, name + "_COPY", {{".K", 3, 0, false}}}},
              "a := \"abc\"; b := 'abc'; c := \"abd\"; e := \"\";\n" + body};
    p.types.push_back({name + "_REC", false, {}, {{"T", 0x10, "WSTRING", "", "\"init\""}, {"K", 0x10, "INT"}}});
    p.functions.push_back({name + "_COPY",
                           0,
                           {{"I", 0x01, "WSTRING"}, {"IO", 0x04, "WSTRING"}, {"Q", 0x02, "WSTRING"}, {"K", 0x02, "INT"}},
                           "q := i; io := i;",
                           true});
    p.functions.push_back({name + "_F",
                           21,
                           {{"T", 0x01, "WSTRING", "", "\"dflt\""}, {"M", 0x01, "INT"}, {"L", 0x10, "WSTRING", "", "\"dflt\""}},
                           name + "_F := t; IF t = l THEN " + name + "_F := \"d\"; END_IF;"});
    p.functions.push_back({name + "_G", 3, {{"W", 0x04, "WSTRING"}}, "w := \"set\"; " + name + "_G := 1;"});
    for (const std::string f : {"_F", "_G"})
      for (std::size_t at = 0; (at = p.body.find("#" + f.substr(1))) != std::string::npos;) p.body.replace(at, 2, name + f);
    return p;
  }
};

TEST_F(WString, TextsTravelAndCompare) {
  struct Row {
    const char* body;  // assigns R
    bool expected;
  };
  const Row rows[] = {
      {"r := a = b;", true},
      {"r := a <> b;", false},
      {"r := a = \"abc\";", true},
      {"r := \"abc\" = a;", true},
      {"r := a = 'abc';", true},
      {"r := a = \"ab\";", false},
      {"r := c > a;", true},
      {"r := c < a;", false},
      {"r := a <= b;", true},
      {"r := a >= c;", false},
      {"r := e < a;", true},
      // Units compare unsigned: 16#E9 after every ASCII letter, 16#100 after 16#FF.
      {"r := \"$00E9\" > \"z\";", true},
      {"r := \"$0100\" > \"$00FF\";", true},
      {"r := rec.t = \"init\";", true},
      {"rec.t := a; r := rec.t = b;", true},
      {"fb(i := \"zz\", io := c); r := fb.q = c AND c = \"zz\";", true},
      {"r := #F(m := 1) = \"d\";", true},
      {"r := #F(t := a, m := 1) = a;", true},
      {"b := #F(t := c, m := 1); r := b = c;", true},
      {"n := #G(w := e); r := e = \"set\";", true},
      // A text literal given to a function's WSTRING input is one, whatever
      // its quotes and however it is bound.
      {"r := #F(t := \"wl\", m := 1) = \"wl\";", true},
      {"r := #F(t := 'lit', m := 1) = \"lit\";", true},
      {"r := #F(\"loc\", 1) = \"loc\";", true},
      {"r := #F('lit', 1) = 'lit';", true},
      {"b := #F(t := \"x$00E9\", m := 1); r := b = \"x$00E9\";", true},
      {"r := #F(t := \"dflt\", m := 1) = \"d\";", true},
      {"fb(i := 'lit', io := c); r := fb.q = \"lit\";", true},
      // And a double-quoted one where a STRING goes is a STRING.
      {"s := \"dq\"; r := s = 'dq' AND \"dq\" = s;", true},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) programs.push_back(Make("P" + std::to_string(programs.size()), row.body));
  // A literal's units as the variable holds them.
  programs.push_back(Make("P" + std::to_string(programs.size()), "a := \"x$00E9$$y\"; r := TRUE;"));
  hostrun::RunOptions options;
  options.cycles = 1;
  // A text read as units of the wrong width overruns its literal.
  options.cflags += " -fsanitize=address,undefined -fno-sanitize-recover=undefined";
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const char* what = i < std::size(rows) ? rows[i].body : programs[i].body.c_str();
    ASSERT_TRUE(outcomes[i].messages.empty()) << what << "\n" << outcomes[i].messages[0];
    ASSERT_TRUE(outcomes[i].ran) << what << "\n" << outcomes[i].failure << "\n" << generated[i];
    if (i < std::size(rows)) {
      EXPECT_EQ(outcomes[i].cycles[0][0], rows[i].expected ? 1u : 0u) << what << "\n" << generated[i];
    }
  }
  const auto& units = outcomes.back().cycles[0];
  EXPECT_EQ(std::vector<std::uint64_t>(units.begin() + 2, units.begin() + 6), (std::vector<std::uint64_t>{'x', 0xE9, '$', 'y'}));
}

TEST_F(WString, TextsOfTheOtherTypeAreRefused) {
  struct Row {
    const char* body;
    const char* id;       // the only message's, with its line
    const char* message;  // its text
  };
  const Row rows[] = {
      {"s := a;", "38433@2:", "Assignment between incompatible types: 'STRING' cannot take a value of type 'WSTRING'."},
      {"a := s;", "38433@2:", "Assignment between incompatible types: 'WSTRING' cannot take a value of type 'STRING'."},
      {"r := a = s;", "38451@2:", "A text of type 'WSTRING' cannot be compared with one of type 'STRING'."},
      {"r := s < a;", "38451@2:", "A text of type 'STRING' cannot be compared with one of type 'WSTRING'."},
      {"b := #F(t := s, m := 1);", "38430@2:", "Argument 'S' of type 'STRING' does not fit the parameter 'T' of type 'WSTRING'."},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) programs.push_back(Make("P" + std::to_string(programs.size()), row.body));
  const auto outcomes = Run(programs);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_EQ(outcomes[i].messages.size(), 1u) << rows[i].body;
    const std::string& m = outcomes[i].messages[0];
    EXPECT_EQ(m.rfind(rows[i].id, 0), 0u) << rows[i].body << "\n" << m;
    EXPECT_EQ(m.substr(m.find(' ') + 1), rows[i].message) << rows[i].body;
  }
}

}  // namespace
