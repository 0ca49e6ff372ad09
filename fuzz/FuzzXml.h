// Documents for the targets that read stored XML: the input parsed as the
// program parses its files, and a document sent through its text and back,
// as a saved file goes.
#pragma once

#include "FuzzSupport.h"

#include "items/LibXmlSupport.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fuzz {

struct XmlDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

inline XmlDoc ReadXmlInput(const std::uint8_t* data, std::size_t size) {
  return XmlDoc(items_xml::ReadBoundedDocument(reinterpret_cast<const char*>(data), size));
}

// Writing must give text, and that text must parse again.
inline XmlDoc ThroughText(xmlDoc* doc) {
  xmlChar* text = nullptr;
  int length = 0;
  xmlDocDumpMemoryEnc(doc, &text, &length, "UTF-8");
  FUZZ_CHECK(text != nullptr);
  XmlDoc back(items_xml::ReadBoundedDocument(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
  xmlFree(text);
  FUZZ_CHECK(back != nullptr);
  return back;
}

}  // namespace fuzz
