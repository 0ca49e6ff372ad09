#include "items/ItemToXml.h"
#include "items/XmlWrapper.h"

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
  EXPECT_EQ(bad.LoadFile(Write("bad.xml", "<a><b></a>"), false), 15203);
  EXPECT_EQ(bad.Document, nullptr);
  EXPECT_EQ(bad.LoadFile(packedName, false), 15203);
  EXPECT_EQ(bad.LoadFile(plain, true), 15203);
  EXPECT_EQ(bad.LoadFile(Write("empty.bin", ""), true), 15203);
}

TEST_F(XmlWrapperTest, DeepSearchAndNodeText) {
  TxmlWrapper w("1.0", "utf-8");
  ASSERT_EQ(w.LoadFile(Write("lang.xml", kLanguage), false), 0);
  xmlNodePtr root = xmlDocGetRootElement(w.Document);
  xmlNodePtr lang = XmlFindElementDeep(root, "Language");
  ASSERT_NE(lang, nullptr);
  EXPECT_EQ(XmlNodeText(lang), "outer");  // the nested one comes first in document order
  xmlNodePtr head = XmlFindElementDeep(root, "Head");
  // From the inner node: its subtree and its following siblings only.
  EXPECT_EQ(XmlFindElementDeep(head->children, "Root"), nullptr);
  EXPECT_NE(XmlFindElementDeep(head, "T"), nullptr);
  EXPECT_EQ(XmlFindElementDeep(nullptr, "T"), nullptr);
  xmlNodePtr text = XmlFindElementDeep(root, "text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->type, XML_TEXT_NODE);

  EXPECT_EQ(XmlNodeText(XmlFindElementDeep(root, "T")), "caf\xE9");  // stops at the comment
  EXPECT_EQ(XmlNodeText(XmlFindElementDeep(root, "Only")), "");
  EXPECT_EQ(XmlNodeText(XmlFindElementDeep(root, "Wide")), "a?z");
}
