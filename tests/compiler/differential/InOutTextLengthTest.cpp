// A text in-out is one text: what the callee's body writes into it is cut to
// the bound variable's declared length while the body runs, so the length
// the body reads back is the length its caller finds, for a block and a
// FUNCTION, bound directly or passed on from another in-out, declared of the
// text or of a type over it. Run under the
// address and undefined-behaviour sanitizers: a write past the caller's
// length is a write past its variable.
#include "HostRun.h"

#include <gtest/gtest.h>

namespace {

using hostrun::Program;

class InOutTextLength : public hostrun::HostRunTest {};

TEST_F(InOutTextLength, TheBodyAndTheCallerReadOneLength) {
  enum class Callee { Block, Function, PassedOn };
  struct Row {
    int type;        // 16 STRING, 21 WSTRING
    int length;      // the caller's declared length, 0 for the type's default
    int written;     // characters the body appends
    Callee callee;
    int expected;    // the length both sides read
    bool direct = false;  // the in-outs declared of a type over the text
  };
  const Row rows[] = {
      {16, 0, 300, Callee::Block, 246},     {16, 0, 300, Callee::Function, 246},
      {16, 0, 300, Callee::PassedOn, 246},  {16, 10, 300, Callee::Block, 10},
      {16, 10, 300, Callee::Function, 10},  {16, 10, 300, Callee::PassedOn, 10},
      {16, 1, 5, Callee::Block, 1},         {16, 1, 5, Callee::Function, 1},
      {16, 100, 40, Callee::Block, 40},     {16, 100, 40, Callee::PassedOn, 40},
      {16, 246, 247, Callee::Block, 246},   {16, 245, 300, Callee::Function, 245},
      {21, 0, 300, Callee::Block, 255},     {21, 0, 300, Callee::Function, 255},
      {21, 0, 300, Callee::PassedOn, 255},  {21, 0, 7, Callee::Block, 7},
      {16, 4, 12, Callee::Block, 4, true},  {16, 4, 12, Callee::Function, 4, true},
      {16, 4, 12, Callee::PassedOn, 4, true}, {21, 0, 300, Callee::Block, 255, true},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string name = "L" + std::to_string(programs.size());
    const std::string base = row.type == 16 ? "STRING" : "WSTRING";
    const std::string text = row.direct ? name + "_TEXT" : base;
    const std::string unit = row.type == 16 ? "'x'" : "\"x\"";
    const std::string count = std::to_string(row.written);
    // The body empties the text and appends one unit at a time, each append
    // cut where the text is full.
    const std::string fillText = std::string("s := ") + (row.type == 16 ? "''" : "\"\"") +
                                 "; FOR i := 1 TO n DO s := CONCAT(s, " + unit + "); END_FOR; ";
    Program p{name,
              {{"R", 3, false, 0, 0, {0}},
               {"N", 3, false, 0, 0, {0}},
               {"X", row.type},
               {"FB", 0, false, 0, 0, {}, name + "_BLOCK", {{".L", 3, 0, false}}},
               {"OUTER", 0, false, 0, 0, {}, name + "_OUTER", {{".L", 3, 0, false}}}},
              ""};
    p.vars[2].textLength = row.length;
    if (row.direct) {
      hostrun::DataType direct{text};
      direct.directType = base;
      p.types.push_back(direct);
    }
    p.functions.push_back({name + "_BLOCK",
                           0,
                           {{"S", 0x04, text}, {"N", 0x01, "INT"}, {"L", 0x02, "INT"}, {"I", 0x10, "INT"}},
                           fillText + "l := LEN(s);",
                           true});
    p.functions.push_back({name + "_FILL",
                           3,
                           {{"S", 0x04, text}, {"N", 0x01, "INT"}, {"I", 0x10, "INT"}},
                           fillText + name + "_FILL := LEN(s);"});
    p.functions.push_back({name + "_OUTER",
                           0,
                           {{"S", 0x04, text}, {"N", 0x01, "INT"}, {"L", 0x02, "INT"}},
                           "l := " + name + "_FILL(s := s, n := n);",
                           true});
    switch (row.callee) {
      case Callee::Block: p.body = "fb(s := x, n := " + count + "); r := fb.l;"; break;
      case Callee::Function: p.body = "r := " + name + "_FILL(s := x, n := " + count + ");"; break;
      case Callee::PassedOn: p.body = "outer(s := x, n := " + count + "); r := outer.l;"; break;
    }
    p.body += " n := LEN(x);";
    programs.push_back(p);
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  options.addItems = [](TCustomXItem* folder) {
    hostrun::AddConcat(folder);
    hostrun::AddLen(folder);
  };
  options.cflags = "-O1 -fwrapv -fsanitize=address,undefined -fno-sanitize-recover=all";
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << programs[i].body;
    EXPECT_EQ(outcomes[i].cycles[0][0], static_cast<std::uint64_t>(rows[i].expected)) << "in the body: " << programs[i].body;
    EXPECT_EQ(outcomes[i].cycles[0][1], static_cast<std::uint64_t>(rows[i].expected)) << "in the caller: " << programs[i].body;
  }
}

}  // namespace
