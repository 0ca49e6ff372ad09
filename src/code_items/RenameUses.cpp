#include "code_items/RenameUses.h"

#include "code_items/CustomIOMapping.h"
#include "code_items/IECResource.h"
#include "code_items/StNameReading.h"
#include "code_items/SymbolCache.h"
#include "compiler/codegen/CNames.h"
#include "compiler/iec/IecNames.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "items/ItemCast.h"
#include "sys/Messages.h"
#include "model/AppItemServices.h"
#include "project/CCode.h"
#include "project/CallScan.h"
#include "project/CodeImplem.h"
#include "project/CustomPOULib.h"
#include "project/ExternalLibraries.h"
#include "project/POUElement.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace {

constexpr int kCNameTakenInBody = 39910;
constexpr int kNameTakenByUse = 41700;
constexpr int kMemberInCBody = 41701;
constexpr int kValueWrittenAlone = 41702;
constexpr int kVariableTakesUse = 42500;
constexpr int kNameBorneInProject = 43300;
constexpr int kNameBorneInC = 43301;

// Every item below `item` (itself included), parents first, but for the
// symbol caches: what the build derived from the items names nothing of its
// own that a rename follows, and their entries are most of a large
// project's items.
template <class Visit>
void WalkTree(TCustomXItem* item, const Visit& visit) {
  std::vector<TCustomXItem*> open{item};
  while (!open.empty()) {
    TCustomXItem* at = open.back();
    open.pop_back();
    if (at->IsOfType(kSymbolCacheType)) continue;
    visit(at);
    for (int i = at->GetChildCount() - 1; i >= 0; --i) open.push_back(at->GetChild(i));
  }
}

// The kinds of item a rename reads, told once for each class of item.
enum TItemKind : std::uint8_t { kBody = 1, kPou = 2, kList = 4, kType = 8, kResource = 16 };
std::uint8_t KindsOf(TCustomXItem& item) {
  thread_local std::unordered_map<std::type_index, std::uint8_t> known;
  // Siblings are mostly of one class (a folder's POUs, a list's neighbours).
  thread_local const std::type_info* lastType = nullptr;
  thread_local std::uint8_t lastKinds = 0;
  const std::type_info& type = typeid(item);
  if (&type == lastType) return lastKinds;
  const auto [at, added] = known.try_emplace(std::type_index(type), 0);
  if (added)
    at->second = static_cast<std::uint8_t>((dynamic_cast<TCodeImplem*>(&item) ? kBody : 0) |
                                           (dynamic_cast<TPOUElement*>(&item) ? kPou : 0) |
                                           (dynamic_cast<TCustomVariables*>(&item) ? kList : 0) |
                                           (dynamic_cast<TDataType*>(&item) ? kType : 0) |
                                           (dynamic_cast<TIECResource*>(&item) ? kResource : 0));
  lastType = &type;
  return lastKinds = at->second;
}

// The items below a root as WalkTree gives them, each with its kinds: a
// judgement or a follow of a rename reads the project a dozen times over,
// and walking a large project's tree each time cost the rename most of its
// time. Taken while one runs (TProjectItems::Scope): a rename adds and
// removes no item.
class TProjectItems {
 public:
  explicit TProjectItems(TCustomXItem* root) : root_(root) {
    WalkTree(root, [&](TCustomXItem* item) { items_.push_back({item, KindsOf(*item)}); });
  }
  TCustomXItem* Root() const { return root_; }
  // visit(item, its kinds) for the items of any of `kinds`.
  template <class Visit>
  void Each(std::uint8_t kinds, const Visit& visit) const {
    for (const TEntry& e : items_)
      if (e.kinds & kinds) visit(e.item, e.kinds);
  }
  // The items of the root of `item`'s project while a judgement or a follow
  // of it runs, else null.
  static const TProjectItems* Of(TCustomXItem* root) {
    const TProjectItems* at = Current();
    return at && at->root_ == root ? at : nullptr;
  }
  // The items of `root` for as long as it lives (the outermost one holds).
  class Scope {
   public:
    explicit Scope(TCustomXItem* root) {
      if (root && !Current()) Current() = own_.emplace_back(std::make_unique<TProjectItems>(root)).get();
    }
    ~Scope() {
      if (!own_.empty()) Current() = nullptr;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    std::vector<std::unique_ptr<TProjectItems>> own_;
  };

