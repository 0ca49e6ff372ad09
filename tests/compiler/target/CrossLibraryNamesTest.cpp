// A library with a namespace reads its own bare names as its own items, on
// the device as in the check, whether or not the project has an item of
// that name too.
#include "DeviceRunSupport.h"

#include "compiler/target/CNameClashes.h"
#include "compiler/target/CompDataTypes.h"
#include "core/MessageTexts.h"
#include "project/ExternalLibraries.h"
#include "project/Function.h"
#include "stdlib/StdLibTestSupport.h"

#include <functional>
#include <set>
#include <tuple>

using namespace buildtest;

namespace {

constexpr int kDataTypeItem = 10410;

class CrossLibraryNames : public DeviceLibraryBuildTest {
 protected:
  TCustomXItem* LibPou(const std::string& name, int typeId, const std::string& body, std::int32_t result = 0) {
    TPOUElement* pou = NewPou(typeId, name, lib);
    SetBodyOf(pou, body);
    if (typeId == kFunctionType) dynamic_cast<TCustomFunction*>(pou)->RetVal = result;
    return pou;
  }
  // A data type of `folder` (the library's, or the project's when null).
  static TDataType* TypeIn(TCustomXItem* folder, const std::string& name, int derivation) {
    if (!folder) return AddDataType(name, derivation);
    auto* t = dynamic_cast<TDataType*>(folder->CreateChild(name, kDataTypeItem, 0));
    t->Def.dt_derivation = derivation;
    TLibsCache::DiscardCurrent();
    return t;
  }
};

// One item kind: the library's item and a block of the library that uses it
// by its bare name (its output r), and the project's item of that name,
// made otherwise so that a use bound to it gives another value.
struct KindRow {
  const char* kind;
  int derivation;  // a data type's, or -1 for a POU
  int pouType;     // a POU's item type, or 0
  // Makes the item in `folder` (the library's types or the project's when
  // null; POUs in `pous`, the library or the project's programs when null).
  std::function<void(TCustomXItem* folder, TCustomXItem* pous, bool own)> make;
  const char* locals;  // the using block's locals: "name:type,..."
  const char* body;
  std::int32_t expected;
};

// Each kind's rows built into one program, the project holding an item of
// each row's name or not, and run on the device.
class CrossLibraryNamesBesideProject : public CrossLibraryNames, public testing::WithParamInterface<bool> {};

TEST_P(CrossLibraryNamesBesideProject, EveryKindOfItemIsTheLibrarysOwn) {
  const bool projectHasItems = GetParam();
  const std::int32_t sint = TIECDataDef::TypeCode("SINT"), integer = TIECDataDef::TypeCode("INT"),
                     dint = TIECDataDef::TypeCode("DINT");
  const std::vector<KindRow> rows = {
      {"direct derived", 0, 0,
       [&](TCustomXItem* folder, TCustomXItem*, bool own) {
         TypeIn(folder, "Big", 0)->Def.dt_direct_iec = own ? "DINT" : "INT";
       },
       "v:Big", "v := 100000; r := v;", 100000},
      {"subrange", 1, 0,
       [&](TCustomXItem* folder, TCustomXItem*, bool own) {
         TDataType* t = TypeIn(folder, "Rg", 1);
         t->Def.dt_sub_iec = integer;
         t->Def.dt_sub_min_val = 0;
         t->Def.dt_sub_max_val = own ? 1000 : 100;
       },
       "w:Rg", "w := 900; r := w;", 900},
      {"enumeration", 2, 0,
       [&](TCustomXItem* folder, TCustomXItem*, bool own) {
         TDataType* t = TypeIn(folder, "Mode", 2);
         t->Def.dt_enum_iec = own ? dint : sint;
         t->Def.EnumItems = own ? std::vector<TDataTypeEnumItem>{{"Small", "1", ""}, {"Huge", "100000", ""}}
                                : std::vector<TDataTypeEnumItem>{{"Small", "1", ""}, {"Other", "2", ""}};
       },
       "m:Mode", "m := Huge; IF m = Huge THEN r := 3; ELSE r := 4; END_IF;", 3},
      {"array", 3, 0,
       [&](TCustomXItem* folder, TCustomXItem*, bool own) {
         TDataType* t = TypeIn(folder, "Arr", 3);
         t->Def.dt_array_type = "DINT";
         t->Def.dt_array_dim = own ? "[0..9]" : "[0..1]";
       },
       "a:Arr,b:DINT,i:INT", "b := 5; i := 7; a[i] := 22; r := a[i] * 100 + b;", 2205},
      {"structure", 4, 0,
       [&](TCustomXItem* folder, TCustomXItem*, bool own) {
         TDataType* t = TypeIn(folder, "Pt", 4);
         t->Def.Members = {{"y", own ? "DINT" : "SINT", "", "", "", ""}};
       },
       "p:Pt", "p.y := 900; r := p.y;", 900},
      {"FUNCTION", -1, kFunctionType,
       [&](TCustomXItem*, TCustomXItem* pous, bool) {
         TCustomXItem* f = pous ? LibPou("Scale", kFunctionType, "Scale := k * 10;\r\n", dint)
                                : AddPou("Scale", kFunctionType, "Scale := k * 2;\r\n", dint);
         DeclareIn(VarsOf(f), "k", VarScope::Input, "DINT");
       },
       "", "r := Scale(2) * 2;", 40},
      {"FUNCTION_BLOCK", -1, kFunctionBlockType,
       [&](TCustomXItem*, TCustomXItem* pous, bool) {
         TCustomXItem* b = pous ? LibPou("Acc", kFunctionBlockType, "q := q + 7;\r\n")
                                : AddPou("Acc", kFunctionBlockType, "q := q + 1;\r\n");
         DeclareIn(VarsOf(b), "q", VarScope::Output, "DINT");
       },
       "f:Acc", "f(); f(); r := f.q;", 14},
      // The library's own types name its other types by their bare names:
      // a member, an element and a base bind the library's, start at its
      // start value and hold its range.
      {"structure of library types", 4, 0,
       [&](TCustomXItem* folder, TCustomXItem*, bool own) {
         TDataType* lo = TypeIn(folder, "Lo", 1);
         lo->Def.dt_sub_iec = integer;
         lo->Def.dt_sub_min_val = own ? 5 : 1;
         lo->Def.dt_sub_max_val = own ? 50 : 9;
         TypeIn(folder, "Pair", 4)->Def.Members = {{"y", own ? "DINT" : "SINT", "", "", "", ""}};
         if (own) TypeIn(folder, "Box", 4)->Def.Members = {{"m", "Lo", "", "", "", ""}, {"p", "Pair", "", "", "", ""}};
       },
       "b:Box", "r := b.m * 100; b.m := 40; b.p.y := 900; r := r + b.m + b.p.y;", 1440},
      {"array of library types", 3, 0,
       [&](TCustomXItem* folder, TCustomXItem*, bool own) {
         TypeIn(folder, "Cell", 4)->Def.Members = {{"y", own ? "DINT" : "SINT", "", "", "", ""}};
         TDataType* lvl = TypeIn(folder, "Lvl", 1);
         lvl->Def.dt_sub_iec = integer;
         lvl->Def.dt_sub_min_val = own ? 5 : 1;
         lvl->Def.dt_sub_max_val = own ? 50 : 9;
         if (!own) return;
         TDataType* row = TypeIn(folder, "Row", 3);
         row->Def.dt_array_type = "Cell";
         row->Def.dt_array_dim = "[0..2]";
         TDataType* lvls = TypeIn(folder, "Lvls", 3);
         lvls->Def.dt_array_type = "Lvl";
         lvls->Def.dt_array_dim = "[0..1]";
       },
       "w:Row,l:Lvls", "w[2].y := 900; l[0] := 40; r := w[2].y + l[1] * 100 + l[0];", 1440},
      {"derived over a library type", 0, 0,
       [&](TCustomXItem* folder, TCustomXItem*, bool own) {
         TypeIn(folder, "Wide", 0)->Def.dt_direct_iec = own ? "DINT" : "INT";
         if (!own) return;
         TDataType* t = TypeIn(folder, "Wide2", 0);
         t->Def.dt_direct_iec = "Wide";
         t->Def.dt_direct_i_val = "70000";
       },
       "v:Wide2", "r := v; v := v + 1; r := r + v;", 140001},
      // A direct type over the library's subrange brings the subrange into
      // the build, used (starting at its lower bound, a store kept within
      // it) or not.
      {"derived over a library subrange", 0, 0,
       [&](TCustomXItem* folder, TCustomXItem*, bool own) {
         for (const char* name : {"Band", "Spare"}) {
           TDataType* band = TypeIn(folder, name, 1);
           band->Def.dt_sub_iec = integer;
           band->Def.dt_sub_min_val = own ? 5 : 1;
           band->Def.dt_sub_max_val = own ? 50 : 9;
         }
         if (!own) return;
         TypeIn(folder, "Band2", 0)->Def.dt_direct_iec = "Band";
         TypeIn(folder, "Spare2", 0)->Def.dt_direct_iec = "Spare";
       },
       "v:Band2,k:INT", "r := v * 100; k := 900; v := k; r := r + v;", 550},
      // A library FUNCTION's inputs of its own types: a subrange input kept
      // within the library's bounds, a structure passed whole.
      {"FUNCTION input of a library subrange", 1, 0,
       [&](TCustomXItem* folder, TCustomXItem* pous, bool own) {
         TDataType* t = TypeIn(folder, "Lim", 1);
         t->Def.dt_sub_iec = integer;
         t->Def.dt_sub_min_val = 0;
         t->Def.dt_sub_max_val = own ? 1000 : 100;
         if (!pous) return;
         TCustomXItem* f = LibPou("Clip", kFunctionType, "Clip := k;\r\n", dint);
         DeclareIn(VarsOf(f), "k", VarScope::Input, "Lim");
       },
       "", "r := Clip(900);", 900},
      {"FUNCTION input of a library structure", 4, 0,
       [&](TCustomXItem* folder, TCustomXItem* pous, bool own) {
         TDataType* t = TypeIn(folder, "Duo", own ? 4 : 0);
         if (own) t->Def.Members = {{"a", "DINT", "", "", "", ""}, {"b", "DINT", "", "", "", ""}};
         else t->Def.dt_direct_iec = "DINT";
         if (!pous) return;
         TCustomXItem* f = LibPou("Sum2", kFunctionType, "Sum2 := p.a + p.b;\r\n", dint);
         DeclareIn(VarsOf(f), "p", VarScope::Input, "Duo");
       },
       "d:Duo", "d.a := 300; d.b := 600; r := Sum2(d);", 900},
  };
  // Every kind of item the project can hold has its row.
  std::set<int> derivations, pous;
  for (const KindRow& row : rows) (row.derivation >= 0 ? derivations.insert(row.derivation) : pous.insert(row.pouType));
  for (int d = 0; d < TDataTypeDefinition::kDerivations; ++d) EXPECT_TRUE(derivations.count(d)) << "derivation " << d;
  EXPECT_EQ(pous, (std::set<int>{kFunctionType, kFunctionBlockType}));

  std::vector<std::pair<std::string, std::string>> checks;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const KindRow& row = rows[k];
    row.make(libTypes, lib, true);
    if (projectHasItems) row.make(nullptr, nullptr, false);
    const std::string user = "U" + std::to_string(k);
    TCustomXItem* block = LibPou(user, kFunctionBlockType, row.body);
    DeclareIn(VarsOf(block), "r", VarScope::Output, "DINT");
    for (std::string locals = row.locals; !locals.empty();) {
      const std::size_t comma = locals.find(',');
      const std::string one = locals.substr(0, comma);
      const std::size_t colon = one.find(':');
      DeclareIn(VarsOf(block), one.substr(0, colon), VarScope::Local, one.substr(colon + 1));
      locals = comma == std::string::npos ? "" : locals.substr(comma + 1);
    }
    const std::string instance = "u" + std::to_string(k);
    DeclareIn(VarsOf(mainProgram), instance, VarScope::Local, "Drv." + user);
    checks.push_back({instance + "();", instance + ".r = " + std::to_string(row.expected)});
  }
  TLibsCache::DiscardCurrent();
  ExpectChecksOnDevice(checks);
}

