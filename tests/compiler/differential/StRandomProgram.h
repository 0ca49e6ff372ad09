// Random, strictly typed ST programs for the differential test: a typed tree
// of our own (independent of the front end's), printed as ST text for the
// compiler and evaluated by a small reference interpreter with IEC 61131-3
// semantics, which types every expression itself from its operands. The
// tree is kept small and immutable so that a failing program can be shrunk
// by rebuilding parts of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace stdiff {

// What the generator may use. The forms the compiler cannot take yet stay
// off until it can: calls of standard functions and type conversions, and
// generic calls with expression arguments. Each form of expression is one row of the generator's table
// (StRandomProgram.cpp, kForms), tagged with the feature it needs.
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
  // REAL arithmetic with literal operands, each operation rounded to REAL
  // (a literal beside a REAL is one).
  bool realLiteralsInArithmetic = true;
  bool enumerations = true;  // enumerated types: assignments, comparisons, CASE over them
  bool structures = true;    // structures and arrays of structures, started by their init functions
  bool functions = true;     // FUNCTIONs with inputs and locals of their own, called in expressions
  // FUNCTIONs over a whole array, structure or enumerated value: an input
  // the callee copies, or an in-out that is the caller's variable itself
  // (such a call is an assignment's whole value, so that no operand of the
  // same expression sees the variable before or after it by C's order).
  bool wholeValueArguments = true;
  // FUNCTION_BLOCKs: instances that keep their outputs and locals between
  // calls, called as statements with inputs and in-outs, their outputs read.
  bool blocks = true;
  // Elementary inputs given now and then a value of another numeric type
  // that the assignment to them takes (converted as it converts it), and
  // elementary in-outs of functions and blocks given variables, computed
  // elements and members (a block's now and then the variable its element's
  // subscript reads too, which the block changes).
  bool mixedArguments = true;
  bool elementInOuts = true;
  // Now and then one argument its parameter cannot take: the program is
  // refused by name (38430, or 38450 for an in-out given no variable).
  bool wrongArguments = true;
  // Subscripts computed from any integer (a fault where they leave their
  // array) and, now and then, a literal one outside (a refusal).
  bool outOfRangeIndexes = true;
  // STRING comparisons of texts, a FUNCTION's result stored on some paths
  // only, and enumerated members of structures started at a named item.
  bool stringComparisons = true;
  bool partialResults = true;
  bool enumInitialValues = true;
  // FOR bounds and steps written as reals (5.4, -3.25, 7.0): each is the
  // integer its REAL rounds to, as REAL_TO_<type> rounds it.
  bool realLiteralsInIntegerPlaces = true;
  // Now and then a literal its place cannot take: an integer outside the
  // operation's type (38471), a number compared with a duration (38473).
  bool refusedLiterals = true;
  // MAX, MIN, LIMIT, SEL and MUX over integers, bit strings and durations,
  // ABS over signed integers, their arguments any expression of the call's
  // type; MAX, MIN and MUX with more inputs than declared (the project
  // declares them over their generic types, MAX, MIN and MUX extensible;
  // their C is the run-time library's). Now and then ABS of a duration's
  // expression, which no numeric function takes (38412).
  bool genericCalls = true;
  // An integer operand beside a real literal (i * 0.5, 0.25 + d, d > 4.6,
  // MAX(i, 2.5) * 0.1), and a duration times or divided by a real literal
  // (t / 0.5, 2.5 * t, t * REAL#0.25): the value of an integer, REAL or LREAL
  // assignment, a comparison's operand, an input's argument.
  bool realLiteralsBesideIntegers = true;
  // Now and then a sum of 65 to 104 terms, longer than the emitters nest.
  bool longChains = true;
  // Operations, comparisons, generic calls and FOR bounds and steps of two
  // integer types (signed beside unsigned, narrow beside wide, either on
  // the left) or of two bit-string widths, and now and then a pair no type
  // holds (ULINT beside a signed integer), which must be refused (38543).
  bool integerPairs = true;
  // DATE, TOD and DT variables and literals; a time of day or a date and
  // time plus or minus a duration, as the operator and as ADD_TOD_TIME,
  // SUB_TOD_TIME, ADD_DT_TIME or SUB_DT_TIME, across midnight and the
  // month's end; differences of two of a kind (the operator, SUB_TOD_TOD,
  // SUB_DT_DT, SUB_DATE_DATE); CONCAT_DATE_TOD; comparisons of two of a
  // kind; now and then a date plus a duration, which no function defines
  // (refused, 38473).
  bool dates = true;
  // Every operator beside its standard function over two types: a whole
  // power in its base's type (** and EXPT, the exponent of any whole type),
  // a real's power of a whole exponent, MOD of reals, arithmetic of bit
  // strings, SUB, DIV and MOD as functions, and now and then a generic call
  // whose inputs no implicit conversion joins (refused, naming both).
  bool operatorPairs = true;
  // Now and then integer literals alone (+, -, *, /, MOD, a sign) where a
  // value of an integer, a REAL or an LREAL stands, as a subscript, a CASE
  // selector and a duration's factor: one constant of its exact value, its literals and
  // steps often past 32 bits (65536 * 65536, 1000 * 3000000), or outside
  // the integer place's type and back.
  bool literalConstants = true;
  // Subranges of integers and direct types over an elementary type or a
  // subrange, each with a start value of its own or none, and structures of
  // members of those types: program variables, array elements, members,
  // block inputs and locals and function locals of them, stored to (a
  // subrange keeps the value within its bounds) and read.
  bool userTypes = true;
  // Places of those types read by the generic calls (MAX, SEL, MUX, LIMIT,
  // the operators' functions) and by the operators written as functions or
  // widened: a division or MOD (guarded against a zero divisor), a power,
  // an operation of two types, the negation of an unsigned one (widened to
  // the signed type before it is negated).
  bool userTypeOperations = true;
  // Places of those types given to functions' elementary inputs (a direct
  // type's value is its base type's there) and read in a real's MOD, and
  // functions' inputs of those types, each call's value kept within a
  // subrange's bounds.
  bool userTypesInCalls = true;
  // Direct types over BYTE and WORD, whose AND, OR, XOR and NOT are bitwise.
  bool bitStringUserTypes = true;
  // Direct types over REAL, stored to and read as REALs: an operation in a
  // value stored to one is the reals', integer literals alone there one
  // exact constant.
  bool realUserTypes = true;
  // A generic call of integer literals alone beside an operand of a type of
  // its own (LIMIT(20, 0 - 9, -20) < u for a UINT u): its literals take
  // that type where each is one of its values, and where one is not the
  // two are computed in the type that holds both; now and then literals
  // negative beside an unsigned place or past a narrow one's values.
  bool literalCallsBesideTypedOperands = true;
  // One or two libraries with a namespace, each holding FUNCTIONs,
  // FUNCTION_BLOCKs, enumerations, subranges, direct types and structures
  // named as the project's own items are: the library's declarations and
  // bodies name its items bare (a function calling an earlier one of its
  // library), the program names them by the namespace (an enumerated value
  // Ns.Value or Ns.Type#Value, in its expressions, CASE labels and start
  // values) and the project's by their bare names.
  bool libraries = true;
  // Program variables of user types, subranges, direct types, structures and
  // arrays of them, now and then the project's globals the program declares
  // External, started by the globals' init as their declarations say.
  bool userTypeGlobals = true;
  // Named array types of integers (now and then with a start list of the
  // type's own), user types, structures and other named arrays (subscripted
  // twice), the project's and the libraries': program variables and globals
  // of them, members, block inputs, in-outs and locals, the arguments of
  // functions over them, and function locals.
  bool namedArrayTypes = true;
  // Declarations in each section a program, block or function holds beside
  // its plain VAR: VAR_TEMP (started again at every cycle or call) and VAR
  // RETAIN, elementary and of user types, with and without a start value,
  // and a block's outputs of user types; each read back (a temporary copied
  // at the body's start into a variable the test reads).
  bool sections = true;
  // Now and then an operator written as the standard function paired with
  // it (a + b as ADD(a, b), t1 + t2 as ADD_TIME(t1, t2), a > b as GT(a, b)),
  // drawn from the compiler's table of those pairs, literals alone too.
  bool functionForms = true;
};

