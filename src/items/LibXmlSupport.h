// Small pieces every libxml2 user of the item framework needs.
#pragma once

#include "sys/Encoding.h"
#include "sys/WinTypes.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>

namespace items_xml {

// No network access, no entity expansion, no console noise. The parser's size
// limits stay on: lifting them also lifts its guard against entities that
// expand to billions of bytes, which a file, a clipboard entry or a block from
// the network could carry.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// An item text in the UTF-8 form a document can hold. XML has no form for the
// control characters other than tab, line feed and carriage return (nor for a
// zero byte): written as they stand, they make the whole file unreadable, so
// each becomes '?', as a character without an 8-bit form does on reading.
inline std::string ToXmlText(const AnsiString& text) {
  std::string utf8 = AnsiToUtf8(text);
  for (char& c : utf8) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') c = '?';
  }
  return utf8;
}

struct DocDeleter {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

}  // namespace items_xml