// Two libraries' blocks call the one bare name both hold, as the project
// may too: each reaches its own library's FUNCTION.
TEST_P(CrossLibraryNamesBesideProject, TwoLibrariesCallingOneNameEachReachTheirOwn) {
  const std::int32_t dint = TIECDataDef::TypeCode("DINT");
  TCustomXItem* auxTypes = nullptr;
  TCustomXItem* aux = NewProjectLibrary("AuxLib", "Aux", auxTypes);
  ASSERT_NE(aux, nullptr);
  struct Side {
    TCustomXItem* folder;
    const char* factor;
    const char* user;
  };
  std::vector<Side> sides = {{lib, "10", "UD"}, {aux, "100", "UA"}};
  if (GetParam()) sides.push_back({nullptr, "2", ""});
  std::vector<std::pair<std::string, std::string>> checks;
  for (const Side& side : sides) {
    const std::string body = std::string("Sc := k * ") + side.factor + ";\r\n";
    TCustomXItem* sc = side.folder ? NewPou(kFunctionType, "Sc", side.folder) : AddPou("Sc", kFunctionType, body, dint);
    if (side.folder) {
      SetBodyOf(dynamic_cast<TPOUElement*>(sc), body);
      dynamic_cast<TCustomFunction*>(sc)->RetVal = dint;
    }
    DeclareIn(VarsOf(sc), "k", VarScope::Input, "DINT");
    if (!side.folder) continue;
    TPOUElement* user = NewPou(kFunctionBlockType, side.user, side.folder);
    SetBodyOf(user, "r := Sc(3);\r\n");
    DeclareIn(VarsOf(user), "r", VarScope::Output, "DINT");
    const std::string instance = std::string("i") + side.user;
    const std::string ns = side.folder == lib ? "Drv." : "Aux.";
    DeclareIn(VarsOf(mainProgram), instance, VarScope::Local, ns + side.user);
    checks.push_back({instance + "();", instance + ".r = " + std::string(side.factor) + " * 3"});
  }
  TLibsCache::DiscardCurrent();
  ExpectChecksOnDevice(checks);
}

// The program's variable of a library's structure: its members of the
// library's types, named bare in the structure, are the library's as the
// program reads and stores them, beside project types of those names that
// hold other ranges and other operators (a store of 40 clamped to 9, a NOT
// refused for an unsigned integer, another C setter than the member's).
TEST_P(CrossLibraryNamesBesideProject, MembersOfALibraryStructureKeepTheLibrarysTypesInTheProgram) {
  const std::int32_t integer = TIECDataDef::TypeCode("INT");
  std::vector<TCustomXItem*> folders = {libTypes};
  if (GetParam()) folders.push_back(nullptr);
  for (TCustomXItem* folder : folders) {
    const bool own = folder != nullptr;
    TDataType* lo = TypeIn(folder, "Lo", 1);
    lo->Def.dt_sub_iec = integer;
    lo->Def.dt_sub_min_val = own ? 5 : 1;
    lo->Def.dt_sub_max_val = own ? 50 : 9;
    TypeIn(folder, "B8", 0)->Def.dt_direct_iec = own ? "BYTE" : "UINT";
    if (own) TypeIn(folder, "Pair2", 4)->Def.Members = {{"m", "Lo", "", "", "", ""}, {"b", "B8", "", "", "", ""}};
  }
  DeclareIn(VarsOf(mainProgram), "p", VarScope::Local, "Drv.Pair2");
  DeclareIn(VarsOf(mainProgram), "v", VarScope::Local, "INT");
  TLibsCache::DiscardCurrent();
  ExpectChecksOnDevice({{"", "p.m = 5"},
                        {"p.m := 40;", "p.m = 40 AND p.m * 100 = 4000"},
                        {"v := 900; p.m := v;", "p.m = 50"},
                        {"p.b := 16#0F; p.b := NOT p.b;", "p.b = 16#F0"}});
}

// The program's variables of a library's array types: an array of the
// library's structure has that structure's members, and a library block's
// in-out of its array type takes the program's variable of it, beside
// project types of those names of other members and bounds.
TEST_P(CrossLibraryNamesBesideProject, ALibrarysArrayTypesKeepTheirElementsAndBoundsInTheProgram) {
  std::vector<TCustomXItem*> folders = {libTypes};
  if (GetParam()) folders.push_back(nullptr);
  for (TCustomXItem* folder : folders) {
    const bool own = folder != nullptr;
    TypeIn(folder, "Cell", 4)->Def.Members = {{own ? "y" : "z", own ? "DINT" : "SINT", "", "", "", ""}};
    TDataType* pts = TypeIn(folder, "Pts", 3);
    pts->Def.dt_array_type = "DINT";
    pts->Def.dt_array_dim = own ? "[2..5]" : "[0..1]";
    if (!own) continue;
    TDataType* row = TypeIn(folder, "Row", 3);
    row->Def.dt_array_type = "Cell";
    row->Def.dt_array_dim = "[0..2]";
  }
  TCustomXItem* fill = LibPou("Fill", kFunctionBlockType, "a[5] := a[2] + 1;\r\n");
  DeclareIn(VarsOf(fill), "a", VarScope::InOut, "Pts");
  DeclareIn(VarsOf(mainProgram), "w", VarScope::Local, "Drv.Row");
  DeclareIn(VarsOf(mainProgram), "q", VarScope::Local, "Drv.Pts");
  DeclareIn(VarsOf(mainProgram), "f", VarScope::Local, "Drv.Fill");
  TLibsCache::DiscardCurrent();
  ExpectChecksOnDevice({{"w[2].y := 900;", "w[2].y = 900"}, {"q[2] := 41; f(a := q);", "q[5] = 42"}});
}

INSTANTIATE_TEST_SUITE_P(Project, CrossLibraryNamesBesideProject, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "WithItsItems" : "Without"; });

}  // namespace

namespace {

// The library's own types by their bare names in the library's structures
// and arrays, and in its blocks' inputs as a caller sets them: the project's
// types of those names are otherwise (a narrower range, two elements where
// the library's has ten), so that a binding to them gives other values or
// writes past the member.
TEST_F(CrossLibraryNames, TypesInsideTheLibrarysTypesAndInputsAreItsOwn) {
  for (bool own : {true, false}) {
    TCustomXItem* folder = own ? libTypes : nullptr;
    TDataType* pt = TypeIn(folder, "Pt", 4);
    pt->Def.Members = {{"y", own ? "DINT" : "SINT", "", "", "", ""}};
    TDataType* rg = TypeIn(folder, "Rg", 1);
    rg->Def.dt_sub_iec = TIECDataDef::TypeCode("INT");
    rg->Def.dt_sub_min_val = own ? 5 : 0;
    rg->Def.dt_sub_max_val = own ? 1000 : 100;
    TDataType* k = TypeIn(folder, "K7", 0);
    k->Def.dt_direct_iec = "INT";
    k->Def.dt_direct_i_val = own ? "7" : "1";
    TDataType* arr = TypeIn(folder, "Pts", 3);
    arr->Def.dt_array_type = "Pt";
    arr->Def.dt_array_dim = own ? "[0..9]" : "[0..1]";
    TDataType* line = TypeIn(folder, "Line", 4);
    line->Def.Members = {{"a", "Pt", "", "", "", ""}, {"m", "Rg", "", "", "", ""}, {"k", "K7", "", "", "", ""},
                         {"ps", "Pts", "", "", "", ""}, {"q", "Pt", "[0..9]", "", "", ""}};
  }
  TLibsCache::DiscardCurrent();
  TCustomXItem* block = NewPou(kFunctionBlockType, "Ul", lib);
  SetBodyOf(block, "r1 := l.m; r2 := l.k; l.a.y := 900; r3 := l.a.y; i := 7; l.ps[i].y := 901; r4 := l.ps[i].y + b;"
                   " l.q[i].y := 902; r5 := l.q[i].y; r6 := g; r7 := ri;");
  for (const char* r : {"r1", "r2", "r3", "r4", "r5", "r6", "r7"}) DeclareIn(VarsOf(block), r, VarScope::Output, "DINT");
  DeclareIn(VarsOf(block), "l", VarScope::Local, "Line");
  DeclareIn(VarsOf(block), "b", VarScope::Local, "DINT");
  DeclareIn(VarsOf(block), "i", VarScope::Local, "INT");
  DeclareIn(VarsOf(block), "g", VarScope::Local, "K7");
  DeclareIn(VarsOf(block), "ri", VarScope::Input, "Rg");
  DeclareIn(VarsOf(mainProgram), "u", VarScope::Local, "Drv.Ul");
  DeclareIn(VarsOf(mainProgram), "vv", VarScope::Local, "INT");
  TCustomXItem* fr = LibPou("Fr", kFunctionType, "Fr := a;\r\n", TIECDataDef::TypeCode("DINT"));
  DeclareIn(VarsOf(fr), "a", VarScope::Input, "Rg");
  ExpectChecksOnDevice({{"u();", "u.r1 = 5 AND u.r2 = 7"},
                        {"", "u.r3 = 900"},
                        {"", "u.r4 = 901"},
                        {"", "u.r5 = 902"},
                        {"", "u.r6 = 7 AND u.r7 = 5"},
                        {"vv := 150; u(ri := vv);", "u.r7 = 150"},
                        {"u(ri := 900);", "u.r7 = 900"},
                        {"vv := 2; u(ri := vv);", "u.r7 = 5"},
                        {"vv := 150;", "Drv.Fr(a := vv) = 150"},
                        {"", "Drv.Fr(a := 900) = 900"},
                        {"vv := 2;", "Drv.Fr(a := vv) = 5"}});
}
}  // namespace

