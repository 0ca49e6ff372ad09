#include "compiler/target/CNameClashes.h"

#include "code_items/IECResource.h"
#include "code_items/IOMapping.h"
#include "compiler/codegen/CNames.h"
#include "compiler/codegen/NodeInfo.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/iec/IecNames.h"
#include "compiler/st/StKeywords.h"
#include "compiler/target/BuildSources.h"
#include "compiler/target/CompDataTypes.h"
#include "compiler/target/RunTimeLibraryNames.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "items/ItemCast.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"
#include "items/ItemTypes.h"
#include "model/ErrorMsgsMan.h"
#include "model/PouElementInfo.h"
#include "project/CustomPOULib.h"
#include "project/IECPrograms.h"
#include "project/Libraries.h"
#include "project/LibsCache.h"
#include "project/POUElement.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory_resource>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int kLibraryNameClash = 38481;
constexpr int kOneCName = 38552;
constexpr int kGeneratedName = 38553;
constexpr int kOneIecName = 38558;
constexpr int kKeywordName = 38565;

// What the generated code names for itself at file scope, beside the names it
// makes of the project's.
constexpr const char* kOwnNames[] = {"resource__init", "resource__", "__running_task", "__sec_time_ofs"};

class Registry;

// Names by their text, each under the owner that came with it first: tens of
// thousands at scale, nearly all of them met once. Open addressing over slots
// of a hash's bits and the entry's place, so that a new name costs one slot
// read and no hop through a chain of nodes; the texts lie in `texts`.
template <class Value>
class NameTable {
 public:
  explicit NameTable(std::pmr::memory_resource* texts) : texts_(texts) {}

  // Room for about `count` names before the table grows.
  void Reserve(std::size_t count) {
    entries_.reserve(count);
    std::size_t size = 16;
    while (3 * size < 4 * count) size *= 2;
    if (size > slots_.size()) Rehash(size);
  }

  // The value of `name`, and whether it was put there now as `value`. Valid
  // until the next name is put.
  std::pair<Value*, bool> TryEmplace(std::string_view name, const Value& value) {
    if (4 * (entries_.size() + 1) > 3 * slots_.size()) Rehash(slots_.empty() ? 16 : 2 * slots_.size());
    const std::size_t hash = std::hash<std::string_view>{}(name);
    const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 32) | 1u;  // 0 marks a free slot
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.tag == 0) {
        slot = Slot{tag, static_cast<std::uint32_t>(entries_.size())};
        entries_.push_back(Entry{Keep(name), hash, value});
        return {&entries_.back().value, true};
      }
      if (slot.tag == tag && entries_[slot.index].name == name) return {&entries_[slot.index].value, false};
    }
  }

 private:
  struct Slot {
    std::uint32_t tag;
    std::uint32_t index;
  };
  struct Entry {
    std::string_view name;
    std::size_t hash;
    Value value;
  };

  std::string_view Keep(std::string_view name) {
    if (name.empty()) return {};
    auto* text = static_cast<char*>(texts_->allocate(name.size(), 1));
    std::memcpy(text, name.data(), name.size());
    return {text, name.size()};
  }
  void Rehash(std::size_t size) {
    slots_.assign(size, Slot{0, 0});
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      std::size_t at = entries_[i].hash & mask;
      while (slots_[at].tag != 0) at = (at + 1) & mask;
      slots_[at] = Slot{static_cast<std::uint32_t>(entries_[i].hash >> 32) | 1u, static_cast<std::uint32_t>(i)};
    }
  }

  std::pmr::memory_resource* texts_;
  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
};

// A text the registry holds for as long as it lives, which only its Keep
// makes: an entry outlives the call that made it, and a text of the caller's
// (a temporary above all) would be gone when a later name of the same
// spelling reports the two.
class Kept {
 public:
  const AnsiString& operator*() const { return *text_; }
  const AnsiString* operator->() const { return text_; }

 private:
  friend class Registry;
  explicit Kept(const AnsiString* text) : text_(text) {}
  const AnsiString* text_;
};

struct Owner {
  const void* key;  // one per declaration: a name met again under the same key is the same one
  Kept name;        // as the user wrote it, for the message
};

class Registry {
 public:
  // Room for about `names` C names, a fourth of them IEC names.
  explicit Registry(std::size_t names) {
    names_.Reserve(names);
    iecNames_.Reserve(names / 4);
    for (const char* own : kOwnNames) names_.TryEmplace(own, Owner{own, Kept(&none_)});
  }

