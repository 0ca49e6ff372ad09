#include "compiler/iec/symbols/SemanticCheck.h"

#include "compiler/iec/IECMessages.h"
#include "compiler/st/ast/AstNode.h"
#include "compiler/st/ast/KeptBlocks.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace {

std::atomic<std::uint64_t>& MapsMadeCount() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

std::atomic<std::size_t>& MapsAlive() {
  static std::atomic<std::size_t> count{0};
  return count;
}

std::size_t BucketsFor(std::size_t entries) {
  std::size_t buckets = 16;
  while (buckets < 2 * entries) buckets *= 2;
  return buckets;
}

// A large body's map takes about half a kilobyte of entry blocks a line, and
// once freed they went back to the kernel: the next check of a large body
// then paid for the kernel zeroing fresh pages again. Freed blocks are kept
// for the next map instead, up to about the entries of a 150,000-line body,
// so the memory held back stays that of one large body (6,144 blocks of
// 12 KiB).
using KeptMapBlocks = ast::KeptBlocks<6144>;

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
NodeTypeMap::NodeTypeMap() : createdAt_(MapsMadeCount().fetch_add(1) + 1) {
  if (MapsAlive().fetch_add(1) != 0) EnsureIndex();
}

NodeTypeMap::~NodeTypeMap() {
  for (std::size_t i = 0; i < size_; ++i) Entry(i).~value_type();
  MapsAlive().fetch_sub(1);
}

std::uint64_t NodeTypeMap::MapsMade() { return MapsMadeCount().load(std::memory_order_relaxed); }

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

std::pair<NodeTypeMap::iterator, bool> NodeTypeMap::emplace(const ast::AstNode* key, ExpressionType&& value) {
  const std::size_t n = size_;
  if (n >= kNone - 1) throw std::length_error("node type map");
  if (key && NotesAlone()) {
    const std::uint32_t e = key->typeEntry;
    if (e < n && Entry(e).first == key) return {iterator(this, e), false};
    if ((n >> kBlockBits) == blocks_.size()) blocks_.emplace_back(NewBlock());
    new (blocks_[n >> kBlockBits]->bytes + (n & (kBlockSize - 1)) * sizeof(value_type))
        value_type(key, std::move(value));
    ++size_;
    key->typeEntry = static_cast<std::uint32_t>(n);
    return {iterator(this, n), true};
  }
  EnsureIndex();
  // At most half full, so that probes stay short. Grown before the probe, so
  // that the one probe finds either the key or the bucket a new entry takes.
  if (2 * (n + 1) > index_.size()) Rehash(std::max<std::size_t>(16, index_.size() * 2));
  const std::size_t mask = index_.size() - 1;
  std::size_t b = Hash(key) & mask;
  for (; index_[b].entry != kNone; b = (b + 1) & mask)
    if (index_[b].key == key) return {iterator(this, index_[b].entry), false};
  // Left uninitialised: each entry is constructed in place when added.
  if ((n >> kBlockBits) == blocks_.size()) blocks_.emplace_back(NewBlock());
  new (blocks_[n >> kBlockBits]->bytes + (n & (kBlockSize - 1)) * sizeof(value_type))
      value_type(key, std::move(value));
  ++size_;
  index_[b] = Bucket{key, static_cast<std::uint32_t>(n)};
  if (key) key->typeEntry = static_cast<std::uint32_t>(n);
  return {iterator(this, n), true};
}

std::uint32_t NodeTypeMap::Slot(const ast::AstNode* key) const {
  // Most look-ups (the check's of each operand, the generator's of nearly
  // every node) land here: the note spares a probe of the large index, whose
  // cache misses were a fifth of the time from text to C.
  if (key) {
    const std::uint32_t e = key->typeEntry;
    if (e < size_ && Entry(e).first == key) return e;
    if (NotesAlone()) return kNone;
  }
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
  return e;
}

