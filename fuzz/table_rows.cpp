// A row text pasted into the simple table frame, which any program can put on
// the clipboard: the pieces it is read into, and a row copied from those
// pieces reading back to the same pieces.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "editors/grid/GridQXRows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<AnsiString> pieces = RowClipboardPieces(text);
  std::size_t bars = 0;
  for (char c : text) bars += c == '|';
  FUZZ_CHECK(pieces.size() <= bars + 1);
  for (const AnsiString& p : pieces) FUZZ_CHECK(p.find('|') == AnsiString::npos && p != "--");
  // A row made of the pieces (column 0 left out of the copy) reads back whole.
  std::vector<AnsiString> row{"001"};
  row.insert(row.end(), pieces.begin(), pieces.end());
  FUZZ_CHECK(RowClipboardPieces(RowClipboardText(row)) == pieces);
  // Counting on from any text ends in a different text with the same stem.
  const AnsiString next = NextCountedText(text);
  FUZZ_CHECK(next != text && next.size() >= text.size());
  return 0;
}