  // A name the generated code keeps for itself beside kOwnNames.
  void Own(const AnsiString& cName) { names_.TryEmplace(cName, Owner{this, Kept(&none_)}); }

  // `shown`, held for as long as the registry: an item gives several C
  // names, and each copying the item's text for a message that a clash
  // alone needs was a heap block a name at every build.
  Kept Keep(AnsiString shown) { return Kept(&shown_.emplace_back(std::move(shown))); }
  // The one text of `key` (a library's namespace, named by each of its
  // items): made by `make` the first time only.
  template <class Make>
  Kept KeepOnce(const void* key, Make&& make) {
    const auto [at, added] = keptFor_.try_emplace(key, Kept(&none_));
    if (added) at->second = Keep(make());
    return at->second;
  }

  // `name` of `item` (a POU, a data type, a list), held by Keep, is spelled
  // `cName`; `key` tells its declaration from another of the same item.
  void Add(const AnsiString& cName, const TCustomXItem* item, const void* key, Kept name, bool checkLibrary = true) {
    if (checkLibrary && IsRunTimeLibraryName(cName)) {
      Report(item, kLibraryNameClash, {*name, cName});
      return;
    }
    const auto [at, inserted] = names_.TryEmplace(cName, Owner{key, name});
    if (inserted || at->key == key) return;
    const Owner first = *at;
    // A type and a POU of one name meet in several of their names: said once.
    if (!pairs_.insert({first.key, key}).second) return;
    if (first.name->empty())
      Report(item, kGeneratedName, {*name, cName});
    else
      Report(item, kOneCName, {*first.name, *name, cName});
  }

  // `name` of `item` is one of the names a body reads without a qualifier
  // that no scope of its own hides: a POU, a data type, a resource's global
  // or an I/O point. Two of them alike in any letter case are one name to
  // the body, which reads the one and compiles the other into C of another
  // kind (a point read as the address of the POU's function). A global and
  // a point are the variable lists' own check.
  void AddIec(const TCustomXItem* item, const void* key, const AnsiString& name, Kept shown, bool variable) {
    const auto [at, inserted] = iecNames_.TryEmplace(IecCName(name), IecOwner{key, shown, variable});
    if (inserted || at->key == key || (variable && at->variable)) return;
    const IecOwner first = *at;
    // Those the C spells as one too were said so already.
    if (!pairs_.insert({first.key, key}).second) return;
    Report(item, kOneIecName, {*first.shown, *shown});
  }

  // Two names of one scope of their own (a structure's members, an
  // enumeration's items) alike in any letter case are one to the ST and
  // two to the C, which takes them for two and fails on neither or both.
  template <class Names>
  void AddScope(const TCustomXItem* item, const AnsiString& owner, const Names& names) {
    std::unordered_map<AnsiString, AnsiString> seen;
    for (const AnsiString& name : names) {
      if (name.empty()) continue;
      const auto [at, inserted] = seen.emplace(IecCName(name), name);
      if (!inserted) Report(item, kOneIecName, {owner + "." + at->second, owner + "." + name});
    }
  }

  // `shown` of `item`, a local of a function's C, is spelled `cName` as
  // `first` is at file scope, which the local hides inside the function.
  void Hidden(const TCustomXItem* item, const AnsiString& first, const AnsiString& shown, const AnsiString& cName) {
    Report(item, kOneCName, {first, shown, cName});
  }

  void Keyword(const TCustomXItem* item, std::string_view name, const AnsiString& shown) {
    if (ReportedKeywordName(item, name, shown)) reported_ = true;
  }

  bool Reported() const { return reported_; }

 private:
  void Report(const TCustomXItem* item, int id, const std::vector<AnsiString>& params) {
    TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(item ? item->Id : 0), id, params.front(), "",
                                          MessageTextWith(id, params), 0);
    reported_ = true;
  }

  struct IecOwner {
    const void* key;
    Kept shown;
    bool variable;
  };

  const AnsiString none_;  // the generated code's own names show as none
  std::deque<AnsiString> shown_;  // never moves what it holds
  std::unordered_map<const void*, Kept> keptFor_;
  // Tens of thousands of names, none of them let go before the check ends:
  // their texts are taken from one block after another, and given back at
  // once.
  std::pmr::monotonic_buffer_resource arena_;
  NameTable<Owner> names_{&arena_};
  NameTable<IecOwner> iecNames_{&arena_};
  std::set<std::pair<const void*, const void*>> pairs_;
  bool reported_ = false;
};

