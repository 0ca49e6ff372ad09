// What an item file gives its readers: a number's text, as the one grammar
// and the one number reader take it into a field of each width, and a whole
// document, as the parse says where one is damaged and the one reader of an
// element's text takes every element's. The first byte chooses which.
#include "FuzzXml.h"

#include "items/ItemHooks.h"
#include "items/XmlValues.h"
#include "sys/SysUtils.h"

#include <libxml/tree.h>

#include <string>
#include <vector>

namespace {

int g_said = 0;

// The load's warnings counted here rather than shown: each unread number is
// said once.
bool Installed() {
  TItemsCoreHooks hooks;
  hooks.ReportLoadWarning = [](int, const std::vector<AnsiString>&) { ++g_said; };
  SetItemsCoreHooks(hooks);
  return true;
}

// `magnitude` written in `base` with '_' between every two digits.
std::string Based(unsigned __int128 magnitude, unsigned base) {
  std::string digits;
  do {
    if (!digits.empty() && digits.size() % 3 == 2) digits.insert(digits.begin(), '_');
    digits.insert(digits.begin(), "0123456789ABCDEF"[static_cast<unsigned>(magnitude % base)]);
    magnitude /= base;
  } while (magnitude);
  return std::to_string(base) + "#" + digits;
}

void Number(fuzz::Reader& in) {
  struct Width {
    __int128 lo, hi;
  };
  const Width widths[] = {{0, 255}, {INT16_MIN, UINT16_MAX}, {INT32_MIN, UINT32_MAX}, {INT64_MIN, UINT64_MAX}};
  const Width w = widths[in.Byte() % 4];
  std::string text = in.Bytes(256);
  text = text.substr(0, text.find('\0'));

  const TFileInteger n = ParseFileInteger(text);
  if (n.Read == TNumberRead::Read) {
    // Every value read is one a field could hold; its decimal and its based
    // forms read back to it.
    FUZZ_CHECK(n.Value <= (static_cast<__int128>(1) << 126) && n.Value >= -(static_cast<__int128>(1) << 126));
    const TFileInteger decimal = ParseFileInteger(Int128ToStr(n.Value));
    FUZZ_CHECK(decimal.Read == TNumberRead::Read && decimal.Value == n.Value && !decimal.HexPattern);
    const auto magnitude = static_cast<unsigned __int128>(n.Value < 0 ? -n.Value : n.Value);
    for (const unsigned base : {2u, 8u, 16u}) {
      const TFileInteger based = ParseFileInteger((n.Value < 0 ? "-" : "") + Based(magnitude, base));
      FUZZ_CHECK(based.Read == TNumberRead::Read && based.Value == n.Value);
    }
  }

  // The reader over an attribute of that text: the field's value, or said
  // once however often it is read, and the field left as it was.
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr e = xmlNewDocNode(doc, nullptr, BAD_CAST "TItem", nullptr);
  xmlDocSetRootElement(doc, e);
  xmlSetProp(e, BAD_CAST "name", BAD_CAST "Item");
  xmlSetProp(e, BAD_CAST "type", BAD_CAST "1");
  xmlSetProp(e, BAD_CAST "f", reinterpret_cast<const xmlChar*>(text.c_str()));
  const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
  for (int pass = 0; pass < 2; ++pass) {
    g_said = 0;
    __int128 value = 7;
    const TNumberRead r = XmlReadNumberAttr(e, "f", w.lo, w.hi, value);
    if (blank) {
      FUZZ_CHECK(r == TNumberRead::Absent && g_said == 0);
    } else if (n.Read == TNumberRead::Read && n.Value >= w.lo && n.Value <= w.hi) {
      FUZZ_CHECK(r == TNumberRead::Read && value == n.Value && g_said == 0);
    } else {
      FUZZ_CHECK(r != TNumberRead::Read && r != TNumberRead::Absent && value == 7);
      FUZZ_CHECK(g_said == (pass == 0 ? 1 : 0));
    }
  }
  xmlFreeDoc(doc);
}

void Document(fuzz::Reader& in) {
  const std::string bytes = in.Rest();
  items_xml::TParseFault fault;
  fuzz::XmlDoc doc(items_xml::ReadBoundedDocument(bytes.data(), bytes.size(), &fault));
  if (!doc) {
    // Where the file is damaged is a place in it.
    if (fault.What != items_xml::TParseFault::Kind::None) FUZZ_CHECK(fault.Line >= 1 && fault.Column >= 1);
    return;
  }
  // Every element's text reads the same whatever form holds it: as the
  // parse gave it, and as one CDATA section where it can be one.
  int elements = 0;
  std::vector<xmlNodePtr> walk{xmlDocGetRootElement(doc.get())};
  while (!walk.empty() && elements < 200) {
    xmlNodePtr e = walk.back();
    walk.pop_back();
    if (!e || e->type != XML_ELEMENT_NODE) continue;
    ++elements;
    for (xmlNodePtr c = e->children; c; c = c->next) walk.push_back(c);
    AnsiString text;
    FUZZ_CHECK(XmlReadElementText(e, text) == 0);
    const std::string utf8 = XmlElementUtf8(e);
    if (utf8.find("]]>") != std::string::npos) continue;
    xmlNodePtr copy = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "C", nullptr);
    xmlAddChild(copy, xmlNewCDataBlock(doc.get(), reinterpret_cast<const xmlChar*>(utf8.data()),
                                       static_cast<int>(utf8.size())));
    AnsiString again;
    FUZZ_CHECK(XmlReadElementText(copy, again) == 0 && again == text);
    xmlFreeNode(copy);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = Installed();
  (void)installed;
  if (size > (1u << 16)) return 0;
  fuzz::Reader in(data, size);
  if (in.Byte() & 1)
    Document(in);
  else
    Number(in);
  return 0;
}
