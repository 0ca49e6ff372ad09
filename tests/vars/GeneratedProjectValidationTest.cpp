/*
 * Runs the whole declaration check of a resource over a large project built in memory: ten
 * thousand globals and a thousand function blocks with three local declarations each. The fixture
 * builds the blocks, the test fills the global list, and only then does PropagatePath start the
 * check, so that the external declarations find their globals. The first pass must post nothing
 * for these lists. The same project then gets seeded faults, and a second pass must post exactly
 * the expected findings, read back from the messages the test services collect.
 */
#include "VarsTestSupport.h"

#include "core/AppSupport.h"
#include "project/Function.h"
#include "project/ProjectTestSupport.h"
#include "sys/SysUtils.h"
#include "vars/GlobalVariables.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <tuple>

namespace {

// Fills a list with `count` addressed declarations that share area M without
// clashing: bits, words, double and long words on their alignment, and
// arrays at V addresses. Returns the first free word.
int FillCleanGlobals(TVarsMan& vars, int count) {
  // Bits and words are counted apart, so %MX0 and %MW0 are both handed out and must not count as a
  // clash. One round of five declarations takes 12 words: %MW0, %MD2, %ML4 and %MVW8 with its four
  // elements, after which the next round begins at word 12. For 10000 declarations that makes 2000
  // rounds and a return value of 24000.
  int bit = 0, word = 0;
  for (int i = 0; i < count; ++i) {
    const AnsiString name = "G" + IntToStr(i);
    switch (i % 5) {
      case 0:
        vars.AddVar(name, "", "%MX" + IntToStr(bit++), 0, VarScope::Global, 1, "", "", "TRUE");
        break;
      case 1:
        vars.AddVar(name, "", "%MW" + IntToStr(word++), 0, VarScope::Global, 3, "", "", "7");
        break;
      case 2:
        word += word % 2;
        vars.AddVar(name, "", "%MD" + IntToStr(word), 0, VarScope::Global, 4, "", "", "");
        word += 2;
        break;
      case 3:
        // The outer remainder leaves an aligned word where it is: 5 gives 3 and moves on to 8,
        // while 8 gives 4 % 4 and stays.
        word += (4 - word % 4) % 4;
        vars.AddVar(name, "", "%ML" + IntToStr(word), 0, VarScope::Global, 20, "", "", "");
        word += 4;
        break;
      default:
        vars.AddVar(name, "", "%MVW" + IntToStr(word), 0, VarScope::Global, 3, "", "[1..4]", "[1, 2, 3, 4]");
        word += 4;
        break;
    }
  }
  return word;
}

class GeneratedProjectValidationTest : public ptest::ModelTest {
 protected:
  TCustomXItem* resource = nullptr;
  TGlobalVariables* globals = nullptr;
  std::vector<TVariables*> locals;

  void SetUp() override {
    ModelTest::SetUp();
    TCustomXItem* project = NewRoot(10000, "P");
    resource = project->FindDescendantOfType(10600);
    resource->SetName("R1");
    // The current resource is chosen by its name, so the name is set before this call and the
    // current lists are asked for after it.
    GetAppSupport()->SetCurrentResource("R1");
    globals = dynamic_cast<TGlobalVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
    TCustomXItem* pous = GetAppSupport()->GetCurrentPrograms();
    services.Programs = pous;
    ASSERT_NE(globals, nullptr);
    for (int i = 0; i < 1000; ++i) {
      auto* fb = new TFBlock("Block" + IntToStr(i), 11620, 3);
      pous->InsertChild(fb);
      auto* local = dynamic_cast<TVariables*>(CreateXItem(10320, "Vars", 0));
      fb->InsertChild(local);
      local->Vars->AddVar("count", "", "", 0, VarScope::Local, 3, "", "", "0");
      local->Vars->AddVar("enable", "", "", 0, VarScope::Input, 1, "", "", "FALSE");
      // Each block reaches its global as the global is declared.
      static const std::int32_t kGlobalCodes[] = {1, 3, 4, 20, 3};
      // Codes and array range follow the i % 5 cases of FillCleanGlobals. Changing one place alone
      // would make external and global disagree.
      local->Vars->AddVar("G" + IntToStr(i), "", "", 0, VarScope::External, kGlobalCodes[i % 5], "", i % 5 == 4 ? "[1..4]" : "",
                          "");
      locals.push_back(local);
    }
  }

