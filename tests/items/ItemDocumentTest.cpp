// The item element, the item document (files, memory, packed form), item access
// by path and the clipboard document.
#include "DebugLogTestSupport.h"
#include "ItemTestSupport.h"

#include "core/AppSupport.h"
#include "sys/Encoding.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "items/ClipboardDocument.h"
#include "items/ItemToXml.h"
#include "items/LoadedItems.h"
#include "items/TaskProgress.h"
#include "sys/StringList.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

using namespace itest;
namespace fs = std::filesystem;

namespace {

class ItemDocument : public ItemsTest {
 protected:
  fs::path dir;
  void SetUp() override {
    ItemsTest::SetUp();
    dir = fs::temp_directory_path() / ("orv_items_doc_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    ItemsTest::TearDown();
  }
  AnsiString File(const char* name) const { return (dir / name).string(); }

  // root "Demo" (type root) with folder F (value 7, text, description) holding leaf L1, and leaf L2.
  std::unique_ptr<TTestItem> Sample() {
    std::unique_ptr<TTestItem> root(Make("Demo", kTypeRoot));
    TTestItem* f = Add(root.get(), "F");
    f->Value = 7;
    f->Text = "caf\xE9 \r\n\t\"<&>'";
    f->Description = "line1\r\nline2 <&> \x80 ]]> end\r\n";
    Add(f, "L1", kTypeLeaf)->Value = -3;
    Add(root.get(), "L2", kTypeLeaf);
    return root;
  }

  static void ExpectSameTree(TCustomXItem* a, TCustomXItem* b, bool sameIds) {
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->Name, b->Name);
    EXPECT_EQ(a->TypeId, b->TypeId);
    if (sameIds) {
      EXPECT_EQ(a->Id, b->Id);
    }
    auto* ta = static_cast<TTestItem*>(a);
    auto* tb = static_cast<TTestItem*>(b);
    EXPECT_EQ(ta->Value, tb->Value);
    EXPECT_EQ(ta->Text, tb->Text);
    EXPECT_EQ(ta->Description, tb->Description);
    ASSERT_EQ(a->GetChildCount(), b->GetChildCount());
    for (int i = 0; i < a->GetChildCount(); ++i) ExpectSameTree(a->GetChild(i), b->GetChild(i), sameIds);
  }

  static std::string ReadFile(const AnsiString& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void WriteFile(const AnsiString& name, const std::string& data) {
    std::ofstream out(name, std::ios::binary);
    out << data;
  }
  static void FreeAll(TItemList& items) {
    for (TCustomXItem* i : items) delete i;
    items.clear();
  }
};

}  // namespace

TEST_F(ItemDocument, ElementLayoutAndFlags) {
  auto root = Sample();
  root->SetModified(true);
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr top = xmlNewDocNode(doc, nullptr, BAD_CAST "top", nullptr);
  xmlDocSetRootElement(doc, top);
  ASSERT_EQ(root->SaveToXml(top, -1, false), 0);
  EXPECT_FALSE(root->Modified);
  EXPECT_TRUE(root->Saved);
  xmlNodePtr e = top->children;
  EXPECT_STREQ(reinterpret_cast<const char*>(e->name), "TTestRoot");
  // name, type, id first, in that order.
  xmlAttrPtr a = e->properties;
  EXPECT_STREQ(reinterpret_cast<const char*>(a->name), "name");
  EXPECT_STREQ(reinterpret_cast<const char*>(a->next->name), "type");
  EXPECT_STREQ(reinterpret_cast<const char*>(a->next->next->name), "id");
  std::int32_t id = 0;
  XmlReadIntAttr(e, "id", id);
  EXPECT_EQ(id, root->Id);
  // The private data comes before the child elements.
  xmlNodePtr f = XmlFindChildElement(e, "TTestFolder");
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(XmlFindChildElement(f, "PrivateData") ? "ok" : "none"), "ok");
  xmlNodePtr firstElem = f->children;
  while (firstElem && firstElem->type != XML_ELEMENT_NODE) firstElem = firstElem->next;
  EXPECT_STREQ(reinterpret_cast<const char*>(firstElem->name), "PrivateData");

  // Zero ids, excluded types, an unregistered class name.
  SetZeroIds(true);
  xmlNodePtr top2 = xmlNewChild(top, nullptr, BAD_CAST "z", nullptr);
  root->SaveToXml(top2, -1, true);
  SetZeroIds(false);
  XmlReadIntAttr(top2->children, "id", id);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(top2->children->children, nullptr);  // without children

  std::vector<int> excluded{kTypeFolder};
  SetExcludedItemTypes(&excluded);
  xmlNodePtr top3 = xmlNewChild(top, nullptr, BAD_CAST "x", nullptr);
  EXPECT_EQ(root->SaveToXml(top3, -1, false), 0);
  EXPECT_EQ(XmlFindChildElement(top3->children, "TTestFolder"), nullptr);
  EXPECT_NE(XmlFindChildElement(top3->children, "TTestLeaf"), nullptr);
  SetExcludedItemTypes(nullptr);

  std::unique_ptr<TTestItem> noClass(Make("n", kTypeNoClass));
  EXPECT_EQ(noClass->SaveToXml(top, -1, false), 15455);
  auto* failing = static_cast<TTestItem*>(root->GetChild(0));
  failing->FailSave = 4321;
  EXPECT_EQ(root->SaveToXml(top, -1, false), 4321);
  xmlFreeDoc(doc);
}

// While a display follows an operation, writing and reading a file go to a
// thread of their own: the bytes and the items are those of the same work
// done in place, and the display has seen the work to its end.
TEST_F(ItemDocument, FilesWrittenAndReadAsideWhileADisplayFollowsAreTheSame) {
  struct TLastPosition : ITaskProgressDisplay {
    void UpdateTaskProgress(bool shown, int permille) override {
      if (shown) last = permille;
    }
    void EndTaskProgress() override {}
    int last = -1;
  } display;
  // Every report reaches the display; both are given back however the test ends.
  struct TFollowing {
    explicit TFollowing(ITaskProgressDisplay* d) {
      SetTaskProgressTiming(0, 0);
      SetTaskProgressDisplay(d);
    }
    ~TFollowing() {
      SetTaskProgressDisplay(nullptr);
      SetTaskProgressTiming(1000, 50);
    }
  };
  auto root = Sample();
  TItemList items{root.get()};
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "plain");
    const AnsiString inPlace = File(packed ? "p.lsp" : "f.lsp"), aside = File(packed ? "pa.lsp" : "fa.lsp");
    {
      TItemToXML doc("ORVANTA", "Orvanta", "19000", "FC.lsp", 1300);
      ASSERT_EQ(doc.BuildDocument(&items, -1, false), 0);
      ASSERT_EQ(doc.SaveToFile(inPlace, packed), 0);
    }
    TItemList loaded;
    {
      const TFollowing following(&display);
      {
        TTaskProgress saving;
        TItemToXML doc("ORVANTA", "Orvanta", "19000", "FC.lsp", 1300);
        ASSERT_EQ(doc.BuildDocument(&items, -1, false), 0);
        ASSERT_EQ(doc.SaveToFile(aside, packed), 0);
      }
      TTaskProgress loading;
      display.last = -1;
      EXPECT_EQ(LoadItemFile(aside, &loaded, packed, nullptr, -1), 0);
    }
    EXPECT_EQ(display.last, 1000);
    EXPECT_EQ(ReadFile(aside), ReadFile(inPlace));
    ASSERT_EQ(loaded.size(), 1u);
    ExpectSameTree(root.get(), loaded[0], false);
    FreeAll(loaded);
  }
}

