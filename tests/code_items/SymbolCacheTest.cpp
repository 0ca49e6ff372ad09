#include "code_items/CodeItemsTestSupport.h"

#include "code_items/SymbolCache.h"
#include "items/LoadedItems.h"
#include "project/CustomPOULib.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace citest;

namespace {

class SymbolCacheTest : public CodeItemsTest {
 protected:
  // A loaded root cache (as the global one is), or one under `owner`.
  TSymbolCache* NewCache(TCustomXItem* owner = nullptr) {
    auto* cache = dynamic_cast<TSymbolCache*>(CreateItemByType(kSymbolCacheType, "Symbol Cache", 0));
    if (owner)
      owner->InsertChild(cache);
    else
      LoadedItems().Add(cache->Id);
    return cache;
  }

  // A POU folder's program with a variable list holding `names`.
  TCustomVariables* NewVariableList(const std::vector<const char*>& names) {
    TCustomXItem* programs = configuration->FindDescendantOfType(11500);
    TCustomXItem* pou = programs->CreateChild("P" + std::to_string(++pous_), 11510, 0);
    TCustomXItem* vars = pou->FindChildOfType(10320);
    if (!vars) vars = pou->CreateChild("Vars", 10320, 0);
    auto* list = dynamic_cast<TCustomVariables*>(vars);
    EXPECT_TRUE(list && list->Vars);
    for (const char* n : names) list->Vars->AddVar(n, "", "", 0, 0, 1, "", "", "");
    return list;
  }

  static std::vector<AnsiString> SymbolNames(TSymbolCache* cache) {
    std::vector<AnsiString> out;
    for (int i = 0; i < cache->GetChildCount(); ++i)
      out.push_back(dynamic_cast<TSymbolCacheItem*>(cache->GetChild(i))->Data.SymbolName);
    return out;
  }

  static TSymbolCacheItem* Entry(TSymbolCache* cache, int i) {
    return dynamic_cast<TSymbolCacheItem*>(cache->GetChild(i));
  }

  void SetUp() override {
    CodeItemsTest::SetUp();
    NewProjectWithCurrentResource();
  }

