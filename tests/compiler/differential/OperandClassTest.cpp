// Every operator, statement and generic input judges a value by its class,
// on the device: an enumeration (and a type over one) takes no arithmetic,
// no logic, no loop, no subscript and no count, only the comparisons, CASE
// and the selections; a direct type and a subrange are judged and computed
// as their base type. The uses are drawn from the operator table, the
// places a class is judged at and the generic types; the kinds from the
// elementary type table and the derivations of a data type, so that one
// added to either without its rows here fails.
#include "DeviceRun.h"
#include "DirectTypeSupport.h"

#include "compiler/iec/FunctionForms.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/iec/IECDataDef.h"
#include "vars/DataType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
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

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// "@" stands for the program's prefix.
std::string Prefixed(const std::string& prefix, const std::string& text) { return Replaced(text, "@", prefix + "_"); }

// A kind of operand: an elementary type, or a user type of the program.
struct Kind {
  std::string type;  // as a declaration names it
  int base = 0;      // the elementary type its values are of; 0 for an enumeration's
  int derivation = -1;  // a user type's, -1 for an elementary type
  std::string a, b;  // two values, A above B where they are ordered
  // The kind whose verdicts and values this one's are: its base's (an
  // enumeration's are checked apart), -1 for none.
  int reference = -1;
};

bool Enumerated(const Kind& k) { return k.base == 0; }

// The enumeration's items stand for the numbers the integers' rows use, so
// that what it takes computes what INT's does.
constexpr const char* kItems[] = {"@cRed := 0", "@cGreen := 3", "@cBlue := 7"};

std::vector<Kind> Kinds() {
  std::vector<Kind> kinds;
  auto values = [](int code) -> std::pair<std::string, std::string> {
    switch (ClassOfCode(code)) {
      case ValueClass::Bool: return {"TRUE", "FALSE"};
      case ValueClass::Real: return {"7.5", "2.0"};
      case ValueClass::Time: return {"T#7s", "T#3s"};
      case ValueClass::String: return code == 21 ? std::pair{"\"ab\"", "\"cd\""} : std::pair{"'ab'", "'cd'"};
      case ValueClass::Bits: return {"16#7", "16#3"};
      default: break;
    }
    if (code == 13) return {"D#2001-01-08", "D#2001-01-04"};
    if (code == 14) return {"TOD#07:00:00", "TOD#03:00:00"};
    if (code == 15) return {"DT#2001-01-08-07:00:00", "DT#2001-01-04-03:00:00"};
    return {"7", "3"};
  };
  for (const TIECElementaryType& row : TIECDataDef::ElementaryTypes) {
    const auto [a, b] = values(row.Code);
    kinds.push_back({row.Name, row.Code, -1, a, b});
  }
  const std::size_t elementary = kinds.size();
  for (std::size_t k = 0; k < elementary; ++k)
    kinds.push_back({"@D" + std::to_string(kinds[k].base), kinds[k].base, 0, kinds[k].a, kinds[k].b, static_cast<int>(k)});
  for (std::size_t k = 0; k < elementary; ++k)
    if (ClassOfCode(kinds[k].base) == ValueClass::Integer)
      kinds.push_back({"@S" + std::to_string(kinds[k].base), kinds[k].base, 1, "7", "3", static_cast<int>(k)});
  const int enumeration = static_cast<int>(kinds.size());
  kinds.push_back({"@COL", 0, 2, "@cBlue", "@cGreen"});
  kinds.push_back({"@DCOL", 0, 0, "@cBlue", "@cGreen", enumeration});
  return kinds;
}

// Arrays (3) and structures (4) are whole values no operator computes
// (38472 says so of a comparison of them); every other derivation is a kind
// above.
TEST(OperandClassKinds, EveryDerivationOfAnOperandIsAKind) {
  std::set<int> derivations;
  for (const Kind& k : Kinds()) derivations.insert(k.derivation);
  for (int d = 0; d < TDataTypeDefinition::kDerivations; ++d)
    if (d != 3 && d != 4) {
      EXPECT_TRUE(derivations.count(d)) << "derivation " << d;
    }
}

