// A variable starts at the value its declaration gives, in every form IEC
// writes one: a list for a variable of a named array type (the elements not
// listed at the type's start value), and typed literals in any base.
#include "HostRun.h"

#include "vars/VarRecord.h"

#include <gtest/gtest.h>

namespace {

using hostrun::Program;
using hostrun::Variable;

class DeclaredStartValue : public hostrun::HostRunTest {};

// Read as the init function leaves it: the driver sets none of these.
Variable Declared(const char* name, int type, const char* initial, const char* userType = "", int elements = 0) {
  Variable v{name, type, elements > 0 && !*userType, 0, elements - 1, {0}};
  v.declaredInitial = initial;
  v.userType = userType;
  for (int i = 0; i < elements; ++i) v.leaves.push_back({"[" + std::to_string(i) + "]", 3, 0, false});
  if (elements == 0) v.leaves.push_back({"", type, 0, false});
  return v;
}

TEST_F(DeclaredStartValue, NamedArrayListsAndTypedLiterals) {
  Program p{"P0",
            {Declared("AN", 0, "[4, 5, 6]", "P0_A3", 3),
             Declared("PART", 0, "[7]", "P0_A3", 3),
             Declared("ALL", 0, "9", "P0_A3", 3),
             Declared("REP", 0, "[2(8)]", "P0_A3", 3),
             Declared("X", 3, "INT#16#7FFF"),
             Declared("W", 18, "WORD#16#FF"),
             Declared("Y", 4, "DINT#-5"),
             Declared("BITS", 6, "USINT#2#1010"),
             Declared("OCT", 8, "UDINT#8#777"),
             Declared("AR", 3, "[INT#1, 16#2, INT#2#11]", "", 3),
             {"S", 0, false, 0, 0, {}, "P0_REC", {{".M", 3, 0, false}}},
             {"F", 4}},
            "f := P0_F(n := 1);"};
  hostrun::DataType a3{"P0_A3"};
  a3.arrayType = "INT";
  a3.arrayDimension = "[0..2]";
  p.types.push_back(a3);
  p.types.push_back({"P0_REC", false, {}, {{"M", 0x10, "INT", "", "INT#16#10"}}});
  p.functions.push_back({"P0_F", 4, {{"N", 0x01, "INT"}, {"K", 0x10, "DINT", "", "DINT#16#100"}}, "P0_F := k + n;"});
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run({p}, options);
  const auto& o = outcomes[0];
  ASSERT_TRUE(o.messages.empty()) << o.messages[0];
  ASSERT_TRUE(o.ran) << o.failure << "\n" << generated[0];
  const std::vector<std::uint64_t> expected = {
      4, 5, 6, 7, 0, 0, 9, 9, 9, 8, 8, 0,  // AN, PART, ALL, REP
      0x7FFF, 0xFF, static_cast<std::uint64_t>(-5), 10, 0777, 1, 2, 3,  // X, W, Y, BITS, OCT, AR
      0x10,  // S.M
      0x101,  // F
  };
  ASSERT_EQ(o.cycles[0].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(o.cycles[0][i], expected[i]) << "value " << i;
}

}  // namespace

namespace {

// A constant of every elementary type and of each kind of user type builds
// and reads as its declared value, in a block's body and in a function's.
TEST_F(DeclaredStartValue, ConstantsOfEveryType) {
  struct Row {
    const char* type;
    const char* dim;
    const char* initial;
    const char* check;  // an ST condition on the constant K
  };
  const Row rows[] = {
      {"BOOL", "", "TRUE", "k"},
      {"SINT", "", "-5", "k = -5"},
      {"INT", "", "1000", "k = 1000"},
      {"DINT", "", "70000", "k = 70000"},
      {"LINT", "", "5000000000", "k = 5000000000"},
      {"USINT", "", "200", "k = 200"},
      {"UINT", "", "60000", "k = 60000"},
      {"UDINT", "", "4000000000", "k = 4000000000"},
      {"ULINT", "", "16#FFFFFFFFFFFF", "k = 16#FFFFFFFFFFFF"},
      {"REAL", "", "1.5", "k = 1.5"},
      {"LREAL", "", "2.5", "k = 2.5"},
      {"TIME", "", "T#1s", "k = T#1s"},
      {"DATE", "", "D#2024-01-31", "k = D#2024-01-31"},
      {"TOD", "", "TOD#12:30:00", "k = TOD#12:30:00"},
      {"DT", "", "DT#2024-01-31-12:30:00", "k = DT#2024-01-31-12:30:00"},
      {"STRING", "", "'abc'", "k = 'abc'"},
      {"BYTE", "", "16#81", "k = 16#81"},
      {"WORD", "", "16#1234", "k = 16#1234"},
      {"DWORD", "", "16#12345678", "k = 16#12345678"},
      {"LWORD", "", "16#123456789", "k = 16#123456789"},
      {"WSTRING", "", "\"ab$00E9\"", "k = \"ab$00E9\""},
      {"@LIGHT", "", "@GREEN", "k = @GREEN"},
      {"@A3", "", "[4, 5, 6]", "k[1] = 5"},
      {"INT", "[0..2]", "[1, 2, 3]", "k[2] = 3"},
      {"@REC", "", "", "k.m = 16"},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string name = "K" + std::to_string(programs.size());
    auto named = [&](std::string text) {
      for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos;) text.replace(at, 1, name + "_");
      return text;
    };
    Program p{name, {{"FB", 0, false, 0, 0, {}, name + "_B", {{".Q", 1, 0, false}}}, {"R", 1}}, "fb(); r := " + name + "_F(n := 1);"};
    p.types.push_back({name + "_LIGHT", true, {name + "_RED", name + "_GREEN"}});
    hostrun::DataType a3{name + "_A3"};
    a3.arrayType = "INT";
    a3.arrayDimension = "[0..2]";
    p.types.push_back(a3);
    p.types.push_back({name + "_REC", false, {}, {{"M", 0x10, "INT", "", "16"}}});
    const hostrun::Declared k{"K", 0x10, named(row.type), row.dim, named(row.initial), VarAttr::Constant};
    p.functions.push_back({name + "_B", 0, {k, {"Q", 0x02, "BOOL"}}, "q := " + named(row.check) + ";", true});
    p.functions.push_back({name + "_F", 1, {{"N", 0x01, "INT"}, k}, name + "_F := " + named(row.check) + ";"});
    programs.push_back(p);
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const auto& o = outcomes[i];
    const std::string what = std::string(rows[i].type) + rows[i].dim + " := " + rows[i].initial;
    ASSERT_TRUE(o.messages.empty()) << what << "\n" << o.messages[0];
    ASSERT_TRUE(o.ran) << what << "\n" << o.failure << "\n" << generated[i];
    EXPECT_EQ(o.cycles[0], (std::vector<std::uint64_t>{1, 1})) << what << "\n" << generated[i];
  }
}

// A constant of a user type or an array is a variable only to the C: its
// members and elements are no more writable than an elementary constant.
TEST_F(DeclaredStartValue, ConstantsOfUserTypesAreNotWritten) {
  struct Row {
    const char* type;     // after the program's prefix
    const char* initial;  // "@" for the prefix
    const char* write;
  };
  const Row rows[] = {
      {"_A3", "[4, 5, 6]", "k[1] := 9;"},
      {"_REC", "", "k.m := 9;"},
      {"_LIGHT", "@_RED", "k := @_GREEN;"},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string name = "W" + std::to_string(programs.size());
    auto named = [&](std::string text) {
      for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos;) text.replace(at, 1, name);
      return text;
    };
    Program p{name, {{"FB", 0, false, 0, 0, {}, name + "_B", {{".Q", 1, 0, false}}}}, "fb();"};
    hostrun::DataType a3{name + "_A3"};
    a3.arrayType = "INT";
    a3.arrayDimension = "[0..2]";
    p.types.push_back(a3);
    p.types.push_back({name + "_REC", false, {}, {{"M", 0x10, "INT", "", "16"}}});
    p.types.push_back({name + "_LIGHT", true, {name + "_RED", name + "_GREEN"}});
    const hostrun::Declared k{"K", 0x10, name + row.type, "", named(row.initial), VarAttr::Constant};
    p.functions.push_back({name + "_B", 0, {k, {"Q", 0x02, "BOOL"}}, named(row.write), true});
    programs.push_back(p);
  }
  const auto outcomes = Run(programs);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_EQ(outcomes[i].messages.size(), 1u) << rows[i].write << (outcomes[i].ran ? " ran" : "");
    EXPECT_EQ(outcomes[i].messages[0].rfind("38474@", 0), 0u) << rows[i].write << "\n" << outcomes[i].messages[0];
  }
}

}  // namespace
