// ST programs compiled the way the build does it and run on the host: the
// values the C computes must be the ones IEC gives. The generic functions'
// variants come from the run-time library, so a call bound to the wrong
// variant computes a wrong value (or names none).
#include "code_items/CodeItemsTestSupport.h"
#include "code_items/HostCompileSupport.h"

#include "code_items/STCode.h"
#include "code_items/TestSymbolCaches.h"
#include "compiler/iec/IECDataDef.h"
#include "project/Function.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <cctype>
#include <map>
#include <sstream>

using namespace citest;

namespace {

constexpr std::int32_t kAnyElementary = 0x13F, kAnyNum = 0x118, kAnyReal = 0x108, kAnyInt = 0x110;

std::string RunUpper(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

TVarsMan& RunVarsOf(TCustomXItem* pou) {
  TCustomXItem* list = pou->FindChildOfType(10320);
  if (!list) list = pou->CreateChild("Vars", 10320, 0);
  return *dynamic_cast<TCustomVariables*>(list)->Vars;
}

// A variable of Main: its declaration, and its member in MAIN_DATA.
struct MainVar {
  const char* name;
  std::int32_t type;
  const char* userType;
  const char* dim;
  const char* cMember;
};

const MainVar kMainVars[] = {
    {"a", 3, "", "", "INT A"},          {"b", 3, "", "", "INT B"},          {"d", 3, "", "", "INT D"},
    {"r", 10, "", "", "REAL R"},        {"r2", 10, "", "", "REAL R2"},      {"t", 12, "", "", "TIME T"},
    {"arr", 3, "", "[1..3]", "INT ARR[3]"}, {"pt", 0, "pt_t", "", "PT_T PT"}, {"blk", 0, "vec1_t", "", "REAL BLK[16]"},
    {"pts", 0, "pts_t", "", "PT_T PTS[4]"}, {"acc1", 0, "Acc", "", "ACC_DATA ACC1"},
    {"rows", 0, "vec1_t", "[1..2]", "REAL ROWS[2][16]"},
};

// The C of the project's types and POUs; the generic variants are the run-time library's.
const char kPrelude[] =
    "#include \"orvanta_lib.h\"\n"
    "#include <math.h>\n"
    "#include <stdio.h>\n"
    "#include <string.h>\n"
    "typedef struct { INT X; REAL V[16]; } PT_T;\n"
    "typedef struct { REAL BUF[16]; } ACC_DATA;\n"
    "void ACC(ACC_DATA* __data) { (void)__data; }\n";

// The values Main starts with.
const char kStartValues[] =
    "  d.A = 3; d.B = 7; d.D = 5; d.R = 2.25f; d.R2 = -2.25f;\n"
    "  d.ARR[0] = 10; d.ARR[1] = 20; d.ARR[2] = 30; d.PT.X = -4;\n"
    "  for (int i = 0; i < 16; ++i) { d.BLK[i] = i + 1; d.PT.V[i] = 100 + i; d.ACC1.BUF[i] = 200 + i; }\n"
    "  d.PTS[1].X = 11; d.PTS[3].X = 33;\n";

class STProgramRunTest : public CodeItemsTest {
 protected:
  void SetUp() override {
    CodeItemsTest::SetUp();
    TIECResource* resource = NewProjectWithCurrentResource();
    resource->Rename("Res1");
    TCustomXItem* types = resource->FindDescendantOfType(10400);
    auto* vec = dynamic_cast<TCustomDataType*>(types->CreateChild("vec1_t", 10410, 0));
    vec->Def.dt_derivation = 3;
    vec->Def.dt_array_type = "REAL";
    vec->Def.dt_array_dim = "[1..16]";
    auto* pt = dynamic_cast<TCustomDataType*>(types->CreateChild("pt_t", 10410, 0));
    pt->Def.dt_derivation = 4;
    pt->Def.Members.push_back({"X", "INT", "", "", "", ""});
    pt->Def.Members.push_back({"V", "vec1_t", "", "", "", ""});
    auto* pts = dynamic_cast<TCustomDataType*>(types->CreateChild("pts_t", 10410, 0));
    pts->Def.dt_derivation = 3;
    pts->Def.dt_array_type = "pt_t";
    pts->Def.dt_array_dim = "[0..3]";

    programs = resource->FindDescendantOfType(11500);
    TCustomXItem* acc = programs->CreateChild("Acc", 11620, 0);
    RunVarsOf(acc).AddVar("Buf", "", "", 0, 0x2, 0, "vec1_t", "", "");
    Function("LIMIT", kAnyElementary, {{"MN", kAnyElementary}, {"IN", kAnyElementary}, {"MX", kAnyElementary}});
    Function("MIN", kAnyElementary, {{"IN1", kAnyElementary}, {"IN2", kAnyElementary}}, true);
    Function("MAX", kAnyElementary, {{"IN1", kAnyElementary}, {"IN2", kAnyElementary}}, true);
    Function("ABS", kAnyNum, {{"IN", kAnyNum}});
    Function("SQRT", kAnyReal, {{"IN", kAnyReal}});
    Function("TRUNC", kAnyInt, {{"IN", kAnyReal}});
    Function("REAL_TO_LREAL", 11, {{"IN", 10}});
    Function("INT_TO_REAL", 10, {{"IN", 3}});

    main = programs->CreateChild("Main", 11510, 0);
    for (const MainVar& v : kMainVars) RunVarsOf(main).AddVar(v.name, "", "", 0, 0x10, v.type, v.userType, v.dim, "");
    body = dynamic_cast<TSTCode*>(main->CreateChild("Body", kSTCodeType, 0));
  }

  // A function of the run-time library, declared as the standard library
  // declares it (an extensible one repeats its last input).
  void Function(const char* name, std::int32_t result, std::vector<std::pair<const char*, std::int32_t>> params,
                bool extensible = false) {
    auto* f = dynamic_cast<TCustomFunction*>(programs->CreateChild(name, 11610, 0));
    f->RetVal = result;
    f->DummyPou = 1;
    f->Extensible = extensible ? 1 : 0;
    for (const auto& [param, type] : params) RunVarsOf(f).AddVar(param, "", "", 0, 0x1, type, "", "", "");
  }

  // A result variable of Main, declared before the body is compiled.
  void Result(const std::string& name, std::int32_t type) {
    RunVarsOf(main).AddVar(name, "", "", 0, 0x10, type, "", "", "");
    results.emplace_back(name, type);
  }

  // Compiles `text` as Main's body: the C of MAIN, or empty with the
  // compile messages in services.Compile.
  std::string Compile(const std::string& text) {
    symtest::BuildTestSymbolCaches(project);
    services.Compile.clear();
    body->SetCodeText(text);
    TFakeCompBlock block;
    block.Pou = main;
    block.Prototype = "void MAIN(MAIN_DATA* __data)";
    block.PouName = "MAIN";
    block.Declarations = "";
    SetVarCodeWriters(nullptr, nullptr);
    return body->WriteCodeBlock(&block) == 0 ? block.Output() : std::string();
  }

  // Declares each case's result, runs the statements as one body and checks
  // each result's value.
  template <class Cases>
  void ExpectValues(const Cases& cases) {
    std::string text;
    for (const auto& c : cases) {
      Result(c.result, c.type);
      text += std::string(c.statement) + "\r\n";
    }
    const auto values = Run(text);
    for (const auto& c : cases)
      EXPECT_EQ(values.count(c.result) ? values.at(c.result) : "?", c.value) << c.statement;
  }

  // Runs Main once from kStartValues; each result variable's value by name,
  // integers in decimal, reals with nine digits.
  std::map<std::string, std::string> Run(const std::string& text) {
    const std::string c = Compile(text);
    std::string failures;
    for (const CompileMessage& m : services.Compile) failures += std::to_string(m.Id) + " " + m.Text3 + "\n";
    EXPECT_FALSE(c.empty()) << failures;
    if (c.empty()) return {};
    std::string unit = kPrelude;
    unit += "typedef struct {\n";
    for (const MainVar& v : kMainVars) unit += "  " + std::string(v.cMember) + ";\n";
    for (const auto& [name, type] : results)
      unit += "  " + std::string(TIECDataDef::TypeName(type)) + " " + RunUpper(name) + ";\n";
    unit += "} MAIN_DATA;\n" + c + "\nint main(void) {\n  MAIN_DATA d;\n  memset(&d, 0, sizeof d);\n";
    unit += kStartValues;
    unit += "  MAIN(&d);\n";
    for (const auto& [name, type] : results) {
      const std::string member = "d." + RunUpper(name);
      if (type == 10 || type == 11)
        unit += "  printf(\"" + name + "=%.9g\\n\", (double)" + member + ");\n";
      else if (type == 9 || type == 20)
        unit += "  printf(\"" + name + "=%llu\\n\", (unsigned long long)" + member + ");\n";
      else
        unit += "  printf(\"" + name + "=%lld\\n\", (long long)" + member + ");\n";
    }
    unit += "  return 0;\n}\n";
    std::string output, log;
    EXPECT_EQ(RunCUnit(unit, output, log), 0) << log << "\n" << c;
    std::map<std::string, std::string> values;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
      if (const std::size_t eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
  }

  TCustomXItem* programs = nullptr;
  TCustomXItem* main = nullptr;
  TSTCode* body = nullptr;
  std::vector<std::pair<std::string, std::int32_t>> results;
};

struct RunCase {
  const char* result;
  std::int32_t type;
  const char* statement;
  const char* value;
};

// A generic call's variant follows its arguments; literals alone follow the
// place where that place can hold them, else their own smallest type.
// a = 3, b = 7, d = 5, r = 2.25, r2 = -2.25, arr = [10, 20, 30], pt.x = -4.
TEST_F(STProgramRunTest, GenericCallsComputeWhatIecGives) {
  const RunCase cases[] = {
      // Literal-only calls under each kind of place.
      {"c1", 1, "c1 := d < LIMIT(1, -19, 38);", "0"},
      {"i1", 3, "IF LIMIT(1, -19, 38) = 1 THEN i1 := 1; ELSE i1 := 2; END_IF;", "1"},
      {"i2", 3, "i2 := LIMIT(1, -19, 38);", "1"},
      {"i3", 4, "i3 := MAX(100000, -5);", "100000"},
      {"c2", 1, "c2 := MAX(1, 2) - 3 < 0;", "1"},
      {"c3", 1, "c3 := LIMIT(0, 200, 100) = 100;", "1"},
      {"r3", 10, "r3 := MIN(1, 2);", "1"},
      // Typed arguments decide, inside comparisons and conversions too.
      {"c4", 1, "c4 := MIN(a, b) <= b;", "1"},
      {"l1", 11, "l1 := REAL_TO_LREAL(MIN(r, r2));", "-2.25"},
      {"l2", 11, "l2 := REAL_TO_LREAL(MIN(1.5, 2.5));", "1.5"},
      {"i4", 4, "i4 := MIN(a, b) + 30000;", "30003"},
      {"i5", 3, "i5 := LIMIT(0, a, 2);", "2"},
      // Nested generic calls.
      {"i6", 3, "i6 := MAX(MIN(1, 2), a);", "3"},
      {"i7", 3, "IF MAX(MIN(300, 2), 1) = 2 THEN i7 := 1; END_IF;", "1"},
      {"i8", 4, "i8 := TRUNC(r);", "2"},
      // Expressions, elements and fields as generic arguments.
      {"r4", 10, "r4 := SQRT(ABS(r2));", "1.5"},
      {"i9", 3, "i9 := ABS(a - b);", "4"},
      {"i10", 3, "i10 := LIMIT(0, a + 1, 9);", "4"},
      {"i11", 3, "i11 := MAX(arr[2], arr[3]);", "30"},
      {"i12", 3, "i12 := MIN(pt.x, a);", "-4"},
      {"c5", 1, "c5 := ABS(pt.x) > a;", "1"},
      {"r5", 10, "r5 := INT_TO_REAL(ABS(a - b));", "4"},
      {"r6", 10, "r6 := MAX(blk[2], r);", "2.25"},
      // A generic call as an index: an integer, whatever the element's place.
      {"r7", 10, "r7 := blk[LIMIT(1, a, 16)] * 2.0;", "6"},
      {"r8", 10, "r8 := blk[LIMIT(1, 20, 16)] * 0.5;", "8"},
      // Literals joined by operators count as literals: under a place of
      // the class they take its type, else their own smallest one.
      {"i13", 3, "IF LIMIT(0, 513 / 4, 964) = 128 THEN i13 := 1; END_IF;", "1"},
      {"i14", 3, "i14 := LIMIT(0, 513 / 4, 100);", "100"},
      {"c6", 1, "c6 := MIN(1 + 2, 3) = 3;", "1"},
      // A literal alone under a parameter of another class takes a type of it.
      {"r9", 10, "IF SQRT(16) = 4.0 THEN r9 := SQRT(4 + 5); END_IF;", "3"},
  };
  ExpectValues(cases);
}

// Negative durations and microseconds read in a body as IEC counts them.
TEST_F(STProgramRunTest, NegativeAndMicrosecondDurations) {
  const RunCase cases[] = {
      {"t1", 12, "t1 := T#-10ms;", "-10000"},
      {"t2", 12, "t2 := T#1ms500us + T#5us;", "1505"},
      {"c7", 1, "c7 := T#-1s5us < T#-1s;", "1"},
  };
  ExpectValues(cases);
}

// What no type resolves stays refused: a result stored into a place that
// takes no number (an integer's MIN goes into a REAL as a sum of them does),
// literals no place types, literals the place cannot hold.
TEST_F(STProgramRunTest, GenericCallsThatStayRefused) {
  Result("i", 3);
  const std::pair<const char*, int> rows[] = {
      {"t := MIN(1, 2);", 42000},
      {"t := MIN(1.5, 2);", 42000},
      {"MIN(TRUNC(2.5), 3);", 38289},
  };
  for (const auto& [statement, id] : rows) {
    EXPECT_EQ(Compile(statement), "") << statement;
    ASSERT_EQ(services.Compile.size(), 1u) << statement;
    EXPECT_EQ(services.Compile[0].Id, id) << statement;
  }
}

// A variable of a named ARRAY data type is indexed from the type's lower
// bound, alone, inside a structure, as elements of a named array of
// structures, as a block instance's member, and after dimensions of its own.
TEST_F(STProgramRunTest, NamedArrayTypesAreIndexed) {
  const RunCase cases[] = {
      {"r1", 10, "r1 := blk[3];", "3"},
      {"r2x", 10, "blk[16] := 0.5; r2x := blk[16] + blk[1];", "1.5"},
      {"r3", 10, "r3 := pt.v[2];", "101"},
      {"i1", 3, "i1 := pts[3].x + pts[1].x;", "44"},
      {"r4", 10, "r4 := acc1.buf[2];", "201"},
      {"r5", 10, "pts[2].v[1] := 7.5; r5 := pts[2].v[1];", "7.5"},
      // The member's bounds found again for the same type, its name in another case.
      {"r6", 10, "pts[0].V[16] := 2.5; r6 := pts[0].v[16] + pt.V[2];", "103.5"},
      {"r7", 10, "rows[2, 16] := 4.5; rows[1, 1] := 0.25; r7 := rows[2, 16] + rows[1, 1];", "4.75"},
  };
  ExpectValues(cases);

  // An element of a name that is no array is still refused, its name quoted.
  EXPECT_EQ(Compile("a[1] := 2;"), "");
  ASSERT_EQ(services.Compile.size(), 1u);
  EXPECT_EQ(services.Compile[0].Id, 38300);
  EXPECT_EQ(services.Compile[0].Text3, "Variable 'A' cannot be indexed.");
}

// The runs of one build see a named array type as it is at each run.
TEST_F(STProgramRunTest, NamedArrayTypeChangedBetweenRuns) {
  auto* vec = dynamic_cast<TCustomDataType*>(project->FindDescendantOfType(10400)->FindChildByName("vec1_t"));
  ASSERT_NE(vec, nullptr);
  TSTCompileSession build;
  const std::pair<const char*, const char*> steps[] = {
      {"[1..16]", "__data->BLK[14] = 1"}, {"[0..15]", "__data->BLK[15] = 1"}, {"[1..4, 1..4]", ""}, {"[1..16]", "__data->BLK[14] = 1"}};
  for (const auto& [dim, c] : steps) {
    vec->Def.dt_array_dim = dim;
    const std::string text = Compile("blk[15] := 1;");
    if (*c) {
      EXPECT_NE(text.find(c), std::string::npos) << dim << "\n" << text;
    } else {
      ASSERT_EQ(services.Compile.size(), 1u) << dim;
      EXPECT_EQ(services.Compile[0].Id, 38301) << dim;
    }
  }
}

// A sum of thousands of terms is no nesting: it compiles and adds up.
TEST_F(STProgramRunTest, FlatSumsOfManyTerms) {
  Result("n", 4);
  std::string sum = "n := 1";
  for (int i = 1; i < 5000; ++i) sum += i % 2 ? " + a" : " - 1";
  const auto values = Run(sum + ";\r\n");
  EXPECT_EQ(values.count("n") ? values.at("n") : "?", std::to_string(1 + 2500 * 3 - 2499));
}

}  // namespace