 private:
  struct TEntry {
    TCustomXItem* item;
    std::uint8_t kinds;
  };
  static const TProjectItems*& Current() {
    static const TProjectItems* current = nullptr;
    return current;
  }
  TCustomXItem* root_;
  std::vector<TEntry> items_;
};

// visit(item, its kinds) for the items below `root` of any of `kinds`, in
// WalkTree's order.
template <class Visit>
void VisitKinds(TCustomXItem* root, std::uint8_t kinds, const Visit& visit) {
  if (const TProjectItems* items = TProjectItems::Of(root)) return items->Each(kinds, visit);
  WalkTree(root, [&](TCustomXItem* item) {
    if (const std::uint8_t k = KindsOf(*item); k & kinds) visit(item, k);
  });
}

// The items of the class T below `root` (a code body, a POU, a variable
// list, a data type, a resource), in VisitTree's order.
template <class T>
constexpr std::uint8_t kKindOf = std::is_same_v<T, TCodeImplem>        ? kBody
                                 : std::is_same_v<T, TPOUElement>      ? kPou
                                 : std::is_same_v<T, TCustomVariables> ? kList
                                 : std::is_same_v<T, TDataType>        ? kType
                                                                       : kResource;
template <class T, class Visit>
void VisitEach(TCustomXItem* root, const Visit& visit) {
  static_assert(std::is_same_v<T, TCodeImplem> || std::is_same_v<T, TPOUElement> ||
                std::is_same_v<T, TCustomVariables> || std::is_same_v<T, TDataType> || std::is_same_v<T, TIECResource>);
  // KindsOf told the class by a dynamic_cast once; the items' classes have
  // no virtual bases, so the cast down is the static one.
  VisitKinds(root, kKindOf<T>, [&](TCustomXItem* item, std::uint8_t) { visit(static_cast<T*>(item)); });
}

TCustomXItem* RootOf(TCustomXItem* item) {
  while (item && item->Parent) item = item->Parent;
  return item;
}

bool Same(std::string_view a, std::string_view b) { return SameIecName(a, b); }

bool IdentChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ---- the things the build reads names from ----

std::vector<TCodeImplem*> BodiesOf(TCustomXItem* pou) {
  std::vector<TCodeImplem*> bodies;
  for (int i = 0; i < pou->GetChildCount(); ++i)
    if (auto* body = ItemAs<TCodeImplem>(pou->GetChild(i))) bodies.push_back(body);
  return bodies;
}

std::vector<TCustomVariables*> ListsOf(TCustomXItem* pou) {
  std::vector<TCustomVariables*> lists;
  for (int i = 0; i < pou->GetChildCount(); ++i)
    if (auto* list = ItemAs<TCustomVariables>(pou->GetChild(i)); list && list->Vars) lists.push_back(list);
  return lists;
}

// The variable a POU declares by `name` in any letter case, or null.
TVarRecord* DeclaredIn(TCustomXItem* pou, const AnsiString& name) {
  for (TCustomVariables* list : ListsOf(pou))
    for (TVarRecord* rec : list->Vars->Records)
      if (rec && Same(rec->NameView(), name)) return rec;
  return nullptr;
}

bool IsCBody(TCodeImplem* body) { return ItemAs<TCustomCCode>(body) != nullptr; }

// The text of a body as a change on the user's behalf reads and writes it.
const AnsiString* Written(TCodeImplem* body) {
  const AnsiString* written = body ? body->WrittenText() : nullptr;
  return written && !written->empty() ? written : nullptr;
}

// ---- the changes, each with its way back ----

void ShowBody(TCodeImplem* body) {
  if (TCustomXItem* pou = body->Parent) {
    IAppItemServices& s = AppItemServices();
    if (!s.ShowBodyEdit(body))
      for (int panel : {2104, 2105})
        if (s.HasWorkPage(panel, pou->Id)) s.ReopenPageEditors(panel, pou->Id);
  }
}

using TBodyEdits = std::vector<std::pair<TCallSite, AnsiString>>;

// The words of a text (its runs of letters, digits and underscores), each
// where it stands.
std::vector<TCallSite> WordsOf(const AnsiString& text) {
  std::vector<TCallSite> words;
  for (std::size_t i = 0; i < text.size();) {
    if (!IdentChar(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && IdentChar(text[i])) ++i;
    words.push_back({start, i - start});
  }
  return words;
}

// Whether two texts differ in their words alone, as after other renames: the
// same number of words, the same text between them. Then a word of one
// stands for the word of the other at its place.
bool SameButWords(const AnsiString& a, const std::vector<TCallSite>& wa, const AnsiString& b,
                  const std::vector<TCallSite>& wb) {
  if (wa.size() != wb.size()) return false;
  std::size_t ea = 0, eb = 0;  // where the text after the word before starts
  for (std::size_t k = 0; k <= wa.size(); ++k) {
    const std::size_t na = k < wa.size() ? wa[k].offset : a.size();
    const std::size_t nb = k < wb.size() ? wb[k].offset : b.size();
    if (na - ea != nb - eb || a.compare(ea, na - ea, b, eb, nb - eb) != 0) return false;
    if (k < wa.size()) {
      ea = wa[k].offset + wa[k].length;
      eb = wb[k].offset + wb[k].length;
    }
  }
  return true;
}

void EditBody(TCodeImplem* body, TBodyEdits edits, TRenameStep* step) {
  if (edits.empty()) return;
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.first.offset < b.first.offset; });
  edits.erase(std::unique(edits.begin(), edits.end(),
                          [](const auto& a, const auto& b) { return a.first.offset == b.first.offset; }),
              edits.end());
  const AnsiString before = *body->WrittenText();
  AnsiString text = before;
  // Where each new name stands in the changed text, and what it replaced.
  std::vector<std::pair<TCallSite, AnsiString>> back;
  std::ptrdiff_t shift = 0;
  for (const auto& [site, now] : edits) {
    back.emplace_back(TCallSite{static_cast<std::size_t>(static_cast<std::ptrdiff_t>(site.offset) + shift), now.size()}, before.substr(site.offset, site.length));
    shift += static_cast<std::ptrdiff_t>(now.size()) - static_cast<std::ptrdiff_t>(site.length);
  }
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) text.replace(it->first.offset, it->first.length, it->second);
  if (text == before) return;
  body->SetWrittenText(text);
  ShowBody(body);
  if (!step) return;
  step->Add([id = body->Id, before, after = text, back] {
    auto* b = dynamic_cast<TCodeImplem*>(FindItemById(id));
    const AnsiString* written = b ? b->WrittenText() : nullptr;
    if (!written) return;
    const AnsiString& now = *written;
    const std::vector<TCallSite> wordsAfter = WordsOf(after), wordsNow = WordsOf(now);
    if (now == after) {
      b->SetWrittenText(before);
    } else if (SameButWords(after, wordsAfter, now, wordsNow)) {
      // Renamed since by other renames: each name this one wrote goes back
      // in its word where the word still holds it, whatever the others
      // wrote around it (an enumeration's item after its type's name).
      AnsiString text = now;
      for (auto it = back.rbegin(); it != back.rend(); ++it) {
        const TCallSite& site = it->first;
        const auto word = std::upper_bound(wordsAfter.begin(), wordsAfter.end(), site.offset,
                                           [](std::size_t at, const TCallSite& w) { return at < w.offset; });
        if (word == wordsAfter.begin()) continue;
        const TCallSite& was = *std::prev(word);
        const TCallSite& is = wordsNow[static_cast<std::size_t>(std::prev(word) - wordsAfter.begin())];
        const std::size_t inWord = site.offset - was.offset;
        const bool whole = inWord == 0 && site.length == was.length;
        if (site.offset + site.length > was.offset + was.length || (whole && is.length != site.length) ||
            inWord + site.length > is.length || now.compare(is.offset + inWord, site.length, after, site.offset, site.length) != 0)
          continue;
        text.replace(is.offset + inWord, site.length, it->second);
      }
      if (text == now) return;
      b->SetWrittenText(text);
    } else {
      // Typed in since: each name the rename wrote goes back where the text
      // around it is still as the rename left it; what was typed stays.
      std::size_t front = 0;
      while (front < now.size() && front < after.size() && now[front] == after[front]) ++front;
      std::size_t tail = 0;
      while (tail < now.size() - front && tail < after.size() - front &&
             now[now.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
      AnsiString text = now;
      for (auto it = back.rbegin(); it != back.rend(); ++it) {
        const TCallSite& site = it->first;
        std::size_t at = 0;
        if (site.offset + site.length <= front) at = site.offset;
        else if (site.offset >= after.size() - tail) at = site.offset - after.size() + now.size();
        else continue;
        if (text.compare(at, site.length, after, site.offset, site.length) == 0) text.replace(at, site.length, it->second);
      }
      if (text == now) return;
      b->SetWrittenText(text);
    }
    ShowBody(b);
  });
}

// A text field of the model changed, its owner marked; the undo finds the
// owner again by its id, the field by `field`.
template <class Field>
void EditField(TCustomXItem* owner, Field field, const AnsiString& now, TRenameStep* step) {
  AnsiString& at = field(owner);
  if (at == now) return;
  const AnsiString before = at;
  at = now;
  owner->SetModified(true);
  if (step)
    step->Add([id = owner->Id, field, before, now] {
      // A field changed again since is the user's own.
      if (TCustomXItem* o = FindItemById(id); o && field(o) == now) {
        field(o) = before;
        o->SetModified(true);
      }
    });
}

// A variable's record is reached again by its list and its place there.
struct TRecordPlace {
  ItemId list = 0;
  std::size_t index = 0;
  TVarRecord* Find() const {
    auto* l = dynamic_cast<TCustomVariables*>(FindItemById(list));
    return l && l->Vars && index < l->Vars->Records.size() ? l->Vars->Records[index] : nullptr;
  }
};

enum class TRecordField { Name, UserType, Init };

void EditRecord(TCustomVariables* list, std::size_t index, TRecordField field, const AnsiString& now,
                TRenameStep* step) {
  TVarRecord* rec = list->Vars->Records[index];
  const auto get = [field](TVarRecord* r) {
    return field == TRecordField::Name ? r->GetName()
           : field == TRecordField::UserType ? r->GetUserTypeName()
                                             : r->GetInitialValue();
  };
  const auto set = [field](TVarRecord* r, const AnsiString& v) {
    if (field == TRecordField::Name) r->SetName(v);
    else if (field == TRecordField::UserType) r->SetUserTypeName(v);
    else r->SetInitialValue(v);
  };
  const AnsiString before = get(rec);
  if (before == now) return;
  set(rec, now);
  list->SetModified(true);
  if (step)
    step->Add([place = TRecordPlace{list->Id, index}, get, set, before, now] {
      if (TVarRecord* r = place.Find(); r && get(r) == now) {
        set(r, before);
        if (TCustomXItem* l = FindItemById(place.list)) l->SetModified(true);
      }
    });
}

// ---- the uses in code ----

// The C names a POU's body reaches it by, for the C name `cName`.
std::vector<std::pair<AnsiString, AnsiString>> CRenames(const std::vector<AnsiString>& from,
                                                        const std::vector<AnsiString>& to) {
  std::vector<std::pair<AnsiString, AnsiString>> renames;
  for (std::size_t i = 0; i < from.size() && i < to.size(); ++i)
    if (from[i] != to[i]) renames.emplace_back(from[i], to[i]);
  return renames;
}

// The names a FUNCTION's C body reads its inputs and in-outs by: as declared
// and in capitals, as its head and its copies declare them. They hide in the
// body whatever the project names alike (the function MIX beside an input
// mix): those tokens are the parameter's.
std::vector<AnsiString> ParametersInC(TCodeImplem* body) {
  std::vector<AnsiString> names;
  auto* pou = dynamic_cast<TPOUElement*>(body->Parent);
  if (!pou || pou->GetPOUKind() != 0) return names;
  for (TCustomVariables* list : ListsOf(pou))
    for (const TVarRecord* rec : list->Vars->Records)
      if (rec && (rec->GetScopeFlags() & (VarScope::Input | VarScope::InOut))) {
        names.push_back(rec->GetName());
        names.push_back(MemberCName(rec->GetName()));
      }
  return names;
}

// In a C body each identifier spelled exactly as one of `renames` (C names
// are case-sensitive and read as tokens: a comment, a string, a member or a
// longer name spelled alike stays), and `prefixed` names (an enumeration's
// values, TYPE__VALUE) by their front; a FUNCTION's parameter spelled alike
// stays.
void FollowIntoC(TCodeImplem* body, const std::vector<std::pair<AnsiString, AnsiString>>& renames,
                 const std::vector<std::pair<AnsiString, AnsiString>>& prefixed, TRenameStep* step) {
  const AnsiString* written = Written(body);
  if (!written || (renames.empty() && prefixed.empty())) return;
  if (std::none_of(renames.begin(), renames.end(), [&](const auto& r) { return written->find(r.first) != AnsiString::npos; }) &&
      std::none_of(prefixed.begin(), prefixed.end(), [&](const auto& r) { return written->find(r.first) != AnsiString::npos; }))
    return;
  std::vector<TCallSite> names;
  ScanCIdentifiers(*written, names);
  const std::vector<AnsiString> parameters = ParametersInC(body);
  TBodyEdits edits;
  for (const TCallSite& site : names) {
    const std::string_view name(written->data() + site.offset, site.length);
    if (std::find(parameters.begin(), parameters.end(), name) != parameters.end()) continue;
    bool done = false;
    for (const auto& [from, to] : renames)
      if (name == from) {
        edits.emplace_back(site, to);
        done = true;
        break;
      }
    if (done) continue;
    for (const auto& [from, to] : prefixed)
      if (name.size() > from.size() && name.compare(0, from.size(), from) == 0) {
        edits.emplace_back(TCallSite{site.offset, from.size()}, to);
        break;
      }
  }
  if (edits.empty()) return;
  // A new name the body already spells for something of its own (a local, a
  // macro): its uses would reach that instead, which the build would only
  // tell as a C error at the line.
  const auto taken = [&]() -> const std::pair<AnsiString, AnsiString>* {
    for (const TCallSite& site : names)
      for (const auto& rename : renames)
        if (written->compare(site.offset, site.length, rename.second) == 0) return &rename;
    return nullptr;
  }();
  if (taken) {
    const AnsiString pou = body->Parent ? body->Parent->Name : body->Name;
    AppItemServices().ReportText(MessageTextWith(kCNameTakenInBody, {pou, taken->second, taken->first}), false);
  }
  EditBody(body, std::move(edits), step);
}

// Whether the text's bytes at `at` are a member's name that C reads after "."
// or "->": a comment or a literal that spells "x.NAME" holds none.
class TCMembers {
 public:
  explicit TCMembers(const AnsiString& text) {
    std::vector<TCallSite> names, members;
    ScanCIdentifiers(text, names, &members);
    for (const TCallSite& m : members) at_.push_back(m.offset);
  }
  bool At(std::size_t offset) const { return std::binary_search(at_.begin(), at_.end(), offset); }

 private:
  std::vector<std::size_t> at_;  // in text order
};

// Whether `text` spells `name` anywhere, in any letter case: most bodies of
// a large project never do, and are left at that.
bool Mentions(const AnsiString* text, const AnsiString& name) {
  if (!text || name.empty()) return false;
  return std::search(text->begin(), text->end(), name.begin(), name.end(), [](char a, char b) {
           return IecUpperChar(a) == IecUpperChar(b);
         }) != text->end();
}

// ---- one rename of each kind ----

// The watch lists' paths and types that name what `kind` renamed from `from`
// to `to` (`owner`: as in TRenamed) bear the new name.
void FollowIntoWatches(TCustomXItem* root, TRenamedKind kind, TCustomXItem* owner, const AnsiString& from,
                       const AnsiString& to, TRenameStep* step);

// Every declaration typed `from` (instances in any list, structure members,
// array elements, a type derived from it) typed `to`; `qualified` the same
// for the names a library's namespace gives. A name without a namespace
// follows only in the lists and types `alone` takes, where it binds to the
// renamed item (all when there is no `alone`).
void FollowIntoDeclarations(TCustomXItem* root, const std::vector<std::pair<AnsiString, AnsiString>>& names,
                            TRenameStep* step, const std::function<bool(TCustomXItem*)>& alone = nullptr) {
  // Asked of every declaration of the project: what cannot be one of the
  // old names by its length is left without a copy.
  const auto renamedName = [&](std::string_view used) -> AnsiString {
    while (!used.empty() && static_cast<unsigned char>(used.front()) <= ' ') used.remove_prefix(1);
    while (!used.empty() && static_cast<unsigned char>(used.back()) <= ' ') used.remove_suffix(1);
    if (used.empty() ||
        std::none_of(names.begin(), names.end(), [&](const auto& name) { return name.first.size() == used.size(); }))
      return AnsiString();
    const AnsiString typed(used);
    for (const auto& [from, to] : names)
      if (AnsiCompareText(typed, from) == 0) return to;
    return AnsiString();
  };
  VisitKinds(root, kList | kType, [&](TCustomXItem* item, std::uint8_t kinds) {
    const auto renamed = [&](std::string_view used) {
      AnsiString now = renamedName(used);
      if (!now.empty() && alone && now.find('.') == AnsiString::npos && !alone(item)) now.clear();
      return now;
    };
    if (auto* list = kinds & kList ? static_cast<TCustomVariables*>(item) : nullptr; list && list->Vars) {
      for (std::size_t i = 0; i < list->Vars->Records.size(); ++i) {
        TVarRecord* rec = list->Vars->Records[i];
        if (!rec || !rec->HasUserType()) continue;
        if (const AnsiString now = renamed(rec->UserTypeView()); !now.empty())
          EditRecord(list, i, TRecordField::UserType, now, step);
      }
    } else if (auto* type = kinds & kType ? static_cast<TDataType*>(item) : nullptr) {
      for (std::size_t m = 0; m < type->Def.Members.size(); ++m)
        if (const AnsiString now = renamed(type->Def.Members[m].Type); !now.empty())
          EditField(type, [m](TCustomXItem* o) -> AnsiString& { return static_cast<TDataType*>(o)->Def.Members[m].Type; },
                    now, step);
      if (const AnsiString now = renamed(type->Def.dt_array_type); !now.empty())
        EditField(type, [](TCustomXItem* o) -> AnsiString& { return static_cast<TDataType*>(o)->Def.dt_array_type; }, now,
                  step);
      if (type->Def.dt_derivation == 0)
        if (const AnsiString now = renamed(type->Def.dt_direct_iec); !now.empty())
          EditField(type, [](TCustomXItem* o) -> AnsiString& { return static_cast<TDataType*>(o)->Def.dt_direct_iec; },
                    now, step);
    }
  });
}

// ---- the names in initial values, as the build reads them ----

AnsiString UpperIec(const AnsiString& name) {
  AnsiString upper = name;
  for (char& c : upper) c = IecUpperChar(c);
  return upper;
}

// The project's data types and POUs by name in any letter case, the first
// of a name as the build finds it: initial values and watch paths are read
// through type names, many times over in a large project.
class TTypeIndex {
 public:
  explicit TTypeIndex(TCustomXItem* root) {
    VisitKinds(root, kType | kPou, [&](TCustomXItem* item, std::uint8_t kinds) {
      if (kinds & kType) types_.emplace(UpperIec(item->Name), static_cast<TDataType*>(item));
      else pous_.emplace(UpperIec(item->Name), item);
    });
  }
  TDataType* Find(const AnsiString& name) const {
    const auto found = types_.find(UpperIec(Trim(name)));
    return found == types_.end() ? nullptr : found->second;
  }
  TCustomXItem* FindPou(const AnsiString& name) const {
    const auto found = pous_.find(UpperIec(Trim(name)));
    return found == pous_.end() ? nullptr : found->second;
  }
  // The enumeration whose items a value of the type `name` is written as:
  // the type's own, or the one a direct type is derived from.
  TDataType* EnumerationOf(const AnsiString& name) const {
    TDataType* type = Find(name);
    for (int hops = 0; type && type->Def.dt_derivation == 0 && hops < 32; ++hops) type = Find(type->Def.dt_direct_iec);
    return type && type->Def.dt_derivation == 2 ? type : nullptr;
  }

 private:
  std::map<AnsiString, TDataType*> types_;
  std::map<AnsiString, TCustomXItem*> pous_;
};

// One value of an initial value that is an enumeration's item: where it
// stands (blanks left out) and the enumeration it is read in.
struct TItemValue {
  std::size_t offset = 0;
  std::size_t length = 0;
  TDataType* enumeration = nullptr;
};

void TrimSpan(const AnsiString& text, std::size_t& begin, std::size_t& end) {
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
}

// The values of a list as the build expands it ("[A, B]", "[[A, B], [C]]",
// "3(A)", "2(A, B)"), each read in `enumeration`.
void ListValues(const AnsiString& text, std::size_t begin, std::size_t end, TDataType* enumeration,
                std::vector<TItemValue>& out, int depth = 0) {
  if (depth > 64) return;
  const auto part = [&](std::size_t b, std::size_t e) {
    TrimSpan(text, b, e);
    if (b == e) return;
    if (text[b] == '[' && text[e - 1] == ']') return ListValues(text, b + 1, e - 1, enumeration, out, depth + 1);
    std::size_t digits = b;
    while (digits < e && text[digits] >= '0' && text[digits] <= '9') ++digits;
    std::size_t open = digits;
    while (open < e && text[open] == ' ') ++open;
    if (digits > b && open < e && text[open] == '(' && text[e - 1] == ')')
      return ListValues(text, open + 1, e - 1, enumeration, out, depth + 1);
    out.push_back({b, e - b, enumeration});
  };
  int nesting = 0;
  char quote = 0;
  std::size_t from = begin;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (quote) {
      if (c == '$' && i + 1 < end) ++i;
      else if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++nesting;
    } else if (c == ')' || c == ']') {
      --nesting;
    } else if (c == ',' && nesting == 0) {
      part(from, i);
      from = i + 1;
    }
  }
  part(from, end);
}

