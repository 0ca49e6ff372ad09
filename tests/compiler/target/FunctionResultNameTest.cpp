// Inside a FUNCTION its name is its result. A variable of the FUNCTION named
// like it, of any kind and in any letter case, would take the body's reads
// while its stores went to the result: the build refuses it naming both, and
// a FUNCTION that names its result alone computes as the ST says.
#include "HostBuildSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace buildtest;

namespace {

class FunctionResultName : public HostBuildTest {};

TEST_F(FunctionResultName, AVariableNamedLikeItsFunctionIsRefusedNamingBoth) {
  struct Kind {
    const char* what;
    std::uint8_t scope;
    bool constant;
  };
  const Kind kinds[] = {
      {"VAR", VarScope::Local, false},          {"VAR CONSTANT", VarScope::Local, true},
      {"VAR_INPUT", VarScope::Input, false},    {"VAR_OUTPUT", VarScope::Output, false},
      {"VAR_IN_OUT", VarScope::InOut, false},   {"VAR_TEMP", VarScope::Temp, false},
      {"VAR_EXTERNAL", VarScope::External, false},
  };
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  std::vector<std::string> expected;
  int n = 0;
  for (const Kind& kind : kinds)
    for (const char* spelling : {"Acc", "acc", "ACC"}) {
      // A FUNCTION of its own for each, its variable spelled `spelling`.
      const std::string function = "Acc" + std::to_string(n++);
      const std::string variable = spelling + function.substr(3);
      TCustomXItem* f = AddPou(function, kFunctionType, function + " := 0;\r\n" + function + " := " + function + " + 1;\r\n", 4);
      DeclareIn(VarsOf(f), variable, kind.scope, "DINT", kind.constant ? "100" : "", kind.constant);
      // An External row names a global of its name.
      if (kind.scope == VarScope::External) DeclareIn(globals, variable, VarScope::Global, "DINT");
      expected.push_back("38558 " + variable + " Names '" + function + " (FUNCTION)' and '" + variable +
                         "' are one name to the ST; rename one of them.");
    }
  SetBody("");
  std::vector<std::string> refusals;
  GenerateC();
  for (const Registered& r : Messages())
    if (r.id == 38558 && r.text.find("(FUNCTION)' and '") != AnsiString::npos)
      refusals.push_back(std::to_string(r.id) + " " + r.first + " " + r.text);
  std::sort(refusals.begin(), refusals.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(refusals, expected);
}

// The result read and written by the FUNCTION's own name, in any letter
// case, beside variables whose names only contain it.
TEST_F(FunctionResultName, TheResultIsReadAndWrittenByTheFunctionsName) {
  TCustomXItem* f = AddPou("Acc", kFunctionType, "Acc := accu;\r\nACC := acc + in1;\r\nacc := Acc * 2;\r\n", 4);
  DeclareIn(VarsOf(f), "in1", VarScope::Input, "DINT");
  DeclareIn(VarsOf(f), "accu", VarScope::Local, "DINT", "100");
  DeclareIn(VarsOf(mainProgram), "x", VarScope::Local, "DINT");
  SetBody("x := Acc(in1 := 5);\r\n");
  std::string driver = "int main(void) {\n  resource__init();\n  MAIN(&__MAIN);\n  printf(\"%d\\n\", (int)__MAIN.X);\n  return 0;\n}\n";
  EXPECT_EQ(RunOnHost(driver), "210\n");
}

}  // namespace