TEST_F(ItemDocument, FileRoundTripPlainAndPacked) {
  auto root = Sample();
  for (bool packed : {false, true}) {
    const AnsiString name = File(packed ? "p.lsp" : "f.lsp");
    {
      TItemToXML doc("ORVANTA", "Orvanta", "19000", "FC.lsp", 1300);
      TItemList items{root.get()};
      ASSERT_EQ(doc.BuildDocument(&items, -1, false), 0);
      ASSERT_EQ(doc.SaveToFile(name, packed), 0);
    }
    const std::string bytes = ReadFile(name);
    if (packed) {
      EXPECT_NE(bytes.rfind("<?xml", 0), 0u);
    } else {
      EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    }

    // While the saved items live their ids are taken: loaded items get fresh ones.
    recorder.Notices().clear();
    TItemList loaded;
    AnsiString seenRoot;
    int headerVersion = 0;
    ASSERT_EQ(LoadItemFile(name, &loaded, packed,
                           [&](TItemToXML* d, const AnsiString& rootName) {
                             seenRoot = rootName;
                             headerVersion = d->FileVersion;
                             EXPECT_EQ(d->FileClass, "FC.lsp");
                             EXPECT_EQ(d->AppName, "Orvanta");
                             return 0;
                           },
                           -1),
              0);
    EXPECT_EQ(seenRoot, "ORVANTA");
    EXPECT_EQ(headerVersion, 1300);
    ASSERT_EQ(loaded.size(), 1u);
    ExpectSameTree(root.get(), loaded[0], false);
    EXPECT_NE(loaded[0]->Id, root->Id);
    EXPECT_EQ(recorder.Count(WM_ITEM_ID_CONFLICT), 4);  // one per item
    EXPECT_FALSE(loaded[0]->IsModified());
    EXPECT_TRUE(loaded[0]->ChangeTracking);
    FreeAll(loaded);
  }
  // Once the originals are gone, a load takes the stored ids.
  const ItemId rootId = root->Id;
  const ItemId leafId = root->GetChild(0)->GetChild(0)->Id;
  root.reset();
  recorder.Notices().clear();
  TItemList loaded;
  ASSERT_EQ(LoadItemFile(File("f.lsp"), &loaded, false, nullptr, -1), 0);
  EXPECT_EQ(loaded[0]->Id, rootId);
  EXPECT_EQ(loaded[0]->GetChild(0)->GetChild(0)->Id, leafId);
  EXPECT_EQ(FindItemById(rootId), loaded[0]);
  EXPECT_TRUE(recorder.Notices().empty());
  FreeAll(loaded);
}

TEST_F(ItemDocument, HeaderHandlerDecides) {
  {
    TItemToXML doc("R", "App", "1");
    ASSERT_EQ(doc.BuildDocument(nullptr, -1, false), 0);
    ASSERT_EQ(doc.SaveToFile(File("h.xml"), false), 0);
  }
  {
    TItemToXML doc;
    EXPECT_EQ(doc.LoadFromFile(File("h.xml"), false), 0);
    EXPECT_EQ(doc.FileClass, "none");
    EXPECT_EQ(doc.FileVersion, 0);
  }
  auto root = Sample();
  {
    TItemToXML doc("R", "App", "1");
    TItemList items{root.get()};
    doc.BuildDocument(&items, -1, false);
    doc.SaveToFile(File("h2.xml"), false);
  }
  TItemList loaded;
  EXPECT_EQ(LoadItemFile(File("h2.xml"), &loaded, false, [](TItemToXML*, const AnsiString&) { return 40218; }, -1),
            40218);
  EXPECT_EQ(loaded.size(), 1u);
  FreeAll(loaded);
  EXPECT_EQ(LoadItemFile(File("h2.xml"), &loaded, false, [](TItemToXML*, const AnsiString&) { return 15204; }, -1),
            15204);
  EXPECT_TRUE(loaded.empty());

  // A root element without header attributes loads with the defaults.
  WriteFile(File("bare.xml"), "<?xml version=\"1.0\"?><X/>");
  TItemToXML bare;
  int calls = 0;
  bare.OnCheckHeader = [&](TItemToXML* d, const AnsiString& rootName) {
    ++calls;
    EXPECT_EQ(rootName, "X");
    EXPECT_EQ(d->AppName, "");
    EXPECT_EQ(d->FileVersion, 0);
    return 0;
  };
  EXPECT_EQ(bare.LoadFromFile(File("bare.xml"), false), 0);
  EXPECT_EQ(calls, 1);
}

TEST_F(ItemDocument, BadFilesGiveMessageIds) {
  TItemList items;
  EXPECT_EQ(LoadItemFile(File("missing.xml"), &items, false, nullptr, -1), 15471);
  EXPECT_EQ(LoadItemFile(File("missing.xml"), &items, true, nullptr, -1), 15471);
  WriteFile(File("empty.bin"), "");
  EXPECT_EQ(LoadItemFile(File("empty.bin"), &items, true, nullptr, -1), 15203);
  WriteFile(File("bad.xml"), "<a><b></a>");
  EXPECT_EQ(LoadItemFile(File("bad.xml"), &items, false, nullptr, -1), 43872);
  const int asPacked = LoadItemFile(File("bad.xml"), &items, true, nullptr, -1);
  EXPECT_TRUE(asPacked == 15203 || asPacked == 43872) << asPacked;
  // A packed file loaded as plain.
  auto root = Sample();
  {
    TItemToXML doc("R", "A", "1");
    TItemList list{root.get()};
    doc.BuildDocument(&list, -1, false);
    doc.SaveToFile(File("packed.bin"), true);
  }
  EXPECT_EQ(LoadItemFile(File("packed.bin"), &items, false, nullptr, -1), 15204);
  // Truncated packed text still decodes in whole groups but does not parse.
  std::string packed = ReadFile(File("packed.bin"));
  WriteFile(File("cut.bin"), packed.substr(0, packed.size() / 2 / 4 * 4));
  EXPECT_EQ(LoadItemFile(File("cut.bin"), &items, true, nullptr, -1), 43872);
  EXPECT_TRUE(items.empty());
  // An unknown element name, and a mismatching type attribute.
  WriteFile(File("unknown.xml"), "<R><TNope name=\"a\" type=\"1\" id=\"0\"/></R>");
  EXPECT_EQ(LoadItemFile(File("unknown.xml"), &items, false, nullptr, -1), 15449);
  WriteFile(File("mismatch.xml"), "<R><TTestRoot name=\"a\" type=\"9001\" id=\"0\"/></R>");
  EXPECT_EQ(LoadItemFile(File("mismatch.xml"), &items, false, nullptr, -1), 15449);
  WriteFile(File("noname.xml"), "<R><TTestRoot type=\"9000\" id=\"0\"/></R>");
  EXPECT_EQ(LoadItemFile(File("noname.xml"), &items, false, nullptr, -1), 15444);
  WriteFile(File("nofactory.xml"), "<R><TTestNoFactory name=\"a\" type=\"9005\" id=\"0\"/></R>");
  EXPECT_EQ(LoadItemFile(File("nofactory.xml"), &items, false, nullptr, -1), 15444);
  EXPECT_TRUE(items.empty());
  // A failure at the third root empties the list, earlier entries included.
  WriteFile(File("third.xml"),
            "<R><TTestLeaf name=\"a\" type=\"9002\" id=\"0\"/><TTestLeaf name=\"b\" type=\"9002\" id=\"0\"/>"
            "<TNope name=\"c\" type=\"1\"/></R>");
  items.push_back(Make("before"));
  const int before = ItemIdMapCount();
  EXPECT_EQ(LoadItemFile(File("third.xml"), &items, false, nullptr, -1), 15449);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(ItemIdMapCount(), before - 1);
}

