#include "code_items/StNameReading.h"

#include "code_items/HardwareDevice.h"
#include "code_items/STCode.h"
#include "code_items/SymbolCache.h"
#include "compiler/iec/IecNames.h"
#include "compiler/iec/symbols/SemanticCheck.h"
#include "compiler/iec/symbols/SymbolTable.h"
#include "compiler/st/ParserDriver.h"
#include "compiler/st/STPreCompiler.h"
#include "items/CustomXItem.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace {

TSymbolCacheRefresh gRefresh = nullptr;

TNameTarget TargetOf(const Symbol* symbol) {
  TNameTarget t;
  const SymbolDetails* d = symbol ? symbol->details.get() : nullptr;
  if (!d) return t;
  using K = TNameTarget::TKind;
  switch (d->detailsKind) {
    case DetailsKind::Function:
    case DetailsKind::Fb:
      t.kind = K::Pou;
      break;
    case DetailsKind::Struct:
    case DetailsKind::Enum:
    case DetailsKind::TypeDef:
      t.kind = K::DataType;
      break;
    case DetailsKind::Namespace:
      t.kind = K::Namespace;
      break;
    case DetailsKind::EnumItem: {
      const auto* v = static_cast<const EnumItemDetails*>(d);
      t.kind = K::EnumValue;
      t.item = v->enumId;
      t.name = v->name;
      return t;
    }
    case DetailsKind::Var: {
      const auto* var = static_cast<const VarDetails*>(d);
      t.kind = K::Variable;
      t.item = var->ownerId;
      t.place = var->place;
      t.name = symbol->name;
      t.external = var->isExternal;
      return t;
    }
    case DetailsKind::Other:
      return t;
  }
  t.item = static_cast<const IdentifiedDetails*>(d)->id;
  return t;
}

// The item whose members a value of the node's type has, as the check finds
// it (FieldAccessOnce): the block, structure, library or resource of its
// type, or the namespace the node names (an enumeration before "#").
std::uint32_t MembersOwner(SymbolTable& table, const NodeTypeMap& types, const ast::AstNode* node) {
  const auto found = types.find(node);
  if (found == types.end()) return 0;
  const ExpressionType& e = found->second;
  if (e.type) {
    if (!e.type->isCustom) return 0;
    const Symbol* owner = table.FindItemSymbol(e.type->CustomType().itemId);
    const auto* identified = owner ? dynamic_cast<const IdentifiedDetails*>(owner->details.get()) : nullptr;
    return identified ? identified->id : 0;
  }
  return e.kind == 1 && e.namespaceId ? static_cast<std::uint32_t>(*e.namespaceId) : 0;
}

// Where the name `name` stands in `text` at or after `from` (the parser's
// node may cover more: "E_MODE#RUN" is one token for both its names).
bool PlaceName(const AnsiString& text, std::size_t from, std::size_t end, const AnsiString& name,
               std::size_t& offset) {
  if (name.empty() || end > text.size()) return false;
  for (std::size_t at = from; at + name.size() <= end; ++at)
    if (SameIecName(std::string_view(text).substr(at, name.size()), name)) {
      offset = at;
      return true;
    }
  return false;
}

class TBodyReader {
 public:
  TBodyReader(SymbolTable& table, ScopedSymbolTable& scope, const NodeTypeMap& types, const AnsiString& text,
              std::vector<TNameUse>& out)
      : table_(table), scope_(scope), types_(types), text_(text), out_(out) {}

  void Walk(const ast::AstNode* root) {
    struct Item {
      const ast::AstNode* node;
      TNameUse::TPlace place;
      std::uint32_t owner;
    };
    std::vector<Item> open{{root, TNameUse::TPlace::Alone, 0}};
    while (!open.empty()) {
      const Item at = open.back();
      open.pop_back();
      const ast::AstNode* node = at.node;
      if (!node) continue;
      if (const auto* id = ast::As<ast::Identifier>(node)) {
        Name(id, at.place, at.owner);
        continue;
      }
      std::vector<Item> children;
      if (const auto* field = ast::As<ast::FieldAccess>(node)) {
        children.push_back({field->base, TNameUse::TPlace::Alone, 0});
        const std::uint32_t owner = MembersOwner(table_, types_, field->base);
        // "E_MODE#RUN" is one node of one place for both names.
        const auto* base = ast::As<ast::Identifier>(field->base);
        const auto* member = ast::As<ast::Identifier>(field->field);
        if (base && member && base->location.begin.offset == member->location.begin.offset) qualified_.push_back(member);
        children.push_back({field->field, TNameUse::TPlace::Member, owner});
      } else if (const auto* call = ast::As<ast::Call>(node)) {
        children.push_back({call->callee, TNameUse::TPlace::Alone, 0});
        const std::uint32_t callee = MembersOwner(table_, types_, call->callee);
        if (call->arguments)
          for (const ast::AstNode* argument : call->arguments->children) {
            if (const auto* assign = ast::As<ast::ParameterAssign>(argument)) {
              children.push_back({assign->name, TNameUse::TPlace::Argument, callee});
              children.push_back({assign->value, TNameUse::TPlace::Alone, 0});
            } else {
              children.push_back({argument, TNameUse::TPlace::Alone, 0});
            }
          }
      } else {
        for (const ast::AstNode* child : node->children) children.push_back({child, TNameUse::TPlace::Alone, 0});
      }
      for (auto it = children.rbegin(); it != children.rend(); ++it) open.push_back(*it);
    }
    std::sort(out_.begin(), out_.end(), [](const TNameUse& a, const TNameUse& b) { return a.offset < b.offset; });
  }

