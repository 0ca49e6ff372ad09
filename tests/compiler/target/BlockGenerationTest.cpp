/*
 * Exercises the step of the target build that decides what is generated and in which order:
 * emitters for data types through TCompDataTypes, and blocks for POUs through TCompBlockList. A
 * test fills the current resource with types, POUs and a task instance, runs a sort or
 * GenerateBlocks, then compares the resulting order, the return code and the recorded messages.
 * Emitters, blocks, messages and lookup hooks live in global objects, so a test that runs several
 * builds has to clear or reset them in between. Failures are told apart by the number inside a
 * record, since GenerateBlocks returns the same 35135 for the different causes tried here.
 */
#include "TargetTestSupport.h"

#include "code_items/Tasks.h"
#include "compiler/target/CompDataTypes.h"
#include "core/AppSupport.h"
#include "project/LibsCache.h"
#include "vars/DataType.h"
#include "sys/SysUtils.h"
#include "model/ErrorMsgsMan.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <stdexcept>

using namespace targettest;

namespace {

// Holds a project with one current resource, emptied of POUs, plus helpers that turn the global
// lists into vectors of names which EXPECT_EQ can compare and print whole.
class BlockGenerationTest : public TargetModelTest {
 protected:
  // These three point into the project tree built by SetUp; the fixture does not delete them
  // itself.
  TCustomXItem* resource = nullptr;
  TCustomXItem* types = nullptr;
  TCustomXItem* programs = nullptr;