// The values of `init`, the initial value of something declared of the type
// `typeName` (an array of it when `array`), that the build reads as items of
// an enumeration: a value of the type, an element of a list, a structure's
// member by its place ("[1.0, RUN]").
std::vector<TItemValue> ItemValuesOf(const TTypeIndex& types, const AnsiString& typeName, bool array,
                                     const AnsiString& init) {
  std::vector<TItemValue> out;
  TDataType* type = types.Find(typeName);
  if (!type || Trim(init).empty()) return out;
  std::size_t begin = 0, end = init.size();
  TrimSpan(init, begin, end);
  const bool list = init[begin] == '[';
  const auto whole = [&](const AnsiString& as) {
    if (TDataType* e = types.EnumerationOf(as)) out.push_back({begin, end - begin, e});
  };
  const TDataTypeDefinition& d = type->Def;
  if (array) {
    // Each element as a variable of the type alone.
    if (list && d.dt_derivation != 3 && d.dt_derivation != 4)
      if (TDataType* e = types.EnumerationOf(type->Name)) ListValues(init, begin, end, e, out);
    return out;
  }
  if (d.dt_derivation == 3) {
    if (TDataType* e = types.EnumerationOf(d.dt_array_type)) {
      if (list) ListValues(init, begin, end, e, out);
      else out.push_back({begin, end - begin, e});
    }
  } else if (d.dt_derivation == 4) {
    // Member by member in order, the brackets left out and split at every comma.
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    std::size_t from = begin;
    for (std::size_t i = begin; i <= end; ++i)
      if (i == end || init[i] == ',') {
        std::size_t b = from, e = i;
        while (b < e && (static_cast<unsigned char>(init[b]) <= ' ' || init[b] == '[' || init[b] == ']')) ++b;
        while (e > b && (static_cast<unsigned char>(init[e - 1]) <= ' ' || init[e - 1] == '[' || init[e - 1] == ']'))
          --e;
        parts.emplace_back(b, e);
        from = i + 1;
      }
    if (parts.size() > d.Members.size()) return out;
    for (std::size_t m = 0; m < parts.size(); ++m)
      if (TDataType* e = types.EnumerationOf(d.Members[m].Type); e && parts[m].second > parts[m].first)
        out.push_back({parts[m].first, parts[m].second - parts[m].first, e});
  } else {
    whole(type->Name);
  }
  return out;
}

// `follow(from, to)` made now, and its undo the same made back from `to` to
// `from` on the project as the undo finds it: a value another rename edited
// since (an item renamed in its grid after its type in the tree) still goes
// back, where the text as it was before would no longer be the one to
// restore. `follow` finds what it edits by ids: the items may be gone.
template <class Follow>
void FollowBothWays(const Follow& follow, const AnsiString& from, const AnsiString& to, TRenameStep* step) {
  follow(from, to);
  if (step) step->Add([follow, from, to] { follow(to, from); });
}

// Every initial value of the project below `root` that names an item of an
// enumeration (a variable's, a structure member's, a data type's own), the
// edits `edit` gives each value made: `edit` answers the value's new text,
// or the same. The undo is the caller's (FollowBothWays).
template <class Edit>
void FollowIntoInitialValues(TCustomXItem* root, const Edit& edit) {
  const TTypeIndex types(root);
  const auto edited = [&](const AnsiString& typeName, bool array, const AnsiString& init) -> AnsiString {
    const std::vector<TItemValue> values = ItemValuesOf(types, typeName, array, init);
    AnsiString text = init;
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
      const AnsiString was = init.substr(it->offset, it->length);
      const AnsiString now = edit(was, it->enumeration);
      if (now != was) text.replace(it->offset, it->length, now);
    }
    return text;
  };
  const auto isArray = [](const AnsiString& dim) {
    const AnsiString d = Trim(dim);
    return !d.empty() && d[0] != ':';
  };
  VisitKinds(root, kList | kType, [&](TCustomXItem* item, std::uint8_t kinds) {
    if (auto* list = kinds & kList ? static_cast<TCustomVariables*>(item) : nullptr; list && list->Vars) {
      for (std::size_t i = 0; i < list->Vars->Records.size(); ++i) {
        TVarRecord* rec = list->Vars->Records[i];
        if (!rec || !rec->HasUserType() || !rec->HasInitialValue()) continue;
        const AnsiString init = rec->GetInitialValue();
        if (const AnsiString now = edited(rec->GetUserTypeName(), rec->IsArray(), init); now != init)
          EditRecord(list, i, TRecordField::Init, now, nullptr);
      }
      return;
    }
    if (!(kinds & kType)) return;
    auto* type = static_cast<TDataType*>(item);
    using Field = AnsiString& (*)(TCustomXItem*);
    const auto follow = [&](Field field, const AnsiString& typeName, bool array) {
      const AnsiString& init = field(type);
      if (const AnsiString now = edited(typeName, array, init); now != init) EditField(type, field, now, nullptr);
    };
    TDataTypeDefinition& d = type->Def;
    for (std::size_t m = 0; m < d.Members.size(); ++m) {
      const AnsiString& init = d.Members[m].Init;
      if (const AnsiString now = edited(d.Members[m].Type, isArray(d.Members[m].Dim), init); now != init)
        EditField(type, [m](TCustomXItem* o) -> AnsiString& { return static_cast<TDataType*>(o)->Def.Members[m].Init; },
                  now, nullptr);
    }
    if (d.dt_derivation == 0)
      follow([](TCustomXItem* o) -> AnsiString& { return static_cast<TDataType*>(o)->Def.dt_direct_i_val; },
             d.dt_direct_iec, false);
    if (d.dt_derivation == 2)
      follow([](TCustomXItem* o) -> AnsiString& { return static_cast<TDataType*>(o)->Def.dt_enun_i_val; }, type->Name,
             false);
    if (d.dt_derivation == 3)
      follow([](TCustomXItem* o) -> AnsiString& { return static_cast<TDataType*>(o)->Def.dt_array_i_val; }, type->Name,
             false);
  });
}

// A value as an enumeration's item is written: "RUN" alone or "E_MODE#RUN";
// the type's name is empty for the first.
void SplitItemValue(const AnsiString& value, AnsiString& typeName, AnsiString& item) {
  const std::size_t hash = value.find('#');
  typeName = hash == AnsiString::npos ? AnsiString() : Trim(value.substr(0, hash));
  item = Trim(hash == AnsiString::npos ? value : value.substr(hash + 1));
}

// The initial values below `root` the build reads as items of `type`, each
// given its new text by `rewrite(value, typeName, item, type, from, to)`,
// now and back at the undo.
template <class Rewrite>
void FollowIntoItemValuesOf(TCustomXItem* root, TDataType* type, const AnsiString& from, const AnsiString& to,
                            TRenameStep* step, const Rewrite& rewrite) {
  FollowBothWays([rootId = root->Id, typeId = type->Id, rewrite](const AnsiString& from, const AnsiString& to) {
    TCustomXItem* root = FindItemById(rootId);
    auto* type = dynamic_cast<TDataType*>(FindItemById(typeId));
    if (!root || !type) return;
    FollowIntoInitialValues(root, [&](const AnsiString& value, TDataType* read) {
      if (read != type) return value;
      AnsiString typeName, item;
      SplitItemValue(value, typeName, item);
      return rewrite(value, typeName, item, *type, from, to);
    });
  }, from, to, step);
}

// The namespace of the library that holds `item`, before which the build
// finds the library's POUs and types ("Drv.Motor"); empty for a project's
// own item and for a library without one, found by its name alone.
const AnsiString& NamespaceOf(TCustomXItem* item) {
  static const AnsiString none;
  auto* lib = dynamic_cast<TCustomPOULib*>(item->FindParentOfType(kLibraryType));
  return lib ? lib->Attributes().lib_namespace : none;
}

