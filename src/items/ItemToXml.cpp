#include "items/ItemToXml.h"
#include "items/LibXmlSupport.h"

#include "items/Base64.h"
#include "items/ItemsPlatform.h"
#include "items/LoadedItems.h"
#include "items/XmlValues.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

using items_xml::kParseOptions;
using items_xml::X;
using items_xml::DocPtr;

constexpr int kFileAccessFail = 15203;
constexpr int kFileInvalidFormat = 15204;
constexpr int kWriteFileFail = 15216;
constexpr int kItemNotFound = 15441;
constexpr int kXmlBlockParseFail = 15456;
constexpr int kFileNotFound = 15471;
constexpr int kOldFile = 40218;



struct XmlFreeDeleter {
  void operator()(xmlChar* p) const { xmlFree(p); }
};

bool SerializeDocument(xmlDocPtr doc, std::string& out) {
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &mem, &size, "UTF-8");
  if (!mem) return false;
  out.assign(reinterpret_cast<const char*>(mem), static_cast<std::size_t>(size));
  xmlFree(mem);
  return true;
}

}  // namespace

std::string PackXmlBytes(const char* data, std::size_t size) {
  int length = static_cast<int>(size);
  std::unique_ptr<char[]> text(Base64Encode(data, &length));
  std::string out(text.get(), static_cast<std::size_t>(length));
  for (char& c : out) c = static_cast<char>(c ^ kXmlPackKey);
  return out;
}

bool UnpackXmlBytes(const char* data, std::size_t size, std::string& out) {
  std::string text(data, size);
  for (char& c : text) c = static_cast<char>(c ^ kXmlPackKey);
  int length = static_cast<int>(text.size());
  std::unique_ptr<char[]> decoded(Base64Decode(text.data(), &length));
  if (!decoded) return false;
  out.assign(decoded.get(), static_cast<std::size_t>(length));
  return true;
}

TItemToXML::TItemToXML() = default;

TItemToXML::TItemToXML(const AnsiString& rootName, const AnsiString& appName, const AnsiString& appVersion)
    : RootName(rootName), AppName(appName), AppVersion(appVersion), FileClass("none"), FileVersion(0) {}

TItemToXML::TItemToXML(const AnsiString& rootName, const AnsiString& appName, const AnsiString& appVersion,
                       const AnsiString& fileClass, int fileVersion)
    : RootName(rootName), AppName(appName), AppVersion(appVersion), FileClass(fileClass), FileVersion(fileVersion) {}

TItemToXML::~TItemToXML() { FreeDocument(); }

void TItemToXML::FreeDocument() {
  if (Document) xmlFreeDoc(Document);
  Document = nullptr;
}

int TItemToXML::BuildDocument(const TItemList* items, int mask, bool withoutChildren) {
  FreeDocument();
  Document = items_xml::NewWritingDocument();
  xmlNodePtr root = xmlNewDocNode(Document, nullptr, X(RootName.c_str()), nullptr);
  xmlDocSetRootElement(Document, root);
  XmlWriteStringAttr(root, "app_name", AppName);
  XmlWriteStringAttr(root, "app_version", AppVersion);
  XmlWriteStringAttr(root, "file_class", FileClass);
  XmlWriteIntAttr(root, "file_version", FileVersion);
  if (!items) return 0;
  for (TCustomXItem* item : *items) {
    if (!item) return kItemNotFound;
    const int r = item->SaveToXml(root, mask, withoutChildren);
    if (r != 0) return r;
  }
  return 0;
}

TSaveMarks::TSaveMarks(const TItemList& roots) {
  for (TCustomXItem* root : roots) {
    if (!root) continue;
    TItemList subtree{root};
    root->CollectDescendants(&subtree);
    for (TCustomXItem* i : subtree) marks_.push_back({i, i->Modified, i->Saved});
  }
}

void TSaveMarks::Restore() const {
  for (const Mark& m : marks_) {
    m.Item->Modified = m.Modified;
    m.Item->Saved = m.Saved;
  }
}

int TItemToXML::SaveToFile(const AnsiString& fileName, bool packed) {
  std::string bytes;
  if (!Document || !SerializeDocument(Document, bytes)) return kWriteFileFail;
  if (packed) bytes = PackXmlBytes(bytes.data(), bytes.size());
  return items_platform::WriteFileReplacing(fileName, bytes.data(), bytes.size()) ? 0 : kWriteFileFail;
}

