// ST programs compiled the way the build compiles a body (a project, its
// symbol caches, one compile session, TSTCode::GenerateCode) and run on the
// host: the C the build writes for the programs' data types, instance
// structures, init functions, functions and bodies, the run-time library and
// a small driver are built with the host's gcc, each program runs for a few
// cycles from the initial values given here, and every variable is read back
// after each cycle, or where a subscript fault stops one.
#pragma once

#include "code_items/CodeItemsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hostrun {

// One value a variable holds, as C reaches it from the variable: "" for a
// scalar, "[2]", ".X", "[1].V[0]". Enumerated values travel as DINT.
struct Leaf {
  std::string access;
  int type = 0;
  std::uint64_t initial = 0;
  bool set = true;  // the driver sets it; false: the init function gives it
};

// A variable of a program: an elementary IEC type code, optionally an array
// [low..high] of it, or a user data type's. Values travel as 64-bit
// patterns: integers, bit strings, BOOL and TIME as their value in two's
// complement, REAL as the float's bits, LREAL as the double's bits.
struct Variable {
  std::string name;  // as C sees it: upper case
  int type = 0;
  bool isArray = false;
  std::int64_t low = 0, high = 0;
  std::vector<std::uint64_t> initial;  // one per element (one for a scalar)
  // A user data type's name; its values are `leaves`, or the elements of
  // `type` (an enumeration) when there are none.
  std::string userType;
  std::vector<Leaf> leaves;
  std::string declaredInitial;  // the declaration's initial value, "" for none
  int textLength = 0;           // a STRING's declared length, 0 for the default
  // The section it is declared in (a VarScope bit: a VAR_TEMP's values live
  // in the body only, and are neither set nor read back) and its VarAttr
  // bits beside the initial value's (RETAIN).
  std::uint8_t scope = 0x10;
  std::uint16_t attributes = 0;
  // The program's External row of the global of its name (Program::globals),
  // whose values the driver reads where the globals live; the globals' init
  // starts them.
  bool external = false;
  std::size_t Count() const { return isArray ? static_cast<std::size_t>(high - low + 1) : 1; }
  // Every value, in order (none for a STRING).
  std::vector<Leaf> Leaves() const;
};

// A declaration of a data type or a function, as the project holds it.
struct Declared {
  std::string name;
  std::uint8_t scope = 0x10;
  std::string type;       // an elementary type's name or a user type's
  std::string dimension;  // "" or "[l..h]"
  std::string initial;    // the initial value's text, "" for none
  std::uint16_t attributes = 0;  // VarAttr bits beside the initial value's (CONSTANT)
};

// An enumeration (its values numbered from 0, or an item "NAME := 10" of
// its own number), a structure, or with
// `arrayType` a named array type.
struct DataType {
  std::string name;
  bool enumeration = false;
  std::vector<std::string> items;
  std::vector<Declared> members;
  std::string arrayType;       // the element type's name
  std::string arrayDimension;  // "[l..h]"; `initial` the type's start list, "" for none
  // With `directType` a direct type over it (an elementary type's name or
  // a subrange's), with `subrangeBase` (an IEC code) a subrange of it;
  // `initial` the type's start value, "" for none.
  std::string directType;
  int subrangeBase = 0;
  __int128 low = 0, high = 0;
  std::string initial;
};

// A FUNCTION, or with `block` a FUNCTION_BLOCK, of the project with an ST body.
struct Function {
  std::string name;
  int result = 0;
  std::vector<Declared> vars;
  std::string body;
  bool block = false;
};

// A library of the project with a namespace: its own data types and POUs,
// which name one another by their bare names; the program names them by
// the namespace's.
struct Library {
  std::string name;
  std::string ns;
  std::vector<DataType> types;
  std::vector<Function> functions;
};

struct Program {
  std::string name;  // the POU's name, upper case
  std::vector<Variable> vars;
  std::string body;  // ST text
  std::vector<DataType> types;
  std::vector<Function> functions;
  std::vector<Library> libraries;
  // Rows of the resource's global list (scope and attributes aside, which
  // are a global's), each read by an `external` variable of its name.
  std::vector<Declared> globals;
};

