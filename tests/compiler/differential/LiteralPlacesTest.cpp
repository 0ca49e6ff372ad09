// A literal takes the type of its place wherever it stands: an operand takes
// the other operand's type, a generic argument the call's, a subscript
// DINT's, a FOR bound or step the control variable's, a CASE label the
// selector's, a condition BOOL's, a typed literal its own. It is one of that
// type's values, or a real converted as REAL_TO_<type> converts it (to the
// nearest, a tie away from zero), or it is refused naming the literal and
// the type. A real literal is no value of an integer: beside one, the
// operation (or the generic call) computes a real, and its destination takes
// that real as it takes any.
#include "HostRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using hostrun::Program;

class LiteralPlaces : public hostrun::HostRunTest {
 protected:
  // i : INT (read back first), d : DINT, ud : UDINT, si : SINT, w : WORD,
  // r : REAL, b : BOOL, t : TIME, arr : ARRAY[0..3] OF INT, lr : LREAL, ul : ULINT, and
  // a function @FI(x : INT) : INT answering x.
  static Program Make(const std::string& name, const std::string& body) {
    Program p{name,
              {{"I", 3, false, 0, 0, {0}},
               {"D", 4, false, 0, 0, {0}},
               {"UD", 8, false, 0, 0, {0}},
               {"SI", 2, false, 0, 0, {0}},
               {"W", 18, false, 0, 0, {0}},
               {"R", 10, false, 0, 0, {0}},
               {"B", 1, false, 0, 0, {0}},
               {"T", 12, false, 0, 0, {0}},
               {"ARR", 3, true, 0, 3, {0, 0, 0, 0}},
               {"LR", 11, false, 0, 0, {0}},
               {"UL", 9, false, 0, 0, {0}},
               {"DA", 13, false, 0, 0, {0}}},
              Named(name, body)};
    p.functions.push_back({name + "_FI", 3, {{"X", 0x01, "INT"}}, name + "_FI := x;"});
    return p;
  }
  static std::string Named(const std::string& name, std::string text) {
    for (std::size_t at = 0; (at = text.find("@FI", at)) != std::string::npos;) text.replace(at, 1, name + "_");
    return text;
  }
};

