// The compile runs of one build share the project's declarations: what each
// POU gets must be what it gets compiled on its own, a change announced between
// two runs must reach the second, and a build reads the project once.
#include "code_items/CodeItemsTestSupport.h"

#include "code_items/STCode.h"
#include "code_items/TestSymbolCaches.h"
#include "items/LoadedItems.h"
#include "project/CustomPOULib.h"
#include "project/Function.h"
#include "project/LibsCache.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <functional>
#include <stdexcept>
#include <thread>
#include <memory>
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
    // Each POU reaches the global through an External row of its own.
    const auto external = [](TCustomXItem* pou) { SessionVarsOf(pou).AddVar("gLevel", "", "", 0, 0x08, 3, "", "", ""); };

    TCustomXItem* types = resource->FindDescendantOfType(10400);
    point = dynamic_cast<TCustomDataType*>(types->CreateChild("Point", 10410, 0));
    point->Def.dt_derivation = 4;
    point->Def.Members.push_back({"X", "INT", "", "", "", ""});
    point->Def.Members.push_back({"Y", "INT", "", "", "", ""});

    programs = resource->FindDescendantOfType(11500);
    // In A a variable of its own is named like the structure: the
    // declarations naming the type still find the structure, as B's do.
    TCustomXItem* a = programs->CreateChild("A", 11510, 0);
    SessionVarsOf(a).AddVar("point", "", "", 0, 0x10, 3, "", "", "");
    SessionVarsOf(a).AddVar("p", "", "", 0, 0x10, 0, "Point", "", "");
    external(a);
    bodyA = AddBody(a, "p.X := gLevel;\r\npoint := 2;\r\n");
    TCustomXItem* b = programs->CreateChild("B", 11510, 0);
    SessionVarsOf(b).AddVar("q", "", "", 0, 0x10, 0, "Point", "", "");
    SessionVarsOf(b).AddVar("n", "", "", 0, 0x10, 3, "", "", "");
    external(b);
    bodyB = AddBody(b, "q.X := gLevel;\r\nq.Y := q.X + 1;\r\n");

    // A library with a namespace declares a Point of its own, which its POU C
    // sees in place of the resource's: the two scopes bind the name apart.
    TCustomXItem* libraries = resource->FindDescendantOfType(10500);
    if (!libraries) libraries = resource->CreateChild("Libraries", 10500, 0);
    auto* library = dynamic_cast<TCustomPOULib*>(libraries->CreateChild("Geometry", 11100, 0));
    library->Attributes().lib_namespace = "Geo";
    auto* own = dynamic_cast<TCustomDataType*>(library->CreateChild("Point", 10410, 0));
    own->Def.dt_derivation = 4;
    own->Def.Members.push_back({"Z", "INT", "", "", "", ""});
    TCustomXItem* c = library->CreateChild("C", 11620, 0);
    SessionVarsOf(c).AddVar("r", "", "", 0, 0x10, 0, "Point", "", "");
    external(c);
    bodyC = AddBody(c, "r.Z := gLevel;\r\n");

    // An array type of Points: an array of structures in D too, whose own
    // variable is named like the element type.
    auto* row = dynamic_cast<TCustomDataType*>(types->CreateChild("Row", 10410, 0));
    row->Def.dt_derivation = 3;
    row->Def.dt_array_type = "Point";
    row->Def.dt_array_dim = "[0..3]";
    SessionVarsOf(b).AddVar("rows", "", "", 0, 0x10, 0, "Row", "", "");
    TCustomXItem* d = programs->CreateChild("D", 11510, 0);
    SessionVarsOf(d).AddVar("rows", "", "", 0, 0x10, 0, "Row", "", "");
    SessionVarsOf(d).AddVar("point", "", "", 0, 0x10, 3, "", "", "");
    external(d);
    bodyD = AddBody(d, "rows[1].X := gLevel;\r\n");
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
  TSTCode* bodyC = nullptr;
  TSTCode* bodyD = nullptr;
};

