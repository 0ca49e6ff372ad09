// A direct type (TYPE Sp : INT) is its base type under another name: every
// road a value takes into a place of it (a store, a member, an element, a
// FUNCTION's and a block's input, the result of MOVE, SEL, MUX, MIN, MAX and
// LIMIT) judges the value as the same road into its base type does, and a
// value of it is judged as a value of its base. The table is drawn from the
// elementary type table and every kind a user type has that a direct type
// may stand over, so a type added there is judged here too.
#include "DeviceRun.h"
#include "DirectTypeSupport.h"
#include "StRandomProgram.h"

#include "compiler/iec/IECDataDef.h"
#include "vars/DataType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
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
using hostrun::Declared;
using hostrun::Function;
using hostrun::Program;
using hostrun::Variable;

// A kind of value: an elementary type, or a user type of the program
// ("@" stands for the program's prefix).
struct ValueKind {
  std::string type;  // the name a declaration gives
  int code = 0;      // elementary code, 0 for a user type
  bool direct = true;  // whether a direct type may stand over it
  int derivation = -1;  // a user type's
};

std::vector<ValueKind> ValueKinds() {
  std::vector<ValueKind> kinds;
  for (const TIECElementaryType& row : TIECDataDef::ElementaryTypes) kinds.push_back({row.Name, row.Code});
  kinds.push_back({"@SR", 0, true, 1});    // INT (2..10)
  kinds.push_back({"@COL", 0, true, 2});   // (cRed, cGreen, cBlue)
  kinds.push_back({"@OTH", 0, true, 2});   // (oOne, oTwo): another enumeration
  kinds.push_back({"@PT", 0, false, 4});   // STRUCT X : INT
  kinds.push_back({"@ARR", 0, false, 3});  // ARRAY[1..2] OF INT
  return kinds;
}

// Every derivation a data type has is a kind of the table (the direct types
// over the others are its derivation 0), so that one added later fails here
// until the table judges it.
TEST(DirectTypeKinds, EveryDerivationOfADataTypeIsAKindOfTheTable) {
  std::vector<int> kinds{0};
  for (const ValueKind& k : ValueKinds()) kinds.push_back(k.derivation);
  for (int d = 0; d < TDataTypeDefinition::kDerivations; ++d)
    EXPECT_NE(std::count(kinds.begin(), kinds.end(), d), 0) << "derivation " << d;
}

// The literals of every class, as a user writes them.
const char* const kLiterals[] = {"500", "40000", "-1", "1.5", "TRUE", "T#2s", "'abc'", "@COL#@cRed", "@cGreen"};

// The roads a value takes into a place of the destination's type; `$V` the value.
const char* const kRoads[] = {
    "DST := $V;",           "SV.M := $V;",           "AV[1] := $V;",          "RES := @F(A := $V);",
    "FBI(A := $V);",        "DST := MOVE($V);",      "DST := SEL(BB, $V, $V);", "DST := MUX(II, $V, $V);",
    "DST := MIN($V, $V);",   "DST := MAX($V, $V);",    "DST := LIMIT($V, $V, $V);",
};

std::string Prefixed(const std::string& prefix, std::string text) {
  for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos;) text.replace(at, 1, prefix + "_");
  return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// A source of a line: a variable of a kind (of its base or its direct type)
// or a literal.
struct LineSource {
  int kind = -1;        // index in ValueKinds(), -1 for a literal
  bool direct = false;  // a variable of the direct type over the kind
  int literal = -1;
  std::string Text(const std::vector<ValueKind>& kinds) const {
    if (kind < 0) return kLiterals[literal];
    return (direct ? "DV" : "BV") + std::to_string(kind);
  }
};

struct TableLine {
  int road;
  LineSource source;
};

