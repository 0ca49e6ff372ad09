// The base of every object in a project tree and of the command objects: id,
// type, name, parent, owned children, change tracking, links and hooks, with the
// tree operations and the XML element of an item.
#pragma once

#include "sys/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct _xmlNode;  // libxml2's xmlNode

using ItemId = std::int32_t;
class TCustomXItem;
using TItemList = std::vector<TCustomXItem*>;

class TStrings;
class TStringList;

// The child-name list is a string list whose entries carry the listed item's id
// in their object slot (0 for the first entry); these read and write it.
ItemId NameListId(const TStrings& list, int index);
void* NameListObject(ItemId id);

using TOnIdReassigned = std::function<void(TCustomXItem* item, ItemId formerId)>;

// One of an item's handlers, held apart from the item while it has none: few
// items ever get one, and a std::function in place made every item 24 bytes
// larger per handler. A large project makes hundreds of thousands of items
// (its symbol caches an entry per variable at every first build), and each
// new page of the heap costs a fault.
template <class Sig>
class TItemHandler;

template <class R, class... Args>
class TItemHandler<R(Args...)> {
 public:
  using Function = std::function<R(Args...)>;
  TItemHandler() = default;
  TItemHandler(const TItemHandler&) = delete;
  TItemHandler& operator=(const TItemHandler&) = delete;
  // Anything a std::function of the signature takes, nullptr and an empty
  // function included (both leave the item without the handler).
  template <class F>
  TItemHandler& operator=(F&& f) {
    Function fn(std::forward<F>(f));
    if (fn)
      fn_ = std::make_unique<Function>(std::move(fn));
    else
      fn_.reset();
    return *this;
  }
  explicit operator bool() const { return fn_ != nullptr; }
  R operator()(Args... args) const { return (*fn_)(std::forward<Args>(args)...); }
  // A copy of the handler (empty when there is none), to put back later.
  Function Get() const { return fn_ ? *fn_ : Function(); }

 private:
  std::unique_ptr<Function> fn_;
};

// The format of the number a new child's name takes, "_%03d" unless set:
// held apart from the item unless it is that or none, as nearly every item
// has one of the two.
class TChildNameFormat {
 public:
  TChildNameFormat() = default;
  TChildNameFormat(const TChildNameFormat&) = delete;
  TChildNameFormat& operator=(const TChildNameFormat&) = delete;
  TChildNameFormat& operator=(const AnsiString& format) {
    none_ = format.empty();
    if (none_ || format == Default())
      set_.reset();
    else
      set_ = std::make_unique<AnsiString>(format);
    return *this;
  }
  void clear() { *this = AnsiString(); }
  bool empty() const { return none_; }
  const AnsiString& Value() const { return set_ ? *set_ : none_ ? None() : Default(); }
  operator const AnsiString&() const { return Value(); }
  friend bool operator==(const TChildNameFormat& a, const char* b) { return a.Value() == b; }
  friend bool operator==(const TChildNameFormat& a, const AnsiString& b) { return a.Value() == b; }

 private:
  static const AnsiString& Default() {
    static const AnsiString format = "_%03d";
    return format;
  }
  static const AnsiString& None() {
    static const AnsiString format;
    return format;
  }
  std::unique_ptr<AnsiString> set_;
  bool none_ = false;
};

class TCustomXItem {
 public:
  TCustomXItem(const AnsiString& name, int typeId, int idClass);
  virtual ~TCustomXItem();
  TCustomXItem(const TCustomXItem&) = delete;
  TCustomXItem& operator=(const TCustomXItem&) = delete;

