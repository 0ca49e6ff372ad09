// The bytes a save writes: a fixture with every kind of value the writers
// take, held to a stored copy, so that work on the writers' speed cannot change
// a stored file by one byte. ORV_WRITE_GOLDEN=1 rewrites the stored copy.
#include "ItemTestSupport.h"

#include "items/ClipboardDocument.h"
#include "items/ItemToXml.h"
#include "items/LibXmlSupport.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"

#include <libxml/tree.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace itest;

namespace {

// Every writer, with values at the ends of their ranges.
class TAllValuesItem : public TTestItem {
 public:
  using TTestItem::TTestItem;
  std::int32_t Int = 0;
  std::uint8_t Byte = 0;
  std::uint16_t UShort = 0;
  std::uint32_t UInt = 0;
  double Date = 0;
  AnsiString Str;
  AnsiString Private;

  int SaveAttributes(_xmlNode* e, int) override {
    XmlWriteIntAttr(e, "int", Int);
    XmlWriteByteAttr(e, "byte", Byte);
    XmlWriteUShortAttr(e, "ushort", UShort);
    XmlWriteUIntAttr(e, "uint", UInt);
    XmlWriteDateTimeAttr(e, "date", Date);
    XmlWriteStringAttr(e, "str", Str);
    XmlWriteCStrAttr(e, "cstr", Str.c_str());
    XmlWriteRawAttr(e, "raw", "r&<>\"'");
    if (int r = XmlAddTextElement(e, "note", Str)) return r;
    if (int r = WritePrivateData(e, "desc", Private)) return r;
    return WritePrivateData(e, "empty", "");
  }
};

std::string AllBytes() {
  std::string s;
  for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
  return s;
}

std::unique_ptr<TCustomXItem> Fixture() {
  struct Row {
    std::int32_t i;
    std::uint8_t b;
    std::uint16_t us;
    std::uint32_t ui;
    double date;
    const char* text;
  };
  const double negZero = std::copysign(0.0, -1.0);
  const Row rows[] = {
      {0, 0, 0, 0, 0.0, ""},
      {-1, 255, 65535, UINT_MAX, -1.5, "caf\xE9 \x80uro \x9F"},
      {INT_MIN, 1, 1, 1, DBL_MAX, "line\r\nbreak\ttab"},
      {INT_MAX, 127, 32768, 2147483648u, -DBL_MAX, "<&>\"' ]]>"},
      {-2147483647, 128, 32767, 4294967294u, DBL_MIN, "\x01\x02\x1F\x7F"},
      {12345, 9, 10, 100, 4.9406564584124654e-324, " lead and trail "},
      {-98765, 99, 999, 99999, negZero, "x"},
      {7, 10, 100, 1000, 45000.123456789, "y"},
      {8, 11, 101, 1001, 2958465.99999999, "z"},
      {9, 12, 102, 1002, -693593.0, "w"},
      {10, 13, 103, 1003, 1.0 / 3.0, "v"},
      {11, 14, 104, 1004, 0.1, "u"},
      {12, 15, 105, 1005, 1e15, "t"},
      {13, 16, 106, 1006, 1e16, "s"},
      {14, 17, 107, 1007, 123456789012345678.0, "r"},
      {15, 18, 108, 1008, 1e-5, "q"},
      {16, 19, 109, 1009, 1.5e-6, "p"},
      {17, 20, 110, 1010, 999999999999999.9, "o"},
      {18, 21, 111, 1011, 9.999999999999995e22, "n"},
      {19, 22, 112, 1012, 0.000099999999999999995, "m"},
  };
  auto* root = new TAllValuesItem("Fixture \xC9t\xE9", kTypeRoot, 3);
  root->Str = AllBytes();
  root->Private = AllBytes() + "\r\nsecond line ]]> end\r\n";
  int n = 0;
  for (const Row& r : rows) {
    auto* item = new TAllValuesItem("Item_" + std::to_string(n++), kTypeFolder, 3);
    item->Int = r.i;
    item->Byte = r.b;
    item->UShort = r.us;
    item->UInt = r.ui;
    item->Date = r.date;
    item->Str = r.text;
    item->Private = std::string(r.text) + "\r\nsecond";
    root->InsertChild(item);
  }
  return std::unique_ptr<TCustomXItem>(root);
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void ExpectStored(const std::string& bytes, const std::string& goldenName) {
  const std::string name = std::string(ORV_TEST_DATA_DIR) + "/items/" + goldenName;
  if (const char* w = std::getenv("ORV_WRITE_GOLDEN"); w && *w == '1') {
    std::ofstream(name, std::ios::binary) << bytes;
    return;
  }
  const std::string stored = ReadFile(name);
  ASSERT_FALSE(stored.empty()) << name << " missing";
  ASSERT_EQ(bytes.size(), stored.size()) << goldenName;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    ASSERT_EQ(bytes[i], stored[i]) << goldenName << " differs at byte " << i << ": ..."
                                   << bytes.substr(i < 40 ? 0 : i - 40, 80);
}

class ItemSaveForm : public ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    SetZeroIds(true);  // ids depend on what the process allocated before
  }
};

}  // namespace

