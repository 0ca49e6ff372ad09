#include "project/ProjectTestSupport.h"

#include "project/PlaceholderItem.h"

#include <stdexcept>

using namespace ptest;

namespace {

class ItemFactoryTest : public ModelTest {};

TEST_F(ItemFactoryTest, DefaultAndExplicitIdClasses) {
  struct Case { int type, idClass, expectedClass; } cases[] = {
      {10910, 0, 11}, {10000, 5, 5}, {10000, 0, 3}, {970, 0, 63}, {5288, 0, 15}, {100100, 0, 2},
      {12200, 0, 2},  {5296, 0, 15}, {50300, 0, 10}, {11660, 0, 3}, {10300, 12, 12},
      // Outside 0-63 is passed on and the item base makes it 0.
      {10000, 70, 0}, {10300, -1, 0}, {10300, 64, 0}};
  for (const Case& c : cases) {
    std::unique_ptr<TCustomXItem> item(CreateItemByType(c.type, "X", c.idClass));
    ASSERT_NE(item, nullptr) << c.type;
    EXPECT_EQ(item->TypeId, c.type);
    EXPECT_EQ(item->IdClass, c.expectedClass) << c.type;
  }
  const int mapped = ItemIdMapCount();
  std::unique_ptr<TCustomXItem> command(CreateItemByType(995, "cmd", 0));
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->IdClass, 32);
  EXPECT_EQ(command->Id, 0);
  EXPECT_EQ(ItemIdMapCount(), mapped);
  std::unique_ptr<TCustomXItem> noId(CreateItemByType(10300, "V", 32));
  EXPECT_EQ(noId->Id, 0);
  std::unique_ptr<TCustomXItem> a(CreateItemByType(11810, "T", 0)), b(CreateItemByType(11810, "T", 0));
  EXPECT_NE(a->Id, b->Id);
  EXPECT_EQ(a->GetChildCount() + b->GetChildCount(), 0);
  EXPECT_EQ(a->Parent, nullptr);
}

TEST_F(ItemFactoryTest, TypesWithoutACaseGiveNull) {
  for (int type : {11600, 11690, 70000, 975, 996, 0, -1, 130000})
    EXPECT_EQ(CreateItemByType(type, "X", 0), nullptr) << type;
  EXPECT_EQ(DefaultIdClassOfType(11600), -1);
  // Every registered type but the three base classes has a case.
  int cases = 0;
  for (const ItemTypeRow& row : ItemTypeTable()) cases += DefaultIdClassOfType(row.TypeId) != -1;
  EXPECT_EQ(cases, 71);
}

TEST_F(ItemFactoryTest, EmptyNameCreatesOnlyThroughTheFactoryItself) {
  std::unique_ptr<TCustomXItem> direct(CreateItemByType(10000, "", 0));
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(direct->Name, "");
  EXPECT_EQ(CreateXItem(10000, "", 0), nullptr);
}

TCustomXItem* Raising(const AnsiString&, int, int) { throw std::runtime_error("no memory for the item"); }

TEST_F(ItemFactoryTest, RaisingConstructorLeavesNothingBehind) {
  const int mapped = ItemIdMapCount();
  const TItemCreator previous = ReplaceItemCreator(10800, Raising);
  EXPECT_THROW(CreateItemByType(10800, "DV", 0), std::runtime_error);
  ReplaceItemCreator(10800, previous);
  EXPECT_EQ(ItemIdMapCount(), mapped);
  // A throwing constructor of a real class: the base's id is released again.
  struct TFailing : TPlaceholderItem {
    TFailing(const AnsiString& n, int t, int c) : TPlaceholderItem(n, t, c) { throw std::runtime_error("x"); }
  };
  ReplaceItemCreator(10800, [](const AnsiString& n, int t, int c) -> TCustomXItem* { return new TFailing(n, t, c); });
  EXPECT_THROW(CreateItemByType(10800, "DV", 0), std::runtime_error);
  ReplaceItemCreator(10800, previous);
  EXPECT_EQ(ItemIdMapCount(), mapped);
}

TEST_F(ItemFactoryTest, PlaceholderSetIsTheTypesWithoutAClassYet) {
  EXPECT_EQ(PlaceholderItemTypes(),
            (std::vector<int>{}));
}

// A placeholder element with attributes, private data, an element of its own
// and a child item.
const char* kTaskXml =
    "<TCommServers name=\"Tasks\" type=\"970\" id=\"0\" period=\"10\" mode=\"cycl&amp;ic\">"
    "<PrivateData><NOTE><![CDATA[line one]]></NOTE></PrivateData>"
    "<SCHEDULE slot=\"3\"><ENTRY>a</ENTRY></SCHEDULE>"
    "<TCommServer name=\"Main\" type=\"971\" id=\"0\" prio=\"1\"/>"
    "</TCommServers>";