// What one program did: each cycle's values of every value, in the order of
// `vars`; or why it has none.
struct Outcome {
  std::vector<std::string> messages;  // compile errors of the body ("id@line:col text")
  std::vector<std::string> warnings;  // its warnings, alike
  bool ran = false;
  std::vector<std::vector<std::uint64_t>> cycles;  // the cycles that ended
  // A subscript fault stopped the cycle after the last of `cycles`: the ST
  // line it names and every value at that moment.
  bool faulted = false;
  int faultLine = 0;
  std::vector<std::uint64_t> faultValues;
  std::string failure;  // set when the program compiled but gave no values
};

struct RunOptions {
  int cycles = 3;
  // For the host's gcc: the generated code computes intermediate results in
  // C's types, which may leave the range of a signed type on the way.
  std::string cflags = "-O0 -fwrapv";
  // Added to every cflags: the errors the target's compile of generated C
  // makes of what would be a fault of it, and its reals computed as written
  // (GeneratedCOptions, -fwrapv aside).
  std::string strictFlags = StrictFlags();
  static std::string StrictFlags();
  int timeoutSeconds = 120;  // the whole run
  int programSeconds = 5;    // each program
  // Extra C given to the generated code (definitions of project functions).
  std::string extraC;
  // Adds project items (functions the bodies call) before the caches are built.
  std::function<void(TCustomXItem* programsFolder)> addItems;
  // The programs' texts (bodies, start values) are UTF-8, as a user's project
  // file holds them: each POU and data type is written by the save, its
  // texts made that UTF-8 in the file, and read back by the project's reader.
  bool fromProjectFile = false;
};

// The fixture of every test that runs ST on the host.
class HostRunTest : public citest::CodeItemsTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // One outcome per program, in order. Programs that fail to compile keep
  // their messages and are left out of the C build.
  std::vector<Outcome> Run(const std::vector<Program>& programs, const RunOptions& options = {});
  // The C text the build gave to the last run's programs (their functions'
  // first), by index.
  std::vector<std::string> generated;
};

// The project items of one program, as a run compiles them: its data types
// under `typesFolder` (into `types`), its functions' POUs and then its own
// under `folder` (into `pous`); with `fromProjectFile` each read back from
// the project file as RunOptions::fromProjectFile says.
void PlaceProgram(const Program& p, TCustomXItem* folder, TCustomXItem* typesFolder, bool fromProjectFile,
                  std::vector<TCustomXItem*>& pous, std::vector<TCustomXItem*>& types);

// Whether the program compiled without an error and ran its cycles; else its
// first error, or why it gave no values and its C.
testing::AssertionResult CompiledAndRan(const Outcome& outcome, const std::string& c);

// Adds CONCAT as a project function over any text (for RunOptions::addItems);
// its C variant is the run-time library's.
void AddConcat(TCustomXItem* programsFolder);
// Adds SEL, MAX, MIN, LIMIT, MUX, ABS, MOVE and the operators' ADD, SUB, MUL, DIV,
// MOD, EXPT, AND, OR, XOR, GT, GE, EQ, LE, LT and NE as project functions over their generic types
// (MAX, MIN, MUX and the operators' extensible), and the functions of dates
// and times of day (ADD_TIME, DIV_TIME, ADD_TOD_TIME, SUB_DT_DT, CONCAT_DATE_TOD...), declared
// only as the standard library declares them: their C variants are the
// run-time library's.
void AddSelection(TCustomXItem* programsFolder);
// Adds LEN as a project function over any text; its C variant is the
// run-time library's.
void AddLen(TCustomXItem* programsFolder);
// Adds FIND (the position of a text in another) likewise.
void AddFind(TCustomXItem* programsFolder);

// The C type name and IEC name of an elementary type code.
const char* CTypeOf(int type);
bool IsSignedType(int type);
bool IsRealType(int type);
int BitWidth(int type);

}  // namespace hostrun
