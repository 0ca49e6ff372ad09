// Block instances as in-outs: a FUNCTION or a block takes a user block's
// instance by its in-out and calls it there, as it takes a standard one; and
// a block's own in-out, the place its calls bind, is refused by name where
// it is reached from outside the block. An in-out of every kind a place has
// is the caller's place, on the emulated device.
#include "DeviceRun.h"
#include "DirectTypeSupport.h"
#include "HostRun.h"

#include "compiler/iec/IECDataDef.h"
#include "vars/DataType.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace {

using hostrun::Program;

class InstanceInOut : public hostrun::HostRunTest {
 protected:
  // A block "@Counter" (mixed case, as users write it) counting its calls in
  // its output N; a block "@Holder" with an in-out A that it raises by one.
  static Program Make(const std::string& name, const std::string& body, std::vector<hostrun::Function> more = {}) {
    Program p{name,
              {{"R", 3, false, 0, 0, {0}},
               {"V", 3, false, 0, 0, {3}},
               {"B", 1, false, 0, 0, {0}},
               {"CNT", 0, false, 0, 0, {}, name + "_Counter", {{".N", 3, 0, false}}},
               {"H", 0, false, 0, 0, {}, name + "_Holder", {{".K", 3, 0, false}}}},
              body};
    p.functions.push_back({name + "_Counter", 0, {{"N", 0x02, "INT"}}, "n := n + 1;", true});
    p.functions.push_back({name + "_Holder", 0, {{"A", 0x04, "INT"}, {"K", 0x02, "INT"}}, "a := a + 1; k := a;", true});
    for (auto& f : more) p.functions.push_back(f);
    for (std::size_t at = 0; (at = p.body.find('@', at)) != std::string::npos;) p.body.replace(at, 1, name + "_");
    return p;
  }
};

TEST_F(InstanceInOut, UserBlockInstancesPassAsInOuts) {
  std::vector<Program> programs;
  // A FUNCTION calling the instance it is given, and a block doing the same.
  programs.push_back(Make("U0", "r := @Bump(c := cnt);",
                          {{"U0_Bump", 3, {{"C", 0x04, "U0_Counter"}}, "c(); U0_Bump := c.n;"}}));
  programs.push_back(Make("U1", "r := @Bump(cnt);", {{"U1_Bump", 3, {{"C", 0x04, "U1_Counter"}}, "c(); U1_Bump := c.n;"}}));
  programs.push_back(Make("U2", "w(c := cnt); r := cnt.n;",
                          {{"U2_Wrap", 0, {{"C", 0x04, "U2_Counter"}, {"K", 0x02, "INT"}}, "c();", true}}));
  programs[2].vars.push_back({"W", 0, false, 0, 0, {}, "U2_Wrap", {{".K", 3, 0, false}}});
  hostrun::RunOptions options;
  options.cflags += " -fsanitize=address,undefined -fno-sanitize-recover=undefined";
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const hostrun::Outcome& o = outcomes[i];
    ASSERT_TRUE(hostrun::CompiledAndRan(o, generated[i])) << programs[i].body;
    // Each cycle calls the caller's own instance once more.
    for (std::size_t cycle = 0; cycle < o.cycles.size(); ++cycle)
      EXPECT_EQ(o.cycles[cycle][0], cycle + 1) << programs[i].body << " cycle " << cycle;
  }
}