  // (list, declaration, message) of every finding of the variable lists.
  std::vector<std::tuple<ItemId, AnsiString, int>> Findings() const {
    std::vector<std::tuple<ItemId, AnsiString, int>> out;
    for (const ptest::CompileMessage& m : services.Compile) {
      // Messages of other items in the project are passed over, so they cannot fail the
      // comparison.
      bool ours = m.Item == globals->Id;
      for (const TVariables* l : locals) ours = ours || m.Item == l->Id;
      if (ours) out.emplace_back(m.Item, m.Text1, m.Id);
    }
    return out;
  }
};

TEST_F(GeneratedProjectValidationTest, CleanProjectThenSeededFaults) {
  int word = FillCleanGlobals(*globals->Vars, 10000);
  resource->PropagatePath("");
  EXPECT_TRUE(Findings().empty());

  // Each seeded fault, one compile message each, in list order; the type
  // fault comes last since it switches off later dimension and value checks.
  word += (4 - word % 4) % 4;
  TVarsMan& g = *globals->Vars;
  g.AddVar("Twice", "", "", 0, VarScope::Global, 3, "", "", "");
  g.AddVar("TWICE", "", "", 0, VarScope::Global, 3, "", "", "");
  g.AddVar("9lives", "", "", 0, VarScope::Global, 3, "", "", "");
  g.AddVar("FromInput", "", "%IW0", 0, VarScope::Global, 3, "", "", "");
  g.AddVar("OddDouble", "", "%MD" + IntToStr(word + 9), 0, VarScope::Global, 4, "", "", "");
  // With word at 24000, Long fills words 24000 to 24003 and Double 24002 and 24003, so Inside at
  // 24003 lies in both and is reported. Long and Double themselves yield no finding.
  g.AddVar("Long", "", "%ML" + IntToStr(word), 0, VarScope::Global, 20, "", "", "");
  g.AddVar("Double", "", "%MD" + IntToStr(word + 2), 0, VarScope::Global, 4, "", "", "");
  g.AddVar("Inside", "", "%MW" + IntToStr(word + 3), 0, VarScope::Global, 3, "", "", "");
  // G1 already has the text %MW0, so this one line causes two findings, and the one for G1 comes
  // first in list order.
  g.AddVar("Reused", "", "%MW0", 0, VarScope::Global, 3, "", "", "");
  g.AddVar("BadValue", "", "", 0, VarScope::Global, 3, "", "", "abc");
  // The upper bound is one above the largest signed 32-bit number.
  g.AddVar("BadRange", "", "", 0, VarScope::Global, 3, "", "[0..2147483648]", "");
  g.AddVar("NoType", "", "", 0, VarScope::Global, 22, "", "", "");
  TVarsMan& l = *locals[5]->Vars;
  l.AddVar("scratch", "", "", VarAttr::Retain, VarScope::Temp, 3, "", "", "");
  l.AddVar("Missing", "", "", 0, VarScope::External, 3, "", "", "");
  l.AddVar("G1", "", "", 0, VarScope::External, 4, "", "", "");  // the global is an INT

  services.Compile.clear();
  resource->PropagatePath("");
  const ItemId gid = globals->Id, lid = locals[5]->Id;
  const std::vector<std::tuple<ItemId, AnsiString, int>> expected = {
      {gid, "G1", 35056},
      {gid, "Twice", 35053},   {gid, "TWICE", 35053},   {gid, "9lives", 35052},
      {gid, "FromInput", 35056}, {gid, "OddDouble", 35056}, {gid, "Inside", 35056},
      {gid, "Reused", 35056},  {gid, "BadValue", 35051}, {gid, "BadRange", 35055},
      {gid, "NoType", 35054},  {lid, "scratch", 35062}, {lid, "Missing", 35058},
      {lid, "G1", 38496},
  };
  EXPECT_EQ(Findings(), expected);
}

}  // namespace
