#include "compiler/iec/symbols/SemanticCheck.h"
#include "compiler/iec/symbols/NameKey.h"

#include "compiler/iec/IECMessages.h"
#include "compiler/st/ast/AstNode.h"
#include "compiler/st/ast/KeptBlocks.h"
#include "sys/Encoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

namespace {

std::atomic<std::size_t>& MapsAlive() {
  static std::atomic<std::size_t> count{0};
  return count;
}

std::size_t BucketsFor(std::size_t entries) {
  std::size_t buckets = 16;
  while (buckets < 2 * entries) buckets *= 2;
  return buckets;
}

// A large body's map takes about a quarter of a kilobyte of entry blocks a
// line, and once freed they went back to the kernel: the next check of a
// large body then paid for the kernel zeroing fresh pages again. Freed blocks
// are kept for the next map instead, up to about the entries of a
// 180,000-line body, so the memory held back stays that of one large body
// (3,072 blocks of 16 KiB).
using KeptMapBlocks = ast::KeptBlocks<3072>;

}  // namespace

NodeTypeMap::Block* NodeTypeMap::NewBlock() {
  if (void* kept = KeptMapBlocks::Instance().Take()) return static_cast<Block*>(kept);
  return new Block;
}

void NodeTypeMap::BlockRelease::operator()(Block* block) const noexcept {
  if (!KeptMapBlocks::Instance().Keep(block)) delete block;
}

// A map made while another exists keeps its index from the start; the other
// sees the count of maps made move and builds its own at its next use.
NodeTypeMap::NodeTypeMap() : createdAt_(madeCount_.fetch_add(1) + 1) {
  if (MapsAlive().fetch_add(1) != 0) EnsureIndex();
}

NodeTypeMap::~NodeTypeMap() {
  // Entries own nothing: the blocks go without a pass over a large body's
  // entries, which would bring each back into the cache only to drop it.
  if constexpr (!std::is_trivially_destructible_v<value_type>)
    for (std::size_t i = 0; i < size_; ++i) Entry(i).~value_type();
  MapsAlive().fetch_sub(1);
}

void NodeTypeMap::EnsureIndex() const {
  if (indexed_.load(std::memory_order_acquire)) return;
  std::call_once(indexOnce_, [this] {
    Rehash(BucketsFor(size_ + 1));
    indexed_.store(true, std::memory_order_release);
  });
}

void NodeTypeMap::Rehash(std::size_t buckets) const {
  index_.assign(buckets, Bucket{nullptr, kNone});
  const std::size_t mask = buckets - 1;
  for (std::size_t e = 0; e < size_; ++e) {
    const ast::AstNode* key = Entry(e).first;
    std::size_t b = Hash(key) & mask;
    while (index_[b].entry != kNone) b = (b + 1) & mask;
    index_[b] = Bucket{key, static_cast<std::uint32_t>(e)};
  }
}

void NodeTypeMap::reserve(std::size_t n) {
  blocks_.reserve((n + kBlockSize - 1) >> kBlockBits);
  if (NotesAlone()) return;
  EnsureIndex();
  const std::size_t buckets = BucketsFor(n);
  if (buckets > index_.size()) Rehash(buckets);
}

// Left uninitialised until here: each entry is constructed in place when added.
inline void* NodeTypeMap::NextEntryStorage() {
  const std::size_t n = size_;
  if ((n >> kBlockBits) == blocks_.size()) AddBlock();
  return blocks_[n >> kBlockBits]->bytes + (n & (kBlockSize - 1)) * sizeof(value_type);
}

inline void NodeTypeMap::CountNext(const ast::AstNode* key) {
  if (key) key->typeEntry = static_cast<std::uint32_t>(size_);
  ++size_;
}

inline bool NodeTypeMap::SurelyAbsent(const ast::AstNode* key) const {
  if (!key || !NotesAlone()) return false;
  const std::uint32_t e = key->typeEntry;
  return e >= size_ || Entry(e).first != key;
}