TEST_F(STCompileSessionTest, RunsOfOneBuildGiveWhatEachGivesAlone) {
  bodyB->SetCodeText("q.X := gLevel;\r\nq.Y := q.X + 1;\r\nrows[2].Y := q.Y;\r\n");
  const std::vector<TSTCode*> order = {bodyA, bodyB, bodyB, bodyC, bodyA, bodyC, bodyB, bodyD, bodyB, bodyD};
  std::vector<RunOutcome> alone;
  for (TSTCode* body : order) alone.push_back(Run(body));
  // A variable named like a type hides it from no declaration: A and D
  // compile as B does, and C compiles only with its library's Point.
  ASSERT_EQ(alone[0].Result, 0);
  ASSERT_EQ(alone[1].Result, 0);
  ASSERT_EQ(alone[3].Result, 0);
  ASSERT_EQ(alone[7].Result, 0);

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

// Each change is announced as the program's editing announces it: the item
// marked modified.
TEST_F(STCompileSessionTest, AnnouncedChangeBetweenTwoRunsIsSeen) {
  TSTCompileSession build;
  bodyB->SetCodeText("q.X := gNew;\r\n");
  const RunOutcome before = Run(bodyB);
  ASSERT_EQ(before.Result, 35135);

  TCustomXItem* globalsItem = project->FindDescendantOfType(10310);
  TCustomXItem* listOfB = bodyB->Parent->FindChildOfType(10320);
  struct Step {
    const char* what;
    std::function<void()> change;
    TCustomXItem* changed;
    int result;
    int firstMessage = 0;  // the id of the first message, where it tells the change was seen
  };
  TVarsMan& varsOfB = SessionVarsOf(bodyB->Parent);
  const Step steps[] = {
      // Seen: the name is a global now, which B reaches only through an External row.
      {"global added", [&] { globals->AddVar("gNew", "", "", 0, 0x40, 3, "", "", ""); }, globalsItem, 35135, 38485},
      {"its External row in B", [&] { varsOfB.AddVar("gNew", "", "", 0, 0x08, 3, "", "", ""); }, listOfB, 0},
      {"member renamed", [&] { point->Def.Members[0].Name = "Z"; }, point, 35135},
      {"member renamed back", [&] { point->Def.Members[0].Name = "X"; }, point, 0},
      {"structure turned into an enumeration",
       [&] {
         point->Def.dt_derivation = 2;
         point->Def.EnumItems.push_back({"X", "", ""});
       },
       point, 35135},
      {"structure again", [&] { point->Def.dt_derivation = 4; }, point, 0},
      {"a variable of B named like the type", [&] { SessionVarsOf(bodyB->Parent).AddVar("Point", "", "", 0, 0x10, 3, "", "", ""); },
       listOfB, 0},
      {"the External row replaced by a text of B",
       [&] {
         varsOfB.DeleteVar(varsOfB.FindVar("gNew", true));
         varsOfB.AddVar("gNew", "", "", 0, 0x10, 16, "", "", "");
       },
       listOfB, 35135},
  };
  for (const Step& step : steps) {
    step.change();
    step.changed->SetModified(true);
    symtest::BuildTestSymbolCaches(project);
    const RunOutcome run = Run(bodyB);
    EXPECT_EQ(run.Result, step.result) << step.what;
    if (step.firstMessage) {
      EXPECT_TRUE(!run.Messages.empty() &&
                  run.Messages[0].find(" " + std::to_string(step.firstMessage) + " ") != AnsiString::npos)
          << step.what << "\n" << run;
    }
  }
}

// A run on its own keeps its syntax tree with the body; a build keeps none,
// or a large project would hold every body's tree at once.
TEST_F(STCompileSessionTest, BuildKeepsNoSyntaxTree) {
  EXPECT_EQ(Run(bodyB).Result, 0);
  EXPECT_NE(bodyB->GetDriver(), nullptr);
  TSTCompileSession build;
  for (TSTCode* body : {bodyA, bodyB}) {
    Run(body);
    EXPECT_EQ(body->GetDriver(), nullptr) << body->Parent->Name;
  }
}

TEST_F(STCompileSessionTest, BuildReadsTheProjectOnceUntilADeclarationChanges) {
  TSTCompileSession build;
  const unsigned start = TSTCompileSession::ProjectReads();
  for (TSTCode* body : {bodyA, bodyB, bodyC, bodyB, bodyA}) Run(body);
  EXPECT_EQ(TSTCompileSession::ProjectReads() - start, 1u);

  // A body's text and the caches are no declarations: the build's own
  // bookkeeping between runs reads nothing again.
  bodyC->SetCodeText("r.Z := gLevel + 1;\r\n");
  bodyC->SetModified(true);
  symtest::BuildTestSymbolCaches(project);
  EXPECT_EQ(Run(bodyC).Result, 0);
  EXPECT_EQ(TSTCompileSession::ProjectReads() - start, 1u);

  // A change to a declaration is read once, whatever the runs after it.
  SessionVarsOf(bodyB->Parent).AddVar("extra", "", "", 0, 0x10, 3, "", "", "");
  bodyB->Parent->FindChildOfType(10320)->SetModified(true);
  symtest::BuildTestSymbolCaches(project);
  bodyB->SetCodeText("extra := 1;\r\n");
  EXPECT_EQ(Run(bodyB).Result, 0);
  EXPECT_EQ(Run(bodyA).Result, 0);
  EXPECT_EQ(TSTCompileSession::ProjectReads() - start, 2u);

  // The item framework's own notices count as well: a renamed structure,
  // which B's declaration follows and the library's own Point does not.
  point->SetName("Spot");
  symtest::BuildTestSymbolCaches(project);
  bodyB->SetCodeText("q.X := 1;\r\n");
  EXPECT_EQ(Run(bodyB).Result, 0);
  EXPECT_EQ(TSTCompileSession::ProjectReads() - start, 3u);
  EXPECT_EQ(SessionVarsOf(bodyB->Parent).FindVar("q", true)->GetUserTypeName(), "Spot");
  EXPECT_EQ(SessionVarsOf(bodyC->Parent).FindVar("r", true)->GetUserTypeName(), "Point");
  EXPECT_EQ(Run(bodyC).Result, 0);
}

// A program's first build declares the table and takes its signature in the
// same walk: the next builds, reading the signature alone, must find it the
// same and keep the table, until a declaration changes.
TEST_F(STCompileSessionTest, TheFirstBuildsTableIsKeptByTheBuildsAfterIt) {
  TSTCompileSession::ForgetTable();
  // A build makes the libraries cache (an item of the project) before its
  // first body, whose table then reads it.
  if (!TLibsCache::IsBuilt()) TLibsCache::Build();
  const unsigned declared = TSTCompileSession::ProjectDeclarations();
  const unsigned reads = TSTCompileSession::ProjectReads();
  RunOutcome first;
  for (int build = 0; build < 3; ++build) {
    TSTCompileSession session;
    const RunOutcome run = Run(bodyB);
    if (build == 0) first = run;
    EXPECT_EQ(run, first) << "build " << build;
    Run(bodyC);
  }
  ASSERT_EQ(first.Result, 0) << first;
  EXPECT_EQ(TSTCompileSession::ProjectReads() - reads, 3u);
  EXPECT_EQ(TSTCompileSession::ProjectDeclarations() - declared, 1u);

  SessionVarsOf(bodyB->Parent).AddVar("extra", "", "", 0, 0x10, 3, "", "", "");
  bodyB->Parent->FindChildOfType(10320)->SetModified(true);
  symtest::BuildTestSymbolCaches(project);
  bodyB->SetCodeText("extra := 1;\r\n");
  {
    TSTCompileSession session;
    EXPECT_EQ(Run(bodyB).Result, 0);
  }
  EXPECT_EQ(TSTCompileSession::ProjectDeclarations() - declared, 2u);
}

// A build keeps its callees' parameter lists from one POU to the next; a
// list changed inside the build must reach the runs after the change, as it
// reaches a run on its own.
TEST_F(STCompileSessionTest, CalleeChangedWithinABuildIsSeen) {
  auto* scale = dynamic_cast<TCustomFunction*>(programs->CreateChild("Scale", 11610, 0));
  scale->RetVal = 3;
  SessionVarsOf(scale).AddVar("Raw", "", "", 0, 0x1, 3, "", "", "");
  symtest::BuildTestSymbolCaches(project);
  bodyB->SetCodeText("n := Scale(Raw := n);\r\n");
  auto changed = [&] {
    scale->FindChildOfType(10320)->SetModified(true);
    symtest::BuildTestSymbolCaches(project);
  };

  RunOutcome before, after;
  {
    TSTCompileSession build;
    before = Run(bodyB);
    ASSERT_EQ(before.Result, 0) << before;
    SessionVarsOf(scale).AddVar("Offset", "", "", 0, 0x1, 3, "", "", "7");
    changed();
    after = Run(bodyB);
  }
  EXPECT_NE(after.Text, before.Text);
  EXPECT_EQ(after, Run(bodyB));

  TSTCompileSession build;
  ASSERT_EQ(Run(bodyB), after);
  SessionVarsOf(scale).GetVar(0)->SetName("Gain");
  changed();
  EXPECT_EQ(Run(bodyC).Result, 0);  // a run between the change and B's
  EXPECT_NE(Run(bodyB).Result, 0);
}

}  // namespace