namespace {

const ast::AstNode* Child(const ast::AstNode* node, std::size_t index) {
  return index < node->children.size() ? node->children[index] : nullptr;
}

ResolveResult Fail(const ast::AstNode* node, int messageId, std::vector<AnsiString> params = {}) {
  ResolveResult r;
  r.errors.push_back(SemanticErrorAt(messageId, node, std::move(params)));
  return r;
}

ResolveResult Typed(const TypeDescriptor& type, bool inOut = false) {
  ResolveResult r;
  r.type = ExpressionType(type, inOut);
  return r;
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

}  // namespace

ResolveResult ResolveAttribution(SemanticContext&, const ast::Attribution* node, NodeTypeMap& types) {
  (void)types.at(Child(node, 1));
  (void)types.at(Child(node, 0));
  return ResolveResult();
}

ResolveResult ResolveIdentifier(SemanticContext& context, const ast::Identifier* node, NodeTypeMap&) {
  const Symbol* symbol = nullptr;
  if (context.memoActive) {
    auto it = context.resolvedNames.find(node->name);
    if (it == context.resolvedNames.end())
      it = context.resolvedNames.emplace(node->name, PouScope(context).Resolve(node->name, false)).first;
    symbol = it->second;
  } else {
    symbol = PouScope(context).Resolve(node->name, false);
  }
  if (!symbol) return Fail(node, kMsgNoVariable, {node->name});
  const SymbolDetails* d = symbol->details.get();
  if (const auto* var = DetailsAs<VarDetails>(d)) return Typed(var->type, var->isInOut);
  if (const auto* ns = DetailsAs<NamespaceDetails>(d)) {
    ResolveResult r;
    r.type = ExpressionType(ns->id);
    return r;
  }
  if (const auto* item = DetailsAs<EnumItemDetails>(d))
    return Typed(TypeDescriptor::Custom({item->enumId, ENUM}));
  if (const auto* fn = DetailsAs<FunctionDetails>(d))
    return Typed(TypeDescriptor::Custom({fn->id, FUNCTION}));
  return ResolveResult();
}

namespace {

ResolveResult ResolveFieldAccessOnce(SemanticContext& context, const ast::FieldAccess* node,
                                     const ExpressionType& base, const AnsiString& member);

// The member's type, its item id and kind and the member's name in one key.
AnsiString FieldMemoKey(const CustomTypeRef& type, const AnsiString& member) {
  AnsiString key;
  key.reserve(sizeof type.itemId + sizeof type.kind + member.size());
  key.append(reinterpret_cast<const char*>(&type.itemId), sizeof type.itemId);
  key.append(reinterpret_cast<const char*>(&type.kind), sizeof type.kind);
  key += member;
  return key;
}

}  // namespace

ResolveResult ResolveFieldAccess(SemanticContext& context, const ast::FieldAccess* node, NodeTypeMap& types) {
  const ExpressionType& base = types.at(Child(node, 0));
  const auto* memberNode = ast::As<ast::Identifier>(Child(node, 1));
  const AnsiString member = memberNode ? memberNode->name : AnsiString();
  // A member of a typed value resolves alike wherever the body names it (the
  // type's scope is opened and searched each time otherwise); failures are
  // not kept, each is reported at its own node.
  if (!context.memoActive || !base.type || !base.type->isCustom)
    return ResolveFieldAccessOnce(context, node, base, member);
  AnsiString key = FieldMemoKey(base.type->customType, member);
  if (auto it = context.resolvedFields.find(key); it != context.resolvedFields.end())
    return Typed(it->second.type, it->second.isInOut);
  ResolveResult r = ResolveFieldAccessOnce(context, node, base, member);
  if (r.errors.empty() && r.type.type)
    context.resolvedFields.emplace(std::move(key), SemanticContext::ResolvedField{*r.type.type, r.type.isInOut});
  return r;
}

namespace {

ResolveResult ResolveFieldAccessOnce(SemanticContext& context, const ast::FieldAccess* node,
                                     const ExpressionType& base, const AnsiString& member) {
  std::unique_ptr<ScopedSymbolTable> members;
  bool instance = false;
  // The type's text names it in messages only: made when one is reported.
  AnsiString nsName;
  auto typeText = [&]() { return base.type ? TypeDescriptorText(*base.type) : nsName; };
  if (base.type) {
    const TypeDescriptor& t = *base.type;
    if (!t.isCustom) return Fail(node, kMsgTypeHasNoFields, {typeText()});
    const Symbol* owner = PouScope(context).FindItemSymbol(t.CustomType());
    if (!owner) return Fail(node, kMsgNoDefinition, {typeText()});
    const SymbolDetails* d = owner->details.get();
    if (DetailsAs<FunctionDetails>(d)) return Fail(node, kMsgFunctionHasNoFields, {typeText()});
    if (const auto* fb = DetailsAs<FbDetails>(d)) {
      members = context.symbolTable->OpenScope(fb->id);
      instance = true;
    } else if (const auto* st = DetailsAs<StructDetails>(d)) {
      members = context.symbolTable->OpenScope(st->id);
    } else if (const auto* ns = DetailsAs<NamespaceDetails>(d)) {
      members = context.symbolTable->OpenScope(ns->id);
    } else {
      return Fail(node, kMsgUnknownSemantic, {typeText()});
    }
  } else {
    if (base.kind != 1 || !base.namespaceId) return Fail(node, kMsgUnknownTypeNoFields);
    const auto id = static_cast<std::uint32_t>(*base.namespaceId);
    // A namespace has no type to name; its symbol's name stands in.
    const Symbol* ns = PouScope(context).FindItemSymbol(CustomTypeRef{id, OTHER});
    if (ns) nsName = ns->name;
    members = context.symbolTable->OpenScope(id);
  }
  const Symbol* found = members ? members->Resolve(member, true) : nullptr;
  if (!found) return Fail(node, kMsgNoSuchField, {member, typeText()});
  const SymbolDetails* d = found->details.get();
  if (const auto* var = DetailsAs<VarDetails>(d)) return Typed(var->type, instance && var->isInOut);
  if (const auto* fn = DetailsAs<FunctionDetails>(d)) return Typed(TypeDescriptor::Custom({fn->id, FB}));
  if (const auto* item = DetailsAs<EnumItemDetails>(d))
    return Typed(TypeDescriptor::Custom({item->enumId, ENUM}));
  return Fail(node, kMsgUnknownSemantic);
}

}  // namespace

ResolveResult ResolveIndexAccess(SemanticContext&, const ast::IndexAccess* node, NodeTypeMap& types) {
  const ExpressionType& base = types.at(Child(node, 0));
  if (!base.type) return Fail(node, kMsgUnknownTypeNotIndexed);
  if (base.type->dimensions == 0) return Fail(node, kMsgNotIndexable, {SourceText(Child(node, 0))});
  const ast::AstNode* list = Child(node, 1);
  const std::size_t count = list ? list->children.size() : 0;
  const auto dims = static_cast<std::uint32_t>(base.type->dimensions);
  if (dims != count) return Fail(node, kMsgIndexCount, {std::to_string(dims), std::to_string(count)});
  return Typed(base.type->ElementType());
}

ResolveResult ResolveIntegerLiteral(SemanticContext&, const ast::Integer* node, NodeTypeMap&) {
  return Typed(TypeDescriptor::Iec(node->typeCode, 0));
}

ResolveResult ResolveNodeType(SemanticContext& context, const ast::AstNode* node, NodeTypeMap& types) {
  if (!node) return ResolveResult();
  if (const auto* n = ast::As<ast::Attribution>(node)) return ResolveAttribution(context, n, types);
  if (const auto* n = ast::As<ast::FieldAccess>(node)) return ResolveFieldAccess(context, n, types);
  if (const auto* n = ast::As<ast::Identifier>(node)) return ResolveIdentifier(context, n, types);
  if (const auto* n = ast::As<ast::IndexAccess>(node)) return ResolveIndexAccess(context, n, types);
  if (ast::As<ast::NodeList>(node)) return ResolveResult();
  if (const auto* n = ast::As<ast::Integer>(node)) return ResolveIntegerLiteral(context, n, types);
  return ResolveResult();
}

void AnnotateExpressionTypes(SemanticContext& context, const ast::AstNode* root, std::vector<SemanticError>& errors,
                             std::unique_ptr<NodeTypeMap>& types) {
  if (!types) types = std::make_unique<NodeTypeMap>();
  // Answers are kept for this walk only: the table may change before the next.
  struct MemoScope {
    SemanticContext& c;
    explicit MemoScope(SemanticContext& context) : c(context) {
      c.resolvedNames.clear();
      c.resolvedFields.clear();
      c.memoActive = true;
    }
    ~MemoScope() {
      c.memoActive = false;
      c.resolvedNames.clear();
      c.resolvedFields.clear();
    }
  } memo(context);
  // Post-order with an explicit stack, so that the depth of the body (deeply
  // nested parentheses) cannot exhaust the call stack.
  struct Frame {
    const ast::AstNode* node;
    std::size_t next;
  };
  std::vector<Frame> stack;
  stack.push_back({root, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const ast::AstNode* node = top.node;
    const ast::AstNode* child = nullptr;
    if (node) {
      // A field access walks only its object, a formal parameter only its value.
      std::size_t first = 0, last = node->children.size();
      if (ast::As<ast::FieldAccess>(node)) last = std::min<std::size_t>(last, 1);
      else if (ast::As<ast::ParameterAssign>(node)) first = 1;
      if (top.next < first) top.next = first;
      while (top.next < last && !child) child = node->children[top.next++];
    }
    if (child) {
      stack.push_back({child, 0});
      continue;
    }
    ResolveResult result = ResolveNodeType(context, node, *types);
    types->emplace(node, std::move(result.type));
    errors.insert(errors.end(), result.errors.begin(), result.errors.end());
    stack.pop_back();
  }
}

CheckResult CheckPouBody(SemanticContext& context, const ast::AstNode* root) {
  std::vector<SemanticError> errors;
  auto types = std::make_unique<NodeTypeMap>();
  if (root) AnnotateExpressionTypes(context, root, errors, types);
  CheckResult result;
  result.errors = errors;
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