class DirectTypeVerdicts : public hostrun::DeviceRunTest {
 protected:
  // The types every program has, the direct types over each kind among them.
  static void AddTypes(Program& p, const std::vector<ValueKind>& kinds) {
    const std::string n = p.name;
    p.types.push_back(Subrange(n + "_SR", 3, 2, 10));
    p.types.push_back({n + "_COL", true, {n + "_cRed", n + "_cGreen", n + "_cBlue"}});
    p.types.push_back({n + "_OTH", true, {n + "_oOne", n + "_oTwo"}});
    p.types.push_back({n + "_PT", false, {}, {{"X", 0x10, "INT"}}});
    DataType arr{n + "_ARR"};
    arr.arrayType = "INT";
    arr.arrayDimension = "[1..2]";
    p.types.push_back(arr);
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      if (!kinds[k].direct) continue;
      p.types.push_back(Direct(n + "_D" + std::to_string(k), Prefixed(n, kinds[k].type)));
    }
  }
  static Variable VariableOf(const std::string& name, const std::string& type) {
    const int code = TIECDataDef::TypeCode(type.c_str());
    Variable v{name, code};
    if (code == 0) v.userType = type;
    else if (code != 16 && code != 21) v.initial = {0};
    else if (code == 16) v.textLength = 80;
    return v;
  }
  // The program whose destination is of kind `k`, or of the direct type over it.
  static Program Make(const std::string& name, const std::vector<ValueKind>& kinds, std::size_t k, bool direct,
                      const std::vector<TableLine>& lines) {
    Program p{name};
    AddTypes(p, kinds);
    const std::string dst = direct ? name + "_D" + std::to_string(k) : Prefixed(name, kinds[k].type);
    p.types.push_back({name + "_S", false, {}, {{"M", 0x10, dst}}});
    p.functions.push_back({name + "_F", 3, {{"A", 0x01, dst}}, name + "_F := 1;"});
    Function block{name + "_FB", 0, {{"A", 0x01, dst}}, ""};
    block.block = true;
    p.functions.push_back(block);
    p.vars.push_back(VariableOf("DST", dst));
    p.vars.push_back(VariableOf("SV", name + "_S"));
    DataType elements{name + "_AT"};
    elements.arrayType = dst;
    elements.arrayDimension = "[1..2]";
    p.types.push_back(elements);
    p.vars.push_back(VariableOf("AV", name + "_AT"));
    p.vars.push_back(VariableOf("FBI", name + "_FB"));
    p.vars.push_back(VariableOf("RES", "INT"));
    p.vars.push_back(VariableOf("BB", "BOOL"));
    p.vars.push_back(VariableOf("II", "INT"));
    for (std::size_t j = 0; j < kinds.size(); ++j) {
      p.vars.push_back(VariableOf("BV" + std::to_string(j), Prefixed(name, kinds[j].type)));
      if (kinds[j].direct) p.vars.push_back(VariableOf("DV" + std::to_string(j), name + "_D" + std::to_string(j)));
    }
    for (const TableLine& line : lines)
      p.body += Prefixed(name, Replaced(kRoads[line.road], "$V", Prefixed(name, line.source.Text(kinds)))) + "\n";
    return p;
  }
};

// The message ids of each line of a program's body, errors and warnings.
std::map<int, std::string> VerdictsByLine(const hostrun::Outcome& outcome, std::map<int, std::string>* texts) {
  std::map<int, std::string> out;
  auto add = [&](const std::vector<std::string>& list, const char* mark) {
    for (const std::string& m : list) {
      const std::size_t at = m.find('@'), colon = m.find(':', at);
      // A message of no line (the build's own) is the program's, line 0.
      const int line = at == std::string::npos || colon == std::string::npos ? 0 : std::atoi(m.c_str() + at + 1);
      out[line] += std::string(mark) + m.substr(0, std::min(at, m.find(' '))) + " ";
      if (texts) (*texts)[line] += m + "\n";
    }
  };
  add(outcome.messages, "E");
  add(outcome.warnings, "W");
  return out;
}

// The destinations in thirds, every third kind in each, each third with its
// own base programs: as one test it was the longest of its program's under
// the sanitizers.
constexpr std::size_t kDestinationThirds = 3;
class DestinationThirds : public DirectTypeVerdicts, public ::testing::WithParamInterface<int> {};

