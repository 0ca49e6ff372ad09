#include "project/PlaceholderItem.h"

#include "items/ItemTypes.h"
#include "items/ItemXmlStream.h"
#include "items/XmlValues.h"

#include <libxml/tree.h>

#include <cstring>

namespace {

constexpr int kFailNotCodified = 15400;

const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

bool IsItemIdentity(const char* name) {
  return std::strcmp(name, "name") == 0 || std::strcmp(name, "type") == 0 || std::strcmp(name, "id") == 0;
}

// An element is a child item when its name is a registered class; everything
// else that is no PrivateData belongs to the item itself.
bool IsItemElement(xmlNodePtr node) { return ItemTypes().TypeIdOfClassName(C(node->name)) != 0; }

AnsiString SerializeNode(xmlNodePtr node) {
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) return {};
  xmlNodeDump(buffer, node->doc, node, 0, 0);
  AnsiString text(C(xmlBufferContent(buffer)), static_cast<std::size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return text;
}

}  // namespace

void TPlaceholderItem::Content::Clear() {
  Attributes.clear();
  for (_xmlNode* node : Elements) xmlFreeNode(node);
  Elements.clear();
}

TPlaceholderItem::TPlaceholderItem(const AnsiString& name, int typeId, int idClass)
    : TAppCustomXItem(name, typeId, idClass) {}

TPlaceholderItem::~TPlaceholderItem() {
  data_.Clear();
  view_.Clear();
}

TPlaceholderItem::Content* TPlaceholderItem::ContentFor(int mask) {
  if (mask & kDataMaskBit) return &data_;
  if (mask & kViewMaskBit) return &view_;
  return nullptr;
}

void TPlaceholderItem::ResetDefaults(int mask) {
  if (Content* content = ContentFor(mask)) content->Clear();
}

bool TPlaceholderItem::ClaimsChildElement(_xmlNode* element) { return element && !IsItemElement(element); }

int TPlaceholderItem::LoadAttributes(_xmlNode* element, int mask) {
  Content* content = ContentFor(mask);
  if (!content || !element) return 0;
  content->Clear();
  for (xmlAttrPtr attr = element->properties; attr; attr = attr->next) {
    if (IsItemIdentity(C(attr->name))) continue;
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr));
    // Values stay in the document's encoding: they are written back as read.
    content->Attributes.emplace_back(C(attr->name), value ? C(value) : "");
    xmlFree(value);
  }
  for (xmlNodePtr node = element->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE || IsItemElement(node)) continue;
    xmlNodePtr copy = xmlCopyNode(node, 1);
    if (!copy) return kFailNotCodified;
    content->Elements.push_back(copy);
  }
  return 0;
}

int TPlaceholderItem::SaveAttributes(_xmlNode* element, int mask) {
  Content* content = ContentFor(mask);
  if (!content || !element) return 0;
  // The names are the file's own, each once, and none the element already
  // bears (name, type and id are left out on reading).
  for (const auto& [name, value] : content->Attributes) XmlWriteRawAttr(element, name.c_str(), value.c_str());
  items_xml::TStreamWriter* stream = items_xml::TStreamWriter::Of(element);
  for (_xmlNode* stored : content->Elements) {
    if (stream) {
      if (!stream->Copy(element, stored)) return kFailNotCodified;
      continue;
    }
    xmlNodePtr copy = xmlDocCopyNode(stored, element->doc, 1);
    if (!copy) return kFailNotCodified;
    if (!xmlAddChild(element, copy)) {
      xmlFreeNode(copy);
      return kFailNotCodified;
    }
  }
  return 0;
}

int TPlaceholderItem::CompareTree(TCustomXItem* other) {
  auto* peer = dynamic_cast<TPlaceholderItem*>(other);
  if (!peer) return kFailNotCodified;
  for (auto [mine, theirs] : {std::pair{&data_, &peer->data_}, std::pair{&view_, &peer->view_}}) {
    if (mine->Attributes != theirs->Attributes || mine->Elements.size() != theirs->Elements.size())
      return kFailNotCodified;
    for (std::size_t i = 0; i < mine->Elements.size(); ++i)
      if (SerializeNode(mine->Elements[i]) != SerializeNode(theirs->Elements[i])) return kFailNotCodified;
  }
  return TAppCustomXItem::CompareTree(other);
}
