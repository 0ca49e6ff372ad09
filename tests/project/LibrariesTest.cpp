#include "project/Libraries.h"

#include "ProjectTestSupport.h"
#include "code_items/Hardware.h"
#include "core/AppSupport.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/st/STPreCompiler.h"
#include "project/CCode.h"
#include "project/ExternalLibraries.h"
#include "project/IECPrograms.h"
#include "project/LibsCache.h"
#include "project/POUElement.h"
#include "vars/DataType.h"
#include "vars/DataTypes.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <functional>
#include <optional>

using namespace ptest;

namespace {

// A project with one current resource and a current device, its libraries
// item, and builders for libraries, POUs and data types.
class LibsFixture : public ModelTest {
 protected:
  TCustomXItem* resource = nullptr;
  TCustomXItem* programs = nullptr;
  TCustomXItem* types = nullptr;
  TLibraries* libraries = nullptr;
  THardware* hardware = nullptr;
  TExternalLibraries* repo = nullptr;

  void SetUp() override {
    ModelTest::SetUp();
    TCustomXItem* project = NewRoot(10000, "P");
    resource = project->FindDescendantOfType(10600);
    resource->SetName("R1");
    GetAppSupport()->SetCurrentResource("R1");
    programs = GetAppSupport()->GetCurrentPrograms();
    services.Programs = programs;
    types = GetAppSupport()->GetCurrentDataTypes();
    libraries = TLibraries::GetCurrent();
    hardware = dynamic_cast<THardware*>(resource->FindDescendantOfType(10200));
    TCustomXItem* device = hardware->CreateChild("Dev", 10210, 0);
    hardware->CurrentDevice = device->Id;
    repo = NewRepository();
  }
  void TearDown() override {
    TLibsCache::DiscardCurrent();
    ModelTest::TearDown();
  }