char* TItemToXML::SaveToMemory(const TItemList* items, int& size, bool packed, int mask, bool withoutChildren) {
  if (BuildDocument(items, mask, withoutChildren) != 0) return nullptr;
  xmlChar* mem = nullptr;
  int length = 0;
  xmlDocDumpMemoryEnc(Document, &mem, &length, "UTF-8");
  if (!mem) return nullptr;
  std::unique_ptr<xmlChar, XmlFreeDeleter> serialised(mem);
  std::string packedBytes;
  const char* bytes = reinterpret_cast<const char*>(mem);
  std::size_t count = static_cast<std::size_t>(length);
  if (packed) {
    packedBytes = PackXmlBytes(bytes, count);
    bytes = packedBytes.data();
    count = packedBytes.size();
  }
  char* block = new char[count == 0 ? 1 : count];
  std::memcpy(block, bytes, count);
  size = static_cast<int>(count);
  return block;
}

int TItemToXML::ParseBytes(const char* data, int size) {
  FreeDocument();
  if (!data || size <= 0) return -1;
  Document = xmlReadMemory(data, size, nullptr, nullptr, kParseOptions);
  lost_ = 0;
  reported_ = false;
  if (Document) Document->_private = &lost_;
  return Document ? 0 : -1;
}

void TItemToXML::ReportLostCharacters() {
  if (lost_ == 0 || reported_) return;
  reported_ = true;
  items_xml::LogLostCharacters(source_, lost_);
  LoadedItems().AddLostCharacters(lost_);
}

int TItemToXML::LoadFromFile(const AnsiString& fileName, bool packed) {
  if (!items_platform::FileExists(fileName)) {
    items_platform::SetMessageParam0(fileName);
    return kFileNotFound;
  }
  source_ = fileName;
  std::string bytes;
  if (!items_platform::ReadWholeFile(fileName, bytes)) {
    items_platform::SetMessageParam0(fileName);
    return packed ? kFileAccessFail : kFileInvalidFormat;
  }
  if (packed) {
    std::string decoded;
    if (!UnpackXmlBytes(bytes.data(), bytes.size(), decoded)) {
      items_platform::SetMessageParam0(fileName);
      return kFileAccessFail;
    }
    bytes.swap(decoded);
  }
  if (ParseBytes(bytes.data(), static_cast<int>(bytes.size())) != 0) {
    items_platform::SetMessageParam0(fileName);
    return kFileInvalidFormat;
  }
  xmlNodePtr root = xmlDocGetRootElement(Document);
  if (!root) {
    items_platform::SetMessageParam0(fileName);
    return kFileInvalidFormat;
  }
  RootName = reinterpret_cast<const char*>(root->name);
  XmlReadStringAttr(root, "app_name", AppName);
  XmlReadStringAttr(root, "app_version", AppVersion);
  XmlReadStringAttr(root, "file_class", FileClass);
  XmlReadIntAttr(root, "file_version", FileVersion);
  if (OnCheckHeader) return OnCheckHeader(this, RootName);
  return 0;
}

int TItemToXML::LoadFromMemory(const char* block, int size, TItemList* items, bool packed, int mask, int idClass) {
  if (!block || size <= 0) return kXmlBlockParseFail;
  source_ = "item block in memory";
  if (packed) {
    std::string decoded;
    if (!UnpackXmlBytes(block, static_cast<std::size_t>(size), decoded)) return kXmlBlockParseFail;
    if (ParseBytes(decoded.data(), static_cast<int>(decoded.size())) != 0) return kXmlBlockParseFail;
  } else if (ParseBytes(block, size) != 0) {
    return kXmlBlockParseFail;
  }
  return BuildItems(items, mask, idClass);
}

int TItemToXML::BuildItems(TItemList* items, int mask, int idClass) {
  if (!items) return kItemNotFound;
  xmlNodePtr root = Document ? xmlDocGetRootElement(Document) : nullptr;
  if (!root) return kXmlBlockParseFail;
  int result = 0;
  for (xmlNodePtr node = root->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    TCustomXItem* item = CreateItemFromXml(node, mask, result, idClass);
    if (item) items->push_back(item);
    if (result != 0) break;
  }
  if (result != 0) {
    while (!items->empty()) {
      TCustomXItem* item = items->front();
      items->erase(items->begin());
      delete item;
    }
  }
  ReportLostCharacters();
  return result;
}

