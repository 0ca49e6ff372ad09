#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/codegen/ThreadLevel.h"
#include "compiler/codegen/NodeInfo.h"

#include "compiler/codegen/CNames.h"
#include "compiler/iec/CLiterals.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/st/ast/AstNode.h"
#include "items/CustomXItem.h"
#include "project/CustomPOULib.h"
#include "project/POUElement.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>

namespace {

constexpr int kMsgArgumentOutsideGeneric = 38412, kMsgUntypedOutsideGeneric = 42013;
constexpr std::int32_t kAnyDerivedBit = 0x80;

TVarsMan* VarsOfList(TCustomXItem* item) {
  // Most items asked are no list (a POU, a data type): the cast's failure
  // searches the whole class tree, the type test does not.
  if (!item || !item->IsOfType(kVariablesType)) return nullptr;
  auto* list = dynamic_cast<TCustomVariables*>(item);
  return list ? list->Vars : nullptr;
}

// The record named `name` in any letter case, as TVarsMan::FindVar finds it,
// compared in place: FindVar copies and folds every record's name it passes,
// and a list is searched for most names a body uses.
TVarRecord* FindVarFolded(const TVarsMan& vars, const AnsiString& name) {
  const std::size_t length = std::strlen(name.c_str());
  char key[sizeof(TVarRecord::Name)];
  // A name longer than a record's field is held outside it: found as
  // FindVar finds it, through the record's own view of its name.
  if (length > sizeof key) return vars.FindVar(name.c_str(), true);
  for (std::size_t i = 0; i < length; ++i) key[i] = AnsiUpperChar(name[i]);
  for (int i = 0, n = vars.Count(); i < n; ++i) {
    TVarRecord* rec = vars.GetVar(i);
    if (!rec) continue;
    const std::string_view have = rec->NameView();
    if (have.size() != length) continue;
    std::size_t at = 0;
    while (at < length && AnsiUpperChar(have[at]) == key[at]) ++at;
    if (at == length) return rec;
  }
  return nullptr;
}

// A call's state at its nesting level: the callee, its bindings and the form
// of the call are set by the binding; the rest is set back here.
class CallLevel {
 public:
  CallLevel() {
    CallState& state = *level_;
    state.FirstGenericMask = 0;
    state.FirstGenericType = 0;
    state.FirstGenericIsVariable = false;
    state.FirstGenericSuffix.clear();
    state.GenericTemps.clear();
    state.GenericNumbers.clear();
    state.GenericSetupText.clear();
    state.GenericCloseText.clear();
  }
  CallState& operator*() const { return *level_; }

 private:
  ThreadLevel<CallState> level_;
};

}  // namespace

std::int32_t StCodeGenerator::LookupSymbol(const AnsiString& name) const {
  if (!symbolCache) return 0;
  if (!memoActive_) return symbolCache->FindSymbol(name);
  return KnownAnswer(symbolMemo_, name, [&] { return symbolCache->FindSymbol(name); });
}

std::int32_t StCodeGenerator::LookupTypeSymbol(const AnsiString& name) const {
  // Nearly every type name names a type or a block from the body's scope
  // too: the kept answer stands, and only a variable's name is sought past.
  const std::int32_t id = LookupSymbol(name);
  TCustomXItem* item = id != 0 ? ItemById(id) : nullptr;
  if (!item || item->IsOfType(kDataTypeType) || item->IsOfType(kBlockItemType)) return id;
  return symbolCache ? symbolCache->FindTypeSymbol(name) : 0;
}

TVarRecord* StCodeGenerator::FindVarIn(TVarsMan* vars, const AnsiString& name) const {
  if (!vars) return nullptr;
  if (!memoActive_) return FindVarFolded(*vars, name);
  auto& names = varMemo_[vars];
  auto it = names.find(name);
  if (it == names.end()) it = names.emplace(name, FindVarFolded(*vars, name)).first;
  return it->second;
}

TVarsMan* StCodeGenerator::VarsOf(TCustomXItem* item) const {
  if (!item) return nullptr;
  if (!memoActive_) return VarsOfList(item);
  auto it = listMemo_.find(item);
  if (it == listMemo_.end()) it = listMemo_.emplace(item, VarsOfList(item)).first;
  return it->second;
}

TCustomXItem* StCodeGenerator::ItemById(std::int64_t id) const {
  const auto key = static_cast<ItemId>(id);
  if (!memoActive_ || key == 0) return FindItemById(key);
  // An id's low bits are its class's counter, and the counters of the
  // classes a body names (its list, its callees, its types) run alike: the
  // pair of slots is taken from the high bits of the id's product with an
  // odd constant, which mixes the class bits in. Two ways to a pair, the
  // last found first: a body's dozen ids met in one slot often enough that
  // two of them took it in turns, each time from the registry.
  static_assert(kKnownItems >= 2 && (kKnownItems & (kKnownItems - 1)) == 0, "pairs of slots");
  constexpr int kPairBits = std::countr_zero(kKnownItems / 2);
  const std::uint32_t pair = (static_cast<std::uint32_t>(key) * 0x9E3779B1u) >> (32 - kPairBits);
  KnownItem* ways = &knownItems_[2 * pair];
  if (ways[0].id == key) [[likely]]
    return ways[0].item;
  // Out of line: the hit above is most calls, and this path's registers
  // cost each of them a longer prologue.
  return [ways, key]() __attribute__((noinline)) {
    const KnownItem found = ways[1].id == key ? ways[1] : KnownItem{key, FindItemById(key)};
    ways[1] = ways[0];
    ways[0] = found;
    return found.item;
  }();
}

