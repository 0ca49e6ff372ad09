#include "code_items/STCode.h"

#include "code_items/SymbolCache.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/symbols/DeclarationNode.h"
#include "compiler/iec/symbols/ScopeBuilder.h"
#include "compiler/iec/symbols/SymbolTable.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "project/CustomPOULib.h"
#include "project/Function.h"
#include "project/POUElement.h"
#include "project/Program.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <iterator>
#include <memory_resource>
#include <optional>
#include <cstring>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int kResourceType = 10600;
constexpr std::int32_t kDerivationEnum = 2;
constexpr std::int32_t kDerivationArray = 3;
constexpr std::int32_t kDerivationStruct = 4;
// An array data type of an array data type of ...: deeper than any project
// declares, and a type that names itself ends there.
constexpr int kNamedArrayDepth = 16;

// What an item declares follows from its class alone.
enum class ItemClass : std::uint8_t { Function, VariableList, Block, Library, DataType, Other };

// A walk meets tens of thousands of items of a handful of classes: each class
// is tested with dynamic_cast once, not each item.
ItemClass ClassOf(TCustomXItem& item) {
  thread_local std::unordered_map<std::type_index, ItemClass> known;
  // Siblings are mostly of one class (a cache's entries, a folder's POUs).
  thread_local const std::type_info* lastType = nullptr;
  thread_local ItemClass lastClass = ItemClass::Other;
  // The classes met so far by their type's address: hashing a type's name
  // for the map cost more than the rest of most items' visit. The map
  // answers for a type told apart by its name only.
  struct Seen {
    const std::type_info* type;
    ItemClass c;
  };
  thread_local Seen seen[16];
  thread_local std::size_t nSeen = 0;
  const std::type_info& type = typeid(item);
  if (lastType == &type) return lastClass;
  lastType = &type;
  for (std::size_t i = 0; i < nSeen; ++i)
    if (seen[i].type == &type) return lastClass = seen[i].c;
  const std::type_index key(type);
  if (const auto it = known.find(key); it != known.end()) {
    if (nSeen < std::size(seen)) seen[nSeen++] = {&type, it->second};
    return lastClass = it->second;
  }
  ItemClass c = ItemClass::Other;
  if (dynamic_cast<TCustomFunction*>(&item))
    c = ItemClass::Function;
  else if (dynamic_cast<TCustomVariables*>(&item))
    c = ItemClass::VariableList;
  else if (dynamic_cast<TCustomFBlock*>(&item) || dynamic_cast<TCustomProgram*>(&item))
    c = ItemClass::Block;
  else if (dynamic_cast<TCustomPOULib*>(&item))
    c = ItemClass::Library;
  else if (dynamic_cast<TCustomDataType*>(&item))
    c = ItemClass::DataType;
  known.emplace(key, c);
  if (nSeen < std::size(seen)) seen[nSeen++] = {&type, c};
  return lastClass = c;
}

// The walks of the project's declarations meet each item cold: what
// DeclaresNothing and the item's entry read of the child at `at` of
// `parent` (of `count`) is asked for a few siblings ahead.
inline void PrefetchDeclarationAhead(const TCustomXItem& parent, int at, int count) {
  if (at >= count) return;
  if (const TCustomXItem* ahead = (*parent.Children)[static_cast<std::size_t>(at)]) {
    __builtin_prefetch(ahead);
    __builtin_prefetch(&ahead->TypeId);
    __builtin_prefetch(&ahead->Children);
  }
}

// The records of a list are read in order and each is cold in a steady
// build: the lines a declaration reads of the one at `at` are asked for a few
// records ahead.
inline void PrefetchDeclaredRecordAhead(const TVarList& records, int at) {
  if (at >= static_cast<int>(records.size())) return;
  if (const TVarRecord* next = records[static_cast<std::size_t>(at)]) {
    __builtin_prefetch(&next->Name);
    __builtin_prefetch(&next->AttributeFlags);
    __builtin_prefetch(&next->Dimension);
  }
}

// An item of no declaring class without children (a symbol-cache entry, a
// code body): its node would be a transparent leaf, adding nothing to a table.
bool DeclaresNothing(TCustomXItem& item) {
  return item.GetChildCount() == 0 && item.TypeId != kResourceType && ClassOf(item) == ItemClass::Other;
}

// Whether a partial declaration takes `item`: a POU or a data type when the
// keep does, everything else (the folders, libraries and lists that hold
// them) always.
bool Kept(const TSTCode::TDeclarationKeep& keep, TCustomXItem& item) {
  switch (ClassOf(item)) {
    case ItemClass::Function:
    case ItemClass::Block:
    case ItemClass::DataType:
      return keep.item(item);
    default:
      return true;
  }
}

class SignatureSink;

}  // namespace

// The answers one walk needs again and again: a project names few types and
// dimensions many times over, and nothing they depend on changes during a walk.
struct TSTCode::DeclarationMemo {
  explicit DeclarationMemo(const TSymbolCache* symbols) : cache(symbols) {}

  // A POU's own names can hide a type's (a variable s3 beside a structure S3),
  // so what a named type stands for differs from POU to POU while the rest of
  // the project's declarations do not. In placeholder mode each named type
  // becomes a numbered stand-in, bound to its meaning for one POU afterwards.
  static constexpr std::int32_t kPlaceholderKind = 0x7FFF0000;

  CustomTypeRef NamedType(const AnsiString& typeName) {
    if (placeholders) {
      const auto [it, added] = slots.try_emplace(typeName, static_cast<std::uint32_t>(slotNames.size()));
      if (added) slotNames.push_back(typeName);
      CustomTypeRef ref;
      ref.itemId = it->second;
      ref.kind = kPlaceholderKind;
      return ref;
    }
    return Resolved(typeName);
  }

  // What a variable or member declared with a named type is: the type's item,
  // or for an array data type its element type with the array's dimensions
  // (a declaration's own dimensions come on top). Never a stand-in.
  TypeDescriptor NamedBase(const AnsiString& typeName, int depth = 0) {
    if (const auto it = bases.find(typeName); it != bases.end()) return it->second;
    const Named& named = Lookup(typeName);
    TypeDescriptor base = TypeDescriptor::Custom(named.ref, 0);
    if (const TCustomDataType* type = named.dataType;
        type && type->Def.dt_derivation == kDerivationArray && depth < kNamedArrayDepth) {
      const TDataTypeDefinition& def = type->Def;
      const int code = TIECDataDef::TypeCode(def.dt_array_type);
      // A library's array type names its element bare, meaning the library's
      // own type wherever the array type is used.
      base = code != 0 ? TypeDescriptor::Iec(code, 0)
                       : NamedBase(ScopedItemName(type, def.dt_array_type), depth + 1);
      base.dimensions += DimensionCount(def.dt_array_dim);
    }
    bases.emplace(typeName, base);
    return base;
  }

  CustomTypeRef Resolved(const AnsiString& typeName) { return Lookup(typeName).ref; }
  // The data type a name stands for, null for any other item or none.
  TCustomDataType* ResolvedDataType(const AnsiString& typeName) { return Lookup(typeName).dataType; }