// A value as a 64-bit pattern: integers, bit strings, BOOL and TIME in two's
// complement (signed types sign-extended), REAL as the float's bits, LREAL as
// the double's.
using Bits = std::uint64_t;

struct Expr;
using ExprP = std::shared_ptr<const Expr>;

// The type code of the n-th enumeration of a program (its values are
// numbered from 0, as its C definition numbers them).
constexpr int kEnumTypeBase = 100;
inline bool IsEnumCode(int type) { return type >= kEnumTypeBase; }

struct Expr {
  // Generic: a standard generic function (MAX, MIN, LIMIT, SEL, MUX, ABS,
  // the operators' ADD, MUL, AND, OR, XOR, GT, GE, EQ, LE, LT) named by
  // `text`, its arguments in `args`. `type` is the generator's
  // intent only: the reference types every expression from its operands.
  enum Kind { Literal, Variable, Element, Unary, Binary, Member, Call, Output, Generic };
  Kind kind = Literal;
  int type = 0;         // the IEC type code of the value
  std::string text;     // a literal's ST text, or the operator
  Bits value = 0;       // a literal's value
  int var = -1;         // Variable, Element, Member; Call: the function; Output: the block instance
  // Element: a is the index. Member: a is the structure's element index (for
  // an array), b the member's (for a member array). Unary: a; Binary: a and b.
  ExprP a, b;
  int member = -1;             // Member; Output: the block's variable
  std::vector<ExprP> args;     // Call: one per input
  bool qualified = false;      // an enumerated literal written Type#Value
  bool wrong = false;          // an argument its parameter cannot take
  bool parenthesized = false;  // printed within parentheses precedence does not need
  int refusal = 0;             // a literal its place cannot take: the message that refuses it
};