class NodeTypeMapWalk {
 public:
  // Appends the walk's entries to a map that keeps no index, with the place
  // of the next one at hand instead of found through the blocks each time.
  // While it lives the map answers as if it were the only one, so that no
  // look-up of an operand builds the index under it: the walk notes each node
  // it types for this map, over any note an earlier map left, and a map made
  // meanwhile is over another tree (two walks over one tree at once would
  // race on its notes). The map sees the other maps again once the walk
  // ends. Asking once whether to append, and not at each node, spares the
  // walk an atomic load per node.
  class Appender {
   public:
    // For an empty map that keeps no index (see Opens).
    explicit Appender(NodeTypeMap& map) : map_(map) { map_.appending_ = true; }
    ~Appender() { map_.appending_ = false; }
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;
    static bool Opens(const NodeTypeMap& map) { return map.empty() && !map.indexed_.load(std::memory_order_acquire); }
    // The node's note leads to its entry here.
    bool Holds(const ast::AstNode* key) const {
      const std::uint32_t e = key->typeEntry;
      return e < map_.size_ && map_.Entry(e).first == key;
    }
    // Only the appender adds entries while it is open, from an empty map on,
    // so a count at a block's start is where the place of the next entry
    // moves to a new block (the count is at hand from Holds).
    void* Storage() {
      if ((map_.size_ & (NodeTypeMap::kBlockSize - 1)) == 0) at_ = static_cast<unsigned char*>(map_.NextEntryStorage());
      return at_;
    }
    void Count(const ast::AstNode* key) {
      map_.CountNext(key);
      at_ += sizeof(NodeTypeMap::value_type);
    }

   private:
    NodeTypeMap& map_;
    unsigned char* at_ = nullptr;
  };

  static bool SurelyAbsent(const NodeTypeMap& map, const ast::AstNode* key) { return map.SurelyAbsent(key); }
  static void* NextEntryStorage(NodeTypeMap& map) { return map.NextEntryStorage(); }
  static void CountNext(NodeTypeMap& map, const ast::AstNode* key) { map.CountNext(key); }
  // As at(), the common case (the operand just typed) without a call.
  static const ExpressionType& TypeOf(const NodeTypeMap& map, const ast::AstNode* key) {
    if (key) {
      const std::uint32_t e = key->typeEntry;
      if (e < map.size_ && map.Entry(e).first == key) return map.Entry(e).second;
    }
    return map.at(key);
  }
};

void NodeTypeMap::Append(const ast::AstNode* key, ExpressionType&& value) {
  new (NextEntryStorage()) value_type(key, std::move(value));
  CountNext(key);
}

// Once a block: kept out of the way of the walk's inlined path. Entry
// indices stay below kNone, which marks a free bucket.
[[gnu::noinline]] void NodeTypeMap::AddBlock() {
  if (size_ + kBlockSize >= kNone) throw std::length_error("node type map");
  blocks_.emplace_back(NewBlock());
}

// The common case, a node new to the only map over its tree, is an append
// with no index to keep.
std::pair<NodeTypeMap::iterator, bool> NodeTypeMap::emplace(const ast::AstNode* key, ExpressionType&& value) {
  if (SurelyAbsent(key)) {
    Append(key, std::move(value));
    return {iterator(this, size_ - 1), true};
  }
  if (key && NotesAlone()) return {iterator(this, key->typeEntry), false};
  return IndexedEmplace(key, std::move(value));
}

std::pair<NodeTypeMap::iterator, bool> NodeTypeMap::IndexedEmplace(const ast::AstNode* key, ExpressionType&& value) {
  const std::size_t n = size_;
  if (n >= kNone - 1) throw std::length_error("node type map");
  EnsureIndex();
  // At most half full, so that probes stay short. Grown before the probe, so
  // that the one probe finds either the key or the bucket a new entry takes.
  if (2 * (n + 1) > index_.size()) Rehash(std::max<std::size_t>(16, index_.size() * 2));
  const std::size_t mask = index_.size() - 1;
  std::size_t b = Hash(key) & mask;
  for (; index_[b].entry != kNone; b = (b + 1) & mask)
    if (index_[b].key == key) return {iterator(this, index_[b].entry), false};
  Append(key, std::move(value));
  index_[b] = Bucket{key, static_cast<std::uint32_t>(n)};
  return {iterator(this, n), true};
}

std::uint32_t NodeTypeMap::Slot(const ast::AstNode* key) const {
  // Most look-ups (the check's of each operand, the generator's of nearly
  // every node) land here: the note spares a probe of the large index, whose
  // cache misses were a fifth of the time from text to C.
  if (key) {
    const std::uint32_t e = key->typeEntry;
    if (e < size_ && Entry(e).first == key) return e;
  }
  return SlotWithoutNote(key);
}

