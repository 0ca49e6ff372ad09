// Programs of the project built as the compile command builds them and run
// on the host: subscripts outside their arrays, CASE over enumerations,
// arrays of structures, a function's own variables, names too long to be
// identifiers and the C bodies a rename follows into, each with the values
// IEC 61131-3 gives or the message that refuses it.
#include "HostBuildSupport.h"

#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/IecNames.h"
#include "model/PouElementInfo.h"
#include "project/CCode.h"
#include "project/Function.h"
#include "project/LibsCache.h"
#include "vars/DataType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace buildtest;

namespace {

class ProgramRunTest : public HostBuildTest {
 protected:
  // `type` is an elementary type's name or a user type's.
  static void Declare(TCustomXItem* pou, const char* name, std::uint8_t scope, const char* type,
                      const char* dimension = "", const char* initial = "") {
    TVarsMan& vars = *dynamic_cast<TCustomVariables*>(pou->FindChildOfType(kLocalVariablesType))->Vars;
    const int code = TIECDataDef::TypeCode(type);
    vars.AddVar(name, "", "", initial[0] ? VarAttr::HasInitValue : 0, scope, code ? code : kUserTypeCode,
                code ? "" : type, dimension, initial);
  }
  void Local(const char* name, const char* type, const char* dimension = "", const char* initial = "") {
    Declare(mainProgram, name, VarScope::Local, type, dimension, initial);
  }
  static TDataType* NewType(const char* name, int derivation) {
    auto* t = dynamic_cast<TDataType*>(GetAppSupport()->GetCurrentDataTypes()->CreateChild(name, 10410, 0));
    t->Def.dt_derivation = derivation;
    // The build finds types through the libraries' cache, made before this one.
    TLibsCache::DiscardCurrent();
    return t;
  }
  // An enumeration of INT with `items`, no values given.
  static TDataType* NewEnum(const char* name, std::initializer_list<const char*> items) {
    TDataType* t = NewType(name, 2);
    t->Def.dt_enum_iec = 3;
    for (const char* item : items) t->Def.EnumItems.push_back({item, "", ""});
    return t;
  }
  TCustomXItem* NewPou(const char* name, int typeId, const std::string& body) {
    TCustomXItem* pou = GetAppSupport()->GetCurrentPrograms()->CreateChild(name, typeId, 0);
    if (!pou->FindChildOfType(kLocalVariablesType)) pou->CreateChild("Vars", kLocalVariablesType, 0);
    if (!pou->FindDescendantOfType(kSTCodeType)) pou->CreateChild("Code", kSTCodeType, 0);
    SetBodyOf(pou, body);
    return pou;
  }
  TCustomXItem* NewFunction(const char* name, std::int32_t result, const std::string& body) {
    TCustomXItem* f = NewPou(name, kFunctionType, body);
    dynamic_cast<TCustomFunction*>(f)->RetVal = result;
    return f;
  }

  // Main run `cycles` times after its start; each printed expression's value
  // (C over __MAIN's members) on a line of its own after the last cycle. A
  // subscript fault stops its cycle, as it stops the application on the
  // device, with the line "fault <POU> <line>".
  std::string Run(int cycles, const std::vector<std::string>& prints) {
    std::string driver =
        "#include <setjmp.h>\n"
        "static jmp_buf stop;\n"
        "static void fault(const char* pou, uint32_t line) {\n"
        "  printf(\"fault %s %u\\n\", pou, (unsigned)line);\n  longjmp(stop, 1);\n}\n"
        "int main(void) {\n  __orv_index_fault_hook = fault;\n  resource__init();\n";
    driver += "  for (volatile int c = 0; c < " + std::to_string(cycles) + "; ++c)\n    if (!setjmp(stop)) MAIN(&__MAIN);\n";
    for (const std::string& p : prints) driver += "  printf(\"%lld\\n\", (long long)(" + p + "));\n";
    return RunOnHost(driver + "  return 0;\n}\n");
  }

