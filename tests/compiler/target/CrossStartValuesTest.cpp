// Every place a declaration stands starts a value of one type at the same
// value: the type's own start value (a subrange's lower bound, a derived
// type's own value, the nearest one along a chain of direct types, an
// enumeration's first item or its own, a structure's members' and an array's
// elements'), or the value the declaration gives, which wins over the type's.
// The places are a program's local, retained local and VAR_TEMP, a global and
// a retained one, a structure's member (also one a structure value leaves
// out, one of a nested structure and one of an array of structures), a
// member array's element, an array's element, a block's local, input, output
// and VAR_TEMP, and a function's local. The kinds are drawn from the type
// table (every elementary type, and subranges of every integer) and from the
// data types' derivations, so a kind the table gains fails here until it has
// its rows. Built for the device and run on its emulated 32-bit core.
#include "DeviceRunSupport.h"

#include "vars/DataTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace buildtest;

// Named: the folder's tests are compiled together.
namespace start_values {

enum class Class { Bool, Signed, Unsigned, Bits, Real, Time, Date, Tod, Dt, String, WString, Unknown };

Class ClassOf(const TIECElementaryType& row) {
  const std::string name = row.Name;
  switch (row.ClassMask) {
    case 0x04: return row.SizeLetter == 'X' ? Class::Bool : Class::Bits;
    case 0x10: return row.SignedTwin == row.Code ? Class::Signed : Class::Unsigned;
    case 0x08: return Class::Real;
    case 0x20: return Class::Time;
    case 0x01: return name == "DATE" ? Class::Date : name == "TOD" ? Class::Tod : name == "DT" ? Class::Dt : Class::Unknown;
    case 0x02: return row.ByteSize > 255 ? Class::WString : Class::String;
    default: return Class::Unknown;
  }
}

// A class's zero (the start of a variable given none) and two other values.
struct Values {
  std::string zero, a, b;
};
Values ValuesOf(Class c) {
  switch (c) {
    case Class::Bool: return {"FALSE", "TRUE", "FALSE"};
    case Class::Signed: return {"0", "42", "-7"};
    case Class::Unsigned: case Class::Bits: return {"0", "42", "200"};
    case Class::Real: return {"0.0", "1.5", "-2.25"};
    case Class::Time: return {"T#0s", "T#20m", "T#-3s"};
    case Class::Date: return {"D#2000-01-01", "D#2024-02-29", "D#2001-05-06"};
    case Class::Tod: return {"TOD#00:00:00", "TOD#12:30:00", "TOD#01:02:03"};
    case Class::Dt: return {"DT#2000-01-01-00:00:00", "DT#2024-01-31-12:30:00", "DT#2001-02-03-04:05:06"};
    case Class::String: return {"''", "'abc'", "'xy'"};
    case Class::WString: return {"\"\"", "\"ab$00E9\"", "\"Z\""};
    default: return {};
  }
}

// A start value of integer literals alone for a type, and the literal of
// the one value it is; none for the classes no number makes.
std::pair<std::string, std::string> ConstantExpression(const std::string& type, Class c) {
  static const std::pair<const char*, std::pair<const char*, const char*>> kByType[] = {
      {"DINT", {"-2147483647 - 1", "-2147483648"}},
      {"UDINT", {"65535 * 65537", "4294967295"}},
      {"DWORD", {"65535 * 65537", "16#FFFFFFFF"}},
      {"LINT", {"2147483647 + 1", "2147483648"}},
      {"ULINT", {"65536 * 65536 * 65536 * 65535", "18446462598732840960"}},
      {"LWORD", {"(65536 * 65536) * 16#10", "68719476736"}},
      {"REAL", {"65536 * 65536", "4294967296.0"}},
      {"LREAL", {"2147483647 + 1", "2147483648.0"}},
      {"TIME", {"T#1us * (1000000 * 60 * 40)", "T#40m"}},
  };
  for (const auto& [name, row] : kByType)
    if (type == name) return {row.first, row.second};
  switch (c) {
    case Class::Signed: return {"100 - 7 * 20", "-40"};
    case Class::Unsigned: case Class::Bits: return {"(16#10 * 2 + 8) MOD 41", "40"};
    default: return {};
  }
}

// A type places declare, as seen through `leaf` (a scalar inside it): what the
// leaf starts at, and a start value a declaration may give with the leaf's
// value then. `literal`: the given value is one literal, which a member's and
// an element's declaration take too.
struct Kind {
  std::string what;
  std::string type;
  std::string leaf;
  std::string start;
  std::string given;
  std::string givenLeaf;
  bool literal = true;
  // Whether the type may be an array's element: a STRING's and a WSTRING's
  // declaration holds their length where an array's dimension would stand.
  bool arrays = true;
  bool text = false;
};

// One project's kinds: those over an elementary type, or the derivations'.
struct Group {
  std::string name;
  int row = -1;  // the elementary type's row, -1 for the user kinds
  bool given = false;
};

void PrintTo(const Group& group, std::ostream* out) { *out << group.name; }

std::vector<Group> Groups() {
  std::vector<Group> out;
  for (int i = 0; i < TIECDataDef::ElementaryTypeCount; ++i)
    for (bool given : {false, true})
      out.push_back({std::string(TIECDataDef::ElementaryTypes[i].Name) + (given ? "_Given" : ""), i, given});
  for (bool given : {false, true}) out.push_back({given ? "UserKinds_Given" : "UserKinds", -1, given});
  return out;
}

class CrossStartValues : public DeviceBuildTest, public testing::WithParamInterface<Group> {
 protected:
  static void Declare(TVarsMan& vars, const std::string& name, std::uint8_t scope, const std::string& type,
                      const std::string& initial, bool retain = false, const std::string& dimension = "") {
    const int code = TIECDataDef::TypeCode(type);
    const std::uint16_t flags =
        (initial.empty() ? 0 : VarAttr::HasInitValue) | (retain ? VarAttr::Retain : std::uint16_t{0});
    vars.AddVar(name, "", "", flags, scope, code ? code : kUserTypeCode, code ? "" : type, dimension, initial);
  }
  static TDataType* Structure(const std::string& name, const std::vector<TDataTypeMember>& members) {
    TDataType* t = AddDataType(name, 4);
    t->Def.Members = members;
    return t;
  }