// One line of a program: $A and $B the kind's two variables, $M and $L
// their literals; its result $R of the kind's value type, $Q a BOOL, $K an INT,
// $Y a BYTE.
struct Use {
  std::string line;
  bool enumerationTakes = false;
  // The operator's use a function form is paired with, -1 for none.
  int operatorUse = -1;
};

// A generic type's uses: a standard function of an input of it (none where
// no standard function has one).
std::vector<Use> GenericUses(const std::string& generic) {
  static const std::map<std::string, std::vector<Use>> kByType = {
      {"ANY_DATE", {}},
      {"ANY_STRING", {{"$K := LEN($A);"}}},
      {"ANY_BIT", {{"$R := SHL($A, 1);"}, {"$R := ROL($A, 1);"}, {"$R := AND($A, $B);"}}},
      {"ANY_REAL", {{"$R := SQRT($A);"}}},
      {"ANY_INT", {{"$R := MOD($A, $B);"}}},
      {"ANY_TIME", {}},
      {"ANY_DERIVED", {}},
      {"ANY_NUM", {{"$R := ABS($A);"}, {"$R := MUL($A, $B);"}}},
      {"ANY_MAGNITUDE", {{"$R := ADD($A, $B);"}}},
      {"ANY_ELEMENTARY", {{"$R := MAX($A, $B);"}, {"$R := LIMIT($B, $A, $A);"}, {"$Q := GT($A, $B);", true}}},
      {"ANY", {{"$R := SEL(TRUE, $A, $B);", true}, {"$R := MUX(1, $A, $B);", true}, {"$R := MOVE($B);", true}}},
  };
  const auto it = kByType.find(generic);
  EXPECT_NE(it, kByType.end()) << generic << " has no row";
  return it == kByType.end() ? std::vector<Use>{} : it->second;
}

std::vector<Use> Uses() {
  std::vector<Use> uses;
  for (int k = 1; k < kOperatorKinds; ++k) {
    const auto op = static_cast<StOperator>(k);
    const std::string text(OperatorText(op));
    EXPECT_FALSE(text.empty()) << "operator " << k << " has no text";
    // A comparison of an enumeration's items orders them as declared.
    if (op != StOperator::Not)
      uses.push_back({(IsComparison(op) ? "$Q := $A " : "$R := $A ") + text + " $B;", IsComparison(op)});
    if (op == StOperator::Not || op == StOperator::Minus || op == StOperator::Plus) uses.push_back({"$R := " + text + " $A;"});
  }
  // Each generic function that is an operator, beside its operator's use:
  // the two take and compute alike for every kind.
  const std::size_t operators = uses.size();
  for (const FunctionForm& form : FunctionForms()) {
    if (form.name.find('_') != std::string_view::npos || form.shape == FormShape::Same) continue;
    const StOperator op = OperatorKind(form.operatorText);
    const bool unary = form.shape == FormShape::Unary;
    const std::string opLine = unary ? "$R := " + std::string(OperatorText(op)) + " $A;"
                                     : (IsComparison(op) ? "$Q := $A " : "$R := $A ") + std::string(OperatorText(op)) + " $B;";
    int paired = -1;
    for (std::size_t n = 0; n < operators; ++n)
      if (uses[n].line == opLine) paired = static_cast<int>(n);
    EXPECT_GE(paired, 0) << form.name << " has no operator's use";
    const std::string call = std::string(form.name) + (unary ? "($A)" : "($A, $B)");
    uses.push_back({(IsComparison(op) ? "$Q := " : "$R := ") + call + ";", IsComparison(op), paired});
  }
  for (int p = 0; p < kClassPlaces; ++p) {
    switch (static_cast<ClassPlace>(p)) {
      case ClassPlace::Operand: break;  // the operators above
      case ClassPlace::ForControl:
        uses.push_back({"FOR $A := $B TO $B DO $K := $K + 1; END_FOR; $A := $M;"});
        break;
      case ClassPlace::CaseSelector:
        uses.push_back({"CASE $B OF $L: $K := 1; ELSE $K := 2; END_CASE;", true});
        break;
      case ClassPlace::Subscript: uses.push_back({"$K := AR[$A];"}); break;
      case ClassPlace::Condition:
        uses.push_back({"IF $A THEN $K := 1; END_IF;"});
        uses.push_back({"WHILE $B DO $K := $K + 1; EXIT; END_WHILE;"});
        break;
      case ClassPlace::WholeInput:
        uses.push_back({"$Y := SHL(BT, $B);"});
        uses.push_back({"$K := MUX($B, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9);"});
        break;
      case ClassPlace::GenericInput:
        for (const TIECGenericType& row : TIECDataDef::GenericTypes)
          for (const Use& use : GenericUses(row.Name)) uses.push_back(use);
        break;
    }
  }
  return uses;
}

