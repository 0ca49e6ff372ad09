// The XML element of an item: save, load, creation from an element, reload by
// id, and the private-data texts.
#include "items/CustomXItem.h"
#include "items/LibXmlSupport.h"

#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/ItemToXml.h"
#include "items/ItemXmlStream.h"
#include "items/ItemsPlatform.h"
#include "items/TaskProgress.h"
#include "items/XmlValues.h"

#include <libxml/tree.h>

#include <algorithm>
#include <new>
#include <cstring>
#include <vector>

namespace {

using items_xml::X;
using items_xml::DocPtr;

constexpr int kFailNotCodified = 15400;
constexpr int kItemNotFound = 15441;
constexpr int kInvalidItem = 15443;
constexpr int kFailCreateItem = 15444;
constexpr int kFailLoadItem = 15445;
constexpr int kNotDefined = 15449;
constexpr int kInvalidItemType = 15455;

constexpr int kLoadedUnderNewName = 15446;
constexpr int kLoadedWithoutName = 43560;

const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

bool IsPrivateData(xmlNodePtr node) { return std::strcmp(C(node->name), "PrivateData") == 0; }

// A stored child whose name a sibling already bears used to be dropped, and the
// next save lost it for good. It is kept under the first "<name>_k", k from 2,
// that no sibling bears, loaded or still to come in the element: an item that
// had its name to itself in the file keeps it. The file is left as it is until
// the user saves, so the user is told of the new name.
void AddUnderFreeName(TCustomXItem* parent, TCustomXItem* child, xmlNodePtr parentElement) {
  std::vector<AnsiString> stored;
  for (xmlNodePtr node = parentElement->children; node; node = node->next) {
    AnsiString name;
    if (node->type == XML_ELEMENT_NODE && XmlReadStringAttr(node, "name", name) == 0) stored.push_back(name);
  }
  const AnsiString oldName = child->Name;
  child->Name = parent->FirstFreeChildName(oldName, "_%d", 2, stored);
  child->NoteChanged();
  parent->InsertChild(child);
  // Unsaved as long as the file holds the old name.
  child->Modified = true;
  items_platform::ReportLoadWarning(kLoadedUnderNewName, {oldName, child->Name});
}

// The item of an element whose type checks, created under `name` and loaded.
TCustomXItem* CreateNamedItem(_xmlNode* element, int typeId, const AnsiString& name, int mask, int& messageId,
                              int idClass);

// A stored child without a name (a row whose name was emptied, in a file
// written by hand or by another program) used to be dropped, and the next
// save lost it with whatever it held: a program instance of a task, and the
// device then ran no program. It is kept under the name a new child of its
// type takes ("Prog1"), free among the names still to come in the element and
// in its parent's siblings' elements (a program instance's name is its own
// across every task, whose later tasks are not read yet), and the user is
// told; the file keeps the row as it was until the user saves.
bool CreateUnnamedChild(TCustomXItem* parent, xmlNodePtr node, xmlNodePtr parentElement, int mask,
                        int& messageId) {
  const int typeId = ItemTypes().TypeIdOfClassName(C(node->name));
  std::int32_t storedType = 0;
  AnsiString stored;
  if (typeId == 0 || XmlReadIntAttr(node, "type", storedType) != 0 || storedType != typeId) return false;
  if (XmlReadStringAttr(node, "name", stored) == 0 && !stored.empty()) return false;
  std::vector<AnsiString> names;
  auto storedNames = [&](xmlNodePtr element, bool sameKindOnly) {
    for (xmlNodePtr n = element->children; n; n = n->next) {
      AnsiString name;
      if (n->type != XML_ELEMENT_NODE || (sameKindOnly && xmlStrcmp(n->name, node->name) != 0)) continue;
      if (XmlReadStringAttr(n, "name", name) == 0) names.push_back(name);
    }
  };
  storedNames(parentElement, false);
  xmlNodePtr outer = parentElement->parent;
  if (outer && outer->type == XML_ELEMENT_NODE)
    for (xmlNodePtr sibling = outer->children; sibling; sibling = sibling->next)
      if (sibling != parentElement && sibling->type == XML_ELEMENT_NODE) storedNames(sibling, true);
  // The names given to unnamed rows of the siblings read before this one
  // (two tasks' instances would both be Prog1): the file holds them empty,
  // and their items are not yet below the parent's parent. Kept for one
  // outer element of one document at a time.
  struct Given {
    const void* doc = nullptr;
    const void* outer = nullptr;
    std::vector<AnsiString> names;
  };
  static thread_local Given given;
  if (given.doc != node->doc || given.outer != outer) given = Given{node->doc, outer, {}};
  names.insert(names.end(), given.names.begin(), given.names.end());
  const AnsiString kind = ItemTypes().GetDisplayName(typeId);
  const AnsiString name = parent->FreeChildName(typeId, names);
  TCustomXItem* child = CreateNamedItem(node, typeId, name, mask, messageId, parent->IdClass);
  if (!child) return false;
  given.names.push_back(child->Name);
  parent->InsertChild(child);
  // Unsaved as long as the file holds the row without its name.
  child->Modified = true;
  items_platform::ReportLoadWarning(kLoadedWithoutName, {kind, child->Name});
  return true;
}

}  // namespace