TEST_F(ItemSaveForm, DocumentBytesAreTheStoredOnes) {
  auto root = Fixture();
  TItemList items{root.get()};
  int size = 0;
  std::unique_ptr<char[]> block(
      TItemToXML("ORVANTA", "Orvanta \xE9", "19000").SaveToMemory(&items, size, false, -1, false));
  ASSERT_TRUE(block);
  ExpectStored(std::string(block.get(), static_cast<std::size_t>(size)), "saved_document.xml");

  // Saved twice by one writer: nothing of the first save leaks into the second.
  TItemToXML writer("ORVANTA", "Orvanta \xE9", "19000", "FC.lsp", 1300);
  ASSERT_EQ(writer.BuildDocument(&items, -1, false), 0);
  ASSERT_EQ(writer.BuildDocument(&items, -1, false), 0);
  xmlChar* mem = nullptr;
  int memSize = 0;
  xmlDocDumpMemoryEnc(writer.Document, &mem, &memSize, "UTF-8");
  ASSERT_NE(mem, nullptr);
  ExpectStored(std::string(reinterpret_cast<char*>(mem), static_cast<std::size_t>(memSize)), "saved_with_class.xml");
  xmlFree(mem);

  // What the clipboard holds for the same tree.
  ASSERT_EQ(root->CopyToClipboard(-1, true), 0);
  std::string clip;
  ASSERT_TRUE(UiServices().GetClipboardData(kItemClipboardFormat, clip));
  ExpectStored(clip, "clipboard_document.xml");
}

namespace {

// An item writing below its element in the orders items do: attributes after
// its children, private data found again, rows, empty texts and sections.
class TShapesItem : public TTestItem {
 public:
  using TTestItem::TTestItem;
  int SaveAttributes(_xmlNode* e, int) override {
    _xmlNode* rows = TCustomXItem::NewXmlChild(e, "ROWS");
    for (int i = 0; i < 3; ++i) {
      _xmlNode* row = TCustomXItem::NewXmlChild(rows, "ROW");
      XmlWriteIntAttr(row, "n", i);
      if (i == 1) XmlAddText(row, "a<b & c>\r\nd");
    }
    XmlWriteStringAttr(rows, "count", "3 \"rows\"\t\n");
    XmlWriteIntAttr(e, "late", 1);
    // Texts about as long as an attribute the writer makes whole at once
    // (the name, its value and four marks in 256 bytes), plain and not.
    for (const std::size_t n : {243u, 244u, 245u, 600u}) {
      const std::string at = std::to_string(n);
      XmlWriteStringAttr(e, ("plain" + at).c_str(), AnsiString(n, 'p'));
      XmlWriteTextAttr(rows, ("markup" + at).c_str(), AnsiString(n - 1, 'm') + "&");
      XmlWriteCStrAttr(rows, ("high" + at).c_str(), (AnsiString(n / 2, 'h') + "\xE9" + AnsiString(n / 2, 'h')).c_str());
    }
    if (_xmlNode* state = GetPrivateData(e, "EDITOR")) XmlAddTextElement(state, "OPENED", AnsiString());
    if (int r = WritePrivateData(e, "desc", "]]]>>\r\r\n\n\r")) return r;
    if (_xmlNode* state = GetPrivateData(e, "EDITOR")) XmlAddTextElement(state, "LINE", "7");
    if (TCustomXItem::FindXmlChild(e, "ROWS") != rows) return 1;
    if (TCustomXItem::FindXmlChild(e, "NONE")) return 2;
    if (_xmlNode* section = TCustomXItem::NewXmlChild(e, "EMPTY_SECTION")) WriteCDataText(section, "");
    TCustomXItem::NewXmlChild(TCustomXItem::NewXmlChild(e, "DEEP"), "ER");
    return 0;
  }
};

// Keeps what it wrote below its element for the next one to write to.
class TStaleItem : public TTestItem {
 public:
  using TTestItem::TTestItem;
  static inline _xmlNode* kept = nullptr;
  int SaveAttributes(_xmlNode* e, int) override {
    if (kept) XmlWriteIntAttr(kept, "late", 1);
    kept = TCustomXItem::NewXmlChild(e, "KEPT");
    return 0;
  }
};

// What the save wrote of the tree before it wrote its text directly.
std::string TreeText(const TItemList& items, bool withoutChildren, int& depth) {
  TItemToXML tree("ORVANTA", "Orvanta \xE9", "19000", "FC.lsp", 1300);
  EXPECT_EQ(tree.BuildDocument(&items, -1, withoutChildren), 0);
  depth = items_xml::DocumentDepth(tree.Document);
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(tree.Document, &mem, &size, "UTF-8");
  std::string text(reinterpret_cast<char*>(mem), static_cast<std::size_t>(size));
  xmlFree(mem);
  return text;
}

}  // namespace