std::uint32_t NodeTypeMap::SlotWithoutNote(const ast::AstNode* key) const {
  if (key && NotesAlone()) return kNone;
  EnsureIndex();
  return ProbedSlot(key);
}

ExpressionType& NodeTypeMap::at(const ast::AstNode* key) {
  const std::uint32_t e = Slot(key);
  if (e == kNone) throw std::out_of_range("node has no type entry");
  return Entry(e).second;
}

const ExpressionType& NodeTypeMap::at(const ast::AstNode* key) const {
  const std::uint32_t e = Slot(key);
  if (e == kNone) throw std::out_of_range("node has no type entry");
  return Entry(e).second;
}

SemanticContext::SemanticContext(bool f, int setting, const AnsiString& pou, const AnsiString& /*resourceName*/,
                                 int setting2, int setting3, int setting4, SymbolTable* table,
                                 std::uint32_t pouScopeId)
    : pouName(pou), flag(f), settings{setting, setting2, setting3, setting4}, symbolTable(table),
      scopeId(pouScopeId), scope(table ? table->OpenScope(pouScopeId) : nullptr) {}

SemanticContext::~SemanticContext() = default;

AnsiString TypeDescriptorText(const TypeDescriptor& type) {
  if (type.isCustom) return std::to_string(type.CustomType().itemId) + " - user_defined";
  return std::to_string(type.IecType()) + " - standard";
}

SemanticError SemanticErrorAt(int messageId, const ast::AstNode* node, std::vector<AnsiString> params) {
  SemanticError e;
  e.messageId = messageId;
  e.line = node ? static_cast<int>(node->location.begin.line) : 1;
  e.column = node ? static_cast<int>(node->location.begin.column) : 1;
  e.params = std::move(params);
  for (AnsiString& param : e.params) param = MessageParameter(std::move(param));
  return e;
}

AnsiString MessageParameter(AnsiString text) {
  constexpr std::size_t kShown = 64;
  if (text.size() <= kShown) return text;
  // A kept character's mark is one character: never cut through it.
  std::size_t cut = kShown;
  for (std::size_t at = kShown > kUnheldMarkSize ? kShown - kUnheldMarkSize + 1 : 0; at < kShown; ++at)
    if (UnheldMarkAt(text.data(), text.size(), at)) cut = at;
  text.resize(cut);
  text += '\x85';  // the ellipsis of Windows-1252, the texts' encoding
  return text;
}

namespace {

const ast::AstNode* Child(const ast::AstNode* node, std::size_t index) {
  return index < node->children.size() ? node->children[index] : nullptr;
}

[[gnu::cold, gnu::noinline]] void Fail(std::vector<SemanticError>& errors, const ast::AstNode* node, int messageId,
                                      std::vector<AnsiString> params = {}) {
  errors.push_back(SemanticErrorAt(messageId, node, std::move(params)));
}

void Typed(ExpressionType& out, const TypeDescriptor& type, bool inOut = false) {
  out.type.assign(type);
  out.isInOut = inOut;
}

// An empty scope view means the table was not built for this POU: nothing can
// be looked up, which is an internal failure, not a fault of the body.
ScopedSymbolTable& PouScope(SemanticContext& context) {
  if (!context.scope) throw std::logic_error("no scope for the POU being checked");
  return *context.scope;
}

// The indexed variable as the source spells it: names joined by ".", an
// index access as "[]", anything else empty.
AnsiString SourceText(const ast::AstNode* node) {
  std::vector<AnsiString> suffixes;
  AnsiString head;
  while (node) {
    if (const auto* id = ast::As<ast::Identifier>(node)) {
      head = id->name;
      break;
    }
    if (ast::As<ast::FieldAccess>(node)) {
      const auto* member = ast::As<ast::Identifier>(Child(node, 1));
      suffixes.push_back("." + (member ? member->name : AnsiString()));
    } else if (ast::As<ast::IndexAccess>(node)) {
      suffixes.push_back("[]");
    } else {
      break;
    }
    node = Child(node, 0);
  }
  for (auto it = suffixes.rbegin(); it != suffixes.rend(); ++it) head += *it;
  return head;
}

// What a plain name stands for in one body, read once from its symbol: each
// further use of the name is typed from this alone, without going back to
// the symbol's details.
struct NameAnswer {
  enum Form : std::uint8_t { Unresolved, Typed, Namespace, Untyped };
  const Symbol* symbol = nullptr;
  TypeDescriptor type;
  std::uint32_t namespaceId = 0;
  Form form = Unresolved;
  bool isInOut = false;
};

}  // namespace