TEST_F(InstanceInOut, AnInstancesInOutIsRefusedOutsideItsBlock) {
  const char* const rows[] = {
      "h(a := v); r := h.a;",
      "h(a := v); b := h.a > 100;",
      "h(a := v); r := @Twice(x := h.a);",
      "h(a := v); h.a := 5;",
      "h(a := v); r := h.a + h.k;",
  };
  std::vector<Program> programs;
  for (const char* row : rows) {
    const std::string name = "O" + std::to_string(programs.size());
    programs.push_back(Make(name, row, {{name + "_Twice", 3, {{"X", 0x01, "INT"}}, name + "_Twice := x * 2;"}}));
  }
  // The bound variable itself is what the caller reads.
  programs.push_back(Make("O" + std::to_string(programs.size()), "h(a := v); r := v + h.k;"));
  const auto outcomes = Run(programs);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const hostrun::Outcome& o = outcomes[i];
    ASSERT_FALSE(o.messages.empty()) << rows[i] << (o.ran ? " ran" : "");
    EXPECT_EQ(o.messages[0].rfind("38489@1:", 0), 0u) << rows[i] << "\n" << o.messages[0];
    EXPECT_NE(o.messages[0].find("The in-out 'A' of 'H' is reached only inside its block"), std::string::npos)
        << o.messages[0];
  }
  const hostrun::Outcome& read = outcomes.back();
  ASSERT_TRUE(hostrun::CompiledAndRan(read, generated.back()));
  EXPECT_EQ(read.cycles[0][0], 8u);  // v = 4 after the call, h.k = 4
}

}  // namespace