// Every place a literal can stand, refused where the literal is no value of
// the place's type: the message names the literal as written (a typed one
// with its prefix) and the type.
TEST_F(LiteralPlaces, LiteralsOutsideTheirPlacesTypeAreRefused) {
  struct Row {
    const char* body;
    int id;
    const char* literal;
    const char* type;
  };
  const Row rows[] = {
      {"i := i + 40000;", 38471, "40000", "INT"},
      {"i := 40000 - i;", 38471, "40000", "INT"},
      {"d := d + 4294967296;", 38471, "4294967296", "DINT"},
      {"w := w AND 16#1FFFF;", 38471, "131071", "WORD"},
      {"IF i > 40000 THEN d := 1; END_IF;", 38471, "40000", "INT"},
      {"IF -40000 < i THEN d := 1; END_IF;", 38471, "-40000", "INT"},
      {"i := MAX(i, 40000);", 38471, "40000", "INT"},
      {"i := LIMIT(0, i, 40000);", 38471, "40000", "INT"},
      {"i := SEL(b, 1, 40000);", 38471, "40000", "INT"},
      {"i := MUX(1, i, 40000, 0);", 38471, "40000", "INT"},
      {"si := SINT#128;", 38471, "SINT#128", "SINT"},
      {"i := INT#16#FFFF;", 38471, "INT#65535", "INT"},
      {"i := arr[i + 40000];", 38471, "40000", "INT"},
      {"FOR i := 40000 TO 1 BY -1 DO d := d + 1; END_FOR;", 38471, "40000", "INT"},
      {"FOR i := -40000 TO 3 DO d := d + 1; END_FOR;", 38471, "-40000", "INT"},
      {"FOR i := 0 TO 3 BY 40000 DO d := d + 1; END_FOR;", 38471, "40000", "INT"},
      {"FOR d := 0 TO 3 BY 2147483648 DO i := i + 1; END_FOR;", 38471, "2147483648", "DINT"},
      {"FOR i := 0 TO 2.7E5 DO d := d + 1; END_FOR;", 38471, "270000", "INT"},
      {"CASE i OF 40000: d := 1; END_CASE;", 38471, "40000", "INT"},
      {"CASE i OF 1..40000: d := 1; END_CASE;", 38471, "40000", "INT"},
      {"CASE si OF -129: d := 1; END_CASE;", 38471, "-129", "SINT"},
      {"i := @FI(x := 40000);", 38471, "40000", "INT"},
      // A lone literal takes the other operand's type; a call of literals
      // alone keeps its own beside it only where a type holds both.
      {"IF -3 < ud THEN d := 1; END_IF;", 38471, "-3", "UDINT"},
      {"IF MAX(-3, 1) < ul THEN d := 1; END_IF;", 38471, "-3", "ULINT"},
      // Integer literals alone are one constant, of its exact value: refused
      // where the place's type, or in a real's place or a duration's factor
      // every integer type, has no such value.
      {"d := 65536 * 65536;", 38487, "65536 * 65536", "DINT"},
      {"IF d < 65536 * 65536 THEN i := 1; END_IF;", 38487, "65536 * 65536", "DINT"},
      {"lr := 4294967296 * 4294967296;", 38487, "4294967296 * 4294967296", "ULINT"},
      {"r := 4294967296 * 4294967296 * 4;", 38487, "4294967296 * 4294967296 * 4", "ULINT"},
      // (On the way past them and back it is the exact value, as r := 4294967296 * 4294967296 / 4 is 2^62.)
      {"lr := -9223372036854775807 - 3;", 38487, "-9223372036854775807 - 3", "LINT"},
      {"t := T#1us * (9223372036854775807 + 1);", 38606, "T#1us * (9223372036854775807 + 1)", "TIME"},
      {"IF 4294967296 * 4294967296 > 0 THEN i := 1; END_IF;", 38487, "4294967296 * 4294967296", "ULINT"},
      {"i := @FI(x := 4.0E5);", 38471, "4e+05", "INT"},
      // OR's other operand is a comparison, a BOOL: 16#F0 is none of its values.
      {"IF 16#F0 OR i = 255 THEN d := 1; END_IF;", 38471, "240", "BOOL"},
      // A label of another type than the selector's is none of its values.
      {"CASE i OF TRUE: d := 1; END_CASE;", 38415, "TRUE", "INT"},
      {"CASE i OF BOOL#1: d := 1; END_CASE;", 38415, "TRUE", "INT"},
      {"CASE i OF T#1s: d := 1; END_CASE;", 38415, "", "INT"},
      {"CASE i OF 1.5: d := 1; END_CASE;", 38415, "1.5", "INT"},
      {"CASE i OF D#2000-01-01: d := 1; END_CASE;", 38415, "", "INT"},
      // A condition is a BOOL's place: 0 and 1 are BOOL values, 2 is none,
      // and neither is a value of another type, which C would test against 0.
      {"IF 2 THEN d := 1; END_IF;", 38471, "2", "BOOL"},
      {"IF b THEN d := 1; ELSIF 3 THEN d := 2; END_IF;", 38471, "3", "BOOL"},
      {"WHILE 2.5 DO d := 1; END_WHILE;", 38471, "2.5", "BOOL"},
      {"REPEAT d := d + 1; UNTIL 2 END_REPEAT;", 38471, "2", "BOOL"},
      {"IF i THEN d := 1; END_IF;", 38490, "", "INT"},
      {"IF b THEN d := 1; ELSIF w THEN d := 2; END_IF;", 38490, "", "WORD"},
      {"IF T#1s THEN d := 1; END_IF;", 38490, "", "TIME"},
      {"IF 'abc' THEN d := 1; END_IF;", 38490, "", "STRING"},
      {"WHILE d DO d := 0; END_WHILE;", 38490, "", "DINT"},
      {"REPEAT d := d + 1; UNTIL r END_REPEAT;", 38490, "", "REAL"},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) programs.push_back(Make("P" + std::to_string(programs.size()), row.body));
  hostrun::RunOptions options;
  options.addItems = hostrun::AddSelection;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::string all;
    for (const auto& m : outcomes[i].messages) all += "\n  " + m;
    ASSERT_EQ(outcomes[i].messages.size(), 1u) << rows[i].body << all;
    const std::string& m = outcomes[i].messages[0];
    EXPECT_EQ(m.substr(0, 6), std::to_string(rows[i].id) + "@") << rows[i].body << all;
    if (*rows[i].literal) {
      EXPECT_NE(m.find("'" + std::string(rows[i].literal) + "'"), std::string::npos) << m;
    }
    EXPECT_NE(m.find("'" + std::string(rows[i].type) + "'"), std::string::npos) << m;
  }
}