  // The resource has to be made current before its types and programs are asked for, because both
  // getters answer for the current resource.
  void SetUp() override {
    TargetModelTest::SetUp();
    TCustomXItem* project = NewRoot(10000, "P");
    resource = project->FindDescendantOfType(10600);
    GetAppSupport()->SetCurrentResource(resource->Name);
    types = GetAppSupport()->GetCurrentDataTypes();
    programs = GetAppSupport()->GetCurrentPrograms();
    ASSERT_TRUE(types && programs);
    // The template's own POUs are not this test's.
    while (programs->GetChildCount()) delete programs->GetChild(0);
    // Types are looked up in the resource alone, as they are created.
    SetDataTypeFinder([this](const AnsiString& name) { return FindDataTypeBelow(types, name); });
  }
  // The finder captures this fixture, so it must be gone before the fixture is. Emitters are
  // static and keep a pointer to their TDataType, so they are freed before the base class tears
  // down, and the next test starts with none.
  void TearDown() override {
    SetDataTypeFinder(nullptr);
    TCompDataTypes::FreeAll();
    TargetModelTest::TearDown();
  }
  // Fills the fields of every kind of type, whatever the derivation, so one helper serves them
  // all. The derivation decides what matters to a test: with 4 it is the members, as in S1; with 0
  // it is the base, as in Bad. The new type belongs to the resource's tree; the returned pointer
  // is only borrowed.
  TDataType* Type(const char* name, int derivation, std::vector<TDataTypeMember> members = {},
                  const char* base = "INT") {
    auto* t = dynamic_cast<TDataType*>(CreateXItem(10410, name, 0));
    types->InsertChild(t);
    t->Def.dt_derivation = derivation;
    t->Def.dt_direct_iec = base;
    t->Def.dt_array_type = base;
    t->Def.dt_array_dim = "[1..2]";
    t->Def.dt_enum_iec = 3;
    t->Def.EnumItems = {TDataTypeEnumItem{"RED", "", ""}};
    t->Def.Members = std::move(members);
    return t;
  }
  // Names in the order the emitters stand now: order of adding before a sort, order of dependency
  // after a successful one.
  static std::vector<AnsiString> Order() {
    std::vector<AnsiString> out;
    for (int i = 0; i < TCompDataTypes::Count(); ++i) out.push_back(TCompDataTypes::GetItem(i)->GetTypeName());
    return out;
  }
  std::vector<AnsiString> Blocks() {
    std::vector<AnsiString> out;
    for (int i = 0; i < TCompBlockList::Instance()->Count(); ++i)
      out.push_back(TCompBlockList::Instance()->GetBlock(i)->GetPouName());
    return out;
  }
  // A record is one string whose parts are separated by "@!", which is why the tests search for a
  // number with the separators around it: a bare 35265 could also match inside another part.
  std::vector<AnsiString> Records() {
    std::vector<AnsiString> out;
    for (int i = 0; i < TErrorMsgsMan::Instance()->Messages->Count(); ++i)
      out.push_back(TErrorMsgsMan::Instance()->Messages->Strings(i));
    return out;
  }
  // Leaves the first task with exactly one instance, reusing a task the project already has and
  // making Task1 otherwise. Old instances are deleted first, so the checks of a build see I1 alone
  // in that task.
  TCustomXItem* TaskWithInstanceOf(TCustomXItem* pou) {
    TCustomXItem* config = GetAppSupport()->GetCurrentTaskConfig();
    EXPECT_NE(config, nullptr);
    TCustomXItem* task = config->GetChildCount() ? config->GetChild(0) : nullptr;
    if (!task) {
      task = CreateXItem(kTaskType, "Task1", 0);
      config->InsertChild(task);
    }
    while (task->GetChildCount()) delete task->GetChild(0);
    auto* instance = dynamic_cast<TCustomTaskInstance*>(CreateXItem(kTaskInstanceType, "I1", 0));
    task->InsertChild(instance);
    // The link to the program is its Id, not a pointer. Without a POU the instance gets an Id
    // meant to match nothing.
    instance->task_prog = pou ? pou->Id : 12345678;
    return instance;
  }
};

TEST_F(BlockGenerationTest, DataTypesComeAfterWhatTheyUse) {
  Type("S1", 4, {{"a", "S2", "", "", "", ""}, {"b", "INT", "", "", "", ""}});
  Type("A", 3);
  Type("S2", 4, {{"x", "INT", "", "", "", ""}});
  Type("E", 2);
  for (int i = 0; i < types->GetChildCount(); ++i) ASSERT_EQ(TCompDataTypes::AddDataType(types->GetChild(i)), 0);
  ASSERT_EQ(TCompDataTypes::SortByDependencies(), 0);
  // Traced by passes: S1 waits for S2, A moves out, S2 slides into A's place and is stepped over,
  // E moves out. The next pass finds S1 still waiting and moves S2, and the third moves S1, giving
  // A, E, S2, S1.
  EXPECT_EQ(Order(), (std::vector<AnsiString>{"A", "E", "S2", "S1"}));
  TCompDataTypes::FreeAll();
  EXPECT_EQ(TCompDataTypes::Count(), 0);
  // Sorting an empty list is a success, not an error.
  EXPECT_EQ(TCompDataTypes::SortByDependencies(), 0);

  for (const char* n : {"X", "Y", "Z"}) Type(n, 4, {{"m", "INT", "", "", "", ""}});
  types->GetChild(types->GetChildCount() - 2)->SetName("Y");
  // FreeAll drops emitters but leaves the types in the tree, so the first four are still children
  // 0 to 3 and X, Y, Z are 4 to 6.
  TCompDataTypes::AddDataType(types->GetChild(4));
  TCompDataTypes::AddDataType(types->GetChild(5));
  TCompDataTypes::AddDataType(types->GetChild(6));
  // A pass moves X and Z; Y, which moved up into X's place, waits a pass.
  ASSERT_EQ(TCompDataTypes::SortByDependencies(), 0);
  EXPECT_EQ(Order(), (std::vector<AnsiString>{"X", "Z", "Y"}));
  TCompDataTypes::FreeAll();

  // Each structure has a member of the other, so neither can go first. A pass that moves nothing
  // ends the sort with -1 and one record.
  TDataType* p = Type("P", 4, {{"q", "Q", "", "", "", ""}});
  TDataType* q = Type("Q", 4, {{"p", "P", "", "", "", ""}});
  TCompDataTypes::AddDataType(p);
  TCompDataTypes::AddDataType(q);
  EXPECT_EQ(TCompDataTypes::SortByDependencies(), -1);
  // The count of one also shows that the earlier, successful sorts recorded nothing.
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_NE(Records()[0].find("@!35265@!"), AnsiString::npos);
  TCompDataTypes::FreeAll();

  TDataType* bad = Type("Bad", 0, {}, "NOSUCH");
  TCompDataTypes::AddDataType(bad);
  // A base that no lookup resolves returns its own code, distinct from the -1 of a cycle.
  EXPECT_EQ(TCompDataTypes::SortByDependencies(), 35251);
  // The programs folder is no data type, so it is refused on adding and gets no emitter.
  EXPECT_EQ(TCompDataTypes::AddDataType(programs), 35261);
  TCompDataTypes::FreeAll();

  // Emitters are found by name as registered, and a sort that fails keeps
  // them all, for FreeAll to free.
  TDataType* good = Type("Good", 0, {}, "INT");
  TCompDataTypes::AddDataType(good);
  // Bad is still a child of the types folder; it is not found because FindByName searches the
  // emitters, not the tree.
  EXPECT_EQ(TCompDataTypes::FindByName("Bad"), nullptr);
  TCompDataTypes::AddDataType(bad);
  ASSERT_NE(TCompDataTypes::FindByName("Bad"), nullptr);
  EXPECT_EQ(TCompDataTypes::FindByName("Bad")->FDataType, bad);
  EXPECT_EQ(TCompDataTypes::SortByDependencies(), 35251);
  EXPECT_EQ(TCompDataTypes::Count(), 2);
  ASSERT_NE(TCompDataTypes::FindByName("Good"), nullptr);
  EXPECT_EQ(TCompDataTypes::FindByName("Good")->FDataType, good);
}

TEST_F(BlockGenerationTest, PousArePlacedAfterTheirUsesAndCyclesAreRefused) {
  TPOUElement* a = NewPou(kFunctionBlockType, "A", programs);
  TPOUElement* b = NewPou(kFunctionBlockType, "B", programs);
  TPOUElement* c = NewPou(kFunctionBlockType, "C", programs);
  a->AddUsedItem(b);
  b->AddUsedItem(c);
  TCompBlockList::TPlacement placement;
  // Placing A pulls in what it uses, deepest first: A needs B, B needs C, so C is placed first and
  // A last.
  EXPECT_TRUE(TCompBlockList::PlaceAfterUses(placement, a));
  EXPECT_EQ(placement.ordered, (std::vector<TCustomXItem*>{c, b, a}));
  // B is already placed, so the call succeeds and adds no second entry.
  EXPECT_TRUE(TCompBlockList::PlaceAfterUses(placement, b));
  EXPECT_EQ(placement.ordered.size(), 3u);
  c->AddUsedItem(a);
  // A fresh placement is needed: in the old one all three count as placed and the new cycle would
  // not be walked.
  TCompBlockList::TPlacement cycle;
  EXPECT_FALSE(TCompBlockList::PlaceAfterUses(cycle, a));
  // On a ring no POU has all its uses placed, so nothing is appended before the refusal.
  EXPECT_TRUE(cycle.ordered.empty());
}

// A program instance given a name (an empty-named row of a file, or one
// made in the tree) takes one no instance of any task bears in any letter
// case: beside Prog1, PROG1 or prog1 it is not one of them, and the build
// takes the tasks.
TEST_F(BlockGenerationTest, AnInstanceGivenANameTakesOneFreeInEveryTaskInAnyCase) {
  TCustomXItem* config = GetAppSupport()->GetCurrentTaskConfig();
  ASSERT_NE(config, nullptr);
  TPOUElement* main = NewPou(kProgramType, "Main", programs);
  TPOUElement* other = NewPou(kProgramType, "Other", programs);
  // Two places for the named instance, three spellings and two ways of creation make twelve cases,
  // each starting from an empty task configuration.
  for (const bool sameTask : {true, false})
    for (const char* spelling : {"Prog1", "PROG1", "prog1"})
      for (const bool fromFile : {true, false}) {
        SCOPED_TRACE(std::string(sameTask ? "same task, " : "another task, ") + spelling +
                     (fromFile ? ", read from a file" : ", made in the tree"));
        while (config->GetChildCount()) delete config->GetChild(0);
        // Clears the messages of the previous case, so a record printed on failure belongs to this
        // one.
        TErrorMsgsMan::FreeInstance();
        std::vector<AnsiString> reports;
        TCustomXItem* given = nullptr;
        if (fromFile) {
          // The other task comes after the row's: its instances are not read yet.
          auto instance = [](const AnsiString& name, const TCustomXItem* program) {
            return "<TTaskInstance name=\"" + name + "\" type=\"11820\" id=\"0\" task_prog=\"" +
                   std::to_string(program->Id) + "\"/>";
          };
          auto task = [](const char* name, const AnsiString& rows) {
            return "<TTask name=\"" + AnsiString(name) + "\" type=\"11810\" id=\"0\" task_type=\"1\" " +
                   "task_interval=\"10\" interval_unit=\"1\">" + rows + "</TTask>";
          };
          // The unnamed row runs Main and the named one Other, and the unnamed row is placed first
          // below, so its name is chosen before the taken one has been read, even within one task.
          const AnsiString named = instance(spelling, other), unnamed = instance("", main);
          const AnsiString xml = "<TTaskConfig name=\"" + config->Name + "\" type=\"11800\" id=\"" +
                                 std::to_string(config->Id) + "\">" +
                                 (sameTask ? task("Cyclic", unnamed + named)
                                           : task("Cyclic", unnamed) + task("Slow", named)) +
                                 "</TTaskConfig>";
          // The hook writes into a vector local to this case, so it is taken off again right after
          // the load.
          SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { reports.push_back(text); });
          xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", 0);
          ASSERT_NE(doc, nullptr);
          EXPECT_EQ(config->LoadFromXml(xmlDocGetRootElement(doc), -1), 0);
          xmlFreeDoc(doc);
          SetInfoReportHook(nullptr);
          ASSERT_EQ(config->GetChildCount(), sameTask ? 1 : 2);
          ASSERT_EQ(config->GetChild(0)->GetChildCount(), sameTask ? 2 : 1);
          // The unnamed row is the first row of the first task, in both layouts.
          given = config->GetChild(0)->GetChild(0);
        } else {
          TCustomXItem* cyclic = CreateXItem(kTaskType, "Cyclic", 0);
          config->InsertChild(cyclic);
          TCustomXItem* holder = cyclic;
          if (!sameTask) {
            holder = CreateXItem(kTaskType, "Slow", 0);
            config->InsertChild(holder);
          }
          auto* named = dynamic_cast<TCustomTaskInstance*>(CreateXItem(kTaskInstanceType, spelling, 0));
          // In the tree the named instance is inserted first, so AddNewChild meets a name already
          // in use, either beside it or in the other task.
          holder->InsertChild(named);
          named->task_prog = other->Id;
          given = cyclic->AddNewChild(kTaskInstanceType, 0);
          ASSERT_NE(given, nullptr);
          dynamic_cast<TCustomTaskInstance*>(given)->task_prog = main->Id;
        }
        // Folding to upper case makes one comparison cover the three spellings.
        EXPECT_NE(AnsiUpperCase(given->Name), "PROG1") << given->Name;
        if (fromFile) {
          // Loading reports the name it gave, once and by that name; the tree branch has no such
          // report to check.
          ASSERT_EQ(reports.size(), 1u);
          EXPECT_NE(reports[0].find(given->Name), AnsiString::npos) << reports[0];
        }
        EXPECT_EQ(TCompBlockList::Instance()->GenerateBlocks(7), 0) << (Records().empty() ? "" : Records()[0]);
      }
}