namespace {

// The table outlives a build; a change made while no build listened still
// reaches the next one, and an unchanged project is not declared again.
TEST_F(STCompileSessionTest, NextBuildSeesChangesMadeBetweenBuilds) {
  bodyB->SetCodeText("q.X := gLevel;\r\n");
  {
    TSTCompileSession build;
    ASSERT_EQ(Run(bodyB).Result, 0);
  }
  point->Def.Members[0].Name = "Z";
  point->SetModified(true);
  symtest::BuildTestSymbolCaches(project);
  {
    TSTCompileSession build;
    EXPECT_EQ(Run(bodyB).Result, 35135);
  }
  point->Def.Members[0].Name = "X";
  symtest::BuildTestSymbolCaches(project);  // no notice at all this time
  {
    TSTCompileSession build;
    EXPECT_EQ(Run(bodyB).Result, 0);
  }
  const RunOutcome alone = Run(bodyB);
  TSTCompileSession build;
  EXPECT_EQ(Run(bodyB), alone);
}

}  // namespace

namespace {

// A build keeps the answers of the builds before it for the named types:
// changes made between builds without a notice, to what those answers read
// beyond the table (an array type's element, the enclosing cache), must reach
// the next build all the same.
TEST_F(STCompileSessionTest, KeptTypeAnswersSeeChangesMadeBetweenBuilds) {
  auto* row = dynamic_cast<TCustomDataType*>(project->FindDescendantOfType(10400)->FindChildByName("Row"));
  ASSERT_NE(row, nullptr);
  auto* geometry = project->FindDescendantOfType(10500)->FindChildByName("Geometry");
  auto* libraryCache = dynamic_cast<TSymbolCache*>(geometry->FindChildOfType(kSymbolCacheType));
  auto* cacheOfB = dynamic_cast<TSymbolCache*>(bodyB->Parent->FindChildOfType(kSymbolCacheType));
  ASSERT_NE(libraryCache, nullptr);
  ASSERT_NE(cacheOfB, nullptr);
  const ItemId outerOfB = cacheOfB->ParentCache;
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* text;
    int result;
  };
  const Step steps[] = {
      {"as declared", [] {}, "rows[1].X := gLevel;\r\n", 0},
      {"array of INT", [&] { row->Def.dt_array_type = "INT"; }, "rows[1].X := gLevel;\r\n", 35135},
      {"array of Point again", [&] { row->Def.dt_array_type = "Point"; }, "rows[1].X := gLevel;\r\n", 0},
      {"array of arrays", [&] { row->Def.dt_array_dim = "[0..3,0..1]"; }, "rows[1,0].X := gLevel;\r\n", 0},
      {"one dimension again", [&] { row->Def.dt_array_dim = "[0..3]"; }, "rows[1,0].X := gLevel;\r\n", 35135},
      // Set by hand, as nothing in a build does: no generation moves.
      {"B enclosed by the library", [&] { cacheOfB->ParentCache = libraryCache->Id; }, "q.Z := gLevel;\r\n", 0},
      {"B enclosed as before", [&] { cacheOfB->ParentCache = outerOfB; }, "q.Z := gLevel;\r\n", 35135},
  };
  for (const Step& step : steps) {
    step.change();
    bodyB->SetCodeText(step.text);
    RunOutcome inBuild;
    {
      TSTCompileSession build;
      Run(bodyD);  // another POU of the same scope first
      inBuild = Run(bodyB);
    }
    EXPECT_EQ(inBuild.Result, step.result) << step.what << "\n" << inBuild;
    EXPECT_EQ(inBuild, Run(bodyB)) << step.what;
    // The first run of the next build again after a run on its own.
    TSTCompileSession build;
    EXPECT_EQ(Run(bodyB), inBuild) << step.what;
  }
}