TEST_F(ItemDocument, ChildErrorsAndTolerance) {
  const std::string xml =
      "<R><TTestRoot name=\"top\" type=\"9000\" id=\"0\">"
      "<TTestLeaf name=\"a\" type=\"9002\" id=\"0\"/>"
      "<TUnregistered name=\"u\" type=\"1\"/>"
      "<TTestLeaf name=\"b\" type=\"9002\" id=\"0\"/>"
      "<TTestLeaf name=\"a\" type=\"9002\" id=\"0\" value=\"99\"/>"
      "</TTestRoot></R>";
  TItemToXML doc;
  TItemList items;
  EXPECT_EQ(doc.LoadFromMemory(xml.data(), static_cast<int>(xml.size()), &items, false, -1, 0), 15449);
  EXPECT_TRUE(items.empty());  // the failed root was destroyed by the build
  SetChildErrorTolerance(true);
  TItemToXML doc2;
  ASSERT_EQ(doc2.LoadFromMemory(xml.data(), static_cast<int>(xml.size()), &items, false, -1, 0), 0);
  // The unregistered element is skipped; the second "a" keeps its content under a free name.
  EXPECT_EQ(ChildNames(items[0]), (std::vector<AnsiString>{"a", "b", "a_2"}));
  EXPECT_EQ(static_cast<TTestItem*>(items[0]->GetChild(0))->Value, 0);
  EXPECT_EQ(static_cast<TTestItem*>(items[0]->GetChild(2))->Value, 99);
  FreeAll(items);

  // A failing attribute reader passes its id up and the children are not read.
  const std::string failing =
      "<R><TTestRoot name=\"top\" type=\"9000\" id=\"0\" fail=\"777\">"
      "<TTestLeaf name=\"a\" type=\"9002\" id=\"0\"/></TTestRoot></R>";
  TItemToXML doc3;
  EXPECT_EQ(doc3.LoadFromMemory(failing.data(), static_cast<int>(failing.size()), &items, false, -1, 0), 777);
  EXPECT_TRUE(items.empty());

  // LoadFromXml checks the element against the item's own type.
  std::unique_ptr<TTestItem> leaf(Make("leaf", kTypeLeaf));
  xmlDocPtr d = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
  xmlNodePtr rootItem = xmlDocGetRootElement(d)->children;
  EXPECT_EQ(leaf->LoadFromXml(rootItem, -1), 15443);
  xmlFreeDoc(d);
}

// The name list is announced once a load or a deletion of all children is
// complete, not once per child: a folder of thousands of children made both
// quadratic.
TEST_F(ItemDocument, AFolderListsItsNamesOnceLoadedAndOnceEmptied) {
  const std::string xml =
      "<R><TTestRoot name=\"top\" type=\"9000\" id=\"0\">"
      "<TTestLeaf name=\"a\" type=\"9002\" id=\"0\"/>"
      "<TTestLeaf name=\"b\" type=\"9002\" id=\"0\"/>"
      "<TTestLeaf name=\"a\" type=\"9002\" id=\"0\"/>"
      "</TTestRoot></R>";
  std::vector<int> sizes;  // outlives the item, which still announces on its way out
  std::unique_ptr<TTestItem> root(Make("top", kTypeRoot));
  root->OnNameListChanged = [&](TCustomXItem* item) { sizes.push_back(item->NameList->Count()); };
  xmlDocPtr d = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
  ASSERT_EQ(root->LoadFromXml(xmlDocGetRootElement(d)->children, -1), 0);
  xmlFreeDoc(d);
  EXPECT_EQ(ChildNames(root.get()), (std::vector<AnsiString>{"a", "b", "a_2"}));
  EXPECT_EQ(sizes, std::vector<int>{3});

  sizes.clear();
  root->SetModified(false);
  root->DeleteAllChildren();
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_EQ(sizes, std::vector<int>{0});
  EXPECT_TRUE(root->Modified);
}

TEST_F(ItemDocument, SiblingsNamedAlikeAreKeptUnderFreeNamesAndReported) {
  std::vector<AnsiString> reports;
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { reports.push_back(text); });
  // "a_2" is taken further down the element: the second "a" must not take it
  // from the item that had it to itself in the file.
  const std::string xml =
      "<R><TTestRoot name=\"top\" type=\"9000\" id=\"0\">"
      "<TTestLeaf name=\"a\" type=\"9002\" id=\"0\" value=\"1\"/>"
      "<TTestLeaf name=\"a\" type=\"9002\" id=\"0\" value=\"2\"/>"
      "<TTestLeaf name=\"a_2\" type=\"9002\" id=\"0\" value=\"3\"/>"
      "<TTestLeaf name=\"a\" type=\"9002\" id=\"0\" value=\"4\"/>"
      "<TTestLeaf name=\"b\" type=\"9002\" id=\"0\" value=\"5\"/>"
      "</TTestRoot></R>";
  TItemToXML doc;
  TItemList items;
  ASSERT_EQ(doc.LoadFromMemory(xml.data(), static_cast<int>(xml.size()), &items, false, -1, 0), 0);
  SetInfoReportHook(nullptr);
  ASSERT_EQ(items.size(), 1u);
  TCustomXItem* top = items[0];
  EXPECT_EQ(ChildNames(top), (std::vector<AnsiString>{"a", "a_3", "a_2", "a_4", "b"}));
  for (int i = 0; i < top->GetChildCount(); ++i) EXPECT_EQ(static_cast<TTestItem*>(top->GetChild(i))->Value, i + 1);
  // The tree differs from its file until it is saved.
  EXPECT_TRUE(top->IsModified());
  EXPECT_TRUE(top->GetChild(1)->Modified);
  EXPECT_FALSE(top->GetChild(2)->Modified);

  ASSERT_EQ(reports.size(), 2u);
  for (const auto& [report, newName] : {std::pair{reports[0], "a_3"}, std::pair{reports[1], "a_4"}}) {
    EXPECT_NE(report.find("a "), AnsiString::npos) << report;
    EXPECT_NE(report.find(newName), AnsiString::npos) << report;
    EXPECT_EQ(report.find("@"), AnsiString::npos) << report;
  }

  // Saved and read again, every item is there under the name it now has.
  int size = 0;
  std::unique_ptr<char[]> saved(TItemToXML("R", "A", "1").SaveToMemory(&items, size, false, -1, false));
  ASSERT_TRUE(saved);
  TItemList again;
  ASSERT_EQ(TItemToXML().LoadFromMemory(saved.get(), size, &again, false, -1, 0), 0);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(ChildNames(again[0]), ChildNames(top));
  FreeAll(items);
  FreeAll(again);
}