// A name with the kind of its item, as the project tree shows it: a POU and a
// data type, or a program and the resource, may have the very same name. Each
// kind's text is looked up once a check: every POU's name is shown so.
class TShown {
 public:
  AnsiString operator()(const TCustomXItem* item, const AnsiString& name) {
    auto [at, added] = kinds_.try_emplace(item->TypeId);
    if (added) at->second = " (" + ItemTypes().GetDisplayName(item->TypeId) + ")";
    return name + at->second;
  }

 private:
  std::unordered_map<int, AnsiString> kinds_;
};

TVarsMan* VarsOf(TCustomXItem* item) {
  auto* list = ItemAs<TCustomVariables>(item);
  return list ? list->Vars : nullptr;
}

void AddConstant(Registry& names, TCustomXItem* list, const TVarRecord* var, const AnsiString& owner,
                 const AnsiString& ns) {
  names.Add(ConstantCName(owner, ns, MemberCName(var->GetName())), list, var, names.Keep(owner + "." + var->GetName()));
}

// The constants of a list that are C defines, under their owner's name.
void AddConstants(Registry& names, TCustomXItem* list, const AnsiString& owner, const AnsiString& ns) {
  TVarsMan* vars = VarsOf(list);
  if (!vars) return;
  for (const TVarRecord* var : vars->Records)
    if (var && !var->IsExternal() && IsDefinedConstant(*var)) AddConstant(names, list, var, owner, ns);
}

// The namespace of the library `item` lies in is a name of the ST too
// (Drv.Idle): a project item of that name would be read for the namespace
// in one place and for itself in another.
void AddNamespace(Registry& names, TShown& shownAs, const TCustomXItem* item, const AnsiString& ns) {
  const TCustomXItem* library = const_cast<TCustomXItem*>(item)->FindParentOfType(kLibraryType);
  if (library) names.AddIec(library, library, ns, names.KeepOnce(library, [&] { return shownAs(library, ns); }), false);
}

// A library's block or function a body may name bare (TON) named like
// `name`: as much a POU of the build as the project's, used or not.
void AddBareLibraryPou(Registry& names, TShown& shownAs, const AnsiString& name) {
  if (auto* pou = TLibsCache::FindPOU(name); pou && StCodeGenerator::GetLibraryNamespace(pou).empty())
    names.AddIec(pou, pou, pou->Name, names.Keep(shownAs(pou, pou->GetQualifiedName())), false);
}

// A library without a namespace names its items bare, as the project names
// its own: a project item of one of their names, used by the build or not,
// would be read in the library's bodies for the library's item, or the
// library's for it, and the C of the two is one name.
void AddProjectNamesOfLibrary(Registry& names, TShown& shownAs, TCustomPOULib& library) {
  TItemList items;
  library.GetLibraryItems(&items);
  TCustomXItem* projectTypes = GetAppSupport() ? GetAppSupport()->GetCurrentDataTypes() : nullptr;
  for (TCustomXItem* item : items) {
    if (!item) continue;
    TCustomXItem* own = TIECPrograms::FindPOUInAnyCase(item->Name);
    if (!own && projectTypes) own = FindDataTypeBelow(projectTypes, item->Name);
    if (!own) continue;
    names.AddIec(own, own, own->Name, names.Keep(shownAs(own, own->Name)), false);
    names.AddIec(item, item, item->Name, names.Keep(shownAs(item, item->Name)), false);
  }
}

// A FUNCTION's variables and every POU's VAR_TEMP are locals of its C
// function. One spelled as a library POU's C name (_Drv_Scale beside
// Drv.Scale: two names to IEC) hides that POU's function from the body,
// which may well call it.
// `namespaces`: the project's libraries' namespaces, none empty.
void AddLocalsOfLibraryNames(Registry& names, TShown& shownAs, const TPOUElement& pou, TCustomXItem* list,
                             const std::vector<AnsiString>& namespaces) {
  TVarsMan* vars = namespaces.empty() ? nullptr : VarsOf(list);
  if (!vars) return;
  const bool function = pou.TypeId == kFunctionType;
  for (const TVarRecord* var : vars->Records) {
    if (!var || (!function && !var->IsTemp())) continue;
    const std::string_view name = var->NameView();
    if (name.size() < 4 || name[0] != '_') continue;
    for (const AnsiString& ns : namespaces) {
      const std::string_view rest = name.substr(std::min(name.size(), ns.size() + 2));
      if (rest.empty() || name[ns.size() + 1] != '_' || !AnsiSameText(AnsiString(name.substr(1, ns.size())), ns))
        continue;
      if (TPOUElement* hidden = TLibsCache::FindPOU(ns + "." + AnsiString(rest)))
        names.Hidden(list, shownAs(hidden, hidden->GetQualifiedName()), pou.Name + "." + AnsiString(name),
                     MemberCName(AnsiString(name)));
    }
  }
}

}  // namespace

