// A place of a direct type (TYPE Sp : INT) holds what a place of its base
// type holds after the same value took the same road into it, on the
// emulated 32-bit core: a store, a member, an element, a FUNCTION's and a
// block's input, and the results of MOVE, SEL, MUX, MIN, MAX and LIMIT.
#include "DeviceRun.h"
#include "DirectTypeSupport.h"

#include "compiler/iec/IECDataDef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using directtype::Direct;
using directtype::OfType;
using directtype::OneCycle;
using directtype::Subrange;
using hostrun::DataType;
using hostrun::Function;
using hostrun::Program;
using hostrun::Variable;

// One value of a source type given to places of a base type, and what a
// place of the base holds after it, as a 64-bit pattern.
struct Row {
  const char* base;     // the base type's name ("@SR": a subrange of INT 2..10)
  // Also the key Width uses to decide how many low bits of a result count, so it has to match
  // `base`: 3 beside "INT" compares 16 bits, 11 beside "LREAL" compares 64.
  int baseCode;         // the type each result is read back as
  const char* source;   // the source variable's type, "" for a literal
  // With a source this text becomes the declared start value of V, so "2.6" reaches the INT as a
  // REAL variable's value. Without one it is pasted into every store and call of the body, and
  // "1.5" is then converted as a literal.
  const char* value;    // the source's start value, or the literal
  // Negative results are written sign-extended to 64 bits. The test masks both sides, so -7 for an
  // INT is compared as 0xFFF9 whatever the upper bits of the value read back are.
  std::uint64_t expected;
  // Turned off for the enumeration row, which then runs the four plain roads; the elementary rows
  // and the subrange row run eleven.
  bool generic = true;  // whether MOVE, SEL, MUX, MIN, MAX and LIMIT take it
};

// Gives the bit pattern, not the number, so a REAL result is compared exactly and without a
// tolerance. The 32 bits are zero-extended to fit the 64-bit pattern a Row holds.
std::uint64_t RealBits(float f) {
  std::uint32_t bits = 0;
  // Copying the bytes is the defined way to read a float's representation; reading it through a
  // cast pointer would break C++ aliasing rules.
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}
// The LREAL counterpart of RealBits, which fills all 64 bits. An LREAL expectation therefore has
// to use this one: 2.5f and 2.5 have different patterns.
std::uint64_t LrealBits(double d) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

const Row kRows[] = {
    {"INT", 3, "REAL", "2.6", 3},
    {"INT", 3, "DINT", "40000", static_cast<std::uint64_t>(-25536)},
    {"INT", 3, "SINT", "-7", static_cast<std::uint64_t>(-7)},
    {"INT", 3, "", "1.5", 2},
    {"DINT", 4, "INT", "7", 7},
    {"DINT", 4, "REAL", "-2.5", static_cast<std::uint64_t>(-3)},
    {"LREAL", 11, "REAL", "2.5", LrealBits(2.5)},
    {"LREAL", 11, "DINT", "7", LrealBits(7.0)},
    {"REAL", 10, "INT", "7", RealBits(7.0f)},
    {"REAL", 10, "", "1.5", RealBits(1.5f)},
    {"TIME", 12, "", "T#2s", 2000000},
    {"TIME", 12, "TIME", "T#20m", 1200000000},
    {"BOOL", 1, "", "TRUE", 1},
    {"USINT", 6, "UINT", "300", 44},
    {"@SR", 3, "INT", "50", 10},
    {"@SR", 3, "", "7", 7},
    {"@COL", 4, "", "@cBlue", 2, false},
    {"SINT", 2, "", "-128", static_cast<std::uint64_t>(-128)},
    {"LINT", 5, "DINT", "-7", static_cast<std::uint64_t>(-7)},
    {"UDINT", 8, "UINT", "65535", 65535},
    {"ULINT", 9, "UDINT", "4000000000", 4000000000u},
    {"BYTE", 17, "", "16#FF", 255},
    {"WORD", 18, "BYTE", "200", 200},
    {"LWORD", 20, "DWORD", "16#FFFFFFFF", 0xFFFFFFFFu},
    {"DATE", 13, "", "D#2024-01-31", 759974400000000u},
    {"TOD", 14, "", "TOD#12:30:00", 45000000000u},
    {"DT", 15, "DT", "DT#2024-01-31-12:30:05", 760019405000000u},
};

// Adds nothing to the device fixture; it gives the value tests a suite name of their own and
// access to Run and `generated`.
class DirectTypeValues : public hostrun::DeviceRunTest {};

// The results R1.. of the roads into the direct type, and B of the store
// into the base type, every one read back as the base.
Program Make(const std::string& name, const Row& row) {
  // Turns each "@" into the program's prefix, so in program DT14 the base "@SR" becomes "DT14_SR".
  // The search resumes at the start of the inserted text, so the loop ends only because a program
  // name holds no "@".
  auto named = [&](std::string text) {
    for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos;) text.replace(at, 1, name + "_");
    return text;
  };
  Program p{name};
  // Both helper types are declared for every row, used or not, which keeps the program's shape the
  // same. The bounds 2 and 10 are what the "@SR" rows rely on: 50 is held at 10, 7 passes
  // unchanged.
  p.types.push_back(Subrange(name + "_SR", 3, 2, 10));
  // The items are numbered by position, so cBlue is 2, the value the "@COL" row expects. They
  // carry the program's prefix as the type does.
  p.types.push_back({name + "_COL", true, {name + "_cRed", name + "_cGreen", name + "_cBlue"}});
  const std::string base = named(row.base), direct = name + "_D";
  // The type under test. For the marked rows `base` is itself a user type, so the direct type then
  // stands over the subrange or the enumeration instead of an elementary type.
  p.types.push_back(Direct(direct, base));
  // Makes the direct type a member's type, for the road that stores through SV.M.
  p.types.push_back({name + "_S", false, {}, {{"M", 0x10, direct}}});
  DataType elements{name + "_AT"};
  elements.arrayType = direct;
  // The bounds start at 1 in the program's own notation, so the body's AV[1] is the element that
  // is read back at access "[0]" further down.
  elements.arrayDimension = "[1..2]";
  p.types.push_back(elements);
  // Tested on the unprefixed name in the row, since `base` already carries the program's prefix.
  const bool enumerated = std::string(row.base) == "@COL";
  // A FUNCTION's result is elementary: an enumeration's road is the others'.
  if (!enumerated) p.functions.push_back({name + "_F", row.baseCode, {{"A", 0x01, direct}}, name + "_F := A;"});
  // A has the direct type and Q the base type. The conversion under test happens when the caller's
  // value enters A; copying A to Q then brings it out in the type the expectation is written for.
  Function block{name + "_FB", 0, {{"A", 0x01, direct}, {"Q", 0x02, base}}, "Q := A;"};
  block.block = true;
  p.functions.push_back(block);
  // Builds a variable of the base type to receive one road's result. An elementary base is
  // declared by its code and starts at 0. A base marked "@" is a user type: it drops that number
  // start, so it starts as its type does, and names the single leaf through which its value is
  // read as `baseCode`.
  auto result = [&](const std::string& n) {
    Variable v{n, row.baseCode, false, 0, 0, {0}};
    if (!std::string(row.base).empty() && row.base[0] == '@') {
      v.userType = base;
      v.initial.clear();
      v.leaves = {{"", row.baseCode, 0, false}};
    }
    return v;
  };
  // A literal passes through `named` because it may be an enumeration item: "@cBlue" has to become
  // this program's own item name. After this step the text holds no marker.
  const std::string value = *row.source ? std::string("V") : named(row.value);
  if (*row.source) {
    // An elementary source, started by its declaration.
    Variable v{"V", TIECDataDef::TypeCode(row.source), false, 0, 0, {}};
    // Kept as source text, not a number, so start values such as "T#20m" or "16#FFFFFFFF" are
    // written in the source type's own notation.
    v.declaredInitial = row.value;
    // Naming a leaf has V read back, which is why it takes the first slot of the values and shifts
    // the others by one.
    v.leaves = {{"", v.type, 0, false}};
    p.vars.push_back(v);
  }
  // B goes directly after V, if there is one, and before the R's. The test finds the base's own
  // store by that position, so this order has to stay.
  p.vars.push_back(result("B"));
  // Each road stores the value into a place of the direct type and copies that place into a
  // base-type R. "$V" stands for the value, "@" for the prefix, and "R :=" for the numbered result
  // of the road.
  std::vector<std::string> roads = {"DV := $V; R := DV;", "SV.M := $V; R := SV.M;", "AV[1] := $V; R := AV[1];",
                                    "FBI(A := $V); R := FBI.Q;"};
  // The call's result goes straight into R, because the direct type is met at the input A and the
  // FUNCTION already returns the base type.
  if (!enumerated) roads.push_back("R := @F(A := $V);");
  // The operators get the same value in each input they may choose, so whichever one is picked,
  // the expected result stays the row's. What is checked is the conversion of the operator's
  // result into DV.
  if (row.generic)
    for (const char* call : {"MOVE($V)", "SEL(TRUE, $V, $V)", "MUX(1, $V, $V)", "MIN($V, $V)", "MAX($V, $V)",
                             "LIMIT($V, $V, $V)"})
      roads.push_back(std::string("DV := ") + call + "; R := DV;");
  // The base's own store has the first line to itself; the test skips exactly one line before it
  // pairs roads with results.
  p.body = "B := " + value + ";\n";
  // Road i writes R(i+1). For row 0 the first one comes out as "DV := V; R1 := DV;".
  for (std::size_t i = 0; i < roads.size(); ++i) {
    // Works on a copy, since `roads` still holds the template with its markers.
    std::string text = named(roads[i]);
    // The position is not advanced after a replacement. That ends because neither "V" nor a
    // literal of the table contains "$V".
    for (std::size_t at = 0; (at = text.find("$V", at)) != std::string::npos;) text.replace(at, 2, value);
    // Here the position does move on past the inserted name. After the change the text reads "R1
    // :=", which no longer matches "R :=".
    for (std::size_t at = 0; (at = text.find("R :=", at)) != std::string::npos; at += 2)
      text.replace(at, 4, "R" + std::to_string(i + 1) + " :=");
    // One line of body and one variable are added together for each road, so the k-th line after
    // the first belongs to the k-th R. The failure messages depend on this pairing.
    p.body += text + "\n";
    p.vars.push_back(result("R" + std::to_string(i + 1)));
  }
  // The places themselves are declared after the results. Their names do not begin with "R", which
  // is what stops the test's loop over the results.
  Variable dv{"DV", 0};
  dv.userType = direct;
  dv.leaves = {{"", row.baseCode, 0, false}};
  p.vars.push_back(dv);
  Variable sv{"SV", 0};
  sv.userType = name + "_S";
  // A structure is not read as a whole; the access ".M" names the one member to read.
  sv.leaves = {{".M", row.baseCode, 0, false}};
  p.vars.push_back(sv);
  Variable av{"AV", 0};
  av.userType = name + "_AT";
  // The accesses count from 0 although the type is declared [1..2]: "[0]" is AV[1], which a road
  // writes, and "[1]" is AV[2], which none does.
  av.leaves = {{"[0]", row.baseCode, 0, false}, {"[1]", row.baseCode, 0, false}};
  p.vars.push_back(av);
  Variable fb{"FBI", 0};
  fb.userType = name + "_FB";
  // Reads the block's output, not its input, so the value seen here has already left the direct
  // type.
  fb.leaves = {{".Q", row.baseCode, 0, false}};
  p.vars.push_back(fb);
  return p;
}

