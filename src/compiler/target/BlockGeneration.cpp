// Which POUs and data types a build holds, and in which order their blocks
// are generated.
#include "code_items/Tasks.h"
#include "compiler/codegen/CNames.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/target/CNameClashes.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/CompDataTypes.h"
#include "compiler/target/RunTimeLibraryNames.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "items/ItemCast.h"
#include "model/ErrorMsgsMan.h"
#include "model/PouElementInfo.h"
#include "project/CallScan.h"
#include "project/CodeImplem.h"
#include "project/ExternalLibraries.h"
#include "project/IECPrograms.h"
#include "project/Libraries.h"
#include "project/LibsCache.h"
#include "project/POUElement.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"
#include "core/AppSupportBatch.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int kDataTypeType = 10410;
constexpr int kPouType = 11600;
constexpr int kLibraryItemType = 11100;
constexpr int kVirtualFolderType = 11105;
constexpr int kReported = 35135;
constexpr int kNoTasks = 35139;
constexpr int kInstanceWithoutProgram = 35140;
constexpr int kProgramInTwoInstances = 43561;
constexpr int kInstanceNamedTwice = 43564;
constexpr int kNoProgress = 35145;
constexpr int kUnusedDataType = 35224;
constexpr int kNotPouNorType = 35165;
constexpr int kCallsItself = 38476;

void Report(const TCustomXItem* item, int id, int kind = 0) {
  TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(item ? item->Id : 0), id, "", "", "", kind);
}

TVarsMan* VarsOf(TCustomXItem* item) {
  auto* list = ItemAs<TCustomVariables>(item);
  return list ? list->Vars : nullptr;
}

// The first chain of calls from `pou` that comes back to a POU of the chain,
// from that POU on: each POU of it calls the next, the last calls the first.
bool FindCallCycle(TPOUElement* pou, std::vector<TPOUElement*>& chain, std::set<const TPOUElement*>& done) {
  if (done.count(pou)) return false;
  if (const auto at = std::find(chain.begin(), chain.end(), pou); at != chain.end()) {
    chain.erase(chain.begin(), at);
    return true;
  }
  chain.push_back(pou);
  if (const std::vector<TCustomXItem*>* used = pou->UsedItems())
    for (TCustomXItem* item : *used) {
      auto* next = item && item->TypeId != kDataTypeType ? dynamic_cast<TPOUElement*>(item) : nullptr;
      if (next && FindCallCycle(next, chain, done)) return true;
    }
  chain.pop_back();
  done.insert(pou);
  return false;
}

// A cycle of POUs that call each other recurses without end: refused at the
// first POU's call of the next, naming the whole chain. False when the POUs
// hold none.
bool ReportedCallCycle(const std::vector<TCustomXItem*>& pous) {
  std::set<const TPOUElement*> done;
  for (TCustomXItem* item : pous) {
    auto* pou = dynamic_cast<TPOUElement*>(item);
    std::vector<TPOUElement*> chain;
    if (!pou || !FindCallCycle(pou, chain, done)) continue;
    AnsiString names;
    for (const TPOUElement* p : chain) names += p->Name + " -> ";
    names += chain.front()->Name;
    // The place of the first POU's call of the next, as its body's scan finds it.
    AnsiString copy;
    const AnsiString& text = chain.front()->BodySourceText(copy);
    // The next POU is called by its name, or a block by an instance of it
    // that the first POU declares.
    const AnsiString callee = UpperCase(chain.size() > 1 ? chain[1]->Name : chain.front()->Name);
    std::set<AnsiString> callNames{callee};
    if (TVarsMan* vars = VarsOf(chain.front()->GetVariables())) {
      TVarList records;
      vars->GetVars(0, 255, 255, records);
      for (const TVarRecord* rec : records)
        if (rec->HasUserType() && UpperCase(rec->GetUserTypeName()) == callee) callNames.insert(UpperCase(rec->GetName()));
    }
    int line = 1, column = 1;
    std::vector<TCallSite> sites;
    ScanCalls(text, sites);
    for (const TCallSite& site : sites)
      if (callNames.count(UpperCase(text.substr(site.offset, site.length)))) {
        TCodeImplem::PosToLineCol(text, static_cast<int>(site.offset), line, column);
        break;
      }
    TCustomXItem* body = chain.front()->GetCodeImplem();
    const AnsiString message = MessageTextWith(kCallsItself, {chain.front()->Name, names});
    TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>((body ? body : chain.front())->Id), kCallsItself,
                                          std::to_string(line), std::to_string(column), message, 0);
    return true;
  }
  return false;
}