struct SemanticContext::WalkMemo {
  struct Name {
    NameKey key;
    AnsiString name;
    NameAnswer answer;
    // The name's number (see ExpressionType::nameNumber), 0 past the last one.
    std::uint16_t number;
    // The entry each use of the name gets, as NameInto makes it from a fresh
    // one: copied whole, it is two stores.
    ExpressionType entry;
  };
  // A member of a custom type that resolved; failures are not kept, each is
  // reported at its own node.
  struct Field {
    NameKey key;
    CustomTypeRef owner;
    AnsiString member;
    TypeDescriptor type;
    bool isInOut;
  };
  WalkTable<Name> names;
  WalkTable<Field> fields;
};

namespace {

void AttributionInto(const ast::Attribution* node, const NodeTypeMap& types) {
  (void)NodeTypeMapWalk::TypeOf(types, Child(node, 1));
  (void)NodeTypeMapWalk::TypeOf(types, Child(node, 0));
}

NameAnswer AnswerOf(const Symbol* symbol) {
  NameAnswer a;
  a.symbol = symbol;
  if (!symbol) return a;
  a.form = NameAnswer::Typed;
  const SymbolDetails* d = symbol->details.get();
  if (const auto* var = DetailsAs<VarDetails>(d)) {
    a.type = var->type;
    a.isInOut = var->isInOut;
  } else if (const auto* ns = DetailsAs<NamespaceDetails>(d)) {
    a.form = NameAnswer::Namespace;
    a.namespaceId = ns->id;
  } else if (const auto* enumeration = DetailsAs<EnumDetails>(d)) {
    // An enumeration's name qualifies its values (Mode#Idle): its scope holds them.
    a.form = NameAnswer::Namespace;
    a.namespaceId = enumeration->id;
  } else if (const auto* item = DetailsAs<EnumItemDetails>(d)) {
    a.type = TypeDescriptor::Custom({item->enumId, ENUM});
  } else if (const auto* fn = DetailsAs<FunctionDetails>(d)) {
    a.type = TypeDescriptor::Custom({fn->id, FUNCTION});
  } else {
    a.form = NameAnswer::Untyped;
  }
  return a;
}

// `out` is as the walk made it (of unknown type, no number).
[[gnu::always_inline]] inline void NameInto(const NameAnswer& a, std::uint16_t number, const ast::Identifier* node,
                                            std::vector<SemanticError>& errors, ExpressionType& out) {
  out.nameNumber = number;
  switch (a.form) {
    case NameAnswer::Typed:
      return Typed(out, a.type, a.isInOut);
    case NameAnswer::Namespace:
      out = ExpressionType(a.namespaceId);
      return;
    case NameAnswer::Unresolved:
      return Fail(errors, node, kMsgNoVariable, {node->name});
    case NameAnswer::Untyped:
      return;
  }
}

// The first use of a name in the walk: out of the way of the repeated ones.
[[gnu::noinline]] const SemanticContext::WalkMemo::Name& FirstUse(SemanticContext& context,
                                                                   SemanticContext::WalkMemo& memo,
                                                                   const NameKey& key, const AnsiString& name) {
  const std::size_t number = memo.names.Entries().size() + 1;
  SemanticContext::WalkMemo::Name& known =
      memo.names.Add(key, name, AnswerOf(PouScope(context).Resolve(name, false)),
                     static_cast<std::uint16_t>(number <= UINT16_MAX ? number : 0));
  const NameAnswer& a = known.answer;
  if (a.form == NameAnswer::Namespace) {
    known.entry = ExpressionType(a.namespaceId);
  } else {
    known.entry.nameNumber = known.number;
    if (a.form == NameAnswer::Typed) Typed(known.entry, a.type, a.isInOut);
  }
  return known;
}

// `out` is as the walk made it, as for NameInto.
[[gnu::always_inline]] inline void IdentifierInto(SemanticContext& context, const ast::Identifier* node,
                                                  std::vector<SemanticError>& errors, ExpressionType& out) {
  SemanticContext::WalkMemo* memo = context.memo;
  if (!memo) return NameInto(AnswerOf(PouScope(context).Resolve(node->name, false)), 0, node, errors, out);
  const AnsiString& name = node->name;
  const NameKey key(name);
  const auto* known = memo->names.Find(
      key.hash, [&](const SemanticContext::WalkMemo::Name& e) { return key.Matches(e.key, name, e.name); });
  if (!known) known = &FirstUse(context, *memo, key, name);
  // An entry holds nothing outside itself (see ExpressionType).
  std::memcpy(static_cast<void*>(&out), &known->entry, sizeof(ExpressionType));
  if (known->answer.form == NameAnswer::Unresolved) Fail(errors, node, kMsgNoVariable, {node->name});
}

void FieldAccessOnce(SemanticContext& context, const ast::FieldAccess* node, const ExpressionType& base,
                     const AnsiString& member, std::vector<SemanticError>& errors, ExpressionType& out) {
  // The members' scope, searched by its id: a view opened for the one search
  // was an allocation.
  std::uint32_t members = 0;
  bool instance = false;
  // The type's text names it in messages only: made when one is reported.
  AnsiString nsName;
  auto typeText = [&]() { return base.type ? TypeDescriptorText(*base.type) : nsName; };
  if (base.type) {
    const TypeDescriptor& t = *base.type;
    if (!t.isCustom) return Fail(errors, node, kMsgTypeHasNoFields, {typeText()});
    const Symbol* owner = PouScope(context).FindItemSymbol(t.CustomType());
    if (!owner) return Fail(errors, node, kMsgNoDefinition, {typeText()});
    const SymbolDetails* d = owner->details.get();
    if (DetailsAs<FunctionDetails>(d)) return Fail(errors, node, kMsgFunctionHasNoFields, {typeText()});
    if (const auto* fb = DetailsAs<FbDetails>(d)) {
      members = fb->id;
      instance = true;
    } else if (const auto* st = DetailsAs<StructDetails>(d)) {
      members = st->id;
    } else if (const auto* ns = DetailsAs<NamespaceDetails>(d)) {
      members = ns->id;
    } else {
      return Fail(errors, node, kMsgUnknownSemantic, {typeText()});
    }
  } else {
    if (base.kind != 1 || !base.namespaceId) return Fail(errors, node, kMsgUnknownTypeNoFields);
    const auto id = static_cast<std::uint32_t>(*base.namespaceId);
    // A namespace has no type to name; its symbol's name stands in.
    const Symbol* ns = PouScope(context).FindItemSymbol(CustomTypeRef{id, OTHER});
    if (ns) nsName = ns->name;
    members = id;
  }
  const Symbol* found = context.symbolTable->Resolve(members, member, true);
  if (!found) return Fail(errors, node, kMsgNoSuchField, {member, typeText()});
  const SymbolDetails* d = found->details.get();
  if (const auto* var = DetailsAs<VarDetails>(d)) return Typed(out, var->type, instance && var->isInOut);
  if (const auto* fn = DetailsAs<FunctionDetails>(d)) return Typed(out, TypeDescriptor::Custom({fn->id, FB}));
  if (const auto* item = DetailsAs<EnumItemDetails>(d)) return Typed(out, TypeDescriptor::Custom({item->enumId, ENUM}));
  // A library's enumeration qualifies its values as the project's do
  // (Drv.Mode#Idle): its scope holds them.
  if (const auto* enumeration = DetailsAs<EnumDetails>(d); enumeration && !base.type) {
    out = ExpressionType(enumeration->id);
    return;
  }
  Fail(errors, node, kMsgUnknownSemantic);
}

[[gnu::cold]] const AnsiString& NoMember() {
  static const AnsiString none;
  return none;
}

// Type#Item: the item of the type the base names, a variable of that name
// passed over (e : E; e := E#Small); any other base as a member's access.
[[gnu::noinline]] void TypeItemInto(SemanticContext& context, const ast::FieldAccess* node, const ExpressionType& base,
                                    const AnsiString& member, std::vector<SemanticError>& errors, ExpressionType& out) {
  const auto* typeName = ast::As<ast::Identifier>(Child(node, 0));
  const Symbol* type = typeName ? PouScope(context).ResolveType(typeName->name) : nullptr;
  const auto* enumeration = type ? DetailsAs<EnumDetails>(type->details.get()) : nullptr;
  if (!enumeration) return FieldAccessOnce(context, node, base, member, errors, out);
  const Symbol* found = context.symbolTable->Resolve(enumeration->id, member, true);
  if (const auto* item = found ? DetailsAs<EnumItemDetails>(found->details.get()) : nullptr)
    return Typed(out, TypeDescriptor::Custom({item->enumId, ENUM}));
  Fail(errors, node, kMsgNoSuchField, {member, type->name});
}

// A member's first use in the walk, and every use that fails: out of the way
// of the repeated ones.
[[gnu::noinline]] void FieldFirstUse(SemanticContext& context, const ast::FieldAccess* node, const ExpressionType& base,
                                     const AnsiString& member, const NameKey& key, std::vector<SemanticError>& errors,
                                     ExpressionType& out) {
  const std::size_t errorsBefore = errors.size();
  FieldAccessOnce(context, node, base, member, errors, out);
  if (errors.size() == errorsBefore && out.type)
    context.memo->fields.Add(key, base.type->customType, member, *out.type, out.isInOut);
}

// Out of line: inlined into the walk beside the names' typing, it left the
// walk's loop short of registers.
[[gnu::noinline]] void FieldAccessInto(SemanticContext& context, const ast::FieldAccess* node, const NodeTypeMap& types,
                                       std::vector<SemanticError>& errors, ExpressionType& out) {
  const ExpressionType& base = NodeTypeMapWalk::TypeOf(types, Child(node, 0));
  const auto* memberNode = ast::As<ast::Identifier>(Child(node, 1));
  const AnsiString& member = memberNode ? memberNode->name : NoMember();
  // A member of a typed value resolves alike wherever the body names it (the
  // type's scope is opened and searched each time otherwise).
  if (node->typeItem && base.type) [[unlikely]] return TypeItemInto(context, node, base, member, errors, out);
  SemanticContext::WalkMemo* memo = context.memo;
  if (!memo || !base.type || !base.type->isCustom) return FieldAccessOnce(context, node, base, member, errors, out);
  const CustomTypeRef owner = base.type->customType;
  const NameKey key(member, (std::uint64_t{owner.itemId} << 32) ^ static_cast<std::uint32_t>(owner.kind));
  const auto* known = memo->fields.Find(key.hash, [&](const SemanticContext::WalkMemo::Field& e) {
    return key.Matches(e.key, member, e.member) && e.owner.itemId == owner.itemId && e.owner.kind == owner.kind;
  });
  if (known) return Typed(out, known->type, known->isInOut);
  FieldFirstUse(context, node, base, member, key, errors, out);
}

void IndexAccessInto(const ast::IndexAccess* node, const NodeTypeMap& types, std::vector<SemanticError>& errors,
                     ExpressionType& out) {
  const ExpressionType& base = NodeTypeMapWalk::TypeOf(types, Child(node, 0));
  if (!base.type) return Fail(errors, node, kMsgUnknownTypeNotIndexed);
  if (base.type->dimensions == 0) return Fail(errors, node, kMsgNotIndexable, {SourceText(Child(node, 0))});
  const ast::AstNode* list = Child(node, 1);
  const std::size_t count = list ? list->children.size() : 0;
  const auto dims = static_cast<std::uint32_t>(base.type->dimensions);
  if (dims != count) return Fail(errors, node, kMsgIndexCount, {std::to_string(dims), std::to_string(count)});
  Typed(out, base.type->ElementType());
}

// The type of one node whose operands are typed already; problems go to
// `errors` and leave `out` as it was (of unknown type).
// Inlined into the walk, and with it the typing of names, the most common
// node that has a type.
[[gnu::always_inline]] inline void NodeTypeInto(SemanticContext& context, const ast::AstNode* node,
                                                const NodeTypeMap& types, std::vector<SemanticError>& errors,
                                                ExpressionType& out) {
  if (!node) return;
  // Names first, tested alone: they are about half of a body's nodes, and the
  // jump through the table cost each of them more than the test.
  const ast::NodeKind kind = node->nodeKind;
  if (kind == ast::NodeKind::Identifier) return IdentifierInto(context, static_cast<const ast::Identifier*>(node), errors, out);
  switch (kind) {
    case ast::NodeKind::Attribution:
      return AttributionInto(static_cast<const ast::Attribution*>(node), types);
    case ast::NodeKind::FieldAccess:
      return FieldAccessInto(context, static_cast<const ast::FieldAccess*>(node), types, errors, out);
    case ast::NodeKind::IndexAccess:
      return IndexAccessInto(static_cast<const ast::IndexAccess*>(node), types, errors, out);
    case ast::NodeKind::Integer:
      return Typed(out, TypeDescriptor::Iec(static_cast<const ast::Integer*>(node)->typeCode, 0));
    default:
      return;
  }
}

template <class Into>
ResolveResult Resolved(Into into) {
  ResolveResult r;
  into(r.errors, r.type);
  return r;
}

}  // namespace

