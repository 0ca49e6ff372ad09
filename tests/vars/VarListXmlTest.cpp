/*
 * Checks that a variable list written as XML and read back keeps its names, flags, texts and
 * numbers. The write tests fill a TVarsMan through Add, call WriteXml on a root element and
 * compare the child elements and attributes, order included. The read tests go the other way, from
 * XML text or a tree just written, through ReadXml into another list. Small helpers turn libxml's
 * linked nodes into vectors that can be compared whole. The last test saves the same rows through
 * a libxml tree and through the stream writer and compares the bytes.
 */
#include "VarsTestSupport.h"
#include "VarsXmlSupport.h"

#include "core/AppSupport.h"
#include "items/ItemXmlStream.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"
#include "vars/Variables.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>

namespace {

using varstest::Add;
using varstest::NamesOf;

using varstest::Attr;
using varstest::DocPtr;
using varstest::EmptyPrivateData;
using varstest::ParsePrivateData;

// Names come out in document order, since libxml links attributes in the order they were added.
// Comparing the vector therefore checks presence and order at once.
std::vector<std::string> AttrNames(xmlNode* node) {
  std::vector<std::string> out;
  for (xmlAttr* a = node->properties; a; a = a->next) out.push_back(reinterpret_cast<const char*>(a->name));
  return out;
}

// Text nodes between the elements are skipped, so an index counts elements alone. The pointers
// belong to the document and are good only while its DocPtr lives.
std::vector<xmlNode*> ElementChildren(xmlNode* node) {
  std::vector<xmlNode*> out;
  for (xmlNode* c = node->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.push_back(c);
  return out;
}

// Raw bytes are compared, so bytes behind a text's terminator count too: two records match only if
// their fields were filled in the same way.
bool SameRecord(const TVarRecord& a, const TVarRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(VarListXmlWrite, ElementsAttributesAndOrder) {
  TVarsMan list;
  list.Names->Add("Counter");
  list.Names->Add("Switch");
  // 0x4 is written as retain and 0x10 as local. Attribute bit 0x80 is not set, yet has_i_val is
  // expected below: the initial text "10" is enough to bring it.
  Add(list, "Counter", 0x4, 0x10, 3, "10", "", "", "", "Cycle counter");
  // Scope 0xC0 is 0x80 (iovar) plus 0x40 (global). The iovar bit is what brings the attributes
  // from slot to start_channel, which the local variable above does not get.
  TVarRecord* sw = Add(list, "Switch", 0, 0xC0, 1, "", "", "", "%IX1.2");
  sw->SetSlot(1);
  sw->SetChannel(2);
  sw->SetChannelMod(3);
  sw->SetOffset(4);
  sw->SetModule("M1");
  sw->SetChannelClass("DO");
  sw->SetIOType(1);
  // Set by hand, so that the check after the write shows WriteXml clearing it.
  list.Modified = true;
  DocPtr doc = EmptyPrivateData();
  xmlNode* e = xmlDocGetRootElement(doc.get());
  ASSERT_EQ(list.WriteXml(e), 0);
  EXPECT_FALSE(list.Modified);
  const auto children = ElementChildren(e);
  ASSERT_EQ(children.size(), 3u);
  EXPECT_STREQ(reinterpret_cast<const char*>(children[0]->name), "VAR_NAMES_LIST");
  // xmlNodeGetContent returns an allocated copy that the caller has to release with xmlFree.
  xmlChar* names = xmlNodeGetContent(children[0]);
  EXPECT_STREQ(reinterpret_cast<const char*>(names), "Counter,Switch");
  xmlFree(names);
  // The first seven attributes are written even when empty, as dimension, addr and user_type_name
  // are here. The flags after them appear only when they hold.
  EXPECT_EQ(AttrNames(children[1]),
            (std::vector<std::string>{"v_name", "desc", "dimension", "addr", "v_type", "user_type_name",
                                      "initial_value", "retain", "has_i_val", "local"}));
  EXPECT_EQ(Attr(children[1], "desc"), "Cycle counter");
  EXPECT_EQ(AttrNames(children[2]),
            (std::vector<std::string>{"v_name", "desc", "dimension", "addr", "v_type", "user_type_name",
                                      "initial_value", "iovar", "global", "slot", "channel", "channel_mod",
                                      "offset", "module", "channel_class", "io_type", "start_channel"}));
  EXPECT_EQ(Attr(children[2], "v_type"), "BOOL");
  EXPECT_EQ(Attr(children[2], "offset"), "4");
  // No start channel was set on the record; the attribute is still written, as 0.
  EXPECT_EQ(Attr(children[2], "start_channel"), "0");
}

TEST(VarListXmlWrite, AllFlagsInDocumentOrderAndSpecialValues) {
  TVarsMan list;
  // Of the nine attribute bits in 0x1FF, eight show up as attributes. Bit 0x80 does not, because
  // the record has no initial text. All eight scope bits of 0xFF show up.
  TVarRecord* all = Add(list, "all", 0x1FF, 0xFF, 447, "", "", "", "", "caf\xE9");
  all->SetStartChannel(65535);
  all->SetIOType(0xFFFFFFFFu);
  Add(list, "u", 0x80, 0x40, 50, "", "MyType");  // bit 0x80 without a text: no has_i_val
  DocPtr doc = EmptyPrivateData();
  xmlNode* e = xmlDocGetRootElement(doc.get());
  ASSERT_EQ(list.WriteXml(e), 0);
  const auto children = ElementChildren(e);
  ASSERT_EQ(children.size(), 2u);  // no names element for an empty names list
  // The writer's order does not follow the bit values: iovar (0x80) comes before local (0x10).
  EXPECT_EQ(AttrNames(children[0]),
            (std::vector<std::string>{"v_name", "desc", "dimension", "addr", "v_type", "user_type_name",
                                      "initial_value", "nonretain", "retain", "constant", "dummy", "public",
                                      "protected", "private", "internal", "input", "output", "inout", "external",
                                      "iovar", "local", "temp", "global", "slot", "channel", "channel_mod",
                                      "offset", "module", "channel_class", "io_type", "start_channel"}));
  EXPECT_EQ(Attr(children[0], "v_type"), "ANY");
  // The record holds the accented letter as the single byte E9. The tree holds UTF-8, so the
  // letter becomes the two bytes C3 A9.
  EXPECT_EQ(Attr(children[0], "desc"), "caf\xC3\xA9");
  // The 32-bit value is written as a signed number, so 0xFFFFFFFF becomes -1, while start_channel
  // keeps 65535 as an unsigned one.
  EXPECT_EQ(Attr(children[0], "io_type"), "-1");
  EXPECT_EQ(Attr(children[0], "start_channel"), "65535");
  // Code 50 marks a user type: v_type stays empty and user_type_name carries the type.
  EXPECT_EQ(Attr(children[1], "v_type"), "");
  EXPECT_EQ(Attr(children[1], "user_type_name"), "MyType");
  EXPECT_EQ(Attr(children[1], "has_i_val"), "<absent>");
}

TEST(VarListXmlRead, RoundTripKeepsRecordsExceptTheDocumentedOnes) {
  TVarsMan list;
  list.Names->Add("A");
  list.Names->Add("B");
  // 0x84 is retain (0x4) plus the initial value bit 0x80. The bit has to be set here, since the
  // record read back has it for its text "10" and the comparison is by bytes.
  Add(list, "Counter", 0x84, 0x10, 3, "10", "", "1..3", "", "d\xE9sc");
  TVarRecord* io = Add(list, "Switch", 0x1, 0xC0, 1, "", "", "", "%IX1.2");
  io->SetSlot(7);
  io->SetChannel(2);
  io->SetChannelMod(3);
  io->SetOffset(200);
  io->SetStartChannel(65535);
  io->SetModule("M1");
  io->SetChannelClass("DO");
  io->SetIOType(0xFFFFFFFFu);
  Add(list, "s", 0, 0x40, 50, "", "MyStruct");
  Add(list, "g", 0, 0x1, 264);
  TVarRecord* notIo = Add(list, "n", 0x80, 0x40, 0);  // loses 0x80 and its I/O fields
  notIo->SetSlot(9);
  Add(list, "orphan", 0, 0x40, 50);  // 50 without a user type name reads as 0
  DocPtr doc = EmptyPrivateData();
  xmlNode* e = xmlDocGetRootElement(doc.get());
  ASSERT_EQ(list.WriteXml(e), 0);

  TVarsMan back;
  std::vector<bool> events;
  // Two reads must give exactly two events, both false: adding variables during a read raises none
  // of its own.
  back.OnModified = [&](bool v) { events.push_back(v); };
  ASSERT_EQ(back.ReadXml(e), 0);
  ASSERT_EQ(back.ReadXml(e), 0);  // nothing accumulates
  ASSERT_EQ(back.Count(), 6);
  // The first four records have to match byte for byte. The last two lose data on the way and are
  // checked field by field.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameRecord(*list.GetVar(i), *back.GetVar(i))) << i;
  EXPECT_EQ(back.GetVar(4)->GetAttributeFlags(), 0);
  EXPECT_EQ(back.GetVar(4)->GetSlot(), 0);
  EXPECT_EQ(back.GetVar(5)->GetTypeCode(), 0);
  EXPECT_EQ(back.Names->Count(), 2);
  EXPECT_FALSE(back.Loading);
  EXPECT_EQ(events, (std::vector<bool>{false, false}));
}

// An empty entry before the first comma or between two commas is kept, but a closing comma adds
// none: "a,b,,c," gives four entries, not five.
TEST(VarListXmlRead, NamesTextIsCutAtEveryComma) {
  const std::pair<const char*, std::vector<AnsiString>> cases[] = {
      {"<VAR_NAMES_LIST>a,b,,c,</VAR_NAMES_LIST>", {"a", "b", "", "c"}},
      {"<VAR_NAMES_LIST>,a</VAR_NAMES_LIST>", {"", "a"}},
      {"<VAR_NAMES_LIST/>", {}},
      // A CDATA section is the same text, as another program may write it.
      {"<VAR_NAMES_LIST><![CDATA[x,y]]></VAR_NAMES_LIST>", {"x", "y"}},
      {"", {}}};
  for (const auto& [xml, expected] : cases) {
    DocPtr doc = ParsePrivateData(xml);
    TVarsMan list;
    // This name must be gone after the read, even in the last case, where the document has no
    // names element at all.
    list.Names->Add("stale");
    ASSERT_EQ(list.ReadXml(xmlDocGetRootElement(doc.get())), 0);
    std::vector<AnsiString> got;
    for (int i = 0; i < list.Names->Count(); ++i) got.push_back(list.Names->Strings(i));
    EXPECT_EQ(got, expected) << xml;
  }
}

TEST(VarListXmlRead, LenientValuesTypesAndElements) {
  DocPtr doc = ParsePrivateData(
      "<VAR v_name='first' v_type='INT' retain='no' constant=''/>"
      "<VAR_NAMES_LIST>x</VAR_NAMES_LIST>"
      "<VAR v_name='lower' v_type='int'/>"
      "<VAR v_name='user' v_type='int' user_type_name='MyType'/>"
      "<VAR v_name='both' v_type='INT' user_type_name='MyType'/>"
      "<VAR v_name='empty' user_type_name='MyType'/>"
      "<VAR v_name='io' iovar='yes' slot='300' offset='256' start_channel='70000' io_type='-1' channel='-1'/>"
      "<VAR v_name='plain' global='yes' slot='5' module='M1'/>"
      "<VAR v_name='greek' desc='&#x3B1;b' v_type='REAL'/>"
      "<VAR v_name='caf&#xE9;'/>"
      "<var v_name='lowercase'/>"
      "<Other><VAR v_name='nested'/></Other>"
      "<VAR v_name='first'/>");
  TVarsMan list;
  ASSERT_EQ(list.ReadXml(xmlDocGetRootElement(doc.get())), 0);
  // Element names are matched by case and only direct children are read, so "var" and the VAR
  // inside Other are left out. The second variable named "first" is kept: duplicates are not
  // merged.
  ASSERT_EQ(list.Count(), 10);
  EXPECT_EQ(list.GetVar(0)->GetTypeCode(), 3);
  EXPECT_EQ(list.GetVar(0)->GetAttributeFlags(), 0x4);  // "no" sets, "" does not
  // Type names are matched by case too. "int" is no known type, so it gives 0 here and 50 for the
  // next variable, which names a user type.
  EXPECT_EQ(list.GetVar(1)->GetTypeCode(), 0);
  EXPECT_EQ(list.GetVar(2)->GetTypeCode(), 50);
  EXPECT_EQ(list.GetVar(2)->GetUserTypeName(), "MyType");
  // A known elementary type wins over the user type name, which is still kept as text.
  EXPECT_EQ(list.GetVar(3)->GetTypeCode(), 3);
  EXPECT_EQ(list.GetVar(3)->GetUserTypeName(), "MyType");
  EXPECT_EQ(list.GetVar(4)->GetTypeCode(), 50);
  // Past their fields' widths, never narrowed into another slot or channel.
  const TVarRecord* io = list.GetVar(5);
  // Cut to eight bits, slot 300 would read as 44, and start_channel 70000 cut to sixteen would
  // read as 4464. Both become 0 instead.
  EXPECT_EQ(io->GetSlot(), 0);
  EXPECT_EQ(io->GetOffset(), 0);
  EXPECT_EQ(io->GetStartChannel(), 0);
  EXPECT_EQ(io->GetIOType(), 0xFFFFFFFFu);
  EXPECT_EQ(io->GetChannel(), 0);
  // The file gives a slot and a module, but without iovar they are not read.
  EXPECT_EQ(list.GetVar(6)->GetSlot(), 0);
  EXPECT_EQ(list.GetVar(6)->GetModule(), "");
  // A comment keeps a character without an 8-bit form, for the save to write back.
  EXPECT_EQ(list.GetVar(7)->GetDesc(), UnheldMark(0x3B1) + "b");
  EXPECT_EQ(list.GetVar(8)->GetName(), "caf\xE9");
  EXPECT_EQ(list.GetVar(9)->GetName(), "first");
}

// A start value, a comment and a name with characters of every class, as
// the user's file holds them, are written back as they were read (the name
// for the checks to refuse as written).
TEST(VarListXmlRead, StartValuesAndCommentsWriteBackTheFilesCharacters) {
  // Between the quotes stand an omega, a Chinese character, an accented e and the euro sign. The
  // last two have Windows-1252 bytes (E9 and 80); the first two have none and are held as marks.
  const std::string initial = "\"\xCE\xA9\xE6\xBC\xA2\xC3\xA9\xE2\x82\xAC\"", desc = "\xF0\x9F\x98\x80 \xCE\xA9 caf\xC3\xA9";
  DocPtr doc = ParsePrivateData("<VAR v_name='w\xCE\xA9' v_type='WSTRING' initial_value='" + initial + "' desc='" + desc +
                                "' has_i_val='yes'/>");
  TVarsMan list;
  ASSERT_EQ(list.ReadXml(xmlDocGetRootElement(doc.get())), 0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetVar(0)->GetInitialValue(), "\"" + UnheldMark(0x3A9) + UnheldMark(0x6F22) + "\xE9\x80\"");
  DocPtr out = EmptyPrivateData();
  ASSERT_EQ(list.WriteXml(xmlDocGetRootElement(out.get())), 0);
  // The names list is empty, so no VAR_NAMES_LIST is written and the root's first child is the
  // variable itself.
  xmlNode* var = xmlDocGetRootElement(out.get())->children;
  ASSERT_NE(var, nullptr);
  EXPECT_EQ(Attr(var, "initial_value"), initial);
  EXPECT_EQ(Attr(var, "desc"), desc);
  EXPECT_EQ(Attr(var, "v_name"), "w\xCE\xA9");
  EXPECT_FALSE(TVariables::IsValidIdentifier(list.GetVar(0)->GetName()));
}

// A number that is no integer is said naming the variable, the field and
// the text; its field keeps its zero and every field and variable after it
// is read, where the reading once ended there and the next save lost them.
TEST(VarListXmlRead, ANumberThatIsNoIntegerIsSaidAndTheListReadOn) {
  std::vector<AnsiString> reports;
  // The hook captures a local vector by reference, so it has to be cleared before the test
  // returns. An ASSERT failing before the reset would leave it set; the EXPECT on the read goes on
  // after a failure.
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { reports.push_back(text); });
  DocPtr doc = ParsePrivateData(
      "<VAR v_name='a' global='yes'/>"
      "<VAR v_name='b' iovar='yes' slot='2' channel='x' channel_mod='3' module='M1' channel_class='DI'/>"
      "<VAR v_name='c' global='yes'/>");
  TVarsMan list;
  // The second argument becomes the prefix in the report, "Main/b". The bad number does not fail
  // the read, which still returns 0.
  EXPECT_EQ(list.ReadXml(xmlDocGetRootElement(doc.get()), "Main"), 0);
  SetInfoReportHook(nullptr);
  EXPECT_EQ(NamesOf(list.Records), (std::vector<AnsiString>{"a", "b", "c"}));
  EXPECT_EQ(list.GetVar(1)->GetSlot(), 2);
  EXPECT_EQ(list.GetVar(1)->GetChannel(), 0);
  EXPECT_EQ(list.GetVar(1)->GetChannelMod(), 3);
  EXPECT_EQ(list.GetVar(1)->GetModule(), "M1");
  EXPECT_EQ(list.GetVar(1)->GetChannelClass(), "DI");
  EXPECT_FALSE(list.Loading);
  ASSERT_EQ(reports.size(), 1u);
  for (const char* named : {"Main/b", "channel", "\"x\""})
    EXPECT_NE(reports[0].find(named), AnsiString::npos) << named << " in " << reports[0];
}

}  // namespace

namespace {

// A list's rows as a save writes them, without a tree, and as the tree of
// the same rows serialises: byte for byte the same.
TEST(VarListXmlWrite, TheSavesTextIsTheTreesByteForByte) {
  TVarsMan list;
  list.Names->Add("all");
  // Quotes, angle brackets, an ampersand, a line break and a tab all need escaping in an
  // attribute, so both ways of saving must escape alike.
  TVarRecord* all = Add(list, "all", 0x1FF, 0xFF, 447, "1 < 2 & \"3\"", "", "[0..9]", "%QW3", "caf\xE9\r\n\ttab");
  all->SetSlot(255);
  all->SetChannel(7);
  all->SetModule("M\xE9<1>");
  all->SetChannelClass("DO");
  all->SetStartChannel(65535);
  all->SetIOType(0xFFFFFFFFu);
  Add(list, "u", 0x80, 0x40, 50, "", "MyType");
  Add(list, "plain", 0x4, 0x10, 3, "10", "", "", "", std::string(300, 'd').c_str());
  // XML 1.0 does not allow the character 07. Whatever the tree's output makes of it, the stream
  // has to make the same.
  Add(list, "bell", 0, 0x10, 1, "", "", "", "", "a\x07z");
  DocPtr doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, reinterpret_cast<const xmlChar*>("ROOT"), nullptr);
  // The dump starts from the document, so the node must be attached as its root; from then on the
  // document frees it.
  xmlDocSetRootElement(doc.get(), root);
  ASSERT_EQ(list.WriteXml(root), 0);
  xmlChar* dumped = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc.get(), &dumped, &size, "UTF-8");
  const std::string tree(reinterpret_cast<const char*>(dumped), static_cast<std::size_t>(size));
  xmlFree(dumped);

  std::string text;
  items_xml::TStreamWriter stream(text);
  // The node returned here takes the place of the tree's root, so the same WriteXml serves both.
  // The attributes are then closed and the document ended, in that order, before the text is
  // compared.
  xmlNode* written = stream.BeginDocument("ROOT");
  ASSERT_EQ(list.WriteXml(written), 0);
  ASSERT_TRUE(stream.ItemAttributesDone(written));
  ASSERT_TRUE(stream.EndDocument());
  EXPECT_EQ(text, tree);
}

}  // namespace
