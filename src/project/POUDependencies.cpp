// The scan of a POU's code and variables for the POUs it uses.
#include "core/MessageTexts.h"
#include "model/AppItemServices.h"
#include "project/CCode.h"
#include "project/CallScan.h"
#include "project/CodeImplem.h"
#include "project/IECPrograms.h"
#include "project/POUElement.h"
#include "sys/SysUtils.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <cstdio>
#include <unordered_set>

namespace {

// `anyCase`: the name as an ST or ladder body or a declaration writes it,
// which stands for a POU of that name in any letter case; a C body's calls
// are looked up upper-cased.
TPOUElement* FindUsedPou(const AnsiString& name, bool anyCase = false) {
  TCustomXItem* item = anyCase ? TIECPrograms::FindPOUInAnyCase(name) : TIECPrograms::FindPOU(name);
  if (auto* pou = dynamic_cast<TPOUElement*>(item)) return pou;
  return FindLibsCachePou(name);
}

// The calls of `text` as its scan finds them: each name once, first calls
// first. A name's look-ups give the same POU wherever it is called, so one
// look-up a name stands for all its calls.
void ReadCalls(const AnsiString& text, TCallScanMemo& memo) {
  memo.text.clear();
  memo.calls.clear();
  std::vector<TCallSite> sites;
  ScanCalls(text, sites);
  std::unordered_set<AnsiString> keys;
  for (const TCallSite& site : sites) {
    AnsiString name = text.substr(site.offset, site.length);
    AnsiString key = AnsiUpperCase(name);
    if (keys.insert(key).second) memo.calls.push_back({std::move(key), std::move(name), site.offset});
  }
  // Only a whole reading stands for the text.
  memo.text = text;
}

}  // namespace

const AnsiString& TPOUElement::BodySourceText(AnsiString& copy) const {
  copy.clear();
  for (int i = 0; i < GetChildCount(); ++i) {
    TCustomXItem* child = GetChild(i);
    if (child->TypeId != 11650 && child->TypeId != 11660 && child->TypeId != 11670) continue;
    auto* body = dynamic_cast<TCodeImplem*>(child);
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

int TPOUElement::RefreshDependencies() {
  if (usedItems_) usedItems_->clear();
  // The bodies keep their derived texts in step with their code and the
  // defines, so a text derived before is read as it stands.
  if (!GetCodeImplem()) return 0;
  AnsiString copy;
  const AnsiString& text = BodySourceText(copy);
  if (!text.empty()) {
    const TCallScanMemo::Call* current = nullptr;
    const TCustomXItem* body = GetCodeImplem();
    const bool anyCase = body && body->TypeId != kCCodeType;
    try {
      // A text scanned before gives the same calls again.
      if (!callScan_) callScan_ = std::make_unique<TCallScanMemo>();
      if (callScan_->text != text) ReadCalls(text, *callScan_);
      for (const TCallScanMemo::Call& call : callScan_->calls) {
        current = &call;
        TPOUElement* used = FindUsedPou(anyCase ? call.name : call.key, anyCase);
        // A library POU's C name: "_Ns_Name" stands for "NS.NAME".
        if (!used && call.key[0] == '_') {
          AnsiString qualified = call.key.substr(1);
          const std::size_t underscore = qualified.find('_');
          if (underscore != AnsiString::npos) {
            qualified[underscore] = '.';
            used = FindLibsCachePou(qualified);
          }
        }
        if (used) AddUsedItem(used);
      }
    } catch (...) {
      int line = 1, column = 1;
      TCodeImplem::PosToLineCol(text, current ? static_cast<int>(current->offset) : 0, line, column);
      char buffer[512];
      std::snprintf(buffer, sizeof buffer,
                    "Falha na varredura de depend\xEAncias. POU: %s, Linha: %d, Coluna: %d, C\xF3" "digo: %s",
                    Name.c_str(), line, column, current ? current->name.c_str() : "");
      AppItemServices().ReportText(buffer, true);
      return kFailureReported;
    }
  }
  if (auto* variables = dynamic_cast<TCustomVariables*>(GetVariables()); variables && variables->Vars) {
    TVarList records;
    variables->Vars->GetVars(0, 255, 255, records);
    for (std::size_t i = 0; i < records.size(); ++i) {
      PrefetchAhead(records, i);
      const TVarRecord* record = records[i];
      // A VAR_EXTERNAL names a global instance, which the global variables
      // hold: reading it is no use of its block (calling it is, through the
      // body), and two blocks that read each other's are no cycle.
      if (!record->HasUserType() || record->IsExternal()) continue;
      // A declaration's type is an IEC name, whatever the body's language.
      if (TPOUElement* used = FindUsedPou(record->GetUserTypeName(), true)) AddUsedItem(used);
    }
  }
  if (usedItems_ && usedItems_->empty()) usedItems_.reset();
  return 0;
}