TEST_F(ItemSaveForm, TheWrittenTextIsTheTreesTextByteForByte) {
  TItemToXML writer("ORVANTA", "Orvanta \xE9", "19000", "FC.lsp", 1300);
  auto root = Fixture();
  TItemList items{root.get()};
  std::string text;
  int depth = 0;
  ASSERT_EQ(writer.WriteText(&items, -1, false, text, depth), 0);
  ExpectStored(text, "saved_with_class.xml");
  EXPECT_EQ(depth, 5);  // the root, the fixture, its items, their private data and its keys

  // Shapes the fixture has not: an item with nothing below it, one with only
  // children, elements written to after their children.
  auto* shapes = new TShapesItem("Shapes", kTypeRoot, 3);
  shapes->InsertChild(new TTestItem("Leaf", kTypeFolder, 3));
  auto* folder = new TShapesItem("Folder", kTypeFolder, 3);
  folder->InsertChild(new TTestItem("Inner", kTypeFolder, 3));
  shapes->InsertChild(folder);
  std::unique_ptr<TCustomXItem> shapesRoot(shapes);
  const TItemList mixed{shapes, root.get()};
  for (const bool withoutChildren : {false, true}) {
    int treeDepth = 0;
    ASSERT_EQ(writer.WriteText(&mixed, -1, withoutChildren, text, depth), 0);
    EXPECT_EQ(text, TreeText(mixed, withoutChildren, treeDepth)) << withoutChildren;
    EXPECT_EQ(depth, treeDepth) << withoutChildren;
  }
}

TEST_F(ItemSaveForm, AWriteToAnElementAlreadyWrittenOutRefusesTheText) {
  TStaleItem::kept = nullptr;
  auto* root = new TTestItem("Root", kTypeRoot, 3);
  root->InsertChild(new TStaleItem("First", kTypeFolder, 3));
  root->InsertChild(new TStaleItem("Second", kTypeFolder, 3));
  std::unique_ptr<TCustomXItem> owner(root);
  const TItemList items{root};
  std::string text;
  int depth = 0;
  EXPECT_NE(TItemToXML("R", "A", "1").WriteText(&items, -1, false, text, depth), 0);
  TStaleItem::kept = nullptr;
}