 private:
  void Name(const ast::Identifier* id, TNameUse::TPlace place, std::uint32_t owner) {
    TNameUse use;
    use.place = place;
    use.owner = owner;
    const std::size_t begin = id->location.begin.offset;
    std::size_t end = id->location.end.offset;
    if (end <= begin || end > text_.size()) end = std::min(text_.size(), begin + id->name.size());
    std::size_t from = begin;
    // The value of "E_MODE#RUN" stands after the "#".
    if (std::find(qualified_.begin(), qualified_.end(), id) != qualified_.end()) {
      const std::size_t hash = text_.find('#', begin);
      if (hash == AnsiString::npos || hash >= end) return;
      from = hash + 1;
    }
    if (!PlaceName(text_, from, end, id->name, use.offset)) return;
    use.length = id->name.size();
    switch (place) {
      case TNameUse::TPlace::Alone: {
        const Symbol* symbol = nullptr;
        const auto found = types_.find(id);
        if (found != types_.end() && found->second.nameNumber != 0)
          symbol = types_.NamedSymbol(found->second.nameNumber);
        // Past the names a walk numbers, or typed as a namespace: the same
        // look-up the check made.
        if (!symbol) symbol = scope_.Resolve(id->name, false);
        use.target = TargetOf(symbol);
        break;
      }
      case TNameUse::TPlace::Member:
      case TNameUse::TPlace::Argument:
        if (owner != 0) use.target = TargetOf(table_.Resolve(owner, id->name, true));
        break;
    }
    out_.push_back(std::move(use));
  }

  SymbolTable& table_;
  ScopedSymbolTable& scope_;
  const NodeTypeMap& types_;
  const AnsiString& text_;
  std::vector<TNameUse>& out_;
  std::vector<const ast::Identifier*> qualified_;
};

bool WordChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// Whether `text` spells one of `names` as a word of its own, in any letter
// case: most bodies of a large project never do, and are not read at all.
bool SpellsWord(const AnsiString& text, const std::vector<AnsiString>& names) {
  const auto same = [](char a, char b) { return IecUpperChar(a) == IecUpperChar(b); };
  for (const AnsiString& name : names) {
    if (name.empty()) continue;
    for (auto at = text.begin(); (at = std::search(at, text.end(), name.begin(), name.end(), same)) != text.end(); ++at) {
      const auto end = at + static_cast<std::ptrdiff_t>(name.size());
      if ((at == text.begin() || !WordChar(at[-1])) && (end == text.end() || !WordChar(*end))) return true;
    }
  }
  return false;
}

}  // namespace

void SetSymbolCacheRefresh(TSymbolCacheRefresh refresh) { gRefresh = refresh; }

TBuildReading::TBuildReading(TCustomXItem* root, const std::vector<AnsiString>& names,
                             const std::function<bool(TCustomXItem* pou)>& of,
                             const std::function<void()>& beforeRead) {
  if (!root) return;
  std::vector<TSTCode*> bodies;
  std::vector<TCustomXItem*> open{root};
  while (!open.empty()) {
    TCustomXItem* at = open.back();
    open.pop_back();
    if (auto* body = dynamic_cast<TSTCode*>(at);
        body && body->Parent && (!of || of(body->Parent)) && SpellsWord(*body->WrittenText(), names))
      bodies.push_back(body);
    for (int i = at->GetChildCount() - 1; i >= 0; --i) open.push_back(at->GetChild(i));
  }
  if (bodies.empty()) return;
  if (beforeRead) beforeRead();
  // As a build reads them: its caches, its defines, one symbol table for all.
  if (gRefresh) gRefresh();
  TSTPreCompiler::Instance()->LoadDefines(THardwareDevice::GetCurrent());
  TSTCompileSession session;
  for (TSTCode* body : bodies) {
    TCustomXItem* pou = body->Parent;
    auto* cache = dynamic_cast<TSymbolCache*>(pou->FindDescendantOfType(kSymbolCacheType));
    if (!cache) continue;
    const AnsiString source = body->GetSourceText();
    if (source.size() != body->WrittenText()->size()) continue;
    try {
      std::unique_ptr<ConcreteTable> owned;
      ConcreteTable* table = TSTCode::ProjectSymbolTable(cache, owned);
      if (!table) continue;
      // The parse recovers from a syntax error as the build's does: what it
      // could not read is nothing to the build either.
      stparser::ParserDriver driver(source);
      driver.Parse();
      const ast::AstNode* tree = driver.Root();
      if (!tree) continue;
      SemanticContext context(true, 3, pou->Name, "resource_name", 5, 9, 10, table,
                              static_cast<std::uint32_t>(pou->Id));
      if (!context.scope) continue;
      CheckResult check = CheckPouBody(context, tree);
      if (!check.types) continue;
      std::vector<TNameUse>& uses = uses_[body];
      TBodyReader(*table, *context.scope, *check.types, source, uses).Walk(tree);
    } catch (const std::exception&) {
      // A body the build's front end cannot take (a scanner fault) is read
      // by no build: its names follow nothing.
    }
  }
}

const std::vector<TNameUse>* TBuildReading::UsesIn(const TCodeImplem* body) const {
  const auto found = uses_.find(body);
  return found == uses_.end() ? nullptr : &found->second;
}