// Masks a pattern to the size of the type, so bits above it cannot make equal values differ:
// 0xFFFFFFFFFFFFFFF9 and 0xFFF9 are the same INT, -7. Codes without a case are compared on all 64
// bits, as LREAL (11) and TIME (12) have to be. Both sides of a comparison must go through it.
std::uint64_t Width(std::uint64_t v, int code) {
  switch (code) {
    case 1: case 2: case 6: case 17: return v & 0xFF;
    case 3: case 7: case 18: return v & 0xFFFF;
    case 4: case 8: case 10: case 19: return v & 0xFFFFFFFF;
    default: return v;
  }
}

TEST_F(DirectTypeValues, EveryRoadIntoADirectTypeGivesWhatItsBaseGives) {
  std::vector<Program> programs;
  // The number of programs so far makes the prefix: DT0, DT1 and on. Program i therefore belongs
  // to kRows[i], and no two programs share a type name.
  for (const Row& row : kRows) programs.push_back(Make("DT" + std::to_string(programs.size()), row));
  const auto outcomes = Run(programs, OneCycle());
  // Stops the test when the counts differ, since the loop below indexes both lists with the same
  // i.
  ASSERT_EQ(outcomes.size(), programs.size());
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const Row& row = kRows[i];
    const std::string what = std::string(row.source) + " " + row.value + " into " + row.base;
    // The generated text is passed along for the failure message. Its size is checked first
    // because it may hold fewer entries than there are programs.
    const auto ran = hostrun::CompiledAndRan(outcomes[i], generated.size() > i ? generated[i].substr(0, 4000) : "");
    EXPECT_TRUE(ran) << what;
    // A program that did not run has no cycle to read, so the row ends here and the remaining rows
    // are still judged.
    if (!ran) continue;
    const auto& values = outcomes[i].cycles.front();
    // The values in the order of the variables: the source first where there is one.
    std::size_t at = *row.source ? 1 : 0;
    // Checks the base type's store first. If this fails, the row's expectation or the base
    // conversion is in question, not the direct type.
    EXPECT_EQ(Width(values[at], row.baseCode), Width(row.expected, row.baseCode)) << what << ": the base's own store";
    const std::string& body = programs[i].body;
    // Points at the first road, just past the line that stores into B.
    std::size_t line = body.find('\n') + 1;
    // Starts one slot after B and ends at the first name that does not start with "R", which is
    // DV. Each result up to there takes one slot, so r indexes the variables and the values alike.
    for (std::size_t r = at + 1; r < programs[i].vars.size() && programs[i].vars[r].name[0] == 'R'; ++r) {
      const std::size_t end = body.find('\n', line);
      // Prints the road's own body line on failure, so the message shows which store or call gave
      // the wrong value.
      EXPECT_EQ(Width(values[r], row.baseCode), Width(row.expected, row.baseCode)) << what << ": " << body.substr(line, end - line);
      // Moves on in step with r; skipping this for some results would label the later failures
      // with the wrong road.
      line = end + 1;
    }
  }
}

}  // namespace

namespace {

// MUX with K past its last input gives the start value of its inputs' type,
// as a variable of that type starts: an enumeration's first item (whose
// number need not be 0), a direct type's own start value, a text's.
TEST_F(DirectTypeValues, MuxOutsideItsInputsGivesTheTypesStartValue) {
  // K is 5 while no MUX here has more than two inputs, numbered from 0, so every call falls
  // outside. The inputs hold values other than their type's start value wherever the two could be
  // confused.
  Program p{"MX"};
  // The first item is 10, so a result of plain 0 would match no item at all and would also miss
  // the branches of the CASE.
  DataType lvl{"MX_LVL", true, {"MX_LLOW := 10", "MX_LMID := 20", "MX_LHIGH := 30"}};
  p.types.push_back(lvl);
  p.types.push_back({"MX_COL", true, {"MX_CRED", "MX_CGREEN", "MX_CBLUE"}});
  // Its start value is the third item, number 2, while the enumeration below it starts at its
  // first, 0. A result of 2 can thus come only from the direct type's own start.
  p.types.push_back(Direct("MX_OWNCOL", "MX_COL", "MX_CBLUE"));
  p.types.push_back(Direct("MX_MYI", "INT", "42"));
  p.types.push_back(Direct("MX_NAME", "STRING", "'pump'"));
  p.types.push_back(Direct("MX_WIDE", "WSTRING", "\"pu\""));
  // A text is read back by its first unit alone, which the driver leaves as the program starts it.
  p.vars = {{"K", 3, false, 0, 0, {5}}, OfType("L", "MX_LVL", 4), OfType("O", "MX_OWNCOL", 4), OfType("A", "MX_OWNCOL", 4),
            OfType("M", "MX_MYI", 3), OfType("N", "MX_MYI", 3), {"I", 3, false, 0, 0, {0}}, {"BR", 3, false, 0, 0, {0}},
            OfType("NM", "MX_NAME", 6, "[0]"), OfType("WD", "MX_WIDE", 7, "[0]"), {"S", 16}, {"TS", 3, false, 0, 0, {0}}};
  // A starts as MX_CGREEN, number 1. If MUX returned an input instead of the type's start value, O
  // would be 1 and not 2.
  p.vars[3].declaredInitial = "MX_CGREEN";
  // For the same reason N starts at 7, so that 42 in M can only be the start value of MX_MYI.
  p.vars[5].declaredInitial = "7";
  // The texts are overwritten with 'x', "y" and 'z' before their MUX. They start as 'pump' and
  // "pu", so without the overwriting a MUX that did nothing would also leave the expected first
  // letter.
  p.body =
      "L := MUX(K, MX_LMID, MX_LHIGH);\n"
      "CASE L OF MX_LLOW: BR := 1; MX_LMID: BR := 2; MX_LHIGH: BR := 3; END_CASE;\n"
      "O := MUX(K, A, A);\n"
      "M := MUX(K, N, N);\n"
      "I := MUX(K, 1, 2);\n"
      "NM := 'x'; NM := MUX(K, NM, NM); WD := \"y\"; WD := MUX(K, WD, WD);\n"
      "S := 'z'; S := MUX(K, S, 'w'); IF S = '' THEN TS := 1; END_IF;\n";
  const auto outcomes = Run({p}, {});
  ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[0], generated.empty() ? "" : generated[0].substr(0, 4000)));
  // One value for each leaf or number variable, in declaration order. S is a text without a leaf
  // and takes no slot, so TS, declared after it, is v[10].
  const auto& v = outcomes[0].cycles.front();
  EXPECT_EQ(v[1], 10u) << "an enumeration's first item";
  EXPECT_EQ(v[2], 2u) << "the direct type's start value, cBlue";
  EXPECT_EQ(v[4] & 0xFFFF, 42u) << "the direct type's start value, 42";
  // The inputs of this MUX are the bare literals 1 and 2, so no user type has a say and the result
  // is 0.
  EXPECT_EQ(v[6] & 0xFFFF, 0u);
  EXPECT_EQ(v[7] & 0xFFFF, 1u) << "the CASE takes the first item's branch";
  EXPECT_EQ(v[8] & 0xFF, static_cast<unsigned>('p')) << "a direct text type's own start value";
  EXPECT_EQ(v[9] & 0xFFFF, static_cast<unsigned>('p'));
  EXPECT_EQ(v[10] & 0xFFFF, 1u) << "a STRING's empty text";
}

}  // namespace