StCodeGenerator::NameResolution StCodeGenerator::ResolveName(const AnsiString& name) const {
  auto resolve = [&] {
    NameResolution r;
    r.id = LookupSymbol(name);
    if (r.id == 0) return r;
    r.item = ItemById(r.id);
    if (resultVar_ && r.item == pouItem) {
      r.var = resultVar_.get();
      return r;
    }
    r.localList = r.item && r.item->IsOfType(kLocalVariablesType);
    r.vars = VarsOf(r.item);
    // Asked once per name: the list's own memo would only copy the name again.
    r.var = r.vars ? FindVarFolded(*r.vars, name) : nullptr;
    return r;
  };
  if (!memoActive_) return resolve();
  // Every use of a variable resolves its name again: one look-up here
  // replaces the four (and the registry's lock) of the chain.
  return KnownAnswer(nameMemo_, name, resolve);
}

StCodeGenerator::NumberedName* StCodeGenerator::FirstNumberedEntry(const ast::Identifier* node,
                                                                  std::size_t number) const {
  if (number == 0 || !memoActive_) return nullptr;
  // A body names a few dozen variables: room for them at once, instead of
  // growing the list (and moving its texts) several times per body.
  constexpr std::size_t kFirstNames = 64;
  if (number > numberedNames_.size())
    numberedNames_.resize(std::max({number, 2 * numberedNames_.size(), kFirstNames}));
  numberedHigh_ = std::max(numberedHigh_, number);
  NumberedName& known = numberedNames_[number - 1];
  if (!ResolutionOfSymbol(node, number, known.resolution)) known.resolution = ResolveName(node->name);
  known.name = &node->name;
  return &known;
}

void StCodeGenerator::ForgetNumberedNames() const {
  // An entry counts only once named; its text keeps its buffer for the next
  // body's name of that number.
  const std::size_t high = std::min(numberedHigh_, numberedNames_.size());
  for (std::size_t i = 0; i < high; ++i) {
    NumberedName& known = numberedNames_[i];
    known.name = nullptr;
    known.written = false;
    known.address = false;
    known.addressFromNode = false;
    known.text.clear();
  }
  numberedHigh_ = 0;
}

