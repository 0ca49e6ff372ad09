#include "TargetTestSupport.h"

#include "compiler/target/CompDataTypes.h"
#include "core/AppSupport.h"
#include "vars/DataType.h"

#include <gtest/gtest.h>

using namespace targettest;

namespace {

class DataTypeDefinitionTest : public TargetModelTest {
 protected:
  TCustomXItem* types = nullptr;
  void SetUp() override {
    TargetModelTest::SetUp();
    TCustomXItem* project = NewRoot(10000, "P");
    GetAppSupport()->SetCurrentResource(project->FindDescendantOfType(10600)->Name);
    types = GetAppSupport()->GetCurrentDataTypes();
    ASSERT_NE(types, nullptr);
    SetDataTypeFinder([this](const AnsiString& name) { return FindDataTypeBelow(types, name); });
  }
  void TearDown() override {
    SetDataTypeFinder(nullptr);
    TCompDataTypes::FreeAll();
    TargetModelTest::TearDown();
  }
  TDataType* Type(const char* name, int derivation, TCustomXItem* parent = nullptr) {
    auto* t = dynamic_cast<TDataType*>(CreateXItem(10410, name, 0));
    (parent ? parent : types)->InsertChild(t);
    t->Def.dt_derivation = derivation;
    return t;
  }
  static AnsiString Definition(TDataType* t, int& error) {
    TCompDataTypes e(t);
    return e.GetDefinition(error);
  }
  static AnsiString Functions(TDataType* t) {
    TCompDataTypes e(t);
    return e.GetFunctions();
  }
};

TEST_F(DataTypeDefinitionTest, DirectAndSubrangeTypes) {
  TDataType* speed = Type("Speed", 0);
  speed->Def.dt_direct_iec = "INT";
  int error = -1;
  EXPECT_EQ(Definition(speed, error),
            "// SPEED direct type definition\ntypedef __IEC_INT_t          __IEC_SPEED_t;\n"
            "#define __INIT_SPEED" + std::string(28 + 1, ' ') + "__INIT_INT\n");
  EXPECT_EQ(Functions(speed), "");
  speed->Def.dt_direct_i_val = "16#FF";
  EXPECT_NE(Definition(speed, error).find("__INIT_SPEED" + std::string(28 + 1, ' ') + "255\n"), AnsiString::npos);
  speed->Def.dt_direct_i_val = "'abc'";
  EXPECT_EQ(Definition(speed, error), "");
  EXPECT_EQ(error, 38421);

  TDataType* range = Type("Range", 1);
  range->Def.dt_sub_iec = 5;
  range->Def.dt_sub_min_val = -5;
  range->Def.dt_sub_max_val = 4294967296LL;
  EXPECT_EQ(Definition(range, error),
            "// RANGE subrange type definition\ntypedef __IEC_LINT_t          __IEC_RANGE_t;\n"
            "#define __MIN_RANGE     -5LL\n#define __MAX_RANGE      4294967296LL\n"
            "#define __INIT_RANGE" + std::string(28 + 5, ' ') + "__MIN_RANGE\n"
            "\n__IEC_RANGE_t __SET_RANGE_ENUM(__IEC_RANGE_t* var, int64_t val);\n");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Functions(range),
            "\n__IEC_RANGE_t __SET_RANGE_ENUM(__IEC_RANGE_t* var, int64_t val) {\n"
            "  if (val < __MIN_RANGE) *var = __MIN_RANGE;\n  else if (val > __MAX_RANGE) *var = __MAX_RANGE;\n"
            "  else *var = (__IEC_RANGE_t)val;\n  return *var;\n}\n");
}

TEST_F(DataTypeDefinitionTest, EnumerationsNameTheirItemsAsTheBodiesDo) {
  TDataType* color = Type("Color", 2);
  color->Def.dt_enum_iec = 3;
  color->Def.EnumItems = {{"red", "", ""}, {"Green", "126", ""}};
  int error = -1;
  EXPECT_EQ(Definition(color, error),
            "// COLOR enum type definition\ntypedef enum __attribute__ ((packed)) {\n  Color__RED,\n"
            "  Color__GREEN = 126,\n  Color__MAX_ = 0x7FFF, // force type size\n} __IEC_COLOR_t;\n"
            "#define __INIT_COLOR" + std::string(28 + 2, ' ') + "Color__RED\n");
  // A type fresh from the editor, whose base was never chosen, is the INT
  // a reopened project takes it for: the same layout before and after.
  color->Def.dt_enum_iec = 0;
  EXPECT_NE(Definition(color, error).find("Color__MAX_ = 0x7FFF"), AnsiString::npos);
  std::uint16_t alignment = 0;
  EXPECT_EQ(color->CalcSize(true, true, alignment), 2);
  // Whatever the items' values, the base's width: a packed enumeration of
  // 0 and 200 alone would be one byte.
  color->Def.dt_enum_iec = 3;
  color->Def.EnumItems[1].Value = "200";
  EXPECT_NE(Definition(color, error).find("Color__MAX_ = 0x7FFF"), AnsiString::npos);
  color->Def.dt_enum_iec = 4;
  color->Def.EnumItems[1].Value = "32767";
  EXPECT_NE(Definition(color, error).find("Color__MAX_ = 0x7FFFFFFF"), AnsiString::npos);
  // A value its base does not hold is no item of it.
  color->Def.dt_enum_iec = 2;
  color->Def.EnumItems[1].Value = "200";
  EXPECT_EQ(Definition(color, error), "");
  EXPECT_EQ(error, 38420);
  TErrorMsgsMan::FreeInstance();
  color->Def.dt_enum_iec = 4;
  color->Def.EnumItems[1].Value = "one";
  EXPECT_EQ(Definition(color, error), "");
  EXPECT_EQ(error, 38420);
  EXPECT_EQ(TErrorMsgsMan::Instance()->GetErrorCount(), 1);
  // A value in an IEC literal's form is the number it spells, as the check reads it.
  color->Def.EnumItems[1].Value = "16#7_E";
  EXPECT_NE(Definition(color, error).find("Color__GREEN = 126,"), AnsiString::npos);
}