TEST_P(DestinationThirds, EveryRoadJudgesADirectTypeAsItsBase) {
  const std::vector<ValueKind> kinds = ValueKinds();
  std::vector<TableLine> lines;
  for (int road = 0; road < static_cast<int>(std::size(kRoads)); ++road) {
    for (int j = 0; j < static_cast<int>(kinds.size()); ++j) {
      lines.push_back({road, {j, false}});
      if (kinds[j].direct) lines.push_back({road, {j, true}});
    }
    for (int l = 0; l < static_cast<int>(std::size(kLiterals)); ++l) lines.push_back({road, {-1, false, l}});
  }
  // A body lists a bounded number of errors: each program holds a few lines
  // of one road, every line of the table in one program of each destination.
  constexpr std::size_t kChunk = 24;
  std::vector<Program> programs;
  std::vector<std::size_t> destination, firstLine;
  for (std::size_t k = 0; k < kinds.size(); ++k)
    for (const bool direct : {false, true}) {
      if (k % kDestinationThirds != static_cast<std::size_t>(GetParam())) continue;
      if (direct && !kinds[k].direct) continue;
      for (std::size_t from = 0; from < lines.size(); from += kChunk) {
        const std::vector<TableLine> part(lines.begin() + static_cast<std::ptrdiff_t>(from),
                                          lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), from + kChunk)));
        programs.push_back(Make(std::string(direct ? "JD" : "JB") + std::to_string(k) + "X" + std::to_string(from / kChunk),
                                kinds, k, direct, part));
        destination.push_back(k);
        firstLine.push_back(from);
      }
    }
  const auto outcomes = Run(programs, OneCycle());
  ASSERT_EQ(outcomes.size(), programs.size());
  // The verdicts of each line of the table, by its number in the table.
  auto tableVerdicts = [&](std::size_t i, std::map<int, std::string>* texts) {
    std::map<int, std::string> own, shifted;
    own = VerdictsByLine(outcomes[i], texts);
    for (auto& [line, verdict] : own) shifted[line == 0 ? 0 : line + static_cast<int>(firstLine[i])] = verdict;
    if (texts) {
      std::map<int, std::string> moved;
      for (auto& [line, text] : *texts) moved[line == 0 ? 0 : line + static_cast<int>(firstLine[i])] = text;
      *texts = moved;
    }
    return shifted;
  };
  std::map<std::size_t, std::map<int, std::string>> base;
  for (std::size_t i = 0; i < programs.size(); ++i)
    if (programs[i].name[1] == 'B')
      for (auto& [line, verdict] : tableVerdicts(i, nullptr)) base[destination[i]][line] = verdict;
  // A line's index in `lines` of the same road and the source's base.
  std::map<std::pair<int, std::string>, int> lineOf;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].source.direct) lineOf[{lines[i].road, lines[i].source.Text(kinds)}] = static_cast<int>(i) + 1;
  int judged = 0, refused = 0;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const std::size_t k = destination[i];
    const bool direct = programs[i].name[1] == 'D';
    std::map<int, std::string> texts;
    const auto verdicts = tableVerdicts(i, &texts);
    EXPECT_EQ(texts[0], "") << programs[i].name;

    const std::string dstName = programs[i].name + "_D" + std::to_string(k);
    for (std::size_t l = firstLine[i]; l < std::min(lines.size(), firstLine[i] + kChunk); ++l) {
      if (!direct && !lines[l].source.direct) continue;
      LineSource plain = lines[l].source;
      plain.direct = false;
      const int reference = lineOf[{lines[l].road, plain.Text(kinds)}];
      const auto own = verdicts.find(static_cast<int>(l) + 1);
      const auto expected = base[k].find(reference);
      const std::string got = own == verdicts.end() ? "" : own->second;
      const std::string want = expected == base[k].end() ? "" : expected->second;
      ++judged;
      refused += want.find('E') != std::string::npos;
      EXPECT_EQ(got, want) << (direct ? "into " + kinds[k].type + "'s direct type: " : "into " + kinds[k].type + ": ")
                           << programs[i].body.substr(0, 0)
                           << Prefixed(programs[i].name,
                                       Replaced(kRoads[lines[l].road], "$V", Prefixed(programs[i].name, lines[l].source.Text(kinds))))
                           << "\n" << texts[static_cast<int>(l) + 1];
      // A refusal of a store into the direct type names that type, not its base.
      if (direct && lines[l].road == 0 && got.find("E38433") != std::string::npos) {
        EXPECT_NE(texts[static_cast<int>(l) + 1].find("'" + dstName + "'"), std::string::npos) << texts[static_cast<int>(l) + 1];
      }
    }
  }
  // The table judged cells of both verdicts.
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, judged);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DestinationThirds, ::testing::Range(0, static_cast<int>(kDestinationThirds)));

}  // namespace