// The file a save writes a piece at a time, as the items write their text,
// holds what the whole text written at once held, plain and packed: many
// small items make many pieces, whose ends fall anywhere in the groups of
// three bytes the packing codes together.
TEST_F(ItemSaveForm, TheFileWrittenInPiecesHoldsTheWholeText) {
  TTempFolder tmp("orv_pieces");
  const std::string base = std::string(tmp.Path()) + "/";
  auto* root = new TAllValuesItem("Root", kTypeRoot, 3);
  for (int i = 0; i < 3000; ++i) {
    auto* item = new TAllValuesItem("Item_" + std::to_string(i), kTypeFolder, 3);
    item->Int = i;
    item->Str = std::string(static_cast<std::size_t>(i % 7), 'a');
    item->Private = "body " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 301), 'x');
    root->InsertChild(item);
  }
  std::unique_ptr<TCustomXItem> owner(root);
  const TItemList items{root};
  TItemToXML writer("ORVANTA", "Orvanta \xE9", "19000", "FC.lsp", 1300);
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "plain");
    std::string text;
    int depth = 0;
    ASSERT_EQ(writer.WriteText(&items, -1, false, text, depth), 0);
    ASSERT_GT(text.size(), std::size_t(1) << 20) << "a text of several pieces";
    ASSERT_EQ(writer.SaveTextToFile(base + "whole.lsp", text, depth, packed), 0);
    ASSERT_EQ(writer.WriteToFile(base + "pieces.lsp", &items, -1, false, packed), 0);
    EXPECT_TRUE(ReadFile(base + "whole.lsp") == ReadFile(base + "pieces.lsp"));
    // A file that cannot be begun is no save.
    EXPECT_EQ(writer.WriteToFile(base + "missing/pieces.lsp", &items, -1, false, packed), 15216);
  }
}

namespace {

// Refuses, or throws, once `after` items have written: a save that goes
// wrong with most of its text written out already.
class TFailingItem : public TAllValuesItem {
 public:
  using TAllValuesItem::TAllValuesItem;
  static inline int written = 0, after = -1;
  static inline bool throws = false;
  static inline std::function<void()> meanwhile;  // done in place of the fault
  int SaveAttributes(_xmlNode* e, int mask) override {
    if (after >= 0 && written++ == after) {
      if (meanwhile) meanwhile();
      else if (throws) throw std::runtime_error("item fault");
      else return 15441;
    }
    return TAllValuesItem::SaveAttributes(e, mask);
  }
};

std::unique_ptr<TCustomXItem> LargeTree(int deepAt = -1) {
  auto* root = new TFailingItem("Root", kTypeRoot, 3);
  for (int i = 0; i < 4000; ++i) {
    auto* item = new TFailingItem("Item_" + std::to_string(i), kTypeFolder, 3);
    item->Private = std::string(static_cast<std::size_t>(100 + i % 211), 'p');
    root->InsertChild(item);
    if (i == deepAt) {
      TCustomXItem* at = item;
      for (int d = 0; d < items_xml::kMaxDocumentDepth; ++d) {
        auto* inner = new TTestItem("Deep", kTypeFolder, 3);
        at->InsertChild(inner);
        at = inner;
      }
    }
  }
  return std::unique_ptr<TCustomXItem>(root);
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// In a child whose files may not grow past `limit` bytes: the new save's
// answer and the answer of the text built whole and then written, packed
// as asked.
std::pair<int, int> SavedUnderSizeLimit(const std::string& file, const TItemList& items, bool packed,
                                        rlim_t limit) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {-1, -1};
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit r {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &r);
    TItemToXML writer("ORVANTA", "Orvanta \xE9", "19000", "FC.lsp", 1300);
    int answers[2] = {writer.WriteToFile(file, &items, -1, false, packed), 0};
    std::string text;
    int depth = 0;
    answers[1] = writer.WriteText(&items, -1, false, text, depth);
    if (answers[1] == 0) answers[1] = writer.SaveTextToFile(file, text, depth, packed);
    (void)!::write(pipeEnds[1], answers, sizeof answers);
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  int answers[2] = {-1, -1};
  const bool read = ::read(pipeEnds[0], answers, sizeof answers) == sizeof answers;
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return read ? std::pair{answers[0], answers[1]} : std::pair{-1, -1};
}

}  // namespace