// Another POU of the old name (one in a library, say), found by the same
// name with its namespace: the uses are the other's too. A block of a
// library with a namespace is no other of a project's block by its name
// alone, which its uses never reach.
bool NameBorneIn(TCustomXItem* root, TCustomXItem* renamed, const AnsiString& name, const AnsiString& space) {
  bool shared = false;
  VisitKinds(root, kType | kPou, [&](TCustomXItem* item, std::uint8_t) {
    if (item != renamed && item->IsOfType(renamed->TypeId == kDataTypeType ? kDataTypeType : kPouElementType) &&
        AnsiCompareText(item->Name, name) == 0 && AnsiCompareText(NamespaceOf(item), space) == 0)
      shared = true;
  });
  return shared;
}
bool NameStillBorne(TCustomXItem* root, TCustomXItem* renamed, const AnsiString& name) {
  return NameBorneIn(root, renamed, name, NamespaceOf(renamed));
}
// Whether the name alone of a library's item with a namespace is another's,
// outside any namespace: the uses by that name alone are the other's.
bool NameAloneBorne(TCustomXItem* root, TCustomXItem* renamed, const AnsiString& name) {
  return !NamespaceOf(renamed).empty() && NameBorneIn(root, renamed, name, AnsiString());
}

// Where a declaration's type written `name` alone is `renamed`'s: inside a
// library with a namespace that holds an item of that name of its own (a
// POU, or a data type, as `renamed` is), the name is that one's, as the
// build binds it in the library's scope; elsewhere it is the one outside
// any namespace, or a library's where none is.
std::function<bool(TCustomXItem*)> AloneReaches(TCustomXItem* root, TCustomXItem* renamed, const AnsiString& name) {
  const int kind = renamed->TypeId == kDataTypeType ? kDataTypeType : kPouElementType;
  const auto scope = [](TCustomXItem* item) -> TCustomXItem* {
    return NamespaceOf(item).empty() ? nullptr : item->FindParentOfType(kLibraryType);
  };
  std::vector<TCustomXItem*> owning;
  VisitKinds(root, kType | kPou, [&](TCustomXItem* item, std::uint8_t) {
    if (item != renamed && item->IsOfType(kind) && AnsiCompareText(item->Name, name) == 0)
      if (TCustomXItem* library = scope(item)) owning.push_back(library);
  });
  TCustomXItem* own = scope(renamed);
  const bool outside = !NameAloneBorne(root, renamed, name);
  return [scope, owning, own, outside](TCustomXItem* at) {
    TCustomXItem* library = scope(at);
    if (library && library == own) return true;
    if (library && std::find(owning.begin(), owning.end(), library) != owning.end()) return false;
    return outside;
  };
}

// How the renamed thing is given back its old name for a reading and its
// new one after it; empty when it bears the new name nowhere (a grid's undo
// gave its rows back): it is read as it is.
std::function<void(const AnsiString&)> NameSetter(const TRenamed& what) {
  TCustomXItem* owner = what.owner;
  switch (what.kind) {
    case TRenamedKind::Pou:
    case TRenamedKind::DataType:
    case TRenamedKind::Resource:
      if (owner->Name == what.to) return [owner](const AnsiString& n) { owner->Name = n; };
      break;
    case TRenamedKind::Global:
    case TRenamedKind::IoPoint:
    case TRenamedKind::Variable: {
      TVarRecord* renamed = what.record;
      if (!renamed)
        if (auto* list = dynamic_cast<TCustomVariables*>(owner); list && list->Vars)
          for (TVarRecord* rec : list->Vars->Records)
            if (rec && rec->NameView() == std::string_view(what.to)) {
              renamed = rec;
              break;
            }
      if (renamed && renamed->NameView() == std::string_view(what.to))
        return [renamed](const AnsiString& n) { renamed->SetName(n); };
      break;
    }
    case TRenamedKind::Member:
    case TRenamedKind::EnumValue:
      if (auto* type = dynamic_cast<TDataType*>(owner)) {
        const bool member = what.kind == TRenamedKind::Member;
        const std::size_t count = member ? type->Def.Members.size() : type->Def.EnumItems.size();
        for (std::size_t i = 0; i < count; ++i)
          if ((member ? type->Def.Members[i].Name : type->Def.EnumItems[i].Name) == what.to)
            return [type, member, i](const AnsiString& n) {
              (member ? type->Def.Members[i].Name : type->Def.EnumItems[i].Name) = n;
            };
      }
      break;
    case TRenamedKind::Task:
      break;
  }
  return nullptr;
}

// The ST bodies that spell `what.from`, read by the build as it read them
// before the rename: the renamed thing bears its old name again while they
// are read, and its new name comes back as a change of its owner, which the
// caches read meanwhile follow at their next rebuild. Where no body spells
// the old name (each edit of a name in a grid of a list no body uses),
// nothing is read, and the thing keeps its new name throughout.
TBuildReading ReadBeforeRename(const TRenamed& what) {
  struct TOldName {
    const TRenamed& what;
    std::function<void(const AnsiString&)> name;
    explicit TOldName(const TRenamed& renamed) : what(renamed) {}
    void Give() {
      name = NameSetter(what);
      if (name) name(what.from);
    }
    ~TOldName() {
      if (!name) return;
      name(what.to);
      what.owner->NoteChanged();
    }
    TOldName(const TOldName&) = delete;
    TOldName& operator=(const TOldName&) = delete;
  } old(what);
  return TBuildReading(RootOf(what.owner), {what.from}, nullptr, [&old] { old.Give(); });
}

// Whether the build read `use` (read before the rename) as the thing `what`
// renames: the one answer to which uses follow a rename and which uses a
// rename would take from something else.
bool ReadsRenamed(const TRenamed& what, const TNameUse& use) {
  using K = TNameTarget::TKind;
  const TNameTarget& t = use.target;
  const auto id = static_cast<std::uint32_t>(what.owner->Id);
  switch (what.kind) {
    case TRenamedKind::Pou:
      // A call, a function's result in its own body, a library's "ns.F".
      return use.place != TNameUse::TPlace::Argument && t.Is(K::Pou, id);
    case TRenamedKind::DataType:
      // A typed literal's type, "E_MODE#RUN".
      return use.place == TNameUse::TPlace::Alone && t.Is(K::DataType, id);
    case TRenamedKind::EnumValue:
      // Written alone or typed.
      return t.Is(K::EnumValue, id) && Same(t.name, what.from);
    case TRenamedKind::Global:
      // A POU reaches a global through an External row of its name.
      return t.kind == K::Variable && t.external && Same(t.name, what.from);
    case TRenamedKind::Member:
      // Through a value of the structure, wherever the value comes from.
      return use.place == TNameUse::TPlace::Member && t.Is(K::Variable, id) && t.place < 0 && Same(t.name, what.from);
    case TRenamedKind::IoPoint:
    case TRenamedKind::Variable:
      // Alone, an instance's member, a call's named argument.
      return t.Is(K::Variable, id) && Same(t.name, what.from);
    case TRenamedKind::Resource:
    case TRenamedKind::Task:
      break;
  }
  return false;
}

// The name a use spells in its body's text.
std::string_view Spelled(TCodeImplem* body, const TNameUse& use) {
  const AnsiString* written = Written(body);
  if (!written || use.offset + use.length > written->size()) return {};
  return std::string_view(*written).substr(use.offset, use.length);
}

// Every use the reading found of the renamed thing spells `what.to`.
void FollowReadUses(TCustomXItem* root, const TBuildReading& reading, const TRenamed& what, TRenameStep* step) {
  VisitEach<TCodeImplem>(root, [&](TCodeImplem* body) {
    const std::vector<TNameUse>* uses = reading.UsesIn(body);
    if (!uses) return;
    TBodyEdits edits;
    for (const TNameUse& use : *uses)
      if (Same(Spelled(body, use), what.from) && ReadsRenamed(what, use))
        edits.emplace_back(TCallSite{use.offset, use.length}, what.to);
    EditBody(body, std::move(edits), step);
  });
}

void FollowPou(TPOUElement* pou, const AnsiString& from, TRenameStep* step) {
  TCustomXItem* root = RootOf(pou);
  if (NameStillBorne(root, pou, from)) return;
  // Each use is the POU's where the build resolves it to the POU in the
  // scope of the POU that holds it: an instance or a variable of a POU that
  // bears the name in any letter case is that POU's own.
  const TRenamed what{TRenamedKind::Pou, pou, from, pou->Name};
  const TBuildReading reading = ReadBeforeRename(what);
  // The qualified and C names differ from the old ones by the name at their end.
  const AnsiString to = pou->Name;
  const AnsiString newQualified = pou->GetQualifiedName();
  const AnsiString oldQualified = newQualified.substr(0, newQualified.size() - to.size()) + from;
  const AnsiString newCName = pou->GetCName();
  const AnsiString oldCName = newCName.substr(0, newCName.size() - to.size()) + from;
  std::vector<std::pair<AnsiString, AnsiString>> typeNames;
  if (!NameAloneBorne(root, pou, from)) typeNames.emplace_back(from, to);
  if (oldQualified != from) typeNames.emplace_back(oldQualified, newQualified);
  FollowIntoDeclarations(root, typeNames, step, AloneReaches(root, pou, from));
  const auto cRenames = CRenames(TPOUElement::CBodyNames(oldCName, pou->GetPOUKind()),
                                 TPOUElement::CBodyNames(newCName, pou->GetPOUKind()));
  VisitEach<TCodeImplem>(root, [&](TCodeImplem* body) {
    if (IsCBody(body)) FollowIntoC(body, cRenames, {}, step);
  });
  FollowReadUses(root, reading, what, step);
  for (const auto& [was, now] : typeNames) FollowIntoWatches(root, TRenamedKind::Pou, pou, was, now, step);
  pou->RetypedNames.insert(pou->RetypedNames.end(), typeNames.begin(), typeNames.end());
}

void FollowDataType(TDataType* type, const AnsiString& from, TRenameStep* step) {
  TCustomXItem* root = RootOf(type);
  if (NameStillBorne(root, type, from)) return;
  const TRenamed what{TRenamedKind::DataType, type, from, type->Name};
  const TBuildReading reading = ReadBeforeRename(what);
  const AnsiString to = type->Name;
  // A library's namespace gives its types a second name, "ns.Name", the
  // only one where a type outside any namespace bears the name alone.
  std::vector<std::pair<AnsiString, AnsiString>> typeNames;
  if (!NameAloneBorne(root, type, from)) typeNames.emplace_back(from, to);
  if (const AnsiString& ns = NamespaceOf(type); !ns.empty()) typeNames.emplace_back(ns + "." + from, ns + "." + to);
  FollowIntoDeclarations(root, typeNames, step, AloneReaches(root, type, from));
  // C reaches the type by its name as declared, an enumeration's values by
  // TYPE__VALUE, and the header's names of the type by its token: its C
  // name in capitals (__IEC_T_t, __INIT_T, __T_init, a subrange's bounds).
  std::vector<std::pair<AnsiString, AnsiString>> cNames, cValues;
  for (const auto& [was, now] : typeNames) {
    // Both names are this type's own spellings, each read as it is: the
    // caches still answer the old name with the renamed type.
    const AnsiString cWas = DeclaredUserTypeCName(was), cNow = DeclaredUserTypeCName(now);
    for (const auto& [a, b] : {std::pair{cWas, cNow}, std::pair{IecCName(cWas), IecCName(cNow)}}) {
      cNames.emplace_back(a, b);
      cValues.emplace_back(EnumValueCName(a, ""), EnumValueCName(b, ""));
    }
    const AnsiString a = DataTypeToken(cWas), b = DataTypeToken(cNow);
    for (const auto& [head, tail] : {std::pair{"__IEC_", "_t"}, std::pair{"__INIT_", ""}, std::pair{"__", "_init"},
                                     std::pair{"__MIN_", ""}, std::pair{"__MAX_", ""}, std::pair{"__SET_", "_ENUM"}})
      cNames.emplace_back(head + a + tail, head + b + tail);
  }
  VisitEach<TCodeImplem>(root, [&](TCodeImplem* body) {
    if (IsCBody(body)) FollowIntoC(body, cNames, cValues, step);
  });
  FollowReadUses(root, reading, what, step);
  // A typed item in an initial value names its enumeration: "E_MODE#RUN".
  if (type->Def.dt_derivation == 2)
    FollowIntoItemValuesOf(root, type, from, to, step,
                           [](const AnsiString& value, const AnsiString& typeName, const AnsiString&, const TDataType&,
                              const AnsiString& from, const AnsiString& to) {
                             return Same(typeName, from) ? to + value.substr(typeName.size()) : value;
                           });
  for (const auto& [was, now] : typeNames) {
    FollowIntoWatches(root, TRenamedKind::DataType, type, was, now, step);
    NoteRetypedName(type->Id, was, now);
  }
}