  int pous_ = 0;
};

TEST_F(SymbolCacheTest, VariableListEntriesFollowTheDeclarations) {
  TCustomVariables* list = NewVariableList({"b", "a", "c"});
  TSymbolCache* cache = NewCache(project);
  cache->AddSymbols(list);
  EXPECT_EQ(SymbolNames(cache), (std::vector<AnsiString>{"a", "b", "c"}));
  const std::string n = std::to_string(static_cast<std::uint32_t>(list->Id));
  EXPECT_EQ(cache->GetChild(0)->Name, n + "a");
  EXPECT_EQ(Entry(cache, 2)->Data.SymbolKind, skVariable);
  EXPECT_EQ(Entry(cache, 2)->Data.SourceId, list->Id);
  EXPECT_FALSE(cache->IsModified());

  TCustomXItem* a = cache->GetChild(0);
  TCustomXItem* c = cache->GetChild(2);
  list->Vars->DeleteVar(list->Vars->FindVar("b", false));
  list->Vars->AddVar("d", "", "", 0, 0, 1, "", "", "");
  cache->AddSymbols(list);
  EXPECT_EQ(SymbolNames(cache), (std::vector<AnsiString>{"a", "c", "d"}));
  EXPECT_EQ(cache->GetChild(0), a);
  EXPECT_EQ(cache->GetChild(1), c);
  EXPECT_EQ(cache->FindEntry("B"), nullptr);
  EXPECT_EQ(cache->FindEntry("D"), Entry(cache, 2));

  // Names keep their letter case; a lookup ignores it.
  TCustomVariables* cased = NewVariableList({"abc", "ABC", "MotorSpeed"});
  TSymbolCache* second = NewCache(project->GetChild(0));
  second->AddSymbols(cased);
  EXPECT_EQ(SymbolNames(second), (std::vector<AnsiString>{"ABC", "MotorSpeed", "abc"}));
  EXPECT_EQ(second->FindEntry("Abc"), Entry(second, 0));
  EXPECT_EQ(second->FindEntry("MOTORSPEED"), Entry(second, 1));
  EXPECT_EQ(second->FindSymbol("motorspeed"), cased->Id);
  EXPECT_EQ(second->FindSymbol("nothing"), 0);
}

TEST_F(SymbolCacheTest, CollidingItemNameReplacesTheOldEntryWhichIsFreed) {
  TCustomVariables* list = NewVariableList({"x"});
  TSymbolCache* cache = NewCache(project);
  // An entry of another source that happens to hold the item name.
  TCustomXItem* squatter = CreateItemByType(kSymbolCacheItemType,
                                            std::to_string(static_cast<std::uint32_t>(list->Id)) + "x", 0);
  cache->InsertChild(squatter);
  const ItemId squatterId = squatter->Id;
  cache->AddSymbols(list);
  ASSERT_EQ(cache->GetChildCount(), 1);
  EXPECT_EQ(Entry(cache, 0)->Data.SymbolName, "x");
  EXPECT_EQ(FindItemById(squatterId), nullptr);  // destroyed, not leaked
}

TEST_F(SymbolCacheTest, PouAndDataTypeEntriesAreRefreshedNotDuplicated) {
  TSymbolCache* cache = NewCache(project);
  TCustomXItem* programs = configuration->FindDescendantOfType(11500);
  TCustomXItem* pump = programs->CreateChild("Pump", 11610, 0);
  cache->AddSymbols(pump);
  pump->Rename("Pump2");
  cache->AddSymbols(pump);
  ASSERT_EQ(cache->GetChildCount(), 1);
  EXPECT_EQ(cache->GetChild(0)->Name, "Pump");
  EXPECT_EQ(Entry(cache, 0)->Data.SymbolName, "Pump2");
  EXPECT_EQ(Entry(cache, 0)->Data.SymbolKind, skPou);

  // A data type named like an entry already there gets none.
  TCustomXItem* types = configuration->FindDescendantOfType(10400);
  TCustomXItem* type = types->CreateChild("Pump", 10410, 0);
  cache->ChangeTracking = true;
  cache->AddSymbols(type);
  EXPECT_EQ(cache->GetChildCount(), 1);
  EXPECT_TRUE(cache->ChangeTracking);

  // An entry taken out of the cache by hand is no longer the POU's.
  std::unique_ptr<TCustomXItem> taken(cache->GetChild(0));
  taken->DetachFromParent();
  taken->SetParent(nullptr);
  cache->AddSymbols(pump);
  ASSERT_EQ(cache->GetChildCount(), 1);
  EXPECT_NE(cache->GetChild(0), taken.get());
  EXPECT_EQ(Entry(cache, 0)->Data.SourceId, pump->Id);
}

TEST_F(SymbolCacheTest, LookupsWalkTheChainAndDottedNames) {
  TSymbolCache* global = NewCache();
  auto* library = dynamic_cast<TCustomPOULib*>(CreateItemByType(11100, "Lib1", 0));
  LoadedItems().Add(library->Id);
  library->Attributes().lib_namespace = "Lib1";
  TCustomXItem* fun = library->CreateChild("Fun", 11610, 0);
  TCustomXItem* other = library->CreateChild("Other", 11610, 0);
  TSymbolCache* libraryCache = NewCache(library);
  libraryCache->SetSource(library, global);
  libraryCache->AddSymbols(fun);
  global->AddSymbols(library);
  global->AddSymbols(other);
  TSymbolCache* projectCache = NewCache(project);
  projectCache->SetSource(project, global);
  EXPECT_EQ(Entry(global, 0)->Data.SymbolKind, skLibrary);

  EXPECT_EQ(projectCache->FindSymbol("lib1.fun"), fun->Id);
  // The rest is looked up from the library's cache outwards.
  EXPECT_EQ(projectCache->FindSymbol("Lib1.Other"), other->Id);
  EXPECT_EQ(projectCache->FindSymbol("Lib1.None"), 0);
  // Odd dotted names find nothing and do not crash.
  for (const char* name : {"a..b", ".", "x.", "Lib1..Fun", "Lib1."}) EXPECT_EQ(projectCache->FindSymbol(name), 0) << name;

  // An entry whose item has no cache is passed over; the search goes on outwards.
  TSymbolCache* pouCache = NewCache(fun);
  pouCache->SetSource(fun, projectCache);
  pouCache->AddSymbols(other);  // "Other" here, but its item has no cache
  EXPECT_EQ(pouCache->FindSymbol("Other.Fun"), 0);
  EXPECT_EQ(pouCache->FindSymbol("Lib1.Fun"), fun->Id);

  // A deleted parent ends the chain; a deleted source item passes its entry over.
  LoadedItems().DeleteItem(global->Id);
  EXPECT_EQ(projectCache->FindSymbol("Lib1"), 0);
  EXPECT_EQ(pouCache->FindSymbol("Other"), other->Id);
  // A chain wired into a ring ends too.
  projectCache->SetSource(project, pouCache);
  EXPECT_EQ(pouCache->FindSymbol("missing"), 0);
}

// A cache answers alike whether it is read in place or through its indexes,
// and as it grows past their bounds and shrinks again.
TEST_F(SymbolCacheTest, CachesAnswerAlikeAtEverySize) {
  TSymbolCache* global = NewCache();
  auto* library = dynamic_cast<TCustomPOULib*>(CreateItemByType(11100, "Lib1", 0));
  LoadedItems().Add(library->Id);
  library->Attributes().lib_namespace = "Lib";
  TCustomXItem* fun = library->CreateChild("Fun", 11610, 0);
  TSymbolCache* libraryCache = NewCache(library);
  libraryCache->SetSource(library, global);
  libraryCache->AddSymbols(fun);
  for (const int padded : {0, 9, 10, 11, 25, 26, 27, 60}) {
    SCOPED_TRACE(padded);
    // A variable named as the library's namespace, before the library's
    // entry: a dotted name goes on to the next entry of the name.
    TCustomVariables* list = NewVariableList({"dup", "Lib", "Dup", "x"});
    for (int n = 0; n < padded; ++n) list->Vars->AddVar("v" + std::to_string(100 + n), "", "", 0, 0, 1, "", "", "");
    TCustomXItem* pou = list->Parent;
    TSymbolCache* cache = NewCache(pou);
    cache->SetSource(pou, global);
    cache->AddSymbols(list);
    cache->AddSymbols(library);
    cache->AddSymbols(pou);
    ASSERT_EQ(cache->GetChildCount(), padded + 6);
    EXPECT_EQ(cache->FindEntry("DUP"), Entry(cache, 0));  // "Dup" before "dup" in byte order
    EXPECT_EQ(Entry(cache, 0)->Data.SymbolName, "Dup");
    EXPECT_EQ(cache->FindSymbol("lib.FUN"), fun->Id);
    EXPECT_EQ(cache->FindSymbol("Lib.x"), 0);
    EXPECT_EQ(cache->FindSymbol(pou->Name), pou->Id);
    for (int n = 0; n < padded; ++n) {
      const AnsiString name = "V" + std::to_string(100 + n);
      const TSymbolCacheItem* entry = cache->FindEntry(name);
      ASSERT_NE(entry, nullptr) << name;
      EXPECT_EQ(entry->Data.SymbolName, ToLower(name));
    }
    EXPECT_EQ(cache->FindEntry("v99"), nullptr);

    // Grown past every bound and back: the entries of each source are found
    // again, none made twice.
    for (int n = 0; n < 40; ++n) list->Vars->AddVar("w" + std::to_string(n), "", "", 0, 0, 1, "", "", "");
    cache->AddSymbols(list);
    cache->AddSymbols(pou);
    EXPECT_EQ(cache->GetChildCount(), padded + 46);
    EXPECT_NE(cache->FindEntry("W39"), nullptr);
    for (int n = 0; n < 40; ++n) list->Vars->DeleteVar(list->Vars->FindVar(("w" + std::to_string(n)).c_str(), false));
    list->Vars->DeleteVar(list->Vars->FindVar("x", false));
    cache->AddSymbols(list);
    cache->AddSymbols(library);
    EXPECT_EQ(cache->GetChildCount(), padded + 5);
    EXPECT_EQ(cache->FindEntry("w0"), nullptr);
    EXPECT_EQ(cache->FindEntry("X"), nullptr);
    EXPECT_EQ(cache->FindSymbol("lib.fun"), fun->Id);
  }
}

// The enclosing caches' answers are kept for the caches they enclose, and
// follow every change of those caches' entries.
TEST_F(SymbolCacheTest, EnclosingAnswersFollowTheirCachesChanges) {
  TSymbolCache* global = NewCache();
  TCustomXItem* programs = configuration->FindDescendantOfType(11500);
  TCustomXItem* pump = programs->CreateChild("Pump", 11610, 0);
  TCustomXItem* valve = programs->CreateChild("Valve", 11610, 0);
  global->AddSymbols(pump);
  TSymbolCache* first = NewCache(pump);
  first->SetSource(pump, global);
  TSymbolCache* second = NewCache(valve);
  second->SetSource(valve, global);

  EXPECT_EQ(first->FindSymbol("PUMP"), pump->Id);
  EXPECT_EQ(second->FindSymbol("pump"), pump->Id);
  EXPECT_EQ(first->FindSymbol("valve"), 0);
  // An entry added to the enclosing cache is found from every cache it encloses.
  global->AddSymbols(valve);
  EXPECT_EQ(second->FindSymbol("Valve"), valve->Id);
  EXPECT_EQ(first->FindSymbol("pump"), pump->Id);
  // One detached by hand, which moves no generation, is no longer answered.
  std::unique_ptr<TCustomXItem> taken(global->GetChild(0));
  taken->DetachFromParent();
  taken->SetParent(nullptr);
  EXPECT_NE(first->FindEntry("pump"), taken.get());
  EXPECT_NE(second->FindEntry("pump"), taken.get());
  // A cache's own entry still comes before the enclosing one's.
  second->AddSymbols(valve);
  EXPECT_EQ(second->FindEntry("valve")->Parent, second);
}

TEST_F(SymbolCacheTest, StoredFormAndNeverSavedWithTheProject) {
  std::unique_ptr<TCustomXItem> cache(CreateItemByType(kSymbolCacheType, "C", 0));
  EXPECT_EQ(cache->IdClass, 14);
  auto* typed = dynamic_cast<TSymbolCache*>(cache.get());
  typed->Version = 7;
  _xmlNode* element = doc_.NewElement("TSymbolCache");
  typed->SaveAttributes(element, 0x10);
  EXPECT_EQ(xmlHasProp(element, BAD_CAST "version"), nullptr);
  typed->SaveAttributes(element, 0x20);
  xmlChar* version = xmlGetProp(element, BAD_CAST "version");
  EXPECT_STREQ(reinterpret_cast<const char*>(version), "7");
  xmlFree(version);
  auto* entry = dynamic_cast<TSymbolCacheItem*>(CreateItemByType(kSymbolCacheItemType, "E", 0));
  typed->InsertChild(entry);
  entry->Data = {42, "Speed", skVariable, 0};
  entry->ResetDefaults(-1);
  EXPECT_EQ(entry->Data.SymbolName, "Speed");
  _xmlNode* entryElement = doc_.NewElement("TSymbolCacheItem");
  EXPECT_EQ(entry->SaveAttributes(entryElement, -1), 0);
  EXPECT_EQ(entryElement->properties, nullptr);
  EXPECT_TRUE(entry->IsOfType(kSymbolCacheItemType));
  std::unique_ptr<TCustomXItem> use(CreateItemByType(kSymbolItemUseType, "U", 0));
  EXPECT_TRUE(use->IsOfType(kSymbolItemUseType));
  EXPECT_FALSE(use->IsOfType(kSymbolCacheItemType));

  // A cache under the project is left out of the project's element.
  NewCache(project);
  _xmlNode* holder = doc_.NewElement("Holder");
  ASSERT_EQ(project->SaveToXml(holder, 0x10, false), 0);
  xmlBufferPtr b = xmlBufferCreate();
  xmlNodeDump(b, holder->doc, holder->children, 0, 0);
  const std::string xml(reinterpret_cast<const char*>(xmlBufferContent(b)));
  xmlBufferFree(b);
  EXPECT_FALSE(Has(xml, "TSymbolCache"));
  EXPECT_TRUE(Has(xml, "TIECConfiguration"));
}


// A refill keeps what stays and must end as the emptied cache filled again
// ends: the same entries in the same order, the same marks.
TEST_F(SymbolCacheTest, ARefillListsWhatAFillOfTheEmptiedCacheLists) {
  auto dump = [](TSymbolCache* cache) {
    std::string out = cache->IsModified() ? "M" : ".";
    for (int i = 0; i < cache->GetChildCount(); ++i) {
      const TSymbolCacheItem* e = Entry(cache, i);
      out += " " + e->Name + "|" + e->Data.SymbolName + "|" + std::to_string(e->Data.SymbolKind) + "|" +
             std::to_string(e->Data.SourceId);
    }
    return out;
  };
  struct Case {
    const char* what;
    // Changes the project, or the caches (both alike), and answers the contexts to fill with.
    std::function<std::vector<TCustomXItem*>(TCustomVariables* a, TCustomVariables* b, TCustomXItem* pou,
                                             TSymbolCache* kept, TSymbolCache* emptied)>
        change;
    bool keepsAll;
  };
  const Case cases[] = {
      {"nothing changed", [](auto* a, auto* b, auto* pou, auto*, auto*) { return std::vector<TCustomXItem*>{a, pou, b}; },
       true},
      {"a variable added between two",
       [](auto* a, auto* b, auto* pou, auto*, auto*) {
         a->Vars->AddVar("ab", "", "", 0, 0, 1, "", "", "");
         return std::vector<TCustomXItem*>{a, pou, b};
       },
       false},
      {"a variable deleted",
       [](auto* a, auto* b, auto* pou, auto*, auto*) {
         a->Vars->DeleteVar(a->Vars->FindVar("a", false));
         return std::vector<TCustomXItem*>{a, pou, b};
       },
       false},
      {"the POU renamed",
       [](auto* a, auto* b, auto* pou, auto*, auto*) {
         EXPECT_TRUE(pou->Rename(pou->Name + "Renamed"));
         return std::vector<TCustomXItem*>{a, pou, b};
       },
       false},
      {"the contexts in another order",
       [](auto* a, auto* b, auto* pou, auto*, auto*) { return std::vector<TCustomXItem*>{pou, a, b}; }, false},
      {"a context twice",
       [](auto* a, auto* b, auto* pou, auto*, auto*) { return std::vector<TCustomXItem*>{a, pou, pou, b}; }, false},
      {"the last context gone",
       [](auto* a, auto*, auto* pou, auto*, auto*) { return std::vector<TCustomXItem*>{a, pou}; }, false},
      {"no context left", [](auto*, auto*, auto*, auto*, auto*) { return std::vector<TCustomXItem*>{}; }, false},
      {"an entry given a child",
       [](auto* a, auto* b, auto* pou, TSymbolCache* kept, TSymbolCache* emptied) {
         for (TSymbolCache* c : {kept, emptied}) c->GetChild(1)->InsertChild(CreateItemByType(kSymbolItemUseType, "U", 0));
         return std::vector<TCustomXItem*>{a, pou, b};
       },
       false},
  };
  // Caches of a few entries are read in place, larger ones through their
  // indexes: each case at both sizes and across the bounds.
  std::vector<std::string> padding;
  for (int n = 0; n < 40; ++n) padding.push_back("p" + std::to_string(10 + n));
  for (const std::size_t padded : {0, 10, 11, 12, 26, 27, 28, 40})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(padded) + " more");
    TCustomVariables* a = NewVariableList({"c", "a", "b"});
    for (std::size_t n = 0; n < padded; ++n) a->Vars->AddVar(padding[n], "", "", 0, 0, 1, "", "", "");
    TCustomVariables* b = NewVariableList({"x"});
    TCustomXItem* pou = b->Parent;
    TSymbolCache* kept = NewCache(project);
    TSymbolCache* emptied = NewCache(project);
    for (TSymbolCache* cache : {kept, emptied})
      for (TCustomXItem* context : {static_cast<TCustomXItem*>(a), pou, static_cast<TCustomXItem*>(b)})
        cache->AddSymbols(context);
    // Each entry marked: an entry made again may take a freed one's address,
    // and entries carry no id.
    std::vector<int> before;
    for (int i = 0; i < kept->GetChildCount(); ++i) before.push_back(kept->GetChild(i)->HelpContext = 1000 + i);
    const std::vector<TCustomXItem*> contexts = c.change(a, b, pou, kept, emptied);

    kept->BeginRefill();
    for (TCustomXItem* context : contexts) kept->AddSymbols(context);
    kept->EndRefill();
    emptied->Clear();
    for (TCustomXItem* context : contexts) emptied->AddSymbols(context);
    EXPECT_EQ(dump(kept), dump(emptied));
    std::vector<int> after;
    for (int i = 0; i < kept->GetChildCount(); ++i) after.push_back(kept->GetChild(i)->HelpContext);
    EXPECT_EQ(after == before, c.keepsAll);
    EXPECT_EQ(kept->FindSymbol("C"), contexts.empty() ? 0 : a->Id);
  }
}

}  // namespace
