// The scan of a POU's code and variables for the POUs it uses.
#include "core/MessageTexts.h"
#include "items/ItemCast.h"
#include "model/AppItemServices.h"
#include "compiler/st/STPreCompiler.h"
#include "project/CCode.h"
#include "project/CallScan.h"
#include "project/CodeImplem.h"
#include "project/IECPrograms.h"
#include "project/LDCode.h"
#include "project/POUElement.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace {

// The kinds of item that hold a POU's code: ladder, ST and C bodies. The
// scan, its look ahead and the text it reads all take these and no other.
bool IsBodyKind(const TCustomXItem* item) {
  return item && (item->TypeId == kLDCodeType || item->TypeId == 11660 || item->TypeId == kCCodeType);
}

// `anyCase`: the name as an ST or ladder body or a declaration writes it,
// which stands for a POU of that name in any letter case; a C body's calls
// are looked up upper-cased.
TPOUElement* LookUpUsedPou(const AnsiString& name, bool anyCase) {
  TCustomXItem* item = anyCase ? TIECPrograms::FindPOUInAnyCase(name) : TIECPrograms::FindPOU(name);
  if (auto* pou = dynamic_cast<TPOUElement*>(item)) return pou;
  return FindLibsCachePou(name);
}

TPOUElement* FindUsedPou(const AnsiString& name, bool anyCase = false) {
  return TPOUElement::TScanLookupsKept::Find(name, anyCase, &LookUpUsedPou);
}

thread_local TPOUElement::TScanLookupsKept* g_keptLookups = nullptr;

// Whether text[a, a + n) and text[b, b + n) upper-case alike (AnsiUpperCase).
bool SameKey(const AnsiString& text, std::size_t a, std::size_t b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (text[a + i] != text[b + i] && AnsiUpperChar(text[a + i]) != AnsiUpperChar(text[b + i])) return false;
  return true;
}

std::size_t KeyHash(const AnsiString& text, std::size_t at, std::size_t n) {
  std::size_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(AnsiUpperChar(text[at + i]))) * 0x100000001b3ull;
  return h ^ (h >> 29);
}

// The calls of `text` as its scan finds them: each name once, first calls
// first. A name's look-ups give the same POU wherever it is called, so one
// look-up a name stands for all its calls. Every POU's text is read so at a
// build's start: the names stay where they are in the text, and the sites
// and the table that tells the names met are the thread's, kept from text
// to text.
void ReadCalls(const AnsiString& text, TCallScanMemo& memo) {
  memo.text.clear();
  memo.calls.clear();
  thread_local std::vector<TCallSite> sites;
  thread_local std::vector<std::uint32_t> seen;  // a call's index + 1, 0 free
  sites.clear();
  ScanCalls(text, sites);
  if (!sites.empty()) {
    std::size_t size = 16;
    while (size < 2 * sites.size()) size *= 2;
    seen.assign(size, 0);
    const std::size_t mask = size - 1;
    for (const TCallSite& site : sites) {
      std::size_t at = KeyHash(text, site.offset, site.length) & mask;
      for (;; at = (at + 1) & mask) {
        if (seen[at] == 0) {
          memo.calls.push_back({site.offset, site.length});
          seen[at] = static_cast<std::uint32_t>(memo.calls.size());
          break;
        }
        const TCallScanMemo::Call& known = memo.calls[seen[at] - 1];
        if (known.length == site.length && SameKey(text, known.offset, site.offset, site.length)) break;
      }
    }
    memo.calls.shrink_to_fit();
  }
  thread_local std::vector<TPathCall> paths;
  paths.clear();
  ScanPathCalls(text, paths);
  memo.paths.clear();
  if (!paths.empty()) {
    std::unordered_set<AnsiString> keys;
    for (const TPathCall& call : paths) {
      std::vector<AnsiString> names;
      AnsiString joined;
      for (const std::string_view name : call.names) {
        names.push_back(AnsiUpperCase(AnsiString(name)));
        joined += names.back() + ".";
      }
      if (keys.insert(joined).second) memo.paths.push_back(std::move(names));
    }
  }
  // Only a whole reading stands for the text.
  memo.text = text;
}

