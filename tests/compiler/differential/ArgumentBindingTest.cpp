// Every binding of every call, compiled and run on the host under the
// address and undefined-behaviour sanitizers: a FUNCTION's or a block's
// input or in-out of each kind of parameter, given a variable of each kind,
// a literal, an expression or nothing. A binding is judged as the assignment
// of its value to the parameter: refused with both types named, or passed
// with IEC's value (a narrowing warned of); an in-out takes a variable of its
// very type and is the caller's variable itself.
#include "HostRun.h"

#include "core/HeadlessEcho.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using hostrun::Program;

// The parameter's kinds; the arguments are variables of these and of a few
// kinds beside them.
enum Kind { kInt, kTime, kBool, kString, kEnum, kStruct, kArray, kNamed, kParamKinds };
enum Other { kDint = kParamKinds, kReal, kOtherEnum, kSmall, kShortArray, kDintArray, kArgKinds };

struct KindText {
  const char* type;      // the parameter's declared type ("@" stands for the program's prefix)
  const char* dim;       // its dimension
  const char* typeText;  // as a message names it
  const char* var;       // the caller's variable of the kind
};
const KindText kKinds[kArgKinds] = {
    {"INT", "", "INT", "i"},
    {"TIME", "", "TIME", "t"},
    {"BOOL", "", "BOOL", "b"},
    {"STRING", "", "STRING", "s"},
    {"@LIGHT", "", "@LIGHT", "l"},
    {"@PT", "", "@PT", "p"},
    {"INT", "[0..2]", "ARRAY[0..2] OF INT", "ar"},
    {"@A3", "", "ARRAY[0..2] OF INT", "an"},
    {"DINT", "", "DINT", "d"},
    {"REAL", "", "REAL", "rl"},
    {"@MODE", "", "@MODE", "m"},
    {"@SMALL", "", "@SMALL", "sm"},
    {"INT", "[0..1]", "ARRAY[0..1] OF INT", "a2"},
    {"DINT", "[0..2]", "ARRAY[0..2] OF DINT", "ad"},
};

// The callee's DINT of its parameter's value, for each kind: every value a
// row gives is told apart, and -1 is none of them (a BOOL other than 0 or 1).
const char* const kSummary[kParamKinds] = {
    "@R := p;",
    "@R := -1; IF p = T#0s THEN @R := 0; ELSIF p = T#1500ms THEN @R := 1500; ELSIF p = T#2s THEN @R := 2000; "
    "ELSIF p = T#2500ms THEN @R := 2500; END_IF;",
    "@R := -1; IF p = TRUE THEN @R := 1; ELSIF p = FALSE THEN @R := 0; END_IF;",
    "@R := -1; IF p = '' THEN @R := 0; ELSIF p = 'abc' THEN @R := 1; ELSIF p = 'lit' THEN @R := 2; "
    "ELSIF p = 'abcx' THEN @R := 3; END_IF;",
    "@R := -1; IF p = @RED THEN @R := 10; ELSIF p = @GREEN THEN @R := 11; ELSIF p = @YELLOW THEN @R := 12; END_IF;",
    "@R := p.x * 10 + p.y;",
    "@R := p[0] * 100 + p[1] * 10 + p[2];",
    "@R := p[0] * 100 + p[1] * 10 + p[2];",
};
// What an in-out's callee does to the caller's variable after reading it.
const char* const kChange[kParamKinds] = {
    "p := p + 1;", "p := p + T#1s;", "p := NOT p;", "p := CONCAT(p, 'x');",
    "p := @YELLOW;", "p.x := p.x + 1;", "p[0] := p[0] + 1;", "p[0] := p[0] + 1;",
};
// Each kind's literal and expression ("" for none).
const char* const kLiteral[kParamKinds] = {"5", "T#2s", "TRUE", "'lit'", "@LIGHT#@YELLOW", "5", "5", "5"};
const char* const kExpression[kParamKinds] = {"i + 1", "t + T#1s", "NOT b", "CONCAT(s, 'x')", "i + 1", "i + 1",
                                              "i + 1", "i + 1"};