// The external libraries' cache is a loaded root of its own, which the
// declarations' signature does not read: an entry taken from it by hand
// between builds must still reach the next build.
TEST_F(STCompileSessionTest, KeptTypeAnswersSeeAnEntryTakenFromTheGlobalCache) {
  TLoadedItems& loaded = LoadedItems();
  TCustomXItem* repository = FindItemById(loaded.FindRootIdOfType(9900));
  if (!repository) {
    repository = CreateItemByType(9900, "Libraries", 0);
    loaded.Add(repository->Id);
  }
  TCustomXItem* external = repository->CreateChild("Ext", 11100, 0);
  auto* gauge = dynamic_cast<TCustomDataType*>(external->CreateChild("Gauge", 10410, 0));
  gauge->Def.dt_derivation = 4;
  gauge->Def.Members.push_back({"G", "INT", "", "", "", ""});
  SessionVarsOf(bodyB->Parent).AddVar("g", "", "", 0, 0x10, 0, "Gauge", "", "");
  TSymbolCache* global = symtest::BuildTestSymbolCaches(project);
  bodyB->SetCodeText("g.G := gLevel;\r\n");
  {
    TSTCompileSession build;
    ASSERT_EQ(Run(bodyB).Result, 0);
  }
  TCustomXItem* entry = nullptr;
  for (int i = 0; i < global->GetChildCount() && !entry; ++i)
    if (auto* e = dynamic_cast<TSymbolCacheItem*>(global->GetChild(i)); e && e->Data.SourceId == gauge->Id) entry = e;
  ASSERT_NE(entry, nullptr);
  std::unique_ptr<TCustomXItem> taken(entry);
  taken->DetachFromParent();
  taken->SetParent(nullptr);
  RunOutcome inBuild;
  {
    TSTCompileSession build;
    inBuild = Run(bodyB);
  }
  EXPECT_NE(inBuild.Result, 0) << inBuild;
  EXPECT_EQ(inBuild, Run(bodyB));
}