namespace {

// A generic selection's result is one of its inputs: a number reaches no
// enumeration through it, nor a value outside a subrange through MOVE, SEL or
// MUX, on any road; MIN and LIMIT may bound a value by one past the bounds.
TEST_F(DirectTypeVerdicts, SelectionsJudgeTheirInputsAsThePlaceDoes) {
  struct Row {
    const char* body;
    const char* id;  // the first error's message id, "" for none
  };
  const Row rows[] = {
      {"c := MOVE(7);", "38471"},
      {"c := SEL(b, 5, 6);", "38471"},
      {"c := MUX(i, 7, 9);", "38471"},
      {"dc := MOVE(7);", "38471"},
      {"sv.m := SEL(b, 5, 6);", "38471"},
      {"fbi(A := MUX(i, 7, 9));", "38471"},
      {"i := @F(A := MOVE(7));", "38471"},
      // Inputs that meet no common type are refused by the call alone.
      {"c := SEL(b, c, i);", "42010"},
      {"c := SEL(b, @cRed, 5);", "42010"},
      {"sr := MOVE(50);", "43562"},
      {"sr := SEL(b, 50, 60);", "43562"},
      {"sr := MUX(i, 3, 11);", "43562"},
      {"c := MAX(5, 7);", "38471"},
      {"dc := LIMIT(0, 1, 2);", "38471"},
      // The selections by magnitude take no enumeration's items.
      {"c := MAX(@cRed, c);", "38412"},
      {"dc := LIMIT(@cRed, dc, @cBlue);", "38412"},

      {"c := SEL(b, @cRed, @cBlue); c := MUX(i, c, @cGreen); dc := MOVE(c); c := MOVE(dc); sr := SEL(b, 3, 4); "
       "sr := MOVE(i); i := MAX(i, 3); sr := MIN(i, 50); sr := LIMIT(0, i, 100);",
       ""},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string n = "SJ" + std::to_string(programs.size());
    Program p{n};
    p.types.push_back(Subrange(n + "_SR", 3, 2, 10));
    p.types.push_back({n + "_COL", true, {n + "_cRed", n + "_cGreen", n + "_cBlue"}});
    p.types.push_back(Direct(n + "_DCOL", n + "_COL"));
    p.types.push_back({n + "_S", false, {}, {{"M", 0x10, n + "_COL"}}});
    p.functions.push_back({n + "_F", 3, {{"A", 0x01, n + "_COL"}}, n + "_F := 1;"});
    Function block{n + "_FB", 0, {{"A", 0x01, n + "_COL"}}, ""};
    block.block = true;
    p.functions.push_back(block);
    p.vars = {{"I", 3, false, 0, 0, {1}}, {"B", 1, false, 0, 0, {1}}, OfType("C", n + "_COL", 4), OfType("DC", n + "_DCOL", 4),
              OfType("SR", n + "_SR", 3)};
    Variable sv = OfType("SV", n + "_S", 0);
    sv.leaves = {{".M", 4, 0, false}};
    p.vars.push_back(sv);
    Variable fbi = OfType("FBI", n + "_FB", 0);
    fbi.leaves = {{".A", 4, 0, false}};
    p.vars.push_back(fbi);
    p.body = Prefixed(n, row.body);
    programs.push_back(p);
  }
  const auto outcomes = Run(programs, OneCycle());
  // A fault is said once, by one message (one for each literal it refuses).
  directtype::ExpectVerdicts(rows, programs, outcomes, true);
}

}  // namespace