  // ---- fields ----
  int IdClass = 0;           // 32: takes no id and stays out of the id map
  bool Modified = false;
  bool Saved = false;        // the element was written; cleared on load
  AnsiString Name;
  ItemId Id = 0;
  int NameListDepth = 1;
  TItemHandler<void(TCustomXItem* item)> OnRenamed;
  TItemHandler<void(const AnsiString& newName, bool& accept)> OnRenaming;
  TItemHandler<void(TCustomXItem* item)> OnNameListChanged;
  TItemHandler<void(TCustomXItem* parent, TCustomXItem* item)> OnDestroying;
  TItemHandler<void(TCustomXItem* parent, TCustomXItem* child)> OnChildInserted;
  TCustomXItem* Parent = nullptr;  // not owned
  int TypeId = 0;
  std::unique_ptr<TStringList> NameList;  // made when first read or refreshed once there are children
  bool AllowDuplicateNames = false;
  bool SortedChildren = false;
  bool NameListWithPath = false;
  bool ChangeTracking = true;
  // The help-file topic of the item's properties; -1 (and 0) for none.
  int HelpContext = -1;
  TChildNameFormat ChildNameFormat;
  // Owned items; made with the first insert. Changed through the operations
  // below (insert, remove, detach, delete, rename), which keep the name index
  // of a large list in step: a list changed by hand is indexed afresh when its
  // count no longer matches, a child's Name written by hand is not seen.
  std::unique_ptr<TItemList> Children;
  // Set while LoadFromXml adds this item's stored children: their names are
  // listed once at the end rather than the whole list again per child.
  bool LoadingChildren = false;
  // Set while BaseDeleteAllChildren deletes the children it took off the list.
  bool ReleasingChildren = false;
  std::unique_ptr<std::vector<void*>> Links;  // linked objects, not owned
  // Marks of change, taken from one counter that only grows: SelfStamp at
  // every change of the item itself (its name, id, list of children, or
  // anything SetModified(true) reports), TreeStamp at every change of the
  // item or of anything below it. A reader that kept an item's TreeStamp
  // knows that nothing under it changed while the mark stays: a rebuild of
  // the symbol caches passes over the unchanged parts of a large project.
  std::uint64_t SelfStamp = 0;
  std::uint64_t TreeStamp = 0;
  // Gives the item a new mark and its ancestors the same as TreeStamp.
  void NoteChanged();

  TCustomXItem* SetChangeTracking(bool on) {
    ChangeTracking = on;
    return this;
  }

