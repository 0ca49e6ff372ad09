// Panel descriptions as scripts write them: whatever the text, cutting it
// into entries and reading their attributes ends, keeps every kind
// upper-case and trimmed, and gives -1 or a parsed number for each integer.
#include "FuzzSupport.h"

#include "lua/PanelDescription.h"

#include <cctype>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  const std::string text = in.Rest();
  for (const TPanelEntry& entry : SplitPanelDescription(text)) {
    FUZZ_CHECK(entry.Kind.find('>') == std::string::npos);
    for (char c : entry.Kind) FUZZ_CHECK(!std::islower(static_cast<unsigned char>(c)));
    if (!entry.Kind.empty()) {
      FUZZ_CHECK(static_cast<unsigned char>(entry.Kind.front()) > 32);
      FUZZ_CHECK(static_cast<unsigned char>(entry.Kind.back()) > 32);
    }
    TControlAttributes a;
    ParseControlAttributes(entry.Attributes, a);
    FUZZ_CHECK(a.Text.find('=') == std::string::npos && a.Text.find(',') == std::string::npos);
    for (const AnsiString& choice : ParseComboItems(entry.Attributes))
      FUZZ_CHECK(choice.find('&') == std::string::npos);
  }
  PanelNumber(text);
  return 0;
}