// The value of every destination after one cycle: a real literal in an
// integer place is the integer REAL_TO_<type> gives (warned of as a
// narrowing), and beside an integer operand it makes the operation a real's,
// whatever reads it: an integer, a REAL or an LREAL takes that real as an
// assignment takes one, a comparison compares reals, an argument goes to its
// input converted, a FOR bound or step is the integer it rounds to.
// Literals alone with a real among them compute a real first. Integer
// literals at their type's ends fit.
TEST_F(LiteralPlaces, LiteralsGiveIecValuesInEveryDestination) {
  enum Destination { I, R, B, LR };
  struct Row {
    const char* body;
    Destination in;
    double value;  // the destination after one cycle (BOOL: 1 or 0)
    bool warned;
  };
  const Row rows[] = {
      {"i := 2.7;", I, 3, true},
      {"i := -2.7;", I, -3, true},
      {"i := 2.5;", I, 3, true},
      {"i := -2.5;", I, -3, true},
      {"i := 8 / 2.5;", I, 3, true},
      {"i := @FI(x := 2.7);", I, 3, true},
      {"i := @FI(-2.7);", I, -3, true},
      {"FOR d := 0 TO 2.7 DO i := i + 1; END_FOR;", I, 4, true},
      {"FOR i := 0 TO 10 BY 2.6 DO d := d + 1; END_FOR;", I, 12, true},
      // Beside an integer, a real literal makes a real: stored into an integer it rounds.
      {"i := 5; i := i * 2.6;", I, 13, true},
      {"i := 7; i := i - 0.4;", I, 7, true},
      {"i := 3; i := i * 0.5;", I, 2, true},
      {"d := 5; i := d / 0.4;", I, 13, true},
      {"i := 3; i := 0.5 * i + 1;", I, 3, true},
      {"i := 3; i := i * 1.0E10;", I, 32767, true},
      {"i := 3; i := @FI(x := i * 0.5);", I, 2, true},
      {"d := 5; i := MIN(d, 4.6);", I, 5, true},
      {"i := 2; i := MAX(i, 2.7);", I, 3, true},
      // ... into a REAL or an LREAL it is the real itself, with no word.
      {"i := 3; r := i * 0.5;", R, 1.5, false},
      {"i := 3; r := i / 2.0;", R, 1.5, false},
      {"d := 5; r := d / 0.4;", R, 12.5, false},
      {"i := 255; r := i * 0.1;", R, 25.5, false},
      {"i := 3; r := MAX(i, 2.5) + 0.25;", R, 3.25, false},
      {"d := 5; lr := d * 0.1;", LR, 0.5, false},
      {"d := 7; lr := (d + 1) * 0.25 - d;", LR, -5, false},
      {"i := 3; r := MAX(MIN(i, 11), 2.5);", R, 3, false},
      // 0.0 - 0.0 is 0.0, not -0.0.
      {"lr := 0.4 * (ud - ud) - ud;", LR, 0, false},
      // ... and a comparison compares reals.
      {"d := 5; b := d > 4.6;", B, 1, false},
      {"i := 3; b := i = 3.4;", B, 0, false},
      {"d := 5; b := 4.6 < d;", B, 1, false},
      {"d := 5; b := d + 1 >= 5.5;", B, 1, false},
      {"i := 3; b := i * 0.5 = 1.5;", B, 1, false},
      {"i := -32768; si := -128; si := SINT#-128; w := 16#FFFF; ud := 4294967295;", I, -32768, false},
      {"i := i + 32767; d := -2147483648 + d;", I, 32767, false},
      {"FOR i := 32767 TO 32767 DO d := d + 1; END_FOR; i := INT#-32768;", I, -32768, false},
      // UDINT labels above 2^31, single and in ranges.
      {"ud := 3000000000; CASE ud OF 2999999990..3000000005: i := 1; 4000000000: i := 2; END_CASE;", I, 1, false},
      {"ud := 4000000000; CASE ud OF 2999999990..3000000005: i := 1; 4000000000: i := 2; END_CASE;", I, 2, false},
      {"CASE i OF -2..-1: i := 9; 0: i := 4; END_CASE;", I, 4, false},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) programs.push_back(Make("P" + std::to_string(programs.size()), row.body));
  hostrun::RunOptions options;
  options.cycles = 1;
  options.cflags = "-O1 -fwrapv -fsanitize=address,undefined -fno-sanitize-recover=all";
  options.addItems = hostrun::AddSelection;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].body;
    const std::vector<std::uint64_t>& values = outcomes[i].cycles[0];
    double got = 0;
    switch (rows[i].in) {
      case I: got = static_cast<std::int16_t>(values[0]); break;
      case R: {
        float f;
        const auto bits = static_cast<std::uint32_t>(values[5]);
        std::memcpy(&f, &bits, 4);
        got = f;
        break;
      }
      case B: got = static_cast<double>(values[6] & 1); break;
      case LR: std::memcpy(&got, &values[12], 8); break;
    }
    EXPECT_EQ(got, rows[i].value) << rows[i].body << "\n" << generated[i];
    EXPECT_EQ(std::signbit(got), std::signbit(rows[i].value)) << rows[i].body << "\n" << generated[i];
    bool narrowing = false;
    for (const auto& w : outcomes[i].warnings) narrowing = narrowing || w.rfind("38434@", 0) == 0;
    EXPECT_EQ(narrowing, rows[i].warned) << rows[i].body;
  }
}