  // The item found is kept with its reference: a name's base and its array
  // elements read it again, and finding it by its id and casting it again
  // cost more than the lookup.
  struct Named {
    CustomTypeRef ref;
    TCustomDataType* dataType;
  };
  const Named& Lookup(const AnsiString& typeName) {
    const auto it = named.find(typeName);
    if (it != named.end()) return it->second;
    return named.emplace(typeName, Find(typeName)).first->second;
  }
  // Lookup's answer, not kept: for names asked once.
  Named Find(const AnsiString& typeName) const {
    Named found{};
    found.ref.itemId = 0;
    found.ref.kind = OTHER;
    found.dataType = nullptr;
    const TSymbolCacheItem* entry = cache ? cache->FindTypeEntry(typeName) : nullptr;
    TCustomXItem* item = entry ? FindItemById(entry->Data.SourceId) : nullptr;
    if (entry && within && !Within(item)) beyond = true;
    if (item) {
      found.ref.itemId = static_cast<std::uint32_t>(item->Id);
      if (auto* type = dynamic_cast<TCustomDataType*>(item)) {
        if (found.ref.itemId != 0) found.dataType = type;
        if (type->Def.dt_derivation == kDerivationStruct) found.ref.kind = STRUCT;
      } else if (dynamic_cast<TPOUElement*>(item)) {
        found.ref.kind = FB;
      }
    }
    return found;
  }

  int DimensionCount(const AnsiString& dimension) {
    if (dimension.empty()) return 0;
    const auto it = dims.find(dimension);
    if (it != dims.end()) return it->second;
    TStringList ranges;
    TIECDataDef::SplitDimension(dimension, &ranges);
    dims.emplace(dimension, ranges.Count());
    return ranges.Count();
  }

  // Whether `item` lies under one of the `within` roots (null: none found).
  bool Within(const TCustomXItem* item) const {
    if (!item) return false;
    while (item->Parent) item = item->Parent;
    return item == within[0] || item == within[1];
  }

  const TSymbolCache* cache;
  // When set, the roots whose walk reads what the answers depend on: `beyond`
  // tells of an answer found elsewhere (or of an entry naming no item).
  const TCustomXItem* const* within = nullptr;
  mutable bool beyond = false;
  std::unordered_map<AnsiString, Named> named;
  std::unordered_map<AnsiString, TypeDescriptor> bases;
  std::unordered_map<AnsiString, int> dims;
  bool placeholders = false;
  // Leaves out the items DeclaresNothing finds: the tree then only serves to
  // build a table, which they would not change.
  bool omitInert = false;
  // When set, only the POUs, data types and records it takes are declared
  // (TReadingTable).
  const TSTCode::TDeclarationKeep* keep = nullptr;
  std::unordered_map<AnsiString, std::uint32_t> slots;
  std::vector<AnsiString> slotNames;  // by stand-in number
  // When set (with omitInert and no keep), the walk writes the signature of
  // what it declares as AppendDeclarationSignature would, and the binding's
  // part to `binding`: a table declared anew is read once, not twice.
  SignatureSink* signature = nullptr;
  SignatureSink* binding = nullptr;
};

namespace {

using Memo = TSTCode::DeclarationMemo;

TypeDescriptor NamedType(const AnsiString& typeName, int dims, Memo& memo) {
  if (memo.placeholders) return TypeDescriptor::Custom(memo.NamedType(typeName), dims);
  TypeDescriptor type = memo.NamedBase(typeName);
  type.dimensions += dims;
  return type;
}

// Built in place: moving a node copies its details.
// A type named bare inside a namespaced library is the library's own where
// it has one (ScopedItemName): the walk's cache is the scope of the POU being
// read, which may be the program's, and would find the project's item of the name.
TypeDescriptor RecordType(const TVarRecord& rec, const TCustomXItem& list, Memo& memo) {
  const int dims = memo.DimensionCount(rec.GetDimension());
  return rec.UserTypeName.Empty()
             ? TypeDescriptor::Iec(rec.GetTypeCode(), dims)
             : NamedType(ScopedItemName(&list, rec.GetUserTypeName()), dims, memo);
}

TypeDescriptor MemberType(const TDataTypeMember& member, const TCustomXItem& structure, Memo& memo) {
  const int dims = memo.DimensionCount(member.Dim);
  const int code = TIECDataDef::TypeCode(member.Type);
  return code != 0 ? TypeDescriptor::Iec(code, dims) : NamedType(ScopedItemName(&structure, member.Type), dims, memo);
}

void AddVariableNode(std::vector<DeclarationNode>& nodes, const TVarRecord& rec, int place, const TCustomXItem& list,
                     Memo& memo) {
  const TypeDescriptor type = RecordType(rec, list, memo);
  const auto owner = static_cast<std::uint32_t>(list.Id);
  nodes.emplace_back(owner, rec.GetName(), DeclarationKind::Variable,
                     std::make_unique<VarDetails>(rec.IsInOut(), rec.IsRetain(), rec.IsExternal(), rec.IsConstant(),
                                                  type, AnsiString(), owner, place));
}

void AddMemberNode(std::vector<DeclarationNode>& nodes, const TDataTypeMember& member, const TCustomXItem& structure,
                   Memo& memo) {
  const TypeDescriptor type = MemberType(member, structure, memo);
  const auto owner = static_cast<std::uint32_t>(structure.Id);
  nodes.emplace_back(owner, member.Name, DeclarationKind::Variable,
                     std::make_unique<VarDetails>(false, false, false, false, type, AnsiString(), owner));
}

// The item's own node over the nodes of its children.
DeclarationNode ItemNode(TCustomXItem& item, std::vector<DeclarationNode> nodes, Memo& memo) {
  const auto id = static_cast<std::uint32_t>(item.Id);
  DeclarationKind kind = DeclarationKind::Other;
  std::unique_ptr<SymbolDetails> details;
  switch (ClassOf(item)) {
    case ItemClass::Function:
      kind = DeclarationKind::Function;
      details = std::make_unique<FunctionDetails>(id);
      break;
    case ItemClass::VariableList: {
      kind = DeclarationKind::VariableList;
      auto& list = static_cast<TCustomVariables&>(item);
      if (list.Vars) {
        // A POU's own lists are its scope, whole; a list of the resource or
        // of the device's points only by the records the keep takes.
        const bool own = item.Parent && (ClassOf(*item.Parent) == ItemClass::Function ||
                                         ClassOf(*item.Parent) == ItemClass::Block);
        const TSTCode::TDeclarationKeep* keep = own ? nullptr : memo.keep;
        nodes.reserve(nodes.size() + static_cast<std::size_t>(keep ? 0 : list.Vars->Count()));
        for (int i = 0; i < list.Vars->Count(); ++i)
          if (const TVarRecord* rec = list.Vars->GetVar(i); rec && (!keep || keep->record(*rec)))
            AddVariableNode(nodes, *rec, i, item, memo);
      }
      break;
    }
    case ItemClass::Block:
      kind = DeclarationKind::FunctionBlock;
      details = std::make_unique<FbDetails>(id);
      break;
    case ItemClass::Library:
      kind = DeclarationKind::Library;
      details = std::make_unique<NamespaceDetails>(id, static_cast<TCustomPOULib&>(item).Attributes().lib_namespace);
      break;
    case ItemClass::DataType: {
      const TDataTypeDefinition& def = static_cast<TCustomDataType&>(item).Def;
      if (def.dt_derivation == kDerivationStruct) {
        kind = DeclarationKind::Struct;
        nodes.reserve(nodes.size() + def.Members.size());
        for (const TDataTypeMember& member : def.Members) AddMemberNode(nodes, member, item, memo);
        details = std::make_unique<StructDetails>(id);
      } else if (def.dt_derivation == kDerivationEnum) {
        kind = DeclarationKind::Enum;
        nodes.reserve(nodes.size() + def.EnumItems.size());
        for (const TDataTypeEnumItem& value : def.EnumItems)
          nodes.emplace_back(id, value.Name, DeclarationKind::EnumItem, std::make_unique<EnumItemDetails>(value.Name, id));
        details = std::make_unique<EnumDetails>(id, TypeDescriptor::Iec(EnumBaseCode(def), 0));
      } else {
        kind = DeclarationKind::TypeDef;
        details = std::make_unique<TypeDefDetails>(id);
      }
      break;
    }
    case ItemClass::Other:
      if (item.TypeId == kResourceType) {
        kind = DeclarationKind::Resource;
        details = std::make_unique<NamespaceDetails>(id, AnsiString());
      }
      break;
  }
  return DeclarationNode(id, item.Name, kind, std::move(details), std::move(nodes));
}

// ---- the signature of a walk ----

// Writes a signature through a pointer into room made ahead: a walk writes a
// few bytes at a time, some ten times for each variable of the project, and
// a string's append per piece cost more than the rest of the walk.
class SignatureSink {
 public:
  explicit SignatureSink(std::string& out) : out_(out) {
    const std::size_t at = out.size();
    out.resize(std::max(out.capacity(), at + kChunk));
    w_ = out.data() + at;
    end_ = out.data() + out.size();
  }
  ~SignatureSink() { out_.resize(static_cast<std::size_t>(w_ - out_.data())); }
  SignatureSink(const SignatureSink&) = delete;
  SignatureSink& operator=(const SignatureSink&) = delete;

