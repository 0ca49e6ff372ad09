#pragma once
// The XML side of the variable tests: documents the lists are written into
// and read from, and the attributes they hold.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>

namespace varstest {

struct DocDeleter {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

// A document whose root is the "PrivateData" element the list lives in.
inline DocPtr ParsePrivateData(const std::string& inner) {
  const std::string text = "<PrivateData>" + inner + "</PrivateData>";
  return DocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", XML_PARSE_NONET));
}

inline DocPtr EmptyPrivateData() { return ParsePrivateData(""); }

// An attribute's text, or "<absent>" when the node has none of that name.
inline std::string Attr(xmlNode* node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!v) return "<absent>";
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

}  // namespace varstest