bool ReportedKeywordName(const TCustomXItem* item, std::string_view name, std::string_view shown) {
  if (!stparser::IsStKeyword(name)) return false;
  const AnsiString text(shown);
  TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(item ? item->Id : 0), kKeywordName, text, "",
                                        MessageTextWith(kKeywordName, {text}), 0);
  return true;
}

AnsiString BuildRefusesName(const TRenamed& what) {
  const AnsiString& name = what.to;
  switch (what.kind) {
    case TRenamedKind::Resource:
    case TRenamedKind::Task:
      return AnsiString();
    default:
      break;
  }
  if (stparser::IsStKeyword(name)) return MessageTextWith(kKeywordName, {name});
  // An item and a point are spelled in C only after their type's name or the
  // point's accessor's.
  if (what.kind == TRenamedKind::EnumValue || what.kind == TRenamedKind::IoPoint) return AnsiString();
  if (what.kind == TRenamedKind::Pou) return LibraryNameText(what.owner, name, true);
  if (what.kind != TRenamedKind::DataType) return LibraryNameText(what.owner, name, false);
  // A data type is spelled in C by the names its definition makes of it.
  const AnsiString t = DataTypeToken(UserTypeCName(name));
  for (const AnsiString& cName : {"__IEC_" + t + "_t", "__INIT_" + t, "__MIN_" + t, "__MAX_" + t, "__SET_" + t + "_ENUM",
                                  "__" + t + "_init"})
    if (IsRunTimeLibraryName(cName)) return MessageTextWith(kLibraryNameClash, {name, cName});
  return AnsiString();
}