namespace {

using directtype::Direct;
using directtype::Subrange;
using hostrun::DataType;
using hostrun::Declared;
using hostrun::Function;
using hostrun::Variable;

// An in-out of each kind a place has, bound to a caller's variable of it:
// the body reads the caller's value and writes into the caller's place, for
// a block, a FUNCTION and a block passing its in-out on to the FUNCTION.
// `$` stands for the place, `@` for the program's prefix.
struct InOutKind {
  std::string what;
  std::vector<DataType> types;
  std::string type;       // the in-out's declared type
  std::string dimension;  // the in-out's declared dimension (":n" a STRING's length)
  Variable caller;        // the caller's variable, named X, Y and Z in turn
  std::string set;        // the caller's statement giving its place the first value
  std::string guard;      // true in the body where it reads that value
  std::string write;      // the body's statement
  std::string seen;       // true in the body after it
  std::string held;       // true in the caller after the call
  int derivation = -1;    // the data type derivation the kind stands for
};

// Two values of each elementary type, as a user writes them.
const std::map<int, std::pair<std::string, std::string>> kTwoValues = {
    {1, {"FALSE", "TRUE"}},
    {2, {"-5", "7"}},
    {3, {"-300", "1000"}},
    {4, {"-70000", "100000"}},
    {5, {"-5000000000", "6000000000"}},
    {6, {"5", "200"}},
    {7, {"5", "60000"}},
    {8, {"5", "4000000000"}},
    {9, {"5", "10000000000000000000"}},
    {10, {"1.5", "2.25"}},
    {11, {"1.5", "1.0E100"}},
    {12, {"T#1s", "T#2h"}},
    {13, {"D#2024-01-01", "D#2025-06-30"}},
    {14, {"TOD#01:00:00", "TOD#23:59:59"}},
    {15, {"DT#2024-01-01-00:00:00", "DT#2030-12-31-23:59:59"}},
    {16, {"'ab'", "'xyz'"}},
    {17, {"16#0F", "16#F0"}},
    {18, {"16#00FF", "16#FF00"}},
    {19, {"16#1", "16#80000000"}},
    {20, {"16#1", "16#8000000000000000"}},
    {21, {"\"ab\"", "\"xyz\""}},
};

InOutKind ValueKind(const std::string& what, std::vector<DataType> types, const std::string& type, Variable caller,
                    const std::string& access, const std::string& first, const std::string& second) {
  const std::string place = "$" + access;
  return {what, std::move(types), type, "", std::move(caller), place + " := " + first + ";", place + " = " + first,
          place + " := " + second + ";", place + " = " + second, place + " = " + second};
}

Variable Caller(int code) { return {"X", code, false, 0, 0, {}, "", {{"", code, 0, false}}}; }
Variable CallerOf(const std::string& type) {
  Variable v{"X", 0};
  v.userType = type;
  return v;
}

std::vector<InOutKind> InOutKindRows() {
  std::vector<InOutKind> kinds;
  for (const TIECElementaryType& row : TIECDataDef::ElementaryTypes) {
    const auto values = kTwoValues.find(row.Code);
    if (values == kTwoValues.end()) {
      ADD_FAILURE() << "no values of " << row.Name;
      continue;
    }
    const auto& [first, second] = values->second;
    kinds.push_back(ValueKind(row.Name, {}, row.Name, Caller(row.Code), "", first, second));
    // A direct type over it, the caller's variable of the base.
    kinds.push_back(ValueKind(std::string("a type over ") + row.Name, {Direct("@D", row.Name)}, "@D",
                              Caller(row.Code), "", first, second));
    kinds.back().derivation = 0;
  }
  kinds.push_back(ValueKind("a subrange", {Subrange("@SR", 3, 2, 10)}, "@SR", CallerOf("@SR"), "", "3", "9"));
  kinds.back().derivation = 1;
  kinds.push_back(ValueKind("a type over a subrange", {Subrange("@SR", 3, 2, 10), Direct("@D", "@SR")}, "@D",
                            CallerOf("@D"), "", "3", "9"));
  // The in-out keeps the subrange's bounds.
  kinds.back().write = "$ := $ + 20;";
  kinds.back().seen = kinds.back().held = "$ = 10";
  const DataType colours{"@COL", true, {"@cRed", "@cGreen", "@cBlue"}};
  kinds.push_back(ValueKind("an enumeration", {colours}, "@COL", CallerOf("@COL"), "", "@cGreen", "@cBlue"));
  kinds.back().derivation = 2;
  kinds.push_back(ValueKind("a type over an enumeration", {colours, Direct("@D", "@COL")}, "@D", CallerOf("@COL"), "",
                            "@cGreen", "@cBlue"));
  DataType array{"@AT"};
  array.arrayType = "INT";
  array.arrayDimension = "[1..3]";
  kinds.push_back(ValueKind("an array type", {array}, "@AT", CallerOf("@AT"), "[2]", "4", "5"));
  kinds.back().derivation = 3;
  Variable elements{"X", 3, true, 1, 3, {0, 0, 0}};
  kinds.push_back(ValueKind("an array", {}, "INT", elements, "[3]", "-4", "5"));
  kinds.back().dimension = "[1..3]";
  const DataType point{"@PT", false, {}, {{"A", 0x10, "INT"}, {"M", 0x10, "DINT"}}};
  kinds.push_back(ValueKind("a structure", {point}, "@PT", CallerOf("@PT"), ".M", "-1", "70000"));
  kinds.back().derivation = 4;
  // Texts of other lengths than the in-out's: the caller's length holds.
  Variable four{"X", 16};
  four.textLength = 4;
  for (const auto& [what, types, type] :
       {std::tuple<std::string, std::vector<DataType>, std::string>{"a STRING given a STRING[4]", {}, "STRING"},
        {"a type over STRING given a STRING[4]", {Direct("@D", "STRING")}, "@D"},
        {"a type over a type over STRING given a STRING[4]", {Direct("@T", "STRING"), Direct("@D", "@T")}, "@D"}})
    kinds.push_back({what, types, type, "", four, "$ := 'ab';", "$ = 'ab'", "$ := 'abcdefghijkl';", "LEN($) = 4",
                     "$ = 'abcd'"});
  Variable wide{"X", 16};
  wide.textLength = 20;
  kinds.push_back({"a STRING[10] given a STRING[20]", {}, "STRING", ":10", wide, "$ := 'ab';", "$ = 'ab'",
                   "$ := 'abcdefghijkl';", "LEN($) = 12", "$ = 'abcdefghijkl'"});
  kinds.push_back({"a block's instance", {}, "@CNT", "", CallerOf("@CNT"), "$();", "$.N = 1", "$();", "$.N = 2",
                   "$.N = 2"});
  return kinds;
}

// Every derivation of a data type stands among the kinds.
TEST(InOutKindTable, EveryDerivationIsAKind) {
  std::set<int> derivations;
  for (const InOutKind& k : InOutKindRows()) derivations.insert(k.derivation);
  for (int d = 0; d < TDataTypeDefinition::kDerivations; ++d) EXPECT_TRUE(derivations.count(d)) << "derivation " << d;
}

class InOutKinds : public hostrun::DeviceRunTest {};

TEST_F(InOutKinds, EveryKindOfInOutIsTheCallersPlace) {
  const std::vector<InOutKind> kinds = InOutKindRows();
  std::vector<Program> programs;
  for (const InOutKind& k : kinds) {
    const std::string n = "IK" + std::to_string(programs.size());
    auto named = [&](std::string text, const std::string& place = "") {
      for (std::size_t at = 0; (at = text.find('$', at)) != std::string::npos; at += place.size()) text.replace(at, 1, place);
      for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos;) text.replace(at, 1, n + "_");
      return text;
    };
    Program p{n};
    for (DataType t : k.types) {
      t.name = named(t.name);
      t.directType = named(t.directType);
      for (std::string& item : t.items) item = named(item);
      p.types.push_back(t);
    }
    const Declared io{"IO", 0x04, named(k.type), k.dimension};
    p.functions.push_back({n + "_CNT", 0, {{"N", 0x02, "INT"}}, "n := n + 1;", true});
    p.functions.push_back({n + "_B", 0, {io, {"SEEN", 0x02, "BOOL"}},
                           named("IF " + k.guard + " THEN " + k.write + " END_IF; SEEN := " + k.seen + ";", "IO"), true});
    p.functions.push_back(
        {n + "_F", 4, {io},
         named("IF " + k.guard + " THEN " + k.write + " END_IF; IF " + k.seen + " THEN @F := 1; END_IF;", "IO")});
    p.functions.push_back({n + "_P", 0, {io, {"SEEN", 0x02, "BOOL"}}, named("SEEN := @F(IO := IO) = 1;"), true});
    for (int r = 0; r < 6; ++r) p.vars.push_back({"R" + std::to_string(r), 4, false, 0, 0, {0}});
    for (const char* name : {"X", "Y", "Z"}) {
      Variable v = k.caller;
      v.name = name;
      v.userType = named(v.userType);
      p.vars.push_back(v);
    }
    Variable b{"BI", 0};
    b.userType = n + "_B";
    Variable pi{"PI", 0};
    pi.userType = n + "_P";
    p.vars.push_back(b);
    p.vars.push_back(pi);
    p.body = named(k.set, "X") + " BI(IO := X); IF " + named(k.held, "X") + " THEN R0 := 1; END_IF; IF BI.SEEN THEN R1 := 1; END_IF;\n" +
             named(k.set, "Y") + " R2 := " + n + "_F(IO := Y); IF " + named(k.held, "Y") + " THEN R3 := 1; END_IF;\n" +
             named(k.set, "Z") + " PI(IO := Z); IF " + named(k.held, "Z") + " THEN R4 := 1; END_IF; IF PI.SEEN THEN R5 := 1; END_IF;\n";
    programs.push_back(p);
  }
  const auto outcomes = Run(programs, directtype::OneCycle());
  ASSERT_EQ(outcomes.size(), programs.size());
  const char* const roads[] = {"the block's caller", "the block's body", "the FUNCTION's body", "the FUNCTION's caller",
                               "the passing block's caller", "the passing block's body"};
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const auto ran = hostrun::CompiledAndRan(outcomes[i], generated.size() > i ? generated[i].substr(0, 6000) : "");
    EXPECT_TRUE(ran) << kinds[i].what << "\n" << programs[i].body;
    if (!ran) continue;
    for (std::size_t r = 0; r < 6; ++r)
      EXPECT_EQ(outcomes[i].cycles[0][r] & 0xFFFFFFFF, 1u) << kinds[i].what << ": " << roads[r] << "\n" << programs[i].body;
  }
}

}  // namespace