TVarsMan* VarsOf(TCustomXItem* list) {
  auto* variables = dynamic_cast<TCustomVariables*>(list);
  return variables ? variables->Vars : nullptr;
}

// The block a call through an instance reaches: `type` is the declared type
// of the path's first variable as `scope` declares it, `names` the members
// after it. Arrays, named or declared in place, give their elements;
// structures and blocks the member named next, each type read where it is
// declared. Null where the path reaches no POU, or reaches one with members
// left over.
TPOUElement* BlockReached(const TCustomXItem* scope, AnsiString type, const std::vector<AnsiString>& names,
                          std::size_t next) {
  // Deep enough for any type a project declares; a type that names itself
  // (refused elsewhere) ends here.
  for (int depth = 0; depth < 64 && !type.empty(); ++depth) {
    const TNamedItem named = ReadItemName(scope, type);
    if (auto* pou = dynamic_cast<TPOUElement*>(named.item)) {
      if (next == names.size()) return pou;
      TVarsMan* vars = VarsOf(pou->GetVariables());
      const TVarRecord* member = vars ? vars->FindVar(names[next++].c_str(), true) : nullptr;
      if (!member || !member->HasUserType()) return nullptr;
      scope = pou;
      type = member->GetUserTypeName();
      continue;
    }
    const TDataType* data = named.type;
    if (!data) return nullptr;
    scope = data;
    const TDataTypeDefinition& d = data->Def;
    if (d.dt_derivation == 3) {
      type = d.dt_array_type;
    } else if (d.dt_derivation == 4 && next < names.size()) {
      const AnsiString& wanted = names[next++];
      const auto member = std::find_if(d.Members.begin(), d.Members.end(),
                                       [&](const TDataTypeMember& m) { return AnsiUpperCase(m.Name) == wanted; });
      if (member == d.Members.end()) return nullptr;
      type = member->Type;
    } else if (d.dt_derivation == 0) {
      type = d.dt_direct_iec;
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

const AnsiString& TPOUElement::BodySourceText(AnsiString& copy) const {
  copy.clear();
  for (int i = 0; i < GetChildCount(); ++i) {
    TCustomXItem* child = GetChild(i);
    if (!IsBodyKind(child)) continue;
    auto* body = ItemAs<TCodeImplem>(child);
    if (!body) continue;
    if (const AnsiString* kept = body->KeptSourceText()) {
      if (!kept->empty()) return *kept;
      continue;
    }
    copy = body->GetSourceText();
    if (!copy.empty()) return copy;
  }
  return copy;
}

struct TPOUElement::TScanLookupsKept::TKept {
  TUsesMark mark;
  std::unordered_map<AnsiString, TPOUElement*> byName[2];  // exact, any case
};

TPOUElement::TScanLookupsKept::TScanLookupsKept()
    : kept_(std::make_unique<TKept>()), outer_(g_keptLookups) {
  kept_->mark = UsesMarkNow();
  g_keptLookups = this;
}

TPOUElement::TScanLookupsKept::~TScanLookupsKept() { g_keptLookups = outer_; }

TPOUElement* TPOUElement::TScanLookupsKept::Find(const AnsiString& name, bool anyCase,
                                                 TPOUElement* (*find)(const AnsiString&, bool)) {
  if (!g_keptLookups) return find(name, anyCase);
  TKept& kept = *g_keptLookups->kept_;
  if (const TUsesMark now = UsesMarkNow(); !(now == kept.mark)) {
    kept.byName[0].clear();
    kept.byName[1].clear();
    kept.mark = now;
  }
  auto& names = kept.byName[anyCase ? 1 : 0];
  if (const auto known = names.find(name); known != names.end()) return known->second;
  TPOUElement* found = find(name, anyCase);
  // The look-up may have changed what the names answer (a cache filled on
  // the way): its answer is kept under the mark as it stands after it.
  if (const TUsesMark now = UsesMarkNow(); !(now == kept.mark)) {
    kept.byName[0].clear();
    kept.byName[1].clear();
    kept.mark = now;
  }
  names.emplace(name, found);
  return found;
}

void TPOUElement::PrefetchScan(int step) const {
  // The children a scan reads beyond their own fields: the bodies' texts and
  // the variable lists' records.
  const auto body = [](const TCustomXItem* child) -> const TCodeImplem* {
    return IsBodyKind(child) ? ItemAs<TCodeImplem>(const_cast<TCustomXItem*>(child)) : nullptr;
  };
  const auto vars = [](const TCustomXItem* child) -> const TVarsMan* {
    auto* list = child && !IsBodyKind(child) ? ItemAs<TCustomVariables>(const_cast<TCustomXItem*>(child)) : nullptr;
    return list ? list->Vars : nullptr;
  };
  if (step > 0 && !Children) return;
  switch (step) {
    case 0:
      // The item's own fields and the POU's, which lie apart.
      __builtin_prefetch(this);
      __builtin_prefetch(&Children);
      __builtin_prefetch(&usedItems_);
      __builtin_prefetch(&callScan_);
      break;
    case 1:
      __builtin_prefetch(Children.get());
      if (usedItems_) __builtin_prefetch(usedItems_.get());
      if (callScan_) __builtin_prefetch(callScan_.get());
      break;
    case 2:
      if (!Children->empty()) __builtin_prefetch(Children->data());
      break;
    case 3:
      for (const TCustomXItem* child : *Children) __builtin_prefetch(child);
      break;
    case 4:
      for (const TCustomXItem* child : *Children) {
        if (const TCodeImplem* code = body(child)) {
          __builtin_prefetch(&code->Texts);
          __builtin_prefetch(reinterpret_cast<const char*>(&code->Texts) + 64);
          if (const AnsiString* written = const_cast<TCodeImplem*>(code)->WrittenText()) __builtin_prefetch(written);
        } else if (const TVarsMan* list = vars(child)) {
          __builtin_prefetch(&list->Records);
        }
      }
      break;
    case 5:
      for (const TCustomXItem* child : *Children) {
        if (const TCodeImplem* code = body(child)) {
          const AnsiString& source = code->Texts.Source;
          const AnsiString* written = const_cast<TCodeImplem*>(code)->WrittenText();
          const AnsiString& text = !source.empty() || !written ? source : *written;
          for (std::size_t at = 0; at < text.size() && at < 256; at += 64) __builtin_prefetch(text.data() + at);
        } else if (const TVarsMan* list = vars(child)) {
          if (!list->Records.empty()) __builtin_prefetch(list->Records.data());
        }
      }
      break;
    default:
      for (const TCustomXItem* child : *Children)
        if (const TVarsMan* list = vars(child))
          for (std::size_t i = 0; i < list->Records.size() && i < 16; ++i)
            if (list->Records[i]) list->Records[i]->Prefetch();
      break;
  }
}

bool TPOUElement::UsedCurrent() const {
  return usedListed_ && usedMark_ == UsesMarkNow() &&
         (usedDefines_ == 0 || usedDefines_ == TSTPreCompiler::DefinesGeneration());
}

int TPOUElement::RefreshDependencies() { return UsedCurrent() ? 0 : RescanDependencies(); }

int TPOUElement::RescanDependencies() {
  usedItems_.reset();
  usedListed_ = false;
  // Taken before the scan: a look-up that fills the libraries cache on the
  // way leaves a list that does not stand, and is scanned again.
  const TUsesMark mark = UsesMarkNow();
  // The bodies keep their derived texts in step with their code and the
  // defines, so a text derived before is read as it stands.
  const TCustomXItem* body = GetCodeImplem();
  const unsigned defines = TSTPreCompiler::DefinesGeneration();
  const auto listed = [&] {
    usedMark_ = mark;
    usedListed_ = true;
    // A body whose text holds directives calls what the defines let it:
    // its uses stand while they do.
    usedDefines_ = 0;
    for (int i = 0; i < GetChildCount() && usedDefines_ == 0; ++i) {
      TCustomXItem* child = GetChild(i);
      // The bodies' kinds, as BodySourceText reads them; the list and the
      // symbol cache beside them are no body.
      if (child != body && !IsBodyKind(child)) continue;
      if (auto* code = ItemAs<TCodeImplem>(child); code && code->SourceFollowsDefines())
        usedDefines_ = defines == 0 ? ~0u : defines;
    }
    return 0;
  };
  if (!body) return listed();
  AnsiString copy;
  const AnsiString& text = BodySourceText(copy);
  // The calls through instances, by the name of the variable each starts
  // from: resolved below against the POU's declarations.
  std::unordered_map<AnsiString, std::vector<std::vector<AnsiString>>> instanceCalls;
  if (text.empty() && callScan_) {
    callScan_->text.clear();
    callScan_->calls.clear();
    callScan_->paths.clear();
  }
  if (!text.empty()) {
    const TCallScanMemo::Call* current = nullptr;
    const bool anyCase = body->TypeId != kCCodeType;
    try {
      // A text scanned before gives the same calls again.
      if (!callScan_) callScan_ = std::make_unique<TCallScanMemo>();
      if (callScan_->text != text) ReadCalls(text, *callScan_);
      if (anyCase)
        for (const std::vector<AnsiString>& path : callScan_->paths) instanceCalls[path.front()].push_back(path);
      for (const TCallScanMemo::Call& call : callScan_->calls) {
        current = &call;
        const AnsiString name = callScan_->text.substr(call.offset, call.length);
        const AnsiString key = AnsiUpperCase(name);
        // Inside a library with a namespace a bare name is its own POU first.
        TPOUElement* used = anyCase ? FindUsedPou(ScopedItemName(this, name), true) : FindUsedPou(key);
        // A name that is no POU may be an instance the POU declares: its
        // call runs the instance's block.
        if (!used && anyCase) instanceCalls[key].push_back({key});
        // A library POU's C name: "_Ns_Name" stands for "NS.NAME".
        if (!used && key[0] == '_') {
          AnsiString qualified = key.substr(1);
          const std::size_t underscore = qualified.find('_');
          if (underscore != AnsiString::npos) {
            qualified[underscore] = '.';
            used = FindLibsCachePou(qualified);
          }
        }
        if (used) AddUse(used);
      }
    } catch (...) {
      int line = 1, column = 1;
      TCodeImplem::PosToLineCol(text, current ? static_cast<int>(current->offset) : 0, line, column);
      char buffer[512];
      std::snprintf(buffer, sizeof buffer,
                    "Falha na varredura de depend\xEAncias. POU: %s, Linha: %d, Coluna: %d, C\xF3" "digo: %s",
                    Name.c_str(), line, column, current ? text.substr(current->offset, current->length).c_str() : "");
      AppItemServices().ReportText(buffer, true);
      return kFailureReported;
    }
  }
  if (auto* variables = ItemAs<TCustomVariables>(GetVariables()); variables && variables->Vars) {
    // Every record, read in place: a copy of each POU's list was about a
    // sixth of a first build's scan of every POU.
    const TVarList& records = variables->Vars->Records;
    for (std::size_t i = 0; i < records.size(); ++i) {
      PrefetchAhead(records, i);
      const TVarRecord* record = records[i];
      if (!record || !record->HasUserType()) continue;
      // A VAR_EXTERNAL names a global instance, which the global variables
      // hold: reading it is no use of its block, and two blocks that read
      // each other's are no cycle. Calling it is.
      // A declaration's type is an IEC name, whatever the body's language.
      if (!record->IsExternal())
        if (TPOUElement* used = FindUsedPou(ScopedItemName(this, record->GetUserTypeName()), true)) AddUse(used);
      if (instanceCalls.empty()) continue;
      const auto calls = instanceCalls.find(record->GetUpperName());
      if (calls == instanceCalls.end()) continue;
      for (const std::vector<AnsiString>& path : calls->second)
        if (TPOUElement* block = BlockReached(this, record->GetUserTypeName(), path, 1))
          AddUse(block);
      // The first declaration of a name is the one the body reaches.
      instanceCalls.erase(calls);
    }
  }
  return listed();
}