// A child stored without a name, or with an empty one, is kept under the name
// a new child of its type takes, free among the names the element holds, and
// the user is told; saved and read again, every row is there.
TEST_F(ItemDocument, ChildrenWithoutANameAreKeptUnderTheNameANewChildTakesAndReported) {
  std::vector<AnsiString> reports;
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { reports.push_back(text); });
  const AnsiString kind = ItemTypes().GetDisplayName(kTypeLeaf);
  const std::string xml = "<R><TTestRoot name=\"top\" type=\"9000\" id=\"0\">"
                          "<TTestLeaf name=\"\" type=\"9002\" id=\"0\" value=\"1\"/>"
                          "<TTestLeaf type=\"9002\" id=\"0\" value=\"2\"/>"
                          "<TTestLeaf name=\"" + kind + "_1\" type=\"9002\" id=\"0\" value=\"3\"/>"
                          "</TTestRoot></R>";
  TItemList items;
  ASSERT_EQ(TItemToXML().LoadFromMemory(xml.data(), static_cast<int>(xml.size()), &items, false, -1, 0), 0);
  SetInfoReportHook(nullptr);
  ASSERT_EQ(items.size(), 1u);
  TCustomXItem* top = items[0];
  ASSERT_EQ(top->GetChildCount(), 3);
  for (int i = 0; i < top->GetChildCount(); ++i) EXPECT_EQ(static_cast<TTestItem*>(top->GetChild(i))->Value, i + 1);
  const std::vector<AnsiString> names = ChildNames(top);
  EXPECT_EQ(names[2], kind + "_1");
  EXPECT_EQ(std::set<AnsiString>(names.begin(), names.end()).size(), 3u);
  EXPECT_TRUE(top->IsModified());
  ASSERT_EQ(reports.size(), 2u);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(names[i].rfind(kind, 0), 0u) << names[i];
    EXPECT_TRUE(top->GetChild(static_cast<int>(i))->Modified);
    EXPECT_NE(reports[i].find(names[i]), AnsiString::npos) << reports[i];
    EXPECT_EQ(reports[i].find("@"), AnsiString::npos) << reports[i];
  }
  int size = 0;
  std::unique_ptr<char[]> saved(TItemToXML("R", "A", "1").SaveToMemory(&items, size, false, -1, false));
  ASSERT_TRUE(saved);
  TItemList again;
  ASSERT_EQ(TItemToXML().LoadFromMemory(saved.get(), size, &again, false, -1, 0), 0);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(ChildNames(again[0]), ChildNames(top));
  FreeAll(items);
  FreeAll(again);
}