// A duration meets a number in no operator and no generic call (the number
// would be taken as microseconds), but is multiplied or divided by one, as
// MUL_TIME and DIV_TIME do: by a real (a literal, REAL# or not, or a place)
// as a real, rounded to the nearest microsecond.
TEST_F(LiteralPlaces, DurationsMeetNoNumberButInAProductOrQuotient) {
  const char* const refused[] = {
      "IF t > 2500 THEN i := 1; END_IF;", "IF t = 2000 THEN i := 1; END_IF;",  "IF 2500 < t THEN i := 1; END_IF;",
      "IF t < d THEN i := 1; END_IF;",    "IF i <= t THEN i := 1; END_IF;",    "IF t <> r THEN i := 1; END_IF;",
      "IF t >= 1.5 THEN i := 1; END_IF;", "t := t MOD 2;",                     "t := t ** 2;",
      "t := 2 / t;",                      "t := t + 5;",                       "d := d - t;",
      "t := LIMIT(T#0s, t, 1000);",       "t := MIN(t, d);",                   "t := MAX(5, t);",
      "t := SEL(b, t, 5);",               "t := MUX(0, t, d, t);",             "IF MAX(t, i) > T#1s THEN i := 1; END_IF;",
  };
  struct Accepted {
    const char* body;
    std::int64_t t;  // microseconds after one cycle
  };
  const Accepted accepted[] = {
      {"t := T#2s; t := t * 2;", 4000000},
      {"t := T#2s; t := 3 * t;", 6000000},
      {"t := T#2s; t := t / 4;", 500000},
      {"t := T#2s; d := 3; t := t * d - T#1s;", 5000000},
      // A number on the left makes a duration all the same.
      {"t := T#2s; d := 3; t := d * t + T#1s;", 7000000},
      {"t := T#2s; d := 3; t := SEL(TRUE, T#0s, d * t);", 6000000},
      {"t := T#2s; d := 3; IF d * t > T#5s THEN t := T#1s; END_IF;", 1000000},
      {"t := T#2s; ud := 3; t := MAX(ud * 0.5 * t, T#0s);", 3000000},
      {"t := T#2s; IF t > T#1s THEN t := MAX(t, T#3s); END_IF;", 3000000},
      {"t := LIMIT(T#1s, T#5s, T#2s);", 2000000},
      {"t := T#2s; t := t / 0.5;", 4000000},
      {"t := T#2s; t := t / 2.5;", 800000},
      {"t := T#2s; t := t / REAL#0.5;", 4000000},
      {"t := T#2s; t := t * 0.5;", 1000000},
      {"t := T#2s; t := 2.5 * t;", 5000000},
      {"t := T#3us; t := t * 0.5;", 2},
      {"t := T#2s; r := 0.5; t := t / r + t * r;", 5000000},
      {"t := T#2s; d := 4; t := t / (d * 0.5);", 1000000},
      {"d := 4; t := MIN(T#3s, T#4s / (d * 0.5));", 2000000},
      // A product by an unsigned 64-bit number keeps the duration's sign.
      {"t := T#-1h; IF t * ULINT#7 < T#0s THEN t := T#5s; END_IF;", 5000000},
      {"t := T#-2s; t := MAX(ULINT#3 * t, T#-1h) / 2;", -3000000},
  };
  std::vector<Program> programs;
  for (const char* body : refused) programs.push_back(Make("P" + std::to_string(programs.size()), body));
  for (const Accepted& row : accepted) programs.push_back(Make("P" + std::to_string(programs.size()), row.body));
  hostrun::RunOptions options;
  options.cycles = 1;
  options.addItems = hostrun::AddSelection;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    std::string all;
    for (const auto& m : outcomes[i].messages) all += "\n  " + m;
    ASSERT_EQ(outcomes[i].messages.size(), 1u) << refused[i] << all;
    // 38494 where the operator takes no duration at all (t MOD 2), 42010
    // where a function is given both (42011 and 42012 where the number is
    // written without a type).
    const std::string& m = outcomes[i].messages[0];
    const bool function = std::string(refused[i]).find('(') != std::string::npos &&
                          (m.rfind("42010@", 0) == 0 || m.rfind("42011@", 0) == 0 || m.rfind("42012@", 0) == 0);
    EXPECT_TRUE(function || m.rfind("38473@", 0) == 0 || m.rfind("38494@", 0) == 0) << refused[i] << all;
    EXPECT_NE(outcomes[i].messages[0].find("'TIME'"), std::string::npos) << outcomes[i].messages[0];
  }
  for (std::size_t k = 0; k < std::size(accepted); ++k) {
    const std::size_t i = std::size(refused) + k;
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << accepted[k].body;
    EXPECT_EQ(static_cast<std::int64_t>(outcomes[i].cycles[0][7]), accepted[k].t) << accepted[k].body;
  }
}