bool ReportedCNameClashes(const std::vector<TCustomXItem*>& pous, const std::vector<TCustomXItem*>* lists,
                          const TPouConstants* constants) {
  // The constants as the caller found them go with the lists it found.
  if (!lists) constants = nullptr;
  // The libraries' POUs are looked up by name below: an unbuilt cache would
  // know none of them, and the names would clash only in a project whose
  // types had built it.
  if (!TLibsCache::IsBuilt()) TLibsCache::Build();
  // A POU gives up to four C names and its constants, most of them fewer:
  // the table grows for a project of many constants.
  Registry names(4 * pous.size() + 64);
  TShown shownAs;
  TAppSupport* support = GetAppSupport();
  names.Own(GlobalDefinesHeaderGuard());
  if (TCustomXItem* resource = support ? support->GetCurrentResource() : nullptr) {
    if (const auto* iec = dynamic_cast<const TIECResource*>(resource))
      names.Own(ApplicationHeaderGuard(iec->Data.ProgramName));
    const AnsiString res = AsciiUpper(resource->Name);
    const Kept resourceShown = names.Keep(shownAs(resource, resource->Name));
    for (const AnsiString& cName : {"__IEC_" + res + "_t", GlobalsCName(res), res + "__init", res + "__places"})
      names.Add(cName, resource, resource, resourceShown);
    AddConstants(names, support->GetCurrentGlobalVariables(), resource->Name, AnsiString());
    if (TCustomXItem* globals = support->GetCurrentGlobalVariables(); TVarsMan* vars = VarsOf(globals))
      for (const TVarRecord* var : vars->Records)
        if (PaintWhileBusy(), var && !var->IsExternal()) {
          names.AddIec(globals, var, var->GetName(), names.Keep(shownAs(globals, var->GetName())), true);
          AddBareLibraryPou(names, shownAs, var->GetName());
        }
  }
  TItemList libraries;
  TLibsCache::CollectLibraries(&libraries);
  std::vector<AnsiString> namespaces;
  for (TCustomXItem* item : libraries)
    if (auto* library = dynamic_cast<TCustomPOULib*>(item))
      if (!library->Attributes().lib_namespace.empty()) namespaces.push_back(library->Attributes().lib_namespace);
  // Every name of the build, tens of thousands at scale: the window paints
  // between them, as during the rest of the generation.
  for (std::size_t i = 0; i < pous.size(); ++i) {
    PaintWhileBusy();
    auto* pou = dynamic_cast<TPOUElement*>(pous[i]);
    if (!pou) continue;
    const AnsiString ns = StCodeGenerator::GetLibraryNamespace(pou);
    const Kept shown = names.Keep(shownAs(pou, pou->GetQualifiedName()));
    names.Add(PouCName(pou->Name, ns), pou, pou, shown, false);
    if (ns.empty()) names.AddIec(pou, pou, pou->Name, shown, false);
    else AddNamespace(names, shownAs, pou, ns);
    if (pou->TypeId != kFunctionType) {
      const AnsiString type = PouTypeCName(pou->Name, ns);
      names.Add("__IEC_" + type + "_t", pou, pou, shown);
      names.Add("__" + type + "_init", pou, pou, shown);
    }
    if (pou->TypeId == kProgramType) names.Add(ProgramDataCName(pou->Name, ns), pou, pou, shown);
    if (constants)
      for (std::size_t c = constants->first[i]; c < constants->first[i + 1]; ++c)
        AddConstant(names, (*lists)[i], constants->records[c], pou->Name, ns);
    else
      AddConstants(names, lists ? (*lists)[i] : pou->GetVariables(), pou->Name, ns);
    AddLocalsOfLibraryNames(names, shownAs, *pou, lists ? (*lists)[i] : pou->GetVariables(), namespaces);
  }
  for (int i = 0; i < TCompDataTypes::Count(); ++i)
    if (const TCompDataTypes* type = TCompDataTypes::GetItem(i); PaintWhileBusy(), type && type->FDataType) {
      TDataType* dataType = type->FDataType;
      const Kept shown = names.Keep(shownAs(dataType, dataType->GetQualifiedName()));
      for (const AnsiString& cName : type->FileScopeNames()) names.Add(cName, dataType, dataType, shown);
      if (dataType->GetQualifiedName() == dataType->Name) {
        names.AddIec(dataType, dataType, dataType->Name, shown, false);
        names.Keyword(dataType, dataType->Name, *shown);
      } else if (const AnsiString ns = StCodeGenerator::GetLibraryNamespace(dataType); !ns.empty()) {
        AddNamespace(names, shownAs, dataType, ns);
      }
      std::vector<AnsiString> inner;
      if (dataType->Def.dt_derivation == kDerivationStruct)
        for (const TDataTypeMember& m : dataType->Def.Members) inner.push_back(m.Name);
      if (dataType->Def.dt_derivation == kDerivationEnum)
        for (const TDataTypeEnumItem& item : dataType->Def.EnumItems) {
          inner.push_back(item.Name);
          names.Keyword(dataType, item.Name, dataType->Name + "#" + item.Name);
        }
      names.AddScope(dataType, dataType->Name, inner);
    }
  // A namespace the ST reads as a keyword (IF) makes every use of it
  // another statement, and one named as a library's bare function or block
  // (MAX) hides it from every call: each is refused by name with its
  // library, used or not.
  for (TCustomXItem* item : libraries) {
    auto* library = dynamic_cast<TCustomPOULib*>(item);
    if (!library) continue;
    if (const AnsiString& ns = library->Attributes().lib_namespace; !ns.empty()) {
      const Kept shown = names.KeepOnce(library, [&] { return shownAs(library, ns); });
      names.Keyword(library, ns, *shown);
      names.AddIec(library, library, ns, shown, false);
      AddBareLibraryPou(names, shownAs, ns);
    } else {
      AddProjectNamesOfLibrary(names, shownAs, *library);
    }
  }
  if (TIOMapping* mapping = TIOMapping::GetCurrent(); mapping && mapping->Vars)
    for (const TVarRecord* point : mapping->Vars->Records)
      if (point) {
        const Kept shown = names.Keep(shownAs(mapping, point->GetName()));
        names.Add(IoPointCName(point->GetName()), mapping, point, shown);
        names.AddIec(mapping, point, point->GetName(), shown, true);
        AddBareLibraryPou(names, shownAs, point->GetName());
        names.Keyword(mapping, point->GetName(), *shown);
      }
  return names.Reported();
}