// The values of the caller's variables in the order the host reads them:
// R, R2, then each kind's variable.
constexpr std::size_t kR = 0, kR2 = 1;
constexpr std::size_t kI = 2, kT = 3, kB = 4, kL = 5, kPx = 6, kAr0 = 8, kAn0 = 11;

std::string Named(const std::string& name, std::string text) {
  for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos;) text.replace(at, 1, name + "_");
  return text;
}

// A cell's outcome as IEC gives it.
struct Expected {
  enum Verdict { Value, Refused, AsAssignment, InOutNeedsVariable, UnboundInOut, NoDefault };
  Verdict verdict = Value;
  std::int64_t result = 0;  // R
  bool warned = false;
  // An in-out's variable after the call: its value's place and the value.
  std::size_t changed = SIZE_MAX;
  std::uint64_t changedTo = 0;
};

// The callee's summary of each kind's variable, bound to a parameter of its
// own kind (or an array to an array of the same shape).
const std::int64_t kVariableSummary[kParamKinds] = {7, 1500, 0, 1, 11, 34, 123, 456};
// An in-out's variable after the callee's change.
const std::size_t kChangedAt[kParamKinds] = {kI, kT, kB, kR2, kL, kPx, kAr0, kAn0};
const std::uint64_t kChangedTo[kParamKinds] = {8, 2500000, 1, 1, 2, 4, 2, 5};

bool IsArrayKind(int kind) { return kind == kArray || kind == kNamed; }

Expected ForVariable(int param, int arg, bool inOut) {
  if (arg == param || (IsArrayKind(param) && IsArrayKind(arg))) {
    Expected e{Expected::Value, kVariableSummary[arg]};
    if (inOut) {
      e.changed = kChangedAt[arg];
      e.changedTo = kChangedTo[arg];
    }
    return e;
  }
  // An in-out is the argument itself: nothing but its very type.
  if (inOut) return {Expected::Refused};
  if (param == kInt && arg == kDint) return {Expected::Value, 70000 - 65536, true};
  if (param == kInt && arg == kReal) return {Expected::Value, 3, true};  // 2.7 rounds to 3
  // Two elementary or enumerated kinds whose pairing the assignment's own
  // rules decide (a BOOL from a number, a number from an enumerated value)
  // are decided alike for the binding.
  const bool scalar = param <= kEnum;
  const bool scalarArg = arg <= kEnum || arg == kDint || arg == kReal || arg == kOtherEnum;
  const bool number = arg == kInt || arg == kDint || arg == kReal;
  const bool settled = param == kString || arg == kString || !scalar || !scalarArg || (param == kTime && number) ||
                       (param == kInt && arg == kTime) || (param == kEnum && arg == kOtherEnum);
  return {settled ? Expected::Refused : Expected::AsAssignment};
}

class ArgumentBinding : public hostrun::HostRunTest {
 protected:
  struct Cell {
    std::string what;
    Expected expected;
    std::string argType, paramType;  // as a refusal names them
    std::size_t twin = SIZE_MAX;     // the program assigning the value first, for AsAssignment
  };