// A save that cannot finish, its text half written, answers what the save of
// the whole text answered, keeps the old file byte for byte and leaves
// nothing beside it: the disk full, an item refusing, an item throwing, a
// document too deep for the open found at its end; with the writes on the
// window's thread and aside while it paints.
TEST_F(ItemSaveForm, ASaveThatCannotFinishKeepsTheOldFileWhole) {
  TTempFolder tmp("orv_half");
  const std::string file = tmp.File("project.lsp");
  std::unique_ptr<TCustomXItem> small = Fixture();
  const TItemList smallItems{small.get()};
  for (const bool painting : {false, true})
    for (const bool packed : {false, true}) {
      SCOPED_TRACE(std::string(painting ? "painting " : "") + (packed ? "packed" : "plain"));
      if (painting) SetBusyPaintHook([] {});
      TFailingItem::after = -1;
      ASSERT_EQ(TItemToXML("ORVANTA", "Orvanta \xE9", "19000", "FC.lsp", 1300)
                    .WriteToFile(file, &smallItems, -1, false, packed),
                0);
      const std::string old = ReadFile(file);
      const std::vector<std::string> before = Listing(tmp.Path());
      ASSERT_EQ(before.size(), 1u);

      std::unique_ptr<TCustomXItem> large = LargeTree();
      const TItemList items{large.get()};
      // The disk full after a few pieces.
      const auto [streamed, whole] = SavedUnderSizeLimit(file, items, packed, 700 << 10);
      EXPECT_EQ(streamed, 15216);
      EXPECT_EQ(streamed, whole);
      EXPECT_TRUE(ReadFile(file) == old);
      EXPECT_EQ(Listing(tmp.Path()), before);

      for (const bool throws : {false, true}) {
        TFailingItem::written = 0;
        TFailingItem::after = 3500;
        TFailingItem::throws = throws;
        TItemToXML writer("ORVANTA", "Orvanta \xE9", "19000", "FC.lsp", 1300);
        if (throws) {
          EXPECT_THROW(writer.WriteToFile(file, &items, -1, false, packed), std::runtime_error);
        } else {
          EXPECT_EQ(writer.WriteToFile(file, &items, -1, false, packed), 15441);
        }
        EXPECT_TRUE(ReadFile(file) == old);
        EXPECT_EQ(Listing(tmp.Path()), before);
      }
      TFailingItem::after = -1;

      // The folder gone while the items still write: nothing is made again in its place.
      const std::string gone = tmp.File("gone");
      ASSERT_TRUE(std::filesystem::create_directory(gone));
      TFailingItem::written = 0;
      TFailingItem::after = 3500;
      TFailingItem::meanwhile = [&] { std::filesystem::remove_all(gone); };
      EXPECT_EQ(TItemToXML("ORVANTA", "Orvanta \xE9", "19000", "FC.lsp", 1300)
                    .WriteToFile(gone + "/project.lsp", &items, -1, false, packed),
                15216);
      TFailingItem::meanwhile = nullptr;
      TFailingItem::after = -1;
      EXPECT_FALSE(std::filesystem::exists(gone));

      std::unique_ptr<TCustomXItem> deep = LargeTree(3900);
      const TItemList deepItems{deep.get()};
      EXPECT_EQ(TItemToXML("ORVANTA", "Orvanta \xE9", "19000", "FC.lsp", 1300)
                    .WriteToFile(file, &deepItems, -1, false, packed),
                38597);
      EXPECT_TRUE(ReadFile(file) == old);
      EXPECT_EQ(Listing(tmp.Path()), before);
      if (painting) SetBusyPaintHook(nullptr);
    }
}

// Two saves at once, of two projects on two threads, plain and packed: each
// file holds what its save alone writes.
TEST_F(ItemSaveForm, TwoSavesAtOnceEachWriteTheirOwnText) {
  TTempFolder tmp("orv_two");
  std::unique_ptr<TCustomXItem> trees[2] = {LargeTree(), Fixture()};
  std::string alone[2][2];
  for (int p = 0; p < 2; ++p)
    for (const bool packed : {false, true}) {
      const TItemList items{trees[p].get()};
      const std::string file = tmp.File("alone" + std::to_string(p) + (packed ? ".pk" : ".xml"));
      ASSERT_EQ(TItemToXML("ORVANTA", "Orvanta \xE9", "19000", "FC.lsp", 1300)
                    .WriteToFile(file, &items, -1, false, packed),
                0);
      alone[p][packed] = ReadFile(file);
    }
  int differing[2] = {};
  std::vector<std::thread> savers;
  for (int p = 0; p < 2; ++p)
    savers.emplace_back([&, p] {
      const TItemList items{trees[p].get()};
      for (int round = 0; round < 6; ++round) {
        const bool packed = round % 2 == 1;
        const std::string file = tmp.File("both" + std::to_string(p) + (packed ? ".pk" : ".xml"));
        const int r = TItemToXML("ORVANTA", "Orvanta \xE9", "19000", "FC.lsp", 1300)
                          .WriteToFile(file, &items, -1, false, packed);
        differing[p] += r != 0 || ReadFile(file) != alone[p][packed];
      }
    });
  for (std::thread& t : savers) t.join();
  EXPECT_EQ(differing[0], 0);
  EXPECT_EQ(differing[1], 0);
}
