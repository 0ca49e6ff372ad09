// The catalogue's offsets against the compiler's own: the project's data
// declarations as a build writes them, a probe that asserts one offsetof per
// catalogue entry, compiled by the ARM cross compiler with the device's flags.
#include "VarsCatalogueTestSupport.h"

#include "FileTestSupport.h"
#include "code_items/STCode.h"
#include "code_items/Tasks.h"
#include "compiler/codegen/CNames.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/CompDataTypes.h"
#include "project/POUElement.h"
#include "sys/SysUtils.h"

#include <cstdlib>
#include <fstream>
#include <map>

using namespace cattest;

namespace {

constexpr const char* kDeviceCFlags =
    "-mcpu=cortex-m4 -mthumb -Os -std=c99 -ffreestanding -fno-common -fno-optimize-sibling-calls -Wall";

// The C designator of each entry inside its container's structure, built
// from the entries above it: members of an array of instances or structures
// carry their element's index, which C writes after the array's name. The
// catalogue counts the elements of an array of an array type in one run;
// `shapes` gives C's lengths of such an array by its header's path.
using Shapes = std::map<AnsiString, std::vector<std::int32_t>>;
AnsiString ElementIndexes(std::int32_t position, const std::vector<std::int32_t>& lengths) {
  if (lengths.empty()) return "[" + IntToStr(position) + "]";
  AnsiString out;
  for (std::size_t k = lengths.size(); k-- > 0;) {
    out = "[" + IntToStr(position % lengths[k]) + "]" + out;
    position /= lengths[k];
  }
  return out;
}

std::map<const ::VarSpec*, AnsiString> Designators(const TVarsSpecInfoList& list, const Shapes& shapes = {}) {
  std::map<const ::VarSpec*, AnsiString> out;
  std::vector<const ::VarSpec*> stack;
  for (int i = 0; i < list.Count(); ++i) {
    const ::VarSpec* e = list.Get(i);
    while (!stack.empty() && stack.back()->level >= e->level) stack.pop_back();
    const ::VarSpec* parent = stack.empty() ? nullptr : stack.back();
    const AnsiString own = TGetVarsInfo::ExtractBaseName(e->path);
    const AnsiString last = e->path.substr(e->path.rfind('.') + 1);
    AnsiString indexes = last.substr(own.size());
    if (parent) {
      const AnsiString parentLast = parent->path.substr(parent->path.rfind('.') + 1);
      if (last.rfind(parentLast, 0) == 0) indexes = last.substr(parentLast.size());
    }
    AnsiString d;
    if (!parent) {
      d = MemberCName(own);
    } else if (parent->is_array || parent->has_extra_span) {
      d = out[parent] + indexes;
    } else if (parent->is_compound_array) {
      const auto shape = shapes.find(AnsiUpperCase(parent->path));
      const std::vector<std::int32_t> lengths = shape == shapes.end() ? std::vector<std::int32_t>{} : shape->second;
      d = out[parent] + ElementIndexes(e->pos_array, lengths) + "." + MemberCName(own);
    } else {
      d = out[parent] + "." + MemberCName(own);
    }
    out[e] = d;
    stack.push_back(e);
  }
  return out;
}

class CrossVarsCatalogueLayout : public CatalogueTest {
 public:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (std::system("command -v arm-none-eabi-gcc >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "arm-none-eabi-gcc is not on the path";
    SetDataTypeFinder([this](const AnsiString& name) { return FindDataTypeBelow(types, name); });
  }
  void TearDown() override {
    SetDataTypeFinder(nullptr);
    TCompDataTypes::FreeAll();
    CatalogueTest::TearDown();
  }
  TDataType* CType(const char* name, int derivation) {
    TDataType* t = Type(name, derivation);
    EXPECT_EQ(TCompDataTypes::AddDataType(t), 0);
    return t;
  }
  struct Container {
    const char* name;
    AnsiString cType;
    std::uint32_t base;
  };
  // `main` run by the task, the project's declarations written as the build
  // writes them and each entry of the containers' catalogues asserted at its
  // offset by the cross compiler; at least `least` asserts.
  void ExpectCatalogueAsCompiled(TPOUElement* main, const std::vector<Container>& containers, int least,
                                 const Shapes& shapes = {}) {
    TCustomXItem* config = GetAppSupport()->GetCurrentTaskConfig();
    TCustomXItem* task = config->GetChildCount() ? config->GetChild(0) : nullptr;
    ASSERT_NE(task, nullptr);
    while (task->GetChildCount()) delete task->GetChild(0);
    auto* instance = dynamic_cast<TCustomTaskInstance*>(CreateXItem(kTaskInstanceType, "I1", 0));
    task->InsertChild(instance);
    instance->task_prog = main->Id;

    // The declarations as the build writes them: data types, instance
    // structures, then the resource's globals (which the build lays out first).
    TLibsCache::EmptyMaps();
    TLibsCache::Build();
    TCompBlockList* blocks = TCompBlockList::Instance();
    ASSERT_EQ(blocks->GenerateBlocks(7), 0);
    AnsiString c = "#include \"orvanta_lib.h\"\n#include <stddef.h>\n";
    int error = 0;
    for (int i = 0; i < TCompDataTypes::Count(); ++i) c += TCompDataTypes::GetItem(i)->GetDefinition(error);
    ASSERT_EQ(error, 0);
    for (int i = 0; i < blocks->Count(); ++i) c += blocks->GetBlock(i)->WriteDataStructure(error);
    ASSERT_EQ(error, 0);
    blocks->ClearText();
    ASSERT_EQ(WriteGlobalVarsBase(), 0);
    for (const AnsiString& text : blocks->Text()) c += text + "\n";
    for (const auto& m : services.Compile) ADD_FAILURE() << m.Id << " " << m.Text1;

    Symbol("__MAIN", kBase + 0x1000);
    Rebuild();
    int asserts = 0;
    for (const Container& k : containers) {
      const TVarsSpecInfoList* list = List(k.name);
      ASSERT_NE(list, nullptr) << k.name;
      const auto designators = Designators(*list, shapes);
      for (int i = 0; i < list->Count(); ++i) {
        const ::VarSpec* e = list->Get(i);
        // Array headers stand at the running address before alignment; their
        // elements carry the array's place.
        if (e->is_constant || e->is_reference || e->in_reference || e->is_array || e->is_compound_array ||
            e->has_extra_span || (e->ref_array && e->pos_array > 0))
          continue;
        if (e->ref_array) {
          c += "_Static_assert(offsetof(" + k.cType + ", " +
               designators.at(e).substr(0, designators.at(e).rfind('[')) + ") == " + IntToStr(e->address - k.base) +
               ", \"" + e->path + "\");\n";
        } else {
          c += "_Static_assert(offsetof(" + k.cType + ", " + designators.at(e) + ") == " +
               IntToStr(e->address - k.base) + ", \"" + e->path + "\");\n";
        }
        ++asserts;
      }
    }
    EXPECT_GE(asserts, least);
    const auto file = dir / "probe.c";
    std::ofstream(file, std::ios::binary) << c;
    const std::string cmd = std::string("arm-none-eabi-gcc ") + kDeviceCFlags + " -fsyntax-only -I" +
                            orvtest::ShellWord(ORV_TARGET_RESOURCES_DIR) + " " + orvtest::ShellWord(file.string()) +
                            " >" + orvtest::ShellWord((dir / "cc.log").string()) + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << orvtest::ReadAll(dir / "cc.log") << "\n" << c;
  }
};

TEST_F(CrossVarsCatalogueLayout, EveryEntrySitsWhereTheCompilerPutsIt) {
  TDataType* point = CType("POINT_T", 4);
  point->Def.Members = {{"x", "INT", "", "", "", ""}, {"tag", "BYTE", "", "", "", ""}};
  TDataType* rec = CType("REC_T", 4);
  rec->Def.Members = {{"id", "LINT", "", "", "", ""},   {"p", "POINT_T", "", "", "", ""},
                      {"b", "BYTE", "", "", "", ""},    {"w", "WORD", "0..2", "", "", ""},
                      {"k", "INT", "", "3", "const", ""}, {"z", "BOOL", "", "", "", ""}};
  TDataType* grid = CType("GRID_T", 3);
  grid->Def.dt_array_type = "INT";
  grid->Def.dt_array_dim = "0..1,0..2";
  // An enumeration made in this run: no base chosen yet, as a new one has.
  TDataType* fresh = CType("FRESH_T", 2);
  fresh->Def.EnumItems = {{"ONE", "", ""}, {"TWO", "", ""}};

  TPOUElement* fb = Pou(kFunctionBlockType, "Scaler");
  Var(fb, "In1", kInput, REAL_);
  Var(fb, "Ref", kInOut, INT_);
  Var(fb, "Gain", kLocal, BYTE_);
  Var(fb, "Total", kOutput, DINT_);
  dynamic_cast<TSTCode*>(fb->GetCodeImplem())->SetCodeText("Total := Total + 1;\n");

  // Every elementary type the generator declares as a value of its own.
  const char* names[] = {"gBool", "gSint", "gInt",  "gDint", "gLint", "gUsint", "gUint",
                         "gUdint", "gUlint", "gReal", "gLreal", "gTime", "gDate", "gTod",
                         "gDt",    "gStr",  "gByte", "gWord", "gDword", "gLword"};
  for (int code = 1; code <= 20; ++code) Global(names[code - 1], code, code == STRING_ ? ":20" : "");
  Global("gStrDefault", STRING_);
  Global("gRec", USER, "", "REC_T");
  Global("gRecs", USER, "0..2", "REC_T");
  Global("gGrid", USER, "", "GRID_T");
  Global("gFresh", USER, "", "FRESH_T");
  Global("gTail", BYTE_);
  Global("gFlag", BOOL_, "", "", 0, "%MX3");
  Global("gLevel", WORD_, "", "", 0, "%MW4");
  Global("gWide", 19, "", "", 0, "%MD6");

  TPOUElement* main = Pou(kProgramType, "Main");
  Var(main, "n", kLocal, INT_);
  Var(main, "s", kLocal, USER, "0..1", "Scaler");
  Var(main, "r", kLocal, USER, "", "REC_T");
  Var(main, "b", kLocal, BYTE_);
  Var(main, "arr", kLocal, 11, "1..3");
  Var(main, "gTail", kExternal, BYTE_);
  dynamic_cast<TSTCode*>(main->GetCodeImplem())->SetCodeText("n := n + 1;\ns[0](Ref := n);\n");
  ExpectCatalogueAsCompiled(
      main, {{"RES1", "__IEC_RES1_t", kBase}, {"Main", "__IEC_" + PouTypeCName("Main", "") + "_t", kBase + 0x1000}}, 91);
}

// A variable of an array type of structures, of arrays or of arrays of
// structures, in every place one can stand: each element's members sit
// where the compiler put them, and what follows the array after its end.
TEST_F(CrossVarsCatalogueLayout, ArrayTypesOfCompoundElementsSitWhereTheCompilerPutsThem) {
  CType("Recipe", 4)->Def.Members = {{"id", "BYTE", "", "", "", ""},
                                     {"temp", "REAL", "", "", "", ""},
                                     {"steps", "INT", "0..2", "", "", ""},
                                     {"tag", "BYTE", "", "", "", ""}};
  const auto arrayType = [&](const char* name, const char* element, const char* dim) {
    TDataType* t = CType(name, 3);
    t->Def.dt_array_type = element;
    t->Def.dt_array_dim = dim;
  };
  arrayType("Recipes", "Recipe", "1..3");
  arrayType("Row", "INT", "1..3");
  arrayType("Mat", "Row", "1..2");
  arrayType("Grid", "Recipes", "0..1");
  arrayType("Cells", "Recipe", "0..1,0..1");
  CType("Plant", 4)->Def.Members = {{"a", "BYTE", "", "", "", ""},
                                    {"rs", "Recipes", "", "", "", ""},
                                    {"m", "Mat", "", "", "", ""},
                                    {"two", "Recipes", "0..1", "", "", ""},
                                    {"z", "BYTE", "", "", "", ""}};

  TPOUElement* fb = Pou(kFunctionBlockType, "Oven");
  Var(fb, "On", kInput, BOOL_);
  Var(fb, "r", kLocal, USER, "", "Recipes");
  Var(fb, "g", kLocal, USER, "", "Grid");
  Var(fb, "After", kOutput, BYTE_);
  Var(fb, "io", kInOut, USER, "", "Recipes");
  Var(fb, "ii", kInOut, USER, "1..2", "Recipe");
  Var(fb, "is", kInOut, USER, "", "Recipe");
  Var(fb, "Last", kLocal, BYTE_);
  dynamic_cast<TSTCode*>(fb->GetCodeImplem())->SetCodeText("After := After + 1;\n");
  Global("gRecipes", USER, "", "Recipes");
  Global("gTail", BYTE_);

  TPOUElement* main = Pou(kProgramType, "Main");
  Var(main, "b", kLocal, BYTE_);
  Var(main, "r", kLocal, USER, "", "Recipes");
  Var(main, "m", kLocal, USER, "", "Mat");
  Var(main, "g", kLocal, USER, "", "Grid");
  Var(main, "c", kLocal, USER, "", "Cells");
  Var(main, "two", kLocal, USER, "0..1", "Recipes");
  Var(main, "p", kLocal, USER, "", "Plant");
  Var(main, "o", kLocal, USER, "", "Oven");
  Var(main, "os", kLocal, USER, "0..1", "Oven");
  Var(main, "k", kLocal, BYTE_);
  dynamic_cast<TSTCode*>(main->GetCodeImplem())->SetCodeText("b := b + 1;\no(io := r, ii := two[0], is := r[1]);\nos[1](io := r, ii := two[0], is := r[1]);\n");
  const Shapes shapes = {{"MAIN.G", {2, 3}}, {"MAIN.C", {2, 2}}, {"MAIN.TWO", {2, 3}},
                         {"MAIN.P.TWO", {2, 3}}, {"MAIN.O.G", {2, 3}}, {"MAIN.OS.G[0]", {2, 3}},
                         {"MAIN.OS.G[1]", {2, 3}}};
  ExpectCatalogueAsCompiled(
      main, {{"RES1", "__IEC_RES1_t", kBase}, {"Main", "__IEC_" + PouTypeCName("Main", "") + "_t", kBase + 0x1000}},
      200, shapes);
  // Each element is listed, as an inline array of the same elements lists it.
  for (const char* path : {"MAIN.r.temp[2]", "MAIN.m[1][2]", "MAIN.g.tag[5]", "MAIN.c.id[3]", "MAIN.two.temp[5]",
                           "MAIN.p.rs.steps[2][2]", "MAIN.p.m[1][2]", "MAIN.p.two.tag[5]", "MAIN.o.r.temp[2]",
                           "MAIN.os.g[1].temp[5]", "RES1.gRecipes.temp[2]"})
    EXPECT_NE(Entry(path), nullptr) << path;
}

// A library's block and types name the library's own types bare, beside the
// project's of the same names and other layouts: the catalogue lays each
// member out where the compiler put the library's.
TEST_F(CrossVarsCatalogueLayout, ALibrarysMembersSitWhereItsOwnTypesPutThem) {
  TCustomXItem* libTypes = nullptr;
  TCustomXItem* lib = NewProjectLibrary("DrvLib", "Drv", libTypes);
  ASSERT_NE(lib, nullptr);
  SetDataTypeFinder([&](const AnsiString& name) {
    const bool own = AnsiUpperCase(name).rfind("DRV.", 0) == 0;
    return own ? FindDataTypeBelow(libTypes, name.substr(4)) : FindDataTypeBelow(types, name);
  });
  auto libType = [&](const char* name, int derivation) {
    auto* t = dynamic_cast<TDataType*>(CreateXItem(10410, name, 0));
    libTypes->InsertChild(t);
    t->Def.dt_derivation = derivation;
    return t;
  };
  Struct("Pair", {{"y", "SINT", "", "", "", ""}});
  Type("Wide", 0)->Def.dt_direct_iec = "SINT";
  libType("Pair", 4)->Def.Members = {{"y", "LINT", "", "", "", ""}, {"t", "BYTE", "", "", "", ""}};
  libType("Wide", 0)->Def.dt_direct_iec = "LINT";
  // Texts of other sizes and alignments under one name.
  Type("Note", 0)->Def.dt_direct_iec = "STRING";
  libType("Note", 0)->Def.dt_direct_iec = "WSTRING";
  libType("Box", 4)->Def.Members = {
      {"b", "BYTE", "", "", "", ""}, {"p", "Pair", "", "", "", ""}, {"w", "Wide", "", "", "", ""},
      {"c", "BYTE", "", "", "", ""}, {"n", "Note", "", "", "", ""}, {"z", "BYTE", "", "", "", ""}};
  TDataType* row = libType("Row", 3);
  row->Def.dt_array_type = "Wide";
  row->Def.dt_array_dim = "0..1";
  TDataType* boxes = libType("Boxes", 3);
  boxes->Def.dt_array_type = "Box";
  boxes->Def.dt_array_dim = "0..1";

  // A library's block and structure named as the project's structure and
  // block of other layouts.
  Struct("Cnt", {{"y", "SINT", "", "", "", ""}});
  TPOUElement* cnt = NewPou(kFunctionBlockType, "Cnt", lib);
  Var(cnt, "q", kOutput, LINT_);
  Var(cnt, "t", kOutput, BYTE_);
  TPOUElement* gauge = Pou(kFunctionBlockType, "Gauge");
  Var(gauge, "s", kOutput, 2);
  libType("Gauge", 4)->Def.Members = {{"b", "BYTE", "", "", "", ""}, {"v", "LINT", "", "", "", ""}};

  TPOUElement* holder = NewPou(kFunctionBlockType, "Holder", lib);
  Var(holder, "c", kLocal, BYTE_);
  Var(holder, "k", kLocal, USER, "", "Cnt");
  Var(holder, "g", kLocal, USER, "", "Gauge");
  Var(holder, "x", kLocal, USER, "", "Box");
  Var(holder, "q", kLocal, USER, "", "Pair");
  Var(holder, "r", kLocal, USER, "", "Row");
  Var(holder, "bs", kLocal, USER, "", "Boxes");
  Var(holder, "d", kLocal, BYTE_);
  Var(holder, "n", kLocal, USER, "", "Note");
  Var(holder, "e", kLocal, BYTE_);
  dynamic_cast<TSTCode*>(holder->GetCodeImplem())->SetCodeText("c := c + 1;\n");
  TPOUElement* main = Pou(kProgramType, "Main");
  Var(main, "n", kLocal, BYTE_);
  Var(main, "h", kLocal, USER, "", "Drv.Holder");
  Var(main, "lb", kLocal, USER, "", "Drv.Boxes");
  Var(main, "k", kLocal, BYTE_);
  dynamic_cast<TSTCode*>(main->GetCodeImplem())->SetCodeText("n := n + 1;\nh();\n");
  TLibsCache::DiscardCurrent();
  ExpectCatalogueAsCompiled(main, {{"Main", "__IEC_" + PouTypeCName("Main", "") + "_t", kBase + 0x1000}}, 28);
  EXPECT_NE(Entry("MAIN.h.bs.p[1].y"), nullptr);
  EXPECT_NE(Entry("MAIN.lb.p[1].y"), nullptr);
  EXPECT_NE(Entry("MAIN.h.k.q"), nullptr);
  EXPECT_NE(Entry("MAIN.h.g.v"), nullptr);
}

// A text of every kind sits where the compiler puts it, and what follows it
// after its end: a STRING of its own length or of none and a WSTRING, each
// as a variable, a member, an element of an array type and the base of a
// direct type, and a member of such a type. A text starts at any byte, a
// WSTRING at an even one, whatever its size.
TEST_F(CrossVarsCatalogueLayout, TextsSitWhereTheCompilerPutsThem) {
  CType("Txt", 0)->Def.dt_direct_iec = "STRING";
  CType("WTxt", 0)->Def.dt_direct_iec = "WSTRING";
  for (const auto& [name, element] : {std::pair{"Txts", "STRING"}, {"WTxts", "WSTRING"}, {"OwnTxts", "Txt"}}) {
    TDataType* t = CType(name, 3);
    t->Def.dt_array_type = element;
    t->Def.dt_array_dim = "0..1";
  }
  CType("Label", 4)->Def.Members = {{"a", "BYTE", "", "", "", ""},    {"t", "STRING", "", "", "", ""},
                                    {"b", "BYTE", "", "", "", ""},    {"u", "STRING", ":4", "", "", ""},
                                    {"c", "BYTE", "", "", "", ""},    {"w", "WSTRING", "", "", "", ""},
                                    {"d", "BYTE", "", "", "", ""},    {"o", "Txt", "", "", "", ""},
                                    {"e", "BYTE", "", "", "", ""},    {"x", "Txts", "", "", "", ""},
                                    {"f", "BYTE", "", "", "", ""}};
  TPOUElement* main = Pou(kProgramType, "Main");
  Var(main, "a", kLocal, BYTE_);
  Var(main, "s4", kLocal, STRING_, ":4");
  Var(main, "b", kLocal, BYTE_);
  Var(main, "w", kLocal, 21);
  int n = 0;
  for (const char* type : {"Txt", "WTxt", "Txts", "WTxts", "OwnTxts", "Label"}) {
    Var(main, ("v" + std::to_string(n)).c_str(), kLocal, USER, "", type);
    Var(main, ("k" + std::to_string(n++)).c_str(), kLocal, BYTE_);
  }
  dynamic_cast<TSTCode*>(main->GetCodeImplem())->SetCodeText("a := a + 1;\n");
  ExpectCatalogueAsCompiled(main, {{"Main", "__IEC_" + PouTypeCName("Main", "") + "_t", kBase + 0x1000}}, 30);
  // A member's length makes one text of it, no array.
  const ::VarSpec* u = Entry("MAIN.v5.u");
  ASSERT_NE(u, nullptr);
  EXPECT_FALSE(u->is_array);
  EXPECT_EQ(u->size, 5u);
}

}  // namespace