  // The kinds over the elementary type of `row`.
  std::vector<Kind> ElementaryKinds(const TIECElementaryType& row) {
    const Class c = ClassOf(row);
    const Values v = ValuesOf(c);
    const std::string n = row.Name;
    const bool text = c == Class::String || c == Class::WString;
    std::vector<Kind> kinds{{n, n, "", v.zero, v.a, v.a, true, !text}};
    TDataType* plain = AddDataType("Plain", 0);
    plain->Def.dt_direct_iec = n;
    kinds.push_back({"a direct type without a start value", "Plain", "", v.zero, v.a, v.a});
    TDataType* own = AddDataType("Own", 0);
    own->Def.dt_direct_iec = n;
    own->Def.dt_direct_i_val = v.a;
    kinds.push_back({"a direct type with its own start value", "Own", "", v.a, v.b, v.b});
    TDataType* chained = AddDataType("Chained", 0);
    chained->Def.dt_direct_iec = "Own";
    kinds.push_back({"a direct type over one with a start value", "Chained", "", v.a, v.b, v.b});
    TDataType* listed = AddDataType("Listed", 3);
    listed->Def.dt_array_type = n;
    listed->Def.dt_array_dim = "[0..1]";
    listed->Def.dt_array_i_val = "[" + v.b + ", " + v.a + "]";
    kinds.push_back({"a named array type with its own list", "Listed", "[1]", v.a, "[" + v.a + ", " + v.b + "]", v.b,
                     false});
    // Integer literals alone, as one constant of their exact value: past
    // 32 bits where the type holds it, at the type's edge otherwise.
    if (const std::string constant = ConstantExpression(n, c).first; !constant.empty()) {
      const std::string value = ConstantExpression(n, c).second;
      kinds.push_back({"a constant expression", n, "", v.zero, constant, value});
      TDataType* folded = AddDataType("Folded", 0);
      folded->Def.dt_direct_iec = n;
      folded->Def.dt_direct_i_val = constant;
      kinds.push_back({"a direct type whose start value is a constant expression", "Folded", "", value, constant, value});
    }
    for (Kind& k : kinds) k.text = text;
    if (c == Class::Signed || c == Class::Unsigned) {
      TDataType* low = AddDataType("Low", 1);
      low->Def.dt_sub_iec = row.Code;
      low->Def.dt_sub_min_val = 2;
      low->Def.dt_sub_max_val = 100;
      kinds.push_back({"a subrange", "Low", "", "2", "9", "9"});
      TDataType* seven = AddDataType("Seven", 1);
      seven->Def.dt_sub_iec = row.Code;
      seven->Def.dt_sub_min_val = 5;
      seven->Def.dt_sub_max_val = 50;
      seven->Def.dt_sub_i_val = "7";
      kinds.push_back({"a subrange with its own start value", "Seven", "", "7", "9", "9"});
      kinds.push_back({"a subrange given a constant expression", "Low", "", "2", "(20 - 2) / 2 MOD 5 + 3 * 2", "10"});
      TDataType* folded = AddDataType("SevenFolded", 1);
      folded->Def.dt_sub_iec = row.Code;
      folded->Def.dt_sub_min_val = 5;
      folded->Def.dt_sub_max_val = 50;
      folded->Def.dt_sub_i_val = "(20 - 6) / 2";
      kinds.push_back({"a subrange whose start value is a constant expression", "SevenFolded", "", "7", "9", "9"});
      TDataType* over = AddDataType("OverLow", 0);
      over->Def.dt_direct_iec = "Low";
      kinds.push_back({"a direct type over a subrange", "OverLow", "", "2", "9", "9"});
    }
    return kinds;
  }