namespace {

// A plant's program with its own types: a scaled temperature over REAL, a
// delay over TIME and an enumeration of modes, through a block's inputs and
// outputs, FUNCTION inputs and stores, as IEC computes them.
TEST_F(DirectTypeValues, APlantsOwnTypesComputeAsIecSays) {
  // The numbers run through the whole program: RAW 217 gives T = 21.7, the block gets 22.0 and
  // demands 220, and the FUNCTION halves 217 to 108.5.
  Program p{"PL"};
  p.types.push_back(Direct("PL_TEMP", "REAL"));
  p.types.push_back(Direct("PL_MS", "TIME"));
  p.types.push_back({"PL_MODE", true, {"PL_MOFF", "PL_MRUN", "PL_MFAULT"}});
  // Mixes direct types and an enumeration as inputs with elementary outputs, so SP * 10.0 has to
  // be computed as REAL and then converted to INT. The ELSE branch gives -1, which would show a
  // mode that did not arrive.
  Function heater{"PL_HEATER", 0,
                  {{"SP", 0x01, "PL_TEMP"}, {"DELAY", 0x01, "PL_MS"}, {"M", 0x01, "PL_MODE"}, {"DEMAND", 0x02, "INT"},
                   {"WAIT", 0x02, "TIME"}},
                  "IF M = PL_MRUN THEN DEMAND := SP * 10.0; ELSE DEMAND := -1; END_IF; WAIT := DELAY;"};
  heater.block = true;
  p.functions.push_back(heater);
  // The input has the direct type, the result is a REAL. The caller passes the INT 217, so 108.5
  // shows that the value was converted on the way in and not copied bit by bit.
  p.functions.push_back({"PL_HALF", 10, {{"T", 0x01, "PL_TEMP"}}, "PL_HALF := T / 2.0;"});
  Variable h{"H", 0};
  h.userType = "PL_HEATER";
  // Two leaves give H two slots, v[5] for DEMAND and v[6] for WAIT.
  h.leaves = {{".DEMAND", 3, 0, false}, {".WAIT", 12, 0, false}};
  p.vars = {OfType("T", "PL_TEMP", 10), OfType("D", "PL_MS", 12), {"I", 3, false, 0, 0, {0}}, {"R", 10, false, 0, 0, {0}},
            {"RAW", 3, false, 0, 0, {217}}, h};
  p.body =
      "T := RAW / 10.0;\n"          // 21.7
      "D := T#1s500ms;\n"
      "H(SP := T + 0.3, DELAY := D, M := PL_MRUN);\n"
      "I := T;\n"                   // rounded: 22
      "R := PL_HALF(T := RAW);\n";  // an INT into a REAL-based input: 108.5
  const auto outcomes = Run({p}, {});
  ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[0], generated.empty() ? "" : generated[0].substr(0, 4000)));
  const auto& v = outcomes[0].cycles.front();
  // Compared bit for bit: the quotient has to be the very REAL nearest to 21.7, not just a value
  // close to it.
  EXPECT_EQ(v[0], RealBits(21.7f));
  // T#1s500ms in microseconds; the same number has to come out of the block's WAIT below.
  EXPECT_EQ(v[1], 1500000u);
  EXPECT_EQ(v[2] & 0xFFFF, 22u);
  EXPECT_EQ(v[3], RealBits(108.5f));
  EXPECT_EQ(v[5] & 0xFFFF, 220u) << "the block's demand of 22.0";
  EXPECT_EQ(v[6], 1500000u);
}

}  // namespace

namespace {

// A store into a direct type over STRING or WSTRING copies the text, as a
// store into its base does, and so do a block's and a FUNCTION's input.
TEST_F(DirectTypeValues, ADirectTextTypeTakesTexts) {
  Program p{"TX"};
  p.types.push_back(Direct("TX_NAME", "STRING"));
  p.types.push_back(Direct("TX_WIDE", "WSTRING"));
  // Read back by the first unit, which the driver leaves to the program.
  Variable n{"N", 0};
  n.userType = "TX_NAME";
  n.leaves = {{"[0]", 6, 0, false}};
  Variable w{"W", 0};
  w.userType = "TX_WIDE";
  w.leaves = {{"[0]", 7, 0, false}};
  // The text enters as the direct type and leaves as a plain STRING, so the caller's comparison of
  // FBI.Q covers both copies.
  Function block{"TX_FB", 0, {{"A", 0x01, "TX_NAME"}, {"Q", 0x02, "STRING"}}, "Q := A;"};
  block.block = true;
  p.functions.push_back(block);
  // Answers whether the text it was given is 'ef'. The body calls it once with 'ef' and once with
  // N, which holds 'abcd', so a result that ignored the input would fail one of the two calls.
  p.functions.push_back({"TX_F", 1, {{"A", 0x01, "TX_NAME"}}, "TX_F := A = 'ef';"});
  Variable fb{"FBI", 0};
  // No leaf is named, so the instance is not read back; its output is looked at by the body.
  fb.userType = "TX_FB";
  p.vars = {{"I", 3, false, 0, 0, {0}}, {"J", 3, false, 0, 0, {0}}, {"S", 16}, n, w, fb};
  p.body =
      "N := 'abcd';\n"
      "S := N;\n"
      "W := \"xy\";\n"
      "IF S = 'abcd' AND N = 'abcd' AND W = \"xy\" THEN I := 4; END_IF;\n"
      "FBI(A := 'gh');\n"
      "IF FBI.Q = 'gh' AND TX_F(A := 'ef') AND NOT TX_F(A := N) THEN J := 5; END_IF;\n";
  const auto outcomes = Run({p}, {});
  ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[0], generated.empty() ? "" : generated[0].substr(0, 4000)));
  EXPECT_EQ(outcomes[0].cycles.front()[0] & 0xFFFF, 4u);
  EXPECT_EQ(outcomes[0].cycles.front()[1] & 0xFFFF, 5u) << "a block's and a FUNCTION's input of the type";
}

}  // namespace

namespace {

// A global of a direct type, reached through a program's External, is
// judged and stored as a variable of the type is.
TEST_F(DirectTypeValues, AGlobalOfADirectTypeIsJudgedAsItsBase) {
  // Hides the outer Row inside this test. The rows that are refused leave `i` and `d` at 0, and
  // these are not looked at.
  struct Row {
    const char* body;
    const char* id;       // the error, "" for none
    std::int64_t i, d;    // then I and D
  };
  const Row rows[] = {
      {"@G := 40000;", "38471"},
      {"@G := 1.5; I := @G;", "", 2, 0},
      {"@G := T#1s;", "38433"},
      {"@T := 500;", "38471"},
      {"@T := T#2s; D := @T;", "38433"},
      {"@C := 7;", "38471"},
      {"@C := MOVE(7);", "38471"},
      {"@C := @cB; IF @C = @cB THEN I := 1; END_IF;", "", 1, 0},
      {"@T := T#3s + T#500ms; IF @T = T#3500ms THEN D := 1; END_IF;", "", 0, 1},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    // Program and row share the index, and the prefix keeps the globals of the programs apart,
    // which matters as each program declares its own G, T and C.
    const std::string n = "GX" + std::to_string(programs.size());
    Program p{n};
    p.types.push_back(Direct(n + "_SP", "INT"));
    p.types.push_back(Direct(n + "_TT", "TIME"));
    p.types.push_back({n + "_COL", true, {n + "_cR", n + "_cB"}});
    // A direct type over the enumeration, so C is one level further from the item numbers than a
    // variable of the enumeration itself.
    p.types.push_back(Direct(n + "_DC", n + "_COL"));
    p.globals = {{n + "_G", 0, n + "_SP"}, {n + "_T", 0, n + "_TT"}, {n + "_C", 0, n + "_DC"}};
    // Declares the program's side of a global. Its name and type must be the same as in `globals`,
    // because that is how the two declarations meet; the leaf says how the value is read.
    auto external = [](const std::string& name, const std::string& type, int leaf) {
      Variable v{name, 0};
      v.userType = type;
      v.external = true;
      v.leaves = {{"", leaf, 0, false}};
      return v;
    };
    p.vars = {{"I", 3, false, 0, 0, {0}}, {"D", 4, false, 0, 0, {0}}, external(n + "_G", n + "_SP", 3),
              external(n + "_T", n + "_TT", 12), external(n + "_C", n + "_DC", 4)};
    std::string body = row.body;
    // The inserted prefix holds no "@", so searching again from the same position comes to an end.
    for (std::size_t at = 0; (at = body.find('@', at)) != std::string::npos;) body.replace(at, 1, n + "_");
    p.body = body;
    programs.push_back(p);
  }
  const auto outcomes = Run(programs, {});
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const Row& row = rows[i];
    if (*row.id) {
      // Stops the whole test if a refused row was built, because the next line reads the first
      // message.
      ASSERT_FALSE(outcomes[i].messages.empty()) << row.body;
      // The first five characters of a message are its number. Only the first message is judged,
      // so others may follow it.
      EXPECT_EQ(outcomes[i].messages[0].substr(0, 5), row.id) << row.body << "\n" << outcomes[i].messages[0];
      continue;
    }
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], "")) << row.body;
    // Narrowing to the variable's own size drops the upper bits of the slot and brings back the
    // sign.
    EXPECT_EQ(static_cast<std::int16_t>(outcomes[i].cycles[0][0]), row.i) << row.body;
    EXPECT_EQ(static_cast<std::int32_t>(outcomes[i].cycles[0][1]), row.d) << row.body;
  }
}

}  // namespace