class OperandClasses : public hostrun::DeviceRunTest {
 protected:
  // The program of `kind` holding `lines` (indexes in `uses`), each line's
  // result in a variable of its own; A and B are set by the first line.
  static Program Make(const std::string& name, const Kind& kind, const std::vector<Use>& uses,
                      const std::vector<std::size_t>& lines) {
    Program p{name};
    std::vector<std::string> items;
    for (const char* item : kItems) items.push_back(Prefixed(name, item));
    p.types.push_back({name + "_COL", true, items});
    p.types.push_back(Direct(name + "_DCOL", name + "_COL"));
    for (const TIECElementaryType& row : TIECDataDef::ElementaryTypes) {
      p.types.push_back(Direct(name + "_D" + std::to_string(row.Code), row.Name));
      if (ClassOfCode(row.Code) == ValueClass::Integer) p.types.push_back(Subrange(name + "_S" + std::to_string(row.Code), row.Code, 2, 10));
    }
    const std::string type = Prefixed(name, kind.type);
    auto variable = [&](const std::string& var, const std::string& of, int code) {
      if (code == 0) return OfType(var, of, 4);
      Variable v{var, code, false, 0, 0, {0}};
      if (ClassOfCode(code) == ValueClass::String) v.initial.clear();
      if (code == 16) v.textLength = 80;
      return v;
    };
    const bool elementary = kind.derivation < 0;
    p.vars.push_back(elementary ? variable("A", type, kind.base) : OfType("A", type, kind.base ? kind.base : 4));
    p.vars.push_back(elementary ? variable("B", type, kind.base) : OfType("B", type, kind.base ? kind.base : 4));
    if (!elementary && ClassOfCode(kind.base) == ValueClass::String) p.vars[0].leaves = p.vars[1].leaves = {};
    Variable ar{"AR", 3, true, 0, 20, {}};
    for (int i = 0; i <= 20; ++i) ar.initial.push_back(static_cast<std::uint64_t>(i * 10));
    p.vars.push_back(ar);
    p.vars.push_back({"BT", 17, false, 0, 0, {1}});
    const std::string valueType = kind.base ? TIECDataDef::TypeName(kind.base).c_str() : name + "_COL";
    p.body = "A := " + Prefixed(name, kind.a) + "; B := " + Prefixed(name, kind.b) + ";\n";
    for (std::size_t n : lines) {
      std::string line = uses[n].line;
      for (const auto& [mark, prefix, code] :
           {std::tuple{"$R", "R", kind.base}, std::tuple{"$Q", "Q", 1}, std::tuple{"$K", "K", 3}, std::tuple{"$Y", "Y", 17}}) {
        if (line.find(mark) == std::string::npos) continue;
        const std::string var = prefix + std::to_string(n);
        p.vars.push_back(variable(var, valueType, code));
        line = Replaced(line, mark, var);
      }
      line = Replaced(Replaced(line, "$L", Prefixed(name, kind.b)), "$M", Prefixed(name, kind.a));
      line = Replaced(Replaced(line, "$A", "A"), "$B", "B");
      p.body += line + "\n";
    }
    return p;
  }
};

