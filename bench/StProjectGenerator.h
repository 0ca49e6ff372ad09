// Generated projects for the ST compile benchmarks: POUs of a realistic size
// as a build meets them, each with its own variable list, its own structure
// and array types, instances of function blocks declared before it, calls of
// functions declared before it and nested calls of generic functions. Every
// body is strictly typed ST (each operator on operands of one type, each
// index in its array's range, EXIT only in loops, a FOR variable never
// assigned), so a compile of the corpus that reports an error is a fault of
// the compiler, not of the corpus. Seeded, so runs compare.
#pragma once

#include "../tests/code_items/TestSymbolCaches.h"

#include "code_items/STCode.h"
#include "compiler/target/CompDataTypes.h"
#include "composition/ItemFactory.h"
#include "composition/ItemTypeRegistration.h"
#include "items/LoadedItems.h"
#include "project/CustomPOULib.h"
#include "project/Function.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bench_st {

// Forms a compile may not take yet can be left out, to time a corpus the
// compiler takes whole; the full corpus is the default. Leaving out named
// arrays changes declarations only: the bodies' text stays the same.
struct ProjectForms {
  bool namedArrays = true;  // `samples` of a named ARRAY type, not ARRAY[0..15] OF REAL
  // Generic calls anywhere an expression of their type may stand, with any
  // expressions as arguments, nested ones among them; else only as the whole
  // right side of an assignment, with variables and literals as arguments.
  bool genericAnywhere = true;
  // `recs` as ARRAY[0..3] OF the POU's structure; else of a named ARRAY type
  // of it (the whole build refuses the first form so far).
  bool inlineStructArrays = true;
  // PROGRAMs in three POUs of five; else FUNCTION_BLOCKs in their place,
  // whose variables take RAM only where they are instantiated (a program's
  // are the device's RAM from the start).
  bool programs = true;
  // Each POU's `unit` of the last FUNCTION_BLOCK before it: a chain of
  // instances, each inside the next, as deep as the project is long. Else of
  // the first one, as a project's blocks share a few common ones.
  bool chainedBlocks = true;
  // Small POUs, as many a project holds: three variables of their own (and a
  // block's or a function's inputs and outputs), no types of their own, no
  // instances, and a body of a few statements. The other forms then do not
  // apply.
  bool small = false;
};


// What a body may name besides the variables every POU has.
struct PouShape {
  enum Kind { Program, FunctionBlock, Function } kind = Program;
  std::string name;
  std::string function;  // an earlier FUNCTION of two REAL inputs; empty when none
  std::string block;     // the type of `unit`, an earlier FUNCTION_BLOCK; empty when none
};

// A small POU's body (ProjectForms::small): a counter, a toggle and a REAL
// step, and a block's outputs or a function's result.
inline std::string SmallBody(const PouShape& shape) {
  if (shape.kind == PouShape::Function) return "x := a + b;\r\n" + shape.name + " := x * 0.5;\r\n";
  std::string body =
      "cnt := cnt + 1;\r\nIF cnt > 100 THEN\r\n  cnt := 0;\r\n  run := NOT run;\r\nEND_IF;\r\n"
      "x := x * 0.5 + INT_TO_REAL(cnt);\r\n";
  if (shape.kind == PouShape::FunctionBlock) body += "OUT := x + IN;\r\nQ := run;\r\n";
  return body;
}

class TypedBodyGenerator {
 public:
  // The value of the INT expression made last, where it is one of literals alone.
  struct Constant {
    bool known = false;
    std::int64_t value = 0;
  };
  TypedBodyGenerator(unsigned seed, const ProjectForms& forms) : random_(seed), forms_(forms) {}

  // About `lines` lines of statements for a POU of `shape`, CR LF line ends.
  std::string Generate(const PouShape& shape, int lines) {
    shape_ = &shape;
    lines_ = 0;
    std::string out;
    out.reserve(static_cast<std::size_t>(lines) * 48);
    Context top;
    while (lines_ < lines) {
      Statement(out, top, 0);
      NewLine(out, 0);
    }
    // A function block's outputs and a function's result are written last.
    if (shape.kind == PouShape::FunctionBlock) {
      out += "OUT := " + Real(top, 1) + ";";
      NewLine(out, 0);
      out += "Q := " + Bool(top, 1) + ";";
      NewLine(out, 0);
    } else if (shape.kind == PouShape::Function) {
      out += shape.name + " := " + Real(top, 1) + ";";
      NewLine(out, 0);
    }
    return out;
  }