  // A program calling a FUNCTION, or with `block` a block's instance FBI,
  // whose parameter P is of `param`, as `call` writes it ("#" for the callee
  // or the instance); `temp`: with a variable TMP of the parameter's type.
  static Program Make(const std::string& name, int param, bool block, bool inOut, const std::string& call,
                      bool temp = false) {
    Program p{name,
              {{"R", 4, false, 0, 0, {0}},
               {"R2", 4, false, 0, 0, {0}},
               {"I", 3, false, 0, 0, {7}},
               {"T", 12, false, 0, 0, {1500000}},
               {"B", 1, false, 0, 0, {0}},
               {"L", 4, false, 0, 0, {1}, name + "_LIGHT"},
               {"P", 0, false, 0, 0, {}, name + "_PT", {{".X", 3, 3}, {".Y", 3, 4}}},
               {"AR", 3, true, 0, 2, {1, 2, 3}},
               {"AN", 0, false, 0, 0, {}, name + "_A3", {{"[0]", 3, 4}, {"[1]", 3, 5}, {"[2]", 3, 6}}},
               {"D", 4, false, 0, 0, {70000}},
               {"RL", 10, false, 0, 0, {0x402ccccd}},  // 2.7
               {"M", 4, false, 0, 0, {1}, name + "_MODE"},
               {"SM", 0, false, 0, 0, {}, name + "_SMALL", {{".X", 3, 9}}},
               {"A2", 3, true, 0, 1, {1, 2}},
               {"AD", 4, true, 0, 2, {1, 2, 3}},
               {"S", 16}},
              ""};
    p.types.push_back({name + "_LIGHT", true, {name + "_RED", name + "_GREEN", name + "_YELLOW"}});
    p.types.push_back({name + "_MODE", true, {name + "_IDLE", name + "_BUSY"}});
    p.types.push_back({name + "_PT", false, {}, {{"X", 0x10, "INT"}, {"Y", 0x10, "INT"}}});
    p.types.push_back({name + "_SMALL", false, {}, {{"X", 0x10, "INT"}}});
    hostrun::DataType named{name + "_A3"};
    named.arrayType = "INT";
    named.arrayDimension = "[0..2]";
    p.types.push_back(named);

    const std::string callee = name + "_F";
    std::string body = Named(name, kSummary[param]);
    const std::string result = block ? "q" : callee;
    for (std::size_t at = 0; (at = body.find(name + "_R ", at)) != std::string::npos;)
      body.replace(at, name.size() + 2, result + " ");
    if (inOut) body += " " + Named(name, kChange[param]);
    const KindText& k = kKinds[param];
    const hostrun::Declared parameter{"P", static_cast<std::uint8_t>(inOut ? 0x04 : 0x01), Named(name, k.type), k.dim,
                                      ""};
    if (block) {
      p.functions.push_back({callee, 0, {parameter, {"Q", 0x02, "DINT"}}, body, true});
      p.vars.push_back({"FBI", 0, false, 0, 0, {}, callee, {{".Q", 4, 0, false}}});
    } else {
      p.functions.push_back({callee, 4, {parameter}, body});
    }
    if (temp) {
      // Started by its init function, read by the call alone.
      hostrun::Variable t{"TMP", 0, false, 0, 0, {}};
      if (k.type[0] == '@') t.userType = Named(name, k.type);
      else t.type = TypeCode(k.type);
      if (*k.dim) t.isArray = true, t.high = 2;
      if (!t.userType.empty() || t.isArray) t.leaves = {{t.isArray ? "[0]" : "", t.isArray ? 3 : 4, 0, false}};
      if (param == kStruct) t.leaves = {{".X", 3, 0, false}};
      if (param == kNamed) t.leaves = {{"[0]", 3, 0, false}};
      if (t.type && !t.isArray && t.userType.empty()) t.leaves = {{"", t.type, 0, false}};
      if (param == kString) t.leaves.clear(), t.type = 16;
      p.vars.push_back(t);
    }
    std::string text = call;
    for (std::size_t at = 0; (at = text.find('#', at)) != std::string::npos;) {
      // T#2s and a qualified enumerated value keep theirs.
      if (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]))) {
        ++at;
        continue;
      }
      text.replace(at, 1, block ? "fbi" : callee);
    }
    p.body = "s := 'abc';\n" + Named(name, text) + "\nIF s = 'abcx' THEN r2 := 1; END_IF;";
    return p;
  }

  static int TypeCode(const std::string& type) {
    for (int c = 1; c <= 20; ++c)
      if (type == hostrun::CTypeOf(c)) return c;
    return 0;
  }
};