namespace {

// A block's output and in-out of a direct type over STRING give their text
// to a shorter STRING as one of STRING does: cut to its length, the
// variables beside it untouched; and a STRING output goes into a variable
// of the type as into a STRING.
TEST_F(DirectTypeValues, ADirectTextOutputAndInOutKeepToTheirPlace) {
  // The blocks write 16 letters, and the targets hold 10, 4 and 3, so each copy has to be cut. DN
  // and DD then test the opposite direction, into variables of the direct type.
  Program p{"TXO"};
  p.types.push_back(Direct("TXO_NAME", "STRING"));
  Function out{"TXO_OUT", 0, {{"Q", 0x02, "TXO_NAME"}}, "Q := 'abcdefghijklmnop';"};
  out.block = true;
  p.functions.push_back(out);
  // An in-out works on the caller's variable, so here the long text is aimed at S4 itself and the
  // cut has to follow the caller's length, not that of the in-out's type.
  Function io{"TXO_IO", 0, {{"IO", 0x04, "TXO_NAME"}}, "IO := 'abcdefghijklmnop';"};
  io.block = true;
  p.functions.push_back(io);
  // The FUNCTION's form of the same in-out. It returns 1, which also shows in OK that the call
  // came back.
  p.functions.push_back({"TXO_F", 3, {{"IO", 0x04, "TXO_NAME"}}, "IO := 'qrstuvwxyz'; TXO_F := 1;"});
  // The other way round: a plain STRING output that the body hands to DN, a variable of the direct
  // type.
  Function plain{"TXO_PLAIN", 0, {{"Q", 0x02, "STRING"}}, "Q := 'plain';"};
  plain.block = true;
  p.functions.push_back(plain);
  Variable s10{"S10", 16};
  s10.textLength = 10;
  Variable s4{"S4", 16};
  s4.textLength = 4;
  Variable s3{"S3", 16};
  s3.textLength = 3;
  Variable fo{"FO", 0};
  fo.userType = "TXO_OUT";
  Variable fi{"FI", 0};
  fi.userType = "TXO_IO";
  Variable fp{"FP", 0};
  fp.userType = "TXO_PLAIN";
  Variable dn{"DN", 0};
  dn.userType = "TXO_NAME";
  dn.leaves = {{"[0]", 6, 0, false}};
  // A copy with another name, so both variables have the same type and are read back alike.
  Variable dd = dn;
  dd.name = "DD";
  // K1, K2 and K3 are declared right behind the short texts they watch. A copy that ran past its
  // text could overwrite one, and 77, 88 or 99 would then be gone at the end.
  p.vars = {{"OK", 3, false, 0, 0, {0}}, s10, {"K1", 3, false, 0, 0, {77}}, s4, {"K2", 3, false, 0, 0, {88}}, s3,
            {"K3", 3, false, 0, 0, {99}}, fo, fi, fp, dn, dd};
  // Each check adds its own decimal digit to OK, so a wrong sum tells what failed: 11011 would
  // mean that S4 did not hold 'abcd'. The FUNCTION's call assigns OK and therefore has to come
  // before the additions.
  p.body =
      "FO(Q => S10);\n"
      "FI(IO := S4);\n"
      "OK := TXO_F(IO := S3);\n"
      "IF S10 = 'abcdefghij' THEN OK := OK + 10; END_IF;\n"
      "IF S4 = 'abcd' THEN OK := OK + 100; END_IF;\n"
      "IF S3 = 'qrs' THEN OK := OK + 1000; END_IF;\n"
      "FP(Q => DN); FO(Q => DD);\n"
      "IF DN = 'plain' AND DD = 'abcdefghijklmnop' THEN OK := OK + 10000; END_IF;\n";
  const auto outcomes = Run({p}, {});
  ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[0], generated.empty() ? "" : generated[0].substr(0, 4000)));
  const auto& v = outcomes[0].cycles.front();
  // 1 + 10 + 100 + 1000 + 10000. The sum stays below 32767, so it fits the INT.
  EXPECT_EQ(v[0] & 0xFFFF, 11111u);
  EXPECT_EQ(v[1] & 0xFFFF, 77u);
  EXPECT_EQ(v[2] & 0xFFFF, 88u);
  EXPECT_EQ(v[3] & 0xFFFF, 99u);
}

}  // namespace