// The first look-up of each name of a body searched the symbol cache's chain
// and the list it led to, over memory no other step of the build touches;
// the check's symbol of the name tells the answer in the common cases:
//  - The symbol cache of a POU lists the variables of its own lists first in
//    its chain, and a list finds a name at its first record of that name: a
//    symbol of one of those variables, declared once in the POU's scope,
//    under a name whose letters fold alike everywhere, is the variable both
//    find. Its list and record are taken from the symbol.
//  - A function's name is written as it stands unless the cache found a
//    variable of the POU's own lists under it, and those are the POU scope's
//    first: the check would have found that variable instead. The function
//    is the check's (the call is bound to it anyway).
bool StCodeGenerator::ResolutionOfSymbol(const ast::Identifier* node, std::size_t number, NameResolution& out) const {
  const Symbol* symbol = expressionInfo->NamedSymbol(number);
  if (!symbol || symbol->hasTwin) return false;
  if (const auto* function = DetailsAs<FunctionDetails>(symbol->details.get())) {
    // The function's own name in its body is its result, as ResolveName
    // finds it: the cache's chain holds the function under the name as the
    // check's scope does. Searched there, the name was nearly always the
    // body's only search of its cache, which built the cache's index of
    // names for it alone.
    if (resultVar_ && pouItem && function->id == static_cast<std::uint32_t>(pouItem->Id)) {
      out = NameResolution{static_cast<std::int32_t>(function->id), pouItem, nullptr, resultVar_.get(), false};
      return true;
    }
    NameResolution r;
    r.id = static_cast<std::int32_t>(function->id);
    r.item = ItemById(r.id);
    if (!r.item) return false;
    r.localList = r.item->IsOfType(kLocalVariablesItemType);
    r.vars = VarsOf(r.item);
    if (r.localList || r.vars) return false;
    out = r;
    return true;
  }
  const auto* declared = DetailsAs<VarDetails>(symbol->details.get());
  if (!declared || declared->place < 0) return false;
  const AnsiString& name = node->name;
  for (const char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  // The list must be one of the POU's own, its children: found among those,
  // the registry's table (a miss of the cache at each body's first name of
  // each list) is not searched.
  TCustomXItem* list = nullptr;
  if (pouItem && pouItem->Children && declared->ownerId != 0)
    for (TCustomXItem* child : *pouItem->Children)
      if (child && child->Id == static_cast<ItemId>(declared->ownerId)) {
        list = child;
        break;
      }
  if (!list) list = ItemById(declared->ownerId);
  if (!list || !pouItem || list->Parent != pouItem || !list->IsOfType(kLocalVariablesItemType)) return false;
  TVarsMan* vars = VarsOf(list);
  TVarRecord* record = vars && declared->place < vars->Count() ? vars->GetVar(declared->place) : nullptr;
  // The name's letters are ASCII: AnsiUpperChar folds no other byte to one of
  // them, so folding a-z alone compares the two as it would. Nor does any of
  // them match a zero byte, so the record's name is as long as this one when
  // the byte past it ends it: its length need not be counted.
  // A name held outside its field is read through the field's own view.
  const std::size_t n = name.size();
  if (!record) return false;
  if (record->Name.HeldOutside()) {
    if (!SameAsciiText(record->NameView(), name)) return false;
  } else {
    const char* stored = record->Name.Stored();
    if (n >= sizeof record->Name || stored[n] != '\0' || !SameAsciiText(std::string_view(stored, n), name))
      return false;
  }
  out = NameResolution{static_cast<std::int32_t>(declared->ownerId), list, vars, record, true};
  return true;
}

StCodeGenerator::NameResolution StCodeGenerator::ResolvedName(const ast::Identifier* node) const {
  if (const NumberedName* known = NumberedEntry(node, InfoOf(node))) return known->resolution;
  return ResolveName(node->name);
}

TVarRecord* StCodeGenerator::FindVarRecord(const ast::Identifier* node) const { return ResolvedName(node).var; }

TVarRecord* StCodeGenerator::FindVarDefinition(const ast::Identifier* node, SemanticErrorList& errors) const {
  const NameResolution resolved = ResolvedName(node);
  // A function's own name in its body is its result, a variable of no list.
  if (resolved.var && resolved.var == resultVar_.get()) return resolved.var;
  if (!resolved.vars) {
    // An I/O point the body's cache has not met is the check's by its
    // symbol, as its value is (AppendResolvedIdentifier): an argument too.
    if (TVarRecord* point = IoPointOf(node, InfoOf(node), resolved)) return point;
    ReportFault(errors, 38271, node, {node->name});
    return nullptr;
  }
  if (!resolved.var) ReportFault(errors, 38283, node, {node->name});
  return resolved.var;
}

AnsiString StCodeGenerator::EnumeratorCName(const TCustomXItem* type, const AnsiString& upperValue) {
  const AnsiString ns = GetLibraryNamespace(type);
  return (ns.empty() ? AnsiString() : "_" + ns + "_") + EnumValueCName(type->Name, upperValue);
}

AnsiString StCodeGenerator::UnboundUserTypeInputText(const TCustomXItem* callee, const TVarRecord& param) {
  if (param.IsArray()) return AnsiString();
  const TDataType* declared = FindScopedDataType(callee, Trim(param.GetUserTypeName()));
  const TDataType* type = declared;
  // A type over another is its base's, down to an elementary one or an enumeration.
  for (int depth = 0; type && type->Def.dt_derivation == 0 && depth < 16; ++depth) {
    const AnsiString base = Trim(type->Def.dt_direct_iec);
    if (TIECDataDef::TypeCode(base) != 0) break;
    type = FindScopedDataType(type, base);
  }
  if (!type) return AnsiString();
  if (!param.HasInitialValue()) {
    // Left out without a value of its own, the input starts as every place
    // of its type does: the type's start value (its own, a lower type's along
    // the chain, a subrange's low bound, an enumeration's first item).
    if (type->Def.dt_derivation > 2) return AnsiString();
    const std::int32_t code = type->Def.dt_derivation == 0 ? TIECDataDef::TypeCode(Trim(type->Def.dt_direct_iec)) : 0;
    if (code != kStringTypeCode && code != kWStringTypeCode) return "__INIT_" + DataTypeToken(declared->GetCName());
    // A text's: the nearest start value along the chain, else the empty text.
    const TDataType* own = declared;
    for (int depth = 0; own && own->Def.dt_derivation == 0 && depth < 16; ++depth) {
      if (!Trim(own->Def.dt_direct_i_val).empty()) return "__INIT_" + DataTypeToken(own->GetCName());
      own = FindScopedDataType(own, Trim(own->Def.dt_direct_iec));
    }
    int error = 0;
    const AnsiString empty = CLiteralOf(code, "", true, error);
    return error ? AnsiString() : empty;
  }
  const AnsiString initial = Trim(param.GetInitialValue());
  // A value outside a subrange is the declaration's fault, refused there.
  if (type->Def.dt_derivation == 0 || type->Def.dt_derivation == 1) {
    const std::int32_t code =
        type->Def.dt_derivation == 0 ? TIECDataDef::TypeCode(Trim(type->Def.dt_direct_iec)) : type->Def.dt_sub_iec;
    int error = 0;
    const AnsiString text = CLiteralOf(code, initial, false, error);
    return error ? AnsiString() : text;
  }
  if (type->Def.dt_derivation == 2) {
    // Mode#B, Drv.Mode#B or B: the item after the type.
    const std::size_t cut = initial.find_last_of("#.");
    const AnsiString item = UpperCase(Trim(cut == AnsiString::npos ? initial : initial.substr(cut + 1)));
    for (const TDataTypeEnumItem& e : type->Def.EnumItems)
      if (UpperCase(Trim(e.Name)) == item) return EnumeratorCName(type, item);
  }
  return AnsiString();
}

AnsiString StCodeGenerator::GetLibraryNamespace(const TCustomXItem* item) {
  if (!item) return {};
  auto* lib = dynamic_cast<TCustomPOULib*>(item->FindParentOfType(kLibraryType));
  return lib ? lib->Attributes().lib_namespace : AnsiString();
}

int CalleeSignature::Find(std::string_view upperName) const {
  const auto at = std::lower_bound(byName.begin(), byName.end(), upperName,
                                   [](const auto& entry, std::string_view key) { return entry.first < key; });
  return at != byName.end() && at->first == upperName ? static_cast<int>(at->second) : -1;
}

namespace {

// A repeated input's name: its letters and the number after them (IN2: IN, 2).
bool SplitNumbered(std::string_view name, std::string_view& stem, std::uint32_t& number) {
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  if (digits == 0 || digits == name.size() || name.size() - digits > 6) return false;
  // IN01 is no number of IN1's: each number is written one way.
  if (name[digits] == '0' && name.size() - digits > 1) return false;
  stem = name.substr(0, digits);
  number = 0;
  for (std::size_t i = digits; i < name.size(); ++i) number = number * 10 + static_cast<std::uint32_t>(name[i] - '0');
  return true;
}

}  // namespace

std::uint32_t CalleeSignature::RepeatedNumber(std::string_view upperName) const {
  if (!extensible || params.empty()) return 0;
  const AnsiString last = params[repeatedFrom]->GetUpperName();
  std::string_view stem, ownStem;
  std::uint32_t number = 0, first = 0;
  if (!SplitNumbered(last, ownStem, first) || !SplitNumbered(upperName, stem, number)) return 0;
  return stem == ownStem && number >= first ? number : 0;
}

void StCodeGenerator::ExtendCallee(CallState& state, std::uint32_t last) {
  auto own = std::make_unique<CalleeSignature>(*state.Callee);
  auto records = std::make_shared<std::deque<TVarRecord>>();
  const TVarRecord model = *own->params.back();
  std::string_view stem;
  std::uint32_t number = 0;
  const AnsiString lastName = model.GetUpperName();
  SplitNumbered(lastName, stem, number);
  for (std::uint32_t n = number + 1; n <= last; ++n) {
    TVarRecord& input = records->emplace_back(model);
    const std::string name = std::string(stem) + std::to_string(n);
    input.Name.Set(name);
    const auto place = static_cast<std::uint32_t>(own->params.size());
    own->params.push_back(&input);
    own->inputs.push_back(&input);
    own->inputPlaces.push_back(place);
    own->byName.emplace_back(name, place);
  }
  std::sort(own->byName.begin(), own->byName.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  own->checkedGenerics.clear();
  for (const auto& [name, place] : own->byName) {
    const std::int32_t code = own->params[place]->GetTypeCode();
    if ((code & TIECDataDef::GenericTypeFlag) && !(code & kAnyDerivedBit)) own->checkedGenerics.push_back(place);
  }
  own->extraInputs = std::move(records);
  state.OwnCallee = std::move(own);
  state.Callee = state.OwnCallee.get();
  state.ArgByParam.assign(state.Callee->params.size());
}

bool StCodeGenerator::SetUpCallee(TCustomXItem* item, CalleeSignature& callee) {
  if (!item) return false;
  callee.item = item;
  callee.name = item->Name;
  callee.isFunction = item->IsOfType(kFunctionItemType);
  ReadCalleeKind(callee);
  callee.result = FunctionReturnType(item);
  // A POU drawn without a local list simply has no parameters.
  if (TVarsMan* vars = VarsOfList(item->FindDescendantOfType(kLocalVariablesItemType))) {
    vars->GetVars(0, 0xFF, 7, callee.params);
    vars->GetVars(0, 0xFF, 5, callee.inputs);
  }
  for (TVarRecord* input : callee.inputs) {
    const auto at = std::find(callee.params.begin(), callee.params.end(), input);
    callee.inputPlaces.push_back(static_cast<std::uint32_t>(at - callee.params.begin()));
  }
  if (!callee.isFunction) {
    callee.memberNames.reserve(callee.params.size());
    for (TVarRecord* param : callee.params) callee.memberNames.push_back(MemberCName(param->GetName()));
    callee.blockCName = PouCName(callee.name, GetLibraryNamespace(item));
  }
  callee.byName.reserve(callee.params.size());
  for (std::uint32_t i = 0; i < callee.params.size(); ++i) callee.byName.emplace_back(callee.params[i]->GetUpperName(), i);
  // Sorted stably, so that of a name declared twice the last one stays.
  std::stable_sort(callee.byName.begin(), callee.byName.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<AnsiString, std::uint32_t>> unique;
  for (auto& entry : callee.byName) {
    if (!unique.empty() && unique.back().first == entry.first) unique.back() = std::move(entry);
    else unique.push_back(std::move(entry));
  }
  callee.byName = std::move(unique);
  for (const auto& [name, place] : callee.byName) {
    const std::int32_t code = callee.params[place]->GetTypeCode();
    if ((code & TIECDataDef::GenericTypeFlag) && !(code & kAnyDerivedBit)) callee.checkedGenerics.push_back(place);
  }
  // The run-time library's extensible functions (their C takes the repeated
  // inputs as one array); a function of the project's own takes its tail as
  // its prototype gives it, and its calls name its declared inputs.
  const auto* pou = dynamic_cast<const TCustomPOUElement*>(item);
  std::string_view stem;
  std::uint32_t number = 0;
  if (pou && pou->Extensible != 0 && pou->DummyPou != 0 && callee.isFunction && !callee.params.empty() &&
      callee.inputs.size() == callee.params.size()) {
    const AnsiString last = callee.params.back()->GetUpperName();
    if (SplitNumbered(last, stem, number)) {
      callee.extensible = true;
      std::size_t from = callee.params.size() - 1;
      const TVarRecord* repeated = callee.params.back();
      while (from > 0 && callee.params[from - 1]->GetTypeCode() == repeated->GetTypeCode() &&
             callee.params[from - 1]->GetUserTypeName() == repeated->GetUserTypeName())
        --from;
      callee.repeatedFrom = static_cast<std::uint32_t>(from);
    }
  }
  return true;
}

void StCodeGenerator::ReadCalleeKind(CalleeSignature& callee) {
  const auto* pou = dynamic_cast<const TPOUElement*>(callee.item);
  callee.ownPou = pou && pou->DummyPou == 0;
  // The runtime's own functions (declared only, or declared without a
  // body) change nothing but their result.
  callee.runsOwnCode = !pou || (pou->DummyPou == 0 && pou->GetCodeImplem());
}

const CalleeSignature& StCodeGenerator::KnownCallee(TCustomXItem* item, CalleeSignature& own) const {
  if (!memoActive_) {
    if (!own.item) SetUpCallee(item, own);
    return own;
  }
  return KeptCallee(item);
}

const CalleeSignature& StCodeGenerator::KeptCallee(TCustomXItem* item) const {
  // A body calls a handful of callees: the last signature of each slot is
  // found without hashing into the build's map. An entry holds for the
  // generation that made it (the map may be dropped between two).
  // Items of one class lie at addresses alike in their low bits: the slot
  // is taken from the high bits of the address's product with an odd constant.
  const std::uint64_t mixed = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(item)) * 0x9E3779B97F4A7C15ull;
  RecentCallee& recent = recentCallees_[mixed >> (64 - kRecentCalleeBits)];
  if (recent.item == item && recent.generation == valueTypeEntries_.stamp) [[likely]]
    return *recent.signature;
  return KeepCallee(item, recent);
}

const CalleeSignature& StCodeGenerator::KeepCallee(TCustomXItem* item, RecentCallee& recent) const {
  auto& kept = keptCallees_ ? *keptCallees_ : calleeMemo_;
  const auto [at, added] = kept.try_emplace(item);
  if (added) SetUpCallee(item, at->second);
  recent = RecentCallee{item, &at->second, valueTypeEntries_.stamp};
  return at->second;
}

bool StCodeGenerator::SetUpKnownCallee(TCustomXItem* item, CallState& state) const {
  if (!item) return false;
  const CalleeSignature* callee = memoActive_ ? &KeptCallee(item) : &UnkeptCallee(item, state);
  state.Callee = callee;
  state.CalleeItem = callee->item;
  state.CalleeIsFunction = callee->isFunction;
  state.ArgByParam.assign(callee->params.size());
  return true;
}

const CalleeSignature& StCodeGenerator::UnkeptCallee(TCustomXItem* item, CallState& state) const {
  state.OwnCallee = std::make_unique<CalleeSignature>();
  return KnownCallee(item, *state.OwnCallee);
}

bool StCodeGenerator::ArgumentOfClass(const CallState& state, std::uint32_t place, const ClassedValue& classed) const {
  const std::int32_t paramType = state.ArgByParam[place].parameter->GetTypeCode();
  const ClassUse input{ClassPlace::GenericInput, {}, false, static_cast<std::uint32_t>(paramType & TIECDataDef::TypeClassMask)};
  const bool ofClass = ClassTaken(input, classed.valueClass, classed.code);
  // A function that is an operator takes the numbers and bit strings its
  // operator takes (ADD of bit strings, EXPT of a whole base), the items of
  // an enumeration where its operator compares them, and none it refuses.
  // Most such calls are their operator's tree by now (NormalForm.cpp); the
  // ones left calls (inputs bound by name out of order beside a body's call,
  // a comparison's middle input that calls one, a call written as a
  // statement) ask the operator's own classes here.
  const StOperator op = OperatorOfFunction(std::string_view(state.Callee->name.c_str()));
  if (op == StOperator::Other) return ofClass;
  if (!ClassTaken({ClassPlace::Operand, op, op == StOperator::Not}, classed.valueClass, classed.code)) return false;
  const ValueClass c = classed.valueClass;
  return ofClass || c == ValueClass::Integer || c == ValueClass::Real || c == ValueClass::Bits ||
         c == ValueClass::Enumeration;
}

// An argument outside its generic parameter's class (an INT for SQRT's
// ANY_REAL, -t for ABS's ANY_NUM, an enumeration's item for ADD's, a type
// over BOOL for ADD's), whatever its form, would name a type variant that
// nothing defines or compute on an item's number: the call is refused here
// instead of at the C compiler.
bool StCodeGenerator::GenericArgumentsFit(CallState& state, SemanticErrorList& errors) {
  // In the order of the parameters' names, as the messages always came.
  for (const std::uint32_t place : state.Callee->checkedGenerics) {
    ArgumentBinding& binding = state.ArgByParam[place];
    if (!binding.parameter || !binding.valueNode) continue;
    ClassedValue classed;
    bool untyped = false;
    if (auto* variable = ast::As<ast::Identifier>(binding.valueNode)) {
      TVarRecord* record = FindVarRecord(variable);
      // The call's emission reads the same variable's record.
      binding.argumentVariable = record;
      const std::int32_t code = record ? record->GetTypeCode() : 0;
      classed = IsElementaryType(code) ? ClassedValue{ClassOfCode(code), code} : ClassOfValue(variable);
    } else {
      // Any other form by the type its operands give it (-t, t + t, a
      // call's result); literals alone take the call's type, but a real
      // among them is a real wherever it stands (AND(b, 2.5) has no variant).
      classed = ClassOfValue(binding.valueNode);
      untyped = (TypeMark(binding.valueNode) & kTypeMarkCode) == 0 && classed.valueClass != ValueClass::Enumeration;
    }
    // Arrays, structures and instances are the binding's to judge.
    const ValueClass c = classed.valueClass;
    if (c == ValueClass::Unknown || c == ValueClass::Other || c == ValueClass::Array || c == ValueClass::Structure)
      continue;
    if (ArgumentOfClass(state, place, classed)) continue;
    [&]() __attribute__((noinline, cold)) {
      // Numbers written without a type are named as written: the type they
      // were judged as is none the user gave them.
      const AnsiString input = state.Callee->name + "." + binding.parameter->GetName();
      if (untyped)
        ReportFault(errors, kMsgUntypedOutsideGeneric, binding.valueNode, {SourceQuote(binding.valueNode, sourceText_), input});
      else
        ReportFault(errors, kMsgArgumentOutsideGeneric, binding.valueNode, {ClassedTypeText(binding.valueNode, classed), input});
    }();
    return false;
  }
  return true;
}

GenResult StCodeGenerator::GenerateCall(const ast::Call* node, SemanticErrorList& errors, ExpectedType expected) {
  CallState state;
  return GenerateCall(node, errors, std::move(expected), state);
}

GenResult StCodeGenerator::GenerateCall(const ast::Call* node, SemanticErrorList& errors, ExpectedType expected,
                                        CallState& state) {
  if (!BindArguments(node, state, errors)) return {};
  if (!state.CalleeIsFunction) {
    if (CallsItself(node, state, errors)) return {};
    CodeText lines;
    AppendFbCall(node, state, errors, expected, lines);
    return GenResult(lines.str(), false, false);
  }
  if (!CheckFunctionArguments(node, state, errors)) return {};
  return GenerateFunctionCall(node, state, errors, expected);
}

void StCodeGenerator::AppendCall(const ast::Call* node, SemanticErrorList& errors, const ExpectedType& expected,
                                 CodeText& out) {
  const CallLevel level;
  CallState& state = *level;
  if (!BindArguments(node, state, errors)) return;
  if (!state.CalleeIsFunction || !CheckFunctionArguments(node, state, errors)) {
    if (!state.CalleeIsFunction && !CallsItself(node, state, errors)) AppendFbCall(node, state, errors, expected, out);
    return;
  }
  AppendFunctionCall(node, state, errors, expected, out);
}

bool StCodeGenerator::CheckFunctionArguments(const ast::Call* node, CallState& state, SemanticErrorList& errors) {
  const std::int32_t result = state.Callee->result;
  const bool noResult =
      result <= 0 || (result > TIECDataDef::ElementaryTypeCount && !(result & TIECDataDef::GenericTypeFlag));
  if (CallsItself(node, state, errors)) return false;
  if (noResult && node != statementNode_) [[unlikely]] {
    return [&]() __attribute__((noinline, cold)) {
      // A call of a FUNCTION without a result type has no value to give.
      ReportFault(errors, 38470, node, {state.Callee->name});
      return false;
    }();
  }
  if (!state.FormalCall) {
    auto* list = ast::As<ast::NodeList>(node->arguments);
    const std::size_t given = list ? list->children.size() : 0;
    if (given != state.Callee->params.size()) {
      [&]() __attribute__((noinline, cold)) {
        ReportFault(errors, 38278, node->arguments ? node->arguments : node,
                    {std::to_string(state.Callee->params.size()), std::to_string(given)});
      }();
      return false;
    }
  }
  // Most callees have no generic parameter to check.
  return state.Callee->checkedGenerics.empty() || GenericArgumentsFit(state, errors);
}

bool StCodeGenerator::CallsItself(const ast::Call* node, const CallState& state, SemanticErrorList& errors) {
  // A call of the POU being written (a FUNCTION, or a block's instance that
  // no declaration of its own holds: a global one) would recurse without end.
  if (state.CalleeItem == pouItem) [[unlikely]] {
    [&]() __attribute__((noinline, cold)) {
      ReportFault(errors, 38476, node, {pouName, pouName + " -> " + pouName});
    }();
    return true;
  }
  // A chain of calls from the callee back to this body, through bodies
  // generated before it: a block's calls are followed by the instance's
  // type, wherever the instance is declared.
  if (tracksCalls_) [[likely]] {
    if (!ownCalls_) ownCalls_ = &keptCallees_->calls[pouItem];
    std::vector<const TCustomXItem*>* mine = ownCalls_;
    if (std::find(mine->begin(), mine->end(), state.CalleeItem) == mine->end()) {
      mine->push_back(state.CalleeItem);
      keptCallees_->called.insert(state.CalleeItem);
      if (AnsiString chain; calledBefore_ && CallsBack(state.CalleeItem, chain)) {
        ReportFault(errors, 38476, node, {pouName, chain});
        return true;
      }
    }
  }
  return false;
}

bool StCodeGenerator::BindArguments(const ast::Call* node, CallState& state, SemanticErrorList& errors) {
  const ExpressionType* info = InfoOf(node->callee);
  if (!info) {
    ReportFault(errors, 38272, node);
    return false;
  }
  if (!info->type || !info->type->IsPou() || !SetUpKnownCallee(ItemById(info->type->CustomType().itemId), state)) {
    auto* calleeId = ast::As<ast::Identifier>(node->callee);
    const AnsiString name = calleeId ? calleeId->name : AnsiString();
    // A variable named as a POU (max beside MAX) hides it from the body:
    // said with the variable and where it is declared.
    const NameResolution hiding = calleeId ? ResolveName(name) : NameResolution{};
    const TCustomXItem* hidden = hiding.var && symbolCache ? ItemById(symbolCache->FindTypeSymbol(name)) : nullptr;
    if (IsPouKind(KindOfItem(hidden))) {
      const TCustomXItem* owner = hiding.item && hiding.localList && hiding.item->Parent ? hiding.item->Parent : hiding.item;
      ReportFault(errors, 38792, node->callee, {name, hiding.var->GetName(), owner ? owner->Name : pouName});
      return false;
    }
    ReportFault(errors, 38302, node->callee ? node->callee : node, {name});
    return false;
  }

  static const ast::NodeChildren kNoArguments;
  auto* list = ast::As<ast::NodeList>(node->arguments);
  const ast::NodeChildren& arguments = list ? list->children : kNoArguments;
  const ast::AstNode* listPlace = node->arguments ? node->arguments : node;
  // Bound to the callee, then, for a standard function of a duration or a
  // date, to the function IEC names for their types.
  for (int pass = 0;; ++pass) {
    if (state.Callee->extensible) [[unlikely]] {
      // As many of the repeated input as the call gives: positionally past
      // the declared inputs, or formally by the names numbered on.
      std::uint32_t last = 0;
      std::string_view stem;
      std::uint32_t declared = 0;
      SplitNumbered(state.Callee->params.back()->GetUpperName(), stem, declared);
      for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (auto* assign = ast::As<ast::ParameterAssign>(arguments[i])) {
          // A number past as many inputs as the call gives names none of
          // them (refused as no parameter of the callee's).
          auto* name = ast::As<ast::Identifier>(assign->name);
          const std::uint32_t number = name ? state.Callee->RepeatedNumber(AsciiUpper(name->name)) : 0;
          if (number <= declared + arguments.size()) last = std::max(last, number);
        } else if (i >= state.Callee->params.size()) {
          last = std::max(last, declared + static_cast<std::uint32_t>(i + 1 - state.Callee->params.size()));
        }
      }
      if (last > declared) ExtendCallee(state, last);
    }
    // A formal argument, bound by its parameter's name: out of line, as most
    // arguments are positional and the name's copies are not.
    auto bindFormal = [&](const ast::ParameterAssign* assign) __attribute__((noinline)) {
      auto* name = ast::As<ast::Identifier>(assign->name);
      const AnsiString written = name ? name->name : AnsiString();
      const int place = state.Callee->Find(AsciiUpper(written));
      if (place < 0) {
        ReportFault(errors, 38276, assign->name ? assign->name : assign, {written, state.Callee->name});
        return false;
      }
      state.ArgByParam[place] = ArgumentBinding{assign->value, state.Callee->params[place], nullptr, nullptr};
      return true;
    };
    bool formal = false;
    bool positional = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      const ast::AstNode* argument = arguments[i];
      if (auto* assign = ast::As<ast::ParameterAssign>(argument)) {
        formal = true;
        if (!bindFormal(assign)) return false;
      } else {
        positional = true;
        const CalleeSignature& callee = *state.Callee;
        if (callee.isFunction && i < callee.params.size())
          state.ArgByParam[i] = ArgumentBinding{argument, callee.params[i], nullptr, nullptr};
        else if (!callee.isFunction && i < callee.inputs.size())
          state.ArgByParam[callee.inputPlaces[i]] = ArgumentBinding{argument, callee.inputs[i], nullptr, nullptr};
      }
      if (formal && positional) {
        ReportFault(errors, 38277, listPlace);
        return false;
      }
    }
    state.FormalCall = !positional;
    if (pass > 0 || !state.CalleeIsFunction || state.Callee->checkedGenerics.empty()) return true;
    TCustomXItem* typed = TypedAlternative(state);
    if (!typed || !SetUpKnownCallee(typed, state)) return true;
  }
}