_xmlNode* TCustomXItem::NewXmlChild(_xmlNode* parent, const char* name) {
  if (!parent || !name) return nullptr;
  if (items_xml::TStreamWriter* stream = items_xml::TStreamWriter::Of(parent)) return stream->Child(parent, name);
  return xmlNewChild(parent, nullptr, X(name), nullptr);
}

_xmlNode* TCustomXItem::FindXmlChild(_xmlNode* node, const char* name) { return XmlFindChildElement(node, name); }

int TCustomXItem::SaveToXml(_xmlNode* parent, int mask, bool withoutChildren) {
  // What a pump reached from the writing runs must not change the children walked below.
  const TTreeWalk walk;
  const ItemTypeRecord* type = ItemTypes().Find(TypeId);
  if (!type || type->ClassName.empty()) return kInvalidItemType;
  const AnsiString& className = type->ClassName;
  if (const std::vector<int>* excluded = ExcludedItemTypes())
    if (std::find(excluded->begin(), excluded->end(), TypeId) != excluded->end()) return 0;
  ProgressStep();
  items_xml::TStreamWriter* stream = items_xml::TStreamWriter::Of(parent);
  xmlNodePtr element = stream ? stream->OpenItem(parent, className.c_str()) : NewXmlChild(parent, className.c_str());
  if (!element) return kFailLoadItem;
  XmlWriteStringAttr(element, "name", Name);
  XmlWriteIntAttr(element, "type", TypeId);
  XmlWriteIntAttr(element, "id", ZeroIds() ? 0 : WrittenIdOf(this));
  int result = SaveAttributes(element, mask);
  if (result != 0) return result;
  if (stream && !stream->ItemAttributesDone(element)) return kFailLoadItem;
  if (!withoutChildren && Children) {
    for (TCustomXItem* child : *Children) {
      if (!child) return kFailLoadItem;
      result = child->SaveToXml(element, mask, false);
      if (result != 0) return result;
    }
  }
  if (stream && !stream->CloseItem(element)) return kFailLoadItem;
  if (TSaveMarks* marks = stream ? stream->Marks() : nullptr) {
    // An item whose marks could not be kept is not marked saved: its file is no save.
    try {
      marks->Note(this);
    } catch (const std::bad_alloc&) {
      return kFailLoadItem;
    }
  }
  Modified = false;
  Saved = true;
  return 0;
}

namespace {
// Items created and reset while a stored tree is read are about to receive
// their stored values; they ask no questions of the user meanwhile.
thread_local int g_treeLoads = 0;
}  // namespace

bool ItemTreeLoading() { return g_treeLoads > 0; }

int TCustomXItem::LoadFromXml(_xmlNode* element, int mask) {
  if (!element) return kInvalidItem;
  const items_xml::TReadScope loading(g_treeLoads);
  // The children are added as they are read: nothing else may change them meanwhile.
  const TTreeWalk walk;
  const int typeId = ItemTypes().TypeIdOfClassName(C(element->name));
  if (typeId == 0) return kNotDefined;
  if (typeId != TypeId) return kInvalidItem;
  const bool tracking = ChangeTracking;
  ChangeTracking = false;
  // What the item held goes, however much of the element is read.
  NoteChanged();
  ResetDefaults(mask);
  int result = 0;
  {
    const TAttributeCursor reading(element);
    std::int32_t storedId = 0;
    if (XmlReadIntAttr(element, "id", storedId) == 0 && storedId != 0 && Id != 0 && storedId != Id)
      AdoptStoredId(this, storedId);
    else if (storedId != 0 && Id == 0)
      AdoptStoredId(this, storedId);
    result = LoadAttributes(element, mask);
  }
  if (result == 0) {
    const bool outerLoading = LoadingChildren;
    LoadingChildren = true;
    struct TNameListCatchUp {
      TCustomXItem* item;
      bool outer;
      ~TNameListCatchUp() {
        item->LoadingChildren = outer;
        if (!outer) item->RefreshNameList();
      }
    } catchUp{this, outerLoading};
    for (xmlNodePtr node = element->children; node; node = node->next) {
      if (node->type != XML_ELEMENT_NODE || IsPrivateData(node) || ClaimsChildElement(node)) continue;
      int childResult = 0;
      TCustomXItem* child = CreateItemFromXml(node, mask, childResult, IdClass);
      if (!child && childResult == kFailCreateItem) CreateUnnamedChild(this, node, element, mask, childResult);
      if (child && AddItem(child) != 0) AddUnderFreeName(this, child, element);
      if (childResult != 0 && !ChildErrorTolerance()) {
        result = childResult;
        break;
      }
    }
  }
  if (result == 0) {
    Modified = false;
    Saved = false;
  }
  ChangeTracking = tracking;
  return result;
}