  static TCustomXItem* LibAdd(TCustomXItem* parent, int typeId, const AnsiString& name) {
    TCustomXItem* item = CreateXItem(typeId, name, 0);
    EXPECT_NE(item, nullptr) << name;
    parent->InsertChild(item);
    return item;
  }
  static TPOULib* NewLib(TCustomXItem* root, const AnsiString& name, const AnsiString& ns = "",
                         bool withTypes = true) {
    auto* lib = dynamic_cast<TPOULib*>(LibAdd(root, kLibraryType, name));
    lib->Attributes().lib_namespace = ns;
    if (withTypes) LibAdd(lib, kDataTypesType, "DataTypes");
    return lib;
  }
  static TDataType* NewType(TCustomXItem* container, const AnsiString& name,
                            std::vector<AnsiString> enumValues = {}) {
    auto* type = dynamic_cast<TDataType*>(LibAdd(container, kDataTypeType, name));
    if (!enumValues.empty()) {
      type->Def.dt_derivation = 2;
      for (const AnsiString& v : enumValues) {
        TDataTypeEnumItem item;
        item.Name = v;
        type->Def.EnumItems.push_back(item);
      }
    }
    return type;
  }
  static TPOUElement* NewFb(TCustomXItem* parent, const AnsiString& name, const AnsiString& cCode = "") {
    auto* pou = dynamic_cast<TPOUElement*>(LibAdd(parent, 11620, name));
    if (!cCode.empty()) dynamic_cast<TCCode*>(LibAdd(pou, 11670, "Code"))->SetCodeText(cCode);
    return pou;
  }
  static TCustomXItem* TypesOf(TCustomXItem* lib) { return lib->FindDescendantOfType(kDataTypesType); }
  TExternalLibraries* NewRepository() {
    TCustomXItem* repo = CreateXItem(9900, "Repository", 0);
    LoadedItems().Add(repo->Id);
    return dynamic_cast<TExternalLibraries*>(repo);
  }
  bool Reported(int messageId) const {
    const AnsiString text = GetMessageText(messageId, -1);
    for (const AnsiString& r : services.Reports)
      if (r == text) return true;
    return false;
  }
};

// ---------------------------------------------------------------- the item

TEST_F(LibsFixture, ItemTypeNamingAndViewState) {
  ASSERT_NE(libraries, nullptr);
  EXPECT_TRUE(libraries->IsOfType(10500));
  EXPECT_EQ(libraries->ChildNameFormat, "_%02d");
  EXPECT_EQ(libraries->NewChildName(kLibraryType).substr(libraries->NewChildName(kLibraryType).size() - 3), "_01");
  EXPECT_TRUE(repo->IsOfType(10500));
  EXPECT_TRUE(repo->IsOfType(9900));
  EXPECT_FALSE(libraries->IsOfType(9900));

  // The editor flag travels only as view state (mask 0x20).
  TXmlDoc doc;
  for (int mask : {0x20, 0x10}) {
    SCOPED_TRACE(mask);
    _xmlNode* element = doc.NewElement("TLibraries");
    libraries->SetEditorOpened(true);
    ASSERT_EQ(libraries->SaveAttributes(element, mask), 0);
    libraries->SetEditorOpened(false);
    ASSERT_EQ(libraries->LoadAttributes(element, mask), 0);
    EXPECT_EQ(libraries->IsEditorOpened(), mask == 0x20);
  }
  libraries->SetEditorOpened(true);
  libraries->ResetDefaults(0x20);
  EXPECT_FALSE(libraries->IsEditorOpened());
}

TEST_F(LibsFixture, HelpLinesOfSystemLibraries) {
  TPOULib* lib = NewLib(libraries, "MYLIB");
  lib->Attributes().system_lib = true;
  NewFb(lib, "FB1");
  TPOULib* other = NewLib(libraries, "Plain");
  NewFb(other, "Hidden");
  const AnsiString longName(90, 'L');
  TPOULib* big = NewLib(libraries, longName, "ns");
  big->Attributes().system_lib = true;
  NewFb(big, "FB2");

  TStringList lines;
  EXPECT_EQ(TLibraries::GetHelpLines(libraries, "p/", &lines), 0);
  ASSERT_EQ(lines.Count(), 4);
  EXPECT_EQ(lines[0], "MYLIB" + AnsiString(75, ' ') + "p/MYLIB.html");
  EXPECT_EQ(lines[1], "FB1" + AnsiString(77, ' ') + "p/MYLIB/FB1.html");
  EXPECT_EQ(lines[2], longName + "p/" + longName + ".html");  // never cut
  EXPECT_EQ(lines[3], "ns.FB2" + AnsiString(74, ' ') + "p/" + longName + "/FB2.html");
}

TEST_F(LibsFixture, RefreshKeepsTheLibraryMarks) {
  TPOULib* locked = NewLib(libraries, "Locked");
  locked->Attributes().protected_lib = true;
  locked->SetLocked(true);
  TPOULib* open = NewLib(libraries, "Open");
  open->Attributes().protected_lib = true;
  TPOUElement* a = NewFb(LibAdd(locked, kVirtualLibFolderType, "F"), "A");
  TPOUElement* b = NewFb(open, "B");
  EXPECT_EQ(TLibraries::RefreshLibraries(libraries), 0);
  EXPECT_EQ(a->GetProtectionMark(), 1);
  EXPECT_EQ(b->GetProtectionMark(), 0);
  services.FullMode = true;
  TLibraries::RefreshLibraries(libraries);
  EXPECT_EQ(a->GetProtectionMark(), 0);
  EXPECT_EQ(TLibraries::RefreshLibraries(nullptr), 0);
}

TEST_F(LibsFixture, DataTypeWalksAndChooser) {
  TPOULib* lib = NewLib(libraries, "L");
  TDataType* point = NewType(TypesOf(lib), "POINT");
  TItemList list;
  EXPECT_EQ(TLibraries::CollectProjectDataTypes(&list), 0);
  EXPECT_EQ(list, TItemList{point});
  EXPECT_EQ(TLibraries::CollectDataTypes(nullptr, &list), -1);
  // The type chooser's list offers the project's and the repository's types.
  NewType(TypesOf(NewLib(repo, "R")), "REPO_T");
  TStringList names;
  int index = -1;
  TDataTypes::FillTypeNameList(&names, "REPO_T", index);
  EXPECT_GE(index, 0);
  EXPECT_GE(names.IndexOf("POINT"), 0);

  ItemId libId = 7, itemId = 7;
  services.ChosenLibrary = lib->Id;
  services.ChosenTarget = TypesOf(lib)->Id;
  TLibraries::SelectLibraries(point, libId, itemId);
  EXPECT_EQ(services.ChooserItem, point);
  EXPECT_EQ(libId, lib->Id);
  EXPECT_EQ(itemId, TypesOf(lib)->Id);

  // Without a current libraries item nothing is shown and nothing changes.
  GetAppSupport()->SetCurrentResource("none");
  libId = itemId = 7;
  TLibraries::SelectLibraries(point, libId, itemId);
  EXPECT_EQ(services.Choosers, 1);
  EXPECT_EQ(libId, 7u);
  EXPECT_EQ(TLibraries::CollectProjectDataTypes(&list), -1);
}

TEST_F(LibsFixture, CompileMessageOpensTheLibraryManager) {
  TItemEvent event;
  event.Text1 = std::to_string(libraries->Id);
  event.Text2 = "4242";
  auto opened = [&] {
    Notices().clear();
    libraries->OpenInWorkPanel(&event);
    std::vector<std::pair<UINT, LPARAM>> seen;
    for (const Notice& n : Notices())
      if (n.Msg == WM_NAVIGATE_ITEM || n.Msg == WM_SHOW_ITEM || n.Msg == WM_LIBRARY_SHOW_ITEM)
        seen.push_back({n.Msg, n.L});
    return seen;
  };
  EXPECT_TRUE(opened().empty());  // no work viewer
  services.WorkViewer = true;
  const auto seen = opened();
  EXPECT_EQ(seen, (std::vector<std::pair<UINT, LPARAM>>{{WM_NAVIGATE_ITEM, static_cast<LPARAM>(libraries->Id)},
                                                         {WM_SHOW_ITEM, 4242},
                                                         {WM_LIBRARY_SHOW_ITEM, 0}}));
}

// ---------------------------------------------------------------- namespaces

TEST_F(LibsFixture, NamespaceCheck) {
  struct Case {
    const char* what;
    std::vector<AnsiString> namespaces;
    int expected38072;
  };
  for (const Case& c : std::vector<Case>{{"case differs", {"Ab", "aB"}, 2},
                                         {"three of one", {"X", "x", "X", "Other"}, 3},
                                         {"distinct", {"a", "b", "c", ""}, 0}}) {
    SCOPED_TRACE(c.what);
    libraries->DeleteAllChildren();
    services.Compile.clear();
    for (std::size_t i = 0; i < c.namespaces.size(); ++i)
      NewLib(libraries, "L" + std::to_string(i), c.namespaces[i]);
    libraries->PropagatePath("");
    int count = 0;
    std::set<AnsiString> seen;
    for (const CompileMessage& m : services.Compile) {
      if (m.Id != 38072 && m.Id != 38071) continue;  // the libraries' own checks
      count += m.Id == 38072;
      EXPECT_EQ(m.Text1, std::to_string(libraries->Id));
      EXPECT_TRUE(seen.insert(m.Text2).second) << "reported twice";
    }
    EXPECT_EQ(count, c.expected38072);
  }

  // Libraries without namespace: every shared name, each item once.
  libraries->DeleteAllChildren();
  services.Compile.clear();
  TPOULib* one = NewLib(libraries, "One");
  TPOULib* two = NewLib(libraries, "Two");
  TPOULib* three = NewLib(libraries, "Three", "Own");
  TPOUElement* m1 = NewFb(one, "Motor");
  TPOUElement* m2 = NewFb(two, "Motor");
  NewFb(three, "Motor");  // has a namespace: no clash
  TDataType* t = NewType(TypesOf(one), "T");
  TPOUElement* fn = dynamic_cast<TPOUElement*>(LibAdd(two, 11610, "t"));
  libraries->PropagatePath("");
  std::set<AnsiString> reported;
  int clashes = 0;
  for (const CompileMessage& m : services.Compile) {
    if (m.Id != 38071) continue;
    ++clashes;
    reported.insert(m.Text2);
  }
  EXPECT_EQ(clashes, 4);
  EXPECT_EQ(reported, (std::set<AnsiString>{std::to_string(m1->Id), std::to_string(m2->Id),
                                            std::to_string(t->Id), std::to_string(fn->Id)}));
}

// ---------------------------------------------------------------- the cache

TEST_F(LibsFixture, CacheLookupsAndPrecedence) {
  TPOUElement* appFoo = NewFb(programs, "Foo");
  TDataType* appType = NewType(types, "Speed");
  TPOULib* first = NewLib(libraries, "First", "Lib");
  TPOUElement* libFoo = NewFb(LibAdd(first, kVirtualLibFolderType, "Folder"), "Foo");
  TPOULib* second = NewLib(libraries, "Second", "lib");
  NewFb(second, "Foo");
  TDataType* red1 = NewType(TypesOf(first), "Colour", {"RED", "GREEN"});
  NewType(TypesOf(second), "Paint", {"Red"});
  TPOULib* repoLib = NewLib(repo, "Repo");
  NewFb(repoLib, "Foo");
  TPOUElement* repoOnly = NewFb(repoLib, "Bar");

  EXPECT_EQ(TLibsCache::FindPOU("Foo"), nullptr);  // never builds
  EXPECT_FALSE(TLibsCache::IsBuilt());
  EXPECT_EQ(TLibsCache::FindDataType("speed"), appType);  // builds first
  EXPECT_TRUE(Reported(38379));
  EXPECT_TRUE(Reported(38380));
  EXPECT_NE(libraries->FindChildOfType(10405), nullptr);

  const struct {
    const char* name;
    TPOUElement* expected;
  } cases[] = {{"fOo", appFoo},        {"LIB.FOO", libFoo}, {"lib.foo", libFoo},
               {"LIB.FOLDER.FOO", nullptr}, {"bar", repoOnly},   {"Lib.Bar", nullptr}};
  for (const auto& c : cases) EXPECT_EQ(TLibsCache::FindPOU(c.name), c.expected) << c.name;
  EXPECT_EQ(TLibsCache::FindEnumType("red"), red1);
  EXPECT_EQ(TLibsCache::FindDataType("LIB.COLOUR"), red1);
  // The data type finder of the variables and the type codes go through the cache.
  EXPECT_EQ(FindDataType("Lib.Colour"), red1);
  EXPECT_NE(TIECDataDef::ResolveTypeCode("Lib.Colour"), TIECDataDef::ResolveTypeCode("Lib.Nothing"));

  // A discard through the application services drops the maps and the item.
  services.IAppItemServices::DiscardLibrariesCache();
  EXPECT_EQ(TLibsCache::FindPOU("Foo"), nullptr);
  EXPECT_EQ(libraries->FindChildOfType(10405), nullptr);
}

// Made and dropped around builds, the cache item never makes the project
// look modified (the next build would save the whole project for it), nor
// hides a change the user made.
TEST_F(LibsFixture, CacheItemLeavesTheProjectUnmodified) {
  libraries->SetModified(false);
  EXPECT_EQ(TLibsCache::Build(), 0);
  EXPECT_FALSE(libraries->IsModified());
  TLibsCache::DiscardCurrent();
  EXPECT_FALSE(libraries->IsModified()) << "dropping the cache item marked the libraries";
  libraries->SetModified(true);
  EXPECT_EQ(TLibsCache::Build(), 0);
  EXPECT_TRUE(libraries->IsModified());
  TLibsCache::DiscardCurrent();
  EXPECT_TRUE(libraries->IsModified());
}

// The cache is built as a build starts, after the build's page came forward
// with its bar: a clean cache build must not bring the console over it.
TEST_F(LibsFixture, CacheBuildBringsTheConsoleForwardOnlyOnFailure) {
  EXPECT_EQ(TLibsCache::Build(), 0);
  EXPECT_FALSE(services.Reports.empty());
  EXPECT_EQ(services.Activations, 0);
  TLibsCache::DiscardCurrent();
  hardware->CurrentDevice = 0;
  EXPECT_NE(TLibsCache::Build(), 0);
  EXPECT_GT(services.Activations, 0);
}

TEST_F(LibsFixture, CacheBuildFailures) {
  NewFb(programs, "Foo");
  NewFb(programs, "FOO");  // an application duplicate is reported and passed over
  EXPECT_EQ(TLibsCache::Build(), 0);
  EXPECT_TRUE(Reported(35005));
  EXPECT_EQ(TLibsCache::FindPOU("foo")->Name, "Foo");
  TLibsCache::DiscardCurrent();

  // No device: nothing is cached, and each data type lookup builds again.
  hardware->CurrentDevice = 0;
  services.Reports.clear();
  EXPECT_EQ(TLibsCache::FindDataType("X"), nullptr);
  EXPECT_EQ(TLibsCache::FindDataType("X"), nullptr);
  int noDevice = 0;
  for (const AnsiString& r : services.Reports) noDevice += r == GetMessageText(35023, -1);
  EXPECT_EQ(noDevice, 2);
  EXPECT_EQ(TLibsCache::FindPOU("Foo"), nullptr);
  // Within a walk that holds the failure, the lookups after the first build
  // no more; after it they build again.
  const auto noDeviceReports = [&] {
    int n = 0;
    for (const AnsiString& r : services.Reports) n += r == GetMessageText(35023, -1);
    return n;
  };
  services.Reports.clear();
  {
    TLibsCache::TFailureHeld held;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(TLibsCache::FindDataType("X"), nullptr);
    EXPECT_EQ(TLibsCache::FindEnumType("RED"), nullptr);
  }
  EXPECT_EQ(noDeviceReports(), 1);
  EXPECT_EQ(TLibsCache::FindDataType("X"), nullptr);
  EXPECT_EQ(noDeviceReports(), 2);

  // A library without its data types folder, namespaced or not, in the
  // project or the repository, has no types: the project's own and every
  // other library's stand, and so do its POUs.
  hardware->CurrentDevice = hardware->FindChildOfType(10210)->Id;
  TDataType* speed = NewType(types, "Speed");
  NewFb(NewLib(libraries, "Bare", "", false), "Pump");
  NewFb(NewLib(libraries, "Spaced", "Ns", false), "Valve");
  NewFb(NewLib(repo, "RepoBare", "Rb", false), "Fan");
  TPOULib* typed = NewLib(libraries, "Typed", "Ty");
  TDataType* colour = NewType(TypesOf(typed), "Colour", {"RED"});
  TLibsCache::DiscardCurrent();
  EXPECT_EQ(TLibsCache::Build(), 0);
  EXPECT_TRUE(TLibsCache::IsBuilt());
  EXPECT_EQ(TLibsCache::FindDataType("Speed"), speed);
  EXPECT_EQ(TLibsCache::FindDataType("Ty.Colour"), colour);
  EXPECT_EQ(TLibsCache::FindEnumType("RED"), colour);
  for (const char* pou : {"Foo", "Pump", "Ns.Valve", "Rb.Fan"}) EXPECT_NE(TLibsCache::FindPOU(pou), nullptr) << pou;
}

// Freed items never come back from a lookup: deleting a cached POU or
// unloading the repository empties the maps.
TEST_F(LibsFixture, CacheForgetsFreedItems) {
  NewFb(NewLib(repo, "R"), "RepoPou");
  TPOUElement* gone = NewFb(programs, "Gone");
  NewFb(programs, "Stays");
  ASSERT_EQ(TLibsCache::Build(), 0);
  ASSERT_NE(TLibsCache::FindPOU("RepoPou"), nullptr);
  delete gone;
  EXPECT_EQ(TLibsCache::FindPOU("Gone"), nullptr);
  EXPECT_FALSE(TLibsCache::IsBuilt());

  ASSERT_EQ(TLibsCache::Build(), 0);
  ASSERT_NE(TLibsCache::FindPOU("RepoPou"), nullptr);
  EXPECT_EQ(TExternalLibraries::Unload(), 0);
  EXPECT_EQ(TExternalLibraries::GetInstance(), nullptr);
  EXPECT_EQ(TLibsCache::FindPOU("RepoPou"), nullptr);
  // Without a repository a build fails and caches nothing.
  EXPECT_EQ(TLibsCache::Build(), 35020);
  EXPECT_EQ(TLibsCache::FindPOU("Stays"), nullptr);

  // The cache item freed with its project leaves no dangling reference.
  delete libraries;
  EXPECT_EQ(TLibsCache::CurrentItem(), nullptr);
  TLibsCache::DiscardCurrent();
}

// A process that ends with its items still loaded (a tool, a headless run,
// an early return from main) leaves them to the static destructors, which
// run after the cache's own maps may be gone.
TEST_F(LibsFixture, AProcessEndingWithTheCacheBuiltAndItsItemsLoadedExitsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  NewFb(NewLib(repo, "R"), "RepoPou");
  NewFb(NewLib(libraries, "L", "Lib"), "LibPou");
  NewFb(programs, "AppPou");
  ASSERT_EQ(TLibsCache::Build(), 0);
  ASSERT_NE(TLibsCache::FindPOU("Lib.LibPou"), nullptr);
  EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- dependencies

TEST_F(LibsFixture, DependencyScan) {
  TPOUElement* ton = NewFb(programs, "TON");
  TPOUElement* helper = NewFb(programs, "HELPER");
  TPOULib* math = NewLib(libraries, "MathLib", "Math");
  TPOUElement* add = NewFb(math, "Add");
  TPOULib* under = NewLib(libraries, "U", "My_Ns");
  NewFb(under, "Op");
  ASSERT_EQ(TLibsCache::Build(), 0);

  struct Case {
    const char* code;
    std::vector<TCustomXItem*> expected;
  };
  const std::vector<Case> cases = {
      {"x = TON(a);", {ton}},
      {"Math.Add (1, 2); TON(); TON(); TON();", {add, ton}},
      {"_Math_Add(1, 2);", {add}},
      {"_My_Ns_Op(1);", {}},
      {"Self(1); if (a) { }", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TPOUElement* pou = NewFb(programs, "Self", c.code);
    EXPECT_EQ(pou->RefreshDependencies(), 0);
    EXPECT_EQ(pou->HasDependencies(), !c.expected.empty());
    if (!c.expected.empty()) {
      EXPECT_EQ(*pou->UsedItems(), c.expected);
    }
    delete pou;
  }

  // An ST body's names stand for the POUs in any letter case, the POU of the
  // exact name first; a C body's are upper-cased as before.
  TPOUElement* mixed = NewFb(programs, "MixedCase");
  TPOUElement* exactly = NewFb(programs, "mixedcase");
  for (const auto& [type, code, expected] : std::vector<std::tuple<int, const char*, TItemList>>{
           {11660, "x := mixedCASE(1) + Ton(2);", {mixed, ton}},
           {11660, "x := mixedcase(1);", {exactly}},
           {11670, "x = MixedCase(1);", {}},
       }) {
    SCOPED_TRACE(code);
    TPOUElement* caller = NewFb(programs, "Caller");
    auto* body = new TCCode("Code", type, 3);
    caller->InsertChild(body);
    body->SetCodeText(code);
    EXPECT_EQ(caller->RefreshDependencies(), 0);
    EXPECT_EQ(caller->UsedItems() ? *caller->UsedItems() : TItemList{}, expected);
    delete caller;
  }
  delete mixed;
  delete exactly;

  // However long a name, the scan reads on past it.
  const AnsiString longName(120, 'b');
  TPOUElement* longNames = NewFb(programs, "Long", longName + " := 1; " + longName + "_x := TON(2);");
  EXPECT_EQ(longNames->RefreshDependencies(), 0);
  ASSERT_TRUE(longNames->HasDependencies());
  EXPECT_EQ(*longNames->UsedItems(), TItemList{ton});

  // A variable typed by an application function block counts without a call.
  TPOUElement* user = NewFb(programs, "User", "return;");
  auto* vars = dynamic_cast<TVariables*>(LibAdd(user, 10320, "Vars"));
  vars->Vars->AddVar("h", "", "", 0, VarScope::Local, kUserTypeCode, "HELPER", "", "");
  EXPECT_EQ(user->RefreshDependencies(), 0);
  EXPECT_EQ(*user->UsedItems(), TItemList{helper});
  // Its type named in another letter case, as IEC reads a declaration.
  TPOUElement* motor = NewFb(programs, "Motor");
  TPOUElement* lower = NewFb(programs, "Lower", "return;");
  dynamic_cast<TVariables*>(LibAdd(lower, 10320, "Vars"))
      ->Vars->AddVar("m", "", "", 0, VarScope::Local, kUserTypeCode, "MOTOR", "", "");
  EXPECT_EQ(lower->RefreshDependencies(), 0);
  ASSERT_TRUE(lower->HasDependencies());
  EXPECT_EQ(*lower->UsedItems(), TItemList{motor});
  delete lower;
  delete motor;

  // Without a code body the variables are not looked at.
  TPOUElement* noBody = NewFb(programs, "NoBody");
  auto* noBodyVars = dynamic_cast<TVariables*>(LibAdd(noBody, 10320, "Vars"));
  noBodyVars->Vars->AddVar("h", "", "", 0, VarScope::Local, kUserTypeCode, "HELPER", "", "");
  EXPECT_EQ(noBody->RefreshDependencies(), 0);
  EXPECT_FALSE(noBody->HasDependencies());

  // A failing look-up is reported with the position of the name being read,
  // and only there: the cache build that ran the scan adds no second line.
  SetLibsCachePouLookup([](const AnsiString&) -> TPOUElement* { throw std::runtime_error("lookup"); });
  NewFb(programs, "Failing", "x;\n  Boom (1);");
  TLibsCache::DiscardCurrent();
  services.Reports.clear();
  EXPECT_EQ(TLibsCache::Build(), kFailureReported);
  SetLibsCachePouLookup(nullptr);
  EXPECT_EQ(services.Reports, (std::vector<AnsiString>{
                                  GetMessageText(38379, -1),
                                  "Falha na varredura de depend\xEAncias. POU: Failing, Linha: 2, Coluna: 3, C\xF3"
                                  "digo: Boom",
                              }));
}

// A text scanned before is looked up again, as the names' POUs may have come
// since; a changed text is read again.
TEST_F(LibsFixture, RescansLookTheNamesUpAgainAndReadAChangedText) {
  TPOUElement* user = NewFb(programs, "User", "LATER(1);");
  ASSERT_EQ(TLibsCache::Build(), 0);
  EXPECT_FALSE(user->HasDependencies());
  TPOUElement* later = NewFb(programs, "LATER");
  EXPECT_EQ(user->RefreshDependencies(), 0);
  EXPECT_EQ(*user->UsedItems(), TItemList{later});
  TPOUElement* other = NewFb(programs, "OTHER");
  dynamic_cast<TCCode*>(user->GetCodeImplem())->SetCodeText("x = OTHER(LATER);");
  EXPECT_EQ(user->RefreshDependencies(), 0);
  EXPECT_EQ(*user->UsedItems(), TItemList{other});
}

// What a POU uses stands, empty as most POUs' or not, while nothing its scan
// read changed: a reader asks again without a scan. Each change of what the
// scan reads, by whichever road, makes the next reader scan again, and a
// call the body now makes is found.
TEST_F(LibsFixture, UsedItemsStandUntilWhatTheirScanReadChanges) {
  TPOUElement* helper = NewFb(programs, "HELPER");
  TPOUElement* user = NewFb(programs, "User", "x = 1;");
  auto* vars = dynamic_cast<TVariables*>(LibAdd(user, 10320, "Vars"));
  ASSERT_EQ(TLibsCache::Build(), 0);
  auto* body = dynamic_cast<TCCode*>(user->GetCodeImplem());
  ASSERT_NE(body, nullptr);
  struct Road {
    const char* what;
    std::function<void()> change;
    bool stands = false;
  };
  const Road roads[] = {
      {"nothing", [] {}, true},
      {"the body's text set", [&] { body->SetCodeText("x = 2;"); }},
      {"the body marked", [&] { body->SetModified(true); }},
      {"the POU marked", [&] { user->SetModified(true); }},
      {"a variable declared", [&] { vars->Vars->AddVar("v", "", "", 0, VarScope::Local, 4, "", "", ""); }},
      {"a POU added", [&] { NewFb(programs, "Later"); }},
      {"a POU renamed", [&] { helper->SetName("Helper"); }},
      {"a POU deleted", [&] { delete NewFb(programs, "Brief"); }},
      {"a body added", [&] { LibAdd(user, 11670, "Second"); }},
      {"the defines set again", [] { TSTPreCompiler::Instance()->SetDefines("FAST"); }},
      {"the libraries cache made again",
       [] {
         TLibsCache::DiscardCurrent();
         TLibsCache::Build();
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    ASSERT_EQ(user->RefreshDependencies(), 0);
    ASSERT_TRUE(user->UsedItemsCurrent());
    ASSERT_NE(user->UsedItems(), nullptr);
    EXPECT_TRUE(user->UsedItems()->empty());
    road.change();
    EXPECT_EQ(user->UsedItemsCurrent(), road.stands);
  }
  TSTPreCompiler::FreeInstance();
  body->SetCodeText("x = HELPER(1);");
  EXPECT_EQ(user->UsedItems(), nullptr);
  EXPECT_EQ(user->RefreshDependencies(), 0);
  EXPECT_EQ(*user->UsedItems(), TItemList{helper});
}

// A build's passes look the application's POUs up in an index: it answers as
// the walk of the container does, and goes with the outermost scope.
TEST_F(LibsFixture, IndexedPouLookUpsAnswerAsTheWalkDoes) {
  TPOUElement* alpha = NewFb(programs, "Alpha");
  NewFb(NewLib(libraries, "L"), "Beta");
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed);
    std::optional<TIECPrograms::TLookupScope> outer, inner;
    if (indexed) outer.emplace(), inner.emplace();
    EXPECT_EQ(TIECPrograms::FindPOU("Alpha"), alpha);
    inner.reset();
    EXPECT_EQ(TIECPrograms::FindPOU("ALPHA"), nullptr);
    EXPECT_EQ(TIECPrograms::FindPOU("Beta"), nullptr);
    // In any case: letters alone fold, a name one longer or shorter is another.
    for (const char* name : {"alpha", "ALPHA", "aLpHa"}) EXPECT_EQ(TIECPrograms::FindPOUInAnyCase(name), alpha) << name;
    for (const char* name : {"alph", "alphas", "alpha_", "beta", ""})
      EXPECT_EQ(TIECPrograms::FindPOUInAnyCase(name), nullptr) << name;
  }
  TPOUElement* gamma = NewFb(programs, "Gamma");
  const TIECPrograms::TLookupScope again;
  EXPECT_EQ(TIECPrograms::FindPOU("Gamma"), gamma);
}

// Among many POUs, and names that differ in letter case alone, the index
// answers the first of a name in the container's order, and an exact name
// before any other spelling of it, as the walk does.
TEST_F(LibsFixture, IndexedPouLookUpsTakeTheFirstOfANameAndTheExactOneFirst) {
  std::vector<TPOUElement*> many;
  for (int i = 0; i < 300; ++i) many.push_back(NewFb(programs, "Pou" + std::to_string(i)));
  TPOUElement* mixed = NewFb(programs, "Mixed");
  TPOUElement* upper = NewFb(programs, "MIXED");
  TPOUElement* lower = NewFb(programs, "mixed");
  ASSERT_EQ(upper->Name, "MIXED");
  ASSERT_EQ(lower->Name, "mixed");
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed);
    std::optional<TIECPrograms::TLookupScope> scope;
    if (indexed) scope.emplace();
    for (int i = 0; i < 300; i += 7) {
      EXPECT_EQ(TIECPrograms::FindPOU("Pou" + std::to_string(i)), many[i]) << i;
      EXPECT_EQ(TIECPrograms::FindPOUInAnyCase("POU" + std::to_string(i)), many[i]) << i;
    }
    EXPECT_EQ(TIECPrograms::FindPOU("Pou300"), nullptr);
    EXPECT_EQ(TIECPrograms::FindPOUInAnyCase("MIXED"), upper);
    EXPECT_EQ(TIECPrograms::FindPOUInAnyCase("mixed"), lower);
    EXPECT_EQ(TIECPrograms::FindPOUInAnyCase("MiXeD"), mixed);
    EXPECT_EQ(TIECPrograms::FindPOU("MiXeD"), nullptr);
  }
}

// ---------------------------------------------------------------- data type transfers

TEST_F(LibsFixture, ImportDataTypeFromLibrary) {
  TPOULib* lib = NewLib(libraries, "L");
  TDataType* point = NewType(TypesOf(lib), "POINT");
  point->Def.dut_desc = "new";
  ASSERT_EQ(point->ImportFromLibrary(), 0);
  TCustomXItem* copy = types->FindChildByName("POINT");
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, point);
  EXPECT_EQ(point->Parent, TypesOf(lib));  // the library keeps its type

