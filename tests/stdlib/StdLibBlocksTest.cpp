// The standard function blocks cycle by cycle: the build's C of a program
// with an instance of each runs on the host over a scripted time base (10 ms a
// cycle) and scripted inputs, and the outputs of every cycle are those of the
// standard's timing diagrams and counter definitions.
#include "StdLibBlockTraces.h"
#include "StdLibTestSupport.h"

#include <algorithm>
#include <sstream>

using namespace stdlibtest;

namespace {

using namespace stdlibtraces;

class StdLibBlocks : public StdLibBuildTest {};

TEST_F(StdLibBlocks, OutputsFollowTheTimingDiagramsCycleByCycle) {
  std::vector<Declaration> declarations;
  for (const Input& input : kScript) declarations.push_back({input.name, kLocal, "BOOL"});
  for (const Instance& instance : Instances()) declarations.push_back({instance.name, kLocal, instance.block});
  DeclareVars(mainProgram, declarations);
  SetBody(kCalls);

  std::string driver = "int main(void) {\n  int c;\n";
  for (const Input& input : kScript) {
    driver += "  static const BOOL " + std::string(input.name) + "[] = {";
    for (int v : input.values) driver += std::to_string(v) + ",";
    driver += "};\n";
  }
  driver += "  resource__init();\n  for (c = 0; c < " + std::to_string(kCycles) + "; ++c) {\n";
  driver += "    __section_time = (IEC_TIMESPEC)c * 10000;\n";
  for (const Input& input : kScript)
    driver += "    __MAIN." + AsciiUpper(input.name) + " = " + input.name + "[c];\n";
  driver += "    MAIN(&__MAIN);\n";
  for (const Trace& trace : Traces()) {
    std::string format, values;
    std::istringstream members(trace.outputs);
    for (std::string m; members >> m;) {
      format += format.empty() ? "%lld" : " %lld";
      values += ", (long long)__MAIN." + AsciiUpper(trace.block) + "." + m;
    }
    driver += "    printf(\"" + std::string(trace.block) + " " + format + "\\n\"" + values + ");\n";
  }
  driver += "  }\n  return 0;\n}\n";

  const std::string output = RunOnHost(driver);
  std::istringstream lines(output);
  std::string line;
  for (int c = 0; c < kCycles; ++c)
    for (const Trace& trace : Traces()) {
      if (!std::getline(lines, line)) line = "(no output)";
      EXPECT_EQ(line, std::string(trace.block) + " " + trace.cycles[c]) << "cycle " << c;
    }
}

// A global a body would read beside a block or function of the library it
// names bare is refused naming both, as one named like a project block is,
// whether the program uses the block or not.
TEST_F(StdLibBlocks, GlobalNamedLikeALibraryPouIsRefusedNamingBoth) {
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  globals.AddVar("ton", "", "", 0, VarScope::Global, 3, "", "", "");
  globals.AddVar("Ctu", "", "", 0, VarScope::Global, 3, "", "", "");
  globals.AddVar("TonCount", "", "", 0, VarScope::Global, 3, "", "", "");
  DeclareVars(mainProgram, {{"t1", kLocal, "TON"}, {"x", kLocal, "BOOL"}});
  SetBody("t1(IN := TRUE, PT := T#1s);\r\nx := t1.Q;\r\n");
  GenerateC();
  std::vector<std::string> texts;
  for (const Registered& r : Messages()) texts.push_back(std::to_string(r.id) + " " + r.text);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "38558 Names 'Ctu (Global variables)' and 'CTU (FBLOCK)' are one name to the ST; rename one of them.",
                       "38558 Names 'ton (Global variables)' and 'TON (FBLOCK)' are one name to the ST; rename one of them."}));
}

}  // namespace