// A date, a time of day or a date and time wherever a literal of it stands:
// a declaration's start value, a constant, an assignment, an argument and a
// comparison. The digits after a second's point are its fraction (.5 is
// 500 ms). A date that is none is refused naming the literal.
TEST_F(LiteralPlaces, DatesAndTimesOfDayInEveryPlace) {
  constexpr std::int64_t kDay = 86400000000LL, kSecond = 1000000;
  struct Row {
    int type;  // 13 DATE, 14 TOD, 15 DT
    const char* literal;
    std::int64_t us;
  };
  const Row rows[] = {
      {13, "D#2000-01-01", 0},
      {13, "DATE#2000-03-01", 60 * kDay},
      {13, "D#2024-02-29", 8825 * kDay},
      {14, "TOD#12:00:00.5", 43200 * kSecond + 500000},
      {14, "TOD#12:00:00.05", 43200 * kSecond + 50000},
      {14, "TOD#12:00:00.005", 43200 * kSecond + 5000},
      {14, "TIME_OF_DAY#0:0:1.25", kSecond + 250000},
      {14, "TOD#23:59:59.999", 86399 * kSecond + 999000},
      {14, "TOD#12:00:00", 43200 * kSecond},
      {15, "DT#2000-01-01-00:00:00.1", 100000},
      {15, "DATE_AND_TIME#2000-01-01-00:00:01.5", 1500000},
      {15, "DT#2024-03-01-12:00:00.05", 8826 * kDay + 43200 * kSecond + 50000},
  };
  // Dates start with the year 2000, the stamps' epoch: one before is said
  // to be so (38731), a day no calendar has is no value of the type.
  const char* const invalid[][3] = {
      {"DATE", "D#1999-12-31", "38731@"},          {"DATE", "D#2001-02-30", "38471@"},
      {"DATE", "DATE#2100-02-29", "38471@"},       {"DT", "DT#1999-12-31-23:59:59", "38731@"},
      {"DT", "DT#2023-02-29-00:00:00", "38471@"},
  };
  constexpr int kPlaces = 5;
  static const char* const typeNames[] = {"", "", "", "", "", "", "", "", "", "", "", "", "", "DATE", "TOD", "DT"};
  // v : the row's type (read back first), b : BOOL; @FD(x) answers x, @FK
  // answers its constant k.
  auto make = [](const std::string& name, const std::string& type, int code, const std::string& literal, int place,
                 std::uint64_t initial) {
    Program p{name, {{"V", code, false, 0, 0, {initial}}, {"B", 1, false, 0, 0, {0}}}, ""};
    p.functions.push_back({name + "_FD", code, {{"X", 0x01, type}}, name + "_FD := x;"});
    hostrun::Function k{name + "_FK", code, {{"X", 0x01, "INT"}}, name + "_FK := k;"};
    k.vars.push_back({"K", 0x10, type, "", place == 1 ? literal : "", 0x1});
    p.functions.push_back(k);
    switch (place) {
      case 0:
        p.vars[0].declaredInitial = literal;
        p.vars[0].leaves = {{"", code, 0, false}};
        p.body = "b := TRUE;";
        break;
      case 1: p.body = "v := " + name + "_FK(x := 1);"; break;
      case 2: p.body = "v := " + literal + ";"; break;
      case 3: p.body = "v := " + name + "_FD(x := " + literal + ");"; break;
      default: p.body = "b := " + literal + " < v AND NOT (v <= " + literal + ") AND " + literal + " <> v;"; break;
    }
    return p;
  };
  std::vector<Program> programs;
  std::vector<std::string> what;
  for (const Row& row : rows)
    for (int place = 0; place < kPlaces; ++place) {
      // The comparison's v is a millisecond past the literal.
      const std::uint64_t initial = place == 4 ? static_cast<std::uint64_t>(row.us + 1000) : 0;
      programs.push_back(make("P" + std::to_string(programs.size()), typeNames[row.type], row.type, row.literal, place, initial));
      what.push_back(std::string(row.literal) + " in place " + std::to_string(place));
    }
  const std::size_t accepted = programs.size();
  // A declaration's start value is judged by the variables' own check
  // before a build; here only the places of code.
  constexpr int kFirstCodePlace = 2;
  for (const auto& [type, literal, id] : invalid)
    for (int place = kFirstCodePlace; place < kPlaces; ++place) {
      programs.push_back(make("P" + std::to_string(programs.size()), type, std::string(type) == "DT" ? 15 : 13, literal, place, 0));
      what.push_back(std::string(literal) + " in place " + std::to_string(place));
    }
  hostrun::RunOptions options;
  options.cycles = 1;
  options.cflags = "-O1 -fwrapv -fsanitize=address,undefined -fno-sanitize-recover=all -Werror";
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < accepted; ++i) {
    const Row& row = rows[i / kPlaces];
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << what[i];
    if (i % kPlaces == 4) {
      EXPECT_EQ(outcomes[i].cycles[0][1], 1u) << what[i] << "\n" << generated[i];
    } else {
      EXPECT_EQ(static_cast<std::int64_t>(outcomes[i].cycles[0][0]), row.us) << what[i] << "\n" << generated[i];
    }
  }
  for (std::size_t i = accepted; i < programs.size(); ++i) {
    std::string all;
    for (const auto& m : outcomes[i].messages) all += "\n  " + m;
    ASSERT_FALSE(outcomes[i].messages.empty()) << what[i];
    const auto& row = invalid[(i - accepted) / (kPlaces - kFirstCodePlace)];
    EXPECT_EQ(outcomes[i].messages[0].rfind(row[2], 0), 0u) << what[i] << all;
    EXPECT_NE(all.find(row[1]), std::string::npos) << what[i] << all;
  }
}

