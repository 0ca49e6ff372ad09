// A variable list in the stored form of a project file or a block from the
// controller. Whatever was read saves to a document that reads back to the
// same records: the same count and the same checksum, the one a controller
// compares to tell whether it still runs the project.
#include "FuzzXml.h"

#include "items/LibXmlSupport.h"
#include "vars/VarsMan.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace {

using Doc = fuzz::XmlDoc;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  Doc doc = fuzz::ReadXmlInput(data, size);
  if (!doc) return 0;
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) return 0;

  TVarsMan first;
  const int read = first.ReadXml(root);
  FUZZ_CHECK(read == 0 || read == 15454);
  FUZZ_CHECK(!first.Loading);

  Doc out(xmlNewDoc(items_xml::X("1.0")));
  xmlNode* element = xmlNewNode(nullptr, items_xml::X("PrivateData"));
  xmlDocSetRootElement(out.get(), element);
  FUZZ_CHECK(first.WriteXml(element) == 0);
  // Through the text, as a saved file goes.
  Doc back = fuzz::ThroughText(out.get());

  TVarsMan second;
  FUZZ_CHECK(second.ReadXml(xmlDocGetRootElement(back.get())) == 0);
  FUZZ_CHECK(second.Count() == first.Count());
  FUZZ_CHECK(second.GetListCrc() == first.GetListCrc());
  return 0;
}