TCustomXItem* CreateItemFromXml(_xmlNode* element, int mask, int& messageId, int idClass) {
  if (!element) {
    messageId = kNotDefined;
    return nullptr;
  }
  const int typeId = ItemTypes().TypeIdOfClassName(C(element->name));
  std::int32_t storedType = 0;
  if (typeId == 0 || XmlReadIntAttr(element, "type", storedType) != 0 || storedType != typeId) {
    // A number that is not the element's type, said as one outside what the
    // field holds: the element is refused, and the user told which.
    if (typeId != 0 && XmlReadIntAttr(element, "type", storedType) == 0)
      SayUnreadNumber(element, "type", std::to_string(storedType), TNumberRead::PastWidth, typeId, typeId);
    messageId = kNotDefined;
    return nullptr;
  }
  AnsiString name;
  if (XmlReadStringAttr(element, "name", name) != 0 || name.empty()) {
    messageId = kFailCreateItem;
    return nullptr;
  }
  return CreateNamedItem(element, typeId, name, mask, messageId, idClass);
}

namespace {

TCustomXItem* CreateNamedItem(_xmlNode* element, int typeId, const AnsiString& name, int mask, int& messageId,
                              int idClass) {
  const items_xml::TReadScope loading(g_treeLoads);
  ProgressStep();
  TCustomXItem* item = CreateXItem(typeId, name, idClass);
  if (!item) {
    messageId = kFailCreateItem;
    return nullptr;
  }
  messageId = item->LoadFromXml(element, mask);
  return item;
}

}  // namespace

int ReloadItemFromXml(_xmlNode* element, TCustomXItem* item, int mask) {
  if (!element || !item) return kItemNotFound;
  const TTreeWalk walk;
  std::int32_t id = -1;
  if (XmlReadIntAttr(element, "id", id) != 0) id = -1;
  if (id != item->Id) return kItemNotFound;
  ProgressStep();
  item->NoteChanged();
  int result = 0;
  {
    const TAttributeCursor reading(element);
    result = item->LoadAttributes(element, mask);
  }
  if (result != 0) return result;
  if (item->GetChildCount() == 0) return 0;
  // A child is reloaded from the first element, in document order, that bears
  // its id and takes the reload. The elements are sorted by id once: trying
  // every element for every child made reloading a folder of thousands (the
  // per-user state of a project, at each open) cost the square of its size.
  struct TCandidate {
    std::int32_t Id;
    xmlNodePtr Node;
  };
  std::vector<TCandidate> byId;
  xmlNodePtr lastElement = nullptr;
  for (xmlNodePtr node = element->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE || IsPrivateData(node) || item->ClaimsChildElement(node)) continue;
    std::int32_t stored = -1;
    if (XmlReadIntAttr(node, "id", stored) != 0) stored = -1;
    byId.push_back({stored, node});
    lastElement = node;
  }
  std::stable_sort(byId.begin(), byId.end(), [](const TCandidate& a, const TCandidate& b) { return a.Id < b.Id; });
  for (int i = 0; i < item->GetChildCount(); ++i) {
    TCustomXItem* child = item->GetChild(i);
    // With no element taking it, the answer is the last element's, as when
    // each was tried in turn: 15441 unless that one bears the child's id.
    int childResult = kItemNotFound;
    const auto first = std::lower_bound(byId.begin(), byId.end(), child->Id,
                                        [](const TCandidate& c, std::int32_t wanted) { return c.Id < wanted; });
    for (auto it = first; it != byId.end() && it->Id == child->Id; ++it) {
      const int r = ReloadItemFromXml(it->Node, child, mask);
      if (r == 0 || it->Node == lastElement) childResult = r;
      if (r == 0) break;
    }
    // The first child that found no element of its own is the one reported.
    if (childResult != 0 && result == 0) result = childResult;
  }
  return result;
}