TCustomXItem* StCodeGenerator::TypedAlternative(const CallState& state) const {
  // The types of the first two arguments of generic parameters.
  std::int32_t types[2] = {0, 0};
  std::size_t found = 0;
  for (std::size_t place = 0; place < state.Callee->params.size() && found < 2; ++place) {
    const ArgumentBinding& binding = state.ArgByParam[place];
    if (!binding.parameter || !(binding.parameter->GetTypeCode() & TIECDataDef::GenericTypeFlag)) continue;
    if (auto* name = ast::As<ast::Identifier>(binding.valueNode)) {
      const TVarRecord* var = FindVarRecord(name);
      types[found++] = var ? var->GetTypeCode() : 0;
    } else {
      types[found++] = binding.valueNode ? TypeMark(binding.valueNode) & kTypeMarkCode : 0;
    }
  }
  return TypedAlternative(*state.Callee, types[0], types[1]);
}

TCustomXItem* StCodeGenerator::TypedAlternative(const CalleeSignature& callee, std::int32_t first,
                                                std::int32_t second) const {
  if (first < 12 || first > 15 || !callee.isFunction) return nullptr;
  // A first generic parameter whose class takes the type needs none.
  for (const TVarRecord* param : callee.params) {
    const std::int32_t code = param->GetTypeCode();
    if (!(code & TIECDataDef::GenericTypeFlag)) continue;
    if (TIECDataDef::ElementaryTypes[first - 1].ClassMask & code & TIECDataDef::TypeClassMask) return nullptr;
    break;
  }
  // MUL_TIME, then SUB_TOD_TOD: IEC's names of the functions of durations and dates.
  const AnsiString named = callee.name + "_" + TIECDataDef::TypeName(first);
  for (const AnsiString& name : {named, IsElementaryType(second) ? named + "_" + TIECDataDef::TypeName(second) : AnsiString()}) {
    if (name.empty()) continue;
    const std::int32_t id = LookupSymbol(name);
    TCustomXItem* item = id != 0 ? ItemById(id) : nullptr;
    if (item && item != callee.item && item->IsOfType(kFunctionItemType)) return item;
  }
  return nullptr;
}

bool StCodeGenerator::CallsBack(const TCustomXItem* callee, AnsiString& chain) {
  // Depth first from the callee over the calls kept so far, each body once.
  const auto& calls = keptCallees_->calls;
  std::unordered_map<const TCustomXItem*, const TCustomXItem*> reachedFrom{{callee, pouItem}};
  std::vector<const TCustomXItem*> pending{callee};
  while (!pending.empty()) {
    const TCustomXItem* at = pending.back();
    pending.pop_back();
    const auto out = calls.find(at);
    if (out == calls.end()) continue;
    for (const TCustomXItem* next : out->second) {
      if (!reachedFrom.emplace(next, at).second) continue;
      if (next != pouItem) {
        pending.push_back(next);
        continue;
      }
      // The chain back from this POU to itself, then written from its start.
      std::vector<const TCustomXItem*> back{pouItem};
      for (const TCustomXItem* p = at; p != pouItem; p = reachedFrom.at(p)) back.push_back(p);
      chain = pouName;
      for (auto it = back.rbegin(); it != back.rend(); ++it) chain += " -> " + (*it)->Name;
      return true;
    }
  }
  return false;
}