namespace {

// A declaration's start value of a direct type, and the type's own, is
// judged as one of its base type: refused alike, for the same reason, or
// the same value.
TEST_F(DirectTypeVerdicts, StartValuesAreJudgedAsTheBasesAre) {
  struct Row {
    const char* base;  // "@COL": an enumeration of the program
    std::string start;
    const char* reason = "";  // what the refusal says of the value
  };
  const Row rows[] = {{"INT", "40000"}, {"INT", "-7"},    {"TIME", "500"},   {"TIME", "T#2s"}, {"@COL", "7"},
                      {"@COL", "@cGreen"}, {"INT", "1.5"}, {"REAL", "T#1s"}, {"REAL", "2"},    {"BOOL", "2"},
                      {"BOOL", "TRUE"},  {"USINT", "-1"},  {"LREAL", "1.5"}, {"TIME", "T#106751992d", "whose values run T#-"},
                      {"SINT", "200", "whose values run -128..127"},
                      {"WSTRING", "\"" + std::string(298, 'w') + "\"", "has 298 characters: type  holds up to 255."},
                      {"STRING", "'" + std::string(300, 's') + "'", "has 300 characters: type  holds up to 246."}};
  // Each row three times: a variable of the base with the start value, one
  // of the direct type with it, and one of a direct type whose own it is.
  std::vector<Program> programs;
  for (const Row& row : rows)
    for (int form = 0; form < 3; ++form) {
      const std::string n = "SV" + std::to_string(programs.size());
      Program p{n};
      p.types.push_back({n + "_COL", true, {n + "_cRed", n + "_cGreen"}});
      const std::string base = Prefixed(n, row.base), start = Prefixed(n, row.start);
      DataType d{n + "_D"};
      d.directType = base;
      if (form == 2) d.initial = start;
      p.types.push_back(d);
      Variable v{"X", 0};
      if (form == 0 && base.find('_') == std::string::npos) v.type = TIECDataDef::TypeCode(base.c_str());
      else v.userType = form == 0 ? base : n + "_D";
      if (form < 2) v.declaredInitial = start;
      const int code = TIECDataDef::TypeCode(row.base);
      v.leaves = {{code == 16 || code == 21 ? "[0]" : "", code == 16 ? 6 : code == 21 ? 7 : code ? code : 4, 0, false}};
      p.vars = {v};
      p.body = "X := X;";
      programs.push_back(p);
    }
  const auto outcomes = Run(programs, {});
  for (std::size_t i = 0; i < programs.size(); i += 3) {
    const Row& row = rows[i / 3];
    auto verdict = [&](std::size_t k) {
      if (outcomes[k].messages.empty()) return outcomes[k].ran ? "ran " + std::to_string(outcomes[k].cycles[0][0]) : "no run";
      // A type's own start value is refused by the type's message, a
      // declaration's by its variable's, each naming its holder and type:
      // the reason is the same.
      std::string text = outcomes[k].messages[0].substr(outcomes[k].messages[0].find(' ') + 1);
      for (const std::string& name : {std::string("'X'"), "'" + programs[k].name + "_D'", "'" + Prefixed(programs[k].name, row.base) + "'"})
        for (std::size_t at = 0; (at = text.find(name, at)) != std::string::npos;) text.erase(at, name.size());
      return "refused: " + text;
    };
    EXPECT_NE(verdict(i).find(row.reason), std::string::npos) << row.base << " := " << row.start << ": " << verdict(i);
    for (std::size_t k = i + 1; k < i + 3; ++k)
      EXPECT_EQ(verdict(k), verdict(i)) << row.base << " := " << row.start << (k == i + 1 ? " declared" : " as the type's own")
                                        << "\n" << (outcomes[k].messages.empty() ? "" : outcomes[k].messages[0]) << "\n"
                                        << (outcomes[i].messages.empty() ? "" : outcomes[i].messages[0]);
  }
}

}  // namespace

