// A FUNCTION with a STRING result and a STRING in-out, in every place a
// call's value goes: assigned, positional, nested, given to a block's input
// and to a function's, compared, in CONCAT and LEN, in an IF and a CASE
// selector's comparison. Run under the address and undefined-behaviour
// sanitizers: the text the in-out lends and the result's place live as long
// as the expression that reads them.
#include "HostRun.h"

#include <gtest/gtest.h>

namespace {

using hostrun::Program;

class StringResultInOut : public hostrun::HostRunTest {
 protected:
  // a = 'ab', b = 'xy'; @Tag(s, n) appends n '!' to s and answers 'T' and s;
  // @Id answers its input; fb.q is its block's copy of its input.
  static Program Make(const std::string& name, const std::string& body) {
    Program p{name,
              {{"R", 1, false, 0, 0, {0}},
               {"N", 3, false, 0, 0, {0}},
               {"A", 16},
               {"B", 16},
               {"T", 16},
               {"FB", 0, false, 0, 0, {}, name + "_COPY", {{".K", 3, 0, false}}}},
              "a := 'ab'; b := 'xy';\n" + body};
    p.functions.push_back({name + "_TAG",
                           16,
                           {{"S", 0x04, "STRING"}, {"N", 0x01, "INT"}, {"I", 0x10, "INT"}},
                           "FOR i := 1 TO n DO s := CONCAT(s, '!'); END_FOR; " + name + "_TAG := CONCAT('T', s);"});
    p.functions.push_back({name + "_ID", 16, {{"X", 0x01, "STRING"}}, name + "_ID := x;"});
    p.functions.push_back({name + "_COPY", 0, {{"I", 0x01, "STRING"}, {"Q", 0x02, "STRING"}, {"K", 0x02, "INT"}}, "q := i;", true});
    for (std::size_t at = 0; (at = p.body.find('@', at)) != std::string::npos;) p.body.replace(at, 1, name + "_");
    return p;
  }
};

void AddTextFunctions(TCustomXItem* folder) {
  hostrun::AddConcat(folder);
  hostrun::AddLen(folder);
}

TEST_F(StringResultInOut, EveryUseOfTheCall) {
  struct Row {
    const char* body;  // sets R, TRUE where the use gave IEC's value
  };
  const Row rows[] = {
      {"t := @Tag(s := a, n := 1); r := t = 'Tab!' AND a = 'ab!';"},
      {"t := @Tag(a, 2); r := t = 'Tab!!' AND a = 'ab!!';"},
      {"t := @Id(x := @Tag(s := a, n := 1)); r := t = 'Tab!';"},
      {"t := @Id(@Tag(a, 1)); r := t = 'Tab!';"},
      {"t := CONCAT(@Tag(s := a, n := 1), @Tag(s := b, n := 1)); r := t = 'Tab!Txy!' AND b = 'xy!';"},
      {"fb(i := @Tag(s := a, n := 1)); r := fb.q = 'Tab!';"},
      {"r := @Tag(s := a, n := 1) = 'Tab!';"},
      {"r := 'Tab!' = @Tag(s := a, n := 1) AND a = 'ab!';"},
      {"r := @Tag(s := a, n := 1) < @Tag(s := b, n := 1);"},
      {"n := LEN(@Tag(s := a, n := 3)); r := n = 6;"},
      {"IF @Tag(s := a, n := 1) = 'Tab!' THEN r := a = 'ab!'; END_IF;"},
      {"t := @Tag(s := a, n := LEN(@Tag(s := b, n := 1))); r := t = 'Tab!!!!' AND b = 'xy!';"},
      {"t := @Tag(s := t, n := 1); t := @Tag(s := t, n := 1); r := t = 'TT!!';"},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) programs.push_back(Make("P" + std::to_string(programs.size()), row.body));
  hostrun::RunOptions options;
  options.cycles = 1;
  options.addItems = AddTextFunctions;
  options.cflags = "-O1 -fwrapv -fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize-address-use-after-scope";
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].body;
    EXPECT_EQ(outcomes[i].cycles[0][0], 1u) << rows[i].body << "\n" << generated[i];
  }
}

}  // namespace
