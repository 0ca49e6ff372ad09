// Comma, delimited and line texts read into string lists (settings files,
// command parameters, clipboard lines); the list's own text reads back to the
// same lines.
#include "FuzzSupport.h"

#include "sys/StringList.h"

#include <vector>

namespace {

// Copies the lines out so that two lists compare with the vector's ==, which covers count, order
// and content.
std::vector<AnsiString> Lines(const TStrings& list) {
  std::vector<AnsiString> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

// Has to run before the text is set or read, and alike on both lists of a round trip, since these
// settings steer the splitting and the joining.
void Configure(TStringList& list, char delimiter, char quote, bool strict) {
  list.SetDelimiter(delimiter);
  list.SetQuoteChar(quote);
  list.SetStrictDelimiter(strict);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  fuzz::Reader in(data, size);
  const std::uint8_t mode = in.Byte();
  static const char kDelimiters[] = {',', ';', '|'};
  static const char kQuotes[] = {'"', '\''};
  // One byte picks all three settings: 13 gives 13 % 3 = 1, so ';', then bit 2 set for the single
  // quote and bit 3 set for strict.
  const char delimiter = kDelimiters[mode % 3];
  const char quote = kQuotes[(mode >> 2) & 1];
  const bool strict = (mode >> 3) & 1;
  const AnsiString text = in.Rest();

  {
    TStringList list;
    Configure(list, delimiter, quote, strict);
    list.SetDelimitedText(text);
    TStringList again;
    Configure(again, delimiter, quote, strict);
    again.SetDelimitedText(list.DelimitedText());
    // Compares parsed lists, not texts, as the input may spell the same lines differently from
    // what the list writes.
    FUZZ_CHECK(Lines(again) == Lines(list));
  }
  {
    TStringList list;
    // Only strictness varies here; the chosen delimiter and quote are not applied.
    list.SetStrictDelimiter(strict);
    list.SetCommaText(text);
    TStringList again;
    again.SetStrictDelimiter(strict);
    again.SetCommaText(list.CommaText());
    FUZZ_CHECK(Lines(again) == Lines(list));
  }
  {
    TStringList list;
    list.SetText(text);
    TStringList again;
    again.SetText(list.Text());
    FUZZ_CHECK(Lines(again) == Lines(list));
    for (int i = 0; i < list.Count(); ++i) {
      // Results are dropped: the calls just have to survive whatever the line holds.
      list.Names(i);
      list.ValueFromIndex(i);
    }
  }
  return 0;
}