TEST_F(BlockGenerationTest, TaskChecksComeFirst) {
  TCustomXItem* config = GetAppSupport()->GetCurrentTaskConfig();
  ASSERT_NE(config, nullptr);
  while (config->GetChildCount()) delete config->GetChild(0);
  // With no task at all the build stops at once; 35139 in the record tells this cause from the
  // next one.
  EXPECT_EQ(TCompBlockList::Instance()->GenerateBlocks(7), 35135);
  EXPECT_NE(Records().at(0).find("@!35139@!"), AnsiString::npos);

  TErrorMsgsMan::FreeInstance();
  // A function block is not something a task instance may run, so the instance is refused even
  // though its Id resolves to a POU.
  TCustomXItem* instance = TaskWithInstanceOf(NewPou(kFunctionBlockType, "Fb", programs));
  EXPECT_EQ(TCompBlockList::Instance()->GenerateBlocks(7), 35135);
  ASSERT_EQ(Records().size(), 1u);
  // The text before the first separator is the Id of the item at fault, here the instance and not
  // the block it names.
  EXPECT_EQ(Records()[0].substr(0, Records()[0].find("@!")), std::to_string(instance->Id));
  EXPECT_NE(Records()[0].find("@!35140@!"), AnsiString::npos);
}

// A dependency scan that fails has told the user itself: the build stops with
// no second, unspecified record of the same failure.
TEST_F(BlockGenerationTest, AFailedDependencyScanIsReportedOnce) {
  TPOUElement* main = NewPou(kProgramType, "Main", programs);
  // Boom is defined nowhere in the project, so the scan of Main has to ask the library lookup,
  // which throws.
  dynamic_cast<TSTCode*>(main->GetCodeImplem())->SetCodeText("Boom(1);\r\n");
  TaskWithInstanceOf(main);
  SetLibsCachePouLookup([](const AnsiString&) -> TPOUElement* { throw std::runtime_error("lookup"); });
  // Drops reports made while setting up, so the count below is that of the build alone.
  services.Reports.clear();
  const int r = TCompBlockList::Instance()->GenerateBlocks(7);
  // Taken off before the checks, so the throwing lookup does not outlive the build it is meant
  // for.
  SetLibsCachePouLookup(nullptr);
  EXPECT_EQ(r, 35135);
  EXPECT_TRUE(Records().empty()) << Records()[0];
  ASSERT_EQ(services.Reports.size(), 1u);
  EXPECT_NE(services.Reports[0].find("POU: Main"), AnsiString::npos) << services.Reports[0];
}