TEST_F(ArgumentBinding, EveryBindingIsJudgedAsItsAssignment) {
  std::vector<Program> programs;
  std::vector<Cell> cells;
  auto add = [&](Program p, Cell c) {
    programs.push_back(std::move(p));
    cells.push_back(std::move(c));
  };
  auto nextName = [&] { return "B" + std::to_string(programs.size()); };
  for (const bool block : {false, true})
    for (const bool inOut : {false, true})
      for (int param = 0; param < kParamKinds; ++param) {
        const std::string where = std::string(block ? "block " : "function ") + (inOut ? "in-out " : "input ") +
                                  kKinds[param].typeText;
        // A block's call is a statement, its result read from the instance.
        auto call = [&](const std::string& args) {
          return block ? "#(" + args + "); r := #.q;" : "r := #(" + args + ");";
        };
        // A cell, and where the assignment's rules decide, the same value
        // assigned to a variable of the parameter's type first.
        auto cell = [&](const std::string& value, Cell c) {
          const std::string name = nextName();
          c.argType = Named(name, c.argType);
          c.paramType = Named(name, kKinds[param].typeText);
          const bool twin = c.expected.verdict == Expected::AsAssignment;
          add(Make(name, param, block, inOut, call(value.empty() ? "" : "p := " + value)), c);
          if (!twin) return;
          cells.back().twin = programs.size();
          add(Make(nextName(), param, block, inOut, "tmp := " + value + "; " + call("p := tmp"), true),
              {"(the assignment of " + c.what + ")", {Expected::AsAssignment}});
        };
        for (int arg = 0; arg < kArgKinds; ++arg)
          cell(kKinds[arg].var, {where + " <- " + kKinds[arg].var, ForVariable(param, arg, inOut), kKinds[arg].typeText});
        // The kind's own variable within parentheses is its value: an input
        // takes it as the variable itself, an in-out has no place in it.
        {
          const std::string value = std::string("(") + kKinds[param].var + ")";
          Cell c{where + " <- " + value, ForVariable(param, param, false), kKinds[param].typeText};
          if (inOut) c.expected.verdict = Expected::InOutNeedsVariable;
          cell(value, c);
        }
        // The kind's literal and expression, or a number's where it has none.
        static const std::int64_t literals[] = {5, 2000, 1, 2, 12};
        static const std::int64_t expressions[] = {8, 2500, 1, 3};
        for (const bool literal : {true, false}) {
          const std::string value = literal ? kLiteral[param] : kExpression[param];
          Cell c{where + " <- " + value, {}, literal ? "SINT" : "INT"};
          if (inOut) c.expected.verdict = Expected::InOutNeedsVariable;
          else if (literal && param <= kEnum) c.expected = {Expected::Value, literals[param]};
          else if (!literal && param <= kString) c.expected = {Expected::Value, expressions[param]};
          else if (param == kEnum) c.expected.verdict = Expected::AsAssignment;  // an INT for an enumerated value
          else c.expected.verdict = Expected::Refused;
          cell(value, c);
        }
        // A real literal: an integer's is the integer it rounds to; a BOOL's,
        // a duration's or an enumerated value's as its assignment is judged.
        for (const char* real : {"2.7", "-2.7"}) {
          Cell c{where + " <- " + real, {}, "LREAL"};
          if (inOut) c.expected.verdict = Expected::InOutNeedsVariable;
          else if (param == kInt) c.expected = {Expected::Value, real[0] == '-' ? -3 : 3, true};
          else if (param == kTime || param == kBool || param == kEnum) c.expected.verdict = Expected::AsAssignment;
          else c.expected.verdict = Expected::Refused;
          cell(real, c);
        }
        // Nothing: an input takes its declared value, or its type's start
        // value (a block's keeps its own); an in-out has no place to work on.
        Cell c{where + " left out", {}, ""};
        if (inOut) c.expected.verdict = Expected::UnboundInOut;
        else if (!block && param > kEnum) c.expected.verdict = Expected::NoDefault;
        else c.expected = {Expected::Value, param == kEnum ? 10 : 0};
        cell("", c);
      }

  hostrun::RunOptions options;
  options.cycles = 1;
  options.addItems = hostrun::AddConcat;
  // What the bindings pass is read and written under the sanitizers' eyes.
  options.cflags += " -fsanitize=address,undefined -fno-sanitize-recover=undefined";
  // ORV_BINDING_CELLS=text runs the cells whose description holds it (and their twins).
  if (const char* only = std::getenv("ORV_BINDING_CELLS")) {
    std::vector<Program> kept;
    std::vector<Cell> keptCells;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (cells[i].what[0] == '(' || cells[i].what.find(only) == std::string::npos) continue;
      keptCells.push_back(cells[i]);
      kept.push_back(programs[i]);
      if (cells[i].twin != SIZE_MAX) {
        keptCells.back().twin = kept.size();
        keptCells.push_back(cells[cells[i].twin]);
        kept.push_back(programs[cells[i].twin]);
      }
    }
    programs = std::move(kept);
    cells = std::move(keptCells);
  }
  const auto outcomes = Run(programs, options);

  std::size_t refused = 0, passed = 0;
  // Each cell is checked to its end or its first fault, and the next one after it.
  auto check = [&](std::size_t i) {
    const Cell& c = cells[i];
    const hostrun::Outcome& o = outcomes[i];
    std::string messages;
    for (const auto& m : o.messages) messages += "\n  " + m;
    Expected e = c.expected;
    if (e.verdict == Expected::AsAssignment) {
      const hostrun::Outcome& twin = outcomes[c.twin];
      if (!twin.messages.empty()) {
        e.verdict = Expected::Refused;
      } else {
        ASSERT_TRUE(twin.ran) << c.what << ": the assignment did not run\n" << twin.failure << "\n" << generated[c.twin];
        e = {Expected::Value, static_cast<std::int32_t>(twin.cycles[0][kR]), !twin.warnings.empty()};
      }
    }
    // The only message is `id`'s; false without one.
    const auto refusal = [&](const char* id) {
      ++refused;
      EXPECT_EQ(o.messages.size(), 1u) << c.what << messages << (o.ran ? "\n(it ran)" : "");
      if (o.messages.empty()) return false;
      EXPECT_EQ(o.messages[0].rfind(id, 0), 0u) << c.what << messages;
      return true;
    };
    switch (e.verdict) {
      case Expected::Value: {
        ++passed;
        ASSERT_TRUE(o.messages.empty()) << c.what << messages;
        ASSERT_TRUE(o.ran) << c.what << "\n" << o.failure << "\n" << generated[i];
        const auto& v = o.cycles[0];
        EXPECT_EQ(static_cast<std::int32_t>(v[kR]), e.result) << c.what << "\n" << generated[i];
        if (e.changed != SIZE_MAX) {
          EXPECT_EQ(v[e.changed], e.changedTo) << c.what << "\n" << generated[i];
        }
        EXPECT_EQ(o.warnings.size(), e.warned ? 1u : 0u) << c.what << (o.warnings.empty() ? "" : "\n  " + o.warnings[0]);
        if (e.warned && !o.warnings.empty()) {
          EXPECT_EQ(o.warnings[0].rfind("38434@", 0), 0u) << c.what << "\n  " << o.warnings[0];
        }
        break;
      }
      case Expected::Refused:
        if (!refusal("38430@")) break;
        // Both types are named, the argument's and the parameter's.
        EXPECT_NE(o.messages[0].find("of type '" + c.argType + "' does not fit the parameter 'P' of type '" +
                                     c.paramType + "'"),
                  std::string::npos)
            << c.what << messages;
        break;
      case Expected::InOutNeedsVariable:
        if (!refusal("38450@")) break;
        EXPECT_NE(o.messages[0].find("'P'"), std::string::npos) << c.what << messages;
        break;
      case Expected::UnboundInOut:
        if (!refusal("38279@")) break;
        EXPECT_NE(o.messages[0].find("'P'"), std::string::npos) << c.what << messages;
        break;
      case Expected::NoDefault:
        refusal("38280@");
        break;
      case Expected::AsAssignment:
        break;
    }
  };
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (cells[i].what[0] != '(') check(i);  // a twin is read with its cell
  std::printf("%zu bindings gave IEC's values, %zu were refused\n", passed, refused);
}

}  // namespace