xmlNodePtr Parse(xmlDocPtr& doc, const char* text) {
  doc = xmlReadMemory(text, static_cast<int>(strlen(text)), nullptr, "UTF-8", 0);
  return xmlDocGetRootElement(doc);
}

std::string Dump(xmlNodePtr node) {
  xmlBufferPtr b = xmlBufferCreate();
  xmlNodeDump(b, node->doc, node, 0, 0);
  std::string s(reinterpret_cast<const char*>(xmlBufferContent(b)));
  xmlBufferFree(b);
  return s;
}

TEST_F(ItemFactoryTest, PlaceholderWritesBackWhatItReadUnderItsOwnBit) {
  // The communication types have classes now; the placeholder stands in for them here.
  struct Restore {
    TItemCreator servers = ReplaceItemCreator(970, nullptr);
    TItemCreator server = ReplaceItemCreator(971, nullptr);
    ~Restore() {
      ReplaceItemCreator(970, servers);
      ReplaceItemCreator(971, server);
    }
  } restore;
  xmlDocPtr in = nullptr;
  xmlNodePtr element = Parse(in, kTaskXml);
  int messageId = -1;
  std::unique_ptr<TCustomXItem> item(CreateItemFromXml(element, 0x10, messageId, 0));
  xmlFreeDoc(in);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(messageId, 0);
  ASSERT_EQ(item->GetChildCount(), 1);  // SCHEDULE is claimed, TCommServer is a child
  EXPECT_EQ(item->GetChild(0)->TypeId, 971);
  EXPECT_TRUE(item->IsOfType(970));
  EXPECT_FALSE(item->IsOfType(971));

  TXmlDoc out;
  _xmlNode* holder = out.NewElement("Data");
  ASSERT_EQ(item->SaveToXml(holder, 0x10, false), 0);
  const std::string saved = Dump(holder->children);
  EXPECT_NE(saved.find("period=\"10\" mode=\"cycl&amp;ic\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("<PrivateData><NOTE><![CDATA[line one]]></NOTE></PrivateData>"), std::string::npos);
  EXPECT_NE(saved.find("<SCHEDULE slot=\"3\"><ENTRY>a</ENTRY></SCHEDULE>"), std::string::npos);
  EXPECT_NE(saved.find("prio=\"1\""), std::string::npos);

  // The view bit writes none of the data content, and a profile read keeps its own.
  _xmlNode* view = out.NewElement("View");
  ASSERT_EQ(item->SaveToXml(view, 0x22, false), 0);
  EXPECT_EQ(Dump(view->children).find("period"), std::string::npos);
  xmlDocPtr profile = nullptr;
  xmlNodePtr pe = Parse(profile, "<TCommServers name=\"Tasks\" type=\"970\" id=\"0\" expanded=\"1\"/>");
  EXPECT_EQ(item->LoadFromXml(pe, 0x22), 0);
  xmlFreeDoc(profile);
  _xmlNode* again = out.NewElement("Again");
  ASSERT_EQ(item->SaveToXml(again, 0x10, false), 0);
  EXPECT_EQ(Dump(again->children), saved);
  _xmlNode* view2 = out.NewElement("View2");
  ASSERT_EQ(item->SaveToXml(view2, 0x22, true), 0);
  EXPECT_NE(Dump(view2->children).find("expanded=\"1\""), std::string::npos);
}

TEST_F(ItemFactoryTest, ElementWithWrongTypeOrNameIsRefused) {
  struct Case { const char* xml; int result; } cases[] = {
      {"<TTask name=\"T\" type=\"11800\" id=\"0\"/>", 15449},
      {"<TNoSuchClass name=\"T\" type=\"1\" id=\"0\"/>", 15449},
      {"<TTask type=\"11810\" id=\"0\"/>", 15444},
      {"<TTask name=\"\" type=\"11810\" id=\"0\"/>", 15444},
      {"<TPOUElement name=\"P\" type=\"11600\" id=\"0\"/>", 15444}};
  for (const Case& c : cases) {
    xmlDocPtr doc = nullptr;
    int messageId = 0;
    EXPECT_EQ(CreateItemFromXml(Parse(doc, c.xml), 0x10, messageId, 0), nullptr) << c.xml;
    EXPECT_EQ(messageId, c.result) << c.xml;
    xmlFreeDoc(doc);
  }
}

}  // namespace
