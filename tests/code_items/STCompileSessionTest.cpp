// The compile runs of one build share the project's declarations: what each
// POU gets must be what it gets compiled on its own, and a change made between
// two runs must reach the second.
#include "code_items/CodeItemsTestSupport.h"

#include "code_items/STCode.h"
#include "code_items/TestSymbolCaches.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <functional>
#include <ostream>
#include <vector>

using namespace citest;

namespace {

TVarsMan& SessionVarsOf(TCustomXItem* item) {
  TCustomXItem* list = item->FindChildOfType(10320);
  if (!list) list = item->CreateChild("Vars", 10320, 0);
  return *dynamic_cast<TCustomVariables*>(list)->Vars;
}

// What a run leaves behind: its result, the C text and the messages.
struct RunOutcome {
  int Result = -1;
  AnsiString Text;
  std::vector<AnsiString> Messages;
  bool operator==(const RunOutcome& o) const {
    return Result == o.Result && Text == o.Text && Messages == o.Messages;
  }
};

std::ostream& operator<<(std::ostream& os, const RunOutcome& o) {
  os << o.Result << "\n" << o.Text;
  for (const AnsiString& m : o.Messages) os << "\n  " << m;
  return os;
}

class STCompileSessionTest : public CodeItemsTest {
 protected:
  void SetUp() override {
    CodeItemsTest::SetUp();
    TIECResource* resource = NewProjectWithCurrentResource();
    TCustomXItem* globalsItem = resource->FindDescendantOfType(10310);
    if (!globalsItem) globalsItem = resource->CreateChild("Globals", 10310, 0);
    globals = dynamic_cast<TCustomVariables*>(globalsItem)->Vars;
    globals->AddVar("gLevel", "", "", 0, 0x40, 3, "", "", "");

    TCustomXItem* types = resource->FindDescendantOfType(10400);
    point = dynamic_cast<TCustomDataType*>(types->CreateChild("Point", 10410, 0));
    point->Def.dt_derivation = 4;
    point->Def.Members.push_back({"X", "INT", "", "", "", ""});
    point->Def.Members.push_back({"Y", "INT", "", "", "", ""});

    programs = resource->FindDescendantOfType(11500);
    // In A a variable of its own is named like the structure, which there
    // hides the structure from every declaration naming it; B sees it.
    TCustomXItem* a = programs->CreateChild("A", 11510, 0);
    SessionVarsOf(a).AddVar("point", "", "", 0, 0x10, 3, "", "", "");
    SessionVarsOf(a).AddVar("p", "", "", 0, 0x10, 0, "Point", "", "");
    bodyA = AddBody(a, "p.X := gLevel;\r\npoint := 2;\r\n");
    TCustomXItem* b = programs->CreateChild("B", 11510, 0);
    SessionVarsOf(b).AddVar("q", "", "", 0, 0x10, 0, "Point", "", "");
    SessionVarsOf(b).AddVar("n", "", "", 0, 0x10, 3, "", "", "");
    bodyB = AddBody(b, "q.X := gLevel;\r\nq.Y := q.X + 1;\r\n");
    symtest::BuildTestSymbolCaches(project);
  }

  static TSTCode* AddBody(TCustomXItem* pou, const AnsiString& text) {
    auto* body = dynamic_cast<TSTCode*>(pou->CreateChild("Body", kSTCodeType, 0));
    body->SetCodeText(text);
    return body;
  }

  RunOutcome Run(TSTCode* body) {
    services.Compile.clear();
    TFakeCompBlock block;
    block.Pou = body->Parent;
    block.Prototype = "void " + body->Parent->Name + "(void)";
    block.PouName = body->Parent->Name;
    block.Declarations = "";
    RunOutcome out;
    out.Result = body->WriteCodeBlock(&block);
    out.Text = block.Output();
    for (const CompileMessage& m : services.Compile)
      out.Messages.push_back(std::to_string(m.Item) + " " + std::to_string(m.Id) + " " + m.Text1 + " " + m.Text2 +
                             " " + m.Text3);
    return out;
  }

  TVarsMan* globals = nullptr;
  TCustomDataType* point = nullptr;
  TCustomXItem* programs = nullptr;
  TSTCode* bodyA = nullptr;
  TSTCode* bodyB = nullptr;
};

TEST_F(STCompileSessionTest, RunsOfOneBuildGiveWhatEachGivesAlone) {
  const std::vector<TSTCode*> order = {bodyA, bodyB, bodyB, bodyA, bodyB};
  std::vector<RunOutcome> alone;
  for (TSTCode* body : order) alone.push_back(Run(body));
  // The hiding is real: A fails where B compiles.
  ASSERT_EQ(alone[0].Result, 35135);
  ASSERT_EQ(alone[1].Result, 0);

  std::vector<RunOutcome> shared;
  {
    TSTCompileSession build;
    TSTCompileSession nested;  // a step of the build opening its own
    for (TSTCode* body : order) shared.push_back(Run(body));
  }
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(shared[i], alone[i]) << "run " << i;
  // After the build each run declares for itself again.
  EXPECT_EQ(Run(bodyB), alone[1]);
}

TEST_F(STCompileSessionTest, ChangeBetweenTwoRunsIsSeen) {
  TSTCompileSession build;
  bodyB->SetCodeText("q.X := gNew;\r\n");
  const RunOutcome before = Run(bodyB);
  ASSERT_EQ(before.Result, 35135);

  struct Step {
    const char* what;
    std::function<void()> change;
    int result;
  };
  const Step steps[] = {
      {"global added", [&] { globals->AddVar("gNew", "", "", 0, 0x40, 3, "", "", ""); }, 0},
      {"member renamed", [&] { point->Def.Members[0].Name = "Z"; }, 35135},
      {"member renamed back", [&] { point->Def.Members[0].Name = "X"; }, 0},
      {"structure turned into an enumeration",
       [&] {
         point->Def.dt_derivation = 2;
         point->Def.EnumItems.push_back({"X", "", ""});
       },
       35135},
      {"structure again", [&] { point->Def.dt_derivation = 4; }, 0},
      {"type hidden by a variable of B", [&] { SessionVarsOf(bodyB->Parent).AddVar("Point", "", "", 0, 0x10, 3, "", "", ""); },
       35135},
  };
  for (const Step& step : steps) {
    step.change();
    symtest::BuildTestSymbolCaches(project);
    EXPECT_EQ(Run(bodyB).Result, step.result) << step.what;
  }
}

}  // namespace
