// Names as users write them: a type named in another letter case than its
// declaration is that type (IEC names are one name in any case), and a
// FUNCTION's left-out input of a user type takes its declared value.
#include "DeviceRunSupport.h"

#include "core/MessageTexts.h"

#include <gtest/gtest.h>

using namespace buildtest;

namespace {

class CrossNameSpellings : public DeviceLibraryBuildTest {
 protected:
  TDataType* LibType(const std::string& name, int derivation) {
    auto* t = dynamic_cast<TDataType*>(libTypes->CreateChild(name, 10410, 0));
    t->Def.dt_derivation = derivation;
    TLibsCache::DiscardCurrent();
    return t;
  }
};

// Every kind of item named in other letter cases, from the program, from
// the project's types and from the library's own block.
TEST_F(CrossNameSpellings, TypesInAnotherLetterCaseAreTheirDeclarations) {
  LibType("Pt", 4)->Def.Members = {{"y", "DINT", "", "", "", ""}};
  LibType("Mode", 2)->Def.EnumItems = {{"A", "", ""}, {"B", "", ""}};
  TDataType* rg = LibType("Rg", 1);
  rg->Def.dt_sub_iec = TIECDataDef::TypeCode("INT");
  rg->Def.dt_sub_min_val = 5;
  rg->Def.dt_sub_max_val = 50;
  AddDataType("Qt", 4)->Def.Members = {{"y", "DINT", "", "", "", ""}};
  TDataType* ar = AddDataType("Ar", 3);
  ar->Def.dt_array_type = "qt";
  ar->Def.dt_array_dim = "[0..3]";
  AddDataType("Big", 0)->Def.dt_direct_iec = "DINT";
  AddDataType("Wrap", 4)->Def.Members = {{"p", "DRV.PT", "", "", "", ""}, {"b", "BIG", "", "", "", ""}};
  TCustomXItem* fb = AddPou("Acc", kFunctionBlockType, "q := q + 1;\r\n");
  DeclareIn(VarsOf(fb), "q", VarScope::Output, "DINT");
  TPOUElement* lf = NewPou(kFunctionBlockType, "LAcc", lib);
  SetBodyOf(lf, "q := q + 7; p.y := 5; m := b; k := 900; r := k;");
  DeclareIn(VarsOf(lf), "q", VarScope::Output, "DINT");
  DeclareIn(VarsOf(lf), "p", VarScope::Output, "pt");
  DeclareIn(VarsOf(lf), "m", VarScope::Output, "MODE");
  DeclareIn(VarsOf(lf), "r", VarScope::Output, "rG");
  DeclareIn(VarsOf(lf), "k", VarScope::Local, "INT");
  TLibsCache::DiscardCurrent();
  TVarsMan& main = VarsOf(mainProgram);
  const char* declared[][2] = {{"x", "drv.pt"}, {"mm", "DRV.MODE"}, {"s", "drv.rg"}, {"q", "qt"}, {"a", "AR"},
                               {"w", "wrap"},   {"f", "acc"},      {"g", "drv.lacc"}, {"k", "INT"}};
  for (const auto& d : declared) DeclareIn(main, d[0], VarScope::Local, d[1]);
  ExpectChecksOnDevice({{"x.y := 300; q.y := 7; a[2].y := 9;", "x.y = 300 AND q.y = 7 AND a[2].y = 9"},
                        {"mm := Drv.B; k := 900; s := k;", "mm = Drv.B AND s = 50"},
                        {"w.p.y := 100000; w.b := 200000;", "w.p.y = 100000 AND w.b = 200000"},
                        {"f(); g();", "f.q = 1 AND g.q = 7 AND g.p.y = 5 AND g.m = Drv.B AND g.r = 50"}});
}

// The libraries' cache keeps its items by the names they had when it was
// filled: a type or block renamed since is no longer its old name, whose
// C would be the new name's (a letter case alone still names it).
TEST_F(CrossNameSpellings, AnItemRenamedSinceTheCacheWasFilledIsNotItsOldName) {
  TDataType* qt = AddDataType("Qt", 4);
  TCustomXItem* acc = AddPou("Acc", kFunctionBlockType, "");
  TDataType* pt = LibType("Pt", 4);
  ASSERT_EQ(UserTypeCName("qt"), "Qt");
  ASSERT_EQ(UserTypeCName("ACC"), "Acc");
  ASSERT_EQ(UserTypeCName("drv.PT"), "_Drv_Pt");
  qt->SetName("Rt");
  acc->SetName("Bcc");
  pt->SetName("Pu");
  const char* cases[][2] = {{"Qt", "Qt"}, {"qt", "qt"}, {"Acc", "Acc"}, {"Drv.Pt", "_Drv_Pt"}, {"drv.pt", "_drv_pt"}};
  for (const auto& c : cases) EXPECT_EQ(UserTypeCName(c[0]), c[1]) << c[0];
  qt->SetName("QT");
  EXPECT_EQ(UserTypeCName("qt"), "QT");
}

// A left-out input takes its declared value whatever its type stands over;
// a structure's cannot be passed in its place, and is refused naming it.
TEST_F(CrossNameSpellings, ALeftOutInputOfAUserTypeTakesItsDeclaredValue) {
  TDataType* lim = AddDataType("Lim", 1);
  lim->Def.dt_sub_iec = TIECDataDef::TypeCode("INT");
  lim->Def.dt_sub_min_val = 0;
  lim->Def.dt_sub_max_val = 100;
  AddDataType("Dd", 0)->Def.dt_direct_iec = "INT";
  AddDataType("Dd2", 0)->Def.dt_direct_iec = "Dd";
  AddDataType("En", 2)->Def.EnumItems = {{"A", "", ""}, {"B", "", ""}};
  TDataType* lr = LibType("Lr", 1);
  lr->Def.dt_sub_iec = TIECDataDef::TypeCode("DINT");
  lr->Def.dt_sub_min_val = 0;
  lr->Def.dt_sub_max_val = 100000;
  LibType("Lm", 2)->Def.EnumItems = {{"Lo", "", ""}, {"Hi", "", ""}};
  TCustomXItem* f = AddPou("F", kFunctionType, "F := a + l + d + d2; IF e = B THEN F := F + 1000; END_IF;\r\n",
                           TIECDataDef::TypeCode("DINT"));
  DeclareIn(VarsOf(f), "a", VarScope::Input, "DINT", "1");
  DeclareIn(VarsOf(f), "l", VarScope::Input, "Lim", "20");
  DeclareIn(VarsOf(f), "d", VarScope::Input, "Dd", "30");
  DeclareIn(VarsOf(f), "d2", VarScope::Input, "Dd2", "-400");
  DeclareIn(VarsOf(f), "e", VarScope::Input, "En", "En#B");
  TPOUElement* g = NewPou(kFunctionType, "G", lib);
  SetBodyOf(g, "G := r; IF m = Hi THEN G := G + 1; END_IF;\r\n");
  dynamic_cast<TCustomFunction*>(g)->RetVal = TIECDataDef::TypeCode("DINT");
  DeclareIn(VarsOf(g), "r", VarScope::Input, "Lr", "70000");
  DeclareIn(VarsOf(g), "m", VarScope::Input, "Lm", "Hi");
  TLibsCache::DiscardCurrent();
  DeclareIn(VarsOf(mainProgram), "v", VarScope::Local, "DINT");
  ExpectChecksOnDevice({{"v := F();", "v = 651"},
                        {"v := F(e := A, l := 5);", "v = -364"},
                        {"v := Drv.G();", "v = 70001"},
                        {"v := Drv.G(m := Drv.Lo);", "v = 70000"}});

  AddDataType("Pt", 4)->Def.Members = {{"y", "DINT", "", "", "", ""}};
  TCustomXItem* h = AddPou("H", kFunctionType, "H := p.y;\r\n", TIECDataDef::TypeCode("DINT"));
  DeclareIn(VarsOf(h), "p", VarScope::Input, "Pt", "(y := 10)");
  TErrorMsgsMan::FreeInstance();
  SetBody("v := H();");
  GenerateC();
  const std::string said = AllMessages() + CompileMessageTexts();
  EXPECT_NE(said.find(MessageTextWith(38607, {"p", "Pt"})), std::string::npos) << said;
}

// A structure's member of a block's type is refused naming the member and
// the block, in the project and in a library of its own block.
TEST_F(CrossNameSpellings, AStructureMemberOfABlockTypeIsRefusedByName) {
  DeclareIn(VarsOf(AddPou("Acc", kFunctionBlockType, "q := q + 1;\r\n")), "q", VarScope::Output, "DINT");
  DeclareIn(VarsOf(NewPou(kFunctionBlockType, "LAcc", lib)), "q", VarScope::Output, "DINT");
  AddDataType("Holder", 4)->Def.Members = {{"a", "DINT", "", "", "", ""}, {"f", "acc", "", "", "", ""}};
  LibType("LHolder", 4)->Def.Members = {{"g", "LAcc", "", "", "", ""}};
  TLibsCache::DiscardCurrent();
  DeclareIn(VarsOf(mainProgram), "h", VarScope::Local, "Holder");
  DeclareIn(VarsOf(mainProgram), "l", VarScope::Local, "Drv.LHolder");
  SetBody("h.a := 1;");
  GenerateC();
  const std::string said = AllMessages() + CompileMessageTexts();
  EXPECT_NE(said.find(MessageTextWith(38608, {"f", "Holder", "acc"})), std::string::npos) << said;
  EXPECT_NE(said.find(MessageTextWith(38608, {"g", "LHolder", "LAcc"})), std::string::npos) << said;
  EXPECT_EQ(said.find("35252"), std::string::npos) << said;
}

// A variable named as its enumeration (e : E) leaves E#Small the type's
// item wherever a value stands, as the declarations read it.
TEST_F(CrossNameSpellings, ATypedItemIsTheTypesBesideAVariableOfTheTypesName) {
  AddDataType("E", 2)->Def.EnumItems = {{"Small", "", ""}, {"Big", "", ""}};
  TCustomXItem* f = AddPou("F", kFunctionType, "F := 1; IF e = E#Big THEN F := 2; END_IF;\r\n",
                           TIECDataDef::TypeCode("DINT"));
  DeclareIn(VarsOf(f), "e", VarScope::Input, "E", "E#Small");
  TVarsMan& main = VarsOf(mainProgram);
  DeclareIn(main, "e", VarScope::Local, "E", "E#Big");
  DeclareIn(main, "n", VarScope::Local, "DINT");
  ExpectChecksOnDevice({{"", "e = E#Big"},
                        {"e := E#Small;", "e = E#Small AND e <> e#big"},
                        {"CASE e OF E#Big: n := 1; E#Small: n := 2; END_CASE;", "n = 2"},
                        {"n := F(e := E#Big) * 10 + F();", "n = 21"}});
}

}  // namespace