TEST_F(ItemDocument, MemoryBlocksAndCallerBuffer) {
  auto root = Sample();
  TItemList items{root.get()};
  int size = -1;
  std::unique_ptr<char[]> plain(TItemToXML("R", "A", "1").SaveToMemory(&items, size, false, -1, false));
  ASSERT_TRUE(plain);
  xmlDocPtr check = xmlReadMemory(plain.get(), size, nullptr, nullptr, 0);
  EXPECT_NE(check, nullptr);
  xmlFreeDoc(check);

  int psize = 0;
  std::unique_ptr<char[]> packed(TItemToXML("R", "A", "1").SaveToMemory(&items, psize, true, -1, false));
  ASSERT_TRUE(packed);
  const std::string original(packed.get(), psize);
  for (int pass = 0; pass < 2; ++pass) {
    TItemList loaded;
    TItemToXML doc;
    ASSERT_EQ(doc.LoadFromMemory(packed.get(), psize, &loaded, true, -1, 0), 0);
    ExpectSameTree(root.get(), loaded[0], false);
    FreeAll(loaded);
    EXPECT_EQ(std::string(packed.get(), psize), original);  // the caller's block is untouched
  }

  TItemList loaded;
  TItemToXML bad;
  EXPECT_EQ(bad.LoadFromMemory("<a>", 3, &loaded, false, -1, 0), 15456);
  EXPECT_EQ(bad.LoadFromMemory("!!!!", 4, &loaded, true, -1, 0), 15456);

  // Entities nested to expand to a billion bytes are refused, not expanded.
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE R [<!ENTITY e0 \"xxxxxxxxxx\">";
  for (int level = 1; level < 10; ++level) {
    bomb += "<!ENTITY e" + std::to_string(level) + " \"";
    for (int k = 0; k < 10; ++k) bomb += "&e" + std::to_string(level - 1) + ";";
    bomb += "\">";
  }
  bomb += "]><R a=\"&e9;\"><TTestRoot name=\"&e9;\" type=\"1\" id=\"0\"/></R>";
  EXPECT_EQ(bad.LoadFromMemory(bomb.data(), static_cast<int>(bomb.size()), &loaded, false, -1, 0), 15456);
  EXPECT_TRUE(loaded.empty());
  ASSERT_EQ(PutClipboardData(bomb.data(), static_cast<int>(bomb.size())), 0);
  EXPECT_EQ(root->CheckClipboard(), 15452);

  // A null entry stops the build after the first item.
  TItemList withNull{root.get(), nullptr};
  TItemToXML doc("R", "A", "1");
  EXPECT_EQ(doc.BuildDocument(&withNull, -1, false), 15441);
  int n = 0;
  EXPECT_EQ(doc.SaveToMemory(&withNull, n, false, -1, false), nullptr);
}

TEST_F(ItemDocument, FailedSaveKeepsTheOldFile) {
  auto root = Sample();
  TItemToXML doc("R", "A", "1");
  TItemList items{root.get()};
  doc.BuildDocument(&items, -1, false);
  ASSERT_EQ(doc.SaveToFile(File("keep.xml"), false), 0);
  const std::string before = ReadFile(File("keep.xml"));
  // A target that cannot be written: a folder of that name.
  fs::create_directories(dir / "isdir.xml");
  EXPECT_EQ(doc.SaveToFile(File("isdir.xml"), false), 15216);
  EXPECT_EQ(doc.SaveToFile(File("nofolder/x.xml"), false), 15216);
  EXPECT_EQ(ReadFile(File("keep.xml")), before);
  for (const auto& e : fs::directory_iterator(dir))  // no temporary left behind
    EXPECT_TRUE(e.path().filename() == "keep.xml" || e.path().filename() == "isdir.xml") << e.path();
}

namespace {

}  // namespace

// Characters without an 8-bit form are kept in names, attributes and bodies
// alike (each as its mark, which a save writes back), so a load replaces
// none and reports none lost.
TEST_F(ItemDocument, OutsideCharactersAreKeptInEveryTextAndNoneIsReportedLost) {
  const std::string xml =
      "<R><TTestRoot name=\"top\" type=\"9000\" id=\"0\" text=\"a\xE4\xB8\xADz\">"
      "<TTestLeaf name=\"\xE4\xB8\xAD\" type=\"9002\" id=\"0\"/>"
      "<TTestLeaf name=\"l\" type=\"9002\" id=\"0\" text=\"\xE2\x82\xAC ok\"/>"
      "<PrivateData><pou_desc><![CDATA[x\xC4\x80y\xF0\x9F\x98\x80]]></pou_desc></PrivateData></TTestRoot></R>";
  const AnsiString name = File("lossy.xml");
  WriteFile(name, xml);
  LoadedItems().TakeLostCharacters();
  TItemList items;
  const std::vector<AnsiString> lines =
      LoggedLines([&] { ASSERT_EQ(LoadItemFile(name, &items, false, nullptr, -1), 0); });
  ASSERT_EQ(items.size(), 1u);
  auto* t = static_cast<TTestItem*>(items[0]);
  EXPECT_EQ(t->Text, "a" + UnheldMark(0x4E2D) + "z");
  EXPECT_EQ(t->Description, "x" + UnheldMark(0x100) + "y" + UnheldMark(0x1F600));
  ASSERT_EQ(t->GetChildCount(), 2);
  EXPECT_EQ(t->GetChild(0)->Name, UnheldMark(0x4E2D));
  EXPECT_EQ(static_cast<TTestItem*>(t->GetChild(1))->Text, "\x80 ok");
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(LoadedItems().TakeLostCharacters(), 0);
  FreeAll(items);

  // The same text from a block, and by item path.
  TItemToXML doc;
  const std::vector<AnsiString> blockLines = LoggedLines([&] {
    ASSERT_EQ(doc.LoadFromMemory(xml.data(), static_cast<int>(xml.size()), &items, false, -1, 0), 0);
  });
  EXPECT_EQ(doc.LostCharacters(), 0);
  EXPECT_TRUE(blockLines.empty());
  FreeAll(items);
  const std::vector<AnsiString> pathLines = LoggedLines([&] {
    std::unique_ptr<TCustomXItem> leaf(ReadItemFromFile(name, "top\\l", false, nullptr, -1));
    ASSERT_NE(leaf, nullptr);
  });
  EXPECT_TRUE(pathLines.empty());
  EXPECT_EQ(LoadedItems().TakeLostCharacters(), 0);

  // A clean file logs nothing.
  auto root = Sample();
  TItemList one{root.get()};
  TItemToXML writer("R", "A", "1");
  ASSERT_EQ(writer.BuildDocument(&one, -1, false), 0);
  ASSERT_EQ(writer.SaveToFile(File("clean.xml"), false), 0);
  const std::vector<AnsiString> cleanLines =
      LoggedLines([&] { ASSERT_EQ(LoadItemFile(File("clean.xml"), &items, false, nullptr, -1), 0); });
  EXPECT_TRUE(cleanLines.empty());
  EXPECT_EQ(LoadedItems().TakeLostCharacters(), 0);
  FreeAll(items);
  FreeLoadedItems();
}

TEST_F(ItemDocument, PastedCharactersWithoutAnEightBitFormAreKept) {
  std::unique_ptr<TTestItem> root(Make("root", kTypeRoot));
  const std::string clip =
      "<clip_data item_version=\"1\"><TTestFolder name=\"F\" type=\"9001\" id=\"0\" text=\"\xE4\xB8\xAD\"/>"
      "</clip_data>";
  ASSERT_EQ(PutClipboardData(clip.data(), static_cast<int>(clip.size())), 0);
  const std::vector<AnsiString> lines = LoggedLines([&] { ASSERT_EQ(root->PasteFromClipboard(-1), 0); });
  ASSERT_EQ(root->GetChildCount(), 1);
  EXPECT_EQ(static_cast<TTestItem*>(root->GetChild(0))->Text, UnheldMark(0x4E2D));
  EXPECT_TRUE(lines.empty());
  // An item named so by a file, pasted beside itself: the copy takes a new
  // child's name, no rename taking one after the source's.
  const std::string named =
      "<clip_data item_version=\"1\"><TTestFolder name=\"\xE4\xB8\xAD\" type=\"9001\" id=\"0\"/></clip_data>";
  for (int paste = 0; paste < 2; ++paste) {
    ASSERT_EQ(PutClipboardData(named.data(), static_cast<int>(named.size())), 0);
    ASSERT_EQ(root->PasteFromClipboard(-1), 0) << paste;
  }
  ASSERT_EQ(root->GetChildCount(), 3);
  EXPECT_EQ(root->GetChild(1)->Name, UnheldMark(0x4E2D));
  EXPECT_TRUE(IsValidItemName(root->GetChild(2)->Name)) << root->GetChild(2)->Name;
}

TEST_F(ItemDocument, PrivateDataRules) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr e = xmlNewDocNode(doc, nullptr, BAD_CAST "item", nullptr);
  xmlDocSetRootElement(doc, e);
  EXPECT_EQ(WritePrivateData(e, "k", ""), 0);
  EXPECT_EQ(XmlFindChildElement(e, "PrivateData"), nullptr);
  EXPECT_EQ(WritePrivateData(e, "k", "first"), 0);
  EXPECT_EQ(WritePrivateData(e, "k", "second"), 0);
  // What the key's element holds is its text, as any reader of the XML
  // takes it: two sections under one key are one text.
  AnsiString text = "old";
  EXPECT_EQ(ReadPrivateData(e, "k", text), 0);
  EXPECT_EQ(text, "firstsecond");
  EXPECT_EQ(WritePrivateData(e, "cr", "first\r"), 0);
  EXPECT_EQ(ReadPrivateData(e, "cr", text), 0);
  EXPECT_EQ(text, "first\r");
  text = "keep";
  EXPECT_EQ(ReadPrivateData(e, "other", text), 0);
  EXPECT_EQ(text, "keep");
  EXPECT_NE(GetPrivateData(e, "new"), nullptr);
  EXPECT_EQ(FindPrivateData(e, "new"), GetPrivateData(e, "new"));
  xmlFreeDoc(doc);
}

namespace {

// The key's element of a private text written to a document, serialised.
std::string SerialisedPrivateText(const AnsiString& text) {
  xmlDocPtr out = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr item = xmlNewDocNode(out, nullptr, BAD_CAST "item", nullptr);
  xmlDocSetRootElement(out, item);
  EXPECT_EQ(WritePrivateData(item, "k", text), 0);
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemory(out, &mem, &size);
  std::string xml(reinterpret_cast<char*>(mem), static_cast<std::size_t>(size));
  xmlFree(mem);
  xmlFreeDoc(out);
  return xml;
}

AnsiString ReadBackPrivateText(const std::string& xml) {
  xmlDocPtr in = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
  EXPECT_NE(in, nullptr) << xml;
  AnsiString back = "unset";
  if (in) {
    EXPECT_EQ(ReadPrivateData(xmlDocGetRootElement(in), "k", back), 0);
  }
  xmlFreeDoc(in);
  return back;
}

}  // namespace

