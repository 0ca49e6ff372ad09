// The scan of a POU's code and variables for the POUs it uses.
#include "core/MessageTexts.h"
#include "model/AppItemServices.h"
#include "project/CodeImplem.h"
#include "project/IECPrograms.h"
#include "project/POUElement.h"
#include "sys/SysUtils.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <boost/regex.hpp>

#include <cstdio>

namespace {

// A call: an optionally namespace-qualified identifier, blanks, "(". Each
// name is matched whole and never given back (an identifier is followed by
// neither a letter nor a digit), its letters and digits as runs: a name
// matched a character at a time, with every way to split it kept for
// backtracking, ran the matcher out of its stack from 67 characters on, and
// the build stopped without a word.
const boost::regex& CallExpression() {
  static const boost::regex expression(
      "((?>(?:[A-Za-z]|_[A-Za-z0-9])[A-Za-z0-9]*(?:_[A-Za-z0-9]+)*)?\\.?"
      "(?>(?:[A-Za-z]|_[A-Za-z0-9])[A-Za-z0-9]*(?:_[A-Za-z0-9]+)*))[ \\n\\r\\t]*\\(");
  return expression;
}

AnsiString TrimControls(const AnsiString& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

TPOUElement* FindUsedPou(const AnsiString& name) {
  if (auto* pou = dynamic_cast<TPOUElement*>(TIECPrograms::FindPOU(name))) return pou;
  return FindLibsCachePou(name);
}

}  // namespace

void TPOUElement::GetBodySourceText(AnsiString& text) const {
  for (int i = 0; i < GetChildCount(); ++i) {
    TCustomXItem* child = GetChild(i);
    if (child->TypeId != 11650 && child->TypeId != 11660 && child->TypeId != 11670) continue;
    auto* body = dynamic_cast<TCodeImplem*>(child);
    if (!body) continue;
    text = body->GetSourceText();
    if (!text.empty()) return;
  }
}

int TPOUElement::RefreshDependencies() {
  if (usedItems_) usedItems_->clear();
  TCodeImplem* body = GetCodeImplem();
  if (!body) return 0;
  body->ClearDerivedTexts();
  AnsiString text;
  GetBodySourceText(text);
  std::size_t nameOffset = 0;
  AnsiString currentName;
  if (!text.empty()) {
    try {
      const boost::regex& expression = CallExpression();
      auto from = text.cbegin();
      boost::smatch match;
      while (from != text.cend() && boost::regex_search(from, text.cend(), match, expression)) {
        if (match[1].length() == 0) break;
        nameOffset = static_cast<std::size_t>(match[1].first - text.cbegin());
        currentName = match[1].str();
        const AnsiString key = AnsiUpperCase(TrimControls(currentName));
        TPOUElement* used = FindUsedPou(key);
        // A library POU's C name: "_Ns_Name" stands for "NS.NAME".
        if (!used && !key.empty() && key[0] == '_') {
          AnsiString qualified = key.substr(1);
          const std::size_t underscore = qualified.find('_');
          if (underscore != AnsiString::npos) {
            qualified[underscore] = '.';
            used = FindLibsCachePou(qualified);
          }
        }
        if (used) AddUsedItem(used);
        from = match[1].second;
      }
    } catch (...) {
      int line = 1, column = 1;
      TCodeImplem::PosToLineCol(text, static_cast<int>(nameOffset), line, column);
      char buffer[512];
      std::snprintf(buffer, sizeof buffer,
                    "Falha na varredura de depend\xEAncias. POU: %s, Linha: %d, Coluna: %d, C\xF3" "digo: %s",
                    Name.c_str(), line, column, currentName.c_str());
      AppItemServices().ReportText(buffer, true);
      return kFailureReported;
    }
  }
  if (auto* variables = dynamic_cast<TCustomVariables*>(GetVariables()); variables && variables->Vars) {
    TVarList records;
    variables->Vars->GetVars(0, 255, 255, records);
    for (TVarRecord* record : records) {
      if (!record->HasUserType()) continue;
      if (TPOUElement* used = FindUsedPou(record->GetUserTypeName())) AddUsedItem(used);
    }
  }
  if (usedItems_ && usedItems_->empty()) usedItems_.reset();
  return 0;
}
