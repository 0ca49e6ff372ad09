// Random, strictly typed ST programs for the differential test: a typed tree
// of our own (independent of the front end's), printed as ST text for the
// compiler and evaluated by a small reference interpreter with IEC 61131-3
// semantics. The tree is kept small and immutable so that a failing program
// can be shrunk by rebuilding parts of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace stdiff {

// What the generator may use. The forms the compiler cannot take yet stay
// off until it can: calls of standard functions and type conversions (the
// run-time library provides none so far), generic calls with expression
// arguments and variables of named array types. Each form of expression is
// one row of the generator's table (StRandomProgram.cpp, kForms), tagged with
// the feature it needs.
struct Features {
  bool bitStrings = true;
  bool reals = true;
  bool times = true;
  bool arrays = true;
  bool caseStatements = true;
  bool loops = true;  // FOR, WHILE, REPEAT
  bool exitAndContinue = true;
  bool typedLiterals = true;   // INT#5, WORD#16#FF
  bool limitLoops = true;      // FOR loops that end at their control type's limit
  bool variableSteps = true;   // FOR steps that are variables or expressions
  bool power = true;           // LREAL ** 2.0
  // TIME literals with microseconds (T#5ms10us): the literal's conversion
  // knows d, h, m, s and ms only, and refuses the text.
  bool microsecondLiterals = false;
  // REAL arithmetic with literal operands: the generated C reads a real
  // literal as a double, so such an expression is computed in double and
  // rounded once, where IEC rounds each REAL operation.
  bool realLiteralsInArithmetic = false;
};

// A value as a 64-bit pattern: integers, bit strings, BOOL and TIME in two's
// complement (signed types sign-extended), REAL as the float's bits, LREAL as
// the double's.
using Bits = std::uint64_t;

struct Expr;
using ExprP = std::shared_ptr<const Expr>;

struct Expr {
  enum Kind { Literal, Variable, Element, Unary, Binary };
  Kind kind = Literal;
  int type = 0;         // the IEC type code of the value
  std::string text;     // a literal's ST text, or the operator
  Bits value = 0;       // a literal's value
  int var = -1;         // Variable, Element
  ExprP a, b;           // Element: a is the index; Unary: a; Binary: a and b
  bool parenthesized = false;  // printed within parentheses precedence does not need
};

struct Stmt;
using Block = std::vector<Stmt>;

struct CaseLabel {
  std::int64_t low = 0, high = 0;
};

struct Stmt {
  enum Kind { Assign, If, Case, For, While, Repeat, Exit, Continue };
  Kind kind = Assign;
  int var = -1;            // Assign: the target; For: the control variable
  ExprP index, value;      // Assign: the element's index (null for a scalar) and the value
  std::vector<ExprP> conditions;  // If: one per branch; While, Repeat: one
  std::vector<Block> blocks;      // If: one per branch, then ELSE; Case: one per arm, then ELSE; loops: the body
  bool hasElse = false;
  ExprP selector;                              // Case
  std::vector<std::vector<CaseLabel>> labels;  // Case: one list per arm
  ExprP from, to, by;                          // For; `by` null without BY
};

struct Var {
  std::string name;  // upper case
  int type = 0;
  bool isArray = false;
  std::int64_t low = 0, high = 0;
  std::vector<Bits> initial;  // one per element
  std::size_t Count() const { return isArray ? static_cast<std::size_t>(high - low + 1) : 1; }
};

struct Program {
  std::vector<Var> vars;
  Block body;
  std::uint64_t style = 0;  // letter case and layout of the printed text
};

Program GenerateProgram(std::uint64_t seed, const Features& features);

// The body as ST text.
std::string PrintBody(const Program& program);
// The declarations of the variables the body names, with their initial
// values, as a reader would write them.
std::string PrintDeclarations(const Program& program);

// The reference's verdict: the values of every element after each cycle, or
// why the program has no single IEC answer (an integer result outside its
// type feeding a division or a comparison, an index outside its array) or
// runs too long to compare.
struct Reference {
  enum Status { Defined, Undefined, TooLong };
  Status status = Defined;
  std::string why;
  std::vector<std::vector<Bits>> cycles;
};
Reference Evaluate(const Program& program, int cycles);

// Equal as values of the type (NaNs are equal to each other).
bool SameValue(int type, Bits a, Bits b);
std::string ValueText(int type, Bits v);
const char* TypeName(int type);

// Type classes and ranges shared by the generator and the reference.
bool IsIntType(int type);
bool IsSignedIntType(int type);
bool IsBitType(int type);
bool IsRealCode(int type);
__int128 MinOf(int type);
__int128 MaxOf(int type);
// The pattern of an exact integer value reduced to the type's width.
Bits Wrap(int type, __int128 value);
// The exact value of a pattern of the type.
__int128 Exact(int type, Bits pattern);

}  // namespace stdiff