namespace {

// A library's enumeration named from the program by the library's namespace,
// the value alone (Drv.Huge) or with its type (Drv.Mode#Huge), in every place
// a value stands: each is the library's item, beside a project enumeration
// of the type's name whose items are numbered otherwise.
class CrossLibraryEnumValues : public CrossLibraryNames, public testing::WithParamInterface<bool> {
 protected:
  void MakeModes() {
    const std::int32_t dint = TIECDataDef::TypeCode("DINT");
    TDataType* own = TypeIn(libTypes, "Mode", 2);
    own->Def.dt_enum_iec = dint;
    own->Def.EnumItems = {{"Small", "1", ""}, {"Mid", "5", ""}, {"Huge", "100000", ""}};
    if (!GetParam()) return;
    TDataType* project = TypeIn(nullptr, "Mode", 2);
    project->Def.EnumItems = {{"Huge", "", ""}, {"Mid", "", ""}, {"Small", "", ""}};
  }
};

TEST_P(CrossLibraryEnumValues, BothQualifiedFormsAreTheLibrarysItemInEveryPlace) {
  MakeModes();
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  TVarsMan& main = VarsOf(mainProgram);
  DeclareIn(main, "m", VarScope::Local, "Drv.Mode");
  DeclareIn(main, "r", VarScope::Local, "DINT");
  // A variable named as a value: the qualified value is still the item.
  DeclareIn(main, "Mid", VarScope::Local, "DINT", "40");
  DeclareIn(main, "ms", VarScope::Local, "Drv.Mode", "Drv.Huge");
  DeclareIn(main, "mt", VarScope::Local, "Drv.Mode", "drv.mode#mid");
  DeclareIn(main, "ma", VarScope::Local, "Drv.Mode", "[Drv.Huge, Drv.Mode#Mid, Small]", false, "[0..2]");
  DeclareIn(globals, "gm", VarScope::Global, "Drv.Mode", "Drv.Mode#Huge");
  DeclareIn(globals, "gn", VarScope::Global, "Drv.Mode", "DRV.MID");
  DeclareIn(main, "gm", VarScope::External, "Drv.Mode");
  DeclareIn(main, "gn", VarScope::External, "Drv.Mode");
  // A project structure, block and FUNCTION over the library's type.
  TypeIn(nullptr, "Rec", 4)->Def.Members = {{"a", "Drv.Mode", "", "Drv.Mode#Mid", "", ""},
                                            {"b", "Drv.Mode", "", "Drv.Huge", "", ""}};
  // The library type's own start value, and project types over it with theirs.
  dynamic_cast<TDataType*>(libTypes->FindChildByName("Mode"))->Def.dt_enun_i_val = "Drv.Mode#Mid";
  DeclareIn(main, "mz", VarScope::Local, "Drv.Mode");
  TDataType* alias = TypeIn(nullptr, "Alias", 0);
  alias->Def.dt_direct_iec = "Drv.Mode";
  alias->Def.dt_direct_i_val = "Drv.Huge";
  DeclareIn(main, "al", VarScope::Local, "Alias");
  TDataType* modes = TypeIn(nullptr, "Modes", 3);
  modes->Def.dt_array_type = "Drv.Mode";
  modes->Def.dt_array_dim = "[0..1]";
  modes->Def.dt_array_i_val = "[Drv.Mode#Small, Drv.Huge]";
  DeclareIn(main, "mo", VarScope::Local, "Modes");
  DeclareIn(main, "rc", VarScope::Local, "Rec");
  DeclareIn(main, "rd", VarScope::Local, "Rec", "(a := Drv.Huge, b := Drv.Mode#Small)");
  TCustomXItem* holder = AddPou("Holder", kFunctionBlockType, "q := k; qi := ki;\r\n");
  DeclareIn(VarsOf(holder), "k", VarScope::Local, "Drv.Mode", "Drv.Mode#Huge");
  DeclareIn(VarsOf(holder), "ki", VarScope::Input, "Drv.Mode", "Drv.Mid");
  DeclareIn(VarsOf(holder), "q", VarScope::Output, "Drv.Mode");
  DeclareIn(VarsOf(holder), "qi", VarScope::Output, "Drv.Mode");
  DeclareIn(main, "h", VarScope::Local, "Holder");
  TCustomXItem* pick = AddPou("Pick", kFunctionType,
                              "CASE k OF Drv.Huge: Pick := 3; Drv.Mode#Mid: Pick := 2; ELSE Pick := 1; END_CASE;\r\n",
                              TIECDataDef::TypeCode("DINT"));
  DeclareIn(VarsOf(pick), "k", VarScope::Input, "Drv.Mode");
  // SEL, MUX, MOVE, EQ and NE are the standard library's.
  ASSERT_NE(stdlibtest::RepositoryWithStandardLibrary()->FindChildByName("IEC_Standard"), nullptr);
  TLibsCache::DiscardCurrent();
  ExpectChecksOnDevice({
      {"m := Drv.Mode#Huge;", "m = Drv.Huge AND m = Drv.Mode#Huge AND m <> Drv.Mode#Small AND m <> Drv.Mid"},
      {"m := Drv.Mid;", "m = DRV.mode#MID AND drv.mid = m AND Pick(m) = 2 AND Mid = 40"},
      {"", "ms = Drv.Huge AND mt = Drv.Mid AND Pick(ms) = 3"},
      {"", "ma[0] = Drv.Huge AND ma[1] = Drv.Mid AND ma[2] = Drv.Small"},
      {"m := al;", "mz = Drv.Mid AND m = Drv.Huge AND mo[0] = Drv.Small AND mo[1] = Drv.Mode#Huge"},
      {"r := 0; CASE al OF Drv.Mode#Small, Drv.Mid: r := 1; Drv.Huge: r := 2; END_CASE;",
       "al = Drv.Huge AND Drv.Mode#Mid <> al AND r = 2"},
      {"", "gm = Drv.Huge AND gn = Drv.Mode#Mid"},
      {"", "rc.a = Drv.Mid AND rc.b = Drv.Huge AND rd.a = Drv.Huge AND rd.b = Drv.Small"},
      {"h();", "h.q = Drv.Huge AND h.qi = Drv.Mid"},
      {"h(ki := Drv.Mode#Huge);", "h.qi = Drv.Huge"},
      {"h(ki := Drv.Small);", "h.qi = Drv.Mode#Small"},
      {"r := Pick(Drv.Huge) * 10 + Pick(k := Drv.Mode#Mid);", "r = 32"},
      {"m := Drv.Mid; CASE m OF Drv.Small: r := 1; Drv.Mode#Mid, Drv.Huge: r := 2; ELSE r := 3; END_CASE;", "r = 2"},
      {"m := Drv.Huge; CASE m OF Drv.Mode#Small, Drv.Mid: r := 1; Drv.Mode#Huge: r := 2; END_CASE;", "r = 2"},
      {"m := SEL(TRUE, Drv.Small, Drv.Mode#Huge);", "m = Drv.Huge AND EQ(m, Drv.Mode#Huge) AND NE(Drv.Mid, m)"},
      {"m := MUX(r - 1, Drv.Mode#Small, Drv.Mid, al);", "m = Drv.Mid AND EQ(al, Drv.Huge) AND MOVE(Drv.Mid) = m"},
  });
}

INSTANTIATE_TEST_SUITE_P(Project, CrossLibraryEnumValues, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "WithItsType" : "Without"; });

}  // namespace

