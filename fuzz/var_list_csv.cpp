// A variable list file as a user or another program wrote it. Every line
// gives at most one variable, and a variable written out and read back keeps
// its class, type and option bits.
#include "FuzzSupport.h"

#include "sys/Encoding.h"
#include "vars/GlobalVariables.h"
#include "vars/VarGridRules.h"
#include "vars/VarsMan.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  std::vector<AnsiString> lines;
  DecodeTextLines(std::string(reinterpret_cast<const char*>(data), size), lines);
  for (const AnsiString& line : lines) {
    std::unique_ptr<TVarRecord> rec(vargrid::RecordFromCsvLine(line));
    if (!rec) continue;
    FUZZ_CHECK((rec->GetAttributeFlags() & VarAttr::HasInitValue) == 0);
    std::unique_ptr<TVarRecord> back(vargrid::RecordFromCsvLine(vargrid::CsvLine(rec.get())));
    FUZZ_CHECK(back != nullptr || rec->GetName().empty());
    if (!back) continue;
    // The scope is written by its lowest bit, as the reader sets one bit.
    FUZZ_CHECK(back->GetScopeFlags() == rec->GetScopeFlags());
    FUZZ_CHECK(back->GetAttributeFlags() == rec->GetAttributeFlags());
    if (rec->GetTypeCode() != kUserTypeCode) FUZZ_CHECK(back->GetTypeCode() == rec->GetTypeCode());
  }
  return 0;
}