// A line's verdict: its first error's id, "" where it builds.
std::map<int, std::string> ErrorsByLine(const hostrun::Outcome& outcome, std::map<int, std::string>& texts) {
  std::map<int, std::string> out;
  for (const std::string& m : outcome.messages) {
    const std::size_t at = m.find('@'), colon = m.find(':', at);
    const int line = at == std::string::npos || colon == std::string::npos ? 0 : std::atoi(m.c_str() + at + 1);
    if (!out.count(line)) out[line] = m.substr(0, at);
    texts[line] += m + "\n";
  }
  return out;
}

TEST_F(OperandClasses, EveryUseTakesWhatItsClassTakesAndComputesAsTheBase) {
  const std::vector<Kind> kinds = Kinds();
  const std::vector<Use> uses = Uses();
  // A body lists a bounded number of errors: a program a few lines of one kind.
  constexpr std::size_t kChunk = 20;
  std::vector<Program> programs;
  std::vector<std::pair<std::size_t, std::size_t>> chunkOf;  // kind, first line
  for (std::size_t k = 0; k < kinds.size(); ++k)
    for (std::size_t from = 0; from < uses.size(); from += kChunk) {
      std::vector<std::size_t> lines;
      for (std::size_t n = from; n < std::min(uses.size(), from + kChunk); ++n) lines.push_back(n);
      programs.push_back(Make("OC" + std::to_string(programs.size()), kinds[k], uses, lines));
      chunkOf.push_back({k, from});
    }
  const auto outcomes = Run(programs, OneCycle());
  ASSERT_EQ(outcomes.size(), programs.size());
  // verdicts[kind][use], and what was said.
  std::vector<std::vector<std::string>> verdicts(kinds.size(), std::vector<std::string>(uses.size()));
  std::vector<std::vector<std::string>> said(kinds.size(), std::vector<std::string>(uses.size()));
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::map<int, std::string> texts;
    const auto errors = ErrorsByLine(outcomes[i], texts);
    EXPECT_EQ(texts[0], "") << programs[i].name << " " << kinds[chunkOf[i].first].type;
    EXPECT_EQ(texts[1], "") << programs[i].name << " " << kinds[chunkOf[i].first].type << " sets its operands";
    const auto [k, from] = chunkOf[i];
    for (std::size_t n = from; n < std::min(uses.size(), from + kChunk); ++n) {
      const int line = static_cast<int>(n - from) + 2;
      if (const auto it = errors.find(line); it != errors.end()) verdicts[k][n] = it->second;
      said[k][n] = texts[line];
    }
  }
  int refused = 0, judged = 0;
  for (std::size_t k = 0; k < kinds.size(); ++k)
    for (std::size_t n = 0; n < uses.size(); ++n) {
      const Kind& kind = kinds[k];
      const std::string& got = verdicts[k][n];
      const std::string row = kind.type + ": " + uses[n].line + "\n" + said[k][n];
      ++judged;
      refused += !got.empty();
      if (Enumerated(kind)) {
        EXPECT_EQ(got.empty(), uses[n].enumerationTakes) << row;
        // A refusal names the type as declared.
        if (!got.empty()) {
          EXPECT_NE(said[k][n].find("_" + kind.type.substr(1) + "'"), std::string::npos) << row;
        }
      }
      if (kind.reference >= 0) {
        EXPECT_EQ(got, verdicts[static_cast<std::size_t>(kind.reference)][n]) << row;
      }
      if (uses[n].operatorUse >= 0) {
        EXPECT_EQ(got.empty(), verdicts[k][static_cast<std::size_t>(uses[n].operatorUse)].empty())
            << row << "as its operator: " << said[k][static_cast<std::size_t>(uses[n].operatorUse)];
      }
    }
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, judged);

  // The lines each kind took, run: a direct type's, a subrange's and an
  // enumeration's values are their reference's (INT's for the enumeration,
  // whose items are INT's numbers).
  const int integer = 2;  // INT's row
  std::vector<Program> runs;
  std::vector<std::vector<std::size_t>> taken(kinds.size());
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    for (std::size_t n = 0; n < uses.size(); ++n)
      if (verdicts[k][n].empty()) taken[k].push_back(n);
    runs.push_back(Make("OV" + std::to_string(k), kinds[k], uses, taken[k]));
  }
  const auto values = Run(runs, OneCycle());
  ASSERT_EQ(values.size(), runs.size());
  // Each line's result, by the line.
  auto results = [&](std::size_t k) {
    std::map<std::size_t, std::uint64_t> out;
    const Program& p = runs[k];
    if (!values[k].ran || values[k].cycles.empty()) return out;
    std::size_t leaf = 0;
    for (const Variable& v : p.vars) {
      const std::size_t count = v.Leaves().size();
      if (count == 1 && v.name.size() > 1 && std::string("RQKY").find(v.name[0]) != std::string::npos)
        out[static_cast<std::size_t>(std::stoul(v.name.substr(1)))] = values[k].cycles[0][leaf];
      leaf += count;
    }
    return out;
  };
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    ASSERT_TRUE(values[k].messages.empty()) << kinds[k].type << "\n" << values[k].messages[0];
    ASSERT_TRUE(values[k].ran) << kinds[k].type << "\n" << values[k].failure.substr(0, 2000);
    const int reference = Enumerated(kinds[k]) ? integer : kinds[k].reference;
    const auto own = results(k);
    for (const auto& [n, value] : own)
      if (const int op = uses[n].operatorUse; op >= 0 && own.count(static_cast<std::size_t>(op))) {
        EXPECT_EQ(value, own.at(static_cast<std::size_t>(op))) << kinds[k].type << ": " << uses[n].line;
      }
    if (reference < 0) continue;
    const auto base = results(static_cast<std::size_t>(reference));
    for (const auto& [n, value] : own) {
      const auto it = base.find(n);
      if (it == base.end()) continue;
      // The base's bits as wide as the kind's own (an enumeration is a DINT).
      const int width = hostrun::BitWidth(kinds[static_cast<std::size_t>(reference)].base);
      const std::uint64_t mask = width >= 64 ? ~0ULL : (1ULL << width) - 1;
      EXPECT_EQ(value & mask, it->second & mask) << kinds[k].type << ": " << uses[n].line;
    }
  }
}

