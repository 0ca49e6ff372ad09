#include "VarsTestSupport.h"

#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "core/AppSupport.h"
#include "project/Function.h"
#include "project/IECPrograms.h"
#include "project/ProjectTestSupport.h"
#include "sys/Encoding.h"
#include "vars/VarRecord.h"
#include "vars/DataType.h"
#include "vars/GlobalVariables.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

namespace {

class VariableChecksTest : public ptest::ModelTest {
 protected:
  TCustomXItem* resource = nullptr;
  TVariables* globals = nullptr;
  TCustomXItem* pous = nullptr;

  void SetUp() override {
    ModelTest::SetUp();
    TCustomXItem* project = NewRoot(10000, "P");
    resource = project->FindDescendantOfType(10600);
    resource->SetName("R1");
    GetAppSupport()->SetCurrentResource("R1");
    globals = dynamic_cast<TVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
    pous = GetAppSupport()->GetCurrentPrograms();
    services.Programs = pous;
    // The checks resolve names over the current resource's trees here rather
    // than through a built libraries cache, which would need a device.
    SetLibsCachePouLookup(nullptr);
    SetDataTypeFinder(nullptr);
  }
  static TVarRecord* Add(TVariables* list, const AnsiString& name, std::uint8_t scope, std::int32_t code,
                         const AnsiString& userType = "") {
    return list->Vars->AddVar(name, "", "", 0, scope, code, userType, "", "");
  }
};

TEST_F(VariableChecksTest, NamesInTheListAndAcrossGlobalsAndIoMapping) {
  ASSERT_NE(globals, nullptr);
  Add(globals, "Speed", VarScope::Global, 3);
  Add(globals, "SPEED", VarScope::Global, 3);
  Add(globals, "Lamp", VarScope::Global, 1);
  EXPECT_EQ(globals->CheckVarName("Speed"), 35053);
  EXPECT_EQ(globals->CheckVarName("Lamp"), 0);
  EXPECT_EQ(globals->CheckVarName("1x"), 35052);

  // Without a current device the globals skip the clash test.
  auto* io = dynamic_cast<TVariables*>(resource->FindDescendantOfType(kIOMappingType));
  ASSERT_NE(io, nullptr);
  Add(io, "LAMP", VarScope::IOVar, 1);
  EXPECT_EQ(globals->CheckVarName("Lamp"), 0);
  auto* hardware = THardware::GetCurrent();
  ASSERT_NE(hardware, nullptr);
  hardware->CurrentDevice = io->Parent->Id;
  ASSERT_NE(THardwareDevice::GetCurrent(), nullptr);
  EXPECT_EQ(io->CheckVarName("LAMP"), 35061);
  EXPECT_EQ(globals->CheckVarName("Lamp"), 35061);
  EXPECT_EQ(globals->CheckVarName("Speed"), 35053);  // duplicates are found first
}

// A list's validation reads the other list's names once for all of its own:
// each name both declare is said in both, by its own spelling, and only those.
TEST_F(VariableChecksTest, ValidationNamesEveryDeclarationTheOtherListAlsoHas) {
  auto* io = dynamic_cast<TVariables*>(resource->FindDescendantOfType(kIOMappingType));
  ASSERT_NE(io, nullptr);
  THardware::GetCurrent()->CurrentDevice = io->Parent->Id;
  for (const char* name : {"Lamp", "Speed", "valve", "Door_1"}) Add(globals, name, VarScope::Global, 1);
  for (const char* name : {"LAMP", "Valve", "Horn"}) Add(io, name, VarScope::IOVar, 1);
  const auto clashes = [&](TVariables* list) {
    services.Compile.clear();
    list->ValidateVariables();
    std::vector<AnsiString> names;
    for (const ptest::CompileMessage& m : services.Compile)
      if (m.Id == 35061) names.push_back(m.Text1);
    return names;
  };
  EXPECT_EQ(clashes(globals), (std::vector<AnsiString>{"Lamp", "valve"}));
  EXPECT_EQ(clashes(io), (std::vector<AnsiString>{"LAMP", "Valve"}));
  // The names are read anew in the next run.
  Add(io, "door_1", VarScope::IOVar, 1);
  EXPECT_EQ(clashes(globals), (std::vector<AnsiString>{"Lamp", "valve", "Door_1"}));
  // A point renamed away from a global's name no longer meets it.
  io->Vars->FindVar("LAMP", true)->SetName("Lamp_Q");
  EXPECT_EQ(clashes(globals), (std::vector<AnsiString>{"valve", "Door_1"}));
  EXPECT_EQ(clashes(io), (std::vector<AnsiString>{"Valve", "door_1"}));
}

TEST_F(VariableChecksTest, TypesAndRecursion) {
  TVariables* list = globals;
  const struct {
    std::uint8_t scope;
    std::int32_t code;
    const char* user;
    int expected;
  } cases[] = {
      {VarScope::Local, 0, "", 35054},        {VarScope::Local, 4, "", 0},
      {VarScope::Local, 22, "", 35054},       {VarScope::Local, kUserTypeCode, "Nothing", 35054},
      {VarScope::Local, 280, "", 35054},      {VarScope::Input, 280, "", 0},
      {VarScope::InOut, 447, "", 0},
  };
  for (const auto& c : cases) {
    TVarRecord* rec = Add(list, "v", c.scope, c.code, c.user);
    AnsiString t1, t2;
    EXPECT_EQ(list->CheckVarType(rec, t1, t2), c.expected) << c.code << " " << c.user;
    list->Vars->DeleteVar(rec);
  }

  // A function block that holds an instance of itself, named in another case.
  auto* fb = new TFBlock("Loop", 11620, 3);
  pous->InsertChild(fb);
  auto* local = dynamic_cast<TVariables*>(CreateXItem(10320, "Vars", 0));
  fb->InsertChild(local);
  TVarRecord* self = Add(local, "inner", VarScope::Local, kUserTypeCode, "loop");
  AnsiString t1, t2;
  EXPECT_EQ(local->CheckVarType(self, t1, t2), 35060);
  EXPECT_EQ(t1, "Loop");
  EXPECT_EQ(t2, "inner");

  // Data types answer first: a data type of that name without recursion passes.
  TCustomXItem* types = resource->FindDescendantOfType(10400);
  ASSERT_NE(types, nullptr);
  TCustomXItem* loopType = CreateXItem(10410, "LOOP", 0);
  types->InsertChild(loopType);
  EXPECT_EQ(local->CheckVarType(self, t1, t2), 0);
  // A structure that holds a member of its own type leads back to itself.
  auto* loopDef = dynamic_cast<TDataType*>(loopType);
  ASSERT_NE(loopDef, nullptr);
  loopDef->Def.dt_derivation = 4;
  loopDef->Def.Members = {TDataTypeMember{"next", "LOOP", "", "", "", ""}};
  EXPECT_EQ(local->CheckVarType(self, t1, t2), 35060);
  // The container's own lookup is exact.
  EXPECT_EQ(TIECPrograms::FindDataType("LOOP"), loopType);
  EXPECT_EQ(TIECPrograms::FindDataType("Loop"), nullptr);
}

TEST_F(VariableChecksTest, Classes) {
  ASSERT_NE(globals, nullptr);
  Add(globals, "Motor", VarScope::Global, 1);
  const struct {
    const char* name;
    const char* cls;
    std::uint16_t attrs;
    int expected;
  } cases[] = {
      {"x", "", 0, 35057},          {"x", "input", 0, 35057},          {"x", "Entrada", 0, 35057},
      {"MOTOR", "External", 4, 0},  {"Pump", "External", 0, 35058},    {"t", "Temporary", 4, 35062},
      {"t", "Temporary", 4 | 8, 35062}, {"t", "Temporary", 2, 0},     {"t", "Temporary", 1, 0},
      {"x", "Input", 4, 0},         {"x", "Output", 0, 0},             {"x", "Input/Output", 0, 0},
      {"x", "Local", 0, 0},         {"x", "Global", 0, 0},             {"x", "IOVar", 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(globals->CheckVarClass(c.name, c.cls, c.attrs), c.expected) << c.name << " " << c.cls;
  // Without a current resource no global variable can declare an external.
  GetAppSupport()->SetCurrentResource("Elsewhere");
  ASSERT_EQ(GetAppSupport()->GetCurrentGlobalVariables(), nullptr);
  EXPECT_EQ(globals->CheckVarClass("MOTOR", "External", 0), 35058);
}

}  // namespace

namespace {

std::vector<int> MessageIds(const ptest::TFakeServices& s) {
  std::vector<int> ids;
  for (const ptest::CompileMessage& m : s.Compile) ids.push_back(m.Id);
  return ids;
}

TEST_F(VariableChecksTest, ValidationCollectsEveryFindingInOrder) {
  auto* fb = new TFBlock("Ctrl", 11620, 3);
  pous->InsertChild(fb);
  auto* local = dynamic_cast<TVariables*>(CreateXItem(10320, "Vars", 0));
  fb->InsertChild(local);
  EXPECT_EQ(local->ValidateVariables(), 0);
  TVarRecord* dummy = Add(local, "1bad", VarScope::Local, 0);
  dummy->AttributeFlags = VarAttr::Dummy;
  EXPECT_EQ(local->ValidateVariables(), 0);
  EXPECT_TRUE(services.Compile.empty());

  // Name, class and type of one declaration, in that order; its dimension is
  // not looked at once the type failed, nor that of the next declaration.
  Add(local, "9x", VarScope::External, 0)->SetDimension("[5..1]");
  TVarRecord* later = Add(local, "ok", VarScope::Local, 3);
  later->SetDimension("[5..1]");
  EXPECT_EQ(local->ValidateVariables(), -1);
  EXPECT_EQ(MessageIds(services), (std::vector<int>{35052, 35058, 35054}));
  EXPECT_EQ(services.Compile[0].Item, local->Id);
  EXPECT_EQ(services.Compile[0].Text1, "9x");
  EXPECT_EQ(services.Compile[0].Text2, "0");

  // Without the type failure the dimension is checked, and a failed dimension
  // switches the initial-value check off for the rest of the run.
  services.Compile.clear();
  local->Vars->DeleteVar(local->Vars->GetVar(1));
  later->SetInitialValue("no number");
  Add(local, "other", VarScope::Local, 3)->SetInitialValue("also none");
  EXPECT_EQ(local->ValidateVariables(), -1);
  EXPECT_EQ(MessageIds(services), (std::vector<int>{35055}));
  later->SetDimension("[1..5]");
  services.Compile.clear();
  EXPECT_EQ(local->ValidateVariables(), -1);
  EXPECT_EQ(MessageIds(services), (std::vector<int>{35051, 35051}));

  // The project walk validates local lists after their children.
  services.Compile.clear();
  later->SetDimension("[5..1]");
  pous->PropagatePath("");
  EXPECT_EQ(MessageIds(services), (std::vector<int>{35055}));
}

// An enumerated declaration starts at one of its type's items, alone or
// qualified by the type; anything else is refused with the value and the
// type in the message.
TEST_F(VariableChecksTest, EnumeratedInitialValuesAreItemsOfTheirType) {
  auto* fb = new TFBlock("Ctrl", 11620, 3);
  pous->InsertChild(fb);
  auto* local = dynamic_cast<TVariables*>(CreateXItem(10320, "Vars", 0));
  fb->InsertChild(local);
  TCustomXItem* types = resource->FindDescendantOfType(10400);
  ASSERT_NE(types, nullptr);
  for (const char* name : {"Light", "Other"}) {
    auto* type = dynamic_cast<TDataType*>(CreateXItem(10410, name, 0));
    ASSERT_NE(type, nullptr);
    type->Def.dt_derivation = 2;
    type->Def.EnumItems = {{name[0] == 'L' ? "Red" : "Blue", "", ""}, {"Green", "", ""}};
    types->InsertChild(type);
  }
  const struct {
    const char* initial;
    bool accepted;
  } cases[] = {
      {"Red", true},        {"green", true},     {"Light#Green", true}, {"LIGHT # red", true},
      {"0", false},         {"Blue", false},     {"Other#Green", false}, {"Light#Blue", false},
      {"Light#", false},    {"#Red", false},
  };
  for (const auto& c : cases) {
    while (local->Vars->Count() > 0) local->Vars->DeleteVar(local->Vars->GetVar(0));
    Add(local, "l", VarScope::Local, kUserTypeCode, "Light")->SetInitialValue(c.initial);
    services.Compile.clear();
    EXPECT_EQ(local->ValidateVariables(), c.accepted ? 0 : -1) << c.initial;
    if (c.accepted) continue;
    ASSERT_EQ(MessageIds(services), (std::vector<int>{38421})) << c.initial;
    EXPECT_EQ(services.Compile[0].Text1, "l");
    EXPECT_NE(services.Compile[0].Text3.find(std::string("'") + c.initial + "'"), std::string::npos)
        << services.Compile[0].Text3;
    EXPECT_NE(services.Compile[0].Text3.find("'Light'"), std::string::npos) << services.Compile[0].Text3;
  }
}

// An initial value the check refuses is said with the variable, its type
// and why, never with the dialog's bare title.
TEST_F(VariableChecksTest, RefusedInitialValuesSayTheVariableTheTypeAndWhy) {
  auto* fb = new TFBlock("Ctrl", 11620, 3);
  pous->InsertChild(fb);
  auto* local = dynamic_cast<TVariables*>(CreateXItem(10320, "Vars", 0));
  fb->InsertChild(local);
  const struct {
    const char* initial;
    std::int32_t type;
    const char* text;
  } cases[] = {
      {"30000 * 3", 3, "Initial value '30000 * 3' of 'v' is no value of type 'INT', whose values run -32768..32767."},
      {"2147483647 + 1", 4,
       "Initial value '2147483647 + 1' of 'v' is no value of type 'DINT', whose values run -2147483648..2147483647."},
      {"0 - 1", 9, "Initial value '0 - 1' of 'v' is no value of type 'ULINT', whose values run 0..18446744073709551615."},
      {"18446744073709551615 + 1 - 2", 9,
       "Initial value '18446744073709551615 + 1 - 2' of 'v' is no value of type 'ULINT', whose values run "
       "0..18446744073709551615."},
      {"2 ** 3", 3, "Initial value '2 ** 3' of 'v' is no value of type 'INT': an initial value is a literal, not an expression."},
      {"k + 1", 3, "Initial value 'k + 1' of 'v' is no value of type 'INT': an initial value is a literal, not an expression."},
      {"-1", 8, "Initial value '-1' of 'v' is no value of type 'UDINT', whose values run 0..4294967295."},
      {"40000", 3, "Initial value '40000' of 'v' is no value of type 'INT', whose values run -32768..32767."},
      {"abc", 4, "Initial value 'abc' of 'v' is no literal of type 'DINT'."},
      {"'a-b'", 4, "Initial value ''a-b'' of 'v' is no literal of type 'DINT'."},
  };
  for (const auto& c : cases) {
    while (local->Vars->Count() > 0) local->Vars->DeleteVar(local->Vars->GetVar(0));
    Add(local, "v", VarScope::Local, c.type)->SetInitialValue(c.initial);
    services.Compile.clear();
    EXPECT_EQ(local->ValidateVariables(), -1) << c.initial;
    ASSERT_EQ(MessageIds(services), (std::vector<int>{35051})) << c.initial;
    EXPECT_EQ(services.Compile[0].Text1, "v");
    EXPECT_EQ(services.Compile[0].Text3, c.text);
  }
}

// A STRING holds 1 to 246 characters: any other declared length is refused
// at the validation, naming the variable, its owner and the limit.
TEST_F(VariableChecksTest, StringLengthsOutsideTheLimitAreNamed) {
  auto* fb = new TFBlock("Ctrl", 11620, 3);
  pous->InsertChild(fb);
  auto* local = dynamic_cast<TVariables*>(CreateXItem(10320, "Vars", 0));
  fb->InsertChild(local);
  const struct {
    TVariables* list;
    const char* dimension;
    const char* owner;  // "" where the length is accepted
  } cases[] = {
      {local, "", ""},      {local, ":1", ""},        {local, ":246", ""}, {local, ":247", "Ctrl"},
      {local, ":0", "Ctrl"}, {globals, ":300", "R1"}, {globals, ":80", ""},
  };
  for (const auto& c : cases) {
    for (TVariables* list : {local, globals})
      while (list->Vars->Count() > 0) list->Vars->DeleteVar(list->Vars->GetVar(0));
    Add(c.list, "text", c.list == local ? VarScope::Local : VarScope::Global, 16)->SetDimension(c.dimension);
    services.Compile.clear();
    EXPECT_EQ(c.list->ValidateVariables(), *c.owner ? -1 : 0) << c.dimension;
    if (!*c.owner) continue;
    ASSERT_EQ(MessageIds(services), (std::vector<int>{38486})) << c.dimension;
    EXPECT_EQ(services.Compile[0].Text1, "text");
    EXPECT_EQ(services.Compile[0].Text3,
              "The length of STRING 'text' of '" + std::string(c.owner) + "' must be 1 to 246 characters.");
  }
}

// A run finds the names declared more than once, whatever their case, how
// often they come and where they stand in the list; the longest names differ
// in their last letter only.
TEST_F(VariableChecksTest, ValidationFindsEveryDeclarationOfARepeatedName) {
  auto* fb = new TFBlock("Ctrl", 11620, 3);
  pous->InsertChild(fb);
  auto* local = dynamic_cast<TVariables*>(CreateXItem(10320, "Vars", 0));
  fb->InsertChild(local);
  const AnsiString full(31, 'n');
  const char* const names[] = {"b", "Thrice", "a", "THRICE", "once", "thrice", "B"};
  for (const char* name : names) Add(local, name, VarScope::Local, 3);
  Add(local, full, VarScope::Local, 3);
  Add(local, full.substr(0, 30) + "m", VarScope::Local, 3);
  EXPECT_EQ(local->ValidateVariables(), -1);
  std::vector<AnsiString> repeated;
  for (const ptest::CompileMessage& m : services.Compile) {
    EXPECT_EQ(m.Id, 35053) << m.Text1;
    repeated.push_back(m.Text1);
  }
  EXPECT_EQ(repeated, (std::vector<AnsiString>{"b", "Thrice", "THRICE", "thrice", "B"}));

  services.Compile.clear();
  local->Vars->DeleteVar(local->Vars->GetVar(6));
  local->Vars->DeleteVar(local->Vars->GetVar(0));
  EXPECT_EQ(local->ValidateVariables(), -1);
  EXPECT_EQ(MessageIds(services), (std::vector<int>{35053, 35053, 35053}));
}

// Names written in Cyrillic, whose letters the record holds as marks: a name
// of 31 letters is longer in bytes than the record's field. Each is said to be
// no identifier, once, as it was written; none is taken for another.
TEST_F(VariableChecksTest, NamesHeldAsMarksAreEachRefusedAsWritten) {
  auto* fb = new TFBlock("Ctrl", 11620, 3);
  pous->InsertChild(fb);
  auto* local = dynamic_cast<TVariables*>(CreateXItem(10320, "Vars", 0));
  fb->InsertChild(local);
  AnsiString stem;
  for (int i = 0; i < 30; ++i) stem += UnheldMark(0x0416);  // Zhe
  const std::vector<AnsiString> names = {stem + UnheldMark(0x0430), stem + UnheldMark(0x0431), stem + "x",
                                         stem + "x", UnheldMark(0x0416) + "a"};
  for (const AnsiString& name : names) Add(local, name, VarScope::Local, 3);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(local->Vars->GetVar(i)->GetName(), names[static_cast<std::size_t>(i)]);
  EXPECT_EQ(local->ValidateVariables(), -1);
  std::vector<AnsiString> refused;
  for (const ptest::CompileMessage& m : services.Compile) {
    EXPECT_EQ(m.Id, 35052) << AnsiToUtf8(m.Text1);
    refused.push_back(m.Text1);
  }
  EXPECT_EQ(refused, names);
}

// A project's validation shares the class texts among its lists; the findings
// are those of a list validated alone, in nested walks and after them.
TEST_F(VariableChecksTest, ValidationUnderSharedClassTextsFindsTheSame) {
  auto* fb = new TFBlock("Ctrl", 11620, 3);
  pous->InsertChild(fb);
  auto* local = dynamic_cast<TVariables*>(CreateXItem(10320, "Vars", 0));
  fb->InsertChild(local);
  Add(local, "fine", VarScope::Local, 3);
  Add(local, "Missing", VarScope::External, 3);
  Add(local, "scratch", VarScope::Temp, 3)->AttributeFlags = VarAttr::Retain;
  const std::vector<int> expected{35058, 35062};
  auto findings = [&] {
    services.Compile.clear();
    local->ValidateVariables();
    return MessageIds(services);
  };
  EXPECT_EQ(findings(), expected);
  {
    TVariables::TValidationTexts outer;
    EXPECT_EQ(findings(), expected);
    {
      TVariables::TValidationTexts inner;
      EXPECT_EQ(findings(), expected);
    }
    EXPECT_EQ(findings(), expected);
  }
  EXPECT_EQ(findings(), expected);
}

TEST_F(VariableChecksTest, AddressesAndTheIoMapping) {
  // A plain list accepts no address; an external gets no address check.
  auto* plain = dynamic_cast<TVariables*>(CreateXItem(10300, "Plain", 0));
  ASSERT_NE(plain, nullptr);
  globals->Vars->AddVar("Motor", "", "", 0, VarScope::Global, 1, "", "", "");
  plain->Vars->AddVar("a", "", "%MW0", 0, VarScope::Local, 3, "", "", "");
  plain->Vars->AddVar("Motor", "", "%MW2", 0, VarScope::External, 1, "", "", "");
  EXPECT_EQ(plain->ValidateVariables(), -1);
  ASSERT_EQ(MessageIds(services), (std::vector<int>{35056}));
  EXPECT_EQ(services.Compile[0].Text2, "");
  delete plain;

  // In the I/O mapping only names are checked.
  services.Compile.clear();
  auto* io = dynamic_cast<TVariables*>(resource->FindDescendantOfType(kIOMappingType));
  ASSERT_NE(io, nullptr);
  io->Vars->AddVar("x_", "", "%IX0.0", 0, 0, 0, "", "[9..1]", "");
  EXPECT_EQ(io->ValidateVariables(), -1);
  ASSERT_EQ(MessageIds(services), (std::vector<int>{35052}));
  // Said with the name and the rule it breaks.
  EXPECT_EQ(services.Compile[0].Text3, TVariables::InvalidNameText("x_"));
  EXPECT_NE(services.Compile[0].Text3.find("'x_'"), AnsiString::npos) << services.Compile[0].Text3;
  EXPECT_NE(TVariables::InvalidNameText(AnsiString(32, 'a')).find("32"), AnsiString::npos);
}

}  // namespace

namespace {

TEST_F(VariableChecksTest, GlobalListValidatesInTheWalk) {
  ASSERT_NE(dynamic_cast<TGlobalVariables*>(globals), nullptr);
  globals->Vars->AddVar("Speed", "", "%MW0", 0, VarScope::Global, 3, "", "", "");
  globals->Vars->AddVar("SPEED", "", "%MW2", 0, VarScope::Global, 3, "", "", "");
  globals->Vars->AddVar("Input", "", "%IW0", 0, VarScope::Global, 3, "", "", "");
  globals->Vars->AddVar("Wide", "", "%MW4", 0, VarScope::Global, 4, "", "", "");
  auto* fb = new TFBlock("Reader", 11620, 3);
  pous->InsertChild(fb);
  auto* local = dynamic_cast<TVariables*>(CreateXItem(10320, "Vars", 0));
  fb->InsertChild(local);
  local->Vars->AddVar("raw", "", "%IW0", 0, VarScope::Local, 3, "", "", "");

  // Other items of the resource report their own findings in the same walk.
  resource->PropagatePath("");
  std::vector<ptest::CompileMessage> mine;
  for (const ptest::CompileMessage& m : services.Compile)
    if (m.Item == globals->Id || m.Item == local->Id) mine.push_back(m);
  ASSERT_EQ(mine.size(), 4u);
  EXPECT_EQ(mine[0].Id, 35053);
  EXPECT_EQ(mine[0].Item, globals->Id);
  EXPECT_EQ(mine[1].Id, 35053);
  EXPECT_EQ(mine[1].Text1, "SPEED");
  const ptest::CompileMessage& area = mine[2];
  EXPECT_EQ(area.Id, 35056);
  EXPECT_EQ(area.Text1, "Input");
  EXPECT_EQ(area.Text2, "");
  EXPECT_EQ(area.Text3, AppItemServices().MessageText(35219));
  EXPECT_EQ(area.Kind, 0);
  EXPECT_EQ(mine[3].Id, 35056);
  EXPECT_EQ(mine[3].Text3, AppItemServices().MessageText(35009));

  // A plain list takes no part in the walk, whatever it holds.
  services.Compile.clear();
  auto* plain = dynamic_cast<TVariables*>(CreateXItem(10300, "Plain", 0));
  plain->Vars->AddVar("1bad", "", "%IW0", 0, VarScope::Local, 0, "", "", "");
  plain->PropagatePath("");
  EXPECT_TRUE(services.Compile.empty());
  delete plain;
}

}  // namespace

namespace {

// A block renamed takes its uses along: its instances in a POU's list and
// in the globals, a structure's member and an array's element type, in any
// letter case; a name that only starts alike and a POU of another name stay.
// While another POU still bears the old name the uses stay its own.
TEST_F(VariableChecksTest, ARenamedBlockRetypesItsInstancesAndAnUndefinedTypeIsSaidByName) {
  auto* fb = new TFBlock("Motor", 11620, 3);
  pous->InsertChild(fb);
  pous->InsertChild(new TFBlock("MotorX", 11620, 3));
  auto* main = new TFBlock("Line", 11620, 3);
  pous->InsertChild(main);
  auto* local = dynamic_cast<TVariables*>(CreateXItem(10320, "Vars", 0));
  main->InsertChild(local);
  Add(local, "m1", VarScope::Local, kUserTypeCode, "Motor");
  Add(local, "m2", VarScope::Local, kUserTypeCode, "MOTOR")->SetDimension("[0..3]");
  Add(local, "other", VarScope::Local, kUserTypeCode, "MotorX");
  Add(globals, "gM", VarScope::Global, kUserTypeCode, "motor");
  TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
  ASSERT_NE(types, nullptr);
  auto* rec = dynamic_cast<TDataType*>(types->CreateChild("Recipe", 10410, 0));
  ASSERT_NE(rec, nullptr);
  rec->Def.dt_derivation = 4;
  rec->Def.Members = {{"n", "INT"}, {"drive", "Motor"}};
  auto* row = dynamic_cast<TDataType*>(types->CreateChild("Drives", 10410, 0));
  row->Def.dt_derivation = 3;
  row->Def.dt_array_type = "Motor";
  local->SetModified(false);

  fb->SetName("Pump");
  const auto typeOf = [](TVariables* list, const char* name) {
    return AnsiString(list->Vars->FindVar(name, true)->GetUserTypeName());
  };
  EXPECT_EQ(typeOf(local, "m1"), "Pump");
  EXPECT_EQ(typeOf(local, "m2"), "Pump");
  EXPECT_EQ(typeOf(local, "other"), "MotorX");
  EXPECT_EQ(typeOf(globals, "gM"), "Pump");
  EXPECT_EQ(rec->Def.Members[1].Type, "Pump");
  EXPECT_EQ(rec->Def.Members[0].Type, "INT");
  EXPECT_EQ(row->Def.dt_array_type, "Pump");
  EXPECT_TRUE(local->IsModified()) << "a retyped list must be saved";
  EXPECT_EQ(local->ValidateVariables(), 0) << "the instances name a type the build finds";

  // Two POUs of one name: renaming one leaves the uses to the other.
  pous->AllowDuplicateNames = true;
  pous->InsertChild(new TFBlock("Pump", 11620, 3));
  fb->SetName("Valve");
  EXPECT_EQ(typeOf(local, "m1"), "Pump");

  // A type that is nowhere is said by its name, after the build's words.
  Add(local, "ghost", VarScope::Local, kUserTypeCode, "Gone_Type");
  services.Compile.clear();
  EXPECT_EQ(local->ValidateVariables(), -1);
  ASSERT_EQ(MessageIds(services), std::vector<int>{35054});
  EXPECT_EQ(services.Compile[0].Text1, "ghost");
  EXPECT_EQ(services.Compile[0].Text3.find(GetMessageText(35054)), 0u) << services.Compile[0].Text3;
  EXPECT_NE(services.Compile[0].Text3.find("Gone_Type"), AnsiString::npos) << services.Compile[0].Text3;
}

}  // namespace