bool PlaceAfterUsesIn(TCompBlockList::TPlacement& placement, TCustomXItem* pou, std::set<TCustomXItem*>& chain) {
  if (placement.Holds(pou)) return true;
  // A POU whose placement is under way further up uses itself through the
  // chain: it can never come after its own uses.
  if (!chain.insert(pou).second) return false;
  bool placed = true;
  if (auto* element = dynamic_cast<TPOUElement*>(pou); element && element->UsedItems())
    for (TCustomXItem* used : *element->UsedItems()) {
      if (!used || used->TypeId == kDataTypeType || placement.Holds(used)) continue;
      if (!PlaceAfterUsesIn(placement, used, chain)) placed = false;
    }
  chain.erase(pou);
  if (placed) {
    placement.ordered.push_back(pou);
    placement.placed.insert(pou);
  }
  return placed;
}

}  // namespace

bool TCompBlockList::PlaceAfterUses(TPlacement& placement, TCustomXItem* pou) {
  std::set<TCustomXItem*> chain;
  return PlaceAfterUsesIn(placement, pou, chain);
}

void CollectPOUs(TCustomXItem* parent, std::vector<TCustomXItem*>& list) {
  if (!parent) return;
  for (int i = 0; i < parent->GetChildCount(); ++i) {
    TCustomXItem* child = parent->GetChild(i);
    if (!child) continue;
    if (child->IsOfType(kPouType))
      list.push_back(child);
    else if (child->IsOfType(kVirtualFolderType) || child->IsOfType(kLibraryItemType))
      CollectPOUs(child, list);
  }
}

namespace {

// The POUs and types of a build, by name: the build asks whether an item is
// listed already for every use and every variable, among thousands of items.
class TBuildItems {
 public:
  TBuildItems(std::vector<TCustomXItem*>& pous, std::vector<TCustomXItem*>& types) : pous_(pous), types_(types) {
    for (TCustomXItem* p : pous) pouNames_.Add(p);
    for (TCustomXItem* t : types) typesByName_[t->Name].push_back(t);
  }

  bool HasPou(const AnsiString& name) const { return pouNames_.Has(name); }
  void AddPou(TCustomXItem* pou) {
    pous_.push_back(pou);
    pouNames_.Add(pou);
  }

  // Types are told apart by the name their C definition takes: a library's
  // `Hyd.Point` and the resource's `Point` are two types, the same library
  // type reached twice is one. Equal qualified names need equal plain names.
  bool HasType(const TCustomXItem* item) const {
    const auto same = typesByName_.find(item->Name);
    if (same == typesByName_.end()) return false;
    const auto* type = dynamic_cast<const TDataType*>(item);
    if (!type) return true;
    const AnsiString name = type->GetQualifiedName();
    return std::any_of(same->second.begin(), same->second.end(), [&](const TCustomXItem* x) {
      if (x == item) return true;
      const auto* other = dynamic_cast<const TDataType*>(x);
      return (other ? other->GetQualifiedName() : x->Name) == name;
    });
  }
  void AddType(TCustomXItem* type) {
    types_.push_back(type);
    typesByName_[type->Name].push_back(type);
  }

 private:
  // The names of the POUs listed, read from the items themselves (no name
  // changes while a build lists them): a set of copied names was a heap
  // block a POU, twice a build.
  class TNames {
   public:
    bool Has(const AnsiString& name) const {
      if (slots_.empty()) return false;
      const std::size_t hash = std::hash<std::string_view>{}(name);
      const std::size_t mask = slots_.size() - 1;
      for (std::size_t at = hash & mask; slots_[at].item; at = (at + 1) & mask)
        if (slots_[at].hash == hash && slots_[at].item->Name == name) return true;
      return false;
    }
    void Add(const TCustomXItem* item) {
      if (Has(item->Name)) return;
      if (2 * (count_ + 1) > slots_.size()) Grow();
      Put(Slot{std::hash<std::string_view>{}(item->Name), item});
      ++count_;
    }

   private:
    struct Slot {
      std::size_t hash = 0;
      const TCustomXItem* item = nullptr;  // null: free
    };
    void Put(const Slot& slot) {
      const std::size_t mask = slots_.size() - 1;
      std::size_t at = slot.hash & mask;
      while (slots_[at].item) at = (at + 1) & mask;
      slots_[at] = slot;
    }
    void Grow() {
      std::vector<Slot> old(slots_.empty() ? 64 : 2 * slots_.size());
      old.swap(slots_);
      for (const Slot& slot : old)
        if (slot.item) Put(slot);
    }
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
  };

