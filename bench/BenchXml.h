#pragma once
// libxml2 documents owned by the benchmarks.
#include <libxml/tree.h>

#include <memory>

namespace benchxml {

struct DocDeleter {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocDeleter>;

// A fresh document whose root element is the holder the readers and writers work under.
inline xmlNode* NewHolder(Doc& doc, const char* rootName) {
  doc.reset(xmlNewDoc(BAD_CAST "1.0"));
  xmlNode* root = xmlNewNode(nullptr, BAD_CAST rootName);
  xmlDocSetRootElement(doc.get(), root);
  return root;
}

}  // namespace benchxml