  // The messages of a build that refuses the body: "id line text".
  std::vector<std::string> Refusals() {
    GenerateC();
    std::vector<std::string> out;
    for (const Registered& r : Messages()) out.push_back(std::to_string(r.id) + " " + r.first + " " + r.text);
    return out;
  }
};

std::string Lines(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\n";
  return out;
}

// The cycle a subscript leaves its array stops there; nothing around the
// array changes, and the next cycle runs from its start.
TEST_F(ProgramRunTest, ComputedSubscriptOutsideItsArrayStopsTheCycle) {
  Local("before", "INT", "", "11");
  Local("ai", "INT", "[1..5]");
  Local("after", "INT", "", "22");
  Local("k", "INT", "", "6");
  Local("n", "INT");
  Local("y", "INT", "", "5");
  SetBody(
      "n := n + 1;\r\n"
      "IF n = 1 THEN ai[k] := 77; END_IF;\r\n"
      "IF n = 2 THEN y := ai[k - 6]; END_IF;\r\n"
      "ai[n + 1] := n;\r\n");
  EXPECT_EQ(Run(3, {"__MAIN.BEFORE", "__MAIN.AFTER", "__MAIN.Y", "__MAIN.AI[0]", "__MAIN.AI[3]", "__MAIN.AI[4]"}),
            Lines({"fault MAIN 2", "fault MAIN 3", "11", "22", "5", "0", "3", "0"}));
}

// A literal subscript outside its dimension is refused where it stands,
// naming the array, the index and the range: in every dimension, in a
// structure's member and in an array of block instances.
TEST_F(ProgramRunTest, LiteralSubscriptOutsideItsArrayIsRefused) {
  TDataType* grid = NewType("Grid", 3);
  grid->Def.dt_array_type = "INT";
  grid->Def.dt_array_dim = "[1..3, 1..4]";
  TDataType* rec = NewType("Rec", 4);
  rec->Def.Members = {{"arr", "INT", "[0..3]", "", "", ""}};
  TCustomXItem* counter = NewPou("Counter", kFunctionBlockType, "buf[x] := x;\r\n");
  Declare(counter, "x", VarScope::Input, "INT");
  Declare(counter, "buf", VarScope::Output, "INT", "[0..7]");
  Local("ai", "INT", "[1..5]");
  Local("y", "INT");
  Local("g", "Grid");
  Local("s", "Rec");
  Local("fbs", "Counter", "[1..3]");
  SetBody(
      "ai[7] := 55;\r\n"
      "y := ai[0];\r\n"
      "g[3, 5] := 1;\r\n"
      "g[0, 1] := 1;\r\n"
      "s.arr[4] := 1;\r\n"
      "fbs[4](x := 1);\r\n"
      "y := fbs[1].buf[8];\r\n"
      "ai[5] := g[3, 4] + s.arr[3] + fbs[3].buf[7];\r\n");
  EXPECT_EQ(Refusals(), (std::vector<std::string>{
                            "38413 1 Index 7 is outside the range 1..5 of 'AI'.",
                            "38413 2 Index 0 is outside the range 1..5 of 'AI'.",
                            "38413 3 Index 5 is outside the range 1..4 of 'G'.",
                            "38413 4 Index 0 is outside the range 1..3 of 'G'.",
                            "38413 5 Index 4 is outside the range 0..3 of 'S.ARR'.",
                            "38413 6 Index 4 is outside the range 1..3 of 'FBS'.",
                            "38413 7 Index 8 is outside the range 0..7 of 'FBS[1].BUF'.",
                        }));
}

TEST_F(ProgramRunTest, CaseOverAnEnumeration) {
  NewEnum("Mode", {"Idle", "Going", "Halted"});
  Local("m", "Mode");
  Local("x", "INT");
  Local("n", "INT");
  SetBody(
      "CASE m OF\r\n"
      "  Idle: x := 1;\r\n"
      "  Going, Halted: x := x + 10;\r\n"
      "END_CASE;\r\n"
      "CASE m OF Mode#Halted: n := 7; ELSE n := n + 1; END_CASE;\r\n"
      "IF m = Idle THEN m := Mode#Going; ELSIF m = Going THEN m := Halted; END_IF;\r\n");
  EXPECT_EQ(Run(3, {"__MAIN.X", "__MAIN.N", "__MAIN.M"}), Lines({"21", "7", "2"}));
}

// A CASE label the selector can never equal, or one given twice, is refused
// with its own message.
TEST_F(ProgramRunTest, CaseLabelsOfAnotherTypeOrGivenTwiceAreRefused) {
  TDataType* mode = NewType("Mode", 2);
  mode->Def.EnumItems = {{"Idle", "", ""}, {"Going", "", ""}};
  TDataType* color = NewType("Color", 2);
  color->Def.EnumItems = {{"Red", "", ""}, {"Blue", "", ""}};
  Local("m", "Mode");
  Local("i", "INT");
  SetBody(
      "CASE m OF\r\n"
      "  Idle: i := 1;\r\n"
      "  Red: i := 2;\r\n"
      "  1: i := 3;\r\n"
      "  Going, Mode#Idle: i := 4;\r\n"
      "END_CASE;\r\n"
      "CASE i OF\r\n"
      "  1, 2: m := Idle;\r\n"
      "  Going: m := Going;\r\n"
      "  0..2: m := Idle;\r\n"
      "END_CASE;\r\n");
  EXPECT_EQ(Refusals(), (std::vector<std::string>{
                            "38415 3 CASE label 'RED' is not of the selector's type 'Mode'.",
                            "38415 4 CASE label '1' is not of the selector's type 'Mode'.",
                            "38414 5 CASE label given twice: 'MODE#IDLE'.",
                            "38415 9 CASE label 'GOING' is not of the selector's type 'INT'.",
                            "38414 10 CASE label given twice: '0..2'.",
                        }));
}

// Arrays of structures, as variables, temporaries and members of another
// structure, are declared and started element by element as the named array
// type of the same structure is; so is an array of an enumeration.
TEST_F(ProgramRunTest, ArraysOfStructuresAreDeclaredAndStarted) {
  TDataType* pt = NewType("Pt", 4);
  pt->Def.Members = {{"x", "INT", "", "5", "", ""}, {"v", "INT", "[0..2]", "", "", ""}};
  TDataType* shape = NewType("Shape", 4);
  shape->Def.Members = {{"corners", "Pt", "[1..2]", "", "", ""}};
  NewEnum("Mode", {"Idle", "Going"});
  Local("pts", "Pt", "[1..3]");
  Local("sh", "Shape");
  Local("modes", "Mode", "[1..2]");
  Local("y", "INT");
  Declare(mainProgram, "tmp", VarScope::Temp, "Pt", "[1..2]");
  SetBody(
      "pts[2].x := pts[1].x + pts[3].x;\r\n"
      "pts[3].v[2] := pts[2].x;\r\n"
      "sh.corners[2].x := sh.corners[1].x * 3;\r\n"
      "tmp[2].x := tmp[2].x + 1;\r\n"
      "y := y + tmp[2].x;\r\n"
      "modes[2] := Going;\r\n");
  EXPECT_EQ(Run(2, {"__MAIN.PTS[0].X", "__MAIN.PTS[1].X", "__MAIN.PTS[2].V[2]", "__MAIN.SH.CORNERS[1].X",
                    "__MAIN.Y", "__MAIN.MODES[0]", "__MAIN.MODES[1]"}),
            Lines({"5", "10", "10", "15", "12", "0", "1"}));
}

// An enumeration's items start the types made of it: a type over it, an
// array of it given a list, a structure's member array given one. The
// declarations' own check takes them as the build does, and each variable
// starts at the items named; a value that is no item is refused by both.
TEST_F(ProgramRunTest, TypesMadeOfAnEnumerationStartAtTheItemsNamed) {
  NewEnum("Mode", {"Idle", "Going", "Halted"});
  TDataType* over = NewType("ModeStart", 0);
  over->Def.dt_direct_iec = "Mode";
  over->Def.dt_direct_i_val = "Halted";
  TDataType* overOver = NewType("ModeStartToo", 0);
  overOver->Def.dt_direct_iec = "ModeStart";
  overOver->Def.dt_direct_i_val = "Going";
  TDataType* modes = NewType("Modes", 3);
  modes->Def.dt_array_type = "Mode";
  modes->Def.dt_array_dim = "[1..3]";
  modes->Def.dt_array_i_val = "[Going, Halted]";
  TDataType* line = NewType("Line", 4);
  line->Def.Members = {{"ms", "Mode", "[1..2]", "[Halted, Going]", "", ""}, {"s", "ModeStart", "", "Idle", "", ""}};
  const auto refusals = [](const TDataType* t) {
    int n = 0;
    for (const Registered& r : Messages()) n += r.item == static_cast<std::uint32_t>(t->Id) && r.id == 35259;
    return n;
  };
  for (TDataType* t : {over, overOver, modes, line}) {
    t->PropagatePath("Types");
    EXPECT_EQ(refusals(t), 0) << t->Name;
  }
  Local("a", "ModeStart");
  Local("a2", "ModeStartToo");
  Local("b", "Modes");
  Local("c", "Line");
  Local("d", "Mode", "[1..2]", "[Halted]");
  SetBody("a := a;\r\n");
  EXPECT_EQ(Run(1, {"__MAIN.A", "__MAIN.A2", "__MAIN.B[0]", "__MAIN.B[1]", "__MAIN.B[2]", "__MAIN.C.MS[0]",
                    "__MAIN.C.MS[1]", "__MAIN.C.S", "__MAIN.D[0]", "__MAIN.D[1]"}),
            Lines({"2", "1", "1", "2", "0", "2", "1", "0", "2", "0"}));

  over->Def.dt_direct_i_val = "Walking";
  over->PropagatePath("Types");
  EXPECT_EQ(refusals(over), 1);
}

// A function's own variables (VAR, arrays among them) are declared in its
// C and start from their initial values at every call, as IEC gives.
TEST_F(ProgramRunTest, FunctionLocalsStartAgainAtEveryCall) {
  TCustomXItem* f = NewFunction("Acc", 3, "t := t + a + buf[a];\r\nbuf[a] := 100;\r\nAcc := t;\r\n");
  Declare(f, "a", VarScope::Input, "INT");
  Declare(f, "t", VarScope::Local, "INT", "", "10");
  Declare(f, "buf", VarScope::Local, "INT", "[0..2]", "[1, 2, 3]");
  Local("y", "INT");
  SetBody("y := Acc(1) + Acc(1) + Acc(2);\r\n");
  EXPECT_EQ(Run(2, {"__MAIN.Y"}), Lines({"41"}));
}

// A C body reads its FUNCTION's parameters by the names the POU declares
// (a name C keeps for itself, such as auto, in upper case); a body written
// for the upper-case spellings still builds and computes the same.
TEST_F(ProgramRunTest, CBodiesReadTheirParametersAsDeclared) {
  auto inC = [&](const char* name, const char* text) {
    TCustomXItem* f = NewFunction(name, 3, "");
    f->DeleteChild(f->FindDescendantOfType(kSTCodeType));
    dynamic_cast<TCCode*>(f->CreateChild("Code", kCCodeType, 0))->SetCodeText(text);
    for (const char* input : {"x", "Lo", "hi"}) Declare(f, input, VarScope::Input, "INT");
    Declare(f, "auto", VarScope::InOut, "INT");
    return f;
  };
  inC("Clamp", "*AUTO = hi - Lo;\r\nreturn x < Lo ? Lo : x > hi ? hi : x;\r\n");
  inC("OldClamp", "*AUTO = HI - LO;\r\nreturn X < LO ? LO : X > HI ? HI : X;\r\n");
  for (const char* name : {"a", "b", "w", "v"}) Local(name, "INT");
  SetBody("a := Clamp(x := 9, Lo := 1, hi := 5, auto := w);\r\nb := OldClamp(x := -3, Lo := 1, hi := 6, auto := v);\r\n");
  EXPECT_EQ(Run(1, {"__MAIN.A", "__MAIN.W", "__MAIN.B", "__MAIN.V"}), Lines({"5", "4", "1", "5"}));
  // The head line the body shows names them so too.
  const auto* clamp = dynamic_cast<TCCode*>(GetAppSupport()->GetCurrentPrograms()->FindChildByName("Clamp")->FindDescendantOfType(kCCodeType));
  EXPECT_NE(clamp->GetCodeText().find("INT CLAMP(__IEC_INT_t x, __IEC_INT_t Lo, __IEC_INT_t hi, __IEC_INT_t* AUTO)"),
            AnsiString::npos)
      << clamp->GetCodeText();
}

// A POU renamed in the project takes its C bodies along as they name it in
// C: the function, a block's instance type and init function, each as an
// identifier the compiler reads; a comment, a string, a member and a longer
// name spelled alike stay. The build after the rename runs as before it.
TEST_F(ProgramRunTest, ARenameFollowsIntoTheCBodiesThatNameIt) {
  const auto inC = [&](TCustomXItem* pou, const char* text) {
    pou->DeleteChild(pou->FindDescendantOfType(kSTCodeType));
    auto* body = dynamic_cast<TCCode*>(pou->CreateChild("Code", kCCodeType, 0));
    body->SetCodeText(text);
    return body;
  };
  TCustomXItem* scale = NewFunction("Scale", TIECDataDef::TypeCode("INT"), "");
  inC(scale, "return x * 2;\r\n");
  Declare(scale, "x", VarScope::Input, "INT");
  TCustomXItem* scaleAll = NewFunction("ScaleAll", TIECDataDef::TypeCode("INT"), "");
  inC(scaleAll, "return x * 3;\r\n");
  Declare(scaleAll, "x", VarScope::Input, "INT");
  TCustomXItem* motor = NewPou("Motor", kFunctionBlockType, "speed := speed + 1;\r\n");
  Declare(motor, "speed", VarScope::Local, "INT");
  TCustomXItem* drive = NewPou("Drive", kFunctionBlockType, "");
  Declare(drive, "m", VarScope::Local, "Motor");
  Declare(drive, "y", VarScope::Output, "INT");
  TCCode* driveBody = inC(drive,
                          "/* MOTOR(inner) and SCALE(x) stay */\r\n"
                          "static const char said[] = \"SCALE MOTOR __IEC_Motor_t\";\r\n"
                          "__IEC_Motor_t* inner = &__data->M;\r\n"
                          "if (sizeof said == 0) __Motor_init(inner, rtf_NonRetain);\r\n"
                          "MOTOR(inner);\r\n"
                          "__data->Y = SCALE(inner->SPEED) + SCALEALL(0) + (int)(sizeof said - sizeof said);\r\n");
  Local("d", "Drive");
  Local("y", "INT");
  Local("z", "INT");
  SetBody("d();\r\ny := d.y;\r\nz := Scale(3) + ScaleAll(1);\r\n");
  // The build finds POUs through the libraries' cache, made before these.
  TLibsCache::DiscardCurrent();
  ASSERT_EQ(Run(2, {"__MAIN.Y", "__MAIN.Z"}), Lines({"4", "9"}));

  // The block's function is spelled in capitals, its type and init function
  // as it is named; names C keeps for itself, a name in the comment, a
  // prefix of another POU's, a change of case alone and the name of a member
  // the body reaches (__data->M stays a member both ways), in turn.
  const std::pair<const char*, const char*> renames[] = {{"Gain", "pump"},    {"auto", "Switch"}, {"ScaleAl", "SWITCH"},
                                                         {"Said", "Inner"},   {"Scale", "M"},     {"Scale", "Motor"}};
  for (const auto& [function, block] : renames) {
    SCOPED_TRACE(std::string(function) + " " + block);
    driveBody->SetModified(false);
    if (scale->Name != function) {
      ASSERT_TRUE(scale->Rename(function));
    }
    ASSERT_TRUE(motor->Rename(block));
    TLibsCache::DiscardCurrent();
    const AnsiString text = driveBody->GetCodeText();
    const AnsiString f = IecCName(function), b = block;
    for (const AnsiString& kept :
         {AnsiString("/* MOTOR(inner) and SCALE(x) stay */"), AnsiString("\"SCALE MOTOR __IEC_Motor_t\""),
          "__IEC_" + b + "_t* inner = &__data->M;", "__" + b + "_init(inner, rtf_NonRetain)", IecCName(b) + "(inner);",
          "__data->Y = " + f + "(inner->SPEED) + SCALEALL(0)"})
      EXPECT_NE(text.find(kept), AnsiString::npos) << kept << "\n" << text;
    EXPECT_TRUE(driveBody->IsModified());
    EXPECT_EQ(Run(2, {"__MAIN.Y", "__MAIN.Z"}), Lines({"4", "9"})) << AllMessages();
  }
}

// A name far too long for an identifier is no failure of the build: it is
// reported where it stands, cut as message parameters are, beside the
// body's other errors.
TEST_F(ProgramRunTest, OverlongNameIsReportedBesideTheBodysOtherErrors) {
  Local("x", "INT");
  const std::string name(70, 'a');
  SetBody("x := " + name + ";\r\nx := nothere;\r\n");
  const std::string cut = std::string(64, 'a') + "\x85";
  EXPECT_EQ(Refusals(), (std::vector<std::string>{"38285 1 No variable named '" + cut + "'.",
                                                  "38285 2 No variable named 'nothere'."}));
}

// One build lists every error its checks find, body after body and each
// body's in the order of its text: the type errors the generator finds come
// with the undeclared names the check finds, not in the next build. A name
// never declared is listed at its first use; a body lists a hundred errors,
// and counts the rest.
TEST_F(ProgramRunTest, OneBuildListsEveryErrorInTheOrderOfTheSource) {
  Local("i", "INT");
  Local("b", "BOOL");
  Local("iec_tm_1day", "INT");
  std::string body = "i := undeclared + 1;\r\nb := i;\r\ni := 'text';\r\n";
  for (int k = 0; k < 50; ++k) body += "i := undeclared;\r\n";
  for (int k = 0; k < 120; ++k) body += "b := i;\r\n";
  SetBody(body);
  TCustomXItem* other = NewPou("Other", kFunctionBlockType, "n := TRUE;\r\n");
  Declare(other, "n", VarScope::Local, "INT");
  const std::string toBool = "38433 @ Assignment between incompatible types: 'BOOL' cannot take a value of type 'INT'.";
  const auto mismatch = [&](int line) { return "38433 " + std::to_string(line) + toBool.substr(7); };
  std::vector<std::string> expected = {
      "38481 iec_tm_1day Name 'iec_tm_1day' is spelled in C as 'IEC_TM_1DAY', a name of the run-time library; "
      "choose another.",
      "38285 1 No variable named 'undeclared'.", mismatch(2),
      "38433 3 Assignment between incompatible types: 'INT' cannot take a value of type 'STRING'."};
  for (int line = 54; line < 54 + 97; ++line) expected.push_back(mismatch(line));
  expected.push_back("38555 150 23 more errors of this body are not listed; mend those above first.");
  expected.push_back("38433 1 Assignment between incompatible types: 'INT' cannot take a value of type 'BOOL'.");
  EXPECT_EQ(Refusals(), expected);
}

// Warnings never keep an error from the list: after more warnings than the
// list's bound the error is still listed and the body is refused, so no C is
// written for the statement it refuses.
TEST_F(ProgramRunTest, ErrorsAfterManyWarningsAreListedAndRefuseTheBody) {
  Local("i", "INT");
  Local("b", "BOOL");
  std::string body;
  for (int k = 0; k < 120; ++k) body += "i := 2.7;\r\n";
  body += "b := i;\r\n";
  SetBody(body);
  EXPECT_FALSE(GenerateC());
  std::vector<std::string> errors;
  for (const Registered& r : Messages())
    if (r.id != 38471 && r.id != 38434) errors.push_back(std::to_string(r.id) + " " + r.first);
  EXPECT_EQ(errors, (std::vector<std::string>{"38433 121"}));
}

// FUNCTIONs that call each other would recurse until the device's stack
// ends: the build refuses the chain at a call that closes it, whether the
// build's ordering of its POUs meets the cycle first (names its call scan
// finds as they are written) or the generation of their bodies does.
TEST_F(ProgramRunTest, FunctionsCallingEachOtherAreRefused) {
  Local("b", "BOOL");
  for (const std::string even : {"Even", "EVEN"}) {
    SCOPED_TRACE(even);
    const std::string odd = even == "Even" ? "Odd" : "ODD";
    TCustomXItem* e = NewFunction(even.c_str(), 1, even + " := TRUE;\r\nIF n > 0 THEN " + even + " := " + odd + "(n - 1); END_IF;\r\n");
    Declare(e, "n", VarScope::Input, "INT");
    TCustomXItem* o = NewFunction(odd.c_str(), 1, odd + " := FALSE;\r\nIF n > 0 THEN " + odd + " := " + even + "(n - 1); END_IF;\r\n");
    Declare(o, "n", VarScope::Input, "INT");
    SetBody("b := " + even + "(4);\r\n");
    TErrorMsgsMan::FreeInstance();
    const std::vector<std::string> refusals = Refusals();
    ASSERT_EQ(refusals.size(), 1u) << AllMessages();
    auto text = [](const std::string& first, const std::string& second) {
      return "38476 2 '" + first + "' calls itself (" + first + " -> " + second + " -> " + first +
             "): recursion is not allowed.";
    };
    EXPECT_TRUE(refusals[0] == text(even, odd) || refusals[0] == text(odd, even)) << refusals[0];
    GetAppSupport()->GetCurrentPrograms()->DeleteChild(e);
    GetAppSupport()->GetCurrentPrograms()->DeleteChild(o);
  }
}

// A block's body may call an instance no declaration of its own holds (a
// global one): the calls are followed through the instance's type, and a
// chain that comes back to a POU of it is refused as a FUNCTION's is, at
// the call that closes it; a global instance whose body calls nothing back
// builds and runs.
TEST_F(ProgramRunTest, BlocksCallingBackThroughGlobalInstancesAreRefused) {
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  std::vector<TVarRecord*> added;
  // A global instance, and its VAR_EXTERNAL in each POU that calls it.
  auto global = [&](const char* name, const char* type, std::initializer_list<TCustomXItem*> users) {
    added.push_back(globals.AddVar(name, "", "", 0, VarScope::Global, kUserTypeCode, type, "", ""));
    for (TCustomXItem* user : users) Declare(user, name, VarScope::External, type);
  };
  auto block = [&](const char* name, const std::string& body) {
    TCustomXItem* b = NewPou(name, kFunctionBlockType, body);
    Declare(b, "n", VarScope::Output, "INT");
    return b;
  };
  struct Row {
    const char* what;
    std::vector<std::string> chains;  // any one of them, as the body generated last names it
  };
  const Row rows[] = {
      {"a block calling its own global instance", {"Loop -> Loop"}},
      {"two blocks calling each other's global instance", {"Ping -> Pong -> Ping", "Pong -> Ping -> Pong"}},
      {"through a block's own instance", {"Outer -> Inner -> Outer", "Inner -> Outer -> Inner"}},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    std::vector<TCustomXItem*> made;
    TCustomXItem* const main = mainProgram;
    if (i == 0) {
      made.push_back(block("Loop", "n := n + 1;\r\nIF n < 3 THEN gLoop(); END_IF;\r\n"));
      global("gLoop", "Loop", {made[0], main});
      SetBody("gLoop();\r\n");
    } else if (i == 1) {
      made.push_back(block("Ping", "n := n + 1;\r\ngPong();\r\n"));
      made.push_back(block("Pong", "n := n + 1;\r\ngPing();\r\n"));
      global("gPing", "Ping", {made[1], main});
      global("gPong", "Pong", {made[0]});
      SetBody("gPing();\r\n");
    } else {
      made.push_back(block("Inner", "n := n + 1;\r\ngOuter();\r\n"));
      made.push_back(block("Outer", "n := n + 1;\r\nin1();\r\n"));
      Declare(made.back(), "in1", VarScope::Local, "Inner");
      global("gOuter", "Outer", {made[0], main});
      SetBody("gOuter();\r\n");
    }
    TErrorMsgsMan::FreeInstance();
    const std::vector<std::string> refusals = Refusals();
    ASSERT_EQ(refusals.size(), 1u) << AllMessages();
    bool named = false;
    for (const std::string& chain : rows[i].chains) {
      const std::string first = chain.substr(0, chain.find(' '));
      named = named || refusals[0] == "38476 2 '" + first + "' calls itself (" + chain + "): recursion is not allowed.";
    }
    EXPECT_TRUE(named) << refusals[0];
    for (TCustomXItem* b : made) GetAppSupport()->GetCurrentPrograms()->DeleteChild(b);
    for (TVarRecord* g : added) globals.DeleteVar(g);
    added.clear();
    auto& mainVars = *dynamic_cast<TCustomVariables*>(main->FindChildOfType(kLocalVariablesType))->Vars;
    while (mainVars.Count() > 0) mainVars.DeleteVar(mainVars.GetVar(0));
  }
  // Global instances whose bodies call no POU back; a block may name a
  // global instance of its own type, which holds no instance inside it.
  TCustomXItem* counter = block("Counter", "n := gCounter.n + 1;\r\n");
  TCustomXItem* user = block("User", "gCounter();\r\nn := gCounter.n;\r\n");
  global("gCounter", "Counter", {user, counter});
  global("gUser", "User", {mainProgram});
  Local("y", "INT");
  SetBody("gUser();\r\ngUser();\r\ny := gUser.n;\r\n");
  TErrorMsgsMan::FreeInstance();
  EXPECT_EQ(Run(1, {"__MAIN.Y"}), Lines({"2"}));
  // Two blocks that read each other's global instance, one calling the
  // other's, call nothing back.
  TCustomXItem* left = block("Lhs", "gRight();\r\nn := gRight.n + 1;\r\n");
  TCustomXItem* right = block("Rhs", "n := gLeft.n + 10;\r\n");
  global("gLeft", "Lhs", {right, mainProgram});
  global("gRight", "Rhs", {left, mainProgram});
  SetBody("gLeft();\r\ngRight();\r\ny := gRight.n;\r\n");
  TLibsCache::DiscardCurrent();
  TErrorMsgsMan::FreeInstance();
  EXPECT_EQ(Run(1, {"__MAIN.Y"}), Lines({"21"}));
}

// A name the generated C spells as one of the run-time library's (a macro,
// a function, a type) would fail the C compile far from where it was written:
// the build refuses it by name, for variables, POUs and structure members.
TEST_F(ProgramRunTest, NamesOfTheRunTimeLibraryAreRefused) {
  Local("iec_tm_1day", "INT");
  Local("orvanta_lib_h", "BOOL");
  Local("count", "INT");
  // The result codes' header every unit includes before the library's.
  Local("Vkm_Ok", "INT");
  for (const char* name : {"Abs_Int", "Len_String", "Eq_String"}) NewFunction(name, 3, std::string(name) + " := 1;\r\n");
  Declare(NewFunction("Triple", 3, "Triple := vkm_n7retcodes_h * 3;\r\n"), "vkm_n7retcodes_h", VarScope::Input, "INT");
  NewFunction("Vkm_Err_Range", 3, "Vkm_Err_Range := 1;\r\n");
  TDataType* rec = NewType("Rec", 4);
  rec->Def.Members = {{"Size_Max", "INT", "", "", "", ""}, {"fine", "INT", "", "", "", ""}};
  Local("r", "Rec");
  SetBody("count := count + 1;\r\n");
  std::vector<std::string> refusals = Refusals();
  std::sort(refusals.begin(), refusals.end());
  auto text = [](const std::string& name, const std::string& c) {
    return "38481 " + name + " Name '" + name + "' is spelled in C as '" + c + "', a name of the run-time library; choose another.";
  };
  EXPECT_EQ(refusals, (std::vector<std::string>{text("Abs_Int", "ABS_INT"), text("Eq_String", "EQ_STRING"),
                                                text("Len_String", "LEN_STRING"), text("Size_Max", "SIZE_MAX"),
                                                text("Vkm_Err_Range", "VKM_ERR_RANGE"), text("Vkm_Ok", "VKM_OK"),
                                                text("iec_tm_1day", "IEC_TM_1DAY"),
                                                text("orvanta_lib_h", "ORVANTA_LIB_H"),
                                                text("vkm_n7retcodes_h", "VKM_N7RETCODES_H")}));
}

// Names IEC tells apart that the generated C would spell as one are refused
// by the build naming both, with the kind of each; those the C can keep
// apart build and compute as the ST says: constants of two POUs whose owner
// and name run into each other, a POU named like an enumeration's size
// bound, a program named like the run-time library's own macros.
TEST_F(ProgramRunTest, NamesTheCWouldMakeOneAreRefusedNamingBoth) {
  NewEnum("Color", {"Red", "Blue"});
  TCustomXItem* bound = NewPou("Max_Enum_Color", kFunctionBlockType, "q := 2;\r\n");
  Declare(bound, "q", VarScope::Output, "INT");
  TCustomXItem* mainK = NewPou("Main_K", kFunctionBlockType, "q := MAX;\r\n");
  Declare(mainK, "q", VarScope::Output, "INT");
  TVarsMan& kVars = *dynamic_cast<TCustomVariables*>(mainK->FindChildOfType(kLocalVariablesType))->Vars;
  kVars.AddVar("MAX", "", "", VarAttr::Constant | VarAttr::HasInitValue, VarScope::Local, 3, "", "", "7");
  TVarsMan& mainVars = *dynamic_cast<TCustomVariables*>(mainProgram->FindChildOfType(kLocalVariablesType))->Vars;
  mainVars.AddVar("K_MAX", "", "", VarAttr::Constant | VarAttr::HasInitValue, VarScope::Local, 3, "", "", "5");
  for (const char* name : {"c", "x", "y"}) Local(name, name[0] == 'c' ? "Color" : "INT");
  Local("b", "Max_Enum_Color");
  Local("k", "Main_K");
  SetBody("c := Color#Blue;\r\nb();\r\nk();\r\nx := K_MAX * 10 + k.q;\r\ny := b.q;\r\n");
  EXPECT_EQ(Run(1, {"__MAIN.X", "__MAIN.Y", "__MAIN.C"}), Lines({"57", "2", "1"}));

  TErrorMsgsMan::FreeInstance();
  TLibsCache::DiscardCurrent();
  NewType("Point", 4)->Def.Members = {{"x", "INT", "", "", "", ""}};
  TCustomXItem* point = NewPou("POINT", kFunctionBlockType, "q := 1;\r\n");
  Declare(point, "q", VarScope::Output, "INT");
  NewType("Vector", 1)->Def.dt_sub_iec = 3;
  TCustomXItem* index = NewPou("Index", kProgramType, "q := 1;\r\n");
  Declare(index, "q", VarScope::Local, "INT");
  TCustomXItem* res = NewPou("Res1", kProgramType, "q := 1;\r\n");
  Declare(res, "q", VarScope::Local, "INT");
  Local("p", "Point");
  Local("v", "Vector");
  std::vector<std::string> refusals = Refusals();
  std::sort(refusals.begin(), refusals.end());
  EXPECT_EQ(refusals,
            (std::vector<std::string>{
                "38481 Index (PROGRAM) Name 'Index (PROGRAM)' is spelled in C as '__INDEX', a name of the run-time "
                "library; choose another.",
                "38481 Vector (DATA_TYPE) Name 'Vector (DATA_TYPE)' is spelled in C as '__INIT_VECTOR', a name of the "
                "run-time library; choose another.",
                "38552 POINT (FBLOCK) Names 'POINT (FBLOCK)' and 'Point (DATA_TYPE)' are spelled in C as one name, "
                "'__IEC_POINT_t'; rename one of them.",
                "38552 Res1 (Resource) Names 'Res1 (Resource)' and 'Res1 (PROGRAM)' are spelled in C as one name, "
                "'__RES1'; rename one of them."}));
}

// The check of the C names keeps thousands of them: a project of many
// blocks, each with its constants, past the room the check makes for it at
// first, says each of its two clashes once, one met among the first names
// and one among the last, and nothing of the names that differ.
TEST_F(ProgramRunTest, ManyNamesSayEachClashOnceAndNoOtherName) {
  constexpr int kBlocks = 150, kConstants = 12;
  NewType("Point_0", 4)->Def.Members = {{"x", "INT", "", "", "", ""}};
  for (int b = 0; b < kBlocks; ++b) {
    const std::string name = b == 0 ? "POINT_0" : "Blk_" + std::to_string(b);
    TCustomXItem* block = NewPou(name.c_str(), kFunctionBlockType, "q := 1;\r\n");
    Declare(block, "q", VarScope::Output, "INT");
    TVarsMan& vars = *dynamic_cast<TCustomVariables*>(block->FindChildOfType(kLocalVariablesType))->Vars;
    for (int k = 0; k < kConstants; ++k)
      vars.AddVar("K" + std::to_string(b) + "_" + std::to_string(k), "", "", VarAttr::Constant | VarAttr::HasInitValue,
                  VarScope::Local, 3, "", "", std::to_string(k));
  }
  NewType("blk_149", 4)->Def.Members = {{"x", "INT", "", "", "", ""}};
  std::vector<std::string> refusals = Refusals();
  const auto saying = [&](const std::string& cName) {
    return std::count_if(refusals.begin(), refusals.end(), [&](const std::string& r) {
      return r.rfind("38552 ", 0) == 0 && r.find("'" + cName + "'") != std::string::npos;
    });
  };
  EXPECT_EQ(saying("__IEC_POINT_0_t"), 1);
  // The later pair is one name to the ST as well, and said once, as that.
  EXPECT_EQ(std::count_if(refusals.begin(), refusals.end(),
                          [](const std::string& r) {
                            return r.find("'Blk_149 (FBLOCK)'") != std::string::npos &&
                                   r.find("'blk_149 (DATA_TYPE)'") != std::string::npos;
                          }),
            1)
      << ::testing::PrintToString(refusals);
  std::size_t others = 0;
  for (const std::string& r : refusals)
    others += r.find("POINT_0") == std::string::npos && r.find("149") == std::string::npos;
  EXPECT_EQ(others, 0u) << ::testing::PrintToString(refusals);
}

// A name starts with a letter or an underscore and a number with a digit:
// _1, _0, _24V and _1E3 are names in every kind that has one, read as the
// ST says (a constant _1 of 15 is 15, never the literal 1), beside numbers
// whose digits are grouped by underscores.
TEST_F(ProgramRunTest, UnderscoreNamesAreNamesInEveryKind) {
  TDataType* rec = NewType("_24V", 4);
  rec->Def.Members = {{"_1", "DINT", "", "", "", ""}, {"_1E3", "DINT", "", "", "", ""}};
  NewEnum("_Mode", {"_0", "_1"});
  TCustomXItem* block = NewPou("_2X", kFunctionBlockType, "_24V := _1 * 2;\r\n");
  Declare(block, "_1", VarScope::Input, "INT");
  Declare(block, "_24V", VarScope::Output, "INT");
  Declare(NewFunction("_3F", 4, "_3F := _1E3 + 1;\r\n"), "_1E3", VarScope::Input, "DINT");
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  globals.AddVar("_5", "", "", VarAttr::HasInitValue, VarScope::Global, 4, "", "", "500");
  Declare(mainProgram, "_5", VarScope::External, "DINT");
  TVarsMan& mainVars = *dynamic_cast<TCustomVariables*>(mainProgram->FindChildOfType(kLocalVariablesType))->Vars;
  mainVars.AddVar("_1", "", "", VarAttr::Constant | VarAttr::HasInitValue, VarScope::Local, 4, "", "", "15");
  Local("_0", "DINT", "", "7");
  Local("_1E3", "DINT");
  Local("r", "_24V");
  Local("_9", "_2X");
  Local("m", "_Mode");
  Local("y", "DINT");
  Local("z", "DINT");
  SetBody(
      "_1E3 := _1 + _0;\r\n"
      "r._1 := _1 * 2;\r\n"
      "r._1E3 := -_1;\r\n"
      "_9(_1 := 4);\r\n"
      "m := _Mode#_1;\r\n"
      "y := _9._24V + _3F(_1E3 := 10) + _5;\r\n"
      "z := 1_000 + _1;\r\n");
  EXPECT_EQ(Run(1, {"__MAIN._1E3", "__MAIN.R._1", "__MAIN.R._1E3", "__MAIN.M", "__MAIN.Y", "__MAIN.Z"}),
            Lines({"22", "30", "-15", "1", "519", "1015"}));
}

// A name a body would read as the language's own word (a point TRUE as the
// literal, a local IF as a statement) is refused where it is declared, in
// every kind, naming it; the same words inside a longer name are names.
TEST_F(ProgramRunTest, NamesLikeKeywordsAndLiteralsAreRefusedWhereNamed) {
  TDataType* rec = NewType("Rec", 4);
  rec->Def.Members = {{"true", "BOOL", "", "", "", ""}, {"TrueValue", "BOOL", "", "", "", ""}};
  NewEnum("Mode", {"Idle", "FALSE"});
  NewType("Then", 1)->Def.dt_sub_iec = 3;
  // Bodies that name none of them: only the declarations are refused.
  TCustomXItem* block = NewPou("Mod", kFunctionBlockType, "n := n + 1;\r\n");
  Declare(block, "Do", VarScope::Input, "INT");
  Declare(block, "Exit", VarScope::Output, "INT");
  Declare(block, "n", VarScope::Output, "INT");
  NewPou("Xor", kProgramType, "");
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  globals.AddVar("Until", "", "", 0, VarScope::Global, 3, "", "", "");
  Declare(mainProgram, "Until", VarScope::External, "INT");
  Local("If", "INT");
  Local("r", "Rec");
  Local("m", "Mode");
  Local("b", "Mod");
  Local("ElsifX", "INT");
  Local("IfThen", "INT");
  SetBody("m := Mode#Idle;\r\nIfThen := 1;\r\n");
  std::vector<std::string> refusals = Refusals();
  std::sort(refusals.begin(), refusals.end());
  auto text = [](const std::string& name) {
    return "38565 " + name + " Name '" + name + "' is read by the ST as a keyword or a literal; choose another.";
  };
  EXPECT_EQ(refusals, (std::vector<std::string>{text("Do"), text("Exit"), text("If"), text("Mod"),
                                                text("Mode#FALSE"), text("Rec.true"), text("Then (DATA_TYPE)"),
                                                text("Until"), text("Xor")}));
}

// Two members of one structure, or two items of one enumeration, alike in
// any letter case are one name to the ST: refused naming both, never left
// to the C compiler's words.
TEST_F(ProgramRunTest, MembersAndItemsAlikeInLetterCaseAreRefusedNamingBoth) {
  NewType("Rec", 4)->Def.Members = {{"a", "INT", "", "", "", ""}, {"b", "INT", "", "", "", ""}, {"A", "INT", "", "", "", ""}};
  NewEnum("Mode", {"Run", "Stop", "RUN"});
  Local("r", "Rec");
  Local("m", "Mode");
  SetBody("r.b := 1;\r\nm := Mode#Stop;\r\n");
  std::vector<std::string> refusals = Refusals();
  std::sort(refusals.begin(), refusals.end());
  EXPECT_EQ(refusals,
            (std::vector<std::string>{
                "38558 Mode.Run Names 'Mode.Run' and 'Mode.RUN' are one name to the ST; rename one of them.",
                "38558 Rec.a Names 'Rec.a' and 'Rec.A' are one name to the ST; rename one of them."}));
}

// A variable may carry the name of its array type: its subscripts are
// checked by the type's bounds all the same, and a constant expression
// outside them is refused at the build as a literal is.
TEST_F(ProgramRunTest, SubscriptsOfAnArrayNamedLikeItsTypeAreChecked) {
  TDataType* arr = NewType("ARR", 3);
  arr->Def.dt_array_type = "DINT";
  arr->Def.dt_array_dim = "[0..9]";
  Local("arr", "ARR");
  Local("guard", "DINT", "", "7");
  Local("i", "INT", "", "10");
  SetBody("arr[i] := 99;\r\narr[i - 1] := 5;\r\n");
  EXPECT_EQ(Run(1, {"__MAIN.GUARD", "__MAIN.ARR[9]"}), Lines({"fault MAIN 1", "7", "0"}));

  TErrorMsgsMan::FreeInstance();
  TVarsMan& mainVars = *dynamic_cast<TCustomVariables*>(mainProgram->FindChildOfType(kLocalVariablesType))->Vars;
  mainVars.AddVar("K", "", "", VarAttr::Constant | VarAttr::HasInitValue, VarScope::Local, 3, "", "", "5");
  SetBody("arr[K * 2] := 1;\r\narr[2 * 3 + 4] := 1;\r\narr[K + 4] := 1;\r\narr[K] := 2;\r\n");
  EXPECT_EQ(Refusals(), (std::vector<std::string>{
                            "38413 1 Index 10 is outside the range 0..9 of 'ARR'.",
                            "38413 2 Index 10 is outside the range 0..9 of 'ARR'."}));
}

// Arithmetic has no BOOL place: literals alone are the number they compute,
// no BOOL, where C would leave a BOOL of 2 or 255 (b = TRUE false, NOT b
// false); refused as the constant expression it is.
TEST_F(ProgramRunTest, ArithmeticInABoolPlaceIsRefused) {
  Local("b", "BOOL");
  for (const char* body : {"b := 1 + 1;\r\n", "b := 0 - 1;\r\n", "IF 1 + 1 THEN b := TRUE; END_IF;\r\n",
                           "b := (1 + 1) * 2;\r\n", "WHILE 2 * 1 DO b := TRUE; END_WHILE;\r\n"}) {
    SCOPED_TRACE(body);
    TErrorMsgsMan::FreeInstance();
    SetBody(body);
    const std::vector<std::string> refusals = Refusals();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("38487"), std::string::npos) << refusals[0];
    EXPECT_NE(refusals[0].find("which is no value of type 'BOOL'"), std::string::npos) << refusals[0];
  }
  TErrorMsgsMan::FreeInstance();
  SetBody("b := 1 + 1 = 2;\r\n");
  EXPECT_EQ(Run(1, {"__MAIN.B"}), Lines({"1"}));
}