  std::vector<TCustomXItem*>& pous_;
  std::vector<TCustomXItem*>& types_;
  TNames pouNames_;
  std::unordered_map<AnsiString, std::vector<TCustomXItem*>> typesByName_;  // in list order
};

// A type joins with the types its definition names: a library's types reach
// the build only through their uses, so a structure used only inside another
// would otherwise be missing from the header.
void AddTypeWithUses(TCustomXItem* item, TBuildItems& items) {
  if (items.HasType(item)) return;
  items.AddType(item);
  auto* type = dynamic_cast<TDataType*>(item);
  if (!type) return;
  const TDataTypeDefinition& d = type->Def;
  std::vector<AnsiString> names;
  switch (d.dt_derivation) {
    case 0: names.push_back(d.dt_direct_iec); break;
    case 3: names.push_back(d.dt_array_type); break;
    case 4:
      for (const TDataTypeMember& m : d.Members) names.push_back(m.Type);
      break;
    default: break;
  }
  // Elementary names are never looked up: a miss may rebuild the libraries cache.
  for (const AnsiString& name : names)
    if (!name.empty() && TIECDataDef::TypeCode(name) == 0)
      if (TCustomXItem* used = FindScopedDataType(type, name)) AddTypeWithUses(used, items);
}

int AddWithUses(TCustomXItem* item, TBuildItems& items) {
  if (!item) return 0;
  if (item->TypeId == kDataTypeType) {
    AddTypeWithUses(item, items);
    return 0;
  }
  if (items.HasPou(item->Name)) return 0;
  items.AddPou(item);
  auto* pou = ItemAs<TPOUElement>(item);
  if (!pou || pou->HasDependencies()) return 0;
  if (const int r = pou->RefreshDependencies()) return r;
  if (!pou->UsedItems()) return 0;
  // Only uses that use something themselves are walked here; the others join
  // through the ordering.
  const std::vector<TCustomXItem*> used = *pou->UsedItems();
  for (TCustomXItem* u : used) {
    auto* usedPou = ItemAs<TPOUElement>(u);
    if (!u || u->TypeId == kDataTypeType || !usedPou || !usedPou->HasDependencies()) continue;
    if (const int r = AddWithUses(u, items)) return r;
  }
  return 0;
}

}  // namespace

int AddItemWithUses(TCustomXItem* item, std::vector<TCustomXItem*>& pous, std::vector<TCustomXItem*>& types) {
  TBuildItems items(pous, types);
  return AddWithUses(item, items);
}

int CollectBuildItems(std::vector<TCustomXItem*>& pous, std::vector<TCustomXItem*>& types) {
  const TIECPrograms::TLookupScope indexed;
  TAppSupport* support = GetAppSupport();
  TCustomXItem* dataTypes = support ? support->GetCurrentDataTypes() : nullptr;
  std::vector<TCustomXItem*> scratch;
  PaintWhileBusy();
  TCompDataTypes::CollectDataTypes(dataTypes, scratch);
  PaintWhileBusy();
  TCompDataTypes::CollectDataTypes(TLibraries::GetCurrent(), scratch);
  TCompDataTypes::CollectDataTypes(TExternalLibraries::GetInstance(), scratch);
  PaintWhileBusy();
  TBuildItems items(pous, types);
  // Every direct type and enumeration is built, with what it is made of: a
  // library's direct type over the library's subrange names the subrange's
  // C type, which a use of the direct type alone would not bring.
  for (TCustomXItem* t : scratch) {
    auto* type = dynamic_cast<TDataType*>(t);
    if (t->TypeId == kDataTypeType && type && (type->Def.dt_derivation == 0 || type->Def.dt_derivation == 2))
      AddTypeWithUses(t, items);
  }
  scratch.clear();

  PaintWhileBusy();
  CollectPOUs(support ? support->GetCurrentPrograms() : nullptr, scratch);
  TCompDataTypes::CollectDataTypes(dataTypes, scratch);
  PaintWhileBusy();
  // The generation's walks take the window's thread for seconds at ten
  // thousand POUs: each lets the window paint between its items, as the
  // check before it does (the paint takes no input and changes no item).
  for (TCustomXItem* item : scratch) {
    if (const int r = AddWithUses(item, items)) return r;
    PaintWhileBusy();
  }

  TCustomXItem* globalsItem = support ? support->GetCurrentGlobalVariables() : nullptr;
  TVarsMan* globals = VarsOf(globalsItem);
  if (!globals) return 0;
  TStringList names;
  globals->ListUserTypes(&names);
  for (int i = 0; i < names.Count(); ++i) {
    const AnsiString name = names.Strings(i);
    if (const int r = AddWithUses(ReadItemName(globalsItem, name).item, items)) return r;
    PaintWhileBusy();
  }
  return 0;
}

