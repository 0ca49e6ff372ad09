// Names of the project a body would read beside a block or function of the
// standard library that it names bare: a global and an I/O point alike are
// refused naming both, by one rule whatever else the project holds.
#include "StdLibTestSupport.h"

#include "code_items/IOMapping.h"

#include <algorithm>

using namespace stdlibtest;

namespace {

// Both tests put a project name beside a library one, build a body that uses neither, and compare
// the full list of messages, so an extra message fails the test just as a missing one does.
class StdLibNames : public StdLibBuildTest {
 protected:
  // Messages of every id are kept, each with its id in front, so a refusal of another kind shows
  // up too. Sorting makes the result independent of the order in which the build reports.
  std::vector<std::string> NameRefusals() {
    GenerateC();
    std::vector<std::string> texts;
    for (const Registered& r : Messages()) texts.push_back(std::to_string(r.id) + " " + r.text);
    std::sort(texts.begin(), texts.end());
    return texts;
  }
};

TEST_F(StdLibNames, AGlobalNamedLikeALibraryPouIsRefusedWithoutAnyInstance) {
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  // Lower case on purpose: the refusal must match tp with TP, since the ST ignores case.
  globals.AddVar("tp", "", "", 0, VarScope::Global, 1, "", "", "");
  DeclareVars(mainProgram, {{"x", kLocal, "BOOL"}});
  SetBody("x := NOT x;\r\n");
  EXPECT_EQ(NameRefusals(), (std::vector<std::string>{
                                "38558 Names 'tp (Global variables)' and 'TP (FBLOCK)' are one name to the ST; "
                                "rename one of them."}));
}

TEST_F(StdLibNames, AnIoPointNamedLikeALibraryPouIsRefusedNamingBoth) {
  TStringList modules;
  modules.Add("ORV-DI8");
  ASSERT_EQ(TIOMapping::GetCurrent()->GenerateModuleVars("ORVSIM", "ORVSIM-1", modules), 0);
  std::vector<TVarRecord*> points;
  // Records may hold null entries, which are skipped.
  for (TVarRecord* v : TIOMapping::GetCurrent()->Vars->Records)
    if (v) points.push_back(v);
  // The loop below renames points[0] to points[3], so fewer than four must stop the test here.
  ASSERT_GE(points.size(), 4u);
  const char* names[] = {"TP", "ton", "Max", "BOOL_TO_TIME"};
  for (std::size_t i = 0; i < std::size(names); ++i) points[i]->SetName(names[i]);
  DeclareVars(mainProgram, {{"x", kLocal, "BOOL"}});
  SetBody("x := NOT x;\r\n");
  // Listed in byte order, where capitals precede small letters: ton comes last although it was the
  // second point renamed.
  EXPECT_EQ(NameRefusals(), (std::vector<std::string>{
                                "38558 Names 'BOOL_TO_TIME (I/O Mapping)' and 'BOOL_TO_TIME (FUNCTION)' are one name "
                                "to the ST; rename one of them.",
                                "38558 Names 'Max (I/O Mapping)' and 'MAX (FUNCTION)' are one name to the ST; rename "
                                "one of them.",
                                "38558 Names 'TP (I/O Mapping)' and 'TP (FBLOCK)' are one name to the ST; rename one "
                                "of them.",
                                "38558 Names 'ton (I/O Mapping)' and 'TON (FBLOCK)' are one name to the ST; rename "
                                "one of them."}));
}

}  // namespace