namespace {

// A block's output bound with `=>` is stored as the assignment of the output
// to its variable stores it: refused (38430, both types named) where that
// assignment is, warned of where it narrows and converted as it converts
// (a REAL rounds into an INT); its place is a variable (38484) that the
// caller may write (38477 for another instance's output).
TEST_F(ArgumentBinding, OutputsAreStoredAsTheirAssignments) {
  struct Row {
    const char* call;
    const char* message;  // the start of the only message, "" for none
    const char* text;     // a part of its text, or of the only warning's
    std::int64_t i;       // i after the call, where it runs
  };
  const Row rows[] = {
      {"fbi(qd => i);", "", "'I : INT' takes a value of type 'DINT'", 70000 - 65536},
      {"fbi(qr => i);", "", "'I : INT' takes a value of type 'REAL'", 3},
      {"fbi(qr => d); IF d = 3 THEN i := 3; END_IF;", "", "'D : DINT' takes a value of type 'REAL'", 3},
      {"fbi(qd => lr, qt => t); i := 1;", "", "", 1},
      {"fbi(qt => d);", "38430@", "Argument 'D' of type 'DINT' does not fit the parameter 'QT' of type 'TIME'", 0},
      {"fbi(qd => t);", "38430@", "Argument 'T' of type 'TIME' does not fit the parameter 'QD' of type 'DINT'", 0},
      {"fbi(ql => i);", "38430@", "Argument 'I' of type 'INT' does not fit the parameter 'QL' of type '@LIGHT'", 0},
      {"fbi(qd => l);", "38430@", "Argument 'L' of type '@LIGHT' does not fit the parameter 'QD' of type 'DINT'", 0},
      {"fbi(qd => s);", "38430@", "Argument 'S' of type 'STRING' does not fit the parameter 'QD' of type 'DINT'", 0},
      {"fbi(qd => b);", "38430@", "Argument 'B' of type 'BOOL' does not fit the parameter 'QD' of type 'DINT'", 0},
      {"fbi(ql => @GREEN);", "38484@", "The output 'QL' must be bound to a variable", 0},
      {"fbi(qd => @F);", "38484@", "The output 'QD' must be bound to a variable", 0},
      {"fbi(qd => fb2.qd);", "38477@", "'QD'", 0},
      // IEC converts no BOOL to a number unless asked.
      {"fbi(qb => d);", "38430@", "Argument 'D' of type 'DINT' does not fit the parameter 'QB' of type 'BOOL'", 0},
      {"fbi(qb => lr);", "38430@", "Argument 'LR' of type 'LREAL' does not fit the parameter 'QB' of type 'BOOL'", 0},
      // An expression or a literal is no place, whatever its form.
      {"fbi(qd => i + 1);", "38484@", "The output 'QD' must be bound to a variable", 0},
      {"fbi(qd => 5);", "38484@", "The output 'QD' must be bound to a variable", 0},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string name = "O" + std::to_string(programs.size());
    Program p{name,
              {{"I", 3, false, 0, 0, {0}},
               {"D", 4, false, 0, 0, {0}},
               {"LR", 11, false, 0, 0, {0}},
               {"T", 12, false, 0, 0, {0}},
               {"B", 1, false, 0, 0, {0}},
               {"L", 4, false, 0, 0, {0}, name + "_LIGHT"},
               {"S", 16},
               {"FBI", 0, false, 0, 0, {}, name + "_F", {{".QD", 4, 0, false}}},
               {"FB2", 0, false, 0, 0, {}, name + "_F", {{".QD", 4, 0, false}}}},
              Named(name, row.call)};
    p.types.push_back({name + "_LIGHT", true, {name + "_RED", name + "_GREEN"}});
    p.functions.push_back({name + "_F",
                           0,
                           {{"QD", 0x02, "DINT"},
                            {"QR", 0x02, "REAL"},
                            {"QT", 0x02, "TIME"},
                            {"QL", 0x02, name + "_LIGHT"},
                            {"QS", 0x02, "STRING"},
                            {"QB", 0x02, "BOOL"}},
                           "qd := 70000; qr := 2.7; qt := T#2s; ql := " + name + "_GREEN; qs := 'abc'; qb := TRUE;",
                           true});
    programs.push_back(p);
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const Row& row = rows[i];
    const hostrun::Outcome& o = outcomes[i];
    const std::string text = Named(programs[i].name, row.text);
    std::string messages;
    for (const auto& m : o.messages) messages += "\n  " + m;
    if (*row.message) {
      EXPECT_EQ(o.messages.size(), 1u) << row.call << messages << (o.ran ? "\n(it ran)" : "");
      if (o.messages.size() != 1) continue;
      EXPECT_EQ(o.messages[0].rfind(row.message, 0), 0u) << row.call << messages;
      EXPECT_NE(o.messages[0].find(text), std::string::npos) << row.call << messages;
      continue;
    }
    EXPECT_TRUE(o.messages.empty()) << row.call << messages;
    if (!o.ran) {
      ADD_FAILURE() << row.call << "\n" << o.failure << "\n" << generated[i];
      continue;
    }
    EXPECT_EQ(static_cast<std::int16_t>(o.cycles[0][0]), row.i) << row.call << "\n" << generated[i];
    EXPECT_EQ(o.warnings.size(), *row.text ? 1u : 0u) << row.call << (o.warnings.empty() ? "" : "\n  " + o.warnings[0]);
    if (*row.text && o.warnings.size() == 1) {
      EXPECT_EQ(o.warnings[0].rfind("38434@", 0), 0u) << o.warnings[0];
      EXPECT_NE(o.warnings[0].find(text), std::string::npos) << row.call << "\n  " << o.warnings[0];
    }
  }
}

}  // namespace