int TCompBlockList::GenerateBlocks(int flags) {
  const TIECPrograms::TLookupScope indexed;
  ClearBlocks();
  headerNamesRefused_ = false;
  TCompDataTypes::FreeAll();
  TAppSupport* support = GetAppSupport();

  TCustomXItem* tasks = support ? support->GetCurrentTaskConfig() : nullptr;
  if (!tasks || tasks->GetChildCount() == 0) {
    Report(tasks, kNoTasks);
    return kReported;
  }
  // A program's variables are one data object, which every call of the
  // program works on: a second instance of it (in the same task or another)
  // would share the first one's variables, where IEC gives each instance its
  // own. Each program runs from one instance.
  std::vector<std::pair<const TCustomXItem*, const TCustomXItem*>> running;  // program, its instance
  const auto shown = InstanceShown;
  bool shared = false;
  for (int t = 0; t < tasks->GetChildCount(); ++t) {
    TCustomXItem* task = tasks->GetChild(t);
    for (int i = 0; task && i < task->GetChildCount(); ++i) {
      auto* instance = dynamic_cast<TCustomTaskInstance*>(task->GetChild(i));
      if (!instance) continue;
      TCustomXItem* program = FindItemById(instance->task_prog);
      if (!program || program->TypeId != kProgramType) {
        Report(instance, kInstanceWithoutProgram);
        return kReported;
      }
      const auto first = std::find_if(running.begin(), running.end(), [&](const auto& r) { return r.first == program; });
      if (first == running.end()) {
        running.emplace_back(program, instance);
        continue;
      }
      TErrorMsgsMan::Instance()->AddMessage(
          static_cast<std::uint32_t>(instance->Id), kProgramInTwoInstances, "", "",
          MessageTextWith(kProgramInTwoInstances, {program->Name, shown(first->second), shown(instance)}), 0);
      shared = true;
    }
  }
  if (shared) return kReported;
  // ... and is named apart from every other instance of the resource.
  if (const TCustomXItem *first = nullptr, *second = nullptr; InstanceNamedTwice(tasks, first, second)) {
    TErrorMsgsMan::Instance()->AddMessage(
        static_cast<std::uint32_t>(second->Id), kInstanceNamedTwice, "", "",
        MessageTextWith(kInstanceNamedTwice, {second->Name, InstanceShown(first), InstanceShown(second)}), 0);
    return kReported;
  }

  std::vector<TCustomXItem*> pending, types;
  if (const int r = CollectBuildItems(pending, types)) {
    if (r != kFailureReported) Report(nullptr, r);
    return kReported;
  }

  // Each POU goes after the POUs it uses, in the order the build lists them.
  // One that cannot go (it reaches a use of itself) never can, whatever is
  // placed after it, so one pass in list order places all there is to place:
  // passes that started again from the front after each placement, erasing
  // it there, cost the square of the project's POUs.
  TPlacement placement;
  placement.ordered.reserve(pending.size());
  placement.placed.reserve(pending.size());
  std::vector<TCustomXItem*>& ordered = placement.ordered;
  std::vector<TCustomXItem*> unplaced;
  for (TCustomXItem* item : pending) {
    PaintWhileBusy();
    if (!ItemAs<TPOUElement>(item)) {
      unplaced.push_back(item);
      continue;
    }
    if (!placement.Holds(item) && !PlaceAfterUses(placement, item)) unplaced.push_back(item);
  }
  if (!unplaced.empty()) {
    TCustomXItem* last = unplaced.back();
    if (!ReportedCallCycle(unplaced)) Report(dynamic_cast<TPOUElement*>(last) ? last : nullptr, kNoProgress);
    return kReported;
  }
  // Every POU is in `ordered` now; the checks below add only types.
  pending.clear();

  ordered.erase(std::remove_if(ordered.begin(), ordered.end(),
                               [](TCustomXItem* x) {
                                 auto* p = dynamic_cast<TPOUElement*>(x);
                                 return p && p->TypeId == kFunctionType && p->DummyPou != 0;
                               }),
                ordered.end());
  // Each POU's list, found here beside its body for the checks below and
  // the C names' after them: finding it again among the POU's items was a
  // cold read of every POU.
  std::vector<TCustomXItem*> lists;
  lists.reserve(ordered.size());
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    // A program told to end, or a cancelled build, does not wait for the rest
    // of a large project.
    if (BuildCancelled()) return kToolRunCancelled;
    auto* pou = ItemAs<TPOUElement>(ordered[i]);
    if (pou)
      if (const int r = pou->GenerateBlock(flags)) return r;
    lists.push_back(pou ? pou->GetVariables() : nullptr);
    PaintWhileBusy();
  }

  // A name the C would read as the run-time library's own fails the compile
  // far from where the user wrote it: each POU's and variable's is checked
  // on the way (the functions the library implements itself, the dummy POUs
  // left out above, have its names by design). The refusals are listed and
  // the build goes on to check the bodies; the count of errors then keeps
  // anything from being compiled.
  TBuildItems items(pending, types);
  TCustomXItem* projectPous = support ? support->GetCurrentPrograms() : nullptr;
  // The constants that are C defines, found on the way for the C names'
  // check: its own walk of every record was a second cold read of them all.
  TPouConstants constants;
  constants.first.reserve(ordered.size() + 1);
  // The POUs in order, then the global variables.
  for (std::size_t visit = 0; visit <= ordered.size(); ++visit) {
    TCustomXItem* item = visit < ordered.size() ? ordered[visit] : nullptr;
    const bool globalsVisit = item == nullptr;
    constants.first.push_back(constants.records.size());
    // A library's POUs are named as its own bodies read them (the standard
    // library's AND and MOD are the operators' functions): the keywords are
    // the project's to keep clear of.
    bool own = globalsVisit;
    for (const TCustomXItem* at = item; at && !own; at = at->Parent) own = at == projectPous;
    if (!globalsVisit) {
      // A keyword's spelling may be the library's too (TRUE): said once.
      if (!own || !ReportedKeywordName(item, item->Name, item->Name))
        headerNamesRefused_ = ReportedLibraryName(item, item->Name, true) || headerNamesRefused_;
    }
    TCustomXItem* listItem =
        globalsVisit ? (support ? support->GetCurrentGlobalVariables() : nullptr) : lists[visit];
    TVarsMan* vars = VarsOf(listItem);
    PaintWhileBusy();
    if (!vars) continue;
    // A variable's checks take less than a read of the clock: the window
    // paints between a few dozen of them.
    unsigned sincePaint = 0;
    for (const TVarRecord* var : vars->Records) {
      if (++sincePaint % 32 == 0) PaintWhileBusy();
      if (!var) continue;
      if (!globalsVisit && !var->IsExternal() && IsDefinedConstant(*var)) constants.records.push_back(var);
      const std::string_view name = var->NameView();
      // An External is its global's name, said once at the global.
      if (!own || var->IsExternal() || !ReportedKeywordName(listItem, name, name))
        headerNamesRefused_ = ReportedLibraryName(listItem, name, false) || headerNamesRefused_;
      if (!var->HasUserType()) continue;
      TCustomXItem* type = FindScopedDataType(listItem, var->GetUserTypeName());
      if (!type) continue;
      const std::size_t count = types.size();
      if (const int r = AddWithUses(type, items)) return r;
      if (globalsVisit && types.size() != count) Report(type, kUnusedDataType, 1);
    }
  }

  // And the members of the structures.
  for (TCustomXItem* t : types)
    if (auto* type = dynamic_cast<TDataType*>(t); type && type->Def.dt_derivation == 4) {
      PaintWhileBusy();
      for (const TDataTypeMember& m : type->Def.Members) {
        if (!ReportedKeywordName(type, m.Name, type->Name + "." + m.Name))
          headerNamesRefused_ = ReportedLibraryName(type, m.Name, false) || headerNamesRefused_;
      }
    }

  TCompDataTypes::FreeAll();
  for (TCustomXItem* t : types) {
    PaintWhileBusy();
    if (!dynamic_cast<TDataType*>(t)) {
      Report(nullptr, kNotPouNorType);
      return kReported;
    }
    if (const int r = TCompDataTypes::AddDataType(t)) return r;
  }
  // And the names IEC tells apart that the C would make one.
  headerNamesRefused_ = ReportedCNameClashes(ordered, &lists, &constants) || headerNamesRefused_;
  return TCompDataTypes::SortByDependencies();
}