namespace {

// A namespace, type or value that is none of the library's, and a value of
// its other enumeration, said by name wherever a value stands; so are a
// store into a value and a type's name standing as one.
TEST_P(CrossLibraryEnumValues, WhatTheLibraryDoesNotHoldIsRefusedByName) {
  MakeModes();
  TypeIn(libTypes, "Other", 2)->Def.EnumItems = {{"Blue", "", ""}};
  // Another library's enumeration of the type's name and items.
  TCustomXItem* auxTypes = nullptr;
  ASSERT_NE(NewProjectLibrary("AuxLib", "Aux", auxTypes), nullptr);
  TypeIn(auxTypes, "Mode", 2)->Def.EnumItems = {{"Small", "", ""}, {"Mid", "", ""}, {"Huge", "", ""}};
  TypeIn(nullptr, "Hue", 2)->Def.EnumItems = {{"Red", "", ""}, {"Blue", "", ""}};
  struct Row {
    const char* body;
    const char* initial;  // m's start value, or null
    int id;
    std::vector<AnsiString> named;
  };
  const Row rows[] = {
      {"m := Nope.Mode#Huge;", nullptr, 38285, {"Nope"}},
      {"m := Drv.Nope#Huge;", nullptr, 38296, {"NOPE", "Drv"}},
      {"m := Drv.Mode#Nope;", nullptr, 38296, {"NOPE", "Mode"}},
      {"m := Drv.Nope;", nullptr, 38296, {"NOPE", "Drv"}},
      {"m := Drv.Other#Blue;", nullptr, 38433, {"Drv.Mode", "Drv.Other"}},
      {"IF m = Drv.Mode#Nope THEN m := Drv.Mid; END_IF;", nullptr, 38296, {"NOPE", "Mode"}},
      {"CASE m OF Drv.Mid: m := Drv.Huge; Drv.Mode#Nope: m := Drv.Mid; END_CASE;", nullptr, 38296, {"NOPE", "Mode"}},
      {"CASE m OF Drv.Other#Blue: m := Drv.Huge; END_CASE;", nullptr, 38415, {"DRV.OTHER#BLUE", "Mode"}},
      {"CASE m OF Drv.Small: m := Drv.Huge; Drv.Mode#Small: m := Drv.Mid; END_CASE;", nullptr, 38414,
       {"DRV.MODE#SMALL"}},
      {"m := Aux.Mode#Huge;", nullptr, 38433, {"Drv.Mode", "Aux.Mode"}},
      {"CASE m OF Drv.Mid: m := Drv.Huge; Aux.Huge: m := Drv.Mid; END_CASE;", nullptr, 38415, {"AUX.HUGE", "Mode"}},
      {"Drv.Small := Drv.Mid;", nullptr, 38474, {"DRV.SMALL"}},
      {"m := Drv.Mode;", nullptr, 38285, {"Drv.Mode"}},
      {"h := Hue;", nullptr, 38285, {"Hue"}},
      {"Red := h;", nullptr, 38474, {"RED"}},
      {"Hue#Red := h;", nullptr, 38312, {}},
      {"m := m;", "Nope.Huge", 38421, {"Drv.Mode", "Nope.Huge"}},
      {"m := m;", "Drv.Nope#Huge", 38421, {"Drv.Mode", "Drv.Nope#Huge"}},
      {"m := m;", "Drv.Mode#Nope", 38421, {"Drv.Mode", "Drv.Mode#Nope"}},
      {"m := m;", "Drv.Other#Blue", 38421, {"Drv.Mode", "Drv.Other#Blue"}},
      {"m := m;", "Drv.Blue", 38421, {"Drv.Mode", "Drv.Blue"}},
      {"m := m;", "Aux.Huge", 38421, {"Drv.Mode", "Aux.Huge"}},
      {"m := m;", "Aux.Mode#Huge", 38421, {"Drv.Mode", "Aux.Mode#Huge"}},
  };
  TLibsCache::DiscardCurrent();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.body) + (row.initial ? std::string(" from ") + row.initial : std::string()));
    TErrorMsgsMan::FreeInstance();
    TVarsMan& main = VarsOf(mainProgram);
    TVarsMan::Clear(&main.Records);
    DeclareIn(main, "m", VarScope::Local, "Drv.Mode", row.initial ? row.initial : "");
    DeclareIn(main, "h", VarScope::Local, "Hue");
    SetBody(row.body);
    GenerateC();
    const std::string said = CompileMessageTexts();
    EXPECT_NE(said.find(MessageTextWith(row.id, row.named)), std::string::npos) << said;
  }
}

}  // namespace

namespace {

// Inside the library the qualified forms name its own items too, in its
// blocks' bodies, labels and start values, and a caller gives its block's
// input either form; a second library's enumeration of the type's name is
// another type there.
TEST_P(CrossLibraryEnumValues, TheLibraryNamesItsOwnValuesQualifiedToo) {
  MakeModes();
  TCustomXItem* auxTypes = nullptr;
  TCustomXItem* aux = NewProjectLibrary("AuxLib", "Aux", auxTypes);
  ASSERT_NE(aux, nullptr);
  TDataType* auxMode = TypeIn(auxTypes, "Mode", 2);
  auxMode->Def.EnumItems = {{"Huge", "", ""}, {"Small", "", ""}, {"Mid", "", ""}};
  TCustomXItem* block = LibPou("Sel", kFunctionBlockType,
                               "CASE k OF Drv.Small: r := 1; Drv.Mode#Mid: r := 2; Huge: r := 3; END_CASE;\r\n"
                               "IF s = Drv.Mode#Huge AND t = Mode#Mid THEN r := r + 10; END_IF;\r\n"
                               "m := Drv.Small;\r\n");
  DeclareIn(VarsOf(block), "k", VarScope::Input, "Mode");
  DeclareIn(VarsOf(block), "s", VarScope::Local, "Mode", "Drv.Huge");
  DeclareIn(VarsOf(block), "t", VarScope::Local, "Mode", "Drv.Mode#Mid");
  DeclareIn(VarsOf(block), "m", VarScope::Output, "Mode");
  DeclareIn(VarsOf(block), "r", VarScope::Output, "DINT");
  DeclareIn(VarsOf(mainProgram), "u", VarScope::Local, "Drv.Sel");
  DeclareIn(VarsOf(mainProgram), "a", VarScope::Local, "Aux.Mode", "Aux.Mode#Mid");
  DeclareIn(VarsOf(mainProgram), "n", VarScope::Local, "DINT");
  TLibsCache::DiscardCurrent();
  ExpectChecksOnDevice({{"", "a = Aux.Mid"},
                        {"u(k := Drv.Mode#Mid);", "u.r = 12 AND u.m = Drv.Small"},
                        {"u(k := Drv.Huge);", "u.r = 13"},
                        {"a := Aux.Small;", "a = Aux.Mode#Small AND a <> Aux.Huge"},
                        {"a := Aux.Mode#Huge; CASE a OF Aux.Small: n := 1; Aux.Mode#Huge: n := 2; END_CASE;", "n = 2"}});
}

}  // namespace

