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
#include "items/ItemCast.h"

#include "project/POUElement.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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
        const std::uint32_t owner = MembersOwner(table_, types_, field->base);
        // "E_MODE#RUN" is one node of one place for both names.
        const auto* base = ast::As<ast::Identifier>(field->base);
        const auto* member = ast::As<ast::Identifier>(field->field);
        if (base && member && base->location.begin.offset == member->location.begin.offset) {
          qualified_.push_back(member);
          const std::size_t before = out_.size();
          Name(member, TNameUse::TPlace::Member, owner);
          // The type's name before "#" is the value's enumeration where it
          // spells that one's name, as the generated code reads it (the
          // E_MODE__RUN of the C), whatever a variable of the POU bears it:
          // the check looks the value up from the variable's type outwards.
          const TNameTarget* value = out_.size() > before ? &out_.back().target : nullptr;
          Name(base, TNameUse::TPlace::Alone, 0,
               value && value->kind == TNameTarget::TKind::EnumValue ? value->item : 0);
          continue;
        }
        children.push_back({field->base, TNameUse::TPlace::Alone, 0});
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
  // `enumeration`: for the type's name of "E_MODE#RUN", the enumeration of
  // its value, or 0.
  void Name(const ast::Identifier* id, TNameUse::TPlace place, std::uint32_t owner, std::uint32_t enumeration = 0) {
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
        if (const Symbol* e = enumeration ? table_.FindItemSymbol(enumeration) : nullptr; e && SameIecName(e->name, id->name))
          symbol = e;
        const auto found = symbol ? types_.end() : types_.find(id);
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
// Every rename asks it of every body: the places to compare are found by
// the name's first letter in either case, as memchr finds them.
bool SpellsWord(const AnsiString& text, const std::vector<AnsiString>& names) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const AnsiString& name : names) {
    if (name.empty() || name.size() > text.size()) continue;
    const char upper = IecUpperChar(name[0]);
    const char lower = upper >= 'A' && upper <= 'Z' ? static_cast<char>(upper - 'A' + 'a') : upper;
    const char cases[] = {upper, lower};
    for (int k = 0; k < (upper == lower ? 1 : 2); ++k) {
      const char first = cases[k];
      const char* last = end - name.size();
      for (const char* at = begin; at <= last;) {
        at = static_cast<const char*>(std::memchr(at, first, static_cast<std::size_t>(last - at) + 1));
        if (!at) break;
        const char* after = at + name.size();
        if ((at == begin || !WordChar(at[-1])) && (after == end || !WordChar(*after)) &&
            SameIecName(std::string_view(at, name.size()), name))
          return true;
        ++at;
      }
    }
  }
  return false;
}

using TNameSet = std::unordered_set<std::string, IecNameHash, IecNameEqual>;