TEST_F(BlockGenerationTest, BlocksFollowTheOrderOfUsesAndTypesGetEmitters) {
  TPOUElement* main = NewPou(kProgramType, "Main", programs);
  TPOUElement* counter = NewPou(kFunctionBlockType, "Counter", programs);
  auto* dummy = NewPou(kFunctionType, "Dummy", programs);
  // A POU flagged as a dummy gets no block, hence its absence from the expected list.
  dummy->DummyPou = 1;
  TaskWithInstanceOf(main);
  Type("Pt", 4, {{"x", "INT", "", "", "", ""}});
  Type("Only", 4, {{"y", "INT", "", "", "", ""}});
  // "Only" is a resource type the globals use: collected with the resource's
  // types, so no warning.
  TVarsMan* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  Declare(*globals, {"g", 0x40, 50, "Only"});
  Declare(VarsOf(counter), {"p", 0x10, 50, "Pt"});
  // Listed by hand after the declarations, which a list made before would
  // not stand for.
  main->AddUsedItem(counter);
  ASSERT_EQ(TCompBlockList::Instance()->GenerateBlocks(7), 0) << (Records().empty() ? "" : Records()[0]);
  // Main was created first, yet Counter leads because Main uses it.
  EXPECT_EQ(Blocks(), (std::vector<AnsiString>{"Counter", "Main"}));
  // The argument of GenerateBlocks reaches the blocks unchanged as their flags.
  EXPECT_EQ(TCompBlockList::Instance()->GetBlock(0)->FFlags, 7);
  EXPECT_EQ(Order(), (std::vector<AnsiString>{"Pt", "Only"}));
  EXPECT_TRUE(Records().empty());

  // A cycle between POUs makes no progress: refused naming the chain.
  counter->AddUsedItem(main);
  EXPECT_EQ(TCompBlockList::Instance()->GenerateBlocks(7), 35135);
  EXPECT_NE(Records().at(0).find("@!38476@!"), AnsiString::npos) << Records().at(0);
  EXPECT_NE(Records().at(0).find("Main -> Counter -> Main"), AnsiString::npos) << Records().at(0);
  // The two blocks of the successful build above are gone too: a refused build does not leave an
  // earlier result behind.
  EXPECT_TRUE(Blocks().empty());
}

