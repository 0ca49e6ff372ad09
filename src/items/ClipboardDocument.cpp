#include "items/ClipboardDocument.h"
#include "items/LibXmlSupport.h"

#include "items/ItemTypes.h"
#include "items/ItemsPlatform.h"
#include "items/XmlValues.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace {

using items_xml::X;
using items_xml::DocPtr;

constexpr int kPasteFail = 15448;
constexpr int kClipboardFail = 15452;
constexpr int kNewerVersion = 15453;




// Steps shared by the check and the paste: the document with an accepted version.
int OpenClipboardDocument(DocPtr& doc) {
  std::string data;
  if (!items_platform::ClipboardGet(kItemClipboardFormat, data) || data.empty()) return kClipboardFail;
  // The entry carries a terminating zero that is no part of the text.
  const std::size_t len = data.find('\0');
  if (len != std::string::npos) data.resize(len);
  doc.reset(items_xml::ReadBoundedDocument(data.data(), data.size()));
  if (!doc || !xmlDocGetRootElement(doc.get())) return kClipboardFail;
  std::int32_t version = -1;
  if (XmlReadIntAttr(xmlDocGetRootElement(doc.get()), "item_version", version) != 0) version = -1;
  if (version > 1) return kNewerVersion;
  return 0;
}

// Counts what a paste replaced by '?' and tells of it in one warning line.
class TPasteLoss {
 public:
  explicit TPasteLoss(xmlDoc* doc) { doc->_private = &lost_; }
  ~TPasteLoss() {
    if (lost_ != 0) items_xml::LogLostCharacters("clipboard", lost_);
  }
  TPasteLoss(const TPasteLoss&) = delete;
  TPasteLoss& operator=(const TPasteLoss&) = delete;

 private:
  long long lost_ = 0;
};

int ElementType(xmlNodePtr node) {
  std::int32_t type = 0;
  if (XmlReadIntAttr(node, "type", type) != 0) type = 0;
  return type;
}

}  // namespace

int PutClipboardData(const char* text, int length) {
  if (!text || length < 0) return kClipboardFail;
  std::string data(text, static_cast<std::size_t>(length));
  data.push_back('\0');
  return items_platform::ClipboardSet(kItemClipboardFormat, data) ? 0 : kClipboardFail;
}

namespace {
thread_local TPrivateClipboard* t_privateClipboard = nullptr;
}  // namespace

TPrivateClipboard::TPrivateClipboard() : m_outer(t_privateClipboard) { t_privateClipboard = this; }

TPrivateClipboard::~TPrivateClipboard() { t_privateClipboard = m_outer; }

bool PrivateClipboardData(bool set, const char* format, std::string& data) {
  TPrivateClipboard* board = t_privateClipboard;
  if (!board) return false;
  for (auto& entry : board->m_formats)
    if (entry.first == format) {
      if (set) entry.second = data;
      else data = entry.second;
      return true;
    }
  if (set) board->m_formats.emplace_back(format, data);
  else data.clear();
  return true;
}

bool ClipboardHasItems() {
  std::string data;
  return items_platform::ClipboardGet(kItemClipboardFormat, data) && !data.empty();
}

namespace {

int WriteClipboardItems(const TItemList& items, int mask, bool withoutChildren, bool zeroIds) {
  DocPtr doc(items_xml::NewWritingDocument());
  xmlNodePtr root = xmlNewDocNode(doc.get(), nullptr, X("clip_data"), nullptr);
  xmlDocSetRootElement(doc.get(), root);
  XmlWriteRawAttr(root, "item_version", "1");
  for (TCustomXItem* item : items) {
    const bool previous = ZeroIds();
    SetZeroIds(zeroIds);
    const int r = item->SaveToXml(root, mask | kClipboardMaskBit, withoutChildren);
    SetZeroIds(previous);
    if (r != 0) return r;
  }
  // A copy the paste could not read back is no copy.
  if (items_xml::DocumentDepth(doc.get()) > items_xml::kMaxDocumentDepth) return kClipboardFail;
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc.get(), &mem, &size, "UTF-8", 1);
  if (!mem) return kClipboardFail;
  if (static_cast<std::size_t>(size) > items_xml::kMaxDocumentBytes) {
    xmlFree(mem);
    return kClipboardFail;
  }
  const int r = PutClipboardData(reinterpret_cast<const char*>(mem), size);
  xmlFree(mem);
  return r;
}

}  // namespace

int WriteClipboardDocument(const std::vector<ItemId>& ids, int mask, bool withoutChildren, bool zeroIds) {
  if (ids.empty()) return 0;
  TItemList items;
  for (ItemId id : ids)
    if (TCustomXItem* item = FindItemById(id)) items.push_back(item);
  return WriteClipboardItems(items, mask, withoutChildren, zeroIds);
}

// The item itself, not whatever its id names: an item without an id class has
// id 0 or one read from a file, which may name nothing or another item.
int TCustomXItem::CopyToClipboard(int mask, bool zeroIds) {
  return WriteClipboardItems({this}, mask, false, zeroIds);
}

int TCustomXItem::CheckClipboard() {
  DocPtr doc;
  int r = OpenClipboardDocument(doc);
  if (r != 0) return r;
  for (xmlNodePtr node = xmlDocGetRootElement(doc.get())->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (!ItemTypes().IsChildType(TypeId, ElementType(node))) return kPasteFail;
  }
  return 0;
}

namespace {
thread_local int t_pastes = 0;
}  // namespace

bool ItemsPasting() { return t_pastes > 0; }

int TCustomXItem::PasteFromClipboard(int mask) {
  const items_xml::TReadScope pasting(t_pastes);
  DocPtr doc;
  int r = OpenClipboardDocument(doc);
  if (r != 0) return r;
  const TPasteLoss loss(doc.get());
  for (xmlNodePtr node = xmlDocGetRootElement(doc.get())->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (!ItemTypes().IsChildType(TypeId, ElementType(node))) return kPasteFail;
    int messageId = 0;
    TCustomXItem* item = CreateItemFromXml(node, mask | kClipboardMaskBit, messageId, IdClass);
    if (messageId != 0) {
      delete item;  // attached nowhere
      return messageId;
    }
    if (!item) return kPasteFail;
    if (!AllowDuplicateNames) {
      // A copy is named after its source, "<name>_k" with the first free k,
      // so that the user can tell which is which; a nameless one gets a new
      // child's name.
      AnsiString name = item->Name;
      if (!name.empty() && FindChildByName(name)) {
        AnsiString copy = FirstFreeChildName(name, "_%d", 1);
        // A source named with letters no rename takes (a file gives any)
        // gives its copy a new child's name, where the copy kept the
        // source's and the paste was refused as a duplicate.
        if (!IsValidItemName(copy)) copy = FreeChildName(item->TypeId, {});
        item->SetName(copy);
      } else if (CheckNewChildName(name, item->TypeId)) {
        item->SetName(name);
      }
    }
    r = AddItem(item);
    if (r != 0) {
      delete item;
      return r;
    }
  }
  return 0;
}
