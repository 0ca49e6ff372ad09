// Panel descriptions as scripts write them: whatever the text, cutting it
// into entries and reading their attributes ends, keeps every kind
// upper-case and trimmed, and gives -1 or a parsed number for each integer.
#include "FuzzSupport.h"

#include "lua/PanelDescription.h"
#include "sys/Encoding.h"

#include <cctype>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  const std::string text = in.Rest();
  for (const TPanelEntry& entry : SplitPanelDescription(text)) {
    FUZZ_CHECK(entry.Kind.find('>') == std::string::npos);
    for (char c : entry.Kind) FUZZ_CHECK(!std::islower(static_cast<unsigned char>(c)));
    if (!entry.Kind.empty()) {
      // A kind may begin with a kept character's mark, whose first byte is
      // a control byte: that is the character, not a blank left untrimmed.
      FUZZ_CHECK(static_cast<unsigned char>(entry.Kind.front()) > 32 ||
                 UnheldMarkAt(entry.Kind.data(), entry.Kind.size(), 0) != 0);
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