  // An existing namesake: No keeps it; Yes closes its page and replaces it.
  const ItemId oldId = copy->Id;
  services.Answers = {-1};
  EXPECT_EQ(point->ImportFromLibrary(), 15010);
  EXPECT_EQ(FindItemById(oldId), copy);
  services.ViewerItems = {oldId};
  services.Answers = {0};
  EXPECT_EQ(point->ImportFromLibrary(), 0);
  EXPECT_EQ(FindItemById(oldId), nullptr);
  auto* replaced = dynamic_cast<TDataType*>(types->FindChildByName("POINT"));
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->Def.dut_desc, "new");
  int closes = 0, shows = 0;
  for (const Notice& n : Notices()) {
    closes += n.Msg == WM_CLOSE_PANEL && static_cast<ItemId>(n.L) == oldId;
    shows += n.Msg == WM_SHOW_ITEM && static_cast<ItemId>(n.L) == replaced->Id;
  }
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(shows, 1);

  // Names compare exactly on import: no question for "point".
  services.Asked.clear();
  replaced->SetName("point");
  point->ImportFromLibrary();
  EXPECT_TRUE(services.Asked.empty());

  // Not in a project library; a system library outside the full mode.
  TDataType* loose = NewType(types, "Loose");
  EXPECT_EQ(loose->ImportFromLibrary(), 35076);
  lib->Attributes().system_lib = true;
  EXPECT_EQ(point->ImportFromLibrary(), 35087);
}