  void Char(char c) {
    Room(1);
    *w_++ = c;
  }
  void Number(std::uint32_t value) {
    Room(sizeof value);
    std::memcpy(w_, &value, sizeof value);
    w_ += sizeof value;
  }
  void Text(const AnsiString& text) {
    Number(static_cast<std::uint32_t>(text.size()));
    Room(text.size());
    std::memcpy(w_, text.data(), text.size());
    w_ += text.size();
  }
  // A fixed-size text field of a variable record as its getter reads it,
  // without the getter's copy. A field is at least kShortField bytes, and
  // its text mostly shorter: copied whole, and the rest written over next.
  // An empty field is not read past its first byte, which for most fields
  // is the only one of its line of the record the walk touches.
  void Field(const char* field, std::size_t capacity) {
    const std::size_t n = FixedTextLength(field, capacity);
    Number(static_cast<std::uint32_t>(n));
    if (n == 0) return;
    Room(std::max(n, kShortField));
    if (n <= kShortField)
      std::memcpy(w_, field, kShortField);
    else
      std::memcpy(w_, field, n);
    w_ += n;
  }
  static constexpr std::size_t kShortField = 32;

 private:
  static constexpr std::size_t kChunk = 4096;
  void Room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - w_) < n) Grow(n);
  }
  // The room doubles, but is opened (zeroed) a chunk at a time: a project's
  // signature runs to megabytes, and zeroing the whole of each doubling
  // touched fresh pages the signature never reached.
  [[gnu::noinline]] void Grow(std::size_t n) {
    const std::size_t at = static_cast<std::size_t>(w_ - out_.data());
    const std::size_t want = at + n + kChunk;
    if (want > out_.capacity()) out_.reserve(std::max(2 * out_.capacity(), want));
    out_.resize(want);
    w_ = out_.data() + at;
    end_ = out_.data() + out_.size();
  }

  std::string& out_;
  char* w_;
  char* end_;
};

// An elementary type by its code, or a named one by its name: what the name
// stands for is bound per POU (see DeclarationMemo).
void PutType(SignatureSink& out, bool named, const AnsiString& typeName, int code) {
  if (!named) {
    out.Char('i');
    out.Number(static_cast<std::uint32_t>(code));
    return;
  }
  out.Char('c');
  out.Text(typeName);
}

