// An array whose elements are of a named array type is indexed element by
// element (matrix[x][y]) as well as by one subscript list (matrix[x, y]):
// both reach the same element, read and written, and a subscript outside
// its own range is refused or stops the cycle as for any array.
#include "HostBuildSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace buildtest;

namespace {

class ArrayOfNamedArrays : public HostBuildTest {
 protected:
  void Declare() {
    TDataType* row = AddDataType("Row", 3);
    row->Def.dt_array_type = "INT";
    row->Def.dt_array_dim = "[0..2]";
    DeclareIn(VarsOf(mainProgram), "matrix", VarScope::Local, "Row", "", false, "[1..2]");
    for (const char* n : {"x", "y", "a", "b", "c"}) DeclareIn(VarsOf(mainProgram), n, VarScope::Local, "INT");
  }
  std::string Run(const std::string& body) {
    SetBody(body);
    return RunOnHost(
        "int main(void) {\n  resource__init();\n  MAIN(&__MAIN);\n"
        "  printf(\"%d %d %d\\n\", (int)__MAIN.A, (int)__MAIN.B, (int)__MAIN.C);\n  return 0;\n}\n");
  }
};

TEST_F(ArrayOfNamedArrays, ElementByElementAndOneListReachTheSameElement) {
  Declare();
  EXPECT_EQ(Run("x := 2;\r\ny := 1;\r\nmatrix[x][y] := 7;\r\nmatrix[1, 2] := 5;\r\n"
                "a := matrix[x, y];\r\nb := matrix[1][2];\r\nc := matrix[x][y] + matrix[2, 1];\r\n"),
            "7 5 14\n");
}

TEST_F(ArrayOfNamedArrays, SubscriptsOutsideTheirRangesAreRefusedInBothSpellings) {
  Declare();
  SetBody("a := matrix[1][3];\r\nb := matrix[3][0];\r\nc := matrix[1, 3];\r\nc := matrix[1][1][1];\r\n");
  EXPECT_FALSE(GenerateC());
  std::vector<std::string> refusals;
  for (const Registered& r : Messages()) refusals.push_back(std::to_string(r.id) + " " + r.first + " " + r.text);
  EXPECT_EQ(refusals, (std::vector<std::string>{
                          "38413 1 Index 3 is outside the range 0..2 of 'MATRIX'.",
                          "38413 2 Index 3 is outside the range 1..2 of 'MATRIX'.",
                          "38413 3 Index 3 is outside the range 0..2 of 'MATRIX'.",
                          "38301 4 Expected 2 indexes, but 3 were found.",
                      }));
}

// A named array type's list starts every variable of the type, an array of
// them and a variable that lists values of its own over it: the listed
// elements in order, the others at the element type's start value.
TEST_F(ArrayOfNamedArrays, ATypesListStartsEveryVariableOfTheType) {
  TDataType* row = AddDataType("Row", 3);
  row->Def.dt_array_type = "INT";
  row->Def.dt_array_dim = "[0..3]";
  row->Def.dt_array_i_val = "[7, 7, 9]";
  DeclareIn(VarsOf(mainProgram), "plain", VarScope::Local, "Row");
  DeclareIn(VarsOf(mainProgram), "own", VarScope::Local, "Row", "[5]");
  DeclareIn(VarsOf(mainProgram), "rows", VarScope::Local, "Row", "", false, "[1..2]");
  SetBody("plain[3] := plain[3];\r\n");
  std::string driver = "int main(void) {\n  resource__init();\n  MAIN(&__MAIN);\n";
  for (const char* e : {"PLAIN[0]", "PLAIN[1]", "PLAIN[2]", "PLAIN[3]", "OWN[0]", "OWN[1]", "OWN[2]", "ROWS[1][2]"})
    driver += "  printf(\"%d \", (int)__MAIN." + std::string(e) + ");\n";
  EXPECT_EQ(RunOnHost(driver + "  return 0;\n}\n"), "7 7 9 0 5 7 9 9 ");
}

}  // namespace