// A date, a time of day or a date and time less another of its kind is a
// duration, as SUB_DATE_DATE, SUB_TOD_TOD and SUB_DT_DT give it; a duration
// added to or taken from a time of day or a date and time is one of its kind
// again. Neither is stored where the other kind goes, and a sum or
// difference no such function gives is refused.
TEST_F(LiteralPlaces, DifferencesOfDatesAreDurations) {
  constexpr std::int64_t kHour = 3600000000LL;
  struct Row {
    const char* body;
    std::int64_t t;  // t after one cycle; 0 where the program is refused
    const char* refusal;
  };
  const Row rows[] = {
      {"t := tod1 - tod2;", 3 * kHour, ""},
      {"t := d1 - d2;", 48 * kHour, ""},
      {"t := dt1 - dt2;", -25 * kHour, ""},
      {"t := (tod1 + T#1h) - tod2 + T#30m;", 4 * kHour + kHour / 2, ""},
      {"IF tod1 - tod2 > T#2h THEN t := T#1s; END_IF;", 1000000, ""},
      {"t := dt1 - (dt2 - T#1h);", -24 * kHour, ""},
      {"t := dt1 - (DT#2000-01-06-05:00:00 - t) + (TOD#12:00:00 + t - tod2);", -25 * kHour, ""},
      // A generic call's argument typed by the same rules as the operator's,
      // a literal date beside a duration too.
      {"t := ADD(dt1 - (DT#2000-01-06-05:00:00 - t), T#1h);", -24 * kHour, ""},
      {"t := SEL(TRUE, T#1s, (tod1 + T#1h) - (TOD#12:00:00 + t));", 4 * kHour, ""},
      {"t := ADD(T#1h, ADD_TOD_TIME(tod1, T#1h) - (TOD#13:00:00 - t), d1 - d2);", 52 * kHour, ""},
      {"IF SEL(TRUE, T#0s, tod1 - (TOD#12:00:00 + t)) = T#3h THEN t := T#1s; END_IF;", 1000000, ""},
      {"t := ADD_TOD_TIME(TOD#12:00:00 + t, T#1s) - tod2;", 1000000, ""},
      {"t := SEL(TRUE, tod1, TOD#12:00:00 + t) - tod1;", -3 * kHour, ""},
      {"t := MAX(dt2, DT#2000-01-06-06:00:00 - t) - dt1;", 26 * kHour, ""},
      {"tod1 := tod1 - tod2;", 0, "38433@1:1 Assignment between incompatible types: 'TOD' cannot take a value of type 'TIME'."},
      {"d1 := d1 - d2;", 0, "38433@1:1 Assignment between incompatible types: 'DATE' cannot take a value of type 'TIME'."},
      {"t := tod1 + T#1h;", 0, "38433@1:1 Assignment between incompatible types: 'TIME' cannot take a value of type 'TOD'."},
      {"t := ADD(TOD#12:00:00 + t, T#1s);", 0, "38433@1:1 Assignment between incompatible types: 'TIME' cannot take a value of type 'TOD'."},
      {"t := SEL(TRUE, T#1s, TOD#12:00:00 + t);", 0, "41000@1:16 Input 'IN0' of 'SEL' is of type 'TIME', and no implicit type holds it together with 'TOD' of the other inputs: convert one of them."},
      // What no function of the library defines is no date either.
      {"tod1 := tod1 + tod2;", 0, "38473@1:9 Operator '+' does not combine 'TOD' with 'TOD'."},
      {"d1 := d1 + T#24h;", 0, "38473@1:7 Operator '+' does not combine 'DATE' with 'TIME'."},
      {"d1 := d1 - T#24h;", 0, "38473@1:7 Operator '-' does not combine 'DATE' with 'TIME'."},
      {"t := T#1h - tod1;", 0, "38473@1:6 Operator '-' does not combine 'TIME' with 'TOD'."},
      {"dt1 := dt1 - tod1;", 0, "38473@1:8 Operator '-' does not combine 'DT' with 'TOD'."},
  };
  std::vector<Program> programs;
  for (const Row& row : rows)
    programs.push_back({"P" + std::to_string(programs.size()),
                        {{"T", 12, false, 0, 0, {0}},
                         {"TOD1", 14, false, 0, 0, {15 * static_cast<std::uint64_t>(kHour)}},
                         {"TOD2", 14, false, 0, 0, {12 * static_cast<std::uint64_t>(kHour)}},
                         {"D1", 13, false, 0, 0, {50 * static_cast<std::uint64_t>(kHour)}},
                         {"D2", 13, false, 0, 0, {2 * static_cast<std::uint64_t>(kHour)}},
                         {"DT1", 15, false, 0, 0, {100 * static_cast<std::uint64_t>(kHour)}},
                         {"DT2", 15, false, 0, 0, {125 * static_cast<std::uint64_t>(kHour)}}},
                        row.body});
  hostrun::RunOptions options;
  options.cycles = 1;
  options.addItems = hostrun::AddSelection;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (*rows[i].refusal) {
      ASSERT_EQ(outcomes[i].messages.size(), 1u) << rows[i].body;
      EXPECT_EQ(outcomes[i].messages[0], rows[i].refusal) << rows[i].body;
      continue;
    }
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].body;
    EXPECT_EQ(static_cast<std::int64_t>(outcomes[i].cycles[0][0]), rows[i].t) << rows[i].body << "\n" << generated[i];
  }
}

