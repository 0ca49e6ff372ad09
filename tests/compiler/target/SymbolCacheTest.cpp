/*
 * Tests the symbol cache manager in its two roles: answering for addresses, I/O variables and
 * constants from tables read out of an application and a firmware image, and keeping cache items
 * in the project's tree that list its types, POUs, libraries and variables. The table tests fill
 * or load the tables and check results, outputs and what a failed call leaves behind. The tree
 * tests edit a project, call Load with an empty name and compare the caches with those made after
 * RemoveSymbolCaches. The later ones compare texts from DumpCaches, which writes names in place of
 * ids and so can match two separately made projects. The manager is a singleton, so it is released
 * between tests, and also between the two halves of a test that makes its project twice.
 */
#include "TargetTestSupport.h"

#include "code_items/SymbolCache.h"
#include "compiler/target/SymbolCacheMan.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "devices/AppDeviceCode.h"
#include "items/FileClassTypes.h"
#include "items/LoadedItems.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

using namespace targettest;

namespace {

class SymbolCacheTest : public TargetModelTest {
 protected:
  void TearDown() override {
    // The manager is shared by the whole process: left alive, its tables would answer in the next
    // test. It goes before the base class takes down the model.
    SymbolCacheMan::ReleaseInstance();
    TargetModelTest::TearDown();
  }
  static int CountCaches(TCustomXItem* item) {
    // The comparison counts the item itself as 1 or 0 and the recursion adds its subtree, so
    // caches at every depth are counted.
    int n = item->TypeId == kSymbolCacheType;
    for (int i = 0; i < item->GetChildCount(); ++i) n += CountCaches(item->GetChild(i));
    return n;
  }
  // An image file with one code block of symbol lists; its target text.
  AnsiString SaveImage(const std::string& file, const AnsiString& objects, const AnsiString& functions,
                       TIOVarInfos consts = {}, TIOVarInfos ioRefs = {}) {
    // Both lists are plain text with one symbol to a line, as in "g = 0x20000010 4": name,
    // address, size. The target text returned is what a test appends to the firmware folder to
    // place the matching firmware image.
    TAppDeviceCode image("Res", 71000, 13);
    image.Header.used_blocks = 1;
    image.Header.blocks[0].OBJ_SYM_BLOCK = objects;
    image.Header.blocks[0].FUN_SYM_BLOCK = functions;
    image.Header.target_firmw_version = 1000;
    image.Symbols.ConstSymbols = std::move(consts);
    image.Symbols.IoRefSymbols = std::move(ioRefs);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a function
    // that returns one.
    EXPECT_EQ(image.SaveToFile(file, FileClassTypes().HasFlag3(5)), 0);
    return image.GetTargetText();
  }
};

// The tables are filled by hand here, with no image read, so that each lookup rule can be tried
// alone: precedence, case, zero addresses, types and the forms of a constant's name.
TEST_F(SymbolCacheTest, LookupsAnswerFromTheApplicationFirst) {
  SymbolCacheMan* m = SymbolCacheMan::Instance();
  m->AppSymbols["both"] = {0x100, 4};
  m->FirmwareSymbols["both"] = {0x200, 8};
  m->FirmwareSymbols["fw"] = {0x300, 2};
  m->AppSymbols["zero"] = {0, 6};
  // The value of an I/O entry is its address as decimal text. DI stands twice, to show that the
  // first entry answers, with 536870912 and the size of a BOOL rather than 4 and that of a WORD.
  m->IoRefSymbols = {{"DI", "BOOL", "536870912"}, {"DI", "WORD", "4"}, {"AW", "WORD", "0"}, {"X", "FOO", "12"}};
  // A dotted name finds the entry that has a leading underscore and an underscore for the dot:
  // PRG1.LIMIT finds _PRG1_LIMIT, and A.B_C finds _A_B_C. A name without a dot, PRG1_MAX, is found
  // as it is written.
  m->ConstSymbols = {{"_PRG1_LIMIT", "INT", "100"}, {"_A_B_C", "INT", "1"}, {"PRG1_MAX", "INT", "2"},
                     {"", "INT", "9"}, {"_Res1_K", "REAL", "2.5"}};
  // Starting values that no entry holds, so that an output a call did not write can be told from
  // one it did.
  std::uint32_t address = 9;
  std::uint16_t size = 99;
  EXPECT_EQ(m->LookupSymbol("both", address, size), 0);
  EXPECT_EQ(address, 0x100u);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(m->LookupSymbol("fw", address, size), 0);
  // An entry whose address is 0 gives the same result as an unknown name, yet its size is still
  // handed out: 6 here, where a real miss leaves the size alone.
  EXPECT_EQ(m->LookupSymbol("zero", address, size), 35228);
  EXPECT_EQ(size, 6);
  size = 55;
  // Names in these tables are matched by case. A miss sets the address to 0 and keeps the caller's
  // size, here the 55 set just before.
  EXPECT_EQ(m->LookupSymbol("BOTH", address, size), 35228);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(size, 55);
  EXPECT_EQ(m->FindIOVar("DI", address, size), 0);
  EXPECT_EQ(address, 536870912u);
  EXPECT_EQ(size, 1);
  // A known I/O variable at address 0 has a result of its own, 35231, distinct from the 35228 of a
  // name that is not listed.
  EXPECT_EQ(m->FindIOVar("AW", address, size), 35231);
  // A type without a known size does not fail the lookup: the address is given and the size is 0.
  EXPECT_EQ(m->FindIOVar("X", address, size), 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(m->FindIOVar("none", address, size), 35228);
  // Declared outside the loop on purpose: the row for prg1.limit misses on case and expects the
  // "2" that the row before it left in value, so these rows cannot be reordered freely.
  AnsiString type, value;
  struct Const {
    const char* name;
    int result;
    const char* value;
  } consts[] = {{"PRG1.LIMIT", 0, "100"}, {"A.B_C", 0, "1"}, {"PRG1_MAX", 0, "2"},
                {"prg1.limit", 35228, "2"}, {"Res1.K", 0, "2.5"}};
  for (const Const& c : consts) {
    EXPECT_EQ(m->FindConstSymbol(c.name, type, value), c.result) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  // Releasing twice has to be harmless. The instance made after it starts with empty tables, so a
  // name found earlier is now unknown.
  SymbolCacheMan::ReleaseInstance();
  SymbolCacheMan::ReleaseInstance();
  EXPECT_EQ(SymbolCacheMan::Instance()->LookupSymbol("both", address, size), 35228);
}

TEST_F(SymbolCacheTest, RefreshReadsBothImagesAndPlacesTheIoVariables) {
  std::filesystem::create_directories(dir / "appdata");
  // The firmware image is searched for below this folder, under firmwares, at the path given by
  // the application image's target text.
  ASSERT_EQ(GetAppPaths()->SetAppDataFolder((dir / "appdata").string() + "/"), 0);
  const std::string appFile = (dir / "build" / "Res.dbcK").string();
  // The name shared stands in both the object and the function list. The table keeps one entry for
  // it, with the function's address 0x08000100, so two symbols are counted below and not three.
  const AnsiString target = SaveImage(appFile, "g = 0x20000010 4\nshared = 0x20000020 2\n", "shared = 0x08000100 8\n",
                                      {{"_Res1_K", "INT", "5"}}, {{"DI_1", "BOOL", "3"}, {"AW", "WORD", "10"}});
  SymbolCacheMan* m = SymbolCacheMan::Instance();
  // Without the firmware: only the application's symbols.
  EXPECT_EQ(m->LoadSymbolTables(appFile), 35235);
  EXPECT_EQ(m->AppSymbols.size(), 2u);
  EXPECT_EQ(m->AppSymbols["shared"].Address, 0x08000100u);
  // The application file does hold a constant, but the constants stay empty when the load ends
  // without the firmware.
  EXPECT_TRUE(m->ConstSymbols.empty());

  const std::string firmwareFile = (dir / "appdata" / "firmwares").string() + "/" + target;
  SaveImage(firmwareFile, "__p_raw_io_data = 0x20001000 64\n", "fw_main = 0x08000001 2\n");
  EXPECT_EQ(m->LoadSymbolTables(appFile), 0);
  EXPECT_EQ(m->FirmwareSymbols.size(), 2u);
  ASSERT_EQ(m->ConstSymbols.size(), 1u);
  ASSERT_EQ(m->IoRefSymbols.size(), 2u);
  // An I/O entry is stored in the image as an offset and is placed by adding the address of
  // __p_raw_io_data: AW at 10 becomes 0x20001000 + 10, which is 0x2000100A or 536875018, written
  // back as decimal text.
  EXPECT_EQ(m->IoRefSymbols[1].value, std::to_string(0x20001000u + 10));
  std::uint32_t address = 0;
  std::uint16_t size = 0;
  EXPECT_EQ(m->FindIOVar("AW", address, size), 0);
  EXPECT_EQ(address, 0x2000100Au);

  // A firmware without the raw I/O area: no I/O variables.
  SaveImage(firmwareFile, "", "fw_main = 0x08000001 2\n");
  // Without the base address the offsets cannot be placed, so the list is emptied rather than left
  // holding bare offsets that would read as addresses. The constants need no base and stay.
  EXPECT_EQ(m->LoadSymbolTables(appFile), 35228);
  EXPECT_TRUE(m->IoRefSymbols.empty());
  EXPECT_EQ(m->ConstSymbols.size(), 1u);
  // An empty name empties the cache.
  EXPECT_EQ(m->LoadSymbolTables(""), 0);
  EXPECT_TRUE(m->AppSymbols.empty());
}

TEST_F(SymbolCacheTest, RebuildReusesCachesAndLeavesModifiedStatesAlone) {
  TCustomXItem* project = NewRoot(10000, "P");
  TCustomXItem* resource = project->FindDescendantOfType(10600);
  GetAppSupport()->SetCurrentResource(resource->Name);
  TPOUElement* main = NewPou(kProgramType, "Main", GetAppSupport()->GetCurrentPrograms());
  Declare(VarsOf(main), {"x", 0x10, 3});
  // Making the project may have marked it as edited, so the state is cleared here; whatever is
  // marked after Load would then come from the caches.
  project->SetModified(false);
  SymbolCacheMan* m = SymbolCacheMan::Instance();
  m->Load("");
  const int first = CountCaches(project);
  EXPECT_GE(first, 3);  // the project, its configuration and the POU
  EXPECT_NE(main->FindChildOfType(kSymbolCacheType), nullptr);
  // Caches are inserted into the tree as child items, but they are derived data: making them must
  // not leave the project asking to be saved.
  EXPECT_FALSE(project->IsModified());
  m->Load("");
  // A second Load reuses the caches it finds; one that added its own beside them would raise the
  // count.
  EXPECT_EQ(CountCaches(project), first);
  auto* pouCache = dynamic_cast<TSymbolCache*>(main->FindChildOfType(kSymbolCacheType));
  ASSERT_NE(pouCache, nullptr);
  // Declared as x and found as X: unlike the address tables, a cache of the tree looks names up
  // without regard to case.
  EXPECT_NE(pouCache->FindEntry("X"), nullptr);

  SymbolCacheMan::RemoveSymbolCaches(project);
  EXPECT_EQ(CountCaches(project), 0);
  EXPECT_FALSE(project->IsModified());

  // A POU edited before the caches are made stays edited, the others clean.
  TPOUElement* edited = NewPou(kProgramType, "Edited", GetAppSupport()->GetCurrentPrograms());
  // Everything is cleared first and one POU marked afterwards, so the two states differ. Load adds
  // a cache below both POUs and has to leave each with the state it had, neither clearing the one
  // nor marking the other.
  project->SetModified(false);
  edited->SetModified(true);
  m->Load("");
  EXPECT_NE(edited->FindChildOfType(kSymbolCacheType), nullptr);
  EXPECT_TRUE(edited->IsModified());
  EXPECT_FALSE(main->IsModified());
}

// Enough types and POUs that their folders and the cache listing them check
// names through an index: renamed, deleted and added again under an old name,
// they are listed as a rebuild from nothing lists them.
TEST_F(SymbolCacheTest, RebuildFollowsRenamedDeletedAndReAddedTypesAndPous) {
  TCustomXItem* project = NewRoot(10000, "P");
  GetAppSupport()->SetCurrentResource(project->FindDescendantOfType(10600)->Name);
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
  ASSERT_NE(types, nullptr);
  for (int i = 0; i < 40; ++i) {
    NewPou(kProgramType, "P" + std::to_string(i), programs);
    ASSERT_NE(types->CreateChild("T" + std::to_string(i), kDataTypeType, 0), nullptr);
  }
  TPOUElement* main = NewPou(kProgramType, "Main", programs);
  SymbolCacheMan* m = SymbolCacheMan::Instance();
  m->Load("");

  TCustomXItem* renamed = types->FindChildByName("T5");
  ASSERT_TRUE(renamed->Rename("T5b"));
  // A name in use is refused with null. T5b is in use only through the rename, so this fails if
  // the folder's index still knows the item by its old name alone.
  EXPECT_EQ(types->CreateChild("T5b", kDataTypeType, 0), nullptr);
  EXPECT_EQ(types->CreateChild("T6", kDataTypeType, 0), nullptr);
  // No Load comes between the deletion and the new items of the same names, so the rebuild meets
  // old names that now belong to other ids.
  delete programs->FindChildByName("P7");
  delete types->FindChildByName("T8");
  TCustomXItem* t5 = types->CreateChild("T5", kDataTypeType, 0);
  TCustomXItem* t8 = types->CreateChild("T8", kDataTypeType, 0);
  TPOUElement* p7 = NewPou(kProgramType, "P7", programs);
  ASSERT_TRUE(t5 && t8 && p7);
  m->Load("");

  auto* own = dynamic_cast<TSymbolCache*>(main->FindChildOfType(kSymbolCacheType));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->FindSymbol("T5"), t5->Id);
  EXPECT_EQ(own->FindSymbol("T5b"), renamed->Id);
  EXPECT_EQ(own->FindSymbol("T8"), t8->Id);
  EXPECT_EQ(own->FindSymbol("P7"), p7->Id);
  // Main's cache does not list types itself; the lookup goes outwards, and the parent of the entry
  // found is the enclosing cache that lists both types and POUs.
  TCustomXItem* listing = own->FindEntry("T5")->Parent;
  auto entries = [&] {
    std::vector<std::pair<AnsiString, ItemId>> out;
    for (int i = 0; i < listing->GetChildCount(); ++i) {
      const auto* entry = dynamic_cast<TSymbolCacheItem*>(listing->GetChild(i));
      // Ids can be compared directly here, because the same items stand in the tree for both
      // rebuilds.
      out.emplace_back(listing->GetChild(i)->Name + "/" + entry->Data.SymbolName, entry->Data.SourceId);
    }
    return out;
  };
  const auto rebuilt = entries();
  // The 40 types and the T5 made again give 41, and the 40 programs and Main give 41 more. It is a
  // lower bound, since the project brings items of its own.
  EXPECT_GE(rebuilt.size(), 82u);
  SymbolCacheMan::RemoveSymbolCaches(project);
  m->Load("");
  // Removing the caches destroyed the items both pointers referred to, so they are looked up
  // again. The lambda holds listing by reference and reads the new one.
  own = dynamic_cast<TSymbolCache*>(main->FindChildOfType(kSymbolCacheType));
  listing = own->FindEntry("T5")->Parent;
  EXPECT_EQ(entries(), rebuilt);
}

// Every build asks for a rebuild: one follows each change of what the caches
// list, and a project that did not change keeps the caches it has.
TEST_F(SymbolCacheTest, RebuildFollowsEveryChangeAndPassesOverNone) {
  TCustomXItem* project = NewRoot(10000, "P");
  GetAppSupport()->SetCurrentResource(project->FindDescendantOfType(10600)->Name);
  TPOUElement* main = NewPou(kProgramType, "Main", GetAppSupport()->GetCurrentPrograms());
  Declare(VarsOf(main), {"x", 0x10, 3});
  SymbolCacheMan* m = SymbolCacheMan::Instance();
  // Looked up at each use, because a case removes the caches and a kept pointer would then refer
  // to a deleted item.
  auto pouCache = [&] { return dynamic_cast<TSymbolCache*>(main->FindChildOfType(kSymbolCacheType)); };
  auto entry = [&](const char* name) { return pouCache() ? pouCache()->FindEntry(name) : nullptr; };
  m->Load("");
  const TSymbolCacheItem* x = entry("X");
  ASSERT_NE(x, nullptr);
  m->Load("");
  // The same address shows that the entry was not made again: with nothing changed, Load passes
  // over the caches instead of refilling them with equal contents.
  EXPECT_EQ(entry("X"), x);

  // The cases build on one another: y is added by the first and deleted by the second, and Main
  // stays Main2 after its rename. Names are looked up from the POU's cache outwards, so types and
  // POUs in the enclosing cache are found too.
  const struct {
    const char* what;
    std::function<void()> change;
    const char* found;
    const char* gone;
  } cases[] = {
      {"a variable added", [&] { Declare(VarsOf(main), {"y", 0x10, 3}); }, "Y", nullptr},
      {"a variable deleted", [&] { VarsOf(main).DeleteVar(VarsOf(main).FindVar("y", false)); }, "X", "Y"},
      {"the POU renamed", [&] { main->Rename("Main2"); }, "MAIN2", "MAIN"},
      {"a data type added",
       [&] { GetAppSupport()->GetCurrentDataTypes()->CreateChild("Point", 10410, 0); }, "POINT", nullptr},
      {"the caches removed", [&] { SymbolCacheMan::RemoveSymbolCaches(project); }, "X", nullptr},
      {"an entry deleted from a cache", [&] { delete pouCache()->GetChild(0); }, "X", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    m->Load("");
    EXPECT_NE(entry(c.found), nullptr);
    if (c.gone) {
      EXPECT_EQ(entry(c.gone), nullptr);
    }
  }
}


// Every cache of a project, as the compiler and the download's symbol data
// read them: owner, enclosing cache and the entries in child order. A source
// id leading an entry's item name is written as its item's name, since ids
// depend on what the process made before.
std::string DumpCaches(TCustomXItem* top) {
  // An id of 0 is written as "-" and an id that no longer leads to an item as "?", so a stale
  // reference shows up in the text instead of being followed.
  auto nameOf = [](ItemId id) {
    TCustomXItem* item = id ? FindItemById(id) : nullptr;
    return item ? item->Name : AnsiString(id ? "?" : "-");
  };
  std::string out;
  // A std::function, since the lambda calls itself by this name and a lambda held in auto could
  // not.
  std::function<void(TCustomXItem*)> walk = [&](TCustomXItem* item) {
    if (auto* cache = dynamic_cast<TSymbolCache*>(item)) {
      const auto* parent = dynamic_cast<TSymbolCache*>(FindItemById(cache->ParentCache));
      out += "cache " + nameOf(cache->SourceItem) + " in " + (parent ? nameOf(parent->SourceItem) : "-") + "\n";
      for (int i = 0; i < cache->GetChildCount(); ++i) {
        const auto* entry = dynamic_cast<TSymbolCacheItem*>(cache->GetChild(i));
        if (!entry) continue;
        AnsiString name = entry->Name;
        const std::string id = std::to_string(static_cast<std::uint32_t>(entry->Data.SourceId));
        // A variable's entry is named by its source's id followed by the variable's name: with an
        // id of 123 for Vars, "123B1" is written "Vars:B1". A name made up of the id alone is left
        // as it is.
        if (name.rfind(id, 0) == 0 && name.size() > id.size()) name = nameOf(entry->Data.SourceId) + ":" + name.substr(id.size());
        out += "  " + name + " " + std::to_string(entry->Data.SymbolKind) + " " + entry->Data.SymbolName + " <" +
               nameOf(entry->Data.SourceId) + ">\n";
      }
    }
    // An item's children are walked in tree order, and its cache is one of them. The expected
    // texts therefore show the inner caches before that of the configuration, whose cache stands
    // after its other children.
    for (int i = 0; i < item->GetChildCount(); ++i) walk(item->GetChild(i));
  };
  walk(top);
  return out;
}

// What a rebuild lists, pinned: the order of entries (variables by name,
// other items in the tree's order), their names and kinds. A rebuild after a
// change and one from nothing list the same.
TEST_F(SymbolCacheTest, CachesListTheProjectsDeclarationsInAFixedOrder) {
  TCustomXItem* project = NewRoot(10000, "P");
  GetAppSupport()->SetCurrentResource(project->FindDescendantOfType(10600)->Name);
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  TPOUElement* main = NewPou(kProgramType, "Main", programs);
  // Declared out of order and in mixed case, to pin the sorting by character code: B1 and Mid come
  // before alpha, b2 and zeta, because capitals sort before small letters.
  for (const char* name : {"zeta", "alpha", "Mid", "b2", "B1"}) Declare(VarsOf(main), {name, 0x10, 3});
  TPOUElement* counter = NewPou(kFunctionBlockType, "Counter", programs);
  for (const char* name : {"cv", "Q", "PV"}) Declare(VarsOf(counter), {name, 0x10, 3});
  NewPou(kProgramType, "Aux", programs);
  TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
  ASSERT_TRUE(types->CreateChild("Point", kDataTypeType, 0) && types->CreateChild("Alpha", kDataTypeType, 0));
  TCustomXItem* libTypes = nullptr;
  // The library's own type is listed in the library's cache alone. The configuration's cache holds
  // one entry for the library, which carries its namespace NS as the symbol, so its types are
  // reached through that name.
  ASSERT_NE(NewProjectLibrary("Lib", "NS", libTypes), nullptr);
  ASSERT_NE(libTypes->CreateChild("LibType", kDataTypeType, 0), nullptr);
  SymbolCacheMan* m = SymbolCacheMan::Instance();
  m->Load("");
  const std::string built = DumpCaches(project);
  // The number after an entry's name is its symbol kind: 1 for a data type, 2 for a variable, 4
  // for a POU and 64 for a library. Point stays before Alpha, as made, since sorting applies to
  // variables alone.
  EXPECT_EQ(built,
            "cache Lib in Configuration\n"
            "  LibType 1 LibType <LibType>\n"
            "cache PROGRAM_01 in Configuration\n"
            "cache Main in Configuration\n"
            "  Vars:B1 2 B1 <Vars>\n"
            "  Vars:Mid 2 Mid <Vars>\n"
            "  Vars:alpha 2 alpha <Vars>\n"
            "  Vars:b2 2 b2 <Vars>\n"
            "  Vars:zeta 2 zeta <Vars>\n"
            "cache Counter in Configuration\n"
            "  Vars:PV 2 PV <Vars>\n"
            "  Vars:Q 2 Q <Vars>\n"
            "  Vars:cv 2 cv <Vars>\n"
            "cache Aux in Configuration\n"
            "cache Configuration in P\n"
            "  Lib (LIBRARY) 64 NS <Lib>\n"
            "  Point 1 Point <Point>\n"
            "  Alpha 1 Alpha <Alpha>\n"
            "  PROGRAM_01 4 PROGRAM_01 <PROGRAM_01>\n"
            "  Main 4 Main <Main>\n"
            "  Counter 4 Counter <Counter>\n"
            "  Aux 4 Aux <Aux>\n"
            "cache P in -\n");

  ASSERT_TRUE(main->Rename("Main2"));
  // A Load after each rename makes the caches follow both. With a single one at the end the two
  // renames would cancel out and nothing would be tested.
  m->Load("");
  ASSERT_TRUE(main->Rename("Main"));
  m->Load("");
  EXPECT_EQ(DumpCaches(project), built);
  SymbolCacheMan::RemoveSymbolCaches(project);
  m->Load("");
  EXPECT_EQ(DumpCaches(project), built);
}

// A rebuild fills again only the caches of the scopes a change reached, each
// as a rebuild from nothing fills it, whichever way the change came: through
// the tree, a variable list's own operations, a record's name written in
// place, or the list read again from its stored form (a load, a paste, an
// undo of the grid).
TEST_F(SymbolCacheTest, ARebuildFillsAgainOnlyTheScopesAChangeReached) {
  TCustomXItem* project = NewRoot(10000, "P");
  GetAppSupport()->SetCurrentResource(project->FindDescendantOfType(10600)->Name);
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  TPOUElement* main = NewPou(kProgramType, "Main", programs);
  for (const char* name : {"zeta", "alpha", "b2"}) Declare(VarsOf(main), {name, 0x10, 3});
  TPOUElement* other = NewPou(kFunctionBlockType, "Other", programs);
  Declare(VarsOf(other), {"q", 0x10, 3});
  TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
  ASSERT_NE(types->CreateChild("Point", kDataTypeType, 0), nullptr);
  SymbolCacheMan* m = SymbolCacheMan::Instance();
  m->Load("");
  TCustomXItem* configuration = project->FindDescendantOfType(10100);
  ASSERT_NE(configuration, nullptr);

  // Each cache's count of changes, by the cache.
  auto changes = [&] {
    std::map<TSymbolCache*, std::uint64_t> out;
    std::function<void(TCustomXItem*)> walk = [&](TCustomXItem* item) {
      // Comparing these counts before and after a Load shows which caches were touched, even where
      // a refill gave the same entries as before.
      if (auto* cache = dynamic_cast<TSymbolCache*>(item)) out[cache] = cache->Changes();
      for (int i = 0; i < item->GetChildCount(); ++i) walk(item->GetChild(i));
    };
    walk(project);
    return out;
  };
  auto readAgain = [](TVarsMan& vars, const std::vector<const char*>& names) {
    // The names go through a scratch list, written to XML and read back into the real one, which
    // replaces its contents: afterwards Main holds loaded and alpha and nothing else.
    TVarsMan stored;
    for (const char* n : names) stored.AddVar(n, "", "", 0, 0x10, 3, "", "", "");
    // The document owns the root node set on it, so freeing the document through the pointer frees
    // the node as well, also when an ASSERT leaves early.
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(xmlNewDoc(BAD_CAST "1.0"), xmlFreeDoc);
    xmlNode* root = xmlNewNode(nullptr, BAD_CAST "PrivateData");
    xmlDocSetRootElement(doc.get(), root);
    ASSERT_EQ(stored.WriteXml(root), 0);
    ASSERT_EQ(vars.ReadXml(root), 0);
  };
  const std::string cfg = configuration->Name;
  // The names in refilled are those after the change. Renaming Main refills the configuration's
  // cache alone, since a POU's name is an entry there while its own cache lists variables; the
  // last case therefore expects Main2.
  const struct {
    const char* what;
    std::function<void()> change;
    std::set<std::string> refilled;
    const char* found;  // in Main's cache, from there outwards
  } cases[] = {
      {"nothing", [] {}, {}, "ZETA"},
      {"a variable renamed in place", [&] { VarsOf(main).FindVar("b2", false)->SetName("b3"); }, {"Main"}, "B3"},
      {"a variable added", [&] { Declare(VarsOf(other), {"r", 0x10, 3}); }, {"Other"}, "OTHER"},
      {"a variable moved", [&] { VarsOf(main).MoveVar(VarsOf(main).GetVar(2), 0); }, {"Main"}, "ALPHA"},
      {"a variable deleted", [&] { VarsOf(main).DeleteVar(VarsOf(main).FindVar("zeta", false)); }, {"Main"}, "ALPHA"},
      {"the list read from its stored form", [&] { readAgain(VarsOf(main), {"loaded", "alpha"}); }, {"Main"}, "LOADED"},
      {"the POU renamed", [&] { main->Rename("Main2"); }, {cfg}, "MAIN2"},
      {"a data type added", [&] { types->CreateChild("Line", kDataTypeType, 0); }, {cfg}, "LINE"},
      {"an entry deleted by hand", [&] { delete main->FindChildOfType(kSymbolCacheType)->GetChild(0); }, {"Main2"},
       "LOADED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = changes();
    c.change();
    m->Load("");
    const auto after = changes();
    std::set<std::string> refilled;
    // A cache counts as refilled if it is new or its count moved, and is named after the item it
    // belongs to.
    for (const auto& [cache, count] : after)
      if (!before.count(cache) || before.at(cache) != count) refilled.insert(FindItemById(cache->SourceItem)->Name);
    EXPECT_EQ(refilled, c.refilled);
    auto* own = dynamic_cast<TSymbolCache*>(main->FindChildOfType(kSymbolCacheType));
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->FindEntry(c.found), nullptr);
    const std::string rebuilt = DumpCaches(project);
    // Besides giving the text to compare, this leaves fresh caches for the next case, so the
    // counts it takes first are not affected by this one.
    SymbolCacheMan::RemoveSymbolCaches(project);
    m->Load("");
    EXPECT_EQ(DumpCaches(project), rebuilt);
  }
}

}  // namespace

namespace {

// A project of two POUs, data types and a namespaced library, its caches built.
struct TRenamedProject {
  // Plain pointers into the tree, which does not reset them when an item goes: once a step has
  // deleted other, no later step may use it.
  TCustomXItem* project = nullptr;
  TCustomXItem* programs = nullptr;
  TCustomXItem* types = nullptr;
  TPOUElement* main = nullptr;
  TPOUElement* other = nullptr;
  TCustomXItem* lib = nullptr;
};

}  // namespace

// Changes followed one after another, each rebuild starting from the caches
// the last one left (renames go in place there), list what a rebuild from
// nothing lists after the same changes; a rename leaves the other entries of
// its cache as they were.
TEST_F(SymbolCacheTest, ChangesFollowedInTurnListWhatARebuildFromNothingLists) {
  // Called once for each run, so both start from equal projects and the steps act on the same
  // names.
  auto make = [&] {
    TRenamedProject p;
    p.project = NewRoot(10000, "P");
    GetAppSupport()->SetCurrentResource(p.project->FindDescendantOfType(10600)->Name);
    p.programs = GetAppSupport()->GetCurrentPrograms();
    p.types = GetAppSupport()->GetCurrentDataTypes();
    p.main = NewPou(kProgramType, "Main", p.programs);
    for (const char* name : {"zeta", "alpha"}) Declare(VarsOf(p.main), {name, 0x10, 3});
    p.other = NewPou(kFunctionBlockType, "Other", p.programs);
    Declare(VarsOf(p.other), {"q", 0x10, 3});
    EXPECT_TRUE(p.types->CreateChild("Point", kDataTypeType, 0) && p.types->CreateChild("Line", kDataTypeType, 0));
    TCustomXItem* libTypes = nullptr;
    p.lib = NewProjectLibrary("Lib", "NS", libTypes);
    EXPECT_NE(libTypes->CreateChild("LibType", kDataTypeType, 0), nullptr);
    return p;
  };
  // The order sets up the clashes: other takes the name Line while a data type has it, the type
  // then moves away to Row, and at the end a type takes the name of the deleted POU. A step moved
  // elsewhere would test something else.
  const struct {
    const char* what;
    std::function<void(TRenamedProject&)> change;
  } steps[] = {
      {"a POU renamed", [](TRenamedProject& p) { p.main->Rename("Main2"); }},
      {"a variable renamed after it", [](TRenamedProject& p) { VarsOf(p.main).FindVar("zeta", false)->SetName("eta"); }},
      {"a data type renamed", [](TRenamedProject& p) { p.types->FindChildByName("Point")->Rename("Spot"); }},
      {"a POU renamed as a data type is named", [](TRenamedProject& p) { p.other->Rename("Line"); }},
      {"the data type renamed away from it", [](TRenamedProject& p) { p.types->FindChildByName("Line")->Rename("Row"); }},
      {"and the POU too", [](TRenamedProject& p) { p.other->Rename("Other"); }},
      {"a POU renamed back", [](TRenamedProject& p) { p.main->Rename("Main"); }},
      {"a POU moved", [](TRenamedProject& p) { p.programs->MoveChild(p.other, -1); }},
      {"a POU added", [&](TRenamedProject& p) { NewPou(kProgramType, "Third", p.programs); }},
      {"a namespace changed as its property is",
       [](TRenamedProject& p) {
         // The namespace is written straight into the attributes, so the step marks the library as
         // modified itself; the two lines together stand for an edit of the property.
         dynamic_cast<TPOULib*>(p.lib)->Attributes().lib_namespace = "NS2";
         p.lib->SetModified(true);
       }},
      {"a library's type renamed",
       [](TRenamedProject& p) { p.lib->FindDescendantOfType(kDataTypeType)->Rename("LibType2"); }},
      {"a POU deleted", [](TRenamedProject& p) { delete p.other; }},
      {"a data type renamed as the deleted POU was", [](TRenamedProject& p) { p.types->FindChildByName("Spot")->Rename("Other"); }},
  };
  SymbolCacheMan* m = SymbolCacheMan::Instance();
  std::vector<std::string> followed, fromNothing;
  TRenamedProject p = make();
  m->Load("");
  auto configurationCache = [&] {
    return dynamic_cast<TSymbolCache*>(p.project->FindDescendantOfType(10100)->FindChildOfType(kSymbolCacheType));
  };
  for (const auto& step : steps) {
    // Each entry marked: an entry made again may take a freed one's address,
    // and entries carry no id.
    std::map<int, TCustomXItem*> before;
    for (int i = 0; i < configurationCache()->GetChildCount(); ++i)
      before[configurationCache()->GetChild(i)->HelpContext = 1000 + i] = configurationCache()->GetChild(i);
    step.change(p);
    m->Load("");
    followed.push_back(DumpCaches(p.project));
    // Matched by the step's text, so rewording that step would silently drop this check. An entry
    // is kept if it carries a mark from before and is still the same object; the rename has to
    // leave that true for all entries of the cache.
    if (std::string(step.what) == "a POU renamed") {
      int kept = 0;
      for (int i = 0; i < configurationCache()->GetChildCount(); ++i) {
        TCustomXItem* entry = configurationCache()->GetChild(i);
        kept += before.count(entry->HelpContext) && before[entry->HelpContext] == entry;
      }
      EXPECT_EQ(kept, configurationCache()->GetChildCount());
    }
  }
  // The first project and the manager go before the second project of the same name is made, so
  // nothing kept by the first run can reach the second. The pointer to the released manager is
  // replaced as well.
  LoadedItems().DeleteItem(p.project->Id);
  SymbolCacheMan::ReleaseInstance();
  m = SymbolCacheMan::Instance();
  p = make();
  m->Load("");
  for (const auto& step : steps) {
    step.change(p);
    // Removed after the change and before the Load, so each text comes from caches made wholly for
    // the state the step left.
    SymbolCacheMan::RemoveSymbolCaches(p.project);
    m->Load("");
    fromNothing.push_back(DumpCaches(p.project));
  }
  for (std::size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(followed[i], fromNothing[i]) << steps[i].what;
}

// Edits followed build after build while the caches cross the sizes at which
// they stop scanning and start indexing, both ways: what each rebuild lists,
// and what a look-up from a POU finds, are what a rebuild from nothing gives.
TEST_F(SymbolCacheTest, EditsAcrossTheIndexedSizesListAndFindWhatARebuildFromNothingDoes) {
  struct Project {
    TCustomXItem* project = nullptr;
    TCustomXItem* programs = nullptr;
    TPOUElement* main = nullptr;
    TPOUElement* pump = nullptr;
    TCustomXItem* lib = nullptr;
  };
  // A POU's variables by number, so that a step can grow or shrink its list
  // across the sizes at which a cache stops scanning its entries and indexes
  // them (by name, by source).
  const auto DeclareNumbered = [](TVarsMan& vars, int from, int to) {
    // Half open like the steps' ranges: 0 to 14 declares v100 up to v113.
    for (int n = from; n < to; ++n) {
      const std::string name = "v" + std::to_string(100 + n);
      Declare(vars, {name.c_str(), 0x10, 3});
    }
  };
  const auto DeleteNumbered = [](TVarsMan& vars, int from, int to) {
    for (int n = from; n < to; ++n) vars.DeleteVar(vars.FindVar(("v" + std::to_string(100 + n)).c_str(), false));
  };
  auto make = [&] {
    Project p;
    p.project = NewRoot(10000, "P");
    GetAppSupport()->SetCurrentResource(p.project->FindDescendantOfType(10600)->Name);
    p.programs = GetAppSupport()->GetCurrentPrograms();
    p.main = NewPou(kProgramType, "Main", p.programs);
    // With alpha these make 15 entries in Main's cache, so the first step reaches 16 and the
    // second 17.
    DeclareNumbered(VarsOf(p.main), 0, 14);
    Declare(VarsOf(p.main), {"alpha", 0x10, 3});
    p.pump = NewPou(kFunctionBlockType, "Pump", p.programs);
    Declare(VarsOf(p.pump), {"q", 0x10, 3});
    return p;
  };
  // Found by name at each call, so a function deleted or renamed by an earlier step is not reached
  // through an old pointer.
  auto extraPou = [](Project& p, int n) -> TCustomXItem* {
    return p.programs->FindChildByName("Extra" + std::to_string(n));
  };
  const struct {
    const char* what;
    std::function<void(Project&)> change;
  } steps[] = {
      {"a variable added: 16 entries", [&](Project& p) { DeclareNumbered(VarsOf(p.main), 14, 15); }},
      {"another: 17", [&](Project& p) { DeclareNumbered(VarsOf(p.main), 15, 16); }},
      {"a variable renamed in case alone", [&](Project& p) { VarsOf(p.main).FindVar("alpha", false)->SetName("ALPHA"); }},
      {"a variable beside it named in other case", [&](Project& p) { Declare(VarsOf(p.main), {"Alpha", 0x10, 3}); }},
      {"the POU renamed in case alone", [&](Project& p) { EXPECT_TRUE(p.main->Rename("MAIN")); }},
      {"one deleted: back to 16", [&](Project& p) { DeleteNumbered(VarsOf(p.main), 3, 4); }},
      {"and to 15", [&](Project& p) { DeleteNumbered(VarsOf(p.main), 4, 5); }},
      {"grown to 31", [&](Project& p) { DeclareNumbered(VarsOf(p.main), 16, 32); }},
      {"to 32", [&](Project& p) { DeclareNumbered(VarsOf(p.main), 32, 33); }},
      {"to 33", [&](Project& p) { DeclareNumbered(VarsOf(p.main), 33, 34); }},
      {"a variable renamed in case at 33", [&](Project& p) { VarsOf(p.main).FindVar("v120", false)->SetName("V120"); }},
      {"another named as it was", [&](Project& p) { DeclareNumbered(VarsOf(p.main), 20, 21); }},
      {"the first one deleted at 33", [&](Project& p) { DeleteNumbered(VarsOf(p.main), 0, 1); }},
      {"back under 32 and 16 at once", [&](Project& p) { DeleteNumbered(VarsOf(p.main), 16, 34); }},
      {"POUs added past 16 in the enclosing cache",
       [&](Project& p) {
         for (int n = 0; n < 16; ++n) NewPou(kFunctionType, "Extra" + std::to_string(n), p.programs);
       }},
      {"and past 32",
       [&](Project& p) {
         for (int n = 16; n < 32; ++n) NewPou(kFunctionType, "Extra" + std::to_string(n), p.programs);
       }},
      {"a POU named as another in other case", [&](Project& p) { NewPou(kProgramType, "pUMP", p.programs); }},
      {"a POU there renamed in case alone", [&](Project& p) { EXPECT_TRUE(p.pump->Rename("PUMP")); }},
      {"a POU there deleted", [&](Project& p) { delete extraPou(p, 5); }},
      {"a library added",
       [&](Project& p) {
         TCustomXItem* types = nullptr;
         p.lib = NewProjectLibrary("Lib", "NS", types);
         EXPECT_NE(types->CreateChild("LibType", kDataTypeType, 0), nullptr);
       }},
      {"a POU named as a variable of Main", [&](Project& p) { EXPECT_TRUE(extraPou(p, 7)->Rename("ALPHA")); }},
      {"POUs deleted back under 32 and 16",
       [&](Project& p) {
         // Extra5 is already deleted and Extra7 is named ALPHA by now, so the lookup can come back
         // empty; the function named ALPHA stays in the project.
         for (int n = 0; n < 32; ++n)
           if (TCustomXItem* pou = extraPou(p, n)) delete pou;
       }},
      {"the library's namespace changed",
       [&](Project& p) {
         dynamic_cast<TPOULib*>(p.lib)->Attributes().lib_namespace = "NS2";
         p.lib->SetModified(true);
       }},
  };
  // Every name a step makes or takes, looked up from Main's cache (its chain
  // reaches the enclosing caches).
  std::vector<AnsiString> probes = {"ALPHA", "alpha", "Q", "MAIN", "pump", "Pump", "NS", "NS2", "ns.LibType",
                                    "NS2.libtype", "Extra5", "extra7", "EXTRA31"};
  // Covers the whole range the steps declare, v100 up to v133, asked in capitals so that the
  // answers also depend on matching without regard to case.
  for (int n = 0; n < 34; ++n) probes.push_back("V" + std::to_string(100 + n));
  auto answers = [&](Project& p) {
    auto* cache = dynamic_cast<TSymbolCache*>(p.main->FindChildOfType(kSymbolCacheType));
    std::string out;
    for (const AnsiString& name : probes) {
      // A name that is not found is written with nothing after the arrow, so a miss is part of the
      // text and has to agree between the runs like a hit.
      const TSymbolCacheItem* entry = cache ? cache->FindEntry(name) : nullptr;
      out += name + " -> ";
      if (entry) {
        TCustomXItem* source = FindItemById(entry->Data.SourceId);
        out += entry->Data.SymbolName + " <" + (source ? source->Name : AnsiString("?")) + ">";
      }
      out += "\n";
    }
    return out;
  };
  SymbolCacheMan* m = SymbolCacheMan::Instance();
  std::vector<std::string> followed, fromNothing;
  Project p = make();
  m->Load("");
  for (const auto& step : steps) {
    step.change(p);
    m->Load("");
    // Asked twice: a cache's kept answers must stand as they were made.
    const std::string first = answers(p);
    // The first round may store answers, and the second may be served from them; a difference
    // means that asking changed the result.
    EXPECT_EQ(answers(p), first) << step.what;
    followed.push_back(DumpCaches(p.project) + first);
  }
  LoadedItems().DeleteItem(p.project->Id);
  SymbolCacheMan::ReleaseInstance();
  m = SymbolCacheMan::Instance();
  p = make();
  m->Load("");
  for (const auto& step : steps) {
    step.change(p);
    SymbolCacheMan::RemoveSymbolCaches(p.project);
    m->Load("");
    fromNothing.push_back(DumpCaches(p.project) + answers(p));
  }
  // Compared after both runs, step by step, so a difference names the first edit whose following
  // went wrong as well as those after it.
  for (std::size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(followed[i], fromNothing[i]) << steps[i].what;
}