namespace {

// An in-out is the caller's own place: one of a direct type takes a variable
// of its base as its base's in-out does (the bytes are the same), but one over
// a subrange takes no plain integer, whose values the bounds would not keep,
// nor gives its place to an integer's in-out.
TEST_F(DirectTypeVerdicts, InOutsOfADirectTypeTakeTheBasesPlaces) {
  struct Row {
    const char* body;
    const char* id;  // "" for none
  };
  const Row rows[] = {
      {"fs(IO := i); fi(IO := sp); fr(IO := dsr);", ""},
      {"fs(IO := r);", "38430"},
      {"fr(IO := i);", "38430"},
      {"fi(IO := dsr);", "38430"},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string n = "IO" + std::to_string(programs.size());
    Program p{n};
    p.types.push_back(Subrange(n + "_SR", 3, 2, 10));
    p.types.push_back(Direct(n + "_SP", "INT"));
    p.types.push_back(Direct(n + "_DSR", n + "_SR"));
    const std::pair<const char*, std::string> blocks[] = {{"FS", n + "_SP"}, {"FI", "INT"}, {"FR", n + "_DSR"}};
    for (const auto& [suffix, type] : blocks) {
      Function block{n + "_" + suffix, 0, {{"IO", 0x04, type}}, "IO := IO;"};
      block.block = true;
      p.functions.push_back(block);
    }
    p.vars = {{"I", 3, false, 0, 0, {3}}, {"R", 10, false, 0, 0, {0}}, OfType("SP", n + "_SP", 3), OfType("DSR", n + "_DSR", 3)};
    for (const auto& [suffix, type] : blocks) {
      Variable fb{suffix, 0};
      fb.userType = n + "_" + suffix;
      p.vars.push_back(fb);
    }
    p.body = row.body;
    programs.push_back(p);
  }
  const auto outcomes = Run(programs, {});
  directtype::ExpectVerdicts(rows, programs, outcomes, false);
}

}  // namespace