// Two integers no type holds (a ULINT beside a DINT) are refused once, where
// they meet: what the refused operation's type would go on to narrow or
// convert is not said again.
TEST_F(ProgramRunTest, NoCommonTypeIsSaidOnceWhereverItStands) {
  Local("u", "ULINT");
  Local("d", "DINT");
  Local("l", "LINT");
  Local("i", "INT");
  Local("r", "REAL");
  Local("b", "BOOL");
  Declare(NewFunction("Twice", 5, "Twice := x * 2;\r\n"), "x", VarScope::Input, "LINT");
  for (const char* body : {"l := (u + d) * 2;\r\n", "i := u + d + d;\r\n", "r := (u - d) / 2;\r\n",
                           "l := Twice(x := u + d);\r\n", "l := -(u + d);\r\n", "b := (u + d) * 2 > d;\r\n",
                           "CASE u + d OF 1: l := 1; END_CASE;\r\n", "FOR l := 0 TO u + d DO END_FOR;\r\n",
                           "FOR i := 0 TO 9 BY u - d DO END_FOR;\r\n"}) {
    SCOPED_TRACE(body);
    TErrorMsgsMan::FreeInstance();
    SetBody(body);
    const std::vector<std::string> refusals = Refusals();
    ASSERT_EQ(refusals.size(), 1u) << ::testing::PrintToString(refusals);
    EXPECT_EQ(refusals[0].rfind("38543 1 ", 0), 0u) << refusals[0];
  }
}