ResolveResult ResolveAttribution(SemanticContext&, const ast::Attribution* node, NodeTypeMap& types) {
  AttributionInto(node, types);
  return ResolveResult();
}

ResolveResult ResolveIdentifier(SemanticContext& context, const ast::Identifier* node, NodeTypeMap&) {
  return Resolved([&](auto& errors, auto& out) { IdentifierInto(context, node, errors, out); });
}

ResolveResult ResolveFieldAccess(SemanticContext& context, const ast::FieldAccess* node, NodeTypeMap& types) {
  return Resolved([&](auto& errors, auto& out) { FieldAccessInto(context, node, types, errors, out); });
}

ResolveResult ResolveIndexAccess(SemanticContext&, const ast::IndexAccess* node, NodeTypeMap& types) {
  return Resolved([&](auto& errors, auto& out) { IndexAccessInto(node, types, errors, out); });
}

ResolveResult ResolveIntegerLiteral(SemanticContext&, const ast::Integer* node, NodeTypeMap&) {
  return Resolved([&](auto&, auto& out) { Typed(out, TypeDescriptor::Iec(node->typeCode, 0)); });
}

ResolveResult ResolveNodeType(SemanticContext& context, const ast::AstNode* node, NodeTypeMap& types) {
  return Resolved([&](auto& errors, auto& out) { NodeTypeInto(context, node, types, errors, out); });
}