// The classes IEC refuses that a type's number would otherwise compute:
// a bit string's count and index, a real's remainder, count and selector,
// durations and dates of different types compared, and an enumeration's
// value in an operation wherever the operation stands (a condition, a
// selector, an index, a member, an input).
TEST_F(OperandClasses, EachClassIecRefusesIsRefusedWhereverItStands) {
  struct Row {
    const char* body;
    const char* id;  // the first error's message id, "" for none
  };
  const Row rows[] = {
      {"FOR bt := 1 TO 3 DO k := k + 1; END_FOR;", "38495"},
      {"FOR w := 1 TO 3 DO k := k + 1; END_FOR;", "38495"},
      {"k := a8[bt];", "38492"},
      {"a8[w] := 1;", "38492"},
      {"r := r MOD 2.0;", "38494"},
      {"lr := lr MOD lr;", "38494"},
      // A function that is an operator is refused as its operator.
      {"r := MOD(r, r);", "38494"},
      {"k := MOD(7.5, 2);", "38494"},
      {"bt := SHL(bt, r);", "38430"},
      {"bt := ROR(bt, 1.5);", "38430"},
      {"k := MUX(r, 1, 2);", "38430"},
      {"k := MUX(K := 0.5, IN0 := 1, IN1 := 2);", "38430"},
      {"k := LEN(LEFT('abc', r));", "38430"},
      {"b := t = da;", "38473"},
      {"b := td < dtm;", "38473"},
      {"b := T#1s > D#2001-01-01;", "38473"},
      {"IF td >= da THEN k := 1; END_IF;", "38473"},
      {"k := c + 0;", "38494"},
      {"IF c + 1 > 2 THEN k := 1; END_IF;", "38494"},
      {"CASE c + 1 OF 1: k := 1; END_CASE;", "38494"},
      {"k := a8[sv.m * 2];", "38494"},
      {"sv.m := sv.m + 1;", "38494"},
      {"fbi(A := c + 1);", "38494"},
      {"c := @cGreen + @cBlue;", "38494"},
      {"c := SHL(c, 1);", "38412"},
      {"dc := ROL(dc, 1);", "38412"},
      {"c := ADD(c, c);", "38494"},
      {"c := MUL(c, c);", "38494"},
      {"dc := ADD(dc, dc);", "38494"},
      {"k := ADD(IN2 := c, IN1 := c);", "38494"},
      // An item beside a number stays a call, refused as the call.
      {"k := ADD(c, 1);", "38412"},
      {"k := a8[sv.m];", "38492"},
      {"k := SEL(b, c, dc) + 1;", "38494"},
      // What each class takes it computes.
      {"b := t = t AND da <= da AND td >= TOD#01:00:00 AND dtm <> DT#2001-01-01-00:00:00; c := SEL(b, c, dc); "
       "CASE dc OF @cRed: k := 1; END_CASE; b := c < @cBlue AND EQ(c, dc); bt := SHL(bt, w); bt := ROL(bt, k); "
       "k := MUX(bt, 1, 2); r := 7 MOD 2; FOR k := 1 TO 2 DO a8[k] := k; END_FOR;",
       ""},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string n = "NC" + std::to_string(programs.size());
    Program p{n};
    p.types.push_back({n + "_COL", true, {n + "_cRed", n + "_cGreen", n + "_cBlue"}});
    p.types.push_back(Direct(n + "_DCOL", n + "_COL"));
    p.types.push_back({n + "_S", false, {}, {{"M", 0x10, n + "_COL"}}});
    Function block{n + "_FB", 0, {{"A", 0x01, "INT"}}, ""};
    block.block = true;
    p.functions.push_back(block);
    p.vars = {{"K", 3, false, 0, 0, {0}},  {"B", 1, false, 0, 0, {0}},  {"BT", 17, false, 0, 0, {1}},
              {"W", 18, false, 0, 0, {1}}, {"R", 10, false, 0, 0, {0}}, {"LR", 11, false, 0, 0, {0}},
              {"T", 12, false, 0, 0, {0}}, {"DA", 13, false, 0, 0, {0}}, {"TD", 14, false, 0, 0, {0}},
              {"DTM", 15, false, 0, 0, {0}}, {"A8", 3, true, 0, 7, std::vector<std::uint64_t>(8, 0)},
              OfType("C", n + "_COL", 4),  OfType("DC", n + "_DCOL", 4)};
    Variable sv = OfType("SV", n + "_S", 0);
    sv.leaves = {{".M", 4, 0, false}};
    p.vars.push_back(sv);
    Variable fbi = OfType("FBI", n + "_FB", 0);
    fbi.leaves = {{".A", 3, 0, false}};
    p.vars.push_back(fbi);
    p.body = Prefixed(n, row.body);
    programs.push_back(p);
  }
  const auto outcomes = Run(programs, OneCycle());
  directtype::ExpectVerdicts(rows, programs, outcomes, false);
}

}  // namespace
