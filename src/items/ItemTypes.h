// The process-wide registry of item types: display name, class name (the XML
// element name), flag word, image, property-page width, registration order and
// the containment rules of every item class.
#pragma once

#include "sys/WinTypes.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

struct ItemTypeRecord;

struct ItemContainmentRule {
  const ItemTypeRecord* ChildType = nullptr;  // the child's record: flag changes show through
  int Kind = 0;                               // bit 0 created automatically, bit 1 offered in the add menu
};

struct ItemTypeRecord {
  std::vector<ItemContainmentRule> Rules;
  int TypeId = 0;
  int NameId = 0;  // display-name message id
  AnsiString ClassName;
  DWORD Flags = 0;
  int ImageIndex = -1;
  int Reserved1 = 0;
  int Reserved2 = -1;
  int PropertyWidth = 150;
  int Ordinal = 0;
};

// Flag word bits.
constexpr DWORD itfProject = 0x1;          // root belongs to the open project
constexpr DWORD itfMainRoot = 0x2;         // the main root (the project)
constexpr DWORD itfPropertyPage = 0x8;
constexpr DWORD itfInTree = 0x20;
constexpr DWORD itfMovable = 0x40;
constexpr DWORD itfEditName = 0x80;
constexpr DWORD itfSortedChildren = 0x100;
constexpr DWORD itfProtected = 0x200;
constexpr DWORD itfNoRenameNotice = 0x400;
constexpr DWORD itfHelpTopic = 0x800;
constexpr DWORD itfCanCopy = 0x1000;
constexpr DWORD itfCanPaste = 0x2000;

class TItemTypes {
 public:
  TItemTypes();
  ~TItemTypes();
  TItemTypes(const TItemTypes&) = delete;
  TItemTypes& operator=(const TItemTypes&) = delete;

  // 0, or 15455 when the type id is already registered.
  int Register(int typeId, int nameId, const AnsiString& className, DWORD flags, int imageIndex,
               int reserved1 = 0, int reserved2 = -1);
  // 0, or 15455 when the parent or the child is not registered.
  int AllowChildType(int parentTypeId, int childTypeId, int kind);

  void SetPropertyWidth(int typeId, int width);
  int GetPropertyWidth(int typeId) const;
  void SetImageIndex(int typeId, int imageIndex);
  int GetImageIndex(int typeId) const;
  void SetFlag5(int typeId, bool on);
  DWORD GetFlags(int typeId) const;

  bool HasFlag0(int typeId) const { return Flag(typeId, 0x1); }
  bool HasFlag1(int typeId) const { return Flag(typeId, 0x2); }
  bool IsMainRootType(int typeId) const { return Flag(typeId, 0x2); }
  bool HasFlag3(int typeId) const { return Flag(typeId, 0x8); }
  bool HasFlag5(int typeId) const { return Flag(typeId, 0x20); }
  bool HasFlag6(int typeId) const { return Flag(typeId, 0x40); }
  bool HasFlag7(int typeId) const { return Flag(typeId, 0x80); }
  bool HasSortedChildren(int typeId) const { return Flag(typeId, 0x100); }
  bool HasFlag9(int typeId) const { return Flag(typeId, 0x200); }
  bool HasFlag10(int typeId) const { return Flag(typeId, 0x400); }

  int GetOrdinal(int typeId) const;
  AnsiString GetDisplayName(int typeId) const;
  void GetDisplayName(int typeId, AnsiString& name) const { name = GetDisplayName(typeId); }
  AnsiString GetClassName(int typeId) const;
  void GetClassName(int typeId, AnsiString& name) const { name = GetClassName(typeId); }
  int TypeIdOfClassName(const AnsiString& className) const;

  // True with the first matching rule's kind in `kind`; false leaves `kind` alone.
  bool IsChildType(int parentTypeId, int childTypeId, int& kind) const;
  bool IsChildType(int parentTypeId, int childTypeId) const {
    int k = 0;
    return IsChildType(parentTypeId, childTypeId, k);
  }
  bool HasChildTypes(int typeId) const;
  bool HasChildTypeWithFlag5(int typeId) const;

  // Iteration in registration order: index from FirstIndex(), NextTypeId until 0.
  static int FirstIndex() { return 0; }
  int NextTypeId(int& index) const;
  int Count() const { return static_cast<int>(order_.size()); }

  const ItemTypeRecord* Find(int typeId) const;

  // Resolver for element names that no registered type uses; answers a type id or 0.
  std::function<int(const AnsiString& className)> OnUnknownClassName;

 private:
  bool Flag(int typeId, DWORD mask) const;
  ItemTypeRecord* FindMutable(int typeId);

  std::unordered_map<int, std::unique_ptr<ItemTypeRecord>> types_;
  std::unordered_map<AnsiString, int> classNames_;
  std::vector<int> order_;
};

// The registry, created on first use; never null.
TItemTypes& ItemTypes();
// Destroys the registry; a later ItemTypes() starts an empty one.
void ReleaseItemTypes();

// The help service registers its topic keys here once it exists; while unset,
// registrations of types with the help-topic flag are not passed on.
void SetItemTypeHelpRegistrar(std::function<void(const AnsiString& key)> registrar);