// An operation's operands are evaluated in the order the body writes them
// where one calls a POU that may change what the other reads, as a call's
// arguments are: the variable beside the call is read before it when it is
// written before it, after it when written after, at any depth.
TEST_F(ProgramRunTest, OperandsBesideACallAreEvaluatedInWrittenOrder) {
  TCustomXItem* inc = NewFunction("Inc", 4, "v := v + 1;\r\nInc := v;\r\n");
  Declare(inc, "v", VarScope::InOut, "DINT");
  Local("v", "DINT");
  for (const char* name : {"a", "b", "c", "d", "e"}) Local(name, "DINT");
  Local("f", "BOOL");
  Local("g", "BOOL");
  SetBody(
      "v := 1;\r\na := Inc(v := v) + v;\r\n"
      "v := 1;\r\nb := v + Inc(v := v);\r\n"
      "v := 1;\r\nc := Inc(v := v) * 10 - v;\r\n"
      "v := 1;\r\nd := v - Inc(v := v) * 10;\r\n"
      "v := 1;\r\ne := (v + 100) * Inc(v := v) + v;\r\n"
      "v := 1;\r\nf := Inc(v := v) = v;\r\n"
      "v := 1;\r\ng := v < Inc(v := v);\r\n");
  EXPECT_EQ(Run(1, {"__MAIN.A", "__MAIN.B", "__MAIN.C", "__MAIN.D", "__MAIN.E", "__MAIN.F", "__MAIN.G"}),
            Lines({"4", "3", "18", "-19", "204", "1", "1"}));
}

}  // namespace