// Beside literals, values: each place and operator takes the classes IEC
// gives it, and what C would compute on the representation (TRUE + TRUE
// stored in a BOOL, a real's AND) or refuse itself (a real subscript, a
// variable as a CASE label) is refused by name before any C is compiled, and
// so is what IEC refuses though C would compute it (a BOOL selector or
// index, a logical operator on an integer). What IEC leaves open and C
// computes soundly (bit-string arithmetic) still runs.
TEST_F(LiteralPlaces, ValuesOfAClassTheirPlaceDoesNotTakeAreRefused) {
  struct Row {
    const char* body;
    const char* message;  // its start, or "" for a program that runs
  };
  const Row rows[] = {
      {"b := b + b;", "38494@1:6 Operator '+' does not take 'BOOL'."},
      {"b := -b;", "38494@1:6 Operator '-' does not take 'BOOL'."},
      {"r := r AND r;", "42001@1:6 Operator 'AND' takes bit strings (ANY_BIT) or BOOL, not 'REAL': convert the operand to a bit string."},
      {"r := NOT r;", "42001@1:6 Operator 'NOT' takes bit strings (ANY_BIT) or BOOL, not 'REAL': convert the operand to a bit string."},
      {"t := t * t;", "38473@1:6 Operator '*' does not combine 'TIME' with 'TIME'."},
      {"t := t OR T#1s;", "42001@1:6 Operator 'OR' takes bit strings (ANY_BIT) or BOOL, not 'TIME': convert the operand to a bit string."},
      {"CASE r OF 1: d := 1; END_CASE;", "38493@1:6 The CASE selector must be an integer or an enumeration, not 'REAL'."},
      {"CASE t OF T#1s: d := 1; END_CASE;", "38493@1:6 The CASE selector must be an integer or an enumeration, not 'TIME'."},
      {"CASE i OF d: d := 1; END_CASE;", "38491@1:11 CASE label 'D' is no constant."},
      {"CASE i OF MAX(1, 2): d := 1; END_CASE;", "38491@1:11 CASE label 'MAX(1, 2)' is no constant."},
      {"i := arr[r];", "38492@1:10 An index of 'ARR' must be an integer, not 'REAL'."},
      {"arr[r * 2.0] := 1;", "38492@1:5 An index of 'ARR' must be an integer, not 'REAL'."},
      // However the real is written: a literal, literals with a real among
      // them, a call of them, an element's subscript of one.
      {"i := arr[1.6];", "38492@1:10 An index of 'ARR' must be an integer, not 'LREAL'."},
      {"arr[-2.5] := 1;", "38492@1:5 An index of 'ARR' must be an integer, not 'LREAL'."},
      {"i := arr[REAL#2.0];", "38492@1:10 An index of 'ARR' must be an integer, not 'REAL'."},
      {"i := arr[1.5 + 1];", "38492@1:10 An index of 'ARR' must be an integer, not 'LREAL'."},
      {"i := arr[2 ** 1.0];", "38492@1:10 An index of 'ARR' must be an integer, not 'LREAL'."},
      {"i := arr[EXPT(2.5, 1)];", "38492@1:10 An index of 'ARR' must be an integer, not 'LREAL'."},
      {"i := arr[MAX(1.5, 2)];", "38492@1:10 An index of 'ARR' must be an integer, not 'LREAL'."},
      {"i := arr[arr[0.5 * 2]];", "38492@1:14 An index of 'ARR' must be an integer, not 'LREAL'."},
      {"i := arr[t];", "38492@1:10 An index of 'ARR' must be an integer, not 'TIME'."},
      {"i := arr[T#1ms];", "38492@1:10 An index of 'ARR' must be an integer, not 'TIME'."},
      {"i := arr[BYTE#1];", "38492@1:10 An index of 'ARR' must be an integer, not 'BYTE'."},
      {"i := arr[BYTE#1 + 1];", "38492@1:10 An index of 'ARR' must be an integer, not 'BYTE'."},
      {"arr[t / 1000] := 1;", "38492@1:5 An index of 'ARR' must be an integer, not 'TIME'."},
      {"i := arr[1 + 2 - 1] + arr[EXPT(2, 1)];", ""},
      {"FOR r := 0.0 TO 1.0 DO d := d + 1; END_FOR;", "38495@1:5 FOR control variable 'R' must be an integer, not 'REAL'."},
      {"FOR t := T#0s TO T#1s BY T#1ms DO d := d + 1; END_FOR;", "38495@1:5 FOR control variable 'T'"},
      {"FOR b := FALSE TO TRUE DO d := d + 1; END_FOR;", "38495@1:5 FOR control variable 'B'"},
      {"FOR i := t TO 3 DO d := d + 1; END_FOR;", "38433@1:10 Assignment between incompatible types: 'INT' cannot take a value of type 'TIME'."},
      {"FOR i := 0 TO t DO d := d + 1; END_FOR;", "38433@1:15"},
      // A BOOL meets no other class in any operator, a comparison included.
      {"i := i + b;", "38473@1:6 Operator '+' does not combine 'INT' with 'BOOL'."},
      {"b := b AND i;", "42001@1:6 Operator 'AND' takes bit strings (ANY_BIT) or BOOL, not 'INT': convert the operand to a bit string."},
      {"b := b XOR w;", "38473@1:6 Operator 'XOR' does not combine 'BOOL' with 'WORD'."},
      {"t := t + b;", "38473@1:6 Operator '+' does not combine 'TIME' with 'BOOL'."},
      {"b := b = i;", "38473@1:6 Operator '=' does not combine 'BOOL' with 'INT'."},
      {"i := arr[i] AND b;", "42001@1:6 Operator 'AND' takes bit strings (ANY_BIT) or BOOL, not 'INT': convert the operand to a bit string."},
      {"CASE b OF TRUE: d := 1; END_CASE;", "38493@1:6 The CASE selector must be an integer or an enumeration, not 'BOOL'."},
      {"i := arr[b];", "38492@1:10 An index of 'ARR' must be an integer, not 'BOOL'."},
      {"i := arr[TRUE];", "38492@1:10 An index of 'ARR' must be an integer, not 'BOOL'."},
      {"i := NOT i;", "42001@1:6 Operator 'NOT' takes bit strings (ANY_BIT) or BOOL, not 'INT': convert the operand to a bit string."},
      {"i := i AND 3;", "42001@1:6 Operator 'AND' takes bit strings (ANY_BIT) or BOOL, not 'INT': convert the operand to a bit string."},
      {"b := b AND (i > 2) OR NOT b;", ""},
      {"w := w + 1;", ""},
      {"w := w AND 3;", ""},
      // A bound or step of a type of its own must widen to the control variable's.
      {"FOR i := 0 TO d DO d := d - 1; END_FOR;",
       "38546@1:15 The FOR's value after 'TO' is of type 'DINT', which does not convert implicitly to 'INT', the type of control variable 'I'"},
      {"FOR si := 0 TO d * 0.5 DO i := i + 1; END_FOR;", "38546@1:16 The FOR's value after 'TO' is of type 'LREAL'"},
      {"FOR si := 0 TO 10 BY d * 0.5 DO i := i + 1; END_FOR;", "38546@1:22 The FOR's value after 'BY' is of type 'LREAL'"},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) programs.push_back(Make("P" + std::to_string(programs.size()), row.body));
  hostrun::RunOptions options;
  options.cycles = 1;
  options.addItems = hostrun::AddSelection;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::string all;
    for (const auto& m : outcomes[i].messages) all += "\n  " + m;
    if (!*rows[i].message) {
      EXPECT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].body;
      continue;
    }
    ASSERT_FALSE(outcomes[i].messages.empty()) << rows[i].body;
    EXPECT_EQ(outcomes[i].messages[0].rfind(rows[i].message, 0), 0u) << rows[i].body << all;
  }
}