 private:
  // Where a statement stands: inside which loops, so that EXIT and the FOR
  // variables' indices appear only where they are valid.
  struct Context {
    bool inLoop = false;
    bool inForI = false;  // i runs 1..10
    bool inForJ = false;  // j runs 0..3
  };

  int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  bool Chance(int percent) { return Pick(100) < percent; }
  bool InFunction() const { return shape_->kind == PouShape::Function; }

  void NewLine(std::string& out, int depth) {
    out += "\r\n";
    ++lines_;
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  // An INT index in lo..hi.
  std::string Index(const Context& c, int lo, int hi, int depth) {
    if (c.inForI && lo <= 1 && hi >= 10 && Chance(50)) return "i";
    if (c.inForJ && lo <= 0 && hi >= 3 && Chance(50)) return "j";
    if (forms_.genericAnywhere && depth < 3 && Chance(25))
      return "LIMIT(" + std::to_string(lo) + ", " + Int(c, depth + 1) + ", " + std::to_string(hi) + ")";
    return std::to_string(lo + Pick(hi - lo + 1));
  }

  // A generic call's argument: any expression where the compiler takes them,
  // else a plain variable.
  std::string IntArgument(const Context& c, int depth) {
    if (forms_.genericAnywhere) return Int(c, depth);
    static const char* const vars[] = {"cnt", "idx", "level", "mode"};
    return vars[Pick(4)];
  }
  std::string RealArgument(const Context& c, int depth) {
    if (forms_.genericAnywhere) return Real(c, depth);
    static const char* const vars[] = {"x", "y", "setpoint", "gain"};
    return vars[Pick(4)];
  }

  std::string IntGenericCall(const Context& c, int depth) {
    switch (Pick(4)) {
      case 0: return "LIMIT(0, " + IntArgument(c, depth + 1) + ", " + std::to_string(100 + Pick(900)) + ")";
      case 1: return "MAX(" + IntArgument(c, depth + 1) + ", " + IntArgument(c, depth + 1) + ")";
      case 2: return "MIN(" + IntArgument(c, depth + 1) + ", " + IntArgument(c, depth + 1) + ")";
      default: return "ABS(" + IntArgument(c, depth + 1) + ")";
    }
  }

  std::string RealGenericCall(const Context& c, int depth) {
    switch (Pick(4)) {
      case 0: return "LIMIT(0.0, " + RealArgument(c, depth + 1) + ", 100.0)";
      case 1: return (Chance(50) ? "MAX(" : "MIN(") + RealArgument(c, depth + 1) + ", " + RealArgument(c, depth + 1) + ")";
      case 2: return forms_.genericAnywhere ? "SQRT(ABS(" + Real(c, depth + 1) + "))" : "SQRT(" + RealArgument(c, depth) + ")";
      default: return "ABS(" + RealArgument(c, depth + 1) + ")";
    }
  }

  std::string IntLeaf(const Context& c, int depth) {
    static const char* const vars[] = {"cnt", "idx", "level", "mode"};
    std::string leaf;
    switch (Pick(8)) {
      case 0: {
        const int value = Pick(1000);
        constant_ = {true, value};
        return std::to_string(value);
      }
      case 1: leaf = "rec.cnt"; break;
      case 2: leaf = "buf[" + Index(c, 1, 10, depth) + "]"; break;
      case 3: leaf = "recs[" + Index(c, 0, 3, depth) + "].cnt"; break;
      case 4: leaf = "rec.hist[" + Index(c, 0, 7, depth) + "]"; break;
      default: leaf = vars[Pick(4)]; break;
    }
    constant_ = {};
    return leaf;
  }

  // An INT expression. Literals alone stay inside INT at every step, as the
  // compiler requires of a constant.
  std::string Int(const Context& c, int depth) {
    if (depth > 3 || Chance(40)) return IntLeaf(c, depth);
    static const char* const ops[] = {" + ", " - ", " * "};
    const int kind = Pick(10);
    switch (kind) {
      case 0:
      case 1: {
        const bool mod = kind == 1;
        const std::string operand = Int(c, depth + 1);
        const Constant left = constant_;
        const int divisor = 2 + Pick(9);
        constant_ = {left.known, mod ? left.value % divisor : left.value / divisor};
        return "(" + operand + (mod ? " MOD " : " / ") + std::to_string(divisor) + ")";
      }
      case 2: {
        std::string call = "REAL_TO_INT(" + Real(c, depth + 1) + ")";
        constant_ = {};
        return call;
      }
      case 3:
      case 4:
        if (forms_.genericAnywhere) {
          std::string call = IntGenericCall(c, depth);
          constant_ = {};
          return call;
        }
        [[fallthrough]];
      default: {
        std::string left = Int(c, depth + 1);
        const Constant a = constant_;
        const char* op = ops[Pick(3)];
        std::string right = Int(c, depth + 1);
        const Constant b = constant_;
        constant_ = {};
        if (a.known && b.known) {
          const std::int64_t value = op[1] == '+' ? a.value + b.value : op[1] == '-' ? a.value - b.value : a.value * b.value;
          if (value >= -32768 && value <= 32767) constant_ = {true, value};
          else right = "cnt";
        }
        return "(" + left + op + right + ")";
      }
    }
  }

  std::string RealLeaf(const Context& c, int depth) {
    static const char* const vars[] = {"x", "y", "setpoint", "gain"};
    static const char* const literals[] = {"1.5", "0.25", "100.0", "2.5E-3", "REAL#3.0", "0.5"};
    switch (Pick(InFunction() ? 7 : 8)) {
      case 0: return literals[Pick(6)];
      case 1: return "rec.val";
      case 2: return "samples[" + Index(c, 0, 15, depth) + "]";
      case 3: return "recs[" + Index(c, 0, 3, depth) + "].val";
      case 4: return InFunction() ? (Chance(50) ? "a" : "b") : vars[Pick(4)];
      case 7: return "ramp1.OUT";
      default: return vars[Pick(4)];
    }
  }

  std::string Real(const Context& c, int depth) {
    if (depth > 3 || Chance(40)) return RealLeaf(c, depth);
    static const char* const ops[] = {" + ", " - ", " * "};
    switch (Pick(10)) {
      case 0: return "(" + Real(c, depth + 1) + " / 4.0)";
      case 1: return "INT_TO_REAL(" + Int(c, depth + 1) + ")";
      case 2:
        if (!shape_->function.empty()) return shape_->function + "(" + Real(c, depth + 1) + ", " + Real(c, depth + 1) + ")";
        [[fallthrough]];
      case 3:
      case 4:
        if (forms_.genericAnywhere) return RealGenericCall(c, depth);
        [[fallthrough]];
      default: return "(" + Real(c, depth + 1) + ops[Pick(3)] + Real(c, depth + 1) + ")";
    }
  }

  // NOT takes a primary expression: a NOT under it stands in parentheses.
  static std::string Not(const std::string& operand) {
    return operand.compare(0, 4, "NOT ") == 0 ? "NOT (" + operand + ")" : "NOT " + operand;
  }

  std::string Word(const Context& c, int depth) {
    static const char* const leaves[] = {"status", "mask", "rec.flags", "16#00FF", "16#F0F0", "WORD#16#8000"};
    if (depth > 3 || Chance(45)) return leaves[Pick(6)];
    static const char* const ops[] = {" AND ", " OR ", " XOR "};
    if (Chance(20)) return Not(Word(c, depth + 1));
    return "(" + Word(c, depth + 1) + ops[Pick(3)] + Word(c, depth + 1) + ")";
  }

  std::string Time(const Context& c, int depth) {
    static const char* const leaves[] = {"elapsed", "T#500ms", "T#1s200ms", "T#2m"};
    if (depth > 2 || Chance(50)) return leaves[Pick(4)];
    return "(" + Time(c, depth + 1) + (Chance(50) ? " + " : " - ") + Time(c, depth + 1) + ")";
  }

  std::string Bool(const Context& c, int depth) {
    static const char* const vars[] = {"run", "done", "alarm", "rec.on", "TRUE", "FALSE"};
    if (depth > 3 || Chance(25)) {
      if (!InFunction() && Chance(15)) return "ramp1.Q";
      return vars[Pick(6)];
    }
    static const char* const order[] = {" < ", " > ", " <= ", " >= "};
    static const char* const equality[] = {" = ", " <> "};
    static const char* const logic[] = {" AND ", " OR ", " XOR "};
    switch (Pick(7)) {
      case 0: return "(" + Int(c, depth + 1) + (Chance(50) ? order[Pick(4)] : equality[Pick(2)]) + Int(c, depth + 1) + ")";
      case 1: return "(" + Real(c, depth + 1) + order[Pick(4)] + Real(c, depth + 1) + ")";
      case 2: return "(" + Word(c, depth + 1) + equality[Pick(2)] + Word(c, depth + 1) + ")";
      case 3: return "(" + Time(c, depth + 1) + order[Pick(4)] + Time(c, depth + 1) + ")";
      case 4: return Not(Bool(c, depth + 1));
      default: return "(" + Bool(c, depth + 1) + logic[Pick(3)] + Bool(c, depth + 1) + ")";
    }
  }

  void Assignment(std::string& out, const Context& c) {
    static const char* const ints[] = {"cnt", "idx", "level", "mode", "rec.cnt"};
    static const char* const reals[] = {"x", "y", "setpoint", "gain", "rec.val"};
    static const char* const bools[] = {"run", "done", "alarm", "rec.on"};
    static const char* const words[] = {"status", "mask", "rec.flags"};
    switch (Pick(14)) {
      case 12: out += std::string(ints[Pick(5)]) + " := " + IntGenericCall(c, 0) + ";"; break;
      case 13: out += std::string(reals[Pick(5)]) + " := " + RealGenericCall(c, 0) + ";"; break;
      case 0: out += "buf[" + Index(c, 1, 10, 1) + "] := " + Int(c, 0) + ";"; break;
      case 1: out += "rec.hist[" + Index(c, 0, 7, 1) + "] := " + Int(c, 0) + ";"; break;
      case 2: out += "samples[" + Index(c, 0, 15, 1) + "] := " + Real(c, 0) + ";"; break;
      case 3: out += "recs[" + Index(c, 0, 3, 1) + "].val := " + Real(c, 0) + ";"; break;
      case 4: case 5: out += std::string(ints[Pick(5)]) + " := " + Int(c, 0) + ";"; break;
      case 6: case 7: out += std::string(reals[Pick(5)]) + " := " + Real(c, 0) + ";"; break;
      case 8: case 9: out += std::string(bools[Pick(4)]) + " := " + Bool(c, 0) + ";"; break;
      case 10: out += std::string(words[Pick(3)]) + " := " + Word(c, 0) + ";"; break;
      default: out += "elapsed := " + Time(c, 0) + ";"; break;
    }
  }

  void Block(std::string& out, const Context& c, int depth) {
    const int n = 1 + Pick(3);
    for (int k = 0; k < n; ++k) {
      NewLine(out, depth + 1);
      Statement(out, c, depth + 1);
    }
  }

  void Statement(std::string& out, const Context& c, int depth) {
    const int kind = depth > 3 ? 0 : Pick(20);
    switch (kind) {
      case 1:
      case 2: {
        out += "IF " + Bool(c, 1) + " THEN";
        Block(out, c, depth);
        if (Chance(40)) {
          NewLine(out, depth);
          out += "ELSIF " + Bool(c, 1) + " THEN";
          Block(out, c, depth);
        }
        if (Chance(50)) {
          NewLine(out, depth);
          out += "ELSE";
          Block(out, c, depth);
        }
        NewLine(out, depth);
        out += "END_IF;";
        break;
      }
      case 3: {
        out += "CASE mode OF";
        static const char* const labels[] = {"0:", "1, 2:", "3..5:"};
        for (const char* label : labels) {
          NewLine(out, depth + 1);
          out += label;
          Block(out, c, depth + 1);
        }
        NewLine(out, depth);
        out += "ELSE";
        Block(out, c, depth);
        NewLine(out, depth);
        out += "END_CASE;";
        break;
      }
      case 4: {
        Context inner = c;
        inner.inLoop = true;
        if (!c.inForI && (c.inForJ || Chance(60))) {
          inner.inForI = true;
          out += Chance(70) ? "FOR i := 1 TO 10 DO" : "FOR i := 10 TO 1 BY -1 DO";
        } else if (!c.inForJ) {
          inner.inForJ = true;
          out += "FOR j := 0 TO 3 DO";
        } else {
          Assignment(out, c);
          break;
        }
        Block(out, inner, depth);
        NewLine(out, depth);
        out += "END_FOR;";
        break;
      }
      case 5: {
        Context inner = c;
        inner.inLoop = true;
        out += "WHILE " + Bool(c, 1) + " DO";
        Block(out, inner, depth);
        NewLine(out, depth);
        out += "END_WHILE;";
        break;
      }
      case 6: {
        Context inner = c;
        inner.inLoop = true;
        out += "REPEAT";
        Block(out, inner, depth);
        NewLine(out, depth);
        out += "UNTIL " + Bool(c, 1);
        NewLine(out, depth);
        out += "END_REPEAT;";
        break;
      }
      case 7:
        if (c.inLoop) {
          out += "IF " + Bool(c, 1) + " THEN EXIT; END_IF;";
          break;
        }
        Assignment(out, c);
        break;
      case 8:
        if (InFunction()) {
          Assignment(out, c);
        } else if (!shape_->block.empty() && Chance(50)) {
          out += "unit(IN := " + Real(c, 1) + ", EN := " + Bool(c, 2) + ");";
          NewLine(out, depth);
          out += "alarm := unit.Q;";
        } else {
          out += "ramp1(IN := " + Real(c, 1) + ", RATE := " + RealLeaf(c, 2) + ");";
          NewLine(out, depth);
          out += "y := ramp1.OUT;";
        }
        break;
      default:
        Assignment(out, c);
        break;
    }
  }

  std::mt19937 random_;
  ProjectForms forms_;
  Constant constant_;
  const PouShape* shape_ = nullptr;
  int lines_ = 0;
};

// ---- the project's items --------------------------------------------------

struct GeneratedProject {
  TCustomXItem* project = nullptr;
  std::vector<TSTCode*> bodies;  // in the order a build compiles them
  std::vector<PouShape> shapes;  // of the bodies' POUs
  std::size_t lines = 0;         // of the bodies
  double cacheSeconds = 0;       // building the symbol caches took
};

namespace detail {

constexpr std::uint8_t kInput = 0x1, kOutput = 0x2, kLocal = 0x10;
constexpr std::int32_t kBool = 1, kInt = 3, kReal = 10, kTime = 12, kWord = 18;
constexpr std::int32_t kAnyReal = 0x108, kAnyNum = 0x118, kAnyElementary = 0x13F;

inline TVarsMan& VarsOf(TCustomXItem* pou) {
  TCustomXItem* list = pou->FindChildOfType(10320);
  if (!list) list = pou->CreateChild("Vars", 10320, 0);
  return *dynamic_cast<TCustomVariables*>(list)->Vars;
}

inline void AddFunction(TCustomXItem* folder, const char* name, std::int32_t result,
                        std::initializer_list<std::pair<const char*, std::int32_t>> inputs) {
  auto* f = dynamic_cast<TCustomFunction*>(folder->CreateChild(name, 11610, 0));
  f->RetVal = result;
  for (const auto& [n, type] : inputs) VarsOf(f).AddVar(n, "", "", 0, kInput, type, "", "", "");
}

inline void AddVariables(TCustomXItem* pou, const PouShape& shape, int k, const ProjectForms& forms) {
  TVarsMan& v = VarsOf(pou);
  const std::string n = std::to_string(k);
  if (shape.kind == PouShape::FunctionBlock) {
    v.AddVar("IN", "", "", 0, kInput, kReal, "", "", "");
    v.AddVar("EN", "", "", 0, kInput, kBool, "", "", "");
    v.AddVar("OUT", "", "", 0, kOutput, kReal, "", "", "");
    v.AddVar("Q", "", "", 0, kOutput, kBool, "", "", "");
  } else if (shape.kind == PouShape::Function) {
    v.AddVar("a", "", "", 0, kInput, kReal, "", "", "");
    v.AddVar("b", "", "", 0, kInput, kReal, "", "", "");
  }
  if (forms.small) {
    v.AddVar("cnt", "", "", 0, kLocal, kInt, "", "", "");
    v.AddVar("x", "", "", 0, kLocal, kReal, "", "", "");
    v.AddVar("run", "", "", 0, kLocal, kBool, "", "", "");
    return;
  }
  for (const char* name : {"cnt", "idx", "level", "mode", "i", "j"}) v.AddVar(name, "", "", 0, kLocal, kInt, "", "", "");
  for (const char* name : {"x", "y", "setpoint", "gain"}) v.AddVar(name, "", "", 0, kLocal, kReal, "", "", "");
  for (const char* name : {"run", "done", "alarm"}) v.AddVar(name, "", "", 0, kLocal, kBool, "", "", "");
  for (const char* name : {"status", "mask"}) v.AddVar(name, "", "", 0, kLocal, kWord, "", "", "");
  v.AddVar("elapsed", "", "", 0, kLocal, kTime, "", "", "");
  v.AddVar("buf", "", "", 0, kLocal, kInt, "", "[1..10]", "");
  if (forms.namedArrays)
    v.AddVar("samples", "", "", 0, kLocal, kUserTypeCode, "Vec" + n, "", "");
  else
    v.AddVar("samples", "", "", 0, kLocal, kReal, "", "[0..15]", "");
  v.AddVar("rec", "", "", 0, kLocal, kUserTypeCode, "Rec" + n, "", "");
  if (forms.inlineStructArrays)
    v.AddVar("recs", "", "", 0, kLocal, kUserTypeCode, "Rec" + n, "[0..3]", "");
  else
    v.AddVar("recs", "", "", 0, kLocal, kUserTypeCode, "Recs" + n, "", "");
  if (shape.kind != PouShape::Function) {
    v.AddVar("ramp1", "", "", 0, kLocal, kUserTypeCode, "Ramp", "", "");
    if (!shape.block.empty()) v.AddVar("unit", "", "", 0, kLocal, kUserTypeCode, shape.block, "", "");
  }
}

// The block Ramp the bodies call, as a function block of `folder` with `body`.
inline TCustomXItem* AddRampBlock(TCustomXItem* folder, const char* body) {
  TCustomXItem* ramp = folder->CreateChild("Ramp", 11620, 0);
  VarsOf(ramp).AddVar("IN", "", "", 0, kInput, kReal, "", "", "");
  VarsOf(ramp).AddVar("RATE", "", "", 0, kInput, kReal, "", "", "");
  VarsOf(ramp).AddVar("OUT", "", "", 0, kOutput, kReal, "", "", "");
  VarsOf(ramp).AddVar("Q", "", "", 0, kOutput, kBool, "", "", "");
  dynamic_cast<TSTCode*>(ramp->CreateChild("Body", kSTCodeType, 0))->SetCodeText(body);
  return ramp;
}

}  // namespace detail

// Adds `pous` POUs with bodies of about `bodyLines` lines (varying by up to
// two fifths) to `programs`, their structure and array types to `types`; the
// bodies and shapes join `p`. Of every five POUs one is a FUNCTION_BLOCK, one
// a FUNCTION of two REAL inputs and three are PROGRAMs. The generic functions,
// the conversions and the block Ramp the bodies use are not added.
inline void AddGeneratedPous(TCustomXItem* types, TCustomXItem* programs, int pous, int bodyLines,
                             const ProjectForms& forms, unsigned seed, GeneratedProject& p) {
  using namespace detail;
  std::mt19937 sizes(seed);
  std::string lastFunction, lastBlock;
  for (int k = 0; k < pous; ++k) {
    const std::string n = std::to_string(k);
    if (!forms.small) {
      auto* rec = dynamic_cast<TCustomDataType*>(types->CreateChild("Rec" + n, 10410, 0));
      rec->Def.dt_derivation = 4;
      rec->Def.Members = {{"cnt", "INT", "", "", "", ""},
                          {"val", "REAL", "", "", "", ""},
                          {"on", "BOOL", "", "", "", ""},
                          {"flags", "WORD", "", "", "", ""},
                          {"hist", "INT", "[0..7]", "", "", ""}};
      auto* vec = dynamic_cast<TCustomDataType*>(types->CreateChild("Vec" + n, 10410, 0));
      vec->Def.dt_derivation = 3;
      vec->Def.dt_array_type = "REAL";
      vec->Def.dt_array_dim = "[0..15]";
      if (!forms.inlineStructArrays) {
        auto* recs = dynamic_cast<TCustomDataType*>(types->CreateChild("Recs" + n, 10410, 0));
        recs->Def.dt_derivation = 3;
        recs->Def.dt_array_type = "Rec" + n;
        recs->Def.dt_array_dim = "[0..3]";
      }
    }

    PouShape shape;
    if (k % 5 == 0)
      shape.kind = PouShape::FunctionBlock;
    else if (k % 5 == 1)
      shape.kind = PouShape::Function;
    else
      shape.kind = forms.programs ? PouShape::Program : PouShape::FunctionBlock;
    shape.name = (shape.kind == PouShape::FunctionBlock ? "Fb" : shape.kind == PouShape::Function ? "Fn" : "Prg") + n;
    if (!forms.small) {
      shape.function = lastFunction;
      if (shape.kind != PouShape::Function) shape.block = lastBlock;
    }
    const int type = shape.kind == PouShape::FunctionBlock ? 11620 : shape.kind == PouShape::Function ? 11610 : 11510;
    TCustomXItem* pou = programs->CreateChild(shape.name, type, 0);
    if (auto* f = dynamic_cast<TCustomFunction*>(pou)) f->RetVal = kReal;
    AddVariables(pou, shape, k, forms);

    const int lines = bodyLines * 3 / 5 + static_cast<int>(sizes() % static_cast<unsigned>(bodyLines * 4 / 5 + 1));
    const std::string text = forms.small ? SmallBody(shape)
                                         : TypedBodyGenerator(seed + 7919u * static_cast<unsigned>(k + 1), forms).Generate(shape, lines);
    p.lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    auto* body = dynamic_cast<TSTCode*>(pou->CreateChild("Body", kSTCodeType, 0));
    body->SetCodeText(text);
    p.bodies.push_back(body);
    p.shapes.push_back(shape);

    if (shape.kind == PouShape::FunctionBlock && (forms.chainedBlocks || lastBlock.empty())) lastBlock = shape.name;
    if (shape.kind == PouShape::Function) lastFunction = shape.name;
  }
}

// A body as a compiler that reserves ON everywhere and types no literal from
// its place takes it: the structures' member `on` is `is_on` (ON is a keyword
// of resources), and a hexadecimal literal (only WORDs are) a typed WORD#.
inline std::string ForAnotherCompiler(const std::string& body) {
  std::string out;
  out.reserve(body.size() + 64);
  for (std::size_t at = 0; at < body.size();) {
    if (body.compare(at, 3, ".on") == 0 &&
        (at + 3 == body.size() || !(std::isalnum(static_cast<unsigned char>(body[at + 3])) || body[at + 3] == '_'))) {
      out += ".is_on";
      at += 3;
    } else if (body.compare(at, 3, "16#") == 0 && (at == 0 || body[at - 1] != '#')) {
      out += "WORD#16#";
      at += 3;
    } else {
      out += body[at++];
    }
  }
  return out;
}

// The POUs AddGeneratedPous made into `p`, with the block Ramp of `rampBody`
// and a configuration whose one task runs the first program, as one IEC
// 61131-3 source text: the same programs for another compiler (matiec) to
// take, their declarations those AddVariables and AddGeneratedPous give the
// items, the bodies as ForAnotherCompiler writes them. A block's EN, which
// such a compiler takes for the implicit enable input, starts TRUE, as that
// input must be declared there; Ramp is RampBlock, as its library has a RAMP.
inline std::string IecSourceOf(const GeneratedProject& p, const ProjectForms& forms, const std::string& rampBody) {
  std::string out;
  out.reserve(p.lines * 48 + p.bodies.size() * 900);
  if (!forms.small) {
    out += "TYPE\r\n";
    for (std::size_t k = 0; k < p.shapes.size(); ++k) {
      const std::string n = std::to_string(k);
      out += "  Rec" + n + " : STRUCT cnt : INT; val : REAL; is_on : BOOL; flags : WORD; hist : ARRAY[0..7] OF INT; END_STRUCT;\r\n";
      out += "  Vec" + n + " : ARRAY[0..15] OF REAL;\r\n";
      if (!forms.inlineStructArrays) out += "  Recs" + n + " : ARRAY[0..3] OF Rec" + n + ";\r\n";
    }
    out += "END_TYPE\r\n";
  }
  out += "\r\nFUNCTION_BLOCK RampBlock\r\nVAR_INPUT IN : REAL; RATE : REAL; END_VAR\r\n"
         "VAR_OUTPUT OUT : REAL; Q : BOOL; END_VAR\r\n" + rampBody + "\r\nEND_FUNCTION_BLOCK\r\n";
  std::string firstProgram;
  for (std::size_t k = 0; k < p.shapes.size(); ++k) {
    const PouShape& shape = p.shapes[k];
    const std::string n = std::to_string(k);
    const char* end = "END_PROGRAM";
    if (shape.kind == PouShape::FunctionBlock) {
      out += "\r\nFUNCTION_BLOCK " + shape.name + "\r\nVAR_INPUT IN : REAL; EN : BOOL := TRUE; END_VAR\r\n"
             "VAR_OUTPUT OUT : REAL; Q : BOOL; END_VAR\r\n";
      end = "END_FUNCTION_BLOCK";
    } else if (shape.kind == PouShape::Function) {
      out += "\r\nFUNCTION " + shape.name + " : REAL\r\nVAR_INPUT a : REAL; b : REAL; END_VAR\r\n";
      end = "END_FUNCTION";
    } else {
      out += "\r\nPROGRAM " + shape.name + "\r\n";
      if (firstProgram.empty()) firstProgram = shape.name;
    }
    if (forms.small) {
      out += "VAR\r\n  cnt : INT;\r\n  x : REAL;\r\n  run : BOOL;\r\nEND_VAR\r\n";
    } else {
      out += "VAR\r\n  cnt, idx, level, mode, i, j : INT;\r\n  x, y, setpoint, gain : REAL;\r\n"
             "  run, done, alarm : BOOL;\r\n  status, mask : WORD;\r\n  elapsed : TIME;\r\n"
             "  buf : ARRAY[1..10] OF INT;\r\n";
      out += forms.namedArrays ? "  samples : Vec" + n + ";\r\n" : std::string("  samples : ARRAY[0..15] OF REAL;\r\n");
      out += "  rec : Rec" + n + ";\r\n";
      out += forms.inlineStructArrays ? "  recs : ARRAY[0..3] OF Rec" + n + ";\r\n" : "  recs : Recs" + n + ";\r\n";
      if (shape.kind != PouShape::Function) {
        out += "  ramp1 : RampBlock;\r\n";
        if (!shape.block.empty()) out += "  unit : " + shape.block + ";\r\n";
      }
      out += "END_VAR\r\n";
    }
    out += ForAnotherCompiler(p.bodies[k]->GetSourceText());
    out += "\r\n";
    out += end;
    out += "\r\n";
  }
  if (!firstProgram.empty())
    out += "\r\nCONFIGURATION Config0\r\n  RESOURCE Res1 ON PLC\r\n    TASK Cyclic(INTERVAL := T#10ms, PRIORITY := 1);\r\n"
           "    PROGRAM I1 WITH Cyclic : " + firstProgram + ";\r\n  END_RESOURCE\r\nEND_CONFIGURATION\r\n";
  return out;
}

// A loaded project of `pous` POUs with bodies of about `bodyLines` lines
// (varying by up to two fifths), its symbol caches built as a build builds
// them. Of every five POUs one is a FUNCTION_BLOCK, one a FUNCTION of two REAL
// inputs and three are PROGRAMs; each POU has a structure and an array type of
// its own. The generic functions and conversions the bodies call are declared
// by the project, in a library without a namespace, as the standard library
// would declare them.
inline GeneratedProject GenerateProject(int pous, int bodyLines, const ProjectForms& forms = {},
                                        unsigned seed = 20261217) {
  using namespace detail;
  static const bool registered = [] {
    RegisterItemTypes();
    return true;
  }();
  (void)registered;

  GeneratedProject p;
  p.project = CreateItemByType(10000, "BenchProject", 0);
  LoadedItems().Add(p.project->Id);
  LoadedItems().CreateDefaultChildren(p.project->Id, false, 0);
  TCustomXItem* resource = p.project->FindDescendantOfType(10600);
  TCustomXItem* types = resource->FindDescendantOfType(10400);
  TCustomXItem* programs = resource->FindDescendantOfType(11500);

  TCustomXItem* libraries = resource->FindDescendantOfType(10500);
  if (!libraries) libraries = resource->CreateChild("Libraries", 10500, 0);
  TCustomXItem* standard = libraries->CreateChild("Standard", 11100, 0);
  AddFunction(standard, "LIMIT", kAnyElementary, {{"MN", kAnyElementary}, {"IN", kAnyElementary}, {"MX", kAnyElementary}});
  AddFunction(standard, "MAX", kAnyElementary, {{"IN1", kAnyElementary}, {"IN2", kAnyElementary}});
  AddFunction(standard, "MIN", kAnyElementary, {{"IN1", kAnyElementary}, {"IN2", kAnyElementary}});
  AddFunction(standard, "ABS", kAnyNum, {{"IN", kAnyNum}});
  AddFunction(standard, "SQRT", kAnyReal, {{"IN", kAnyReal}});
  AddFunction(standard, "INT_TO_REAL", kReal, {{"IN", kInt}});
  AddFunction(standard, "REAL_TO_INT", kInt, {{"IN", kReal}});
  TCustomXItem* ramp = standard->CreateChild("Ramp", 11620, 0);
  VarsOf(ramp).AddVar("IN", "", "", 0, kInput, kReal, "", "", "");
  VarsOf(ramp).AddVar("RATE", "", "", 0, kInput, kReal, "", "", "");
  VarsOf(ramp).AddVar("OUT", "", "", 0, kOutput, kReal, "", "", "");
  VarsOf(ramp).AddVar("Q", "", "", 0, kOutput, kBool, "", "", "");

  AddGeneratedPous(types, programs, pous, bodyLines, forms, seed, p);
  auto c0 = std::chrono::steady_clock::now();
  symtest::BuildTestSymbolCaches(p.project);
  p.cacheSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
  // A build registers an emitter per data type before it writes a body: a
  // function's own variables of those types start from them at every call.
  TCompDataTypes::FreeAll();
  for (int i = 0; i < types->GetChildCount(); ++i) TCompDataTypes::AddDataType(types->GetChild(i));
  TCompDataTypes::SortByDependencies();
  return p;
}

// Deletes the project GenerateProject made.
inline void ReleaseProject(GeneratedProject& p) {
  if (!p.project) return;
  TCompDataTypes::FreeAll();
  LoadedItems().DeleteItem(p.project->Id);
  p = GeneratedProject();
}

}  // namespace bench_st