namespace {

// The walk of AnnotateExpressionTypes; `Fresh` when the map was empty at its
// start (see the appender below).
template <bool Fresh>
void Walk(SemanticContext& context, const ast::AstNode* root, std::vector<SemanticError>& errors, NodeTypeMap& map) {
  // Post-order with an explicit stack, so that the depth of the body (deeply
  // nested parentheses) cannot exhaust the call stack. Each frame holds the
  // operands still to walk; a node with none (most are names and literals)
  // is typed at once instead of taking a frame.
  struct Frame {
    const ast::AstNode* node;
    ast::AstNode* const* next;
    ast::AstNode* const* end;
  };
  // Whether the node has operands to walk; if so, `f` holds them.
  auto operands = [](const ast::AstNode* node, Frame& f) {
    const std::size_t n = node->children.size();
    if (n == 0) return false;
    ast::AstNode* const* first = node->children.data();
    f = Frame{node, first, first + n};
    // A field access walks only its object, a formal parameter only its value.
    if (node->nodeKind == ast::NodeKind::FieldAccess) f.end = first + 1;
    else if (node->nodeKind == ast::NodeKind::ParameterAssign) f.next = first + 1;
    return f.next < f.end;
  };
  std::vector<Frame> stack(64);
  Frame* top = stack.data();
  if (!root || !operands(root, *top)) *top = Frame{root, nullptr, nullptr};
  // A map empty at the start holds only what this walk adds, and only this
  // walk notes entries in these nodes meanwhile: a node whose note does not
  // lead to itself has no entry yet. The map keeps no index (see the
  // caller), so such a node's entry is appended with nothing more to keep.
  // The other paths below never append a noted node while the appender
  // lives (a node seen twice keeps its entry), so its place of the next
  // entry is never left behind; only a null root, the walk's one node, is
  // added through the index.
  std::optional<NodeTypeMapWalk::Appender> appender;
  if constexpr (Fresh) appender.emplace(map);
  bool done = false;
  for (;;) {
    const ast::AstNode* node;
    if (top->next != top->end) {
      node = *top->next++;
      // A large body's tree is far larger than the cache, and the walk spent
      // most of its time waiting for each node. Two fetches ahead hide much
      // of it: the next operand, and the memory a few nodes on (the parser
      // carves nodes from its arena in about the order this walk visits them).
      if (top->next != top->end) __builtin_prefetch(*top->next);
      if (!node) continue;
      __builtin_prefetch(reinterpret_cast<const char*>(node) + 512);
      Frame f;
      if (operands(node, f)) {
        if (++top == stack.data() + stack.size()) {
          const std::size_t depth = stack.size();
          stack.resize(2 * depth);
          top = stack.data() + depth;
        }
        *top = f;
        continue;
      }
    } else {
      node = top->node;
      done = top == stack.data();
      if (!done) --top;
    }
    // Typed in place; counted only once typed, so a failure leaves the map
    // as it was. Inlined at both places: left to the compiler, it became a
    // call per node and the walk cost a fifth more.
    auto typeInto = [&](void* storage) __attribute__((always_inline)) {
      auto* entry = new (storage)
          NodeTypeMap::value_type(std::piecewise_construct, std::forward_as_tuple(node), std::forward_as_tuple());
      try {
        NodeTypeInto(context, node, map, errors, entry->second);
      } catch (...) {
        std::destroy_at(entry);
        throw;
      }
    };
    const std::size_t faults = errors.size();
    if (Fresh && node && !appender->Holds(node)) {
      typeInto(appender->Storage());
      appender->Count(node);
    } else if (NodeTypeMapWalk::SurelyAbsent(map, node)) {
      typeInto(NodeTypeMapWalk::NextEntryStorage(map));
      NodeTypeMapWalk::CountNext(map, node);
    } else {
      ExpressionType type;
      NodeTypeInto(context, node, map, errors, type);
      map.emplace(node, std::move(type));
    }
    // A name called that names nothing is no variable missing: the call's
    // function or block is unknown.
    if (errors.size() > faults && errors.back().messageId == kMsgNoVariable && !done && node &&
        node->nodeKind == ast::NodeKind::Identifier && top->node && top->node->nodeKind == ast::NodeKind::Call &&
        static_cast<const ast::Call*>(top->node)->callee == node) [[unlikely]]
      errors.back().messageId = kMsgUnknownCallee;
    if (done) break;
  }
}

}  // namespace