// Everything ItemNode reads of `item` itself, children aside; to `binding`
// what a named type's binding reads of it beyond that.
void PutItem(SignatureSink& out, SignatureSink& binding, TCustomXItem& item, ItemClass c) {
  out.Char(static_cast<char>('A' + static_cast<int>(c)));
  out.Number(static_cast<std::uint32_t>(item.Id));
  out.Number(static_cast<std::uint32_t>(item.TypeId));
  out.Text(item.Name);
  switch (c) {
    case ItemClass::VariableList: {
      auto& list = static_cast<TCustomVariables&>(item);
      const int count = list.Vars ? list.Vars->Count() : 0;
      out.Number(static_cast<std::uint32_t>(count));
      static_assert(sizeof(TVarRecord::Name) >= SignatureSink::kShortField &&
                    sizeof(TVarRecord::Dimension) >= SignatureSink::kShortField &&
                    sizeof(TVarRecord::UserTypeName) >= SignatureSink::kShortField);
      for (int i = 0; i < count; ++i) {
        PrefetchDeclaredRecordAhead(list.Vars->Records, i + 3);
        const TVarRecord* rec = list.Vars->GetVar(i);
        if (!rec) {
          out.Char('-');
          continue;
        }
        out.Char(static_cast<char>('0' + (rec->IsInOut() ? 1 : 0) + (rec->IsRetain() ? 2 : 0) +
                                   (rec->IsExternal() ? 4 : 0) + (rec->IsConstant() ? 8 : 0)));
        out.Field(rec->Name.Stored(), sizeof rec->Name);
        out.Field(rec->Dimension.Stored(), sizeof rec->Dimension);
        if (rec->UserTypeName.Empty()) {
          out.Char('i');
          out.Number(static_cast<std::uint32_t>(rec->GetTypeCode()));
        } else {
          out.Char('c');
          out.Field(rec->UserTypeName.Stored(), sizeof rec->UserTypeName);
        }
      }
      break;
    }
    case ItemClass::Library:
      out.Text(static_cast<TCustomPOULib&>(item).Attributes().lib_namespace);
      break;
    case ItemClass::DataType: {
      const TDataTypeDefinition& def = static_cast<TCustomDataType&>(item).Def;
      out.Number(static_cast<std::uint32_t>(def.dt_derivation));
      if (def.dt_derivation == kDerivationStruct) {
        out.Number(static_cast<std::uint32_t>(def.Members.size()));
        for (const TDataTypeMember& member : def.Members) {
          out.Text(member.Name);
          out.Text(member.Dim);
          const int code = TIECDataDef::TypeCode(member.Type);
          PutType(out, code == 0, member.Type, code);
        }
      } else if (def.dt_derivation == kDerivationEnum) {
        out.Number(static_cast<std::uint32_t>(EnumBaseCode(def)));
        out.Number(static_cast<std::uint32_t>(def.EnumItems.size()));
        for (const TDataTypeEnumItem& value : def.EnumItems) out.Text(value.Name);
      } else if (def.dt_derivation == kDerivationArray) {
        binding.Number(static_cast<std::uint32_t>(item.Id));
        binding.Text(def.dt_array_type);
        binding.Text(def.dt_array_dim);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

DeclarationNode TSTCode::DeclareSymbols(TCustomXItem& root, const TSymbolCache* cache) {
  DeclarationMemo memo(cache);
  return DeclareSymbols(root, memo);
}

DeclarationNode TSTCode::DeclareSymbols(TCustomXItem& root, DeclarationMemo& memo) {
  struct Frame {
    TCustomXItem* Item;
    int Next;
    std::vector<DeclarationNode> Nodes;
  };
  std::vector<Frame> stack;
  // What the signature's walk writes as it enters an item; its ')' follows
  // the item's children.
  const auto sign = [&memo](TCustomXItem& item, int count) {
    if (!memo.signature) return;
    PutItem(*memo.signature, *memo.binding, item, ClassOf(item));
    memo.signature->Number(static_cast<std::uint32_t>(count));
  };
  sign(root, root.GetChildCount());
  stack.push_back({&root, 0, {}});
  // A build reads the whole project so at its first body: the window paints
  // between items, as during the build's other walks, a few dozen at a time
  // (most items take less than the clock's read).
  for (unsigned step = 0;; ++step) {
    if (step % 32 == 0) PaintWhileBusy();
    Frame& top = stack.back();
    if (top.Next < top.Item->GetChildCount()) {
      TCustomXItem* child = top.Item->GetChild(top.Next++);
      if (child && !(memo.omitInert && DeclaresNothing(*child)) && (!memo.keep || Kept(*memo.keep, *child))) {
        // The entries of a cache of bare entries would each be left out: as
        // in the signature's walk, they are not read (one per variable of
        // the project, each cold).
        const int count = child->GetChildCount();
        const bool bare = memo.omitInert && typeid(*child) == typeid(TSymbolCache) &&
                          static_cast<const TSymbolCache&>(*child).HoldsOnlyBareEntries();
        sign(*child, count);
        stack.push_back({child, bare ? count : 0, {}});
        if (!bare) stack.back().Nodes.reserve(static_cast<std::size_t>(count));
      }
      continue;
    }
    if (memo.signature) memo.signature->Char(')');
    DeclarationNode node = ItemNode(*top.Item, std::move(top.Nodes), memo);
    stack.pop_back();
    if (stack.empty()) return node;
    stack.back().Nodes.push_back(std::move(node));
  }
}

// The same walk as DeclareSymbols, writing what each node is made of instead of
// the node: equal signatures give equal trees. An item that declares nothing
// and holds nothing (a symbol-cache entry) adds nothing to a table, so it is
// left out.
void TSTCode::AppendDeclarationSignature(TCustomXItem& root, std::string& out, std::string& binding) {
  struct Frame {
    TCustomXItem* Item;
    int Next;
  };
  std::vector<Frame> stack;
  SignatureSink sink(out);
  SignatureSink bindingSink(binding);
  auto enter = [&](TCustomXItem& item) {
    if (&item != &root && DeclaresNothing(item)) return;
    const ItemClass c = ClassOf(item);
    const int count = item.GetChildCount();
    PutItem(sink, bindingSink, item, c);
    sink.Number(static_cast<std::uint32_t>(count));
    // A cache of bare entries adds nothing beyond its count: its entries are
    // not read.
    const bool bare = c == ItemClass::Other && typeid(item) == typeid(TSymbolCache) &&
                      static_cast<const TSymbolCache&>(item).HoldsOnlyBareEntries();
    stack.push_back({&item, bare ? count : 0});
  };
  enter(root);
  for (unsigned step = 0; !stack.empty(); ++step) {
    if (step % 32 == 0) PaintWhileBusy();
    Frame& top = stack.back();
    const int n = top.Item->GetChildCount();
    if (top.Next < n) {
      PrefetchDeclarationAhead(*top.Item, top.Next + 2, n);
      if (TCustomXItem* child = top.Item->GetChild(top.Next++)) enter(*child);
      continue;
    }
    sink.Char(')');
    stack.pop_back();
  }
}


// ---- a project's table straight from its items ----

namespace {

// The node DeclareSymbols would make of an item or a record, with the symbol
// the table's builder would make of it (none where it defines none) made at
// once, while what it reads of the item is at hand. A project's tree of
// nodes, each with its list of children and its details in blocks of their
// own, was made and thrown away at every declaration; these are a few lists.
struct FlatNode {
  std::shared_ptr<Symbol> symbol;
  std::uint32_t first = 0;  // its children in FlatDeclarations::children
  std::uint32_t count = 0;
  std::uint32_t itemId = 0;
  // The symbols its children define in the scope they are built into: its
  // own, or for a transparent node the one around it.
  std::uint32_t defines = 0;
  DeclarationKind kind = DeclarationKind::Other;
};

// Whether the builder defines `node` in the scope it is met in, or builds
// its children into that scope (transparent).
bool Defines(const FlatNode& node) {
  switch (node.kind) {
    case DeclarationKind::FunctionBlock:
    case DeclarationKind::Function:
    case DeclarationKind::Struct:
    case DeclarationKind::Enum:
    case DeclarationKind::Variable:
    case DeclarationKind::EnumItem:
      return true;
    case DeclarationKind::Library:
      return node.symbol != nullptr;
    default:
      return false;
  }
}
bool Transparent(const FlatNode& node) { return node.kind != DeclarationKind::Resource && !Defines(node); }

struct FlatDeclarations {
  // A project's walk makes tens of thousands of nodes: their lists start
  // past the sizes a small one's grow through.
  explicit FlatDeclarations(ConcreteTable& into) : arena(into.SymbolArena()) {
    children.reserve(std::size_t{1} << 14);
    pending.reserve(std::size_t{1} << 10);
  }

  template <class D, class... Args>
  std::shared_ptr<Symbol> Make(AnsiString name, Args&&... args) {
    return std::allocate_shared<SymbolWith<D>>(arena, std::move(name), std::forward<Args>(args)...);
  }
  // A node the walk has made, for its parent's children.
  void Add(DeclarationKind kind, std::uint32_t id, std::shared_ptr<Symbol> symbol, std::uint32_t first = 0,
           std::uint32_t count = 0, std::uint32_t defines = 0) {
    if (made % kChunk == 0) chunks.push_back(std::make_unique<FlatNode[]>(kChunk));
    if (kind == DeclarationKind::Resource || (symbol && IdentifiedAs(symbol->details.get()))) {
      ++opened;
      if (symbol) ++identified;
    }
    chunks.back()[made % kChunk] = FlatNode{std::move(symbol), first, count, id, defines, kind};
    pending.push_back(made++);
  }
  // The symbols the nodes of `list` define in the scope they are built into.
  template <class It>
  std::uint32_t DefinedBy(It begin, It end) {
    std::uint32_t n = 0;
    for (It i = begin; i != end; ++i) {
      const FlatNode& node = Node(*i);
      n += Defines(node) ? 1 : Transparent(node) ? node.defines : 0;
    }
    return n;
  }
  FlatNode& Node(std::uint32_t i) { return chunks[i / kChunk][i % kChunk]; }

  std::pmr::polymorphic_allocator<std::byte> arena;
  // The nodes by number, in blocks that stay where they are: one list of a
  // project's nodes grew by copies, each into pages of its own.
  static constexpr std::uint32_t kChunk = 2048;
  std::vector<std::unique_ptr<FlatNode[]>> chunks;
  std::uint32_t made = 0;
  // The scopes the nodes open and the items' symbols among them.
  std::size_t opened = 0;
  std::size_t identified = 0;
  // The variables the table holds, as they are defined, whose type is a
  // stand-in (IndexStandIns): found here, the table is not read again.
  std::vector<VarDetails*> standIns;
  std::vector<std::uint32_t> children;  // each node's, one after another
  // The children made so far of the items the walk is in, outermost first.
  std::vector<std::uint32_t> pending;
};

// ItemNode's node of `item` over its children's, those of `flat.pending`
// from `at` on, which it takes.
void AddItem(FlatDeclarations& flat, TCustomXItem& item, std::size_t at, Memo& memo) {
  const auto id = static_cast<std::uint32_t>(item.Id);
  DeclarationKind kind = DeclarationKind::Other;
  std::shared_ptr<Symbol> symbol;
  switch (ClassOf(item)) {
    case ItemClass::Function:
      kind = DeclarationKind::Function;
      symbol = flat.Make<FunctionDetails>(item.Name, id);
      break;
    case ItemClass::VariableList: {
      kind = DeclarationKind::VariableList;
      auto& list = static_cast<TCustomVariables&>(item);
      if (!list.Vars) break;
      const int count = list.Vars->Count();
      for (int i = 0; i < count; ++i) {
        // Cold where the signature did not read them just now.
        PrefetchDeclaredRecordAhead(list.Vars->Records, i + 3);
        const TVarRecord* rec = list.Vars->GetVar(i);
        if (!rec) continue;
        const TypeDescriptor type = RecordType(*rec, item, memo);
        flat.Add(DeclarationKind::Variable, id,
                 flat.Make<VarDetails>(rec->GetName(), rec->IsInOut(), rec->IsRetain(),
                                       rec->IsExternal(), rec->IsConstant(), type, AnsiString(), id, i));
      }
      break;
    }
    case ItemClass::Block:
      kind = DeclarationKind::FunctionBlock;
      symbol = flat.Make<FbDetails>(item.Name, id);
      break;
    case ItemClass::Library: {
      kind = DeclarationKind::Library;
      // A library without a namespace declares into the scope around it.
      const AnsiString& space = static_cast<TCustomPOULib&>(item).Attributes().lib_namespace;
      if (!space.empty()) symbol = flat.Make<NamespaceDetails>(space, id, space);
      break;
    }
    case ItemClass::DataType: {
      const TDataTypeDefinition& def = static_cast<TCustomDataType&>(item).Def;
      if (def.dt_derivation == kDerivationStruct) {
        kind = DeclarationKind::Struct;
        for (const TDataTypeMember& member : def.Members)
          flat.Add(DeclarationKind::Variable, id,
                   flat.Make<VarDetails>(member.Name, false, false, false, false, MemberType(member, item, memo),
                                         AnsiString(), id));
        symbol = flat.Make<StructDetails>(item.Name, id);
      } else if (def.dt_derivation == kDerivationEnum) {
        kind = DeclarationKind::Enum;
        for (const TDataTypeEnumItem& value : def.EnumItems)
          flat.Add(DeclarationKind::EnumItem, id, flat.Make<EnumItemDetails>(value.Name, value.Name, id));
        symbol = flat.Make<EnumDetails>(item.Name, id, TypeDescriptor::Iec(EnumBaseCode(def), 0));
      } else {
        // Declares into the scope around it, as a folder does.
        kind = DeclarationKind::TypeDef;
      }
      break;
    }
    case ItemClass::Other:
      if (item.TypeId == kResourceType) kind = DeclarationKind::Resource;
      break;
  }
  const auto first = static_cast<std::uint32_t>(flat.children.size());
  const auto from = flat.pending.begin() + static_cast<std::ptrdiff_t>(at);
  const std::uint32_t defines = flat.DefinedBy(from, flat.pending.end());
  flat.children.insert(flat.children.end(), from, flat.pending.end());
  const auto count = static_cast<std::uint32_t>(flat.pending.size() - at);
  flat.pending.resize(at);
  flat.Add(kind, id, std::move(symbol), first, count, defines);
}

// DeclareSymbols' walk of `root` with `memo` (stand-ins, inert items left
// out, no keep), its nodes made into `flat`; the root's is the last.
void FlatWalk(FlatDeclarations& flat, TCustomXItem& root, Memo& memo) {
  struct Frame {
    TCustomXItem* Item;
    int Next;
    std::size_t At;  // where its children begin in flat.pending
  };
  std::vector<Frame> stack;
  const auto sign = [&memo](TCustomXItem& item, int count) {
    if (!memo.signature) return;
    PutItem(*memo.signature, *memo.binding, item, ClassOf(item));
    memo.signature->Number(static_cast<std::uint32_t>(count));
  };
  sign(root, root.GetChildCount());
  stack.push_back({&root, 0, flat.pending.size()});
  for (unsigned step = 0;; ++step) {
    if (step % 32 == 0) PaintWhileBusy();
    Frame& top = stack.back();
    const int n = top.Item->GetChildCount();
    if (top.Next < n) {
      PrefetchDeclarationAhead(*top.Item, top.Next + 2, n);
      TCustomXItem* child = top.Item->GetChild(top.Next++);
      if (child && !DeclaresNothing(*child)) {
        const int count = child->GetChildCount();
        // A type's test by name compares the names' bytes: the class, found
        // by the type's address, goes first.
        const bool bare = ClassOf(*child) == ItemClass::Other && typeid(*child) == typeid(TSymbolCache) &&
                          static_cast<const TSymbolCache&>(*child).HoldsOnlyBareEntries();
        sign(*child, count);
        stack.push_back({child, bare ? count : 0, flat.pending.size()});
      }
      continue;
    }
    if (memo.signature) memo.signature->Char(')');
    AddItem(flat, *top.Item, top.At, memo);
    stack.pop_back();
    if (stack.empty()) return;
  }
}

void FlatScope(ScopeBuilder& builder, FlatDeclarations& flat, std::vector<std::uint32_t>& work, std::uint32_t defines,
               std::uint32_t scopeId, Scope* parent, std::shared_ptr<Symbol> owner);

void FlatNested(ScopeBuilder& builder, FlatDeclarations& flat, const FlatNode& node, Scope* current,
                std::shared_ptr<Symbol> owner) {
  const auto begin = flat.children.begin() + node.first;
  std::vector<std::uint32_t> work(begin, begin + node.count);
  FlatScope(builder, flat, work, node.defines, node.itemId, current, std::move(owner));
}

// BuildScopeTables over the flat nodes, in the same order: a name declared
// twice in a scope keeps the same one of the two.
void FlatScope(ScopeBuilder& builder, FlatDeclarations& flat, std::vector<std::uint32_t>& work, std::uint32_t defines,
               std::uint32_t scopeId, Scope* parent, std::shared_ptr<Symbol> owner) {
  auto scope = std::make_unique<Scope>(scopeId, parent, std::move(owner));
  scope->Reserve(defines);
  for (std::size_t next = 0; next < work.size();) {
    if (++builder.sincePaint >= ScopeBuilder::kPaintEvery) {
      builder.sincePaint = 0;
      PaintWhileBusy();
    }
    FlatNode& n = flat.Node(work[next++]);
    switch (n.kind) {
      case DeclarationKind::Resource:
        FlatNested(builder, flat, n, scope.get(), nullptr);
        continue;
      case DeclarationKind::Library:
        if (!n.symbol) break;
        [[fallthrough]];
      case DeclarationKind::FunctionBlock:
      case DeclarationKind::Function:
      case DeclarationKind::Struct:
      case DeclarationKind::Enum: {
        std::shared_ptr<Symbol> symbol = std::move(n.symbol);
        FlatNested(builder, flat, n, scope.get(), symbol);
        scope->define(std::move(symbol));
        continue;
      }
      case DeclarationKind::Variable:
      case DeclarationKind::EnumItem: {
        Symbol* const defined = n.symbol.get();
        scope->define(std::move(n.symbol));
        // Kept unless the scope held the name already.
        if (!scope->symbols.empty() && scope->symbols.back().get() == defined)
          if (auto* var = DetailsAs<VarDetails>(defined->details.get());
              var && var->type.isCustom && var->type.customType.kind == Memo::kPlaceholderKind)
            flat.standIns.push_back(var);
        continue;
      }
      default:
        break;
    }
    // Transparent: the children belong to the scope being built.
    for (std::uint32_t i = 0; i < n.count; ++i) work.push_back(flat.children[n.first + i]);
  }
  builder.table->AddScope(std::move(scope));
}

}  // namespace


// ---- the declarations a build's runs share ----

namespace {

constexpr int kLibraryRepositoryType = 9900;

using Ref = TypeDescriptor;

// The caches a lookup from `outer` outwards goes through, each with its count
// of children: an entry detached by hand moves no generation but the count.
using CacheChain = std::vector<std::pair<const TSymbolCache*, int>>;
CacheChain ChainOf(const TSymbolCache* outer) {
  CacheChain chain;
  for (const TSymbolCache* c = outer; c; c = dynamic_cast<const TSymbolCache*>(FindItemById(c->ParentCache))) {
    // A chain wired into a ring ends where FindEntry's walk ends.
    if (std::any_of(chain.begin(), chain.end(), [&](const auto& link) { return link.first == c; })) break;
    chain.emplace_back(c, c->GetChildCount());
  }
  return chain;
}

// Numbers the sets of answers a binding holds, never giving one twice, so
// that answers kept apart from a binding tell whether they are still its.
std::uint64_t NewAnswers() {
  static std::uint64_t last = 0;
  return ++last;
}

// What the named types of the shared table stand for, bound for one POU at a
// time. A name means the same in every POU of one scope unless the POU's own
// cache lists it (a variable s3 beside a structure S3) or the name of an
// array type's element: so the answers of the cache enclosing a POU's own are
// kept, and a run resolves only the names its own cache lists. A run's
// binding then costs its POU's size, not the project's count of types, which
// grows with the project.
struct TypeBindings {
  std::vector<AnsiString> names;  // by stand-in number
  // The table's types declared with each, and the dimensions each declaration
  // gives of its own.
  std::vector<std::vector<std::pair<TypeDescriptor*, int>>> uses;
  std::vector<Ref> bound;  // what each stands for in the table now
  // Stand-in numbers by the folded name a cache entry holds when it answers
  // for them: the whole name, for "A.B" also "A", and the names of an array
  // type's elements.
  std::unordered_map<AnsiString, std::vector<std::uint32_t>> byEntryName;
  // The answers of a POU's enclosing cache (null: none), while no cache changes.
  std::unordered_map<const TSymbolCache*, std::vector<Ref>> byScope;
  // The chain each of byScope's answers was found through, checked again at
  // the first binding of a build: the signature walk does not read the caches
  // outside the roots (the external libraries' global one).
  std::vector<std::pair<const TSymbolCache*, CacheChain>> chains;
  bool checkChains = false;
  std::uint64_t scopeGeneration = 0;
  // `bound` holds these answers but for the names of lastOwn.
  const std::vector<Ref>* lastScope = nullptr;
  std::vector<std::uint32_t> lastOwn;
  // The answers held now (byScope's and those the POUs' caches keep, see
  // OwnAnswers): renewed when they are forgotten and when byEntryName grows.
  std::uint64_t answers = NewAnswers();
  // The roots the signature walk reads: an answer found outside them could
  // change unseen between builds (see TSTCompileSession()).
  const TCustomXItem* roots[2] = {nullptr, nullptr};
  bool beyondRoots = false;

  void ForgetAnswers() {
    byScope.clear();
    chains.clear();
    lastScope = nullptr;
    lastOwn.clear();
    answers = NewAnswers();
    beyondRoots = false;
  }
};

// What a POU's own cache makes its named types stand for, kept with the
// cache from one build to the next: walking the cache's names and looking
// each up again at every build was most of a steady build's binding, though
// the answers hold while the binding's answers and the caches stay the same.
struct OwnAnswers final : TSymbolCache::Derived {
  std::uint64_t answers = 0;  // TypeBindings::answers they were found under
  ItemId parentCache = 0;
  const TSymbolCache* outer = nullptr;
  std::vector<Ref>* scope = nullptr;               // byScope's answers for `outer`
  std::vector<std::pair<std::uint32_t, Ref>> own;  // in the order bound

  bool HoldFor(const TypeBindings& types, const TSymbolCache& cache) const {
    return answers == types.answers && parentCache == cache.ParentCache &&
           (!outer || outer->Id == cache.ParentCache);
  }
};

struct SharedDeclarations {
  int sessions = 0;
  // No notice of a change to what the table was declared from came since
  // `signature` was read from `roots`: the next run takes the table as it is.
  bool current = false;
  const TCustomXItem* roots[2] = {nullptr, nullptr};
  std::string signature;
  // What the binding's answers read of the declarations beyond `signature`:
  // when it differs, the answers go and the table stays.
  std::string bindingSignature;
  std::unique_ptr<ConcreteTable> table;
  TypeBindings types;
  unsigned walks = 0;
  unsigned declarations = 0;
  // Read for the build in progress only: they point into the callees' lists.
  // A change drops them before the next generation, not under a running one.
  CalleeSignatures callees;
  bool calleesStale = false;

  void Forget() {
    callees.clear();
    table.reset();
    signature.clear();
    bindingSignature.clear();
    types = TypeBindings();
    current = false;
  }
};

SharedDeclarations& Shared() {
  static SharedDeclarations shared;
  return shared;
}

// Only a change that may reach a declaration makes the next run read the
// project again; one to an item that declares nothing (a code body's text, a
// symbol-cache entry) does not, or the build's own bookkeeping would have
// every run read the whole project.
void OnItemNotice(void* context, UINT msg, WPARAM, LPARAM lParam) {
  auto& shared = *static_cast<SharedDeclarations*>(context);
  if (!shared.current && (shared.calleesStale || shared.callees.empty())) return;
  switch (msg) {
    case WM_SHOW_ITEM:
    case WM_ITEM_CHANGING:  // its change comes with WM_ITEM_CHANGED
    case WM_ITEM_DELETED:   // judged at WM_ITEM_DELETING, while the item could be read
      return;
    default:
      break;
  }
  TCustomXItem* item = FindItemById(static_cast<ItemId>(static_cast<std::uint32_t>(lParam)));
  if (item && DeclaresNothing(*item)) return;
  shared.calleesStale = true;
  shared.current = false;
  // A change of what an entry names (a structure become an enumeration) changes
  // the answers without changing a cache.
  shared.types.ForgetAnswers();
}

// Finds the table's stand-ins, which the next Bind replaces: those of
// `found` where the table's making listed them, else by reading the table.
void IndexStandIns(ConcreteTable& table, TypeBindings& types, const std::vector<VarDetails*>* found = nullptr) {
  types.uses.assign(types.names.size(), {});
  CustomTypeRef unbound;
  unbound.itemId = 0;
  unbound.kind = TSTCode::DeclarationMemo::kPlaceholderKind;
  types.bound.assign(types.names.size(), TypeDescriptor::Custom(unbound, -1));
  const auto use = [&types](VarDetails* var) {
    if (var->type.isCustom && var->type.customType.kind == TSTCode::DeclarationMemo::kPlaceholderKind)
      types.uses[var->type.customType.itemId].emplace_back(&var->type, var->type.dimensions);
  };
  if (found) {
    for (VarDetails* var : *found) use(var);
    return;
  }
  for (Scope* scope : table.AllScopes())
    for (auto& symbol : scope->symbols)
      if (auto* var = DetailsAs<VarDetails>(symbol->details.get())) use(var);
}

// Names stand-in `i` when a cache entry holds `name` or its part before a dot.
void IndexEntryName(TypeBindings& types, const AnsiString& name, std::uint32_t i) {
  auto add = [&](AnsiString folded) {
    std::vector<std::uint32_t>& at = types.byEntryName[std::move(folded)];
    if (std::find(at.begin(), at.end(), i) != at.end()) return;
    at.push_back(i);
    types.answers = NewAnswers();  // a cache's kept answers may miss the name
  };
  add(ToLower(name));
  if (const std::size_t dot = name.find('.'); dot != AnsiString::npos) add(ToLower(name.substr(0, dot)));
}

// An array data type's element types are looked up by their names from the
// POU too: those names answer for the array type as well.
void IndexElementNames(TypeBindings& types, TSTCode::DeclarationMemo& memo, std::uint32_t i) {
  AnsiString name = types.names[i];
  for (int depth = 0; depth < kNamedArrayDepth; ++depth) {
    const TCustomDataType* type = memo.ResolvedDataType(name);
    if (!type || type->Def.dt_derivation != kDerivationArray || TIECDataDef::TypeCode(type->Def.dt_array_type) != 0)
      return;
    name = type->Def.dt_array_type;
    IndexEntryName(types, name, i);
  }
}

// The types are rewritten in place: this holds as long as the table keeps
// nothing it derived from a variable's type (no remembered lookups through it).
void Rebind(TypeBindings& types, std::uint32_t i, const Ref& base) {
  Ref& bound = types.bound[i];
  if (base == bound) return;
  for (auto [type, dims] : types.uses[i]) {
    *type = base;
    type->dimensions += dims;
  }
  bound = base;
}

// The answers of a POU's enclosing cache in the table, but for its own names.
void BindScope(TypeBindings& types, const std::vector<Ref>& scope) {
  if (types.lastScope != &scope) {
    for (std::uint32_t i = 0; i < scope.size(); ++i) Rebind(types, i, scope[i]);
  } else {
    for (std::uint32_t i : types.lastOwn) Rebind(types, i, scope[i]);
  }
  types.lastScope = &scope;
  types.lastOwn.clear();
}

// Gives each named type of the table what it stands for in `cache`'s POU. A
// lookup through the POU's cache that finds neither the name nor its part
// before a dot there goes on to the enclosing cache: that one's answers stand
// for every name the POU's cache does not list.
void Bind(TypeBindings& types, const TSymbolCache* cache) {
  if (types.scopeGeneration != TSymbolCache::Generation()) {
    types.ForgetAnswers();
    types.scopeGeneration = TSymbolCache::Generation();
  }
  // With the generation unchanged no cache has gone: the chains' caches are there.
  if (types.checkChains) {
    types.checkChains = false;
    for (const auto& [outer, chain] : types.chains)
      if (ChainOf(outer) != chain) {
        types.ForgetAnswers();
        break;
      }
  }
  auto* kept = cache ? static_cast<OwnAnswers*>(cache->DerivedAnswers()) : nullptr;
  if (kept && kept->HoldFor(types, *cache)) {
    BindScope(types, *kept->scope);
    for (const auto& [i, base] : kept->own) {
      Rebind(types, i, base);
      types.lastOwn.push_back(i);
    }
    return;
  }
  const TSymbolCache* outer = cache ? dynamic_cast<const TSymbolCache*>(FindItemById(cache->ParentCache)) : nullptr;
  const auto [at, added] = types.byScope.try_emplace(outer);
  std::vector<Ref>& scope = at->second;
  if (added) {
    TSTCode::DeclarationMemo memo(outer);
    memo.within = types.roots;
    scope.reserve(types.names.size());
    for (std::uint32_t i = 0; i < types.names.size(); ++i) {
      // Each name comes once: only an array type's, whose elements' names are
      // looked up again, goes through the memo.
      const TSTCode::DeclarationMemo::Named found = memo.Find(types.names[i]);
      if (!found.dataType || found.dataType->Def.dt_derivation != kDerivationArray) {
        scope.push_back(TypeDescriptor::Custom(found.ref, 0));
        continue;
      }
      scope.push_back(memo.NamedBase(types.names[i]));
      IndexElementNames(types, memo, i);
    }
    if (memo.beyond) types.beyondRoots = true;
    types.chains.emplace_back(outer, ChainOf(outer));
  }
  BindScope(types, scope);
  if (!cache) return;
  if (!kept) {
    auto made = std::make_unique<OwnAnswers>();
    kept = made.get();
    cache->KeepDerived(std::move(made));
  }
  kept->own.clear();
  // Most POUs' caches name none of the table's types: their memo is never made.
  // The entries are read as they stand, not through the cache's name index:
  // nothing else of a first build asks most POUs' caches for a name, and
  // making each one's index was most of their binding.
  std::optional<TSTCode::DeclarationMemo> memo;
  std::vector<const std::vector<std::uint32_t>*> taken;
  const int entries = types.byEntryName.empty() ? 0 : cache->GetChildCount();
  for (int pos = 0; pos < entries; ++pos) {
    TCustomXItem* child = cache->GetChild(pos);
    if (!child->IsOfType(kSymbolCacheItemType)) continue;
    const auto* entry = dynamic_cast<const TSymbolCacheItem*>(child);
    if (!entry) continue;
    const auto own = types.byEntryName.find(ToLower(entry->Data.SymbolName));
    if (own == types.byEntryName.end()) continue;
    // Entries that fold alike stand for one name.
    if (std::find(taken.begin(), taken.end(), &own->second) != taken.end()) continue;
    taken.push_back(&own->second);
    if (!memo) {
      memo.emplace(cache);
      memo->within = types.roots;
    }
    for (std::uint32_t i : own->second) {
      const Ref base = memo->NamedBase(types.names[i]);
      Rebind(types, i, base);
      types.lastOwn.push_back(i);
      kept->own.emplace_back(i, base);
    }
  }
  if (memo && memo->beyond) types.beyondRoots = true;
  kept->answers = types.answers;
  kept->parentCache = cache->ParentCache;
  kept->outer = outer;
  kept->scope = &scope;
}

// Declares the table of `roots` (those `keep` takes of them, when given)
// into `into`, its named types as stand-ins to bind; false when no table
// could be built. With `signature` (and no keep), writes the roots'
// signatures there and to `binding` as ProjectSymbolTable's walk does.
bool Declare(SharedDeclarations& into, TCustomXItem* const (&roots)[2], const TSTCode::TDeclarationKeep* keep,
             std::string* signature = nullptr, std::string* binding = nullptr) {
  PaintWhileBusy();
  TSTCode::DeclarationMemo standIns(nullptr);
  standIns.placeholders = true;
  standIns.omitInert = true;
  standIns.keep = keep;
  std::unique_ptr<ConcreteTable> table;
  std::vector<VarDetails*> standInsFound;
  if (keep) {
    std::vector<DeclarationNode> trees;
    for (TCustomXItem* root : roots)
      if (root) trees.push_back(TSTCode::DeclareSymbols(*root, standIns));
    // The table is built from the roots alone, and its symbols take the
    // details over: the trees go here.
    table = BuildSymbolTableTaking(trees);
  } else {
    table = std::make_unique<ConcreteTable>();
    FlatDeclarations flat(*table);
    for (TCustomXItem* root : roots) {
      if (signature) *signature += root ? 'R' : '-';
      if (!root) continue;
      if (!signature) {
        FlatWalk(flat, *root, standIns);
        continue;
      }
      // The sinks write through the texts' room: the root's mark goes first.
      SignatureSink sink(*signature);
      SignatureSink bindingSink(*binding);
      standIns.signature = &sink;
      standIns.binding = &bindingSink;
      FlatWalk(flat, *root, standIns);
      standIns.signature = standIns.binding = nullptr;
    }
    ScopeBuilder builder{table.get(), true};
    table->Reserve(flat.opened + 1, flat.identified);
    // The roots' nodes are what the walks left.
    const std::uint32_t defines = flat.DefinedBy(flat.pending.begin(), flat.pending.end());
    FlatScope(builder, flat, flat.pending, defines, 0, nullptr, nullptr);
    standInsFound = std::move(flat.standIns);
  }
  PaintWhileBusy();
  if (!table) return false;
  into.table = std::move(table);
  into.types.names = std::move(standIns.slotNames);
  IndexStandIns(*into.table, into.types, keep ? nullptr : &standInsFound);
  PaintWhileBusy();
  for (std::uint32_t i = 0; i < into.types.names.size(); ++i) {
    if (i % 256 == 255) PaintWhileBusy();
    IndexEntryName(into.types, into.types.names[i], i);
  }
  return true;
}

}  // namespace

void TSTCode::TableRoots(TCustomXItem* (&roots)[2]) {
  TLoadedItems& loaded = LoadedItems();
  roots[0] = FindItemById(loaded.FindRootIdOfType(kLibraryRepositoryType));
  roots[1] = FindItemById(loaded.FindMainRootId());
}

struct TSTCode::TReadingTable::TState {
  SharedDeclarations declarations;
  bool declared = false;
};

TSTCode::TReadingTable::TReadingTable(TDeclarationKeep keep) : keep_(std::move(keep)), state_(std::make_unique<TState>()) {}

TSTCode::TReadingTable::~TReadingTable() = default;

ConcreteTable* TSTCode::TReadingTable::For(const TSymbolCache* cache) {
  SharedDeclarations& d = state_->declarations;
  TCustomXItem* roots[2];
  TableRoots(roots);
  if (!state_->declared) {
    state_->declared = true;
    if (!Declare(d, roots, keep_.item ? &keep_ : nullptr)) return nullptr;
  }
  if (!d.table) return nullptr;
  d.types.roots[0] = roots[0];
  d.types.roots[1] = roots[1];
  Bind(d.types, cache);
  return d.table.get();
}

// The table outlives its build: the next build reads the project's signature
// once and keeps the table when nothing it was declared from changed. Freeing
// and declaring it again at every build cost a large project more per line
// than a small one (its pages went back to the system and came again).
TSTCompileSession::TSTCompileSession() {
  SharedDeclarations& shared = Shared();
  if (shared.sessions++ > 0) return;
  shared.callees.clear();
  AddItemNoticeListener(&OnItemNotice, &shared);
  // No notice came while no build listened: the first run reads the
  // project again. The binding's answers stay when what they were found from
  // reads the same: the caches by their generation (which moves when a cache
  // is made or goes as well) and the enclosing ones' counts of entries, the
  // declarations under the roots by the signatures. Those found elsewhere have
  // nothing that tells of a change.
  shared.current = false;
  if (shared.types.beyondRoots) shared.types.ForgetAnswers();
  shared.types.checkChains = true;
}

TSTCompileSession::~TSTCompileSession() {
  SharedDeclarations& shared = Shared();
  if (--shared.sessions > 0) return;
  RemoveItemNoticeListener(&OnItemNotice, &shared);
  shared.current = false;
  shared.callees.clear();
}

CalleeSignatures* TSTCode::BuildCallees() {
  SharedDeclarations& shared = Shared();
  if (shared.sessions == 0) return nullptr;
  if (shared.calleesStale) shared.callees.clear();
  shared.calleesStale = false;
  return &shared.callees;
}

bool TSTCompileSession::IsOpen() { return Shared().sessions > 0; }

unsigned TSTCompileSession::ProjectReads() { return Shared().walks; }

unsigned TSTCompileSession::ProjectDeclarations() { return Shared().declarations; }

void TSTCompileSession::ForgetTable() {
  SharedDeclarations& shared = Shared();
  if (shared.sessions == 0) shared.Forget();
}

ConcreteTable* TSTCode::ProjectSymbolTable(const TSymbolCache* cache, std::unique_ptr<ConcreteTable>& owned) {
  TCustomXItem* roots[2];
  TableRoots(roots);
  SharedDeclarations alone;
  const bool inSession = Shared().sessions > 0;
  SharedDeclarations& shared = inSession ? Shared() : alone;
  // Read once per build, and again after a notice of a change: reading it at
  // every run made a build's cost grow with the square of the project.
  const bool reread = inSession && !(shared.current && shared.roots[0] == roots[0] && shared.roots[1] == roots[1]);
  std::string signature;
  std::string bindingSignature;
  // Without a table there is nothing to hold the signature against: the
  // declaration writes it on its way, one walk of the project where the
  // signature's and the declaration's were two (the first build's).
  const bool declareAnew = !shared.table;
  if (reread) {
    if (!declareAnew) {
      signature.reserve(shared.signature.size());
      for (TCustomXItem* root : roots) {
        signature += root ? 'R' : '-';
        if (root) AppendDeclarationSignature(*root, signature, bindingSignature);
      }
    }
    ++shared.walks;
  }
  PaintWhileBusy();
  if (declareAnew || (reread && signature != shared.signature)) {
    shared.Forget();
    const bool signs = reread && declareAnew;
    if (inSession) ++shared.declarations;
    if (!Declare(shared, roots, nullptr, signs ? &signature : nullptr, signs ? &bindingSignature : nullptr))
      return nullptr;
    shared.signature = std::move(signature);
  }
  if (reread) {
    if (bindingSignature != shared.bindingSignature) {
      shared.types.ForgetAnswers();
      shared.bindingSignature = std::move(bindingSignature);
    }
    shared.current = true;
    shared.roots[0] = roots[0];
    shared.roots[1] = roots[1];
  }
  shared.types.roots[0] = roots[0];
  shared.types.roots[1] = roots[1];
  Bind(shared.types, cache);
  if (!inSession) {
    owned = std::move(shared.table);
    return owned.get();
  }
  return shared.table.get();
}