struct Stmt;
using Block = std::vector<Stmt>;

struct CaseLabel {
  std::int64_t low = 0, high = 0;
  bool qualified = false;  // an enumerated value written Type#Value
  // A label the selector's type cannot take, as written, and the message
  // that refuses it (38415 for another type's, 38471 for one outside it).
  std::string refusedText;
  int refusal = 0;
};

struct Stmt {
  enum Kind { Assign, If, Case, For, While, Repeat, Exit, Continue, Call };
  Kind kind = Assign;
  int site = -1;           // the statement's number, for the line a fault names
  int var = -1;            // Assign: the target; For: the control variable; Call: the block instance
  ExprP index, value;      // Assign: the element's index (null for a scalar) and the value
  int member = -1;         // Assign: the member of a structure target
  ExprP memberIndex;       // Assign: that member's element index (null for a scalar member)
  std::vector<ExprP> conditions;  // If: one per branch; While, Repeat: one
  std::vector<Block> blocks;      // If: one per branch, then ELSE; Case: one per arm, then ELSE; loops: the body
  bool hasElse = false;
  ExprP selector;                              // Case
  std::vector<std::vector<CaseLabel>> labels;  // Case: one list per arm
  ExprP from, to, by;                          // For; `by` null without BY
  std::vector<ExprP> args;                     // Call: one per input and in-out
};

struct Var {
  std::string name;  // upper case
  int type = 0;
  bool isArray = false;
  std::int64_t low = 0, high = 0;
  // One per value: for a structure, each element's members in order, each
  // member's elements in order.
  std::vector<Bits> initial;
  int structure = -1;  // a structure's number (then `type` is unused)
  bool inOut = false;  // a function's VAR_IN_OUT
  int block = -1;      // an instance of the function (a block) of that number
  // Of the program's user type of that number (then `type` is its base's);
  // `ownStart`: the declaration gives its start value, else the type does.
  int userType = -1;
  bool ownStart = true;
  // Declared in VAR_TEMP, or in VAR RETAIN; else in its place's own section.
  bool temp = false;
  bool retain = false;
  bool global = false;  // a program's: one of the project's globals, External in the program
  // Of the program's named array type of that number, whose shape and
  // element the fields above repeat.
  int arrayType = -1;
  // Of a named array of named arrays: each element is a row [rowLow..rowHigh],
  // subscripted second (an Element's `b`, an assignment's `memberIndex`).
  std::int64_t rowLow = 0, rowHigh = -1;
  bool HasRows() const { return rowHigh >= rowLow; }
  std::size_t Rows() const { return HasRows() ? static_cast<std::size_t>(rowHigh - rowLow + 1) : 1; }
  std::size_t Count() const { return isArray ? static_cast<std::size_t>(high - low + 1) * Rows() : 1; }
};

// A subrange of an integer (`derivation` 1), or a direct type (0) over an
// elementary type or over a subrange (`over`), which then keeps its bounds.
// `start`: the type's own start value, where `hasStart`.
struct UserType {
  std::string name;
  int derivation = 0;
  int base = 0;   // the elementary type its values are of
  int over = -1;  // a direct type's subrange
  bool bounded = false;
  __int128 low = 0, high = 0;
  bool hasStart = false;
  Bits start = 0;
  int library = -1;  // the program's library that holds it, -1 for the project
};

// A named array type of an elementary integer, a user type, a structure or
// another named array (`inner`; `element` then its element), of the project
// or of one of its libraries; `start`: the type's own start value of each
// element, where `hasStart` (for elementary elements only).
struct ArrayType {
  std::string name;
  int element = 0;
  int userType = -1;
  int structure = -1;
  std::int64_t low = 0, high = 0;
  int library = -1;
  int inner = -1;
  bool hasStart = false;
  std::vector<Bits> start;
};

