#pragma once
// Helpers shared by the variable tests.
#include "core/MessageTexts.h"
#include "vars/VarsMan.h"

#include <vector>

namespace varstest {

// Sets the message language for one test and restores English afterwards.
struct LanguageScope {
  explicit LanguageScope(int language) { SetMessageLanguage(language); }
  ~LanguageScope() { SetMessageLanguage(1); }
};

inline TVarRecord* Add(TVarsMan& list, const AnsiString& name, std::uint16_t attr = 0, std::uint8_t scope = 0x10,
                       int type = 3, const AnsiString& init = "", const AnsiString& userType = "",
                       const AnsiString& dim = "", const AnsiString& addr = "", const AnsiString& desc = "") {
  return list.AddVar(name, desc, addr, attr, scope, type, userType, dim, init);
}

inline std::vector<AnsiString> NamesOf(const TVarList& list) {
  std::vector<AnsiString> out;
  for (const TVarRecord* r : list) out.push_back(r ? r->GetName() : AnsiString("<null>"));
  return out;
}

}  // namespace varstest
