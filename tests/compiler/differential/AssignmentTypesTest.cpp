// An assignment between types whose values the target cannot hold as they
// are is refused by a message naming both types; a numeric value narrowed
// on its way is warned of, and the C still computes what the target keeps.
#include "HostRun.h"

#include <gtest/gtest.h>

namespace {

using hostrun::Program;

class AssignmentTypes : public hostrun::HostRunTest {
 protected:
  // The variables every row may use: i : INT, d : DINT, r : REAL, lr : LREAL,
  // u : UINT, t : TIME, dt : DATE, b : BOOL, w : WORD, s : STRING, big :
  // ARRAY[1..5] OF INT, small : ARRAY[1..2] OF INT, other : ARRAY[0..4] OF
  // INT, bd : ARRAY[1..5] OF DINT, two : ARRAY[1..5] OF INT, p, q : Pt (a
  // structure), v : Vec (another), l : Light, m : Mode (enumerations), us :
  // USINT.
  // `textResult`: with a function of STRING result too.
  static Program Make(const std::string& name, const std::string& body, bool textResult = false) {
    const std::string pt = name + "_PT", vec = name + "_VEC", light = name + "_LIGHT", mode = name + "_MODE";
    Program p{name,
              {{"I", 3, false, 0, 0, {0}},
               {"D", 4, false, 0, 0, {0}},
               {"R", 10, false, 0, 0, {0}},
               {"LR", 11, false, 0, 0, {0}},
               {"U", 7, false, 0, 0, {0}},
               {"T", 12, false, 0, 0, {0}},
               {"DT", 13, false, 0, 0, {0}},
               {"B", 1, false, 0, 0, {0}},
               {"W", 18, false, 0, 0, {0}},
               {"S", 16},
               {"BIG", 3, true, 1, 5, {0, 0, 0, 0, 0}},
               {"SMALL", 3, true, 1, 2, {0, 0}},
               {"OTHER", 3, true, 0, 4, {0, 0, 0, 0, 0}},
               {"BD", 4, true, 1, 5, {0, 0, 0, 0, 0}},
               {"TWO", 3, true, 1, 5, {0, 0, 0, 0, 0}},
               {"P", 0, false, 0, 0, {}, pt, {{".X", 3, 0, false}}},
               {"Q", 0, false, 0, 0, {}, pt, {{".X", 3, 0, false}}},
               {"V", 0, false, 0, 0, {}, vec, {{".X", 3, 0, false}}},
               {"L", 4, false, 0, 0, {}, light, {{"", 4, 0, false}}},
               {"M", 4, false, 0, 0, {}, mode, {{"", 4, 0, false}}},
               {"US", 6, false, 0, 0, {0}}},
              body};
    for (const std::string& n : {pt, vec}) p.types.push_back({n, false, {}, {{"X", 0x10, "INT"}}});
    p.types.push_back({light, true, {name + "_RED", name + "_GREEN"}});
    p.types.push_back({mode, true, {name + "_IDLE", name + "_BUSY"}});
    // Functions of other results, for values that are calls.
    if (textResult) p.functions.push_back({name + "_TXT", 16, {{"N", 0x01, "INT"}}, name + "_TXT := 'x';"});
    p.functions.push_back({name + "_DBL", 4, {{"N", 0x01, "INT"}}, name + "_DBL := n * 2;"});
    p.functions.push_back({name + "_HALF", 10, {{"N", 0x01, "REAL"}}, name + "_HALF := n / 2.0;"});
    return p;
  }
  static std::string Named(const std::string& name, std::string text) {
    for (const char* type : {"PT", "VEC", "LIGHT", "MODE", "TXT", "DBL", "HALF", "GREEN", "BUSY"})
      for (std::size_t at = 0; (at = text.find(std::string("@") + type, at)) != std::string::npos;)
        text.replace(at, 1, name + "_");
    return text;
  }
};

TEST_F(AssignmentTypes, IncompatibleTypesAreRefusedNamingBoth) {
  struct Row {
    const char* body;
    const char* target;  // the types the message names
    const char* value;
  };
  const Row rows[] = {
      {"i := s;", "INT", "STRING"},
      {"s := i;", "STRING", "INT"},
      {"s := d + 1;", "STRING", "DINT"},
      {"s := b;", "STRING", "BOOL"},
      {"i := @TXT(n := 1);", "INT", "STRING"},
      {"s := @DBL(n := 1);", "STRING", "DINT"},
      {"big := small;", "ARRAY[1..5] OF INT", "ARRAY[1..2] OF INT"},
      {"small := big;", "ARRAY[1..2] OF INT", "ARRAY[1..5] OF INT"},
      {"big := other;", "ARRAY[1..5] OF INT", "ARRAY[0..4] OF INT"},
      {"bd := big;", "ARRAY[1..5] OF DINT", "ARRAY[1..5] OF INT"},
      {"i := big;", "INT", "ARRAY[1..5] OF INT"},
      {"big := i;", "ARRAY[1..5] OF INT", "INT"},
      {"p := v;", "@PT", "@VEC"},
      {"p := i;", "@PT", "INT"},
      {"i := p;", "INT", "@PT"},
      {"l := m;", "@LIGHT", "@MODE"},
      {"l := @BUSY;", "@LIGHT", "@MODE"},
      {"t := d;", "TIME", "DINT"},
      {"d := t;", "DINT", "TIME"},
      {"dt := i;", "DATE", "INT"},
      {"t := r;", "TIME", "REAL"},
      {"r := t;", "REAL", "TIME"},
      {"t := dt;", "TIME", "DATE"},
      // A BOOL holds FALSE and TRUE alone, an enumeration its items alone.
      {"b := i;", "BOOL", "INT"},
      {"b := w;", "BOOL", "WORD"},
      // Nor is a BOOL a number: IEC converts it only when asked (BOOL_TO_INT).
      {"i := b;", "INT", "BOOL"},
      {"r := TRUE;", "REAL", "BOOL"},
      {"w := b;", "WORD", "BOOL"},
      {"l := d;", "@LIGHT", "DINT"},
      // IEC converts no enumerated value to a number.
      {"i := l;", "INT", "@LIGHT"},
      {"d := @LIGHT#@GREEN;", "DINT", "@LIGHT"},
      {"w := @BUSY;", "WORD", "@MODE"},
      {"r := m;", "REAL", "@MODE"},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string name = "P" + std::to_string(programs.size());
    programs.push_back(Make(name, Named(name, row.body), true));
  }
  const auto outcomes = Run(programs);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const std::string name = programs[i].name;
    // Each row is judged alone: one row's miss does not hide the next one's.
    EXPECT_EQ(outcomes[i].messages.size(), 1u) << rows[i].body << " ran: " << outcomes[i].ran;
    if (outcomes[i].messages.size() != 1) continue;
    EXPECT_EQ(outcomes[i].messages[0], "38433@1:1 Assignment between incompatible types: '" + Named(name, rows[i].target) +
                                           "' cannot take a value of type '" + Named(name, rows[i].value) + "'.")
        << rows[i].body;
  }
}