_xmlNode* FindPrivateData(_xmlNode* itemElement, const char* key) {
  return XmlFindChildElement(XmlFindChildElement(itemElement, "PrivateData"), key);
}

_xmlNode* GetPrivateData(_xmlNode* itemElement, const char* key) {
  if (!itemElement || !key) return nullptr;
  xmlNodePtr store = XmlFindChildElement(itemElement, "PrivateData");
  if (!store) store = TCustomXItem::NewXmlChild(itemElement, "PrivateData");
  if (!store) return nullptr;
  xmlNodePtr e = XmlFindChildElement(store, key);
  if (!e) e = TCustomXItem::NewXmlChild(store, key);
  return e;
}

namespace {

// XML folds every line end to a line feed on reading, and the system's texts
// break lines with CR LF: a line feed that lost its carriage return gets it
// back. A lone carriage return (only older files can still carry one, as a
// character reference) stays as it is. Done in place, from the end.
void RestoreLineEnds(AnsiString& text) {
  const std::size_t size = text.size();
  std::size_t feeds = 0;
  for (std::size_t i = 0; i < size; ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++feeds;
  if (feeds == 0) return;
  text.resize(size + feeds);
  std::size_t w = size + feeds;
  for (std::size_t i = size; i-- > 0 && w > i + 1;) {
    const char c = text[i];
    text[--w] = c;
    if (c == '\n' && (i == 0 || text[i - 1] != '\r')) text[--w] = '\r';
  }
}

}  // namespace

// Line breaks go into the section as they stand: any reader that takes the
// element's CDATA section gets the whole text. XML would fold a lone carriage
// return into a line feed, which reads back as CR LF, so each one (and a CR LF
// right behind one) is written as a "&#13;" between sections instead, the form
// the reader already joins: the text reads back as it was.
int WriteCDataText(_xmlNode* element, const AnsiString& text) {
  if (!element) return kFailNotCodified;
  const std::string& utf8 = items_xml::ToXmlText(text);
  items_xml::TStreamWriter* stream = items_xml::TStreamWriter::Of(element);
  auto section = [&](std::size_t from, std::size_t size) {
    if (stream) return stream->CData(element, utf8.data() + from, size);
    xmlNodePtr node = xmlNewCDataBlock(element->doc, X(utf8.c_str() + from), static_cast<int>(size));
    if (node && xmlAddChild(element, node)) return true;
    if (node) xmlFreeNode(node);
    return false;
  };
  auto carriageReturn = [&] {
    if (stream) return stream->Text(element, "\r", 1);
    xmlNodePtr node = xmlNewDocTextLen(element->doc, X("\r"), 1);
    if (node && xmlAddChild(element, node)) return true;
    if (node) xmlFreeNode(node);
    return false;
  };
  auto kept = [&](std::size_t i) {
    return i + 1 < utf8.size() && utf8[i + 1] == '\n' && (i == 0 || utf8[i - 1] != '\r');
  };
  std::size_t start = 0;
  for (;;) {
    std::size_t cr = utf8.find('\r', start);
    while (cr != std::string::npos && kept(cr)) cr = utf8.find('\r', cr + 1);
    const std::size_t end = cr == std::string::npos ? utf8.size() : cr;
    // Sections only between references, and always one last, as the files
    // written so far end: a save of an unchanged text writes the same bytes.
    if (end > start || start == 0 || cr == std::string::npos) {
      if (!section(start, end - start)) return kFailNotCodified;
    }
    if (cr == std::string::npos) return 0;
    if (!carriageReturn()) return kFailNotCodified;
    start = cr + 1;
  }
}

// The key's text as XML reads it, whether a section or character data holds
// it (files of an earlier form split a text at each carriage return into
// sections joined by "&#13;", and another program writes the section as
// escaped text): one text either way, its line ends the system's.
int ReadPrivateData(_xmlNode* itemElement, const char* key, AnsiString& text) {
  if (xmlNodePtr e = FindPrivateData(itemElement, key)) {
    XmlReadElementText(e, text);
    RestoreLineEnds(text);
  }
  return 0;
}

int WritePrivateData(_xmlNode* itemElement, const char* key, const AnsiString& text) {
  if (text.empty()) return 0;
  xmlNodePtr e = GetPrivateData(itemElement, key);
  if (!e) return kFailNotCodified;
  return WriteCDataText(e, text);
}