// A text is one CDATA section whatever its line breaks; XML turns CR LF into
// LF, and reading gives the line feeds their carriage returns back.
TEST_F(ItemDocument, PrivateTextIsOneSectionAndKeepsItsLineBreaks) {
  const struct {
    const char* text;
    const char* back;
  } cases[] = {
      {"a\r\nb", "a\r\nb"},
      {"line1\r\nline2\r\n", "line1\r\nline2\r\n"},
      {"\r\n\r\n", "\r\n\r\n"},
      {"unix\nlines", "unix\r\nlines"},
      {"\n\nmixed\r\nends\n", "\r\n\r\nmixed\r\nends\r\n"},
      {"a]]>b\r\nc", "a]]>b\r\nc"},
      {"plain", "plain"},
      // XML would fold a lone CR into a line feed: it is kept as a reference,
      // and so is a CR LF right behind one.
      {"x\r", "x\r"},
      {"a\rb\r\nc", "a\rb\r\nc"},
      {"\r\r\n\r", "\r\r\n\r"},
      {"a\r\r\r\nb", "a\r\r\r\nb"},
  };
  for (const auto& c : cases) {
    const std::string xml = SerialisedPrivateText(c.text);
    const std::size_t first = xml.find("<![CDATA[");
    ASSERT_NE(first, std::string::npos) << xml;
    EXPECT_EQ(ReadBackPrivateText(xml), c.back) << xml;
    bool loneCr = false;
    for (const char* p = c.text; *p; ++p) loneCr |= p[0] == '\r' && p[1] != '\n';
    if (loneCr) continue;  // the references split the text
    // Only a "]]>" inside the text may open a second section, right after the first.
    if (!std::strstr(c.text, "]]>")) {
      EXPECT_EQ(xml.find("<![CDATA[", first + 1), std::string::npos) << xml;
    }
    EXPECT_EQ(xml.find("&#13;"), std::string::npos) << xml;
  }
  // What an earlier version wrote: sections split at each CR, joined by "&#13;".
  const struct {
    const char* xml;
    const char* back;
  } older[] = {
      {"<item><PrivateData><k><![CDATA[a]]>&#13;<![CDATA[\nb]]>&#13;<![CDATA[\nc]]></k></PrivateData></item>",
       "a\r\nb\r\nc"},
      {"<item><PrivateData><k><![CDATA[x]]>&#13;<![CDATA[]]></k></PrivateData></item>", "x\r"},
      {"<item><PrivateData><k><![CDATA[]]>&#13;<![CDATA[y]]></k></PrivateData></item>", "\ry"},
      {"<item><PrivateData><k><![CDATA[a]]>&#13;&#13;<![CDATA[\nb]]></k></PrivateData></item>", "a\r\r\nb"},
  };
  for (const auto& c : older) EXPECT_EQ(ReadBackPrivateText(c.xml), c.back) << c.xml;
}

TEST_F(ItemDocument, ReloadMatchesChildrenById) {
  auto root = Sample();
  TTestItem* f = static_cast<TTestItem*>(root->GetChild(0));
  TTestItem* l2 = static_cast<TTestItem*>(root->GetChild(1));
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr top = xmlNewDocNode(doc, nullptr, BAD_CAST "top", nullptr);
  xmlDocSetRootElement(doc, top);
  root->SaveToXml(top, -1, false);
  xmlNodePtr e = top->children;
  // Swap the two child elements, then change the stored data.
  xmlNodePtr first = XmlFindChildElement(e, "TTestFolder");
  xmlNodePtr second = XmlFindChildElement(e, "TTestLeaf");
  xmlUnlinkNode(second);
  xmlAddPrevSibling(first, second);
  xmlSetProp(first, BAD_CAST "value", BAD_CAST "70");
  xmlSetProp(second, BAD_CAST "value", BAD_CAST "20");
  f->Value = 1;
  EXPECT_EQ(ReloadItemFromXml(e, root.get(), -1), 0);
  EXPECT_EQ(f->Value, 70);
  EXPECT_EQ(l2->Value, 20);
  std::unique_ptr<TTestItem> stranger(Make("Demo", kTypeRoot));
  EXPECT_EQ(ReloadItemFromXml(e, stranger.get(), -1), 15441);
  xmlFreeDoc(doc);
}

// A folder of many children: each is reloaded from the element of its id
// wherever it lies; an element that refuses the reload gives way to a later
// one of the same id; a child without an element is reported, with the code of
// the last element when that one bears its id and refused.
TEST_F(ItemDocument, ReloadOfALargeFolderFindsEachChildsElement) {
  std::unique_ptr<TTestItem> root(Make("Demo", kTypeRoot));
  std::vector<TTestItem*> c;
  for (int i = 0; i < 60; ++i) c.push_back(Add(root.get(), "C" + std::to_string(i)));
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr top = xmlNewDocNode(doc, nullptr, BAD_CAST "top", nullptr);
  xmlDocSetRootElement(doc, top);
  root->SaveToXml(top, -1, false);
  xmlNodePtr e = top->children;
  std::vector<xmlNodePtr> own;  // by child
  for (xmlNodePtr n = e->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), "PrivateData") != 0)
      own.push_back(n);
  ASSERT_EQ(own.size(), c.size());
  for (std::size_t i = 0; i < own.size(); ++i) {
    xmlUnlinkNode(own[i]);
    xmlSetProp(own[i], BAD_CAST "value", BAD_CAST std::to_string(100 + i).c_str());
  }
  for (std::size_t i = own.size(); i-- > 0;) xmlAddChild(e, own[i]);  // reversed
  xmlNodePtr taker = xmlCopyNode(own[7], 1);
  xmlSetProp(own[7], BAD_CAST "fail", BAD_CAST "777");
  xmlSetProp(taker, BAD_CAST "value", BAD_CAST "7007");
  xmlAddNextSibling(own[20], taker);
  xmlUnlinkNode(own[3]);
  xmlFreeNode(own[3]);

  EXPECT_EQ(ReloadItemFromXml(e, root.get(), -1), 15441);
  for (std::size_t i = 0; i < c.size(); ++i)
    EXPECT_EQ(c[i]->Value, i == 3 ? 0 : i == 7 ? 7007 : static_cast<int>(100 + i)) << i;

  // C7's only element, last of all, refuses: its code is the answer.
  xmlUnlinkNode(taker);
  xmlFreeNode(taker);
  xmlUnlinkNode(own[7]);
  xmlAddChild(e, own[7]);
  xmlNodePtr three = xmlCopyNode(own[4], 1);
  xmlSetProp(three, BAD_CAST "id", BAD_CAST std::to_string(c[3]->Id).c_str());
  xmlAddPrevSibling(own[7], three);
  EXPECT_EQ(ReloadItemFromXml(e, root.get(), -1), 777);
  xmlFreeDoc(doc);
}

// Control characters XML has no form for must not make a stored file unreadable.
TEST_F(ItemDocument, ControlCharactersKeepTheDocumentReadable) {
  std::unique_ptr<TTestItem> root(Make("Demo", kTypeRoot));
  root->Text = std::string("a\x01" "b\tc\x1A") + std::string(1, '\0') + "d";
  root->Description = "src\x0C" "\r\nend\x1A";
  TItemList items{root.get()};
  int size = 0;
  std::unique_ptr<char[]> block(TItemToXML("R", "A", "1").SaveToMemory(&items, size, false, -1, false));
  ASSERT_TRUE(block);
  TItemList loaded;
  TItemToXML doc;
  ASSERT_EQ(doc.LoadFromMemory(block.get(), size, &loaded, false, -1, 0), 0);
  ASSERT_EQ(loaded.size(), 1u);
  auto* back = static_cast<TTestItem*>(loaded[0]);
  EXPECT_EQ(back->Text, "a?b\tc??d");
  EXPECT_EQ(back->Description, "src?\r\nend?");
  FreeAll(loaded);
}