// The derivations of user types the generator writes (direct, subrange,
// enumerated, array, structure, numbered as the project numbers them).
std::vector<int> GeneratedDerivations();
// The item types (as the item registry numbers them: FUNCTION, FUNCTION_BLOCK)
// and data type derivations the generator writes into a library.
std::vector<int> GeneratedLibraryPous();
std::vector<int> GeneratedLibraryDerivations();

struct Function;

// The sections the generator declares variables in, by the kind of POU
// ('P' a program, 'B' a block, 'F' a function): the scope bit of the
// variable lists' class and whether RETAIN is given.
struct Section {
  char pou;
  std::uint8_t scope;
  bool retain;
};
std::vector<Section> GeneratedSections();
// The section a variable of a POU is declared in: `position` counts from the
// POU's first variable (a function's result is 0).
Section SectionOf(const Function* f, const Var& v, std::size_t position);
// Whether the variable's declaration gives its start value (else its type
// gives it, or for a program's plain elementary variable the test's driver
// sets it).
bool DeclaresStart(const Function* f, const Var& v, std::size_t position);

struct EnumType {
  std::string name;                // without the program's prefix
  std::vector<std::string> items;  // the same
  int library = -1;
};

// Members are variables of one element's worth; a member's start value is
// its `initial[0]`, given by the type's declaration, for each of its elements.
struct StructType {
  std::string name;
  std::vector<Var> members;
  int library = -1;
  std::size_t Width() const {
    std::size_t n = 0;
    for (const Var& m : members) n += m.Count();
    return n;
  }
};

// A FUNCTION: its result variable (named as the function), then its inputs
// and in-outs (`inputs` of them, in-outs marked), then its locals, whose
// `initial` values each call starts from. An array or structure parameter's
// argument is a program variable of its very shape.
// A block (`block`) has no result: its inputs and in-outs come first, then
// its `outputs` outputs, then its locals; an instance keeps every value but
// the in-outs'.
struct Function {
  std::string name;
  int result = 0;
  std::vector<Var> vars;
  int inputs = 0;
  Block body;
  bool block = false;
  int outputs = 0;
  int library = -1;
};

// A library of the project with a namespace of its own.
struct Library {
  std::string name;  // without the program's prefix, as the namespace is
  std::string ns;
};

struct Program {
  std::vector<Var> vars;
  Block body;
  std::uint64_t style = 0;  // letter case and layout of the printed text
  std::vector<EnumType> enums;
  std::vector<StructType> structs;
  std::vector<Function> functions;
  std::vector<UserType> userTypes;
  std::vector<Library> libraries;
  std::vector<ArrayType> arrayTypes;
  // The number of values a variable holds.
  std::size_t Values(const Var& v) const {
    if (v.block >= 0) {
      std::size_t n = 0;
      for (const Var& m : functions[static_cast<std::size_t>(v.block)].vars)
        if (!m.inOut) n += Values(m);
      return n;
    }
    // A temporary lives in its body only: nothing outside reads it.
    if (v.temp) return 0;
    return v.structure >= 0 ? v.Count() * structs[static_cast<std::size_t>(v.structure)].Width() : v.Count();
  }
};

Program GenerateProgram(std::uint64_t seed, const Features& features);

// The names a program's types, enumerated values and functions take in a
// project that holds other programs too: each begins with `prefix`. `from`
// is the library the name is written in (-1 outside every library): a
// library's item is named bare there, elsewhere by its namespace.
std::string EnumTypeName(const Program& program, int enumeration, const std::string& prefix, int from = -1);
std::string StructTypeName(const Program& program, int structure, const std::string& prefix, int from = -1);
std::string ItemName(const Program& program, int enumeration, std::size_t item, const std::string& prefix);
// Whether a body written in library `from` (-1 outside every library) names
// the enumeration's values by its namespace (Ns.Value, Ns.Type#Value): a
// library's are bare in its library only. A declaration's start value may
// name them bare anywhere, its type being the declaration's.
bool ItemNeedsType(const Program& program, int enumeration, int from);
// An enumerated start value as a declaration in library `from` writes it:
// the item alone or qualified by its type, and outside the type's library
// also by the namespace alone (Ns.Value), as `salt` and the item choose, so
// that the text stays the program's own.
std::string EnumStartText(const Program& program, int enumeration, std::size_t item, const std::string& prefix,
                          int from, std::size_t salt);