// The enumeration of the value's type: each value of `type` by its name.
bool EnumValueOfOthers(TCustomXItem* root, TDataType* type, const AnsiString& value) {
  bool found = false;
  VisitEach<TDataType>(root, [&](TDataType* other) {
    if (other == type || other->Def.dt_derivation != 2) return;
    for (const TDataTypeEnumItem& e : other->Def.EnumItems)
      if (Same(e.Name, value)) found = true;
  });
  return found;
}

void FollowEnumValue(TDataType* type, const AnsiString& from, const AnsiString& to, TRenameStep* step) {
  TCustomXItem* root = RootOf(type);
  const AnsiString typeName = type->Name;
  // C reaches an item as the header declares it: the type's name as it is
  // written, the item's in capitals, a library's namespace before them.
  std::vector<std::pair<AnsiString, AnsiString>> cNames{
      {EnumValueCName(typeName, IecCName(from)), EnumValueCName(typeName, IecCName(to))}};
  if (const AnsiString& ns = NamespaceOf(type); !ns.empty())
    cNames.emplace_back("_" + ns + "_" + cNames[0].first, "_" + ns + "_" + cNames[0].second);
  const TRenamed what{TRenamedKind::EnumValue, type, from, to};
  const TBuildReading reading = ReadBeforeRename(what);
  VisitEach<TCodeImplem>(root, [&](TCodeImplem* body) {
    if (IsCBody(body)) FollowIntoC(body, cNames, {}, step);
  });
  FollowReadUses(root, reading, what, step);
  // Initial values, where the build reads them as the type's items.
  FollowIntoItemValuesOf(root, type, from, to, step,
                         [](const AnsiString& value, const AnsiString& typeName, const AnsiString& item,
                            const TDataType& type, const AnsiString& from, const AnsiString& to) {
                           if (!Same(item, from) || (!typeName.empty() && !Same(typeName, type.Name))) return value;
                           return value.substr(0, value.size() - item.size()) + to;
                         });
}

// The resource a global list belongs to, whose name its C names carry.
AnsiString ResourceNameOf(TCustomXItem* list) {
  for (TCustomXItem* at = list ? list->Parent : nullptr; at; at = at->Parent)
    if (dynamic_cast<TIECResource*>(at)) return at->Name;
  return AnsiString();
}

// The POUs that name the global through an External row of theirs: the build
// reaches a global from a POU only so.
template <class Visit>
void VisitExternalUsers(TCustomXItem* root, const AnsiString& name, const Visit& visit) {
  VisitEach<TPOUElement>(root, [&](TPOUElement* item) {
    for (TCustomVariables* list : ListsOf(item))
      for (std::size_t i = 0; i < list->Vars->Records.size(); ++i)
        if (TVarRecord* rec = list->Vars->Records[i]; rec && rec->IsExternal() && Same(rec->NameView(), name))
          visit(item, list, i);
  });
}

void FollowGlobal(TCustomXItem* globals, const AnsiString& from, const AnsiString& to, TVarRecord* record,
                  TRenameStep* step) {
  TCustomXItem* root = RootOf(globals);
  const AnsiString structName = GlobalsCName(ResourceNameOf(globals));
  const std::vector<std::pair<AnsiString, AnsiString>> cNames{
      {GlobalCName(structName, MemberCName(from)), GlobalCName(structName, MemberCName(to))}};
  // The External rows that name the global, and every use the build reads as one of them.
  const TRenamed what{TRenamedKind::Global, globals, from, to, record};
  const TBuildReading reading = ReadBeforeRename(what);
  VisitExternalUsers(root, from, [&](TCustomXItem*, TCustomVariables* list, std::size_t index) {
    EditRecord(list, index, TRecordField::Name, to, step);
  });
  FollowReadUses(root, reading, what, step);
  FollowIntoWatches(root, TRenamedKind::Global, globals, from, to, step);
  // Any C body reaches a global, by its own object or as a member of the
  // resource's structure.
  const AnsiString oldMember = MemberCName(from), newMember = MemberCName(to);
  VisitEach<TCodeImplem>(root, [&](TCodeImplem* body) {
    if (!IsCBody(body) || !Written(body)) return;
    FollowIntoC(body, cNames, {}, step);
    const AnsiString& text = *Written(body);
    const AnsiString path = structName + ".";
    if (text.find(path) == AnsiString::npos) return;
    const TCMembers members(text);
    TBodyEdits edits;
    for (std::size_t at = text.find(path); at != AnsiString::npos; at = text.find(path, at + 1)) {
      const std::size_t member = at + path.size();
      if ((at > 0 && IdentChar(text[at - 1])) || text.compare(member, oldMember.size(), oldMember) != 0 ||
          (member + oldMember.size() < text.size() && IdentChar(text[member + oldMember.size()])) ||
          !members.At(member))
        continue;
      edits.emplace_back(TCallSite{member, oldMember.size()}, newMember);
    }
    EditBody(body, std::move(edits), step);
  });
}

// The type a member or variable `name` of `type` (a structure, or a block's
// variables) is declared with; empty when it has none of that name.
AnsiString MemberType(TCustomXItem* type, const AnsiString& name) {
  if (auto* data = dynamic_cast<TDataType*>(type)) {
    for (const TDataTypeMember& m : data->Def.Members)
      if (Same(m.Name, name)) return Trim(m.Type);
    return AnsiString();
  }
  if (TVarRecord* rec = type ? DeclaredIn(type, name) : nullptr)
    return rec->HasUserType() ? rec->GetUserTypeName() : AnsiString();
  return AnsiString();
}

// ---- the watch lists' paths ----

// The names a watch path of `resource` starts from (its programs, its
// globals), and the items a name reaches through its type.
class TWatchScope {
 public:
  // The indexes are made at the first path read: a rename in a resource
  // without watch rows (most renames, each edit of a name in a grid) reads
  // neither its variable lists nor the project's types.
  TWatchScope(TCustomXItem* resource, TCustomXItem* root) : resource_(resource), root_(root) {}
  TCustomXItem* Resource() const { return resource_; }

  // The item each name of `names` is a name of, as the list reads the path:
  // the resource for the first (after the resource's own name, which a path
  // may lead with: `start` is its place), then the POU or structure that the
  // name before reaches through its type; null past anything else.
  std::vector<TCustomXItem*> Owners(const std::vector<AnsiString>& names, std::size_t& start) const {
    std::vector<TCustomXItem*> owners(names.size(), nullptr);
    start = names.size() > 1 && Same(names[0], resource_->Name) ? 1 : 0;
    if (start >= names.size()) return owners;
    owners[start] = resource_;
    Index();
    TCustomXItem* reached = nullptr;
    if (const auto program = programs_.find(UpperIec(names[start])); program != programs_.end())
      reached = program->second;
    else if (const auto global = globals_.find(UpperIec(names[start])); global != globals_.end())
      reached = Reached(global->second);
    for (std::size_t i = start + 1; i < names.size() && reached; ++i) {
      owners[i] = reached;
      reached = Reached(MemberType(reached, names[i]));
    }
    return owners;
  }

 private:
  void Index() const {
    if (types_) return;
    types_.emplace(root_);
    VisitKinds(resource_, kPou | kList, [&](TCustomXItem* item, std::uint8_t kinds) {
      if (auto* pou = kinds & kPou ? static_cast<TPOUElement*>(item) : nullptr; pou && pou->GetPOUKind() == 2)
        programs_.emplace(UpperIec(pou->Name), pou);
      auto* list = kinds & kList ? static_cast<TCustomVariables*>(item) : nullptr;
      if (!list || !list->Vars || ItemAs<TPOUElement>(list->Parent)) return;
      for (TVarRecord* rec : list->Vars->Records)
        if (rec && rec->HasUserType()) globals_.emplace(UpperIec(rec->GetName()), Trim(rec->GetUserTypeName()));
    });
  }

  // The structure or block a value of the type `name` has members of, an
  // array's elements' and a direct type's base followed.
  TCustomXItem* Reached(const AnsiString& name) const {
    if (name.empty()) return nullptr;
    if (TCustomXItem* pou = types_->FindPou(name)) return pou;
    TDataType* type = types_->Find(name);
    for (int hops = 0; type && hops < 32 && (type->Def.dt_derivation == 0 || type->Def.dt_derivation == 3); ++hops) {
      const AnsiString& next = type->Def.dt_derivation == 0 ? type->Def.dt_direct_iec : type->Def.dt_array_type;
      if (TCustomXItem* pou = types_->FindPou(next)) return pou;
      type = types_->Find(next);
    }
    return type && type->Def.dt_derivation == 4 ? type : nullptr;
  }

  TCustomXItem* resource_;
  TCustomXItem* root_;
  mutable std::optional<TTypeIndex> types_;
  mutable std::map<AnsiString, TCustomXItem*> programs_;
  mutable std::map<AnsiString, AnsiString> globals_;
};

TIECResource* ResourceOf(TCustomXItem* item) {
  for (TCustomXItem* at = item; at; at = at->Parent)
    if (auto* resource = dynamic_cast<TIECResource*>(at)) return resource;
  return nullptr;
}

// One rename's rules for the views of the resource of `scope`.
void RenameInWatches(const TWatchScope& scope, TRenamedKind kind, TCustomXItem* owner, const AnsiString& from,
                     const AnsiString& to) {
  IAppItemServices::TWatchPathRule path;
  IAppItemServices::TWatchTypeRule type;
  switch (kind) {
    case TRenamedKind::Pou:
    case TRenamedKind::DataType:
      // A row shows the type of what it reads: "S_G", "E_MODE", "S_G[4]".
      type = [from, to](AnsiString& typed) {
        const std::size_t end = std::min(typed.find('['), typed.size());
        if (!Same(std::string_view(typed).substr(0, end), from)) return false;
        typed.replace(0, end, to);
        return true;
      };
      break;
    case TRenamedKind::Resource:
      path = [from, to](std::vector<AnsiString>& names) {
        if (names.size() < 2 || !Same(names[0], from)) return false;
        names[0] = to;
        return true;
      };
      break;
    default:
      path = [&scope, kind, owner, from, to](std::vector<AnsiString>& names) {
        std::size_t start = 0;
        const std::vector<TCustomXItem*> owners = scope.Owners(names, start);
        bool renamed = false;
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (!Same(names[i], from)) continue;
          // A global or a point is the resource's own name; a member or a
          // variable the structure's or the POU's the path reaches there.
          const bool top = kind == TRenamedKind::Global || kind == TRenamedKind::IoPoint;
          if (top ? (i == start && owners[i] == scope.Resource()) : (owners[i] == owner && owner)) {
            names[i] = to;
            renamed = true;
          }
        }
        return renamed;
      };
      break;
  }
  AppItemServices().FollowRenameIntoWatches(scope.Resource(), path, type);
}