TEST_F(DataTypeDefinitionTest, ArraysLoopOverEveryElement) {
  TDataType* grid = Type("Grid", 3);
  grid->Def.dt_array_type = "INT";
  grid->Def.dt_array_dim = "0..3,0..4";
  int error = -1;
  EXPECT_EQ(Definition(grid, error),
            "// GRID array type definition\ntypedef __IEC_INT_t          __IEC_GRID_t[4][5];\n"
            "#define __INIT_GRID" + std::string(29 + 1, ' ') + "__INIT_INT\n"
            "\nvoid __GRID_init(__IEC_GRID_t data, __IEC_INT_t ival, retainFlag_t retain);\n");
  EXPECT_EQ(Functions(grid),
            "\nvoid __GRID_init(__IEC_GRID_t data, __IEC_INT_t ival, retainFlag_t retain) {\n"
            "  if (retain < rtf_Retain) {\n    __IEC_INT_t* element = (__IEC_INT_t*)data;\n"
            "    for(int i = 0; i < 20; i++){\n      element[i] = ival;\n    }\n  }\n}\n");
  grid->Def.dt_array_dim = "";
  EXPECT_EQ(Definition(grid, error), "");
  EXPECT_EQ(error, 35212);
  EXPECT_EQ(Functions(grid), "");
}

// An array type of array types starts each row as the row's type does; a
// start list over the rows, of the type or of a variable, is refused rather
// than read as rows or as their elements in silence.
TEST_F(DataTypeDefinitionTest, AnArrayTypeOfArrayTypesRefusesAListOverItsRows) {
  TDataType* row = Type("Row", 3);
  row->Def.dt_array_type = "DINT";
  row->Def.dt_array_dim = "[1..3]";
  TDataType* mat = Type("Mat", 3);
  mat->Def.dt_array_type = "Row";
  mat->Def.dt_array_dim = "[1..2]";
  int error = -1;
  EXPECT_NE(Definition(mat, error), "");
  EXPECT_EQ(error, 0);
  const std::unique_ptr<TVarRecord> listed(
      TVarsMan::NewVar("m", "", "", 0x80, 0x10, kUserTypeCode, "Mat", "", "[[1, 2, 3], [4, 5, 6]]"));
  const std::unique_ptr<TVarRecord> plain(TVarsMan::NewVar("m", "", "", 0, 0x10, kUserTypeCode, "Mat", "", ""));
  TCompDataTypes emitter(mat);
  EXPECT_EQ(emitter.GetVarInitCode("__data->M", *listed, false, error), "");
  EXPECT_EQ(error, 38421);
  EXPECT_NE(emitter.GetVarInitCode("__data->M", *plain, false, error), "");
  EXPECT_EQ(error, 0);
  mat->Def.dt_array_i_val = "[[1, 2, 3], [4, 5, 6]]";
  EXPECT_EQ(Definition(mat, error), "");
  EXPECT_EQ(error, 38421);
  EXPECT_EQ(TErrorMsgsMan::Instance()->GetErrorCount(), 1);
}