  // A kind of each derivation but the direct one, drawn from the type's
  // derivations: one the data types gain fails until it has a row here.
  std::vector<Kind> UserKinds() {
    std::vector<Kind> kinds;
    TDataType* low = AddDataType("Low", 1);
    low->Def.dt_sub_iec = TIECDataDef::TypeCode("INT");
    low->Def.dt_sub_min_val = 2;
    low->Def.dt_sub_max_val = 10;
    TDataType* myi = AddDataType("Myi", 0);
    myi->Def.dt_direct_iec = "INT";
    myi->Def.dt_direct_i_val = "42";
    for (int derivation = 0; derivation < 16; ++derivation) {
      const std::string probe = "Probe" + std::to_string(derivation);
      TDataType* t = AddDataType(probe, derivation);
      t->Def.dt_direct_iec = "INT";
      t->Def.dt_sub_iec = TIECDataDef::TypeCode("INT");
      t->Def.dt_array_type = "INT";
      t->Def.dt_array_dim = "[0..1]";
      const bool known = TDataTypes::GetTypeCode(probe, false) != 0;
      GetAppSupport()->GetCurrentDataTypes()->DeleteChild(t);
      TLibsCache::DiscardCurrent();
      switch (derivation) {
        case 0: case 1: break;  // the elementary groups' kinds
        case 2: {
          TDataType* e = AddDataType("Colour", 2);
          e->Def.dt_enum_iec = TIECDataDef::TypeCode("INT");
          e->Def.EnumItems = {{"cRed", "", ""}, {"cGreen", "", ""}, {"cBlue", "", ""}};
          kinds.push_back({"an enumeration", "Colour", "", "cRed", "cBlue", "cBlue"});
          TDataType* f = AddDataType("Fruit", 2);
          f->Def.dt_enum_iec = TIECDataDef::TypeCode("INT");
          f->Def.EnumItems = {{"fApple", "", ""}, {"fPear", "", ""}, {"fPlum", "", ""}};
          f->Def.dt_enun_i_val = "fPear";
          kinds.push_back({"an enumeration with its own start value", "Fruit", "", "fPear", "fPlum", "fPlum"});
          // Values of a type over an enumeration are its items: compared
          // with them as the enumeration's own are.
          AddDataType("OverFruit", 0)->Def.dt_direct_iec = "Fruit";
          kinds.push_back({"a direct type over an enumeration", "OverFruit", "", "fPear", "fPlum", "fPlum"});
          TDataType* ownFruit = AddDataType("OwnFruit", 0);
          ownFruit->Def.dt_direct_iec = "Fruit";
          ownFruit->Def.dt_direct_i_val = "fPlum";
          kinds.push_back({"a direct type over an enumeration with its own start value", "OwnFruit", "", "fPlum",
                           "fApple", "fApple"});
          break;
        }
        case 3: {
          TDataType* a = AddDataType("Lows", 3);
          a->Def.dt_array_type = "Low";
          a->Def.dt_array_dim = "[0..2]";
          kinds.push_back({"an array of a subrange", "Lows", "[1]", "2", "[5, 6]", "6", false});
          TDataType* listed = AddDataType("Listed", 3);
          listed->Def.dt_array_type = "INT";
          listed->Def.dt_array_dim = "[0..2]";
          listed->Def.dt_array_i_val = "[4, 5, 6]";
          kinds.push_back({"an array type with its own list", "Listed", "[1]", "5", "[8, 9]", "9", false});
          break;
        }
        case 4: {
          Structure("Rsx", {{"x", "INT", "", "", "", ""}, {"m", "Low", "", "", "", ""}});
          kinds.push_back({"a structure", "Rsx", ".m", "2", "(m := 9)", "9", false});
          kinds.push_back({"a structure, the member a value leaves out", "Rsx", ".m", "2", "(x := 1)", "2", false});
          Structure("Nest", {{"s", "Rsx", "", "", "", ""}, {"r", "Myi", "[0..1]", "", "", ""}});
          kinds.push_back({"a nested structure", "Nest", ".s.m", "2", "(s := (m := 9))", "9", false});
          // The inner value names some members; the others keep the start
          // values the member's declaration gave them.
          Structure("NestI", {{"s", "Rsx", "", "(m := 8)", "", ""}, {"k", "INT", "", "", "", ""}});
          kinds.push_back({"a member structure with its own value", "NestI", ".s.m", "8", "(k := 1, s := (x := 3))",
                           "8", false});
          kinds.push_back({"a structure's member array", "Nest", ".r[1]", "42", "", "", false});
          TDataType* rows = AddDataType("Rows", 3);
          rows->Def.dt_array_type = "Rsx";
          rows->Def.dt_array_dim = "[0..1]";
          kinds.push_back({"an array of structures", "Rows", "[1].m", "2", "", "", false});
          break;
        }
        default:
          EXPECT_FALSE(known) << "derivation " << derivation << ": a kind of type this test has no rows for";
          break;
      }
    }
    return kinds;
  }
};

TEST_P(CrossStartValues, EveryPlaceOfATypeStartsAtTheSameValue) {
  const Group group = GetParam();
  std::vector<Kind> kinds;
  if (group.row >= 0) {
    const TIECElementaryType& row = TIECDataDef::ElementaryTypes[group.row];
    ASSERT_NE(ClassOf(row), Class::Unknown) << row.Name << ": a type of a class this test has no values for";
    kinds = ElementaryKinds(row);
  } else {
    kinds = UserKinds();
  }
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  TVarsMan& main = VarsOf(mainProgram);
  struct Check {
    std::string what, expression;
  };
  std::vector<Check> checks;
  std::string body;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const Kind& k = kinds[i];
    const std::string s = std::to_string(i), t = k.type;
    // What a place given the value starts at, and what one given none does.
    const bool given = group.given && !k.given.empty();
    const std::string value = given ? k.given : "";
    const std::string leafValue = given ? k.givenLeaf : k.start;
    const bool literal = given && k.literal;
    const std::string memberValue = literal ? k.given : "", memberLeaf = literal ? k.givenLeaf : k.start;
    auto check = [&](const std::string& place, const std::string& access, const std::string& expected) {
      checks.push_back({k.what + " (" + t + ") in " + place, access + k.leaf + " = " + expected});
    };
    Declare(main, "l" + s, VarScope::Local, t, value);
    check("a program's local", "l" + s, leafValue);
    Declare(main, "r" + s, VarScope::Local, t, value, true);
    check("a program's retained local", "r" + s, leafValue);
    // The device's stack holds no program's temporary text of every kind at
    // once: a text's VAR_TEMP is each block's own below.
    if (!k.text) {
      Declare(main, "tp" + s, VarScope::Temp, t, value);
      check("a program's VAR_TEMP", "tp" + s, leafValue);
    }
    for (const bool retain : {false, true}) {
      const std::string g = (retain ? "gr" : "g") + s;
      Declare(globals, g, VarScope::Global, t, value, retain);
      Declare(main, g, VarScope::External, t, "");
      check(retain ? "a retained global" : "a global", g, leafValue);
    }
    Structure("M" + s, {{"pad", "INT", "", "", "", ""}, {"m", t, "", memberValue, "", ""}});
    Declare(main, "sm" + s, VarScope::Local, "M" + s, "");
    check("a structure's member", "sm" + s + ".m", memberLeaf);
    Declare(main, "so" + s, VarScope::Local, "M" + s, "(pad := 1)");
    check("a member a structure value leaves out", "so" + s + ".m", memberLeaf);
    Declare(main, "srm" + s, VarScope::Local, "M" + s, "", true);
    check("a retained structure's member", "srm" + s + ".m", memberLeaf);
    Structure("N" + s, {{"inner", "M" + s, "", "", "", ""}});
    Declare(main, "sn" + s, VarScope::Local, "N" + s, "");
    check("a nested structure's member", "sn" + s + ".inner.m", memberLeaf);
    Declare(main, "sa" + s, VarScope::Local, "M" + s, "", false, "[0..1]");
    check("an array of structures' member", "sa" + s + "[1].m", memberLeaf);
    if (k.arrays) {
      Structure("MA" + s, {{"m", t, "[0..1]", "", "", ""}});
      Declare(main, "ma" + s, VarScope::Local, "MA" + s, "");
      check("a member array's element", "ma" + s + ".m[1]", k.start);
      Declare(main, "ae" + s, VarScope::Local, t, literal ? "[" + k.given + ", " + k.given + "]" : "", false,
              "[0..1]");
      check("an array's element", "ae" + s + "[1]", memberLeaf);
    }
    // A block's own places, checked in its body.
    TCustomXItem* block = AddPou("B" + s, kFunctionBlockType, "");
    std::string blockBody;
    const std::pair<const char*, std::uint8_t> blockPlaces[] = {
        {"local", VarScope::Local}, {"input", VarScope::Input}, {"VAR_TEMP", VarScope::Temp}};
    for (const auto& [place, scope] : blockPlaces) {
      const std::string v = std::string("v") + place[0], q = std::string("q") + place[0];
      Declare(VarsOf(block), v, scope, t, value);
      Declare(VarsOf(block), q, VarScope::Output, "BOOL", "");
      blockBody += q + " := " + v + k.leaf + " = " + leafValue + ";\r\n";
      checks.push_back({k.what + " (" + t + ") in a block's " + place, "b" + s + "." + q});
    }
    Declare(VarsOf(block), "o", VarScope::Output, t, value);
    SetBodyOf(block, blockBody);
    Declare(main, "b" + s, VarScope::Local, "B" + s, "");
    body += "b" + s + "();\r\n";
    check("a block's output", "b" + s + ".o", leafValue);
    TCustomXItem* fn = AddPou("F" + s, kFunctionType, "F" + s + " := n = 0 AND v" + k.leaf + " = " + leafValue + ";", 1);
    Declare(VarsOf(fn), "n", VarScope::Input, "INT", "");
    Declare(VarsOf(fn), "v", VarScope::Local, t, value);
    checks.push_back({k.what + " (" + t + ") in a function's local", "F" + s + "(n := 0)"});
  }
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const std::string e = "e" + std::to_string(i);
    Declare(globals, e, VarScope::Global, "BOOL", "");
    Declare(main, e, VarScope::External, "BOOL", "");
    body += e + " := " + checks[i].expression + ";\r\n";
  }
  SetBody(body);
  const auto device = BuildForDevice();
  ASSERT_TRUE(device) << body;
  ASSERT_TRUE(device->Cycle());
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const std::uint8_t* e = device->Global("e" + std::to_string(i), 1);
    ASSERT_NE(e, nullptr) << "e" << i;
    EXPECT_EQ(*e, 1) << checks[i].what << ": " << checks[i].expression;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CrossStartValues, testing::ValuesIn(Groups()),
                         [](const testing::TestParamInfo<Group>& info) { return info.param.name; });

}  // namespace start_values