void FollowIntoWatches(TCustomXItem* root, TRenamedKind kind, TCustomXItem* owner, const AnsiString& from,
                       const AnsiString& to, TRenameStep* step) {
  if (!root || !owner || from.empty() || to.empty()) return;
  const auto follow = [kind, rootId = root->Id, ownerId = owner->Id](const AnsiString& from, const AnsiString& to) {
    TCustomXItem* root = FindItemById(rootId);
    TCustomXItem* owner = FindItemById(ownerId);
    if (!root || !owner) return;
    // A global and a program's name are their resource's alone, and so is
    // the resource's own.
    TIECResource* own = kind == TRenamedKind::Global || kind == TRenamedKind::Resource ? ResourceOf(owner) : nullptr;
    if ((kind == TRenamedKind::Global || kind == TRenamedKind::Resource) && !own) return;
    VisitEach<TIECResource>(root, [&](TIECResource* resource) {
      if (!own || resource == own) RenameInWatches(TWatchScope(resource, root), kind, owner, from, to);
    });
  };
  FollowBothWays(follow, from, to, step);
}

void FollowMember(TDataType* type, const AnsiString& from, const AnsiString& to, TRenameStep* step) {
  TCustomXItem* root = RootOf(type);
  const AnsiString typeName = type->Name;
  const TRenamed what{TRenamedKind::Member, type, from, to};
  const TBuildReading reading = ReadBeforeRename(what);
  FollowIntoWatches(root, TRenamedKind::Member, type, from, to, step);
  // C reads members by their C names after "." or "->", whatever structure
  // they are of: it follows only a member no other structure or block bears.
  bool unique = true;
  // A block's variable of an elementary type is such a member too: C reads
  // it as __data->NAME.
  VisitKinds(root, kType | kPou, [&](TCustomXItem* item, std::uint8_t kinds) {
    if (item == type) return;
    if (kinds & kType) {
      for (const TDataTypeMember& m : static_cast<TDataType*>(item)->Def.Members)
        if (Same(m.Name, from)) unique = false;
    } else if (DeclaredIn(item, from)) {
      unique = false;
    }
  });
  VisitEach<TCodeImplem>(root, [&](TCodeImplem* body) {
    if (!IsCBody(body) || !Written(body)) return;
    {
      const AnsiString* written = Written(body);
      const AnsiString member = MemberCName(from);
      if (written->find(member) == AnsiString::npos) return;
      if (!unique) {
        const AnsiString pou = body->Parent ? body->Parent->Name : body->Name;
        AppItemServices().ReportText(MessageTextWith(kMemberInCBody, {pou, member, typeName}), false);
        return;
      }
      // The members a C text reaches through "." or "->".
      const TCMembers members(*written);
      TBodyEdits edits;
      for (std::size_t at = written->find(member); at != AnsiString::npos; at = written->find(member, at + 1)) {
        if ((at + member.size() < written->size() && IdentChar((*written)[at + member.size()])) ||
            (at > 0 && IdentChar((*written)[at - 1])) || !members.At(at))
          continue;
        std::size_t before = at;
        while (before > 0 && Blank((*written)[before - 1])) --before;
        const bool dot = before > 0 && (*written)[before - 1] == '.';
        const bool arrow = before > 1 && (*written)[before - 1] == '>' && (*written)[before - 2] == '-';
        if (dot || arrow) edits.emplace_back(TCallSite{at, member.size()}, MemberCName(to));
      }
      EditBody(body, std::move(edits), step);
    }
  });
  FollowReadUses(root, reading, what, step);
}

// The bodies that name the I/O point as the build resolves it: any where no
// variable of the POU's own takes its place.
void FollowIoPoint(TCustomXItem* mapping, const AnsiString& from, const AnsiString& to, TVarRecord* record,
                   TRenameStep* step) {
  TCustomXItem* root = RootOf(mapping);
  const TRenamed what{TRenamedKind::IoPoint, mapping, from, to, record};
  const TBuildReading reading = ReadBeforeRename(what);
  FollowIntoWatches(root, TRenamedKind::IoPoint, mapping, from, to, step);
  const std::vector<std::pair<AnsiString, AnsiString>> cNames{{IoPointCName(from), IoPointCName(to)}};
  VisitEach<TCodeImplem>(root, [&](TCodeImplem* body) {
    if (IsCBody(body)) FollowIntoC(body, cNames, {}, step);
  });
  FollowReadUses(root, reading, what, step);
}

void FollowVariable(const TRenamed& renamed, TRenameStep* step) {
  TCustomXItem* list = renamed.owner;
  const AnsiString& from = renamed.from;
  const AnsiString& to = renamed.to;
  auto* pou = dynamic_cast<TPOUElement*>(list ? list->Parent : nullptr);
  if (!pou) return;
  // An External row names a global: the global's rename is the one that follows.
  if (TVarRecord* rec = renamed.record ? renamed.record : DeclaredIn(pou, to); rec && rec->IsExternal()) return;
  TCustomXItem* root = RootOf(pou);
  const bool function = pou->GetPOUKind() == 0;
  const AnsiString member = MemberCName(from);
  const TRenamed what{TRenamedKind::Variable, list, from, to, renamed.record};
  const TBuildReading reading = ReadBeforeRename(what);
  // Watched through the program, or through an instance of the block.
  FollowIntoWatches(root, TRenamedKind::Variable, pou, from, to, step);
  VisitEach<TCodeImplem>(root, [&](TCodeImplem* body) {
    const AnsiString* written = Written(body);
    if (!written) return;
    TCustomXItem* user = body->Parent;
    if (IsCBody(body)) {
      if (written->find(member) == AnsiString::npos) return;
      TBodyEdits edits;
      bool other = false;
      std::vector<TCallSite> bare;
      if (user == pou && function) ScanCIdentifiers(*written, bare);
      for (const TCallSite& site : bare)
        if (written->compare(site.offset, site.length, member) == 0) edits.emplace_back(site, MemberCName(to));
      const TCMembers members(*written);
      for (std::size_t at = written->find(member); at != AnsiString::npos; at = written->find(member, at + 1)) {
        if ((at + member.size() < written->size() && IdentChar((*written)[at + member.size()])) ||
            (at > 0 && IdentChar((*written)[at - 1])) || !members.At(at))
          continue;
        std::size_t before = at;
        while (before > 0 && Blank((*written)[before - 1])) --before;
        const bool arrow = before > 1 && (*written)[before - 1] == '>' && (*written)[before - 2] == '-';
        const bool dot = before > 0 && (*written)[before - 1] == '.';
        // The block's own variables, __data->NAME; an instance's elsewhere
        // are a member of whatever C reaches, which the text does not tell.
        if (user == pou && arrow && before >= 8 &&
            written->compare(before - 8, 6, "__data") == 0)
          edits.emplace_back(TCallSite{at, member.size()}, MemberCName(to));
        else if (user != pou && (arrow || dot))
          other = true;
      }
      if (other) {
        AppItemServices().ReportText(MessageTextWith(kMemberInCBody, {user ? user->Name : body->Name, member, pou->Name}),
                                     false);
      }
      EditBody(body, std::move(edits), step);
      return;
    }
  });
  FollowReadUses(root, reading, what, step);
}

// C reaches a resource's globals through its structure and each global's own
// object, both named after the resource.
void FollowResource(TCustomXItem* resource, const AnsiString& from, TRenameStep* step) {
  const AnsiString oldStruct = GlobalsCName(from), newStruct = GlobalsCName(resource->Name);
  const std::vector<std::pair<AnsiString, AnsiString>> names{{oldStruct, newStruct}};
  const std::vector<std::pair<AnsiString, AnsiString>> globals{{oldStruct + "__", newStruct + "__"}};
  VisitEach<TCodeImplem>(RootOf(resource), [&](TCodeImplem* body) {
    if (IsCBody(body)) FollowIntoC(body, names, globals, step);
  });
  // A watch path may name its resource first.
  FollowIntoWatches(RootOf(resource), TRenamedKind::Resource, resource, from, resource->Name, step);
}

// ---- the record of renames ----

// A rename taken back, which a redo makes again as the user made it.
struct TUndoneRename {
  ItemId root = 0;
  ItemId owner = 0;
  AnsiString from;
  AnsiString to;
};

struct TRenameHistory {
  std::vector<std::unique_ptr<TRenameStep>> steps;
  std::vector<TUndoneRename> undone;  // newest last
  bool undoing = false;
  bool redoing = false;
  int serial = 0;
};
TRenameHistory& History() {
  static TRenameHistory history;
  return history;
}

std::map<ItemId, std::vector<std::pair<AnsiString, AnsiString>>>& Retyped() {
  static std::map<ItemId, std::vector<std::pair<AnsiString, AnsiString>>> retyped;
  return retyped;
}

// Whether an initial value of `pou` writes a typed literal of the type
// `name` ("E_MODE#STOP"): a variable of that name would be read there
// instead of the type.
bool InitialValueTypedWith(TCustomXItem* pou, const AnsiString& name) {
  const AnsiString typed = name + "#";
  for (TCustomVariables* list : ListsOf(pou))
    for (const TVarRecord* rec : list->Vars->Records)
      if (const AnsiString init = rec ? rec->GetInitialValue() : AnsiString(); Mentions(&init, typed)) return true;
  return false;
}

// Whether the build reads `use` as a variable of `pou`'s own lists.
bool OwnVariable(TCustomXItem* pou, const TNameUse& use) {
  if (use.target.kind != TNameTarget::TKind::Variable) return false;
  TCustomXItem* list = FindItemById(static_cast<ItemId>(use.target.item));
  return list && list->Parent == pou;
}

// Whether a body of `pou` writes `name` alone for something of the project
// that a variable of the POU by that name would take the place of (an
// enumeration's item, an I/O point, a POU, the type of a typed literal), as
// `reading` (of the bodies that spell `name`) has the build read it. A name
// that names nothing yet (a use typed before its declaration) is the
// variable's to take.
bool TakesOthersName(const TBuildReading& reading, TCustomXItem* pou, const AnsiString& name) {
  if (InitialValueTypedWith(pou, name)) return true;
  for (TCodeImplem* body : BodiesOf(pou))
    if (const std::vector<TNameUse>* uses = reading.UsesIn(body))
      for (const TNameUse& use : *uses)
        if (use.place == TNameUse::TPlace::Alone && Same(Spelled(body, use), name) &&
            use.target.kind != TNameTarget::TKind::None && !OwnVariable(pou, use))
          return true;
  return false;
}

// The first of `pous` whose body names something else `name` (as above):
// one reading for all of them.
TCustomXItem* TakerOf(TCustomXItem* root, const std::vector<TCustomXItem*>& pous, const AnsiString& name) {
  if (pous.empty()) return nullptr;
  const TBuildReading reading(root, {name},
                              [&](TCustomXItem* pou) { return std::find(pous.begin(), pous.end(), pou) != pous.end(); });
  for (TCustomXItem* pou : pous)
    if (TakesOthersName(reading, pou, name)) return pou;
  return nullptr;
}