TEST_F(DataTypeDefinitionTest, StructuresTakeMembersInitFunctionsAndRetainInEitherLanguage) {
  TDataType* point = Type("Point", 4, NewLibrary("Geo", "geo"));
  point->Def.Members = {{"x", "INT", "", "5", "retain", ""}, {"y", "INT", "", "", "n_rent", ""},
                        {"k", "INT", "", "1", "const", ""}};
  int error = -1;
  EXPECT_EQ(Definition(point, error),
            "// _GEO_POINT struct type definition\ntypedef struct __IEC__GEO_POINT_STRUCT {\n"
            "  __DECLARE_VAR(INT, X)\n  __DECLARE_VAR(INT, Y)\n\n} __IEC__GEO_POINT_t;\n"
            "\nvoid ___GEO_POINT_init(__IEC__GEO_POINT_t* __data, retainFlag_t retain);\n");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Functions(point),
            "\nvoid ___GEO_POINT_init(__IEC__GEO_POINT_t* __data, retainFlag_t retain) {\n"
            "  if (retain == rtf_NonRetain)\n    memset(__data, 0x00, sizeof(__IEC__GEO_POINT_t));\n"
            "  if (retain == rtf_NonRetain) {  // retain vars\n  __INIT_VAR(INT, __data->X, 5)\n  }\n"
            "  if (retain < rtf_Retain) {  // default vars\n  }\n"
            "  // non retain vars\n  __INIT_VAR(INT, __data->Y, __INIT_INT)\n}\n");
  // An unknown flags token fails the type wherever the member stands.
  point->Def.Members.insert(point->Def.Members.begin(), {"z", "INT", "", "", "sometimes", ""});
  Definition(point, error);
  EXPECT_EQ(error, 35251);
}

// A STRING member longer than the product holds is said once, with the
// member, its structure and the limit; the build stops at it.
TEST_F(DataTypeDefinitionTest, StringMemberTooLongIsNamed) {
  TDataType* label = Type("Label", 4);
  label->Def.Members = {{"code", "INT", "", "", "", ""}, {"caption", "STRING", "", "", "", ""}};
  int error = -1;
  EXPECT_NE(Definition(label, error).find("__DECLARE_STRING(CAPTION, 246);"), AnsiString::npos);
  EXPECT_EQ(error, 0);
  label->Def.Members[1].Dim = ":300";
  TErrorMsgsMan::FreeInstance();
  Definition(label, error);
  EXPECT_EQ(error, 35135);
  TErrorMsgsMan* list = TErrorMsgsMan::Instance();
  list->ResetReadPosition();
  std::int32_t item = 0, id = 0;
  int kind = 0;
  AnsiString type, line, column, text;
  ASSERT_EQ(list->GetNextMessage(item, kind, type, line, column, id, text), 0);
  EXPECT_EQ(id, 38486);
  EXPECT_EQ(item, label->Id);
  EXPECT_EQ(text, "The length of STRING 'caption' of 'Label' must be 1 to 246 characters.");
  EXPECT_NE(list->GetNextMessage(item, kind, type, line, column, id, text), 0);
}

TEST_F(DataTypeDefinitionTest, VariablesOfUserTypesGetTheirStartValues) {
  TDataType* speed = Type("Speed", 0);
  speed->Def.dt_direct_iec = "INT";
  TDataType* cfg = Type("Config", 4);
  cfg->Def.Members = {{"a", "INT", "", "", "", ""}, {"b", "BOOL", "", "", "", ""}};
  TDataType* buf = Type("Buf", 3);
  buf->Def.dt_array_type = "BYTE";
  buf->Def.dt_array_dim = "1..4";
  for (TDataType* t : {speed, cfg, buf}) ASSERT_EQ(TCompDataTypes::AddDataType(t), 0);
  struct Case {
    VarSpec var;
    const char* text;
    int error;
  } cases[] = {
      {{"s", 0x10, 50, "Speed"}, "  __INIT_USER_VAR(__data->S, __INIT_SPEED)\n", 0},
      {{"s", 0x10, 50, "Speed", "", "16#10"}, "  __INIT_USER_VAR(__data->S, 16)\n", 0},
      {{"s", 0x10, 50, "Speed", "", "abc"}, "", 38421},
      {{"t", 0x20, 50, "Config"}, "  __CONFIG_init(&T, rtf_NonRetain);\n", 0},
      {{"c", 0x10, 50, "Config", "", "[7, TRUE]"},
       "  __CONFIG_init(&__data->C, retain);\n  __data->C.A = 7;\n  __data->C.B = TRUE;\n", 0},
      // IEC's own form names the members; those left out keep their start values.
      {{"c", 0x10, 50, "Config", "", "(b := FALSE)"}, "  __CONFIG_init(&__data->C, retain);\n  __data->C.B = FALSE;\n", 0},
      {{"c", 0x10, 50, "Config", "", "(b := FALSE, B := TRUE)"}, "", 38421},
      {{"c", 0x10, 50, "Config", "", "(z := 1)"}, "", 38421},
      {{"c", 0x10, 50, "Config", "", "[1, 2, 3]"}, "", 38421},
      {{"a", 0x10, 50, "Buf"}, "  __BUF_init(__data->A, __INIT_BUF, retain);\n", 0},
      {{"a", 0x10, 50, "Buf", "", "2#101"}, "  __BUF_init(__data->A, 5, retain);\n", 0},
      // IEC names are one name in any letter case.
      {{"n", 0x10, 50, "config"}, "  __CONFIG_init(&__data->N, retain);\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.var.name) + " " + c.var.initial);
    int error = -1;
    EXPECT_EQ(TCompBlock::WriteVarInit(Record(c.var), error), c.text);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
