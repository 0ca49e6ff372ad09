// FUNCTIONs and blocks with inputs, in-outs and results other than
// elementary values, compiled as the build compiles them and run on the
// host: both sides of every call agree on how the value travels, an input
// is the callee's own copy, and what cannot travel is refused by name.
#include "HostRun.h"

#include <gtest/gtest.h>

namespace {

using hostrun::DataType;
using hostrun::Function;
using hostrun::Program;
using hostrun::Variable;

// Scope bytes of a declared parameter, which Declare hands to AddVar as they stand. They share one
// numbering with the scopes HostRun.cpp uses itself: 0x08 for an external, 0x10 for a local, 0x20
// for a temporary.
constexpr std::uint8_t kIn = 0x01, kOut = 0x02, kInOut = 0x04;

// Run frees the last project, builds a new one and refills `generated`, so generated[0] belongs to
// the latest call alone and must be read before the next Run.
class FunctionInterfaces : public hostrun::HostRunTest {};

// `type` is the IEC type code CTypeOf knows, 3 for INT and 4 for DINT. The value is a bit pattern
// the driver writes before the first cycle, not a declared initial value. Leaves() gives such a
// variable one place in a cycle's values, but none for a text (16 or 21).
Variable Scalar(const char* name, int type, std::uint64_t value = 0) { return {name, type, false, 0, 0, {value}}; }

// A cycle's values are the leaves of all variables in the order of `vars`. Since the caller's own
// arrays and structures are printed after R, a callee that wrote through an input meant to be a
// copy would show there.
TEST_F(FunctionInterfaces, ValuesTravelAsIecGivesThem) {
  // A runs from 1 in ST but from 0 in the C the leaves address: ia[1] of a [1..3] parameter reads
  // leaf .A[0]. With 7, 8 and 9 set, 7 + 8 * 10 + 9 * 100 gives the 987 expected below.
  const DataType point{"PT", false, {}, {{"X", 0, "INT", "", ""}, {"A", 0, "INT", "[1..3]", ""}}};
  // The items carry no numbers of their own, so they count from 0: L set to 1 is GREEN, and Fe
  // gives 2.
  const DataType light{"LIGHT", true, {"RED", "GREEN"}, {}};
  // AddType takes its array branch only when the type is no enumeration and has neither a direct
  // type nor a subrange base, so these must stay unset here.
  DataType triple{"AR3", false, {}, {}};
  triple.arrayType = "INT";
  triple.arrayDimension = "[0..2]";
  struct Row {
    const char* what;
    // R must come first because expected[0] is compared with the first leaf printed.
    std::vector<Variable> vars;  // R, the checked result, first
    std::vector<DataType> types;
    // An entry ending in `true` is a function block, whose result code 0 is not used; the others
    // are FUNCTIONs and give their result's type code.
    std::vector<Function> functions;
    const char* body;
    // Only a prefix is compared, so leaves printed after the last listed value go unchecked.
    std::vector<std::uint64_t> expected;  // the first values after one cycle
  };
  Variable ai{"AI", 3, true, 0, 2, {1, 2, 3}};
  // A structure has no single type code to derive places from, so its leaves are spelled out: C
  // access, type code and the value set before the run. The type name "PT" is what gets declared;
  // the code 0 is not used.
  Variable pp{"PP", 0, false, 0, 0, {}, "PT", {{".X", 3, 5}, {".A[0]", 3, 7}, {".A[1]", 3, 8}, {".A[2]", 3, 9}}};
  // Declared as LIGHT, yet set and printed as a DINT (4), the base type AddType gives every
  // enumeration.
  Variable l{"L", 4, false, 0, 0, {1}, "LIGHT"};
  // Leaves() skips a plain text, so its first four bytes are listed as USINTs to make it visible.
  // They cover 'xyz' and its terminating 0.
  Variable s{"S", 16, false, 0, 0, {}, "", {{"[0]", 6, 0}, {"[1]", 6, 0}, {"[2]", 6, 0}, {"[3]", 6, 0}}};
  // The ST name is B; only the C++ variable is called q. The `false` on .Q means the driver prints
  // it but never sets it, so what is read comes from the instance's init and the block's body.
  Variable q{"B", 4, false, 0, 0, {}, "FB1", {{".Q", 4, 0, false}}};
  // Each element has a decimal digit of its own, so a swapped or shifted one changes the result: 1
  // + 2 * 10 + 3 * 100 = 321.
  const Function fi{"FI", 4, {{"IA", kIn, "INT", "[0..2]", ""}}, "Fi := ia[0] + ia[1] * 10 + ia[2] * 100;"};
  // Two rows hang on order. In "a structure input, copied" the callee's x becomes 6 and 6 + 9
  // gives 15, while PP.X still prints 5. In the STRING in-out row the block raises k from 0 to 1
  // before it writes nm, so the text must land in recs[0], the element chosen at the call, and not
  // in recs[1].
  const Row rows[] = {
      {"an inline array input", {Scalar("R", 4), ai}, {}, {fi}, "r := Fi(ia := ai);", {321, 1, 2, 3}},
      {"an input array is the callee's copy",
       {Scalar("R", 4), ai},
       {},
       {{"FW", 4, {{"IA", kIn, "INT", "[0..2]", ""}}, "ia[2] := 9; Fw := ia[2];"}},
       "r := Fw(ia := ai);",
       {9, 1, 2, 3}},
      {"an array member of a structure",
       {Scalar("R", 4), pp},
       {point},
       {{"FI3", 4, {{"IA", kIn, "INT", "[1..3]", ""}}, "Fi3 := ia[1] + ia[2] * 10 + ia[3] * 100;"}},
       "r := Fi3(ia := pp.a);",
       {987, 5, 7, 8, 9}},
      {"a structure input, copied",
       {Scalar("R", 4), pp},
       {point},
       {{"FP", 4, {{"P", kIn, "PT", "", ""}}, "p.x := p.x + 1; Fp := p.x + p.a[3];"}},
       "r := Fp(p := pp);",
       {15, 5, 7, 8, 9}},
      {"a named array type input",
       {Scalar("R", 4), {"AN", 0, false, 0, 0, {}, "AR3", {{"[0]", 3, 4}, {"[1]", 3, 5}, {"[2]", 3, 6}}}},
       {triple},
       {{"FN", 4, {{"IA", kIn, "AR3", "", ""}}, "Fn := ia[0] + ia[2] * 10;"}},
       "r := Fn(ia := an);",
       {64, 4, 5, 6}},
      {"an enumerated input by value",
       {Scalar("R", 4), l},
       {light},
       {{"FE", 4, {{"E", kIn, "LIGHT", "", ""}}, "Fe := 1; IF e = GREEN THEN Fe := 2; END_IF;"}},
       "r := Fe(e := l);",
       {2, 1}},
      {"an in-out array of a function",
       {Scalar("R", 4), ai},
       {},
       {{"FIO", 4, {{"IA", kInOut, "INT", "[0..2]", ""}}, "ia[1] := ia[1] + 40; Fio := ia[0];"}},
       "r := Fio(ia := ai);",
       {1, 1, 42, 3}},
      {"an in-out structure of a function",
       {Scalar("R", 4), pp},
       {point},
       {{"FSIO", 4, {{"P", kInOut, "PT", "", ""}}, "p.a[2] := 20; Fsio := p.x;"}},
       "r := Fsio(p := pp);",
       {5, 5, 7, 20, 9}},
      {"an in-out array of a block",
       {Scalar("R", 4), ai, q},
       {},
       {{"FB1", 0, {{"IA", kInOut, "INT", "[0..2]", ""}, {"Q", kOut, "DINT", "", ""}}, "ia[2] := 30; q := ia[0];",
         true}},
       "b(ia := ai); r := b.q;",
       {1, 1, 2, 30, 1}},
      {"a block's array input",
       {Scalar("R", 4), ai, q},
       {},
       {{"FB1", 0, {{"IA", kIn, "INT", "[0..2]", ""}, {"Q", kOut, "DINT", "", ""}}, "q := ia[0] + ia[2];", true}},
       "b(ia := ai); r := b.q;",
       {4, 1, 2, 3, 4}},
      {"a block's input of literals alone takes the input's type",
       {Scalar("R", 4), {"B", 4, false, 0, 0, {}, "FB1", {{".IN1", 8, 0, false}, {".Q", 8, 0, false}}}},
       {},
       {{"FB1", 0, {{"IN1", kIn, "UDINT", "", ""}, {"Q", kOut, "UDINT", "", ""}}, "q := in1 + 1;", true}},
       "b(in1 := 4294967294 MOD 2); r := 1;",
       {1, 0, 1}},
      {"a STRING result",
       {Scalar("R", 4), s},
       {},
       {{"FS", 16, {{"A", kIn, "INT", "", ""}}, "Fs := 'ab'; IF a = 2 THEN Fs := 'xyz'; END_IF;"}},
       "s := Fs(a := 2); r := 1;",
       {1, 'x', 'y', 'z', 0}},
      {"a function reads its own result",
       {Scalar("R", 4)},
       {},
       {{"FACC", 4, {{"A", kIn, "INT", "", ""}}, "Facc := a; Facc := Facc * 10 + 1;"}},
       "r := Facc(a := 4);",
       {41}},
      {"a STRING function reads its own result",
       {Scalar("R", 4), s},
       {},
       {{"FSR", 16, {{"A", kIn, "INT", "", ""}}, "Fsr := 'ab'; IF Fsr = 'ab' THEN Fsr := 'xyz'; END_IF;"}},
       "s := Fsr(a := 1); r := 1;",
       {1, 'x', 'y', 'z', 0}},
      {"a block's enumerated input given an item, alone or qualified",
       {Scalar("R", 4), Scalar("R2", 4), {"FL", 4, false, 0, 0, {}, "FBL", {{".Q", 4, 0, false}}}},
       {light},
       {{"FBL", 0, {{"LI", kIn, "LIGHT", "", ""}, {"Q", kOut, "DINT", "", ""}}, "q := 1; IF li = GREEN THEN q := 2; END_IF;",
         true}},
       "fl(li := GREEN); r := fl.q; fl(li := LIGHT#RED); r2 := fl.q;",
       {2, 1, 1}},
      {"a left-out STRING input takes its declared value",
       {Scalar("R", 4)},
       {},
       {{"FT", 4, {{"T", kIn, "STRING", "", "'xy'"}, {"U", kIn, "STRING", "", ""}, {"N", kIn, "INT", "", ""}},
         "Ft := n; IF t = 'xy' THEN Ft := Ft + 10; END_IF; IF u = '' THEN Ft := Ft + 100; END_IF;"}},
       "r := Ft(n := 1);",
       {111}},
      {"a block's STRING in-out goes back to the element it was taken from",
       {Scalar("R", 4), Scalar("K", 3), {"RECS", 0, true, 0, 1, {}, "REC", {{"[0].X", 3, 0, false}, {"[1].X", 3, 0, false}}},
        {"B", 4, false, 0, 0, {}, "FBS", {{".Q", 4, 0, false}}}},
       {{"REC", false, {}, {{"X", 0, "INT", "", ""}, {"NM", 0, "STRING", "", ""}}}},
       {{"FBS", 0, {{"NM", kInOut, "STRING", "", ""}, {"KI", kInOut, "INT", "", ""}, {"Q", kOut, "DINT", "", ""}},
         "ki := ki + 1; nm := 'new';", true}},
       "b(nm := recs[k].nm, ki := k); r := 2; IF recs[0].nm = 'new' AND recs[1].nm = '' THEN r := 1; END_IF;",
       {1, 1}},
      {"a STRING result as an argument",
       {Scalar("R", 4), s},
       {},
       {{"FS", 16, {{"A", kIn, "INT", "", ""}}, "Fs := 'ab'; IF a = 2 THEN Fs := 'xyz'; END_IF;"},
        {"FSC", 16, {{"T", kIn, "STRING", "", ""}}, "Fsc := t;"}},
       "s := Fsc(t := Fs(a := 1)); r := 1;",
       {1, 'a', 'b', 0}},
  };
  // Each row is a project of its own: the rows' functions share names.
  for (const Row& row : rows) {
    Program p{"P0", row.vars, row.body, row.types, row.functions};
    const auto outcomes = Run({p});
    const auto& o = outcomes[0];
    // A failed ASSERT ends the whole test, so later rows do not run. messages[0] is evaluated only
    // on failure, when the list has an entry.
    ASSERT_TRUE(o.messages.empty()) << row.what << "\n" << o.messages[0];
    ASSERT_TRUE(o.ran) << row.what << "\n" << o.failure << "\n" << generated[0];
    // Guards the indexing below; more values than expected are fine.
    ASSERT_GE(o.cycles[0].size(), row.expected.size()) << row.what;
    for (std::size_t k = 0; k < row.expected.size(); ++k)
      EXPECT_EQ(o.cycles[0][k], row.expected[k]) << row.what << ", value " << k << "\n" << generated[0];
  }
}

// Nothing is executed here: Run leaves a program with an error message out of the unit, and with
// no program left it returns before any C is compiled.
TEST_F(FunctionInterfaces, WhatCannotTravelIsRefusedByName) {
  struct Row {
    const char* what;
    std::vector<Variable> vars;
    // Run compiles every function of the row, not just those called. The last row's body never
    // calls FL, yet FL's result is refused.
    std::vector<Function> functions;
    const char* body;
    // Written as id@line:column and text. In "r := Fi(ia := big);" the argument starts at column
    // 15, hence 38430@1:15.
    const char* message;  // the start of the only message
  };
  // The parameter stays ARRAY[0..2] OF INT while the argument varies. Bounds count as well as
  // length: OTHER has three INTs too, but at 1..3, and is refused.
  const Function fi{"FI", 4, {{"IA", kIn, "INT", "[0..2]", ""}}, "Fi := ia[0];"};
  const Row rows[] = {
      {"an array of another size",
       {Scalar("R", 4), {"BIG", 3, true, 1, 5, {0}}},
       {fi},
       "r := Fi(ia := big);",
       "38430@1:15 Argument 'BIG' of type 'ARRAY[1..5] OF INT' does not fit the parameter 'IA' of type "
       "'ARRAY[0..2] OF INT'."},
      {"an array of other bounds",
       {Scalar("R", 4), {"OTHER", 3, true, 1, 3, {0}}},
       {fi},
       "r := Fi(ia := other);",
       "38430@1:15 Argument 'OTHER' of type 'ARRAY[1..3] OF INT' does not fit the parameter 'IA' of type "
       "'ARRAY[0..2] OF INT'."},
      {"an array of another element type",
       {Scalar("R", 4), {"BD", 4, true, 0, 2, {0}}},
       {fi},
       "r := Fi(ia := bd);",
       "38430@1:15 Argument 'BD' of type 'ARRAY[0..2] OF DINT'"},
      {"an in-out array of another size",
       {Scalar("R", 4), {"BIG", 3, true, 1, 5, {0}}},
       {{"FIO", 4, {{"IA", kInOut, "INT", "[0..2]", ""}}, "Fio := ia[0];"}},
       "r := Fio(ia := big);",
       "38430@1:16 Argument 'BIG'"},
      {"a block's array input of another size",
       {Scalar("R", 4), {"BIG", 3, true, 1, 5, {0}}, {"B", 4, false, 0, 0, {}, "FB1", {{".Q", 4, 0, false}}}},
       {{"FB1", 0, {{"IA", kIn, "INT", "[0..2]", ""}, {"Q", kOut, "DINT", "", ""}}, "q := ia[0];", true}},
       "b(ia := big);",
       "38430@1:9 Argument 'BIG' of type 'ARRAY[1..5] OF INT' does not fit the parameter 'IA'"},
      {"a block called without its in-out",
       {Scalar("R", 4), {"B", 4, false, 0, 0, {}, "FB1", {{".Q", 4, 0, false}}}},
       {{"FB1", 0, {{"IO", kInOut, "INT", "", ""}, {"Q", kOut, "DINT", "", ""}}, "q := io;", true}},
       "b(); r := b.q;",
       "38279@1:3 A formal call requires all IN_OUT parameters to be mapped. Parameter 'IO' was not mapped."},
      {"an in-out given an expression",
       {Scalar("R", 4), Scalar("P", 3)},
       {{"SWAP", 4, {{"A", kInOut, "INT", "", ""}}, "Swap := a;"}},
       "r := Swap(a := p + 1);",
       "38450@1:16 The IN_OUT parameter 'A' must be given a variable, not an expression or a literal."},
      {"an in-out given a literal",
       {Scalar("R", 4)},
       {{"AP", 4, {{"S", kInOut, "STRING", "", ""}}, "Ap := 1;"}},
       "r := Ap(s := 'lit');",
       "38450@1:14 The IN_OUT parameter 'S' must be given a variable"},
      {"a block's structure output given a place of another type",
       {Scalar("R", 4), {"P", 0, false, 0, 0, {}, "PT", {{".X", 3, 0}}},
        {"B", 4, false, 0, 0, {}, "FB1", {{".K", 4, 0, false}}}},
       {{"FB1", 0, {{"Q", kOut, "SMALL", "", ""}, {"K", kOut, "DINT", "", ""}}, "q.x := 5;", true}},
       "b(q => p);",
       "38430@1:8 Argument 'P' of type 'PT' does not fit the parameter 'Q' of type 'SMALL'."},
      {"a block's STRING output given a number",
       {Scalar("R", 4), {"B", 4, false, 0, 0, {}, "FB1", {{".K", 4, 0, false}}}},
       {{"FB1", 0, {{"T", kOut, "STRING", "", ""}, {"K", kOut, "DINT", "", ""}}, "t := 'x';", true}},
       "b(t => r);",
       "38430@1:8 Argument 'R' of type 'DINT' does not fit the parameter 'T' of type 'STRING'."},
      {"a function's output",
       {Scalar("R", 4)},
       {{"FO", 4, {{"A", kIn, "INT", "", ""}, {"Q", kOut, "INT", "", ""}}, "q := a + 1; Fo := a;"}},
       "r := Fo(a := 1);",
       "38431@1:1 Function 'FO' cannot have the output 'Q'"},
      {"a result of a data type",
       {Scalar("R", 4)},
       {{"FL", 50, {{"A", kIn, "INT", "", ""}}, "Fl := 1;"}},
       "r := 1;",
       "38432@1:1 The result of function 'FL' must be of an elementary type."},
  };
  // One Run places the functions of all its programs in the same folder, and several rows declare
  // an FB1 with different parameters, so they cannot share a call.
  for (const Row& row : rows) {
    // Two structures of every project, for the rows that name them.
    const std::vector<DataType> types = {{"PT", false, {}, {{"X", 0, "INT", "", ""}, {"Y", 0, "INT", "", ""}}},
                                         {"SMALL", false, {}, {{"X", 0, "INT", "", ""}}}};
    const auto outcomes = Run({Program{"P0", row.vars, row.body, types, row.functions}});
    // Exactly one message: a refusal must not draw others after it, as with "b(); r := b.q;",
    // where the second statement stays silent. It also makes messages[0] valid below.
    ASSERT_EQ(outcomes[0].messages.size(), 1u) << row.what;
    // rfind from position 0 can match only at the start, so this is a prefix test and a row may
    // give just the part of the text it cares about.
    EXPECT_EQ(outcomes[0].messages[0].rfind(row.message, 0), 0u) << row.what << "\n" << outcomes[0].messages[0];
  }
}

}  // namespace