// Values of one type, or that every value of the target's type holds,
// compile without a word; a narrowing compiles with a warning and keeps
// what IEC's conversion of the value gives (a real rounds to the nearest
// integer, and beyond the integer's range stops at its end).
TEST_F(AssignmentTypes, CompatibleAndNarrowingAssignmentsCompile) {
  struct Row {
    const char* body;
    const char* warned;  // "" for none, else the two types
    std::int64_t i;      // the value of i after the body
    int warning = 38434;  // a narrowing, or a sign the place loses (43563)
  };
  const Row rows[] = {
      {"big[2] := 7; two := big; i := two[2];", "", 7},
      {"p.x := 4; q := p; i := q.x;", "", 4},
      {"l := @GREEN; IF l = @GREEN THEN i := 1; END_IF;", "", 1},
      {"s := 'abc'; s := CONCAT(s, 'd'); IF s = 'abcd' THEN i := 4; END_IF;", "", 4},
      {"i := 12; d := i; lr := d; i := 3;", "", 3},
      {"t := T#5s; t := t + T#1s; i := 1;", "", 1},
      {"i := 300;", "", 300},
      {"d := 70000; i := d;", "'INT' takes a value of type 'DINT'", 70000 - 65536},
      {"r := 2.75; i := r;", "'INT' takes a value of type 'REAL'", 3},
      {"r := -2.5; i := r;", "'INT' takes a value of type 'REAL'", -3},
      {"r := 1.0E9; i := r;", "'INT' takes a value of type 'REAL'", 32767},
      {"lr := 1.5; r := lr; i := 1;", "'REAL' takes a value of type 'LREAL'", 1},
      {"u := 65535; i := u;", "'INT' takes a value of type 'UINT'", -1},
      // Bit strings hold the unsigned integer of their width, reals the
      // integers their mantissa holds: one rule for every number.
      {"w := 65535; i := w;", "'INT' takes a value of type 'WORD'", -1},
      {"i := -1; w := i; i := 7;", "'WORD' takes a value of type 'INT'", 7, 43563},
      {"i := -1; us := i; i := 8;", "'USINT' takes a value of type 'INT'", 8},
      {"d := 16777217; r := d; i := 1;", "'REAL' takes a value of type 'DINT'", 1},
      {"w := 1000; d := w; us := 200; w := us; i := 3;", "", 3},
      {"i := 300; r := i; lr := d; i := 2;", "", 2},
      {"i := 2.5;", "'INT' takes a value of type 'LREAL'", 3},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string name = "P" + std::to_string(programs.size());
    programs.push_back(Make(name, Named(name, row.body)));
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  options.addItems = hostrun::AddConcat;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_TRUE(outcomes[i].messages.empty()) << rows[i].body << "\n" << outcomes[i].messages[0];
    ASSERT_TRUE(outcomes[i].ran) << rows[i].body << "\n" << outcomes[i].failure << "\n" << generated[i];
    EXPECT_EQ(static_cast<std::int64_t>(static_cast<std::int16_t>(outcomes[i].cycles[0][0])), rows[i].i) << rows[i].body;
    if (*rows[i].warned == 0) {
      EXPECT_TRUE(outcomes[i].warnings.empty()) << rows[i].body << "\n" << outcomes[i].warnings[0];
    } else {
      ASSERT_EQ(outcomes[i].warnings.size(), 1u) << rows[i].body;
      EXPECT_EQ(outcomes[i].warnings[0].rfind(std::to_string(rows[i].warning) + "@1:", 0), 0u) << outcomes[i].warnings[0];
      EXPECT_NE(outcomes[i].warnings[0].find(rows[i].warned), std::string::npos) << outcomes[i].warnings[0];
    }
  }
}