namespace {

// A statement or operator that takes a value of a kind (a FOR loop's integer
// control variable, a condition's BOOL, a CASE selector's integer, an
// operator's number or duration) takes one of a direct type as one of its base: each pair of rows, the base's variable
// and the direct type's, is refused alike or runs alike.
TEST_F(DirectTypeVerdicts, StatementsJudgeADirectTypeAsItsBase) {
  // `$` stands for the variable: BI/SP (INT), BT/MS (TIME), BR/TP (REAL), BB/DB (BOOL),
  // BC/DC (an enumeration).
  struct Row {
    const char* body;
    const char* base;
    const char* direct;
    const char* refusal = "";  // the base's refusal where the row names it
  };
  const Row rows[] = {
      {"FOR $ := 1 TO 5 DO I := I + $; END_FOR;", "BI", "SP"},
      {"FOR $ := T#1s TO T#3s DO I := I + 1; END_FOR;", "BT", "MS"},
      {"FOR $ := 1 TO 3 DO I := I + 1; END_FOR;", "BR", "TP"},
      {"FOR $ := FALSE TO TRUE DO I := I + 1; END_FOR;", "BB", "DB"},
      {"IF $ THEN I := 1; END_IF;", "BI", "SP"},
      {"IF $ THEN I := 1; ELSE I := 2; END_IF;", "BB", "DB"},
      {"IF $ THEN I := 1; END_IF;", "BC", "DC", "38490"},
      {"IF $ THEN I := 1; END_IF;", "BI", "SP", "38490"},
      {"FOR $ := T#1s TO T#3s DO I := I + 1; END_FOR;", "BT", "MS", "38495"},
      {"WHILE $ DO I := 1; END_WHILE;", "BR", "TP"},
      {"REPEAT I := 1; UNTIL $ END_REPEAT;", "BT", "MS"},
      {"$ := 3; CASE $ OF 1..3: I := 7; END_CASE;", "BI", "SP"},
      {"CASE $ OF 1: I := 1; END_CASE;", "BR", "TP"},
      {"$ := 2.6; I := $ + 1;", "BR", "TP"},
      {"I := NOT $;", "BI", "SP"},
      // A loop to the type's last value ends there.
      {"FOR $ := 32760 TO 32767 DO I := I + 1; END_FOR;", "BI", "SP"},
      // A duration is no number, on either side of an operator.
      {"D := D + $;", "BT", "MS"},
      {"D := $ + D;", "BT", "MS"},
      {"$ := T#3s; $ := $ * 1.5; D := TIME_TO_DINT($);", "BT", "MS"},
      {"$ := 7.5; $ := $ MOD 2.0; I := $ * 10.0;", "BR", "TP"},
  };
  std::vector<Program> programs;
  for (const Row& row : rows)
    for (const char* var : {row.base, row.direct}) {
      const std::string n = "ST" + std::to_string(programs.size());
      Program p{n};
      p.types.push_back({n + "_BC", true, {n + "_cRed", n + "_cBlue"}});
      for (const auto& [suffix, base] : {std::pair{"_SP", std::string("INT")}, {"_MS", std::string("TIME")},
                                         {"_TP", std::string("REAL")}, {"_DB", std::string("BOOL")}, {"_DC", n + "_BC"}}) {
        p.types.push_back(Direct(n + suffix, base));
      }
      auto user = [&](const std::string& name, int leaf) {
        Variable v{name, 0};
        v.userType = n + "_" + name;
        v.leaves = {{"", leaf, 0, false}};
        return v;
      };
      p.vars = {{"I", 3, false, 0, 0, {0}}, {"D", 4, false, 0, 0, {0}}, {"BI", 3, false, 0, 0, {0}}, {"BT", 12, false, 0, 0, {0}},
                {"BR", 10, false, 0, 0, {0}}, {"BB", 1, false, 0, 0, {0}}, user("SP", 3), user("MS", 12), user("TP", 10),
                user("DB", 1), user("BC", 4), user("DC", 4)};
      p.body = Replaced(row.body, "$", var);
      programs.push_back(p);
    }
  const auto outcomes = Run(programs, {});
  for (std::size_t i = 0; i < programs.size(); i += 2) {
    auto verdict = [&](std::size_t k) {
      if (!outcomes[k].messages.empty()) return outcomes[k].messages[0].substr(0, 5);
      return outcomes[k].ran && !outcomes[k].cycles.empty()
                 ? "I=" + std::to_string(outcomes[k].cycles[0][0] & 0xFFFF) + " D=" + std::to_string(outcomes[k].cycles[0][1] & 0xFFFFFFFF)
                 : "no run: " + outcomes[k].failure.substr(0, 80);
    };
    if (*rows[i / 2].refusal) {
      EXPECT_EQ(verdict(i), rows[i / 2].refusal) << programs[i].body;
    }
    EXPECT_EQ(verdict(i + 1), verdict(i)) << programs[i + 1].body << "\n"
                                          << (outcomes[i + 1].messages.empty() ? "" : outcomes[i + 1].messages[0]);
  }
}

}  // namespace

namespace {

// The random programs now and then store into a place of a direct type a
// literal its base refuses, whose refusal their comparison expects.
TEST(DirectTypeKinds, RandomProgramsStoreRefusedLiteralsIntoDirectTypes) {
  std::set<int> refusals;
  const stdiff::Features features;
  for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
    const stdiff::Program p = stdiff::GenerateProgram(seed, features);
    std::function<void(const stdiff::Block&)> walk = [&](const stdiff::Block& block) {
      for (const stdiff::Stmt& s : block) {
        if (s.kind == stdiff::Stmt::Assign && s.member < 0 && s.var >= 0 &&
            static_cast<std::size_t>(s.var) < p.vars.size() && p.vars[static_cast<std::size_t>(s.var)].userType >= 0 &&
            s.value && s.value->kind == stdiff::Expr::Literal && s.value->refusal != 0)
          refusals.insert(s.value->refusal);
        for (const stdiff::Block& inner : s.blocks) walk(inner);
      }
    };
    walk(p.body);
  }
  EXPECT_TRUE(refusals.count(38471)) << "an integer past the base's range";
  EXPECT_TRUE(refusals.count(38433)) << "a duration into a number";
}

}  // namespace
