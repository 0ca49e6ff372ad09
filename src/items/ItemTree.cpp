// Tree queries, the child-name list, path walks, the dump and item paths.
#include "items/CustomXItem.h"
#include "items/PropagationStop.h"

#include "sys/Messages.h"
#include "sys/StringList.h"

#include <cstdio>

TCustomXItem* TCustomXItem::FindChildOfType(int typeId) const {
  if (!Children) return nullptr;
  for (TCustomXItem* child : *Children)
    if (child->TypeId == typeId) return child;
  return nullptr;
}

TCustomXItem* TCustomXItem::FindDescendantOfType(int typeId) const {
  if (TCustomXItem* direct = FindChildOfType(typeId)) return direct;
  if (!Children) return nullptr;
  for (TCustomXItem* child : *Children)
    if (TCustomXItem* found = child->FindDescendantOfType(typeId)) return found;
  return nullptr;
}

TCustomXItem* TCustomXItem::FindParentOfType(int typeId) const {
  for (TCustomXItem* p = Parent; p; p = p->Parent)
    if (p->TypeId == typeId) return p;
  return nullptr;
}

void TCustomXItem::CollectDescendants(TItemList* list) {
  if (!list || !Children) return;
  for (TCustomXItem* child : *Children) {
    if (!child) continue;
    list->push_back(child);
    if (child->GetChildCount() > 0) child->CollectDescendants(list);
  }
}

void TCustomXItem::PropagatePath(const AnsiString& path) {
  // Most items of a project are leaves: the path is made only for children.
  if (!Children || Children->empty()) return;
  const AnsiString walk = path.empty() ? Name : path + "\\" + Name;
  // By place, not by iterator: a child's check may add an item here (the
  // libraries' cache, made by the first type look-up, joins the libraries),
  // which can move the list the iterator points into.
  for (std::size_t i = 0; i < Children->size(); ++i) {
    if (PropagationStopped()) return;
    // The walk comes to each item long after it was made: the next one is
    // asked for while this one's subtree is checked, not waited for after.
    if (i + 1 < Children->size())
      if (const TCustomXItem* next = (*Children)[i + 1]) {
        __builtin_prefetch(next);
        __builtin_prefetch(&next->Children);
      }
    (*Children)[i]->PropagatePath(walk);
    // Most items' checks are less than a clock read: the paint is asked every
    // 32nd item of the whole walk, and a long check paints on its own.
    static thread_local unsigned walked = 0;
    if ((++walked & 31) == 0) PaintWhileBusy();
  }
}

bool (*g_propagationStopped)() = nullptr;

ItemId NameListId(const TStrings& list, int index) {
  return static_cast<ItemId>(reinterpret_cast<std::intptr_t>(list.Objects(index)));
}

void* NameListObject(ItemId id) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(id)); }

TStringList* TCustomXItem::GetNameList() {
  RefreshNameList();
  return NameList.get();
}

void TCustomXItem::RefreshNameList() {
  // An item given children has a list of names, made here when first
  // needed: made with the first child, it was a block of the heap for each
  // item a build hangs children under (every POU's symbol cache among them)
  // that nothing reads.
  if (!NameList) {
    if (!Children) return;
    NameList = std::make_unique<TStringList>();
  }
  NameList->Clear();
  AddNamesToList(AnsiString(), NameList.get(), NameListDepth, 0, NameListWithPath);
  if (SortedChildren) NameList->Sort();
  if (nameListFirstEntry_) NameList->InsertObject(0, *nameListFirstEntry_, nullptr);
  if (OnNameListChanged) OnNameListChanged(this);
}

void TCustomXItem::AddNamesToList(const AnsiString& prefix, TStrings* list, int depth, int level, bool withPath) {
  AnsiString text;
  if (level != 0) text = (withPath && !prefix.empty()) ? prefix + ":" + Name : Name;
  if (level == depth) {
    list->AddObject(text, NameListObject(Id));
    return;
  }
  if (!Children) return;
  for (TCustomXItem* child : *Children) child->AddNamesToList(text, list, depth, level + 1, withPath);
}

void TCustomXItem::DumpTree(const AnsiString& indent, TStrings* lines) {
  if (!lines) return;
  const char mark = IsModified() ? 'M' : '.';
  char buf[64];
  std::snprintf(buf, sizeof buf, " [tp: %d] [%c] [id: %d (%08Xh)]", TypeId, mark, Id,
                static_cast<unsigned>(Id));
  lines->Add(indent + "- " + Name + buf);
  if (GetChildCount() > 0) {
    const AnsiString childIndent = indent + "    |";
    for (TCustomXItem* child : *Children) child->DumpTree(childIndent, lines);
    lines->Add(indent);
  }
}

AnsiString BuildItemPath(ItemId itemId, ItemId topId) {
  TCustomXItem* item = FindItemById(itemId);
  if (!item) return AnsiString();
  TCustomXItem* top = FindItemById(topId);
  const AnsiString stop = top ? top->Name : AnsiString();
  AnsiString result;
  for (TCustomXItem* cur = item; cur;) {
    result.insert(0, cur->Name);
    if (cur->Name == stop) break;
    cur = cur->Parent;
    if (cur) result.insert(0, "\\");
  }
  return result;
}

TCustomXItem* FindItemByPath(const AnsiString& path, ItemId rootId) {
  std::vector<AnsiString> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bs = path.find('\\', start);
    if (bs == AnsiString::npos) {
      names.push_back(path.substr(start));
      break;
    }
    names.push_back(path.substr(start, bs - start));
    start = bs + 1;
  }
  TCustomXItem* cur = FindItemById(rootId);
  if (!cur || cur->Name != names.front()) return nullptr;
  for (std::size_t i = 1; i < names.size(); ++i) {
    cur = cur->FindChildByName(names[i]);
    if (!cur) return nullptr;
  }
  return cur;
}