// An untyped literal takes its target's type, which must have its value: a
// number of its range, 0 or 1 for a BOOL, no number for an enumeration or a
// duration but 0; a real literal beyond every LREAL, or a REAL one beyond
// REAL, is no value at all. Nor has an operator IEC's form for every
// operand: a comparison of arrays or structures (C would compare addresses,
// or refuse), a duration or date with a number (the number would count as
// microseconds).
TEST_F(AssignmentTypes, ValuesAndOperandsWithoutTheirPlacesTypeAreRefused) {
  struct Row {
    const char* body;
    const char* message;  // "" for none: the row compiles
  };
  const Row rows[] = {
      {"i := 40000;", "38471@1:1 The literal '40000' is no value of type 'INT'."},
      {"i := -40000;", "38471@1:1 The literal '-40000' is no value of type 'INT'."},
      {"us := 300;", "38471@1:1 The literal '300' is no value of type 'USINT'."},
      {"u := -1;", "38471@1:1 The literal '-1' is no value of type 'UINT'."},
      {"b := 2;", "38471@1:1 The literal '2' is no value of type 'BOOL'."},
      {"l := 7;", "38471@1:1 The literal '7' is no value of type '@LIGHT'."},
      {"t := 5;", "38471@1:1 The literal '5' is no value of type 'TIME'."},
      {"r := 1.0E39;", "38471@1:6 The literal '1e+39' is no value of type 'REAL'."},
      {"i := 40000.0;", "38471@1:1 The literal '40000' is no value of type 'INT'."},
      {"lr := 1.0E404;", "38471@1:7 The literal '1.0E404' is no value of type 'LREAL'."},
      {"r := REAL#-1.0E39;", "38471@1:6 The literal 'REAL#-1.0E39' is no value of type 'REAL'."},
      {"i := -32768; us := 255; b := 1; t := 0; r := 3.0E38; lr := 1.0E300;", ""},
      // A sign apart before a literal with its own is an operation, refused
      // where its value is outside the type.
      {"d := - 2147483648;", ""},
      {"i := - -32768;", "38487@1:6 The constant expression '- -32768' gives 32768, which is no value of type 'INT'."},
      {"IF big = two THEN i := 1; END_IF;",
       "38472@1:4 Operator '=' does not compare values of type 'ARRAY[1..5] OF INT': compare them element by element."},
      {"b := p <> q;", "38472@1:6 Operator '<>' does not compare values of type '@PT': compare them element by element."},
      {"t := T#1s + d;", "38473@1:6 Operator '+' does not combine 'TIME' with 'DINT'."},
      {"t := t - i;", "38473@1:6 Operator '-' does not combine 'TIME' with 'INT'."},
      {"t := T#1s + (d * 2);", "38473@1:6 Operator '+' does not combine 'TIME' with 'DINT'."},
      {"t := T#1s + T#2s - t; dt := dt;", ""},
      // An enumerated value compares with values of its own enumeration alone.
      {"b := l = m;", "38473@1:6 Operator '=' does not combine '@LIGHT' with '@MODE'."},
      {"b := l <> @BUSY;", "38473@1:6 Operator '<>' does not combine '@LIGHT' with '@MODE'."},
      {"b := l = 1;", "38473@1:6 Operator '=' does not combine '@LIGHT' with 'SINT'."},
      {"IF i < m THEN i := 1; END_IF;", "38473@1:4 Operator '<' does not combine 'INT' with '@MODE'."},
      {"b := l = @LIGHT#@GREEN; b := m <> @BUSY;", ""},
      // A real literal of a REAL operation, comparison or argument is a REAL.
      {"r := r * 1.0E39;", "38471@1:10 The literal '1e+39' is no value of type 'REAL'."},
      {"lr := (r + 1.0) * -2.0E39;", "38471@1:19 The literal '-2e+39' is no value of type 'REAL'."},
      {"IF r > 1.0E39 THEN i := 1; END_IF;", "38471@1:8 The literal '1e+39' is no value of type 'REAL'."},
      {"r := @HALF(n := r - 1.0E39);", "38471@1:24 The literal '1e+39' is no value of type 'REAL'."},
      {"lr := lr * 1.0E39; r := r * 3.0E38; lr := r + lr * 1.0E300; IF r > lr * 1.0E300 THEN i := 1; END_IF;", ""},
      // A duration meets a number at any depth of the operands.
      {"d := d + ((t + t) * 2);", "38473@1:6 Operator '+' does not combine 'DINT' with 'TIME'."},
      {"d := d - (2 * (t * 3));", "38473@1:6 Operator '-' does not combine 'DINT' with 'TIME'."},
      {"i := i * (1 + (t - t) / 2);", "38473@1:11 Operator '+' does not combine 'SINT' with 'TIME'."},
      {"d := d + (2 * (d * 3)); t := t + (t * (2 + d));", ""},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string name = "P" + std::to_string(programs.size());
    programs.push_back(Make(name, Named(name, row.body)));
  }
  const auto outcomes = Run(programs);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (*rows[i].message == 0) {
      EXPECT_TRUE(outcomes[i].messages.empty()) << rows[i].body << "\n" << outcomes[i].messages[0];
      EXPECT_TRUE(outcomes[i].ran) << rows[i].body << "\n" << outcomes[i].failure;
      continue;
    }
    std::string all;
    for (const auto& m : outcomes[i].messages) all += "\n  " + m;
    EXPECT_EQ(outcomes[i].messages.size(), 1u) << rows[i].body << " ran: " << outcomes[i].ran << all;
    if (outcomes[i].messages.size() != 1) continue;
    EXPECT_EQ(outcomes[i].messages[0], Named(programs[i].name, rows[i].message)) << rows[i].body;
  }
}

}  // namespace