// An item whose element could not be stored stays as modified as it was.
TEST_F(ItemDocument, FailedItemWriteKeepsTheModifiedMarks) {
  auto root = Sample();
  const AnsiString name = (dir / "sub" / "path.xml").string();
  fs::create_directories(dir / "sub");
  {
    TItemToXML doc("ORVANTA", "Orvanta", "19000", "FC.lsp", 1300);
    TItemList items{root.get()};
    doc.BuildDocument(&items, -1, false);
    ASSERT_EQ(doc.SaveToFile(name, false), 0);
  }
  TTestItem* f = static_cast<TTestItem*>(root->GetChild(0));
  TCustomXItem* l1 = f->GetChild(0);
  f->Modified = true;
  l1->Modified = true;
  // The folder goes between reading the file and writing it back.
  const int r = WriteItemToFile(name, "Demo\\F", f,
                                [&](TItemToXML*, const AnsiString&) {
                                  fs::remove_all(dir / "sub");
                                  return 0;
                                },
                                false, -1);
  EXPECT_EQ(r, 15216);
  EXPECT_TRUE(f->Modified);
  EXPECT_TRUE(l1->Modified);

  // A child that cannot write itself: the sibling written before it keeps its mark too.
  fs::create_directories(dir / "sub");
  {
    TItemToXML doc("ORVANTA", "Orvanta", "19000", "FC.lsp", 1300);
    TItemList items{root.get()};
    doc.BuildDocument(&items, -1, false);
    ASSERT_EQ(doc.SaveToFile(name, false), 0);
  }
  TTestItem* l2 = Add(f, "L2b", kTypeLeaf);
  f->Modified = true;
  l1->Modified = true;
  l2->FailSave = 777;
  const std::string before = ReadFile(name);
  EXPECT_EQ(WriteItemToFile(name, "Demo\\F", f, nullptr, false, -1), 777);
  EXPECT_TRUE(l1->Modified);
  EXPECT_TRUE(f->Modified);
  EXPECT_EQ(ReadFile(name), before);
}

TEST_F(ItemDocument, ItemAccessByPath) {
  auto root = Sample();
  std::unique_ptr<TTestItem> second(Make("Other", kTypeRoot));
  Add(second.get(), "L1", kTypeLeaf);
  for (bool packed : {false, true}) {
    const AnsiString name = File(packed ? "path.bin" : "path.xml");
    {
      TItemToXML doc("ORVANTA", "Orvanta", "19000", "FC.lsp", 1300);
      TItemList items{root.get(), second.get()};
      doc.BuildDocument(&items, -1, false);
      ASSERT_EQ(doc.SaveToFile(name, packed), 0);
    }
    std::unique_ptr<TCustomXItem> read(ReadItemFromFile(name, "Demo\\F", packed, nullptr, -1));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Parent, nullptr);
    ExpectSameTree(root->GetChild(0), read.get(), false);
    EXPECT_EQ(ReadItemFromFile(name, "F", packed, nullptr, -1), nullptr);
    EXPECT_EQ(ReadItemFromFile(name, "Demo\\Nope", packed, nullptr, -1), nullptr);

    TTestItem* f = static_cast<TTestItem*>(root->GetChild(0));
    f->Value = 1;
    EXPECT_EQ(ReloadItemFromFile(name, "Demo\\F", f, nullptr, packed, -1), 0);
    EXPECT_EQ(f->Value, 7);
    EXPECT_EQ(ReloadItemFromFile(name, "Demo\\F", read.get(), nullptr, packed, -1), 15441);  // other id
    EXPECT_EQ(ReloadItemFromFile(name, "Demo\\X", f, nullptr, packed, -1), 15441);

    // Replace in place: siblings keep their order, header stays.
    f->Value = 55;
    ASSERT_EQ(WriteItemToFile(name, "Demo\\F", f, nullptr, packed, -1), 0);
    // Append a new item under an existing parent.
    std::unique_ptr<TTestItem> extra(Make("New", kTypeLeaf));
    extra->Value = 9;
    ASSERT_EQ(WriteItemToFile(name, "Demo\\New", extra.get(), nullptr, packed, -1), 0);
    EXPECT_EQ(WriteItemToFile(name, "Nowhere", extra.get(), nullptr, packed, -1), 15441);
    EXPECT_EQ(WriteItemToFile(name, "", extra.get(), nullptr, packed, -1), 15441);
    EXPECT_EQ(WriteItemToFile(name, "Demo\\F", f, [](TItemToXML*, const AnsiString&) { return 15204; }, packed, -1),
              15204);

    TItemList loaded;
    int version = 0;
    ASSERT_EQ(LoadItemFile(name, &loaded, packed,
                           [&](TItemToXML* d, const AnsiString&) {
                             version = d->FileVersion;
                             return 0;
                           },
                           -1),
              0);
    EXPECT_EQ(version, 1300);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(ChildNames(loaded[0]), (std::vector<AnsiString>{"F", "L2", "New"}));
    EXPECT_EQ(static_cast<TTestItem*>(loaded[0]->GetChild(0))->Value, 55);
    FreeAll(loaded);
    f->Value = 7;
  }
}

TEST_F(ItemDocument, FindItemElementWalk) {
  const std::string xml =
      "<R>"
      "<A name=\"one\"><B name=\"x\"/></A>"
      "<Wrap><C name=\"two\"/></Wrap>"
      "<A name=\"one\"><B name=\"y\"/></A>"
      "</R>";
  xmlDocPtr d = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
  xmlNodePtr r = xmlDocGetRootElement(d);
  TItemToXML doc;
  auto nameOf = [](xmlNodePtr n) {
    AnsiString s;
    if (n) XmlReadStringAttr(n, "name", s);
    return n ? s : AnsiString("<null>");
  };
  EXPECT_EQ(nameOf(doc.FindItemElement(r, "one\\x")), "x");  // the first of two roots named alike
  EXPECT_EQ(doc.FindItemElement(r, "one\\y"), nullptr);
  EXPECT_EQ(nameOf(doc.FindItemElement(r, "two")), "two");  // through the nameless element
  EXPECT_EQ(doc.FindItemElement(r, ""), r);
  xmlFreeDoc(d);

  const std::string hidden = "<R><Wrap><C name=\"deep\"/></Wrap><A name=\"after\"/></R>";
  d = xmlReadMemory(hidden.data(), static_cast<int>(hidden.size()), nullptr, nullptr, 0);
  r = xmlDocGetRootElement(d);
  EXPECT_EQ(nameOf(doc.FindItemElement(r, "deep")), "deep");  // reached through nameless elements
  EXPECT_EQ(doc.FindItemElement(r, "after"), nullptr);        // hidden behind the nameless one
  xmlFreeDoc(d);
}