namespace {
namespace chains {

// Programs an engineer writes with types of the plant's own (TYPE Temp :
// REAL, TYPE Ms : TIME, a mode enumeration, a type over another such type),
// run on the emulated 32-bit core, each value computed by hand: every place
// of a type starts as the type says, however many types stand between it and
// the elementary one, and every road into it converts as its base does.

using hostrun::Declared;

// Gives the marked names of a case their program's prefix: with DC7 the text "@NS.@DEG" becomes
// "DC7_NS.DC7_DEG". A prefix must not contain "@", or the search would find it again and not end.
std::string Prefixed(const std::string& prefix, std::string text) {
  for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos;) text.replace(at, 1, prefix + "_");
  return text;
}

// A program's types, blocks and variables (`@` its prefix), a body storing
// into R0.. (DINT), and the values R0.. hold after one cycle; or the first
// error the build gives.
struct Case {
  const char* what;
  std::vector<DataType> types;
  // For example {"HI", "@DEGC|10=20.0"} is a variable HI of that type, read as code 10 and started
  // at 20.0. RunCases takes these strings apart at the first "=" and the first "|".
  std::vector<Function> functions;
  // name (`@NAME` a global), type (`@` prefixed), the declaration's start value after `=`
  std::vector<std::pair<std::string, std::string>> vars;
  const char* body;
  // Its length also decides how many R variables are declared, so a body may not store into an R
  // beyond it. Left empty for a refused case.
  std::vector<std::int64_t> expected;
  // Five characters compared with the start of the first message. When this is not empty, the case
  // has to fail to build and its expected values are not used.
  const char* refusal = "";
  std::vector<hostrun::Library> libraries;  // their names, namespaces, types and blocks `@` prefixed
};

class DirectTypeChains : public hostrun::DeviceRunTest {
 protected:
  // Makes one program out of each case, runs them together and then judges them one by one.
  // Program i belongs to case i throughout, so a case must not be skipped while the programs are
  // built. Names repeated between cases do not clash, as each program has its own prefix.
  void RunCases(const std::vector<Case>& cases) {
    std::vector<Program> programs;
    for (const Case& c : cases) {
      const std::string n = "DC" + std::to_string(programs.size());
      Program p{n};
      // Takes the type by value, so the case keeps its markers. Member names are left alone: they
      // live inside their type, and the bodies use them unprefixed.
      auto prefixedType = [&](DataType t) {
        t.name = Prefixed(n, t.name);
        t.directType = Prefixed(n, t.directType);
        t.arrayType = Prefixed(n, t.arrayType);
        t.initial = Prefixed(n, t.initial);
        // An item may carry its number, as in "@mOff := 10"; the replacement works on the text, so
        // the number is kept.
        for (std::string& item : t.items) item = Prefixed(n, item);
        for (Declared& m : t.members) m.type = Prefixed(n, m.type), m.initial = Prefixed(n, m.initial);
        return t;
      };
      for (const DataType& t : c.types) p.types.push_back(prefixedType(t));
      // Like the types, but variable names inside the function stay as written, because the body
      // refers to its own inputs and locals without a marker.
      auto prefixedFunction = [&](Function f) {
        f.name = Prefixed(n, f.name);
        f.body = Prefixed(n, f.body);
        for (Declared& d : f.vars) d.type = Prefixed(n, d.type), d.initial = Prefixed(n, d.initial);
        return f;
      };
      for (const Function& f : c.functions) p.functions.push_back(prefixedFunction(f));
      // Copies the library so that its parts can be renamed in place. Its types and blocks get the
      // same prefix as the project's, which is how a case can have @TEMP in both and tell them
      // apart by the namespace alone.
      for (hostrun::Library l : c.libraries) {
        l.name = Prefixed(n, l.name);
        l.ns = Prefixed(n, l.ns);
        for (DataType& t : l.types) t = prefixedType(t);
        for (Function& f : l.functions) f = prefixedFunction(f);
        p.libraries.push_back(l);
      }
      // The R's come first, so Rr is value r of the cycle. At least R0 is declared, even for a
      // refused case that expects no values.
      for (std::size_t r = 0; r < c.expected.size() || r < 1; ++r) p.vars.push_back({"R" + std::to_string(r), 4, false, 0, 0, {0}});
      // Every case gets K = 7, past the inputs of the MUX calls that use it. A case can therefore
      // use K without declaring it and must not declare a variable of that name.
      p.vars.push_back({"K", 3, false, 0, 0, {7}});
      for (const auto& [name, typeAndStart] : c.vars) {
        // The first "=" ends the type; what follows is the start value. Without one, the whole
        // text is the type and the variable starts as its type says.
        const std::size_t eq = typeAndStart.find('=');
        std::string type = Prefixed(n, typeAndStart.substr(0, eq));
        // `|code:access`: the elementary type a user type's value is read as,
        // and where (a member, an element); the init gives it, not the driver.
        int leaf = 0;
        std::string access;
        // "@S|3:.M" gives type "@S", leaf 3 and access ".M"; "@B|3" leaves the access empty, which
        // reads the variable itself.
        if (const std::size_t bar = type.find('|'); bar != std::string::npos) {
          leaf = std::stoi(type.substr(bar + 1));
          if (const std::size_t colon = type.find(':', bar); colon != std::string::npos) access = type.substr(colon + 1);
          // Cuts the reading instructions off, since what remains is looked up and declared as a
          // type name.
          type.resize(bar);
        }
        Variable v{name, 0};
        // A code of 0 marks a name that is not elementary, so the same table can list "INT" and
        // "@B" side by side.
        const int code = TIECDataDef::TypeCode(type.c_str());
        if (code != 0) v.type = code;
        else v.userType = type;
        if (code == 16) v.textLength = 80;
        if (eq != std::string::npos) v.declaredInitial = Prefixed(n, typeAndStart.substr(eq + 1));
        // An elementary variable reads as its own type without a "|" in the table. STRING is left
        // out, so its contents are checked by comparisons in the case's body.
        if (code != 0 && code != 16) v.leaves = {{"", code, 0, false}};
        // Comes after the default so that a leaf written in the table wins.
        if (leaf != 0) v.leaves = {{access, leaf, 0, false}};
        // `@NAME`: a global of the resource, reached through the program's External.
        if (name[0] == '@') {
          // A global's name is prefixed, unlike that of a local variable, because globals of
          // several programs would otherwise share one name.
          v.name = Prefixed(n, name);
          v.external = true;
          p.globals.push_back({v.name, 0x40, type, "", v.declaredInitial});
          // The start value belongs to the global's own declaration; the External that reaches it
          // is left without one.
          v.declaredInitial.clear();
        }
        // `NAME!`: retained.
        if (v.name.back() == '!') v.name.pop_back(), v.attributes = 0x4;
        p.vars.push_back(v);
      }
      p.body = Prefixed(n, c.body);
      programs.push_back(p);
    }
    const auto outcomes = Run(programs, OneCycle());
    // The checks below index the outcomes by case, so a differing count has to end the test here.
    ASSERT_EQ(outcomes.size(), programs.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      std::string said;
      for (const std::string& m : outcomes[i].messages) said += "\n  " + m;
      if (*c.refusal) {
        // A refused case that was built is fatal: there is no message to look at in the next line.
        ASSERT_FALSE(outcomes[i].messages.empty()) << c.what << ": built, where it is refused";
        EXPECT_EQ(outcomes[i].messages[0].substr(0, 5), c.refusal) << c.what << said;
        continue;
      }
      const auto ran = hostrun::CompiledAndRan(outcomes[i], generated.size() > i ? generated[i].substr(0, 6000) : "");
      EXPECT_TRUE(ran) << c.what << "\n" << programs[i].body;
      // Goes on with the next case, as there are no values to compare in this one.
      if (!ran) continue;
      // The R's are DINTs, so the 32-bit cast restores the sign: a slot holding 0xFFFFFFC8 is -56.
      for (std::size_t r = 0; r < c.expected.size(); ++r)
        EXPECT_EQ(static_cast<std::int32_t>(outcomes[i].cycles[0][r]), c.expected[r]) << c.what << ": R" << r;
    }
  }
};

// Shortens the tables below: a block has no result type, hence the 0, and needs the flag that sets
// it apart from a FUNCTION.
Function Block(const std::string& name, std::vector<Declared> vars, const std::string& body) {
  Function f{name, 0, std::move(vars), body};
  f.block = true;
  return f;
}

// Some results traced. With RAW = 217, T is 21.7; LIMIT to 15.0..20.0 gives 20.0, T + 1 read as
// DINT gives 23, and 217 / 2 gives 109. The timer's block adds its own PT of 1.5 s to an IO of 2
// s, so ET is 3500 ms, and then writes 1500 ms back to T. Sums keep the base's width: 100 + 100 as
// SINT is 200 - 256 = -56, and 30000 + 30000 as INT is -5536.
TEST_F(DirectTypeChains, EveryPlaceOfATypeOverAnotherStartsAndComputesAsTheTypeSays) {
  // An entry lists what the case is about, types, blocks, variables, body, expected R values, then
  // a refusal and libraries where needed. The two-level cases put one type at each kind of place:
  // variable, member, element, block local, FUNCTION local and left-out input. With 42 on the
  // lower type all of them start at 42; once the upper type has its own 7, that one wins. Keep the
  // R numbers without gaps, as the position in the list is the R's number.
  const std::vector<Case> cases = {
      {"two levels, the start value of the lower type",
       {Direct("@A", "INT", "42"), Direct("@B", "@A"), DataType{"@S", false, {}, {{"M", 0x10, "@B"}}},
        [] { DataType t{"@AT"}; t.arrayType = "@B"; t.arrayDimension = "[1..2]"; return t; }()},
       {Block("@FB", {{"L", 0x10, "@B"}, {"Q", 0x02, "INT"}}, "Q := L;"),
        {"@F", 4, {{"I1", 0x01, "INT"}, {"L", 0x10, "@B"}}, "@F := L + I1;"},
        {"@G", 4, {{"I1", 0x01, "INT"}, {"A", 0x01, "@B"}}, "@G := A + I1;"},
        {"@H", 4, {{"I1", 0x01, "INT"}, {"A", 0x01, "@A"}}, "@H := A + I1;"}},
       {{"X", "@B|3"}, {"SV", "@S|3:.M"}, {"AV", "@AT|3:[1]"}, {"FBI", "@FB|3:.Q"}, {"Y", "@B|3"}},
       "R0 := X; R1 := SV.M; R2 := AV[2]; FBI(); R3 := FBI.Q; R4 := @F(I1 := 0); R5 := @G(I1 := 0); "
       "R6 := MUX(K, X, X); R7 := @H(I1 := 0);",
       {42, 42, 42, 42, 42, 42, 42, 42}},
      {"two levels, the upper type's own start value",
       {Direct("@A", "INT", "42"), Direct("@B", "@A", "7"), DataType{"@S", false, {}, {{"M", 0x10, "@B"}}},
        [] { DataType t{"@AT"}; t.arrayType = "@B"; t.arrayDimension = "[1..2]"; return t; }()},
       {Block("@FB", {{"L", 0x10, "@B"}, {"Q", 0x02, "INT"}}, "Q := L;"),
        {"@F", 4, {{"I1", 0x01, "INT"}, {"L", 0x10, "@B"}}, "@F := L + I1;"},
        {"@G", 4, {{"I1", 0x01, "INT"}, {"A", 0x01, "@B"}}, "@G := A + I1;"}},
       {{"X", "@B|3"}, {"SV", "@S|3:.M"}, {"AV", "@AT|3:[1]"}, {"FBI", "@FB|3:.Q"}},
       "R0 := X; R1 := SV.M; R2 := AV[2]; FBI(); R3 := FBI.Q; R4 := @F(I1 := 0); R5 := @G(I1 := 0); "
       "R6 := MUX(K, X, X);",
       {7, 7, 7, 7, 7, 7, 7}},
      {"a left-out input of a direct type without a start value of its own",
       {Direct("@A", "INT"), Direct("@T", "TIME", "T#3s"), Direct("@TT", "@T")},
       {{"@G", 4, {{"I1", 0x01, "INT"}, {"A", 0x01, "@A"}}, "@G := A + I1;"},
        {"@H", 4, {{"I1", 0x01, "INT"}, {"A", 0x01, "@TT"}}, "@H := TIME_TO_DINT(A) + I1;"}},
       {},
       "R0 := @G(I1 := 1); R1 := @H(I1 := 0);",
       {1, 3000}},
      {"over a subrange: starts at its low bound",
       {Subrange("@SR", 3, 2, 10), Direct("@DS", "@SR"),
        Direct("@DDS", "@DS")},
       {{"@G", 4, {{"I1", 0x01, "INT"}, {"A", 0x01, "@DDS"}}, "@G := A + I1;"}},
       {{"X", "@DS|3"}, {"Y", "@DDS|3"}, {"I", "INT=50"}},
       "R0 := X; R1 := Y; R2 := @G(I1 := 0); R3 := MUX(K, X, Y); Y := MOVE(I); R4 := Y; Y := I; R5 := Y;",
       {2, 2, 2, 2, 10, 10}},
      {"over an enumeration of its own numbers",
       {DataType{"@MODE", true, {"@mOff := 10", "@mRun := 20", "@mFault := 30"}}, Direct("@DM", "@MODE"),
        Direct("@DDM", "@DM", "@mRun")},
       {{"@G", 4, {{"I1", 0x01, "INT"}, {"A", 0x01, "@DDM"}}, "CASE A OF @mOff: @G := 1; @mRun: @G := 2; ELSE @G := 3; END_CASE;"},
        {"@H", 4, {{"I1", 0x01, "INT"}, {"A", 0x01, "@DM"}}, "CASE A OF @mOff: @H := 1; @mRun: @H := 2; ELSE @H := 3; END_CASE;"}},
       {{"X", "@DM|4"}, {"Y", "@DDM|4"}, {"Z", "@DDM|4"}},
       "R0 := @G(I1 := 0); R1 := @H(I1 := 0); Z := MUX(K, X, Y); "
       "CASE Z OF @mOff: R2 := 1; @mRun: R2 := 2; ELSE R2 := 3; END_CASE; "
       "Z := MUX(K, Y, X); CASE Z OF @mOff: R3 := 1; @mRun: R3 := 2; ELSE R3 := 3; END_CASE; "
       "CASE Y OF @mOff: R4 := 1; @mRun: R4 := 2; ELSE R4 := 3; END_CASE;",
       {2, 1, 1, 2, 2}},
      {"a scaled sensor",
       {Direct("@TEMP", "REAL"), Direct("@DEGC", "@TEMP")},
       {},
       {{"RAW", "INT=217"}, {"T", "@DEGC|10"}, {"LO", "@TEMP|10=15.0"}, {"HI", "@DEGC|10=20.0"}, {"Q", "REAL"}},
       "T := RAW * 0.1; R0 := REAL_TO_DINT(T * 100.0); Q := LIMIT(LO, T, HI); R1 := REAL_TO_DINT(Q * 10.0); "
       "T := T + 1; R2 := REAL_TO_DINT(T * 10.0); R3 := T; T := MAX(LO, HI, 3); R4 := T; T := RAW; R5 := T / 2;",
       {2170, 200, 227, 23, 20, 109}},
      {"a timer's type",
       {Direct("@MS", "TIME"), Direct("@DLY", "@MS", "T#1s500ms")},
       {Block("@FB", {{"PT", 0x01, "@DLY"}, {"ET", 0x02, "@MS"}, {"IO", 0x04, "@DLY"}}, "ET := PT + IO; IO := PT;")},
       {{"D", "@DLY|12"}, {"M", "@MS|12"}, {"T", "TIME=T#2s"}, {"FBI", "@FB|12:.ET"}},
       "FBI(IO := T); R0 := TIME_TO_DINT(FBI.ET); R1 := TIME_TO_DINT(T); M := D + T; R2 := TIME_TO_DINT(M); "
       "M := D * 2; R3 := TIME_TO_DINT(M); M := MUX(K, D, M); R4 := TIME_TO_DINT(M); FBI(PT := M, IO := D, ET => T); "
       "R5 := TIME_TO_DINT(T);",
       {3500, 1500, 3000, 3000, 1500, 3000}},
      {"a namespaced library's types beside the project's of the same names",
       {Direct("@TEMP", "INT", "7"), DataType{"@MODE", true, {"@mX", "@mY", "@mZ"}}},
       {},
       {{"X", "@NS.@DEG|10"}, {"Y", "@NS.@DM|4"}, {"Z", "@NS.@DM|4"}, {"FBI", "@NS.@FB|4:.Q"}},
       "R0 := REAL_TO_DINT(X * 10.0); R1 := @NS.@F(I1 := 0); R2 := @NS.@G(I1 := 0); "
       "CASE Y OF @NS.@MODE#@mA: R3 := 1; @NS.@MODE#@mB: R3 := 2; END_CASE; Z := MUX(K, Y, Y); "
       "CASE Z OF @NS.@MODE#@mA: R4 := 1; @NS.@MODE#@mB: R4 := 2; END_CASE; FBI(); R5 := FBI.Q; "
       "X := X + 1; R6 := REAL_TO_DINT(X * 10.0);",
       {205, 205, 2, 2, 2, 205, 215},
       "",
       {{"@LIB", "@NS",
         {Direct("@TEMP", "REAL", "20.5"), Direct("@DEG", "@TEMP"), DataType{"@MODE", true, {"@mA", "@mB"}},
          Direct("@DM", "@MODE", "@mB")},
         {{"@F", 4, {{"I1", 0x01, "INT"}, {"A", 0x01, "@DEG"}}, "@F := REAL_TO_DINT(A * 10.0) + I1;"},
          {"@G", 4, {{"I1", 0x01, "INT"}, {"M", 0x01, "@DM"}}, "CASE M OF @mA: @G := 1; @mB: @G := 2; END_CASE;"},
          Block("@FB", {{"L", 0x10, "@DEG"}, {"Q", 0x02, "DINT"}}, "Q := REAL_TO_DINT(L * 10.0);")}}}},
      {"durations at the edge of TIME through variables",
       {Direct("@MS", "TIME", "T#106751991d4h"), Direct("@DMS", "@MS")},
       {{"@F", 4, {{"I1", 0x01, "INT"}, {"A", 0x01, "@DMS"}, {"B", 0x01, "TIME"}},
         "IF A + B = T#9223372036854775807us THEN @F := 1; END_IF;"}},
       {{"A", "@DMS|12"}, {"B", "TIME=T#54s775ms807us"}, {"C", "@MS|12"}, {"N", "TIME=T#-106751991d4h"}},
       "C := A + B; IF C = T#106751991d4h54s775ms807us THEN R0 := 1; END_IF; "
       "C := C - A; IF C = B THEN R1 := 1; END_IF; "
       "C := N - B - T#1us; IF C = T#-9223372036854775808us THEN R2 := 1; END_IF; "
       "R3 := @F(I1 := 0, B := B); C := A / 2 + A / 2; IF C = A THEN R4 := 1; END_IF; "
       "C := MAX(A, B, N); IF C = A THEN R5 := 1; END_IF; C := LIMIT(N, A + B, A); IF C = A THEN R6 := 1; END_IF;",
       {1, 1, 1, 1, 1, 1, 1}},
      {"a duration constant past TIME's range is refused into a direct type too",
       {Direct("@MS", "TIME"), Direct("@DMS", "@MS")}, {}, {{"C", "@DMS|12"}},
       "C := T#106751991d4h54s775ms807us + T#1us;", {}, "38606"},
      // A text's length is given by each declaration: a type naming one is
      // refused for it, not as a type none is selected for.
      {"a direct type over a text of a length", {Direct("@DS", "STRING[4]")}, {}, {{"X", "@DS|6:[0]"}},
       "X := 'abcdefg';", {}, "43951"},
      {"a member's type of a length",
       {DataType{"@S", false, {}, {{"M", 0x10, "STRING(4)"}}}}, {}, {{"X", "@S|6:.M[0]"}}, "X.M := 'ab';", {}, "43951"},
      {"a left-out input of a direct type over a text",
       {Direct("@NAME", "STRING", "'pump'"), Direct("@TAG", "@NAME"), Direct("@NOTE", "STRING"), Direct("@WN", "WSTRING", "\"ab\""),
        Direct("@WT", "@WN")},
       {{"@F", 4, {{"I1", 0x01, "INT"}, {"A", 0x01, "@TAG"}}, "IF A = 'pump' THEN @F := 1; END_IF;"},
        {"@G", 4, {{"I1", 0x01, "INT"}, {"A", 0x01, "@NOTE"}}, "IF A = '' THEN @G := 1; END_IF;"},
        {"@H", 4, {{"I1", 0x01, "INT"}, {"A", 0x01, "@WT"}}, "IF A = \"ab\" THEN @H := 1; END_IF;"},
        {"@J", 4, {{"I1", 0x01, "INT"}, {"A", 0x01, "@TAG", "", "'valve'"}}, "IF A = 'valve' THEN @J := 1; END_IF;"}},
       {},
       "R0 := @F(I1 := 0); R1 := @G(I1 := 0); R2 := @H(I1 := 0); R3 := @J(I1 := 0);",
       {1, 1, 1, 1}},
      {"MUX with K past 32 bits is past its inputs; the start value is its inputs' type's, whichever input names it",
       {Direct("@MYI", "INT", "42"), DataType{"@MODE", true, {"@mOff := 10", "@mRun := 20"}}, Direct("@DM", "@MODE", "@mRun")},
       {},
       {{"KL", "LINT=4294967296"}, {"KU", "ULINT=4294967297"}, {"KD", "UDINT=4294967295"}, {"N", "@MYI|3"},
        {"M", "@DM|4"}, {"S", "STRING"}, {"W", "WSTRING"}, {"I", "INT"}, {"L", "DINT=9"}},
       "R0 := MUX(KL, 5, 6); R1 := MUX(KU, 5, 6); R2 := MUX(KD, 5, 6); I := MUX(KL, 5, N); R3 := I; I := MUX(KL, N, 5); R4 := I; "
       "M := MUX(KL, @MODE#@mOff, M); CASE M OF @mOff: R5 := 1; @mRun: R5 := 2; END_CASE; "
       "S := MUX(KL, 'a', 'b'); IF S = '' THEN R6 := 1; END_IF; W := MUX(KU, \"a\", \"b\"); IF W = \"\" THEN R7 := 1; END_IF; "
       "R8 := MUX(KL, L, N); R9 := MUX(KL, N, L);",
       {0, 0, 0, 42, 42, 2, 1, 1, 0, 0}},
      {"types named in another letter case along the chain",
       {Direct("@TEMP", "REAL", "20.5"), Direct("@DEG", "@temp"), DataType{"@MODE", true, {"@mA", "@mB"}},
        Direct("@DM", "@mode", "@mB")},
       {{"@F", 4, {{"I1", 0x01, "INT"}, {"A", 0x01, "@Deg"}}, "@F := REAL_TO_DINT(A * 10.0) + I1;"},
        {"@G", 4, {{"I1", 0x01, "INT"}, {"M", 0x01, "@dm"}}, "CASE M OF @mA: @G := 1; @mB: @G := 2; END_CASE;"}},
       {{"X", "@deg|10"}, {"Y", "@Dm|4"}, {"Z", "@dM|4"}},
       "R0 := REAL_TO_DINT(X * 10.0); R1 := @F(I1 := 0); R2 := @G(I1 := 0); Z := MUX(K, Y, Y); "
       "CASE Z OF @mA: R3 := 1; @mB: R3 := 2; END_CASE; X := MUX(K, 1.0, X); R4 := REAL_TO_DINT(X * 10.0);",
       {205, 205, 2, 2, 205}},
      {"an operation over a direct type is of its base's width, as one over the base is",
       {Direct("@DS", "SINT"), Direct("@DI", "INT"), Direct("@DU", "USINT"), Direct("@DDI", "@DI")},
       {},
       {{"BS", "SINT=100"}, {"S", "@DS|2=100"}, {"BI", "INT=30000"}, {"I", "@DDI|3=30000"}, {"BU", "USINT=200"},
        {"U", "@DU|6=200"}},
       "R0 := BS + BS; R1 := S + S; R2 := S + BS; R3 := BI + BI; R4 := I + I; R5 := I + BI; R6 := BU + BU; R7 := U + U;",
       {-56, -56, -56, -5536, -5536, -5536, 144, 144}},
      {"globals of types over others",
       {Direct("@A", "INT", "42"), Direct("@B", "@A"), Direct("@MS", "TIME"), Direct("@DLY", "@MS", "T#1s500ms"),
        DataType{"@MODE", true, {"@mA := 5", "@mB := 6"}}, Direct("@DM", "@MODE"), Direct("@DDM", "@DM"),
        Direct("@TEMP", "REAL", "20.5"), Direct("@DEG", "@TEMP")},
       {},
       {{"@G1", "@B|3"}, {"@G2", "@DLY|12"}, {"@G3", "@DDM|4"}, {"@G4", "@DEG|10"}, {"@G5", "@B|3=9"}, {"@G6", "@DEG|10=1.5"}},
       "R0 := @G1; R1 := TIME_TO_DINT(@G2); CASE @G3 OF @mA: R2 := 1; @mB: R2 := 2; END_CASE; R3 := REAL_TO_DINT(@G4 * 10.0); "
       "R4 := @G5; R5 := REAL_TO_DINT(@G6 * 10.0); @G1 := 1.5; R6 := @G1;",
       {42, 1500, 1, 205, 9, 15, 2}},
      {"durations with fractions, through a direct type",
       {Direct("@MS", "TIME")},
       {},
       {{"D", "@MS|12"}},
       "D := T#1.1s; IF D = T#1s100ms THEN R0 := 1; END_IF; D := T#0.3s; IF D = T#300ms THEN R1 := 1; END_IF; "
       "D := T#4.35s; IF D = T#4s350ms THEN R2 := 1; END_IF; D := T#1.000001s; IF D = T#1s1us THEN R3 := 1; END_IF; "
       "D := T#-1.1s; IF D = -T#1s100ms THEN R4 := 1; END_IF; D := T#0.1ms; IF D = T#100us THEN R5 := 1; END_IF; "
       "D := T#2.7m; IF D = T#2m42s THEN R6 := 1; END_IF; D := T#1.15h; IF D = T#1h9m THEN R7 := 1; END_IF;",
       {1, 1, 1, 1, 1, 1, 1, 1}},
      {"times of day and dates through direct types",
       {Direct("@SHIFT", "TOD"), Direct("@STAMP", "DT"), Direct("@DAY", "DATE")},
       {},
       {{"S", "@SHIFT|14=TOD#23:00:00"}, {"B", "TOD=TOD#23:00:00"}, {"T", "@STAMP|15=DT#2024-02-28-23:30:00"},
        {"Y", "@DAY|13=D#2024-03-01"}, {"E", "TIME"}},
       "S := S + T#2h; B := B + T#2h; IF S = B THEN R0 := 1; END_IF; T := T + T#1h; IF T = DT#2024-02-29-00:30:00 THEN R1 := 1; END_IF; "
       "E := Y - D#2024-02-28; IF E = T#2d THEN R2 := 1; END_IF; E := T - DT#2024-02-29-00:00:00; IF E = T#30m THEN R3 := 1; END_IF; "
       "E := TOD#01:00:00 - S; IF E = TOD#01:00:00 - B THEN R4 := 1; END_IF;",
       {1, 1, 1, 1, 1}},
      {"names C keeps for itself in every place",
       {DataType{"@S", false, {}, {{"_Pragma", 0x10, "INT"}, {"_Complex", 0x10, "INT", "", "3"}}},
        DataType{"@E", true, {"_Imaginary", "_Pragma"}}, Direct("_Generic", "INT", "4")},
       {Block("@FB", {{"_Pragma", 0x01, "INT"}, {"_Complex", 0x02, "INT"}, {"_Atomic", 0x10, "INT", "", "5"}},
              "_Complex := _Pragma + _Atomic;"),
        {"@F", 4, {{"_Pragma", 0x01, "INT"}, {"_Complex", 0x10, "INT", "", "7"}, {"_Noreturn", 0x01, "_Generic"}},
         "@F := _Pragma + _Complex + _Noreturn;"}},
       {{"_PRAGMA", "INT=1"}, {"_IMAGINARY", "@S|3:._COMPLEX"}, {"_ALIGNAS", "@E|4"}, {"_STATIC_ASSERT", "@FB|3:._ATOMIC"}, {"_THREAD_LOCAL", "_Generic|3"}},
       "R0 := _Pragma; _Imaginary._Pragma := 2; R1 := _Imaginary._Pragma + _Imaginary._Complex; _Alignas := @E#_Pragma; "
       "CASE _Alignas OF @E#_Imaginary: R2 := 1; @E#_Pragma: R2 := 2; END_CASE; _Static_assert(_Pragma := 10); "
       "R3 := _Static_assert._Complex; R4 := @F(_Pragma := 1); R5 := _Thread_local;",
       {1, 5, 2, 15, 12, 4}},
      {"arrays of a type over another, their start lists shorter than they are",
       {Direct("@A", "INT", "42"), Direct("@B", "@A"), DataType{"@MODE", true, {"@mA := 5", "@mB := 6"}},
        Direct("@DM", "@MODE", "@mB"),
        [] { DataType t{"@AT"}; t.arrayType = "@B"; t.arrayDimension = "[1..3]"; t.initial = "[1, 2]"; return t; }(),
        [] { DataType t{"@AM"}; t.arrayType = "@DM"; t.arrayDimension = "[1..3]"; t.initial = "[@mA]"; return t; }(),
        DataType{"@S", false, {}, {{"P", 0x10, "@AT"}, {"Q", 0x10, "@B", "[0..1]", "[3]"}}}},
       {},
       {{"AV", "@AT|3:[2]"}, {"AM", "@AM|4:[2]"}, {"SV", "@S|3:.Q[1]"}},
       "R0 := AV[1]; R1 := AV[2]; R2 := AV[3]; CASE AM[1] OF @mA: R3 := 1; @mB: R3 := 2; END_CASE; "
       "CASE AM[3] OF @mA: R4 := 1; @mB: R4 := 2; END_CASE; R5 := SV.P[3]; R6 := SV.Q[0]; R7 := SV.Q[1];",
       {1, 2, 42, 1, 2, 42, 3, 42}},
      {"a selection's result into a subrange and a type over it keeps the bounds alike",
       {Subrange("@SR", 3, 2, 10), Direct("@DS", "@SR"),
        Direct("@DDS", "@DS")},
       {{"@F", 4, {{"A", 0x01, "@DDS"}}, "@F := A;"}},
       {{"I", "INT=70"}, {"J", "INT=-5"}, {"S", "@SR|3"}, {"D", "@DDS|3"}},
       "S := MIN(I, 50); D := MIN(I, 50); R0 := S; R1 := D; S := LIMIT(0, J, 100); D := LIMIT(0, J, 100); R2 := S; R3 := D; "
       "D := MAX(I, J) - 65; R4 := D; R5 := @F(A := I); R6 := @F(A := MIN(J, 3)); D := I / 10; R7 := D;",
       {10, 10, 2, 2, 5, 10, 2, 7}},
      {"in-outs and outputs of types two levels over a subrange and an enumeration",
       {Subrange("@SR", 3, 2, 10), Direct("@DS", "@SR"), Direct("@DDS", "@DS"),
        DataType{"@MODE", true, {"@mA := 5", "@mB := 6"}}, Direct("@DM", "@MODE"), Direct("@DDM", "@DM")},
       {Block("@FB", {{"IO", 0x04, "@DDS"}, {"MO", 0x04, "@DDM"}, {"Q", 0x02, "@DDM"}}, "IO := IO + 1; MO := @mB; Q := @mB;")},
       {{"S", "@SR|3=3"}, {"D", "@DS|3=5"}, {"M", "@MODE|4"}, {"N", "@DM|4"}, {"FBI", "@FB|4:.Q"}},
       "FBI(IO := S, MO := M, Q => N); R0 := S; CASE M OF @mB: R1 := 1; END_CASE; CASE N OF @mB: R2 := 1; END_CASE; "
       "FBI(IO := D, MO := N); R3 := D;",
       {4, 1, 1, 6}},
      {"an integer is no in-out of a type two levels over a subrange",
       {Subrange("@SR", 3, 2, 10), Direct("@DS", "@SR"), Direct("@DDS", "@DS"),
        DataType{"@MODE", true, {"@mA := 5", "@mB := 6"}}, Direct("@DM", "@MODE"), Direct("@DDM", "@DM")},
       {Block("@FB", {{"IO", 0x04, "@DDS"}}, "IO := IO + 1;")},
       {{"I", "INT=3"}, {"FBI", "@FB"}},
       "FBI(IO := I);", {}, "38430"},
      {"a number is no value of a type two levels over an enumeration, through MUX",
       {Subrange("@SR", 3, 2, 10), Direct("@DS", "@SR"), Direct("@DDS", "@DS"),
        DataType{"@MODE", true, {"@mA := 5", "@mB := 6"}}, Direct("@DM", "@MODE"), Direct("@DDM", "@DM")},
       {},
       {{"N", "@DDM|4"}},
       "N := MUX(K, 5, 6);", {}, "38471"},
      {"a selection over a direct type and a wider type is of the wider, as over its base",
       {Direct("@DI", "INT"), Direct("@DS", "SINT"), Direct("@DU", "USINT"), Direct("@TEMP", "REAL")},
       {},
       {{"DI", "@DI|3=30000"}, {"BI", "INT=30000"}, {"L", "DINT=40000"}, {"DS", "@DS|2=-100"}, {"W", "INT=-200"},
        {"DU", "@DU|6=200"}, {"U", "UINT=300"}, {"T", "@TEMP|10=1.5"}, {"LR", "LREAL=2.25"}, {"X", "LREAL"}},
       "R0 := MAX(DI, L); R1 := MAX(BI, L); R2 := MIN(DS, W); R3 := SEL(TRUE, DU, U); R4 := MUX(1, DI, L + 30000); "
       "R5 := LIMIT(DI, L + 10000, L); X := MAX(T, LR); R6 := REAL_TO_DINT(LREAL_TO_REAL(X) * 100.0); R7 := DI + L;",
       {40000, 40000, -200, 300, 70000, 40000, 225, 70000}},
      {"a library's blocks call and declare by bare names what the project also has",
       {Direct("@TEMP", "INT", "7"), DataType{"@MODE", true, {"@mX", "@mY", "@mZ"}}},
       {{"@SCALE", 4, {{"I1", 0x01, "INT"}}, "@SCALE := I1 * 1000;"}},
       {{"FBI", "@NS.@FB|4:.Q"}, {"GBI", "@NS.@FB|4:.Q"}},
       "FBI(); R0 := FBI.Q; GBI(X := 3.0); R1 := GBI.Q; R2 := @SCALE(I1 := 2); R3 := @NS.@SCALE(I1 := 2); "
       "R4 := @NS.@PICK(I1 := 0);",
       {205 + 20, 30 + 20, 2000, 20, 1},
       "",
       {{"@LIB", "@NS",
         {Direct("@TEMP", "REAL", "20.5"), DataType{"@MODE", true, {"@mA", "@mB"}}},
         {{"@SCALE", 4, {{"I1", 0x01, "INT"}}, "@SCALE := I1 * 10;"},
          {"@PICK", 4, {{"I1", 0x01, "INT"}, {"M", 0x01, "@MODE"}}, "CASE M OF @mA: @PICK := 1; @mB: @PICK := 2; ELSE @PICK := 3; END_CASE;"},
          Block("@FB", {{"X", 0x01, "@TEMP"}, {"Q", 0x02, "DINT"}}, "Q := REAL_TO_DINT(X * 10.0) + @SCALE(I1 := 2);")}}}},
      {"retained places of types over others start as the types say",
       {Direct("@A", "INT", "42"), Direct("@B", "@A"), Direct("@MS", "TIME", "T#1s500ms"), Direct("@DLY", "@MS"),
        DataType{"@MODE", true, {"@mA := 5", "@mB := 6"}}, Direct("@DM", "@MODE", "@mB"),
        DataType{"@S", false, {}, {{"M", 0x10, "@B"}}}},
       {},
       {{"X!", "@B|3"}, {"D!", "@DLY|12"}, {"M!", "@DM|4"}, {"SV!", "@S|3:.M"}, {"Y!", "@B|3=9"}},
       "R0 := X; R1 := TIME_TO_DINT(D); CASE M OF @mA: R2 := 1; @mB: R2 := 2; END_CASE; R3 := SV.M; R4 := Y;",
       {42, 1500, 2, 42, 9}},
      {"one level",
       {Direct("@MS", "TIME", "T#1s500ms"), Direct("@I2", "INT", "42"), Direct("@R2", "REAL", "2.5")},
       {},
       {{"D", "@MS|12"}, {"X", "@I2|3"}, {"Y", "@I2|3=9"}, {"Z", "@R2|10"}},
       "R0 := TIME_TO_DINT(D); R1 := X; R2 := Y; R3 := Z * 10.0;",
       {1500, 42, 9, 25}},
  };
  // The cases share one run, and a wrong value in one does not keep the others from being checked.
  // A refused case that builds does end the loop, so the cases after it are then not judged.
  RunCases(cases);
}

// A subrange keeps a sum, difference or product stored into it whole,
// within its bounds, by every road into it: one stepped past a bound holds
// that bound, never a value its base type wrapped first (0 - 1 of a UDINT
// as 4294967295, which held the high bound; 100 + 100 of a SINT as -56).
TEST_F(DirectTypeChains, ASubrangeSteppedPastABoundHoldsThatBound) {
  // The subranges stand over signed and unsigned bases of 8, 32 and 64 bits, as wrapping differs
  // between them. @DU checks that a direct type over a subrange keeps the same bounds, and @S that
  // a member does.
  const std::vector<DataType> types = {Subrange("@U", 8, 0, 100), Direct("@DU", "@U"), Subrange("@B8", 6, 0, 100),
                                       Subrange("@S8", 2, -100, 100), Subrange("@D4", 4, -100, 100),
                                       Subrange("@L", 5, -100, 100), Subrange("@UL", 9, 0, 100),
                                       DataType{"@S", false, {}, {{"M", 0x10, "@U"}}}};
  // The three other ways in: a block's input, a FUNCTION's input and an in-out. The block @IO also
  // steps its own IO down by 1, so with U at 0 the caller's variable has to stay at 0.
  const std::vector<Function> functions = {Block("@FB", {{"IN", 0x01, "@U"}, {"Q", 0x02, "DINT"}}, "Q := IN;"),
                                           {"@F", 4, {{"A", 0x01, "@U"}}, "@F := A;"},
                                           Block("@IO", {{"IO", 0x04, "@U"}, {"Q", 0x02, "DINT"}}, "IO := IO - 1; Q := IO;")};
  // U has no start value and so begins at its low bound, 0, which lets U - 1 step below it at
  // once. W, LM, LN and ULM lie at the edges of their types, so that a sum or product with them
  // leaves 64 bits or the base's own range.
  const std::vector<std::pair<std::string, std::string>> vars = {
      {"U", "@U|8"},  {"DU", "@DU|8"}, {"B8", "@B8|6"},      {"S8", "@S8|2"},   {"D4", "@D4|4"},
      {"SV", "@S|8:.M"}, {"FBI", "@FB|4:.Q"}, {"IOI", "@IO|4:.Q"}, {"Z", "UDINT=0"},
      {"W", "UDINT=4294967295"}, {"SI", "SINT=-128"}, {"L", "@L|5"}, {"UL", "@UL|9"},
      {"LM", "LINT=9223372036854775807"}, {"LN", "LINT=-9223372036854775808"}, {"ULM", "ULINT=18446744073709551615"}};
  // Worked values: U = 5 and U - 3 - 3 is -1, held at 0; 50 * 3 is 150, held at 100. The bound
  // applies to the whole expression, not to each step: for UL = 5, UL - 10 + 3 is -2 and gives 0,
  // where holding at 0 after the first step would give 3. A negation is not part of that: -SI with
  // SI = -128 wraps to -128 as a SINT first, so S8 ends at -100.
  const std::vector<Case> cases = {
      {"below the low bound", types, functions, vars,
       "U := U - 1; R0 := U; U := 5; U := U - 3 - 3; R1 := U; DU := DU - 1; R2 := DU; B8 := B8 - 1; R3 := B8; "
       "SV.M := SV.M - 1; R4 := SV.M; U := Z - 1; R5 := U; S8 := -100; S8 := S8 - 100; R6 := S8;",
       {0, 0, 0, 0, 0, 0, -100}},
      {"above the high bound", types, functions, vars,
       "U := 50; U := U * 3; R0 := U; S8 := 100; S8 := S8 + 100; R1 := S8; D4 := 100; D4 := D4 * 2147483647; "
       "R2 := D4; U := 99; U := U + 1 + 1; R3 := U;",
       {100, 100, 100, 100}},
      {"by an input, an in-out and a FUNCTION's input", types, functions, vars,
       "FBI(IN := U - 1); R0 := FBI.Q; R1 := @F(A := U - 1); IOI(IO := U); R2 := U; R3 := @F(A := U + 200);",
       {0, 0, 0, 100}},
      {"within the bounds, the value itself", types, functions, vars,
       "U := 7; U := U - 3; R0 := U; S8 := 50; S8 := S8 * 2 - 1; R1 := S8; U := 100; U := U - 100 * 1; R2 := U;",
       {4, 99, 0}},
      // LINT's product of two UDINTs would wrap; an operand that is no sum,
      // difference or product wraps in its own type first.
      {"past LINT's range, and an operand of its own type", types, functions, vars,
       "U := W * W; R0 := U; U := 0 - W * W; R1 := U; S8 := (-SI) * 1; R2 := S8;",
       {100, 0, -100}},
      // Over 64-bit bases the exact value may lie past LINT's own range.
      {"over LINT and ULINT", types, functions, vars,
       "L := 100; L := L + LM; R0 := LINT_TO_DINT(L); L := -100; L := L - LM - LM; R1 := LINT_TO_DINT(L); "
       "L := L * LN; R2 := LINT_TO_DINT(L); UL := 0; UL := UL - 1; R3 := ULINT_TO_DINT(UL); UL := ULM - 1; "
       "R4 := ULINT_TO_DINT(UL); UL := 100; UL := UL + ULM; R5 := ULINT_TO_DINT(UL); UL := 100; UL := UL * ULM; "
       "R6 := ULINT_TO_DINT(UL);",
       {100, -100, 100, 0, 100, 100, 100}},
      // Whole past 64 bits too, not held at each step.
      {"over LINT and ULINT, nested", types, functions, vars,
       "UL := 5; UL := UL - 10 + 3; R0 := ULINT_TO_DINT(UL); UL := 5; UL := UL + 90 - 10 * 2; R1 := ULINT_TO_DINT(UL); "
       "L := 50; L := L + LM - LM; R2 := LINT_TO_DINT(L); L := 50; L := L * LM - LM * LM; R3 := LINT_TO_DINT(L); "
       "UL := 7; UL := UL * ULM - ULM * 6 - ULM; R4 := ULINT_TO_DINT(UL); U := 50; UL := ULM - ULM + U - 60; "
       "R5 := ULINT_TO_DINT(UL);",
       {0, 75, 50, -100, 0, 0}},
  };
  // All cases get the same types, blocks and variables, yet none sees values left by another,
  // because each is a program of its own with fresh start values.
  RunCases(cases);
}

}  // namespace chains
}  // namespace
