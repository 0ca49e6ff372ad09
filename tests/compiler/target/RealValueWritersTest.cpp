// A REAL or LREAL value reaches the generated C by many roads: a literal of
// a body, typed or not, a named constant of a program, a block, a function
// or the resource, a declaration's initial value, an array's or a
// structure's list, a data type's own initial value, a function input's
// declared value and an argument. Built as the compile command builds them
// and run on the host, every road gives the value a variable of its type
// holds: a REAL's compares equal to a REAL of the same value and computes in
// REAL, an LREAL's in LREAL.
#include "HostBuildSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace buildtest;

namespace {

struct RoadValue {
  const char* type;
  const char* text;  // as the ST writes it
  const char* c;     // as the driver's C writes it, for the variable it sets
};

class EveryRoad : public HostBuildTest, public testing::WithParamInterface<RoadValue> {};

TEST_P(EveryRoad, GivesTheValueOfAVariableOfItsType) {
  const RoadValue& value = GetParam();
  {
    TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
    const std::string t = value.type, v = value.text;
    const std::string typed = t + "#" + v;
    // A body's real literal has a point; a declaration's value may be whole.
    const std::string written = v.find_first_of(".E") == std::string::npos ? v + ".0" : v;
    TVarsMan& main = VarsOf(mainProgram);
    DeclareIn(main, "ref", VarScope::Local, t);
    // Program constants, plain and typed, and a program's initial values.
    DeclareIn(main, "k", VarScope::Local, t, v, true);
    DeclareIn(main, "kTyped", VarScope::Local, t, typed, true);
    DeclareIn(main, "init", VarScope::Local, t, v);
    DeclareIn(main, "arr", VarScope::Local, t, "[" + v + ", " + v + "]", false, "[0..1]");
    // The resource's constant and variable.
    DeclareIn(globals, "gk", VarScope::Global, t, v, true);
    DeclareIn(globals, "gv", VarScope::Global, t, v);
    DeclareIn(main, "gk", VarScope::External, t, "", true);
    DeclareIn(main, "gv", VarScope::External, t);
    // Data types' own initial values and a structure's list.
    TDataType* direct = AddDataType("Direct", 0);
    direct->Def.dt_direct_iec = t;
    direct->Def.dt_direct_i_val = v;
    AddDataType("Rec", 4)->Def.Members = {{"n", "INT", "", "", "", ""}, {"x", t, "", v, "", ""}, {"y", t, "", "", "", ""}};
    TDataType* row = AddDataType("Row", 3);
    row->Def.dt_array_type = t;
    row->Def.dt_array_dim = "[0..1]";
    row->Def.dt_array_i_val = "[" + v + ", " + v + "]";
    DeclareIn(main, "direct", VarScope::Local, "Direct");
    DeclareIn(main, "row", VarScope::Local, "Row");
    DeclareIn(main, "rec", VarScope::Local, "Rec");
    DeclareIn(main, "listed", VarScope::Local, "Rec", "[1, 0, " + v + "]");
    // A block's constant and initial value.
    TCustomXItem* block = AddPou("Blk", kFunctionBlockType, "q1 := kb = r;\r\nq2 := vb = r;\r\n");
    DeclareIn(VarsOf(block), "r", VarScope::Input, t);
    DeclareIn(VarsOf(block), "q1", VarScope::Output, "BOOL");
    DeclareIn(VarsOf(block), "q2", VarScope::Output, "BOOL");
    DeclareIn(VarsOf(block), "kb", VarScope::Local, t, v, true);
    DeclareIn(VarsOf(block), "vb", VarScope::Local, t, v);
    DeclareIn(VarsOf(block), "ib", VarScope::Input, t, v);
    DeclareIn(VarsOf(block), "ob", VarScope::Output, t, v);
    DeclareIn(main, "blk", VarScope::Local, "Blk");
    // A function's constant, local initial value, and an input's declared value.
    TCustomXItem* fk = AddPou("FnK", kFunctionType, "FnK := kf = r AND vf = r;\r\n", 1);
    DeclareIn(VarsOf(fk), "r", VarScope::Input, t);
    DeclareIn(VarsOf(fk), "kf", VarScope::Local, t, v, true);
    DeclareIn(VarsOf(fk), "vf", VarScope::Local, t, v);
    TCustomXItem* fd = AddPou("FnD", kFunctionType, "FnD := x;\r\n", TIECDataDef::TypeCode(t));
    DeclareIn(VarsOf(fd), "x", VarScope::Input, t, v);

    // Each road's comparison with the driver's value, and the same value in
    // an operation beside a large one: computed in the type, a sum that
    // the type cannot tell from its larger operand gives 0 back.
    const std::vector<std::pair<const char*, std::string>> roads = {
        {"a literal", v + " = ref"},
        {"a typed literal", t + "#" + written + " = ref"},
        {"a program constant", "k = ref"},
        {"a typed program constant", "kTyped = ref"},
        {"a program variable's initial value", "init = ref"},
        {"an array's list", "arr[1] = ref"},
        {"a global constant", "gk = ref"},
        {"a global's initial value", "gv = ref"},
        {"a direct type's initial value", "direct = ref"},
        {"an array type's list", "row[1] = ref"},
        {"a member's initial value", "rec.x = ref"},
        {"a structure's list", "listed.y = ref"},
        {"a block's constant", "blk.q1"},
        {"a block's initial value", "blk.q2"},
        {"a block input's declared value", "blk.ib = ref"},
        {"a block output's initial value", "blk.ob = ref"},
        {"a negated literal", "-(" + v + ") = -ref"},
        {"a constant's opposite", "-k = -ref"},
        {"a function's constant and local", "FnK(r := ref)"},
        {"an input's declared value", "FnD() = ref"},
        {"an argument", "FnD(x := " + written + ") = ref"},
        {"a constant beside a large value", "big + k - big = big + ref - big"},
        {"a constant over a whole constant", "k / two = ref / 2.0"},
    };
    DeclareIn(main, "two", VarScope::Local, "INT", "2", true);
    DeclareIn(main, "big", VarScope::Local, t, t == "REAL" ? "1.0E8" : "1.0E17");
    std::string body = "blk(r := ref);\r\n";
    for (std::size_t i = 0; i < roads.size(); ++i) {
      const std::string e = "e" + std::to_string(i);
      DeclareIn(main, e, VarScope::Local, "BOOL");
      body += e + " := " + roads[i].second + ";\r\n";
    }
    SetBody(body);
    std::string driver =
        "int main(void) {\n  resource__init();\n  __MAIN.REF = " + std::string(value.c) +
        ";\n  MAIN(&__MAIN);\n";
    for (std::size_t i = 0; i < roads.size(); ++i) driver += "  printf(\"%d\\n\", (int)__MAIN.E" + std::to_string(i) + ");\n";
    const std::string output = RunOnHost(driver + "  return 0;\n}\n");
    std::size_t at = 0;
    for (std::size_t i = 0; i < roads.size(); ++i) {
      const std::size_t end = output.find('\n', at);
      const std::string line = end == std::string::npos ? std::string() : output.substr(at, end - at);
      at = end == std::string::npos ? output.size() : end + 1;
      EXPECT_EQ(line, "1") << roads[i].first << ": " << roads[i].second;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Values, EveryRoad,
                         testing::Values(RoadValue{"REAL", "0.1", "0.1f"}, RoadValue{"REAL", "3.4028235E38", "3.4028235E38f"},
                                         RoadValue{"REAL", "-2.5E-3", "-2.5E-3f"}, RoadValue{"REAL", "1.0E-40", "1.0E-40f"},
                                         RoadValue{"REAL", "5", "5.0f"},
                                         RoadValue{"LREAL", "0.1", "0.1"}, RoadValue{"LREAL", "7", "7.0"}, RoadValue{"LREAL", "1.0E300", "1.0E300"}));

}  // namespace