// A type a cache finds outside the roots the signature reads: nothing tells of
// its change between builds, so its answer is found again at the next one.
TEST_F(STCompileSessionTest, TypeOutsideTheReadRootsIsFoundAgainAtTheNextBuild) {
  TCustomXItem* elsewhere = CreateItemByType(11100, "Elsewhere", 0);
  LoadedItems().Add(elsewhere->Id);
  auto* far = dynamic_cast<TCustomDataType*>(elsewhere->CreateChild("Far", 10410, 0));
  far->Def.dt_derivation = 3;
  far->Def.dt_array_type = "INT";
  far->Def.dt_array_dim = "[0..3,0..1]";
  SessionVarsOf(bodyB->Parent).AddVar("f", "", "", 0, 0x10, 0, "Far", "", "");
  symtest::BuildTestSymbolCaches(project)->AddSymbols(far);
  bodyB->SetCodeText("f[1,0] := gLevel;\r\n");
  {
    TSTCompileSession build;
    ASSERT_EQ(Run(bodyB).Result, 0) << Run(bodyB);
  }
  far->Def.dt_array_dim = "[0..3]";
  RunOutcome inBuild;
  {
    TSTCompileSession build;
    inBuild = Run(bodyB);
  }
  EXPECT_EQ(inBuild.Result, 35135) << inBuild;
  EXPECT_EQ(inBuild, Run(bodyB));
}

}  // namespace

namespace {

// A walk of the declarations passes over the entries of a cache that holds
// nothing else; one given a child that declares is read again.
TEST_F(STCompileSessionTest, DeclarationsUnderACacheEntryReachTheNextBuild) {
  bodyB->SetCodeText("n := gHidden;\r\n");
  {
    TSTCompileSession build;
    ASSERT_EQ(Run(bodyB).Result, 35135);
  }
  TCustomXItem* cache = bodyB->Parent->FindChildOfType(kSymbolCacheType);
  ASSERT_NE(cache, nullptr);
  ASSERT_GT(cache->GetChildCount(), 0);
  auto* list = dynamic_cast<TCustomVariables*>(CreateItemByType(10310, "Hidden", 0));
  ASSERT_NE(list, nullptr);
  list->Vars->AddVar("gHidden", "", "", 0, 0x40, 3, "", "", "");
  cache->GetChild(0)->InsertChild(list);
  RunOutcome inBuild;
  {
    TSTCompileSession build;
    inBuild = Run(bodyB);
  }
  EXPECT_EQ(inBuild, Run(bodyB));
  EXPECT_EQ(inBuild.Result, 0) << inBuild;
}

}  // namespace