// The first of the POUs `of` takes whose body the build reads a use of the
// thing `what` renames in (read before the rename); null when none.
TCustomXItem* UserOf(TCustomXItem* root, const TRenamed& what, const std::function<bool(TCustomXItem*)>& of) {
  std::vector<TCustomXItem*> pous;
  VisitEach<TPOUElement>(root, [&](TPOUElement* item) {
    if (of(item)) pous.push_back(item);
  });
  if (pous.empty()) return nullptr;
  const TBuildReading reading(root, {what.from},
                              [&](TCustomXItem* pou) { return std::find(pous.begin(), pous.end(), pou) != pous.end(); });
  for (TCustomXItem* pou : pous)
    for (TCodeImplem* body : BodiesOf(pou))
      if (const std::vector<TNameUse>* uses = reading.UsesIn(body))
        for (const TNameUse& use : *uses)
          if (Same(Spelled(body, use), what.from) && ReadsRenamed(what, use)) return pou;
  return nullptr;
}

// The POU whose body uses the renamed thing as the rename would change it
// and declares `to` for something of its own, where the use would reach
// that instead; null when none.
TCustomXItem* TakenInUser(TCustomXItem* root, const TRenamed& what) {
  if (what.kind == TRenamedKind::Global) {
    TCustomXItem* found = nullptr;
    VisitExternalUsers(root, what.from, [&](TCustomXItem* pou, TCustomVariables*, std::size_t) {
      if (!found && DeclaredIn(pou, what.to)) found = pou;
    });
    return found;
  }
  if (what.kind != TRenamedKind::IoPoint && what.kind != TRenamedKind::EnumValue &&
      what.kind != TRenamedKind::DataType && what.kind != TRenamedKind::Pou)
    return nullptr;
  // A typed literal names its type by the name a variable of the POU would
  // then bear: "mode := E_MODE#STOP" with a variable mode.
  if (what.kind == TRenamedKind::DataType) {
    TCustomXItem* found = nullptr;
    VisitEach<TPOUElement>(root, [&](TPOUElement* item) {
      if (!found && DeclaredIn(item, what.to) && InitialValueTypedWith(item, what.from)) found = item;
    });
    if (found) return found;
  }
  return UserOf(root, what, [&](TCustomXItem* pou) { return DeclaredIn(pou, what.to) != nullptr; });
}

// The first FUNCTION written in C that calls the POU `what` renames and has
// a parameter its new C name would spell, which the call would then read
// instead; null when none.
TCustomXItem* TakenInCParameters(TCustomXItem* root, const TRenamed& what) {
  if (what.kind != TRenamedKind::Pou) return nullptr;
  const AnsiString from = IecCName(what.from), to = IecCName(what.to);
  TCustomXItem* found = nullptr;
  VisitEach<TCodeImplem>(root, [&](TCodeImplem* body) {
    const AnsiString* written = found || !IsCBody(body) ? nullptr : Written(body);
    if (!written || written->find(from) == AnsiString::npos) return;
    const std::vector<AnsiString> parameters = ParametersInC(body);
    const auto hidden = [&](const AnsiString& name) {
      return std::find(parameters.begin(), parameters.end(), name) != parameters.end();
    };
    if (!hidden(to) || hidden(from)) return;
    std::vector<TCallSite> names;
    ScanCIdentifiers(*written, names);
    for (const TCallSite& site : names)
      if (written->compare(site.offset, site.length, from) == 0) found = body->Parent;
  });
  return found;
}

// What is typed in an open editor is typed against the old name and is a use
// like any stored one: it goes into its body before a rename is judged or
// followed, whichever road the rename came by (the tree, a grid, a type's
// page, a grid's undo), so that the judgement reads it, the follow changes
// it, and the editor shows the follow's change over it instead of the stored
// text in its place.
void StoreTypedText() { AppItemServices().StoreOpenEditors(); }

}  // namespace

void TRenameStep::Undo() {
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
  undo_.clear();
}

// A body that writes an enumeration's value alone where a POU or a data
// type is renamed to its name: the build would read that instead. So too
// where it writes the value typed (E_MODE#STOP) in a POU with a variable
// of the enumeration's name: the check then looks the value up from that
// variable's type outwards, where the renamed thing would be met. The value
// written typed elsewhere and the initial values, read through their
// declared type, stay the value's.
static AnsiString ValueTakenByItem(TCustomXItem* root, const TRenamed& what) {
  if (what.kind != TRenamedKind::Pou && what.kind != TRenamedKind::DataType) return AnsiString();
  bool borne = false;
  VisitEach<TDataType>(root, [&](TDataType* type) {
    if (type->Def.dt_derivation == 2)
      for (const TDataTypeEnumItem& e : type->Def.EnumItems) borne = borne || Same(e.Name, what.to);
  });
  if (!borne) return AnsiString();
  const TBuildReading reading(root, {what.to});
  AnsiString said;
  VisitEach<TCodeImplem>(root, [&](TCodeImplem* body) {
    const std::vector<TNameUse>* uses = said.empty() ? reading.UsesIn(body) : nullptr;
    if (!uses) return;
    for (const TNameUse& use : *uses)
      if (use.target.kind == TNameTarget::TKind::EnumValue && Same(Spelled(body, use), what.to) &&
          (use.place == TNameUse::TPlace::Alone ||
           (use.place == TNameUse::TPlace::Member && use.owner != use.target.item))) {
        TCustomXItem* type = FindItemById(static_cast<ItemId>(use.target.item));
        said = MessageTextWith(kNameBorneInProject, {what.to, (type ? type->Name : AnsiString()) + "#" + use.target.name});
        return;
      }
  });
  return said;
}

// A body that writes the value alone where another enumeration bears the old
// or the new name too: which of them the build then reads is not this
// rename's to decide.
static AnsiString ValueRefusal(TCustomXItem* root, TDataType* type, const AnsiString& from, const AnsiString& to) {
  if (!EnumValueOfOthers(root, type, from) && !EnumValueOfOthers(root, type, to)) return AnsiString();
  const TBuildReading reading(root, {from});
  AnsiString said;
  VisitEach<TCodeImplem>(root, [&](TCodeImplem* body) {
    const std::vector<TNameUse>* uses = said.empty() ? reading.UsesIn(body) : nullptr;
    if (!uses) return;
    for (const TNameUse& use : *uses)
      if (use.place == TNameUse::TPlace::Alone && Same(Spelled(body, use), from) &&
          use.target.kind == TNameTarget::TKind::EnumValue) {
        said = MessageTextWith(kValueWrittenAlone, {body->Parent->Name, from, type->Name});
        return;
      }
  });
  return said;
}

static TBuildNameCheck gBuildNameCheck = nullptr;

void SetBuildNameCheck(TBuildNameCheck check) { gBuildNameCheck = check; }

// The new name as the build reads it: alone (the build's own check), or as
// one name to the ST with another POU, data type, global or I/O point of the
// project (alike in any letter case), with another member of the same
// structure or item of the same enumeration.
static AnsiString NameRefusal(TCustomXItem* root, const TRenamed& what) {
  // A new letter case alone meets only what the old name met already.
  if (Same(what.from, what.to)) return AnsiString();
  if (gBuildNameCheck)
    if (AnsiString said = gBuildNameCheck(what); !said.empty()) return said;
  const auto borne = [&](const AnsiString& holder) { return MessageTextWith(kNameBorneInProject, {what.to, holder}); };
  if (what.kind == TRenamedKind::Member || what.kind == TRenamedKind::EnumValue) {
    auto* type = dynamic_cast<TDataType*>(what.owner);
    if (!type) return AnsiString();
    for (const TDataTypeMember& m : type->Def.Members)
      if (what.kind == TRenamedKind::Member && m.Name != what.from && Same(m.Name, what.to))
        return borne(type->Name + "." + m.Name);
    for (const TDataTypeEnumItem& e : type->Def.EnumItems)
      if (what.kind == TRenamedKind::EnumValue && e.Name != what.from && Same(e.Name, what.to))
        return borne(type->Name + "#" + e.Name);
    if (what.kind == TRenamedKind::Member) return AnsiString();
  }
  // The resource's C names (its type, its globals' structure, its start)
  // are made as a block's, a program's or a data type's are.
  if (what.kind == TRenamedKind::Resource) {
    AnsiString holder;
    VisitKinds(root, kPou | kType, [&](TCustomXItem* item, std::uint8_t kinds) {
      if (holder.empty() && (!(kinds & kPou) || static_cast<TPOUElement*>(item)->GetPOUKind() != 0) &&
          Same(item->Name, what.to))
        holder = item->Name;
    });
    return holder.empty() ? AnsiString() : MessageTextWith(kNameBorneInC, {what.to, holder});
  }
  // And the other way round: a block, a program or a data type takes no
  // resource's name.
  if (what.kind == TRenamedKind::DataType ||
      (what.kind == TRenamedKind::Pou && static_cast<TPOUElement*>(what.owner)->GetPOUKind() != 0)) {
    AnsiString holder;
    VisitEach<TIECResource>(root, [&](TIECResource* resource) {
      if (holder.empty() && Same(resource->Name, what.to)) holder = resource->Name;
    });
    if (!holder.empty()) return MessageTextWith(kNameBorneInC, {what.to, holder});
  }
  // An item written alone is looked up as the POUs, types and points are:
  // one of their names would be read as that instead.
  const bool named = what.kind == TRenamedKind::Pou || what.kind == TRenamedKind::DataType ||
                     what.kind == TRenamedKind::Global || what.kind == TRenamedKind::IoPoint ||
                     what.kind == TRenamedKind::EnumValue;
  if (!named) return AnsiString();
  AnsiString holder;
  // A library's namespace gives its POUs and types a name of their own.
  const auto ownName = [](TCustomXItem* item) { return NamespaceOf(item).empty(); };
  VisitKinds(root, kPou | kType | kList, [&](TCustomXItem* item, std::uint8_t kinds) {
    if (!holder.empty()) return;
    if (item != what.owner && (kinds & (kPou | kType)) && Same(item->Name, what.to) && ownName(item)) {
      holder = item->Name;
      return;
    }

    // Two variables alike, globals or points, are their lists' own check; a
    // POU reaches a global only by an External row of its own, whose name
    // an item written alone meets as the POU's own variable.
    if (what.kind == TRenamedKind::Global || what.kind == TRenamedKind::IoPoint || !(kinds & kList)) return;
    TVarsMan* vars = nullptr;
    if (auto* resource = ItemAs<TIECResource>(item->Parent);
        resource && resource->GetGlobalVariables() == item && what.kind != TRenamedKind::EnumValue)
      vars = static_cast<TCustomVariables*>(item)->Vars;
    if (auto* mapping = ItemAs<TCustomIOMapping>(item)) vars = mapping->Vars;
    if (vars)
      for (const TVarRecord* rec : vars->Records)
        if (rec && !rec->IsExternal() && Same(rec->NameView(), what.to))
          holder = rec->GetName();
  });
  if (!holder.empty()) return borne(holder);
  // A repository library's block or function the bodies name bare (TON), as
  // the build finds it; the project's own libraries were met above. Read
  // from the libraries themselves: the build's cache of them is gone after
  // any rename, and building it again at each one would cost the rename more
  // than its walk.
  if (TCustomXItem* repository = TExternalLibraries::GetInstance(); repository && RootOf(repository) != root)
    VisitEach<TPOUElement>(repository, [&](TPOUElement* item) {
      if (holder.empty() && Same(item->Name, what.to) && ownName(item)) holder = item->Name;
    });
  return holder.empty() ? AnsiString() : borne(holder);
}