TEST_F(ItemDocument, ClipboardCopyPasteRules) {
  std::unique_ptr<TTestItem> root(Make("root", kTypeRoot));
  TTestItem* f = Add(root.get(), "F");
  f->Value = 5;
  f->Text = "na\xEFve";
  f->Description = "private\r\ntext \x80";
  Add(f, "inner", kTypeLeaf);
  TTestItem* leaf = Add(root.get(), "Leaf", kTypeLeaf);

  ASSERT_EQ(WriteClipboardDocument({f->Id}, -1, false, true), 0);
  EXPECT_TRUE(ClipboardHasItems());
  EXPECT_EQ(root->CheckClipboard(), 0);
  EXPECT_EQ(leaf->CheckClipboard(), 15448);  // a leaf takes no folders
  EXPECT_EQ(leaf->PasteFromClipboard(-1), 15448);
  EXPECT_EQ(leaf->GetChildCount(), 0);

  // Pasting next to the original: a name after the source's, a fresh id,
  // the same data.
  recorder.Notices().clear();
  ASSERT_EQ(root->PasteFromClipboard(-1), 0);
  ASSERT_EQ(root->GetChildCount(), 3);
  TCustomXItem* pasted = root->GetChild(2);
  EXPECT_EQ(pasted->Name, "F_1");
  EXPECT_NE(pasted->Id, f->Id);
  EXPECT_EQ(static_cast<TTestItem*>(pasted)->Value, 5);
  EXPECT_EQ(static_cast<TTestItem*>(pasted)->Text, f->Text);
  EXPECT_EQ(static_cast<TTestItem*>(pasted)->Description, f->Description);
  EXPECT_EQ(pasted->GetChildCount(), 1);
  EXPECT_EQ(recorder.Count(WM_ITEM_ID_CONFLICT), 0);  // ids were written as 0

  // A target that allows duplicates keeps the name.
  root->AllowDuplicateNames = true;
  ASSERT_EQ(root->PasteFromClipboard(-1), 0);
  EXPECT_EQ(root->GetChild(3)->Name, "F");
  root->AllowDuplicateNames = false;

  // An item copies itself, also when it has no id of its own.
  TTestItem* noId = Make("Free", kTypeFolder, 32);
  root->InsertChild(noId);
  ASSERT_EQ(noId->CopyToClipboard(-1, true), 0);
  ASSERT_EQ(root->PasteFromClipboard(-1), 0);
  ASSERT_EQ(root->GetChildCount(), 6);
  EXPECT_EQ(root->GetChild(5)->TypeId, kTypeFolder);
  delete noId;

  // Items whose ids all name nothing give an empty document.
  ASSERT_EQ(WriteClipboardDocument({123456789}, -1, false, true), 0);
  EXPECT_EQ(root->PasteFromClipboard(-1), 0);
  EXPECT_EQ(WriteClipboardDocument({}, -1, false, true), 0);

  // Newer versions and plain text are refused.
  const std::string v2 = "<?xml version=\"1.0\"?><clip_data item_version=\"2\"/>";
  ASSERT_EQ(PutClipboardData(v2.data(), static_cast<int>(v2.size())), 0);
  EXPECT_EQ(root->CheckClipboard(), 15453);
  EXPECT_EQ(root->PasteFromClipboard(-1), 15453);
  const std::string nover = "<?xml version=\"1.0\"?><clip_data/>";
  ASSERT_EQ(PutClipboardData(nover.data(), static_cast<int>(nover.size())), 0);
  EXPECT_EQ(root->CheckClipboard(), 0);
  const std::string junk = "not xml";
  ASSERT_EQ(PutClipboardData(junk.data(), static_cast<int>(junk.size())), 0);
  EXPECT_EQ(root->CheckClipboard(), 15452);

  // The second of two items not allowed: the first is added, then 15448.
  const int before = root->GetChildCount();
  std::unique_ptr<TTestItem> sorted(Make("S", kTypeSorted));
  ASSERT_EQ(WriteClipboardDocument({leaf->Id, sorted->Id}, -1, false, true), 0);
  EXPECT_EQ(root->PasteFromClipboard(-1), 15448);
  EXPECT_EQ(root->GetChildCount(), before + 1);
}

TEST_F(ItemDocument, DamagedBlocksFailCleanly) {
  auto root = Sample();
  TItemList items{root.get()};
  for (bool packed : {false, true}) {
    int size = 0;
    std::unique_ptr<char[]> block(TItemToXML("R", "A", "1").SaveToMemory(&items, size, packed, -1, false));
    const std::string good(block.get(), size);
    std::mt19937 rng(packed ? 11 : 3);
    const int live = ItemIdMapCount();
    for (int round = 0; round < 200; ++round) {
      std::string bad = good;
      for (int f = 0; f < 3; ++f) bad[rng() % bad.size()] = static_cast<char>(rng());
      if (rng() % 3 == 0) bad.resize(rng() % bad.size() + 1);
      TItemList loaded;
      TItemToXML doc;
      const int r = doc.LoadFromMemory(bad.data(), static_cast<int>(bad.size()), &loaded, packed, -1, 0);
      if (r != 0) {
        EXPECT_TRUE(loaded.empty());
      }
      FreeAll(loaded);
      EXPECT_EQ(ItemIdMapCount(), live);  // nothing left alive
    }
  }
}

TEST_F(ItemDocument, DuplicateIdsInOneFile) {
  const ItemId stored = (3 << 26) | 4000000;
  const std::string xml = "<R><TTestLeaf name=\"a\" type=\"9002\" id=\"" + std::to_string(stored) +
                          "\"/><TTestLeaf name=\"b\" type=\"9002\" id=\"" + std::to_string(stored) + "\"/></R>";
  TItemList items;
  TItemToXML doc;
  ASSERT_EQ(doc.LoadFromMemory(xml.data(), static_cast<int>(xml.size()), &items, false, -1, 0), 0);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->Id, stored);
  EXPECT_NE(items[1]->Id, stored);
  EXPECT_EQ(FindItemById(items[1]->Id), items[1]);
  ASSERT_EQ(recorder.Count(WM_ITEM_ID_CONFLICT), 1);
  EXPECT_EQ(static_cast<ItemId>(recorder.Notices()[0].W), stored);
  EXPECT_EQ(recorder.Notices()[0].L, items[1]->Id);
  FreeAll(items);
}

// A file read ahead serves the next load of the same file and form, and only
// while it is still the file that was read: one replaced meanwhile is read as
// it stands, and a damaged one fails as a direct load fails.
TEST_F(ItemDocument, AFileReadAheadIsTheFileAsItStandsAtTheLoad) {
  auto root = Sample();
  const AnsiString name = File("ahead.lsp");
  const auto save = [&](int value) {
    static_cast<TTestItem*>(root->GetChild(0))->Value = value;
    TItemToXML doc("ORVANTA", "Orvanta", "19000", "FC.lsp", 1300);
    TItemList items{root.get()};
    ASSERT_EQ(doc.BuildDocument(&items, -1, false), 0);
    ASSERT_EQ(doc.SaveToFile(name, true), 0);
  };
  const auto loadedValue = [&] {
    TItemList loaded;
    EXPECT_EQ(LoadItemFile(name, &loaded, true, nullptr, -1), 0);
    const int value = loaded.empty() ? -1 : static_cast<TTestItem*>(loaded[0]->GetChild(0))->Value;
    FreeAll(loaded);
    return value;
  };
  save(7);
  {
    const TReadAhead ahead(name, true);
    xmlDocPtr doc = nullptr;
    int failed = -1;
    EXPECT_FALSE(TReadAhead::Take(name, false, doc, failed));
    ASSERT_TRUE(TReadAhead::Take(name, true, doc, failed));
    EXPECT_EQ(failed, 0);
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(xmlDocGetRootElement(doc)->name), "ORVANTA");
    xmlFreeDoc(doc);
    EXPECT_FALSE(TReadAhead::Take(name, true, doc, failed));  // taken once
  }
  {
    const TReadAhead ahead(name, true);
    save(9);
    EXPECT_EQ(loadedValue(), 9);
  }
  {
    const TReadAhead ahead(name, true);
    EXPECT_EQ(loadedValue(), 9);
  }
  WriteFile(name, "no packed document");
  TItemList loaded;
  const int direct = LoadItemFile(name, &loaded, true, nullptr, -1);
  EXPECT_NE(direct, 0);
  const TReadAhead ahead(name, true);
  EXPECT_EQ(LoadItemFile(name, &loaded, true, nullptr, -1), direct);
  EXPECT_TRUE(loaded.empty());
}
