#include "items/ItemToXml.h"
#include "items/LibXmlSupport.h"
#include "items/XmlValues.h"
#include "items/XmlWrapper.h"
#include "sys/Encoding.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class XmlWrapperTest : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orv_wrapper_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  AnsiString Write(const char* name, const std::string& data) {
    std::ofstream(dir / name, std::ios::binary) << data;
    return (dir / name).string();
  }
};

AnsiString Text(xmlNodePtr element) {
  AnsiString text = "unset";
  EXPECT_EQ(XmlReadElementText(element, text), 0);
  return text;
}

const char* kLanguage =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Root><Head><Language>outer</Language></Head>"
    "<Language name=\"late\"/>"
    "<T>caf\xC3\xA9<!-- c -->after</T><Only><![CDATA[cd]]></Only><Wide>a\xE4\xB8\xADz</Wide></Root>";

}  // namespace

TEST_F(XmlWrapperTest, LoadsPlainAndPackedFiles) {
  const AnsiString plain = Write("lang.xml", kLanguage);
  TxmlWrapper w("1.0", "utf-8");
  ASSERT_EQ(w.LoadFile(plain, false), 0);
  ASSERT_NE(w.Document, nullptr);

  std::string packed = PackXmlBytes(kLanguage, std::strlen(kLanguage));
  const AnsiString packedName = Write("lang.bin", packed);
  TxmlWrapper p("1.0", "utf-8");
  EXPECT_EQ(p.LoadFile(packedName, true), 0);
  // Line breaks in the packed text are passed over by the decoder.
  std::string broken;
  for (std::size_t i = 0; i < packed.size(); i += 60) {
    std::string line = packed.substr(i, 60) + std::string{char('\r' ^ kXmlPackKey), char('\n' ^ kXmlPackKey)};
    broken += line;
  }
  TxmlWrapper b("1.0", "utf-8");
  EXPECT_EQ(b.LoadFile(Write("broken.bin", broken), true), 0);

  TxmlWrapper bad("1.0", "utf-8");
  EXPECT_EQ(bad.LoadFile((dir / "none.xml").string(), false), 15202);
  EXPECT_EQ(bad.LoadFile(Write("bad.xml", "<a><b></a>"), false), 43872);
  EXPECT_EQ(bad.Document, nullptr);
  EXPECT_EQ(bad.LoadFile(packedName, false), 43872);
  EXPECT_EQ(bad.LoadFile(plain, true), 15203);
  EXPECT_EQ(bad.LoadFile(Write("empty.bin", ""), true), 15203);
}

TEST_F(XmlWrapperTest, DeepSearchAndNodeText) {
  TxmlWrapper w("1.0", "utf-8");
  ASSERT_EQ(w.LoadFile(Write("lang.xml", kLanguage), false), 0);
  xmlNodePtr root = xmlDocGetRootElement(w.Document);
  xmlNodePtr lang = XmlFindElementDeep(root, "Language");
  ASSERT_NE(lang, nullptr);
  EXPECT_EQ(Text(lang), "outer");  // the nested one comes first in document order
  xmlNodePtr head = XmlFindElementDeep(root, "Head");
  // From the inner node: its subtree and its following siblings only.
  EXPECT_EQ(XmlFindElementDeep(head->children, "Root"), nullptr);
  EXPECT_NE(XmlFindElementDeep(head, "T"), nullptr);
  EXPECT_EQ(XmlFindElementDeep(nullptr, "T"), nullptr);
  xmlNodePtr text = XmlFindElementDeep(root, "text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->type, XML_TEXT_NODE);

  // An element's text as XML reads it: past a comment, in a CDATA section, a
  // letter without an 8-bit form kept as its mark.
  EXPECT_EQ(Text(XmlFindElementDeep(root, "T")), "caf\xE9" "after");
  EXPECT_EQ(Text(XmlFindElementDeep(root, "Only")), "cd");
  EXPECT_EQ(Text(XmlFindElementDeep(root, "Wide")), "a" + UnheldMark(0x4E2D) + "z");
}

// The reader takes what the writers may write and refuses the rest unread:
// a text beyond libxml2's own 10,000,000 bytes, nesting up to our bound and
// not past it, no declared entity (whose expansion nothing would bound),
// and no document longer than our bound.
TEST(BoundedDocumentRead, TakesWhatAWriterMayWriteAndNoMore) {
  const auto nested = [](int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      open += "<e>";
      close = "</e>" + close;
    }
    return open + close;
  };
  struct Case {
    const char* Name;
    std::string Text;
    bool Read;
  };
  const Case cases[] = {
      {"a text beyond the parser's own limit", "<r t=\"" + std::string(10'500'000, 'a') + "\">" +
                                                   std::string(10'500'000, 'b') + "</r>",
       true},
      {"nesting at the bound", nested(items_xml::kMaxDocumentDepth), true},
      {"nesting past the bound", nested(items_xml::kMaxDocumentDepth + 1), false},
      {"a declared entity", "<!DOCTYPE r [<!ENTITY a \"b\">]><r>&a;</r>", false},
      {"entities that expand without end",
       "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r x=\"&c;&c;&c;\"/>",
       false},
      {"no root", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    items_xml::DocPtr doc(items_xml::ReadBoundedDocument(c.Text.data(), c.Text.size()));
    EXPECT_EQ(c.Read, doc != nullptr);
    if (doc) {
      EXPECT_EQ(std::string(c.Name).find("nesting") == 0 ? items_xml::kMaxDocumentDepth : 1,
                items_xml::DocumentDepth(doc.get()));
    }
  }
  // Longer than the bound: refused before a byte is read.
  int reads = 0;
  const auto count = [](void* context, char*, int) {
    ++*static_cast<int*>(context);
    return 0;
  };
  EXPECT_EQ(nullptr, items_xml::ReadBoundedDocument(count, &reads, items_xml::kMaxDocumentBytes + 1));
  EXPECT_EQ(0, reads);
}