  // ---- virtual operations ----
  virtual int CheckChildrenDeletable();
  virtual void SetName(const AnsiString& name);
  virtual bool IsModified();
  virtual void SetModified(bool modified);
  virtual void SetParent(TCustomXItem* parent) { Parent = parent; }
  virtual int LoadFromXml(_xmlNode* element, int mask);
  virtual int LoadAttributes(_xmlNode* element, int mask);
  virtual int SaveAttributes(_xmlNode* element, int mask);
  virtual void RemoveChild(TCustomXItem* child);
  virtual bool CheckNewChildName(AnsiString& name, int typeId);
  virtual bool Rename(const AnsiString& name);
  virtual void RefreshNameList();
  virtual int DeleteChild(TCustomXItem* child);
  virtual void InsertChild(TCustomXItem* child);
  virtual int GetExtraIndex() { return -1; }
  virtual void AddNamesToList(const AnsiString& prefix, TStrings* list, int depth, int level, bool withPath);
  virtual int SaveToXml(_xmlNode* parent, int mask, bool withoutChildren);
  virtual int CopyToClipboard(int mask, bool zeroIds);
  virtual int PasteFromClipboard(int mask);
  virtual int CheckClipboard();
  virtual int MoveChild(TCustomXItem* child, int places);
  virtual int MoveChildToEnd(TCustomXItem* child);
  virtual int MoveChildToFront(TCustomXItem* child);
  virtual int AddLink(void* object);
  virtual int RemoveLink(void* object);
  virtual int IndexOfLink(void* object);
  virtual void RenumberChildren(const AnsiString& format);
  virtual int DeleteChildByName(const AnsiString& name);
  virtual int DeleteAllChildrenIfAllowed();
  virtual int IndexOfChildById(ItemId id);
  virtual void* GetDataBlock(int block) { return nullptr; }
  virtual int CompareTree(TCustomXItem* other);
  virtual int ReassignId(int newIdClass, const TOnIdReassigned& onReassigned);
  virtual int ReassignIdTree(int newIdClass, const TOnIdReassigned& onReassigned);
  virtual TCustomXItem* NextSibling();
  virtual TCustomXItem* PreviousSibling();
  virtual TCustomXItem* CreateChild(const AnsiString& name, int typeId, int idClass);
  virtual TCustomXItem* AddNewChild(int typeId, int idClass);
  virtual void ResetDefaults(int mask) = 0;
  virtual void ResetDefaultsTree(int mask);
  virtual int CanDelete() { return CheckChildrenDeletable(); }
  virtual void DeleteAllChildren();
  virtual AnsiString NewChildName(int typeId);
  // The name a child of the type takes that no child and no entry of
  // `reserved` bears ("Prog1"): its kind numbered by the child naming
  // format, "_%d" where there is none.
  virtual AnsiString FreeChildName(int typeId, const std::vector<AnsiString>& reserved);
  // The first "<base><format of k>", k counting from `first`, that neither a
  // child nor an entry of `reserved` bears; in any letter case when `anyCase`.
  AnsiString FirstFreeChildName(const AnsiString& base, const AnsiString& format, int first = 1,
                                const std::vector<AnsiString>& reserved = {}, bool anyCase = false) const;
  virtual TCustomXItem* DetachFromParent();
  virtual void PropagatePath(const AnsiString& path);
  virtual bool IsOfType(int typeId) { return typeId == TypeId; }
  // Whether a child element that is no PrivateData is content of this item's
  // own rather than a child item; the loaders pass over the ones it claims.
  virtual bool ClaimsChildElement(_xmlNode* element) { return false; }
  virtual void CollectDescendants(TItemList* list);

  // ---- children (not virtual) ----
  int GetChildCount() const { return Children ? static_cast<int>(Children->size()) : 0; }
  TCustomXItem* GetChild(int index) const;
  TCustomXItem* LocateChildByName(const AnsiString& name, int& index) const;
  int AddItem(TCustomXItem* child);
  // Room for `count` children, in the list and in its name index, for a list
  // about to be filled: growing to the size by steps costs a large list a
  // copy at each.
  void ReserveChildren(std::size_t count);

  // ---- tree queries ----
  // The first child in list order named `name` (letter case counts); null when none.
  TCustomXItem* FindChildByName(const AnsiString& name) const;
  TCustomXItem* FindChildOfType(int typeId) const;
  TCustomXItem* FindDescendantOfType(int typeId) const;
  TCustomXItem* FindParentOfType(int typeId) const;
  TStringList* GetNameList();
  void SetNameListWithPath(bool on) { NameListWithPath = on; }
  void SetNameListDepth(int depth) { NameListDepth = depth; }
  void SetNameListFirstEntry(const AnsiString& text) {
    if (text.empty())
      nameListFirstEntry_.reset();
    else
      nameListFirstEntry_ = std::make_unique<AnsiString>(text);
  }
  // Appends the subtree as indented lines: "- name [tp: t] [M|.] [id: n (XXXXXXXXh)]".
  void DumpTree(const AnsiString& indent, TStrings* lines);

  // ---- XML helpers ----
  static _xmlNode* NewXmlChild(_xmlNode* parent, const char* name);
  static _xmlNode* FindXmlChild(_xmlNode* node, const char* name);