// Many POUs sharing uses, listed before what they use: each block comes once,
// after everything it uses, the rest in the project's order; a POU that only
// reaches a cycle (it is on none) is refused for the cycle, not placed.
TEST_F(BlockGenerationTest, SharedUsesComeOnceBeforeTheirUsersInListOrder) {
  TPOUElement* main = NewPou(kProgramType, "Main", programs);
  TPOUElement* a = NewPou(kFunctionBlockType, "A", programs);
  TPOUElement* b = NewPou(kFunctionBlockType, "B", programs);
  TPOUElement* c = NewPou(kFunctionBlockType, "C", programs);
  TPOUElement* d = NewPou(kFunctionBlockType, "D", programs);
  main->AddUsedItem(b);
  main->AddUsedItem(c);
  b->AddUsedItem(d);
  c->AddUsedItem(d);
  a->AddUsedItem(c);
  TaskWithInstanceOf(main);
  ASSERT_EQ(TCompBlockList::Instance()->GenerateBlocks(7), 0) << (Records().empty() ? "" : Records()[0]);
  // Going through the POUs as created: Main needs B, which needs D, giving D, B; then C, whose D
  // is already there; then Main. A comes next and finds C placed, so it ends the list.
  EXPECT_EQ(Blocks(), (std::vector<AnsiString>{"D", "B", "C", "Main", "A"}));

  // Closes a ring of B and D only. Main and C lead into it without being part of it, so the chain
  // in the record starts at B and leaves them out.
  d->AddUsedItem(b);
  EXPECT_EQ(TCompBlockList::Instance()->GenerateBlocks(7), 35135);
  ASSERT_FALSE(Records().empty());
  EXPECT_NE(Records()[0].find("@!38476@!"), AnsiString::npos) << Records()[0];
  EXPECT_NE(Records()[0].find("B -> D -> B"), AnsiString::npos) << Records()[0];
  EXPECT_TRUE(Blocks().empty());
}