// The words of a text (runs of letters, digits and underscores that do not
// start with a digit), in any letter case; into `members` too those after a
// ".", which name a member of what stands before it.
void AddWords(const AnsiString& text, TNameSet& words, TNameSet& members) {
  for (std::size_t i = 0; i < text.size();) {
    if (!WordChar(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && WordChar(text[i])) ++i;
    if (text[start] >= '0' && text[start] <= '9') continue;
    words.emplace(text, start, i - start);
    std::size_t before = start;
    while (before > 0 && static_cast<unsigned char>(text[before - 1]) <= ' ') --before;
    if (before > 0 && text[before - 1] == '.') members.emplace(text, start, i - start);
  }
}

std::vector<TCustomVariables*> ListsOf(TCustomXItem& pou) {
  std::vector<TCustomVariables*> lists;
  for (int i = 0; i < pou.GetChildCount(); ++i)
    if (auto* list = ItemAs<TCustomVariables>(pou.GetChild(i)); list && list->Vars) lists.push_back(list);
  return lists;
}

// What the bodies read can reach by their names: the POUs and data types
// that bear a word the bodies spell (an enumeration by a value of it), the
// read POUs themselves, and the types a reached thing declares what a body
// names with: a read POU's variables the bodies name, then the members the
// bodies name after a "." (a.b.c), whatever structure or block they are
// of; of a reached POU or type also the types of all its variables or
// members, which a call passes arguments to by place. A name the bodies do
// not spell is never looked up in them, so the build's answer for every
// name they spell is the one of the whole project's table.
class TReach {
 public:
  TReach(TCustomXItem* const (&roots)[2], const std::vector<TSTCode*>& bodies) {
    for (TSTCode* body : bodies) {
      AddWords(body->GetSourceText(), words_, members_);
      read_.insert(body->Parent->Id);
    }
    for (TCustomXItem* root : roots)
      if (root) Index(*root);
    for (TSTCode* body : bodies) {
      // Its own variables all: an External row among them names its global.
      for (TCustomVariables* list : ListsOf(*body->Parent))
        for (const TVarRecord* rec : list->Vars->Records)
          if (rec) records_.insert(rec->GetName());
      Reach(body->Parent, true);
    }
    for (const std::string& word : words_) {
      Need(word, true);
      if (const auto values = byValue_.find(word); values != byValue_.end())
        for (TCustomXItem* type : values->second) Reach(type, true);
    }
    records_.insert(words_.begin(), words_.end());
    while (!open_.empty()) {
      const auto [item, deep] = open_.back();
      open_.pop_back();
      Follow(*item, deep);
    }
  }

  TSTCode::TDeclarationKeep Keep() const {
    TSTCode::TDeclarationKeep keep;
    keep.item = [this](TCustomXItem& item) { return reached_.count(item.Id) != 0; };
    keep.record = [this](const TVarRecord& rec) { return records_.count(rec.NameView()) != 0; };
    return keep;
  }

 private:
  void Index(TCustomXItem& root) {
    std::vector<TCustomXItem*> open{&root};
    while (!open.empty()) {
      TCustomXItem* at = open.back();
      open.pop_back();
      if (at->IsOfType(kSymbolCacheType)) continue;
      if (auto* type = ItemAs<TCustomDataType>(at)) {
        byName_[at->Name].push_back(at);
        for (const TDataTypeEnumItem& value : type->Def.EnumItems) byValue_[value.Name].push_back(at);
        continue;
      }
      // A POU holds no POU or type of its own.
      if (ItemAs<TPOUElement>(at)) {
        byName_[at->Name].push_back(at);
        continue;
      }
      for (int i = at->GetChildCount() - 1; i >= 0; --i) open.push_back(at->GetChild(i));
    }
  }

  // Every POU and data type a declaration by the type name `name` may mean
  // ("ns.T" by its last part).
  void Need(std::string_view name, bool deep) {
    while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.remove_prefix(1);
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.remove_suffix(1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    if (name.empty()) return;
    if (const auto found = byName_.find(name); found != byName_.end())
      for (TCustomXItem* item : found->second) Reach(item, deep);
  }

  void Reach(TCustomXItem* item, bool deep) {
    auto [at, added] = reached_.try_emplace(item->Id, deep);
    if (!added && (at->second || !deep)) return;
    at->second = deep;
    open_.emplace_back(item, deep);
  }

  // The types of what `item` declares: of the names the bodies reach it by
  // deep (a read POU's variables by any word, another's by a member's), the
  // others' (a deep item's) alone.
  void Follow(TCustomXItem& item, bool deep) {
    const TNameSet& reaching = read_.count(item.Id) ? words_ : members_;
    const auto declared = [&](std::string_view name, std::string_view type) {
      if (reaching.count(name)) Need(type, true);
      else if (deep) Need(type, false);
    };
    if (auto* type = ItemAs<TCustomDataType>(&item)) {
      const TDataTypeDefinition& d = type->Def;
      for (const TDataTypeMember& m : d.Members) declared(m.Name, m.Type);
      if (d.dt_derivation == 3) Need(d.dt_array_type, deep);
      if (d.dt_derivation == 0) Need(d.dt_direct_iec, deep);
      return;
    }
    for (TCustomVariables* list : ListsOf(item))
      for (const TVarRecord* rec : list->Vars->Records)
        if (rec && rec->HasUserType()) declared(rec->NameView(), rec->UserTypeView());
  }

  TNameSet words_;
  TNameSet members_;
  TNameSet records_;
  std::unordered_set<ItemId> read_;
  std::unordered_map<std::string, std::vector<TCustomXItem*>, IecNameHash, IecNameEqual> byName_, byValue_;
  std::unordered_map<ItemId, bool> reached_;
  std::vector<std::pair<TCustomXItem*, bool>> open_;
};

}  // namespace

void SetSymbolCacheRefresh(TSymbolCacheRefresh refresh) { gRefresh = refresh; }

TBuildReading::TBuildReading(TCustomXItem* root, const std::vector<AnsiString>& names,
                             const std::function<bool(TCustomXItem* pou)>& of,
                             const std::function<void()>& beforeRead, TDeclared declared) {
  if (!root) return;
  std::vector<TSTCode*> bodies;
  std::vector<TCustomXItem*> open{root};
  while (!open.empty()) {
    TCustomXItem* at = open.back();
    open.pop_back();
    // A symbol cache's entries, most of a large project's items, hold no body.
    if (at->IsOfType(kSymbolCacheType)) continue;
    if (auto* body = ItemAs<TSTCode>(at);
        body && body->Parent && (!of || of(body->Parent)) && SpellsWord(*body->WrittenText(), names))
      bodies.push_back(body);
    for (int i = at->GetChildCount() - 1; i >= 0; --i) open.push_back(at->GetChild(i));
  }
  if (bodies.empty()) return;
  if (beforeRead) beforeRead();
  // As a build reads them: its caches, its defines, its declarations of what
  // the bodies' names can reach.
  if (gRefresh) gRefresh();
  TSTPreCompiler::Instance()->LoadDefines(THardwareDevice::GetCurrent());
  TCustomXItem* roots[2];
  TSTCode::TableRoots(roots);
  std::optional<TReach> reach;
  if (declared == TDeclared::Reached) reach.emplace(roots, bodies);
  TSTCode::TReadingTable tables(reach ? reach->Keep() : TSTCode::TDeclarationKeep{});
  for (TSTCode* body : bodies) {
    TCustomXItem* pou = body->Parent;
    auto* cache = dynamic_cast<TSymbolCache*>(pou->FindDescendantOfType(kSymbolCacheType));
    if (!cache) continue;
    const AnsiString source = body->GetSourceText();
    if (source.size() != body->WrittenText()->size()) continue;
    try {
      ConcreteTable* table = tables.For(cache);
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
