#include "items/XmlWrapper.h"
#include "items/LibXmlSupport.h"

#include "items/ItemToXml.h"
#include "items/ItemsPlatform.h"
#include "sys/Encoding.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>

namespace {

using items_xml::X;
using items_xml::DocPtr;
constexpr int kFileNotFound = 15202;
constexpr int kFileAccessFail = 15203;
}  // namespace

TxmlWrapper::TxmlWrapper(const AnsiString& version, const AnsiString& encoding) : Version(version), Encoding(encoding) {}

TxmlWrapper::~TxmlWrapper() {
  if (Document) xmlFreeDoc(Document);
}

int TxmlWrapper::LoadFile(const AnsiString& fileName, bool packed) {
  if (Document) xmlFreeDoc(Document);
  Document = nullptr;
  if (!items_platform::FileExists(fileName)) {
    items_platform::SetMessageParam0(fileName);
    return kFileNotFound;
  }
  std::string bytes;
  bool ok = items_platform::ReadWholeFile(fileName, bytes);
  if (ok && packed) {
    std::string decoded;
    ok = UnpackXmlBytes(bytes.data(), bytes.size(), decoded);
    bytes.swap(decoded);
  }
  items_xml::TParseFault fault;
  if (ok && !bytes.empty())
    Document = items_xml::ReadBoundedDocument(bytes.data(), bytes.size(), &fault);
  if (Document && !xmlDocGetRootElement(Document)) {
    xmlFreeDoc(Document);
    Document = nullptr;
  }
  // Where the parser met the fault, the file is named with it.
  if (!Document && fault.What != items_xml::TParseFault::Kind::None) return UnparsedFileFailure(fileName, fault);
  if (!Document) {
    items_platform::SetMessageParam0(fileName);
    return kFileAccessFail;
  }
  return 0;
}

_xmlNode* XmlFindElementDeep(_xmlNode* node, const char* name) {
  if (!name) return nullptr;
  for (xmlNodePtr cur = node; cur; cur = cur->next) {
    if (cur->name && xmlStrcmp(cur->name, reinterpret_cast<const xmlChar*>(name)) == 0) return cur;
    if (cur->children)
      if (xmlNodePtr found = XmlFindElementDeep(cur->children, name)) return found;
  }
  return nullptr;
}