 private:
  // A large list's children by a hash of their names: the duplicate-name check
  // of each added child scanned the whole list, so loading or filling a list
  // cost the square of its length. Made by the first look-up of a list of
  // kIndexedChildren or more.
  struct TChildNameIndex;
  static constexpr std::size_t kIndexedChildren = 32;
  mutable std::unique_ptr<TChildNameIndex> nameIndex_;
  // The name list's entry above the children's (a "none" to choose); few
  // items have one.
  std::unique_ptr<AnsiString> nameListFirstEntry_;
  const TChildNameIndex* ChildNames() const;
  void BaseDeleteAllChildren();
  bool BaseCheckNewChildName(AnsiString& name, int typeId);
  int IndexOfChild(const TCustomXItem* child) const;
  void MarkMoved(int places, TCustomXItem* child);
  // A change of this item: marked modified when tracked (which gives it its
  // marks of change), its marks of change alone when not.
  void MarkChanged();
  // True while the item is in its Parent's list of children: an item taken
  // off the list keeps its Parent, which may then go before it, so marks of
  // change climb only through listed items.
  bool listed_ = false;
};

// ---- names ----
bool IsValidItemName(const AnsiString& name);
void EnableWideNameCharset();
bool WideNameCharsetEnabled();

// ---- ids ----
ItemId TakeNextId(TCustomXItem* item, int idClass);
TCustomXItem* FindItemById(ItemId id);
void SetItemIdCounter(int value, int idClass);
void AdoptStoredId(TCustomXItem* item, ItemId storedId);
// While one lives on this thread, an item read with a stored id that
// another loaded item holds is given a new id as always, and written with
// the id it was read with: a file read and written again (a pack, an
// unpack) keeps the references between its items whatever else is open,
// since those references hold the ids as stored.
class TStoredIdsKept {
 public:
  TStoredIdsKept();
  ~TStoredIdsKept();
  TStoredIdsKept(const TStoredIdsKept&) = delete;
  TStoredIdsKept& operator=(const TStoredIdsKept&) = delete;
  // The id an item of that live id is written with.
  ItemId WrittenId(ItemId live) const;
  void Note(ItemId live, ItemId stored);

 private:
  std::vector<std::pair<ItemId, ItemId>> renumbered_;
  TStoredIdsKept* outer_;
};
// The id the item is written with: its own, or the stored one it was read
// with while a TStoredIdsKept lives.
ItemId WrittenIdOf(const TCustomXItem* item);
// Number of live items in the id map.
int ItemIdMapCount();

// A mark later than every change made so far, earlier than every one to
// come: what was read or written at it is told unchanged by marks up to it.
std::uint64_t TakeChangeStamp();

// ---- paths ----
AnsiString BuildItemPath(ItemId itemId, ItemId topId);
TCustomXItem* FindItemByPath(const AnsiString& path, ItemId rootId);

// ---- framework switches (all off at start) ----
void SetZeroIds(bool on);
bool ZeroIds();
// Types whose items (and subtrees) are left out of every save; not owned.
void SetExcludedItemTypes(const std::vector<int>* types);
const std::vector<int>* ExcludedItemTypes();
void SetChildErrorTolerance(bool on);
bool ChildErrorTolerance();

// ---- item element ----
// True while an item element is being read (the item and its children are
// created, reset and loaded).
bool ItemTreeLoading();
TCustomXItem* CreateItemFromXml(_xmlNode* element, int mask, int& messageId, int idClass);
int ReloadItemFromXml(_xmlNode* element, TCustomXItem* item, int mask);
int ReadPrivateData(_xmlNode* itemElement, const char* key, AnsiString& text);
int WritePrivateData(_xmlNode* itemElement, const char* key, const AnsiString& text);
_xmlNode* FindPrivateData(_xmlNode* itemElement, const char* key);
_xmlNode* GetPrivateData(_xmlNode* itemElement, const char* key);
int WriteCDataText(_xmlNode* element, const AnsiString& text);

// The clipboard data mask bit added to every clipboard save and load.
constexpr int kClipboardMaskBit = 0x100000;
// True while items are being made from the clipboard: a paste, not a file.
// A load with every mask bit set cannot tell the two apart by its mask.
bool ItemsPasting();
