// Small pieces every libxml2 user of the item framework needs.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace items_xml {

// No network access, no entity expansion, no console noise. The parser's size
// limits stay on: lifting them also lifts its guard against entities that
// expand to billions of bytes, which a file, a clipboard entry or a block from
// the network could carry.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

struct DocDeleter {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

}  // namespace items_xml