AnsiString RenameRefusal(const TRenamed& what) {
  TCustomXItem* root = RootOf(what.owner);
  if (!root || what.from == what.to) return AnsiString();
  const TTreeWalk walk;
  StoreTypedText();
  const TProjectItems::Scope items(root);
  if (AnsiString said = NameRefusal(root, what); !said.empty()) return said;
  if (Same(what.from, what.to)) return AnsiString();
  if (what.kind == TRenamedKind::EnumValue)
    if (auto* type = dynamic_cast<TDataType*>(what.owner))
      if (AnsiString said = ValueRefusal(root, type, what.from, what.to); !said.empty()) return said;
  if (AnsiString said = ValueTakenByItem(root, what); !said.empty()) return said;
  if (TCustomXItem* pou = TakenInUser(root, what)) return MessageTextWith(kNameTakenByUse, {pou->Name, what.to, what.from});
  if (TCustomXItem* pou = TakenInCParameters(root, what))
    return MessageTextWith(kNameTakenByUse, {pou->Name, what.to, what.from});
  // The POUs where the renamed variable is a name of their own: its list's,
  // a global's through an External row, a point's where no variable hides it.
  TCustomXItem* taker = nullptr;
  if (what.kind == TRenamedKind::Variable) {
    if (auto* pou = dynamic_cast<TPOUElement*>(what.owner->Parent)) taker = TakerOf(root, {pou}, what.to);
  } else if (what.kind == TRenamedKind::Global) {
    std::vector<TCustomXItem*> users;
    VisitExternalUsers(root, what.from, [&](TCustomXItem* pou, TCustomVariables*, std::size_t) {
      if (std::find(users.begin(), users.end(), pou) == users.end()) users.push_back(pou);
    });
    taker = TakerOf(root, users, what.to);
  } else if (what.kind == TRenamedKind::IoPoint) {
    // Of the POUs that read the point, one whose body names something else
    // `to`: the bodies that spell both are read once, for both names.
    const TBuildReading reading(root, {what.to});
    std::vector<TCustomXItem*> spelling;
    VisitEach<TPOUElement>(root, [&](TPOUElement* item) {
      const std::vector<TCodeImplem*> bodies = BodiesOf(item);
      if (std::any_of(bodies.begin(), bodies.end(), [&](TCodeImplem* body) { return reading.UsesIn(body) != nullptr; }))
        spelling.push_back(item);
    });
    for (TCustomXItem* pou : spelling) {
      bool reads = false;
      for (TCodeImplem* body : BodiesOf(pou))
        if (const std::vector<TNameUse>* uses = reading.UsesIn(body))
          for (const TNameUse& use : *uses) reads = reads || (Same(Spelled(body, use), what.from) && ReadsRenamed(what, use));
      if (reads && TakesOthersName(reading, pou, what.to)) {
        taker = pou;
        break;
      }
    }
  }
  if (taker) return MessageTextWith(kVariableTakesUse, {taker->Name, what.to, what.from});
  return AnsiString();
}

void FollowRename(const TRenamed& what, TRenameStep* step) {
  if (!what.owner || what.from == what.to) return;
  // Every use in the project is visited and changed: the items visited stay.
  const TTreeWalk walk;
  StoreTypedText();
  const TProjectItems::Scope items(RootOf(what.owner));
  switch (what.kind) {
    case TRenamedKind::Pou:
      if (auto* pou = dynamic_cast<TPOUElement*>(what.owner)) FollowPou(pou, what.from, step);
      break;
    case TRenamedKind::DataType:
      if (auto* type = dynamic_cast<TDataType*>(what.owner)) FollowDataType(type, what.from, step);
      break;
    case TRenamedKind::EnumValue:
      if (auto* type = dynamic_cast<TDataType*>(what.owner)) FollowEnumValue(type, what.from, what.to, step);
      break;
    case TRenamedKind::Global:
      FollowGlobal(what.owner, what.from, what.to, what.record, step);
      break;
    case TRenamedKind::Member:
      if (auto* type = dynamic_cast<TDataType*>(what.owner)) FollowMember(type, what.from, what.to, step);
      break;
    case TRenamedKind::IoPoint:
      FollowIoPoint(what.owner, what.from, what.to, what.record, step);
      break;
    case TRenamedKind::Variable:
      FollowVariable(what, step);
      break;
    case TRenamedKind::Resource:
      FollowResource(what.owner, what.from, step);
      break;
    case TRenamedKind::Task:
      break;
  }
}

bool FindOneRename(const std::vector<AnsiString>& before, const std::vector<AnsiString>& after, AnsiString& from,
                   AnsiString& to) {
  if (before.size() != after.size()) return false;
  std::vector<AnsiString> gone, come;
  for (const AnsiString& name : before)
    if (std::count(before.begin(), before.end(), name) != std::count(after.begin(), after.end(), name)) gone.push_back(name);
  for (const AnsiString& name : after)
    if (std::count(before.begin(), before.end(), name) != std::count(after.begin(), after.end(), name)) come.push_back(name);
  if (gone.size() != 1 || come.size() != 1) return false;
  from = gone[0];
  to = come[0];
  return true;
}

void RecordRename(std::unique_ptr<TRenameStep> step) {
  TRenameHistory& h = History();
  if (!step || h.undoing) return;
  // A new rename is the project's way on: what was taken back is no longer
  // the one to make again.
  if (!h.redoing)
    h.undone.erase(std::remove_if(h.undone.begin(), h.undone.end(),
                                  [&](const TUndoneRename& u) { return u.root == step->root; }),
                   h.undone.end());
  // A long day of renames keeps the newest: older ones are done by hand.
  constexpr std::size_t kKept = 1000;
  if (h.steps.size() >= kKept) h.steps.erase(h.steps.begin());
  h.steps.push_back(std::move(step));
}

bool UndoingRename() { return History().undoing; }

int CurrentRenameSerial() { return History().serial; }

int NewestRenameSerial(TCustomXItem* root) {
  if (!root) return 0;
  const auto& steps = History().steps;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it)
    if ((*it)->root == root->Id) return (*it)->serial;
  return 0;
}

bool CanUndoRename(TCustomXItem* root) {
  if (!root) return false;
  for (const auto& step : History().steps)
    if (TCustomXItem* owner = step->root == root->Id ? FindItemById(step->owner) : nullptr;
        owner && owner->Name == step->what.to)
      return true;
  return false;
}

bool UndoLastRename(TCustomXItem* root) {
  TRenameHistory& h = History();
  if (!root || h.undoing) return false;
  for (auto it = h.steps.rbegin(); it != h.steps.rend();) {
    if ((*it)->root != root->Id) {
      ++it;
      continue;
    }
    std::unique_ptr<TRenameStep> step = std::move(*it);
    it = std::make_reverse_iterator(h.steps.erase(std::next(it).base()));
    // A step of a project closed since, whose ids another now bears, is
    // known by its item no longer bearing the name the rename gave it.
    TCustomXItem* owner = FindItemById(step->owner);
    if (!owner || owner->Name != step->what.to || RootOf(owner) != root) continue;
    // What is typed in an open editor is in its body first, as before the
    // rename: the undo then gives back every body as the rename found it.
    AppItemServices().StoreOpenEditors();
    h.undoing = true;
    step->Undo();
    h.undoing = false;
    h.undone.push_back({step->root, step->owner, step->what.from, step->what.to});
    return true;
  }
  return false;
}

namespace {

// The newest rename below `root` taken back whose item still bears the name
// the undo gave it back; null when there is none.
TUndoneRename* NewestUndone(TCustomXItem* root) {
  if (!root) return nullptr;
  auto& undone = History().undone;
  for (auto it = undone.rbegin(); it != undone.rend(); ++it) {
    if (it->root != root->Id) continue;
    TCustomXItem* owner = FindItemById(it->owner);
    return owner && owner->Name == it->from && RootOf(owner) == root ? &*it : nullptr;
  }
  return nullptr;
}

}  // namespace

bool CanRedoRename(TCustomXItem* root) { return NewestUndone(root) != nullptr; }

bool RedoLastRename(TCustomXItem* root) {
  TRenameHistory& h = History();
  if (h.undoing || h.redoing) return false;
  TUndoneRename* newest = NewestUndone(root);
  if (!newest) return false;
  const TUndoneRename redo = *newest;
  h.undone.erase(h.undone.begin() + (newest - h.undone.data()));
  // Made again by the road the user made it by: refused where a use could
  // no longer follow, and one step that the next undo takes back.
  TCustomXItem* owner = FindItemById(redo.owner);
  h.redoing = true;
  owner->SetName(redo.to);
  h.redoing = false;
  return owner->Name == redo.to;
}

void NoteRetypedName(ItemId item, const AnsiString& from, const AnsiString& to) {
  Retyped()[item].emplace_back(from, to);
}

std::vector<std::pair<AnsiString, AnsiString>> TakeRetypedNames(ItemId item) {
  std::vector<std::pair<AnsiString, AnsiString>> names;
  auto found = Retyped().find(item);
  if (found == Retyped().end()) return names;
  names.swap(found->second);
  Retyped().erase(found);
  return names;
}

namespace {

TRenamedKind KindOfItem(TCustomXItem* item) {
  if (dynamic_cast<TDataType*>(item)) return TRenamedKind::DataType;
  if (dynamic_cast<TIECResource*>(item)) return TRenamedKind::Resource;
  if (dynamic_cast<TPOUElement*>(item)) return TRenamedKind::Pou;
  return TRenamedKind::Task;
}

}  // namespace

AnsiString RefuseItemRename(TCustomXItem* item, const AnsiString& name) {
  if (!item || UndoingRename()) return AnsiString();
  TRenamed what;
  what.kind = KindOfItem(item);
  what.owner = item;
  what.from = item->Name;
  what.to = name;
  return RenameRefusal(what);
}

void FollowItemRename(TCustomXItem* item, const AnsiString& from) {
  if (!item) return;
  auto step = std::make_unique<TRenameStep>();
  TCustomXItem* root = RootOf(item);
  step->root = root ? root->Id : 0;
  step->owner = item->Id;
  step->what.kind = KindOfItem(item);
  step->what.from = from;
  step->what.to = item->Name;
  // The item's own name goes back last of all, and its notice retypes the
  // open grids and the watches back as a rename does.
  step->Add([id = item->Id, from, to = item->Name] {
    TCustomXItem* it = FindItemById(id);
    if (!it || it->Name != to) return;
    it->SetName(from);
    if (auto* pou = dynamic_cast<TPOUElement*>(it)) {
      pou->RetypedNames.clear();
      pou->RetypedNames.emplace_back(to, from);
      if (pou->GetQualifiedName() != from) {
        const AnsiString q = pou->GetQualifiedName();
        pou->RetypedNames.emplace_back(q.substr(0, q.size() - from.size()) + to, q);
      }
    } else if (dynamic_cast<TDataType*>(it)) {
      TakeRetypedNames(id);
      NoteRetypedName(id, to, from);
    }
  });
  if (UndoingRename()) return;
  step->serial = ++History().serial;
  FollowRename(TRenamed{step->what.kind, item, from, item->Name}, step.get());
  RecordRename(std::move(step));
}