_xmlNode* TItemToXML::FindItemElement(_xmlNode* start, const AnsiString& itemPath) {
  std::vector<AnsiString> segments;
  std::size_t from = 0;
  for (;;) {
    const std::size_t bs = itemPath.find('\\', from);
    if (bs == AnsiString::npos) {
      segments.push_back(itemPath.substr(from));
      break;
    }
    segments.push_back(itemPath.substr(from, bs - from));
    from = bs + 1;
  }
  xmlNodePtr cur = start;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    bool found = false;
    while (cur) {
      if (cur->type != XML_ELEMENT_NODE) {
        cur = cur->next;
        continue;
      }
      // Names passed over on the way are not loaded: they count no loss.
      AnsiString name;
      if (xmlChar* text = xmlGetProp(cur, X("name"))) {
        name = Utf8ToAnsi(reinterpret_cast<const char*>(text));
        xmlFree(text);
      }
      if (name == segments[s]) {
        if (s + 1 == segments.size()) return cur;
        cur = cur->children;
        found = true;
        break;
      }
      if (name.empty() && cur->children) {
        cur = cur->children;  // a nameless element is entered and never left
        continue;
      }
      cur = cur->next;
    }
    if (!found) return nullptr;
  }
  return nullptr;
}

int LoadItemFile(const AnsiString& fileName, TItemList* items, bool packed, const THeaderCheckEvent& onCheckHeader,
                 int mask) {
  TItemToXML doc;
  doc.OnCheckHeader = onCheckHeader;
  int result = doc.LoadFromFile(fileName, packed);
  if (result == 0 || result == kOldFile) {
    const int built = doc.BuildItems(items, mask, 0);
    if (built != 0) result = built;
  }
  return result;
}

TCustomXItem* ReadItemFromFile(const AnsiString& fileName, const AnsiString& itemPath, bool packed,
                               const THeaderCheckEvent& onCheckHeader, int mask) {
  TItemToXML doc;
  doc.OnCheckHeader = onCheckHeader;
  if (doc.LoadFromFile(fileName, packed) != 0) return nullptr;
  xmlNodePtr element = doc.FindItemElement(xmlDocGetRootElement(doc.Document), itemPath);
  if (!element) return nullptr;
  int messageId = 0;
  TCustomXItem* item = CreateItemFromXml(element, mask, messageId, 0);
  doc.ReportLostCharacters();
  return item;
}

int ReloadItemFromFile(const AnsiString& fileName, const AnsiString& itemPath, TCustomXItem* item,
                       const THeaderCheckEvent& onCheckHeader, bool packed, int mask) {
  TItemToXML doc;
  doc.OnCheckHeader = onCheckHeader;
  const int loaded = doc.LoadFromFile(fileName, packed);
  if (loaded != 0) return loaded;
  xmlNodePtr element = doc.FindItemElement(xmlDocGetRootElement(doc.Document), itemPath);
  if (!element) return kItemNotFound;
  const int result = ReloadItemFromXml(element, item, mask);
  doc.ReportLostCharacters();
  return result;
}

int WriteItemToFile(const AnsiString& fileName, const AnsiString& itemPath, TCustomXItem* item,
                    const THeaderCheckEvent& onCheckHeader, bool packed, int mask) {
  // An empty path names the document's root element: replacing it would lose the header.
  if (!item || itemPath.empty()) return kItemNotFound;
  TItemToXML doc;
  doc.OnCheckHeader = onCheckHeader;
  const int loaded = doc.LoadFromFile(fileName, packed);
  if (loaded != 0) return loaded;
  xmlNodePtr root = xmlDocGetRootElement(doc.Document);
  xmlNodePtr found = doc.FindItemElement(root, itemPath);
  xmlNodePtr parentElement = nullptr;
  if (!found) {
    const std::size_t bs = itemPath.rfind('\\');
    if (bs == AnsiString::npos) return kItemNotFound;
    parentElement = doc.FindItemElement(root, itemPath.substr(0, bs));
    if (!parentElement) return kItemNotFound;
  }
  // Writing the element marks the subtree saved; when the file is not written
  // after all, the items keep the marks they had, so their changes are not
  // taken for stored.
  const TSaveMarks marks(TItemList{item});
  xmlNodePtr temp = xmlNewDocNode(doc.Document, nullptr, X("temp_item"), nullptr);
  const int written = item->SaveToXml(temp, mask, false);
  xmlNodePtr element = temp->children;
  if (written != 0 || !element) {
    xmlFreeNode(temp);
    marks.Restore();
    return written != 0 ? written : kItemNotFound;
  }
  xmlUnlinkNode(element);
  xmlFreeNode(temp);
  if (found) {
    xmlReplaceNode(found, element);
    xmlFreeNode(found);
  } else {
    xmlAddChild(parentElement, element);
  }
  const int saved = doc.SaveToFile(fileName, packed);
  if (saved != 0) marks.Restore();
  return saved;
}
