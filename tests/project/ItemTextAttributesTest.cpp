#include "ProjectTestSupport.h"

#include "core/ProjectFileManager.h"
#include "items/CustomXItem.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

using namespace ptest;

namespace {

// Letters of each width outside Windows-1252: two, three and four UTF-8
// bytes (Cyrillic, Chinese, beyond 16 bits), with a Latin one between.
const std::string kLetters = "\xD0\x96\xD0\xB4 \xE6\xBC\xA2 \xF0\x9F\x98\x80 x";

std::string Attr(xmlNode* node, const xmlChar* name) {
  xmlChar* v = xmlGetProp(node, name);
  if (!v) return "<absent>";
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

class ItemTextAttributesTest : public ModelTest {};

// Every attribute that every item type's writer writes, given letters the
// 8-bit texts have no byte for, comes back from an open and a save as it was
// written, or not at all (a number, a choice): never with '?' in the letters'
// places, never cut. The rows are the writers' own: an attribute a writer
// adds later is in the table the day it is written.
TEST_F(ItemTextAttributesTest, EveryWrittenAttributeOfEveryItemTypeKeepsItsLetters) {
  const int mask = -1 & ~kProfileOptionBits;
  int checked = 0;
  std::vector<std::string> lost;
  int index = TItemTypes::FirstIndex();
  for (int type = ItemTypes().NextTypeId(index); type != 0; type = ItemTypes().NextTypeId(index)) {
    std::unique_ptr<TCustomXItem> item(CreateXItem(type, "Item", 0));
    if (!item) continue;
    TXmlDoc doc;
    _xmlNode* holder = doc.NewElement("Copy");
    if (item->SaveToXml(holder, mask, true) != 0 || !holder->children) continue;
    xmlNode* element = holder->children;
    std::vector<std::string> names;
    for (xmlAttr* a = element->properties; a; a = a->next) names.push_back(reinterpret_cast<const char*>(a->name));
    for (const std::string& name : names) {
      const auto* key = reinterpret_cast<const xmlChar*>(name.c_str());
      if (name == "type" || name == "id") continue;  // what the item is, not a text of it
      const std::string was = Attr(element, key);
      xmlSetProp(element, key, reinterpret_cast<const xmlChar*>(kLetters.c_str()));
      int result = -1;
      std::unique_ptr<TCustomXItem> loaded(CreateItemFromXml(element, mask, result, 32));
      xmlSetProp(element, key, reinterpret_cast<const xmlChar*>(was.c_str()));
      if (!loaded || result != 0) continue;
      TXmlDoc again;
      _xmlNode* out = again.NewElement("Copy");
      if (loaded->SaveToXml(out, mask, true) != 0 || !out->children) continue;
      ++checked;
      const std::string back = Attr(out->children, key);
      if (back == kLetters) continue;
      // The device's own 29-byte field of Windows-1252, sent as it stands:
      // what the device cannot hold is '?' there, whole letters, uncut.
      if (name == "user_device_name" && back == "?? ? ? x") continue;
      // Not taken as a text is fine; a text that lost or cut letters is not.
      const bool damaged = back.find('?') != std::string::npos || back.find("\xD0\x96") != std::string::npos ||
                           back.find("\xE6\xBC\xA2") != std::string::npos || back.find(" x") != std::string::npos;
      if (damaged) lost.push_back(ItemTypes().GetClassName(type) + "." + name + " -> " + back);
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_TRUE(lost.empty()) << [&] {
    std::string all;
    for (const std::string& l : lost) all += l + "\n";
    return all;
  }();
}

}  // namespace