// A value refused once is refused alone: neither its place nor a call around
// it says more of the type it was refused for, and a function given a
// number beside a duration says it is a function.
TEST_F(LiteralPlaces, ARefusedValueIsSaidOnce) {
  struct Row {
    const char* body;
    const char* message;  // the one message, whole
  };
  const Row rows[] = {
      {"t := MAX(i, 2);", "38433@1:1 Assignment between incompatible types: 'TIME' cannot take a value of type 'INT'."},
      {"t := LIMIT(T#0s, i, T#9s);",
       "42010@1:18 Input 'IN' of 'LIMIT' is of type 'INT', which the function does not combine with 'TIME' of the "
       "other inputs: convert one of them."},
      {"i := SEL(b, i, t);",
       "42010@1:16 Input 'IN1' of 'SEL' is of type 'TIME', which the function does not combine with 'INT' of the "
       "other inputs: convert one of them."},
      {"i := LIMIT(0, SEL(b, -LINT#2, b), 9);",
       "41000@1:22 Input 'IN0' of 'SEL' is of type 'LINT', and no implicit type holds it together with 'BOOL' of the "
       "other inputs: convert one of them."},
      {"i := MAX(i, 2) + SEL(b, -LINT#2, b);",
       "41000@1:25 Input 'IN0' of 'SEL' is of type 'LINT', and no implicit type holds it together with 'BOOL' of the "
       "other inputs: convert one of them."},
      {"r := SEL(b, t, 2) * 2.0;",
       "42011@1:16 Input 'IN1' of 'SEL' is the number 2, written without a type, which the function does not combine "
       "with 'TIME' of the other inputs: write it as a value of that type."},
      {"t := i + T#1s;", "38473@1:6 Operator '+' does not combine 'INT' with 'TIME'."},
      {"t := MAX(i, 2) + T#1s;", "38473@1:6 Operator '+' does not combine 'INT' with 'TIME'."},
      {"b := i AND w;", "42001@1:6 Operator 'AND' takes bit strings (ANY_BIT) or BOOL, not 'INT': convert the operand to a bit string."},
      // A call refused for an input outside its class is said by the call,
      // not by the operator the type of its first input meets.
      {"i := DIV(5, da) / 9;", "38412@1:13 Argument of type 'DATE' does not fit the generic input 'DIV.IN2'."},
      {"i := (DIV(6 * 5 MOD 17 - 13, da) + i) / 9;",
       "38412@1:30 Argument of type 'DATE' does not fit the generic input 'DIV.IN2'."},
      {"i := MAX(LIMIT(0, SEL(b, -LINT#2, b), 9), 2);",
       "41000@1:26 Input 'IN0' of 'SEL' is of type 'LINT', and no implicit type holds it together with 'BOOL' of the "
       "other inputs: convert one of them."},
      // Nor by the BOOL its first input gives it beside a bit string or a number.
      {"w := LIMIT(0, b, w) AND w;",
       "41000@1:18 Input 'MX' of 'LIMIT' is of type 'WORD', and no implicit type holds it together with 'BOOL' of the "
       "other inputs: convert one of them."},
      {"i := i + MAX(b, i);",
       "41000@1:17 Input 'IN2' of 'MAX' is of type 'INT', and no implicit type holds it together with 'BOOL' of the "
       "other inputs: convert one of them."},
      {"w := AND(SEL(b, b, w), w);",
       "41000@1:20 Input 'IN1' of 'SEL' is of type 'WORD', and no implicit type holds it together with 'BOOL' of the "
       "other inputs: convert one of them."},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) programs.push_back(Make("P" + std::to_string(programs.size()), row.body));
  hostrun::RunOptions options;
  options.cycles = 1;
  options.addItems = hostrun::AddSelection;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::string all;
    for (const auto& m : outcomes[i].messages) all += "\n  " + m;
    for (const auto& m : outcomes[i].warnings) all += "\n  " + m;
    ASSERT_EQ(outcomes[i].messages.size() + outcomes[i].warnings.size(), 1u) << rows[i].body << all;
    EXPECT_EQ(outcomes[i].messages[0], rows[i].message) << rows[i].body;
  }
}

}  // namespace