// A build's bodies are parsed in turn by one driver of the thread's: each
// body compiles as it does alone whatever the body before left in it (a
// parse given up, an open comment, a tree past the first block), and a
// body compiled on another thread while the build runs does too.
TEST_F(STCompileSessionTest, EachBodyOfABuildCompilesAsItDoesAloneWhateverCameBefore) {
  AnsiString large;
  for (int i = 0; i < 3000; ++i) large += "q.X := q.Y + " + std::to_string(i) + ";\r\n";
  const std::vector<std::pair<TSTCode*, AnsiString>> order = {
      {bodyB, "q.X := 1 + ) ;\r\n"},
      {bodyA, AnsiString()},
      {bodyB, "q.X := 1; (* open\r\n"},
      {bodyC, AnsiString()},
      {bodyB, large},
      {bodyD, AnsiString()},
      {bodyB, "IF q.X > 1 THEN\r\n"},
      {bodyB, "q.Y := q.X;\r\n"},
  };
  const auto runAll = [&] {
    std::vector<RunOutcome> outcomes;
    for (const auto& [body, text] : order) {
      if (!text.empty()) body->SetCodeText(text);
      outcomes.push_back(Run(body));
    }
    return outcomes;
  };
  const std::vector<RunOutcome> alone = runAll();
  ASSERT_NE(alone[0].Result, 0);
  ASSERT_EQ(alone[1].Result, 0);
  ASSERT_EQ(alone[7].Result, 0);
  std::vector<RunOutcome> shared, aside;
  {
    TSTCompileSession build;
    shared = runAll();
    std::thread other([&] { aside = runAll(); });
    other.join();
  }
  ASSERT_EQ(shared.size(), alone.size());
  ASSERT_EQ(aside.size(), alone.size());
  for (std::size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(shared[i], alone[i]) << "run " << i;
    EXPECT_EQ(aside[i], alone[i]) << "run " << i << " on another thread";
  }
}

// A compile left by an exception in its middle, and a compile begun inside
// another on the same thread (a step of it compiling something else), leave
// the thread's drivers as a compile alone would: the outer compile goes on
// with its own tree, and every compile after them gives what it gives alone.
TEST_F(STCompileSessionTest, ACompileLeftMidwayOrNestedLeavesEveryLaterCompileItsOwn) {
  // Refused in its middle: the name is no variable of B's.
  bodyB->SetCodeText("q.X := gLevel;\r\nq.Y := gNew + q.X;\r\nrows[2].Y := q.Y;\r\n");
  const RunOutcome a = Run(bodyA), b = Run(bodyB), c = Run(bodyC);
  ASSERT_EQ(a.Result, 0);
  ASSERT_NE(b.Result, 0);
  ASSERT_FALSE(b.Messages.empty());
  TSTCompileSession build;
  services.WhileCompileMessage = [] { throw std::runtime_error("message fault"); };
  EXPECT_THROW(Run(bodyB), std::runtime_error);
  services.WhileCompileMessage = nullptr;
  EXPECT_EQ(Run(bodyC), c);
  EXPECT_EQ(Run(bodyB), b);
  // A compiled while B's compile reports, with B's tree in its driver.
  int nestedRuns = 0;
  RunOutcome nested;
  services.WhileCompileMessage = [&] {
    if (nestedRuns++ > 0) return;
    TFakeCompBlock block;
    block.Pou = bodyA->Parent;
    block.Prototype = "void " + bodyA->Parent->Name + "(void)";
    block.PouName = bodyA->Parent->Name;
    block.Declarations = "";
    nested.Result = bodyA->WriteCodeBlock(&block);
    nested.Text = block.Output();
  };
  const RunOutcome outer = Run(bodyB);
  services.WhileCompileMessage = nullptr;
  EXPECT_GT(nestedRuns, 0);
  EXPECT_EQ(nested.Result, a.Result);
  EXPECT_EQ(nested.Text, a.Text);
  EXPECT_EQ(outer, b);
  EXPECT_EQ(Run(bodyA), a);
  EXPECT_EQ(Run(bodyB), b);
}
