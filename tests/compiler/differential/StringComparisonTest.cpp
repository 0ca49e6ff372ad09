// The comparison operators on STRING compare the texts, byte by byte as
// EQ, GT and the others do, wherever the texts come from: variables,
// literals, structure members, array elements, block outputs and calls.
#include "HostRun.h"

#include <gtest/gtest.h>

namespace {

using hostrun::Program;
using hostrun::Variable;

class StringComparison : public hostrun::HostRunTest {};

TEST_F(StringComparison, ComparesTheTexts) {
  struct Row {
    const char* body;  // after the texts' set-up; assigns R
    bool expected;
  };
  // a = 'abc', b = 'abc' (another variable), c = 'abd', e = '', arr[].t =
  // 'x', 'abc', rec.t = 'abd'; fb.q is the block's copy of its input.
  const Row rows[] = {
      {"r := a = b;", true},
      {"r := a <> b;", false},
      {"r := a = 'abc';", true},
      {"r := 'abc' = a;", true},
      {"r := a = 'ab';", false},
      {"r := c > a;", true},
      {"r := c < a;", false},
      {"r := a <= b;", true},
      {"r := a >= c;", false},
      {"r := e < a;", true},
      {"r := 'b' > 'abc';", true},
      {"r := 'abc' = 'abc';", true},
      {"r := arr[2].t = a;", true},
      {"r := arr[1].t > arr[2].t;", true},
      {"r := rec.t = c;", true},
      {"r := rec.t <> 'abd';", false},
      {"fb(i := 'abc'); r := fb.q = a;", true},
      {"fb(i := 'zz'); r := a < fb.q;", true},
      {"r := CONCAT('ab', 'c') = a;", true},
      {"r := c > CONCAT(a, 'zz');", true},
      {"IF a = b AND NOT (a = c) THEN r := TRUE; END_IF;", true},
      {"n := 0; WHILE arr[1].t <> 'xxx' AND n < 5 DO arr[1].t := CONCAT(arr[1].t, 'x'); n := n + 1; END_WHILE; r := n = 2;",
       true},
      // 16#E9 sorts after every ASCII letter: the bytes compare unsigned.
      {"r := '$E9' > 'z';", true},
  };
  const std::string setUp =
      "a := 'abc'; b := 'abc'; c := 'abd'; e := ''; arr[1].t := 'x'; arr[2].t := 'abc'; rec.t := 'abd';\n";
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string name = "P" + std::to_string(programs.size());
    Program p{name,
              {{"R", 1, false, 0, 0, {0}},
               {"N", 3, false, 0, 0, {0}},
               {"A", 16},
               {"B", 16},
               {"C", 16},
               {"E", 16},
               {"ARR", 0, true, 1, 2, {}, name + "_REC", {{"[0].K", 3, 0, false}, {"[1].K", 3, 0, false}}},
               {"REC", 0, false, 0, 0, {}, name + "_REC", {{".K", 3, 0, false}}},
               {"FB", 0, false, 0, 0, {}, name + "_COPY", {{".K", 3, 0, false}}}},
              setUp + row.body};
    p.types.push_back({name + "_REC", false, {}, {{"T", 0x10, "STRING"}, {"K", 0x10, "INT"}}});
    p.functions.push_back(
        {name + "_COPY", 0, {{"I", 0x01, "STRING"}, {"Q", 0x02, "STRING"}, {"K", 0x02, "INT"}}, "q := i;", true});
    programs.push_back(p);
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  options.addItems = hostrun::AddConcat;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_TRUE(outcomes[i].messages.empty()) << rows[i].body << "\n" << outcomes[i].messages[0];
    ASSERT_TRUE(outcomes[i].ran) << rows[i].body << "\n" << outcomes[i].failure << "\n" << generated[i];
    EXPECT_EQ(outcomes[i].cycles[0][0], rows[i].expected ? 1u : 0u) << rows[i].body << "\n" << generated[i];
  }
}

}  // namespace