namespace {

// A project item named as a library's namespace would be read for the
// namespace in one place (Drv.Idle) and for itself in another (a
// declaration's type, a call): the build refuses the two as one name.
TEST_F(CrossLibraryNames, AProjectItemNamedAsTheNamespaceIsOneNameWithIt) {
  TypeIn(libTypes, "Mode", 2)->Def.EnumItems = {{"Small", "", ""}, {"Huge", "", ""}};
  DeclareIn(VarsOf(mainProgram), "m", VarScope::Local, "Drv.Mode");
  struct Row {
    const char* partner;
    std::function<void()> make;
  };
  const Row rows[] = {
      {"Drv (DATA_TYPE)", [] { TypeIn(nullptr, "Drv", 2)->Def.EnumItems = {{"Huge", "", ""}}; }},
      {"DRV (FUNCTION)", [this] { DeclareIn(VarsOf(AddPou("DRV", kFunctionType, "DRV := k;\r\n", 4)), "k", VarScope::Input, "DINT"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.partner);
    TErrorMsgsMan::FreeInstance();
    TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
    while (types->GetChildCount()) types->DeleteChild(types->GetChild(0));
    row.make();
    TLibsCache::DiscardCurrent();
    SetBody("m := Drv.Huge;");
    GenerateC();
    const std::string said = CompileMessageTexts();
    EXPECT_NE(said.find(MessageTextWith(38558, {row.partner, "Drv (LIBRARY)"})), std::string::npos) << said;
  }
}

}  // namespace

namespace {

// The check keeps each name it met to say it beside a later one: whichever
// of the two it meets first, the project's item or the library's namespace
// (carried by a block of the library or by a type of it), the message names
// both as they are. A namespace's text made for the call alone was gone by
// the time a later item of its name was said, and the build aborted.
TEST_F(CrossLibraryNames, ANamespaceIsOneNameWithAnItemOfItsNameInEveryOrder) {
  constexpr int kDirect = 0, kEnum = 2, kArray = 3, kStruct = 4;
  struct Kind {
    const char* shown;
    // Makes the project's item: a POU is handed back for the POUs' list, a
    // data type for the types' list.
    std::function<TCustomXItem*()> make;
  };
  const Kind kinds[] = {
      {"Drv (DATA_TYPE)",
       []() -> TCustomXItem* {
         TDataType* t = TypeIn(nullptr, "Drv", kStruct);
         t->Def.Members = {{"a", "DINT", "", "", "", ""}};
         return t;
       }},
      {"drv (DATA_TYPE)",
       []() -> TCustomXItem* {
         TDataType* t = TypeIn(nullptr, "drv", kEnum);
         t->Def.EnumItems = {{"Idle", "", ""}};
         return t;
       }},
      {"DRV (DATA_TYPE)",
       []() -> TCustomXItem* {
         TDataType* t = TypeIn(nullptr, "DRV", kDirect);
         t->Def.dt_direct_iec = "DINT";
         return t;
       }},
      {"Drv (DATA_TYPE)",
       []() -> TCustomXItem* {
         TDataType* t = TypeIn(nullptr, "Drv", kArray);
         t->Def.dt_array_type = "INT";
         t->Def.dt_array_dim = "[0..3]";
         return t;
       }},
      {"drv (FUNCTION)", [this] { return AddPou("drv", kFunctionType, "drv := 1;\r\n", 4); }},
      {"Drv (FBLOCK)", [this] { return AddPou("Drv", kFunctionBlockType, ""); }},
      {"drv (PROGRAM)", [this] { return AddPou("drv", kProgramType, ""); }},
      {"Drv (Global variables)",
       []() -> TCustomXItem* {
         DeclareIn(*dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars, "Drv",
                   VarScope::Global, "DINT");
         return nullptr;
       }},
  };
  TCustomXItem* libPou = LibPou("Idle", kFunctionBlockType, "");
  TDataType* libType = TypeIn(libTypes, "Level", kDirect);
  libType->Def.dt_direct_iec = "INT";
  for (const Kind& kind : kinds)
    for (const bool byLibraryPou : {true, false})
      for (const bool libraryFirst : {true, false}) {
        SCOPED_TRACE(std::string(kind.shown) + (byLibraryPou ? ", a library block" : ", a library type") +
                     (libraryFirst ? " first" : " last"));
        TErrorMsgsMan::FreeInstance();
        TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
        while (types->GetChildCount()) types->DeleteChild(types->GetChild(0));
        TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
        for (int i = programs->GetChildCount() - 1; i >= 0; --i)
          if (programs->GetChild(i) != mainProgram) programs->DeleteChild(programs->GetChild(i));
        TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
        while (!globals.Records.empty()) globals.DeleteVar(globals.Records.front());
        TCustomXItem* own = kind.make();
        // A global is met before everything else.
        if (!own && libraryFirst) continue;
        TLibsCache::DiscardCurrent();
        const bool ownIsPou = own && dynamic_cast<TPOUElement*>(own);
        std::vector<TCustomXItem*> pous{mainProgram};
        std::vector<TCustomXItem*> dataTypes;
        TCustomXItem* library = byLibraryPou ? libPou : libType;
        std::vector<TCustomXItem*>& libraryList = byLibraryPou ? pous : dataTypes;
        std::vector<TCustomXItem*>& ownList = ownIsPou ? pous : dataTypes;
        if (libraryFirst) libraryList.push_back(library);
        if (own) ownList.push_back(own);
        if (!libraryFirst) libraryList.push_back(library);
        TCompDataTypes::FreeAll();
        for (TCustomXItem* t : dataTypes) ASSERT_EQ(TCompDataTypes::AddDataType(t), 0);
        EXPECT_TRUE(ReportedCNameClashes(pous));
        TCompDataTypes::FreeAll();
        const std::string said = CompileMessageTexts();
        // The order the check met them in is the order it names them in.
        const bool namespaceSeenFirst = !own ? false
                                        : ownIsPou == byLibraryPou ? libraryFirst
                                                                   : byLibraryPou;
        const std::vector<AnsiString> named = namespaceSeenFirst ? std::vector<AnsiString>{"Drv (LIBRARY)", kind.shown}
                                                                 : std::vector<AnsiString>{kind.shown, "Drv (LIBRARY)"};
        EXPECT_NE(said.find(MessageTextWith(38558, named)), std::string::npos) << said;
      }
}

// Through the build: a block of the library the program uses, and a
// project's structure of the namespace's name that nothing uses, the
// structure met after the namespace (the build aborted there).
TEST_F(CrossLibraryNames, TheBuildSaysANamespaceAndAnUnusedTypeOfItsNameAsOne) {
  LibPou("Idle", kFunctionBlockType, "");
  DeclareIn(VarsOf(mainProgram), "i", VarScope::Local, "Drv.Idle");
  TDataType* own = TypeIn(nullptr, "Drv", 4);
  own->Def.Members = {{"a", "DINT", "", "", "", ""}};
  TLibsCache::DiscardCurrent();
  SetBody("i();");
  GenerateC();
  const std::string said = CompileMessageTexts();
  EXPECT_NE(said.find(MessageTextWith(38558, {"Drv (LIBRARY)", "Drv (DATA_TYPE)"})), std::string::npos) << said;
}

// A namespace named as a standard block that a body names bare (t : TON):
// met before the block or after it.
TEST_F(CrossLibraryNames, ANamespaceIsOneNameWithAStandardBlockOfItsNameEitherWay) {
  ASSERT_NE(stdlibtest::RepositoryWithStandardLibrary()->FindChildByName("IEC_Standard"), nullptr);
  TCustomXItem* tonTypes = nullptr;
  TCustomXItem* tonLib = NewProjectLibrary("TonLib", "Ton", tonTypes);
  ASSERT_NE(tonLib, nullptr);
  TPOUElement* start = NewPou(kFunctionBlockType, "Start", tonLib);
  TLibsCache::DiscardCurrent();
  TLibsCache::Build();
  TCustomXItem* ton = TLibsCache::FindPOU("TON");
  ASSERT_NE(ton, nullptr);
  for (const bool namespaceFirst : {true, false}) {
    SCOPED_TRACE(namespaceFirst ? "the namespace first" : "the block first");
    TErrorMsgsMan::FreeInstance();
    TCompDataTypes::FreeAll();
    const std::vector<TCustomXItem*> pous =
        namespaceFirst ? std::vector<TCustomXItem*>{start, ton} : std::vector<TCustomXItem*>{ton, start};
    EXPECT_TRUE(ReportedCNameClashes(pous));
    const std::vector<AnsiString> named = namespaceFirst ? std::vector<AnsiString>{"Ton (LIBRARY)", "TON (FBLOCK)"}
                                                         : std::vector<AnsiString>{"TON (FBLOCK)", "Ton (LIBRARY)"};
    const std::string said = CompileMessageTexts();
    EXPECT_NE(said.find(MessageTextWith(38558, named)), std::string::npos) << said;
  }
}

// A library block's External of a bare type name is the global itself: the
// global of the library's type, qualified or not, beside a project item of
// that name (made otherwise, so that code typed by it gives other values
// or writes past the global into its neighbour).
struct ExternalRow {
  const char* kind;
  std::function<void(TCustomXItem* folder, TCustomXItem* pous, bool own)> make;
  const char* typeName;
  const char* body;  // the library block's, its External `@` and output r
  std::int32_t expected;
};

// The project holds no item of the library's type names, one of the same
// kind made otherwise, or one of another kind (a FUNCTION, a PROGRAM, a global).
enum class ProjectItems { None, SameKind, OtherKind };

class CrossLibraryExternals : public CrossLibraryNames, public testing::WithParamInterface<ProjectItems> {
 protected:
  std::vector<ExternalRow> Rows() {
    const std::int32_t integer = TIECDataDef::TypeCode("INT"), sint = TIECDataDef::TypeCode("SINT"),
                       dint = TIECDataDef::TypeCode("DINT");
    return {
        {"direct derived", [](TCustomXItem* folder, TCustomXItem*, bool own) {
           TypeIn(folder, "Big", 0)->Def.dt_direct_iec = own ? "DINT" : "SINT";
         }, "Big", "@ := 100000; r := @;", 100000},
        {"subrange", [=](TCustomXItem* folder, TCustomXItem*, bool own) {
           TDataType* t = TypeIn(folder, "Rg", 1);
           t->Def.dt_sub_iec = integer;
           t->Def.dt_sub_min_val = 0;
           t->Def.dt_sub_max_val = own ? 1000 : 100;
         }, "Rg", "@ := 900; r := @;", 900},
        {"enumeration", [=](TCustomXItem* folder, TCustomXItem*, bool own) {
           TDataType* t = TypeIn(folder, "Mode", 2);
           t->Def.dt_enum_iec = own ? dint : sint;
           t->Def.EnumItems = own ? std::vector<TDataTypeEnumItem>{{"Small", "1", ""}, {"Huge", "100000", ""}}
                                  : std::vector<TDataTypeEnumItem>{{"Small", "1", ""}, {"Huge", "2", ""}};
         }, "Mode", "@ := Huge; IF @ = Huge THEN r := 3; ELSE r := 4; END_IF;", 3},
        {"array", [](TCustomXItem* folder, TCustomXItem*, bool own) {
           TDataType* t = TypeIn(folder, "Arr", 3);
           t->Def.dt_array_type = "DINT";
           t->Def.dt_array_dim = own ? "[0..9]" : "[0..1]";
         }, "Arr", "i := 9; @[i] := 55; r := @[i] * 100 + @[1];", 5500},
        {"structure", [](TCustomXItem* folder, TCustomXItem*, bool own) {
           TypeIn(folder, "Pt", 4)->Def.Members = {{"y", own ? "DINT" : "SINT", "", "", "", ""}};
         }, "Pt", "@.y := 300; r := @.y * 3;", 900},
        {"FUNCTION_BLOCK", [this](TCustomXItem*, TCustomXItem* pous, bool) {
           TCustomXItem* b = pous ? LibPou("Acc", kFunctionBlockType, "q := q + 7;\r\n")
                                  : AddPou("Acc", kFunctionBlockType, "q := q + 1;\r\n");
           DeclareIn(VarsOf(b), "q", VarScope::Output, "DINT");
         }, "Acc", "@(); r := @.q;", 7},
    };
  }
};

TEST_P(CrossLibraryExternals, AnExternalOfABareNameIsTheGlobalOfTheLibrarysType) {
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  std::vector<std::pair<std::string, std::string>> checks;
  const std::vector<ExternalRow> rows = Rows();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const ExternalRow& row = rows[k];
    row.make(libTypes, lib, true);
    if (GetParam() == ProjectItems::SameKind) row.make(nullptr, nullptr, false);
    if (GetParam() == ProjectItems::OtherKind) {
      switch (k % 3) {
        case 0:
          DeclareIn(VarsOf(AddPou(row.typeName, kFunctionType, std::string(row.typeName) + " := k + 1;\r\n",
                                  TIECDataDef::TypeCode("SINT"))),
                    "k", VarScope::Input, "SINT");
          break;
        case 1: AddProgram(row.typeName); break;
        default: DeclareIn(globals, row.typeName, VarScope::Global, "SINT"); break;
      }
    }
    const std::string g = "g" + std::to_string(k), user = "X" + std::to_string(k);
    // The External bare and qualified in turn, each global with a neighbour
    // after it that a store past it would reach.
    for (const bool qualified : {true, false}) {
      const std::string name = g + (qualified ? "q" : "b");
      DeclareIn(globals, name, VarScope::Global, std::string("Drv.") + row.typeName);
      DeclareIn(globals, name + "n", VarScope::Global, "DINT");
      std::string body = row.body;
      for (std::size_t at = 0; (at = body.find('@', at)) != std::string::npos; at += name.size())
        body.replace(at, 1, name);
      TCustomXItem* block = LibPou(user + name, kFunctionBlockType, body);
      DeclareIn(VarsOf(block), "r", VarScope::Output, "DINT");
      DeclareIn(VarsOf(block), "i", VarScope::Local, "INT");
      DeclareIn(VarsOf(block), name, VarScope::External, (qualified ? "Drv." : "") + std::string(row.typeName));
      const std::string instance = "u" + name;
      DeclareIn(VarsOf(mainProgram), instance, VarScope::Local, "Drv." + user + name);
      DeclareIn(VarsOf(mainProgram), name + "n", VarScope::External, "DINT");
      checks.push_back({instance + "();", instance + ".r = " + std::to_string(row.expected) + " AND " + name + "n = 0"});
    }
  }
  TLibsCache::DiscardCurrent();
  ExpectChecksOnDevice(checks);
}

// The global of the project's type of that name is another type than the
// library block's External names: refused by name, as the library's own
// type qualified is accepted.
TEST_F(CrossLibraryExternals, AnExternalOfAnotherTypeOfItsNameIsRefused) {
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  const std::vector<ExternalRow> rows = Rows();
  for (const ExternalRow& row : rows) {
    SCOPED_TRACE(row.kind);
    TErrorMsgsMan::FreeInstance();
    row.make(libTypes, lib, true);
    row.make(nullptr, nullptr, false);
    TVarsMan::Clear(&globals.Records);
    DeclareIn(globals, "gv", VarScope::Global, row.typeName);
    TCustomXItem* block = LibPou(std::string("U") + row.typeName, kFunctionBlockType, "r := 1;");
    DeclareIn(VarsOf(block), "r", VarScope::Output, "DINT");
    DeclareIn(VarsOf(block), "gv", VarScope::External, row.typeName);
    DeclareIn(VarsOf(mainProgram), std::string("u") + row.typeName, VarScope::Local, std::string("Drv.U") + row.typeName);
    TLibsCache::DiscardCurrent();
    SetBody("");
    GenerateC();
    const std::string said = AllMessages() + CompileMessageTexts();
    const std::string type = row.typeName;
    EXPECT_NE(said.find(MessageTextWith(38496, {"gv", "U" + type, "Drv." + type, type})), std::string::npos) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(Project, CrossLibraryExternals,
                         testing::Values(ProjectItems::None, ProjectItems::SameKind, ProjectItems::OtherKind),
                         [](const testing::TestParamInfo<ProjectItems>& p) {
                           return p.param == ProjectItems::None       ? "Without"
                                  : p.param == ProjectItems::SameKind ? "WithItsItems"
                                                                      : "WithOtherKinds";
                         });

}  // namespace

namespace {

// A namespace the ST reads as a keyword or a literal is refused by name when
// the project is built, whether or not a body uses it: each use would read
// as another statement. A library of the repository is read by the build
// as one of the project is.
TEST_F(CrossLibraryNames, ANamespaceThatIsAKeywordOrAStandardFunctionIsRefusedByName) {
  ASSERT_NE(TExternalLibraries::GetInstance(), nullptr);
  const auto intoRepository = [](TCustomXItem* library) {
    library->Parent->RemoveChild(library);
    TExternalLibraries::GetInstance()->InsertChild(library);
  };
  for (const char* ns : {"IF", "end_if", "TRUE", "Or"}) {
    SCOPED_TRACE(ns);
    TErrorMsgsMan::FreeInstance();
    TCustomXItem* types = nullptr;
    TCustomXItem* other = NewProjectLibrary(std::string("Lib") + ns, ns, types);
    ASSERT_NE(other, nullptr);
    if (std::string(ns) == "TRUE" || std::string(ns) == "Or") intoRepository(other);
    TPOUElement* f = NewPou(kFunctionType, "Tw", other);
    SetBodyOf(f, "Tw := k * 2;");
    dynamic_cast<TCustomFunction*>(f)->RetVal = TIECDataDef::TypeCode("DINT");
    DeclareIn(VarsOf(f), "k", VarScope::Input, "DINT");
    TLibsCache::DiscardCurrent();
    SetBody("");
    GenerateC();
    const std::string said = AllMessages() + CompileMessageTexts();
    EXPECT_NE(said.find(MessageTextWith(38565, {std::string(ns) + " (LIBRARY)"})), std::string::npos) << said;
    other->Parent->RemoveChild(other);
    delete other;
    TLibsCache::DiscardCurrent();
  }
  // One named as a standard function or block would hide it from every call.
  ASSERT_NE(stdlibtest::RepositoryWithStandardLibrary()->FindChildByName("IEC_Standard"), nullptr);
  for (const char* ns : {"Max", "limit", "TON"}) {
    SCOPED_TRACE(ns);
    TErrorMsgsMan::FreeInstance();
    TCustomXItem* types = nullptr;
    TCustomXItem* other = NewProjectLibrary(std::string("Lib") + ns, ns, types);
    if (std::string(ns) == "TON") intoRepository(other);
    TLibsCache::DiscardCurrent();
    SetBody("");
    GenerateC();
    const std::string said = AllMessages() + CompileMessageTexts();
    EXPECT_NE(said.find("38558 Names '" + std::string(ns) + " (LIBRARY)' and '"), std::string::npos) << said;
    other->Parent->RemoveChild(other);
    delete other;
    TLibsCache::DiscardCurrent();
  }
  // A namespace of an ordinary name is none.
  TErrorMsgsMan::FreeInstance();
  SetBody("");
  GenerateC();
  EXPECT_EQ((AllMessages() + CompileMessageTexts()).find("38565"), std::string::npos);
}

}  // namespace

namespace {

// A FUNCTION's variables and a block's VAR_TEMP are locals of their C
// functions: one spelled as a library POU's C name (_Drv_Scale beside
// Drv.Scale) is refused by name, as a block's other variables, members of
// its C structure, are not.
TEST_F(CrossLibraryNames, ALocalSpelledAsALibraryPousCNameIsRefusedByName) {
  const std::int32_t dint = TIECDataDef::TypeCode("DINT");
  DeclareIn(VarsOf(LibPou("Scale", kFunctionType, "Scale := k * 10;\r\n", dint)), "k", VarScope::Input, "DINT");
  TCustomXItem* f = AddPou("F", kFunctionType, "F := _Drv_Scale + Drv.Scale(2) + _drv_scale;\r\n", dint);
  DeclareIn(VarsOf(f), "_Drv_Scale", VarScope::Input, "DINT");
  TCustomXItem* b = AddPou("B", kFunctionBlockType, "_DRV_SCALE := Drv.Scale(3); q := _Drv_Scale;\r\n");
  DeclareIn(VarsOf(b), "_DRV_SCALE", VarScope::Temp, "DINT");
  DeclareIn(VarsOf(b), "q", VarScope::Output, "DINT");
  TCustomXItem* c = AddPou("C", kFunctionBlockType, "_drv_Scale := Drv.Scale(4);\r\n");
  DeclareIn(VarsOf(c), "_drv_Scale", VarScope::Local, "DINT");
  TVarsMan& main = VarsOf(mainProgram);
  DeclareIn(main, "b", VarScope::Local, "B");
  DeclareIn(main, "c", VarScope::Local, "C");
  DeclareIn(main, "n", VarScope::Local, "DINT");
  TLibsCache::DiscardCurrent();
  SetBody("n := F(1); b(); c();");
  EXPECT_FALSE(GenerateC());
  const std::string said = CompileMessageTexts();
  for (const char* local : {"F._Drv_Scale", "B._DRV_SCALE"})
    EXPECT_NE(said.find(MessageTextWith(38552, {"Drv.Scale (FUNCTION)", local, "_DRV_SCALE"})), std::string::npos)
        << local << ":\n" << said;
  EXPECT_EQ(said.find("C._drv_Scale"), std::string::npos) << said;
  EXPECT_EQ(AllMessages().find("error:"), std::string::npos) << AllMessages();
}

// A plant's zone as a namespace (Z6) makes C names the linker could read
// as mangled ones (_Z6_Scale, a name of six letters): the image still finds
// each POU by its own name.
TEST_F(CrossLibraryNames, ANamespaceWhoseCNamesLookMangledBuildsAndRuns) {
  const std::int32_t dint = TIECDataDef::TypeCode("DINT");
  TCustomXItem* zoneTypes = nullptr;
  TCustomXItem* zone = NewProjectLibrary("ZoneLib", "Z6", zoneTypes);
  ASSERT_NE(zone, nullptr);
  TPOUElement* scale = NewPou(kFunctionType, "Scale", zone);
  SetBodyOf(scale, "Scale := k * 7;\r\n");
  dynamic_cast<TCustomFunction*>(scale)->RetVal = dint;
  DeclareIn(VarsOf(scale), "k", VarScope::Input, "DINT");
  TPOUElement* user = NewPou(kFunctionBlockType, "UseIt", zone);
  SetBodyOf(user, "r := Scale(3);\r\n");
  DeclareIn(VarsOf(user), "r", VarScope::Output, "DINT");
  DeclareIn(VarsOf(mainProgram), "u", VarScope::Local, "Z6.UseIt");
  DeclareIn(VarsOf(mainProgram), "n", VarScope::Local, "DINT");
  TLibsCache::DiscardCurrent();
  ExpectChecksOnDevice({{"u(); n := Z6.Scale(2);", "u.r = 21 AND n = 14"}});
}

// A project's structure and block named as a library item (not as its
// namespace) are the project's: a library's name is no ST name.
TEST_F(CrossLibraryNames, ProjectItemsNamedAsALibraryAreTheirOwn) {
  TCustomXItem* auxTypes = nullptr;
  TCustomXItem* aux = NewProjectLibrary("AuxLib", "Aux", auxTypes);
  ASSERT_NE(aux, nullptr);
  TypeIn(auxTypes, "Pt", 4)->Def.Members = {{"y", "DINT", "", "", "", ""}};
  TCustomXItem* blk = LibPou("Blk", kFunctionBlockType, "q := q + 7;\r\n");
  DeclareIn(VarsOf(blk), "q", VarScope::Output, "DINT");
  TypeIn(nullptr, "DrvLib", 4)->Def.Members = {{"y", "DINT", "", "", "", ""}};
  TCustomXItem* fb = AddPou("auxlib", kFunctionBlockType, "q := q + 2;\r\n");
  DeclareIn(VarsOf(fb), "q", VarScope::Output, "DINT");
  TLibsCache::DiscardCurrent();
  TVarsMan& main = VarsOf(mainProgram);
  DeclareIn(main, "s", VarScope::Local, "DrvLib");
  DeclareIn(main, "c", VarScope::Local, "AuxLib");
  DeclareIn(main, "b", VarScope::Local, "Drv.Blk");
  DeclareIn(main, "p", VarScope::Local, "Aux.Pt");
  ExpectChecksOnDevice({{"s.y := 100000; c(); c(); b(); p.y := 3;", "s.y = 100000 AND c.q = 4 AND b.q = 7 AND p.y = 3"}});
}

}  // namespace

namespace one_name_every_kind {

// One name, the library's item of every kind beside the project's item of
// every kind: the library's blocks read their bare name as their own item
// in every place a name stands, and compute what they compute beside no
// project item at all.
class CrossLibraryKinds : public CrossLibraryNames, public testing::WithParamInterface<TItemKind> {
 protected:
  // The item `name` of `kind`: the library's (in `folder`, its types or the
  // library itself) wide, the project's (folder null) narrow and otherwise
  // numbered, so that a use bound to it gives other values or writes past
  // its place. An enumeration's items are named by `tag`.
  TCustomXItem* MakeItem(TItemKind kind, TCustomXItem* folder, TCustomXItem* pous, const std::string& name,
                         const std::string& tag) {
    const bool own = folder != nullptr;
    const std::int32_t dint = TIECDataDef::TypeCode("DINT"), sint = TIECDataDef::TypeCode("SINT");
    switch (kind) {
      case TItemKind::DirectType: {
        TDataType* t = TypeIn(folder, name, 0);
        t->Def.dt_direct_iec = own ? "DINT" : "SINT";
        return t;
      }
      case TItemKind::Subrange: {
        TDataType* t = TypeIn(folder, name, 1);
        t->Def.dt_sub_iec = TIECDataDef::TypeCode("INT");
        t->Def.dt_sub_max_val = own ? 1000 : 9;
        return t;
      }
      case TItemKind::Enumeration: {
        TDataType* t = TypeIn(folder, name, 2);
        t->Def.dt_enum_iec = own ? dint : sint;
        t->Def.EnumItems = own ? std::vector<TDataTypeEnumItem>{{"Lo" + tag, "1", ""}, {"Hi" + tag, "100000", ""}}
                               : std::vector<TDataTypeEnumItem>{{"Hi" + tag, "", ""}, {"Lo" + tag, "", ""}};
        return t;
      }
      case TItemKind::Array: {
        TDataType* t = TypeIn(folder, name, 3);
        t->Def.dt_array_type = own ? "DINT" : "SINT";
        t->Def.dt_array_dim = own ? "[0..9]" : "[0..1]";
        return t;
      }
      case TItemKind::Structure: {
        TDataType* t = TypeIn(folder, name, 4);
        t->Def.Members = {{"y", own ? "DINT" : "SINT", "", "", "", ""}};
        return t;
      }
      case TItemKind::Function: {
        TCustomXItem* f = own ? LibPou(name, kFunctionType, name + " := k * 10;\r\n", dint)
                              : AddPou(name, kFunctionType, name + " := k + 1;\r\n", sint);
        if (own && pous != lib) MoveInto(f, pous);
        DeclareIn(VarsOf(f), "k", VarScope::Input, own ? "DINT" : "SINT");
        return f;
      }
      case TItemKind::FunctionBlock: {
        TCustomXItem* b = own ? LibPou(name, kFunctionBlockType, "q := q + 7;\r\n")
                              : AddPou(name, kFunctionBlockType, "q := q + 1;\r\n");
        if (own && pous != lib) MoveInto(b, pous);
        DeclareIn(VarsOf(b), "q", VarScope::Output, own ? "DINT" : "SINT");
        return b;
      }
      case TItemKind::Program: return AddProgram(name);
      default: break;
    }
    ADD_FAILURE() << ItemKindName(kind) << " is no item a project or a library holds";
    return nullptr;
  }
  static void MoveInto(TCustomXItem* item, TCustomXItem* into) {
    item->Parent->RemoveChild(item);
    into->InsertChild(item);
  }
};

// How a library's blocks use an item of a kind: `set` and `get` are
// statements over `@`, a place of the item's type (the item itself for a
// FUNCTION), `get` leaving r; `expected` is the library's item's r.
struct KindUse {
  TItemKind kind;
  const char* set;
  const char* get;
  std::int32_t expected;
};

std::vector<KindUse> LibraryKindUses() {
  return {{TItemKind::DirectType, "@ := 100000;", "r := @;", 100000},
          {TItemKind::Subrange, "@ := 900;", "r := @;", 900},
          {TItemKind::Enumeration, "@ := Hi#;", "IF @ = Hi# THEN r := 3; ELSE r := 4; END_IF;", 3},
          {TItemKind::Array, "i := 7; @[i] := 22;", "i := 7; r := @[i] * 100;", 2200},
          {TItemKind::Structure, "@.y := 900;", "r := @.y;", 900},
          {TItemKind::Function, "", "r := @(2);", 20},
          {TItemKind::FunctionBlock, "@();", "r := @.q;", 7}};
}

// The places a library names its item bare. Each makes, in the library, what
// uses the item `name` and a block `user` whose body runs `set` and `get`
// over the place; some also give the program a check of its own.
enum class Place {
  Local,
  Input,
  Output,
  InOut,
  Temp,
  FunctionLocal,
  FunctionInput,
  External,
  Member,
  Element,
  InAFolder,
  OtherCase,
  ProgramThroughHolder
};
constexpr Place kPlaces[] = {Place::Local,    Place::Input,         Place::Output,        Place::InOut,
                             Place::Temp,     Place::FunctionLocal, Place::FunctionInput, Place::External,
                             Place::Member,   Place::Element,       Place::InAFolder,     Place::OtherCase,
                             Place::ProgramThroughHolder};

const char* PlaceName(Place p) {
  switch (p) {
    case Place::Local: return "a local";
    case Place::Input: return "a block's input";
    case Place::Output: return "a block's output";
    case Place::InOut: return "a block's in-out";
    case Place::Temp: return "a VAR_TEMP";
    case Place::FunctionLocal: return "a FUNCTION's local";
    case Place::FunctionInput: return "a FUNCTION's input";
    case Place::External: return "a VAR_EXTERNAL";
    case Place::Member: return "a STRUCT member";
    case Place::Element: return "an ARRAY element";
    case Place::InAFolder: return "a block in a folder";
    case Place::OtherCase: return "another letter case";
    case Place::ProgramThroughHolder: return "the program through the library's structure";
  }
  return "";
}

// Whether a place takes the kind: a FUNCTION is no type, and a block is no
// structure's member nor an array's element (refused by name, below), nor
// a FUNCTION's variable, which keeps no state.
bool PlaceTakes(Place p, TItemKind kind) {
  if (kind == TItemKind::Function) return p == Place::Local || p == Place::InAFolder || p == Place::OtherCase;
  if (kind == TItemKind::FunctionBlock)
    return p != Place::Member && p != Place::Element && p != Place::ProgramThroughHolder &&
           p != Place::FunctionLocal && p != Place::FunctionInput;
  return true;
}

std::string Replaced(std::string text, char mark, const std::string& by) {
  for (std::size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += by.size()) text.replace(at, 1, by);
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST_P(CrossLibraryKinds, EveryKindOfTheLibrarysItemIsItsOwnInEveryPlace) {
  const TItemKind projectKind = GetParam();
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  TCustomXItem* folder = CreateXItem(kVirtualLibFolderType, "Blocks", 0);
  lib->InsertChild(folder);
  const std::vector<KindUse> uses = LibraryKindUses();
  // Every kind a library holds has its uses; a program is the project's alone.
  std::set<TItemKind> used;
  for (const KindUse& use : uses) used.insert(use.kind);
  for (const TItemKind kind : kUserItemKinds)
    EXPECT_EQ(used.count(kind), kind == TItemKind::Program ? 0u : 1u) << ItemKindName(kind);
  EXPECT_FALSE(ItemTypes().IsChildType(kLibraryType, kProgramType)) << "a library holds a PROGRAM: give it its uses";

  DeclareIn(VarsOf(mainProgram), "r", VarScope::Local, "DINT");
  DeclareIn(VarsOf(mainProgram), "i", VarScope::Local, "INT");
  std::vector<std::pair<std::string, std::string>> checks;
  int n = 0;
  for (const KindUse& use : uses)
    for (const Place place : kPlaces) {
      if (!PlaceTakes(place, use.kind)) continue;
      SCOPED_TRACE(std::string(ItemKindName(use.kind)) + " in " + PlaceName(place));
      const std::string tag = std::to_string(n++);
      const std::string name = "N" + tag, user = "U" + tag;
      MakeItem(use.kind, use.kind >= TItemKind::Function ? lib : libTypes, lib, name, tag);
      if (projectKind != TItemKind::None) MakeItem(projectKind, nullptr, nullptr, name, tag);
      const std::string written = place == Place::OtherCase ? Lower(name) : name;
      const auto over = [&](const char* statements, const std::string& at) {
        return Replaced(Replaced(statements, '@', at), '#', tag);
      };
      TPOUElement* block = NewPou(kFunctionBlockType, user, place == Place::InAFolder ? folder : lib);
      DeclareIn(VarsOf(block), "r", VarScope::Output, "DINT");
      DeclareIn(VarsOf(block), "i", VarScope::Local, "INT");
      std::string body;
      switch (place) {
        case Place::Local:
        case Place::InAFolder:
        case Place::OtherCase:
          if (use.kind == TItemKind::Function) {
            body = over(use.get, written);
            break;
          }
          DeclareIn(VarsOf(block), "v", VarScope::Local, written);
          body = over(use.set, "v") + over(use.get, "v");
          break;
        case Place::Output: {
          // The caller reads the output its block set.
          TPOUElement* writer = NewPou(kFunctionBlockType, "Out" + tag, lib);
          SetBodyOf(writer, over(use.set, "p"));
          DeclareIn(VarsOf(writer), "p", VarScope::Output, name);
          DeclareIn(VarsOf(writer), "i", VarScope::Local, "INT");
          DeclareIn(VarsOf(block), "c", VarScope::Local, "Out" + tag);
          body = "c();" + over(use.get, "c.p");
          break;
        }
        case Place::InOut:
        case Place::Input: {
          // The in-out's block reads the caller's own variable, the input's
          // what its caller hands it.
          const std::string reads = (place == Place::InOut ? "Io" : "In") + tag;
          TPOUElement* reader = NewPou(kFunctionBlockType, reads, lib);
          SetBodyOf(reader, over(use.get, "p"));
          DeclareIn(VarsOf(reader), "p", place == Place::InOut ? VarScope::InOut : VarScope::Input, name);
          DeclareIn(VarsOf(reader), "r", VarScope::Output, "DINT");
          DeclareIn(VarsOf(reader), "i", VarScope::Local, "INT");
          DeclareIn(VarsOf(block), "v", VarScope::Local, name);
          DeclareIn(VarsOf(block), "c", VarScope::Local, reads);
          body = over(use.set, "v") + "c(p := v); r := c.r;";
          break;
        }
        case Place::Temp:
          DeclareIn(VarsOf(block), "v", VarScope::Temp, name);
          body = over(use.set, "v") + over(use.get, "v");
          break;
        case Place::FunctionLocal:
        case Place::FunctionInput: {
          // A library FUNCTION's own variable of the item, or the input its
          // caller hands it.
          TPOUElement* f = NewPou(kFunctionType, "Fn" + tag, lib);
          dynamic_cast<TCustomFunction*>(f)->RetVal = TIECDataDef::TypeCode("DINT");
          DeclareIn(VarsOf(f), "i", VarScope::Local, "INT");
          DeclareIn(VarsOf(f), "r", VarScope::Local, "DINT");
          if (place == Place::FunctionLocal) {
            DeclareIn(VarsOf(f), "v", VarScope::Local, name);
            SetBodyOf(f, over(use.set, "v") + over(use.get, "v") + "Fn" + tag + " := r;");
            body = "r := Fn" + tag + "();";
          } else {
            DeclareIn(VarsOf(f), "p", VarScope::Input, name);
            SetBodyOf(f, over(use.get, "p") + "Fn" + tag + " := r;");
            DeclareIn(VarsOf(block), "v", VarScope::Local, name);
            body = over(use.set, "v") + "r := Fn" + tag + "(p := v);";
          }
          break;
        }
        case Place::External:
          DeclareIn(globals, "g" + tag, VarScope::Global, "Drv." + name);
          DeclareIn(VarsOf(block), "g" + tag, VarScope::External, name);
          body = over(use.set, "g" + tag) + over(use.get, "g" + tag);
          break;
        case Place::Member:
        case Place::ProgramThroughHolder:
          TypeIn(libTypes, "H" + tag, 4)->Def.Members = {{"m", name, "", "", "", ""}};
          DeclareIn(VarsOf(block), "h", VarScope::Local, "H" + tag);
          body = over(use.set, "h.m") + over(use.get, "h.m");
          break;
        case Place::Element: {
          TDataType* a = TypeIn(libTypes, "A" + tag, 3);
          a->Def.dt_array_type = name;
          a->Def.dt_array_dim = "[0..1]";
          DeclareIn(VarsOf(block), "a", VarScope::Local, "A" + tag);
          body = over(use.set, "a[1]") + over(use.get, "a[1]");
          break;
        }
      }
      SetBodyOf(block, body);
      const std::string instance = "u" + tag;
      DeclareIn(VarsOf(mainProgram), instance, VarScope::Local, "Drv." + user);
      checks.push_back({instance + "();", instance + ".r = " + std::to_string(use.expected)});
      if (place == Place::ProgramThroughHolder) {
        // The program's own variable of the library's structure, its member
        // stored and read by the program, which names the library's items
        // qualified.
        const std::string at = "h" + tag + ".m";
        DeclareIn(VarsOf(mainProgram), "h" + tag, VarScope::Local, "Drv.H" + tag);
        std::string statements = over(use.set, at) + over(use.get, at);
        for (std::size_t hi = 0; (hi = statements.find("Hi" + tag, hi)) != std::string::npos; hi += 6)
          statements.insert(hi, "Drv.");
        checks.push_back({statements, "r = " + std::to_string(use.expected)});
      }
    }
  TLibsCache::DiscardCurrent();
  ExpectChecksOnDevice(checks);
}

// A block or a FUNCTION where a type stands, a structure's member or an
// array's element, is refused at the type by name, beside any project item
// of its name as beside none.
TEST_P(CrossLibraryKinds, ABlockWhereATypeStandsIsRefusedBesideAnyProjectItem) {
  const TItemKind projectKind = GetParam();
  int n = 0;
  for (const TItemKind kind : {TItemKind::FunctionBlock, TItemKind::Function})
    for (const bool member : {true, false}) {
      SCOPED_TRACE(std::string(ItemKindName(kind)) + (member ? " as a member" : " as an element"));
      TErrorMsgsMan::FreeInstance();
      const std::string tag = std::to_string(n++), name = "N" + tag, holder = "H" + tag;
      MakeItem(kind, lib, lib, name, tag);
      if (projectKind != TItemKind::None) MakeItem(projectKind, nullptr, nullptr, name, tag);
      TDataType* type = TypeIn(libTypes, holder, member ? 4 : 3);
      if (member) {
        type->Def.Members = {{"m", name, "", "", "", ""}};
      } else {
        type->Def.dt_array_type = name;
        type->Def.dt_array_dim = "[0..1]";
      }
      TPOUElement* block = NewPou(kFunctionBlockType, "U" + tag, lib);
      DeclareIn(VarsOf(block), "h", VarScope::Local, holder);
      DeclareIn(VarsOf(mainProgram), "u" + tag, VarScope::Local, "Drv.U" + tag);
      TLibsCache::DiscardCurrent();
      SetBody("");
      EXPECT_FALSE(GenerateC());
      const std::string said = AllMessages() + CompileMessageTexts();
      if (member)
        EXPECT_NE(said.find(MessageTextWith(38608, {"m", holder, name})), std::string::npos) << said;
      else
        EXPECT_NE(said.find("35252 0 (" + holder + ")"), std::string::npos) << said;
      TVarsMan::Clear(&VarsOf(mainProgram).Records);
    }
}

// The project's global of the project's item: the library block's External
// of the bare name is the library's item of another type, and is refused by
// name whatever the two kinds, as the global of the library's is taken.
TEST_F(CrossLibraryKinds, AnExternalOfTheProjectsItemOfItsNameIsRefused) {
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  int n = 0;
  for (const TItemKind projectKind : kUserItemKinds) {
    // A global is of a data type or a block.
    if (projectKind == TItemKind::Function || projectKind == TItemKind::Program) continue;
    for (const KindUse& use : LibraryKindUses()) {
      if (use.kind == TItemKind::Function) continue;
      SCOPED_TRACE(std::string(ItemKindName(use.kind)) + " beside the project's " + ItemKindName(projectKind));
      TErrorMsgsMan::FreeInstance();
      const std::string tag = std::to_string(n++), name = "N" + tag, user = "U" + tag;
      MakeItem(use.kind, use.kind >= TItemKind::Function ? lib : libTypes, lib, name, tag);
      MakeItem(projectKind, nullptr, nullptr, name, tag);
      TVarsMan::Clear(&globals.Records);
      DeclareIn(globals, "g", VarScope::Global, name);
      TPOUElement* block = NewPou(kFunctionBlockType, user, lib);
      DeclareIn(VarsOf(block), "g", VarScope::External, name);
      TVarsMan::Clear(&VarsOf(mainProgram).Records);
      DeclareIn(VarsOf(mainProgram), "u", VarScope::Local, "Drv." + user);
      TLibsCache::DiscardCurrent();
      SetBody("");
      EXPECT_FALSE(GenerateC());
      const std::string said = AllMessages() + CompileMessageTexts();
      EXPECT_NE(said.find(MessageTextWith(38496, {"g", user, "Drv." + name, name})), std::string::npos) << said;
    }
  }
}

// A library without a namespace names its items bare, as the project names
// its own: beside no project item of their names its blocks compute what
// they compute in a library of a namespace, and a project item of one of
// their names, of any kind, is refused as one name with it, whether the
// library is the project's or the repository's, which every build reads
// alike.
TEST_P(CrossLibraryKinds, ALibraryWithoutANamespaceSharesTheProjectsNames) {
  const TItemKind projectKind = GetParam();
  TCustomXItem* plainTypes = nullptr;
  TCustomXItem* plain = NewProjectLibrary("PlainLib", "", plainTypes);
  ASSERT_NE(plain, nullptr);
  TCustomXItem* repositoryTypes = nullptr;
  TCustomXItem* repositoryLibrary = NewProjectLibrary("RepoLib", "", repositoryTypes);
  ASSERT_NE(repositoryLibrary, nullptr);
  ASSERT_NE(TExternalLibraries::GetInstance(), nullptr);
  repositoryLibrary->Parent->RemoveChild(repositoryLibrary);
  TExternalLibraries::GetInstance()->InsertChild(repositoryLibrary);
  DeclareIn(VarsOf(mainProgram), "i", VarScope::Local, "INT");
  std::vector<std::pair<std::string, std::string>> checks;
  std::vector<std::pair<std::string, std::string>> clashes;
  for (const auto& [library, types, prefix] : {std::tuple{plain, plainTypes, "P"},
                                               std::tuple{repositoryLibrary, repositoryTypes, "R"}}) {
    int n = 0;
    for (const KindUse& use : LibraryKindUses()) {
      const std::string tag = prefix + std::to_string(n++), name = "M" + tag, user = "W" + tag;
      TCustomXItem* own = MakeItem(use.kind, use.kind >= TItemKind::Function ? library : types, library, name, tag);
      if (projectKind != TItemKind::None) {
        TCustomXItem* project = MakeItem(projectKind, nullptr, nullptr, name, tag);
        auto shown = [](const TCustomXItem* item) {
          return item->Name + " (" + ItemTypes().GetDisplayName(item->TypeId) + ")";
        };
        clashes.push_back({shown(project), shown(own)});
      }
      TPOUElement* block = NewPou(kFunctionBlockType, user, library);
      DeclareIn(VarsOf(block), "r", VarScope::Output, "DINT");
      DeclareIn(VarsOf(block), "i", VarScope::Local, "INT");
      std::string body = Replaced(use.get, '#', tag);
      if (use.kind != TItemKind::Function) {
        DeclareIn(VarsOf(block), "v", VarScope::Local, name);
        body = Replaced(use.set, '#', tag) + body;
      }
      SetBodyOf(block, Replaced(body, '@', use.kind == TItemKind::Function ? name : "v"));
      DeclareIn(VarsOf(mainProgram), "w" + tag, VarScope::Local, user);
      checks.push_back({"w" + tag + "();", "w" + tag + ".r = " + std::to_string(use.expected)});
    }
  }
  TLibsCache::DiscardCurrent();
  if (projectKind == TItemKind::None) return ExpectChecksOnDevice(checks);
  std::string body;
  for (const auto& check : checks) body += check.first + "\r\n";
  SetBody(body);
  EXPECT_FALSE(GenerateC());
  // Said as one name to the ST, or as one name in C where the C spells them
  // alike too: either line names the two.
  const std::string said = CompileMessageTexts();
  for (const auto& [project, own] : clashes) {
    bool named = false;
    for (std::size_t at = 0, end; !named && at < said.size(); at = end + 1) {
      end = std::min(said.find('\n', at), said.size());
      const std::string line = said.substr(at, end - at);
      named = (line.rfind("38558 ", 0) == 0 || line.rfind("38552 ", 0) == 0) &&
              line.find("'" + project + "'") != std::string::npos && line.find("'" + own + "'") != std::string::npos;
    }
    EXPECT_TRUE(named) << project << " and " << own << ":\n" << said;
  }
}

// The project holds no item of the name, or one of each kind there is.
std::vector<TItemKind> ProjectKinds() {
  std::vector<TItemKind> kinds{TItemKind::None};
  kinds.insert(kinds.end(), std::begin(kUserItemKinds), std::end(kUserItemKinds));
  return kinds;
}

INSTANTIATE_TEST_SUITE_P(Project, CrossLibraryKinds, testing::ValuesIn(ProjectKinds()),
                         [](const testing::TestParamInfo<TItemKind>& p) {
                           std::string name = p.param == TItemKind::None ? "Nothing" : ItemKindName(p.param);
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace one_name_every_kind