std::string FunctionName(const Program& program, std::size_t function, const std::string& prefix, int from = -1);
std::string UserTypeName(const Program& program, int userType, const std::string& prefix, int from = -1);
std::string ArrayTypeName(const Program& program, int arrayType, const std::string& prefix, int from = -1);
std::string LibraryNamespace(const Program& program, int library, const std::string& prefix);
// The functions and blocks a build compiles, by number: every one of the
// project's, and a library's only where the program reaches it (a call or an
// instance), itself or through another that is compiled.
std::vector<bool> CompiledFunctions(const Program& program);
// The dimension a declaration writes beside its type: "[low..high]" for an
// array of a declaration's own, "" for a scalar or a named array type's value.
std::string DeclaredDimension(const Var& v);
// How C reaches the i-th value of an array variable from it: "[i]", or for
// rows "[row][element]".
std::string ElementAccess(const Var& v, std::size_t i);
// The type a variable or member is declared of, as its declaration names it.
std::string DeclaredType(const Program& program, const Var& v, const std::string& prefix, int from = -1);
// A user type's start value: its own, its subrange's, a subrange's lower
// bound, else 0.
Bits UserTypeStart(const Program& program, int userType);

// The body as ST text; `lines`, when given, receives the line of each place
// a fault may be named at (see FaultPlace).
std::string PrintBody(const Program& program, const std::string& prefix = "", std::vector<std::pair<int, int>>* lines = nullptr);
std::string PrintFunctionBody(const Program& program, std::size_t function, const std::string& prefix = "");
// The declarations of the types, functions and variables the body names,
// with their initial values, as a reader would write them.
std::string PrintDeclarations(const Program& program);
// The text of a start value as a declaration writes it.
std::string InitialText(int type, Bits value);
// Whether a structure member's declaration gives it a start value, and a
// variable's start values as its declaration writes them.
bool HasMemberStart(const Var& member);
std::string StartText(const Var& v);
// A start value's text: a real's as it reads back, any other's as InitialText.
std::string StartValueText(int type, Bits value);
// A structure member's start value as its type's declaration writes it: an
// enumerated one by its item's name, qualified by the type's now and then.
std::string MemberInitialText(const Program& program, const Var& member, const std::string& prefix, int from = -1);

// Where in the body a fault stops a cycle: a statement's site and which of
// its parts (0 the statement or its head, n the n-th ELSIF's condition,
// kUntil a REPEAT's condition).
constexpr int kUntil = 15;
inline int FaultPlace(int site, int part) { return site * 16 + part; }

// The reference's verdict: the values of every element after each cycle, or
// why the program has no single IEC answer (EXIT outside a loop, a fault in
// an operand C does not read) or runs too long to compare.
// A subscript that leaves its array stops the cycle: `faulted`, with the
// place (FaultPlace) and every value at that moment; `cycles` then holds the
// cycles before. A literal subscript outside its array, or an argument its
// parameter cannot take, is `Refused`: by the messages `refusals` names.
struct Reference {
  enum Status { Defined, Undefined, TooLong, Refused };
  Status status = Defined;
  std::string why;
  std::vector<int> refusals;
  // Messages a refusal may bring along: a literal judged against the type a
  // refused operation of two types was given (a CASE label of its selector).
  std::vector<int> alongside;
  std::vector<std::vector<Bits>> cycles;
  bool faulted = false;
  int faultPlace = -1;
  std::vector<Bits> faultValues;
  // A comparison, division, MOD, CASE, subscript or FOR loop read an integer
  // result that had left its type and wrapped to it.
  bool readsWrapped = false;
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
// The smallest type both integer types, or both bit-string types, widen to
// by IEC's implicit conversions (SINT to INT to DINT to LINT, USINT to UINT
// to UDINT to ULINT, USINT to INT, UINT to DINT, UDINT to LINT, BYTE to WORD
// to DWORD to LWORD); 0 where no type holds both.
int CommonType(int a, int b);
bool WidensTo(int from, int to);

// The proleptic Gregorian calendar, counted month by month: DATE, TOD and
// DT are microseconds since 2000-01-01 00:00 (a DATE at its midnight, a TOD
// since its midnight).
constexpr std::int64_t kDayUs = 86400000000LL;
int DaysInMonth(int year, int month);
// Days from 2000-01-01 to the date (negative before it).
std::int64_t DaysFromEpoch(int year, int month, int day);
void DateOfDays(std::int64_t days, int& year, int& month, int& day);

}  // namespace stdiff