void AnnotateExpressionTypes(SemanticContext& context, const ast::AstNode* root, std::vector<SemanticError>& errors,
                             std::unique_ptr<NodeTypeMap>& types) {
  if (!types) types = std::make_unique<NodeTypeMap>();
  // Answers are kept for this walk only: the table may change before the next.
  // The tables' storage stays with the thread for its next walk, which the
  // check of every body otherwise allocated, cleared and freed again.
  static thread_local SemanticContext::WalkMemo kept;
  static thread_local bool keptInUse = false;
  std::unique_ptr<SemanticContext::WalkMemo> own;
  if (keptInUse) own = std::make_unique<SemanticContext::WalkMemo>();
  SemanticContext::WalkMemo& memo = own ? *own : kept;
  memo.names.Clear();
  memo.fields.Clear();
  // About the distinct names of a large body: the first uses then add their
  // entries without the tables growing.
  memo.names.Reserve(64);
  memo.fields.Reserve(16);
  struct MemoScope {
    SemanticContext& c;
    bool* inUse;
    MemoScope(SemanticContext& context, SemanticContext::WalkMemo& m, bool* lease) : c(context), inUse(lease) {
      c.memo = &m;
      if (inUse) *inUse = true;
    }
    ~MemoScope() {
      c.memo = nullptr;
      if (inUse) *inUse = false;
    }
  } memoScope(context, memo, own ? nullptr : &keptInUse);
  NodeTypeMap& map = *types;
  // The names' numbers are this walk's: a map typed before holds others.
  const bool numbersOwn = map.empty();
  map.SetNamedSymbols({});
  // An empty map that keeps an index already (another map was made beside
  // it) is typed as any other: appending would leave its index behind.
  if (NodeTypeMapWalk::Appender::Opens(map)) Walk<true>(context, root, errors, map);
  else Walk<false>(context, root, errors, map);
  if (!numbersOwn) return;
  std::vector<const Symbol*> named;
  named.reserve(std::min<std::size_t>(memo.names.Entries().size(), UINT16_MAX));
  for (const auto& known : memo.names.Entries()) {
    if (named.size() == UINT16_MAX) break;
    named.push_back(known.answer.symbol);
  }
  map.SetNamedSymbols(std::move(named));
}

CheckResult CheckPouBody(SemanticContext& context, const ast::AstNode* root) {
  CheckResult result;
  auto types = std::make_unique<NodeTypeMap>();
  if (root) AnnotateExpressionTypes(context, root, result.errors, types);
  result.types = std::move(types);
  return result;
}

CheckResult CheckPouBodyReported(SemanticContext& context, const ast::AstNode* root) {
  try {
    return CheckPouBody(context, root);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    CheckResult result;
    result.errors.push_back(SemanticErrorAt(kMsgUnknownError, nullptr));
    result.types = std::make_unique<NodeTypeMap>();
    return result;
  }
}