TEST_F(LibsFixture, ExportDataTypeToLibrary) {
  TPOULib* lib = NewLib(libraries, "L");
  TDataType* old = NewType(LibAdd(TypesOf(lib), kVirtualLibFolderType, "Sub"), "POINT");
  TDataType* mine = NewType(types, "point");
  const ItemId mineId = mine->Id, oldId = old->Id;

  EXPECT_EQ(mine->ExportToLibrary(), 35084);  // nothing chosen
  EXPECT_EQ(services.ChooserItem, mine);
  services.ChosenLibrary = lib->Id;
  services.ChosenTarget = lib->Id;
  services.Answers = {-1};  // the case-insensitive namesake is asked about; kept, nothing moves
  EXPECT_EQ(mine->ExportToLibrary(), 15010);
  EXPECT_EQ(services.Asked, std::vector<int>{35075});
  EXPECT_EQ(FindItemById(mineId), mine);

  // A locked library asks for its password even in the full mode.
  lib->Attributes().password = "x";
  lib->SetLocked(true);
  services.FullMode = true;
  EXPECT_EQ(mine->ExportToLibrary(), 35088);
  EXPECT_EQ(services.EntryDialogs, 1);
  lib->SetLocked(false);

  // A library without data types container: nothing moves.
  TPOULib* bare = NewLib(libraries, "Bare", "", false);
  bare->Attributes().system_lib = true;  // the full mode passes it, logged
  services.ChosenLibrary = bare->Id;
  services.ChosenTarget = bare->Id;
  services.Log.clear();
  EXPECT_EQ(mine->ExportToLibrary(), 35077);
  EXPECT_FALSE(services.Log.empty());
  EXPECT_EQ(FindItemById(mineId), mine);

  // Yes: the project's type moves into the library, replacing the namesake.
  services.ChosenLibrary = lib->Id;
  services.Answers = {0};
  EXPECT_EQ(mine->ExportToLibrary(), 0);
  EXPECT_EQ(FindItemById(mineId), nullptr);
  EXPECT_EQ(FindItemById(oldId), nullptr);
  EXPECT_NE(dynamic_cast<TDataType*>(TypesOf(lib)->FindChildByName("point")), nullptr);
  EXPECT_EQ(types->FindChildByName("point"), nullptr);

  // Without a current libraries item no chooser is shown.
  GetAppSupport()->SetCurrentResource("none");
  const int choosers = services.Choosers;
  TDataType* other = NewType(types, "Other");
  EXPECT_EQ(other->ExportToLibrary(), 35084);
  EXPECT_EQ(services.Choosers, choosers);
}

}  // namespace