TEST_F(BlockGenerationTest, GlobalsBringALibraryStructureWithTheTypesItUses) {
  TaskWithInstanceOf(NewPou(kProgramType, "Main", programs));
  PrepareLibsCache();
  TCustomXItem* geoTypes = nullptr;
  ASSERT_NE(NewProjectLibrary("GeoLib", "Geo", geoTypes), nullptr);
  // Like Type, but puts the structure into the library's folder and sets only what a structure
  // needs.
  const auto libraryType = [&](const char* name, std::vector<TDataTypeMember> members) {
    auto* t = dynamic_cast<TDataType*>(CreateXItem(10410, name, 0));
    geoTypes->InsertChild(t);
    t->Def.dt_derivation = 4;
    t->Def.Members = std::move(members);
    return t;
  };
  // Pos names its member's type with the library prefix, and is inserted before Range, so the
  // right order cannot come from the order of insertion.
  libraryType("Pos", {{"x", "INT", "", "", "", ""}, {"r", "Geo.Range", "", "", "", ""}});
  libraryType("Range", {{"lo", "INT", "", "", "", ""}});
  // The resource's type of the same name stays beside the library's.
  Type("Range", 4, {{"w", "DINT", "", "", "", ""}});
  // Replaces the finder from SetUp, which searches the resource's types alone, with one that also
  // reaches the library's.
  SetDataTypeFinder([](const AnsiString& name) { return TLibsCache::FindDataType(name); });
  TVarsMan* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  Declare(*globals, {"g", 0x40, 50, "Geo.Pos"});
  // A second global of the same type must not bring a second emitter.
  Declare(*globals, {"h", 0x40, 50, "Geo.Pos"});
  ASSERT_EQ(TCompBlockList::Instance()->GenerateBlocks(7), 0) << (Records().empty() ? "" : Records()[0]);
  // The prefix keeps the two Range types apart, and Geo.Range stands before Geo.Pos, which has a
  // member of it.
  EXPECT_EQ(Order(), (std::vector<AnsiString>{"Range", "Geo.Range", "Geo.Pos"}));
  // The collection gathers what the globals use, so no type first turns up
  // in the variable pass: no "unused type" warning.
  EXPECT_TRUE(Records().empty()) << Records()[0];
}

}  // namespace
