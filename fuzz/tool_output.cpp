// A compiler's or linker's error file as the build reads it back. Every line
// gives at most one record; each record carries the kind the list counts and
// decimal line and column fields; reading the text again adds no record.
#include "FuzzSupport.h"

#include "compiler/target/ToolOutput.h"
#include "model/ErrorMsgsMan.h"
#include "sys/StringList.h"

#include <algorithm>
#include <string>

namespace {

bool IsDecimal(const std::string& s) {
  const std::size_t from = !s.empty() && s[0] == '-' ? 1 : 0;
  return s.size() > from && std::all_of(s.begin() + from, s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TErrorMsgsMan::FreeInstance();
  ParseToolOutputText(text, "/build/app.c");
  TErrorMsgsMan* list = TErrorMsgsMan::Instance();
  const int records = list->Messages->Count();
  FUZZ_CHECK(records <= static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1);
  FUZZ_CHECK(list->GetErrorCount() + list->GetWarningCount() + list->GetMessageCount() >= records);
  for (int i = 0; i < records; ++i) {
    const std::string r = list->Messages->Strings(i);
    std::string fields[7];
    std::size_t from = 0;
    for (std::string& f : fields) {
      const std::size_t at = r.find("@!", from);
      FUZZ_CHECK(at != std::string::npos);
      f = r.substr(from, at - from);
      from = at + 2;
    }
    FUZZ_CHECK(fields[3] == "0" || fields[3] == "1" || fields[3] == "2");
    FUZZ_CHECK(IsDecimal(fields[4]) && IsDecimal(fields[5]));
  }
  ParseToolOutputText(text, "/build/app.c");
  FUZZ_CHECK(list->Messages->Count() == records);
  TErrorMsgsMan::FreeInstance();
  return 0;
}