namespace {

// WSTRING parameters given text literals: a literal is a text of its
// parameter's type whatever its quotes, formal or positional, for a
// FUNCTION's input and a block's, read under the sanitizers.
TEST_F(ArgumentBinding, WStringParametersTakeTextLiterals) {
  struct Row {
    const char* call;  // "#F" the function, "fbi" the block's instance; sets R
  };
  const Row rows[] = {
      {"r := #F(p := \"wl\") = \"wl\";"},
      {"r := #F(p := 'lit') = \"lit\";"},
      {"r := #F(\"wl\") = \"wl\";"},
      {"r := #F('lit') = 'lit';"},
      {"r := #F(p := \"$00E9$20AC\") = \"$00E9$20AC\";"},
      {"fbi(p := \"wl\"); r := fbi.q = \"wl\";"},
      {"fbi(p := 'lit'); r := fbi.q = 'lit';"},
      {"fbi('lit'); r := fbi.q = \"lit\";"},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string name = "W" + std::to_string(programs.size());
    std::string body = row.call;
    for (std::size_t at = 0; (at = body.find("#F", at)) != std::string::npos;) body.replace(at, 2, name + "_F");
    Program p{name, {{"R", 1, false, 0, 0, {0}}, {"FBI", 0, false, 0, 0, {}, name + "_B", {{".K", 3, 0, false}}}}, body};
    p.functions.push_back({name + "_F", 21, {{"P", 0x01, "WSTRING"}}, name + "_F := p;"});
    p.functions.push_back({name + "_B", 0, {{"P", 0x01, "WSTRING"}, {"Q", 0x02, "WSTRING"}, {"K", 0x02, "INT"}}, "q := p;", true});
    programs.push_back(p);
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  options.cflags += " -fsanitize=address,undefined -fno-sanitize-recover=undefined";
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const hostrun::Outcome& o = outcomes[i];
    ASSERT_TRUE(o.messages.empty()) << rows[i].call << "\n" << o.messages[0];
    ASSERT_TRUE(o.ran) << rows[i].call << "\n" << o.failure << "\n" << generated[i];
    EXPECT_EQ(o.cycles[0][0], 1u) << rows[i].call << "\n" << generated[i];
  }
}

// An argument that does not fit its parameter is named by its text as the
// body writes it, each run of blanks and line breaks one space; the line a
// run without its window writes for it carries that text as UTF-8.
TEST_F(ArgumentBinding, ARefusedArgumentIsNamedByItsText) {
  struct Row {
    const char* argument;
    const char* named;  // in the message, Windows-1252
    const char* line;   // in the line on stderr, UTF-8
  };
  const Row rows[] = {
      {"t +\r\n    T#1s", "Argument 't + T#1s' of type 'TIME'", "Argument 't + T#1s' of type 'TIME'"},
      {"'a\xE7\xE3o'", "Argument ''a\xE7\xE3o'' of type 'STRING'", "Argument ''a\xC3\xA7\xC3\xA3o'' of type 'STRING'"},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string name = "E" + std::to_string(programs.size());
    Program p{name, {{"I", 3, false, 0, 0, {0}}, {"T", 12, false, 0, 0, {0}}},
              "i := " + name + "_F(p := " + row.argument + ");"};
    p.functions.push_back({name + "_F", 3, {{"P", 0x01, "INT"}}, name + "_F := p;"});
    programs.push_back(p);
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_EQ(outcomes[i].messages.size(), 1u) << rows[i].argument;
    const std::string& message = outcomes[i].messages[0];
    EXPECT_EQ(message.rfind("38430@", 0), 0u) << message;
    EXPECT_NE(message.find(rows[i].named), std::string::npos) << message;
    testing::internal::CaptureStderr();
    WriteStderrLine(message);
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_NE(line.find(rows[i].line), std::string::npos) << line;
  }
}

// A call's arguments are evaluated in the order the body writes them, as an
// operator's operands are, wherever one of them changes what another reads:
// INC increments its in-out and gives the new value, TXT gives 'a' on the
// first increment and 'b' after it. C leaves the order to its compiler.
TEST_F(ArgumentBinding, ArgumentsAreEvaluatedInTheOrderTheBodyWritesThem) {
  struct Row {
    const char* body;
    std::int16_t r;
  };
  const Row rows[] = {
      {"r := MAX(~INC(v := k) * 10, ~INC(v := k));", 10},
      {"r := LIMIT(~INC(v := k), ~INC(v := k), ~INC(v := k));", 2},
      {"r := MIN(k, ~INC(v := k));", 0},
      {"r := ~PAIR(a := ~INC(v := k), b := ~INC(v := k));", 12},
      // A formal call in another order than the declaration's.
      {"r := ~PAIR(b := ~INC(v := k), a := ~INC(v := k));", 21},
      {"s := CONCAT(~TXT(v := k), ~TXT(v := k));\nIF s = 'ab' THEN r := 1; ELSIF s = 'ba' THEN r := 2; END_IF;", 1},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    const std::string name = "O" + std::to_string(programs.size());
    const auto named = [&](std::string text) {
      for (std::size_t at; (at = text.find('~')) != std::string::npos;) text.replace(at, 1, name + "_");
      return text;
    };
    Program p{name, {{"K", 3, false, 0, 0, {0}}, {"R", 3, false, 0, 0, {0}}, {"S", 16, false, 0, 0, {}}},
              named(row.body)};
    p.functions.push_back({name + "_INC", 3, {{"V", 0x04, "INT"}}, named("v := v + 1;\n~INC := v;")});
    p.functions.push_back({name + "_PAIR", 3, {{"A", 0x01, "INT"}, {"B", 0x01, "INT"}}, named("~PAIR := a * 10 + b;")});
    p.functions.push_back(
        {name + "_TXT", 16, {{"V", 0x04, "INT"}}, named("v := v + 1;\nIF v = 1 THEN ~TXT := 'a'; ELSE ~TXT := 'b'; END_IF;")});
    programs.push_back(p);
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  options.addItems = [](TCustomXItem* folder) {
    hostrun::AddSelection(folder);
    hostrun::AddConcat(folder);
  };
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[i], generated[i])) << rows[i].body;
    EXPECT_EQ(static_cast<std::int16_t>(outcomes[i].cycles[0][1]), rows[i].r) << rows[i].body << "\n" << generated[i];
  }
}

}  // namespace
