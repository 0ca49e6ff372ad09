// A variable list file as a user, a spreadsheet or an earlier version wrote
// it. What is read, written out and read back, comes back whole: every text,
// the class, the type and the option bits.
#include "FuzzSupport.h"

#include "vars/GlobalVariables.h"
#include "vars/VarGridRules.h"
#include "vars/VarsMan.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const auto folder = fuzz::FreshFolder("vars_csv");
  fuzz::WriteBytes(folder / "in.csv", data, size);
  std::vector<TVarRecord*> read;
  // A text over its limit or a quoted field that never closes refuses the
  // file: nothing is read then.
  if (vargrid::ReadCsvFile((folder / "in.csv").string(), read) != 0) {
    FUZZ_CHECK(read.empty());
    return 0;
  }
  TVarsMan list;
  list.Records = read;
  FUZZ_CHECK(vargrid::WriteCsvFile((folder / "out.csv").string(), list) == 0);
  // The export leaves the dummies out, as it always did.
  std::vector<const TVarRecord*> kept;
  for (const TVarRecord* rec : read)
    if (!(rec->GetAttributeFlags() & VarAttr::Dummy)) kept.push_back(rec);
  std::vector<TVarRecord*> back;
  FUZZ_CHECK(vargrid::ReadCsvFile((folder / "out.csv").string(), back) == 0);
  FUZZ_CHECK(back.size() == kept.size());
  for (std::size_t i = 0; i < back.size() && i < kept.size(); ++i) {
    const TVarRecord* a = kept[i];
    const TVarRecord* b = back[i];
    FUZZ_CHECK(a->GetName() == b->GetName() && a->GetDesc() == b->GetDesc() && a->GetAddress() == b->GetAddress() &&
               a->GetDimension() == b->GetDimension() && a->GetInitialValue() == b->GetInitialValue() &&
               a->GetUserTypeName() == b->GetUserTypeName());
    FUZZ_CHECK(a->GetScopeFlags() == b->GetScopeFlags());
    FUZZ_CHECK(a->GetAttributeFlags() == b->GetAttributeFlags());
    FUZZ_CHECK(a->GetTypeCode() == b->GetTypeCode());
  }
  TVarsMan::Clear(&back);
  return 0;
}
